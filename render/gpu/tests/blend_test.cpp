// Blends on the GPU: the room rules (layer regions, overlap, atlas shelves and
// parts, covered rectangles) and every blend mode drawn through each room,
// against pixman's operators and the software renderer.

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/surface/blend.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render::gpu {
namespace {

namespace st = vindle::render_software::test;
using vindle::render_software::BackendOptions;
using vindle::render_software::SoftwareRenderBackend;
using B = swf::BlendMode;

// The corners come in as left, top, right, bottom, but the braces fill TwipsRect as both x values,
// then both y values. st::px turns each pixel coordinate into the unit the rectangle holds. Keep
// this order in mind when adding cases: rect_at takes a position and a size instead of two
// corners.
TwipsRect px_rect(double x0, double y0, double x1, double y1) {
    return {st::px(x0), st::px(x1), st::px(y0), st::px(y1)};
}

// ---- rules

TEST(GpuBlendRules, LayerRegions) {
    struct Case {
        TwipsRect bounds;
        std::pair<uint32_t, uint32_t> origin, size;
        std::optional<LayerRegion> want;
    };
    const std::pair<uint32_t, uint32_t> big{2000, 2000};
    // A region is found by clipping the bounds to the target, rounding each side up to a power of
    // two of at least 64, then sliding the result back inside. In the second case, y runs 100 to
    // 400 but is clipped at 300, which leaves 200 rows and so 256; the top then moves from 100 to
    // 300 - 256 = 44. The 10 columns become 64, and the left edge moves to 150 - 64 = 86.
    // Fractional edges go outward first: 10.5 to 80.5 is 71 pixels wide, hence 128.
    for (const Case& c : std::initializer_list<Case>{
             // 10 x 300 becomes 64 x 512.
             {px_rect(100, 100, 110, 400), {0, 0}, big, LayerRegion{100, 100, 164, 612}},
             // Each side capped at the target's and moved inside it.
             {px_rect(100, 100, 110, 400), {0, 0}, {150, 300}, LayerRegion{86, 44, 150, 300}},
             // Outside the target: none.
             {px_rect(-50, -50, -10, -10), {0, 0}, big, std::nullopt},
             {px_rect(2100, 5, 2200, 10), {0, 0}, big, std::nullopt},
             {invalid_rectangle(), {0, 0}, big, std::nullopt},
             // Fractional pixels widen the region; the origin moves it.
             {px_rect(10.5, 20.25, 80.5, 30), {10, 20}, big, LayerRegion{0, 0, 128, 64}},
             // Exactly 65 pixels is raised to 128.
             {px_rect(0, 0, 65, 64), {0, 0}, big, LayerRegion{0, 0, 128, 64}},
         }) {
        EXPECT_EQ(layer_region(c.bounds, c.origin, c.size), c.want);
    }
}

TEST(GpuBlendRules, CoveredPixels) {
    // An invalid rectangle stands for the whole target here, whereas layer_region answers none for
    // it: unknown coverage has to count as touching everything.
    EXPECT_EQ(covered_pixels(invalid_rectangle(), {0, 0}, {100, 50}), (LayerRegion{0, 0, 100, 50}));
    // One pixel is added on every side before clamping, so 10..20 becomes 9..21.
    EXPECT_EQ(covered_pixels(px_rect(10, 10, 20, 20), {0, 0}, {100, 50}), (LayerRegion{9, 9, 21, 21}));
    // The origin is subtracted before the margin and the clamp: x 0..20 less 5 is -5..15, widened
    // to -6..16 and cut to 0..16. The y end of 61 is cut to the target height of 50.
    EXPECT_EQ(covered_pixels(px_rect(0, 0, 20, 60), {5, 0}, {100, 50}), (LayerRegion{0, 0, 16, 50}));
    EXPECT_EQ(covered_pixels(px_rect(300, 0, 400, 10), {0, 0}, {100, 50}), std::nullopt);
}

TEST(GpuBlendRules, CoveredRectanglesCollapseAtTheLimit) {
    CoveredRects c;
    // These are 2 pixel wide rectangles every 4 pixels, the last one at 1020..1022, so there is a
    // free gap of 2 pixels after each. The gap at 2..4 is what the checks before and after the
    // collapse look at.
    for (uint32_t i = 0; i < 256; ++i) c.cover({i * 4, 0, i * 4 + 2, 2});
    EXPECT_EQ(c.rects.size(), 256u);
    EXPECT_FALSE(c.overlaps({2, 0, 4, 2}));  // between two, edges exclusive
    EXPECT_TRUE(c.overlaps({1, 1, 3, 3}));
    EXPECT_FALSE(c.overlaps({5, 5, 5, 9}));  // empty
    c.cover({2000, 10, 2001, 20});           // the 257th
    ASSERT_EQ(c.rects.size(), 1u);
    // Going past 256 entries replaces the list with one box around everything: x from 0 to 2001, y
    // from 0 to 20. The answer stays conservative, since the gap at 2..4 now counts as covered.
    // Overlap may be reported where there is none, but a real overlap is not lost.
    EXPECT_EQ(c.rects[0], (LayerRegion{0, 0, 2001, 20}));
    EXPECT_TRUE(c.overlaps({2, 0, 4, 2}));
}

TEST(GpuBlendRules, Switches) {
    // An absent value allows the feature, and of the strings tried here just the exact text "0"
    // forbids it. There is no trimming and no reading of words, so " 0", "false" and "off" all
    // leave it on.
    EXPECT_TRUE(switch_allows(std::nullopt));
    EXPECT_FALSE(switch_allows("0"));
    EXPECT_TRUE(switch_allows("false"));
    EXPECT_TRUE(switch_allows(" 0"));
    EXPECT_TRUE(switch_allows("off"));
}

TEST(GpuBlendRules, ShelfPacking) {
    // The order of the calls matters, because each placement depends on the shelves left by those
    // before it. The fourth one returns to the first shelf and fills it to 512. The fifth needs
    // 256 rows, but the second shelf ends at 320 and leaves just 192 below.
    ShelfPacker p;
    p.side = 512;
    EXPECT_EQ(p.place(256, 256), (LayerRegion{0, 0, 256, 256}));
    EXPECT_EQ(p.place(128, 256), (LayerRegion{256, 0, 384, 256}));  // same height: same shelf
    EXPECT_EQ(p.place(128, 64), (LayerRegion{0, 256, 128, 320}));   // a new shelf
    EXPECT_EQ(p.place(128, 256), (LayerRegion{384, 0, 512, 256}));
    EXPECT_EQ(p.place(64, 256), std::nullopt);  // the shelf is full, no room below
    // The used area is one box from the top left corner around all shelves: 512 wide because of
    // the first shelf, 320 high because of the second.
    EXPECT_EQ(p.used_area(), std::pair(512u, 320u));
    // The side grows from 512 to 2048 when the first argument goes from 0 to 1, and the second
    // argument caps it, as the 1024 case shows.
    EXPECT_EQ(atlas_side(0, 16384), 512u);
    EXPECT_EQ(atlas_side(1, 16384), 2048u);
    EXPECT_EQ(atlas_side(3, 1024), 1024u);
}

TEST(GpuBlendRules, AtlasParts) {
    struct Case {
        std::pair<uint32_t, uint32_t> used;
        uint32_t samples;
        bool tile, allowed;
        std::optional<std::pair<uint32_t, uint32_t>> want;
    };
    // A part is worth drawing when it is clearly smaller than the 512 square. 256 x 384 is 37.5%
    // of the area and is accepted, while 384 x 384 is about 56% and is not. Sides are rounded up
    // in coarse steps, 200 to 256 and 100 to 128, but not to powers of two, since 384 stays as it
    // is. A single sample, a tile, an empty area or a forbidden switch each give no part.
    for (const Case& c : std::initializer_list<Case>{
             {{256, 256}, 4, false, true, std::pair(256u, 256u)},
             {{256, 384}, 4, false, true, std::pair(256u, 384u)},
             {{384, 384}, 4, false, true, std::nullopt},
             {{200, 100}, 4, false, true, std::pair(256u, 128u)},
             {{256, 256}, 4, false, false, std::nullopt},
             {{256, 256}, 1, false, true, std::nullopt},
             {{256, 256}, 4, true, true, std::nullopt},
             {{0, 0}, 4, false, true, std::nullopt},
         })
        EXPECT_EQ(atlas_part(512, c.used, c.samples, c.tile, c.allowed), c.want);
}

TEST(GpuBlendRules, Kinds) {
    // Multiply changes kind with the flag. On premultiplied colours it is s*d + s*(1-da) +
    // d*(1-sa); over an opaque backdrop the middle term vanishes, and one source factor and one
    // destination factor are enough. Otherwise it takes the Complex kind.
    auto k = [](B m, bool opaque) { return gpu_blend(RenderBlendMode::builtin(m), opaque); };
    EXPECT_EQ(k(B::Layer, false), GpuBlend::normal());
    EXPECT_EQ(k(B::Multiply, true), (GpuBlend{GpuBlend::Kind::Trivial, uint8_t(TrivialBlend::Multiply)}));
    EXPECT_EQ(k(B::Multiply, false), (GpuBlend{GpuBlend::Kind::Complex, uint8_t(ComplexBlend::Multiply)}));
    EXPECT_EQ(k(B::Subtract, false), (GpuBlend{GpuBlend::Kind::Trivial, uint8_t(TrivialBlend::Subtract)}));
    EXPECT_EQ(k(B::HardLight, false), (GpuBlend{GpuBlend::Kind::Complex, uint8_t(ComplexBlend::HardLight)}));
}

// ---- drawing

// Premultiplied 8-bit colours.
using Rgba = std::array<uint8_t, 4>;

// Runs one pixman operator on a single pixel and returns the new destination. Both colours must
// already be premultiplied, as pixman expects for this format.
Rgba blend_pixman_blend(pixman_op_t op, Rgba src, Rgba dst) {
    auto pack = [](Rgba c) {
        // PIXMAN_a8r8g8b8 describes a native 32-bit word with alpha in the top byte, so shifts are
        // right whatever the byte order of the machine. {200, 100, 50, 255} becomes 0xFFC86432.
        return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    };
    uint32_t s = pack(src), d = pack(dst);
    // The images borrow the local words s and d instead of owning pixels, with a stride of 4 bytes
    // for the single pixel. Compositing therefore writes straight into d, which is still valid
    // after the images are released.
    pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &s, 4);
    pixman_image_t* di = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &d, 4);
    pixman_image_composite32(op, si, nullptr, di, 0, 0, 0, 0, 0, 0, 1, 1);
    pixman_image_unref(si);
    pixman_image_unref(di);
    return {uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d), uint8_t(d >> 24)};
}

double blend_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Pictures of different sizes, or empty ones, score 0, so they fail any positive threshold
    // instead of being compared in part.
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Identical pictures have no error to divide by. Infinity passes every lower bound.
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// The list is kept by hand. A mode missing here is not compared with the software renderer, and
// ModesMatchPixmanOperators has a table of its own that must be extended as well.
const std::vector<B> ALL_MODES = {B::Normal, B::Layer,      B::Multiply, B::Screen,   B::Lighten,
                                  B::Darken, B::Difference, B::Add,      B::Subtract, B::Invert,
                                  B::Alpha,  B::Erase,      B::Overlay,  B::HardLight};

// How a scene places its blend.
enum class Room { Draws, Atlas, OwnLayer, InMask, InLayer, Grouped };
const char* room_name(Room r) {
    switch (r) {
        case Room::Draws: return "draws";
        case Room::Atlas: return "atlas";
        case Room::OwnLayer: return "own layer";
        case Room::InMask: return "in a mask";
        case Room::InLayer: return "in a layer";
        case Room::Grouped: return "grouped";
    }
    return "?";
}

// Both backends get the same size and a scale of 1.0, so their pictures can be compared byte by
// byte. The tests make new backends for each scene, which keeps the blend counters and the last
// frame of one case out of the next.
class GpuBlendTest : public testing::GpuDeviceTest {
public:
    static constexpr uint32_t W = 160, H = 120;
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu() {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, W, H),
                                                                 ViewportDimensions{W, H, 1.0});
    }
    std::unique_ptr<SoftwareRenderBackend> make_soft() {
        return std::make_unique<SoftwareRenderBackend>(ViewportDimensions{W, H, 1.0},
                                                       BackendOptions{.worker = false});
    }
};

// The matrix stretches the unit rectangle that draw_rect draws. The scale is plain pixels, while
// the translation goes through st::px, so the two must not be given in the same unit. rect_at(80,
// 0, 80, 60) covers x 80..160 and y 0..60.
Matrix rect_at(double x, double y, double w, double h) {
    return Matrix{float(w), 0.0f, 0.0f, float(h), st::px(x), st::px(y)};
}

// The backdrop: four quadrants of different colours and opacities, then the
// blended content placed by the room.
CommandList blend_scene(B mode, Room room) {
    CommandList l;
    // The quadrants meet at (80, 60), and two of them are translucent, with alpha 200 and 128. A
    // blend that crosses the middle therefore meets both opaque and translucent backdrops in one
    // picture.
    l.draw_rect(Color{200, 40, 40, 255}, rect_at(0, 0, 80, 60));
    l.draw_rect(Color{40, 200, 90, 200}, rect_at(80, 0, 80, 60));
    l.draw_rect(Color{30, 60, 220, 128}, rect_at(0, 60, 80, 60));
    l.draw_rect(Color{230, 230, 40, 255}, rect_at(80, 60, 80, 60));
    CommandList content;
    switch (room) {
        case Room::Draws:
            // Two rectangles well apart.
            content.draw_rect(Color{90, 160, 250, 180}, rect_at(10, 10, 30, 30));
            // The first rectangle ends at x = 40 and this one starts at 100, so no pixel is
            // covered twice and drawing them one after the other gives the same result as blending
            // them as a layer.
            content.draw_rect(Color{250, 120, 10, 255}, rect_at(100, 70, 40, 30));
            break;
        case Room::Atlas:
        case Room::Grouped:
        case Room::InLayer:
        case Room::InMask:
            // Two overlapping rectangles.
            content.draw_rect(Color{90, 160, 250, 180}, rect_at(50, 30, 50, 50));
            // The two share x 70..100 and y 50..80. There the content has to be composed first and
            // blended once; blending each rectangle by itself would apply the mode twice in the
            // shared part.
            content.draw_rect(Color{250, 120, 10, 255}, rect_at(70, 50, 50, 40));
            break;
        case Room::OwnLayer:
            // A mask inside the content takes the layer out of the atlas.
            content.push_mask();
            content.draw_rect(Color{0, 0, 0, 255}, rect_at(40, 20, 90, 80));
            content.activate_mask();
            // This rectangle and the next reach past the mask at 40..130 by 20..100, so the mask
            // visibly cuts the content. The same mask shape is drawn again between deactivate_mask
            // and pop_mask, as the InMask room also does.
            content.draw_rect(Color{90, 160, 250, 180}, rect_at(30, 10, 70, 70));
            content.draw_rect(Color{250, 120, 10, 255}, rect_at(70, 50, 70, 60));
            content.deactivate_mask();
            content.draw_rect(Color{0, 0, 0, 255}, rect_at(40, 20, 90, 80));
            content.pop_mask();
            break;
    }
    // The bounds are the union of the rectangles drawn above, written by hand, and must be changed
    // together with them. For the overlapping pair, x 50..100 and 70..120 give 50..120, and y
    // 30..80 and 50..90 give 30..90.
    const TwipsRect bounds = room == Room::Draws      ? px_rect(10, 10, 140, 100)
                             : room == Room::OwnLayer ? px_rect(30, 10, 140, 110)
                                                      : px_rect(50, 30, 120, 90);
    auto mode_of = RenderBlendMode::builtin(mode);
    switch (room) {
        case Room::InMask:
            l.push_mask();
            // The mask spans x 55..105 while the content spans 50..120, so it cuts the blend on
            // both sides.
            l.draw_rect(Color{0, 0, 0, 255}, rect_at(55, 0, 50, 120));
            l.activate_mask();
            l.blend(std::move(content), mode_of, bounds);
            l.deactivate_mask();
            l.draw_rect(Color{0, 0, 0, 255}, rect_at(55, 0, 50, 120));
            l.pop_mask();
            break;
        case Room::InLayer: {
            // A Layer holding a backdrop of its own and the blend.
            CommandList layer;
            // This backdrop covers 40..130 by 20..100 and encloses the blend at 50..120 by 30..90,
            // so the blend meets colours drawn in the Layer at all of its pixels.
            layer.draw_rect(Color{20, 120, 200, 230}, rect_at(40, 20, 90, 80));
            layer.blend(std::move(content), mode_of, bounds);
            l.blend(std::move(layer), RenderBlendMode::builtin(B::Layer), px_rect(40, 20, 130, 100));
            break;
        }
        case Room::Grouped: {
            // The same blend twice, apart, and a draw between them.
            CommandList second;
            second.draw_rect(Color{250, 250, 250, 140}, rect_at(5, 5, 30, 30));
            second.draw_rect(Color{10, 10, 10, 200}, rect_at(20, 20, 20, 20));
            l.blend(std::move(content), mode_of, bounds);
            // The draw at x 140..150 touches neither blend, the first at 50..120 and the second at
            // 5..40. The order of the three does not affect the picture, which is what lets the
            // two blends be grouped across it.
            l.draw_rect(Color{120, 0, 120, 255}, rect_at(140, 5, 10, 10));
            l.blend(std::move(second), mode_of, px_rect(5, 5, 40, 40));
            break;
        }
        default: l.blend(std::move(content), mode_of, bounds); break;
    }
    return l;
}

void blend_write_ppm(const std::string& path, const std::vector<uint8_t>& rgba) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << GpuBlendTest::W << " " << GpuBlendTest::H << "\n255\n";
    // Three of every four bytes are written, because this format has no alpha. Translucent pixels
    // thus appear with their stored colours, as if over black when those are premultiplied.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) f.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

TEST_F(GpuBlendTest, EveryModeThroughEveryRoomMatchesTheSoftwareRenderer) {
    for (Room room : {Room::Draws, Room::Atlas, Room::OwnLayer, Room::InMask, Room::InLayer, Room::Grouped}) {
        for (B mode : ALL_MODES) {
            // The software renderer draws Subtract and Invert as Normal under masks
            // and inside layers; the formula test below covers them there.
            if ((mode == B::Subtract || mode == B::Invert) && (room == Room::InMask || room == Room::InLayer))
                continue;
            // The transparent clear keeps the translucent quadrants translucent, and the white one
            // makes the backdrop opaque everywhere. Modes that are drawn differently over an
            // opaque backdrop, such as Multiply, are meant to hold in both.
            for (Color clear : {Color{0, 0, 0, 0}, Color{255, 255, 255, 255}}) {
                auto gpu = make_gpu();
                auto soft = make_soft();
                auto list = blend_scene(mode, room);
                gpu->submit_frame(clear, list, {});
                soft->submit_frame(clear, list, {});
                ASSERT_TRUE(gpu->last_frame());
                const double p = blend_psnr(gpu->last_frame()->rgba, st::frame_pixels(*soft));
                // Pictures are written just for scenes that miss the limit, and only when the
                // variable names a directory, which must already exist. The file names carry the
                // numbers of the room and the mode and the clear alpha, so the two clears do not
                // overwrite each other.
                if (const char* dir = std::getenv("VINDLE_GPU_TEST_OUT"); dir && p < 35.0) {
                    const std::string name =
                        fmt::format("{}/blend-{}-{}-{}", dir, int(room), int(mode), int(clear.a));
                    blend_write_ppm(name + "-gpu.ppm", gpu->last_frame()->rgba);
                    blend_write_ppm(name + "-soft.ppm", st::frame_pixels(*soft));
                }
                // 35 dB corresponds to a mean squared error of about 20.6, or roughly 4.5 steps of
                // 255 per channel. This leaves room for differences in edges and rounding between
                // the renderers.
                EXPECT_GE(p, 35.0) << room_name(room) << ", " << swf::blend_mode_script_name(mode)
                                   << ", clear alpha " << int(clear.a);
            }
        }
    }
}

// Solid content over a solid backdrop: the middle pixel is pixman's operator.
TEST_F(GpuBlendTest, ModesMatchPixmanOperators) {
    struct Op {
        B mode;
        std::function<Rgba(Rgba, Rgba)> oracle;
    };
    // The inner lambda takes op by value because it is stored in the table and called long after
    // px has returned.
    auto px = [](pixman_op_t op) { return [op](Rgba s, Rgba d) { return blend_pixman_blend(op, s, d); }; };
    // Subtract and Invert have no pixman operator: their formulas on premultiplied colours.
    auto channel = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // Colours are the backdrop minus the source, held at zero, while alpha follows Normal
    // blending. For the first colour pair, 10 - 200 gives 0, 128 - 100 gives 28 and 240 - 50 gives
    // 190.
    auto subtract = [&](Rgba s, Rgba d) {
        const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
        return Rgba{channel(d[0] / 255.0f - s[0] / 255.0f), channel(d[1] / 255.0f - s[1] / 255.0f),
                    channel(d[2] / 255.0f - s[2] / 255.0f), channel(sa + da * (1 - sa))};
    };
    // Where both sides are opaque this leaves 1 - dc, so the source colour has no effect: a
    // backdrop of 10, 128, 240 becomes 245, 127, 15. With a translucent source, sa mixes between
    // the backdrop and its inverse.
    auto invert = [&](Rgba s, Rgba d) {
        const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
        Rgba out;
        for (int c = 0; c < 3; ++c) {
            const float sc = s[c] / 255.0f, dc = d[c] / 255.0f;
            out[c] = channel(sc * (1 - da) + dc * (1 - sa) + sa * (da - dc));
        }
        out[3] = channel(sa + da * (1 - sa));
        return out;
    };
    // Alpha and Erase use the source just as a stencil for the backdrop: IN_REVERSE keeps d*sa and
    // OUT_REVERSE keeps d*(1-sa). For the third colour pair, with alphas 230 and 160, the
    // resulting alpha is about 144 and 16.
    const std::vector<Op> ops = {{B::Normal, px(PIXMAN_OP_OVER)},
                                 {B::Layer, px(PIXMAN_OP_OVER)},
                                 {B::Multiply, px(PIXMAN_OP_MULTIPLY)},
                                 {B::Screen, px(PIXMAN_OP_SCREEN)},
                                 {B::Lighten, px(PIXMAN_OP_LIGHTEN)},
                                 {B::Darken, px(PIXMAN_OP_DARKEN)},
                                 {B::Difference, px(PIXMAN_OP_DIFFERENCE)},
                                 {B::Add, px(PIXMAN_OP_ADD)},
                                 {B::Overlay, px(PIXMAN_OP_OVERLAY)},
                                 {B::HardLight, px(PIXMAN_OP_HARD_LIGHT)},
                                 {B::Alpha, px(PIXMAN_OP_IN_REVERSE)},
                                 {B::Erase, px(PIXMAN_OP_OUT_REVERSE)},
                                 {B::Subtract, subtract},
                                 {B::Invert, invert}};
    // Each pair is the source, then the backdrop, not yet premultiplied. The opaque pair tests the
    // colour formulas alone; the other two also bring in both alphas.
    const std::vector<std::pair<Color, Color>> colours = {
        {Color{200, 100, 50, 255}, Color{10, 128, 240, 255}},
        {Color{60, 200, 90, 128}, Color{100, 50, 25, 200}},
        {Color{250, 250, 20, 230}, Color{120, 110, 30, 160}},
    };
    for (const auto& op : ops) {
        for (const auto& [src, dst] : colours) {
            for (Room room : {Room::Draws, Room::OwnLayer, Room::InLayer}) {
                if (room == Room::Draws && (op.mode == B::Alpha || op.mode == B::Erase)) continue;
                // A Layer gives Alpha and Erase their backdrop; the draws of the
                // other modes are at top level.
                const bool in_layer = room == Room::InLayer || op.mode == B::Alpha || op.mode == B::Erase;
                CommandList content;
                content.draw_rect(src, rect_at(40, 30, 80, 60));
                if (room == Room::OwnLayer) {
                    // Mask steps take the content out of the plain draws and the atlas.
                    content.push_mask();
                    // The mask steps come after the rectangle and enclose no draws, so they change
                    // how the content is drawn but not how it looks.
                    content.activate_mask();
                    content.deactivate_mask();
                    content.pop_mask();
                }
                CommandList blended;
                blended.draw_rect(dst, rect_at(0, 0, W, H));
                blended.blend(std::move(content), RenderBlendMode::builtin(op.mode),
                              px_rect(40, 30, 152, 112));
                CommandList top;
                if (in_layer) {
                    // The outer Layer lands on a transparent target, where Normal blending returns
                    // its source unchanged. The same expected colour therefore holds with and
                    // without the Layer.
                    top.blend(std::move(blended), RenderBlendMode::builtin(B::Layer), px_rect(0, 0, W, H));
                } else {
                    top = std::move(blended);
                }
                auto gpu = make_gpu();
                gpu->submit_frame(Color{0, 0, 0, 0}, top, {});
                ASSERT_TRUE(gpu->last_frame());
                auto premultiply = [](Color c) {
                    // Adding 127 rounds to the nearest value: 25 at alpha 200 is 19.6 and gives
                    // 20, where plain division would give 19.
                    auto m = [&](uint8_t v) { return uint8_t((uint32_t(v) * c.a + 127) / 255); };
                    return Rgba{m(c.r), m(c.g), m(c.b), c.a};
                };
                const Rgba want = op.oracle(premultiply(src), premultiply(dst));
                const auto got = st::pixel(gpu->last_frame()->rgba, W, 80, 60);
                // Add and Subtract keep the alpha of Normal blending (and so clamp
                // colours to it): the saturating alpha agrees only over opaque backdrops.
                if ((op.mode == B::Add || op.mode == B::Subtract) && dst.a != 255) continue;
                // The Add and Subtract pairs skipped above differ in alpha. With 128 over 200,
                // pixman's Add saturates at 255, while Normal blending gives about 228. The
                // tolerance of 3 absorbs rounding in the 8-bit steps.
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(int(got[ch]), int(want[ch]), 3) << swf::blend_mode_script_name(op.mode) << " "
                                                                << room_name(room) << " channel " << ch;
            }
        }
    }
}

TEST_F(GpuBlendTest, RoomsTakeTheirWay) {
    struct Case {
        B mode;
        Room room;
        uint64_t layers, atlases, grouped, chunks;
    };
    // The room names the shape of the scene, not the way it is drawn: in the Atlas room Add shares
    // an atlas, but Difference gets a layer texture and a grouped chunk. In the Grouped room two
    // Difference layers share one chunk. Under a mask, and for Alpha and Erase, the blend is
    // counted in blend_chunks instead. Erase inside a Layer needs two textures, one for the Layer
    // and one for the content.
    for (const Case& c : std::initializer_list<Case>{
             {B::Add, Room::Draws, 0, 0, 0, 0},
             {B::Add, Room::Atlas, 0, 1, 0, 0},
             {B::Screen, Room::OwnLayer, 1, 0, 0, 0},
             {B::Difference, Room::Atlas, 1, 0, 1, 0},
             {B::Difference, Room::Grouped, 2, 0, 1, 0},
             {B::Overlay, Room::InMask, 1, 0, 0, 1},
             {B::Alpha, Room::Atlas, 1, 0, 0, 1},
             {B::Erase, Room::InLayer, 2, 0, 0, 1},
         }) {
        auto gpu = make_gpu();
        gpu->submit_frame(Color{0, 0, 0, 0}, blend_scene(c.mode, c.room), {});
        const auto& n = gpu->core().blend_counts;
        EXPECT_EQ(n.layer_textures, c.layers)
            << swf::blend_mode_script_name(c.mode) << " " << room_name(c.room);
        EXPECT_EQ(n.atlases, c.atlases) << swf::blend_mode_script_name(c.mode) << " " << room_name(c.room);
        EXPECT_EQ(n.grouped_chunks, c.grouped)
            << swf::blend_mode_script_name(c.mode) << " " << room_name(c.room);
        EXPECT_EQ(n.blend_chunks, c.chunks)
            << swf::blend_mode_script_name(c.mode) << " " << room_name(c.room);
        // A multisampled atlas with one small layer draws only its used corner.
        if (gpu->core().sample_count > 1) {
            EXPECT_EQ(n.atlas_parts, c.atlases);
        }
    }
}

TEST_F(GpuBlendTest, AlphaAtTopLevelDrawsNothing) {
    auto gpu = make_gpu();
    CommandList l;
    l.draw_rect(Color{10, 200, 30, 255}, rect_at(0, 0, W, H));
    CommandList content;
    // The content is fully transparent, so an Alpha blend that did run would multiply the backdrop
    // by zero and clear this area. Finding green 200 and alpha 255 at (30, 30) shows that it was
    // skipped, and the zero backdrop count shows that no copy was made for it.
    content.draw_rect(Color{0, 0, 0, 0}, rect_at(10, 10, 50, 50));
    l.blend(std::move(content), RenderBlendMode::builtin(B::Alpha), px_rect(10, 10, 60, 60));
    gpu->submit_frame(Color{0, 0, 0, 0}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    const auto p = st::pixel(gpu->last_frame()->rgba, W, 30, 30);
    EXPECT_NEAR(p[1], 200, 1);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(gpu->core().blend_counts.backdrops, 0u);
}

TEST_F(GpuBlendTest, BlendOutsideTheTargetMakesNoTexture) {
    auto gpu = make_gpu();
    CommandList l;
    CommandList content;
    content.draw_rect(Color{255, 0, 0, 255}, rect_at(300, 300, 20, 20));
    // The rectangles overlap so that the content cannot pass as plain draws. The counts of zero
    // then follow from the bounds lying outside the 160 x 120 target, where layer_region gives
    // none.
    content.draw_rect(Color{255, 0, 0, 255}, rect_at(305, 305, 20, 20));
    l.blend(std::move(content), RenderBlendMode::builtin(B::Difference), px_rect(300, 300, 325, 325));
    gpu->submit_frame(Color{0, 0, 0, 0}, l, {});
    EXPECT_EQ(gpu->core().blend_counts.layer_textures, 0u);
    EXPECT_EQ(gpu->core().blend_counts.atlases, 0u);
}

TEST_F(GpuBlendTest, AddOfRectanglesApartIsDrawnWithoutLayer) {
    struct Case {
        double gap;
        bool layer;
    };
    // The one pixel margin of covered_pixels decides. The first rectangle ends at 30 and covers up
    // to 31. With a gap of 3.5 the second starts at 33.5 and covers from 32, so they are apart.
    // With a gap of 1 it covers from 30, which counts as overlap although the rectangles do not
    // touch.
    for (const Case& c : {Case{3.5, false}, Case{1.0, true}}) {
        auto gpu = make_gpu();
        CommandList content;
        content.draw_rect(Color{100, 0, 0, 255}, rect_at(10, 10, 20, 20));
        content.draw_rect(Color{0, 100, 0, 255}, rect_at(30 + c.gap, 10, 20, 20));
        CommandList l;
        l.blend(std::move(content), RenderBlendMode::builtin(B::Add), px_rect(10, 10, 60, 30));
        gpu->submit_frame(Color{0, 0, 0, 0}, l, {});
        EXPECT_EQ(gpu->core().blend_counts.atlases + gpu->core().blend_counts.layer_textures,
                  c.layer ? 1u : 0u)
            << c.gap;
    }
}

}  // namespace
}  // namespace vindle::render::gpu

#include "render/gpu/tests/log_capture.hpp"

namespace vindle::render::gpu {
namespace {

struct FakeShader final : PixelBenderShaderImpl {
    explicit FakeShader(std::string n) : name(std::move(n)) {}
    std::string name;
    std::string debug_text() const override { return name; }
    // Never asked for: the runner refuses a shader not compiled for the GPU first.
    const PixelBenderShader& parsed_shader() const override { std::abort(); }
};

// A Pixel Bender blend over the whole target goes to the runner, which refuses
// a shader not compiled for the GPU: nothing is drawn. Under a mask it is drawn
// as a Normal blend of its layer, each shader named once in the log.
TEST_F(GpuBlendTest, ShaderBlendsDrawAsNormalLayersNamedOnce) {
    // The capture has to exist before the frame is submitted, because the messages are logged
    // while drawing.
    testing::LogCapture log("vindle_render_gpu::surface");
    auto a = PixelBenderShaderHandle(std::make_shared<FakeShader>("wave"));
    auto b = PixelBenderShaderHandle(std::make_shared<FakeShader>("ripple"));
    CommandList l;
    l.draw_rect(Color{10, 20, 200, 255}, rect_at(0, 0, W, H));
    for (const auto& shader : {a, a, b}) {
        CommandList content;
        content.draw_rect(Color{250, 10, 10, 255}, rect_at(20, 20, 30, 30));
        l.blend(std::move(content), RenderBlendMode::shader(shader), px_rect(20, 20, 50, 50));
    }
    l.push_mask();
    l.draw_rect(Color{0, 0, 0, 255}, rect_at(100, 0, 60, 120));
    l.activate_mask();
    CommandList masked;
    masked.draw_rect(Color{10, 250, 10, 255}, rect_at(90, 60, 40, 40));
    // The content spans x 90..130 and the mask starts at 100. This gives one probe inside both, at
    // x = 110, and one in the content but outside the mask, at x = 95.
    l.blend(std::move(masked), RenderBlendMode::shader(b), px_rect(90, 60, 130, 100));
    l.deactivate_mask();
    l.draw_rect(Color{0, 0, 0, 255}, rect_at(100, 0, 60, 120));
    l.pop_mask();
    auto gpu = make_gpu();
    gpu->submit_frame(Color{0, 0, 0, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    const auto& px = gpu->last_frame()->rgba;
    // Rectangle colours go through 8.8 multipliers: 250 may come out as 249.
    EXPECT_NEAR(st::pixel(px, W, 30, 30)[2], 200, 1);   // the refused blends drew nothing
    EXPECT_NEAR(st::pixel(px, W, 110, 80)[1], 250, 1);  // inside the mask
    EXPECT_NEAR(st::pixel(px, W, 95, 80)[2], 200, 1);   // outside it: the backdrop
    size_t named = 0;
    for (const auto& line : log.take())
        if (line.find("is drawn as a Normal blend") != std::string::npos) named++;
    // Just the masked blend logs this phrase. The three refused ones do not, and the earlier
    // refusal of the same shader does not use up its single message.
    EXPECT_EQ(named, 1u);
}

}  // namespace
}  // namespace vindle::render::gpu
