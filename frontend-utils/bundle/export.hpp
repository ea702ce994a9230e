#pragma once
// Writing a movie bundle: the ZIP that the desktop's export dialog saves. Every
// file to export goes in as "content/" plus its path below the files' common
// directory; "vindle-bundle.toml" comes last, with the bundle's name, the
// movie's URL (file:/// plus the movie's path below that directory, for a local
// movie) and the movie's player options as its `player` table.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frontend-utils/player_options.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

struct BundleExportError {
    enum class Kind : uint8_t {
        Zip,  // "Error writing ZIP stream: {}"
        Io,   // "IO error: {}"
    };
    Kind kind = Kind::Io;
    std::string detail;
    std::string to_string() const;
};

struct FilesystemHelperError {
    enum class Kind : uint8_t {
        NotAbsolute,             // "Some provided paths are not absolute"
        NoCommonDirectory,       // "Provided files do not have a common directory"
        NoFiles,                 // "Provided a local path, but there are no files to export"
        OutsideCommonDirectory,  // "Provided path is outside of the common directory: {}"
        NotUrl,                  // "Path not representable as URL: {}"
        Export,                  // "Error exporting bundle: {}"
        Io,                      // "IO error: {}"
    };
    Kind kind = Kind::Io;
    std::string detail;  // the path, or the I/O error's text
    BundleExportError export_error;
    std::string to_string() const;
};

// The movie of an export: a local file (absolute path) or a URL.
using ExportedMovie = std::variant<std::filesystem::path, url::Url>;

// Writes the bundle to `output` (replacing it). `files` are absolute paths,
// written in this order; a local movie must be among the files' directory.
std::expected<void, FilesystemHelperError> export_bundle(const std::filesystem::path& output,
                                                         std::string_view name, const ExportedMovie& movie,
                                                         const std::vector<std::filesystem::path>& files,
                                                         const PlayerOptions& options);

// The directory that holds every file: the first file's directory, moved up
// until each file lies within it.
std::expected<std::filesystem::path, FilesystemHelperError> common_directory(
    const std::vector<std::filesystem::path>& files);

}  // namespace vindle::frontend_utils
