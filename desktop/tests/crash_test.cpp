// The crash path end to end: a probe program fails in each way and must end
// with status 70, its details on standard error and in its report session.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// For a probe that exits, status is its exit code; for one killed by a signal it is 128 plus the
// signal number, so 139 for signal 11. A 70 therefore means that the crash path ended the process
// itself.
struct Outcome {
    int status = -1;
    std::string err;
    std::string out;
};

// Each test gets its own home directory, which the probe sees as its data directory. Tests that
// run several modes reuse that home, so their report sessions pile up there, while the two output
// files are emptied for each run.
struct CrashProbe : ::testing::Test {
    fs::path home;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vindle-crash-XXXXXX";
        home = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path reports() const { return home / "vindle" / "reports"; }

    Outcome run(const std::string& mode) {
        fs::path err_path = home / "stderr.txt", out_path = home / "stdout.txt";
        // The inherited values of these variables are left out before new ones are added. With two
        // entries of one name the probe could find the old one and write its reports into the
        // user's real data directory.
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (v.starts_with("DISPLAY=") || v.starts_with("XDG_DATA_HOME=") ||
                v.starts_with("XDG_CACHE_HOME=") || v.starts_with("SDL_VIDEODRIVER=") ||
                v.starts_with("WAYLAND_DISPLAY="))
                continue;
            env_text.emplace_back(v);
        }
        // No display: the boxes cannot show, so nothing waits for an answer.
        env_text.push_back("SDL_VIDEODRIVER=dummy");
        env_text.push_back("XDG_DATA_HOME=" + home.string());
        env_text.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        // The pointers are taken only once env_text is complete: a later push_back could move the
        // strings and leave them dangling.
        std::vector<char*> env;
        for (auto& s : env_text) env.push_back(s.data());
        env.push_back(nullptr);
        std::string prog = VINDLE_CRASH_PROBE;
        std::vector<char*> argv{prog.data(), const_cast<char*>(mode.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files, not pipes, so the probe cannot block on a full pipe while this
        // process is only waiting for it to end.
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // A crash path that hangs must fail the test, not stall it.
        int status = 0;
        bool ended = false;
        // 1200 polls of 100 ms make the two minutes. With WNOHANG, waitpid returns 0 while the
        // probe still runs and its pid once it has ended.
        for (int i = 0; i < 1200 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(100 * 1000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            // Collects the killed probe so that no zombie stays behind, and fills status with
            // signal 9, which the result shows as 137.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << mode << " did not end within two minutes";
        }
        auto read = [](const fs::path& p) {
            std::ifstream in(p);
            std::ostringstream ss;
            ss << in.rdbuf();
            return ss.str();
        };
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read(err_path),
                       read(out_path)};
    }

    // Returns the first record in directory order, which is unspecified, so it suits tests that
    // run the probe once. Without a record the result is a JSON null, and a missing sessions
    // directory throws.
    nlohmann::json session() const {
        for (const auto& e : fs::directory_iterator(reports() / "sessions"))
            if (e.path().extension() == ".json") {
                std::ifstream in(e.path());
                return nlohmann::json::parse(in);
            }
        return nullptr;
    }
};

TEST_F(CrashProbe, FatalErrorOnTheMainThread) {
    auto out = run("fatal-main");
    EXPECT_EQ(out.status, 70) << out.err;
    EXPECT_NE(out.err.find("Stack trace:"), std::string::npos) << out.err;
    auto record = session();
    ASSERT_TRUE(record.is_object());
    const auto& crash = record["report"]["crash"];
    // The probe fails with 600 letters; the record keeps the first 500.
    EXPECT_EQ(crash["message"].get<std::string>(), std::string(500, 'm'));
    EXPECT_NE(crash["module"].get<std::string>().find("crash_probe.cpp:"), std::string::npos);
    EXPECT_TRUE(fs::exists(home / "cache" / "vindle" / "log" / "crash.txt"));
}

// The main movie's script stack goes to standard output when it is set and
// not empty, and its player still exists.
TEST_F(CrashProbe, ScriptStackPrintedWhenThere) {
    const std::string line = "AVM2 stack trace: at game.Main/update()\nat game.Main/frame()\n";
    for (const auto& [mode, printed] :
         {std::pair{"stack-set", true}, {"stack-empty", false}, {"stack-gone", false}}) {
        auto out = run(mode);
        EXPECT_EQ(out.status, 70) << mode << out.err;
        EXPECT_EQ(out.out.find(line) != std::string::npos, printed) << mode << ": " << out.out;
        // Catches a heading printed with an empty or different stack, which the search for the
        // full text would miss.
        EXPECT_EQ(out.out.find("AVM2 stack trace") != std::string::npos, printed) << mode;
        EXPECT_NE(out.err.find("script engine stopped"), std::string::npos) << mode;
    }
}

TEST_F(CrashProbe, FatalErrorOnAnotherThreadShowsTheBoxFromAChild) {
    // The probe's main thread is waiting in join() while the worker fails, so the crash path has
    // to end the process from the worker.
    auto out = run("fatal-thread");
    EXPECT_EQ(out.status, 70) << out.err;
    EXPECT_NE(out.err.find("the worker lost its queue"), std::string::npos) << out.err;
    EXPECT_EQ(session()["report"]["crash"]["message"], "the worker lost its queue");
}

TEST_F(CrashProbe, FatalSignal) {
    auto out = run("segv");
    EXPECT_EQ(out.status, 70) << out.err;
    EXPECT_NE(out.err.find("Kelmo Games Launcher has crashed.\n\nfatal signal 11"), std::string::npos)
        << out.err;
}

// Each fatal signal ends with status 70 and its line, also one that comes
// while the process ends, after its statics were destroyed.
TEST_F(CrashProbe, FatalSignalsEndWithTheCrashStatus) {
    const std::pair<const char*, const char*> cases[] = {
        {"abort", "Kelmo Games Launcher has crashed.\n\nfatal signal 6"},
        {"segv-at-exit", "Kelmo Games Launcher has crashed.\n\nfatal signal 11"},
    };
    for (const auto& [mode, line] : cases) {
        auto out = run(mode);
        EXPECT_EQ(out.status, 70) << mode << ": " << out.err;
        EXPECT_NE(out.err.find(line), std::string::npos) << mode << ": " << out.err;
        // AddressSanitizer has signal handlers of its own; its name in the output would mean that
        // it answered the signal in place of the crash path.
        EXPECT_EQ(out.err.find("AddressSanitizer"), std::string::npos) << mode << ": " << out.err;
    }
}

TEST_F(CrashProbe, UncaughtException) {
    auto out = run("throw");
    EXPECT_EQ(out.status, 70) << out.err;
    EXPECT_NE(out.err.find("nobody caught this"), std::string::npos) << out.err;
    EXPECT_EQ(session()["report"]["crash"]["message"], "nobody caught this");
}

TEST_F(CrashProbe, FatalErrorBox) {
    // After show_error the probe would go on to return 0, so status 70 shows that the call itself
    // ends the process.
    auto out = run("error");
    EXPECT_EQ(out.status, 70) << out.err;
}

TEST_F(CrashProbe, NoFailureEndsNormally) {
    // The probe has no branch for this mode, so it starts a session, finishes it and returns 0.
    auto out = run("none");
    EXPECT_EQ(out.status, 0) << out.err;
    // A file URL has no host to tell the game by.
    EXPECT_TRUE(fs::exists(reports() / "last" / "unknown.json"));
}

}  // namespace
