/*
 * Holds the plain value types that describe an H.263 picture during decoding. A Picture carries
 * the picture header, a Macroblock its kind and header, and a Block its coefficients. Optional
 * fields keep an absent value distinct from zero. Option sets are bit masks in uint32_t, combined
 * with | and tested with &.
 */
#pragma once
// Types of the H.263 decoder package: its error, option sets, picture header.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vindle::h263 {

// The error of every step of the package.
enum class Error : uint8_t {
    InternalDecoderError,
    MiddleOfBitstream,
    InvalidMacroblockHeader,
    InvalidMacroblockCodedBits,
    InvalidIntraDc,
    InvalidShortCoefficient,
    InvalidLongCoefficient,
    InvalidMvd,
    InvalidPType,
    InvalidPlusPType,
    InvalidGobHeader,
    InvalidBitstream,
    PictureFormatMissing,
    PictureFormatInvalid,
    UncodedIFrameBlocks,
    // The only I/O error of a reader over a byte slice: unexpected end of data.
    UnhandledIoError,
    UnimplementedDecoding,
};
std::string to_string(Error e);
std::string debug_name(Error e);
// True for the end-of-data I/O error.
inline bool is_eof_error(Error e) { return e == Error::UnhandledIoError; }

namespace DecoderOption {
// These bits overlap in value with PictureOption, where 0x1 and 0x2 mean other things, so the two
// kinds of mask must be kept apart.
inline constexpr uint32_t SORENSON_SPARK_BITSTREAM = 0x1;
inline constexpr uint32_t USE_SCALABILITY_MODE = 0x2;
}  // namespace DecoderOption

namespace PictureOption {
inline constexpr uint32_t USE_SPLIT_SCREEN = 0x1;
inline constexpr uint32_t USE_DOCUMENT_CAMERA = 0x2;
inline constexpr uint32_t RELEASE_FULL_PICTURE_FREEZE = 0x4;
inline constexpr uint32_t UNRESTRICTED_MOTION_VECTORS = 0x8;
inline constexpr uint32_t SYNTAX_BASED_ARITHMETIC_CODING = 0x10;
inline constexpr uint32_t ADVANCED_PREDICTION = 0x20;
inline constexpr uint32_t ADVANCED_INTRA_CODING = 0x40;
inline constexpr uint32_t DEBLOCKING_FILTER = 0x80;
inline constexpr uint32_t SLICE_STRUCTURED = 0x100;
inline constexpr uint32_t REFERENCE_PICTURE_SELECTION = 0x200;
inline constexpr uint32_t INDEPENDENT_SEGMENT_DECODING = 0x400;
inline constexpr uint32_t ALTERNATIVE_INTER_VLC = 0x800;
inline constexpr uint32_t MODIFIED_QUANTIZATION = 0x1000;
inline constexpr uint32_t REFERENCE_PICTURE_RESAMPLING = 0x2000;
inline constexpr uint32_t REDUCED_RESOLUTION_UPDATE = 0x4000;
inline constexpr uint32_t ROUNDING_TYPE_ONE = 0x8000;
// This is bit 16, the first that does not fit in 16 bits: a mask narrowed to uint16_t would lose
// this flag.
inline constexpr uint32_t USE_DEBLOCKER = 0x10000;
}  // namespace PictureOption

enum class PictureTypeKind : uint8_t {
    IFrame,
    PFrame,
    PbFrame,
    ImprovedPbFrame,
    BFrame,
    EiFrame,
    EpFrame,
    Reserved,
    DisposablePFrame,
};
// Equality compares both fields, so reserved_code has to stay 0 for kinds other than Reserved, or
// two codes of the same kind would compare unequal.
struct PictureTypeCode {
    PictureTypeKind kind = PictureTypeKind::IFrame;
    uint8_t reserved_code = 0;  // the raw code of Reserved
    friend bool operator==(const PictureTypeCode&, const PictureTypeCode&) = default;
};
// "IFrame", "Reserved(3)", ...
std::string debug_name(PictureTypeCode code);

enum class PixelAspectKind : uint8_t { Square, Par12_11, Par10_11, Par16_11, Par40_33, Reserved, Extended };
struct PixelAspectRatio {
    PixelAspectKind kind = PixelAspectKind::Square;
    uint8_t par_width = 0, par_height = 0;  // Extended
    friend bool operator==(const PixelAspectRatio&, const PixelAspectRatio&) = default;
};

struct CustomPictureFormat {
    uint16_t width = 0, height = 0;
    PixelAspectRatio pixel_aspect_ratio;
    friend bool operator==(const CustomPictureFormat&, const CustomPictureFormat&) = default;
};

enum class SourceFormatKind : uint8_t {
    SubQcif,
    QuarterCif,
    FullCif,
    FourCif,
    SixteenCif,
    Reserved,
    Extended
};
// A default one is Reserved and so has no size until kind is set. Equality includes custom even
// when kind is not Extended, so leftover values there make two formats differ.
struct SourceFormat {
    SourceFormatKind kind = SourceFormatKind::Reserved;
    CustomPictureFormat custom;  // Extended
    friend bool operator==(const SourceFormat&, const SourceFormat&) = default;
    // Width and height in pixels; none for Reserved.
    std::optional<std::pair<uint32_t, uint32_t>> size() const;
};

enum class MotionVectorRange : uint8_t { Limited, Unlimited };

struct Picture {
    std::optional<uint8_t> version;
    uint16_t temporal_reference = 0;
    std::optional<SourceFormat> format;
    uint32_t options = 0;
    bool has_plusptype = false;
    bool has_opptype = false;
    PictureTypeCode picture_type;
    std::optional<MotionVectorRange> motion_vector_range;
    std::optional<uint8_t> slice_submode;
    // The nesting gives three states: no layer information, a first number alone, or both numbers.
    // Check the outer optional before reading the inner one.
    std::optional<std::pair<uint8_t, std::optional<uint8_t>>> scalability_layer;
    std::optional<uint8_t> reference_picture_selection_mode;
    std::optional<uint16_t> prediction_reference;
    std::optional<std::pair<uint8_t, uint8_t>> custom_picture_clock_frequency;
    uint8_t quantizer = 0;
    std::optional<uint8_t> multiplex_bitstream;
    std::optional<uint8_t> pb_reference;
    std::optional<uint8_t> pb_quantizer;
    std::vector<uint8_t> extra;

    // The options the frame decoder acts on.
    uint32_t effective_options() const;
};

enum class MacroblockType : uint8_t { Inter, InterQ, Inter4V, Intra, IntraQ, Inter4Vq };
// The intra types have the values 3 and 4, but Inter4Vq follows at 5, so a range test such as t >=
// Intra would not do. A new intra type has to be added here.
inline bool is_intra(MacroblockType t) { return t == MacroblockType::Intra || t == MacroblockType::IntraQ; }

// A component of 3 is 1.5 pixels and -1 is half a pixel the other way; odd values fall between
// pixels and need interpolation.
struct MotionVector {
    int16_t x = 0, y = 0;  // half-pel units
    friend bool operator==(const MotionVector&, const MotionVector&) = default;
};

struct CodedBlockPattern {
    std::array<bool, 4> codes_luma{};
    bool codes_chroma_b = false;
    bool codes_chroma_r = false;
};

// run counts the zero coefficients before level: run 2 with level 5 leaves two positions at zero
// and puts 5 in the third. last marks the final coefficient of the block.
struct TCoefficient {
    int16_t level = 0;
    uint8_t run = 0;
    bool is_short = false;
    bool last = false;
};

struct Block {
    std::optional<uint8_t> intradc;
    std::vector<TCoefficient> tcoef;
};

struct MacroblockHeader {
    MacroblockType mb_type = MacroblockType::Inter;
    CodedBlockPattern coded_block_pattern;
    std::optional<int8_t> d_quantizer;
    std::optional<MotionVector> motion_vector;
    // Together with motion_vector these make four vectors, one for each luma block.
    std::optional<std::array<MotionVector, 3>> addl_motion_vectors;
};

enum class MacroblockKind : uint8_t { Uncoded, Stuffing, Coded };
// A default one is Uncoded, yet its header still reads as Inter with no vectors, so check kind
// before using header.
struct Macroblock {
    MacroblockKind kind = MacroblockKind::Uncoded;
    MacroblockHeader header;
};

}  // namespace vindle::h263
