#pragma once
// The ABC file writer and the op encoder: `write_abc` turns an `AbcFile` into
// the bytes of a DoAbc tag's payload, `write_op` appends one instruction. Both
// use the shortest encoding of every integer, so a file the reader decoded
// from minimal encodings is written back byte for byte.
//
//     std::vector<uint8_t> bytes = write::write_abc(abc);
//     assert(read::Reader(bytes).read() == abc);

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "swf/avm2/op.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::swf::avm2::write {

class Writer {
public:
    std::vector<uint8_t>& output() { return out_; }
    const std::vector<uint8_t>& output() const { return out_; }

    void write_u8(uint8_t v) { out_.push_back(v); }
    void write_u16(uint16_t v) {
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Seven bits a byte, least significant first, as few bytes as the value needs.
    void write_u30(uint32_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<uint8_t>(v));
    }
    // The two's-complement bits as a u30 (a negative number takes five bytes).
    void write_i32(int32_t v) { write_u30(static_cast<uint32_t>(v)); }
    // Three little-endian bytes; the value must fit 24 bits signed.
    void write_i24(int32_t v) {
        auto u = static_cast<uint32_t>(v);
        out_.push_back(static_cast<uint8_t>(u));
        out_.push_back(static_cast<uint8_t>(u >> 8));
        out_.push_back(static_cast<uint8_t>(u >> 16));
    }
    void write_f64(double d);
    void write_string(std::string_view s) {
        write_u30(static_cast<uint32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void write_bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

private:
    std::vector<uint8_t> out_;
};

// The whole file. Method bodies are written in the order of `method_bodies`
// with their code as it is; `Method::body` (a link the reader fills in) is not
// written.
std::vector<uint8_t> write_abc(const AbcFile& abc);
void write_abc(Writer& w, const AbcFile& abc);

// One instruction: getlocal and setlocal of registers 0 to 3 take their
// one-byte forms; pushshort writes its value sign-extended from 16 bits.
void write_op(Writer& w, const Op& op);

// The encoded length of an op.
size_t op_length(const Op& op);

}  // namespace vindle::swf::avm2::write
