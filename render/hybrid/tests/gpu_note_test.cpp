// GPU note files: the format's cases, hold-off rules, keys, dates against
// date(1), and writing that never goes through a link.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "render/hybrid/gpu_note.hpp"

namespace vindle::hybrid {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, deleted with its contents when the test leaves scope, including
// through a failed ASSERT. Links inside are removed without touching what they point to.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vindle-note-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Reads the bytes unchanged, so line endings count in comparisons. A file that cannot be opened
// gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Replaces the file's contents and follows a link at the path. The stream closes on return, so the
// next read sees the whole text. The parent folder must already exist.
void put(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The six required fields and neither optional one. It ends in a newline, so the cases below can
// append further lines to it.
const char* BASE =
    "gpu=Vulkan | A | B | C | 8 GB\ngpu_ms=16\ncpu_ms=12.5\nwork=1000\nsaved=100\nsessions=2\n";

TEST(HybridGpuNote, FormatCases) {
    auto n = GpuNote::parse(BASE);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->gpu, "Vulkan | A | B | C | 8 GB");
    EXPECT_EQ(n->gpu_ms, 16.0f);
    EXPECT_EQ(n->cpu_ms, 12.5f);
    EXPECT_EQ(n->saved, 100u);
    EXPECT_EQ(n->sessions, 2u);
    EXPECT_EQ(n->hangs, 0u);  // no hangs line
    EXPECT_FALSE(n->gpu_fixed_ms);
    struct Case {
        std::string text;
        bool reads;
    };
    const std::string base = BASE;
    // A bad required field rejects the whole note, while a bad gpu_fixed_ms or hangs is passed
    // over. Numbers may have a leading plus, and the ms and work fields also take exponents, inf
    // and NaN. 4294967296 is 2^32, one more than a 32-bit session count can hold.
    for (const Case& c : std::vector<Case>{
             {"gpu=Vulkan | A | B | C | 8 "
              "GB\r\ngpu_ms=16\r\ncpu_ms=12.5\r\nwork=1000\r\nsaved=100\r\nsessions=2\r\n",
              true},
             {"gpu=X\ngpu_ms = 16\ncpu_ms=1\nwork=1\nsaved=1\nsessions=1\n", false},  // spaces around "="
             {"gpu=X\ngpu_ms= 16\ncpu_ms=1\nwork=1\nsaved=1\nsessions=1\n", false},   // a leading space
             {"gpu=X\ngpu_ms=16\ncpu_ms=1\nwork=1\nsaved=1\nsessions=two\n", false},  // sessions not a number
             {"gpu=X\ngpu_ms=16\ncpu_ms=1\nwork=1\nsaved=1\n", false},                // sessions missing
             {"gpu=X\ngpu_ms=+1.5e1\ncpu_ms=inf\nwork=NaN\nsaved=+7\nsessions=0\n", true},
             {"gpu=X\ngpu_ms=+-1\ncpu_ms=1\nwork=1\nsaved=1\nsessions=1\n", false},
             {"gpu=X\ngpu_ms=1\ncpu_ms=1\nwork=1\nsaved=-1\nsessions=1\n", false},
             {"gpu=X\ngpu_ms=1\ncpu_ms=1\nwork=1\nsaved=1\nsessions=4294967296\n", false},
             {"gpu_ms=1\ncpu_ms=1\nwork=1\nsaved=1\nsessions=1\n", false},  // gpu_ms= never matches gpu
             {"gpu=\xff\ngpu_ms=1\ncpu_ms=1\nwork=1\nsaved=1\nsessions=1\n", false},  // not UTF-8
             {base + "gpu_fixed_ms=abc\nhangs=x\n", true},
             {base + "saved=5\n", true},  // later repeats ignored
         })
        EXPECT_EQ(GpuNote::parse(c.text).has_value(), c.reads) << c.text;
    auto crlf = GpuNote::parse(
        "gpu=Vulkan | A | B | C | 8 "
        "GB\r\ngpu_ms=16\r\ncpu_ms=12.5\r\nwork=1000\r\nsaved=100\r\nsessions=2\r\n");
    // The carriage return must not stay on the value, or a note with such line endings would never
    // equal the adapter's key.
    EXPECT_EQ(crlf->gpu, n->gpu);
    auto odd = GpuNote::parse(base + "gpu_fixed_ms=abc\nhangs=x\nsaved=5\n");
    EXPECT_FALSE(odd->gpu_fixed_ms);
    EXPECT_EQ(odd->hangs, 0u);
    // The first saved line wins: 100 from BASE, not the 5 appended after it.
    EXPECT_EQ(odd->saved, 100u);
}

TEST(HybridGpuNote, TextAndRoundTrip) {
    GpuNote n;
    n.gpu = "Vulkan | llvmpipe | llvmpipe | Mesa 22 | 16 GB";
    n.gpu_ms = 16;
    n.cpu_ms = 0.1f;
    n.work = 123456.5;
    n.saved = 1700000000;
    n.sessions = 3;
    // Numbers are written in their short form, 0.1 and not the longer expansion of the nearest
    // float. With no fixed cost set and no hangs, those two lines are left out.
    EXPECT_EQ(n.text(),
              "gpu=Vulkan | llvmpipe | llvmpipe | Mesa 22 | 16 GB\ngpu_ms=16\ncpu_ms=0.1\nwork=123456.5\n"
              "saved=1700000000\nsessions=3\n");
    n.gpu_fixed_ms = 0.00001f;
    n.hangs = 2;
    // The optional lines come last, so the text from gpu_fixed_ms onwards is exactly those two. A
    // small value is written without an exponent.
    EXPECT_EQ(n.text().substr(n.text().find("gpu_fixed_ms")), "gpu_fixed_ms=0.00001\nhangs=2\n");
    auto back = GpuNote::parse(n.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->gpu_fixed_ms, n.gpu_fixed_ms);
    EXPECT_EQ(back->work, n.work);
    EXPECT_EQ(back->hangs, 2u);
}

TEST(HybridGpuNote, WritesThroughATemporaryFileAndNeverThroughALink) {
    TempDir dir;
    const fs::path note = dir.path / "graphics" / "gpu-slower";
    GpuNote n;
    n.gpu = "k";
    n.saved = 5;
    // write returns something that tests true on failure, so ASSERT_FALSE here means the note was
    // written.
    ASSERT_FALSE(n.write(note));  // makes the folder
    EXPECT_EQ(slurp(note), n.text());
    auto read = GpuNote::read(note);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->gpu, "k");
    // A link at the note is replaced, its target untouched.
    const fs::path victim = dir.path / "victim";
    put(victim, "keep");
    fs::remove(note);
    fs::create_symlink(victim, note);
    EXPECT_FALSE(GpuNote::read(note));  // a link is not read
    ASSERT_FALSE(n.write(note));
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(note));
    // A link planted at the temporary name is not written through either.
    fs::path temp = note;
    // This has to match the name write builds for its temporary file, the note's path plus the
    // process id and .tmp. With another name the link would lie unused and still be there at the
    // check below.
    temp += "." + std::to_string(::getpid()) + ".tmp";
    fs::create_symlink(victim, temp);
    ASSERT_FALSE(n.write(note));
    EXPECT_EQ(slurp(victim), "keep");
    // symlink_status looks at the link itself and does not follow it to the victim.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    // An oversized note is not read.
    put(note, std::string(BASE) + std::string(NOTE_SIZE_LIMIT, '#'));
    EXPECT_FALSE(GpuNote::read(note));
    // A failed rename leaves no temporary file: the target is a folder that is not empty.
    const fs::path folder = dir.path / "folder";
    fs::create_directories(folder / "inside");
    EXPECT_TRUE(n.write(folder));
    fs::path folder_temp = folder;
    folder_temp += "." + std::to_string(::getpid()) + ".tmp";
    EXPECT_FALSE(fs::exists(folder_temp));
    // A missing file reads as no note.
    EXPECT_FALSE(GpuNote::read(dir.path / "none"));
}

TEST(HybridGpuNote, HangStates) {
    const uint64_t day = 86400, saved = 1000 * day;
    struct Case {
        uint32_t hangs, sessions;
        double days;  // after saving; negative: the clock went back
        HangState want;
    };
    // One hang holds for 3 sessions or 2 days, whichever comes first, and has lapsed at 23
    // sessions or 16 days. No recorded hangs count as one. Two hangs need 20 sessions or more
    // days, and from three on only days count. When the clock has gone back, the days say nothing
    // and sessions decide: 19 still holds, 20 tries again, 40 has lapsed.
    for (const Case& c : std::initializer_list<Case>{
             {1, 2, 1, HangState::Held},
             {1, 3, 1, HangState::TriedAgain},
             {1, 23, 1, HangState::Lapsed},
             {0, 0, 1.9, HangState::Held},
             {1, 0, 2, HangState::TriedAgain},
             {1, 0, 15.9, HangState::TriedAgain},
             {1, 0, 16, HangState::Lapsed},
             {2, 0, 13, HangState::Held},
             {2, 0, 20, HangState::TriedAgain},
             {2, 0, 29, HangState::Lapsed},
             {3, 99, 27, HangState::Held},  // sessions do not count
             {4, 0, 55, HangState::Held},
             {4, 0, 60, HangState::TriedAgain},
             {4, 0, 70, HangState::Lapsed},
             {2, 19, -1, HangState::Held},
             {2, 20, -1, HangState::TriedAgain},
             {2, 40, -1, HangState::Lapsed},
         }) {
        GpuNote n;
        n.hangs = c.hangs;
        n.sessions = c.sessions;
        n.saved = saved;
        // Worked out in double because days can be negative: -1 gives day 999, which still fits
        // the unsigned result since saved is day 1000.
        const uint64_t now = uint64_t(double(saved) + c.days * double(day));
        EXPECT_EQ(n.hang_state(now), c.want)
            << c.hangs << " hangs, " << c.sessions << " sessions, " << c.days;
    }
    EXPECT_EQ(GpuNote::hang_latch_text(1), "3 sessions or 2 days");
    EXPECT_EQ(GpuNote::hang_latch_text(3), "28 days");
    // The wait stops growing at 56 days; four hangs are also still held at day 55 above.
    EXPECT_EQ(GpuNote::hang_latch_text(9), "56 days");
}

TEST(HybridGpuNote, KeysRoundMemoryToTheNearestGigabyte) {
    gpu::AdapterInfo a;
    a.name = "llvmpipe\n(LLVM)";
    a.driver = "llvmpipe";
    a.driver_info = "Mesa\r23";
    a.backend = gpu::Backend::Vulkan;
    const uint64_t gib = uint64_t(1) << 30;
    // 7.5 GiB rounds up to 8 and 7.4 down to 7. Line breaks in the adapter's strings become
    // spaces, since the key is stored as one line of the note.
    EXPECT_EQ(GpuNote::key(a, gib * 15 / 2), "Vulkan | llvmpipe (LLVM) | llvmpipe | Mesa 23 | 8 GB");
    EXPECT_EQ(GpuNote::key(a, uint64_t(7.4 * double(gib))),
              "Vulkan | llvmpipe (LLVM) | llvmpipe | Mesa 23 | 7 GB");
}

TEST(HybridGpuNote, DatesAgreeWithDate) {
    // The values sit on edges: the epoch, the last second of its day, both sides of the start of a
    // leap day in a century year, the start of 2100 and the last second of 9999.
    for (uint64_t s : {uint64_t(0), uint64_t(951782400), uint64_t(951782399), uint64_t(1766102400),
                       uint64_t(4102444800), uint64_t(253402300799), uint64_t(86399)}) {
        // date() works in UTC, so -u keeps the machine's time zone out of the comparison. The @
        // form for seconds since the epoch is GNU date's.
        const std::string cmd = "date -u -d @" + std::to_string(s) + " +%F";
        // pclose runs as the deleter, so the pipe is also closed when an ASSERT below returns
        // early.
        std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
        ASSERT_TRUE(p);
        std::array<char, 64> buf{};
        ASSERT_TRUE(fgets(buf.data(), int(buf.size()), p.get()));
        std::string want(buf.data());
        while (!want.empty() && want.back() == '\n') want.pop_back();
        EXPECT_EQ(date(s), want) << s;
    }
    EXPECT_EQ(date(951782400), "2000-02-29");
    EXPECT_EQ(date(951782399), "2000-02-28");
    EXPECT_GT(unix_now(), 1700000000u);
}

TEST(HybridGpuNote, FirstInProcessOncePerPath) {
    TempDir dir;
    // The paths seen are remembered for the life of the process, not on disk: no file is made
    // here. The fresh folder keeps a repeated run in the same process from meeting its own earlier
    // paths.
    EXPECT_TRUE(GpuNote::first_in_process(dir.path / "a" / "gpu-hung"));
    EXPECT_FALSE(GpuNote::first_in_process(dir.path / "a" / "gpu-hung"));
    EXPECT_FALSE(GpuNote::first_in_process(dir.path / "a//gpu-hung"));  // compared component by component
    EXPECT_TRUE(GpuNote::first_in_process(dir.path / "b" / "gpu-hung"));
}

}  // namespace
}  // namespace vindle::hybrid
