#pragma once
// CPU decoding of the block-compressed texture formats BC1 (DXT1) and BC3
// (DXT5), for devices that cannot sample them and for textures kept as RGBA.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vindle::render {

enum class BlockFormat : uint8_t {
    Bc1,  // 8 bytes a 4x4 block: two RGB565 colours and 2-bit indices
    Bc3,  // 16 bytes a block: an interpolated alpha block, then a BC1 colour block
};

// Bytes of the blocks covering width x height texels (partial blocks at the
// right and bottom edges count whole).
uint64_t block_bytes(BlockFormat format, uint32_t width, uint32_t height);

// The width x height texels as RGBA, 4 bytes each, rows top-down; none when
// `blocks` holds fewer bytes than `block_bytes` (bytes past them are ignored).
std::optional<std::vector<uint8_t>> decode_blocks(BlockFormat format, std::span<const uint8_t> blocks,
                                                  uint32_t width, uint32_t height);

// The parts of an ATF texture file that uploads use: its header and the first
// level of its first face in the DXT form (the other platforms' forms, levels
// and faces are not read).
struct AtfTexture {
    enum class Kind : uint8_t {
        Rgb,              // 0: not block compressed
        Rgba,             // 1
        Compressed,       // 2, 3, 12: DXT1 (BC1) among others
        CompressedAlpha,  // 4, 5, 13: DXT5 (BC3) among others
    };
    Kind kind = Kind::Rgb;
    uint8_t format = 0;  // the file's format number
    bool cube = false;
    uint32_t width = 0, height = 0;
    uint8_t levels = 0;
    std::span<const uint8_t> dxt;  // the first level's DXT blocks (compressed kinds)
};

// Reads an ATF file: "ATF", then either a 24-bit big-endian length (the first
// layout) or three reserved bytes, 0xFF, a version byte and a 32-bit big-endian
// length (the later one); a format byte (bit 7: a cube), log2 width, log2
// height and the level count. The data of each level starts with its DXT form,
// a length (24-bit in the first layout, 32-bit in the later, big-endian)
// followed by that many bytes. An error text for anything malformed.
std::optional<AtfTexture> parse_atf(std::span<const uint8_t> file, std::string* error = nullptr);

}  // namespace vindle::render
