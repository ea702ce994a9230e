#include "core/builtin_movies.hpp"

namespace vindle::builtin_movies {

common::SwfMovieData loading_movie_unresolved(std::string url_text) {
    // The same movie as after a failure: named by the text that was asked for.
    return common::SwfMovieData::error_movie(std::move(url_text));
}

common::SwfMovieData loading_movie_resolved(const url::Url& resolved, uint8_t current_version) {
    // The movie container offers this movie only under the URL "file:///" (the
    // local-file sandbox it is given); it cannot carry the resolved URL yet.
    (void)resolved;
    return common::SwfMovieData::fake_with_compressed_len(current_version, std::nullopt, 0);
}

common::SwfMovieData error_movie(std::string url) {
    return common::SwfMovieData::error_movie(std::move(url));
}

}  // namespace vindle::builtin_movies
