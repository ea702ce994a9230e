/*
 * Turns an avm1::Error into text for two readers. to_string gives the sentence for display, while
 * debug_string gives the kind's name for diagnostics. Each switches on the kind and reads only the
 * payload that belongs to it, because the other fields just hold defaults. to_string leaves out a
 * thrown value and the parse error; only debug_string shows them.
 */
#include "core/avm1/error.hpp"

#include <fmt/format.h>

namespace vindle::avm1 {

std::string to_string(const Error& e) {
    switch (e.kind) {
        case ErrorKind::PrototypeRecursionLimit: return "Prototype recursion limit has been exceeded";
        case ErrorKind::ExecutionTimeout:
            return "A script in this movie has taken too long to execute and has been terminated.";
        case ErrorKind::FunctionRecursionLimit:
            // The limit is the one in force when the call was refused: 256 gives "256 levels of
            // function recursion...".
            return fmt::format(
                "{} levels of function recursion were exceeded in one action list. This is probably an "
                "infinite loop.",
                e.limit);
        // The fixed 66 matches fn::exec_action, which refuses a special call when 65 are already
        // open.
        case ErrorKind::SpecialRecursionLimit:
            return "66 levels of special recursion were exceeded in one action list. This is probably an "
                   "infinite "
                   "loop.";
        case ErrorKind::PropertyRecursionLimit: return "Property recursion limit has been hit.";
        case ErrorKind::InvalidBytecode: return "Couldn't parse AVM1 bytecode";
        case ErrorKind::ThrownValue: return "A script has thrown a custom error.";
        case ErrorKind::StackOverflow:
            return "The operand stack of this movie grew past its limit and the script has been terminated.";
    }
    return {};
}

std::string debug_string(const Error& e) {
    switch (e.kind) {
        case ErrorKind::PrototypeRecursionLimit: return "PrototypeRecursionLimit";
        case ErrorKind::ExecutionTimeout: return "ExecutionTimeout";
        case ErrorKind::FunctionRecursionLimit: return fmt::format("FunctionRecursionLimit({})", e.limit);
        case ErrorKind::SpecialRecursionLimit: return "SpecialRecursionLimit";
        case ErrorKind::PropertyRecursionLimit: return "PropertyRecursionLimit";
        case ErrorKind::InvalidBytecode:
            return fmt::format("InvalidBytecode({})", swf::avm1::debug_string(e.parse_error));
        case ErrorKind::ThrownValue: return fmt::format("ThrownValue({})", e.value.debug_string());
        case ErrorKind::StackOverflow: return "StackOverflow";
    }
    return {};
}

}  // namespace vindle::avm1
