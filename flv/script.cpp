/*
 * Reads AMF0 values from a cursor by recursive descent and prints them as debug text. A type byte
 * selects the form of a value; objects and ECMA arrays read properties, whose values come back to
 * the same function, with a depth count that bounds the recursion. The first error ends the whole
 * read and drops what was collected so far. Names and strings are spans into the cursor's bytes,
 * so the buffer behind the cursor must outlive every parsed value.
 */
#include "flv/script.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace vindle::flv {
namespace {

// The eight bytes are joined big-endian into an integer whose bits are then taken as the double,
// so the host's byte order plays no part: 3F F0 followed by six zero bytes gives 1.0.
std::expected<double, Error> read_double(Cursor& c) {
    auto bits = c.read_be(8);
    if (!bits) return std::unexpected(bits.error());
    return std::bit_cast<double>(*bits);
}

// Declared early because values and properties read each other.
std::expected<Value, Error> parse_value(Cursor& c, unsigned depth);

// Reads one property (name and value) after the end-marker check.
std::expected<Variable, Error> parse_property(Cursor& c, unsigned depth) {
    // A name has no type byte, just a 16-bit length and its bytes: 00 01 61 is the one-byte name
    // 61, and the value's type byte follows. A length of 0 gives an empty name.
    auto len = c.u16();
    if (!len) return std::unexpected(len.error());
    auto name = c.take(*len);
    if (!name) return std::unexpected(name.error());
    // The depth passes through unchanged; only entering an object or array adds to it.
    auto value = parse_value(c, depth);
    if (!value) return std::unexpected(value.error());
    return Variable{*name, std::move(*value)};
}

// True (and consumed) when the next three bytes are the object end marker;
// EndOfData when fewer than three bytes are there.
std::expected<bool, Error> at_end_marker(Cursor& c) {
    if (auto ok = c.check_position(); !ok) return std::unexpected(ok.error());
    if (c.available() < 3) return std::unexpected(Error::of(ErrorKind::EndOfData));
    // The raw pointer is valid only because three bytes were found available above. Nothing is
    // consumed unless they match.
    const uint8_t* p = c.data.data() + c.pos;
    // Read as a property, these bytes would be an empty name with a value of type 9, which
    // parse_value refuses, so the marker cannot hide a readable property.
    if (p[0] == 0 && p[1] == 0 && p[2] == 9) {
        c.pos += 3;
        return true;
    }
    return false;
}

std::expected<std::vector<Variable>, Error> parse_properties(Cursor& c, unsigned depth, uint64_t hint) {
    std::vector<Variable> out;
    // A property takes at least three bytes: never trust the count beyond that.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(hint, c.available() / 3)));
    // Only the end marker finishes the list; the hint sizes the reservation and is no limit. An
    // ECMA array that declares 2 properties but holds 3 before its marker returns all 3.
    for (;;) {
        auto end = at_end_marker(c);
        if (!end) return std::unexpected(end.error());
        if (*end) return out;
        auto prop = parse_property(c, depth);
        if (!prop) return std::unexpected(prop.error());
        out.push_back(std::move(*prop));
    }
}

std::expected<Value, Error> parse_value(Cursor& c, unsigned depth) {
    auto type = c.u8();
    if (!type) return std::unexpected(type.error());
    switch (*type) {
        case 0: {
            auto d = read_double(c);
            if (!d) return std::unexpected(d.error());
            return Value{Value::Number{*d}};
        }
        case 1: {
            auto b = c.u8();
            if (!b) return std::unexpected(b.error());
            return Value{Value::Boolean{*b != 0}};
        }
        case 2:
        case 4: {
            auto len = c.u16();
            if (!len) return std::unexpected(len.error());
            auto s = c.take(*len);
            if (!s) return std::unexpected(s.error());
            // Types 2 and 4 share one layout, with a 16-bit length and so at most 65535 bytes;
            // type 12 has a 32-bit length for longer strings.
            if (*type == 2) return Value{Value::String{*s}};
            return Value{Value::MovieClip{*s}};
        }
        case 3:
        case 8: {
            // The outermost value has depth 0, so 64 containers may be nested and the 65th is
            // refused. Plain values inside the 64th are still read.
            if (depth >= MAX_VALUE_DEPTH) return std::unexpected(Error::of(ErrorKind::NestingTooDeep));
            uint64_t hint = 0;
            if (*type == 8) {
                auto count = c.u32();
                if (!count) return std::unexpected(count.error());
                hint = *count;
            }
            auto props = parse_properties(c, depth + 1, hint);
            if (!props) return std::unexpected(props.error());
            if (*type == 3) return Value{Value::Object{std::move(*props)}};
            return Value{Value::EcmaArray{std::move(*props)}};
        }
        case 5: return Value{Value::Null{}};
        case 6: return Value{Value::Undefined{}};
        case 7: {
            auto idx = c.u16();
            if (!idx) return std::unexpected(idx.error());
            return Value{Value::Reference{*idx}};
        }
        case 10: {
            if (depth >= MAX_VALUE_DEPTH) return std::unexpected(Error::of(ErrorKind::NestingTooDeep));
            auto count = c.u32();
            if (!count) return std::unexpected(count.error());
            std::vector<Value> values;
            // Every value takes at least one byte.
            values.reserve(static_cast<size_t>(std::min<uint64_t>(*count, c.available())));
            // Here the count is exact, as no end marker follows. Each value consumes at least its
            // type byte, so a count larger than the data ends in EndOfData instead of running on.
            for (uint32_t i = 0; i < *count; ++i) {
                auto v = parse_value(c, depth + 1);
                if (!v) return std::unexpected(v.error());
                values.push_back(std::move(*v));
            }
            return Value{Value::StrictArray{std::move(values)}};
        }
        case 11: {
            auto t = read_double(c);
            if (!t) return std::unexpected(t.error());
            auto off = c.u16();
            if (!off) return std::unexpected(off.error());
            // The offset is read unsigned and reinterpreted as signed: FF C4 becomes -60.
            return Value{Value::Date{*t, static_cast<int16_t>(*off)}};
        }
        case 12: {
            auto len = c.u32();
            if (!len) return std::unexpected(len.error());
            auto s = c.take(*len);
            if (!s) return std::unexpected(s.error());
            return Value{Value::LongString{*s}};
        }
        // Type 9 lands here along with everything above 12. The type byte has been consumed by
        // then.
        default: return std::unexpected(Error::of(ErrorKind::UnknownValueType));
    }
}

// Bytes are printed as decimal numbers, not text: the bytes of "ab" give "[97, 98]", and an empty
// span gives "[]".
std::string bytes_debug(std::span<const uint8_t> b) {
    std::string out = "[";
    for (size_t i = 0; i < b.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", b[i]);
    return out + "]";
}

// Serves lists of values and of variables alike, through the two debug_string overloads the header
// declares. Those call back into this template for nested containers.
template <class List>
std::string list_debug(const List& items) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        out += debug_string(item);
    }
    return out + "]";
}

}  // namespace

std::expected<Value, Error> Value::parse(Cursor& cursor) { return parse_value(cursor, 0); }

// Reads properties until the end marker or until size bytes, counted from the start position, are
// used up. The size is tested only before a new property begins. A size of 0 or 1 gives no
// variables, though the leading byte is consumed either way.
std::expected<ScriptData, Error> ScriptData::parse(Cursor& cursor, uint32_t size) {
    if (auto ok = cursor.check_position(); !ok) return std::unexpected(ok.error());
    if (cursor.available() == 0) return std::unexpected(Error::of(ErrorKind::EndOfData));
    const uint64_t start = cursor.pos;
    // Only the first name is preceded by a type byte. Skipping it puts the cursor on the name's
    // 16-bit length, where parse_property has to start.
    cursor.pos += 1;  // type marker of the first name, not checked
    ScriptData out;
    while (cursor.pos - start < size) {
        auto end = at_end_marker(cursor);
        if (!end) return std::unexpected(end.error());
        if (*end) break;
        auto prop = parse_property(cursor, 0);
        if (!prop) return std::unexpected(prop.error());
        out.variables.push_back(std::move(*prop));
    }
    return out;
}

std::string debug_string(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each alternative of the variant. The
            // final else stands for LongString, so a new alternative needs its own branch ahead of
            // it.
            if constexpr (std::is_same_v<T, Value::Number>)
                return fmt::format("Number({})", v.value);
            else if constexpr (std::is_same_v<T, Value::Boolean>)
                return fmt::format("Boolean({})", v.value);
            else if constexpr (std::is_same_v<T, Value::String>)
                return "String(" + bytes_debug(v.value) + ")";
            else if constexpr (std::is_same_v<T, Value::Object>)
                return "Object(" + list_debug(v.properties) + ")";
            else if constexpr (std::is_same_v<T, Value::MovieClip>)
                return "MovieClip(" + bytes_debug(v.path) + ")";
            else if constexpr (std::is_same_v<T, Value::Null>)
                return "Null";
            else if constexpr (std::is_same_v<T, Value::Undefined>)
                return "Undefined";
            else if constexpr (std::is_same_v<T, Value::Reference>)
                return fmt::format("Reference({})", v.index);
            else if constexpr (std::is_same_v<T, Value::EcmaArray>)
                return "EcmaArray(" + list_debug(v.properties) + ")";
            else if constexpr (std::is_same_v<T, Value::StrictArray>)
                return "StrictArray(" + list_debug(v.values) + ")";
            else if constexpr (std::is_same_v<T, Value::Date>)
                return fmt::format("Date {{ unix_time: {}, local_offset: {} }}", v.unix_time, v.local_offset);
            else
                return "LongString(" + bytes_debug(v.value) + ")";
        },
        value.value);
}

// A variable named by the single byte 97 with a null value prints as "Variable { name: [97], data:
// Null }".
std::string debug_string(const Variable& variable) {
    return "Variable { name: " + bytes_debug(variable.name) + ", data: " + debug_string(variable.data) + " }";
}

}  // namespace vindle::flv
