// The whole-movie fuzz harness: an input played in a child of the ready player
// gives what it gives on a player of its own, whatever ran before it, while
// the same inputs on one shared player do reach each other; the child's text,
// signals, exit statuses and memory overruns come back to the parent, and
// every child of a server starts from the state the server began with.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/fuzz/play_movie_harness.hpp"

namespace {

using namespace vindle;

// Both engines, as the player target has them.
struct Finish {
    PlayerBuilder& operator()(PlayerBuilder& b) const {
        FrameHooks hooks = avm1::frame_hooks_with_avm1();
        avm2::install(hooks);
        return b.with_hooks(std::move(hooks))
            .with_max_execution_duration(std::chrono::milliseconds(500))
            .with_random_seed(1);
    }
};

// A SWF 8 movie of one frame running `source` (through tests/tools/js2avm1).
std::vector<uint8_t> movie(const std::string& source) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vindle-harness-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto js = dir / "movie.js";
    const auto swf = dir / "movie.swf";
    std::ofstream(js) << source;
    const std::string command = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                                js.string() + " --swf 8 -o " + swf.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(swf, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return bytes;
}

// A changes what every later script of its player sees: a global, a member
// of the Object prototype, a method of a built-in prototype, a member of a
// built-in object, and it leaves an interval running; B reads them all.
const std::string SOURCE_A = R"(
_global.leak = "from A";
Object.prototype.inherited = "from A";
String.prototype.toUpperCase = function () { return "from A"; };
Math.leak = "from A";
setInterval(function () { trace("interval of A"); }, 1);
trace("A ran");
)";
const std::string SOURCE_B = R"(
trace(_global.leak);
var o = {};
trace(o.inherited);
trace("b".toUpperCase());
trace(Math.leak);
)";
// What B gives on a player of its own.
const std::string B_ALONE = "loaded\nundefined\nundefined\nB\nundefined\n";

std::string fresh(const std::vector<uint8_t>& bytes) {
    return fuzz::play_movie_bytes(bytes.data(), bytes.size(), "vindle-harness-test-", Finish{});
}
std::string forked(const std::vector<uint8_t>& bytes) {
    return fuzz::play_movie_bytes_forked(bytes.data(), bytes.size(), "vindle-harness-test-", Finish{});
}

TEST(PlayMovieHarness, AnInputPlaysInAChildAsOnAPlayerOfItsOwnWhateverRanBefore) {
    const auto a = movie(SOURCE_A);
    const auto b = movie(SOURCE_B);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const std::string b_alone = fresh(b);
    EXPECT_EQ(b_alone, B_ALONE);
    const std::string a_alone = fresh(a);
    EXPECT_EQ(a_alone.rfind("loaded\nA ran\ninterval of A\n", 0), 0u) << a_alone;
    // A, then B, then A again, each in a child of the one ready player.
    EXPECT_EQ(forked(a), a_alone);
    EXPECT_EQ(forked(b), b_alone);
    EXPECT_EQ(forked(a), a_alone);
    EXPECT_EQ(forked(b), b_alone);
    // Bytes that are no movie.
    const std::vector<uint8_t> junk{'F', 'W', 'S', 8, 1, 2};
    EXPECT_EQ(forked(junk), fresh(junk));
    EXPECT_EQ(forked(b), b_alone);
    // The folder both ways wrote the inputs to.
    std::filesystem::remove_all(fuzz::detail::input_folder("vindle-harness-test-"));
}

TEST(PlayMovieHarness, OnOneSharedPlayerTheSameInputsReachEachOther) {
    // What the children keep apart: A's globals are what B reads when both play
    // on one player in this process.
    const auto a = movie(SOURCE_A);
    const auto b = movie(SOURCE_B);
    const auto folder = fuzz::detail::input_folder("vindle-harness-shared-");
    Finish finish;
    auto ready = fuzz::detail::make_player(folder, finish, true);
    fuzz::detail::write_input(folder, a.data(), a.size());
    fuzz::detail::play(*ready);
    fuzz::detail::write_input(folder, b.data(), b.size());
    ready->outcome.clear();
    // Every change of A shows in B, and A's interval still runs.
    const std::string b_after_a = fuzz::detail::play(*ready);
    EXPECT_EQ(b_after_a.rfind("loaded\nfrom A\nfrom A\nfrom A\nfrom A\n", 0), 0u) << b_after_a;
    EXPECT_NE(b_after_a.find("interval of A\n"), std::string::npos) << b_after_a;
    ready.reset();
    fuzz::detail::wait_for_background_workers();
    std::filesystem::remove_all(folder);
}

// A movie's worker that has only just started still has the process's name: the
// wait after an input must not take it for gone, or its frees fall into the
// next input and libFuzzer takes every such input for a leak.
TEST(PlayMovieHarness, TheWaitAfterAnInputCoversWorkersNotNamedYet) {
    const std::vector<pid_t> before = fuzz::detail::thread_ids();
    std::atomic<bool> go{false};
    std::atomic<pid_t> worker{0};
    std::thread([&go, &worker] {
        worker = static_cast<pid_t>(::gettid());
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_setname_np(pthread_self(), common::Preparse::THREAD_NAME);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }).detach();
    while (worker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    go = true;
    fuzz::detail::wait_for_background_workers(before);
    for (const auto& t : fuzz::detail::tasks())
        EXPECT_NE(t.tid, worker.load()) << "the worker is still running";
}

// A fuzz process writes its inputs to a folder of its own: gone once that
// process leaves, kept while only a child forked for one input ends.
TEST(PlayMovieHarness, TheInputFolderGoesWithTheProcessThatMadeIt) {
    std::filesystem::path path;
    {
        fuzz::detail::InputFolder owned("vindle-harness-owned-");
        path = owned.path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            owned.~InputFolder();
            ::_exit(std::filesystem::is_directory(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(std::filesystem::is_directory(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RunInChild, GivesBackAllTheChildReturned) {
    // Past a pipe's buffer, so that the parent reads while the child writes.
    const std::string text = fuzz::run_in_child([] { return std::string(200000, 'x') + "end"; });
    EXPECT_EQ(text.size(), 200003u);
    EXPECT_EQ(text.substr(text.size() - 4), "xend");
    EXPECT_EQ(fuzz::run_in_child([] { return std::string(); }), "");
}

TEST(RunInChildDeathTest, AChildThatFailsStopsTheParent) {
    // The parent stops too, so that libFuzzer keeps the input as a crash.
    EXPECT_DEATH(fuzz::run_in_child([]() -> std::string { std::abort(); }), "ended the child with signal 6");
    EXPECT_DEATH(fuzz::run_in_child([]() -> std::string { ::_exit(7); }), "ended the child with status 7");
    // Leaving early, even with status 0, is no outcome either.
    EXPECT_DEATH(fuzz::run_in_child([]() -> std::string { ::_exit(0); }), "ended the child with status 0");
}

// Work every input does alike is not counted: what ran during a stretch is
// undone at its end, what ran before or after it stays.
TEST(UncountedStretch, DropsWhatRanDuringItOnly) {
    struct Case {
        std::vector<std::pair<size_t, uint8_t>> before, during, after;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {{}, {{0, 5}, {3, 255}}, {}, {0, 0, 0, 0}},
        {{{1, 2}}, {{1, 9}, {2, 1}}, {}, {0, 2, 0, 0}},
        {{{0, 1}}, {}, {{3, 4}}, {1, 0, 0, 4}},
        {{{2, 7}}, {{2, 0}}, {{1, 1}}, {0, 1, 7, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> counters(4, 0);
        for (const auto& [at, v] : c.before) counters[at] = v;
        {
            const fuzz::UncountedStretch uncounted(counters);
            for (const auto& [at, v] : c.during) counters[at] = v;
        }
        for (const auto& [at, v] : c.after) counters[at] = v;
        EXPECT_EQ(counters, c.expected);
    }
    // One stretch inside another (the inner one cannot share the outer one's copy).
    std::vector<uint8_t> counters{1, 0, 0, 0};
    {
        const fuzz::UncountedStretch outer(counters);
        counters[1] = 3;
        {
            const fuzz::UncountedStretch inner(counters);
            counters[2] = 4;
        }
        EXPECT_EQ(counters, (std::vector<uint8_t>{1, 3, 0, 0}));
        counters[3] = 5;
    }
    EXPECT_EQ(counters, (std::vector<uint8_t>{1, 0, 0, 0}));
    // Without counters (builds that are not fuzz builds) it does nothing.
    { const fuzz::UncountedStretch none(std::span<uint8_t>{}); }
}

}  // namespace
