// Graphics set-up decisions, the trials store, the movie view's vertices, the
// renderer notice and the loss-recovery limits: everything that needs no window.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/window/backend_trials.hpp"
#include "desktop/window/graphics.hpp"
#include "desktop/window/gui_controller.hpp"
#include "desktop/window/movie_view.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;
using vgpu::PresentMode;
using vgpu::TextureFormat;

// Checks decisions about graphics set-up by calling them with plain values, without opening a
// window. Tests that need stored state write small text files into a throwaway directory, run one
// operation on it and compare the file's exact text afterwards. Times are passed in as numbers of
// seconds, or as instants built from a zero point, so ages and deadlines come out the same on each
// run. Two tests fork a child, because what happens to a trial file when its process dies can't be
// shown inside one process.
struct GraphicsTempDir {
    fs::path path;
    GraphicsTempDir() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char t[] = "/tmp/vindle-graphics-XXXXXX";
        path = mkdtemp(t);
    }
    ~GraphicsTempDir() {
        // With an error code, a directory that can't be deleted is reported here instead of thrown
        // out of a destructor, which would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Returns the file's bytes unchanged. A missing file reads as an empty string, so a test that
// cares about the difference checks fs::exists as well. Inside this namespace the name hides the
// system call of the same name.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole file; its directory must already exist. The stream is closed on return, so
// the code under test sees the full text straight away.
void put(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The switch is compared without regard to case but is not trimmed: "MAILBOX" selects Mailbox,
// while " mailbox" counts as unknown. An unset, unknown or unsupported mode falls back to Fifo.
TEST(PresentMode, FollowsTheSwitchWhenSupported) {
    std::vector<PresentMode> all{PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate};
    std::vector<PresentMode> fifo_only{PresentMode::Fifo};
    struct Case {
        std::optional<std::string_view> value;
        // A pointer lets the rows share the two lists above, which must therefore outlive the
        // table.
        const std::vector<PresentMode>* supported;
        PresentMode want;
    } cases[] = {
        {std::nullopt, &all, PresentMode::Fifo},      {"mailbox", &all, PresentMode::Mailbox},
        {"MAILBOX", &all, PresentMode::Mailbox},      {" mailbox", &all, PresentMode::Fifo},
        {"Immediate", &all, PresentMode::Immediate},  {"fifo", &all, PresentMode::Fifo},
        {"vsync", &all, PresentMode::Fifo},           {"mailbox", &fifo_only, PresentMode::Fifo},
        {"immediate", &fifo_only, PresentMode::Fifo}, {"", &all, PresentMode::Fifo},
    };
    for (auto& c : cases)
        EXPECT_EQ(present_mode(*c.supported, c.value), c.want) << (c.value ? std::string(*c.value) : "unset");
}

// The choice follows a fixed ranking and not the order in which the surface lists its formats. A
// plain 8-bit format beats its sRGB twin, and an sRGB format beats the float one when both can be
// presented in sRGB.
TEST(SurfaceFormat, PicksInTheOrderOfPreference) {
    using vgpu::ColorSpace;
    // The capability masks hold one bit per colour space, so the bit is needed here and not the
    // enum value.
    auto srgb = vgpu::color_space_bit(ColorSpace::Srgb);
    // Builds capabilities from the two lists that matter to the choice. Leaving out the second
    // list stands for a surface that gives no colour spaces for its formats.
    auto caps = [](std::vector<TextureFormat> f, std::vector<vgpu::SurfaceFormatCapability> c = {}) {
        vgpu::SurfaceCapabilities s;
        s.formats = std::move(f);
        s.format_capabilities = std::move(c);
        return s;
    };
    // What lavapipe lists under X11.
    EXPECT_EQ(*choose_surface_format(caps({TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm})),
              TextureFormat::Bgra8Unorm);
    // Rgba8Unorm wins although it is listed second, which a choice of the first usable entry would
    // get wrong.
    EXPECT_EQ(*choose_surface_format(caps({TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm})),
              TextureFormat::Rgba8Unorm);
    EXPECT_EQ(*choose_surface_format(caps({TextureFormat::Bgra8Unorm, TextureFormat::Rgba16Float})),
              TextureFormat::Bgra8Unorm);
    // Rgba16Float is passed over for a format presentable in sRGB.
    EXPECT_EQ(*choose_surface_format(
                  caps({TextureFormat::Rgba16Float, TextureFormat::Bgra8UnormSrgb},
                       {{TextureFormat::Rgba16Float, srgb}, {TextureFormat::Bgra8UnormSrgb, srgb}})),
              TextureFormat::Bgra8UnormSrgb);
    // A format with no colour space bit is still taken when it is the sole one: the colour space
    // ranks formats but does not rule them out.
    EXPECT_EQ(*choose_surface_format(caps({TextureFormat::Rgba16Float}, {{TextureFormat::Rgba16Float, 0}})),
              TextureFormat::Rgba16Float);
    // An empty list is the case that yields an error. The assertion comes before error(), which
    // may be read only when there is no value.
    auto none = choose_surface_format(caps({}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the window can't be drawn to with any format");
}

// The summary is built from key=value lines in whatever order they come. A missing file gives
// "none", and an absent hangs key drops that part of the text.
TEST(NoteSummary, ReadsItsKeys) {
    GraphicsTempDir dir;
    uint64_t now = 1'700'000'000;
    EXPECT_EQ(note_summary(dir.path / "missing", now), "none");
    // 86400 * 3 / 2 is 129600 seconds, which the summary has to show as 1.5 days.
    put(dir.path / "a",
        "gpu=llvmpipe\nsaved=" + std::to_string(now - 86400 * 3 / 2) + "\nsessions=4\nhangs=2\n");
    EXPECT_EQ(note_summary(dir.path / "a", now), "kept (llvmpipe; 1.5 days ago, 4 sessions since, 2 hangs)");
    // "12x" is not taken as 12: a number with trailing characters makes the age "?". The last line
    // has no newline and must still be read.
    put(dir.path / "b", "saved=12x\ngpu=x\nsessions=1");
    EXPECT_EQ(note_summary(dir.path / "b", now), "kept (x; ?, 1 sessions since)");
    // A leading plus is accepted. The time lies 100 seconds ahead of now, and the age stops at 0.0
    // days where an unsigned subtraction would wrap to a huge one. The keys that are absent leave
    // gaps, hence the two spaces before "sessions".
    put(dir.path / "c", "saved=+" + std::to_string(now + 100) + "\n");
    EXPECT_EQ(note_summary(dir.path / "c", now), "kept (; 0.0 days ago,  sessions since)");
}

// One leading plus is allowed, but no minus sign, blanks or second plus. Text that doesn't parse
// gives the default of 4, while "0" parses and stays 0, a value that the recovery limits below
// treat differently. The largest 64-bit value is kept, and one more overflows and falls back to 4.
TEST(ReplaceLimit, AcceptsOnlyUnsignedDecimals) {
    struct Case {
        std::optional<std::string_view> v;
        uint64_t want;
    } cases[] = {{std::nullopt, 4},
                 {"+7", 7},
                 {"-1", 4},
                 {" 7", 4},
                 {"7 ", 4},
                 {"0", 0},
                 {"++7", 4},
                 {"18446744073709551615", UINT64_MAX},
                 {"18446744073709551616", 4},
                 {"", 4}};
    for (auto& c : cases) EXPECT_EQ(replace_limit(c.v), c.want) << (c.v ? std::string(*c.v) : "unset");
}

// The requested backend doesn't change the list: asking for Metal gives the same single entry as
// asking for the default.
TEST(BackendOrder, IsVulkanAlone) {
    EXPECT_EQ(backend_order(GraphicsBackend::Default), std::vector{vgpu::Backend::Vulkan});
    EXPECT_EQ(backend_order(GraphicsBackend::Metal), std::vector{vgpu::Backend::Vulkan});
}

// ---- trials

TEST(Marks, ParseLeniently) {
    // A line reads as api, count, time, sessions. Reading never fails as a whole: a line whose
    // numbers can't be used still yields an entry for its api, with count 1, the current time and
    // no sessions.
    GraphicsTempDir dir;
    uint64_t now = 5000;
    // Six lines, one of them blank, must give five entries. They cover a count that is no number,
    // a count of zero, leading blanks with plus signs and an extra word, a missing field, and a
    // count one above the largest 32-bit value.
    put(dir.path / "crashed",
        "dx12 x 17 0\r\ndx12 0 17 0\n\n  metal +3 +40 2 extra\nvulkan 1 2\ngl 4294967296 1 1");
    auto m = BackendTrials::marks(dir.path, "crashed", now);
    ASSERT_EQ(m.size(), 5u);
    // One bad field discards the other numbers as well: the readable 17 is dropped and the time
    // becomes now, 5000.
    EXPECT_EQ(m[0], (MarkEntry{"dx12", 1, now, 0}));
    // A count of zero does parse, so the time 17 is kept and the count alone is raised to 1.
    EXPECT_EQ(m[1], (MarkEntry{"dx12", 1, 17, 0}));
    EXPECT_EQ(m[2], (MarkEntry{"metal", 3, 40, 2}));
    EXPECT_EQ(m[3], (MarkEntry{"vulkan", 1, now, 0}));
    EXPECT_EQ(m[4], (MarkEntry{"gl", 1, now, 0}));  // the count overflows
    // A mark file that doesn't exist is the same as one without entries.
    EXPECT_TRUE(BackendTrials::marks(dir.path, "worked", now).empty());
}

// How long a mark holds grows with its count: 3 days for one, 14 for two, 28 for three and 56 for
// nine. The end is exclusive, so a single mark lapses at exactly 3 days but holds one second
// earlier. A single mark also lapses at 6 sessions, while 1000 sessions don't end a mark of three.
// With a time in the future the age is no guide, and the mark holds up to 30 sessions.
TEST(Marks, InForce) {
    // One hundred days is more than the oldest age in the table, 56 days, so the unsigned
    // subtractions can't wrap.
    uint64_t day = 86400, now = 100 * day;
    struct Case {
        MarkEntry e;
        bool want;
    } cases[] = {
        {{"metal", 1, now - day, 5}, true},         {{"metal", 1, now - day, 6}, false},
        {{"metal", 1, now - 3 * day, 0}, false},    {{"metal", 1, now - 3 * day + 1, 0}, true},
        {{"metal", 2, now - 13 * day, 99}, true},   {{"metal", 2, now - 14 * day, 0}, false},
        {{"metal", 3, now - 27 * day, 1000}, true}, {{"metal", 3, now - 28 * day, 0}, false},
        {{"metal", 9, now - 55 * day, 0}, true},    {{"metal", 9, now - 56 * day, 0}, false},
        {{"metal", 3, now + day, 30}, true},        {{"metal", 3, now + day, 31}, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(in_force(c.e, now), c.want) << c.e.count << " " << c.e.time << " " << c.e.sessions;
}

// Follows one mark file from creation to deletion. The text has no newline after the last entry,
// and the comparisons depend on that.
TEST(Marks, WriteAddRemove) {
    GraphicsTempDir dir;
    // Neither directory exists yet, so the first add has to create both.
    fs::path sub = dir.path / "cache" / "graphics";
    BackendTrials::add(sub, "crashed", "vulkan", 10);
    EXPECT_EQ(read(sub / "crashed"), "vulkan 1 10 0");
    BackendTrials::add(sub, "crashed", "gl", 11);
    // A second mark for the same api updates its entry in place: the count goes from 1 to 2 and
    // the time from 10 to 12, and vulkan stays ahead of gl.
    BackendTrials::add(sub, "crashed", "vulkan", 12);
    EXPECT_EQ(read(sub / "crashed"), "vulkan 2 12 0\ngl 1 11 0");
    // Removing an api that has no entry does not rewrite the file.
    auto before = fs::last_write_time(sub / "crashed");
    // Moving the time back an hour makes a rewrite visible. Without this, a rewrite within one
    // tick of the file system's clock would leave the same time and go unnoticed.
    fs::last_write_time(sub / "crashed", before - std::chrono::hours(1));
    BackendTrials::remove(sub, "crashed", "metal");
    EXPECT_EQ(fs::last_write_time(sub / "crashed"), before - std::chrono::hours(1));
    BackendTrials::remove(sub, "crashed", "vulkan");
    EXPECT_EQ(read(sub / "crashed"), "gl 1 11 0");
    // Writing an empty list deletes the file instead of leaving an empty one behind.
    BackendTrials::write(sub, "crashed", {});
    EXPECT_FALSE(fs::exists(sub / "crashed"));
    // The temporary file carries the process id in its name, and none may be left over once
    // writing is done.
    EXPECT_FALSE(fs::exists(sub / fmt::format(".crashed.{}.tmp", getpid())));
}

// A run that worked renews the "worked" mark only when it has lapsed or names another api. It also
// clears the same api from the crash files.
TEST(Marks, FinishWorkedKeepsAFreshEntry) {
    GraphicsTempDir dir;
    uint64_t now = 1000 * 86400;
    // One day and 3 sessions old, this mark is still in force. It must survive with its old time
    // and session count; renewing it on each good run would keep it from ever lapsing.
    put(dir.path / "worked", fmt::format("vulkan 1 {} 3", now - 86400));
    BackendTrials::finish(dir.path, std::nullopt, "vulkan", true, now);
    EXPECT_EQ(read(dir.path / "worked"), fmt::format("vulkan 1 {} 3", now - 86400));
    // The file names the api that worked last, so vulkan replaces gl here and is not added as a
    // second line.
    put(dir.path / "worked", fmt::format("gl 1 {} 3", now - 86400));
    BackendTrials::finish(dir.path, std::nullopt, "vulkan", true, now);
    EXPECT_EQ(read(dir.path / "worked"), fmt::format("vulkan 1 {} 0", now));
    // At 15 days the mark is past its 14-day limit, so it is written again with the current time
    // and no sessions.
    put(dir.path / "worked", fmt::format("vulkan 1 {} 3", now - 15 * 86400));
    // Only vulkan's entries go: gl's crash stays in "crashed", and "unexplained" loses its sole
    // entry and with it the file.
    put(dir.path / "crashed", "vulkan 1 5 0\ngl 1 5 0");
    put(dir.path / "unexplained", "vulkan 1 5 0");
    BackendTrials::finish(dir.path, std::nullopt, "vulkan", true, now);
    EXPECT_EQ(read(dir.path / "worked"), fmt::format("vulkan 1 {} 0", now));
    EXPECT_EQ(read(dir.path / "crashed"), "gl 1 5 0");
    EXPECT_FALSE(fs::exists(dir.path / "unexplained"));
}

// Without proof that the api worked, a crash mark that still holds has to stay. One whose back-off
// is over is dropped.
TEST(Marks, FinishNotWorkedForgetsOnlyLapsedCrashes) {
    GraphicsTempDir dir;
    uint64_t now = 1000 * 86400;
    put(dir.path / "crashed", fmt::format("vulkan 1 {} 0", now - 86400));
    BackendTrials::finish(dir.path, std::nullopt, "vulkan", false, now);
    EXPECT_TRUE(fs::exists(dir.path / "crashed"));  // still in force
    // Four days is past the 3-day back-off of a single crash, so the entry lapses, and the file
    // goes with its last entry.
    put(dir.path / "crashed", fmt::format("vulkan 1 {} 0", now - 4 * 86400));
    BackendTrials::finish(dir.path, std::nullopt, "vulkan", false, now);
    EXPECT_FALSE(fs::exists(dir.path / "crashed"));
}

// Starting a session adds one to the session count of the entries and then drops the ones that are
// too old to keep, across the three files.
TEST(Marks, CountSessionForgetsOldEntries) {
    GraphicsTempDir dir;
    uint64_t now = 1000 * 86400;
    put(dir.path / "worked", fmt::format("vulkan 1 {} 30", now - 86400));
    // The single vulkan crash is 20 days old and goes. The gl entry, 400 days old, has long
    // outlived its 14-day back-off but is kept for its count of 2, so that another crash of gl is
    // added to the earlier ones.
    put(dir.path / "crashed", fmt::format("vulkan 1 {} 2\ngl 2 {} 500", now - 20 * 86400, now - 400 * 86400));
    put(dir.path / "lost-often", fmt::format("dx12 1 {} 0", now));
    BackendTrials::count_session(dir.path, now);
    EXPECT_FALSE(fs::exists(dir.path / "worked"));  // 31 sessions
    EXPECT_EQ(read(dir.path / "crashed"), fmt::format("gl 2 {} 501", now - 400 * 86400));
    EXPECT_EQ(read(dir.path / "lost-often"), fmt::format("dx12 1 {} 1", now));
    // The entry written just now has one session behind it and is in force, which makes the answer
    // true.
    EXPECT_TRUE(BackendTrials::lost_often(dir.path, now));
}

// The text is compared whole because order, wording and separators all matter: worked first, then
// crashed, then unexplained, joined by "; ". Counts of one take the singular, as in "1 session"
// and "1 time".
TEST(Marks, DescribeInTheLogsOrder) {
    GraphicsTempDir dir;
    uint64_t now = 1000 * 86400;
    EXPECT_EQ(BackendTrials::describe_marks(dir.path, now), "none");
    put(dir.path / "worked", fmt::format("vulkan 1 {} 1", now - 86400 / 2));
    // Both crashes are one day old and differ in outcome. Two gl crashes hold for 14 days whatever
    // the sessions, while the single metal crash has 9 sessions behind it, past its limit of 6,
    // and is reported as tried again.
    put(dir.path / "crashed", fmt::format("gl 2 {} 3\nmetal 1 {} 9", now - 86400, now - 86400));
    put(dir.path / "unexplained", fmt::format("dx12 1 {} 0", now));
    EXPECT_EQ(BackendTrials::describe_marks(dir.path, now),
              "worked: vulkan (0.5 days ago, 1 session since; put first for 30 sessions or 14 days at most); "
              "crashed: gl (2 times, 1.0 days ago, 3 sessions since; held back for 14 days); "
              "crashed: metal (1 time, 1.0 days ago, 9 sessions since; back-off over, tried again); "
              "ended without a crash report: dx12 (1 of 2; 0.0 days ago, 0 sessions since)");
}

// A trial is a file named after the process and the api that exists as long as the Trial object
// does. open_trials() counts the live ones in this process.
TEST(Trials, StartLocksAndDropRemoves) {
    GraphicsTempDir dir;
    fs::path file = dir.path / fmt::format("trial-{}-vulkan", getpid());
    {
        // The inner block ends the trial's life before the checks below, which expect the file
        // gone and the count back at zero.
        auto t = Trial::start(dir.path, "vulkan");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->path(), file);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(open_trials(), 1u);
        EXPECT_TRUE(BackendTrials::held_by_other(dir.path, "vulkan") == false);  // our own file
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(open_trials(), 0u);
    // Trials of two apis can be open at once; each has a file of its own because the api is part
    // of the name.
    auto a = Trial::start(dir.path, "vulkan");
    auto b = Trial::start(dir.path, "gl");
    EXPECT_EQ(open_trials(), 2u);
    // Ends the trials while a and b still exist. Their destructors run later with the file already
    // removed, and before the directory is deleted, since dir was declared first.
    end_running_trials();
    EXPECT_EQ(open_trials(), 0u);
    EXPECT_FALSE(fs::exists(file));
    // Unlike adding a mark, starting a trial does not create a missing directory; it returns
    // nothing.
    EXPECT_FALSE(Trial::start(dir.path / "missing", "vulkan"));
}

// A trial file left behind with no live process holding it is read as a crash of the api in its
// name.
TEST(Trials, AKilledTrialIsACrashAtTheNextStart) {
    GraphicsTempDir dir;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto t = Trial::start(dir.path, "vulkan");
        // SIGKILL can't be caught, so no destructor runs and the trial file stays behind, while
        // the kernel closes the child's descriptors.
        raise(SIGKILL);
        // Reached only if raise fails. The child must not return into the test runner it copied,
        // and a normal exit status then fails the WIFSIGNALED check in the parent.
        _exit(1);
    }
    int status = 0;
    // Waiting for the child first guarantees that its descriptors are closed before the file is
    // judged.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The file carries the child's process id, not this one's.
    fs::path file = dir.path / fmt::format("trial-{}-vulkan", child);
    ASSERT_TRUE(fs::exists(file));
    // Once the crash is explained by the trial file, the older unexplained mark for the same api
    // has to go, or one api would be listed in both files.
    put(dir.path / "unexplained", "vulkan 1 5 0");
    uint64_t now = 1000 * 86400;
    BackendTrials::note_crashes(dir.path, now);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(dir.path / "crashed"), fmt::format("vulkan 1 {} 0", now));
    EXPECT_FALSE(fs::exists(dir.path / "unexplained"));
    // The crash enters with no sessions, and the count for the starting session then makes it 1.
    // The two steps run in this order, so the session that finds a crash counts as the first one
    // after it.
    BackendTrials::count_session(dir.path, now);
    EXPECT_EQ(read(dir.path / "crashed"), fmt::format("vulkan 1 {} 1", now));
}

TEST(Trials, AFileHeldByALivePeerIsLeftAlone) {
    GraphicsTempDir dir;
    // The number in the name is made up, while the lock belongs to whatever process fork creates
    // below. The outcome therefore hangs on the lock and not on the number.
    fs::path file = dir.path / "trial-999999-vulkan";
    put(file, "");
    // A child holds the lock as another running instance would. It is a single
    // process that does nothing after fork but open, lock, report and wait, so
    // once it is reaped its descriptor is closed and the lock is gone: no
    // grandchild can keep a copy of the descriptor alive past the reaping.
    int ready[2];
    // The pipe tells the parent when the lock is held; without it the checks could run before the
    // child has got that far.
    ASSERT_EQ(pipe(ready), 0);
    pid_t peer = fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        // Opened without O_CREAT, so the file has to be there before the fork.
        int fd = open(file.c_str(), O_WRONLY);
        char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        // pause returns after a handled signal, so the loop is what keeps the child alive, and its
        // lock held, until it is killed.
        for (;;) pause();
    }
    // With its own copy of the write end open, the parent would wait forever in read if the child
    // died without reporting. Closed, read returns 0 and the assertion fails.
    close(ready[1]);
    char ok = 0;
    // The leading colons pick the system call, which the file reader above would otherwise hide.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(BackendTrials::held_by_other(dir.path, "vulkan"));
    // The lock counts for the api in the file's name and for no other, so gl is free.
    EXPECT_FALSE(BackendTrials::held_by_other(dir.path, "gl"));
    // Had the lock been ignored here, a running instance would be recorded as crashed and lose its
    // file.
    BackendTrials::note_crashes(dir.path, 1000);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir.path / "crashed"));
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    // Once the peer is gone its file is a crash.
    BackendTrials::note_crashes(dir.path, 1000);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir.path / "crashed"));
}

// ---- movie view

TEST(MovieViewVertices, CoverTheMovieAreaWithOneTriangle) {
    // The result is 36 floats: two panes of three vertices with six floats each, namely position,
    // texture coordinate and the pane's used share of its texture. The triangle is twice the size
    // of the area, so its slanted edge passes through the far corner and the part inside covers
    // the area in full.
    auto v = movie_view_vertices(0, 720, {{{1.0f, 1.0f}, {0.5f, 0.25f}}});
    // Main pane: (-1, 1) (0,0); (3, 1) (2,0); (-1, -3) (0, 2).
    std::array<float, 18> main{-1, 1, 0, 0, 1, 1, 3, 1, 2, 0, 1, 1, -1, -3, 0, 2, 1, 1};
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(v[i], main[i]) << i;
    // Texture coordinates run to twice the used share, because the triangle reaches twice as far
    // as the area: 0.5 gives 1 across and 0.25 gives 0.5 down. At the area's own edge they are
    // then exactly 0.5 and 0.25.
    std::array<float, 18> side{-1, 1,    0,     0,  0.5f, 0.25f, 3,    1,    1,
                               0,  0.5f, 0.25f, -1, -3,   0,     0.5f, 0.5f, 0.25f};
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(v[18 + i], side[i]) << i;
    // A 24-pixel bar over a 600-pixel window: t = 1 - 24/600*2.
    auto w = movie_view_vertices(24, 600, {{{1.0f, 1.0f}, {1.0f, 1.0f}}});
    EXPECT_FLOAT_EQ(w[1], 0.92f);
    // Index 13 is the third vertex's y. From 0.92 down to -2.92 the middle is -1, the window's
    // bottom edge, so the picture still ends there when a bar takes space at the top.
    EXPECT_FLOAT_EQ(w[13], -2.92f);
    // A window of no height puts the top at 1 instead of dividing by zero.
    EXPECT_EQ(movie_view_vertices(24, 0, {})[1], 1.0f);
    EXPECT_FLOAT_EQ(movie_view_vertices(23.5, 600, {})[1], 0.92f);  // rounded half away from zero
}

// A pane is copied only where drawing it would put each texel on one pixel
// unchanged: the same plain format, the drawn size equal to the pane's area,
// whole-pixel corners (the triangle's top is the rounded offset).
TEST(MovieViewCopy, OnlyWhereDrawingWouldPutEachTexelOnOnePixel) {
    using F = TextureFormat;
    // The pane is given by its left and right edges, its top offset and the window's height, in
    // pixels. An empty copy means that the pane has to be drawn.
    struct Case {
        const char* what;
        F view, surface;
        std::pair<uint32_t, uint32_t> drawn;
        double x0, x1, top;
        uint32_t window_height;
        std::optional<MovieViewCopy> copy;
    };
    // The refusals differ from an accepted row in one respect each or nearly so. A pane 551 wide
    // for 550 texels would stretch, and edges at 499.5 and 799.5 are the right 300 apart but fall
    // between pixels. An offset of 500 in a window 424 high leaves no height, and an unsigned
    // subtraction would wrap. For 23.6 the offset rounds to 24, and 424 - 24 gives the 400 rows
    // needed.
    const Case cases[] = {
        {"whole window below a bar",
         F::Bgra8Unorm,
         F::Bgra8Unorm,
         {550, 400},
         0,
         550,
         24,
         424,
         MovieViewCopy{0, 24, 550, 400}},
        {"no bar", F::Rgba8Unorm, F::Rgba8Unorm, {640, 480}, 0, 640, 0, 480, MovieViewCopy{0, 0, 640, 480}},
        {"right pane",
         F::Bgra8Unorm,
         F::Bgra8Unorm,
         {300, 400},
         500,
         800,
         0,
         400,
         MovieViewCopy{500, 0, 300, 400}},
        {"offset rounded as the triangle's",
         F::Bgra8Unorm,
         F::Bgra8Unorm,
         {550, 400},
         0,
         550,
         23.6,
         424,
         MovieViewCopy{0, 24, 550, 400}},
        {"other channel order", F::Rgba8Unorm, F::Bgra8Unorm, {550, 400}, 0, 550, 24, 424, std::nullopt},
        {"sRGB surface", F::Bgra8UnormSrgb, F::Bgra8UnormSrgb, {550, 400}, 0, 550, 24, 424, std::nullopt},
        {"scaled across", F::Bgra8Unorm, F::Bgra8Unorm, {550, 400}, 0, 551, 24, 424, std::nullopt},
        {"scaled down", F::Bgra8Unorm, F::Bgra8Unorm, {550, 400}, 0, 550, 24, 425, std::nullopt},
        {"picture smaller than the pane",
         F::Bgra8Unorm,
         F::Bgra8Unorm,
         {549, 399},
         0,
         550,
         24,
         424,
         std::nullopt},
        {"pane between pixels", F::Bgra8Unorm, F::Bgra8Unorm, {300, 400}, 499.5, 799.5, 0, 400, std::nullopt},
        {"nothing drawn", F::Bgra8Unorm, F::Bgra8Unorm, {0, 0}, 0, 0, 0, 0, std::nullopt},
        {"offset below the window", F::Bgra8Unorm, F::Bgra8Unorm, {550, 400}, 0, 550, 500, 424, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(movie_view_copy(c.view, c.surface, c.drawn, c.x0, c.x1, c.top, c.window_height), c.copy)
            << c.what;
    // The two plain 8-bit formats map to themselves; sRGB and float formats have no copyable
    // counterpart.
    EXPECT_EQ(copyable_view_format(F::Bgra8Unorm), F::Bgra8Unorm);
    EXPECT_EQ(copyable_view_format(F::Rgba8Unorm), F::Rgba8Unorm);
    EXPECT_EQ(copyable_view_format(F::Bgra8UnormSrgb), std::nullopt);
    EXPECT_EQ(copyable_view_format(F::Rgba16Float), std::nullopt);
}

// Counts how often the returned rectangles touch each pixel, so the test doesn't depend on how the
// outside is cut up or in which order the pieces come.
TEST(WindowOutside, CoversEachPixelOutsideThePanesOnce) {
    struct Case {
        const char* what;
        uint32_t width, height;
        std::vector<MovieViewCopy> panes;
    };
    // The pane past the edge spans 7 to 16 across and 5 to 14 down in a window of 10 by 8, so it
    // has to be clipped. The empty pane hides nothing, and the whole window must be covered.
    const Case cases[] = {
        {"no pane", 10, 8, {}},
        {"the whole window", 10, 8, {{0, 0, 10, 8}}},
        {"below a bar", 10, 8, {{0, 3, 10, 5}}},
        {"in the middle", 10, 8, {{2, 3, 5, 2}}},
        {"two side by side", 10, 8, {{0, 2, 4, 6}, {6, 2, 4, 6}}},
        {"overlapping", 10, 8, {{1, 1, 5, 5}, {3, 3, 5, 5}}},
        {"past the window's edge", 10, 8, {{7, 5, 9, 9}}},
        {"empty", 10, 8, {{3, 3, 0, 4}}},
        {"an empty window", 0, 8, {{0, 0, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The product is taken in size_t, so it isn't limited to 32 bits. An empty window gives an
        // empty vector, and a rectangle returned for it would fail the bounds checks below.
        std::vector<int> times(size_t(c.width) * c.height, 0);
        for (const auto& r : window_outside(c.width, c.height, c.panes)) {
            ASSERT_GT(r.width, 0u);
            ASSERT_GT(r.height, 0u);
            // The sums are widened to 64 bits so that one that wraps can't pass for a small one.
            // These are assertions because the loop below indexes with the same values.
            ASSERT_LE(uint64_t(r.x) + r.width, c.width);
            ASSERT_LE(uint64_t(r.y) + r.height, c.height);
            for (uint32_t y = r.y; y < r.y + r.height; ++y)
                for (uint32_t x = r.x; x < r.x + r.width; ++x) times[size_t(y) * c.width + x]++;
        }
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                // A pane includes its left and top edge but not its right and bottom one, so panes
                // that touch don't share a pixel.
                const bool in_pane = std::any_of(c.panes.begin(), c.panes.end(), [&](const MovieViewCopy& p) {
                    return p.x <= x && x < p.x + p.width && p.y <= y && y < p.y + p.height;
                });
                // A 2 here would mean overlapping rectangles and a 0 outside the panes a gap.
                EXPECT_EQ(times[size_t(y) * c.width + x], in_pane ? 0 : 1) << x << "," << y;
            }
    }
}

TEST(MovieViewVertices, SrgbFormats) {
    EXPECT_TRUE(is_srgb(TextureFormat::Bgra8UnormSrgb));
    EXPECT_TRUE(is_srgb(TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE(is_srgb(TextureFormat::Bgra8Unorm));
}

// ---- controller bookkeeping

TEST(RendererNotice, FadesAfterItsDeadline) {
    using namespace std::chrono;
    // The notice holds until the first presentation, but for at least 1.5 and at most 10 seconds,
    // and then fades linearly over 0.3 seconds.
    Instant s{};
    auto at = [&](double secs) { return s + duration_cast<Instant::duration>(duration<double>(secs)); };
    // Presented at once: fully visible 1.5 s, then 0.3 s of fading.
    EXPECT_EQ(notice_opacity(s, s, at(1.4)), 1.0f);
    // Halfway through the fade: (1.8 - 1.65) / 0.3 is 0.5. The tolerance takes up the rounding to
    // clock ticks and floats.
    EXPECT_NEAR(notice_opacity(s, s, at(1.65)), 0.5f, 1e-3);
    EXPECT_EQ(notice_opacity(s, s, at(1.8)), 0.0f);
    // Never presented: 10 s.
    EXPECT_EQ(notice_opacity(s, std::nullopt, at(9.9)), 1.0f);
    EXPECT_NEAR(notice_opacity(s, std::nullopt, at(10.15)), 0.5f, 1e-3);
    // Presented after 4 s: until then; after 12 s: capped at 10.
    EXPECT_EQ(notice_opacity(s, at(4), at(3.9)), 1.0f);
    // Presented at 4 seconds, the notice starts to fade there and is gone at 4.3. In the next line
    // the cap of 10 replaces 12, so it is gone at 10.3.
    EXPECT_EQ(notice_opacity(s, at(4), at(4.31)), 0.0f);
    EXPECT_EQ(notice_opacity(s, at(12), at(10.31)), 0.0f);
}

// The refused call at half a second must not restart the wait, or the one at a full second would
// be refused too. A gap of exactly one second is enough.
TEST(Recovery, OneAttemptASecond) {
    ReplacementState r;
    Instant t0{};
    EXPECT_TRUE(r.begin_attempt(t0));
    EXPECT_FALSE(r.begin_attempt(t0 + std::chrono::milliseconds(500)));
    EXPECT_TRUE(r.begin_attempt(t0 + std::chrono::seconds(1)));
}

TEST(Recovery, LimitsOfReplacements) {
    using std::chrono::seconds;
    Instant t0{};
    // Limit 1: the first replacement gives up.
    ReplacementState one;
    // True means give up. The call counts the replacement it reports, so the first already reaches
    // a limit of 1.
    EXPECT_TRUE(one.replaced(t0, 1));
    // Limit 0: never.
    ReplacementState never;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(never.replaced(t0 + seconds(i), 0));
    EXPECT_FALSE(never.failed(t0, 0));
    // A limit of 0 also switches off the 30-second rule: an hour after the first failure there is
    // still no giving up.
    EXPECT_FALSE(never.failed(t0 + seconds(3600), 0));
    // Limit 4: three in a minute are fine, the fourth gives up; an old one drops out.
    ReplacementState four;
    EXPECT_FALSE(four.replaced(t0, 4));
    EXPECT_FALSE(four.replaced(t0 + seconds(10), 4));
    EXPECT_FALSE(four.replaced(t0 + seconds(20), 4));
    EXPECT_FALSE(four.replaced(t0 + seconds(60), 4));  // the one at 0 is 60 s old
    // The window now holds the replacements at 10, 20, 60 and 61 seconds, which makes four.
    EXPECT_TRUE(four.replaced(t0 + seconds(61), 4));
    // The total keeps the one that dropped out of the window, so it is 5 while the window holds 4.
    EXPECT_EQ(four.replacements, 5u);
    // No device for 30 seconds after the first failure gives up.
    ReplacementState dead;
    // The first failure starts the 30 seconds and can't itself give up; reaching exactly 30 does.
    EXPECT_FALSE(dead.failed(t0, 4));
    EXPECT_FALSE(dead.failed(t0 + seconds(29), 4));
    EXPECT_TRUE(dead.failed(t0 + seconds(30), 4));
}

// A companion takes its parameters from its own URL's query, percent-decoded, so "x%20y" arrives
// as "x y". What belongs to the main movie must not be passed on.
TEST(Companions, TakeTheirQueryAsParameters) {
    LaunchOptions main;
    // These fields are filled so that a plain copy of the main options would show up in the checks
    // below.
    main.player_options.parameters = {{"main", "1"}};
    main.player_options.base_url = *url::Url::parse("https://example.org/base/");
    main.player_options.spoof_url = *url::Url::parse("https://example.org/spoof.swf");
    main.title = "Main";
    CompanionMovie c{*url::Url::parse("file:///games/side.swf?a=1&b=x%20y"), "Side"};
    // The main options list the companion itself; had its own options kept that list, it would
    // name itself as a companion.
    main.companions = {c};
    auto o = companion_options(main, c);
    EXPECT_EQ(o.player_options.parameters,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x y"}}));
    EXPECT_FALSE(o.player_options.base_url);
    EXPECT_FALSE(o.player_options.spoof_url);
    EXPECT_EQ(o.title, "Side");
    EXPECT_TRUE(o.companions.empty());
}

}  // namespace
}  // namespace vindle::desktop
