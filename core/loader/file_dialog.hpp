#pragma once
// File dialogs of movies: files on disk as dialog selections (read whole,
// written through a temporary file beside them); the multipart body of file
// uploads; the suggested name and title of download dialogs; and a dialog host
// answered from a script, for tests and headless runs. The task that waits for a
// host dialog and hands its answer to a handler inside one player update is in
// file_dialog_task.hpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/loader/error.hpp"
#include "gc/gc.hpp"
#include "url/url.hpp"

namespace vindle::loader {

// ---- files on disk

// A chosen file larger than this gives a selection without contents (logged):
// a movie never makes the player read an unbounded file into memory.
inline constexpr uint64_t MAX_SELECTED_FILE = 512ull << 20;

// A file on disk chosen in a dialog: its facts and its whole contents, read
// once when made and again after each write. Errors are logged to `log_target`.
class PathFileSelection : public FileDialogSelection {
public:
    struct Metadata {
        uint64_t size = 0;
        std::optional<UtcDateTime> created, modified;
    };

    // Reads the file (blocking).
    explicit PathFileSelection(std::filesystem::path path, std::string log_target = "vindle_core::loader");

    std::optional<UtcDateTime> creation_time() override;
    std::optional<UtcDateTime> modification_time() override;
    // The last component of the path; empty when it is not valid UTF-8.
    std::string file_name() override;
    std::optional<uint64_t> size() override;
    // "." and the text after the last "." of the name; none for a name without
    // one, a name whose only "." comes first, "..", or an extension that is not
    // valid UTF-8.
    std::optional<std::string> file_type() override;
    std::optional<std::string> creator() override { return std::nullopt; }
    std::span<const uint8_t> contents() override { return contents_; }
    std::vector<uint8_t> take_contents() override { return std::exchange(contents_, {}); }
    // Replaces the file's contents (a failed write is ignored), then reads it again.
    void write_and_refresh(std::span<const uint8_t> data) override;
    // Writes into a new temporary file in the file's folder, which `commit`
    // renames over the file; dropped uncommitted, the temporary file is removed.
    std::expected<std::unique_ptr<FileDialogWriter>, std::error_code> begin_write() override;

    const std::filesystem::path& path() const { return path_; }
    const std::optional<Metadata>& metadata() const { return metadata_; }
    // Reads the facts and contents again; `log_errors` logs a missing file too.
    void refresh(bool log_errors);

    // Storage that the next read may fill instead of new memory (its bytes are
    // dropped then): a caller about to replace bytes it took with the file's
    // next contents lends their storage here. The read uses it when the file
    // fits and would fill at least half of it; it keeps none of it either way.
    void lend_storage(std::vector<uint8_t> storage) { lent_ = std::move(storage); }
    // The storage lent and not yet used by a read, its bytes as they were.
    std::vector<uint8_t> take_back_storage() { return std::exchange(lent_, {}); }

private:
    std::filesystem::path path_;
    std::string log_target_;
    std::optional<Metadata> metadata_;
    std::vector<uint8_t> contents_;
    std::vector<uint8_t> lent_;
};

// ---- uploads

// The fixed boundary of upload bodies (twelve hyphens, then "BOUNDARY").
inline constexpr std::string_view UPLOAD_BOUNDARY = "------------BOUNDARY";
inline constexpr std::string_view UPLOAD_CONTENT_TYPE = "multipart/form-data; boundary=------------BOUNDARY";

// Whether the boundary text occurs in `bytes` (one linear pass).
bool contains_upload_boundary(std::span<const uint8_t> bytes);
// The file name as a quoted form-data parameter writes it, as HTML forms do:
// '"' as %22, CR as %0D and LF as %0A, so that a name cannot end the
// parameter, add header lines or start a part.
std::string form_data_parameter(std::string_view name);
// The multipart/form-data body of an upload: the parts "Filename" (the name),
// "Filedata" (the bytes, with the name as its filename) and "Upload"
// ("Submit Query"), each line ended by CR LF. The bytes of the file are not
// copied: the body's middle piece shares them (none: an empty file).
RequestBody upload_body(std::shared_ptr<const std::vector<uint8_t>> data, std::string_view file_name);

// ---- downloads

// The name a download dialog suggests when the movie gave none: the last
// "/"-separated segment of the URL's path as written (empty for a path ending
// in "/").
std::string download_file_name(const url::Url& url);
// "Select location for download from " and the URL's domain name, or
// "<unknown domain>" when it has none (no host, or an IP address).
std::string download_dialog_title(const url::Url& url);

// ---- a dialog host answered from a script

// The answers a scripted host gives: open dialogs pick the listed files (one
// for a single-file dialog: the first), cancel or fail; save dialogs answer a
// path or cancel. Without an answer a dialog cannot open (the host gives none).
struct ScriptedDialogAnswers {
    enum class Kind : uint8_t { Unset, Files, Cancel, Error };
    Kind open = Kind::Unset;
    std::vector<std::filesystem::path> files;
    Kind save = Kind::Unset;  // Files (the path below), Cancel or Error
    std::filesystem::path save_path;

    // "FILE[,FILE...]", "cancel" or "error"; false for an empty text.
    bool parse_pick(std::string_view text);
    // "PATH", "cancel" or "error"; false for an empty text.
    bool parse_save_as(std::string_view text);
};

// What a scripted host was asked, in order.
struct ScriptedDialogRequest {
    enum class Kind : uint8_t { Open, OpenMultiple, Save };
    Kind kind = Kind::Open;
    std::vector<FileFilter> filters;
    std::string file_name, title;
};

// A user interface whose file dialogs answer from `answers`; everything else
// goes to `inner`. Its dialogs answer when their task first runs; the files are
// read then.
class ScriptedDialogUiBackend final : public UiBackend {
public:
    ScriptedDialogUiBackend(std::unique_ptr<UiBackend> inner, ScriptedDialogAnswers answers)
        : inner_(std::move(inner)), answers_(std::move(answers)) {}

    const std::vector<ScriptedDialogRequest>& requests() const { return requests_; }
    int closed_dialogs() const { return closed_; }
    ScriptedDialogAnswers& answers() { return answers_; }

    bool mouse_visible() override { return inner_->mouse_visible(); }
    void set_mouse_visible(bool v) override { inner_->set_mouse_visible(v); }
    void set_mouse_cursor(MouseCursor c) override { inner_->set_mouse_cursor(c); }
    std::string clipboard_content() override { return inner_->clipboard_content(); }
    bool clipboard_available() override { return inner_->clipboard_available(); }
    void set_clipboard_content(std::string_view t) override { inner_->set_clipboard_content(t); }
    std::expected<void, std::string> set_fullscreen(bool f) override { return inner_->set_fullscreen(f); }
    void display_root_movie_download_failed_message(bool b, std::string_view e) override {
        inner_->display_root_movie_download_failed_message(b, e);
    }
    void message(std::string_view t) override { inner_->message(t); }
    void open_virtual_keyboard() override { inner_->open_virtual_keyboard(); }
    void close_virtual_keyboard() override { inner_->close_virtual_keyboard(); }
    std::string language() override { return inner_->language(); }
    void display_unsupported_video(const url::Url& u) override { inner_->display_unsupported_video(u); }
    void load_device_font(const FontQuery& q, const RegisterFontCallback& r) override {
        inner_->load_device_font(q, r);
    }
    bool device_fonts_as_on_windows() override { return inner_->device_fonts_as_on_windows(); }
    std::vector<FontQuery> sort_device_fonts(const FontQuery& q, const RegisterFontCallback& r) override {
        return inner_->sort_device_fonts(q, r);
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& f) override;
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& f) override;
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view file_name,
                                                                           std::string_view title) override;
    void close_file_dialog() override { ++closed_; }

private:
    std::unique_ptr<UiBackend> inner_;
    ScriptedDialogAnswers answers_;
    std::vector<ScriptedDialogRequest> requests_;
    int closed_ = 0;
};

}  // namespace vindle::loader
