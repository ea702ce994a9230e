#pragma once
// The pieces the byte-code reader of a Pixel Bender kernel builds the shader
// model with: decoding a destination register, reading a NUL-terminated string
// and giving pending metadata records to their owner.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "render/pixel_bender/shader.hpp"

namespace vindle::pixel_bender {

// The records of a kernel's byte code, each led by its opcode byte. Register
// fields, lengths and the version are little-endian; constants and metadata
// values are big-endian.
//   Version 0xA5      i32 version
//   Name 0xA4         u16 length, that many bytes of UTF-8
//   PBJMeta1/2 0xA0/2 u8 type, key (NUL-terminated), value: n f32 (float kinds),
//                     n i16 (int and bool kinds) or a NUL-terminated string
//   PBJParam 0xA1     u8 qualifier, u8 type, u16 register, u8 write mask, name
//   PBJParamTexture   u8 index, u8 channels, name
//   instructions      8 bytes: opcode, u16 destination, u8 mask, u16 source,
//                     u8 swizzle, u8 extra. The mask holds the write mask in
//                     bits 4-7, the matrix size in bits 2-3 (0 none, 1 2x2,
//                     2 3x3, 3 4x4) and the source channel count less one in
//                     bits 0-1; the swizzle names source channel i in bits
//                     7-2i and 6-2i (0 R ... 3 A). The extra byte is the
//                     texture index of SampleNearest/SampleLinear.
//   LoadIntOrFloat    opcode, u16 destination, u8 mask, 32-bit constant (an
//                     i32 for an int destination, else an f32)
//   Select            16 bytes: opcode, u16 destination, u8 mask, u16 source 1,
//                     u8 swizzle 1, 0, u16 condition, u8 swizzle, 0, u16
//                     source 2, u8 swizzle 2, 0; each source one channel
//   If                opcode, 3 unused bytes, u16 condition, u8 swizzle, 0
//   Nop, Else, EndIf  opcode and 7 unused bytes

// A cursor over the byte code. Reads past the end fail with the unexpected-end
// I/O error and leave the cursor at the end.
struct ByteCodeReader {
    std::span<const uint8_t> bytes;
    size_t pos = 0;

    bool at_end() const { return pos >= bytes.size(); }
    std::expected<uint8_t, PixelBenderParsingError> read_u8();
    std::expected<uint16_t, PixelBenderParsingError> read_u16_le();
    std::expected<uint32_t, PixelBenderParsingError> read_u32_le();
    std::expected<uint32_t, PixelBenderParsingError> read_u32_be();
    std::expected<uint16_t, PixelBenderParsingError> read_u16_be();
};

// A destination register field (bit 15: Int register, bits 0-14: index) with its
// write mask (bit 3 red ... bit 0 alpha; higher bits ignored).
PixelBenderReg read_dst_reg(uint16_t reg, uint8_t mask);

// A NUL-terminated string, each byte one Latin-1 character, stored as UTF-8. The
// reader is left just behind the NUL.
std::expected<std::string, PixelBenderParsingError> read_string(ByteCodeReader& reader);

// Moves the pending metadata to its owner: the shader before any parameter, else
// the last parameter. Records after a texture parameter have no owner and are
// dropped with a warning. `pending` is left empty.
void apply_metadata(PixelBenderShader& shader, std::vector<PixelBenderMetadata>& pending);

// Reads the whole byte code, record by record, into a shader. Fails at the
// first error; a shader without an output parameter is refused.
std::expected<PixelBenderShader, PixelBenderParsingError> parse_shader(std::span<const uint8_t> bytes);

// The number of values a type carries (16 for TFloat4x4, 1 for TString).
size_t type_value_count(PixelBenderTypeOpcode type);
bool is_float_type(PixelBenderTypeOpcode type);  // TFloat to TFloat4x4

}  // namespace vindle::pixel_bender
