/*
 * Runs DiskStorageBackend against real temporary directories and compares what callers get back
 * with what is on disk. Saves are finished by a writer thread, so the tests call wait_for_writes
 * before they judge final files, or stop that thread inside the write hook to look at the state in
 * between. The hook is shared by the whole process and captures objects of a single test, so it
 * has to be cleared before those objects go. Tests that need a process without a writer, or one
 * that can be killed in mid-write, run their code in a child process.
 */
#include "frontend-utils/backends/storage.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"

// POSIX leaves this declaration to the program; the last test copies the list for the child that
// it spawns.
extern "C" char** environ;

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file but makes no parent folders. The stream closes on return, so the bytes
// can be read by the next statement.
void write_text(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh storage directory per test, and the storage log lines it produced.
class DiskStorageTest : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side apart, the counter keeps the tests
    // of one process apart. The directory is removed, not created: a test that needs it before the
    // backend exists makes it itself.
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("vindle-storage-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(dir_);
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        // Puts the level name before the message, so an expectation such as "warning Unable to
        // read file" checks the level as well.
        sink_->set_pattern("%l %v");
        log_ = logger("vindle_frontend_utils::backends::storage");
        log_->sinks().push_back(sink_);
    }
    void TearDown() override {
        // The hook goes first, so writes still queued can finish without it. They are waited for
        // before the directory is removed, since a late write could otherwise bring files back.
        storage_detail::set_write_hook(nullptr);
        wait_for_writes(10);
        auto& sinks = log_->sinks();
        // Takes off this test's sink alone; left in place, it would go on collecting the lines of
        // later tests.
        std::erase(sinks, sink_);
        fs::remove_all(dir_);
    }
    // The buffer holds the last 64 lines; older ones drop out.
    std::vector<std::string> lines() { return sink_->last_formatted(); }
    bool logged(std::string_view text) {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    fs::path dir_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> log_;
};

// Holds the writer inside the write of one file until released, and counts writes per file.
class WriteGate {
public:
    // The hook runs on the writer thread and gets the final path, such as k.sol, not the temporary
    // one. A write is counted before it is held, so a held file already counts as 1. Waiting on
    // the condition gives up the mutex, which lets the test call writes() or release() meanwhile.
    explicit WriteGate(std::string held_name) : held_(std::move(held_name)) {
        storage_detail::set_write_hook([this](const fs::path& file) {
            std::unique_lock lock(mutex_);
            ++writes_[file.filename().string()];
            if (file.filename() == held_) {
                entered_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return released_; });
            }
        });
    }
    ~WriteGate() {
        // A writer held in the hook can only go on once released_ is set, so this comes before the
        // hook is cleared.
        release();
        storage_detail::set_write_hook(nullptr);
    }
    void wait_entered() {
        std::unique_lock lock(mutex_);
        // entered_ stays set, so a write that reached the gate before this call isn't missed.
        cv_.wait(lock, [this] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    int writes(const std::string& name) {
        std::lock_guard lock(mutex_);
        // A name that was never written gets a new entry of 0.
        return writes_[name];
    }

private:
    std::string held_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
    std::map<std::string, int> writes_;
};

TEST_F(DiskStorageTest, NestedKeyMakesDirectoriesAndLeavesNoTemporaryFile) {
    DiskStorageBackend storage(dir_);
    EXPECT_TRUE(fs::is_directory(dir_));
    ASSERT_TRUE(storage.put("a/b/c", bytes_of("SOL")));
    wait_for_writes(5);
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
    EXPECT_EQ(read_text(dir_ / "a/b/c.sol"), "SOL");
    EXPECT_FALSE(fs::exists(dir_ / "a/b/c.sol.tmp"));
    EXPECT_EQ(storage.get("a/b/c"), bytes_of("SOL"));
    // a//b/c is the same file as a/b/c.
    EXPECT_EQ(storage.get("a//b/c"), bytes_of("SOL"));
}

// While slow.sol is held, the first put of "k" runs out of time and leaves its bytes queued; the
// second replaces them. After the release k.sol is written once, with "second".
TEST_F(DiskStorageTest, WritesQueuedBehindABusyWriterCoalesce) {
    DiskStorageBackend storage(dir_);
    WriteGate gate("slow.sol");
    // Needs its own thread, because a put waits for its write and this write is held.
    std::thread slow([&] { EXPECT_TRUE(storage.put("slow", bytes_of("slow"))); });
    gate.wait_entered();

    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(storage.put("k", bytes_of("first")));
    // 900 ms leaves some slack below the 1 s that the put waits.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_TRUE(logged("isn't written yet after 1s: its flush is taken as done"));

    // Opens the gate while the second put is waiting, well inside its 1 s.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.release();
    });
    EXPECT_TRUE(storage.put("k", bytes_of("second")));
    releaser.join();
    slow.join();
    wait_for_writes(5);
    EXPECT_EQ(gate.writes("k.sol"), 1);
    EXPECT_EQ(read_text(dir_ / "k.sol"), "second");
    EXPECT_EQ(read_text(dir_ / "slow.sol"), "slow");
}

TEST_F(DiskStorageTest, EqualContentIsNotWrittenAgain) {
    fs::create_directories(dir_);
    write_text(dir_ / "same.sol", "kept");
    DiskStorageBackend storage(dir_);
    WriteGate gate("");
    // Reading first lets the backend see the file's bytes; putting the same bytes must then never
    // reach the hook.
    ASSERT_EQ(storage.get("same"), bytes_of("kept"));
    EXPECT_TRUE(storage.put("same", bytes_of("kept")));
    wait_for_writes(5);
    EXPECT_EQ(gate.writes("same.sol"), 0);
}

// With the writer held, a queued save and a queued removal must both show in get while the disk
// still has the old state: no fresh.sol, and gone.sol still there.
TEST_F(DiskStorageTest, ReadsSeeTheNewestStateBeforeTheDisk) {
    DiskStorageBackend storage(dir_);
    ASSERT_TRUE(storage.put("gone", bytes_of("old")));
    wait_for_writes(5);

    WriteGate gate("held.sol");
    std::thread holder([&] { storage.put("held", bytes_of("h")); });
    gate.wait_entered();
    // Both requests now wait behind the held write.
    std::thread writer([&] { storage.put("fresh", bytes_of("new bytes")); });
    storage.remove_key("gone");
    // The writer thread may not have queued its put yet, so this polls for up to 200 x 5 ms = 1 s.
    for (int i = 0; i < 200 && !storage.get("fresh"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(storage.get("fresh"), bytes_of("new bytes"));
    EXPECT_FALSE(fs::exists(dir_ / "fresh.sol"));
    EXPECT_TRUE(fs::exists(dir_ / "gone.sol"));
    EXPECT_EQ(storage.get("gone"), std::nullopt);
    // "new bytes" is 9 bytes long, and the size comes from the queued data, as there is no file
    // yet.
    EXPECT_EQ(storage.get_size("fresh"), 9u);
    gate.release();
    holder.join();
    writer.join();
    wait_for_writes(5);
    EXPECT_FALSE(fs::exists(dir_ / "gone.sol"));
    EXPECT_EQ(read_text(dir_ / "fresh.sol"), "new bytes");
}

TEST_F(DiskStorageTest, RemovingAMissingKeyLogsNothing) {
    DiskStorageBackend storage(dir_);
    storage.remove_key("never/was");
    wait_for_writes(5);
    EXPECT_TRUE(lines().empty());
}

TEST_F(DiskStorageTest, KeysThatLeaveTheDirectoryAreRefused) {
    // The backend's root is one level down, so "../victim" and "x/../../y" would land on the two
    // real files in dir_. Their text shows whether a put or a removal got out.
    fs::create_directories(dir_ / "inner");
    write_text(dir_ / "y.sol", "outside");
    write_text(dir_ / "victim.sol", "outside");
    DiskStorageBackend storage(dir_ / "inner");
    // The explicit length keeps the zero byte; without it the string would end after "a".
    const std::string nul_key("a\0b", 3);
    for (std::string key :
         {std::string("x/../../y"), std::string("../victim"), std::string(".."), std::string("a/.."),
          (dir_ / "victim").string(), std::string("/etc/passwd"), nul_key}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(storage.path_of(key));
        EXPECT_EQ(storage.get(key), std::nullopt);
        EXPECT_FALSE(storage.put(key, bytes_of("bad")));
        // Returns nothing to check; the files compared after the loop show that it had no effect.
        storage.remove_key(key);
    }
    wait_for_writes(5);
    EXPECT_EQ(read_text(dir_ / "y.sol"), "outside");
    EXPECT_EQ(read_text(dir_ / "victim.sol"), "outside");
    // Names that only look like it are plain names.
    for (std::string key : {"a..b", "x/..y", "./z", "...", "a/.hidden"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(storage.path_of(key));
    }
}

TEST_F(DiskStorageTest, FailedReadsAreNotRemembered) {
    DiskStorageBackend storage(dir_);
    EXPECT_EQ(storage.get("late"), std::nullopt);
    EXPECT_TRUE(logged("warning Unable to read file \"late\": "));
    // Written behind the backend's back: had the miss been cached, the next get would still find
    // nothing.
    write_text(dir_ / "late.sol", "arrived");
    EXPECT_EQ(storage.get("late"), bytes_of("arrived"));
}

TEST_F(DiskStorageTest, FailedDirectoryOrWriteIsTriedAgainNextTime) {
    DiskStorageBackend storage(dir_);
    write_text(dir_ / "blocker", "a file where a folder should be");
    // "blocker" is a file, so the folder for blocker/save.sol can't be made. Once it is gone, the
    // same put has to work.
    EXPECT_FALSE(storage.put("blocker/save", bytes_of("x")));
    EXPECT_TRUE(logged("warning Unable to create storage dir"));
    fs::remove(dir_ / "blocker");
    EXPECT_TRUE(storage.put("blocker/save", bytes_of("x")));

    // The final name is taken by a folder: the rename fails and the old state stays unknown.
    fs::create_directories(dir_ / "taken.sol" / "inside");
    EXPECT_FALSE(storage.put("taken", bytes_of("y")));
    EXPECT_TRUE(logged("error Unable to save the shared object"));
    EXPECT_TRUE(logged("The game's next flush of it tries again."));
    EXPECT_FALSE(fs::exists(dir_ / "taken.sol.tmp"));
    fs::remove_all(dir_ / "taken.sol");
    // These are the same bytes as in the failed put. If the failure had been remembered as saved,
    // this put would be skipped as equal content and no file would appear.
    EXPECT_TRUE(storage.put("taken", bytes_of("y")));
    EXPECT_EQ(read_text(dir_ / "taken.sol"), "y");
}

TEST_F(DiskStorageTest, SizesOfEmptyAndMissingEntries) {
    DiskStorageBackend storage(dir_);
    ASSERT_TRUE(storage.put("empty", {}));
    // An empty entry has size 0, which is distinct from the nullopt of a missing one.
    EXPECT_EQ(storage.get_size("empty"), 0u);
    EXPECT_EQ(storage.get_size("missing"), std::nullopt);
    wait_for_writes(5);
    EXPECT_TRUE(fs::exists(dir_ / "empty.sol"));
    EXPECT_EQ(fs::file_size(dir_ / "empty.sol"), 0u);
}

// The crash path: a handler wrapped by flush_shared_objects_then sees a queued
// write on disk before it runs.
TEST_F(DiskStorageTest, CrashHandlerRunsAfterTheQueuedWritesLand) {
    DiskStorageBackend storage(dir_);
    // Holds the write before its rename, so a handler that ran too early would find no late.sol
    // and read an empty string.
    WriteGate gate("late.sol");
    std::thread writer([&] { EXPECT_TRUE(storage.put("late", bytes_of("saved"))); });
    gate.wait_entered();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.release();
    });
    std::string seen;
    bool ran = false;
    auto handler = flush_shared_objects_then([&](const CrashInfo& info) {
        ran = true;
        EXPECT_EQ(info.message, "boom");
        seen = read_text(dir_ / "late.sol");
    });
    const auto started = std::chrono::steady_clock::now();
    handler(CrashInfo{"fatal error: boom", "boom", std::source_location::current()});
    // Less than the 2 s limit of the crash wait, so the wait ended because the write landed at
    // about 300 ms and not because it gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    releaser.join();
    writer.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, "saved");
    EXPECT_FALSE(logged("weren't all written in time"));
    // Without a handler to run next, the wait alone.
    flush_shared_objects_then(nullptr)(CrashInfo{"t", "m", std::source_location::current()});
}

TEST_F(DiskStorageTest, CrashWaitGivesUpAfterTwoSeconds) {
    DiskStorageBackend storage(dir_);
    WriteGate gate("stuck.sol");
    // This put returns true although its file is still held: after 1 s its flush is taken as done.
    std::thread writer([&] { EXPECT_TRUE(storage.put("stuck", bytes_of("x"))); });
    gate.wait_entered();
    const auto started = std::chrono::steady_clock::now();
    wait_for_writes_on_crash();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // The upper bound is loose so that a busy machine doesn't fail the test.
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
    EXPECT_TRUE(logged("warning Shared objects weren't all written in time"));
    gate.release();
    writer.join();
}

// A crash on the writer thread (inside a write) does not wait for itself.
TEST_F(DiskStorageTest, CrashWaitOnTheWriterThreadReturnsAtOnce) {
    DiskStorageBackend storage(dir_);
    // Stays at -1 if the hook never runs, which the check for 0 or more catches.
    std::atomic<int64_t> waited_ms{-1};
    // The hook runs on the writer thread, inside the very write that the crash wait would wait
    // for. Waiting there could only end at the 2 s limit, hence the 500 ms bound below.
    storage_detail::set_write_hook([&](const fs::path&) {
        const auto started = std::chrono::steady_clock::now();
        wait_for_writes_on_crash();
        waited_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
    });
    EXPECT_TRUE(storage.put("self", bytes_of("y")));
    wait_for_writes(5);
    EXPECT_GE(waited_ms.load(), 0);
    EXPECT_LT(waited_ms.load(), 500);
    EXPECT_EQ(read_text(dir_ / "self.sol"), "y");
}

TEST(DiskStorageProcess, CrashWaitWithoutAnyBackendMakesNoWriter) {
    // This style starts the test program anew for the child and runs just this test in it, so a
    // writer made by earlier tests doesn't count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            wait_for_writes_on_crash();
            std::_Exit(storage_detail::writer_exists() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DiskStorageProcess, WaitingWithoutAnyBackendMakesNoWriter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a fresh process, in which no backend was ever used.
    EXPECT_EXIT(
        {
            bool before = storage_detail::writer_exists();
            wait_for_writes(5);
            std::_Exit(!before && !storage_detail::writer_exists() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The child half of the test below: holds a write between its bytes and its rename.
TEST(DiskStorageChild, DISABLED_WriteUntilKilled) {
    const char* dir = std::getenv("VINDLE_TEST_STORAGE_DIR");
    ASSERT_NE(dir, nullptr);
    // The mid-write file tells the parent that the temporary file is complete. The hook then never
    // returns, so the rename never comes.
    storage_detail::set_write_hook([dir](const fs::path&) {
        write_text(fs::path(dir) / "mid-write", "1");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    DiskStorageBackend storage(dir);
    storage.put("save", Bytes(1 << 20, 0x55));
    // The put stops waiting after about 1 s; this keeps the process alive until the parent kills
    // it.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(DiskStorageTest, KilledWriterLeavesTheOldFileWhole) {
    fs::create_directories(dir_);
    write_text(dir_ / "save.sol", "the old save");
    // argv and envp hold bare pointers into these strings, so each one is a named variable that
    // outlives the spawn.
    std::string env_dir = "VINDLE_TEST_STORAGE_DIR=" + dir_.string();
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(env_dir.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DiskStorageChild.DISABLED_WriteUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Allows the child up to 2000 x 10 ms = 20 s to start and reach the hook.
    for (int i = 0; i < 2000 && !fs::exists(dir_ / "mid-write"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(dir_ / "mid-write"));
    // All 1,048,576 bytes are in the temporary file, so the kill falls exactly between the write
    // and the rename.
    EXPECT_EQ(fs::file_size(dir_ / "save.sol.tmp"), 1u << 20);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // The new bytes only ever went to save.sol.tmp, so the old file is untouched.
    EXPECT_EQ(read_text(dir_ / "save.sol"), "the old save");
    DiskStorageBackend storage(dir_);
    EXPECT_EQ(storage.get("save"), bytes_of("the old save"));
}

}  // namespace
}  // namespace vindle::frontend_utils
