// The player core's own user-visible texts: the captions of the built-in
// context-menu items, one Fluent resource per locale, built into the program.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vindle::i18n {

// The text of `key` in `language` (a language tag such as "de-DE"): the first
// of the negotiated locales that has it, else en-US; the key itself (and an
// error in the log) when no locale has it.
std::string core_text(std::string_view language, std::string_view key);

// The locales of the core texts, in their fixed order.
std::span<const std::string> core_text_locales();

}  // namespace vindle::i18n
