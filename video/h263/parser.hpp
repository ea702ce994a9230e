#pragma once
// Picture, macroblock and block layers of H.263 and Sorenson Spark.

#include <expected>
#include <optional>

#include "video/h263/reader.hpp"
#include "video/h263/types.hpp"

namespace vindle::h263 {

// Reads one picture header; nothing when the position is not at a picture start.
std::expected<std::optional<Picture>, Error> decode_picture(H263Reader& reader, uint32_t decoder_options,
                                                            const Picture* previous_picture);

std::expected<Macroblock, Error> decode_macroblock(H263Reader& reader, const Picture& picture,
                                                   uint32_t effective_options);

// Reads one block into `out` (cleared first).
std::expected<void, Error> decode_block(H263Reader& reader, uint32_t decoder_options, const Picture& picture,
                                        uint32_t effective_options, MacroblockType mb_type, bool coded,
                                        Block& out);

}  // namespace vindle::h263
