#pragma once
// A small reader of DER-encoded ASN.1 (X.690), enough to take a signed movie out
// of its SignedData envelope. It reads element headers (identifier, definite
// length) and walks constructed elements; contents of primitive elements are not
// interpreted. Input is untrusted: every length is checked against the bytes at
// hand, and nesting deeper than MAX_DER_DEPTH fails.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vindle::der {

inline constexpr uint32_t MAX_DER_DEPTH = 64;

enum class TagClass : uint8_t { Universal = 0, Application = 1, ContextSpecific = 2, Private = 3 };

inline constexpr uint64_t TAG_OCTET_STRING = 4;
inline constexpr uint64_t TAG_SEQUENCE = 16;

// One element: its identifier and the bytes of its contents.
struct Element {
    TagClass tag_class = TagClass::Universal;
    bool constructed = false;
    uint64_t tag = 0;
    std::span<const uint8_t> content;

    bool is_sequence() const {
        return tag_class == TagClass::Universal && constructed && tag == TAG_SEQUENCE;
    }
    bool is_octet_string() const {
        return tag_class == TagClass::Universal && !constructed && tag == TAG_OCTET_STRING;
    }
    // An EXPLICIT-tagged element: a constructed element outside the universal class,
    // whose contents are the tagged element.
    bool is_explicit() const { return tag_class != TagClass::Universal && constructed; }
};

// Reads one element from the front of `input` and advances past it; nothing when
// the header is malformed or the contents run past the end. Indefinite lengths
// (not DER) and lengths that do not fit in 64 bits are refused.
std::optional<Element> read_element(std::span<const uint8_t>& input);

// Whether `input` is a whole series of well-formed elements, constructed ones
// checked down to their leaves (at most MAX_DER_DEPTH levels).
bool validate(std::span<const uint8_t> input);

// The elements directly inside a constructed element, in order; nothing when its
// contents do not split into whole elements.
std::optional<std::vector<Element>> children(const Element& element);

// The element an EXPLICIT tag wraps: the first element of its contents.
std::optional<Element> explicit_inner(const Element& element);

}  // namespace vindle::der
