/*
 * Implements a growable byte buffer with a cursor, and the zlib, raw deflate and LZMA codecs
 * behind its compress and decompress. Cursor operations check their range first and move the
 * cursor only on success; writes past the end grow the buffer and fill any gap with zeros. The
 * codecs are free functions over spans and leave the storage unchanged. Decoding takes a size
 * limit and returns a status with the bytes, so that too much output can be told from bad input.
 */
#include "core/bytes/byte_array.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <zlib.h>

#include "base/log.hpp"
#include "core/movie/lzma_sdk.hpp"

namespace vindle::common {

namespace {
std::shared_ptr<spdlog::logger> log() {
    static auto l = vindle::logger("vindle_core::avm2::bytearray");
    return l;
}

// Resizes without initialising new bytes; false when the memory cannot be had.
bool try_resize(ByteArrayBytes& v, size_t n) {
    // A vector throws length_error for a size above its maximum and bad_alloc when the allocation
    // fails; callers turn either into an error of their own.
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Whether [offset, offset + n) ends within the limit.
bool within_limit(size_t offset, size_t n) {
    // Written as a subtraction because offset + n could wrap around; the first test keeps the
    // subtraction from going below zero.
    return offset <= ByteArrayStorage::MAX_LENGTH && n <= ByteArrayStorage::MAX_LENGTH - offset;
}
}  // namespace

std::optional<CompressionAlgorithm> compression_algorithm_from_name(std::string_view name) {
    if (name == "zlib") return CompressionAlgorithm::Zlib;
    if (name == "deflate") return CompressionAlgorithm::Deflate;
    if (name == "lzma") return CompressionAlgorithm::Lzma;
    return std::nullopt;
}

std::string_view compression_algorithm_name(CompressionAlgorithm a) {
    switch (a) {
        case CompressionAlgorithm::Zlib: return "zlib";
        case CompressionAlgorithm::Deflate: return "deflate";
        case CompressionAlgorithm::Lzma: return "lzma";
    }
    return "?";
}

ByteArrayStorage ByteArrayStorage::from_vec(ByteArrayBytes bytes, lso::AMFVersion object_encoding) {
    ByteArrayStorage s;
    s.bytes_ = std::move(bytes);
    s.object_encoding_ = object_encoding;
    return s;
}

ByteArrayStorage ByteArrayStorage::from_vec(std::span<const uint8_t> bytes, lso::AMFVersion object_encoding) {
    return from_vec(ByteArrayBytes(bytes.begin(), bytes.end()), object_encoding);
}

// Grows only: a smaller n succeeds and changes nothing. The memset is needed because try_resize
// leaves new bytes uninitialised; growing from 4 to 10 clears bytes 4 to 9.
bool ByteArrayStorage::grow_zeroed(size_t n) {
    const size_t old = bytes_.size();
    if (n <= old) return true;
    if (!try_resize(bytes_, n)) return false;
    std::memset(bytes_.data() + old, 0, n - old);
    return true;
}

// The span points into the buffer, so a later call that reallocates it leaves the span dangling.
// Reading 0 bytes exactly at the end succeeds with an empty span.
std::expected<std::span<const uint8_t>, ByteArrayError> ByteArrayStorage::read_at(size_t n,
                                                                                  size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < n)
        return std::unexpected(ByteArrayError::EndOfFile);
    return std::span<const uint8_t>(bytes_.data() + offset, n);
}

std::expected<std::span<const uint8_t>, ByteArrayError> ByteArrayStorage::read_bytes(size_t n) {
    auto r = read_at(n, position_);
    if (r) position_ += n;
    return r;
}

// Overwrites in place and grows only when the data reaches past the end. With 4 bytes stored,
// writing 2 at offset 8 gives a size of 10 with bytes 4 to 7 zero.
std::expected<void, ByteArrayError> ByteArrayStorage::write_at(std::span<const uint8_t> data, size_t offset) {
    if (!within_limit(offset, data.size())) return std::unexpected(ByteArrayError::IndexOutOfBounds);
    const size_t end = offset + data.size();
    if (end > bytes_.size()) {
        // Data taken from these very bytes must survive the reallocation.
        const uint8_t* base = bytes_.data();
        if (!data.empty() && data.data() >= base && data.data() < base + bytes_.size()) {
            // An index stays valid when the buffer moves, whereas the pointer in data would not.
            const size_t from = static_cast<size_t>(data.data() - base);
            return write_at_within(from, data.size(), offset);
        }
        if (!grow_zeroed(end)) return std::unexpected(ByteArrayError::IndexOutOfBounds);
    }
    // memmove rather than memcpy, since data may overlap the target when both lie in this buffer.
    if (!data.empty()) std::memmove(bytes_.data() + offset, data.data(), data.size());
    return {};
}

std::expected<void, ByteArrayError> ByteArrayStorage::write_bytes(std::span<const uint8_t> data) {
    const size_t n = data.size();
    auto r = write_at(data, position_);
    if (r) position_ += n;
    return r;
}

// Copies within the buffer. The source range is checked against the size before growth, so newly
// added zeros can't serve as source: with 4 bytes, start 2, count 2 and offset 4 give 6 bytes, the
// last two repeating bytes 2 and 3.
std::expected<void, ByteArrayError> ByteArrayStorage::write_at_within(size_t start, size_t count,
                                                                      size_t offset) {
    if (start > bytes_.size() || bytes_.size() - start < count)
        return std::unexpected(ByteArrayError::EndOfFile);
    if (!within_limit(offset, count)) return std::unexpected(ByteArrayError::IndexOutOfBounds);
    // The sum can't wrap, as within_limit has already bounded it. The data pointers are taken
    // after this call because it may move the buffer.
    if (!grow_zeroed(offset + count)) return std::unexpected(ByteArrayError::IndexOutOfBounds);
    if (count) std::memmove(bytes_.data() + offset, bytes_.data() + start, count);
    return {};
}

// Cuts the buffer or extends it with zeros. Memory that cannot be had is reported as
// IndexOutOfBounds, like a length above the maximum.
std::expected<void, ByteArrayError> ByteArrayStorage::set_length(size_t n) {
    if (n > MAX_LENGTH) return std::unexpected(ByteArrayError::IndexOutOfBounds);
    if (n < bytes_.size()) {
        bytes_.resize(n);
    } else if (!grow_zeroed(n)) {
        return std::unexpected(ByteArrayError::IndexOutOfBounds);
    }
    // Pulls a cursor beyond the new end back to it: position 10 with length 4 becomes 4. Growth
    // leaves the cursor alone.
    position_ = std::min(position_, n);
    return {};
}

void ByteArrayStorage::clear() {
    // Swapping with an empty temporary releases the memory, which a plain clear of the vector
    // would keep.
    ByteArrayBytes().swap(bytes_);
    position_ = 0;
}

std::optional<uint8_t> ByteArrayStorage::get(size_t i) const {
    if (i >= bytes_.size()) return std::nullopt;
    return bytes_[i];
}

std::expected<void, ByteArrayError> ByteArrayStorage::set(size_t i, uint8_t b) {
    // The limit test comes first so that i + 1 cannot wrap. The max keeps the present size when i
    // is already inside; the cursor is not involved.
    if (!within_limit(i, 1) || !grow_zeroed(std::max(bytes_.size(), i + 1)))
        return std::unexpected(ByteArrayError::IndexOutOfBounds);
    bytes_[i] = b;
    return {};
}

// Assembles N bytes at the cursor into an unsigned value with the upper bits zero; the typed
// readers narrow it. Bytes 01 02 give 0x0102 in big endian and 0x0201 in little endian, where the
// loop starts from the last byte. Too few bytes is EndOfFile with the cursor unmoved.
template <size_t N>
std::expected<uint64_t, ByteArrayError> ByteArrayStorage::read_number() {
    if (position_ > bytes_.size() || bytes_.size() - position_ < N)
        return std::unexpected(ByteArrayError::EndOfFile);
    const uint8_t* p = bytes_.data() + position_;
    uint64_t v = 0;
    if (endian_ == Endian::Big) {
        for (size_t i = 0; i < N; ++i) v = (v << 8) | p[i];
    } else {
        for (size_t i = N; i-- > 0;) v = (v << 8) | p[i];
    }
    position_ += N;
    return v;
}

// The mirror of read_number: for N = 2 the shifts are 8 then 0 in big endian, 0 then 8 in little
// endian. It goes through write_bytes, which handles growth and the cursor.
template <size_t N>
std::expected<void, ByteArrayError> ByteArrayStorage::write_number(uint64_t bits) {
    uint8_t b[N];
    for (size_t i = 0; i < N; ++i) {
        const size_t shift = 8 * (endian_ == Endian::Big ? N - 1 - i : i);
        b[i] = static_cast<uint8_t>(bits >> shift);
    }
    return write_bytes(std::span<const uint8_t>(b, N));
}

std::expected<uint8_t, ByteArrayError> ByteArrayStorage::read_u8() {
    auto r = read_number<1>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    return static_cast<uint8_t>(v);
}
std::expected<int8_t, ByteArrayError> ByteArrayStorage::read_i8() {
    auto r = read_number<1>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    // The cast to a signed type of the same width keeps the bits, so 0xFF becomes -1. The wider
    // signed readers work the same way.
    return static_cast<int8_t>(v);
}
std::expected<uint16_t, ByteArrayError> ByteArrayStorage::read_u16() {
    auto r = read_number<2>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    return static_cast<uint16_t>(v);
}
std::expected<int16_t, ByteArrayError> ByteArrayStorage::read_i16() {
    auto r = read_number<2>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    return static_cast<int16_t>(v);
}
std::expected<uint32_t, ByteArrayError> ByteArrayStorage::read_u32() {
    auto r = read_number<4>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    return static_cast<uint32_t>(v);
}
std::expected<int32_t, ByteArrayError> ByteArrayStorage::read_i32() {
    auto r = read_number<4>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    return static_cast<int32_t>(v);
}
std::expected<float, ByteArrayError> ByteArrayStorage::read_f32() {
    auto r = read_number<4>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    // Narrowed first because bit_cast needs types of equal size.
    return std::bit_cast<float>(static_cast<uint32_t>(v));
}
std::expected<double, ByteArrayError> ByteArrayStorage::read_f64() {
    auto r = read_number<8>();
    if (!r) return std::unexpected(r.error());
    const uint64_t v = *r;
    return std::bit_cast<double>(v);
}
std::expected<void, ByteArrayError> ByteArrayStorage::write_u8(uint8_t v) { return write_number<1>(v); }
std::expected<void, ByteArrayError> ByteArrayStorage::write_u16(uint16_t v) { return write_number<2>(v); }
std::expected<void, ByteArrayError> ByteArrayStorage::write_u32(uint32_t v) { return write_number<4>(v); }

std::expected<void, ByteArrayError> ByteArrayStorage::write_f32(double v) {
    // Rounds to the nearest single, ties to even; finite doubles beyond the single
    // range round to the largest single or to infinity as IEEE rounding does.
    float f;
    // Converting a finite double outside the float range is undefined in C++, so that case is
    // rounded by hand. NaN and the infinities take the plain cast below.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) {
        const double half_ulp = std::ldexp(1.0, 103);  // half the spacing of singles at FLT_MAX
        // The comparison includes equality because FLT_MAX has an odd last bit, so an exact tie
        // goes to the even neighbour, which is infinity.
        const bool to_infinity = std::fabs(v) >= static_cast<double>(FLT_MAX) + half_ulp;
        f = to_infinity ? INFINITY : FLT_MAX;
        if (v < 0) f = -f;
    } else {
        f = static_cast<float>(v);
    }
    return write_number<4>(std::bit_cast<uint32_t>(f));
}

std::expected<void, ByteArrayError> ByteArrayStorage::write_f64(double v) {
    return write_number<8>(std::bit_cast<uint64_t>(v));
}

// Writes all of data or nothing, so the count returned on success is the full length.
std::expected<size_t, std::string> ByteArrayStorage::write(std::span<const uint8_t> data) {
    if (!write_bytes(data)) return std::unexpected(std::string("Failed to write to ByteArrayStorage"));
    return data.size();
}

// ---------------------------------------------------------------------------
// Compression

ByteArrayBytes ByteArrayStorage::compress(CompressionAlgorithm algorithm) const {
    if (algorithm == CompressionAlgorithm::Lzma) return byte_array_codec::lzma_compress(bytes());
    auto r = byte_array_codec::deflate(bytes(), algorithm == CompressionAlgorithm::Deflate);
    // A failure is logged and gives an empty array. Even empty input deflates to a few bytes, so a
    // successful result is never empty.
    if (!r) {
        log()->warn("ByteArray.compress: {}", r.error());
        return {};
    }
    return std::move(*r);
}

std::optional<ByteArrayBytes> ByteArrayStorage::decompress(CompressionAlgorithm algorithm) const {
    // Too long and failed both end as nullopt here; decompress_limited keeps them apart.
    auto r = decompress_limited(algorithm, MAX_LENGTH);
    if (r.status != Decompressed::Status::Ok) return std::nullopt;
    return std::move(r.bytes);
}

Decompressed ByteArrayStorage::decompress_limited(CompressionAlgorithm algorithm, uint64_t limit) const {
    std::string error;
    Decompressed r =
        algorithm == CompressionAlgorithm::Lzma
            ? byte_array_codec::lzma_decompress(bytes(), limit, &error)
            : byte_array_codec::inflate(bytes(), algorithm == CompressionAlgorithm::Deflate, limit, &error);
    if (r.status == Decompressed::Status::Failed) log()->warn("ByteArray.decompress: {}", error);
    if (r.status == Decompressed::Status::TooLong)
        log()->warn("ByteArray.decompress: the decoded data is longer than {} bytes", limit);
    return r;
}

namespace byte_array_codec {

namespace {
constexpr size_t MIN_GROWTH = 64 * 1024;

Decompressed failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    // The default-made result stands for failure and carries no bytes.
    return Decompressed{};
}
Decompressed too_long() { return Decompressed{Decompressed::Status::TooLong, {}}; }
Decompressed ok(ByteArrayBytes bytes) { return Decompressed{Decompressed::Status::Ok, std::move(bytes)}; }

// The next output size: double, at least MIN_GROWTH more, never beyond `cap`.
size_t next_size(size_t now, size_t hint, uint64_t cap) {
    // Computed in 64 bits. The result exceeds now as long as now is below cap, which the decoding
    // loops rely on to advance: from 0 with a hint of 400 it is 65536, then 131072.
    uint64_t want = std::max<uint64_t>({uint64_t{now} * 2, uint64_t{now} + MIN_GROWTH, hint});
    return static_cast<size_t>(std::min<uint64_t>(want, cap));
}

// Frees zlib's state on every return path. The zeroed stream selects zlib's default allocator and
// makes the end call harmless when initialisation failed.
struct ZStream {
    z_stream s{};
    bool inflating;
    explicit ZStream(bool inf) : inflating(inf) {}
    ~ZStream() {
        if (inflating)
            inflateEnd(&s);
        else
            deflateEnd(&s);
    }
};
}  // namespace

std::expected<ByteArrayBytes, std::string> deflate(std::span<const uint8_t> in, bool raw) {
    ZStream z(false);
    // Negative window bits make zlib write bare deflate data; 15 adds the zlib header and
    // checksum.
    if (deflateInit2(&z.s, 9, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(std::string("deflate initialisation failed"));
    ByteArrayBytes out;
    // deflateBound covers the worst case for this stream's settings, so one Z_FINISH call is
    // enough and anything but Z_STREAM_END is an error. It has to follow the initialisation.
    if (!try_resize(out, deflateBound(&z.s, static_cast<uLong>(in.size()))))
        return std::unexpected(std::string("out of memory"));
    z.s.next_in = const_cast<Bytef*>(in.data());
    z.s.avail_in = static_cast<uInt>(in.size());
    z.s.next_out = out.data();
    z.s.avail_out = static_cast<uInt>(out.size());
    const int rc = ::deflate(&z.s, Z_FINISH);
    if (rc != Z_STREAM_END) return std::unexpected(std::string(z.s.msg ? z.s.msg : "deflate failed"));
    out.resize(z.s.total_out);
    return out;
}

// Decodes into a buffer that grows as needed: out.size() is the room, produced the part filled.
// Input that merely stops early still gives Ok with the bytes decoded so far, whereas corrupt data
// gives a failure without bytes.
Decompressed inflate(std::span<const uint8_t> in, bool raw, uint64_t limit, std::string* error) {
    ZStream z(true);
    if (inflateInit2(&z.s, raw ? -15 : 15) != Z_OK) return failed(error, "inflate initialisation failed");
    z.s.next_in = const_cast<Bytef*>(in.data());
    z.s.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    ByteArrayBytes out;
    size_t produced = 0;
    for (;;) {
        // True on the first pass as well, when both are 0, so a limit of 0 goes straight to the
        // probe.
        if (produced == out.size()) {
            if (produced >= limit) {
                // At the limit: the stream must not yield another byte.
                uint8_t probe;
                z.s.next_out = &probe;
                z.s.avail_out = 1;
                const int rc = ::inflate(&z.s, Z_NO_FLUSH);
                // The probe byte was filled, so the output exceeds the limit. With a limit of 10,
                // a stream of 10 bytes leaves the probe empty and succeeds, while one of 11 ends
                // here.
                if (z.s.avail_out == 0) return too_long();
                if (rc == Z_STREAM_END || rc == Z_BUF_ERROR || rc == Z_OK) break;
                return failed(error, z.s.msg ? z.s.msg : "corrupt deflate stream");
            }
            // The hint of four times the input saves early regrowth: 1 MB of input starts with 4
            // MB of room, if the limit allows it.
            if (!try_resize(out, next_size(produced, in.size() * 4, limit)))
                return failed(error, "out of memory");
        }
        z.s.next_out = out.data() + produced;
        // zlib counts room in 32 bits, so a larger buffer is offered in pieces; the drop in
        // avail_out tells how much was written.
        z.s.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT32_MAX));
        const uInt before = z.s.avail_out;
        const int rc = ::inflate(&z.s, Z_NO_FLUSH);
        produced += before - z.s.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        // The input ended before the stream did: what was decoded is the result.
        if (rc == Z_BUF_ERROR && z.s.avail_in == 0) break;
        // Input remains, so the call lacked output room; the next turn provides more.
        if (rc == Z_BUF_ERROR) continue;
        if (rc == Z_NEED_DICT) return failed(error, "deflate stream needs a preset dictionary");
        if (rc == Z_MEM_ERROR) return failed(error, "out of memory");
        return failed(
            error, z.s.msg ? fmt::format("corrupt deflate stream: {}", z.s.msg) : "corrupt deflate stream");
    }
    out.resize(produced);
    // Give back large slack only: shrinking copies the whole result.
    if (out.capacity() - produced > produced / 2) out.shrink_to_fit();
    return ok(std::move(out));
}

// ---------------------------------------------------------------------------
// LZMA: a literal-only encoder of the .lzma format.

namespace {

// Narrows the interval that starts at low_ and spans range_ with each bit, and emits its top bytes
// as they settle. A later addition to low_ can still carry into bytes already shifted out, so the
// last one waits in cache_, and cache_size_ counts it together with the 0xFF bytes after it.
class RangeEncoder {
public:
    explicit RangeEncoder(ByteArrayBytes& out) : out_(out) {}

    void bit(uint16_t& prob, unsigned b) {
        // prob is the chance of a 0 bit in units of 1/2048. At the start, with prob 1024, bound is
        // 0x1FFFFF * 1024 = 0x7FFFFC00, about half the range.
        const uint32_t bound = (range_ >> 11) * prob;
        if (b == 0) {
            range_ = bound;
            // Moves the estimate 1/32 of the way towards the bit seen: 1024 becomes 1056 after a 0
            // and 992 after a 1. The rounding keeps it between 31 and 2017, so neither bit value
            // ever gets an empty range.
            prob = static_cast<uint16_t>(prob + ((2048 - prob) >> 5));
        } else {
            low_ += bound;
            range_ -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> 5));
        }
        normalize();
    }
    // Codes the low count bits of value, highest first, each with even odds and no adaptive
    // probability.
    void direct_bits(uint32_t value, unsigned count) {
        while (count-- > 0) {
            range_ >>= 1;
            if ((value >> count) & 1) low_ += range_;
            normalize();
        }
    }
    void flush() {
        // Five shifts push out the waiting byte and the four bytes of low_.
        for (int i = 0; i < 5; ++i) shift_low();
    }

private:
    void normalize() {
        // Keeps the range at 2^24 or more, so that range_ >> 11 stays large enough for bound to be
        // non-zero.
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            shift_low();
        }
    }
    void shift_low() {
        // Bytes can go out once the top byte is not 0xFF, as no later carry can pass it, or when a
        // carry has just happened. Otherwise the 0xFF is only counted. A waiting 0x12 followed by
        // two 0xFF bytes leaves as 13 00 00 with a carry.
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t temp = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(temp + carry));
                temp = 0xFF;
            } while (--cache_size_ != 0);
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++cache_size_;
        // Drops the top byte, which is now in cache_ or counted as a waiting 0xFF.
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }

    ByteArrayBytes& out_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    // Starting at 1 with an empty cache makes the first output byte 0, as an LZMA stream requires.
    uint64_t cache_size_ = 1;
};

constexpr uint16_t PROB_INIT = 1024;

}  // namespace

// Each input byte becomes one is_match bit and eight literal bits. Repeats are not searched for,
// so size is saved only by the adaptive probabilities, which must be updated in the same order as
// a decoder does.
ByteArrayBytes lzma_compress(std::span<const uint8_t> in) {
    // lc = 3, lp = 0, pb = 2: the state never leaves 0, as every symbol is a literal.
    constexpr unsigned LC = 3, PB_MASK = 3;
    ByteArrayBytes out;
    out.reserve(13 + in.size() + in.size() / 64 + 16);
    // 0x5D is 93 = (pb * 5 + lp) * 9 + lc, so it must change together with LC and PB_MASK. Then
    // come the dictionary size, 0x00800000 (8 MiB), and eight 0xFF bytes for an unknown length,
    // which is why the end marker is written below.
    const uint8_t header[13] = {0x5D, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    out.insert(out.end(), header, header + 13);

    std::vector<uint16_t> is_match(16, PROB_INIT);  // state 0, by position state
    std::vector<uint16_t> literal(0x300u << LC, PROB_INIT);
    RangeEncoder rc(out);
    uint8_t prev = 0;
    for (size_t pos = 0; pos < in.size(); ++pos) {
        rc.bit(is_match[pos & PB_MASK], 0);
        // The top three bits of the previous byte choose one of eight tables of 0x300 entries:
        // after 0x61 it is table 3, at offset 0x900. The first byte uses table 0.
        uint16_t* probs = literal.data() + 0x300u * (prev >> (8 - LC));
        // The leading 1 makes each bit prefix a distinct tree index: for 0x61 the first bits 0, 1,
        // 1 lead from 1 to 2, 5 and 11.
        unsigned symbol = 1;
        const uint8_t byte = in[pos];
        for (int i = 7; i >= 0; --i) {
            const unsigned b = (byte >> i) & 1;
            rc.bit(probs[symbol], b);
            symbol = (symbol << 1) | b;
        }
        prev = byte;
    }
    // The end marker: a match (not a repeat) of length 2 at distance 0xFFFFFFFF.
    uint16_t is_rep = PROB_INIT, len_choice = PROB_INIT;
    std::vector<uint16_t> len_low(8, PROB_INIT);
    std::vector<uint16_t> pos_slot(64, PROB_INIT);
    std::vector<uint16_t> align(16, PROB_INIT);
    // The position state goes on from the last literal, so empty input writes the marker in state
    // 0.
    rc.bit(is_match[in.size() & PB_MASK], 1);
    rc.bit(is_rep, 0);
    rc.bit(len_choice, 0);
    unsigned m = 1;
    for (int i = 2; i >= 0; --i) {  // length 2: low coder value 0
        rc.bit(len_low[m], 0);
        m <<= 1;
    }
    m = 1;
    for (int i = 5; i >= 0; --i) {  // position slot 63
        rc.bit(pos_slot[m], 1);
        m = (m << 1) | 1;
    }
    // Slot 63: 30 footer bits of 0x3FFFFFFF, 26 direct and 4 through the aligned coder.
    rc.direct_bits(0x3FFFFFFu, 26);
    // Slot 63 stands for a base of 0xC0000000, and the 30 one bits bring it to 0xFFFFFFFF. The
    // aligned coder takes its bits lowest first, which makes no difference when all are 1.
    m = 1;
    for (int i = 0; i < 4; ++i) {
        rc.bit(align[m], 1);
        m = (m << 1) | 1;
    }
    rc.flush();
    return out;
}

// Reads the 13-byte header (properties, dictionary size, length), then decodes into a growing
// buffer. The stream may end at the declared length, at an end marker, or, with no declared
// length, where the input stops if the decoder permits that.
Decompressed lzma_decompress(std::span<const uint8_t> in, uint64_t limit, std::string* error) {
    if (in.size() < 13) return failed(error, "LZMA header too short");
    const uint8_t props_byte = in[0];
    // The properties byte packs lc below 9 with lp and pb below 5, so valid values stop at 9 * 5 *
    // 5 - 1 = 224.
    if (props_byte >= 225)
        return failed(error, fmt::format("LZMA header invalid properties: {}", props_byte));
    uint64_t unpacked = 0;
    // The length is little endian in bytes 5 to 12, so the loop begins with the highest byte.
    for (int i = 12; i >= 5; --i) unpacked = (unpacked << 8) | in[static_cast<size_t>(i)];
    const bool known = unpacked != UINT64_MAX;
    // A declared length above the limit is refused before anything is decoded.
    if (known && unpacked > limit) return too_long();

    LzmaDecoder dec;
    if (auto r = dec.init(in.data()); !r) return failed(error, r.error());
    std::span<const uint8_t> pending = in.subspan(13);
    const uint64_t target = known ? unpacked : limit;
    ByteArrayBytes out;
    for (;;) {
        // A declared length ends the decoding as soon as it is reached, so input left after it is
        // ignored; a length of 0 gives an empty result.
        if (known && dec.out_pos() == target) break;
        size_t room = out.size();
        if (dec.out_pos() == out.size()) {
            if (dec.out_pos() >= target) {
                // Unknown size at the limit: one more byte would be too many.
                room = out.size() + 1;
            } else {
                // The hint is capped at 16 MiB so that a large input doesn't by itself cause a
                // huge first allocation.
                room = next_size(out.size(), std::min<size_t>(pending.size() * 4, 1u << 24), target);
            }
            if (!try_resize(out, room)) return failed(error, "out of memory");
        }
        // The buffer address is passed anew each turn because growing may have moved it.
        auto step = dec.decode(out.data(), out.size(), out.size(), pending);
        if (!step) return failed(error, step.error());
        pending = pending.subspan(step->consumed);
        if (dec.out_pos() > target) return too_long();
        if (step->finished) {
            // The stream finished before its declared length was produced.
            if (known && dec.out_pos() != unpacked) return failed(error, "LZMA stream length mismatch");
            break;
        }
        // Stops a loop that would otherwise repeat the same step for ever.
        if (!step->progressed && step->consumed == 0 && !pending.empty())
            return failed(error, "LZMA decoder made no progress");
        // With room left and the input used up, the decoder has stopped for want of input.
        if (pending.empty() && (dec.out_pos() < out.size() || !step->progressed)) {
            // Only a stream without a declared length may end this way; with one, the missing
            // bytes make it truncated.
            if (!known && dec.may_end_without_marker()) break;
            return failed(error, "LZMA stream truncated");
        }
    }
    out.resize(dec.out_pos());
    out.shrink_to_fit();
    return ok(std::move(out));
}

}  // namespace byte_array_codec

}  // namespace vindle::common
