#pragma once
// Script strings as the UTF-16 units ICU reads: wide strings lent, narrow
// (Latin-1) ones widened into a buffer held in the object when short.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "wstr/wstr.hpp"

namespace vindle::avm2::globals::flash::globalization {

// The units of a string as UTF-16: wide strings are lent, narrow ones copied
// (into the object itself when short).
class Utf16Scratch {
public:
    explicit Utf16Scratch(wstr::WStr s) : size_(s.len()) {
        if (s.is_wide()) {
            data_ = static_cast<const char16_t*>(s.data());
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(s.data());
        if (size_ <= SHORT) [[likely]] {
            widen_short(bytes, size_, small_);
            data_ = small_;
            return;
        }
        data_ = widen_long(bytes);
    }
    Utf16Scratch(const Utf16Scratch&) = delete;
    Utf16Scratch& operator=(const Utf16Scratch&) = delete;
    std::span<const char16_t> units() const { return {data_, size_}; }
    std::u16string_view view() const { return {data_, size_}; }

    // Latin-1 units to UTF-16, four at a time: ICU's fast Latin compare
    // often decides on the first unit, so a unit-by-unit copy of both texts
    // cost as much as the compare itself. The last group overlaps the one
    // before it rather than reading past the text.
    static void widen(const uint8_t* in, size_t n, char16_t* out) {
        if (n < 4) {
            for (size_t i = 0; i < n; ++i) out[i] = in[i];
            return;
        }
        size_t i = 0;
        for (; i + 4 <= n; i += 4) widen_four(in + i, out + i);
        if (i < n) widen_four(in + n - 4, out + n - 4);
    }

    // The same for at most SHORT units into a buffer of at least four, with
    // no branch on the length from four units up: a loop whose trip count
    // follows the text's length is mispredicted about once a text, which
    // cost more than the copy. Units past `n` in `out` are left undefined.
    [[gnu::always_inline]] static void widen_short(const uint8_t* in, size_t n, char16_t* out) {
        if (n < 4) [[unlikely]] {
            if (n == 0) return;
            out[0] = in[0];
            out[n >> 1] = in[n >> 1];
            out[n - 1] = in[n - 1];
            return;
        }
        // Four groups cover any length from 4 to 16; where the text is
        // shorter they overlap and write the same units again.
        // The offsets are masked rather than compared: the compiler turns
        // std::min into the very branches this avoids.
        const size_t last = n - 4;
        const size_t second = last ^ ((last ^ 4) & -static_cast<size_t>(last > 4));
        const size_t third = last ^ ((last ^ 8) & -static_cast<size_t>(last > 8));
        widen_four(in, out);
        widen_four(in + second, out + second);
        widen_four(in + third, out + third);
        widen_four(in + last, out + last);
    }

private:
    static constexpr size_t SHORT = 16;
    static constexpr size_t SMALL = 64;

    static void widen_four(const uint8_t* in, char16_t* out) {
#if defined(__SSE4_1__)
        // One zero-extension: the copy lies between the text's load and
        // ICU's first read, so its latency counts more than its width.
        int32_t v;
        std::memcpy(&v, in, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvtepu8_epi16(_mm_cvtsi32_si128(v)));
#else
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t v;
            std::memcpy(&v, in, 4);
            uint64_t w = v;
            w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
            w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
            std::memcpy(out, &w, 8);
        } else {
            for (size_t i = 0; i < 4; ++i) out[i] = in[i];
        }
#endif
    }
    // Texts longer than SHORT: into the object's buffer or a heap one.
    const char16_t* widen_long(const uint8_t* bytes);

    char16_t small_[SMALL];
    std::unique_ptr<char16_t[]> large_;
    const char16_t* data_ = nullptr;
    size_t size_;
};

}  // namespace vindle::avm2::globals::flash::globalization
