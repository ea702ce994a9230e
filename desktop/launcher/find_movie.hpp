#pragma once
// Finding the movies of a game's web page: a tolerant text scan of object,
// embed and param tags and of quoted strings in scripts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/launcher/play.hpp"

namespace vindle::desktop::launcher {

// Fetches the game's page (following redirects; the cookie only while host
// and scheme stay) and finds its movies; the error is a text for the user.
std::expected<PageMovies, std::string> find_movie(const std::string& url,
                                                  const std::optional<std::string>& cookie,
                                                  const std::string& version_number);

std::vector<EmbeddedMovie> find_all(std::string_view page, std::string_view base);
std::optional<std::string> page_title(std::string_view page);
std::string decode(std::string_view text);
std::vector<std::pair<std::string, std::string>> attributes(std::string_view text);
std::string without_shared_start(std::string_view name, const std::optional<std::string>& title);
std::optional<EmbeddedMovie> movie_at(std::string_view url_text, std::string_view base,
                                      std::optional<std::string> flashvars, std::optional<std::string> name);

}  // namespace vindle::desktop::launcher
