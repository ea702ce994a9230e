#pragma once
// The H.263 bit reader over one encoded frame: most significant bit first,
// transactions that put the position back when a step fails, look-ahead, and
// variable-length code tables.

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "video/h263/types.hpp"

namespace vindle::h263 {

// A variable-length code table, decoded through a lookup of `bits` bits. Each
// entry holds the value and the code length; an invalid code has the value
// VLC_INVALID and, as length, the depth at which the code tree has no branch.
inline constexpr int16_t VLC_INVALID = INT16_MIN;
struct VlcEntry {
    int16_t value = VLC_INVALID;
    uint8_t len = 0;
};
struct VlcCode {
    const char* code;  // '0'/'1' characters
    int16_t value;
};
struct VlcTable {
    uint8_t bits = 0;
    std::vector<VlcEntry> lut;
    // The first FIRST_BITS bits alone: the entry when they decide the code,
    // else length 0 (look the full `lut` up). Keeps common short codes in a
    // small, cache-resident table.
    static constexpr uint8_t FIRST_BITS = 9;
    std::vector<VlcEntry> first;
    static VlcTable build(std::span<const VlcCode> codes);
};

class H263Reader {
public:
    explicit H263Reader(std::span<const uint8_t> data) : data_(data), total_bits_(data.size() * 8) {}

    size_t position() const { return pos_; }
    size_t remaining_bits() const { return total_bits_ - pos_; }

    // The next n bits (n <= 32) as an unsigned number, advancing.
    std::expected<uint32_t, Error> read_bits(unsigned n) {
        if (n > remaining_bits()) return std::unexpected(Error::UnhandledIoError);
        const uint32_t v = peek_padded(n);
        pos_ += n;
        return v;
    }
    std::expected<uint32_t, Error> peek_bits(unsigned n) const {
        if (n > remaining_bits()) return std::unexpected(Error::UnhandledIoError);
        return peek_padded(n);
    }
    // An n-bit two's complement field, sign-extended from its top bit.
    std::expected<int32_t, Error> read_signed(unsigned n) {
        auto v = read_bits(n);
        if (!v) return std::unexpected(v.error());
        const uint32_t sign = 1u << (n - 1);
        return static_cast<int32_t>((*v ^ sign)) - static_cast<int32_t>(sign);
    }
    std::expected<bool, Error> read_bit() {
        if (pos_ >= total_bits_) return std::unexpected(Error::UnhandledIoError);
        const bool b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    void skip_bits(size_t n) { pos_ += n; }

    // Walks a code table; gives the value (VLC_INVALID for an unused code).
    [[gnu::always_inline]] std::expected<int16_t, Error> read_vlc(const VlcTable& table) {
        VlcEntry e;
        if (table.bits > VlcTable::FIRST_BITS) {
            const uint32_t peek = peek_padded(table.bits);
            e = table.first[peek >> (table.bits - VlcTable::FIRST_BITS)];
            if (e.len == 0) e = table.lut[peek];
        } else {
            e = table.lut[peek_padded(table.bits)];
        }
        if (e.len > remaining_bits()) return std::unexpected(Error::UnhandledIoError);
        pos_ += e.len;
        return e.value;
    }

    // One motion vector difference component in the reversible code of Annex D.
    std::expected<int16_t, Error> read_umv();

    // Runs `step` (a function of the reader giving std::expected); on error the
    // position goes back to where the step began.
    template <class F>
    auto with_transaction(F&& step) -> std::invoke_result_t<F&, H263Reader&> {
        const size_t saved = pos_;
        auto r = step(*this);
        if (!r) {
            if (!rewind(saved)) return std::unexpected(Error::InternalDecoderError);
        }
        return r;
    }
    // As with_transaction, and also rewinds when the step finds nothing
    // (a std::expected<std::optional<T>, Error> holding nullopt).
    template <class F>
    auto with_transaction_union(F&& step) -> std::invoke_result_t<F&, H263Reader&> {
        const size_t saved = pos_;
        auto r = step(*this);
        if (!r || !r->has_value()) {
            if (!rewind(saved)) return std::unexpected(Error::InternalDecoderError);
        }
        return r;
    }
    // Runs `step` and always puts the position back.
    template <class F>
    auto with_lookahead(F&& step) -> std::invoke_result_t<F&, H263Reader&> {
        const size_t saved = pos_;
        auto r = step(*this);
        if (!rewind(saved)) return std::unexpected(Error::InternalDecoderError);
        return r;
    }

    // Puts the position back to `saved`; false when it lies before the commit point.
    bool rewind_to(size_t saved) { return rewind(saved); }

    // Positions before the current whole byte can no longer be rewound to.
    void commit() { committed_ = pos_ & ~size_t{7}; }

    // Bits to skip before a start code (0000 0000 0000 0000 1), searched up to
    // the next byte boundary; nothing when there is none. The position is kept.
    std::expected<std::optional<size_t>, Error> recognize_start_code() const;

private:
    bool rewind(size_t saved) {
        if (saved < committed_) return false;
        pos_ = saved;
        return true;
    }
    // Up to 32 bits at the position, zero bits past the end of the data.
    [[gnu::always_inline]] uint32_t peek_padded(unsigned n) const {
        if (n == 0) return 0;
        const size_t byte = pos_ >> 3;
        uint64_t acc = 0;
        if (byte + 8 <= data_.size()) {
            std::memcpy(&acc, data_.data() + byte, 8);
            acc = __builtin_bswap64(acc);  // big-endian bit order
        } else {
            for (size_t i = 0; i < 8; ++i) acc = (acc << 8) | (byte + i < data_.size() ? data_[byte + i] : 0);
        }
        acc <<= (pos_ & 7);
        return static_cast<uint32_t>(acc >> (64 - n));
    }

    std::span<const uint8_t> data_;
    size_t total_bits_;
    size_t pos_ = 0;
    size_t committed_ = 0;
};

}  // namespace vindle::h263
