#pragma once
// The byte cursor every FLV read goes through: the bytes available so far and a
// read position, which may lie beyond their end (a skipped tag body that has not
// arrived yet). Multi-byte integers are big-endian.

#include <cstdint>
#include <expected>
#include <limits>
#include <span>

#include "flv/error.hpp"

namespace vindle::flv {

struct Cursor {
    std::span<const uint8_t> data;
    uint64_t pos = 0;

    explicit Cursor(std::span<const uint8_t> bytes, uint64_t position = 0) : data(bytes), pos(position) {}

    // Bytes available from the position (0 when it lies at or beyond the end).
    uint64_t available() const { return pos >= data.size() ? 0 : data.size() - pos; }

    // Checks that the position can be expressed as a signed 64-bit offset.
    std::expected<void, Error> check_position() const {
        if (pos > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::unexpected(
                Error::io("invalid input parameter", "invalid seek to an overflowing position"));
        return {};
    }

    std::expected<std::span<const uint8_t>, Error> take(uint64_t n) {
        if (auto ok = check_position(); !ok) return std::unexpected(ok.error());
        if (available() < n) return std::unexpected(Error::of(ErrorKind::EndOfData));
        auto out = data.subspan(static_cast<size_t>(pos), static_cast<size_t>(n));
        pos += n;
        return out;
    }

    std::expected<uint64_t, Error> read_be(unsigned width) {
        auto bytes = take(width);
        if (!bytes) return std::unexpected(bytes.error());
        uint64_t v = 0;
        for (uint8_t b : *bytes) v = (v << 8) | b;
        return v;
    }
    std::expected<uint8_t, Error> u8() {
        auto v = read_be(1);
        if (!v) return std::unexpected(v.error());
        return static_cast<uint8_t>(*v);
    }
    std::expected<uint16_t, Error> u16() {
        auto v = read_be(2);
        if (!v) return std::unexpected(v.error());
        return static_cast<uint16_t>(*v);
    }
    std::expected<uint32_t, Error> u24() {
        auto v = read_be(3);
        if (!v) return std::unexpected(v.error());
        return static_cast<uint32_t>(*v);
    }
    std::expected<uint32_t, Error> u32() {
        auto v = read_be(4);
        if (!v) return std::unexpected(v.error());
        return static_cast<uint32_t>(*v);
    }

    // Moves the position to base + n, or fails when that overflows 64 bits.
    std::expected<void, Error> seek(uint64_t base, uint64_t n) {
        uint64_t to;
        if (__builtin_add_overflow(base, n, &to))
            return std::unexpected(Error::of(ErrorKind::OffsetTooLarge));
        pos = to;
        return {};
    }
};

}  // namespace vindle::flv
