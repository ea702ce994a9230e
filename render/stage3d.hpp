#pragma once
// Stage3D in the render model: the option enumerations that flash.display3D
// passes as strings (with their engine-string parsers), the opaque handles a
// context hands out, the uploaded-program cell and the commands a context
// executes. A renderer's Stage3D context (render/gpu's GpuContext3D) gives
// them their meaning.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "render/quality.hpp"
#include "wstr/parse.hpp"
#include "wstr/wstr.hpp"

namespace vindle::render {

enum class Context3DProfile : uint8_t {
    Baseline = 0,
    BaselineConstrained = 1,
    BaselineExtended = 2,
    Standard = 3,
    StandardConstrained = 4,
    StandardExtended = 5,
};

enum class Context3DBufferUsage : uint8_t { StaticDraw = 0, DynamicDraw = 1 };

// clang-format off
// X(name, script string)
#define VINDLE_CONTEXT3D_TEXTURE_FORMATS(X) \
    X(Bgra, "bgra") X(BgraPacked, "bgraPacked4444") X(BgrPacked, "bgrPacked565") \
    X(Compressed, "compressed") X(CompressedAlpha, "compressedAlpha") X(RgbaHalfFloat, "rgbaHalfFloat")
#define VINDLE_CONTEXT3D_BLEND_FACTORS(X) \
    X(DestinationAlpha, "destinationAlpha") X(DestinationColor, "destinationColor") X(One, "one") \
    X(OneMinusDestinationAlpha, "oneMinusDestinationAlpha") X(OneMinusDestinationColor, "oneMinusDestinationColor") \
    X(OneMinusSourceAlpha, "oneMinusSourceAlpha") X(OneMinusSourceColor, "oneMinusSourceColor") \
    X(SourceAlpha, "sourceAlpha") X(SourceColor, "sourceColor") X(Zero, "zero")
#define VINDLE_CONTEXT3D_COMPARE_MODES(X) \
    X(Never, "never") X(Less, "less") X(Equal, "equal") X(LessEqual, "lessEqual") X(Greater, "greater") \
    X(NotEqual, "notEqual") X(GreaterEqual, "greaterEqual") X(Always, "always")
#define VINDLE_CONTEXT3D_STENCIL_ACTIONS(X) \
    X(DecrementSaturate, "decrementSaturate") X(DecrementWrap, "decrementWrap") \
    X(IncrementSaturate, "incrementSaturate") X(IncrementWrap, "incrementWrap") X(Invert, "invert") \
    X(Keep, "keep") X(Set, "set") X(Zero, "zero")
#define VINDLE_CONTEXT3D_TRIANGLE_FACES(X) \
    X(None, "none") X(Back, "back") X(Front, "front") X(FrontAndBack, "frontAndBack")
#define VINDLE_PROGRAM_TYPES(X) X(Vertex, "vertex") X(Fragment, "fragment")
// clang-format on

#define VINDLE_ENUM_VALUE(name, text) name,
enum class Context3DTextureFormat : uint8_t { VINDLE_CONTEXT3D_TEXTURE_FORMATS(VINDLE_ENUM_VALUE) };
enum class Context3DBlendFactor : uint8_t { VINDLE_CONTEXT3D_BLEND_FACTORS(VINDLE_ENUM_VALUE) };
enum class Context3DCompareMode : uint8_t { VINDLE_CONTEXT3D_COMPARE_MODES(VINDLE_ENUM_VALUE) };
enum class Context3DStencilAction : uint8_t { VINDLE_CONTEXT3D_STENCIL_ACTIONS(VINDLE_ENUM_VALUE) };
enum class Context3DTriangleFace : uint8_t { VINDLE_CONTEXT3D_TRIANGLE_FACES(VINDLE_ENUM_VALUE) };
enum class ProgramType : uint8_t { VINDLE_PROGRAM_TYPES(VINDLE_ENUM_VALUE) };
#undef VINDLE_ENUM_VALUE

// The debug name of each value ("LessEqual"); the script string is `script_string`.
std::string_view debug_name(Context3DTextureFormat v);
std::string_view debug_name(Context3DBlendFactor v);
std::string_view debug_name(Context3DCompareMode v);
std::string_view debug_name(Context3DStencilAction v);
std::string_view debug_name(Context3DTriangleFace v);
std::string_view debug_name(ProgramType v);
std::string_view script_string(Context3DTextureFormat v);
std::string_view script_string(Context3DBlendFactor v);
std::string_view script_string(Context3DCompareMode v);
std::string_view script_string(Context3DStencilAction v);
std::string_view script_string(Context3DTriangleFace v);
std::string_view script_string(ProgramType v);

// The format of one vertex attribute (Context3DVertexBufferFormat).
enum class VertexAttributeFormat : uint8_t { Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Bytes4 = 4 };
std::string_view debug_name(VertexAttributeFormat v);

// ---- handles made by a context; it recognises its own by concrete type (dynamic_cast)

class IndexBuffer {
public:
    virtual ~IndexBuffer() = default;
};
class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
};
class Texture {
public:
    virtual ~Texture() = default;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
};
// An uploaded vertex and fragment program pair.
class ShaderProgram {
public:
    virtual ~ShaderProgram() = default;
};

// The Program3D object's own cell: the program of its last successful upload.
struct ShaderModuleCell {
    std::shared_ptr<ShaderProgram> program;
};

// ---- commands

// clang-format off
#define VINDLE_CONTEXT3D_COMMANDS(X) \
    X(Clear) X(ConfigureBackBuffer) X(SetRenderToTexture) X(SetRenderToBackBuffer) X(UploadIndexBufferData) \
    X(UploadVertexBufferData) X(DrawTriangles) X(SetVertexBufferAt) X(SetProgram) X(SetProgramConstants) \
    X(SetCulling) X(CopyBitmapDataToTexture) X(SetTextureAt) X(SetColorMask) X(SetDepthTest) \
    X(SetBlendFactors) X(SetSamplerStateAt) X(SetScissorRectangle) X(SetStencilActions) \
    X(SetStencilReferenceValue)
// clang-format on

#define VINDLE_ENUM_VALUE(name) name,
enum class Context3DCommandKind : uint8_t { VINDLE_CONTEXT3D_COMMANDS(VINDLE_ENUM_VALUE) };
#undef VINDLE_ENUM_VALUE
std::string_view debug_name(Context3DCommandKind v);

// A scissor rectangle in twips.
struct ScissorTwips {
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    friend bool operator==(const ScissorTwips&, const ScissorTwips&) = default;
};

// One Context3D command: the kind and the fields that kind uses (the others
// keep their defaults). Byte and float spans and raw handle pointers are
// borrowed for the call; shared handles are references the command owns.
//
//   Clear                    red green blue alpha depth (f64), stencil, mask (1 colour, 2 depth, 4 stencil)
//   ConfigureBackBuffer      width, height, anti_alias, depth_and_stencil, wants_best_resolution,
//                            wants_best_resolution_on_browser_zoom
//   SetRenderToTexture       texture, depth_and_stencil, anti_alias, surface_selector
//   SetRenderToBackBuffer    -
//   UploadIndexBufferData    index_buffer (mutable), start (in indices), bytes (16-bit LE indices)
//   UploadVertexBufferData   vertex_buffer, start (vertex), data32_per_vertex, bytes
//   DrawTriangles            draw_index_buffer, first_index, num_triangles
//   SetVertexBufferAt        index, vertex_buffer (none unbinds) with format, buffer_offset (32-bit units)
//   SetProgram               program (none unsets)
//   SetProgramConstants      program_type, first_register, values
//   SetCulling               face
//   CopyBitmapDataToTexture  bytes, texture, width, height, layer, blocks (bytes are BC3 blocks, not
//                            RGBA pixels)
//   SetTextureAt             index, texture (none unbinds), cube
//   SetColorMask             red green blue alpha (mask_*)
//   SetDepthTest             depth_mask, compare
//   SetBlendFactors          source_factor, destination_factor
//   SetSamplerStateAt        index, wrap (0 clamp, 1 clamp_u_repeat_v, 2 repeat, 3 repeat_u_clamp_v),
//                            filter (0 anisotropic16x, 1 2x, 2 4x, 3 8x, 4 linear, 5 nearest)
//   SetScissorRectangle      scissor
//   SetStencilActions        face, compare, action_on_both_pass, action_on_depth_fail,
//                            action_on_depth_pass_stencil_fail
//   SetStencilReferenceValue reference, read_mask, write_mask
struct Context3DCommand {
    Context3DCommandKind kind = Context3DCommandKind::SetRenderToBackBuffer;

    double red = 0, green = 0, blue = 0, alpha = 0, depth = 0;
    uint32_t stencil = 0, mask = 0;

    uint32_t width = 0, height = 0, anti_alias = 0;
    bool depth_and_stencil = false, wants_best_resolution = false,
         wants_best_resolution_on_browser_zoom = false;

    std::shared_ptr<Texture> texture;
    uint32_t surface_selector = 0, layer = 0;

    IndexBuffer* index_buffer = nullptr;             // UploadIndexBufferData
    const IndexBuffer* draw_index_buffer = nullptr;  // DrawTriangles
    std::shared_ptr<VertexBuffer> vertex_buffer;
    VertexAttributeFormat format = VertexAttributeFormat::Float4;
    uint64_t start = 0;
    uint8_t data32_per_vertex = 0;
    std::span<const uint8_t> bytes;
    bool blocks = false;

    uint64_t first_index = 0, num_triangles = 0;
    uint32_t index = 0, buffer_offset = 0;

    std::shared_ptr<ShaderProgram> program;
    ProgramType program_type = ProgramType::Vertex;
    uint32_t first_register = 0;
    std::span<const float> values;

    Context3DTriangleFace face = Context3DTriangleFace::None;
    bool cube = false;
    bool mask_red = true, mask_green = true, mask_blue = true, mask_alpha = true;
    bool depth_mask = true;
    Context3DCompareMode compare = Context3DCompareMode::Always;
    Context3DBlendFactor source_factor = Context3DBlendFactor::One,
                         destination_factor = Context3DBlendFactor::Zero;
    uint8_t wrap = 0, filter = 0;
    std::optional<ScissorTwips> scissor;
    Context3DStencilAction action_on_both_pass = Context3DStencilAction::Keep,
                           action_on_depth_fail = Context3DStencilAction::Keep,
                           action_on_depth_pass_stencil_fail = Context3DStencilAction::Keep;
    uint32_t reference = 0, read_mask = 0xFFFFFFFF, write_mask = 0xFFFFFFFF;
};

}  // namespace vindle::render

// Exact, case-sensitive matches of the script strings, either code-unit width;
// anything else is refused.
#define VINDLE_STAGE3D_FROM_WSTR(T)                                                     \
    template <>                                                                         \
    struct vindle::wstr::FromWStr<vindle::render::T> {                                  \
        using Error = vindle::render::ParseEnumError;                                   \
        static std::expected<vindle::render::T, Error> from_wstr(vindle::wstr::WStr s); \
    };
VINDLE_STAGE3D_FROM_WSTR(Context3DTextureFormat)
VINDLE_STAGE3D_FROM_WSTR(Context3DBlendFactor)
VINDLE_STAGE3D_FROM_WSTR(Context3DCompareMode)
VINDLE_STAGE3D_FROM_WSTR(Context3DStencilAction)
VINDLE_STAGE3D_FROM_WSTR(Context3DTriangleFace)
VINDLE_STAGE3D_FROM_WSTR(ProgramType)
#undef VINDLE_STAGE3D_FROM_WSTR
