#pragma once
// Big-endian byte reading and writing shared by the AMF codecs (internal).

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "lso/value.hpp"

namespace vindle::lso::detail {

// A read position over the input; failures carry the bytes left at that point.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;

    explicit Cursor(std::span<const uint8_t> in) : p(in.data()), end(in.data() + in.size()) {}
    size_t left() const { return static_cast<size_t>(end - p); }
    std::span<const uint8_t> rest() const { return {p, left()}; }
    errors::Error fail(errors::ParseFailure f) const { return errors::Error::parse(left(), f); }
    errors::Error eof() const { return fail(errors::ParseFailure::EndOfInput); }

    uint8_t u8() { return *p++; }
    uint16_t u16() {
        uint16_t v = static_cast<uint16_t>((p[0] << 8) | p[1]);
        p += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        p += 4;
        return v;
    }
    double f64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
        p += 8;
        return std::bit_cast<double>(v);
    }
};

// Strict UTF-8 check of strings read from AMF data.
inline bool valid_utf8(std::string_view s) { return is_valid_utf8(s); }

inline void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// Appends n bytes through one resize and a copy (cheaper than a range insert).
inline void put_raw(std::vector<uint8_t>& out, const void* data, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    if (n) std::memcpy(out.data() + at, data, n);
}
inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    put_raw(out, b, 4);
}
inline void put_f64(std::vector<uint8_t>& out, double d) {
    uint64_t v = std::bit_cast<uint64_t>(d);
    uint8_t b[8];
    for (int i = 7; i >= 0; --i) {
        b[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
    put_raw(out, b, 8);
}
inline void put_bytes(std::vector<uint8_t>& out, std::string_view s) { put_raw(out, s.data(), s.size()); }

// Counts nesting while reading or writing one container.
struct DepthGuard {
    unsigned& depth;
    explicit DepthGuard(unsigned& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool too_deep() const { return depth > MAX_DEPTH; }
};

}  // namespace vindle::lso::detail
