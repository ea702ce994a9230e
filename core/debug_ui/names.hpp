#pragma once
// Texts the debug windows name things by: addresses in pointer form, ASCII
// lowering for the search fields, and the titles of script objects.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/avm1/value.hpp"
#include "core/avm2/object.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::debug_ui {

// "0x" and the address in lowercase hexadecimal, without leading zeros.
std::string pointer_text(const void* address);
std::string pointer_text(uintptr_t address);

// A copy with ASCII A-Z lowered; every other byte kept.
std::string ascii_lower(std::string_view text);
// Whether `text`, ASCII-lowered, contains `lowered_search` (an empty search
// matches everything).
bool matches_search(std::string_view text, std::string_view lowered_search);

// The shortest decimal that reads back as `v` ("24", "12.5", "29.96875").
std::string shortest_decimal(double v);

// A display object's summary: its kind name, with a space and its instance
// name in double quotes when it has one ("MovieClip \"hero\"").
std::string summary_label(DisplayObject object);

namespace avm1 {
// "Function 0x…" for a function object with code to run, "Array 0x…" for an
// array, otherwise "Object 0x…".
std::string object_name(vindle::avm1::Object object);
}  // namespace avm1

namespace avm2 {
// A class object: its class's qualified name ("flash.display.Sprite", or
// "Main" in the empty namespace); any other object: its class's local name, a
// space and its address.
std::string object_name(vindle::avm2::Object object);
}  // namespace avm2

}  // namespace vindle::debug_ui
