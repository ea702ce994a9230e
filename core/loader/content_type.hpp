#pragma once
// What loaded bytes are: a movie, an image of a known format, or something else;
// and the movie inside a signed-data envelope.
//
//     std::span<const uint8_t> bytes = ...;
//     SniffedData d = sniff_unwrapped(bytes);   // d.type, d.data (the payload when unwrapped)

#include <cstdint>
#include <optional>
#include <span>

#include "core/loader/error.hpp"

namespace vindle {

// The kind of `bytes` by its first bytes: "FWS"/"CWS"/"ZWS"/"GFX"/"CFX" a movie,
// FF D8 or FF D9 FF D8 a JPEG, 49 49 BC 01 a JPEG XR, the PNG signature, "GIF87a"
// or "GIF89a"; anything else Unknown. Never fails.
ContentType sniff_content_type(std::span<const uint8_t> bytes);

// The payload of a CMS SignedData envelope, found by shape only: the first
// top-level element must be a SEQUENCE; the first of its elements that is an
// EXPLICIT tag around a SEQUENCE of at least 3 elements, whose third is a
// SEQUENCE of at least 2 elements, whose second is an EXPLICIT tag around an
// OCTET STRING, gives that string's contents. Nothing when the bytes are not
// well-formed DER or no element has that shape ("Invalid ASN1 blob").
std::optional<std::span<const uint8_t>> unwrap_signed_data(std::span<const uint8_t> bytes);

// Envelopes inside envelopes are opened at most this many times.
inline constexpr uint32_t MAX_UNWRAP_DEPTH = 16;

struct SniffedData {
    ContentType type = ContentType::Unknown;
    std::span<const uint8_t> data;  // a view into the given bytes
};

// Sniffs `bytes`; data of no known kind is taken out of its envelope and sniffed
// again, as long as that works. What cannot be unwrapped stays Unknown as given.
SniffedData sniff_unwrapped(std::span<const uint8_t> bytes);

}  // namespace vindle
