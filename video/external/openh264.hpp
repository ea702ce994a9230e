#pragma once
// The OpenH264 library: kept as one file in a directory the host gives,
// downloaded (bzip2-compressed) from the codec vendor when it is missing, proved
// to be the expected build by its SHA-256 digest, then opened as a dynamic
// library whose entry points are bound by name and whose version is checked.
//
// The bytes that are hashed are the bytes that are mapped: the file is copied
// into a sealed anonymous memory file while it is hashed, and that memory file
// (which nobody can change any more) is what the dynamic loader opens. Nothing
// of a downloaded file runs before its digest has matched.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vindle::video {

struct OpenH264Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t revision = 0;
    friend bool operator==(const OpenH264Version&, const OpenH264Version&) = default;
};
// "2.7.0"
std::string to_string(const OpenH264Version& version);

// Which build of the library to fetch and accept. `defaults()` are the build's
// settings (CMake cache variables VINDLE_OPENH264_*).
struct OpenH264Settings {
    std::string file_name;     // the library file's name in the directory
    std::string download_url;  // where its bzip2-compressed form is fetched
    std::string sha256;        // the decompressed file's digest, 64 hexadecimal digits
    OpenH264Version version;   // what WelsGetCodecVersion must answer

    static OpenH264Settings defaults();
};

enum class OpenH264ErrorKind : uint8_t { LibraryLoadingError, VersionMismatchError };

class OpenH264Error {
public:
    static OpenH264Error library_loading(std::string loader_message);
    static OpenH264Error version_mismatch(OpenH264Version expected, OpenH264Version found);

    OpenH264ErrorKind kind() const { return kind_; }
    const std::string& loader_message() const { return message_; }
    OpenH264Version expected() const { return expected_; }
    OpenH264Version found() const { return found_; }

private:
    explicit OpenH264Error(OpenH264ErrorKind kind) : kind_(kind) {}
    OpenH264ErrorKind kind_;
    std::string message_;
    OpenH264Version expected_, found_;
};
std::string to_string(const OpenH264Error& error);

// Why a load failed. The text is what callers show or log; `kind` says where it
// came from, and `openh264` holds the library's own error for that kind.
enum class OpenH264LoadErrorKind : uint8_t { Io, Http, Decompression, Checksum, Settings, OpenH264 };

struct OpenH264LoadError {
    OpenH264LoadErrorKind kind;
    std::string text;
    std::optional<OpenH264Error> openh264;
};
inline const std::string& to_string(const OpenH264LoadError& error) { return error.text; }

// The entry points of the library, in the order they are bound.
enum class OpenH264Symbol : uint8_t {
    kiKeyNumMultiple,
    WelsCreateSVCEncoder,
    WelsDestroySVCEncoder,
    WelsGetDecoderCapability,
    WelsCreateDecoder,
    WelsDestroyDecoder,
    WelsGetCodecVersion,
    WelsGetCodecVersionEx,
};
inline constexpr size_t OPENH264_SYMBOL_COUNT = 8;
const char* symbol_name(OpenH264Symbol symbol);

// An opened library: its handle and, per entry point, its address or the
// loader's lookup error. A missing entry point is an error only when used.
class OpenH264 {
public:
    ~OpenH264();
    OpenH264(const OpenH264&) = delete;
    OpenH264& operator=(const OpenH264&) = delete;

    // The entry point's address, or the lookup error's text.
    std::expected<void*, std::string> symbol(OpenH264Symbol which) const;

private:
    friend class OpenH264Codec;
    OpenH264() = default;
    struct Binding {
        void* address = nullptr;
        std::string error;
    };
    void* handle_ = nullptr;
    int image_fd_ = -1;  // the sealed memory file the library was mapped from
    std::array<Binding, OPENH264_SYMBOL_COUNT> bindings_;
};

// A shared reference to an opened library; the library is closed when the last
// copy goes.
class OpenH264Codec {
public:
    // Makes the library available from `directory` (created when missing),
    // downloading it there first if needed. Blocks for the download and checks.
    static std::expected<OpenH264Codec, OpenH264LoadError> load(const std::filesystem::path& directory);
    static std::expected<OpenH264Codec, OpenH264LoadError> load(const std::filesystem::path& directory,
                                                                const OpenH264Settings& settings);

    const OpenH264& library() const { return *library_; }
    // How many references share the library (for tests).
    long use_count() const { return library_.use_count(); }

private:
    explicit OpenH264Codec(std::shared_ptr<const OpenH264> library) : library_(std::move(library)) {}
    std::shared_ptr<const OpenH264> library_;
};

}  // namespace vindle::video
