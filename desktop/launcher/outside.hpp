#pragma once
// Links the launcher hands to the system: web pages and mail links.

#include <optional>
#include <string>
#include <string_view>

namespace vindle::desktop::launcher {

// What the system is asked to open for `text`: the text itself for web links;
// for a mail link the address and only its to, cc, bcc, subject and body
// fields (a link cannot attach files); none for anything else.
std::optional<std::string> outside_target(std::string_view text);

// Opens outside_target(text) with the system's default handler; errors ignored.
void open_outside(std::string_view text);

}  // namespace vindle::desktop::launcher
