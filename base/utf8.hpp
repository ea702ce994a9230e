#pragma once
// Appending one code point as UTF-8 to a byte container (std::string,
// std::vector<uint8_t>, ...). The caller passes a value below 0x110000; which
// values are allowed (surrogates, say) is the caller's rule.

#include <cstdint>

namespace vindle {

template <class Bytes>
void append_utf8(Bytes& out, uint32_t c) {
    using B = typename Bytes::value_type;
    if (c < 0x80) {
        out.push_back(static_cast<B>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<B>(0xC0 | (c >> 6)));
        out.push_back(static_cast<B>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<B>(0xE0 | (c >> 12)));
        out.push_back(static_cast<B>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<B>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<B>(0xF0 | (c >> 18)));
        out.push_back(static_cast<B>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<B>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<B>(0x80 | (c & 0x3F)));
    }
}

}  // namespace vindle
