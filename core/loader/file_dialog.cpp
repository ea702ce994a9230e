/*
 * Gives file dialogs their file side: a selected file read into memory, downloads that replace it,
 * the form body of an upload, and dialogs answered from a script. A PathFileSelection loads
 * metadata and contents in refresh, which runs at construction and again after each write, so its
 * getters serve a snapshot and do not touch the disk. A download goes through begin_write, then
 * write, then commit, and only commit changes the chosen file. The scripted backend notes each
 * request, then hands out coroutines that end in such selections, a cancel or an error.
 */
#include "core/loader/file_dialog.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vindle::loader {

namespace {

// statx reports in its mask which times the file system supplied. A time that is not marked there
// becomes nullopt, since its fields hold no real value.
std::optional<UtcDateTime> time_of(const struct statx_timestamp& t, bool present) {
    if (!present) return std::nullopt;
    using namespace std::chrono;
    return UtcDateTime(seconds(t.tv_sec) + nanoseconds(t.tv_nsec));
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Large file buffers (a selected file's bytes, an upload's form) fault in
// far fewer pages when first written if the kernel may back them with huge
// pages: advice only, the bytes are the same either way.
void advise_file_buffer_pages(const uint8_t* data, size_t size) {
    constexpr size_t HUGE_PAGE = 2u << 20;
    // Below 8 MiB the call is not made. From that size on, at least three whole 2 MiB pages lie
    // inside the buffer however it is aligned.
    if (size < 4 * HUGE_PAGE) return;
    // The start is rounded up and the end down to 2 MiB, so the advice covers only pages that lie
    // wholly inside the buffer and does not touch its neighbours.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t(HUGE_PAGE - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Writes all of `bytes` to `fd`.
std::expected<void, std::error_code> write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        // write may take fewer bytes than it was given; the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

// A download written into a temporary file beside the chosen one.
class TemporaryFileWriter final : public FileDialogWriter {
public:
    // Takes over the open descriptor and the temporary file's name. The selection is held by
    // reference and must outlive the writer.
    TemporaryFileWriter(PathFileSelection& selection, std::filesystem::path temporary, int fd)
        : selection_(selection), temporary_(std::move(temporary)), fd_(fd) {}
    // A writer dropped without a successful commit removes its temporary file, so an aborted
    // download leaves the chosen file as it was.
    ~TemporaryFileWriter() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temporary_.c_str());
    }

    std::expected<void, std::error_code> write(std::span<const uint8_t> bytes) override {
        if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
        return write_all(fd_, bytes);
    }

    std::expected<void, std::error_code> commit() override {
        if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
        // The member is cleared before the close, so the destructor does not close the same number
        // again, even if close reports an error. Later calls to write or commit then fail with
        // bad_file_descriptor.
        const int fd = std::exchange(fd_, -1);
        // close can be the first call to report a failed write, so its result decides whether the
        // rename happens at all.
        if (::close(fd) != 0) return std::unexpected(last_error());
        // The temporary file sits in the same folder, so rename replaces the target in one step: a
        // reader sees the old file or the full new one.
        if (::rename(temporary_.c_str(), selection_.path().c_str()) != 0)
            return std::unexpected(last_error());
        // Set only after the rename, because from then on the temporary name no longer exists and
        // must not be unlinked.
        committed_ = true;
        selection_.refresh(false);
        return {};
    }

private:
    PathFileSelection& selection_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

// ---- PathFileSelection

PathFileSelection::PathFileSelection(std::filesystem::path path, std::string log_target)
    : path_(std::move(path)), log_target_(std::move(log_target)) {
    refresh(true);
}

// Old metadata and contents are dropped first, so a file that cannot be opened leaves the
// selection empty, without stale data. The flag silences open, metadata and read errors, but the
// size limit is logged either way.
void PathFileSelection::refresh(bool log_errors) {
    metadata_.reset();
    contents_.clear();
    // The lent storage is taken out of the member at once, so it is used for this read or freed on
    // return.
    std::vector<uint8_t> lent = std::exchange(lent_, {});
    auto log = logger(log_target_);
    const std::string shown = path_.string();
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (log_errors) log->error("Error opening file {}: {}", shown, std::strerror(errno));
        return;
    }
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) == 0) {
        metadata_ = Metadata{sx.stx_size, time_of(sx.stx_btime, (sx.stx_mask & STATX_BTIME) != 0),
                             time_of(sx.stx_mtime, (sx.stx_mask & STATX_MTIME) != 0)};
    } else if (log_errors) {
        log->error("Error reading metadata of file {}: {}", shown, std::strerror(errno));
    }
    if (metadata_ && metadata_->size > MAX_SELECTED_FILE) {
        log->error("Error reading file {}: larger than {} bytes; the movie gets no contents", shown,
                   MAX_SELECTED_FILE);
        ::close(fd);
        // The metadata stays set, so size() still tells the file's real size although the contents
        // are empty.
        return;
    }
    // Read straight into the contents, a piece at a time: a piece's room is
    // zeroed while it is in the cache. The file may be longer or shorter than
    // its size said; the room of the read that finds its end is reserved too.
    constexpr size_t PIECE = 256u << 10, END = 4096;
    // Without metadata the expected size is 0, and the file is still read, in steps of up to 4096
    // bytes.
    const size_t expected = metadata_ ? static_cast<size_t>(metadata_->size) : 0;
    // Lent storage holding the file's size and its end read, and not more than
    // twice that, is reused: its pages are already in memory.
    if (const size_t want = expected + END; lent.capacity() >= want && lent.capacity() - want <= want) {
        contents_ = std::move(lent);
        contents_.clear();
    }
    contents_.reserve(expected + END);
    advise_file_buffer_pages(contents_.data(), contents_.capacity());
    size_t filled = 0;
    for (;;) {
        // One byte past the limit tells a file that is too long.
        const size_t room =
            std::min({PIECE, filled < expected ? expected - filled : END, MAX_SELECTED_FILE + 1 - filled});
        // With 600000 bytes expected the rooms are 262144, 262144 and 75712, then 4096 for the
        // read that finds the end. That totals the 604096 reserved, so a file of the stated size
        // causes no reallocation. The room is at least 1, since `filled` is at most the limit
        // here, so a read of 0 can only mean the end.
        contents_.resize(filled + room);
        const ssize_t n = ::read(fd, contents_.data() + filled, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (log_errors) log->error("Error reading file {}: {}", shown, std::strerror(errno));
            break;
        }
        if (n == 0) break;
        filled += size_t(n);
        if (filled > MAX_SELECTED_FILE) {
            log->error("Error reading file {}: larger than {} bytes; the movie gets no contents", shown,
                       MAX_SELECTED_FILE);
            filled = 0;
            contents_.clear();
            contents_.shrink_to_fit();
            break;
        }
    }
    // Cuts off the room that the last read did not fill. After a read error the bytes read before
    // it remain.
    contents_.resize(filled);
    ::close(fd);
}

std::optional<UtcDateTime> PathFileSelection::creation_time() {
    return metadata_ ? metadata_->created : std::nullopt;
}

std::optional<UtcDateTime> PathFileSelection::modification_time() {
    return metadata_ ? metadata_->modified : std::nullopt;
}

// A name that is not valid UTF-8 gives an empty string, as the result is meant to be text.
std::string PathFileSelection::file_name() {
    const std::string name = path_.filename().string();
    return is_valid_utf8(name) ? name : std::string();
}

std::optional<uint64_t> PathFileSelection::size() {
    if (!metadata_) return std::nullopt;
    return metadata_->size;
}

std::optional<std::string> PathFileSelection::file_type() {
    const std::string name = path_.filename().string();
    // ".." needs its own test: its last dot is at index 1, so the check for a leading dot would
    // let it through as an extension.
    if (name.empty() || name == "..") return std::nullopt;
    const size_t dot = name.rfind('.');
    // A dot at the very start marks a hidden file and not an extension: ".profile" has no type,
    // while "a.tar.gz" gives ".gz".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return "." + extension;
}

// Overwrites the file in place, unlike begin_write. No result is returned; the refresh at the end
// makes the selection show whatever is then on disk.
void PathFileSelection::write_and_refresh(std::span<const uint8_t> data) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        (void)write_all(fd, data);
        ::close(fd);
    }
    refresh(false);
}

std::expected<std::unique_ptr<FileDialogWriter>, std::error_code> PathFileSelection::begin_write() {
    // Shared by all selections of the process and atomic, so two downloads to the same file get
    // different temporary names.
    static std::atomic<uint32_t> counter{0};
    const std::filesystem::path folder =
        path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        // For "song.mp3" in process 4242 the first name is ".song.mp3.4242-0.part".
        const std::string name = "." + path_.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + ".part";
        std::filesystem::path temporary = folder / name;
        // O_EXCL makes the open fail if the name exists, so a file left there by someone else is
        // not overwritten. Only that failure leads to another attempt with the next counter value;
        // any other error is returned at once.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_unique<TemporaryFileWriter>(*this, std::move(temporary), fd);
        if (errno != EEXIST) return std::unexpected(last_error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// ---- uploads

bool contains_upload_boundary(std::span<const uint8_t> bytes) {
    if (bytes.size() < UPLOAD_BOUNDARY.size()) return false;
    // glibc's memmem is the two-way search: linear in the haystack.
    return ::memmem(bytes.data(), bytes.size(), UPLOAD_BOUNDARY.data(), UPLOAD_BOUNDARY.size()) != nullptr;
}

// The result goes between double quotes in a header line, where a raw quote would end the value
// and a line break would end the header. Percent signs pass unchanged, so the text cannot be
// decoded back for certain.
std::string form_data_parameter(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '"': out += "%22"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out += c;
        }
    }
    return out;
}

// Builds three form parts in the order Filename, Filedata and Upload. The data is not searched for
// the boundary here; contains_upload_boundary is the test for that. With null data the form is
// still complete, with an empty file part.
RequestBody upload_body(std::shared_ptr<const std::vector<uint8_t>> data, std::string_view file_name) {
    const std::string quoted_name = form_data_parameter(file_name);
    // The form's lines before the file's bytes, and after them.
    std::vector<uint8_t> head, tail;
    head.reserve(file_name.size() + quoted_name.size() + 200);
    tail.reserve(120);
    std::vector<uint8_t>* to = &head;
    auto put = [&](std::string_view s) { to->insert(to->end(), s.begin(), s.end()); };
    auto boundary_line = [&] {
        put("--");
        put(UPLOAD_BOUNDARY);
        put("\r\n");
    };
    boundary_line();
    put("Content-Disposition: form-data; name=\"Filename\"\r\n\r\n");
    // In the body of a part the name stands as given; only the quoted header parameter needs the
    // escaped form.
    put(file_name);
    put("\r\n");
    boundary_line();
    put("Content-Disposition: form-data; name=\"Filedata\"; filename=\"");
    put(quoted_name);
    put("\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    // From here `put` writes to the second buffer, so the file's bytes can go between the two
    // without being copied into either.
    to = &tail;
    put("\r\n");
    boundary_line();
    put("Content-Disposition: form-data; name=\"Upload\"\r\n\r\nSubmit Query\r\n--");
    put(UPLOAD_BOUNDARY);
    // The two dashes after the boundary mark the end of the whole form.
    put("--\r\n");
    RequestBody body(std::move(head));
    if (data) {
        // The view is taken before the pointer is moved away. It stays valid because the body now
        // shares ownership of the vector.
        const std::span<const uint8_t> bytes(*data);
        body.append_shared(std::move(data), bytes);
    }
    body.append(std::move(tail));
    return body;
}

// ---- downloads

std::string download_file_name(const url::Url& url) {
    const std::string path = url.path();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only a host that is a non-empty domain name is shown; any other host, or none, gives "<unknown
// domain>".
std::string download_dialog_title(const url::Url& url) {
    std::string title = "Select location for download from ";
    const url::Host::Domain* domain =
        url.host() ? std::get_if<url::Host::Domain>(&url.host()->value) : nullptr;
    title += domain != nullptr && !domain->name.empty() ? domain->name : std::string("<unknown domain>");
    return title;
}

// ---- scripted dialogs

namespace {

// The match is exact, so a file called "cancel" has to be given as "./cancel".
ScriptedDialogAnswers::Kind special(std::string_view text) {
    if (text == "cancel") return ScriptedDialogAnswers::Kind::Cancel;
    if (text == "error") return ScriptedDialogAnswers::Kind::Error;
    return ScriptedDialogAnswers::Kind::Files;
}

Error scripted_error() { return Error(Error::IoError{std::make_error_code(std::errc::io_error)}); }

// The arguments are taken by value because the coroutine may run after the caller's variables are
// gone. A null selection means that the user chose nothing.
Task<FileDialogResult> answer_open(ScriptedDialogAnswers::Kind kind,
                                   std::optional<std::filesystem::path> file) {
    if (kind == ScriptedDialogAnswers::Kind::Error) co_return std::unexpected(scripted_error());
    if (kind != ScriptedDialogAnswers::Kind::Files || !file) co_return FileDialogResult(nullptr);
    co_return std::make_unique<PathFileSelection>(*file);
}

Task<MultiFileDialogResult> answer_open_multiple(ScriptedDialogAnswers::Kind kind,
                                                 std::vector<std::filesystem::path> files) {
    if (kind == ScriptedDialogAnswers::Kind::Error) co_return std::unexpected(scripted_error());
    // Cancel is nullopt, whereas an answer with no files is an empty list, so the two stay
    // distinct.
    if (kind != ScriptedDialogAnswers::Kind::Files) co_return MultiFileDialogResult(std::nullopt);
    std::vector<std::unique_ptr<FileDialogSelection>> out;
    for (const auto& f : files) out.push_back(std::make_unique<PathFileSelection>(f));
    co_return MultiFileDialogResult(std::move(out));
}

}  // namespace

// Empty text is refused and changes nothing. "a.swf,,b.swf" gives two files, since empty items are
// dropped.
bool ScriptedDialogAnswers::parse_pick(std::string_view text) {
    if (text.empty()) return false;
    open = special(text);
    files.clear();
    if (open != Kind::Files) return true;
    // An empty item is an empty list: "," picks no file at all.
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        if (!item.empty()) files.emplace_back(std::string(item));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return true;
}

// The whole text is one path, so commas belong to the name here.
bool ScriptedDialogAnswers::parse_save_as(std::string_view text) {
    if (text.empty()) return false;
    save = special(text);
    if (save == Kind::Files) save_path = std::string(text);
    return true;
}

std::optional<DialogFuture<FileDialogResult>> ScriptedDialogUiBackend::display_file_open_dialog(
    const std::vector<FileFilter>& filters) {
    // Noted before the answer is looked at, so a request that gets no dialog is on record too.
    requests_.push_back({ScriptedDialogRequest::Kind::Open, filters, {}, {}});
    if (answers_.open == ScriptedDialogAnswers::Kind::Unset) return std::nullopt;
    std::optional<std::filesystem::path> first;
    if (!answers_.files.empty()) first = answers_.files.front();
    // Only the first scripted file counts in a single-file dialog. With none, the result is the
    // same as a cancel.
    return answer_open(answers_.open, std::move(first));
}

std::optional<DialogFuture<MultiFileDialogResult>> ScriptedDialogUiBackend::display_file_open_dialog_multiple(
    const std::vector<FileFilter>& filters) {
    requests_.push_back({ScriptedDialogRequest::Kind::OpenMultiple, filters, {}, {}});
    if (answers_.open == ScriptedDialogAnswers::Kind::Unset) return std::nullopt;
    return answer_open_multiple(answers_.open, answers_.files);
}

std::optional<DialogFuture<FileDialogResult>> ScriptedDialogUiBackend::display_file_save_dialog(
    std::string_view file_name, std::string_view title) {
    requests_.push_back({ScriptedDialogRequest::Kind::Save, {}, std::string(file_name), std::string(title)});
    if (answers_.save == ScriptedDialogAnswers::Kind::Unset) return std::nullopt;
    std::optional<std::filesystem::path> path;
    if (answers_.save == ScriptedDialogAnswers::Kind::Files) path = answers_.save_path;
    // Saving shares the coroutine of the open dialog. A path that does not exist yet gives a
    // selection with no metadata and empty contents, ready to be written.
    return answer_open(answers_.save, std::move(path));
}

}  // namespace vindle::loader
