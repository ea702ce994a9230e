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

// A cursor over the byte code. Reads past the end fail with the unexpected-end
// I/O error and leave the cursor at the end.
struct ByteCodeReader {
    std::span<const uint8_t> bytes;
    size_t pos = 0;

    bool at_end() const { return pos >= bytes.size(); }
    std::expected<uint8_t, PixelBenderParsingError> read_u8();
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

}  // namespace vindle::pixel_bender
