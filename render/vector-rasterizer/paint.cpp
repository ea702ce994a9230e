/*
 * Turns a paint description into the form the fills carry. A plain colour becomes a premultiplied
 * value held in the returned Paint, while a usable gradient or image is appended to the caller's
 * list and the Paint holds its index. Gradients that define no proper ramp collapse to a solid
 * colour and leave the list alone. The others are reduced to a transform from device pixels into a
 * normalised space, plus linear colour ranges covering 0 to 1. The lookup tables are sampled from
 * those ranges on first request and then kept, so the ranges must be final by then.
 */
#include "render/vector-rasterizer/paint.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"

namespace vindle::tarnstrip_cpu {

namespace {

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 128, and 1.0 gives 255.5,
// which the clamp brings back to 255.
uint8_t to_byte(float c) {
    float v = std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f);
    return static_cast<uint8_t>(v);
}

Color clamp01(Color c) {
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
            std::clamp(c.a, 0.0f, 1.0f)};
}

// The similarity transform sending p0 to (0, 0) and p1 to (1, 0).
Affine map_to_unit(Point p0, Point p1) {
    double vx = p1.x - p0.x, vy = p1.y - p0.y;
    // Zero when the points coincide, so callers must rule that out first. For (10, 0) and (30, 0),
    // l2 is 400 and a is 0.05, which sends x = 20 to 0.5.
    double l2 = vx * vx + vy * vy;
    double a = vx / l2, b = -vy / l2, c = vy / l2, d = vx / l2;
    return {a, b, c, d, -(a * p0.x + c * p0.y), -(b * p0.x + d * p0.y)};
}

// This and linear_to_srgb are inverse curves. Small and negative inputs take the linear branch, so
// pow never gets a negative base.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Stores the segment as colour = bias + scale * t, so evaluation needs no start offset. A channel
// going from 0 at 0.25 to 1 at 0.75 gets scale 2 and bias -0.5, which yields 0.5 at t = 0.5.
// Premultiplied ranges are multiplied here, before interpolation; straight ones are left for
// color_at.
void push_range(std::vector<ColorRange>& out, float s0, Color c0, float s1, Color c1, AlphaSpace as) {
    c0 = clamp01(c0);
    c1 = clamp01(c1);
    float a0[4] = {c0.r, c0.g, c0.b, c0.a}, a1[4] = {c1.r, c1.g, c1.b, c1.a};
    if (as == AlphaSpace::Premultiplied) {
        for (int k = 0; k < 3; ++k) {
            a0[k] *= c0.a;
            a1[k] *= c1.a;
        }
    }
    ColorRange r;
    r.x1 = s1;
    r.alpha_space = as;
    // Two stops may share an offset to make a hard edge; the floor keeps the division finite.
    float span = std::max(s1 - s0, 1e-7f);
    for (int k = 0; k < 4; ++k) {
        r.scale[k] = (a1[k] - a0[k]) / span;
        r.bias[k] = a0[k] - s0 * r.scale[k];
    }
    out.push_back(r);
}

bool is_integer_translation(const Affine& p) {
    auto f = [](double v) { return static_cast<float>(v); };
    const float e = 1.0f / 4096.0f;
    return std::abs(f(p.a) - 1) <= e && std::abs(f(p.b)) <= e && std::abs(f(p.c)) <= e &&
           std::abs(f(p.d) - 1) <= e && std::abs(f(p.e) - std::floor(f(p.e))) <= e &&
           std::abs(f(p.f) - std::floor(f(p.f))) <= e;
}

}  // namespace

// The float colour is not clamped, but the packed bytes are. Colour (1, 0.5, 0, 0.5) becomes
// premul (0.5, 0.25, 0, 0.5) and packed 0x80004080.
Paint Paint::solid(const Color& c) {
    Paint p;
    p.tag = Tag::Solid;
    p.premul[0] = c.r * c.a;
    p.premul[1] = c.g * c.a;
    p.premul[2] = c.b * c.a;
    p.premul[3] = c.a;
    p.packed = uint32_t(to_byte(p.premul[0])) | uint32_t(to_byte(p.premul[1])) << 8 |
               uint32_t(to_byte(p.premul[2])) << 16 | uint32_t(to_byte(p.premul[3])) << 24;
    return p;
}

bool encoded_may_have_transparency(const EncodedPaint& p) {
    return std::visit([](const auto& e) { return e.may_have_transparency; }, p);
}

// Picks a table length fine enough for the narrowest range to span about one entry. The minimum
// grows with the number of ranges, and the cap is 4096. Two ranges with the narrower 0.0005 wide
// need 2000 entries, rounded up to 2048, which beats the minimum of 512.
uint32_t EncodedGradient::table_size() const {
    uint32_t n = ranges.size() <= 1 ? 256 : ranges.size() == 2 ? 512 : 1024;
    float prev = 0, narrow = 1;
    for (const ColorRange& r : ranges) {
        narrow = std::min(narrow, r.x1 - prev);
        prev = r.x1;
    }
    if (narrow > 0) {
        double need = std::ceil(1.0 / narrow);
        uint32_t p = 1;
        while (p < need && p < 4096) p <<= 1;
        n = std::max(n, std::min<uint32_t>(p, 4096));
    } else {
        // A zero-width range is a hard edge that no step size can resolve, so use the cap.
        n = 4096;
    }
    return n;
}

namespace {
// Output is premultiplied whichever alpha space the range uses. The ranges must be non-empty and
// ordered by x1. The first range ending at or after t wins, so a t exactly on a hard edge takes
// the colour before it, and a t beyond the last end uses the last range.
void color_at(const std::vector<ColorRange>& ranges, float t, float out[4]) {
    const ColorRange* r = &ranges.back();
    for (const ColorRange& c : ranges)
        if (t <= c.x1) {
            r = &c;
            break;
        }
    for (int k = 0; k < 4; ++k) out[k] = std::clamp(r->bias[k] + r->scale[k] * t, 0.0f, 1.0f);
    if (r->alpha_space == AlphaSpace::Straight)
        for (int k = 0; k < 3; ++k) out[k] *= out[3];
}
}  // namespace

const std::vector<std::array<float, 4>>& EncodedGradient::f32_table() const {
    if (lut_f32.empty()) {
        uint32_t n = table_size();
        lut_f32.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            float c[4];
            // Dividing by n - 1 puts the first entry at exactly t = 0 and the last at exactly t =
            // 1.
            color_at(ranges, static_cast<float>(i) / static_cast<float>(n - 1), c);
            lut_f32[i] = {c[0], c[1], c[2], c[3]};
        }
    }
    return lut_f32;
}

// Same sampling as f32_table, packed in the byte order of Paint::packed. An empty table means not
// yet built, so editing the ranges afterwards has no effect on it.
const std::vector<uint32_t>& EncodedGradient::u8_table() const {
    if (lut_u8.empty()) {
        uint32_t n = table_size();
        lut_u8.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            float c[4];
            color_at(ranges, static_cast<float>(i) / static_cast<float>(n - 1), c);
            lut_u8[i] = uint32_t(to_byte(c[0])) | uint32_t(to_byte(c[1])) << 8 |
                        uint32_t(to_byte(c[2])) << 16 | uint32_t(to_byte(c[3])) << 24;
        }
    }
    return lut_u8;
}

std::optional<Paint> encode_paint(const PaintDesc& desc, const Affine& p_xf, const std::optional<Tint>& tint,
                                  std::vector<EncodedPaint>& out) {
    // Plain colours take no slot, so they still work when the list is full. The tint is ignored
    // for them and for gradients.
    if (const Color* c = std::get_if<Color>(&desc)) return Paint::solid(*c);
    if (out.size() >= 0xFFFF'FFFFull) {
        logger("vindle_render::vector_rasterizer")->error("exceeded the maximum number of paints");
        return std::nullopt;
    }
    // This is the position the new entry will get, so exactly one append may follow before it is
    // returned.
    const auto index = static_cast<uint32_t>(out.size());
    if (const Image* img = std::get_if<Image>(&desc)) {
        if (img->sampler.alpha != 1.0f) {
            logger("vindle_render::vector_rasterizer")
                ->error("not implemented: Applying opacity to image commands");
            return std::nullopt;
        }
        EncodedImage e;
        e.source = img->source;
        e.sampler = img->sampler;
        // A whole-pixel shift does not need Medium; a request for High is kept.
        if (e.sampler.quality == ImageQuality::Medium && is_integer_translation(p_xf))
            e.sampler.quality = ImageQuality::Low;
        // Painting goes from device pixels back to paint space, hence the inverse. The advances
        // are its columns: how far the paint position moves for one device pixel in x or y.
        e.transform = p_xf.inverse();
        e.x_advance[0] = e.transform.a;
        e.x_advance[1] = e.transform.b;
        e.y_advance[0] = e.transform.c;
        e.y_advance[1] = e.transform.d;
        e.tint = tint;
        bool src_t = std::visit(
            [](const auto& s) {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ImageId>)
                    return s.may_have_transparency;
                else
                    return s ? s->may_have_transparency : true;
            },
            img->source);
        e.may_have_transparency = (tint && tint->color.a < 1.0f) || src_t;
        out.emplace_back(std::move(e));
        return Paint::indexed(index);
    }
    const Gradient& g = std::get<Gradient>(desc);
    if (g.stops.empty()) return Paint::solid({0, 0, 0, 1});
    Color first = g.stops.front().color;
    // Used whenever the geometry or the stops cannot define a ramp. Each such return comes before
    // the append, so no slot is left unused.
    Paint fallback = Paint::solid(clamp01(first));
    if (g.stops.size() == 1) return fallback;
    for (size_t i = 0; i < g.stops.size(); ++i) {
        float o = g.stops[i].offset;
        // Written as negated comparisons so that a NaN offset is refused too. Equal neighbouring
        // offsets pass, as hard edges need them.
        if (!(o >= 0.0f && o <= 1.0f)) return fallback;
        if (i + 1 < g.stops.size() && !(o <= g.stops[i + 1].offset)) return fallback;
    }
    const float eps = 1e-6f;
    const double e12 = 1.0 / 4096.0;
    EncodedGradient eg;
    eg.extend = g.extend;
    eg.cache_key.stops = g.stops;
    eg.cache_key.color_space = g.color_space;
    eg.cache_key.hue_direction = g.hue_direction;
    Affine base;
    if (const auto* lin = std::get_if<LinearGradient>(&g.kind)) {
        if (std::abs(float(lin->start.x - lin->end.x)) <= eps &&
            std::abs(float(lin->start.y - lin->end.y)) <= eps)
            return fallback;
        base = map_to_unit(lin->start, lin->end);
        eg.kind = GradientLinear{};
    } else if (const auto* rad = std::get_if<RadialGradient>(&g.kind)) {
        float r0 = rad->start_radius, r1 = rad->end_radius;
        Point c0 = rad->start_center, c1 = rad->end_center;
        if (r0 < 0 || r1 < 0) return fallback;
        if (std::abs(float(c0.x - c1.x)) <= eps && std::abs(float(c0.y - c1.y)) <= eps &&
            std::abs(r1 - r0) <= eps)
            return fallback;
        auto d = static_cast<float>(std::hypot(c1.x - c0.x, c1.y - c0.y));
        // Nearly concentric circles: t depends only on distance from the centre, scaled so the
        // larger radius is 1. Radii 10 and 30 give bias -0.5 and scale 1.5, so distance 20 (2/3
        // after scaling) gives t = 0.5.
        if (d <= e12) {
            float rmax = std::max(r0, r1);
            if (std::isnan(rmax)) rmax = r0;
            base = Affine::scale(1.0 / rmax, 1.0 / rmax) * Affine::translate(-c1.x, -c1.y);
            eg.kind = GradientRadialPlain{-r0 / (r1 - r0), rmax / (r1 - r0)};
        } else {
            base = map_to_unit(c0, c1);
            // Equal radii sweep out a strip along the line of centres. With radius 5 and centres
            // 10 apart, q is 0.5, and points more than 0.5 off the axis lie on no circle, which
            // makes them undefined.
            if (std::abs(r1 - r0) <= e12) {
                float q = r1 / d;
                eg.kind = GradientRadialStrip{q * q};
                eg.has_undefined = true;
            } else {
                float r0p = r0 / d, r1p = r1 / d;
                // The place on the line of centres, in units of their distance, where the
                // interpolated radius reaches zero. Radii 0.1 and 0.3 give f = -0.5.
                float f = r0p / (r0p - r1p);
                bool swapped = std::abs(f - 1.0f) <= e12;
                float used = r1p;
                // The end circle is practically a point here, so 1 - f would be near zero and is
                // divided by below. Exchanging the circles moves the focal point to 0, and the
                // swapped flag records it.
                if (swapped) {
                    base = map_to_unit(c1, c0);
                    f = 0.0f;
                    used = r0p;
                }
                float fr1 = used / std::abs(1.0f - f);
                base = map_to_unit({f, 0.0}, {1.0, 0.0}) * base;
                // The focal point lies on the end circle, where fr1 * fr1 - 1 vanishes and the
                // general scales below would blow up.
                if (std::abs(1.0f - fr1) <= e12) {
                    base = Affine::scale(0.5, 0.5) * base;
                } else {
                    double sx = fr1 / (fr1 * fr1 - 1.0), sy = 1.0 / std::sqrt(std::abs(fr1 * fr1 - 1.0));
                    base = Affine::scale(sx, sy) * base;
                }
                base = Affine::scale(std::abs(1.0f - f), std::abs(1.0f - f)) * base;
                eg.kind = GradientRadialFocal{fr1, f, swapped, 1.0f / fr1, f};
                // Only when fr1 is clearly above 1 is the focal point inside the end circle, so
                // that the circles reach the whole plane. In the example above fr1 is 0.3 / 1.5 =
                // 0.2, which leaves part of it unpainted.
                eg.has_undefined = std::abs(1.0f - fr1) <= e12 || fr1 <= 1.0f;
            }
        }
    } else {
        const auto& sw = std::get<SweepGradient>(g.kind);
        if (sw.start_angle >= sw.end_angle || std::abs(sw.end_angle - sw.start_angle) <= eps) return fallback;
        // Only the centre is moved to the origin; the angles stay in the kind, with the span
        // inverted so that t needs a multiplication, not a division.
        base = Affine::translate(-static_cast<float>(sw.center.x), -static_cast<float>(sw.center.y));
        eg.kind = GradientSweep{sw.start_angle, 1.0f / (sw.end_angle - sw.start_angle)};
    }
    bool transparent = false;
    for (const ColorStop& s : g.stops)
        if (s.color.a != 1.0f) transparent = true;
    // The ranges must cover 0 to 1 without gaps, so the end colours are extended outwards: stops
    // at 0.2 and 0.8 become 0, 0.2, 0.8 and 1. The cache key keeps the stops as given.
    std::vector<ColorStop> stops = g.stops;
    if (stops.front().offset != 0.0f) stops.insert(stops.begin(), {0.0f, stops.front().color});
    if (stops.back().offset != 1.0f) stops.push_back({1.0f, stops.back().color});
    // Reads right to left: device to paint space, then paint to gradient space.
    eg.transform = base * p_xf.inverse();
    eg.x_advance[0] = eg.transform.a;
    eg.x_advance[1] = eg.transform.b;
    eg.y_advance[0] = eg.transform.c;
    eg.y_advance[1] = eg.transform.d;
    eg.may_have_transparency = transparent || eg.has_undefined;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const ColorStop& s0 = stops[i];
        const ColorStop& s1 = stops[i + 1];
        if (g.color_space == ColorSpace::Srgb) {
            push_range(eg.ranges, s0.offset, s0.color, s1.offset, s1.color, g.alpha_space);
            continue;
        }
        // Interpolate in linear light: pieces whose ends are exact, straight in sRGB between.
        const int pieces = 8;
        Color prev = s0.color;
        float prev_o = s0.offset;
        for (int k = 1; k <= pieces; ++k) {
            float t = static_cast<float>(k) / pieces;
            Color c;
            // Only colour goes through the curves; alpha is mixed directly. Halfway from 0 to 1
            // this gives about 0.735, not 0.5.
            auto mixc = [&](float a, float b) {
                return linear_to_srgb(srgb_to_linear(a) + (srgb_to_linear(b) - srgb_to_linear(a)) * t);
            };
            c.r = mixc(s0.color.r, s1.color.r);
            c.g = mixc(s0.color.g, s1.color.g);
            c.b = mixc(s0.color.b, s1.color.b);
            c.a = s0.color.a + (s1.color.a - s0.color.a) * t;
            float o = s0.offset + (s1.offset - s0.offset) * t;
            push_range(eg.ranges, prev_o, prev, o, c, g.alpha_space);
            // Each piece starts from the end of the previous one, so neighbours meet without a
            // step.
            prev = c;
            prev_o = o;
        }
    }
    out.emplace_back(std::move(eg));
    return Paint::indexed(index);
}

}  // namespace vindle::tarnstrip_cpu
