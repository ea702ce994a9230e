/*
 * Turns AMF0 bytes into value trees and back. A reading entry point wraps its span in a cursor, a
 * recursive reader moves it through the nested values, and the bytes left over are returned beside
 * the result. The decoder passed in carries the state shared between calls: object table, nesting
 * depth, node pool and the AMF3 decoder for values in that format. Writing mirrors this with a
 * recursive writer that appends to the caller's vector and hands such values to an AMF3 encoder.
 */
#include "lso/amf0.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "lso/bytes.hpp"

namespace vindle::lso {

using detail::Cursor;
using errors::Error;
using errors::ParseFailure;

namespace {
// Limits the memory set aside on the strength of a declared count: 100000 reserves 8192 handles,
// and the vector grows further as values are really read.
constexpr size_t RESERVE_CAP = 8192;

// The object table's entry for a value that is not a container: one Undefined value
// that lives as long as the process, in a handle that owns nothing, so that a table
// entry costs no count of owners.
const ValueRef& table_undefined() {
    static Value* const undefined = new Value(Value::make_undefined());
    static const ValueRef entry(ValueRef(), undefined);
    return entry;
}

// Reads a length of `width` bytes, then that many bytes of UTF-8. On failure the cursor stands at
// the length again: for 00 05 61 62 the length is 5 with 2 bytes left, so it returns to the first
// 00.
Result<std::string> read_text(Cursor& c, size_t width) {
    if (c.left() < width) return std::unexpected(c.eof());
    const uint8_t* start = c.p;
    const size_t n = width == 2 ? c.u16() : c.u32();
    if (c.left() < n) {
        c.p = start;
        return std::unexpected(c.eof());
    }
    std::string s(reinterpret_cast<const char*>(c.p), n);
    if (!detail::valid_utf8(s)) {
        c.p = start;
        return std::unexpected(c.fail(ParseFailure::InvalidUtf8));
    }
    c.p += n;
    return s;
}
}  // namespace

struct Amf0Reading {
    AMF0Decoder& d;
    Cursor& c;

    ValueRef node(Kind k) { return detail::pooled_value(d.pool_, k); }

    // Reads one value, marker included. Fixed-size scalars check marker and payload together (9
    // bytes for a number), so when input runs out the cursor is still at the marker.
    Result<ValueRef> value() {
        if (c.left() == 0) return std::unexpected(c.eof());
        // The slot is taken before anything nested is read, which numbers values by where they
        // start. In an empty table, an array holding a number and an object takes slots 0, 1 and 2
        // in that order, and slot 1 stays Undefined.
        const size_t slot = d.objects_.size();
        d.objects_.push_back(table_undefined());
        uint8_t marker = *c.p;
        // Markers past 0x11 are handled like 0x0D: 0x20 gives an Unsupported value and uses up one
        // byte, so reading goes on at the byte after it.
        if (marker >= 0x12) marker = 0x0D;
        switch (marker) {
            case 0x00:
                if (c.left() < 9) return std::unexpected(c.eof());
                ++c.p;
                {
                    auto r = node(Kind::Number);
                    r->number = c.f64();
                    return r;
                }
            case 0x01:
                if (c.left() < 2) return std::unexpected(c.eof());
                ++c.p;
                {
                    auto r = node(Kind::Bool);
                    r->flag = c.u8() != 0;
                    return r;
                }
            case 0x02: {
                ++c.p;
                auto s = read_text(c, 2);
                if (!s) return std::unexpected(s.error());
                {
                    auto r = node(Kind::String);
                    r->text = std::move(*s);
                    return r;
                }
            }
            case 0x05: ++c.p; return node(Kind::Null);
            case 0x06: ++c.p; return node(Kind::Undefined);
            case 0x07:
                if (c.left() < 3) return std::unexpected(c.eof());
                ++c.p;
                {
                    auto r = node(Kind::Reference);
                    // The index is stored as read and not looked up in the table; resolving it is
                    // left to the user of the tree.
                    r->reference = c.u16();
                    return r;
                }
            case 0x0B: {
                if (c.left() < 11) return std::unexpected(c.eof());
                ++c.p;
                auto r = node(Kind::Date);
                r->number = c.f64();
                r->time_zone = c.u16();
                return r;
            }
            case 0x0C: {
                ++c.p;
                auto s = read_text(c, 4);
                if (!s) return std::unexpected(s.error());
                {
                    auto r = node(Kind::String);
                    r->text = std::move(*s);
                    return r;
                }
            }
            case 0x0D: ++c.p; return node(Kind::Unsupported);
            case 0x0F: {
                ++c.p;
                auto s = read_text(c, 4);
                if (!s) return std::unexpected(s.error());
                auto r = node(Kind::XML);
                r->text = std::move(*s);
                r->flag = true;
                return r;
            }
            case 0x11: {
                ++c.p;
                // The AMF3 parser works on the remaining bytes and reports where it stopped. The
                // cursor must jump there, or the same bytes would be read again as AMF0. The
                // result becomes the single entry of `values`, where the writer looks for it.
                auto r = d.amf3_.parse_single_element(c.rest());
                if (!r) return std::unexpected(r.error());
                c.p = r->rest.data();
                auto v = node(Kind::AMF3);
                v->values.push_back(std::move(r->value));
                return v;
            }
            // These end the parse with an error, unlike 0x0D, which gives a value. properties()
            // consumes the 0x09 that closes its list, so one arriving here stands where a value
            // was expected.
            case 0x04:
            case 0x09:
            case 0x0E: return std::unexpected(Error::unsupported_type(marker));
            default: break;
        }
        // Containers.
        detail::DepthGuard guard(d.depth_);
        // Scalars and AMF3 values have returned by now, so the reader counts depth for containers
        // alone. Without a limit the recursion would follow the input's nesting down the stack.
        if (guard.too_deep()) return std::unexpected(c.fail(ParseFailure::TooLarge));
        ValueRef result;
        switch (marker) {
            case 0x03: {
                ++c.p;
                auto props = properties();
                if (!props) return std::unexpected(props.error());
                result = node(Kind::Object);
                result->elements = std::move(*props);
                break;
            }
            case 0x08: {
                if (c.left() < 5) return std::unexpected(c.eof());
                ++c.p;
                // Kept as `length` and not used to bound the list, which its end marker closes: a
                // count of 0 followed by three members gives length 0 and three elements.
                const uint32_t count = c.u32();
                auto props = properties();
                if (!props) return std::unexpected(props.error());
                result = node(Kind::ECMAArray);
                result->elements = std::move(*props);
                result->length = count;
                break;
            }
            case 0x0A: {
                if (c.left() < 5) return std::unexpected(c.eof());
                ++c.p;
                const uint32_t count = c.u32();
                // An element takes at least its marker byte, so a count above the bytes left
                // cannot be met and is refused before anything is reserved.
                if (count > c.left()) return std::unexpected(c.fail(ParseFailure::TooLarge));
                std::vector<ValueRef> values;
                values.reserve(std::min<size_t>(count, RESERVE_CAP));
                for (uint32_t i = 0; i < count; ++i) {
                    const uint8_t* before = c.p;
                    auto v = value();
                    if (!v) return std::unexpected(v.error());
                    if (c.p == before) return std::unexpected(c.fail(ParseFailure::NoProgress));
                    values.push_back(std::move(*v));
                }
                result = node(Kind::StrictArray);
                result->values = std::move(values);
                break;
            }
            case 0x10: {
                ++c.p;
                auto name = read_text(c, 2);
                if (!name) return std::unexpected(name.error());
                auto props = properties();
                if (!props) return std::unexpected(props.error());
                result = node(Kind::Object);
                result->elements = std::move(*props);
                // `class_def` is what tells a typed object from a plain one: the writer picks
                // marker 0x10 by its presence, even when the name is empty.
                result->class_def.emplace().name = std::move(*name);
                break;
            }
            default: return std::unexpected(Error::unsupported_type(marker));
        }
        // Stored through the index because nested values may have reallocated the table. Until
        // this line the slot holds Undefined, and it stays so if the container fails.
        d.objects_[slot] = result;
        return result;
    }

    Result<Element> element() {
        auto name = read_text(c, 2);
        if (!name) return std::unexpected(name.error());
        auto v = value();
        if (!v) return std::unexpected(v.error());
        return Element{std::move(*name), std::move(*v)};
    }

    // Reads name and value pairs for objects and ECMA arrays alike. A name followed by 0x09 ends
    // the list, as in 00 00 09, and that last name is dropped.
    Result<std::vector<Element>> properties() {
        std::vector<Element> out;
        out.reserve(8);
        for (;;) {
            auto name = read_text(c, 2);
            if (!name) return std::unexpected(name.error());
            if (c.left() == 0) return std::unexpected(c.eof());
            if (*c.p == 0x09) {
                ++c.p;
                return out;
            }
            auto v = value();
            if (!v) return std::unexpected(v.error());
            out.push_back(Element{std::move(*name), std::move(*v)});
        }
    }
};

Result<Parsed<std::string>> parse_string(std::span<const uint8_t> input) {
    Cursor c(input);
    auto s = read_text(c, 2);
    if (!s) return std::unexpected(s.error());
    return Parsed<std::string>{c.rest(), std::move(*s)};
}

Result<Parsed<std::string>> parse_long_string_internal(std::span<const uint8_t> input) {
    Cursor c(input);
    auto s = read_text(c, 4);
    if (!s) return std::unexpected(s.error());
    return Parsed<std::string>{c.rest(), std::move(*s)};
}

// The table is not cleared here: calls made with the same decoder go on adding slots after those
// of the call before.
Result<Parsed<ValueRef>> parse_single_element(AMF0Decoder& d, std::span<const uint8_t> input) {
    Cursor c(input);
    Amf0Reading r{d, c};
    auto v = r.value();
    if (!v) return std::unexpected(v.error());
    return Parsed<ValueRef>{c.rest(), std::move(*v)};
}

Result<Parsed<Element>> parse_element(AMF0Decoder& d, std::span<const uint8_t> input) {
    Cursor c(input);
    Amf0Reading r{d, c};
    auto e = r.element();
    if (!e) return std::unexpected(e.error());
    return Parsed<Element>{c.rest(), std::move(*e)};
}

// Starts at the first name, with no marker or count before it, so the list itself takes no table
// slot while its members do.
Result<Parsed<std::vector<Element>>> parse_array_element(AMF0Decoder& d, std::span<const uint8_t> input) {
    Cursor c(input);
    Amf0Reading r{d, c};
    auto e = r.properties();
    if (!e) return std::unexpected(e.error());
    return Parsed<std::vector<Element>>{c.rest(), std::move(*e)};
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Names have a 16-bit length and no long form: 65535 bytes fit, 65536 fail before anything is
// appended.
Result<void> put_name(std::vector<uint8_t>& out, std::string_view s) {
    if (s.size() > 0xFFFF) return std::unexpected(Error::out_of_bounds());
    detail::put_u16(out, static_cast<uint16_t>(s.size()));
    detail::put_bytes(out, s);
    return {};
}

struct Amf0Writing {
    std::vector<uint8_t>& out;
    AMF3Encoder* amf3;
    // Filled at the first AMF3 value when the caller gave no encoder. `amf3` then points into this
    // object, so a copied or moved writer would still point at the old one.
    std::optional<AMF3Encoder> own_amf3;
    unsigned depth = 0;

    Amf0Writing(std::vector<uint8_t>& o, AMF3Encoder* a) : out(o), amf3(a) {}

    Result<void> member(std::string_view name, const ValueRef& v) {
        if (auto r = put_name(out, name); !r) return r;
        return value(deref(v));
    }

    Result<void> members(const std::vector<Element>& es) {
        for (const auto& e : es)
            if (auto r = member(e.name, e.value); !r) return r;
        out.insert(out.end(), {0x00, 0x00, 0x09});
        return {};
    }

    // A failure does not take back what was appended: `out` keeps the bytes so far, such as the
    // members before one whose name is too long. Unlike in the reader, scalars count towards the
    // depth too.
    Result<void> value(const Value& v) {
        detail::DepthGuard guard(depth);
        if (guard.too_deep()) return std::unexpected(Error::out_of_bounds());
        switch (v.kind) {
            case Kind::Number:
                out.push_back(0x00);
                detail::put_f64(out, v.number);
                return {};
            case Kind::Bool:
                out.push_back(0x01);
                out.push_back(v.flag ? 1 : 0);
                return {};
            case Kind::String:
                // 65535 bytes still fit the short form; 65536 take the long one with its 32-bit
                // length.
                if (v.text.size() < 0x10000) {
                    out.push_back(0x02);
                    detail::put_u16(out, static_cast<uint16_t>(v.text.size()));
                } else {
                    if (v.text.size() > 0xFFFFFFFFu) return std::unexpected(Error::out_of_bounds());
                    out.push_back(0x0C);
                    detail::put_u32(out, static_cast<uint32_t>(v.text.size()));
                }
                detail::put_bytes(out, v.text);
                return {};
            case Kind::Object:
                if (v.class_def) {
                    out.push_back(0x10);
                    if (auto r = put_name(out, v.class_def->name); !r) return r;
                } else {
                    out.push_back(0x03);
                }
                return members(v.elements);
            case Kind::Null: out.push_back(0x05); return {};
            case Kind::Undefined: out.push_back(0x06); return {};
            case Kind::Reference:
                out.push_back(0x07);
                detail::put_u16(out, v.reference);
                return {};
            case Kind::ECMAArray: {
                out.push_back(0x08);
                detail::put_u32(out, v.length);
                // Positional values go out as members named "0", "1" and so on, ahead of the named
                // ones. The reader puts them all in `elements`, so reading the bytes back does not
                // refill `values`.
                for (size_t i = 0; i < v.values.size(); ++i)
                    if (auto r = member(fmt::format("{}", i), v.values[i]); !r) return r;
                return members(v.elements);
            }
            case Kind::StrictArray:
                if (v.values.size() > 0xFFFFFFFFu) return std::unexpected(Error::out_of_bounds());
                out.push_back(0x0A);
                // This form has no end marker, so the count has to match the values that follow.
                detail::put_u32(out, static_cast<uint32_t>(v.values.size()));
                for (const auto& x : v.values)
                    if (auto r = value(deref(x)); !r) return r;
                return {};
            case Kind::Date:
                out.push_back(0x0B);
                detail::put_f64(out, v.number);
                detail::put_u16(out, v.time_zone.value_or(0));
                return {};
            case Kind::XML:
                if (v.text.size() > 0xFFFFFFFFu) return std::unexpected(Error::out_of_bounds());
                out.push_back(0x0F);
                detail::put_u32(out, static_cast<uint32_t>(v.text.size()));
                detail::put_bytes(out, v.text);
                return {};
            case Kind::AMF3: {
                out.push_back(0x11);
                // Later AMF3 values in the same tree find the pointer set and go through the same
                // encoder.
                if (!amf3) amf3 = &own_amf3.emplace();
                return amf3->write_value(out, v.values.empty() ? undefined_value() : deref(v.values[0]));
            }
            // Kinds without a case above, Unsupported among them, are written as the bare marker
            // with no content.
            default: out.push_back(0x0D); return {};
        }
    }
};

}  // namespace

Result<void> write_value(std::vector<uint8_t>& out, const Value& v) {
    Amf0Writing w(out, nullptr);
    return w.value(v);
}

// Takes the caller's encoder, so one encoder can serve several calls; the overload above makes its
// own when a value needs it and drops it on return.
Result<void> write_value(std::vector<uint8_t>& out, const Value& v, AMF3Encoder& amf3) {
    Amf0Writing w(out, &amf3);
    return w.value(v);
}

}  // namespace vindle::lso
