#pragma once
// The empty movies the player makes itself: what a clip shows while a movie is
// being loaded into it, and after such a load failed. Each has no tags, no frames,
// an invalid stage rectangle, 1 frame per second and UTF-8 text; it counts as an
// AVM1 movie.

#include <cstdint>
#include <expected>
#include <string>

#include "core/movie/tag_utils.hpp"
#include "url/url.hpp"

namespace vindle {
struct UpdateContext;
namespace display_object {
class MovieClip;
}
}  // namespace vindle

namespace vindle::builtin_movies {

// While a load of a URL that could not be resolved is pending: the URL text as
// given, its sandbox inferred from that text, version 0, uncompressed length -1.
common::SwfMovieData loading_movie_unresolved(std::string url_text);

// While a load of a resolved URL is pending: the resolved URL, the SWF version of
// the movie the clip shows now (so version-dependent script behaviour does not
// change), the sandbox of a local file, uncompressed length 0.
common::SwfMovieData loading_movie_resolved(const url::Url& resolved, uint8_t current_version);

// After a failed load, or data of no known kind: the URL, its sandbox inferred
// from it, version 0, uncompressed length -1.
common::SwfMovieData error_movie(std::string url);

// Puts the loading movie into `clip` when a load into it starts (its movie is
// replaced, the clip reset to a root of it). An unresolved URL leaves the clip
// reporting -1 frames loaded; a resolved one into the root clip keeps the root's
// default name.
void load_initial_loading_swf(display_object::MovieClip& clip, UpdateContext& context, const std::string& url,
                              const std::expected<url::Url, url::ParseError>& resolved);

// Puts the error movie for `url` into `clip`; the clip reports -1 frames loaded.
void load_error_swf(display_object::MovieClip& clip, UpdateContext& context, std::string url);

}  // namespace vindle::builtin_movies
