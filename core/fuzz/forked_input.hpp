// Runs each fuzz input in a child process forked from a state the target made
// once (a player with its script engines, a runtime with its globals), so that
// an input pays for its own work only and starts from the same untouched state
// as every other: nothing an input changes reaches the next one.
//
// A first child, the keeper, stays parked at that state and forks one child
// per input, or (`InputReset::Snapshot`) one worker that serves input after
// input and puts a snapshot of its memory back after each, forking a fresh one
// only where the snapshot cannot be put back; this process forks only the
// keeper, so that the pages libFuzzer writes for every input are never shared
// with a child (each write to a shared page faults and copies it) and a fork
// copies only what the keeper holds. A target makes its server from
// `LLVMFuzzerInitialize`, before libFuzzer makes its own tables, so that the
// keeper holds none of them either.
//
// The children count their coverage into counters shared with this process, so
// that libFuzzer sees an input's edges here, and hand back the text their body
// returns. An input that crashes its child, trips a sanitizer in it, leaves it
// early or holds more memory than libFuzzer's default limit stops this process
// too, so that libFuzzer keeps the input as a crash; no child outlives its
// parent (libFuzzer's timeout ends them all). What libFuzzer watches in-process
// (leaks at the end of an input, its malloc limit, value profiles of
// comparisons) does not reach the children.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "base/fatal.hpp"
#include "core/fuzz/coverage_counters.hpp"
#include "core/fuzz/memory_snapshot.hpp"

namespace vindle::fuzz {

namespace detail {

// The coverage counters as parent and children share them. The pages lying
// wholly inside the counters are remapped once as shared memory, so that a
// child counts straight into the parent's counters: no page of them is copied
// on the child's first write, and nothing is copied back. The part of the
// first and last page that other data share stays private and is copied
// through `handed_back` (the whole of the counters where remapping fails).
struct SharedCounters {
    std::span<uint8_t> copied[2];
    uint8_t* handed_back = nullptr;
};

inline SharedCounters share_counters(std::span<uint8_t> counters) {
    SharedCounters out;
    out.copied[0] = counters;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(counters.data());
    const uintptr_t end = begin + counters.size();
    const uintptr_t inner_begin = (begin + page - 1) / page * page;
    const uintptr_t inner_end = end / page * page;
    if (inner_end > inner_begin) {
        const size_t length = inner_end - inner_begin;
        void* fresh = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (fresh != MAP_FAILED) {
            std::memcpy(fresh, reinterpret_cast<void*>(inner_begin), length);
            if (::mremap(fresh, length, length, MREMAP_MAYMOVE | MREMAP_FIXED,
                         reinterpret_cast<void*>(inner_begin)) != MAP_FAILED) {
                out.copied[0] = counters.first(inner_begin - begin);
                out.copied[1] = counters.last(end - inner_end);
            } else {
                ::munmap(fresh, length);
            }
        }
    }
    const size_t copied = out.copied[0].size() + out.copied[1].size();
    if (copied == 0) return out;
    void* p = ::mmap(nullptr, copied, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) vindle::fatal("fuzz harness: no shared memory for the coverage counters");
    out.handed_back = static_cast<uint8_t*>(p);
    return out;
}

inline const SharedCounters& shared_counters() {
    static const SharedCounters shared = share_counters(coverage_counters());
    return shared;
}

// The most memory a child may hold: libFuzzer's own default limit.
inline constexpr long CHILD_RSS_LIMIT_MB = 2048;

// The resident memory of a process in MB (0 once it is gone).
inline long resident_mb(pid_t pid) {
    const long page = ::sysconf(_SC_PAGESIZE);
    long pages = 0;
    long resident = 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * page / (1024 * 1024);
}

// The keeper's work and a child's last steps are uninstrumented: this process
// reads the shared counters as soon as a child's text is in, so nothing may
// count there once an input's counters are final.
#if defined(__clang__)
#define VINDLE_FUZZ_UNCOUNTED __attribute__((no_sanitize("coverage")))
#else
#define VINDLE_FUZZ_UNCOUNTED
#endif

VINDLE_FUZZ_UNCOUNTED inline bool read_exactly(int fd, void* to, size_t size) {
    auto* p = static_cast<char*>(to);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

VINDLE_FUZZ_UNCOUNTED inline void write_exactly(int fd, const void* from, size_t size) {
    const auto* p = static_cast<const char*>(from);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(2);
        done += static_cast<size_t>(n);
    }
}

// What the keeper and its children tell the parent, each message a tag byte
// and its data: a child's process id as it starts, the text it hands back, the
// status it left with, or that no child could be forked.
enum class KeeperMessage : char { Started = 'P', Text = 'T', Status = 'S', NoFork = 'F' };

VINDLE_FUZZ_UNCOUNTED inline void tell_parent(int fd, KeeperMessage kind, int32_t value) {
    char message[1 + sizeof value];
    message[0] = static_cast<char>(kind);
    std::memcpy(message + 1, &value, sizeof value);
    write_exactly(fd, message, sizeof message);
}

using Body = std::function<std::string(std::span<const uint8_t>)>;

// Runs one input: its counters start at zero (those shared with the parent
// were cleared there), its text goes to the parent.
inline void run_input(const Body& body, std::span<const uint8_t> input, int to_parent,
                      const SharedCounters* shared) {
    tell_parent(to_parent, KeeperMessage::Started, static_cast<int32_t>(::getpid()));
    if (shared != nullptr)
        for (std::span<uint8_t> part : shared->copied) std::memset(part.data(), 0, part.size());
    const std::string text = body(input);
    std::fflush(stdout);
    std::fflush(stderr);
    if (shared != nullptr) {
        uint8_t* to = shared->handed_back;
        for (std::span<uint8_t> part : shared->copied) {
            std::memcpy(to, part.data(), part.size());
            to += part.size();
        }
    }
    const char tag = static_cast<char>(KeeperMessage::Text);
    write_exactly(to_parent, &tag, 1);
    const uint64_t size = text.size();
    write_exactly(to_parent, &size, sizeof size);
    write_exactly(to_parent, text.data(), size);
}

// One input in a child of the keeper, which leaves once it is done.
[[noreturn]] inline void serve_one(const Body& body, std::span<const uint8_t> input, int to_parent,
                                   pid_t keeper, const SharedCounters* shared) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != keeper) ::_exit(2);
    run_input(body, input, to_parent, shared);
    ::_exit(0);
}

// What a worker serving inputs from a snapshot is doing, in memory it shares
// with the keeper, so that the keeper knows what the worker's end means.
enum class WorkerPhase : int { Starting, Reading, Input, Restoring };
struct WorkerState {
    volatile WorkerPhase phase = WorkerPhase::Starting;
    char refusal[256] = {};
};
// A worker's exit status where its snapshot cannot be taken (while
// Starting) or put back (while Restoring).
inline constexpr int NO_RESET = 86;
// The most an input may be for a worker (its buffer is reserved, not held).
inline constexpr uint64_t WORKER_INPUT_BYTES = uint64_t{1} << 30;

#if defined(__clang__)
#define VINDLE_FUZZ_WORKER_LOOP __attribute__((no_sanitize("address", "coverage"), noinline))
#elif defined(__GNUC__)
#define VINDLE_FUZZ_WORKER_LOOP __attribute__((no_sanitize("address"), noinline))
#else
#define VINDLE_FUZZ_WORKER_LOOP
#endif

// A worker: takes a snapshot of the state it was forked in, then runs every
// input it is sent and puts the snapshot back after each. Its locals stay on
// the thread's own stack (this frame is not instrumented, so the address
// sanitizer keeps none of them on a stack of its own, which is memory the
// snapshot puts back), and the snapshot is taken and put back from this one
// frame, so that everything above it is the same at both.
[[noreturn]] VINDLE_FUZZ_WORKER_LOOP inline void serve_from_snapshot(const Body& body, int from_parent,
                                                                     int to_parent, pid_t keeper,
                                                                     const SharedCounters* shared,
                                                                     WorkerState* state) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != keeper) ::_exit(2);
    // The input goes to memory the snapshot leaves alone (shared, so never
    // tracked).
    void* room = ::mmap(nullptr, WORKER_INPUT_BYTES, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        std::strncpy(state->refusal, "no memory for the inputs", sizeof state->refusal - 1);
        ::_exit(NO_RESET);
    }
    auto* input = static_cast<uint8_t*>(room);
    std::string why;
    MemorySnapshot* snapshot = MemorySnapshot::take(why);
    if (snapshot == nullptr) {
        std::strncpy(state->refusal, why.c_str(), sizeof state->refusal - 1);
        ::_exit(NO_RESET);
    }
    for (;;) {
        state->phase = WorkerPhase::Reading;
        uint64_t size = 0;
        if (!read_exactly(from_parent, &size, sizeof size)) ::_exit(0);
        if (size > WORKER_INPUT_BYTES) ::_exit(2);
        if (!read_exactly(from_parent, input, size)) ::_exit(0);
        state->phase = WorkerPhase::Input;
        run_input(body, std::span<const uint8_t>(input, size), to_parent, shared);
        tell_parent(to_parent, KeeperMessage::Status, 0);
        state->phase = WorkerPhase::Restoring;
        if (!snapshot->restore()) {
            std::strncpy(state->refusal, snapshot->failure(), sizeof state->refusal - 1);
            ::_exit(NO_RESET);
        }
    }
}
#undef VINDLE_FUZZ_WORKER_LOOP

// Serves inputs through workers forked one after the other, each until its
// snapshot cannot be put back; false (with the refusal said once on stderr)
// where no snapshot can be taken here, before any input was read.
VINDLE_FUZZ_UNCOUNTED inline bool serve_through_workers(const Body& body, int from_parent, int to_parent,
                                                        const SharedCounters* shared) {
    void* page =
        ::mmap(nullptr, sizeof(WorkerState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    auto* state = new (page) WorkerState();
    for (;;) {
        state->phase = WorkerPhase::Starting;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t keeper = ::getpid();
        const pid_t worker = ::fork();
        if (worker == 0) serve_from_snapshot(body, from_parent, to_parent, keeper, shared, state);
        if (worker < 0) return false;
        int status = 0;
        while (::waitpid(worker, &status, 0) < 0)
            if (errno != EINTR) ::_exit(2);
        const bool no_reset = WIFEXITED(status) && WEXITSTATUS(status) == NO_RESET;
        if (state->phase == WorkerPhase::Starting && no_reset) {
            std::fprintf(stderr,
                         "fuzz harness: no memory snapshot (%s); every input runs in a child of its own\n",
                         state->refusal);
            return false;
        }
        if (state->phase == WorkerPhase::Restoring && no_reset) continue;
        if (state->phase == WorkerPhase::Reading && WIFEXITED(status) && WEXITSTATUS(status) == 0) ::_exit(0);
        // The input ended its worker (or the worker failed between inputs):
        // the parent stops on this.
        tell_parent(to_parent, KeeperMessage::Status, status);
    }
}

// The keeper: parked at the state the server began with, it forks one child
// per input it is sent and reports how the child left. It runs no counted
// code of its own, so that nothing it does shows in the parent's counters.
[[noreturn]] VINDLE_FUZZ_UNCOUNTED inline void keep(const Body& body, int from_parent, int to_parent,
                                                    const SharedCounters* shared, bool snapshot) {
    if (snapshot) serve_through_workers(body, from_parent, to_parent, shared);
    uint8_t* input = nullptr;
    uint64_t room = 0;
    for (;;) {
        uint64_t size = 0;
        if (!read_exactly(from_parent, &size, sizeof size)) ::_exit(0);
        if (size > room) {
            auto* grown = static_cast<uint8_t*>(std::realloc(input, size));
            if (grown == nullptr) ::_exit(2);
            input = grown;
            room = size;
        }
        if (!read_exactly(from_parent, input, size)) ::_exit(0);
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t keeper = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) serve_one(body, std::span<const uint8_t>(input, size), to_parent, keeper, shared);
        if (child < 0) {
            tell_parent(to_parent, KeeperMessage::NoFork, 0);
            continue;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0)
            if (errno != EINTR) ::_exit(2);
        tell_parent(to_parent, KeeperMessage::Status, status);
    }
}

}  // namespace detail

// How a server gives every input the state it began with.
enum class InputReset {
    // A child forked from the keeper for each input.
    Fork,
    // A worker forked from the keeper serves input after input and puts a
    // snapshot of its memory back after each one (see memory_snapshot.hpp);
    // a fresh worker takes over where the snapshot cannot be put back. Where
    // the system refuses the snapshot, the server says so once on stderr and
    // forks a child per input.
    Snapshot,
};

// Runs `body(input)` (returning a std::string) for each input in a child
// forked from the state this process had when the server was made, and gives
// what it returned: a first child, the keeper, stays parked at that state and
// forks one child per input (or a worker, see `InputReset`). This process
// forks only once, so its own pages (libFuzzer's tables, which grow with the
// campaign) are never shared with a child: a fork copies only the memory the
// keeper holds, and this process never writes again to pages shared with one. A child that fails, trips a
// sanitizer, leaves early or holds more than `rss_limit_mb` stops this
// process with a message saying how.
class ChildServer {
public:
    using Body = std::function<std::string(std::span<const uint8_t>)>;

    explicit ChildServer(Body body, long rss_limit_mb = detail::CHILD_RSS_LIMIT_MB,
                         InputReset reset = InputReset::Fork)
        : body_(std::move(body)), rss_limit_mb_(rss_limit_mb), owner_(::getpid()) {
        shared_ = detail::coverage_counters().empty() ? nullptr : &detail::shared_counters();
        int inputs[2];
        int reports[2];
        if (::pipe2(inputs, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0)
            vindle::fatal("fuzz harness: no pipes to the keeper");
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t parent = ::getpid();
        keeper_ = ::fork();
        if (keeper_ < 0) vindle::fatal("fuzz harness: fork failed");
        if (keeper_ == 0) {
            ::close(inputs[1]);
            ::close(reports[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(2);
            detail::keep(body_, inputs[0], reports[1], shared_, reset == InputReset::Snapshot);
        }
        ::close(inputs[0]);
        ::close(reports[1]);
        to_keeper_ = inputs[1];
        from_keeper_ = reports[0];
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;
    // The keeper leaves once its input pipe closes.
    ~ChildServer() {
        if (::getpid() != owner_) return;
        ::close(to_keeper_);
        ::close(from_keeper_);
        int status = 0;
        while (::waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    std::string run(std::span<const uint8_t> input) {
        const uint64_t size = input.size();
        send(&size, sizeof size);
        send(input.data(), input.size());
        pid_t child = 0;
        std::optional<std::string> text;
        for (;;) {
            const char kind = static_cast<char>(next(child, 1)[0]);
            if (kind == static_cast<char>(detail::KeeperMessage::Started)) {
                child = static_cast<pid_t>(value(child));
            } else if (kind == static_cast<char>(detail::KeeperMessage::Text)) {
                uint64_t length = 0;
                std::memcpy(&length, next(child, sizeof length).data(), sizeof length);
                text = next(child, length);
            } else if (kind == static_cast<char>(detail::KeeperMessage::Status)) {
                const int status = value(child);
                if (WIFSIGNALED(status))
                    vindle::fatal("fuzz harness: the input ended the child with signal " +
                                  std::to_string(WTERMSIG(status)));
                if (!text || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    vindle::fatal("fuzz harness: the input ended the child with status " +
                                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
                break;
            } else if (kind == static_cast<char>(detail::KeeperMessage::NoFork)) {
                vindle::fatal("fuzz harness: the keeper could not fork");
            } else {
                vindle::fatal("fuzz harness: a garbled report from the keeper");
            }
        }
        if (shared_ != nullptr) {
            const uint8_t* from = shared_->handed_back;
            for (std::span<uint8_t> part : shared_->copied) {
                std::memcpy(part.data(), from, part.size());
                from += part.size();
            }
        }
        return *text;
    }

private:
    void send(const void* from, size_t size) {
        const auto* p = static_cast<const char*>(from);
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(to_keeper_, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) vindle::fatal("fuzz harness: the keeper of the ready state is gone");
            done += static_cast<size_t>(n);
        }
    }
    // The next `size` bytes from the keeper, watching the child's memory every
    // 50 ms while they are not there yet.
    std::string next(pid_t child, uint64_t size) {
        while (buffer_.size() - read_ < size) {
            pollfd ready{from_keeper_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 50);
            if (polled < 0 && errno != EINTR) vindle::fatal("fuzz harness: lost the keeper");
            if (polled <= 0) {
                if (child != 0 && detail::resident_mb(child) > rss_limit_mb_) {
                    ::kill(child, SIGKILL);
                    vindle::fatal("fuzz harness: the input holds more than " + std::to_string(rss_limit_mb_) +
                                  " MB");
                }
                continue;
            }
            char chunk[65536];
            const ssize_t n = ::read(from_keeper_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) vindle::fatal("fuzz harness: the keeper of the ready state is gone");
            buffer_.erase(0, read_);
            read_ = 0;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        std::string out = buffer_.substr(read_, size);
        read_ += size;
        return out;
    }
    int32_t value(pid_t child) {
        int32_t v = 0;
        std::memcpy(&v, next(child, sizeof v).data(), sizeof v);
        return v;
    }

    Body body_;
    long rss_limit_mb_;
    pid_t owner_;
    const detail::SharedCounters* shared_ = nullptr;
    pid_t keeper_ = 0;
    int to_keeper_ = -1;
    int from_keeper_ = -1;
    std::string buffer_;
    size_t read_ = 0;
};

// Runs `body()` (returning a std::string) once in a child forked from this
// process as it is now, through a server of its own, and gives what it
// returned. The child leaves with `_exit`: what the body made is never torn
// down in this process, whose state stays as it was before the call.
template <typename Body>
std::string run_in_child(Body&& body) {
    ChildServer server([&body](std::span<const uint8_t>) { return std::string(body()); });
    return server.run({});
}

#undef VINDLE_FUZZ_UNCOUNTED

}  // namespace vindle::fuzz
