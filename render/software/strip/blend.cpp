// The strip drawing layer's blends: nested lists drawn directly, in a
// rasterizer layer with a blend mode, in an offscreen layer composited back, or
// blended exactly pixel by pixel with what was drawn before.

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/fatal.hpp"
#include "render/software/stages.hpp"
#include "render/software/strip/internal.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software::tarnstrip {

using tarnstrip_cpu::Affine;
namespace compose = tarnstrip_cpu::compose;
namespace mix = tarnstrip_cpu::mix;

// Only the presence of the variable counts, so an empty value also turns this on. It is looked up
// once per process; later changes have no effect.
bool is_manual_blend() {
    static const bool exact = std::getenv("VINDLE_EXACT_BLEND") != nullptr;
    return exact;
}

namespace {

inline float unit(uint8_t v) { return float(v) / 255.0f; }
inline uint8_t to_byte(float v) {
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 128. A full 1.0 becomes 255.5, which the
    // second clamp brings back to 255.
    const float x = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
}

// One pixel of the exact blend; false leaves the backdrop pixel unchanged.
inline bool blend_pixel(const uint8_t* s8, uint8_t* d8, swf::BlendMode mode) {
    // Both pixels are premultiplied RGBA. out_a is the usual source-over coverage: two
    // half-covered pixels give 0.75.
    const float sa = unit(s8[3]), da = unit(d8[3]);
    const float out_a = sa + da * (1.0f - sa);
    float r[4];
    switch (mode) {
        case swf::BlendMode::Screen:
            for (int c = 0; c < 3; ++c) {
                const float s = unit(s8[c]), d = unit(d8[c]);
                r[c] = s + d * (1.0f - s);
            }
            r[3] = out_a;
            break;
        case swf::BlendMode::Add:
            // Sums may pass 1 and are cut off in to_byte: 200 + 100 is stored as 255.
            for (int c = 0; c < 3; ++c) r[c] = unit(s8[c]) + unit(d8[c]);
            r[3] = out_a;
            break;
        case swf::BlendMode::Subtract:
            // Negative differences become 0 in to_byte.
            for (int c = 0; c < 3; ++c) r[c] = unit(d8[c]) - unit(s8[c]);
            r[3] = out_a;
            break;
        case swf::BlendMode::Invert:
            if (s8[3] == 0) return false;
            for (int c = 0; c < 3; ++c) {
                const float s = unit(s8[c]), d = unit(d8[c]);
                // Where both pixels are opaque this reduces to 1 - d, so the source's colour does
                // not matter there, only its coverage.
                r[c] = d * (1.0f - sa) + s * (1.0f - da) + sa * (da - d);
            }
            r[3] = out_a;
            break;
        case swf::BlendMode::Alpha:
            // Without this test the formula would clear the pixel. Leaving early keeps the
            // backdrop wherever the source drew nothing, so the mask acts only where it has some
            // coverage.
            if (s8[3] == 0) return false;
            for (int c = 0; c < 3; ++c) r[c] = unit(d8[c]) * sa;
            r[3] = da * sa;
            break;
        case swf::BlendMode::Erase:
            if (s8[3] == 0) return false;
            for (int c = 0; c < 3; ++c) r[c] = unit(d8[c]) * (1.0f - sa);
            r[3] = da * (1.0f - sa);
            break;
        default: return false;
    }
    // Results are stored only now because the formulas above still read the backdrop's old bytes.
    for (int c = 0; c < 4; ++c) d8[c] = to_byte(r[c]);
    return true;
}

// Rasterizes a finished context into a new shared pixmap of its size.
SharedPixmap rasterize_to_pixmap(RenderContext& ctx, Tarnstrip& tarnstrip) {
    // The callers have a Layers scope open around this one; the time counted here is taken off
    // theirs, so no nanosecond is counted twice.
    stages::Scope scope;
    auto pm = tarnstrip_cpu::Pixmap::zeroed(ctx.width(), ctx.height());
    pm->may_have_transparency = true;
    // An empty context has no pixels to rasterize, but a layer left open in it is still reported
    // as fatal.
    if (ctx.width() > 0 && ctx.height() > 0)
        rasterize_into(ctx, tarnstrip, std::span<uint8_t>(pm->bytes(), pm->pixels.size() * 4), ctx.width(),
                       ctx.height());
    else if (ctx.dispatcher().has_layers())
        vindle::fatal("some layers haven't been popped yet");
    scope.end(stages::Stage::Rasterize, uint64_t(ctx.width()) * ctx.height());
    return pm;
}

// Paints `image` over the whole context.
void fill_with_image(RenderContext& ctx, SharedPixmap image) {
    // With identity transforms and no tint, image pixel (x, y) lands unchanged on context pixel
    // (x, y). The transforms, tint and paint set here are not restored, so later drawing has to
    // set its own.
    ctx.transform = Affine{};
    ctx.paint_transform = Affine{};
    ctx.tint.reset();
    tarnstrip_cpu::Image img;
    img.source = std::move(image);
    img.sampler.x_extend = tarnstrip_cpu::Extend::Pad;
    img.sampler.y_extend = tarnstrip_cpu::Extend::Pad;
    img.sampler.quality = tarnstrip_cpu::ImageQuality::Low;
    img.sampler.alpha = 1.0f;
    ctx.paint = std::move(img);
    ctx.fill_rect(0, 0, double(ctx.width()), double(ctx.height()));
}

}  // namespace

void exact_blend_pixels(std::span<uint8_t> backdrop, std::span<const uint8_t> source, swf::BlendMode mode) {
    // Counts whole pixels of the shorter buffer and ignores leftover bytes: 16 and 10 bytes give 2
    // pixels.
    const size_t n = std::min(backdrop.size(), source.size()) / 4;
    size_t i = 0;
    // Four pixels at a time, then single pixels; the same arithmetic either way.
    for (; i + 4 <= n; i += 4)
        for (size_t k = 0; k < 4; ++k) blend_pixel(&source[(i + k) * 4], &backdrop[(i + k) * 4], mode);
    for (; i < n; ++i) blend_pixel(&source[i * 4], &backdrop[i * 4], mode);
}

// The new context has the size and settings of the current one, which lets rasterized results be
// combined pixel for pixel. The aliasing threshold is not part of the settings and must be set
// again here; otherwise edges would change after exact_blend swaps the context.
std::unique_ptr<RenderContext> VDraw::nested_context() const {
    auto ctx = RenderContext::new_with(context->width(), context->height(), settings);
    if (!high_quality) ctx->aliasing_threshold = 128;
    return ctx;
}

void VDraw::plain_layer(render::CommandList commands, uint8_t compose_op, uint8_t mix_mode) {
    stages::Scope scope;
    context->transform = Affine{};
    context->push_layer(compose_op, mix_mode, nullptr, nullptr);
    // While the rasterizer layer is open the depth is above zero, which makes blend avoid
    // exact_blend for the nested commands. That function replaces the whole context and would lose
    // the open layer.
    ++mask_depth;
    std::move(commands).execute(*this);
    --mask_depth;
    context->pop_layer();
    scope.end(stages::Stage::Layers, 0);
}

// The commands draw into a context of their own, so Alpha and Erase blends among them change only
// this layer's pixels and not what lies below. The flattened result is then painted over the
// current context as one image.
void VDraw::offscreen_layer(render::CommandList commands) {
    stages::Scope scope;
    VDraw nested(nested_context(), warned, tarnstrip, origin[0], origin[1], size[0], size[1], high_quality,
                 true);
    std::move(commands).execute(nested);
    auto ctx = nested.take_context();
    SharedPixmap image = rasterize_to_pixmap(*ctx, tarnstrip);
    fill_with_image(*context, std::move(image));
    scope.end(stages::Stage::Layers, uint64_t(context->width()) * context->height());
}

// Flattens everything drawn so far into the backdrop, draws the commands into a second context,
// blends the two pixel by pixel and starts a fresh context from the result. It must be called with
// no layer or clip open, since the fresh context would not have them; blend checks this through
// exact_possible.
void VDraw::exact_blend(render::CommandList commands, swf::BlendMode mode) {
    stages::Scope scope;
    // The const cast is for blending in place; the pixmap was just created by this call and has
    // not been handed on yet.
    auto backdrop = std::const_pointer_cast<tarnstrip_cpu::Pixmap>(rasterize_to_pixmap(*context, tarnstrip));
    VDraw nested(nested_context(), warned, tarnstrip, origin[0], origin[1], size[0], size[1], high_quality,
                 false);
    std::move(commands).execute(nested);
    auto ctx = nested.take_context();
    SharedPixmap source = rasterize_to_pixmap(*ctx, tarnstrip);
    // The nested context is no longer needed once it is rasterized; releasing it here, and the
    // source pixmap below, lowers peak memory before another context is made.
    ctx.reset();
    exact_blend_pixels(std::span<uint8_t>(backdrop->bytes(), backdrop->pixels.size() * 4),
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(source->pixels.data()),
                                                source->pixels.size() * 4),
                       mode);
    source.reset();
    // From here on the earlier drawing exists only as the backdrop image, which must be the first
    // thing painted into the new context.
    context = nested_context();
    fill_with_image(*context, std::move(backdrop));
    scope.end(stages::Stage::Layers, uint64_t(context->width()) * context->height());
}

void VDraw::blend(render::CommandList commands, render::RenderBlendMode blend_mode, render::TwipsRect) {
    const swf::BlendMode* builtin = blend_mode.as_builtin();
    if (builtin == nullptr) {
        warn(warned, "Pixel Bender blend shaders");
        std::move(commands).execute(*this);
        return;
    }
    const swf::BlendMode mode = *builtin;
    // Alpha and Erase act on the enclosing layer. Without one the commands are dropped, not drawn
    // as Normal.
    if ((mode == swf::BlendMode::Alpha || mode == swf::BlendMode::Erase) && !in_layer) return;
    // True only with no clip or layer counted in mask_depth and no mask being gathered or skipped,
    // the state exact_blend needs.
    const bool exact_possible = mask_depth == 0 && std::holds_alternative<MaskIdle>(mask);
    // An ordinary Layer goes to the cheaper plain_layer; the separate context is used only when
    // the list holds an Alpha or Erase blend. The commands must be examined before they are moved.
    if (mode == swf::BlendMode::Layer && exact_possible && has_alpha_or_erase(commands)) {
        offscreen_layer(std::move(commands));
        return;
    }
    switch (mode) {
        case swf::BlendMode::Normal: std::move(commands).execute(*this); return;
        case swf::BlendMode::Layer: plain_layer(std::move(commands), compose::SRC_OVER, mix::NORMAL); return;
        case swf::BlendMode::Multiply:
            plain_layer(std::move(commands), compose::SRC_OVER, mix::MULTIPLY);
            return;
        case swf::BlendMode::Screen:
            // The rasterizer has its own Screen, so the slower exact path needs the environment
            // switch as well. Inside an open layer the rasterizer's blend is used even with the
            // switch on. Add below follows the same rule.
            if (is_manual_blend() && exact_possible)
                exact_blend(std::move(commands), mode);
            else
                plain_layer(std::move(commands), compose::SRC_OVER, mix::SCREEN);
            return;
        case swf::BlendMode::Lighten:
            plain_layer(std::move(commands), compose::SRC_OVER, mix::LIGHTEN);
            return;
        case swf::BlendMode::Darken: plain_layer(std::move(commands), compose::SRC_OVER, mix::DARKEN); return;
        case swf::BlendMode::Difference:
            plain_layer(std::move(commands), compose::SRC_OVER, mix::DIFFERENCE);
            return;
        case swf::BlendMode::Add:
            if (is_manual_blend() && exact_possible)
                exact_blend(std::move(commands), mode);
            else
                plain_layer(std::move(commands), compose::PLUS, mix::NORMAL);
            return;
        case swf::BlendMode::Subtract:
        case swf::BlendMode::Invert:
            // These two have no counterpart among the rasterizer's modes used here, so the exact
            // path is taken without the switch. Inside a clip or layer they fall back to Normal
            // with a warning.
            if (exact_possible) {
                exact_blend(std::move(commands), mode);
            } else {
                warn(warned, "the subtract and invert blend modes");
                plain_layer(std::move(commands), compose::SRC_OVER, mix::NORMAL);
            }
            return;
        case swf::BlendMode::Alpha:
            // When an exact blend is not possible, the compose operators stand in: DEST_IN keeps
            // the backdrop where the source covers it, and DEST_OUT, for Erase, keeps it where the
            // source does not.
            if (exact_possible)
                exact_blend(std::move(commands), mode);
            else
                plain_layer(std::move(commands), compose::DEST_IN, mix::NORMAL);
            return;
        case swf::BlendMode::Erase:
            if (exact_possible)
                exact_blend(std::move(commands), mode);
            else
                plain_layer(std::move(commands), compose::DEST_OUT, mix::NORMAL);
            return;
        case swf::BlendMode::Overlay:
            plain_layer(std::move(commands), compose::SRC_OVER, mix::OVERLAY);
            return;
        case swf::BlendMode::HardLight:
            plain_layer(std::move(commands), compose::SRC_OVER, mix::HARD_LIGHT);
            return;
    }
    // A value outside the enumeration: drawn as Normal.
    std::move(commands).execute(*this);
}

}  // namespace vindle::render_software::tarnstrip
