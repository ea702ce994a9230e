#pragma once
// The crash path for broken invariants.
//
// A broken invariant is a bug in Vindle, never a property of the movie being
// played: bad input is reported through error values (see base/expected.hpp).
// `fatal` logs the message with its source location, runs the crash hook that
// the host installed (crash report, message box) and ends the process.

#include <functional>
#include <source_location>
#include <string_view>

namespace vindle {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The host's part of the crash path. It is called once, with the full message
// text, before the process ends; it must not return to the caller's code.
using CrashHook = std::function<void(std::string_view message)>;
void set_crash_hook(CrashHook hook);

}  // namespace vindle

// Checks an invariant in every build type.
#define VINDLE_ASSERT(cond)                                       \
    do {                                                          \
        if (!(cond)) ::vindle::fatal("assertion failed: " #cond); \
    } while (0)
