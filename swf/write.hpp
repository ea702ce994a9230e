#pragma once
// Writing SWF files: `write_swf` writes the file header and the movie header
// followed by an empty tag list (one End tag), uncompressed ("FWS"), as one zlib
// stream ("CWS") or in the SWF LZMA layout ("ZWS"). A caller that wants a movie's
// tags writes them over that End tag itself. `Writer` is the bit-level writer of
// the RECT record.
//
//     VecOutput out;
//     write_swf(Header{Compression::None, 10, stage, 24 << 8, 1}, out);

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "swf/error.hpp"
#include "swf/read.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

// Where written bytes go: a stream write, as a script byte array offers.
class Output {
public:
    virtual ~Output() = default;
    // Writes some of `bytes` (possibly fewer, never more) and gives the count, or
    // an I/O error. (Our outputs write to memory: no write is ever interrupted.)
    virtual IoResult<size_t> write(std::span<const uint8_t> bytes) = 0;
};

// Writes every byte: a partial write is continued with the rest; a write that
// accepts no bytes fails with "failed to write whole buffer".
IoResult<void> write_all(Output& out, std::span<const uint8_t> bytes);

// An Output into a growing vector (tests, and callers that collect the bytes first).
class VecOutput final : public Output {
public:
    IoResult<size_t> write(std::span<const uint8_t> bytes) override {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    std::vector<uint8_t> data;
};

// The part of a movie's header that the file format holds.
struct Header {
    Compression compression = Compression::None;
    uint8_t version = 0;
    Rectangle<Twips> stage_size{};
    uint16_t frame_rate = 0;  // 8.8 fixed point
    uint16_t num_frames = 0;
};

// A bit-level writer into an owned byte vector: bits are written most
// significant first; flushing pads the current byte with zero bits.
class Writer {
public:
    explicit Writer(uint8_t version) : version_(version) {}
    uint8_t version() const { return version_; }
    std::vector<uint8_t>& output() { return out_; }

    void write_u8(uint8_t v) {
        flush_bits();
        out_.push_back(v);
    }
    void write_u16(uint16_t v) {
        flush_bits();
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void write_bytes(std::span<const uint8_t> b) {
        flush_bits();
        out_.insert(out_.end(), b.begin(), b.end());
    }
    // The low `n` bits of `v` (n <= 32).
    void write_ubits(uint32_t n, uint32_t v);
    void write_sbits(uint32_t n, int32_t v) { write_ubits(n, static_cast<uint32_t>(v)); }
    void flush_bits();

    // A RECT record; a coordinate that needs more than 31 bits fails with
    // "excessive value for bits written" before anything is written.
    IoResult<void> write_rectangle(const Rectangle<Twips>& r);

private:
    std::vector<uint8_t> out_;
    uint8_t version_;
    uint8_t bit_buf_ = 0;
    uint8_t bit_count_ = 0;  // bits used in bit_buf_
};

// The signed width of a value in a SB field: 0 for 0, 1 for -1, else 33 minus the
// leading zeros of v (of ~v when negative).
uint32_t count_sbits(int32_t v);

// Writes the header and an empty tag list with the header's compression.
Result<void> write_swf(const Header& header, Output& out);
// One zlib stream (level 9) of `body`.
Result<void> write_zlib_swf(Output& out, std::span<const uint8_t> body);
// The SWF LZMA layout of `body`: compressed length, 5 property bytes (0x5D, 8 MiB
// dictionary), the range-coded data.
Result<void> write_lzma_swf(Output& out, std::span<const uint8_t> body);

}  // namespace vindle::swf
