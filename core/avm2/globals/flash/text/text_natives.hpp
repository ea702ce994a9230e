#pragma once
// What the natives of flash.text share: the whole-number rule of format
// sizes and margins, the names of paragraph alignments, and the text field
// behind a receiver.

#include <optional>
#include <string_view>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"
#include "swf/text.hpp"
#include "wstr/wstr.hpp"

namespace vindle::display_object {
class EditText;
}

namespace vindle::avm2::globals::flash::text {

// An int as is, anything else through ToNumber rounded with ties to even; a
// result outside the signed 32-bit range (NaN and the infinities too) gives
// -2147483648.
namespace text_format {
Result<std::optional<double>> whole_number(Activation& activation, const Value& v);
}

// "left", "right", "center", "justify".
std::string_view align_name(swf::TextAlign align);
// The alignment of one of those names, compared exactly; none for any other.
std::optional<swf::TextAlign> align_from_name(wstr::WStr name);

// The text field a receiver stands for; null for any other value.
display_object::EditText* text_field_of(const Value& receiver);

}  // namespace vindle::avm2::globals::flash::text
