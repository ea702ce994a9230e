#pragma once
// Movie bundles: a movie, the files it loads and its player options in one
// directory or one ZIP archive (".vndl"). The root holds "vindle-bundle.toml"
// (a [bundle] table with name and url, and an optional [player] table) and the
// folder "content", from which the movie's file: URLs are served while the
// bundle plays.
//
//   auto bundle = Bundle::from_path("/games/puzzle.vndl");
//   if (bundle) auto bytes = bundle->source.read_content("/movie.swf");

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "frontend-utils/player_options.hpp"
#include "frontend-utils/toml_utils.hpp"
#include "url/url.hpp"

struct zip;

namespace vindle::frontend_utils {

// A failed read of a bundle file: the I/O or ZIP reader's text, and whether
// the file simply is not there.
struct BundleReadError {
    bool not_found = false;
    std::string text;
    std::string to_string() const { return text; }
};

struct BundleInformationParseError {
    enum class Kind : uint8_t { InvalidToml, InvalidBundleSection, InvalidName, InvalidUrl };
    Kind kind = Kind::InvalidToml;
    // "File is not valid TOML", "Invalid or missing [bundle] section", ...
    std::string to_string() const;
};

struct BundleSourceError {
    enum class Kind : uint8_t { UnknownSource, InvalidArchive, IoError };
    Kind kind = Kind::UnknownSource;
    std::string detail;  // the ZIP reader's or the I/O error's text
    std::string to_string() const;
};

struct BundleError {
    enum class Kind : uint8_t { InvalidInformation, MissingOrCorrupt, InvalidSource, DoesNotExist };
    Kind kind = Kind::DoesNotExist;
    BundleInformationParseError information;  // InvalidInformation
    BundleSourceError source;                 // InvalidSource
    std::string to_string() const;
    // "Unknown bundle source" and "Bundle does not exist": the path is no bundle at all.
    bool is_not_a_bundle() const {
        return kind == Kind::DoesNotExist ||
               (kind == Kind::InvalidSource && source.kind == BundleSourceError::Kind::UnknownSource);
    }
};

// An open ZIP archive; its central directory is read once, every read goes
// back to the file. Reads are serialised.
class ZipSource {
public:
    static std::expected<ZipSource, BundleSourceError> open(const std::filesystem::path& file);
    ZipSource(ZipSource&&) noexcept = default;
    ZipSource& operator=(ZipSource&&) noexcept = default;
    ~ZipSource();

    // The entry's bytes; one leading "/" is allowed. Names are compared exactly.
    std::expected<std::vector<uint8_t>, BundleReadError> read_file(std::string_view name) const;

private:
    struct Archive;
    explicit ZipSource(std::unique_ptr<Archive> archive);
    std::unique_ptr<Archive> archive_;
};

class BundleSource {
public:
    enum class Kind : uint8_t { Directory, ZipFile };
    static BundleSource directory(std::filesystem::path root);
    static BundleSource zip_file(ZipSource zip);

    Kind kind() const { return kind_; }
    const std::filesystem::path& root() const { return root_; }

    // A file of the bundle's root ("vindle-bundle.toml").
    std::expected<std::vector<uint8_t>, BundleReadError> read_file(std::string_view path) const;
    // A file under the content folder; "/"-separated, one leading "/" allowed.
    std::expected<std::vector<uint8_t>, BundleReadError> read_content(std::string_view path) const;

private:
    BundleSource() = default;
    Kind kind_ = Kind::Directory;
    std::filesystem::path root_;
    std::shared_ptr<ZipSource> zip_;
};

struct BundleInformation {
    std::string name;
    url::Url url;
    PlayerOptions player;
};

struct Bundle {
    BundleSource source;
    BundleInformation information;
    std::vector<ParseWarning> warnings;

    static std::expected<Bundle, BundleError> from_path(const std::filesystem::path& path);
};

// The whole of a regular file (a folder or a failed read is an error, never a throw).
std::expected<std::vector<uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& file);

// Reads the text of a "vindle-bundle.toml".
std::expected<BundleInformation, BundleInformationParseError> parse_bundle_information(std::string_view text,
                                                                                       ParseContext& cx);

}  // namespace vindle::frontend_utils
