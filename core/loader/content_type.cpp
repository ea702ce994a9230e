/*
 * Decides from the leading bytes whether loaded data is a movie or a known image, and when it is
 * neither, looks for a payload inside a signed-data envelope. sniff_unwrapped drives the other two
 * functions: it sniffs, unwraps with the DER reader and sniffs the payload again until a kind is
 * known, unwrapping fails or the depth limit is met. Nothing is copied, so the resulting view is
 * valid only as long as the caller's bytes are.
 */
#include "core/loader/content_type.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/log.hpp"
#include "core/loader/der.hpp"

namespace vindle {

namespace {

// The size test must come first, since std::equal reads N bytes from the input with no bound of
// its own.
template <size_t N>
bool starts_with(std::span<const uint8_t> bytes, const std::array<uint8_t, N>& prefix) {
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

ContentType sniff_content_type(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3) {
        static constexpr std::array<std::array<uint8_t, 3>, 5> SWF = {{
            {'F', 'W', 'S'},
            {'C', 'W', 'S'},
            {'Z', 'W', 'S'},
            {'G', 'F', 'X'},
            {'C', 'F', 'X'},
        }};
        for (const auto& sig : SWF)
            if (starts_with(bytes, sig)) return ContentType::Swf;
    }
    if (starts_with(bytes, std::array<uint8_t, 2>{0xFF, 0xD8})) return ContentType::Jpeg;
    if (starts_with(bytes, std::array<uint8_t, 4>{0x49, 0x49, 0xBC, 0x01})) return ContentType::JpegXr;
    if (starts_with(bytes, std::array<uint8_t, 4>{0xFF, 0xD9, 0xFF, 0xD8})) return ContentType::Jpeg;
    if (starts_with(bytes, std::array<uint8_t, 8>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ContentType::Png;
    if (starts_with(bytes, std::array<uint8_t, 6>{'G', 'I', 'F', '8', '9', 'a'}) ||
        starts_with(bytes, std::array<uint8_t, 6>{'G', 'I', 'F', '8', '7', 'a'}))
        return ContentType::Gif;
    return ContentType::Unknown;
}

std::optional<std::span<const uint8_t>> unwrap_signed_data(std::span<const uint8_t> bytes) {
    // The whole input is checked before any shape is looked for, so malformed bytes after a
    // matching envelope also give nothing.
    if (!der::validate(bytes)) return std::nullopt;
    std::span<const uint8_t> rest = bytes;
    std::optional<der::Element> top = der::read_element(rest);
    if (!top || !top->is_sequence()) return std::nullopt;
    std::optional<std::vector<der::Element>> elements = der::children(*top);
    if (!elements) return std::nullopt;
    for (const der::Element& e : *elements) {
        std::optional<der::Element> signed_data = der::explicit_inner(e);
        // An element of another shape is skipped and the search moves on, as with an object
        // identifier in front of the tagged content.
        if (!signed_data || !signed_data->is_sequence()) continue;
        auto fields = der::children(*signed_data);
        if (!fields || fields->size() < 3 || !(*fields)[2].is_sequence()) continue;
        auto content_info = der::children((*fields)[2]);
        if (!content_info || content_info->size() < 2) continue;
        std::optional<der::Element> content = der::explicit_inner((*content_info)[1]);
        if (!content || !content->is_octet_string()) continue;
        return content->content;
    }
    return std::nullopt;
}

SniffedData sniff_unwrapped(std::span<const uint8_t> bytes) {
    SniffedData out{sniff_content_type(bytes), bytes};
    // A movie wrapped twice is Unknown at depth 0 and 1, becomes Swf in the second pass and ends
    // the loop. Each pass validates all the remaining data, so the limit also bounds the work on
    // deeply nested envelopes.
    for (uint32_t depth = 0; out.type == ContentType::Unknown && depth < MAX_UNWRAP_DEPTH; ++depth) {
        std::optional<std::span<const uint8_t>> payload = unwrap_signed_data(out.data);
        if (!payload) {
            logger("vindle_core::loader")->debug("Invalid ASN1 blob");
            break;
        }
        out = SniffedData{sniff_content_type(*payload), *payload};
    }
    return out;
}

}  // namespace vindle
