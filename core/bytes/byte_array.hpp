#pragma once
// ByteArrayStorage: the byte buffer behind every flash.utils.ByteArray, with a
// read/write cursor, a byte order for multi-byte numbers and an AMF object
// encoding; and its zlib, raw deflate and LZMA (.lzma) compression.
//
//     auto s = ByteArrayStorage::from_vec({}, lso::AMFVersion::AMF3);
//     s.write_u32(7);                 // big-endian, position 4
//     s.set_position(0);
//     auto v = s.read_u32();          // 7, or ByteArrayError::EndOfFile
//
// No write may leave the written range ending beyond 0xFFFFFFFF; a write that
// would, or whose growth cannot be allocated, fails with IndexOutOfBounds and
// changes nothing. Failed reads leave the position where it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lso/value.hpp"

namespace vindle::common {

enum class Endian : uint8_t { Big, Little };
enum class CompressionAlgorithm : uint8_t { Zlib, Deflate, Lzma };
enum class ByteArrayError : uint8_t { EndOfFile, IndexOutOfBounds };

// "zlib", "deflate" or "lzma", exactly; anything else names no algorithm.
std::optional<CompressionAlgorithm> compression_algorithm_from_name(std::string_view name);
std::string_view compression_algorithm_name(CompressionAlgorithm a);

// An allocator whose resize leaves new bytes uninitialised, so that decoders can
// write straight into grown room; the storage zero-fills growth itself.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

using ByteArrayBytes = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// The outcome of a decompression with an output limit.
struct Decompressed {
    enum class Status : uint8_t { Ok, Failed, TooLong };
    Status status = Status::Failed;
    ByteArrayBytes bytes;  // Ok only
};

class ByteArrayStorage {
public:
    // The largest offset the end of any write may reach.
    static constexpr uint64_t MAX_LENGTH = 0xFFFFFFFFu;

    static ByteArrayStorage from_vec(ByteArrayBytes bytes, lso::AMFVersion object_encoding);
    static ByteArrayStorage from_vec(std::span<const uint8_t> bytes, lso::AMFVersion object_encoding);

    std::span<const uint8_t> bytes() const { return {bytes_.data(), bytes_.size()}; }
    size_t len() const { return bytes_.size(); }
    // Replaces the whole contents (position unchanged).
    void replace_bytes(ByteArrayBytes bytes) { bytes_ = std::move(bytes); }
    ByteArrayBytes take_bytes() { return std::move(bytes_); }

    size_t position() const { return position_; }
    void set_position(size_t p) { position_ = p; }
    size_t bytes_available() const { return position_ >= bytes_.size() ? 0 : bytes_.size() - position_; }
    Endian endian() const { return endian_; }
    void set_endian(Endian e) { endian_ = e; }
    lso::AMFVersion object_encoding() const { return object_encoding_; }
    void set_object_encoding(lso::AMFVersion v) { object_encoding_ = v; }

    // Byte access.
    std::expected<std::span<const uint8_t>, ByteArrayError> read_at(size_t n, size_t offset) const;
    std::expected<std::span<const uint8_t>, ByteArrayError> read_bytes(size_t n);
    std::expected<void, ByteArrayError> write_at(std::span<const uint8_t> data, size_t offset);
    std::expected<void, ByteArrayError> write_bytes(std::span<const uint8_t> data);
    std::expected<void, ByteArrayError> write_at_within(size_t start, size_t count, size_t offset);
    // Truncates or zero-extends; the position becomes min(position, n). Growth that
    // cannot be allocated (or passes the limit) fails with IndexOutOfBounds.
    std::expected<void, ByteArrayError> set_length(size_t n);
    // Empties the contents and gives their memory back; position 0.
    void clear();
    std::optional<uint8_t> get(size_t i) const;
    std::expected<void, ByteArrayError> set(size_t i, uint8_t b);
    // Stores b at i when i is below the length (true); false, with nothing
    // changed, at or beyond it.
    bool set_within(size_t i, uint8_t b) {
        if (i >= bytes_.size()) return false;
        bytes_[i] = b;
        return true;
    }

    // Numbers at the position, in the storage's byte order.
    std::expected<uint8_t, ByteArrayError> read_u8();
    std::expected<int8_t, ByteArrayError> read_i8();
    std::expected<uint16_t, ByteArrayError> read_u16();
    std::expected<int16_t, ByteArrayError> read_i16();
    std::expected<uint32_t, ByteArrayError> read_u32();
    std::expected<int32_t, ByteArrayError> read_i32();
    std::expected<float, ByteArrayError> read_f32();
    std::expected<double, ByteArrayError> read_f64();
    std::expected<void, ByteArrayError> write_u8(uint8_t v);
    std::expected<void, ByteArrayError> write_u16(uint16_t v);
    std::expected<void, ByteArrayError> write_u32(uint32_t v);
    std::expected<void, ByteArrayError> write_f32(double v);
    std::expected<void, ByteArrayError> write_f64(double v);

    // The whole contents (from offset 0) compressed; an empty result (and a warning
    // "ByteArray.compress: ...") when the compressor fails.
    ByteArrayBytes compress(CompressionAlgorithm algorithm) const;
    // The whole contents decoded, or nothing (and a warning "ByteArray.decompress: ...").
    std::optional<ByteArrayBytes> decompress(CompressionAlgorithm algorithm) const;
    // The same with an output limit: output beyond `limit` bytes stops the decoding
    // with TooLong, having allocated no more than the limit.
    Decompressed decompress_limited(CompressionAlgorithm algorithm, uint64_t limit) const;

    // The stream sink: writes at the position and advances it; the whole length or
    // "Failed to write to ByteArrayStorage" (nothing written) past the limit.
    std::expected<size_t, std::string> write(std::span<const uint8_t> data);

private:
    ByteArrayBytes bytes_;
    size_t position_ = 0;
    Endian endian_ = Endian::Big;
    lso::AMFVersion object_encoding_ = lso::AMFVersion::AMF3;

    bool grow_zeroed(size_t n);
    template <size_t N>
    std::expected<void, ByteArrayError> write_number(uint64_t bits);
    template <size_t N>
    std::expected<uint64_t, ByteArrayError> read_number();
};

// The raw codecs behind compress and decompress, for other users of the same streams.
namespace byte_array_codec {
// zlib (RFC 1950) or raw deflate (RFC 1951) at level 9.
std::expected<ByteArrayBytes, std::string> deflate(std::span<const uint8_t> in, bool raw);
// zlib or raw deflate decoding: stops at the end of the stream (later bytes ignored) or
// of the input (what was decoded is the result); output beyond `limit` gives TooLong.
Decompressed inflate(std::span<const uint8_t> in, bool raw, uint64_t limit, std::string* error);
// .lzma (LZMA-alone): 5D, dictionary 8 MiB, unknown size, every byte a literal, end marker.
ByteArrayBytes lzma_compress(std::span<const uint8_t> in);
Decompressed lzma_decompress(std::span<const uint8_t> in, uint64_t limit, std::string* error);
}  // namespace byte_array_codec

}  // namespace vindle::common
