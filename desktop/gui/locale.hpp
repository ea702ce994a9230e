// The GUI's texts: every label, title and tooltip is looked up by message id
// in Fluent bundles compiled into the program (desktop/resources/locale/),
// in the language the preferences hold, falling back to en-US, and turned into
// visual order for right-to-left languages before it is returned.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fluent/fluent.hpp"

namespace vindle::desktop::gui::locale {

inline constexpr std::string_view DEFAULT_LANGUAGE = "en-US";

using Resources = std::map<std::string, std::vector<std::shared_ptr<const fluent::Resource>>, std::less<>>;
using Bundles = std::map<std::string, fluent::Bundle, std::less<>>;
using Fallbacks = std::map<std::string, std::vector<std::string>, std::less<>>;

// The loader: built once, on first use, from every embedded resource; a
// resource that does not read or a message defined twice is fatal.
struct Texts {
    const Resources& resources;
    const Bundles& bundles;
    const Fallbacks& fallbacks;
    std::string_view default_language;
};
const Texts& TEXTS();
const Resources& RESOURCES();
const Bundles& BUNDLES();
const Fallbacks& FALLBACKS();

// The 37 languages the GUI offers (the keys of FALLBACKS), as identifiers.
std::vector<std::string> available_languages();

// The text of `id` ("message" or "message.attribute") in `language`, from the
// locale of the same language and region, else en-US; the id itself (and an
// error in the log) when no locale has it. The texts are kept per thread once
// found (the tables never change) and the reference stays valid for the
// thread's life.
const std::string& text(std::string_view language, std::string_view id);
// The same with named arguments, given as text.
std::string text_with_args(std::string_view language, std::string_view id, const fluent::Args& args);
// The text of `id` in exactly `language`, without any fallback.
std::optional<std::string> optional_text(std::string_view language, std::string_view id);

// Whether the paragraphs of `language` run right to left.
bool is_right_to_left(std::string_view language);

// `text` in visual order for the GUI toolkit, which lays every string out
// left to right: the bidirectional algorithm with the paragraph level of
// `language`, each paragraph reordered on its own and ended by its separator;
// brackets are not mirrored and formatting characters stay. A text with no
// right-to-left level comes back as it was, without a copy.
std::string reorder_bidi(std::string_view language, std::string text);

}  // namespace vindle::desktop::gui::locale
