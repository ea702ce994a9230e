// vindle-run --net: the sample movie played over HTTP from a loopback server.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace {

using vindle::frontend_utils::test::Server;

// Runs a shell command; its exit status and standard error.
std::pair<int, std::string> run(const std::string& command) {
    // One file per test process: the tests of this file may run side by side.
    std::string err_path = testing::TempDir() + "vindle_run_net_err_" + std::to_string(::getpid()) + ".txt";
    // The string goes through a shell, so a command may start with VAR=value settings. The
    // redirect opens the file afresh on each call, so the text read back belongs to this run
    // alone; standard output is left as it is.
    int rc = std::system((command + " 2>" + err_path).c_str());
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    // std::system returns a wait status, not an exit code: on Linux, exit code 2 arrives as 512
    // and WEXITSTATUS turns it back into 2. A command killed by a signal gives -1, which matches
    // none of the codes the tests expect.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text.str()};
}

TEST(VindleRunNet, PlaysAMovieFromHttp) {
    Server server({"--root", std::string(VINDLE_SOURCE_DIR) + "/examples"});
    ASSERT_GT(server.port(), 0);
    std::string list = testing::TempDir() + "vindle_run_net_list.txt";
    auto [rc, err] = run(std::string(VINDLE_RUN) + " " + server.url("/files/sample.swf") +
                         " --net --frames 10 --display-list " + list);
    EXPECT_EQ(rc, 0) << err;
    std::ifstream in(list);
    std::stringstream text;
    text << in.rdbuf();
    // The newline is part of the match, so "frame 100" would not pass for frame 10.
    EXPECT_NE(text.str().find("frame 10\n"), std::string::npos) << text.str();

    auto [missing_rc, missing_err] =
        run(std::string(VINDLE_RUN) + " " + server.url("/files/missing.swf") + " --net --frames 1");
    // The exit code alone could come from another failure, so the message must name the 404 too.
    EXPECT_EQ(missing_rc, 1);
    EXPECT_NE(missing_err.find("HTTP Status is not OK: Got 404 Not Found status: 404"), std::string::npos)
        << missing_err;

    // x.swf is never created here. The expected code 2 tells a refused command line from the 1
    // that a failed load gave above.
    auto [bad_rc, bad_err] = run(std::string(VINDLE_RUN) + " x.swf --socket-allow h:1 --frames 1");
    EXPECT_EQ(bad_rc, 2) << bad_err;
}

// A movie seen twice is kept (the first-sighting rule) and then plays from
// the disk cache with the server gone.
TEST(VindleRunNet, PlaysFromTheDiskCacheWithTheServerStopped) {
    std::string cache_dir = testing::TempDir() + "vindle_run_net_cache";
    // A failed ASSERT leaves the test before the cleanup at its end, and a leftover cache could
    // already count as a sighting of the movie.
    std::filesystem::remove_all(cache_dir);
    std::string list = testing::TempDir() + "vindle_run_net_cached_list.txt";
    // Declared outside the block because the run without a server needs the very same URL: the
    // cache key is computed from it.
    std::string url;
    {
        Server server({"--root", std::string(VINDLE_SOURCE_DIR) + "/examples"});
        ASSERT_GT(server.port(), 0);
        url = server.url("/files/sample.swf");
        // Each run is a process of its own, so the first sighting has to outlast it in the cache
        // directory for the second run to keep the movie.
        for (int i = 0; i < 2; ++i) {
            auto [rc, err] =
                run(std::string(VINDLE_RUN) + " " + url + " --net --http-cache " + cache_dir + " --frames 1");
            ASSERT_EQ(rc, 0) << err;
        }
    }
    auto [rc, err] = run(std::string(VINDLE_RUN) + " " + url + " --net --http-cache " + cache_dir +
                         " --frames 10 --display-list " + list);
    EXPECT_EQ(rc, 0) << err;
    std::ifstream in(list);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("frame 10\n"), std::string::npos) << text.str();
    // cmp exits with 0 only when both files hold the same bytes, so the cache entry must be the
    // bare movie, stored under the name derived from its URL.
    std::string cmp = "cmp -s " + std::string(VINDLE_SOURCE_DIR) + "/examples/sample.swf " + cache_dir + "/" +
                      vindle::frontend_utils::cache::key_name(vindle::frontend_utils::cache::key_of(url));
    EXPECT_EQ(std::system(cmp.c_str()), 0);
    std::filesystem::remove_all(cache_dir);
}

// A file that can't be opened reads as an empty string, not as an error.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// VINDLE_RECORD keeps the session; VINDLE_REPLAY plays it again with the server gone.
TEST(VindleRunNet, ReplaysARecordedSessionWithTheServerStopped) {
    std::string root = testing::TempDir() + "vindle_run_net_sessions_" + std::to_string(::getpid());
    std::filesystem::remove_all(root);
    std::string recorded_list = testing::TempDir() + "vindle_run_net_recorded_list.txt";
    std::string replayed_list = testing::TempDir() + "vindle_run_net_replayed_list.txt";
    std::string url;
    {
        Server server({"--root", std::string(VINDLE_SOURCE_DIR) + "/examples"});
        ASSERT_GT(server.port(), 0);
        url = server.url("/files/sample.swf");
        // The shell sets VINDLE_RECORD for this one command, so the replay below doesn't inherit
        // it.
        auto [rc, err] = run("VINDLE_RECORD=" + root + " " + std::string(VINDLE_RUN) + " " + url +
                             " --net --frames 10 --display-list " + recorded_list);
        ASSERT_EQ(rc, 0) << err;
        EXPECT_NE(err.find("Recording this session to"), std::string::npos) << err;
    }
    std::filesystem::path session;
    // The last entry visited wins, in no specified order. That is enough because the root was
    // emptied first and one run recorded into it. With no entry, the path stays empty and the next
    // check stops the test.
    for (const auto& entry : std::filesystem::directory_iterator(root)) session = entry.path();
    ASSERT_FALSE(session.empty());
    std::string events = read_all((session / "events.jsonl").string());
    EXPECT_NE(events.find("\"url\":\"" + url + "\""), std::string::npos) << events;
    // The body is kept under its SHA-256.
    std::string check = "cd " + (session / "blobs").string() + " && sha256sum " +
                        std::string(VINDLE_SOURCE_DIR) + "/examples/sample.swf | cut -c1-64 | xargs test -f";
    EXPECT_EQ(std::system(check.c_str()), 0);

    auto [rc, err] =
        run("VINDLE_REPLAY=" + session.string() + " VINDLE_REPLAY_LATENCY=0 " + std::string(VINDLE_RUN) +
            " " + url + " --net --frames 10 --display-list " + replayed_list);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(err.find("Replaying "), std::string::npos) << err;
    EXPECT_EQ(read_all(replayed_list), read_all(recorded_list));
    // Two missing or empty lists would also compare equal, so the replay must be seen to reach
    // frame 10.
    EXPECT_NE(read_all(replayed_list).find("frame 10\n"), std::string::npos);
    std::filesystem::remove_all(root);
}

// A .vndl bundle plays its own movie from its content folder.
TEST(VindleRunNet, PlaysABundle) {
    std::string dir = testing::TempDir() + "vindle_run_net_bundle_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string make =
        "cd " + dir + " && mkdir -p content && cp " + std::string(VINDLE_SOURCE_DIR) +
        "/examples/sample.swf content/game.swf && printf '[bundle]\\nname = \"Sample\"\\nurl = "
        "\"file:///game.swf\"\\n' > vindle-bundle.toml && zip -q -r game.vndl vindle-bundle.toml content";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string list = dir + "/list.txt";
    auto [rc, err] =
        run(std::string(VINDLE_RUN) + " " + dir + "/game.vndl --net --frames 10 --display-list " + list);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(read_all(list).find("frame 10\n"), std::string::npos) << read_all(list);
    std::filesystem::remove_all(dir);
}

}  // namespace
