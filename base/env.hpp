#pragma once
// Behaviour switches from the environment.
//
// Switch names begin with VINDLE_. "on", "true" and "1" mean on, "off", "false"
// and "0" mean off (case-insensitive); anything else, or no variable, leaves the
// switch unset so that the built-in rule stays in force. Each variable is read
// once per process: later changes to the environment are not seen.

#include <optional>
#include <string>
#include <string_view>

namespace vindle {

// The switch's value: true (on), false (off) or nullopt (unset).
std::optional<bool> env_switch(std::string_view name);

// The raw text of a VINDLE_ variable (read once), for switches that carry a value.
std::optional<std::string> env_value(std::string_view name);

// Interprets a switch text as above; exposed for tests and settings parsing.
std::optional<bool> parse_switch(std::string_view text);

}  // namespace vindle
