#pragma once
// What the natives of flash.globalization share: UTF-16 views of script
// strings for ICU, script strings and String vectors from ICU's texts, and
// the code-unit collation of a collator without a locale.

#include <array>
#include <cstdint>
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
        for (size_t i = 0; i < size_; ++i) out[i] = bytes[i];
        data_ = out;
    }
    Utf16Scratch(const Utf16Scratch&) = delete;
    Utf16Scratch& operator=(const Utf16Scratch&) = delete;
    std::span<const char16_t> units() const { return {data_, size_}; }
    std::u16string_view view() const { return {data_, size_}; }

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
