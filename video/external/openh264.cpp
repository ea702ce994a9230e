/*
 * Obtains the OpenH264 shared library, checks it and opens it. `OpenH264Codec::load` validates the
 * settings, downloads the file if no regular file is in place, and hashes it while copying it into
 * a sealed memory file. That copy, not the path, goes to the dynamic loader, so the bytes opened
 * are the bytes hashed. Last, the symbols are resolved into a table and the library's own version
 * is compared with the configured one. The first failing step ends the load with an
 * `OpenH264LoadError`; a file with the wrong digest is reported and left in place.
 */
#include "video/external/openh264.hpp"

#include <bzlib.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"

#ifndef VINDLE_OPENH264_FILE_NAME
// The file name, digest and version describe one binary. A build that points to another one has to
// change them together, because `load` checks both the digest and the version.
#define VINDLE_OPENH264_FILE_NAME "libopenh264-2.7.0-linux64.8.so"
#endif
#ifndef VINDLE_OPENH264_URL_BASE
#define VINDLE_OPENH264_URL_BASE "https://ciscobinary.openh264.org/"
#endif
#ifndef VINDLE_OPENH264_SHA256
#define VINDLE_OPENH264_SHA256 ""
#endif
#ifndef VINDLE_OPENH264_VERSION_MAJOR
// One guard covers all three numbers, so a build that defines the major number must define the
// minor and the revision too.
#define VINDLE_OPENH264_VERSION_MAJOR 2
#define VINDLE_OPENH264_VERSION_MINOR 7
#define VINDLE_OPENH264_VERSION_REVISION 0
#endif

namespace vindle::video {

namespace {

namespace fs = std::filesystem;

// Size of the decompressor's output buffer and of each read when the file is hashed.
constexpr size_t CHUNK = 8 * 1024;
// Neither a download nor the file is ever allowed to grow past this; the
// library is a few megabytes.
constexpr uint64_t MAX_LIBRARY_SIZE = 64ull << 20;
// Limits the whole transfer, not just the time without progress.
constexpr long DOWNLOAD_TIMEOUT_MS = 30'000;

auto log() {
    static auto l = vindle::logger("vindle_video::openh264");
    return l;
}

OpenH264LoadError error(OpenH264LoadErrorKind kind, std::string text) {
    return OpenH264LoadError{kind, std::move(text), std::nullopt};
}

// `err` is a parameter so that the caller's `errno` is taken before the formatting here can change
// it.
OpenH264LoadError io_error(std::string_view what, const fs::path& path, int err) {
    return error(OpenH264LoadErrorKind::Io,
                 fmt::format("{} {}: {}", what, path.string(), std::generic_category().message(err)));
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    // The source is left with -1, so just one of the two objects closes the descriptor. Move
    // assignment is deleted; code that refills an `Fd` sets `fd` by hand, and the old value must
    // already be released.
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership: from here the caller has to close the descriptor.
    int release() { return std::exchange(fd, -1); }
};

// `write` may take fewer bytes than asked, so the rest is offered again until none is left. A call
// interrupted by a signal is repeated. On false, `errno` still holds the cause, which the callers
// report; with `n` 0 nothing is written and the result is true.
bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Accepts exactly 64 hex digits of either case and gives nothing for other text. Each pair makes
// one byte: "3F" is 3 << 4 | 15, or 63.
std::optional<std::array<uint8_t, 32>> parse_digest(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    std::array<uint8_t, 32> out{};
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < 32; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// ---- download ----

std::string bzip2_text(int code) {
    // A body that is not bzip2 at all, such as an HTML error page, ends in the first case.
    switch (code) {
        case BZ_DATA_ERROR_MAGIC: return "bzip2 header missing";
        case BZ_DATA_ERROR: return "bzip2 data invalid";
        case BZ_MEM_ERROR: return "bzip2 out of memory";
        default: return fmt::format("bzip2 error {}", code);
    }
}

// Receives the body, decompresses one bzip2 stream from it and writes the
// result to the temporary file. Bytes after the stream's end are ignored.
struct DownloadSink {
    // Borrowed: the sink writes to it but never closes it.
    int fd = -1;
    fs::path temp_path;
    // The decompressor's internal state points back to this struct, so the sink must not be moved
    // or copied between init and end.
    bz_stream bz{};
    bool ended = false;
    // Counts decompressed bytes, which is what the size limit applies to.
    uint64_t written = 0;
    std::optional<OpenH264LoadError> failure;
    std::vector<char> out = std::vector<char>(CHUNK);

    // Returning `n` tells curl the block was taken; returning 0 for a block of data makes it stop
    // the transfer. The reason is left in `failure` for `download` to report.
    size_t take(char* data, size_t n) {
        if (ended) return n;
        bz.next_in = data;
        bz.avail_in = static_cast<unsigned>(n);
        // Runs on while input is left or the output buffer came back full, since a full buffer can
        // mean more is waiting inside the decompressor. A block that expands to 20000 bytes takes
        // passes of 8192, 8192 and 3616; the last leaves 4576 bytes free and ends the loop.
        do {
            bz.next_out = out.data();
            bz.avail_out = static_cast<unsigned>(out.size());
            int r = BZ2_bzDecompress(&bz);
            if (r == BZ_STREAM_END) {
                ended = true;
            } else if (r != BZ_OK) {
                failure = error(OpenH264LoadErrorKind::Decompression, bzip2_text(r));
                return 0;
            }
            const size_t produced = out.size() - bz.avail_out;
            written += produced;
            // Checked before the write, so the temporary file never exceeds the limit.
            if (written > MAX_LIBRARY_SIZE) {
                failure = error(OpenH264LoadErrorKind::Decompression,
                                fmt::format("decompressed library larger than {} bytes", MAX_LIBRARY_SIZE));
                return 0;
            }
            if (!write_all(fd, out.data(), produced)) {
                failure = io_error("Could not write", temp_path, errno);
                return 0;
            }
        } while (!ended && (bz.avail_in > 0 || bz.avail_out == 0));
        return n;
    }

    // curl calls a plain function pointer, so this static function gets the object back from the
    // `CURLOPT_WRITEDATA` pointer.
    static size_t callback(char* data, size_t size, size_t count, void* self) {
        return static_cast<DownloadSink*>(self)->take(data, size * count);
    }
};

// curl's global set-up has to precede its other use. `call_once` makes loads on several threads
// share one set-up and wait for it to finish.
void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Fetches `url` into `temp_fd` through the bzip2 decompressor.
std::expected<void, OpenH264LoadError> download(const std::string& url, int temp_fd,
                                                const fs::path& temp_path) {
    curl_init_once();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(error(OpenH264LoadErrorKind::Http, "Could not start the HTTP client"));
    DownloadSink sink;
    sink.fd = temp_fd;
    sink.temp_path = temp_path;
    // From here to `BZ2_bzDecompressEnd` there must be no early return: no destructor frees the
    // decompressor's memory.
    if (int r = BZ2_bzDecompressInit(&sink.bz, 0, 0); r != BZ_OK)
        return std::unexpected(error(OpenH264LoadErrorKind::Decompression, bzip2_text(r)));
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for timeouts, which would disturb a host with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, DOWNLOAD_TIMEOUT_MS);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // The first list governs the given URL, the second the targets of redirects; both are needed
    // to keep other protocols out.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DownloadSink::callback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // The response status is not looked at: whatever body arrives is
    // decompressed, and an error page fails there.
    const CURLcode code = curl_easy_perform(c);
    BZ2_bzDecompressEnd(&sink.bz);
    // Looked at before curl's code: when the sink stops the transfer, curl reports just a write
    // error, which would hide the real cause.
    if (sink.failure) return std::unexpected(std::move(*sink.failure));
    if (code != CURLE_OK) {
        // curl may leave the buffer empty; its general text for the code stands in then.
        std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(code);
        return std::unexpected(
            error(OpenH264LoadErrorKind::Http, fmt::format("Download of {} failed: {}", url, msg)));
    }
    // The transfer went well but the bzip2 stream did not reach its end, as with a cut-off or
    // empty body.
    if (!sink.ended)
        return std::unexpected(
            error(OpenH264LoadErrorKind::Decompression, "decompression not finished but EOF reached"));
    return {};
}

// Downloads the library to a temporary name in the directory and moves it to
// `path`. A failed move is not reported: the digest check finds out what is there.
std::expected<void, OpenH264LoadError> fetch(const OpenH264Settings& settings, const fs::path& directory,
                                             const fs::path& path) {
    log()->info("Downloading OpenH264 library");
    // `mkostemp` replaces the six X's in place, so `templ` holds the real name afterwards. The
    // file is made in the target directory so that the rename stays within one file system.
    std::string templ = (directory / (settings.file_name + "XXXXXX")).string();
    Fd temp(::mkostemp(templ.data(), O_CLOEXEC));
    const fs::path temp_path = templ;
    if (temp.fd < 0)
        return std::unexpected(io_error("Could not create a temporary file in", directory, errno));
    auto fetched = download(settings.download_url, temp.fd, temp_path);
    // Closed by hand because `close` can report a late write error, which the destructor would
    // drop. `release` prevents a second close.
    const int closed = ::close(temp.release());
    if (fetched && closed != 0) fetched = std::unexpected(io_error("Could not write", temp_path, errno));
    if (!fetched) {
        ::unlink(temp_path.c_str());
        return fetched;
    }
    // The rename puts the complete file in place in one step, so another process loading at the
    // same moment does not see a half-written library.
    if (::rename(temp_path.c_str(), path.c_str()) != 0) ::unlink(temp_path.c_str());
    return {};
}

// ---- check ----

struct CheckedImage {
    Fd memory;  // sealed memory file holding exactly the hashed bytes (-1 when too large)
    std::array<uint8_t, 32> digest;
    uint64_t size;  // the file's size as its metadata gives it
};

// Reads the file at `path` 8 KiB at a time, hashing every byte and copying it
// into a new memory file, which is then sealed against any change.
std::expected<CheckedImage, OpenH264LoadError> read_and_hash(const fs::path& path) {
    // Without `O_NONBLOCK`, opening a FIFO would wait for a writer. The kind is then checked on
    // the open descriptor, so it is that of the file actually read.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return std::unexpected(io_error("Could not open", path, errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(io_error("Could not read", path, errno));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            error(OpenH264LoadErrorKind::Io, fmt::format("{} is not a regular file", path.string())));
    // Sealing has to be allowed at creation, or adding the seals below fails.
    Fd memory(::memfd_create("openh264", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (memory.fd < 0) return std::unexpected(io_error("Could not make a memory file for", path, errno));

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(error(OpenH264LoadErrorKind::Io, "Could not start SHA-256"));
    std::vector<char> buf(CHUNK);
    uint64_t total = 0;
    bool too_large = false;
    for (;;) {
        ssize_t n = ::read(file.fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error("Could not read", path, errno));
        }
        if (n == 0) break;
        EVP_DigestUpdate(md.get(), buf.data(), static_cast<size_t>(n));
        total += static_cast<uint64_t>(n);
        // Past the limit the copying stops but the hashing goes on, so an oversized file with the
        // wrong content is still reported as a checksum mismatch with its full digest.
        if (total > MAX_LIBRARY_SIZE) too_large = true;
        if (!too_large && !write_all(memory.fd, buf.data(), static_cast<size_t>(n)))
            return std::unexpected(io_error("Could not copy", path, errno));
    }
    CheckedImage image{Fd(), {}, static_cast<uint64_t>(st.st_size)};
    unsigned len = 0;
    EVP_DigestFinal_ex(md.get(), image.digest.data(), &len);
    if (!too_large) {
        // Set after the last write: from here the content can be neither changed nor resized, and
        // `F_SEAL_SEAL` fixes the set of seals itself.
        if (::fcntl(memory.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            return std::unexpected(io_error("Could not seal the memory copy of", path, errno));
        image.memory.fd = memory.release();
    }
    return image;
}

// ---- open ----

// Opens the memory file with the dynamic loader under its /proc/self/fd name.
// The loader recognises objects by name, so a name still held by an earlier
// library (its descriptor since closed and the number reused) is avoided by
// moving to a fresh descriptor number.
void* open_image(Fd& image, std::string& loader_error) {
    std::vector<Fd> parked;
    // If the image is descriptor 7 and that name is taken, it is duplicated to, say, 8, 7 is
    // parked, and the next round tries /proc/self/fd/8. Parking matters because a closed 7 would
    // be handed out again at once. The parked descriptors close on return.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string name = fmt::format("/proc/self/fd/{}", image.fd);
        // `RTLD_NOLOAD` yields a handle only if the name is already loaded. That handle counts as
        // a reference, so it is closed again.
        if (void* old = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
            ::dlclose(old);
            int moved = ::fcntl(image.fd, F_DUPFD_CLOEXEC, 0);
            if (moved < 0) break;
            parked.emplace_back(image.release());  // keeps the number taken until we are done
            image.fd = moved;
            continue;
        }
        ::dlerror();
        void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            loader_error = e ? e : "unknown error";
        }
        return handle;
    }
    loader_error = "no free descriptor name for the library";
    return nullptr;
}

}  // namespace

std::string to_string(const OpenH264Version& v) {
    return fmt::format("{}.{}.{}", v.major, v.minor, v.revision);
}

// The download is the file name with ".bz2" added, straight after the URL base, so the base has to
// end in a slash.
OpenH264Settings OpenH264Settings::defaults() {
    OpenH264Settings s;
    s.file_name = VINDLE_OPENH264_FILE_NAME;
    s.download_url = std::string(VINDLE_OPENH264_URL_BASE) + s.file_name + ".bz2";
    s.sha256 = VINDLE_OPENH264_SHA256;
    s.version = {VINDLE_OPENH264_VERSION_MAJOR, VINDLE_OPENH264_VERSION_MINOR,
                 VINDLE_OPENH264_VERSION_REVISION};
    return s;
}

OpenH264Error OpenH264Error::library_loading(std::string loader_message) {
    OpenH264Error e(OpenH264ErrorKind::LibraryLoadingError);
    e.message_ = std::move(loader_message);
    return e;
}

// `expected_` and `found_` are filled for this kind only, as `message_` is for loading errors;
// `kind()` tells which of them to read.
OpenH264Error OpenH264Error::version_mismatch(OpenH264Version expected, OpenH264Version found) {
    OpenH264Error e(OpenH264ErrorKind::VersionMismatchError);
    e.expected_ = expected;
    e.found_ = found;
    return e;
}

std::string to_string(const OpenH264Error& e) {
    switch (e.kind()) {
        case OpenH264ErrorKind::LibraryLoadingError:
            return fmt::format("Error while loading OpenH264: {}", e.loader_message());
        case OpenH264ErrorKind::VersionMismatchError:
            return fmt::format("OpenH264 version mismatch, expected {}, was {}", to_string(e.expected()),
                               to_string(e.found()));
    }
    return {};
}

const char* symbol_name(OpenH264Symbol symbol) {
    // Indexed by the enum's value, and `load` stores each address under the same index, so this
    // order and that of `OpenH264Symbol` have to change together.
    static constexpr const char* names[OPENH264_SYMBOL_COUNT] = {
        "kiKeyNumMultiple",  "WelsCreateSVCEncoder", "WelsDestroySVCEncoder", "WelsGetDecoderCapability",
        "WelsCreateDecoder", "WelsDestroyDecoder",   "WelsGetCodecVersion",   "WelsGetCodecVersionEx",
    };
    return names[static_cast<size_t>(symbol)];
}

// Answers from the table filled at load, without asking the loader again. The address is good only
// while this object keeps the library open.
std::expected<void*, std::string> OpenH264::symbol(OpenH264Symbol which) const {
    const Binding& b = bindings_[static_cast<size_t>(which)];
    if (b.address) return b.address;
    return std::unexpected(b.error);
}

OpenH264::~OpenH264() {
    // The library goes first, then its memory file, then the kept lookup errors.
    if (handle_) ::dlclose(handle_);
    if (image_fd_ >= 0) ::close(image_fd_);
}

std::expected<OpenH264Codec, OpenH264LoadError> OpenH264Codec::load(const fs::path& directory) {
    return load(directory, OpenH264Settings::defaults());
}

std::expected<OpenH264Codec, OpenH264LoadError> OpenH264Codec::load(const fs::path& directory,
                                                                    const OpenH264Settings& settings) {
    // Settings are checked before anything touches the disk or the network: with
    // no digest to prove a download by, nothing is fetched.
    const auto expected_digest = parse_digest(settings.sha256);
    if (!expected_digest)
        return std::unexpected(
            error(OpenH264LoadErrorKind::Settings,
                  fmt::format("No valid SHA-256 digest is configured for {}", settings.file_name)));
    // The name becomes the last part of the path. "a/b" or ".." would lead out of the directory,
    // and "." names the directory itself.
    if (settings.file_name.empty() || settings.file_name == "." || settings.file_name == ".." ||
        settings.file_name.find('/') != std::string::npos)
        return std::unexpected(
            error(OpenH264LoadErrorKind::Settings,
                  fmt::format("Invalid OpenH264 library file name {:?}", settings.file_name)));

    std::error_code ec;
    // A directory that already exists is not an error here.
    fs::create_directories(directory, ec);
    if (ec)
        return std::unexpected(
            error(OpenH264LoadErrorKind::Io,
                  fmt::format("Could not create {}: {}", directory.string(), ec.message())));
    const fs::path path = directory / settings.file_name;

    struct stat st {};
    // A regular file already in place is used without any network access; whether it is the right
    // one is decided by the digest below, which a fresh download has to pass as well.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        auto fetched = fetch(settings, directory, path);
        if (!fetched) return std::unexpected(std::move(fetched).error());
    }

    auto image = read_and_hash(path);
    if (!image) return std::unexpected(std::move(image).error());
    if (image->digest != *expected_digest) {
        std::string expected_hex = settings.sha256;
        // Just for the message: the comparison was made on bytes, and `to_hex` writes lower case,
        // so both digests read alike.
        for (char& c : expected_hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::unexpected(error(
            OpenH264LoadErrorKind::Checksum,
            fmt::format("SHA256 checksum mismatch for {}; expected {}, found {} (with a size of {} bytes)",
                        settings.file_name, expected_hex, to_hex(image->digest), image->size)));
    }
    // Reached only when the digest matched, so the file is the configured one but too large to
    // have been copied.
    if (image->memory.fd < 0)
        return std::unexpected(
            error(OpenH264LoadErrorKind::Io,
                  fmt::format("{} is larger than {} bytes", path.string(), MAX_LIBRARY_SIZE)));

    log()->info("Using OpenH264 at {:?}", path.string());
    // From here this object owns what is opened, and its destructor cleans up on each early return
    // below.
    auto loaded = std::shared_ptr<OpenH264>(new OpenH264());
    std::string loader_error;
    loaded->handle_ = open_image(image->memory, loader_error);
    if (!loaded->handle_) {
        auto e = OpenH264Error::library_loading(loader_error);
        return std::unexpected(OpenH264LoadError{OpenH264LoadErrorKind::OpenH264, to_string(e), e});
    }
    // The descriptor stays open as long as the library, so its number, and with it the name known
    // to the loader, is not reused meanwhile.
    loaded->image_fd_ = image->memory.release();
    // A symbol that is not found does not fail the load; its message is kept for whoever asks for
    // it. `dlerror` is cleared before each lookup so that an older error is not taken for this
    // one's.
    for (size_t i = 0; i < OPENH264_SYMBOL_COUNT; ++i) {
        ::dlerror();
        void* address = ::dlsym(loaded->handle_, symbol_name(static_cast<OpenH264Symbol>(i)));
        const char* e = ::dlerror();
        if (e || !address) {
            loaded->bindings_[i].error =
                e ? e : fmt::format("{}: symbol is null", symbol_name(static_cast<OpenH264Symbol>(i)));
        } else {
            loaded->bindings_[i].address = address;
        }
    }

    // The one symbol the load cannot do without, since the version check calls it.
    auto get_version = loaded->symbol(OpenH264Symbol::WelsGetCodecVersion);
    if (!get_version) {
        auto e = OpenH264Error::library_loading(get_version.error());
        return std::unexpected(OpenH264LoadError{OpenH264LoadErrorKind::OpenH264, to_string(e), e});
    }
    const ::OpenH264Version v = reinterpret_cast<::OpenH264Version (*)()>(*get_version)();
    const OpenH264Version found{v.uMajor, v.uMinor, v.uRevision};
    // All three numbers must agree: with 2.7.0 configured, a library that reports 2.7.1 is
    // refused. The early return closes it again.
    if (found != settings.version) {
        auto e = OpenH264Error::version_mismatch(settings.version, found);
        return std::unexpected(OpenH264LoadError{OpenH264LoadErrorKind::OpenH264, to_string(e), e});
    }
    return OpenH264Codec(std::move(loaded));
}

}  // namespace vindle::video
