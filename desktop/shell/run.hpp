#pragma once
// The player's start-up, main loop and teardown.

#include <expected>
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

// Prepares directories, settings, logs and report sessions in their fixed
// order, runs the window event loop and tears down; returns when the loop ends.
std::expected<void, RunError> run(Opt opt);

}  // namespace vindle::desktop
