#pragma once
// What the natives of flash.globalization share: UTF-16 views of script
// strings for ICU, script strings and String vectors from ICU's texts, and
// the code-unit collation of a collator without a locale.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2 {
class Activation;
}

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
        char16_t* out = small_;
        if (size_ > SMALL) {
            large_ = std::make_unique<char16_t[]>(size_);
            out = large_.get();
        }
        widen(bytes, size_, out);
        data_ = out;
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
        if (std::endian::native != std::endian::little || n < 4) {
            for (size_t i = 0; i < n; ++i) out[i] = in[i];
            return;
        }
        auto four = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, in + at, 4);
            uint64_t w = v;
            w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
            w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
            std::memcpy(out + at, &w, 8);
        };
        size_t i = 0;
        for (; i + 4 <= n; i += 4) four(i);
        if (i < n) four(n - 4);
    }

private:
    static constexpr size_t SMALL = 64;
    char16_t small_[SMALL];
    std::unique_ptr<char16_t[]> large_;
    const char16_t* data_ = nullptr;
    size_t size_;
};

Value string_value(Activation& activation, std::u16string_view text);
// A new String vector, not fixed.
Result<Value> string_vector(Activation& activation, const std::vector<std::string>& texts);
Result<Value> string_vector(Activation& activation, const std::vector<std::u16string>& texts);

}  // namespace vindle::avm2::globals::flash::globalization

namespace vindle::avm2::globals::flash::globalization::collator {
// -1, 0 or 1 for `a` before, equal to or after `b`: code units compared
// without regard to case, then (unless the options ignore case) a lower-case
// letter before its capital at the first place where they differ.
int collate(uint8_t options, wstr::WStr a, wstr::WStr b);
}  // namespace vindle::avm2::globals::flash::globalization::collator
