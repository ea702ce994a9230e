#pragma once
// What the natives of flash.globalization share: UTF-16 views of script
// strings for ICU (utf16_scratch.hpp), script strings and String vectors from ICU's texts, and
// the code-unit collation of a collator without a locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/globalization/utf16_scratch.hpp"
#include "core/avm2/value.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::globalization {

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
