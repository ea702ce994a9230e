#include "desktop/diagnostics/crash.hpp"

#include "desktop/window/backend_trials.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "desktop/diagnostics/log_files.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/shell/open_url.hpp"
#include "frontend-utils/backends/storage.hpp"

#ifndef VINDLE_BUG_TRACKER_HOST
#define VINDLE_BUG_TRACKER_HOST "support.kelmogames.com"
#endif

extern char** environ;

namespace vindle::desktop::crash {

namespace {

thread_local std::weak_ptr<const StaticCallstack> CALLSTACK;

pid_t main_tid = 0;

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

std::string os_description() {
    std::string name = "Linux";
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("PRETTY_NAME=")) {
            name = line.substr(12);
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
                name = name.substr(1, name.size() - 2);
        }
    }
    struct utsname u {};
    std::string kernel;
    if (::uname(&u) == 0) kernel = fmt::format(" {} {}", u.sysname, u.release);
    return fmt::format("{}{} {}-bit", name, kernel, sizeof(void*) * 8);
}

std::pair<std::string, std::string> cpu_description() {
    std::string model = "unknown processor";
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("model name")) {
            auto colon = line.find(':');
            if (colon != std::string::npos) model = line.substr(colon + 2);
            break;
        }
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int threads = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    std::string detail;
    if (threads > 0) detail = fmt::format("{} threads", threads);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.2")) detail += detail.empty() ? "SSE4.2" : ", SSE4.2";
    if (__builtin_cpu_supports("avx2")) detail += detail.empty() ? "AVX2" : ", AVX2";
    return {model, detail};
}

// What the signal handler needs, made ahead in static storage: the handler only
// reads it, writes and spawns. Nothing here is ever freed, so a signal that
// comes while the process ends (static destructors run, a leak report aborts)
// still finds it. Two slots: `prepare_signal_texts` fills the one not in use
// and then publishes it.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t FATAL_COUNT = std::size(FATAL_SIGNALS);
constexpr size_t LINE_ROOM = 512;
constexpr size_t BOX_ROOM = 16 * 1024;
constexpr size_t ENV_ROOM = 128 * 1024;
constexpr size_t ENV_ENTRIES = 1024;
constexpr size_t EXE_ROOM = 4096;

struct SignalTexts {
    char lines[FATAL_COUNT][LINE_ROOM];  // for standard error
    size_t line_lengths[FATAL_COUNT];
    char box_env[FATAL_COUNT][BOX_ROOM];      // "VINDLE_CRASH_BOX_TEXT=..."
    char env_text[ENV_ROOM];                  // a copy of the environment's entries
    char* env[FATAL_COUNT][ENV_ENTRIES + 2];  // the child's environment, null-ended
    char exe[EXE_ROOM];                       // empty: no box
};
SignalTexts signal_slots[2];
// The handler's own stack (a stack overflow leaves none), static like the texts:
// a heap block would be freed before a signal at exit.
alignas(64) char signal_stack[128 * 1024];
std::atomic<int> signal_slot{-1};
std::atomic<pid_t> signal_thread{0};  // the thread whose fatal signal is being handled

int fatal_index(int sig) {
    for (size_t i = 0; i < FATAL_COUNT; ++i)
        if (FATAL_SIGNALS[i] == sig) return static_cast<int>(i);
    return -1;
}

// Copies `text` into `out` (room `room`), cut at a character boundary when it
// does not fit; gives the length written.
size_t copy_text(char* out, size_t room, std::string_view text) {
    size_t n = std::min(text.size(), room - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

void write_stderr(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDERR_FILENO, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// Runs the crash box as a child process and waits for it. Safe in a signal handler.
void spawn_box_and_wait(const char* exe, char* const* env) {
    pid_t pid = ::fork();
    if (pid == 0) {
        char* argv[] = {const_cast<char*>(exe), nullptr};
        ::execve(exe, argv, env);
        ::_exit(127);
    }
    if (pid < 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void on_fatal_signal(int sig) {
    // A fatal signal on a second thread waits for the first one's handler,
    // which ends the process; one inside the handler ends it at once.
    pid_t none = 0;
    const pid_t self = current_tid();
    if (!signal_thread.compare_exchange_strong(none, self)) {
        if (none == self) ::_exit(CRASH_STATUS);
        for (;;) ::pause();
    }
    const int slot = signal_slot.load(std::memory_order_acquire);
    const int i = fatal_index(sig);
    if (slot >= 0 && i >= 0) {
        const SignalTexts& t = signal_slots[slot];
        write_stderr(t.lines[i], t.line_lengths[i]);
        // backtrace ran once in `install`, so it loads and allocates nothing here.
        void* frames[64];
        int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
        if (t.exe[0] != '\0') spawn_box_and_wait(t.exe, t.env[i]);
    }
    ::_exit(CRASH_STATUS);
}

std::string executable_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool show_box(const std::string& text) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    // The box is drawn by the video driver: start it when the crash came before
    // the event loop did.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Without a video driver SDL's box reads a device that is not there.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "The message box could not be shown: %s\n", SDL_GetError());
            return false;
        }
    }
    std::string title(DISPLAY_NAME);
    SDL_MessageBoxData data{SDL_MESSAGEBOX_ERROR, nullptr, title.c_str(), text.c_str(), 2, buttons, nullptr};
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0) {
        std::fprintf(stderr, "The message box could not be shown: %s\n", SDL_GetError());
        return false;
    }
    return answer == 1;
}

}  // namespace

bool on_main_thread() { return main_tid != 0 && current_tid() == main_tid; }

std::string system_text(std::string_view os, uint64_t memory_bytes, std::string_view cpu_main,
                        std::string_view cpu_detail) {
    std::string cpu =
        cpu_detail.empty() ? std::string(cpu_main) : fmt::format("{} ({})", cpu_main, cpu_detail);
    return fmt::format("{}, {} MB of memory, CPU {}", os, memory_bytes >> 20, cpu);
}

const std::string& version() {
    static const std::string text = fmt::format("{} ({})", reports::release(), reports::commit());
    return text;
}

const std::string& system() {
    static const std::string text = [] {
        struct sysinfo si {};
        uint64_t memory = ::sysinfo(&si) == 0 ? static_cast<uint64_t>(si.totalram) * si.mem_unit : 0;
        auto [main, detail] = cpu_description();
        return system_text(os_description(), memory, main, detail);
    }();
    return text;
}

std::string tracker_url() {
    return fmt::format("https://{}/tracker/category?appID=6", VINDLE_BUG_TRACKER_HOST);
}

std::string box_text(std::string_view message) {
    std::string log_paragraph;
    if (auto path = log_path()) log_paragraph = fmt::format("The log is in:\n{}\n\n", path->string());
    return fmt::format(
        "{}\n\n{}Please report this, with the log, so that we can fix it. Thank you!\nPressing Yes will open "
        "the bug "
        "tracker in a browser window.",
        message, log_paragraph);
}

void prepare_signal_texts() {
    static std::mutex preparing;
    std::lock_guard lock(preparing);
    const int slot = signal_slot.load(std::memory_order_acquire) == 0 ? 1 : 0;
    SignalTexts& t = signal_slots[slot];
    const std::string exe = executable_path();
    if (exe.size() >= EXE_ROOM)
        t.exe[0] = '\0';
    else
        copy_text(t.exe, EXE_ROOM, exe);
    // The environment as it is now, copied: the handler never reads `environ`,
    // which may have been changed or freed by then. Entries that do not fit are
    // left out.
    const std::string box_prefix = std::string(CRASH_BOX_ENV) + "=";
    std::vector<char*> copied;
    size_t used = 0;
    for (char** e = environ; e && *e && copied.size() < ENV_ENTRIES; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with(box_prefix)) continue;
        if (used + entry.size() + 1 > ENV_ROOM) continue;
        copy_text(t.env_text + used, entry.size() + 1, entry);
        copied.push_back(t.env_text + used);
        used += entry.size() + 1;
    }
    for (size_t i = 0; i < FATAL_COUNT; ++i) {
        const int sig = FATAL_SIGNALS[i];
        std::string message =
            fmt::format("{} has crashed.\n\nfatal signal {} ({})", DISPLAY_NAME, sig, ::strsignal(sig));
        t.line_lengths[i] = copy_text(t.lines[i], LINE_ROOM, message + "\n");
        copy_text(t.box_env[i], BOX_ROOM, box_prefix + box_text(message));
        size_t k = 0;
        for (char* entry : copied) t.env[i][k++] = entry;
        t.env[i][k++] = t.box_env[i];
        t.env[i][k] = nullptr;
    }
    signal_slot.store(slot, std::memory_order_release);
}

void run_crash_box_child(std::string_view text) {
    if (show_box(std::string(text))) util::open_url(tracker_url());
    // Give xdg-open the moment it needs to start.
    SDL_Delay(200);
    ::_exit(0);
}

void show_crash(std::string_view message) {
    std::string text = box_text(message);
    if (on_main_thread()) {
        if (show_box(text)) util::open_url(tracker_url());
    } else {
        // Message boxes belong to the main thread: a child process shows this one.
        std::string exe = executable_path();
        if (!exe.empty()) {
            std::string env_entry = fmt::format("{}={}", CRASH_BOX_ENV, text);
            std::vector<char*> env;
            for (char** e = environ; e && *e; ++e)
                if (!std::string_view(*e).starts_with(std::string(CRASH_BOX_ENV) + "=")) env.push_back(*e);
            env.push_back(env_entry.data());
            env.push_back(nullptr);
            spawn_box_and_wait(exe.c_str(), env.data());
        }
    }
    // Shared objects have no writer yet that could hold pending data.
    std::fflush(stdout);
    std::fflush(stderr);
    if (auto l = spdlog::default_logger()) l->flush();
    ::_exit(CRASH_STATUS);
}

void show_error(std::string_view message) {
    end_running_trials();
    show_crash(message);
}

void panic_hook(std::string_view message, std::string_view file, unsigned line) {
    static std::atomic<bool> panicking{false};
    if (panicking.exchange(true)) {
        // A second panic while the first is being handled: end at once.
        write_stderr(message.data(), message.size());
        write_stderr("\n", 1);
        ::_exit(CRASH_STATUS);
    }
    end_running_trials();
    if (auto stack = CALLSTACK.lock())
        if (auto text = stack->display()) {
            const std::string line = fmt::format("AVM2 stack trace: {}\n", *text);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
    if (message.empty()) message = "panic occurred";
    std::string location = fmt::format("{}:{}", file, line);
    reports::session::try_record_crash(location, message);

    void* frames[64];
    int n = ::backtrace(frames, 64);
    std::string trace;
    if (char** symbols = ::backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; ++i) trace += fmt::format("{:4}: {}\n", i, symbols[i]);
        std::free(symbols);
    }
    std::string details = fmt::format("panicked at {}:\n{}\n\nStack trace:\n{}", location, message, trace);
    write_stderr(details.data(), details.size());
    write_stderr("\n", 1);
    vindle::logger("vindle_desktop")->error("{}", details);
    if (auto file = reports::crash_file()) {
        reports::make_private_dirs(file->parent_path());
        reports::write_private_file(*file, details);
    }
    show_crash(fmt::format("{} has crashed.\n\n{}", DISPLAY_NAME, message));
}

void set_callstack(std::weak_ptr<const StaticCallstack> callstack) { CALLSTACK = std::move(callstack); }

void install() {
    main_tid = current_tid();
    // Shared objects still queued for the disk are written before the report.
    vindle::set_crash_handler(frontend_utils::flush_shared_objects_then([](const vindle::CrashInfo& info) {
        panic_hook(info.message, info.where.file_name(), info.where.line());
    }));
    std::set_terminate([] {
        std::string message = "panic occurred";
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                message = ex.what();
            } catch (...) {
            }
        }
        frontend_utils::wait_for_writes_on_crash();
        panic_hook(message, "<unknown>", 0);
    });
    // Load what backtrace() needs now, not inside a signal handler.
    void* frame[1];
    ::backtrace(frame, 1);
    prepare_signal_texts();
    stack_t ss{};
    ss.ss_sp = signal_stack;
    ss.ss_size = sizeof signal_stack;
    ::sigaltstack(&ss, nullptr);
    for (int sig : FATAL_SIGNALS) {
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace vindle::desktop::crash
