#pragma once
// The player's start-up, main loop and teardown.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop/settings/cli.hpp"

namespace vindle::desktop {

// A start-up failure: what failed, over its causes.
struct RunError {
    std::vector<std::string> chain;  // the context first, then each cause
    // "context: cause: ..." on one line.
    std::string to_string() const;
};

// When no window can be opened (no display is set, or SDL cannot open the one
// that is), the one line to show instead, which says how to play without a
// display; nothing when the display opens (SDL's video is then started).
std::optional<std::string> no_display_notice();

// Prepares directories, settings, logs and report sessions in their fixed
// order, runs the window event loop and tears down; returns when the loop ends.
std::expected<void, RunError> run(Opt opt);

}  // namespace vindle::desktop
