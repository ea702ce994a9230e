#pragma once
// VP6 entropy decoding: the binary arithmetic decoder, the plain bit reader and
// Huffman tables built from node probabilities.

#include <cstdint>
#include <expected>
#include <span>

namespace vindle::vp6 {

// The one error type of the VP6 decoder.
enum class DecoderError : uint8_t {
    NoFrame,
    AllocError,
    TryAgain,
    InvalidData,
    ChecksumError,
    ShortData,
    MissingReference,
    NotImplemented,
    Bug,
};
const char* debug_name(DecoderError e);

// Test hook: when set on a BoolCoder, every decision is chosen by it instead of
// being decoded (the test stream writer records the choices and encodes them).
class BoolChooser {
public:
    virtual ~BoolChooser() = default;
    virtual bool choose(uint8_t prob_of_zero) = 0;
};

class BoolCoder {
public:
    static std::expected<BoolCoder, DecoderError> create(std::span<const uint8_t> src) {
        if (src.size() < 4) return std::unexpected(DecoderError::ShortData);
        BoolCoder bc;
        bc.src_ = src;
        bc.value_ = 0;
        bc.count_ = -8;
        bc.fill();
        return bc;
    }
    bool read_prob(uint8_t p) {
        if (chooser_) [[unlikely]]
            return chooser_->choose(p);
        const int shift = range_ >= 128 ? 0 : __builtin_clz(range_) - 24;
        range_ <<= shift;
        value_ <<= shift;
        count_ -= shift;
        if (count_ < 0) fill();
        const uint32_t split = 1 + (((range_ - 1) * p) >> 8);
        const uint64_t big_split = uint64_t{split} << 56;
        if (value_ < big_split) {
            range_ = split;
            return false;
        }
        range_ -= split;
        value_ -= big_split;
        return true;
    }
    bool read_bool() { return read_prob(128); }
    uint32_t read_bits(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 1) | (read_prob(128) ? 1u : 0u);
        return v;
    }
    uint8_t read_probability() {
        const uint32_t v = read_bits(7);
        return v == 0 ? 1 : static_cast<uint8_t>(v * 2);
    }
    // Drops the next n whole bytes of a coder that has decoded nothing yet.
    void skip_bytes(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            value_ <<= 8;
            count_ -= 8;
            if (count_ < 0) fill();
        }
    }
    void set_chooser(BoolChooser* c) { chooser_ = c; }
    // For tests: the top 32 bits of the window, the range, and the bits held
    // below the top byte within those 32, less 16 (8 for a fresh coder).
    uint32_t value() const { return static_cast<uint32_t>(value_ >> 32); }
    uint32_t range() const { return range_; }
    int32_t bits() const { return (count_ < 24 ? count_ : 24) - 16; }

private:
    BoolCoder() = default;
    // The window holds the coded bits most significant first: the top byte is
    // compared with the split, `count_` more bits follow it. Bytes past the end
    // of the data read as zero.
    void fill() {
        while (count_ <= 48) {
            const uint64_t byte = pos_ < src_.size() ? src_[pos_] : 0;
            ++pos_;
            value_ |= byte << (48 - count_);
            count_ += 8;
        }
    }

    std::span<const uint8_t> src_;
    size_t pos_ = 0;
    uint64_t value_ = 0;
    uint32_t range_ = 255;
    int32_t count_ = 0;
    BoolChooser* chooser_ = nullptr;
};

struct VP6Huff {
    uint16_t codes[12] = {};
    uint8_t bits[12] = {};
    // Builds the code of `n` symbols (n <= 12) from their weights.
    void build(const uint8_t* weights, size_t n);
    size_t count = 0;
};

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> src) : src_(src) {}

    std::expected<uint32_t, DecoderError> read(unsigned n) {
        if (n == 0) return 0u;
        if (bits_ < n) refill();
        if (bits_ < n) return std::unexpected(DecoderError::ShortData);
        const uint32_t v = static_cast<uint32_t>(cache_ >> (64 - n));
        cache_ <<= n;
        bits_ -= n;
        return v;
    }
    std::expected<bool, DecoderError> read_bool() {
        auto r = read(1);
        if (!r) return std::unexpected(r.error());
        return *r != 0;
    }
    size_t tell() const { return pos_ * 8 - bits_; }
    std::expected<uint8_t, DecoderError> read_huff(const VP6Huff& table) {
        if (bits_ < 16) refill();
        const uint32_t peek = static_cast<uint32_t>(cache_ >> 48);
        for (size_t s = 0; s < table.count; ++s) {
            const unsigned len = table.bits[s];
            if ((peek >> (16 - len)) == table.codes[s]) {
                if (len > bits_) return std::unexpected(DecoderError::ShortData);
                cache_ <<= len;
                bits_ -= len;
                return static_cast<uint8_t>(s);
            }
        }
        return std::unexpected(DecoderError::InvalidData);
    }

private:
    void refill() {
        while (bits_ <= 32 && pos_ + 4 <= src_.size()) {
            const uint64_t w = uint64_t{src_[pos_]} << 24 | uint64_t{src_[pos_ + 1]} << 16 |
                               uint64_t{src_[pos_ + 2]} << 8 | src_[pos_ + 3];
            cache_ |= w << (32 - bits_);
            bits_ += 32;
            pos_ += 4;
        }
        while (bits_ <= 56 && pos_ < src_.size()) {
            cache_ |= uint64_t{src_[pos_]} << (56 - bits_);
            bits_ += 8;
            ++pos_;
        }
    }
    std::span<const uint8_t> src_;
    size_t pos_ = 0;
    uint64_t cache_ = 0;
    unsigned bits_ = 0;
};

}  // namespace vindle::vp6
