/*
 * Turns error kinds, compression kinds and tag numbers into text, and decides which tag numbers
 * are known. The tag functions share one table built at compile time and indexed by the tag
 * number, where an empty name means unknown. An entry in that table is therefore what makes a
 * number both convertible to TagCode and printable by name.
 */
#include "swf/read.hpp"

#include <array>

#include <fmt/format.h>

namespace vindle::swf {

std::string_view IoError::text() const {
    // A specific message takes precedence; the generic text for the kind is only a fallback.
    if (!message.empty()) return message;
    switch (kind) {
        case IoErrorKind::UnexpectedEof: return "unexpected end of file";
        case IoErrorKind::InvalidInput: return "invalid input parameter";
    }
    return "unexpected end of file";
}

std::string debug_string(const IoError& e) {
    std::string_view kind = e.kind == IoErrorKind::UnexpectedEof ? "UnexpectedEof" : "InvalidInput";
    // Without a message the form is "Kind(UnexpectedEof)"; with one, kind and message are both
    // shown.
    if (e.message.empty()) return fmt::format("Kind({})", kind);
    return fmt::format("Custom {{ kind: {}, error: \"{}\" }}", kind, e.message);
}

std::string_view to_string(UnexpectedEof) { return "unexpected end of SWF or tag"; }
std::string debug_string(UnexpectedEof) { return "UnexpectedEof"; }

std::string_view debug_name(Compression c) {
    switch (c) {
        case Compression::None: return "None";
        case Compression::Zlib: return "Zlib";
        case Compression::Lzma: return "Lzma";
    }
    // Covers values outside the enumeration, which a cast can produce.
    return "None";
}

namespace {

// The highest known tag number. The table needs one slot more, as numbering starts at 0; a higher
// tag requires raising this first.
constexpr size_t MAX_CODE = 94;

constexpr std::array<std::string_view, MAX_CODE + 1> make_names() {
    // The braces make all names empty at the start, so numbers not assigned below, such as 3 or
    // 16, stay marked as unknown.
    std::array<std::string_view, MAX_CODE + 1> n{};
    n[0] = "End";
    n[1] = "ShowFrame";
    n[2] = "DefineShape";
    n[4] = "PlaceObject";
    n[5] = "RemoveObject";
    n[6] = "DefineBits";
    n[7] = "DefineButton";
    n[8] = "JpegTables";
    n[9] = "SetBackgroundColor";
    n[10] = "DefineFont";
    n[11] = "DefineText";
    n[12] = "DoAction";
    n[13] = "DefineFontInfo";
    n[14] = "DefineSound";
    n[15] = "StartSound";
    n[17] = "DefineButtonSound";
    n[18] = "SoundStreamHead";
    n[19] = "SoundStreamBlock";
    n[20] = "DefineBitsLossless";
    n[21] = "DefineBitsJpeg2";
    n[22] = "DefineShape2";
    n[23] = "DefineButtonCxform";
    n[24] = "Protect";
    n[26] = "PlaceObject2";
    n[28] = "RemoveObject2";
    n[32] = "DefineShape3";
    n[33] = "DefineText2";
    n[34] = "DefineButton2";
    n[35] = "DefineBitsJpeg3";
    n[36] = "DefineBitsLossless2";
    n[37] = "DefineEditText";
    n[39] = "DefineSprite";
    n[40] = "NameCharacter";
    n[41] = "ProductInfo";
    n[43] = "FrameLabel";
    n[45] = "SoundStreamHead2";
    n[46] = "DefineMorphShape";
    n[48] = "DefineFont2";
    n[56] = "ExportAssets";
    n[57] = "ImportAssets";
    n[58] = "EnableDebugger";
    n[59] = "DoInitAction";
    n[60] = "DefineVideoStream";
    n[61] = "VideoFrame";
    n[62] = "DefineFontInfo2";
    n[63] = "DebugId";
    n[64] = "EnableDebugger2";
    n[65] = "ScriptLimits";
    n[66] = "SetTabIndex";
    n[69] = "FileAttributes";
    n[70] = "PlaceObject3";
    n[71] = "ImportAssets2";
    n[72] = "DoAbc";
    n[73] = "DefineFontAlignZones";
    n[74] = "CsmTextSettings";
    n[75] = "DefineFont3";
    n[76] = "SymbolClass";
    n[77] = "Metadata";
    n[78] = "DefineScalingGrid";
    n[82] = "DoAbc2";
    n[83] = "DefineShape4";
    n[84] = "DefineMorphShape2";
    n[86] = "DefineSceneAndFrameLabelData";
    n[87] = "DefineBinaryData";
    n[88] = "DefineFontName";
    n[89] = "StartSound2";
    n[90] = "DefineBitsJpeg4";
    n[91] = "DefineFont4";
    n[93] = "EnableTelemetry";
    n[94] = "PlaceObject4";
    return n;
}

// The views point to string literals, so names handed out from here stay valid for the whole run.
constexpr auto NAMES = make_names();

}  // namespace

std::optional<TagCode> tag_code_from_u16(uint16_t n) {
    // The range test must come first, as it guards the index. 95 fails it, 3 is in range but has
    // no name, and 26 passes both.
    if (n > MAX_CODE || NAMES[n].empty()) return std::nullopt;
    return static_cast<TagCode>(n);
}

std::string_view tag_code_name(TagCode c) {
    auto n = static_cast<uint16_t>(c);
    // An enum value can come from a cast, so the range is tested here too. Numbers out of range
    // and gaps both give an empty view.
    if (n > MAX_CODE) return {};
    return NAMES[n];
}

std::string tag_number_name(uint16_t n) {
    // Goes through the checked conversion, so 26 gives "PlaceObject2" while the gap 3 gives
    // "Unknown(3)" and not an empty string.
    if (auto c = tag_code_from_u16(n)) return std::string(tag_code_name(*c));
    return fmt::format("Unknown({})", n);
}

}  // namespace vindle::swf
