#pragma once
// Device fonts for vindle-run: the system fonts fontconfig knows, offered to the
// player by family name and style, and the generic families as its default fonts.

#include <memory>

#include "core/backend/ui.hpp"

namespace vindle::run_tool {

// A user interface with no window whose device fonts come from fontconfig.
std::unique_ptr<UiBackend> make_font_ui();
// The serif, sans-serif and monospace families fontconfig picks, for the
// player's default fonts (Serif, Sans, Typewriter).
struct DefaultFamilies {
    std::string serif, sans, mono;
};
DefaultFamilies default_families();

}  // namespace vindle::run_tool
