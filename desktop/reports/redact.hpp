#pragma once
// Texts that leave the machine in a report lose the user's paths and secrets:
// the home folder becomes "~", path-like words keep only their last part,
// file: URLs likewise, web URLs lose their query and fragment, and the values
// of cookie and authorization headers and of the access cookie are masked.

#include <optional>
#include <string>
#include <string_view>

namespace vindle::reports {

// The text with home, paths, URL queries and secrets removed (the home
// directory read each call).
std::string cut_paths(std::string_view text);
// The same with the home folder given (none: not replaced).
std::string cut_paths_home(std::string_view text, std::optional<std::string_view> home);
// Every match of `needle` (ASCII letters compared without case) replaced by "~".
std::string replace_ignoring_case(std::string_view text, std::string_view needle);
// The word step of `cut_paths`, the home already replaced.
std::string cut_paths_with_home(std::string_view text);
// Header and cookie values masked as "***".
std::string mask_secrets(std::string_view text);

// The user's home directory ($HOME, else the password database); none without one.
std::optional<std::string> home_directory();

}  // namespace vindle::reports
