#pragma once
// `avm1::Error`: the error of every fallible AVM1 operation. Everything but a
// thrown value halts the player's AVM1 execution once it reaches the root handler.

#include <cstdint>
#include <string>

#include "core/avm1/value.hpp"
#include "swf/avm1/error.hpp"

namespace vindle::avm1 {

enum class ErrorKind : uint8_t {
    PrototypeRecursionLimit,
    ExecutionTimeout,
    FunctionRecursionLimit,
    SpecialRecursionLimit,
    PropertyRecursionLimit,
    InvalidBytecode,
    ThrownValue,
    // The operand stack grew past its cap (a runaway push loop); halts like a time-out.
    StackOverflow,
};

struct Error {
    ErrorKind kind = ErrorKind::ThrownValue;
    uint16_t limit = 0;                     // FunctionRecursionLimit
    swf::avm1::Avm1ParseError parse_error;  // InvalidBytecode
    Value value;                            // ThrownValue

    static Error of(ErrorKind k) { return Error{k, 0, {}, {}}; }
    static Error function_recursion(uint16_t limit) {
        return Error{ErrorKind::FunctionRecursionLimit, limit, {}, {}};
    }
    static Error invalid_bytecode(swf::avm1::Avm1ParseError e) {
        return Error{ErrorKind::InvalidBytecode, 0, e, {}};
    }
    static Error thrown(Value v) { return Error{ErrorKind::ThrownValue, 0, {}, v}; }
    bool is(ErrorKind k) const { return kind == k; }
};

// The display text of the error ("Prototype recursion limit has been exceeded", ...).
std::string to_string(const Error& e);
// The kind name, with the payload in parentheses for the kinds that have one.
std::string debug_string(const Error& e);

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for an error result.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace vindle::avm1
