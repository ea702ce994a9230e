#pragma once
// UTF-8 helpers shared by every reader of outside text: appending one code
// point, and strict validation (no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequences).

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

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

// Position of the first byte that does not start a well-formed UTF-8 sequence,
// or std::string_view::npos when all of `s` is well-formed.
inline size_t invalid_utf8_at(std::string_view s) {
    const auto* base = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (n - i >= 8) {
            uint64_t w;
            std::memcpy(&w, base + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned c = base[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (len > n - i) return i;
        for (size_t k = 1; k < len; ++k) {
            const unsigned d = base[i + k];
            if ((d & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::string_view::npos;
}

// Whether all of `s` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view s) { return invalid_utf8_at(s) == std::string_view::npos; }
inline bool is_valid_utf8(std::span<const uint8_t> s) {
    return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

}  // namespace vindle
