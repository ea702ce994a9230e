/*
 * Opens a bundle, stored as a folder or as a .vndl ZIP archive, and reads files out of it.
 * Bundle::from_path picks the kind of source from the path, reads vindle-bundle.toml through it
 * and passes the text to parse_bundle_information; a Bundle results only if all of these steps
 * succeed. Later reads go through BundleSource, which forwards to the directory reader or to the
 * archive, whose handle is guarded by a mutex. Failures are returned as std::expected errors, the
 * outer ones wrapping the inner, and to_string turns them into text.
 */
#include "frontend-utils/bundle/bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/loader/error.hpp"

namespace vindle::frontend_utils {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view INFORMATION_FILE = "vindle-bundle.toml";
// Bundle files are read whole into memory; a declared size past this is refused
// before anything is inflated.
constexpr uint64_t MAX_ENTRY_SIZE = uint64_t{1} << 30;

// The first field is true only when the file does not exist. Comparing with std::errc goes through
// the portable error condition, so an ENOENT from the system category matches too, while other
// errors such as EACCES give false.
BundleReadError io_failure(const std::error_code& ec) {
    return BundleReadError{ec == std::errc::no_such_file_or_directory, loader::io_error_text(ec)};
}

// Also the answer for paths that leave the base directory and for names an archive lacks, so
// callers see the same error as for a plain missing file.
BundleReadError not_found() { return io_failure(std::make_error_code(std::errc::no_such_file_or_directory)); }

// Removes one slash only: "/a/b" becomes "a/b", but "//a" becomes "/a", which is still absolute
// and would replace the base when joined with operator/. The directory reader therefore relies on
// lies_within, not on this, for containment.
std::string_view drop_leading_slash(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

// Fills in the kind alone; for InvalidInformation and InvalidSource the caller must still set the
// matching nested error, which to_string prints.
BundleError bundle_error(BundleError::Kind kind) {
    BundleError e;
    e.kind = kind;
    return e;
}

// Returns a copy because libzip keeps the text inside the error object; it must be taken before
// zip_error_fini or before the handle holding the error is closed.
std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// Whether `file` lies within `base` (both canonical).
bool lies_within(const fs::path& file, const fs::path& base) {
    // Compares whole path components, not characters: with base /a/b, the file /a/b/c passes,
    // while /a/bc fails at "bc" against "b", where a string prefix test would have accepted it.
    auto b = base.begin();
    auto f = file.begin();
    for (; b != base.end(); ++b, ++f) {
        if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
        if (f == file.end() || *f != *b) return false;
    }
    return true;
}

// Both paths are made canonical first, which resolves ".." and symbolic links, so the containment
// test sees the real location. A link inside the base that points outside it is thus reported as
// not found. canonical also fails when the target does not exist, which gives the ordinary
// missing-file error.
std::expected<std::vector<uint8_t>, BundleReadError> read_directory_file(const fs::path& base_path,
                                                                         std::string_view path) {
    std::error_code ec;
    fs::path base = fs::canonical(base_path, ec);
    if (ec) return std::unexpected(io_failure(ec));
    fs::path file = fs::canonical(base / fs::path(std::string(drop_leading_slash(path))), ec);
    if (ec) return std::unexpected(io_failure(ec));
    if (!lies_within(file, base)) return std::unexpected(not_found());
    auto bytes = read_whole_file(file);
    if (!bytes) return std::unexpected(io_failure(bytes.error()));
    return std::move(*bytes);
}

}  // namespace

std::string BundleInformationParseError::to_string() const {
    switch (kind) {
        case Kind::InvalidToml: return "File is not valid TOML";
        case Kind::InvalidBundleSection: return "Invalid or missing [bundle] section";
        case Kind::InvalidName: return "Invalid or missing bundle.name";
        case Kind::InvalidUrl: return "Invalid or missing bundle.url";
    }
    return {};
}

std::string BundleSourceError::to_string() const {
    switch (kind) {
        case Kind::UnknownSource: return "Unknown bundle source";
        case Kind::InvalidArchive: return fmt::format("Invalid or corrupt archive: {}", detail);
        case Kind::IoError: return fmt::format("IO error opening file: {}", detail);
    }
    return {};
}

std::string BundleError::to_string() const {
    switch (kind) {
        case Kind::InvalidInformation:
            return fmt::format("Invalid vindle-bundle.toml: {}", information.to_string());
        case Kind::MissingOrCorrupt: return "Missing or corrupt vindle-bundle.toml";
        case Kind::InvalidSource: return fmt::format("Invalid bundle source: {}", source.to_string());
        case Kind::DoesNotExist: return "Bundle does not exist";
    }
    return {};
}

// Reads until read returns 0 rather than trusting the size from fstat, so a file that grows,
// shrinks or reports size 0 is still returned as far as it could be read. An interrupted read is
// retried; any other failure discards the bytes gathered so far.
std::expected<std::vector<uint8_t>, std::error_code> read_whole_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    std::vector<uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Only a hint to avoid regrowth, capped at 1 GiB so that a huge reported size does not
        // cause an equally huge allocation up front.
        bytes.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, off_t{1} << 30)));
    }
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            std::error_code ec(errno, std::system_category());
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// ---- ZIP archives ----

struct ZipSource::Archive {
    zip_t* zip = nullptr;
    std::mutex mutex;
    ~Archive() {
        // zip_discard releases the handle without writing anything back, and closes the underlying
        // file with it.
        if (zip) zip_discard(zip);
    }
};

ZipSource::ZipSource(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
// Defaulted here, where Archive is a complete type, because unique_ptr needs that to delete it.
ZipSource::~ZipSource() = default;

// Ownership moves in stages: f belongs to this function until the zip source is created, the
// source until zip_open_from_source succeeds, and from then on the zip handle owns both. Each
// failure path releases only what is still held at that stage.
std::expected<ZipSource, BundleSourceError> ZipSource::open(const fs::path& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        return std::unexpected(
            BundleSourceError{BundleSourceError::Kind::IoError,
                              loader::io_error_text(std::error_code(errno, std::system_category()))});
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(f, 0, -1, &error);  // owns f from here on
    if (!source) {
        std::fclose(f);
        std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(BundleSourceError{BundleSourceError::Kind::InvalidArchive, text});
    }
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers
    // disagree is rejected here as InvalidArchive instead of failing on a later read.
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        std::string text = zip_error_text(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        return std::unexpected(BundleSourceError{BundleSourceError::Kind::InvalidArchive, text});
    }
    zip_error_fini(&error);
    auto archive = std::make_unique<Archive>();
    archive->zip = za;
    return ZipSource(std::move(archive));
}

std::expected<std::vector<uint8_t>, BundleReadError> ZipSource::read_file(std::string_view name) const {
    // Held for the whole read, since a libzip handle must not be used by several threads at once
    // and the open entry shares its state.
    std::lock_guard lock(archive_->mutex);
    zip_t* za = archive_->zip;
    std::string entry(drop_leading_slash(name));
    // c_str() would end at an embedded NUL, so "a", NUL, "b" would otherwise look up the entry
    // "a".
    if (entry.find('\0') != std::string::npos) return std::unexpected(not_found());
    // Names are matched literally and with case; ".." is not resolved, so it finds only an entry
    // stored under that exact name.
    zip_int64_t index = zip_name_locate(za, entry.c_str(), 0);
    if (index < 0) return std::unexpected(not_found());
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return std::unexpected(BundleReadError{false, zip_error_text(zip_get_error(za))});
    }
    // The size must be known and within the limit before the buffer below is allocated from it.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > MAX_ENTRY_SIZE) {
        return std::unexpected(BundleReadError{false, "File is too large to read"});
    }
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
    if (!zf) return std::unexpected(BundleReadError{false, zip_error_text(zip_get_error(za))});
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.size));
    size_t done = 0;
    std::optional<BundleReadError> failure;
    for (;;) {
        // One byte of room past the declared size shows data that runs on.
        uint8_t extra = 0;
        // With a declared size of 10, reads fill the buffer until done is 10, then ask for one
        // byte into extra. A result of 0 ends the loop normally; a result of 1 means an eleventh
        // byte exists and the entry is refused. An entry of size 0 goes straight to the extra
        // byte.
        uint8_t* at = done < bytes.size() ? bytes.data() + done : &extra;
        zip_uint64_t room = done < bytes.size() ? bytes.size() - done : 1;
        zip_int64_t n = zip_fread(zf, at, room);
        if (n < 0) {
            failure = BundleReadError{false, zip_error_text(zip_file_get_error(zf))};
            break;
        }
        if (n == 0) break;
        if (done >= bytes.size()) {
            failure = BundleReadError{false, "File is larger than its declared uncompressed size"};
            break;
        }
        done += static_cast<size_t>(n);
    }
    zip_fclose(zf);
    if (failure) return std::unexpected(*failure);
    // Data that ended early would leave zero bytes at the tail of the presized buffer, so it is an
    // error and not a short result.
    if (done != bytes.size())
        return std::unexpected(BundleReadError{false, "File is shorter than its declared size"});
    return bytes;
}

// ---- sources ----

BundleSource BundleSource::directory(fs::path root) {
    BundleSource s;
    s.kind_ = Kind::Directory;
    s.root_ = std::move(root);
    return s;
}

BundleSource BundleSource::zip_file(ZipSource zip) {
    BundleSource s;
    s.kind_ = Kind::ZipFile;
    // Shared ownership lets copies of a BundleSource use one open archive and its one mutex.
    s.zip_ = std::make_shared<ZipSource>(std::move(zip));
    return s;
}

std::expected<std::vector<uint8_t>, BundleReadError> BundleSource::read_file(std::string_view path) const {
    if (kind_ == Kind::ZipFile) return zip_->read_file(path);
    return read_directory_file(root_, path);
}

// Paths are relative to the bundle's content folder: "/a.swf" becomes "content/a.swf". For a
// directory the content folder is itself the containment base, so "../vindle-bundle.toml" is not
// found even though it lies within the bundle.
std::expected<std::vector<uint8_t>, BundleReadError> BundleSource::read_content(std::string_view path) const {
    if (kind_ == Kind::ZipFile) return zip_->read_file("content/" + std::string(drop_leading_slash(path)));
    return read_directory_file(root_ / "content", path);
}

// ---- opening ----

std::expected<BundleInformation, BundleInformationParseError> parse_bundle_information(std::string_view text,
                                                                                       ParseContext& cx) {
    using Kind = BundleInformationParseError::Kind;
    // Checks run in a fixed order and the first failure is returned: TOML syntax, the bundle
    // table, its name, then its url. The player table comes last and cannot make the parse fail.
    auto document = toml::Document::parse(text);
    if (!document) return std::unexpected(BundleInformationParseError{Kind::InvalidToml});
    const toml::Table& root = document->root();
    const toml::Item* bundle_item = root.get("bundle");
    if (!bundle_item || bundle_item->is_none())
        return std::unexpected(BundleInformationParseError{Kind::InvalidBundleSection});
    const toml::Table* bundle = bundle_item->is_table_like() ? bundle_item->as_table() : nullptr;
    if (!bundle) {
        // A KeyScope names the key being read for as long as it lives, so warnings carry the right
        // path. A section of the wrong type gets a warning besides the error; an absent one gets
        // the error alone.
        KeyScope scope(cx, "bundle");
        cx.unexpected_type("table", bundle_item->type_name());
        return std::unexpected(BundleInformationParseError{Kind::InvalidBundleSection});
    }
    std::string name;
    std::optional<url::Url> movie;
    {
        KeyScope scope(cx, "bundle");
        const toml::Item* name_item = bundle->get("name");
        if (!name_item || name_item->is_none())
            return std::unexpected(BundleInformationParseError{Kind::InvalidName});
        std::optional<std::string> read_name;
        {
            KeyScope name_scope(cx, "name");
            read_name = ItemExt::as_str_or_warn(*name_item, cx);
        }
        if (!read_name) return std::unexpected(BundleInformationParseError{Kind::InvalidName});
        name = std::move(*read_name);
        movie = ReadExt::get_url(*bundle, cx, "url");
        if (!movie) return std::unexpected(BundleInformationParseError{Kind::InvalidUrl});
    }
    PlayerOptions player;
    if (const toml::Item* player_item = root.get("player"); player_item && !player_item->is_none()) {
        KeyScope scope(cx, "player");
        if (const toml::Table* table = player_item->is_table_like() ? player_item->as_table() : nullptr) {
            player = read_player_options(cx, *table);
        } else {
            // A player entry that is not a table only adds a warning, and the default options stay
            // in force.
            cx.unexpected_type("table", player_item->type_name());
        }
    }
    return BundleInformation{std::move(name), std::move(*movie), std::move(player)};
}

std::expected<Bundle, BundleError> Bundle::from_path(const fs::path& path) {
    auto source_error = [](BundleSourceError e) {
        BundleError error = bundle_error(BundleError::Kind::InvalidSource);
        error.source = std::move(e);
        return std::unexpected(std::move(error));
    };
    // Accepts three forms: a folder holding the information file, the information file itself, or
    // a .vndl archive. A path that exists but fits none of them gives UnknownSource.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return std::unexpected(bundle_error(BundleError::Kind::DoesNotExist));

    std::optional<BundleSource> source;
    if (fs::is_directory(status) && fs::is_regular_file(path / INFORMATION_FILE, ec)) {
        source = BundleSource::directory(path);
    } else {
        // Queried again because ec may hold the result of the information-file probe. A folder
        // without that file ends here, as it is not a regular file.
        status = fs::status(path, ec);
        if (ec || !fs::is_regular_file(status))
            return source_error({BundleSourceError::Kind::UnknownSource, {}});
        std::string file_name = path.filename().string();
        size_t dot = file_name.rfind('.');
        if (file_name == INFORMATION_FILE) {
            fs::path root = path.parent_path();
            // A bare "vindle-bundle.toml" has an empty parent path, which cannot be made
            // canonical, so the current directory is named explicitly.
            source = BundleSource::directory(root.empty() ? fs::path(".") : root);
        } else if (dot != std::string::npos && dot != 0 && file_name.substr(dot) == ".vndl") {
            auto zip = ZipSource::open(path);
            if (!zip) return source_error(zip.error());
            source = BundleSource::zip_file(std::move(*zip));
        } else {
            return source_error({BundleSourceError::Kind::UnknownSource, {}});
        }
    }

    auto bytes = source->read_file(INFORMATION_FILE);
    // A read failure of any kind and text that is not UTF-8 give the same error; the cause of the
    // read failure is not passed on.
    if (!bytes || !is_valid_utf8(std::span<const uint8_t>(*bytes))) {
        return std::unexpected(bundle_error(BundleError::Kind::MissingOrCorrupt));
    }
    ParseContext cx;
    auto information = parse_bundle_information(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), cx);
    if (!information) {
        BundleError error = bundle_error(BundleError::Kind::InvalidInformation);
        error.information = information.error();
        return std::unexpected(std::move(error));
    }
    // Warnings gathered while parsing reach the caller only here, with a successful Bundle.
    return Bundle{std::move(*source), std::move(*information), cx.take_warnings()};
}

}  // namespace vindle::frontend_utils
