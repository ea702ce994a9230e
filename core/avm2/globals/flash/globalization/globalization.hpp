#pragma once
// What the natives of flash.globalization share: UTF-16 views of script
// strings for ICU, script strings and String vectors from ICU's texts, and
// the code-unit collation of a collator without a locale.

#include <array>
#include <cstdint>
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
    explicit Utf16Scratch(wstr::WStr s) {
        if (s.is_wide()) {
            auto u = s.units16();
            view_ = {reinterpret_cast<const char16_t*>(u.data()), u.size()};
            return;
        }
        auto b = s.units8();
        char16_t* out = small_.data();
        if (b.size() > small_.size()) {
            large_.resize(b.size());
            out = large_.data();
        }
        for (size_t i = 0; i < b.size(); ++i) out[i] = b[i];
        view_ = {out, b.size()};
    }
    Utf16Scratch(const Utf16Scratch&) = delete;
    Utf16Scratch& operator=(const Utf16Scratch&) = delete;
    std::span<const char16_t> units() const { return view_; }
    std::u16string_view view() const { return {view_.data(), view_.size()}; }

private:
    std::array<char16_t, 64> small_;
    std::u16string large_;
    std::span<const char16_t> view_;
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
