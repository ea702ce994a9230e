/*
 * Turns the Stage3D option enumerations into text and back. The lists in the header are expanded
 * here into tables whose order is that of the enumerators, so an enum value is the index of its
 * own entry. `debug_name` and `script_string` index these tables directly, while the FromWStr
 * parsers search the script texts and cast the position found back to the enum. A value added to a
 * header list therefore reaches both directions at once; only the vertex format names are kept by
 * hand.
 */
#include "render/stage3d.hpp"

#include "wstr/ops.hpp"

namespace vindle::render {

namespace {

// Each list entry carries a name and a text, and these two macros pick one of them. Expanding the
// same list with both keeps the tables the same length and in the same order.
#define VINDLE_NAME(name, text) #name,
#define VINDLE_TEXT(name, text) text,
constexpr std::string_view TEXTURE_FORMAT_NAMES[] = {VINDLE_CONTEXT3D_TEXTURE_FORMATS(VINDLE_NAME)};
constexpr std::string_view TEXTURE_FORMAT_TEXTS[] = {VINDLE_CONTEXT3D_TEXTURE_FORMATS(VINDLE_TEXT)};
constexpr std::string_view BLEND_FACTOR_NAMES[] = {VINDLE_CONTEXT3D_BLEND_FACTORS(VINDLE_NAME)};
constexpr std::string_view BLEND_FACTOR_TEXTS[] = {VINDLE_CONTEXT3D_BLEND_FACTORS(VINDLE_TEXT)};
constexpr std::string_view COMPARE_MODE_NAMES[] = {VINDLE_CONTEXT3D_COMPARE_MODES(VINDLE_NAME)};
constexpr std::string_view COMPARE_MODE_TEXTS[] = {VINDLE_CONTEXT3D_COMPARE_MODES(VINDLE_TEXT)};
constexpr std::string_view STENCIL_ACTION_NAMES[] = {VINDLE_CONTEXT3D_STENCIL_ACTIONS(VINDLE_NAME)};
constexpr std::string_view STENCIL_ACTION_TEXTS[] = {VINDLE_CONTEXT3D_STENCIL_ACTIONS(VINDLE_TEXT)};
constexpr std::string_view TRIANGLE_FACE_NAMES[] = {VINDLE_CONTEXT3D_TRIANGLE_FACES(VINDLE_NAME)};
constexpr std::string_view TRIANGLE_FACE_TEXTS[] = {VINDLE_CONTEXT3D_TRIANGLE_FACES(VINDLE_TEXT)};
constexpr std::string_view PROGRAM_TYPE_NAMES[] = {VINDLE_PROGRAM_TYPES(VINDLE_NAME)};
constexpr std::string_view PROGRAM_TYPE_TEXTS[] = {VINDLE_PROGRAM_TYPES(VINDLE_TEXT)};
#undef VINDLE_NAME
#undef VINDLE_TEXT
// Defined again with one parameter, because the command list has names but no script strings.
#define VINDLE_NAME(name) #name,
constexpr std::string_view COMMAND_NAMES[] = {VINDLE_CONTEXT3D_COMMANDS(VINDLE_NAME)};
#undef VINDLE_NAME
// Written out by hand, so the order must follow the numbers of VertexAttributeFormat, Float1 = 0
// to Bytes4 = 4.
constexpr std::string_view VERTEX_FORMAT_NAMES[] = {"Float1", "Float2", "Float3", "Float4", "Bytes4"};

// The index of the exact match of `s` among `texts` (code unit by code unit).
template <typename T, size_t N>
std::expected<T, ParseEnumError> find(const std::string_view (&texts)[N], wstr::WStr s) {
    // The position is the result. For "back" among the triangle faces, "none" has the same length
    // but differs at the first unit, then index 1 matches and becomes Back.
    for (size_t i = 0; i < N; ++i) {
        std::string_view t = texts[i];
        // Must come before the unit loop, which reads s[j] up to the length of the text.
        if (s.len() != t.size()) continue;
        bool equal = true;
        for (size_t j = 0; j < t.size() && equal; ++j) equal = s[j] == static_cast<uint8_t>(t[j]);
        if (equal) return static_cast<T>(i);
    }
    // No table holds an empty text, so an empty string ends here as well.
    return std::unexpected(ParseEnumError{});
}

}  // namespace

// Indexed without a range check, here and in the functions below: a number cast to the enum must
// be one of its enumerators.
std::string_view debug_name(Context3DTextureFormat v) { return TEXTURE_FORMAT_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(Context3DBlendFactor v) { return BLEND_FACTOR_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(Context3DCompareMode v) { return COMPARE_MODE_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(Context3DStencilAction v) { return STENCIL_ACTION_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(Context3DTriangleFace v) { return TRIANGLE_FACE_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(ProgramType v) { return PROGRAM_TYPE_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(VertexAttributeFormat v) { return VERTEX_FORMAT_NAMES[static_cast<size_t>(v)]; }
std::string_view debug_name(Context3DCommandKind v) { return COMMAND_NAMES[static_cast<size_t>(v)]; }
std::string_view script_string(Context3DTextureFormat v) {
    return TEXTURE_FORMAT_TEXTS[static_cast<size_t>(v)];
}
std::string_view script_string(Context3DBlendFactor v) { return BLEND_FACTOR_TEXTS[static_cast<size_t>(v)]; }
std::string_view script_string(Context3DCompareMode v) { return COMPARE_MODE_TEXTS[static_cast<size_t>(v)]; }
std::string_view script_string(Context3DStencilAction v) {
    return STENCIL_ACTION_TEXTS[static_cast<size_t>(v)];
}
std::string_view script_string(Context3DTriangleFace v) {
    return TRIANGLE_FACE_TEXTS[static_cast<size_t>(v)];
}
std::string_view script_string(ProgramType v) { return PROGRAM_TYPE_TEXTS[static_cast<size_t>(v)]; }

}  // namespace vindle::render

using vindle::render::ParseEnumError;
using vindle::wstr::WStr;

// The header declares the specialisations with a macro of this name and then undefines it, which
// frees the name for the bodies.
#define VINDLE_STAGE3D_FROM_WSTR(T, TEXTS)                                                                 \
    std::expected<vindle::render::T, ParseEnumError> vindle::wstr::FromWStr<vindle::render::T>::from_wstr( \
        WStr s) {                                                                                          \
        return vindle::render::find<vindle::render::T>(vindle::render::TEXTS, s);                          \
    }
// The enum and the table must belong together: `find` merely casts an index, so a wrong pairing
// would still compile.
VINDLE_STAGE3D_FROM_WSTR(Context3DTextureFormat, TEXTURE_FORMAT_TEXTS)
VINDLE_STAGE3D_FROM_WSTR(Context3DBlendFactor, BLEND_FACTOR_TEXTS)
VINDLE_STAGE3D_FROM_WSTR(Context3DCompareMode, COMPARE_MODE_TEXTS)
VINDLE_STAGE3D_FROM_WSTR(Context3DStencilAction, STENCIL_ACTION_TEXTS)
VINDLE_STAGE3D_FROM_WSTR(Context3DTriangleFace, TRIANGLE_FACE_TEXTS)
VINDLE_STAGE3D_FROM_WSTR(ProgramType, PROGRAM_TYPE_TEXTS)
