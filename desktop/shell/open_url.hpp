#pragma once
// Opening addresses in the system browser.

#include <string_view>

namespace vindle::desktop::util {

// Whether `url` may be handed to the system browser: only http, https and
// mailto addresses are (a file: or custom-scheme address would make the
// desktop open files or start other programs).
bool is_openable_url(std::string_view url);

// Opens the URL in the system's default browser through xdg-open, as one
// argument and without a shell. Failures (including refused schemes) are
// logged at error level as "Could not open URL {}: {}".
void open_url(std::string_view url);

}  // namespace vindle::desktop::util
