#pragma once
// Script data tags (metadata and cue points): AMF0 values kept as views of the
// stream's bytes; names and strings are not decoded as text.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "flv/cursor.hpp"

namespace vindle::flv {

struct Variable;

// Objects and arrays nested deeper than this are refused (NestingTooDeep): the
// format sets no bound and reading recurses.
inline constexpr unsigned MAX_VALUE_DEPTH = 64;

struct Value {
    struct Number {
        double value;
    };
    struct Boolean {
        bool value;
    };
    struct String {
        std::span<const uint8_t> value;
    };
    struct Object {
        std::vector<Variable> properties;
    };
    struct MovieClip {
        std::span<const uint8_t> path;
    };
    struct Null {};
    struct Undefined {};
    struct Reference {
        uint16_t index;
    };
    struct EcmaArray {
        std::vector<Variable> properties;
    };
    struct StrictArray {
        std::vector<Value> values;
    };
    struct Date {
        double unix_time;
        int16_t local_offset;
    };
    struct LongString {
        std::span<const uint8_t> value;
    };
    // Alternatives in the order of their AMF0 markers 0 to 12, with no value for 9.
    std::variant<Number, Boolean, String, Object, MovieClip, Null, Undefined, Reference, EcmaArray,
                 StrictArray, Date, LongString>
        value;

    // Reads one value with its type byte.
    static std::expected<Value, Error> parse(Cursor& cursor);
};

struct Variable {
    std::span<const uint8_t> name;
    Value data;
};

struct ScriptData {
    std::vector<Variable> variables;

    static std::expected<ScriptData, Error> parse(Cursor& cursor, uint32_t size);
};

// Debug texts: a value's variant name with its payload in parentheses; a
// variable in structure form.
std::string debug_string(const Value& value);
std::string debug_string(const Variable& variable);

}  // namespace vindle::flv
