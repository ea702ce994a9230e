/*
 * Splits DER bytes into elements without copying them. Header parsing happens in read_element
 * alone: validate applies it down through constructed elements, children lists one level with it,
 * and explicit_inner takes the first inner element. Each Element holds a view into the input, so
 * those bytes must outlive it.
 */
#include "core/loader/der.hpp"

namespace vindle::der {

// Works on a local position and moves `input` only on success, so a refused element leaves the
// caller's span where it was.
std::optional<Element> read_element(std::span<const uint8_t>& input) {
    size_t pos = 0;
    if (input.empty()) return std::nullopt;
    const uint8_t id = input[pos++];
    Element e;
    e.tag_class = static_cast<TagClass>(id >> 6);
    e.constructed = (id & 0x20) != 0;
    uint64_t tag = id & 0x1F;
    if (tag == 0x1F) {
        // High tag numbers: base-128 digits, the last without its top bit.
        tag = 0;
        for (;;) {
            if (pos >= input.size()) return std::nullopt;
            const uint8_t b = input[pos++];
            // Tested before the shift, because a larger value would lose its top bits when moved
            // up by 7.
            if (tag > (UINT64_MAX >> 7)) return std::nullopt;
            tag = (tag << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
    }
    e.tag = tag;

    if (pos >= input.size()) return std::nullopt;
    const uint8_t first = input[pos++];
    uint64_t length = 0;
    if ((first & 0x80) == 0) {
        length = first;
    } else {
        const size_t count = first & 0x7F;
        if (count == 0 || count > 8) return std::nullopt;  // indefinite, or too long to hold
        if (input.size() - pos < count) return std::nullopt;
        // The length digits are big-endian: 82 01 00 has a count of 2 and gives 256.
        for (size_t i = 0; i < count; ++i) length = (length << 8) | input[pos++];
    }
    // Compared with what remains and not as pos + length, a sum that could wrap for a huge length.
    if (length > input.size() - pos) return std::nullopt;
    e.content = input.subspan(pos, static_cast<size_t>(length));
    input = input.subspan(pos + static_cast<size_t>(length));
    return e;
}

namespace {

bool validate_at(std::span<const uint8_t> input, uint32_t depth) {
    // Bounds the recursion, and with it the stack that nested input can use up.
    if (depth > MAX_DER_DEPTH) return false;
    while (!input.empty()) {
        std::optional<Element> e = read_element(input);
        if (!e) return false;
        if (e->constructed && !validate_at(e->content, depth + 1)) return false;
    }
    return true;
}

}  // namespace

// Empty input passes, as it holds no element to refuse.
bool validate(std::span<const uint8_t> input) { return validate_at(input, 0); }

std::optional<std::vector<Element>> children(const Element& element) {
    if (!element.constructed) return std::nullopt;
    std::vector<Element> out;
    std::span<const uint8_t> rest = element.content;
    while (!rest.empty()) {
        std::optional<Element> e = read_element(rest);
        if (!e) return std::nullopt;
        out.push_back(*e);
    }
    return out;
}

std::optional<Element> explicit_inner(const Element& element) {
    if (!element.is_explicit()) return std::nullopt;
    std::span<const uint8_t> rest = element.content;
    return read_element(rest);
}

}  // namespace vindle::der
