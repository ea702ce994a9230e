#pragma once
// The ABC file reader and the op decoder.
//
// `Reader(bytes).read()` reads one whole ABC file (the bytes of a DoAbc or
// DoAbc2 tag) into an `AbcFile`, or gives the first structural error: counts,
// lengths, kind bytes and the links from method bodies to methods are checked;
// pool indices, versions, UTF-8 and bytes after the last body are not.
// `read_op` decodes one instruction of a method body's code.
//
// Lists grow while their elements are read and byte strings are allocated only
// once their length has been checked against the input, so a hostile count
// fails with "Unexpected end of bytecode" instead of allocating.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "swf/avm2/error.hpp"
#include "swf/avm2/op.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::swf::avm2::read {

template <typename T>
using Result = std::expected<T, AbcParseError>;

// A view over the bytes not yet read; every read advances it.
class Reader {
public:
    Reader() = default;
    explicit Reader(std::span<const uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    // The bytes not yet read.
    std::span<const uint8_t> get_ref() const { return {p_, static_cast<size_t>(end_ - p_)}; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    bool empty() const { return p_ == end_; }

    // Reads the whole file. Nothing partial is returned; after an error the
    // reader's position is not meaningful.
    Result<AbcFile> read();

    // The integer encodings shared with the op decoder. On a short input they
    // fail with `UnexpectedEof`.
    Result<uint8_t> read_u8() {
        if (p_ == end_) return eof();
        return *p_++;
    }
    Result<uint16_t> read_u16();
    // Up to five bytes of 7-bit groups, least significant first; the fifth byte
    // lands shifted by 28 (its high bits are lost) and ends the value whatever
    // its top bit says. Any 32-bit value can come out, not only 30-bit ones.
    Result<uint32_t> read_u30() {
        // Most values fit in one byte.
        if (p_ != end_ && *p_ < 0x80) return *p_++;
        return read_u30_long();
    }
    template <typename T>
    Result<Index<T>> read_index() {
        auto v = read_u30();
        if (!v) return std::unexpected(v.error());
        return Index<T>{*v};
    }
    // The integer pool's encoding: the u30 bytes and result read as two's
    // complement (a short encoding is not sign-extended: 7F is 127).
    Result<int32_t> read_i32() {
        auto v = read_u30();
        if (!v) return std::unexpected(v.error());
        return static_cast<int32_t>(*v);
    }
    // Three little-endian bytes, the third sign-extended.
    Result<int32_t> read_i24();
    Result<double> read_f64();

private:
    friend Result<Op> read_op(Reader& r);

    static std::unexpected<AbcParseError> eof() { return std::unexpected(AbcParseError{UnexpectedEof{}}); }
    Result<uint32_t> read_u30_long();
    Result<std::string> read_string();
    Result<Namespace> read_namespace();
    Result<NamespaceSet> read_namespace_set();
    Result<Multiname> read_multiname();
    Result<Method> read_method();
    Result<Metadata> read_metadata_entry();
    Result<Instance> read_instance();
    Result<Class> read_class();
    Result<Script> read_script();
    Result<MethodBody> read_method_body();
    Result<Exception> read_exception();
    Result<Trait> read_trait();
    Result<std::vector<Trait>> read_traits();
    Result<std::optional<DefaultValue>> read_optional_value();
    Result<ConstantPool> read_constant_pool();

    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// Decodes the instruction at the reader's position and advances past it. A
// caller decodes a body by calling it until the reader is empty; an
// instruction's byte position is how far the reader has advanced. Fails with
// `UnexpectedEof` when the code ends inside an instruction (or no byte is left)
// and with `IllegalOpcode` for an unassigned byte (which has been consumed).
Result<Op> read_op(Reader& r);

}  // namespace vindle::swf::avm2::read
