// The servers that run fuzz inputs apart: whichever way a server resets,
// every input starts from the state the server began with, whatever the one
// before changed, and an input that fails stops the parent. A worker that
// puts a snapshot back serves input after input; what it cannot put back
// hands over to a fresh one; where the system refuses the snapshot, each
// input gets a child of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fuzz/forked_input.hpp"

namespace {

using namespace vindle;

// What the children of a server see: the state at the server's start, never
// what an earlier child or this process changed since.
int child_server_state = 0;

const fuzz::InputReset RESETS[] = {fuzz::InputReset::Fork, fuzz::InputReset::Snapshot};

std::string name(fuzz::InputReset reset) { return reset == fuzz::InputReset::Fork ? "fork" : "snapshot"; }

TEST(ChildServer, EveryInputStartsFromTheStateTheServerBeganWith) {
    for (const fuzz::InputReset reset : RESETS) {
        SCOPED_TRACE(name(reset));
        child_server_state = 1;
        fuzz::ChildServer server(
            [](std::span<const uint8_t> input) {
                child_server_state *= 10;
                return std::to_string(child_server_state) + ":" + std::string(input.begin(), input.end());
            },
            fuzz::detail::CHILD_RSS_LIMIT_MB, reset);
        child_server_state = 5;
        const std::string big(100000, 'y');
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"a", "10:a"}, {"", "10:"}, {"bc", "10:bc"}, {big, "10:" + big}, {"a", "10:a"}};
        for (const auto& [input, expected] : cases) {
            const std::vector<uint8_t> bytes(input.begin(), input.end());
            EXPECT_EQ(server.run(bytes), expected);
        }
        EXPECT_EQ(child_server_state, 5);
    }
}

TEST(ChildServerDeathTest, AChildHoldingMoreThanTheLimitStopsTheParent) {
    for (const fuzz::InputReset reset : RESETS) {
        SCOPED_TRACE(name(reset));
        // The limit sits well above what a child of this process holds at its
        // start (a worker holds the snapshot's copy too).
        const long limit = 2 * fuzz::detail::resident_mb(::getpid()) + 128;
        EXPECT_DEATH(
            {
                fuzz::ChildServer server(
                    [limit](std::span<const uint8_t> input) {
                        if (input.empty()) return std::string("small");
                        std::vector<char> held(static_cast<size_t>(limit + 256) << 20, 1);
                        std::this_thread::sleep_for(std::chrono::seconds(5));
                        return std::string(1, held.back());
                    },
                    limit, reset);
                server.run({});
                const std::vector<uint8_t> big{1};
                server.run(big);
            },
            "the input holds more than");
    }
}

// A crash, an early exit or a sanitizer report in an input stops the parent,
// whichever way the server resets, also after inputs that went well.
TEST(ChildServerDeathTest, AnInputThatFailsStopsTheParent) {
    struct Case {
        const char* what;
        std::string (*body)();
        const char* message;
    };
    const Case cases[] = {
        {"abort", []() -> std::string { std::abort(); }, "ended the child with signal 6"},
        {"exit 7", []() -> std::string { ::_exit(7); }, "ended the child with status 7"},
        {"exit 0", []() -> std::string { ::_exit(0); }, "ended the child with status 0"},
#if VINDLE_SNAPSHOT_ASAN
        {"overflow",
         []() -> std::string {
             std::vector<char> v(10);
             volatile size_t at = 10;
             return std::string(1, v.data()[at]);
         },
         "heap-buffer-overflow(.|\n)*ended the child"},
#endif
    };
    for (const fuzz::InputReset reset : RESETS)
        for (const Case& c : cases) {
            SCOPED_TRACE(name(reset) + ", " + c.what);
            EXPECT_DEATH(
                {
                    fuzz::ChildServer server(
                        [&c](std::span<const uint8_t> input) {
                            return input.empty() ? std::string("fine") : c.body();
                        },
                        fuzz::detail::CHILD_RSS_LIMIT_MB, reset);
                    server.run({});
                    server.run({});
                    const std::vector<uint8_t> fail{1};
                    server.run(fail);
                },
                c.message);
        }
}

// What an input can leave behind, and what a worker's next input reads: the
// state the server began with in each case; a change the snapshot cannot put
// back (a thread left running, a signal's handler set, a mapping of the
// snapshot unmapped) hands over to a fresh worker instead.
int snapshot_global = 0;
std::vector<int>* snapshot_heap = nullptr;
int* snapshot_mapping = nullptr;
uintptr_t snapshot_break = 0;
void on_usr1(int) {}

// Whether a snapshot can be taken here, or why not.
std::string snapshot_refusal() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        std::string why;
        fuzz::MemorySnapshot* snapshot = fuzz::MemorySnapshot::take(why);
        if (snapshot == nullptr) {
            const ssize_t n = ::write(pipe_fds[1], why.data(), why.size());
            (void)n;
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string why;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
        why.append(chunk, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return why;
}

// The state an input reads: `fd` and `mapping` are what a writer made.
std::string read_state(int fd, uintptr_t mapping) {
    struct sigaction usr1 {};
    ::sigaction(SIGUSR1, nullptr, &usr1);
    int threads = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        (void)task;
        ++threads;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    std::ostringstream out;
    out << "global " << snapshot_global << ", heap " << (*snapshot_heap)[1000] << " " << snapshot_heap->size()
        << ", mapping " << snapshot_mapping[0] << ", break "
        << (reinterpret_cast<uintptr_t>(::sbrk(0)) == snapshot_break ? "as made" : "moved") << ", fd "
        << (fd >= 0 && ::fcntl(fd, F_GETFD) >= 0 ? "open" : "closed") << ", new mapping "
        << (mapping != 0 &&
                    ::msync(reinterpret_cast<void*>(mapping), static_cast<size_t>(page), MS_ASYNC) == 0
                ? "there"
                : "gone")
        << ", usr1 " << (usr1.sa_handler == SIG_DFL ? "default" : "handled") << ", threads " << threads;
    return out.str();
}

// An input: a change (first word) made, then the pid, the state read after
// it, and the descriptor and mapping it made. "read <fd> <mapping>" changes
// nothing.
std::string snapshot_input(std::span<const uint8_t> bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string what;
    int fd = -1;
    uintptr_t mapping = 0;
    in >> what;
    if (what == "read") in >> fd >> mapping;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (what == "heap") {
        for (int& v : *snapshot_heap) v = 3;
        snapshot_heap->resize(50);
    } else if (what == "free") {
        delete snapshot_heap;
        snapshot_heap = new std::vector<int>(2000, 4);
    } else if (what == "global") {
        snapshot_global = 42;
    } else if (what == "mapping") {
        void* p = ::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::memset(p, 1, 4 * page);
        mapping = reinterpret_cast<uintptr_t>(p);
        snapshot_mapping[0] = 9;
    } else if (what == "break") {
        void* p = ::sbrk(64 * page);
        std::memset(p, 1, 64 * page);
    } else if (what == "fd") {
        fd = ::open("/dev/null", O_RDONLY);
    } else if (what == "thread") {
        std::thread([] {
            for (;;) ::pause();
        }).detach();
        while (read_state(-1, 0).find("threads 1") != std::string::npos) std::this_thread::yield();
    } else if (what == "signal") {
        ::signal(SIGUSR1, on_usr1);
    } else if (what == "unmap") {
        ::munmap(snapshot_mapping, static_cast<size_t>(page));
        snapshot_mapping = new int[1]{8};
    }
    return std::to_string(::getpid()) + " " + read_state(fd, mapping) + " | " + std::to_string(fd) + " " +
           std::to_string(mapping);
}

TEST(ChildServer, AnInputsChangesAreGoneForTheNextInputWhateverTheyTouched) {
    const std::string refusal = snapshot_refusal();
    if (!refusal.empty()) GTEST_SKIP() << "no memory snapshot here: " << refusal;
    const long page = ::sysconf(_SC_PAGESIZE);
    snapshot_global = 1;
    snapshot_heap = new std::vector<int>(100000, 7);
    snapshot_mapping = static_cast<int*>(::mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    snapshot_mapping[0] = 5;
    snapshot_break = reinterpret_cast<uintptr_t>(::sbrk(0));
    // The C library sets up what threads need (signal handlers among it) on
    // the first thread it starts: that is part of the ready state here, so
    // that only the running thread tells the case of a thread left behind.
    std::thread([] {}).join();
    const std::string ready =
        "global 1, heap 7 100000, mapping 5, break as made, fd closed, new mapping gone, usr1 default, "
        "threads 1";
    struct Case {
        const char* change;
        const char* changed;  // what the input itself reads after its change
        bool put_back;        // by the same worker
    };
    const Case cases[] = {
        {"heap", "heap 3 50", true},
        {"free", "heap 4 2000", true},
        {"global", "global 42", true},
        {"mapping", "mapping 9, break as made, fd closed, new mapping there", true},
        {"break", "break moved", true},
        {"fd", "fd open", true},
        {"thread", "threads 2", false},
        {"signal", "usr1 handled", false},
        {"unmap", "mapping 8", false},
    };
    auto to_bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    for (const fuzz::InputReset reset : RESETS) {
        fuzz::ChildServer server(snapshot_input, fuzz::detail::CHILD_RSS_LIMIT_MB, reset);
        for (const Case& c : cases) {
            SCOPED_TRACE(name(reset) + ", " + c.change);
            // Twice, so that the second time a worker puts back a state it
            // has put back before.
            for (int round = 0; round < 2; ++round) {
                const std::string wrote = server.run(to_bytes(c.change));
                const std::string writer_pid = wrote.substr(0, wrote.find(' '));
                EXPECT_NE(wrote.find(c.changed), std::string::npos) << wrote;
                const std::string made = wrote.substr(wrote.find(" | ") + 3);
                const std::string read = server.run(to_bytes("read " + made));
                EXPECT_EQ(read.substr(read.find(' ') + 1, read.find(" | ") - read.find(' ') - 1), ready);
                const std::string reader_pid = read.substr(0, read.find(' '));
                // A worker serves input after input; a child serves one.
                EXPECT_EQ(reader_pid == writer_pid, reset == fuzz::InputReset::Snapshot && c.put_back)
                    << writer_pid << " then " << reader_pid;
            }
        }
    }
    EXPECT_EQ(snapshot_global, 1);
}

// Pages that input after input writes, and pages next to them that only a
// few inputs write: every input reads them as the ready state left them,
// also once the restores leave the pages every input writes writable.
alignas(4096) long written_by_every_input[512] = {1};
alignas(4096) long written_now_and_then[512] = {2};

// Whether the page holding `address` is write-protected for the snapshot
// now (-1 where pagemap cannot tell).
int write_protected(const void* address) {
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    uint64_t entry = 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    const off_t at =
        static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / static_cast<uintptr_t>(page) * 8);
    const bool read = ::pread(fd, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry);
    ::close(fd);
    if (!read || (entry >> 63) == 0) return -1;
    return static_cast<int>((entry >> 57) & 1);
}

TEST(ChildServer, PagesEveryInputWritesAreStillPutBack) {
    const std::string refusal = snapshot_refusal();
    if (!refusal.empty()) GTEST_SKIP() << "no memory snapshot here: " << refusal;
    fuzz::ChildServer server(
        [](std::span<const uint8_t> input) {
            const int was_protected = write_protected(written_by_every_input);
            const std::string read =
                std::to_string(::getpid()) + " " + std::to_string(written_by_every_input[0]) + " " +
                std::to_string(written_now_and_then[0]) + " " + std::to_string(was_protected);
            written_by_every_input[0] += 10;
            if (!input.empty()) written_now_and_then[0] += 20;
            return read;
        },
        fuzz::detail::CHILD_RSS_LIMIT_MB, fuzz::InputReset::Snapshot);
    std::string first_pid;
    int found_writable = 0;
    // Past a few rounds of protecting all pages again.
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> input(i % 7 == 6 ? 1 : 0, 1);
        std::istringstream out(server.run(input));
        std::string pid;
        long every = 0;
        long now_and_then = 0;
        int was_protected = 0;
        out >> pid >> every >> now_and_then >> was_protected;
        if (first_pid.empty()) first_pid = pid;
        EXPECT_EQ(pid, first_pid);
        EXPECT_EQ(every, 1);
        EXPECT_EQ(now_and_then, 2);
        if (was_protected == 0) ++found_writable;
    }
    // Else the case this is about never came up.
    EXPECT_GT(found_writable, 0);
}

// The sanitizer's own state is part of what comes back: a block the ready
// state had freed is still reported when an input reads it, after inputs
// that allocated and freed around it.
#if VINDLE_SNAPSHOT_ASAN
TEST(ChildServerDeathTest, ABlockTheReadyStateFreedStaysPoisoned) {
    if (!snapshot_refusal().empty()) GTEST_SKIP() << "no memory snapshot here";
    EXPECT_DEATH(
        {
            auto* freed = new std::vector<int>(1000, 1);
            volatile int* inside = freed->data();
            delete freed;
            fuzz::ChildServer server(
                [inside](std::span<const uint8_t> input) {
                    if (input.empty()) {
                        for (int i = 0; i < 1000; ++i) delete new std::vector<int>(1000, i);
                        return std::string("churned");
                    }
                    return std::to_string(inside[10]);
                },
                fuzz::detail::CHILD_RSS_LIMIT_MB, fuzz::InputReset::Snapshot);
            for (int i = 0; i < 3; ++i) server.run({});
            const std::vector<uint8_t> touch{1};
            server.run(touch);
        },
        "heap-use-after-free");
}
#endif

// Where userfaultfd is refused, the server says so once and forks a child
// per input, each from the state it began with: 0 where it does.
int serve_without_userfaultfd() {
    // userfaultfd fails with EPERM from here on.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_userfaultfd, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return 3;
    // The server's words go to a file, to be counted, then on to stderr.
    FILE* said = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(said), 2);
    child_server_state = 1;
    bool right = true;
    std::vector<std::string> pids;
    {
        fuzz::ChildServer server(
            [](std::span<const uint8_t>) {
                child_server_state *= 10;
                return std::to_string(::getpid()) + " " + std::to_string(child_server_state);
            },
            fuzz::detail::CHILD_RSS_LIMIT_MB, fuzz::InputReset::Snapshot);
        for (int i = 0; i < 3; ++i) {
            const std::string out = server.run({});
            const std::string pid = out.substr(0, out.find(' '));
            right = right && out.substr(out.find(' ') + 1) == "10" &&
                    std::find(pids.begin(), pids.end(), pid) == pids.end();
            pids.push_back(pid);
        }
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    std::rewind(said);
    std::string text;
    for (int ch; (ch = std::fgetc(said)) != EOF;) text.push_back(static_cast<char>(ch));
    int times = 0;
    for (size_t at = 0; (at = text.find("no memory snapshot (no userfaultfd", at)) != std::string::npos; ++at)
        ++times;
    std::fputs(text.c_str(), stderr);
    return right && times == 1 ? 0 : 1;
}

TEST(ChildServerDeathTest, WhereUserfaultfdIsRefusedEachInputRunsInAChildOfItsOwn) {
    EXPECT_EXIT(::_exit(serve_without_userfaultfd()), ::testing::ExitedWithCode(0),
                "every input runs in a child of its own");
}
}  // namespace
