// The strip drawing layer's paints: solid colours and gradient stops under
// colour transforms, and bitmaps drawn with a multiplying tint or through a
// colour-transformed copy cached on the bitmap.

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/fatal.hpp"
#include "render/software/strip/internal.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software::tarnstrip {

using tarnstrip_cpu::Affine;

namespace {

// Guards FRAME_TINTS. tinted_copy takes it while already holding a bitmap's slot lock, so code
// that holds this lock must not go on to take a slot lock.
std::mutex FRAME_TINTS_LOCK;
// Strong references to tinted copies that did not fit the budget. Their bitmaps hold weak ones, so
// emptying this list lets a copy go once no drawing still uses it.
std::vector<SharedPixmap> FRAME_TINTS;

constexpr float INV_255 = 1.0f / 255.0f;

tarnstrip_cpu::Color to_f32(swf::Color c) {
    return {float(c.r) * INV_255, float(c.g) * INV_255, float(c.b) * INV_255, float(c.a) * INV_255};
}

Affine widen(const raster::Affine& t) {
    return Affine{double(t.sx), double(t.ky), double(t.kx), double(t.sy), double(t.tx), double(t.ty)};
}

// Integer rule for one unpremultiplied byte, where a multiplier of 256 means 1. With mult -256 and
// add 255, the byte 100 becomes -100 + 255 = 155; results outside 0..255 are clamped.
uint8_t channel(uint8_t c, int16_t mult, int16_t add) {
    const int32_t p = static_cast<int16_t>(static_cast<uint16_t>((int32_t(mult) * int32_t(c)) >> 8));
    int32_t s = p + int32_t(add);
    s = std::clamp<int32_t>(s, INT16_MIN, INT16_MAX);
    return static_cast<uint8_t>(std::clamp<int32_t>(s, 0, 255));
}

// One colour transform in the forms the tint code needs: floats for the additive rule and tint
// values, raw integers for the exact 256 test and the integer rule.
struct Terms {
    float m[4];  // r, g, b, a multipliers (÷ 256)
    float k[4];  // r, g, b, a additive terms (÷ 255)
    int32_t mi[4];
    bool adds;
};

Terms terms_of(const swf::ColorTransform& ct) {
    Terms t{};
    const int16_t mults[4] = {ct.r_multiply.get(), ct.g_multiply.get(), ct.b_multiply.get(),
                              ct.a_multiply.get()};
    const int16_t adds[4] = {ct.r_add, ct.g_add, ct.b_add, ct.a_add};
    for (int i = 0; i < 4; ++i) {
        t.mi[i] = mults[i];
        t.m[i] = float(mults[i]) / 256.0f;
        t.k[i] = float(adds[i]) / 255.0f;
        // An additive alpha term counts too. This flag alone sends a bitmap to the float rule and
        // rules out the renderer's multiplying tint.
        if (adds[i] != 0) t.adds = true;
    }
    return t;
}

// The float rule of one colour byte at alpha byte A.
struct FloatRule {
    // Held by reference, so the Terms must outlive the rule.
    const Terms& t;
    float alpha_of(uint8_t A) const {
        const float a = float(A) / 255.0f;
        return std::clamp(t.m[3] * a + t.k[3], 0.0f, 1.0f);
    }
    // Divides the premultiplied byte by its alpha, transforms it, then multiplies by the new
    // alpha. For C = 64, A = 128, multiplier 256 and add 51 with alpha unchanged: 64/128 = 0.5,
    // plus 0.2 is 0.7, times 128 is 89.6, stored as 90.
    uint8_t color(int ch, uint8_t C, uint8_t A) const {
        const float a = float(A) / 255.0f;
        // A transparent pixel has no colour to recover, so it counts as black; additive terms can
        // still make it visible.
        const float inv = a > 0 ? 1.0f / a : 0.0f;
        const float a2 = alpha_of(A);
        const float u = std::min(float(C) / 255.0f * inv, 1.0f);
        const float u2 = std::clamp(t.m[ch] * u + t.k[ch], 0.0f, 1.0f);
        const float x = u2 * a2 * 255.0f + 0.5f;
        return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
    }
    uint8_t alpha(uint8_t A) const {
        const float x = alpha_of(A) * 255.0f + 0.5f;
        return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
    }
};

}  // namespace

// Colour-transforms premultiplied RGBA8 pixels in place by the copy rules.
void tint_pixels(std::span<uint8_t> px, const swf::ColorTransform& ct, bool tables_off) {
    const Terms t = terms_of(ct);
    const size_t n = px.size() / 4;
    if (t.adds) {
        const FloatRule rule{t};
        // The tables hold 3 × 65536 results of the same rule, so the bytes match the direct loop.
        // At 65536 pixels the direct loop would evaluate the colour rule just as often as filling
        // the tables does, and beyond that the tables save work.
        if (n > 65535 && !tables_off) {
            std::vector<uint8_t> tab(3 * 65536);
            uint8_t ta[256];
            for (int A = 0; A < 256; ++A) {
                ta[A] = rule.alpha(uint8_t(A));
                for (int ch = 0; ch < 3; ++ch)
                    for (int C = 0; C < 256; ++C)
                        tab[size_t(ch) * 65536 + size_t(A) * 256 + size_t(C)] =
                            rule.color(ch, uint8_t(C), uint8_t(A));
            }
            for (size_t i = 0; i < n; ++i) {
                uint8_t* p = &px[i * 4];
                const size_t A = p[3];
                // The index is channel × 65536 + alpha × 256 + colour byte, the layout filled
                // above.
                p[0] = tab[A * 256 + p[0]];
                p[1] = tab[65536 + A * 256 + p[1]];
                p[2] = tab[131072 + A * 256 + p[2]];
                p[3] = ta[A];
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                uint8_t* p = &px[i * 4];
                // The old alpha is read first and replaced last, because all three colours are
                // divided by it.
                const uint8_t A = p[3];
                for (int ch = 0; ch < 3; ++ch) p[ch] = rule.color(ch, p[ch], A);
                p[3] = rule.alpha(A);
            }
        }
        return;
    }
    uint32_t M[4];
    // Without additive terms a negative multiplier can only give zero or less, so it is taken as 0
    // and the rest stays unsigned.
    for (int i = 0; i < 4; ++i) M[i] = uint32_t(std::max(t.mi[i], 0));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = &px[i * 4];
        const uint32_t A = p[3];
        const uint32_t A2 = std::min<uint32_t>((M[3] * A + 128) >> 8, 255);
        // The colour step below divides by A, so transparent pixels leave here. A2 is 0 for them
        // too: (0 + 128) >> 8.
        if (A == 0) {
            p[0] = p[1] = p[2] = 0;
            p[3] = uint8_t(A2);
            continue;
        }
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t c = (M[ch] * p[ch] + 128) >> 8;
            // Scales the colour by new alpha over old, rounding to nearest, and caps it at the new
            // alpha so the pixel stays validly premultiplied. With A = 200, byte 100, colour
            // multiplier 256 and alpha multiplier 128: A2 = 100, c = 100, and (100 × 100 + 100) /
            // 200 gives 50.
            p[ch] = uint8_t(std::min<uint32_t>(A2, (A2 * c + A / 2) / A));
        }
        p[3] = uint8_t(A2);
    }
}

swf::Color transform_color(swf::Color c, const swf::ColorTransform& ct) {
    // Returns before the additive terms, so even an alpha add of 255 does not make a transparent
    // fill or stop visible.
    if (c.a == 0) return c;
    return {channel(c.r, ct.r_multiply.get(), ct.r_add), channel(c.g, ct.g_multiply.get(), ct.g_add),
            channel(c.b, ct.b_multiply.get(), ct.b_add), channel(c.a, ct.a_multiply.get(), ct.a_add)};
}

bool tint_tables_off() {
    static const bool off = [] {
        const char* v = std::getenv("VINDLE_TINT_TABLES");
        // Just the exact text "0" turns the tables off; an unset variable or other text leaves
        // them on.
        const bool o = v != nullptr && std::strcmp(v, "0") == 0;
        log()->info("Big bitmaps drawn with color added are tinted {} (VINDLE_TINT_TABLES=0|1)",
                    o ? "pixel by pixel" : "through tables");
        return o;
    }();
    return off;
}

void frame_tints_push(SharedPixmap pixmap) {
    std::lock_guard g(FRAME_TINTS_LOCK);
    FRAME_TINTS.push_back(std::move(pixmap));
}

void release_frame_tints() {
    // Declared outside the locked block so that the pixmaps are freed after the lock is released,
    // and pushing threads do not wait for it.
    std::vector<SharedPixmap> taken;
    {
        std::lock_guard g(FRAME_TINTS_LOCK);
        taken.swap(FRAME_TINTS);
    }
}

size_t frame_tints_count() {
    std::lock_guard g(FRAME_TINTS_LOCK);
    return FRAME_TINTS.size();
}

void drop_tinted(TintSlot& slot, uint64_t dims) {
    std::optional<std::pair<TintKey, Tinted>> old;
    {
        std::lock_guard g(slot.lock);
        old.swap(slot.slot);
    }
    // A frame-only copy was never counted, so just a Kept one is subtracted. For 100 × 50 pixels
    // that is 20000 bytes; dims must be the size the copy was counted with, or the total drifts.
    if (old && std::holds_alternative<Kept>(old->second))
        TINTED_BYTES.fetch_sub((dims >> 32) * (dims & 0xFFFFFFFFu) * 4);
}

namespace {

// Answers the slot's copy when the transform matches bit for bit, otherwise makes a new one that
// replaces it. The slot lock is held throughout, so threads drawing the same bitmap do not make
// the copy twice; bitmap.pixmap() must therefore not take that lock itself.
SharedPixmap tinted_copy(PaintBitmap& bitmap, const swf::ColorTransform& ct, const Terms& t) {
    TintKey key;
    for (int i = 0; i < 4; ++i) {
        key[size_t(i)] = std::bit_cast<uint32_t>(t.m[i]);
        key[size_t(i) + 4] = std::bit_cast<uint32_t>(t.k[i]);
    }
    TintSlot& slot = bitmap.tinted();
    std::lock_guard g(slot.lock);
    if (slot.slot && slot.slot->first == key) {
        if (const auto* k = std::get_if<Kept>(&slot.slot->second)) return k->pixmap;
        // The weak reference fails once the frame's list is emptied and nobody else holds the
        // copy; the code then falls through and tints again.
        if (auto p = std::get<ForFrame>(slot.slot->second).pixmap.lock()) return p;
    }
    SharedPixmap source = bitmap.pixmap();
    if (!source) return nullptr;
    auto copy = std::make_shared<tarnstrip_cpu::Pixmap>(*source);
    // The transform can lower the alpha of opaque pixels, so the source's own flag cannot be
    // relied on.
    copy->may_have_transparency = true;
    tint_pixels(std::span<uint8_t>(copy->bytes(), copy->pixels.size() * 4), ct, t.adds && tint_tables_off());
    SharedPixmap result = copy;
    const uint64_t dims = bitmap.dims();
    const uint64_t bytes = (dims >> 32) * 4 * (dims & 0xFFFFFFFFu);
    // A Kept copy about to be replaced belongs to the same bitmap and has the same size, so
    // replacing it adds nothing to the total.
    const uint64_t old = slot.slot && std::holds_alternative<Kept>(slot.slot->second) ? bytes : 0;
    // Reaching the budget exactly is allowed: four copies of 1024 × 1024 at 4 MiB each fill the 16
    // MiB, and a fifth goes to the frame list.
    if (TINTED_BYTES.load() + bytes - old > TINTED_BUDGET) {
        TINTED_BYTES.fetch_sub(old);
        frame_tints_push(result);
        slot.slot.emplace(key, ForFrame{result});
    } else {
        TINTED_BYTES.fetch_add(bytes - old);
        slot.slot.emplace(key, Kept{result});
    }
    return result;
}

}  // namespace

std::optional<Affine> VDraw::set_paint(const PaintSource& source, const swf::ColorTransform& ct) {
    if (const auto* c = std::get_if<swf::Color>(&source)) {
        context->paint = to_f32(transform_color(*c, ct));
        return Affine{};
    }
    if (const auto* g = std::get_if<GradientData>(&source)) {
        // A gradient without stops draws nothing, and the context keeps its earlier paint.
        if (g->stops.empty()) return std::nullopt;
        tarnstrip_cpu::Gradient grad;
        grad.stops.reserve(g->stops.size());
        for (const auto& [ratio, color] : g->stops)
            grad.stops.push_back({ratio, to_f32(transform_color(color, ct))});
        // Having a focal value at all selects the radial kind, even when it is 0. Both kinds are
        // laid out in units reaching 16384 from the origin, which the returned transform maps to
        // the shape; a focal of 0.5 puts the focus at x = 8192.
        if (g->focal)
            grad.kind =
                tarnstrip_cpu::RadialGradient{{double(*g->focal) * 16384.0, 0.0}, 0.0f, {0.0, 0.0}, 16384.0f};
        else
            grad.kind = tarnstrip_cpu::LinearGradient{{-16384.0, 0.0}, {16384.0, 0.0}};
        grad.extend = g->spread == raster::Spread::Pad       ? tarnstrip_cpu::Extend::Pad
                      : g->spread == raster::Spread::Reflect ? tarnstrip_cpu::Extend::Reflect
                                                             : tarnstrip_cpu::Extend::Repeat;
        grad.color_space = tarnstrip_cpu::ColorSpace::Srgb;
        grad.alpha_space = tarnstrip_cpu::AlphaSpace::Straight;
        context->paint = std::move(grad);
        return widen(g->transform);
    }
    const auto& b = std::get<BitmapPaint>(source);
    auto* bitmap = dynamic_cast<PaintBitmap*>(&b.handle.impl());
    if (bitmap == nullptr) vindle::fatal("Bitmap handle must be a software bitmap");
    const Terms t = terms_of(ct);
    SharedPixmap image;
    std::optional<tarnstrip_cpu::Tint> tint;
    const bool rgb_one = t.mi[0] == 256 && t.mi[1] == 256 && t.mi[2] == 256;
    const bool in_unit = [&] {
        for (float m : t.m)
            if (!(m >= 0.0f && m <= 1.0f)) return false;
        return true;
    }();
    // The renderer's own multiplying tint takes factors from 0 to 1 and needs no copy of the
    // pixels. A red multiplier of 128 becomes a factor of 0.5 here, while one of 300, or an
    // additive term, needs the tinted copy.
    if (!t.adds && (rgb_one || in_unit)) {
        const tarnstrip_cpu::Color c = rgb_one ? tarnstrip_cpu::Color{1, 1, 1, std::clamp(t.m[3], 0.0f, 1.0f)}
                                               : tarnstrip_cpu::Color{t.m[0], t.m[1], t.m[2], t.m[3]};
        if (!(c == tarnstrip_cpu::Color{1, 1, 1, 1}))
            tint = tarnstrip_cpu::Tint{c, tarnstrip_cpu::TintMode::Multiply};
        image = bitmap->pixmap();
    } else {
        image = tinted_copy(*bitmap, ct, t);
    }
    if (!image) return std::nullopt;
    // Assigned even when empty, so that a tint left by an earlier bitmap does not colour this one.
    context->tint = tint;
    tarnstrip_cpu::Image img;
    img.source = std::move(image);
    img.sampler.x_extend = b.repeat ? tarnstrip_cpu::Extend::Repeat : tarnstrip_cpu::Extend::Pad;
    img.sampler.y_extend = img.sampler.x_extend;
    // Smoothing needs both the bitmap's own flag and high quality drawing.
    img.sampler.quality =
        b.smooth && high_quality ? tarnstrip_cpu::ImageQuality::Medium : tarnstrip_cpu::ImageQuality::Low;
    img.sampler.alpha = 1.0f;
    context->paint = std::move(img);
    return widen(b.transform);
}

}  // namespace vindle::render_software::tarnstrip
