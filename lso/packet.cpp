/*
 * Converts packets to bytes and back: a version, a counted list of headers and a counted list of
 * messages, with a four-byte length before each value. The writer encodes a value into a buffer of
 * its own to learn that length. The reader moves one cursor through the input, and its helpers
 * `text` and `value` advance it past what they read. The first error ends either call, and the
 * partly built result is dropped.
 */
#include "lso/packet.hpp"

#include <algorithm>

#include "lso/amf0.hpp"
#include "lso/bytes.hpp"

namespace vindle::lso::packet {

using detail::Cursor;
using errors::Error;
using errors::ParseFailure;

namespace write {

namespace {
// The length counts bytes, not characters, and is checked before it is narrowed: 65,535 bytes
// pass, 65,536 fail.
Result<void> put_text(std::vector<uint8_t>& out, const std::string& s) {
    if (s.size() > 0xFFFF) return std::unexpected(Error::packet_too_large());
    detail::put_u16(out, static_cast<uint16_t>(s.size()));
    detail::put_bytes(out, s);
    return {};
}

// The length goes in front of the value, so the value is encoded aside first. `out` is untouched
// when encoding fails.
Result<void> put_value(std::vector<uint8_t>& out, const ValueRef& v) {
    std::vector<uint8_t> buf;
    if (auto r = lso::write_value(buf, deref(v)); !r) return r;
    if (buf.size() > 0xFFFFFFFFu) return std::unexpected(Error::packet_too_large());
    detail::put_u32(out, static_cast<uint32_t>(buf.size()));
    out.insert(out.end(), buf.begin(), buf.end());
    return {};
}
}  // namespace

Result<std::vector<uint8_t>> write_to_bytes(const Packet& packet) {
    std::vector<uint8_t> out;
    detail::put_u16(out, packet.version == AMFVersion::AMF3 ? 3 : 0);
    if (packet.headers.size() > 0xFFFF) return std::unexpected(Error::packet_too_large());
    detail::put_u16(out, static_cast<uint16_t>(packet.headers.size()));
    for (const auto& h : packet.headers) {
        if (auto r = put_text(out, h.name); !r) return std::unexpected(r.error());
        out.push_back(h.must_understand ? 1 : 0);
        if (auto r = put_value(out, h.value); !r) return std::unexpected(r.error());
    }
    if (packet.messages.size() > 0xFFFF) return std::unexpected(Error::packet_too_large());
    detail::put_u16(out, static_cast<uint16_t>(packet.messages.size()));
    for (const auto& m : packet.messages) {
        if (auto r = put_text(out, m.target_uri); !r) return std::unexpected(r.error());
        if (auto r = put_text(out, m.response_uri); !r) return std::unexpected(r.error());
        if (auto r = put_value(out, m.contents); !r) return std::unexpected(r.error());
    }
    return out;
}

}  // namespace write

namespace read {

namespace {
// Limits the memory set aside on the word of a count field. A count of 10,000 reserves room for
// 8,192 entries, and `push_back` grows the vector if the rest really arrive.
constexpr size_t RESERVE_CAP = 8192;

Result<std::string> text(Cursor& c) {
    auto s = parse_string(c.rest());
    if (!s) return std::unexpected(s.error());
    c.p = s->rest.data();
    return std::move(s->value);
}

// With a length of 10 and a number that takes 9 bytes, the cursor still moves 10 past the length
// field. With 0xFFFFFFFF the decoder sees all the remaining input, and the cursor lands where the
// value ended.
Result<ValueRef> value(Cursor& c) {
    if (c.left() < 4) return std::unexpected(c.eof());
    const uint32_t length = c.u32();
    std::span<const uint8_t> region = c.rest();
    const bool counted = length != 0xFFFFFFFFu;
    if (counted) {
        if (length > c.left()) return std::unexpected(c.eof());
        // Narrowing the region keeps a value from reading into the entry that follows it.
        region = region.first(length);
    }
    AMF0Decoder dec;
    auto v = parse_single_element(dec, region);
    if (!v) return std::unexpected(v.error());
    // Bytes the value left unread inside its counted region are skipped.
    c.p = counted ? c.p + length : v->rest.data();
    return std::move(v->value);
}
}  // namespace

// The shortest packet accepted is six bytes: the version and two zero counts.
Result<Packet> parse(std::span<const uint8_t> bytes) {
    Cursor c(bytes);
    Packet p;
    if (c.left() < 2) return std::unexpected(c.eof());
    const uint16_t version = c.u16();
    if (version != 0 && version != 3) {
        // Steps back over the version so that the failure is raised with the cursor on the bad
        // field.
        c.p -= 2;
        return std::unexpected(c.fail(ParseFailure::Tag));
    }
    p.version = version == 3 ? AMFVersion::AMF3 : AMFVersion::AMF0;

    if (c.left() < 2) return std::unexpected(c.eof());
    // The count is tested against the bytes left before anything is reserved: 3 headers need at
    // least 21 bytes, so 20 are refused at once. This is a lower bound, and each field is still
    // checked as it is read.
    const uint16_t header_count = c.u16();
    // A header takes at least 7 bytes: name length, flag, value length.
    if (size_t{header_count} * 7 > c.left()) return std::unexpected(c.fail(ParseFailure::TooLarge));
    p.headers.reserve(std::min<size_t>(header_count, RESERVE_CAP));
    for (uint16_t i = 0; i < header_count; ++i) {
        PacketHeader h;
        auto name = text(c);
        if (!name) return std::unexpected(name.error());
        h.name = std::move(*name);
        if (c.left() == 0) return std::unexpected(c.eof());
        // Any nonzero flag reads as true, while the writer puts 1, so a flag of 2 comes back out
        // as 1.
        h.must_understand = c.u8() != 0;
        auto v = value(c);
        if (!v) return std::unexpected(v.error());
        h.value = std::move(*v);
        p.headers.push_back(std::move(h));
    }

    if (c.left() < 2) return std::unexpected(c.eof());
    // Same early test as for the headers, with 8 bytes as the smallest entry.
    const uint16_t message_count = c.u16();
    // A message takes at least 8 bytes: two text lengths and the value length.
    if (size_t{message_count} * 8 > c.left()) return std::unexpected(c.fail(ParseFailure::TooLarge));
    p.messages.reserve(std::min<size_t>(message_count, RESERVE_CAP));
    for (uint16_t i = 0; i < message_count; ++i) {
        Message m;
        auto target = text(c);
        if (!target) return std::unexpected(target.error());
        auto response = text(c);
        if (!response) return std::unexpected(response.error());
        m.target_uri = std::move(*target);
        m.response_uri = std::move(*response);
        auto v = value(c);
        if (!v) return std::unexpected(v.error());
        m.contents = std::move(*v);
        p.messages.push_back(std::move(m));
    }
    if (c.left() != 0) return std::unexpected(c.eof());
    return p;
}

}  // namespace read

}  // namespace vindle::lso::packet
