#pragma once
// The one way the process ends after a broken invariant, an uncaught
// exception, a fatal signal or a start-up error: the details go to standard
// error, the log and this process's report session, a message box offers the
// bug tracker, and the process exits with status 70.

#include <memory>
#include <string>
#include <string_view>

#include "core/static_callstack.hpp"

namespace vindle::desktop {

// The title of every message box and the first words of the crash texts.
inline constexpr std::string_view DISPLAY_NAME = "Kelmo Games Launcher";
inline constexpr int CRASH_STATUS = 70;

namespace crash {

// "3.5.0 (<40 hexadecimal digits>)", made once.
const std::string& version();
// "<operating system>, <n> MB of memory, CPU <processor>", made once.
const std::string& system();

// The pieces of `system`, for tests.
std::string system_text(std::string_view os, uint64_t memory_bytes, std::string_view cpu_main,
                        std::string_view cpu_detail);

// The environment variable that turns the executable into the crash box of its
// parent: it shows the text and opens the tracker on Yes.
inline constexpr const char* CRASH_BOX_ENV = "VINDLE_CRASH_BOX_TEXT";

// Installs the crash path: the handler of `vindle::fatal`, the terminate
// handler and the fatal-signal handlers on an alternate stack. Call first
// thing in `main`, on the main thread.
void install();

// Refreshes what the signal handler shows once the log file is known.
void prepare_signal_texts();

// The box text around `message`, with "The log is in:" when a log file is set.
std::string box_text(std::string_view message);

// The crash box child: shows `text`, opens the tracker on Yes.
[[noreturn]] void run_crash_box_child(std::string_view text);

// Handles a panic: records it in the report session, writes it with a stack
// trace to standard error and the log, then `show_crash`.
[[noreturn]] void panic_hook(std::string_view message, std::string_view file, unsigned line);

// Shows the crash box (on the main thread, else from a child process), then
// exits with status 70.
[[noreturn]] void show_crash(std::string_view message);
// As `show_crash`, for fatal errors that are not panics.
[[noreturn]] void show_error(std::string_view message);

// The bug tracker page the box offers.
std::string tracker_url();

// The script call stack of the main movie's player, kept on this thread (the
// main thread) for `panic_hook`, which prints it when it is set and not empty.
void set_callstack(std::weak_ptr<const StaticCallstack> callstack);

// Whether the calling thread is the one that called `install`.
bool on_main_thread();

}  // namespace crash
}  // namespace vindle::desktop
