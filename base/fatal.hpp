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

// The same, for a host that records the message and its place apart: `text` is
// the full text (as given to a `CrashHook`), `message` the caller's message.
struct CrashInfo {
    std::string_view text;
    std::string_view message;
    std::source_location where;
};
using CrashHandler = std::function<void(const CrashInfo& info)>;
// Replaces any `CrashHook`; an empty handler removes it.
void set_crash_handler(CrashHandler handler);

}  // namespace vindle

// Checks an invariant in every build type.
#define VINDLE_ASSERT(cond)                                       \
    do {                                                          \
        if (!(cond)) ::vindle::fatal("assertion failed: " #cond); \
    } while (0)
