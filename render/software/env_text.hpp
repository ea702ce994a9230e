#pragma once
// Reading the software renderer's environment switches as text.

#include <optional>
#include <string>
#include <string_view>

namespace vindle::render_software {

// Whether `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// The variable's text when it is set and valid UTF-8; none otherwise. Read on
// every call: callers keep what they need once.
std::optional<std::string> env_text(const char* name);

}  // namespace vindle::render_software
