/*
 * Serialises a movie header into the SWF byte layout and sends it to an Output, finishing partial
 * writes on the way. write_swf first builds the uncompressed body in a Writer, because the length
 * field in front of it counts uncompressed bytes, and then passes the body on plain or through
 * zlib or LZMA. The Writer gathers bits in bit_buf_ and moves them to its vector one byte at a
 * time. Errors come back as values, and bytes the Output has already taken stay there.
 */
#include "swf/write.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include <lzma.h>
#include <zlib.h>

namespace vindle::swf {

namespace {
constexpr IoError WRITE_ZERO{IoErrorKind::InvalidInput, "failed to write whole buffer"};
constexpr IoError EXCESSIVE_BITS{IoErrorKind::InvalidInput, "excessive value for bits written"};
constexpr IoError ZLIB_FAILED{IoErrorKind::InvalidInput, "zlib compression failed"};
constexpr IoError LZMA_FAILED{IoErrorKind::InvalidInput, "LZMA compression failed"};
constexpr size_t ZLIB_BUFFER = 32768;

Result<void> put(Output& out, std::span<const uint8_t> bytes) {
    if (auto r = write_all(out, bytes); !r) return std::unexpected(Error(r.error()));
    return {};
}

// Least significant byte first, as SWF stores its length fields: 15 goes out as 0F 00 00 00.
Result<void> put_u32(Output& out, uint32_t v) {
    const std::array<uint8_t, 4> b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return put(out, b);
}
}  // namespace

IoResult<void> write_all(Output& out, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = out.write(bytes);
        if (!n) return std::unexpected(n.error());
        // With input left, a count of zero would keep this loop running forever.
        if (*n == 0) return std::unexpected(WRITE_ZERO);
        bytes = bytes.subspan(std::min(*n, bytes.size()));
    }
    return {};
}

uint32_t count_sbits(int32_t v) {
    if (v == 0) return 0;
    if (v == -1) return 1;
    // Inverting a negative value exposes its significant bits, and 33 instead of 32 adds the sign
    // bit. 5 has 29 leading zeros and gives 4 (0101); -5 inverts to 4, which also has 29, and
    // gives 4 (1011).
    const uint32_t u = v > 0 ? static_cast<uint32_t>(v) : ~static_cast<uint32_t>(v);
    return 33 - static_cast<uint32_t>(std::countl_zero(u));
}

void Writer::write_ubits(uint32_t n, uint32_t v) {
    for (uint32_t i = n; i-- > 0;) {
        bit_buf_ = static_cast<uint8_t>((bit_buf_ << 1) | ((v >> i) & 1));
        if (++bit_count_ == 8) {
            out_.push_back(bit_buf_);
            bit_buf_ = 0;
            bit_count_ = 0;
        }
    }
}

void Writer::flush_bits() {
    if (bit_count_ == 0) return;
    // Pending bits sit at the low end, so they move to the top: 101 with a count of 3 shifts by 5
    // and becomes A0.
    out_.push_back(static_cast<uint8_t>(bit_buf_ << (8 - bit_count_)));
    bit_buf_ = 0;
    bit_count_ = 0;
}

IoResult<void> Writer::write_rectangle(const Rectangle<Twips>& r) {
    const uint32_t nbits = std::max({count_sbits(r.x_min.get()), count_sbits(r.x_max.get()),
                                     count_sbits(r.y_min.get()), count_sbits(r.y_max.get())});
    // The width itself is stored in 5 bits, which hold at most 31; INT32_MIN would need 32.
    if (nbits > 31) return std::unexpected(EXCESSIVE_BITS);
    write_ubits(5, nbits);
    write_sbits(nbits, r.x_min.get());
    write_sbits(nbits, r.x_max.get());
    write_sbits(nbits, r.y_min.get());
    write_sbits(nbits, r.y_max.get());
    flush_bits();
    return {};
}

Result<void> write_swf(const Header& header, Output& out) {
    static constexpr std::array<uint8_t, 2> END_TAG{0, 0};
    std::array<uint8_t, 4> head{0, 'W', 'S', header.version};
    switch (header.compression) {
        case Compression::None: head[0] = 'F'; break;
        case Compression::Zlib: head[0] = 'C'; break;
        case Compression::Lzma: head[0] = 'Z'; break;
    }
    VINDLE_TRY_VOID(put(out, head));

    Writer w(header.version);
    if (auto r = w.write_rectangle(header.stage_size); !r) return std::unexpected(Error(r.error()));
    w.write_u16(header.frame_rate);
    w.write_u16(header.num_frames);
    w.write_bytes(END_TAG);
    const std::vector<uint8_t>& body = w.output();

    // The 8 covers the magic, the version and this field. An all-zero stage gives a body of 1 + 2
    // + 2 + 2 = 7 bytes, so the field holds 15 whatever the compression.
    VINDLE_TRY_VOID(put_u32(out, static_cast<uint32_t>(body.size() + 8)));
    switch (header.compression) {
        case Compression::None: return put(out, body);
        case Compression::Zlib: return write_zlib_swf(out, body);
        case Compression::Lzma: return write_lzma_swf(out, body);
    }
    return {};
}

Result<void> write_zlib_swf(Output& out, std::span<const uint8_t> body) {
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) return std::unexpected(Error(ZLIB_FAILED));
    std::array<uint8_t, ZLIB_BUFFER> buf;
    Result<void> result;
    zs.next_in = const_cast<Bytef*>(body.data());
    size_t left = body.size();
    for (;;) {
        // zlib counts input in 32-bit units.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        zs.avail_in = chunk;
        // left never grows, so once a pass offers all remaining input, the later ones keep asking
        // for Z_FINISH, as zlib requires until Z_STREAM_END.
        const int flush = left == chunk ? Z_FINISH : Z_NO_FLUSH;
        zs.next_out = buf.data();
        zs.avail_out = static_cast<uInt>(buf.size());
        const int rc = deflate(&zs, flush);
        left -= chunk - zs.avail_in;
        if (rc == Z_STREAM_ERROR) {
            result = std::unexpected(Error(ZLIB_FAILED));
            break;
        }
        const size_t produced = buf.size() - zs.avail_out;
        if (auto r = put(out, std::span(buf.data(), produced)); !r) {
            result = r;
            break;
        }
        if (rc == Z_STREAM_END) break;
    }
    deflateEnd(&zs);
    return result;
}

Result<void> write_lzma_swf(Output& out, std::span<const uint8_t> body) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) return std::unexpected(Error(LZMA_FAILED));
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&strm, &options) != LZMA_OK) return std::unexpected(Error(LZMA_FAILED));
    std::vector<uint8_t> encoded(13 + body.size() + body.size() / 2 + 4096);
    strm.next_in = body.data();
    strm.avail_in = body.size();
    strm.next_out = encoded.data();
    strm.avail_out = encoded.size();
    lzma_ret rc;
    for (;;) {
        rc = lzma_code(&strm, LZMA_FINISH);
        if (rc != LZMA_OK) break;
        if (strm.avail_out == 0) {
            const size_t used = encoded.size();
            encoded.resize(used * 2);
            // resize may move the storage, so the pointer is taken again, at the old end where the
            // encoder stopped.
            strm.next_out = encoded.data() + used;
            strm.avail_out = encoded.size() - used;
        }
    }
    const size_t total = static_cast<size_t>(strm.total_out);
    lzma_end(&strm);
    // The encoder's output opens with 13 bytes: 5 of properties, then 8 of uncompressed size,
    // which the SWF layout leaves out. A total of 113 is stored as length 100, the 5 property
    // bytes and 100 data bytes.
    if (rc != LZMA_STREAM_END || total < 13) return std::unexpected(Error(LZMA_FAILED));
    VINDLE_TRY_VOID(put_u32(out, static_cast<uint32_t>(total - 13)));
    VINDLE_TRY_VOID(put(out, std::span(encoded.data(), 5)));
    return put(out, std::span(encoded.data() + 13, total - 13));
}

}  // namespace vindle::swf
