/*
 * Swaps small placeholder movies into a clip while a load is pending or after it has failed. The
 * factory functions build only the movie data; install makes it a collected movie and replaces
 * what the clip shows. The two load functions pick a factory, install its movie and then adjust
 * the clip, in that order because the replacement resets the clip.
 */
#include "core/builtin_movies.hpp"

#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/timeline/unload.hpp"

namespace vindle::builtin_movies {

common::SwfMovieData loading_movie_unresolved(std::string url_text) {
    // The same movie as after a failure: named by the text that was asked for.
    return common::SwfMovieData::error_movie(std::move(url_text));
}

common::SwfMovieData loading_movie_resolved(const url::Url& resolved, uint8_t current_version) {
    // A placeholder of the clip's version with the sandbox of "file:///", named
    // by the resolved URL.
    common::SwfMovieData movie =
        common::SwfMovieData::fake_with_compressed_len(current_version, std::nullopt, 0);
    movie.set_url(resolved.as_str());
    return movie;
}

common::SwfMovieData error_movie(std::string url) {
    return common::SwfMovieData::error_movie(std::move(url));
}

namespace {

void install(display_object::MovieClip& clip, UpdateContext& context, common::SwfMovieData data) {
    common::SwfMovie movie = common::SwfMovie::make(context.gc(), std::move(data));
    display_object::replace_with_movie(clip, context, movie, true, nullptr);
}

}  // namespace

void load_initial_loading_swf(display_object::MovieClip& clip, UpdateContext& context, const std::string& url,
                              const std::expected<url::Url, url::ParseError>& resolved) {
    if (!resolved) {
        install(clip, context, loading_movie_unresolved(url));
        // Frame 0 goes with the -1 frames loaded that the clip must report; the resolved case
        // leaves the preload frame as the install set it.
        clip.shared()->preload_frame = 0;
        return;
    }
    const common::SwfMovie current = clip.movie();
    // Read before the install, which replaces the movie this version comes from. A clip without a
    // movie counts as version 0.
    const uint8_t version = current ? current->version() : 0;
    install(clip, context, loading_movie_resolved(*resolved, version));
    if (context.stage && DisplayObject(clip.handle()) == context.stage->root_clip())
        clip.set_default_root_name(context.gc());
}

void load_error_swf(display_object::MovieClip& clip, UpdateContext& context, std::string url) {
    install(clip, context, error_movie(std::move(url)));
    clip.shared()->preload_frame = 0;
}

}  // namespace vindle::builtin_movies
