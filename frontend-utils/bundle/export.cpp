/*
 * Exporting runs in two halves: everything that can fail on the input side is done first, in
 * memory, and the archive is opened after that. `export_bundle` checks the paths, takes the base
 * directory from `common_directory`, derives the movie's URL, loads the files and renders the TOML
 * text. It then registers these buffers with libzip, which does its writing in `zip_close`. The
 * URL and the entry names both come from `relative_parts` with the same base directory, which is
 * what makes the movie's URL lead to its entry under "content". Problems with the archive come
 * back wrapped as an `Export` error, the others directly.
 */
#include "frontend-utils/bundle/export.hpp"

#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "base/utf8.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::frontend_utils {

namespace fs = std::filesystem;

std::string BundleExportError::to_string() const {
    switch (kind) {
        case Kind::Zip: return fmt::format("Error writing ZIP stream: {}", detail);
        case Kind::Io: return fmt::format("IO error: {}", detail);
    }
    return {};
}

// Messages nest for `Export`: an inner `Io` error with the detail "disk full" reads "Error
// exporting bundle: IO error: disk full".
std::string FilesystemHelperError::to_string() const {
    switch (kind) {
        case Kind::NotAbsolute: return "Some provided paths are not absolute";
        case Kind::NoCommonDirectory: return "Provided files do not have a common directory";
        case Kind::NoFiles: return "Provided a local path, but there are no files to export";
        case Kind::OutsideCommonDirectory:
            return fmt::format("Provided path is outside of the common directory: {}", detail);
        case Kind::NotUrl: return fmt::format("Path not representable as URL: {}", detail);
        case Kind::Export: return fmt::format("Error exporting bundle: {}", export_error.to_string());
        case Kind::Io: return fmt::format("IO error: {}", detail);
    }
    return {};
}

namespace {

FilesystemHelperError helper_error(FilesystemHelperError::Kind kind, std::string detail = {}) {
    return FilesystemHelperError{kind, std::move(detail), {}};
}

// The outer `detail` stays empty, because `to_string` takes the text of an `Export` error from
// `export_error`.
FilesystemHelperError export_failed(BundleExportError::Kind kind, std::string detail) {
    return FilesystemHelperError{
        FilesystemHelperError::Kind::Export, {}, BundleExportError{kind, std::move(detail)}};
}

// Whether `file` lies within `dir`, component by component.
bool export_lies_within(const fs::path& file, const fs::path& dir) {
    // Comparing whole components keeps "/a/bc" out of "/a/b", which a string prefix test would let
    // in. A path lies within itself. The test is purely lexical, so callers normalise ".." away
    // first.
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
        if (d->empty()) continue;  // the empty last part of "a/b/"
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
    // One replacement stands for a bad lead byte and up to three continuation bytes. For the bytes
    // 61 E2 82 62 the fault is at 1 and `next` stops at 3, so the result is "a", one U+FFFD, "b".
    std::string out;
    while (!s.empty()) {
        const size_t bad = invalid_utf8_at(s);
        if (bad == std::string_view::npos) {
            out += s;
            break;
        }
        out += s.substr(0, bad);
        out += "\xEF\xBF\xBD";
        // Skip the lead byte and any continuation bytes that follow it.
        size_t next = bad + 1;
        while (next < s.size() && (static_cast<uint8_t>(s[next]) & 0xC0) == 0x80 && next - bad < 4) ++next;
        s.remove_prefix(next);
    }
    return out;
}

// The path below `dir`, its components joined with "/".
std::vector<std::string> relative_parts(const fs::path& file, const fs::path& dir) {
    // Expects normalised paths with `file` inside `dir`; otherwise ".." parts would appear in the
    // result. "/g/lv/a.swf" below "/g" gives {"lv", "a.swf"}. Equal paths have the relative form
    // ".", which is dropped and leaves the list empty.
    std::vector<std::string> parts;
    for (const auto& p : file.lexically_relative(dir)) {
        if (!p.empty() && p != ".") parts.push_back(p.string());
    }
    return parts;
}

// Returns a copy because libzip owns the text: it has to be taken before `zip_discard` destroys
// the archive.
std::string export_zip_error_text(zip_t* archive) { return zip_strerror(archive); }

}  // namespace

std::expected<fs::path, FilesystemHelperError> common_directory(const std::vector<fs::path>& files) {
    if (files.empty()) return std::unexpected(helper_error(FilesystemHelperError::Kind::NoFiles));
    for (const auto& f : files) {
        if (!f.is_absolute()) return std::unexpected(helper_error(FilesystemHelperError::Kind::NotAbsolute));
    }
    // `dir` only ever moves up, so files already checked stay within it. With "/g/a/x.swf" and
    // "/g/b/y.dat" it starts as "/g/a" and ends as "/g".
    fs::path dir = files.front().lexically_normal().parent_path();
    for (const auto& f : files) {
        const fs::path file = f.lexically_normal();
        while (!export_lies_within(file, dir)) {
            // The parent of a root is the root itself, so without this exit the loop would not end
            // for paths with different roots.
            if (!dir.has_relative_path())
                return std::unexpected(helper_error(FilesystemHelperError::Kind::NoCommonDirectory));
            dir = dir.parent_path();
        }
    }
    return dir;
}

std::expected<void, FilesystemHelperError> export_bundle(const fs::path& output, std::string_view name,
                                                         const ExportedMovie& movie,
                                                         const std::vector<fs::path>& files,
                                                         const PlayerOptions& options) {
    for (const auto& f : files) {
        if (!f.is_absolute()) return std::unexpected(helper_error(FilesystemHelperError::Kind::NotAbsolute));
    }
    const fs::path* local = std::get_if<fs::path>(&movie);
    // A movie given by URL may come without files; the archive then holds just the information
    // file. For a local movie an empty list would leave `dir` empty, and every path counts as
    // lying within an empty directory.
    if (local && files.empty()) return std::unexpected(helper_error(FilesystemHelperError::Kind::NoFiles));
    fs::path dir;
    if (!files.empty()) {
        auto common = common_directory(files);
        if (!common) return std::unexpected(common.error());
        dir = std::move(*common);
    }

    // The movie's URL.
    std::string movie_url;
    if (local) {
        const fs::path m = local->lexically_normal();
        if (!local->is_absolute() || !export_lies_within(m, dir))
            return std::unexpected(
                helper_error(FilesystemHelperError::Kind::OutsideCommonDirectory, local->string()));
        std::string path;
        for (const auto& part : relative_parts(m, dir)) {
            if (!is_valid_utf8(part))
                return std::unexpected(helper_error(FilesystemHelperError::Kind::NotUrl, local->string()));
            if (!path.empty()) path += '/';
            path += url::percent_encode(part, url::EncodeSet::Path);
        }
        auto parsed = url::Url::parse("file:///" + path);
        if (!parsed)
            return std::unexpected(helper_error(FilesystemHelperError::Kind::NotUrl, local->string()));
        movie_url = parsed->as_str();
    } else {
        movie_url = std::get<url::Url>(movie).as_str();
    }

    // The files, read whole before anything is written.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    // A file that can't be read ends the export here, while an existing output file is still
    // untouched.
    for (const auto& f : files) {
        auto bytes = read_whole_file(f);
        if (!bytes)
            return std::unexpected(helper_error(FilesystemHelperError::Kind::Io,
                                                fmt::format("{}: {}", f.string(), bytes.error().message())));
        std::string entry = "content";
        // Entry names are flagged as UTF-8 when added, so invalid bytes are replaced here instead
        // of failing the export.
        for (const auto& part : relative_parts(f.lexically_normal(), dir)) entry += "/" + lossy_utf8(part);
        entries.emplace_back(std::move(entry), std::move(*bytes));
    }

    // The information file: bundle = { name, url }, then [player].
    toml::Document doc;
    toml::Item& bundle = doc.root().insert("bundle", toml::Item::inline_table());
    bundle.as_table_mut()->insert("name", toml::Item::string(name));
    bundle.as_table_mut()->insert("url", toml::Item::string(movie_url));
    // The options are written to the root of a document of their own, then its entries are copied
    // below `player`, which keeps them apart from `bundle`.
    DocumentHolder<PlayerOptions> player;
    write_player_options(player, options);
    toml::Item& table = doc.root().insert("player", toml::Item::table());
    for (const auto& e : player.document.root().entries()) table.as_table_mut()->insert(e.key, e.item);
    const std::string info = doc.to_string();

    int err = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (archive == nullptr) {
        // No archive handle exists after a failed open, so the text has to be built from the bare
        // error code, and copied before `zip_error_fini` releases it.
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return std::unexpected(export_failed(BundleExportError::Kind::Io, text));
    }
    auto add = [&](const std::string& entry, const void* data, size_t size) -> bool {
        // The archive copies nothing until it is closed: the bytes stay alive until then.
        zip_source_t* source = zip_source_buffer(archive, data, size, 0);
        if (source == nullptr) return false;
        // A name added twice replaces its earlier entry instead of failing. On success the archive
        // takes over `source`; on failure it still belongs to this function and must be freed.
        const zip_int64_t index =
            zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        // The last argument, 0, selects the default compression level, not "no compression".
        return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) == 0;
    };
    for (const auto& [entry, bytes] : entries) {
        if (!add(entry, bytes.data(), bytes.size())) {
            std::string text = export_zip_error_text(archive);
            zip_discard(archive);
            return std::unexpected(export_failed(BundleExportError::Kind::Zip, text));
        }
    }
    if (!add("vindle-bundle.toml", info.data(), info.size())) {
        std::string text = export_zip_error_text(archive);
        zip_discard(archive);
        return std::unexpected(export_failed(BundleExportError::Kind::Zip, text));
    }
    // The buffers are compressed and written here, so a full disk shows up at this point and not
    // in `add`. A failed close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        std::string text = export_zip_error_text(archive);
        zip_discard(archive);
        return std::unexpected(export_failed(BundleExportError::Kind::Zip, text));
    }
    return {};
}

}  // namespace vindle::frontend_utils
