#include "core/loader/root_movie.hpp"

#include "core/player.hpp"

namespace vindle {

LoadTask load_root_movie(SharedPlayerRef player, Request request,
                         std::vector<std::pair<std::string, std::string>> parameters,
                         std::function<void(const common::HeaderExt&)> on_metadata) {
    // 1. The fetch (the lock is released before the wait).
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 0); }();
    FetchResult response = co_await std::move(fetch);

    // 2. The request failed.
    if (!response) {
        loader::Error error = std::move(response.error().error);
        player->lock()->ui().display_root_movie_download_failed_message(false, error.to_string());
        co_return std::unexpected(std::move(error));
    }

    // 3-4. The body, read whole.
    const std::string response_url = (*response)->url();
    std::expected<std::vector<uint8_t>, loader::Error> body =
        co_await SuccessResponse::body(std::move(*response));
    if (!body) {
        player->lock()->ui().display_root_movie_download_failed_message(true, body.error().to_string());
        co_return std::unexpected(std::move(body.error()));
    }

    // 5. The movie's URL.
    std::string movie_url = [&] {
        auto p = player->lock();
        return p->spoofed_url() ? *p->spoofed_url() : response_url;
    }();

    // 6-7. The movie, parsed and decompressed here.
    swf::Result<common::SwfMovieData> data =
        common::SwfMovieData::from_data(*body, std::move(movie_url), std::nullopt, std::nullopt);
    body->clear();
    body->shrink_to_fit();
    if (!data) {
        player->lock()->ui().display_root_movie_download_failed_message(true, data.error().to_string());
        co_return std::unexpected(loader::Error{loader::Error::InvalidSwf{std::move(data.error())}});
    }

    // 8. Pre-parsing in the background.
    data->parse_ahead();

    // 9. The host hears of the header before the movie is installed.
    if (on_metadata) {
        auto callback = std::move(on_metadata);
        callback(data->header());
    }

    // 10. The host's parameters after those of the URL.
    for (auto& pair : parameters) data->parameters_mut().push_back(std::move(pair));

    // 11. Installed as the root.
    {
        auto p = player->lock();
        p->mutate_with_update_context([&](UpdateContext& context) {
            common::SwfMovie movie = common::SwfMovie::make(context.gc(), std::move(*data));
            context.set_root_movie(movie);
        });
    }
    co_return std::expected<void, loader::Error>{};
}

}  // namespace vindle
