/*
 * Reads and writes shared-object files: two marker bytes, a length, a ten-byte signature, the
 * name, three zeros, a version byte and the body. The version byte selects AMF0 or AMF3 for the
 * body, where a 00 follows each name and value. The reader's decoders are members and `parse` does
 * not reset them, so their reference tables run through the whole body and one `Reader` serves one
 * file. The writer builds the body first, because the length in front depends on it.
 */
#include "lso/sol.hpp"

#include <cstring>

#include "lso/bytes.hpp"

namespace vindle::lso {

using detail::Cursor;
using errors::ParseFailure;

namespace {
// Compared on reading and copied out on writing. It contains zero bytes, so it is handled by size
// and not as a C string.
constexpr uint8_t SIGNATURE[10] = {'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
}

namespace read {

// The length field is recorded as found; where the body ends is decided by the bytes themselves.
Result<Lso> Reader::parse(std::span<const uint8_t> bytes) {
    Cursor c(bytes);
    if (c.left() < 2 || c.p[0] != 0x00 || c.p[1] != 0xBF) return std::unexpected(c.fail(ParseFailure::Tag));
    c.p += 2;
    if (c.left() < 4) return std::unexpected(c.eof());
    Lso doc;
    doc.header.length = c.u32();
    if (c.left() < sizeof SIGNATURE || std::memcmp(c.p, SIGNATURE, sizeof SIGNATURE) != 0)
        return std::unexpected(c.fail(ParseFailure::Tag));
    c.p += sizeof SIGNATURE;
    auto name = parse_string(c.rest());
    if (!name) return std::unexpected(name.error());
    c.p = name->rest.data();
    doc.header.name = std::move(name->value);
    for (int i = 0; i < 3; ++i) {
        if (c.left() == 0 || *c.p != 0) return std::unexpected(c.fail(ParseFailure::Tag));
        ++c.p;
    }
    // The version byte is looked at before it is consumed, so a failure is raised with the cursor
    // still on it.
    if (c.left() == 0 || (*c.p != 0 && *c.p != 3)) return std::unexpected(c.fail(ParseFailure::Tag));
    const bool amf3 = c.u8() == 3;
    doc.header.format_version = amf3 ? AMFVersion::AMF3 : AMFVersion::AMF0;

    if (!amf3) {
        // A pair counts only when a 00 follows it. Anything else puts the cursor back at the start
        // of that attempt and ends the loop: with no bytes left the body is complete, otherwise
        // the leftover bytes fail as end of input, whatever stopped the element.
        for (;;) {
            const uint8_t* start = c.p;
            auto e = parse_element(amf0_, c.rest());
            if (!e || e->rest.empty() || e->rest[0] != 0x00) {
                c.p = start;
                if (c.left() != 0) return std::unexpected(c.eof());
                break;
            }
            c.p = e->rest.data() + 1;
            doc.body.push_back(std::move(e->value));
        }
        return doc;
    }

    // The cursor moves only after both name and value have been read, so a failed attempt leaves
    // it in place. The name arrives as raw bytes, hence the UTF-8 check here.
    auto element = [&]() -> Result<Element> {
        auto n = amf3_.parse_byte_stream(c.rest());
        if (!n) return std::unexpected(n.error());
        if (!detail::valid_utf8(n->value)) return std::unexpected(c.fail(ParseFailure::InvalidUtf8));
        auto v = amf3_.parse_single_element(n->rest);
        if (!v) return std::unexpected(v.error());
        c.p = v->rest.data();
        return Element{std::move(n->value), std::move(v->value)};
    };
    if (auto first = element()) {
        doc.body.push_back(std::move(*first));
        // After each pair a 00 is required, then another pair is tried. For a body of one pair and
        // its 00, the second attempt finds no input, the loop ends and nothing is left over.
        for (;;) {
            if (c.left() == 0 || *c.p != 0x00) return std::unexpected(c.fail(ParseFailure::Tag));
            ++c.p;
            const uint8_t* after_zero = c.p;
            auto e = element();
            if (!e) {
                c.p = after_zero;  // that 00 was the final one
                break;
            }
            doc.body.push_back(std::move(*e));
        }
    } else {
        if (c.left() == 0 || *c.p != 0x00) return std::unexpected(c.fail(ParseFailure::Tag));
        ++c.p;
    }
    if (c.left() != 0) return std::unexpected(c.eof());
    return doc;
}

}  // namespace read

namespace write {

// Each error return comes before the length is stored, so a refused document keeps its old header.
Result<std::vector<uint8_t>> write_to_bytes(Lso& doc) {
    const bool amf3 = doc.header.format_version == AMFVersion::AMF3;
    std::vector<uint8_t> body;
    if (amf3) {
        // One encoder for the whole body, matching the reader, whose AMF3 tables also carry over
        // from one pair to the next.
        AMF3Encoder enc;
        for (const auto& e : doc.body) {
            if (auto r = enc.write_byte_string(body, e.name); !r) return std::unexpected(r.error());
            if (auto r = enc.write_value(body, deref(e.value)); !r) return std::unexpected(r.error());
            body.push_back(0x00);
        }
    } else {
        AMF3Encoder switched;  // for the AMF3 values inside: the reader's tables span the body
        for (const auto& e : doc.body) {
            if (e.name.size() > 0xFFFF) return std::unexpected(errors::Error::out_of_bounds());
            detail::put_u16(body, static_cast<uint16_t>(e.name.size()));
            detail::put_bytes(body, e.name);
            if (auto r = write_value(body, deref(e.value), switched); !r) return std::unexpected(r.error());
            body.push_back(0x00);
        }
    }
    const std::string& name = doc.header.name;
    if (name.size() > 0xFFFF) return std::unexpected(errors::Error::out_of_bounds());
    // The 16 is 10 signature bytes, 2 for the name length, 3 zeros and the version byte. A 4-byte
    // name and a 20-byte body give 40. The sum is 64-bit so that the limit check sees the true
    // total.
    const uint64_t length = uint64_t{16} + name.size() + body.size();
    if (length > 0xFFFFFFFFu) return std::unexpected(errors::Error::out_of_bounds());
    doc.header.length = static_cast<uint32_t>(length);

    std::vector<uint8_t> out;
    // The marker and the length field, 6 bytes, are not part of the length: a length of 40 makes a
    // file of 46 bytes.
    out.reserve(6 + length);
    out.push_back(0x00);
    out.push_back(0xBF);
    detail::put_u32(out, doc.header.length);
    out.insert(out.end(), SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    detail::put_u16(out, static_cast<uint16_t>(name.size()));
    detail::put_bytes(out, name);
    out.insert(out.end(), {0x00, 0x00, 0x00});
    out.push_back(amf3 ? 3 : 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace write

}  // namespace vindle::lso
