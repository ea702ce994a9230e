// A program that installs the player's crash path and then fails in the way
// its argument names, for the crash-path tests.

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/fatal.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/shell/startup.hpp"

int main(int argc, char** argv) {
    using namespace vindle::desktop;
    if (const char* text = std::getenv(crash::CRASH_BOX_ENV)) crash::run_crash_box_child(text);
    std::string_view mode = argc > 1 ? argv[1] : "";
    // Registered before the crash path: the signal comes after every static of
    // the process has been destroyed, as when a leak report aborts at exit.
    if (mode == "segv-at-exit") std::atexit([] { std::raise(SIGSEGV); });
    startup::note_process_start();
    crash::install();
    reports::start_session(std::string("file:///games/probe.swf"), std::nullopt);
    if (mode == "segv-at-exit") {
        // The texts are made again once the log file is known, as `run` does.
        crash::prepare_signal_texts();
        ::setenv("VINDLE_PROBE_LATE", "set after the texts", 1);
    }
    if (mode == "fatal-main") vindle::fatal(std::string(600, 'm'));
    if (mode.starts_with("stack-")) {
        // The main movie's script stack: set with two frames, set but empty,
        // or gone with its player.
        struct Frames final : vindle::CallStackView {
            bool none = false;
            bool empty() const override { return none; }
            std::string display() const override { return "at game.Main/update()\nat game.Main/frame()"; }
        } frames;
        frames.none = mode == "stack-empty";
        auto stack = std::make_shared<vindle::StaticCallstack>();
        stack->set(&frames);
        crash::set_callstack(stack);
        if (mode == "stack-gone") stack.reset();
        vindle::fatal("script engine stopped");
    }
    if (mode == "fatal-thread") std::thread([] { vindle::fatal("the worker lost its queue"); }).join();
    if (mode == "segv") std::raise(SIGSEGV);
    if (mode == "abort") std::abort();
    if (mode == "throw") throw std::runtime_error("nobody caught this");
    if (mode == "error") crash::show_error("Kelmo Games Launcher couldn't go on.\n\nno reason");
    reports::session::finish();
    return 0;
}
