// Asset movie loads and the whole-body wait of a fetch.

#include "core/loader/asset_load.hpp"

#include <memory>
#include <utility>

#include "base/debug_quote.hpp"
#include "base/log.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/player.hpp"
#include "core/timeline/exports.hpp"

namespace vindle {

using display_object::MovieClip;

// Both kinds of failure come back as a FullResponseError, so a caller handles one error type
// whether the request or the body broke.
Task<std::expected<FullResponse, FullResponseError>> wait_for_full_response(Task<FetchResult> fetch) {
    FetchResult fetched = co_await std::move(fetch);
    if (!fetched) {
        co_return std::unexpected(
            FullResponseError{std::move(fetched.error().url), std::move(fetched.error().error)});
    }
    std::unique_ptr<SuccessResponse> response = std::move(*fetched);
    FullResponse full;
    // The URL, status and redirect flag are taken out first, because the next await gives the
    // response object away to body().
    full.url = response->url();
    full.status = response->status();
    full.redirected = response->redirected();
    std::expected<std::vector<uint8_t>, loader::Error> body =
        co_await SuccessResponse::body(std::move(response));
    // From here on the error names the response's own URL, which after a redirect differs from the
    // one requested.
    if (!body) co_return std::unexpected(FullResponseError{std::move(full.url), std::move(body.error())});
    full.body = std::move(*body);
    co_return std::move(full);
}

// The parameters are taken by value and live in the coroutine's frame, so they outlast the caller
// during the waits. The player lock is taken anew for each step and is not held across a co_await,
// which leaves the player free to run while the bytes arrive.
LoadTask load_asset_movie(SharedPlayerRef player, Request request, gc::DynamicRoot<MovieClip> importer) {
    // 1. The fetch starts under the lock; the wait is outside it.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 0); }();

    // 2. The whole response.
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    if (!response) {
        // Built once, because both the importer's failure call and the returned error use this
        // text.
        const std::string error = response.error().error.debug_string();
        // The importer would otherwise wait for good: its preload reads on
        // without the characters it asked for.
        player->lock()->mutate_with_update_context([&](UpdateContext& context) {
            display_object::fail_asset_movie_load(*importer.fetch(context.gc()), response.error().url, error);
        });
        co_return std::unexpected(loader::Error::fetch_error(
            "Could not fetch: " + debug_quoted(response.error().url) + " because " + error));
    }

    // 3-4. Sniffed and installed inside one update; the importer's preload is released.
    player->lock()->mutate_with_update_context([&](UpdateContext& context) {
        (void)display_object::install_asset_movie(context, importer.fetch(context.gc()), response->body,
                                                  response->url);
    });
    co_return std::expected<void, loader::Error>{};
}

void start_asset_movie_load(UpdateContext& context, gc::Gc<MovieClip> importer, std::string url) {
    if (context.navigator == nullptr) {
        logger("vindle_core::display_object::movie_clip")
            ->debug("No navigator: the asset movie {} is not loaded", debug_quoted(url));
        return;
    }
    SharedPlayerRef player = context.player_handle();
    // The task goes on after this update, so it holds the importer through a stashed root and
    // fetches the pointer again inside each later update.
    gc::DynamicRoot<MovieClip> root = context.gc().stash(importer);
    // Set only after the navigator check: without a navigator there is no task that could end the
    // wait.
    importer->shared()->waiting_for_imports = true;
    context.navigator->spawn_future(
        load_asset_movie(std::move(player), Request::get(std::move(url)), std::move(root)));
}

}  // namespace vindle
