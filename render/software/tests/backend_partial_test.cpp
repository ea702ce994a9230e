// A partial redraw gives the same bytes as a whole redraw of the same frame;
// so do one and several band threads, and a worker thread and the calling
// thread. Each scenario is a short sequence of changing frames.

#include <algorithm>
#include <functional>
#include <string>

#include "render/software/strip/strip_cache.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

// Draws short sequences of changing frames on several software backends and compares the results
// byte by byte. A table of scenarios builds the commands of frame t from shared assets and from
// cache bitmaps that belong to the backend being drawn on. One test holds three other redraw and
// thread settings against whole frames drawn on the calling thread, one checks that changed pixels
// lie inside the reported regions, and one repeats frames with strips kept and not kept. In every
// test a scenario's setup runs on a backend first; then frames are submitted and read back one at
// a time.
constexpr uint32_t W = 320, H = 240;

// What every backend of a comparison shares: shapes and source bitmaps. Cache
// bitmaps are per backend (they carry what was last drawn into them).
struct Assets {
    // Members are initialised in declaration order, and the handles below are made with maker and
    // styles, so these two must stay first. For the same reason maker is destroyed last.
    std::unique_ptr<SoftwareRenderBackend> maker;
    Styles styles;
    render::ShapeHandle background, disc, square, star, outline, small;
    render::BitmapHandle picture, opaque_picture;

    Assets()
        : maker(std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{W, H, 1.0},
                                                        options(false, true, 1))),
          background(fill_shape(*maker, styles,
                                linear_gradient({250, 240, 200, 255}, {40, 90, 160, 255}, 0, W),
                                rect_path(0, 0, W, H))),
          disc(fill_shape(*maker, styles, swf::Color{20, 160, 60, 200}, circle(0, 0, 30))),
          square(fill_shape(*maker, styles, swf::Color{220, 30, 30, 255}, rect_path(0, 0, 17.5, 13.25))),
          star(fill_shape(*maker, styles, swf::Color{240, 200, 0, 255},
                          polygon({{0, -30}, {18, 25}, {-28, -10}, {28, -10}, {-18, 25}}),
                          render::FillRule::EvenOdd)),
          outline(stroke_shape(*maker, styles, swf::Color{0, 0, 0, 255}, 3.5,
                               polygon({{0, 0}, {60, 5}, {30, 50}}))),
          small(fill_shape(*maker, styles, swf::Color{90, 20, 200, 230}, rect_path(0, 0, 6, 6))),
          picture(checker(*maker, 40, 30)),
          opaque_picture(make_bitmap(*maker, 24, 24, [](uint32_t x, uint32_t y) {
              // The sides are 24 pixels, so the largest product is 23 * 10 = 230 and the casts
              // lose nothing. Neighbouring pixels differ, so a shift by one pixel shows up in the
              // comparison.
              return Color{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 128, 255};
          })) {}
};

struct Frame {
    CommandList commands;
    std::vector<render::BitmapCacheEntry> entries;
    Color clear{255, 255, 255, 255};
};

// Per-backend state of a scenario (its cache bitmaps).
struct World {
    std::vector<render::BitmapHandle> caches;
};

// One row of the table. A frame function has to depend on its arguments alone: it is called once
// per backend for the same t, and the calls must describe the same picture.
struct Scenario {
    const char* name;
    // Empty for scenarios without cache bitmaps. Calling an empty std::function throws, so the
    // tests check it first.
    std::function<void(SoftwareRenderBackend&, World&)> setup;
    std::function<Frame(const Assets&, World&, int)> frame;
};

// The unchanging bottom layer of each scenario, the part a partial redraw can leave alone. The
// discs have alpha 200, so redrawing one without first restoring the background under it would
// darken or shift its colour.
void statics(const Assets& a, CommandList& c) {
    add_shape(c, a.background, at(0, 0));
    add_shape(c, a.disc, at(80, 80));
    add_shape(c, a.disc, at(240, 160, 1.5f, 0.8f));
    add_bitmap(c, a.picture, at(150, 30), true);
}

const std::vector<Scenario>& scenarios() {
    // Built once on the first call and kept, so references into it stay valid.
    // KeptStripsChangeNoByte picks rows by index; put new scenarios at the end or adjust the
    // indices there.
    static const std::vector<Scenario> list = {
        {"moving square", nullptr,
         [](const Assets& a, World&, int t) {
             Frame f;
             statics(a, f.commands);
             // The steps are fractions of a pixel, so edge coverage changes as well as position: x
             // goes 20, 27.3, 34.6. The square is 17.5 wide, so its old and new places overlap and
             // both have to be redrawn.
             add_shape(f.commands, a.square, at(20 + 7.3 * t, 100 + 2.15 * t));
             return f;
         }},
        {"bitmap colour changes", nullptr,
         [](const Assets& a, World&, int t) {
             Frame f;
             statics(a, f.commands);
             Transform tr = at(60, 170, 2.0f, 1.5f);
             // Fixed8 takes the raw value, where 256 is 1.0. At t = 4 this gives 136, an alpha
             // factor of about 0.53, while red gains 40. The bitmap does not move, so only a
             // comparison that includes colour and smoothing can notice the change.
             tr.color_transform.a_multiply = swf::Fixed8(static_cast<int16_t>(256 - 30 * t));
             tr.color_transform.r_add = static_cast<int16_t>(10 * t);
             f.commands.render_bitmap(a.picture, tr, t % 2 == 0, render::PixelSnapping::Auto,
                                      render::PixelRegion{0, 0, 40, 30});
             return f;
         }},
        {"shapes come and go", nullptr,
         [](const Assets& a, World&, int t) {
             Frame f;
             statics(a, f.commands);
             // The star is there at t = 0, 2 and 4, the outline at 0, 2 and 3. Frame 1 has
             // neither, so the areas they covered in frame 0 must be drawn again although no
             // command there remains.
             if (t % 2 == 0) add_shape(f.commands, a.star, at(200, 60));
             if (t % 3 != 1) add_shape(f.commands, a.outline, at(30.5, 20.25));
             add_bitmap(f.commands, a.opaque_picture, at(100 + t * 3, 200));
             return f;
         }},
        {"vector mask over a moving bitmap", nullptr,
         [](const Assets& a, World&, int t) {
             Frame f;
             statics(a, f.commands);
             // The same disc is issued twice, before activate_mask and again between
             // deactivate_mask and pop_mask. Its radius of 60 reaches x = 220; at t = 4 the bitmap
             // spans 148 to 228, so it is also cut by the mask's right edge.
             f.commands.push_mask();
             add_shape(f.commands, a.disc, at(160, 120, 2.0f, 2.0f));
             f.commands.activate_mask();
             add_bitmap(f.commands, a.picture, at(110 + 9.5 * t, 95, 2.0f, 2.0f), true);
             f.commands.deactivate_mask();
             add_shape(f.commands, a.disc, at(160, 120, 2.0f, 2.0f));
             f.commands.pop_mask();
             return f;
         }},
        {"multiply blend", nullptr,
         [](const Assets& a, World&, int t) {
             Frame f;
             statics(a, f.commands);
             CommandList inner;
             add_shape(inner, a.star, at(100 + 11 * t, 150));
             add_shape(inner, a.square, at(40, 40 + 5 * t));
             // The bounds are the whole frame at every t, given as the x range and then the y
             // range. What changes is only inside the nested list, so the blend's own bounds do
             // not tell how little moved.
             f.commands.blend(std::move(inner), render::RenderBlendMode::builtin(swf::BlendMode::Multiply),
                              render::TwipsRect{px(0), px(W), px(0), px(H)});
             return f;
         }},
        {"cache bitmap redrawn in parts",
         [](SoftwareRenderBackend& b, World& w) { w.caches.push_back(*b.create_empty_texture(96, 80)); },
         [](const Assets& a, World& w, int t) {
             Frame f;
             // Only the small square moves inside the cache bitmap. The bitmap is then drawn twice
             // on the frame, once at its own size and once at 1.25 with smoothing, so one change
             // in the cache has to show up in two places.
             render::BitmapCacheEntry e{CommandList(), {}, w.caches[0]};
             add_shape(e.commands, a.disc, at(30, 30));
             add_shape(e.commands, a.small, at(50 + 3 * t, 10 + 4 * t));
             f.entries.push_back(std::move(e));
             statics(a, f.commands);
             add_bitmap(f.commands, w.caches[0], at(10, 120));
             add_bitmap(f.commands, w.caches[0], at(180, 100, 1.25f, 1.25f), true);
             return f;
         }},
        {"many small movers", nullptr,
         [](const Assets& a, World&, int t) {
             Frame f;
             statics(a, f.commands);
             for (int i = 0; i < 12; ++i)
                 add_shape(f.commands, a.small, at(10 + 25 * i + t * (i % 3), 10 + 18 * i));
             return f;
         }},
        {"two cache levels and copies",
         [](SoftwareRenderBackend& b, World& w) {
             w.caches.push_back(*b.create_empty_texture(40, 40));
             w.caches.push_back(*b.create_empty_texture(90, 50));
         },
         [](const Assets& a, World& w, int t) {
             Frame f;
             render::BitmapCacheEntry inner{CommandList(), {}, w.caches[0]};
             add_shape(inner.commands, a.small, at(5 + 4 * t, 8));
             // Holds bitmap draws at whole-pixel offsets and nothing else. The square moving in
             // caches[0] reaches the frame only through caches[1], so a change must be carried
             // over two levels.
             render::BitmapCacheEntry copies{CommandList(), {}, w.caches[1]};
             add_bitmap(copies.commands, w.caches[0], at(0, 0));
             add_bitmap(copies.commands, a.opaque_picture, at(45, 10));
             // The outer entry first: the planner reorders by level.
             f.entries.push_back(std::move(copies));
             f.entries.push_back(std::move(inner));
             statics(a, f.commands);
             add_bitmap(f.commands, w.caches[1], at(200, 180));
             return f;
         }},
    };
    return list;
}

struct Rig {
    // The cache bitmaps in world were created by this backend, so the pair stays together. Members
    // are destroyed in reverse order, so the handles go before the backend.
    std::unique_ptr<SoftwareRenderBackend> backend;
    World world;
};

// Backends: 0 whole frames on the calling thread, 1 partial redraws there,
// 2 partial redraws on the raster thread with 4 band threads, 3 whole frames
// on the raster thread with 3 band threads. Every frame must be byte-equal.
TEST(BackendPartial, PartialEqualsWholeAndThreadCountsAgree) {
    Assets assets;
    uint64_t partial_frames = 0;
    for (const auto& sc : scenarios()) {
        SCOPED_TRACE(sc.name);
        std::vector<Rig> runs;
        runs.push_back({std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{W, H, 1.0},
                                                                options(false, false, 1)),
                        {}});
        runs.push_back({std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{W, H, 1.0},
                                                                options(false, true, 1)),
                        {}});
        runs.push_back({std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{W, H, 1.0},
                                                                options(true, true, 4)),
                        {}});
        runs.push_back({std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{W, H, 1.0},
                                                                options(true, false, 3)),
                        {}});
        // Every backend gets cache bitmaps of its own; sharing them would let one run draw over
        // what another run has kept.
        for (auto& r : runs)
            if (sc.setup) sc.setup(*r.backend, r.world);
        for (int t = 0; t < 5; ++t) {
            SCOPED_TRACE(t);
            std::vector<std::vector<uint8_t>> results;
            for (auto& r : runs) {
                // Built again for each backend because submit_frame takes the lists by move.
                Frame f = sc.frame(assets, r.world, t);
                r.backend->submit_frame(f.clear, std::move(f.commands), std::move(f.entries));
                results.push_back(frame_pixels(*r.backend));
            }
            for (size_t i = 1; i < results.size(); ++i) {
                // Has to stop the test on a mismatch, since the loop below indexes both results
                // with one k.
                ASSERT_EQ(results[i].size(), results[0].size());
                size_t diff = 0;
                std::string where;
                for (size_t k = 0; k < results[0].size(); ++k) {
                    if (results[i][k] == results[0][k]) continue;
                    // Counts every differing byte but describes only the first eight. Byte k
                    // belongs to pixel k / 4: k = 1285 is pixel 321, printed as (1,1), and channel
                    // 1.
                    if (++diff <= 8)
                        where += " (" + std::to_string(k / 4 % W) + "," + std::to_string(k / 4 / W) + ")." +
                                 std::to_string(k % 4) + ": " + std::to_string(results[0][k]) + " vs " +
                                 std::to_string(results[i][k]);
                }
                EXPECT_EQ(diff, 0u) << "backend " << i << where;
            }
        }
        partial_frames += runs[1].backend->take_redraw_stats().partial;
        // The reference must never redraw partially, or the comparison would hold one partial
        // redraw against another.
        EXPECT_EQ(runs[0].backend->take_redraw_stats().partial, 0u);
    }
    // Most scenarios change little per frame: partial redraws must have happened.
    EXPECT_GE(partial_frames, 10u);
}

// The regions handed to the presenter after each frame hold every pixel that
// changed since the frame before, on the calling thread and on the raster thread.
TEST(BackendPartial, RegionsHoldEveryChangedPixel) {
    Assets assets;
    for (const bool worker : {false, true}) {
        for (const auto& sc : scenarios()) {
            SCOPED_TRACE(std::string(sc.name) +
                         (worker ? " on the raster thread" : " on the calling thread"));
            SoftwareRenderBackend b({W, H, 1.0}, options(worker, true, 1));
            World world;
            if (sc.setup) sc.setup(b, world);
            // Before the first frame, the window shows nothing.
            std::vector<uint8_t> before(size_t{W} * H * 4, 0);
            for (int t = 0; t < 5; ++t) {
                SCOPED_TRACE(t);
                Frame f = sc.frame(assets, world, t);
                b.submit_frame(f.clear, std::move(f.commands), std::move(f.entries));
                const std::vector<uint8_t> after = frame_pixels(b);
                ASSERT_EQ(after.size(), before.size());
                ASSERT_TRUE(b.regions.has_value());
                size_t outside = 0;
                std::string where;
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x) {
                        const size_t k = (size_t{y} * W + x) * 4;
                        // Compares all four channels at once. The check goes one way: regions may
                        // cover unchanged pixels, but a changed pixel outside them is an error.
                        if (std::equal(after.begin() + k, after.begin() + k + 4, before.begin() + k))
                            continue;
                        const bool inside =
                            std::any_of(b.regions->begin(), b.regions->end(), [&](const PartRect& r) {
                                // A region is x, y, width, height. The values are unsigned, so x
                                // >= r[0] has to come first; otherwise x - r[0] would wrap around
                                // for pixels to the left.
                                return x >= r[0] && x - r[0] < r[2] && y >= r[1] && y - r[1] < r[3];
                            });
                        if (!inside && ++outside <= 4)
                            where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                    }
                EXPECT_EQ(outside, 0u) << "changed outside the regions:" << where;
                // Emptied so that regions of this frame cannot account for changes in the next
                // one.
                b.regions->clear();
                before = after;
            }
        }
    }
}

// Strips kept across frames (replayed from the second frame a draw is seen
// in) give the same bytes as drawing every frame afresh with the cache off.
TEST(BackendPartial, KeptStripsChangeNoByte) {
    Assets assets;
    // Each call starts with a new backend and new cache bitmaps, so the two runs can differ only
    // through state kept outside the backend.
    auto run = [&](const Scenario& sc) {
        SoftwareRenderBackend b({W, H, 1.0}, options(false, true, 1));
        World world;
        if (sc.setup) sc.setup(b, world);
        std::vector<std::vector<uint8_t>> frames;
        for (int t = 0; t < 6; ++t) {
            // Gives t = 0, 1, 2, 0, 1, 2: the second half repeats the draws of the first, so
            // strips kept from there can be used again.
            Frame f = sc.frame(assets, world, t % 3);
            b.submit_frame(f.clear, std::move(f.commands), std::move(f.entries));
            frames.push_back(frame_pixels(b));
        }
        return frames;
    };
    // Rows 0, 2 and 5: the moving square, the shapes that come and go, and the cache bitmap.
    for (size_t i : {size_t{0}, size_t{2}, size_t{5}}) {
        const Scenario& sc = scenarios()[i];
        SCOPED_TRACE(sc.name);
        // The strip cache is shared by the whole process, so strips left by earlier tests or rows
        // are dropped before the first run.
        strip_cache::release();
        const auto kept = run(sc);
        strip_cache::set_short(true);
        const auto fresh = run(sc);
        // Switched back before the assertions, because a failing ASSERT returns from the test at
        // once and would leave the setting on for later tests.
        strip_cache::set_short(false);
        ASSERT_EQ(kept.size(), fresh.size());
        for (size_t t = 0; t < kept.size(); ++t) EXPECT_TRUE(kept[t] == fresh[t]) << "frame " << t;
    }
}

}  // namespace
}  // namespace vindle::render_software::test
