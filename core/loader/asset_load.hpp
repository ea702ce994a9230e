#pragma once
// Asset movie loads: a movie whose preload meets ImportAssets fetches the movie
// that exports the characters, preloads it once and completely (which binds the
// requested exports in the importer's library) and then lets the importer's own
// preload read on. `wait_for_full_response` is the whole-body wait that loads
// of this kind share.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/loader/error.hpp"
#include "gc/gc.hpp"

namespace vindle {

// A response read to its end.
struct FullResponse {
    std::vector<uint8_t> body;
    std::string url;  // the final URL, after redirects
    uint16_t status = 0;
    bool redirected = false;
};

// A fetch or a body that failed, with the URL it failed on.
struct FullResponseError {
    std::string url;
    loader::Error error;
};

// Awaits `fetch`, then the whole body of its response (never chunk by chunk).
Task<std::expected<FullResponse, FullResponseError>> wait_for_full_response(Task<FetchResult> fetch);

// The asset-load task. It fetches `request` (a movie fetch), then, inside one
// update, installs the body as the asset movie of `importer` (kept alive by its
// dynamic root while the task waits) and releases the importer's preload. A failed
// fetch ends with FetchError "Could not fetch: {:?} because {:?}"; the importer's
// preload is released then too, and reads on without the imported characters.
LoadTask load_asset_movie(SharedPlayerRef player, Request request,
                          gc::DynamicRoot<display_object::MovieClip> importer);

// What ImportAssets starts: the importer's definition waits for imports and the
// asset-load task of `url` goes to the navigator. A context with no navigator (a
// timeline outside a player) starts nothing and does not wait.
void start_asset_movie_load(UpdateContext& context, gc::Gc<display_object::MovieClip> importer,
                            std::string url);

}  // namespace vindle
