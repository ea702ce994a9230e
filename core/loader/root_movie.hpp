#pragma once
// The load of the movie the player was started with.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/movie/decompress.hpp"

namespace vindle {

// Fetches `request` through the player, reads the whole body, builds the movie
// (the player's spoofed URL, when set, stands for the response URL), calls
// `on_metadata` once with its header, appends `parameters` after those of the
// URL's query, and installs it as the root. Each failure is shown through the UI
// backend (flag false only when the fetch itself failed) and ends the task with
// its error. The player is locked only for single steps, never across a wait.
LoadTask load_root_movie(SharedPlayerRef player, Request request,
                         std::vector<std::pair<std::string, std::string>> parameters,
                         std::function<void(const common::HeaderExt&)> on_metadata);

}  // namespace vindle
