/*
 * Turns the bits of an H.263 or Sorenson Spark stream into picture headers, macroblock headers and
 * block coefficients, and supplies the variable-length code tables they need. decode_picture comes
 * first: it finds the start code and hands over to one of two header parsers, and the Picture it
 * yields then steers decode_macroblock and decode_block, which take it as an argument. Failures
 * travel up as Error values in std::expected, and the decode functions group their reads in reader
 * transactions. The code tables are the one piece of shared state; they are built on first use and
 * constant from then on. The end of the file holds small helpers for error texts, picture sizes
 * and option masks.
 */
#include "video/h263/parser.hpp"

#include <fmt/format.h>

namespace vindle::h263 {

namespace {

#include "video/h263/vlc_tables.inc"

// Lies outside the mb_type * 4 + CBPC values of the two MCBPC tables, which end at 5 * 4 + 3 = 23,
// so it can't be mistaken for a macroblock type.
constexpr int16_t STUFFING = 100;
constexpr int16_t ESCAPE = TCOEF_ESCAPE;

// MCBPC of I-pictures: value mb_type * 4 + CBPC (Cb bit, Cr bit).
const VlcCode MCBPC_I_CODES[] = {
    {"1", 3 * 4 + 0},      {"001", 3 * 4 + 1},    {"010", 3 * 4 + 2},
    {"011", 3 * 4 + 3},    {"0001", 4 * 4 + 0},   {"000001", 4 * 4 + 1},
    {"000010", 4 * 4 + 2}, {"000011", 4 * 4 + 3}, {"000000001", STUFFING},
};
// MCBPC of P-pictures.
const VlcCode MCBPC_P_CODES[] = {
    {"1", 0 * 4 + 0},
    {"0011", 0 * 4 + 1},
    {"0010", 0 * 4 + 2},
    {"000101", 0 * 4 + 3},
    {"011", 1 * 4 + 0},
    {"0000111", 1 * 4 + 1},
    {"0000110", 1 * 4 + 2},
    {"000000101", 1 * 4 + 3},
    {"010", 2 * 4 + 0},
    {"0000101", 2 * 4 + 1},
    {"0000100", 2 * 4 + 2},
    {"00000101", 2 * 4 + 3},
    {"00011", 3 * 4 + 0},
    {"00000100", 3 * 4 + 1},
    {"00000011", 3 * 4 + 2},
    {"0000011", 3 * 4 + 3},
    {"000100", 4 * 4 + 0},
    {"000000100", 4 * 4 + 1},
    {"000000011", 4 * 4 + 2},
    {"000000010", 4 * 4 + 3},
    {"000000001", STUFFING},
    {"00000000010", 5 * 4 + 0},
    {"0000000001100", 5 * 4 + 1},
    {"0000000001110", 5 * 4 + 2},
    {"0000000001111", 5 * 4 + 3},
};
// CBPY in its intra form (bit 3 = Y1 ... bit 0 = Y4).
const VlcCode CBPY_CODES[] = {
    {"0011", 0},   {"00101", 1}, {"00100", 2}, {"1001", 3},   {"00011", 4}, {"0111", 5},
    {"000010", 6}, {"1011", 7},  {"00010", 8}, {"000011", 9}, {"0101", 10}, {"1010", 11},
    {"0100", 12},  {"1000", 13}, {"0110", 14}, {"11", 15},
};

struct Tables {
    VlcTable mcbpc_i = VlcTable::build(MCBPC_I_CODES);
    VlcTable mcbpc_p = VlcTable::build(MCBPC_P_CODES);
    VlcTable cbpy = VlcTable::build(CBPY_CODES);
    VlcTable mvd = VlcTable::build(MVD_CODES);
    VlcTable tcoef = VlcTable::build(TCOEF_CODES);
};
// The function-local static is built at the first call, with the thread-safe initialization C++
// gives such objects. References into it stay valid until the program ends, so callers may keep
// pointers to single tables.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Declares var in the caller's own scope and returns from the enclosing function or lambda when
// the read fails. It expands to several statements, so it needs a braced block and can't be the
// body of a bare if; the enclosing return type must accept std::unexpected of an Error. The inner
// braces keep r_ from clashing when the macro is used repeatedly.
#define TRY_BITS(var, reader, n)                     \
    uint32_t var;                                    \
    {                                                \
        auto r_ = (reader).read_bits(n);             \
        if (!r_) return std::unexpected(r_.error()); \
        var = *r_;                                   \
    }

// Reads a chain of flag bits, where a 1 announces one more byte and a 0 ends the chain. The bits 1
// 00000101 0 append the single byte 5 to extra. No length is stated up front, so the loop runs
// until a 0 flag or a failed read.
std::expected<void, Error> read_pei_psupp(H263Reader& r, Picture& p) {
    for (;;) {
        TRY_BITS(pei, r, 1);
        if (!pei) return {};
        TRY_BITS(byte, r, 8);
        p.extra.push_back(static_cast<uint8_t>(byte));
    }
}

SourceFormat named(SourceFormatKind k) { return SourceFormat{k, {}}; }
SourceFormat custom(uint16_t w, uint16_t h) {
    return SourceFormat{SourceFormatKind::Extended, CustomPictureFormat{w, h, PixelAspectRatio{}}};
}

// Expects the reader just past the five version bits, which decode_picture has already stored in
// p. The fields follow each other without gaps, so the reads must keep this order: the width of
// the size fields depends on size_code, and a misread there shifts everything after it.
std::expected<std::optional<Picture>, Error> sorenson_header(H263Reader& r, Picture p) {
    TRY_BITS(tr, r, 8);
    p.temporal_reference = static_cast<uint16_t>(tr);
    TRY_BITS(size_code, r, 3);
    switch (size_code) {
        case 0: {
            TRY_BITS(w, r, 8);
            TRY_BITS(h, r, 8);
            p.format = custom(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            break;
        }
        case 1: {
            TRY_BITS(w, r, 16);
            TRY_BITS(h, r, 16);
            p.format = custom(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            break;
        }
        case 2: p.format = named(SourceFormatKind::FullCif); break;
        case 3: p.format = named(SourceFormatKind::QuarterCif); break;
        case 4: p.format = named(SourceFormatKind::SubQcif); break;
        case 5: p.format = custom(320, 240); break;
        case 6: p.format = custom(160, 120); break;
        // Code 7 is not an error at this point. The Reserved format has no size(), so whoever asks
        // for the dimensions has to handle the empty result.
        default: p.format = named(SourceFormatKind::Reserved); break;
    }
    TRY_BITS(type, r, 2);
    switch (type) {
        case 0: p.picture_type = {PictureTypeKind::IFrame, 0}; break;
        case 1: p.picture_type = {PictureTypeKind::PFrame, 0}; break;
        case 2: p.picture_type = {PictureTypeKind::DisposablePFrame, 0}; break;
        // The code is kept so that debug_name can print it as Reserved(3). A coded macroblock of
        // such a picture is later refused by decode_macroblock_into.
        default: p.picture_type = {PictureTypeKind::Reserved, 3}; break;
    }
    TRY_BITS(deblock, r, 1);
    if (deblock) p.options |= PictureOption::USE_DEBLOCKER;
    TRY_BITS(quant, r, 5);
    p.quantizer = static_cast<uint8_t>(quant);
    auto pe = read_pei_psupp(r, p);
    if (!pe) return std::unexpected(pe.error());
    return std::optional<Picture>(std::move(p));
}

// Codes 0, 6 and 7 become Reserved. The extended header relies on this and passes 0 for a format
// code it can't map.
SourceFormat ptype_format(uint32_t code) {
    switch (code) {
        case 1: return named(SourceFormatKind::SubQcif);
        case 2: return named(SourceFormatKind::QuarterCif);
        case 3: return named(SourceFormatKind::FullCif);
        case 4: return named(SourceFormatKind::FourCif);
        case 5: return named(SourceFormatKind::SixteenCif);
        default: return named(SourceFormatKind::Reserved);
    }
}

// Parses the standard header after the start code and its five zero bits. Format code 7 selects
// the extended layout; other non-zero codes select the short one, and the two place some fields
// differently. prev may be null; it supplies inherited options and the format that this picture
// has to match.
std::expected<std::optional<Picture>, Error> h263_header(H263Reader& r, uint32_t decoder_options, Picture p,
                                                         const Picture* prev) {
    using namespace PictureOption;
    TRY_BITS(tr, r, 8);
    p.temporal_reference = static_cast<uint16_t>(tr);
    TRY_BITS(ptype, r, 8);
    // The first two of these eight bits must be 1 and 0; the next three are flags and the last
    // three the format code.
    if ((ptype >> 6) != 0b10) return std::unexpected(Error::InvalidPType);
    if (ptype & 0x20) p.options |= USE_SPLIT_SCREEN;
    if (ptype & 0x10) p.options |= USE_DOCUMENT_CAMERA;
    if (ptype & 0x08) p.options |= RELEASE_FULL_PICTURE_FREEZE;
    const uint32_t fmt_code = ptype & 7;
    if (fmt_code == 0) return std::unexpected(Error::InvalidPType);
    bool custom_clock = false;
    if (fmt_code != 7) {
        p.format = ptype_format(fmt_code);
        TRY_BITS(rest, r, 5);
        p.picture_type = {(rest & 0x10) ? PictureTypeKind::PFrame : PictureTypeKind::IFrame, 0};
        if (rest & 0x08) p.options |= UNRESTRICTED_MOTION_VECTORS;
        if (rest & 0x04) p.options |= SYNTAX_BASED_ARITHMETIC_CODING;
        if (rest & 0x02) p.options |= ADVANCED_PREDICTION;
        // Must come after the I/P choice above, because a set PB bit overrides it.
        if (rest & 0x01) p.picture_type = {PictureTypeKind::PbFrame, 0};
    } else {
        p.has_plusptype = true;
        // Tells whether the 18 optional mode bits follow: 1 means they do, 0 means the modes carry
        // over from the previous picture, and other values are refused.
        TRY_BITS(ufep, r, 3);
        bool custom_format = false;
        if (ufep == 1) {
            p.has_opptype = true;
            TRY_BITS(opptype, r, 18);
            // Layout of the 18 bits from the top: 17 to 15 format, 14 custom clock, 13 to 4 ten
            // mode flags, and 3 to 0 a fixed 1000 checked here.
            if ((opptype & 0xF) != 0b1000) return std::unexpected(Error::InvalidPlusPType);
            const uint32_t f = opptype >> 15;
            if (f == 6) {
                custom_format = true;
            } else {
                // Values 0 and 7 end up as Reserved; 6 was taken above and gets its dimensions
                // further down.
                p.format = ptype_format(f >= 1 && f <= 5 ? f : 0);
            }
            custom_clock = (opptype >> 14) & 1;
            static constexpr uint32_t bits[] = {UNRESTRICTED_MOTION_VECTORS, SYNTAX_BASED_ARITHMETIC_CODING,
                                                ADVANCED_PREDICTION,         ADVANCED_INTRA_CODING,
                                                DEBLOCKING_FILTER,           SLICE_STRUCTURED,
                                                REFERENCE_PICTURE_SELECTION, INDEPENDENT_SEGMENT_DECODING,
                                                ALTERNATIVE_INTER_VLC,       MODIFIED_QUANTIZATION};
            // The order of bits[] is the order in the stream: entry 0 belongs to bit 13 and entry
            // 9 to bit 4. Reordering the array would assign modes to the wrong flags.
            for (int i = 0; i < 10; ++i)
                if ((opptype >> (13 - i)) & 1) p.options |= bits[i];
        } else if (ufep == 0) {
            // Copies bits 3 to 12 of the previous options. Without a previous picture nothing is
            // inherited and these modes stay off.
            if (prev) p.options |= prev->options & 0x1FF8;
        } else {
            return std::unexpected(Error::InvalidPlusPType);
        }
        TRY_BITS(mpptype, r, 9);
        // From the top, the nine bits are three of picture type, three flags, and a fixed 001 that
        // is verified here.
        if ((mpptype & 7) != 1) return std::unexpected(Error::InvalidPlusPType);
        const uint32_t t = mpptype >> 6;
        static constexpr PictureTypeKind kinds[] = {
            PictureTypeKind::IFrame, PictureTypeKind::PFrame,  PictureTypeKind::ImprovedPbFrame,
            PictureTypeKind::BFrame, PictureTypeKind::EiFrame, PictureTypeKind::EpFrame};
        // kinds has six entries, so the values 6 and 7 must not index it; they become Reserved
        // with their code preserved.
        p.picture_type = t < 6 ? PictureTypeCode{kinds[t], 0}
                               : PictureTypeCode{PictureTypeKind::Reserved, static_cast<uint8_t>(t)};
        if (mpptype & 0x20) p.options |= REFERENCE_PICTURE_RESAMPLING;
        if (mpptype & 0x10) p.options |= REDUCED_RESOLUTION_UPDATE;
        if (mpptype & 0x08) p.options |= ROUNDING_TYPE_ONE;

        TRY_BITS(cpm, r, 1);
        if (cpm) {
            TRY_BITS(psbi, r, 2);
            p.multiplex_bitstream = static_cast<uint8_t>(psbi);
        }
        // The request for a custom format came with the optional mode bits, but its fields sit
        // here, after the picture type and the multiplex bits, so custom_format has to carry the
        // decision across.
        if (custom_format) {
            TRY_BITS(par, r, 4);
            TRY_BITS(pwi, r, 9);
            TRY_BITS(marker, r, 1);
            TRY_BITS(phi, r, 9);
            if (par == 0 || marker == 0) return std::unexpected(Error::PictureFormatInvalid);
            PixelAspectRatio ratio;
            switch (par) {
                case 1: ratio.kind = PixelAspectKind::Square; break;
                case 2: ratio.kind = PixelAspectKind::Par12_11; break;
                case 3: ratio.kind = PixelAspectKind::Par10_11; break;
                case 4: ratio.kind = PixelAspectKind::Par16_11; break;
                case 5: ratio.kind = PixelAspectKind::Par40_33; break;
                // Aspect code 15 means the ratio is spelled out in two further bytes, which follow
                // the height field. Neither may be zero.
                case 15: {
                    TRY_BITS(pw, r, 8);
                    TRY_BITS(ph, r, 8);
                    if (pw == 0 || ph == 0) return std::unexpected(Error::PictureFormatInvalid);
                    ratio = PixelAspectRatio{PixelAspectKind::Extended, static_cast<uint8_t>(pw),
                                             static_cast<uint8_t>(ph)};
                    break;
                }
                default: ratio.kind = PixelAspectKind::Reserved; break;
            }
            // Sizes are coded in units of four samples, the width minus one unit. With pwi = 79
            // and phi = 60 the picture is 320 x 240; the largest width is (511 + 1) * 4 = 2048.
            p.format = SourceFormat{SourceFormatKind::Extended,
                                    CustomPictureFormat{static_cast<uint16_t>((pwi + 1) * 4),
                                                        static_cast<uint16_t>(phi * 4), ratio}};
        }
        if (custom_clock) {
            TRY_BITS(cpcfc, r, 8);
            p.custom_picture_clock_frequency = std::pair<uint8_t, uint8_t>{
                static_cast<uint8_t>(cpcfc >> 7), static_cast<uint8_t>(cpcfc & 0x7F)};
            TRY_BITS(etr, r, 2);
            // The two extra bits become bits 8 and 9 above the eight read at the start: with etr =
            // 1 and an earlier reference of 5 the result is 261.
            p.temporal_reference = static_cast<uint16_t>(etr << 8 | p.temporal_reference);
        }
        // A 1 means Limited and the pair 01 means Unlimited; 00 is rejected. The option tested may
        // have been inherited from prev.
        if (p.options & UNRESTRICTED_MOTION_VECTORS) {
            TRY_BITS(b1, r, 1);
            if (b1) {
                p.motion_vector_range = MotionVectorRange::Limited;
            } else {
                TRY_BITS(b2, r, 1);
                if (!b2) return std::unexpected(Error::InvalidBitstream);
                p.motion_vector_range = MotionVectorRange::Unlimited;
            }
        }
        if (p.options & SLICE_STRUCTURED) {
            TRY_BITS(sss, r, 2);
            p.slice_submode = static_cast<uint8_t>(sss);
        }
    }
    // Whether these fields exist is not signalled by the header itself but by the caller's decoder
    // option. A wrong setting makes every later field start at the wrong bit.
    if (decoder_options & DecoderOption::USE_SCALABILITY_MODE) {
        TRY_BITS(elnum, r, 4);
        std::optional<uint8_t> rlnum;
        if (p.has_plusptype) {
            TRY_BITS(rl, r, 4);
            rlnum = static_cast<uint8_t>(rl);
        }
        p.scalability_layer = std::pair<uint8_t, std::optional<uint8_t>>{static_cast<uint8_t>(elnum), rlnum};
    }
    if (p.has_plusptype && (p.options & REFERENCE_PICTURE_SELECTION)) {
        TRY_BITS(rpsmf, r, 3);
        p.reference_picture_selection_mode = static_cast<uint8_t>(rpsmf);
    }
    if (p.options & REFERENCE_PICTURE_SELECTION) {
        TRY_BITS(trpi, r, 1);
        if (trpi) {
            TRY_BITS(trp, r, 10);
            p.prediction_reference = static_cast<uint16_t>(trp);
        }
        // A set bit would announce a back-channel message, which isn't parsed. If it is clear, a 1
        // must follow, so 01 is the one accepted pair.
        TRY_BITS(bci, r, 1);
        if (bci) return std::unexpected(Error::UnimplementedDecoding);
        TRY_BITS(bci2, r, 1);
        if (!bci2) return std::unexpected(Error::InvalidBitstream);
    }
    if (p.options & REFERENCE_PICTURE_RESAMPLING) return std::unexpected(Error::UnimplementedDecoding);
    // A change of format between pictures is refused rather than handled by resampling. The first
    // picture, with no prev, is free to set the format.
    if (prev && prev->format != p.format) return std::unexpected(Error::UnimplementedDecoding);
    TRY_BITS(quant, r, 5);
    p.quantizer = static_cast<uint8_t>(quant);
    // In the short layout the multiplex bits follow the quantizer, while the extended layout has
    // them right after the picture type, where they were already read.
    if (!p.has_plusptype) {
        TRY_BITS(cpm, r, 1);
        if (cpm) {
            TRY_BITS(psbi, r, 2);
            p.multiplex_bitstream = static_cast<uint8_t>(psbi);
        }
    }
    if (p.picture_type.kind == PictureTypeKind::PbFrame ||
        p.picture_type.kind == PictureTypeKind::ImprovedPbFrame) {
        // The custom clock widens this field from three bits to five, which is why custom_clock is
        // declared outside the extended branch.
        TRY_BITS(trb, r, custom_clock ? 5 : 3);
        p.pb_reference = static_cast<uint8_t>(trb);
        TRY_BITS(dbq, r, 2);
        p.pb_quantizer = static_cast<uint8_t>(dbq);
    }
    auto pe = read_pei_psupp(r, p);
    if (!pe) return std::unexpected(pe.error());
    return std::optional<Picture>(std::move(p));
}

// Reads the two components as one unit and returns them as coded; no predictor is added here.
std::expected<MotionVector, Error> decode_motion_vector(H263Reader& reader, const Picture& picture,
                                                        uint32_t effective_options) {
    return reader.with_transaction([&](H263Reader& r) -> std::expected<MotionVector, Error> {
        // The option alone isn't enough: under a short header the components still use the
        // ordinary vector table, and read_umv applies only with the extended header.
        const bool umv =
            (effective_options & PictureOption::UNRESTRICTED_MOTION_VECTORS) && picture.has_plusptype;
        int16_t c[2];
        for (auto& v : c) {
            if (umv) {
                auto u = r.read_umv();
                if (!u) return std::unexpected(u.error());
                v = *u;
            } else {
                auto m = r.read_vlc(tables().mvd);
                if (!m) return std::unexpected(m.error());
                // read_vlc reports an unknown code as an ordinary value, not as an error, so its
                // result needs this second test after the one for a failed read.
                if (*m == VLC_INVALID) return std::unexpected(Error::InvalidMvd);
                v = *m;
            }
        }
        return MotionVector{c[0], c[1]};
    });
}

}  // namespace

// Codes are strings of '0' and '1'. At least one must be non-empty, as a longest length of 0 would
// give a negative shift below, and none may be a prefix of another, since a walk stops at the
// first leaf it meets.
VlcTable VlcTable::build(std::span<const VlcCode> codes) {
    // A code tree (node 0 the root; child -1 absent, leaves hold a value), then a
    // lookup over the longest code length.
    struct Node {
        int child[2] = {-1, -1};
        int16_t value = VLC_INVALID;
        bool leaf = false;
    };
    // Nodes refer to each other by index because emplace_back may move the whole vector.
    std::vector<Node> nodes(1);
    uint8_t max_len = 0;
    for (const auto& c : codes) {
        int n = 0;
        uint8_t len = 0;
        for (const char* p = c.code; *p; ++p, ++len) {
            const int bit = *p == '1';
            if (nodes[n].child[bit] < 0) {
                // The size before the append is the index of the node about to be added, so this
                // assignment must precede emplace_back.
                nodes[n].child[bit] = static_cast<int>(nodes.size());
                nodes.emplace_back();
            }
            n = nodes[n].child[bit];
        }
        nodes[n].leaf = true;
        nodes[n].value = c.value;
        if (len > max_len) max_len = len;
    }
    VlcTable t;
    t.bits = max_len;
    t.lut.resize(size_t{1} << max_len);
    // Each possible run of max_len bits is walked through the tree, so a short code fills many
    // entries. With MCBPC_I_CODES the longest code has 9 bits and the table 512 entries, 256 of
    // which belong to the code "1" with length 1.
    for (uint32_t pattern = 0; pattern < t.lut.size(); ++pattern) {
        int n = 0;
        uint8_t depth = 0;
        VlcEntry e;
        for (;;) {
            if (nodes[n].leaf) {
                e = VlcEntry{nodes[n].value, depth};
                break;
            }
            // The first bit of a code is the highest bit of the pattern.
            const int bit = (pattern >> (max_len - 1 - depth)) & 1;
            ++depth;
            if (nodes[n].child[bit] < 0) {
                // A dead end records how many bits it took to notice, the missing one included.
                // For the I-picture codes, nine zeros fail at depth 9.
                e = VlcEntry{VLC_INVALID, depth};
                break;
            }
            n = nodes[n].child[bit];
        }
        t.lut[pattern] = e;
    }
    // Long tables also get a small one indexed by the first FIRST_BITS bits. The rest of the
    // pattern is taken as zeros; if the walk ended within the prefix, those bits had no influence
    // and the entry holds for any continuation. Otherwise the entry keeps length 0, which a
    // decided entry never has, to mark that the full table is needed.
    if (max_len > FIRST_BITS) {
        const unsigned shift = max_len - FIRST_BITS;
        t.first.assign(size_t{1} << FIRST_BITS, VlcEntry{VLC_INVALID, 0});
        for (uint32_t prefix = 0; prefix < t.first.size(); ++prefix) {
            const VlcEntry e = t.lut[prefix << shift];
            if (e.len <= FIRST_BITS) t.first[prefix] = e;  // decided within the prefix
        }
    }
    return t;
}

// A leading 1 means zero. Otherwise the magnitude starts at 1 and pairs follow: if the second bit
// of a pair is 1, the first is the next magnitude bit; if it is 0, the first is the sign and the
// value ends. The bits 0 01 10 give magnitude 2, then a minus sign, so -2; 0 00 gives 1.
std::expected<int16_t, Error> H263Reader::read_umv() {
    return with_transaction([](H263Reader& r) -> std::expected<int16_t, Error> {
        TRY_BITS(first, r, 1);
        if (first) return int16_t{0};
        int32_t magnitude = 1;
        // Twelve pairs allow eleven magnitude bits after the implied leading 1 plus the closing
        // sign, so the largest magnitude is 4095 and fits int16_t. Without a closing pair the
        // vector is invalid.
        for (int i = 0; i < 12; ++i) {
            TRY_BITS(pair, r, 2);
            if (pair & 1) {
                magnitude = (magnitude << 1) | static_cast<int32_t>(pair >> 1);
            } else {
                return static_cast<int16_t>((pair >> 1) ? -magnitude : magnitude);
            }
        }
        return std::unexpected(Error::InvalidMvd);
    });
}

// Looks for sixteen zeros and a 1, starting at the current bit and going up to one bit past the
// next byte boundary. From bit 3 of a byte that is offsets 0 to 6; from an aligned position, 0 and
// 1. Returns the offset, or an empty optional if there is no match; the reader itself does not
// move.
std::expected<std::optional<size_t>, Error> H263Reader::recognize_start_code() const {
    const size_t tries = (8 - (pos_ & 7)) % 8 + 2;
    for (size_t skip = 0; skip < tries; ++skip) {
        // Too few bits for a candidate is an error, not a plain miss, so callers can tell the end
        // of the data from other content.
        if (pos_ + skip + 17 > total_bits_) return std::unexpected(Error::UnhandledIoError);
        H263Reader probe = *this;
        probe.pos_ = pos_ + skip;
        if (probe.peek_padded(17) == 1) return std::optional<size_t>(skip);
    }
    return std::optional<size_t>();
}

// Has three outcomes: an error, an empty optional when no picture starts here, and a parsed
// header. previous_picture matters to the standard header alone; the Sorenson one ignores it.
std::expected<std::optional<Picture>, Error> decode_picture(H263Reader& reader, uint32_t decoder_options,
                                                            const Picture* previous_picture) {
    return reader.with_transaction_union([&](H263Reader& r) -> std::expected<std::optional<Picture>, Error> {
        auto sc = r.recognize_start_code();
        if (!sc) return std::unexpected(sc.error());
        if (!sc->has_value()) return std::optional<Picture>();
        // The double dereference goes through the expected and then the optional, both checked
        // above. Skipping the padding as well as the 17-bit code puts the reader on the five bits
        // read next.
        r.skip_bits(**sc + 17);
        TRY_BITS(five, r, 5);
        Picture p;
        if (decoder_options & DecoderOption::SORENSON_SPARK_BITSTREAM) {
            p.version = static_cast<uint8_t>(five);
            return sorenson_header(r, std::move(p));
        }
        // In a standard stream a non-zero value means that the start code doesn't open a picture,
        // so the result is empty rather than an error.
        if (five != 0) return std::optional<Picture>();
        return h263_header(r, decoder_options, std::move(p), previous_picture);
    });
}

std::expected<Macroblock, Error> decode_macroblock(H263Reader& reader, const Picture& picture,
                                                   uint32_t effective_options) {
    Macroblock mb;
    auto r = decode_macroblock_into(reader, picture, effective_options, mb);
    if (!r) return std::unexpected(r.error());
    return mb;
}

// Fills a macroblock owned by the caller, which lets one object be reused. After an error mb may
// hold part of a header, so its contents count only on success.
std::expected<void, Error> decode_macroblock_into(H263Reader& reader, const Picture& picture,
                                                  uint32_t effective_options, Macroblock& mb) {
    // Clears what the previous macroblock left behind. The early return for an uncoded macroblock
    // depends on it, as it sets nothing itself.
    mb = Macroblock{};
    return reader.with_transaction([&](H263Reader& r) -> std::expected<void, Error> {
        const PictureTypeKind kind = picture.picture_type.kind;
        if (kind != PictureTypeKind::IFrame) {
            TRY_BITS(cod, r, 1);
            if (cod) return {};  // Uncoded
        }
        const VlcTable* mcbpc_table;
        if (kind == PictureTypeKind::IFrame) {
            mcbpc_table = &tables().mcbpc_i;
        } else if (kind == PictureTypeKind::PFrame || kind == PictureTypeKind::DisposablePFrame) {
            mcbpc_table = &tables().mcbpc_p;
        } else {
            // The flag bit has been consumed by now, so only coded macroblocks of the other
            // picture types end here.
            return std::unexpected(Error::UnimplementedDecoding);
        }
        auto mcbpc = r.read_vlc(*mcbpc_table);
        if (!mcbpc) return std::unexpected(mcbpc.error());
        // Has to be tested before the value is split, since 100 / 4 would yield a meaningless
        // type. Nothing else is read for stuffing.
        if (*mcbpc == STUFFING) {
            mb.kind = MacroblockKind::Stuffing;
            return {};
        }
        if (*mcbpc == VLC_INVALID) return std::unexpected(Error::InvalidMacroblockHeader);
        MacroblockHeader& h = mb.header;
        // The value 14, for example, is 3 * 4 + 2: type 3 with Cb coded and Cr not.
        h.mb_type = static_cast<MacroblockType>(*mcbpc / 4);
        h.coded_block_pattern.codes_chroma_b = (*mcbpc & 2) != 0;
        h.coded_block_pattern.codes_chroma_r = (*mcbpc & 1) != 0;
        auto cbpy = r.read_vlc(tables().cbpy);
        if (!cbpy) return std::unexpected(cbpy.error());
        if (*cbpy == VLC_INVALID) return std::unexpected(Error::InvalidMacroblockCodedBits);
        int bits = *cbpy;
        // The table holds the intra meaning, and for inter macroblocks the same codes stand for
        // the complement. Code "11" gives 15, so all four luma blocks are coded in an intra
        // macroblock and none in an inter one.
        if (!is_intra(h.mb_type)) bits ^= 0xF;
        for (int i = 0; i < 4; ++i) h.coded_block_pattern.codes_luma[i] = (bits >> (3 - i)) & 1;
        if (effective_options & PictureOption::MODIFIED_QUANTIZATION)
            return std::unexpected(Error::UnimplementedDecoding);
        if (h.mb_type == MacroblockType::InterQ || h.mb_type == MacroblockType::IntraQ ||
            h.mb_type == MacroblockType::Inter4Vq) {
            auto dq = r.with_transaction([](H263Reader& rr) { return rr.read_bits(2); });
            if (!dq) return std::unexpected(dq.error());
            // Indexed by the two bits just read, so the index can't exceed 3. The result is a
            // change to the quantizer, not a quantizer.
            static constexpr int8_t values[] = {-1, -2, 1, 2};
            h.d_quantizer = values[*dq];
        }
        if (!is_intra(h.mb_type)) {
            auto mv = decode_motion_vector(r, picture, effective_options);
            if (!mv) return std::unexpected(mv.error());
            h.motion_vector = *mv;
            if (h.mb_type == MacroblockType::Inter4V || h.mb_type == MacroblockType::Inter4Vq) {
                // The three further vectors follow the first directly in the stream. They are
                // stored only once all have been read; for other types addl_motion_vectors stays
                // as the reset left it.
                std::array<MotionVector, 3> more;
                for (auto& m : more) {
                    auto v = decode_motion_vector(r, picture, effective_options);
                    if (!v) return std::unexpected(v.error());
                    m = *v;
                }
                h.addl_motion_vectors = more;
            }
        }
        // Set last, so a macroblock is marked Coded only when its whole header was parsed.
        mb.kind = MacroblockKind::Coded;
        return {};
    });
}

// tables() is local to this file, so this is how code elsewhere reaches the coefficient table.
const VlcTable& tcoef_table() { return tables().tcoef; }

// Collects what read_block delivers through its two callbacks. out is emptied first so that a
// Block can be reused; after an error it may contain the coefficients delivered before the
// failure.
std::expected<void, Error> decode_block(H263Reader& reader, uint32_t decoder_options, const Picture& picture,
                                        uint32_t /*effective_options*/, MacroblockType mb_type, bool coded,
                                        Block& out) {
    out.intradc.reset();
    out.tcoef.clear();
    return read_block(
        reader, decoder_options, picture, mb_type, coded, [&](uint8_t dc) { out.intradc = dc; },
        [&](const TCoefficient& c) { out.tcoef.push_back(c); });
}

// ---- types.hpp helpers ----

std::string to_string(Error e) {
    switch (e) {
        case Error::InternalDecoderError: return "the H.263 decoder failed internally, this is a bug";
        case Error::MiddleOfBitstream: return "the H.263 bitstream doesn't start with a picture";
        case Error::InvalidMacroblockHeader:
            return "the H.263 bitstream contains an invalid macroblock header";
        case Error::InvalidMacroblockCodedBits:
            return "the H.263 bitstream contains invalid macroblock coded bits";
        case Error::InvalidIntraDc: return "the H.263 bitstream contains an invalid intra-dc coefficient";
        case Error::InvalidShortCoefficient:
            return "the H.263 bitstream contains an invalid short ac coefficient";
        case Error::InvalidLongCoefficient:
            return "the H.263 bitstream contains an invalid long ac coefficient";
        case Error::InvalidMvd: return "the H.263 bitstream contains an invalid motion vector";
        case Error::InvalidPType: return "the H.263 bitstream has an invalid picture type";
        case Error::InvalidPlusPType: return "the H.263 bitstream has an invalid extension picture type";
        case Error::InvalidGobHeader: return "the H.263 bitstream has an invalid group-of-blocks header";
        case Error::InvalidBitstream: return "the H.263 bitstream could not be decoded";
        case Error::PictureFormatMissing: return "the decoded H.263 bitstream is missing it's picture format";
        case Error::PictureFormatInvalid: return "the decoded H.263 bitstream has an invalid picture format";
        case Error::UncodedIFrameBlocks: return "the decoded H.263 bitstream has uncoded iframe blocks";
        case Error::UnhandledIoError: return "an I/O error occured: failed to fill whole buffer";
        case Error::UnimplementedDecoding:
            return "a feature in the H.263 bitstream being decoded is not yet supported";
    }
    // Reached only by a value outside the enumerators above; the result is then an empty string.
    return {};
}

std::string debug_name(Error e) {
    // The position in this array must match the numeric value of the enumerator. The lookup isn't
    // bounds-checked, so a new Error needs its name added at the same place.
    static constexpr const char* names[] = {
        "InternalDecoderError",       "MiddleOfBitstream",    "InvalidMacroblockHeader",
        "InvalidMacroblockCodedBits", "InvalidIntraDc",       "InvalidShortCoefficient",
        "InvalidLongCoefficient",     "InvalidMvd",           "InvalidPType",
        "InvalidPlusPType",           "InvalidGobHeader",     "InvalidBitstream",
        "PictureFormatMissing",       "PictureFormatInvalid", "UncodedIFrameBlocks",
        "UnhandledIoError",           "UnimplementedDecoding"};
    return names[static_cast<size_t>(e)];
}

std::string debug_name(PictureTypeCode code) {
    static constexpr const char* names[] = {"IFrame",  "PFrame",  "PbFrame",  "ImprovedPbFrame", "BFrame",
                                            "EiFrame", "EpFrame", "Reserved", "DisposablePFrame"};
    // Handled before the lookup to include the code. The "Reserved" entry in names still has to
    // stay, as it keeps DisposablePFrame at its index.
    if (code.kind == PictureTypeKind::Reserved) return fmt::format("Reserved({})", code.reserved_code);
    return names[static_cast<size_t>(code.kind)];
}

// Empty for Reserved only. Extended dimensions are returned as they were coded, so limits on them
// are up to the caller.
std::optional<std::pair<uint32_t, uint32_t>> SourceFormat::size() const {
    switch (kind) {
        case SourceFormatKind::SubQcif: return std::pair<uint32_t, uint32_t>{128, 96};
        case SourceFormatKind::QuarterCif: return std::pair<uint32_t, uint32_t>{176, 144};
        case SourceFormatKind::FullCif: return std::pair<uint32_t, uint32_t>{352, 288};
        case SourceFormatKind::FourCif: return std::pair<uint32_t, uint32_t>{704, 576};
        case SourceFormatKind::SixteenCif: return std::pair<uint32_t, uint32_t>{1408, 1152};
        case SourceFormatKind::Reserved: return std::nullopt;
        case SourceFormatKind::Extended: return std::pair<uint32_t, uint32_t>{custom.width, custom.height};
    }
    return std::nullopt;
}

// Bits 3 to 12, the range h263_header copies from a previous picture, count only if this picture
// carried its own optional mode bits. An extended header without them keeps bits 0 to 2 and 13 to
// 16, a short header bits 0 to 2 and 16.
uint32_t Picture::effective_options() const {
    if (has_plusptype && has_opptype) return options;
    if (has_plusptype) return options & 0x1E007;
    return options & 0x10007;
}

}  // namespace vindle::h263
