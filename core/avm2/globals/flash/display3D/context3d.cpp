// The natives of flash.display3D.Context3D. Each checks and converts its
// arguments, then hands the renderer context one operation: a creation call, a
// query, or one command. The render state lives in the renderer context.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/flash/display3D/stage3d_natives.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/matrix3d_object.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/stub.hpp"
#include "render/backend.hpp"
#include "render/commands.hpp"

namespace vindle::avm2::globals::stage3d_natives {

// Reports that a movie reached a member, or the part of it named by detail, that has a stub entry.
// It does not stop the caller: the natives below go on with their work after calling it.
void method_stub(Activation& activation, std::string_view class_name, std::string_view member,
                 std::optional<std::string_view> detail) {
    // An optional string view does not convert to an optional string by itself, so the detail is
    // copied by hand. The stub record then owns its three strings and does not depend on how long
    // the caller's views live.
    std::optional<std::string> d;
    if (detail) d = std::string(*detail);
    vindle_internal::encounter_stub(
        activation, Stub::avm2_method(std::string(class_name), std::string(member), std::move(d)));
}

// Makes a numbered error whose message takes no arguments. The builder picks the AS3 error class:
// the callers here pass argument_error for bad arguments and avm2::error for the others.
Error error_without_args(Activation& activation, uint32_t id, ErrorBuilderFn builder) {
    return make_error_no_args_runtime(activation, id, builder);
}

// Queues one bitmap upload into the given layer of a texture. A bitmap smaller than the texture
// passes, but one that is larger in either direction is dropped whole, not cropped: 64x64 into
// 128x128 is sent, 256x64 into 128x128 logs a warning and sends nothing.
void copy_pixels_to_texture(Context3DObjectData& context, std::span<const uint8_t> pixels, uint32_t width,
                            uint32_t height, const std::shared_ptr<render::Texture>& texture,
                            uint32_t layer) {
    if (!texture) return;
    // The comparison is against the texture's full size, and it must come before the command is
    // built because nothing after this point checks the extent again.
    if (width > texture->width() || height > texture->height()) {
        logger("vindle_core::avm2")
            ->warn("Texture upload: a {}x{} bitmap does not fit the {}x{} texture; nothing is uploaded",
                   width, height, texture->width(), texture->height());
        return;
    }
    render::Context3DCommand c;
    c.kind = render::Context3DCommandKind::CopyBitmapDataToTexture;
    // The command holds a view of the pixels, not a copy, so the caller's buffer has to stay alive
    // and unchanged until this function returns.
    c.bytes = pixels;
    c.width = width;
    c.height = height;
    c.texture = texture;
    c.layer = layer;
    context.with_context([&](render::Context3D& rc) { rc.process_command(c); });
}

}  // namespace vindle::avm2::globals::stage3d_natives

namespace vindle::avm2::globals::flash::display3D::context3d {

using namespace stage3d_natives;
using render::Context3DCommand;
using K = render::Context3DCommandKind;

namespace {

constexpr std::string_view CLASS_NAME = "flash.display3D.Context3D";

// Gives null when the receiver holds no Context3D record. The natives below test for that first
// and answer undefined instead of raising an error.
Context3DObjectData* context_of(const Value& receiver) { return record_of<Context3DObjectData>(receiver); }

// Runs one filled-in command on the renderer context before returning. Spans and raw pointers
// inside the command therefore need to live at least as long as this call.
void send(Context3DObjectData& context, Context3DCommand& command) {
    context.with_context([&](render::Context3D& c) { c.process_command(command); });
}

// Gives 0 when there is no player context or no root movie, so a version test such as "at least
// 30" then falls to the rules for older movies.
uint8_t root_swf_version(Activation& activation) {
    if (activation.context != nullptr)
        if (common::SwfMovie root = activation.context->root_movie()) return root->version();
    return 0;
}

// Pixels to twips for the scissor: truncated toward zero, saturated, NaN 0.
int32_t scissor_twips(double pixels) {
    // One pixel is 20 twips. For example 10.99 pixels gives 219.8 and ends as 219, while -0.06
    // gives -1.2 and ends as -1.
    const double t = pixels * 20.0;
    if (std::isnan(t)) return 0;
    // The limits are tested before the cast because converting a double that does not fit an
    // int32_t is undefined behaviour in C++. A value of 200000000 pixels would be 4000000000 twips
    // and becomes INT32_MAX.
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

// Compares the exact class, so an object of a derived class does not match. A null object or an
// unset class gives false.
bool is_instance_of(Object o, const ClassObject& cls) {
    return o && cls && o->instance_class() == cls.inner_class_definition();
}

// Turns the AS3 format name into the renderer's format. The match is case sensitive, and a value
// that is not a string, null included, fails with the same error 2008 as an unknown name.
Result<render::VertexAttributeFormat> parse_vertex_format(Activation& activation, const Value& v) {
    using F = render::VertexAttributeFormat;
    static constexpr std::array<std::pair<std::string_view, F>, 5> FORMATS = {{{"float1", F::Float1},
                                                                               {"float2", F::Float2},
                                                                               {"float3", F::Float3},
                                                                               {"float4", F::Float4},
                                                                               {"bytes4", F::Bytes4}}};
    if (v.is_string()) {
        const std::string s = v.as_string().to_utf8();
        for (const auto& [name, format] : FORMATS)
            if (s == name) return format;
    }
    return fail(make_error_2008(activation, "vertexStreamFormat"));
}

// The GPU memory behind a resource, reported to the collector so that a movie
// that makes and drops buffers and textures has them collected (and their GPU
// memory freed) as soon as it would for the same bytes of bitmap pixels.
uint64_t texture_bytes(uint32_t width, uint32_t height, render::Context3DTextureFormat format, bool cube) {
    // The default covers the formats not singled out below, at four bytes a texel. The half-float
    // format has four channels of two bytes each, hence eight.
    uint64_t per_texel = 4;
    if (format == render::Context3DTextureFormat::RgbaHalfFloat) per_texel = 8;
    // Kept as BC3 blocks where the device samples them: 16 bytes a 4x4 block.
    if (format == render::Context3DTextureFormat::CompressedAlpha) per_texel = 1;
    // The width is widened first so that the whole product is computed in 64 bits; two 32-bit
    // sizes multiplied directly could wrap. A cube map has six faces: an edge of 256 at four bytes
    // gives 256 * 256 * 4 * 6 = 1572864 bytes. Mip levels are not counted.
    return uint64_t{width} * height * per_texel * (cube ? 6 : 1);
}

void report_gpu_bytes(Activation& activation, uint64_t bytes) {
    // The collector counts in size_t, which can be narrower than 64 bits, so a larger figure is
    // clamped to the maximum instead of being cut to its low bits.
    activation.gc().report_external_bytes(static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX)));
}

// Shared body of the three texture natives, which differ in argument positions, the cube flag, the
// streaming levels and the AS3 class of the result. It parses the format, creates the texture in
// the renderer, reports its size to the collector and then wraps it in an AS3 object tied to this
// context.
Result<Value> make_texture(Activation& activation, Value receiver, uint32_t width, uint32_t height,
                           const Value& format_value, bool optimize, uint32_t streaming, bool cube,
                           ClassObject cls) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto format =
        VINDLE_TRY(parse_enum<render::Context3DTextureFormat>(activation, format_value, "textureFormat"));
    // These two reports do not end the call; creation goes on with the format as it was parsed.
    if (format == render::Context3DTextureFormat::BgrPacked)
        method_stub(activation, CLASS_NAME, "createTexture", "with BgrPacked");
    if (format == render::Context3DTextureFormat::Compressed)
        method_stub(activation, CLASS_NAME, "createTexture", "with Compressed");
    const render::TextureOptions options{optimize, streaming};
    // A cube texture is square, so the renderer gets one edge length for it. The height still
    // matters for the byte count below, which is why the cube native passes its size twice.
    auto made = context->with_context([&](render::Context3D& c) {
        return cube ? c.create_cube_texture(width, format, options)
                    : c.create_texture(width, height, format, options);
    });
    // A refusal by the renderer becomes a host error with the renderer's own text, not one of the
    // numbered AS3 errors. Returning here also keeps a texture that was never made out of the
    // collector's count.
    if (!made) return fail(Error::host(render::to_string(made.error())));
    report_gpu_bytes(activation, texture_bytes(width, height, format, cube));
    return Value::object(
        stage3d_objects::texture(activation, receiver.as_object(), std::move(*made), format, cls));
}

}  // namespace

// ---- the context itself

Result<Value> get_profile(Activation& activation, Value receiver, std::span<const Value>) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // The profile's enum value is the index into this table, so the order of the names has to stay
    // in step with the renderer's enum.
    static constexpr std::array<std::string_view, 6> NAMES = {
        "baseline", "baselineConstrained", "baselineExtended",
        "standard", "standardConstrained", "standardExtended"};
    const auto profile = context->with_context([](render::Context3D& c) { return c.profile(); });
    const size_t i = static_cast<size_t>(profile);
    // A value beyond the table yields undefined and not a read past its end, which covers an enum
    // that gains a member before this table does.
    if (i >= NAMES.size()) return Value::undefined();
    return Value::string(common::AvmString(activation.strings().intern_static(NAMES[i])));
}

Result<Value> dispose(Activation& activation, Value receiver, std::span<const Value>) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    method_stub(activation, CLASS_NAME, "dispose");
    // The context keeps a reference to the Stage3D layer it belongs to, and the change is made on
    // that layer; no command is sent to the renderer. If the reference holds no layer record,
    // nothing happens.
    if (auto* layer = context->stage3d().as<Stage3DObjectData>()) layer->set_no_context();
    return Value::undefined();
}

// ---- back buffer, render state, frame output

Result<Value> configure_back_buffer(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // All arguments are converted up front, before the version-dependent checks, since the older
    // rule looks at several of them together.
    const uint32_t width = u32_arg(args, 0), height = u32_arg(args, 1), anti_alias = u32_arg(args, 2);
    const bool depth_and_stencil = bool_arg(args, 3);
    const bool best = bool_arg(args, 4), best_on_zoom = bool_arg(args, 5);
    // Both ends are allowed: 32 and 16384 pass, 31 and 16385 do not.
    auto in_range = [](uint32_t v) { return v >= 32 && v <= 16384; };
    // The rules depend on the root movie's SWF version. From 30 on, width and height have an error
    // of their own, with the width tested first, and 0x0 is an error like any other size that is
    // too small.
    if (root_swf_version(activation) >= 30) {
        if (!in_range(width)) return fail(make_error_3780(activation));
        if (!in_range(height)) return fail(make_error_3781(activation));
    } else {
        // In older movies a call with all sizes zero and no depth buffer is quietly ignored and
        // leaves the back buffer as it was. The test has to come before the range check, which
        // would refuse the zeros: 0x0 with anti-aliasing 2 does reach it and fails with 3669.
        if (width == 0 && height == 0 && anti_alias == 0 && !depth_and_stencil) return Value::undefined();
        if (!in_range(width) || !in_range(height))
            return fail(error_without_args(activation, 3669, avm2::error));
    }
    // The two resolution flags are reported when set, yet they still travel in the command below.
    if (best) method_stub(activation, CLASS_NAME, "configureBackBuffer", "wantsBestResolution");
    if (best_on_zoom)
        method_stub(activation, CLASS_NAME, "configureBackBuffer", "wantsBestResolutionOnBrowserZoom");
    Context3DCommand c;
    c.kind = K::ConfigureBackBuffer;
    c.width = width;
    c.height = height;
    c.anti_alias = anti_alias;
    c.depth_and_stencil = depth_and_stencil;
    c.wants_best_resolution = best;
    c.wants_best_resolution_on_browser_zoom = best_on_zoom;
    send(*context, c);
    return Value::undefined();
}

// Passes the four colour channels and the depth on as the doubles the movie gave, without clamping
// them here. The stencil value and the mask are unsigned integers.
Result<Value> clear(Activation&, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::Clear;
    c.red = number_arg(args, 0);
    c.green = number_arg(args, 1);
    c.blue = number_arg(args, 2);
    c.alpha = number_arg(args, 3);
    c.depth = number_arg(args, 4);
    c.stencil = u32_arg(args, 5);
    c.mask = u32_arg(args, 6);
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_blend_factors(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // Both factors are parsed before a command is made. If the second is invalid the call fails
    // with nothing sent, so the renderer never sees half of the new blend state.
    auto source =
        VINDLE_TRY(parse_enum<render::Context3DBlendFactor>(activation, arg(args, 0), "sourceFactor"));
    auto destination =
        VINDLE_TRY(parse_enum<render::Context3DBlendFactor>(activation, arg(args, 1), "destinationFactor"));
    Context3DCommand c;
    c.kind = K::SetBlendFactors;
    c.source_factor = source;
    c.destination_factor = destination;
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_color_mask(Activation&, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetColorMask;
    c.mask_red = bool_arg(args, 0);
    c.mask_green = bool_arg(args, 1);
    c.mask_blue = bool_arg(args, 2);
    c.mask_alpha = bool_arg(args, 3);
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_depth_test(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // The compare mode is the second argument but is parsed first, because it is the one that can
    // be refused; a bad mode leaves the earlier depth state in force.
    auto compare =
        VINDLE_TRY(parse_enum<render::Context3DCompareMode>(activation, arg(args, 1), "passCompareMode"));
    Context3DCommand c;
    c.kind = K::SetDepthTest;
    c.depth_mask = bool_arg(args, 0);
    c.compare = compare;
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_culling(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto face =
        VINDLE_TRY(parse_enum<render::Context3DTriangleFace>(activation, arg(args, 0), "triangleFaceToCull"));
    Context3DCommand c;
    c.kind = K::SetCulling;
    c.face = face;
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_scissor_rectangle(Activation&, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetScissorRectangle;
    // A null rectangle does not skip the command. It is sent with the scissor field left as
    // constructed, so the renderer also learns of a call that gives no rectangle.
    const Value r = arg(args, 0);
    if (r.is_object()) {
        namespace lr = layout::flash::geom::rectangle;
        // The fields are read straight from the Rectangle's slots, at indexes from the generated
        // layout, so no AS3 code runs during the read.
        const Object o = r.as_object();
        const double x = o.get_slot(lr::x.index()).as_f64(), y = o.get_slot(lr::y.index()).as_f64();
        const double w = o.get_slot(lr::width.index()).as_f64(), h = o.get_slot(lr::height.index()).as_f64();
        // The order is left, right, top, bottom. The far edges are added as doubles and converted
        // afterwards, so the fractions count together: x 0.03 and width 0.03 put the right edge at
        // 1.2 twips, which becomes 1, where converting each first would give 0.
        c.scissor = render::ScissorTwips{scissor_twips(x), scissor_twips(x + w), scissor_twips(y),
                                         scissor_twips(y + h)};
    }
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_stencil_actions(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    using A = render::Context3DStencilAction;
    // The five names are parsed in argument order, so with several bad ones the error names the
    // first. No command exists until all have passed, and a failed call leaves the stencil state
    // untouched.
    auto face =
        VINDLE_TRY(parse_enum<render::Context3DTriangleFace>(activation, arg(args, 0), "triangleFace"));
    auto compare =
        VINDLE_TRY(parse_enum<render::Context3DCompareMode>(activation, arg(args, 1), "compareMode"));
    auto both = VINDLE_TRY(parse_enum<A>(activation, arg(args, 2), "actionOnBothPass"));
    auto depth_fail = VINDLE_TRY(parse_enum<A>(activation, arg(args, 3), "actionOnDepthFail"));
    auto stencil_fail = VINDLE_TRY(parse_enum<A>(activation, arg(args, 4), "actionOnDepthPassStencilFail"));
    Context3DCommand c;
    c.kind = K::SetStencilActions;
    c.face = face;
    c.compare = compare;
    c.action_on_both_pass = both;
    c.action_on_depth_fail = depth_fail;
    c.action_on_depth_pass_stencil_fail = stencil_fail;
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_stencil_reference_value(Activation&, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetStencilReferenceValue;
    c.reference = u32_arg(args, 0);
    c.read_mask = u32_arg(args, 1);
    c.write_mask = u32_arg(args, 2);
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_sampler_state_at(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // The command carries positions in these two tables as plain numbers, so the order is part of
    // the agreement with the renderer: "repeat" is sent as 2 and "linear" as 4. Reordering or
    // inserting a name would silently select another mode.
    static constexpr std::array<std::string_view, 4> WRAPS = {"clamp", "clamp_u_repeat_v", "repeat",
                                                              "repeat_u_clamp_v"};
    static constexpr std::array<std::string_view, 6> FILTERS = {
        "anisotropic16x", "anisotropic2x", "anisotropic4x", "anisotropic8x", "linear", "nearest"};
    // Reads its value as a string without checking, so the callers below test is_string before
    // they use it. No match gives an empty result, which they turn into error 2008.
    auto index_in = [](const Value& v, std::span<const std::string_view> names) -> std::optional<uint8_t> {
        const std::string s = v.as_string().to_utf8();
        for (size_t i = 0; i < names.size(); ++i)
            if (s == names[i]) return static_cast<uint8_t>(i);
        return std::nullopt;
    };
    const uint32_t sampler = u32_arg(args, 0);
    const Value wrap_v = arg(args, 1), filter_v = arg(args, 2), mip_v = arg(args, 3);
    // For each argument a non-string such as null is error 2007, while a string that is not in the
    // table is 2008. The checks run in argument order and finish before the command is built.
    if (!wrap_v.is_string()) return fail(make_error_2007(activation, "wrap"));
    const auto wrap = index_in(wrap_v, WRAPS);
    if (!wrap) return fail(make_error_2008(activation, "wrap"));
    if (!filter_v.is_string()) return fail(make_error_2007(activation, "filter"));
    const auto filter = index_in(filter_v, FILTERS);
    if (!filter) return fail(make_error_2008(activation, "filter"));
    // The mip filter only has to be a string. Its text is compared for the report below and does
    // not enter the command.
    if (!mip_v.is_string()) return fail(make_error_2007(activation, "mipfilter"));
    // Positions 0 to 3 in the filter table are the four anisotropic names, so this test also
    // relies on the table's order.
    if (*filter <= 3) method_stub(activation, CLASS_NAME, "setSamplerStateAt", "filter == 'anisotropic'");
    if (mip_v.as_string().to_utf8() != "mipnone")
        method_stub(activation, CLASS_NAME, "setSamplerStateAt", "mipFilter != 'none'");
    Context3DCommand c;
    c.kind = K::SetSamplerStateAt;
    c.index = sampler;
    c.wrap = *wrap;
    c.filter = *filter;
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_render_to_texture(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // Accepts whatever kind of texture object holds a texture record; the kinds are told apart
    // further down by their class.
    auto* texture = record_of<TextureObjectData>(arg(args, 0));
    if (texture == nullptr) return fail(make_error_2007(activation, "texture"));
    const bool depth_and_stencil = bool_arg(args, 1);
    const uint32_t anti_alias = u32_arg(args, 2), surface = u32_arg(args, 3), color_output = u32_arg(args, 4);
    const SystemClasses& classes = activation.avm2().classes();
    const Object texture_object = arg(args, 0).as_object();
    // The surface number selects a face of a cube texture, so 0 to 5 are valid there and 6 fails.
    // Other textures have a single surface and accept just 0. Each kind has its own error number,
    // which is why the zero test is written twice.
    if (is_instance_of(texture_object, classes.cube_texture)) {
        if (surface > 5) return fail(error_without_args(activation, 3772, argument_error));
    } else if (is_instance_of(texture_object, classes.rectangle_texture)) {
        if (surface != 0) return fail(error_without_args(activation, 3773, argument_error));
    } else if (surface != 0) {
        return fail(error_without_args(activation, 3771, argument_error));
    }
    // Anti-aliasing is reported and still sent with the command; the colour output index is
    // reported and not sent.
    if (anti_alias != 0) method_stub(activation, CLASS_NAME, "setRenderToTexture", "antiAlias != 0");
    if (color_output != 0) method_stub(activation, CLASS_NAME, "setRenderToTexture", "colorOutputIndex != 0");
    Context3DCommand c;
    c.kind = K::SetRenderToTexture;
    c.texture = texture->handle;
    c.depth_and_stencil = depth_and_stencil;
    c.anti_alias = anti_alias;
    c.surface_selector = surface;
    send(*context, c);
    return Value::undefined();
}

Result<Value> set_render_to_back_buffer(Activation&, Value receiver, std::span<const Value>) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetRenderToBackBuffer;
    send(*context, c);
    return Value::undefined();
}

Result<Value> present(Activation&, Value receiver, std::span<const Value>) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    // Presenting is a direct call on the renderer context and not a command, unlike the state and
    // draw natives around it.
    context->with_context([](render::Context3D& c) { c.present(); });
    return Value::undefined();
}

// Copies the back buffer into a bitmap by drawing it as one bitmap into the destination's GPU
// texture. The pixels stay on the GPU at first, and the bitmap is given the sync object that
// stands for the finished draw.
Result<Value> draw_to_bitmap_data(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto* destination_object = record_of<BitmapDataObjectData>(arg(args, 0));
    if (destination_object == nullptr) return fail(make_error_2007(activation, "destination"));
    bitmap::BitmapData destination = destination_object->bitmap_data();
    // An object without bitmap data behind it ends the call quietly, unlike a null argument, which
    // is error 2007.
    if (!destination) return Value::undefined();
    // The missing back buffer is tested before the cleared state, so a context that has none
    // returns without an error, and 3692 is kept for one that has a back buffer but has not been
    // cleared.
    auto back = context->with_context([](render::Context3D& c) { return c.back_buffer_handle(); });
    if (!back) return Value::undefined();
    if (!context->with_context([](render::Context3D& c) { return c.buffers_cleared(); }))
        return fail(error_without_args(activation, 3692, avm2::error));
    const auto size = context->with_context([](render::Context3D& c) { return c.back_buffer_size(); })
                          .value_or(std::pair<uint32_t, uint32_t>{0, 0});
    render::CommandList commands;
    // The identity transform places the back buffer at the bitmap's top left corner at its own
    // size, without scaling to fit the destination.
    commands.render_bitmap(*back, render::Transform{}, false, render::PixelSnapping::Never,
                           render::PixelRegion::for_whole_size(size.first, size.second));
    // Without a player context the renderer is null. The handle is then left empty and the call
    // ends in the host error below before the renderer is used.
    render::RenderBackend* renderer = activation.context != nullptr ? activation.context->renderer : nullptr;
    std::optional<render::BitmapHandle> target =
        renderer != nullptr ? destination.bitmap_handle(renderer) : std::nullopt;
    if (!target) return fail(Error::host("Context3D.drawToBitmapData destination has no GPU texture"));
    // Earlier GPU work attached to this bitmap is dealt with before the new draw is issued; the
    // sync from this draw is attached at the end by set_gpu_dirty.
    destination.cancel_gpu_sync();
    destination.write()->restore_pixels();
    // The region is copied out in its own statement, so the result of read() is gone before the
    // draw and before write() is called again.
    const render::PixelRegion whole = destination.read()->whole();
    auto sync = renderer->render_offscreen(*target, std::move(commands), render::StageQuality::High, whole);
    if (!sync) return fail(Error::host("Render backend does not support Context3D.drawToBitmapData"));
    // Marks the whole bitmap as changed on the GPU and hands over the sync object. This comes
    // after the null test because the mark is meaningless without a sync to wait for.
    destination.write()->set_gpu_dirty(activation.gc(), std::move(sync), whole);
    return Value::undefined();
}

// ---- buffers and draws

Result<Value> create_index_buffer(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    const uint32_t count = u32_arg(args, 0);
    if (count == 0) return fail(error_without_args(activation, 3671, argument_error));
    auto handle = context->with_context([&](render::Context3D& c) {
        return c.create_index_buffer(render::Context3DBufferUsage::DynamicDraw, count);
    });
    // An index takes two bytes, and the size is rounded up to a multiple of four: 3 indices are 6
    // bytes and count as 8, while 2 indices are 4 and stay 4. The count is widened first so that
    // doubling it cannot wrap.
    report_gpu_bytes(activation, (uint64_t{count} * 2 + 3) & ~uint64_t{3});
    return Value::object(stage3d_objects::index_buffer(activation, receiver.as_object(), std::move(handle)));
}

Result<Value> create_vertex_buffer(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    const uint32_t vertices = u32_arg(args, 0);
    const uint32_t per_vertex = u32_arg(args, 1);
    // These two checks leave 1 to 64 values a vertex, so the narrowing to uint8_t below loses
    // nothing. It must stay after them, since 256 would otherwise turn into 0.
    if (per_vertex > 64) return fail(error_without_args(activation, 3670, argument_error));
    if (per_vertex == 0) return fail(error_without_args(activation, 3671, argument_error));
    const auto values = static_cast<uint8_t>(per_vertex);
    auto handle = context->with_context([&](render::Context3D& c) {
        return c.create_vertex_buffer(render::Context3DBufferUsage::StaticDraw, vertices, values);
    });
    // Each value counts as four bytes: 100 vertices of 8 values report 3200. The product is
    // computed in 64 bits.
    report_gpu_bytes(activation, uint64_t{vertices} * values * 4);
    return Value::object(
        stage3d_objects::vertex_buffer(activation, receiver.as_object(), std::move(handle), values));
}

Result<Value> set_vertex_buffer_at(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetVertexBufferAt;
    c.index = u32_arg(args, 0);
    // A null buffer is allowed and is sent as a command with no buffer set. The format is parsed
    // only when there is a buffer, so a null buffer with a null or unknown format raises no error.
    if (auto* buffer = record_of<VertexBuffer3DObjectData>(arg(args, 1))) {
        c.format = VINDLE_TRY(parse_vertex_format(activation, arg(args, 3)));
        c.vertex_buffer = buffer->handle;
    }
    c.buffer_offset = u32_arg(args, 2);
    send(*context, c);
    return Value::undefined();
}

Result<Value> draw_triangles(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto* indices = record_of<IndexBuffer3DObjectData>(arg(args, 0));
    if (indices == nullptr) return fail(make_error_2007(activation, "indexBuffer"));
    const uint32_t first = u32_arg(args, 1);
    uint32_t triangles = u32_arg(args, 2);
    // The AS3 value -1 arrives as 0xFFFFFFFF and asks for the triangle count that the buffer's
    // length gives, three indices a triangle: 36 indices make 12 triangles, and a remainder of one
    // or two is left out.
    if (triangles == 0xFFFFFFFFu) triangles = indices->count / 3;
    Context3DCommand c;
    c.kind = K::DrawTriangles;
    // This is a borrowed pointer. The IndexBuffer3D object in the arguments keeps its handle while
    // the command is processed.
    c.draw_index_buffer = indices->handle.get();
    c.first_index = first;
    c.num_triangles = triangles;
    send(*context, c);
    return Value::undefined();
}

// ---- textures

Result<Value> create_texture(Activation& activation, Value receiver, std::span<const Value> args) {
    return make_texture(activation, receiver, u32_arg(args, 0), u32_arg(args, 1), arg(args, 2),
                        bool_arg(args, 3), u32_arg(args, 4), false, activation.avm2().classes().texture);
}

Result<Value> create_cube_texture(Activation& activation, Value receiver, std::span<const Value> args) {
    const uint32_t size = u32_arg(args, 0);
    // The cube native has one size argument, so the arguments after it sit one place earlier than
    // in create_texture.
    return make_texture(activation, receiver, size, size, arg(args, 1), bool_arg(args, 2), u32_arg(args, 3),
                        true, activation.avm2().classes().cube_texture);
}

Result<Value> create_rectangle_texture(Activation& activation, Value receiver, std::span<const Value> args) {
    // A rectangle texture takes no streaming argument, so zero levels are passed on.
    return make_texture(activation, receiver, u32_arg(args, 0), u32_arg(args, 1), arg(args, 2),
                        bool_arg(args, 3), 0, false, activation.avm2().classes().rectangle_texture);
}

Result<Value> set_texture_at(Activation& activation, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetTextureAt;
    c.index = u32_arg(args, 0);
    // A null texture still sends the command, with no texture set for that sampler index.
    if (auto* texture = record_of<TextureObjectData>(arg(args, 1))) {
        c.texture = texture->handle;
        // The handle has the same type for flat and cube textures, so the AS3 class decides which
        // kind the renderer is told to bind.
        c.cube = is_instance_of(arg(args, 1).as_object(), activation.avm2().classes().cube_texture);
    }
    send(*context, c);
    return Value::undefined();
}

// ---- programs and constants

Result<Value> create_program(Activation& activation, Value receiver, std::span<const Value>) {
    // Makes just the AS3 object and asks nothing of the renderer; set_program later reads the
    // program from that object's cell.
    if (context_of(receiver) == nullptr) return Value::undefined();
    return Value::object(stage3d_objects::program(activation, receiver.as_object()));
}

Result<Value> set_program(Activation&, Value receiver, std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    Context3DCommand c;
    c.kind = K::SetProgram;
    // Null is accepted and sends the command without a program. What is passed is whatever the
    // cell holds at this moment, so the native has no check of its own for a program that is not
    // ready.
    if (auto* program = record_of<Program3DObjectData>(arg(args, 0))) c.program = program->cell.program;
    send(*context, c);
    return Value::undefined();
}

namespace {

// Common end of the three constant natives. The command has a view of the floats, so each caller
// keeps its array or vector alive in its own frame until this returns.
void send_constants(Context3DObjectData& context, render::ProgramType type, uint32_t first,
                    std::span<const float> values) {
    Context3DCommand c;
    c.kind = K::SetProgramConstants;
    c.program_type = type;
    c.first_register = first;
    c.values = values;
    send(context, c);
}

}  // namespace

Result<Value> set_program_constants_from_matrix(Activation& activation, Value receiver,
                                                std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto type = VINDLE_TRY(parse_enum<render::ProgramType>(activation, arg(args, 0), "programType"));
    const uint32_t first = u32_arg(args, 1);
    auto* matrix = record_of<Matrix3DObjectData>(arg(args, 2));
    if (matrix == nullptr) return fail(make_error_2007(activation, "matrix"));
    // Sixteen floats fill four registers of four, from first to first + 3. The matrix is copied
    // here so that transposing cannot alter the movie's Matrix3D.
    std::array<float, 16> values = matrix->matrix().raw;
    if (bool_arg(args, 3)) {
        // The transpose reads from a second copy because the loop overwrites values as it goes:
        // values[1] takes stored[4], and values[4] later needs the old element 1.
        const std::array<float, 16> stored = values;
        for (size_t i = 0; i < 4; ++i)
            for (size_t j = 0; j < 4; ++j) values[i * 4 + j] = stored[j * 4 + i];
    }
    send_constants(*context, type, first, values);
    return Value::undefined();
}

Result<Value> set_program_constants_from_vector(Activation& activation, Value receiver,
                                                std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto type = VINDLE_TRY(parse_enum<render::ProgramType>(activation, arg(args, 0), "programType"));
    const uint32_t first = u32_arg(args, 1);
    const uint32_t registers = u32_arg(args, 3);
    auto* vector = record_of<VectorObjectData>(arg(args, 2));
    if (vector == nullptr) return fail(make_error_2007(activation, "vector"));
    std::vector<float> values;
    {
        // The block limits how long the vector's storage is held. The floats are copied out and
        // the storage is let go before the command runs.
        auto storage = vector->storage();
        std::span<const Value> elements = storage->elements();
        // A count of -1 arrives as 0xFFFFFFFF and takes all elements. Otherwise four elements are
        // needed for each register: with 2 registers, 10 elements send the first 8 and 7 elements
        // fail with 3669. The product is 64-bit so that a large count cannot wrap to a small one
        // and pass.
        if (registers != 0xFFFFFFFFu) {
            const uint64_t need = uint64_t{registers} * 4;
            if (elements.size() < need) return fail(error_without_args(activation, 3669, avm2::error));
            elements = elements.first(static_cast<size_t>(need));
        }
        values.reserve(elements.size());
        // AS3 numbers are doubles and the registers hold 32-bit floats, so precision beyond a
        // float is lost here.
        for (const Value& e : elements) values.push_back(static_cast<float>(e.as_f64()));
    }
    send_constants(*context, type, first, values);
    return Value::undefined();
}

Result<Value> set_program_constants_from_byte_array(Activation& activation, Value receiver,
                                                    std::span<const Value> args) {
    Context3DObjectData* context = context_of(receiver);
    if (context == nullptr) return Value::undefined();
    auto type = VINDLE_TRY(parse_enum<render::ProgramType>(activation, arg(args, 0), "programType"));
    const uint32_t first = u32_arg(args, 1);
    const uint32_t registers = u32_arg(args, 2);
    const uint32_t offset = u32_arg(args, 4);
    auto* bytes_object = record_of<ByteArrayObjectData>(arg(args, 3));
    if (bytes_object == nullptr) return fail(make_error_2007(activation, "data"));
    std::vector<float> values;
    {
        // As with the vector, the storage is held just for the copy and let go before the
        // constants are sent.
        auto storage = bytes_object->storage();
        const std::span<const uint8_t> bytes = storage->bytes();
        // This counts floats, not bytes, so the check below divides the remaining bytes by four.
        // One register needs 4 floats: at offset 4, 20 bytes leave exactly enough, while 19 leave
        // room for 3 and fail.
        const uint64_t need = uint64_t{registers} * 4;
        // The offset is tested before the subtraction, which is unsigned and would wrap if the
        // offset lay past the end. A negative register count is refused; -1 does not mean "all"
        // here as it does for a vector.
        if (static_cast<int32_t>(registers) < 0 || offset > bytes.size() ||
            (bytes.size() - offset) / 4 < need)
            return fail(error_without_args(activation, 3669, avm2::error));
        values.resize(static_cast<size_t>(need));
        for (size_t i = 0; i < values.size(); ++i) {
            const uint8_t* p = bytes.data() + offset + i * 4;
            // The word is put together byte by byte as little endian, whatever the host's byte
            // order, and the ByteArray's own endian setting is not consulted. The bytes 00 00 80
            // 3F give 0x3F800000, which is 1.0.
            const uint32_t word =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            // Copies the bit pattern into the float. An assignment would convert the integer's
            // numeric value, and reading through a cast pointer would break C++ aliasing rules.
            std::memcpy(&values[i], &word, 4);
        }
    }
    send_constants(*context, type, first, values);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display3D::context3d
