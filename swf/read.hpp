#pragma once
// Byte-level reading of SWF data: the `Reader` cursor with its SWF version, the
// little-endian fixed-width reads, NUL-terminated strings (`SwfStr`), the I/O
// error of a short read, the `UnexpectedEof` marker carried by the AVM1 and ABC
// readers, the compression kind of a file and the table of tag codes.
//
// Nothing here copies movie bytes: strings and payloads are views into the
// movie data, which must outlive every value decoded from it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vindle::swf {

// ---------------------------------------------------------------------------
// Box: an owned heap value with value semantics (copies are deep). Large
// records inside small variants (tags, filters) are held through it.
template <typename T>
class Box {
public:
    using element_type = T;
    Box() : p_(std::make_unique<T>()) {}
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
    // A copy of a moved-from box is moved-from too.
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T* get() { return p_.get(); }
    const T* get() const { return p_.get(); }
    friend bool operator==(const Box& a, const Box& b) {
        if (!a.p_ || !b.p_) return a.p_ == b.p_;
        return *a.p_ == *b.p_;
    }

private:
    // Never null except after being moved from (and in copies of such a box).
    std::unique_ptr<T> p_;
};

// ---------------------------------------------------------------------------
// I/O errors of the byte and bit reads.

enum class IoErrorKind : uint8_t {
    UnexpectedEof,  // the input ended early
    InvalidInput,   // a read that cannot be done on this input ("excessive bits for type read")
};

struct IoError {
    IoErrorKind kind = IoErrorKind::UnexpectedEof;
    // A fixed message; empty means the standard text of the kind.
    std::string_view message{};

    // The display text: the message, or the kind's standard text
    // ("unexpected end of file" for a short read).
    std::string_view text() const;
    friend bool operator==(const IoError&, const IoError&) = default;
};

// A short read with the standard text "unexpected end of file".
inline constexpr IoError io_eof() { return IoError{IoErrorKind::UnexpectedEof, {}}; }
// A short read of an exact-length or bit-level read: "failed to fill whole buffer".
inline constexpr IoError io_fill_buffer() {
    return IoError{IoErrorKind::UnexpectedEof, "failed to fill whole buffer"};
}
std::string debug_string(const IoError& e);

// The cause marker of the AVM1 and ABC readers' end-of-input failures.
struct UnexpectedEof {
    friend bool operator==(UnexpectedEof, UnexpectedEof) = default;
};
// "unexpected end of SWF or tag"
std::string_view to_string(UnexpectedEof);
std::string debug_string(UnexpectedEof);

// ---------------------------------------------------------------------------
// SwfStr: the bytes of one string as stored in the movie, without its NUL.
// Decoding into text happens elsewhere, with the movie's encoding.
class SwfStr {
public:
    constexpr SwfStr() = default;
    constexpr explicit SwfStr(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // For tests and literals: the bytes of an ASCII/UTF-8 text (must outlive the SwfStr).
    static SwfStr from_text(std::string_view s) {
        return SwfStr(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }

    constexpr std::span<const uint8_t> bytes() const { return bytes_; }
    constexpr size_t size() const { return bytes_.size(); }
    constexpr bool empty() const { return bytes_.empty(); }
    const uint8_t* data() const { return bytes_.data(); }
    // The raw bytes as a string_view (no decoding).
    std::string_view as_bytes_view() const {
        return std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }
    friend bool operator==(const SwfStr& a, const SwfStr& b) {
        return a.as_bytes_view() == b.as_bytes_view();
    }
    friend bool operator==(const SwfStr& a, std::string_view b) { return a.as_bytes_view() == b; }

private:
    std::span<const uint8_t> bytes_{};
};

// ---------------------------------------------------------------------------
// Reader: a cursor over a view of movie bytes. Every read advances the view.

template <typename T>
using IoResult = std::expected<T, IoError>;

class Reader {
public:
    constexpr Reader() = default;
    constexpr Reader(std::span<const uint8_t> input, uint8_t version) : input_(input), version_(version) {}

    uint8_t version() const { return version_; }
    // The bytes not yet read.
    std::span<const uint8_t> get_ref() const { return input_; }
    // Mutable access to the remaining view (for bit readers and sub-readers).
    std::span<const uint8_t>& get_mut() { return input_; }
    size_t remaining() const { return input_.size(); }
    bool empty() const { return input_.empty(); }

    // A new reader over `bytes` with this reader's version.
    Reader sub_reader(std::span<const uint8_t> bytes) const { return Reader(bytes, version_); }

    IoResult<uint8_t> read_u8() {
        if (input_.empty()) return std::unexpected(io_eof());
        uint8_t v = input_[0];
        input_ = input_.subspan(1);
        return v;
    }
    IoResult<int8_t> read_i8() {
        auto v = read_u8();
        if (!v) return std::unexpected(v.error());
        return static_cast<int8_t>(*v);
    }
    IoResult<uint16_t> read_u16() { return read_le<uint16_t>(); }
    IoResult<int16_t> read_i16() { return read_le<int16_t>(); }
    IoResult<uint32_t> read_u32() { return read_le<uint32_t>(); }
    IoResult<int32_t> read_i32() { return read_le<int32_t>(); }
    IoResult<uint64_t> read_u64() { return read_le<uint64_t>(); }
    IoResult<float> read_f32() {
        auto v = read_u32();
        if (!v) return std::unexpected(v.error());
        float f;
        uint32_t bits = *v;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    // The next `n` bytes as a view; a short input fails with "unexpected end of file"
    // and leaves the reader unchanged.
    IoResult<std::span<const uint8_t>> read_slice(size_t n) {
        if (n > input_.size()) return std::unexpected(io_eof());
        auto s = input_.first(n);
        input_ = input_.subspan(n);
        return s;
    }
    // Exactly `n` bytes, failing with "failed to fill whole buffer" (the bytes that
    // were there are consumed, as an exact read does).
    IoResult<std::span<const uint8_t>> read_exact(size_t n) {
        if (n > input_.size()) {
            input_ = input_.subspan(input_.size());
            return std::unexpected(io_fill_buffer());
        }
        return read_slice(n);
    }
    // Everything that remains.
    std::span<const uint8_t> read_to_end() {
        auto s = input_;
        input_ = input_.subspan(input_.size());
        return s;
    }
    // Skips `n` bytes, failing (and not moving) when fewer remain.
    IoResult<void> skip(size_t n) {
        if (n > input_.size()) return std::unexpected(io_eof());
        input_ = input_.subspan(n);
        return {};
    }

    // The bytes up to, not including, the next NUL; the reader moves past the NUL.
    // Without a NUL (or on empty input) it fails and does not move.
    IoResult<SwfStr> read_str() {
        const void* nul = input_.empty() ? nullptr : std::memchr(input_.data(), 0, input_.size());
        if (nul == nullptr) return std::unexpected(io_eof());
        size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - input_.data());
        SwfStr s(input_.first(len));
        input_ = input_.subspan(len + 1);
        return s;
    }

    // A variable-length unsigned 32-bit integer: 7 bits per byte, least significant
    // group first, at most 5 bytes (the fifth is shifted by 28 and ends the value).
    IoResult<uint32_t> read_encoded_u32() {
        uint32_t v = 0;
        for (unsigned i = 0; i < 5; ++i) {
            auto b = read_u8();
            if (!b) return std::unexpected(b.error());
            v |= static_cast<uint32_t>(*b & 0x7F) << (7 * i);
            if ((*b & 0x80) == 0) break;
        }
        return v;
    }

private:
    template <typename T>
    IoResult<T> read_le() {
        if (input_.size() < sizeof(T)) return std::unexpected(io_eof());
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(input_[i])
                                                      << (8 * i));
        input_ = input_.subspan(sizeof(T));
        return static_cast<T>(u);
    }

    std::span<const uint8_t> input_{};
    uint8_t version_ = 0;
};

// ---------------------------------------------------------------------------

// The compression of a SWF file, one per header signature.
enum class Compression : uint8_t { None = 0, Zlib = 1, Lzma = 2 };
std::string_view debug_name(Compression c);

// The tag numbers that have a name; the value is the tag number.
enum class TagCode : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    PlaceObject = 4,
    RemoveObject = 5,
    DefineBits = 6,
    DefineButton = 7,
    JpegTables = 8,
    SetBackgroundColor = 9,
    DefineFont = 10,
    DefineText = 11,
    DoAction = 12,
    DefineFontInfo = 13,
    DefineSound = 14,
    StartSound = 15,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    DefineBitsLossless = 20,
    DefineBitsJpeg2 = 21,
    DefineShape2 = 22,
    DefineButtonCxform = 23,
    Protect = 24,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
    DefineText2 = 33,
    DefineButton2 = 34,
    DefineBitsJpeg3 = 35,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineSprite = 39,
    NameCharacter = 40,
    ProductInfo = 41,
    FrameLabel = 43,
    SoundStreamHead2 = 45,
    DefineMorphShape = 46,
    DefineFont2 = 48,
    ExportAssets = 56,
    ImportAssets = 57,
    EnableDebugger = 58,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DefineFontInfo2 = 62,
    DebugId = 63,
    EnableDebugger2 = 64,
    ScriptLimits = 65,
    SetTabIndex = 66,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DoAbc = 72,
    DefineFontAlignZones = 73,
    CsmTextSettings = 74,
    DefineFont3 = 75,
    SymbolClass = 76,
    Metadata = 77,
    DefineScalingGrid = 78,
    DoAbc2 = 82,
    DefineShape4 = 83,
    DefineMorphShape2 = 84,
    DefineSceneAndFrameLabelData = 86,
    DefineBinaryData = 87,
    DefineFontName = 88,
    StartSound2 = 89,
    DefineBitsJpeg4 = 90,
    DefineFont4 = 91,
    EnableTelemetry = 93,
    PlaceObject4 = 94,
};

// The code of a tag number, or nothing for numbers without a name.
std::optional<TagCode> tag_code_from_u16(uint16_t n);
// The name of a code ("DefineBitsJpeg3"); also its debug text.
std::string_view tag_code_name(TagCode c);
// The name of a tag number: the code's name, or "Unknown(<n>)".
std::string tag_number_name(uint16_t n);

}  // namespace vindle::swf
