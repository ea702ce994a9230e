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
// As decode_macroblock, into `out` (whose content is unspecified on failure).
std::expected<void, Error> decode_macroblock_into(H263Reader& reader, const Picture& picture,
                                                  uint32_t effective_options, Macroblock& out);

// Reads one block into `out` (cleared first).
std::expected<void, Error> decode_block(H263Reader& reader, uint32_t decoder_options, const Picture& picture,
                                        uint32_t effective_options, MacroblockType mb_type, bool coded,
                                        Block& out);

// The coefficient code table and its escape value.
const VlcTable& tcoef_table();
inline constexpr int16_t TCOEF_ESCAPE = 0x7FFF;

// Reads one block as decode_block does, handing its parts to the caller instead
// of storing them: `on_dc(uint8_t)` for an intra DC, then `on_coef(const
// TCoefficient&)` for each coefficient in stream order. On error the position
// goes back to where the block began.
template <class OnDc, class OnCoef>
[[gnu::always_inline]] inline std::expected<void, Error> read_block(H263Reader& reader,
                                                                    uint32_t decoder_options,
                                                                    const Picture& picture,
                                                                    MacroblockType mb_type, bool coded,
                                                                    OnDc&& on_dc, OnCoef&& on_coef) {
    const size_t start = reader.position();
    auto fail = [&](Error e) -> std::expected<void, Error> {
        if (!reader.rewind_to(start)) return std::unexpected(Error::InternalDecoderError);
        return std::unexpected(e);
    };
    if (is_intra(mb_type)) {
        auto dc = reader.read_bits(8);
        if (!dc) return fail(dc.error());
        if (*dc == 0 || *dc == 128) return fail(Error::InvalidIntraDc);
        on_dc(static_cast<uint8_t>(*dc));
    }
    if (!coded) return {};
    const bool v1_escape =
        (decoder_options & DecoderOption::SORENSON_SPARK_BITSTREAM) && picture.version == uint8_t{1};
    const VlcTable& table = tcoef_table();
    for (;;) {
        auto code = reader.read_vlc(table);
        if (!code) return fail(code.error());
        if (*code == VLC_INVALID) return fail(Error::InvalidShortCoefficient);
        TCoefficient c;
        if (*code != TCOEF_ESCAPE) {
            const int level = *code & 0xF;
            c.level = static_cast<int16_t>((*code & 0x2000) ? -level : level);
            c.run = static_cast<uint8_t>((*code >> 4) & 0xFF);
            c.last = (*code >> 12) & 1;
            c.is_short = true;
        } else {
            unsigned level_bits = 8;
            if (v1_escape) {
                auto format = reader.read_bits(1);
                if (!format) return fail(format.error());
                level_bits = *format ? 11 : 7;
            }
            auto last_run = reader.read_bits(7);
            if (!last_run) return fail(last_run.error());
            auto level = reader.read_signed(level_bits);
            if (!level) return fail(level.error());
            if (*level == 0) return fail(Error::InvalidLongCoefficient);
            c.level = static_cast<int16_t>(*level);
            c.run = static_cast<uint8_t>(*last_run & 0x3F);
            c.last = (*last_run >> 6) != 0;
            c.is_short = false;
        }
        on_coef(c);
        if (c.last) return {};
    }
}

}  // namespace vindle::h263
