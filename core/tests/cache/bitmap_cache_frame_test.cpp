// Drawing through bitmap caches over several renders: cached and uncached drawing
// give the same pixels, small turns stay within the slack, the renderer's memory
// signals, screen clipping of large objects with their motion, and drawing while
// redraws are held.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/library.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/tests/render/test_util.hpp"
#include "render/software/backend.hpp"
#include "render/tests/log_capture.hpp"

namespace vindle {
namespace {

using test::Frame;
using test::kinds;
using test::make_render_arena;
using test::movie_rect;
using test::put;
using test::RecordingRenderer;
using test::RenderRoot;

// A cached sprite holding one rectangle, inside a holder drawn as a frame would.
struct Scene {
    gc::Gc<test::TestSprite> clip;
    gc::Gc<display_object::Graphic> shape;
    gc::Gc<test::TestSprite> holder;
};

// Builds the scene with its content w x h pixels large and the clip placed by m. Storing the
// holder in root.kept ties the scene to the arena's root, since the clip and the shape hang below
// the holder.
Scene cached(gc::Mutation& mc, RenderRoot& root, double w, double h, const Matrix& m) {
    Scene s{test::TestSprite::make(mc, m), movie_rect(mc, root, 0, 0, w, h), test::TestSprite::make(mc)};
    s.clip->base().set_movie(mc, root.movie);
    put(mc, s.clip, s.shape, 1);
    s.clip->set_cache_as_bitmap(true);
    put(mc, s.holder, s.clip, 1);
    root.kept.push_back(s.holder);
    return s;
}

// A frame over a recording renderer with caches on; each draw is a new library frame.
struct CacheFrame {
    // The renderer must stay declared before the frame that is built from it. The context keeps
    // the address of entries, so a CacheFrame has to stay where it was constructed.
    RecordingRenderer renderer;
    Frame frame;
    // Not cleared between draws, so its size is the number of texture draws since the start; the
    // tests tell a reuse from a redraw by whether it grew.
    std::vector<render::BitmapCacheEntry> entries;
    RenderRoot& root;
    explicit CacheFrame(RenderRoot& r) : frame(renderer, r), root(r) {
        frame.context.cache_draws = &entries;
        frame.context.use_bitmap_cache = true;
    }
    render::CommandList draw(DisplayObject o) {
        ++root.library->frame_counter;
        return frame.draw(o);
    }
};

// The reference points into the list. Callers that pass a temporary list must copy the result, as
// they do by storing it in a value. The kind check does not stop the test, but at and get throw on
// an empty list or another kind.
const render::RenderBitmap& only_bitmap(const render::CommandList& list) {
    EXPECT_EQ(kinds(list), "Bitmap");
    return std::get<render::RenderBitmap>(list.commands.at(0).value);
}

// ---- same drawing ----

// The software renderer's frame after drawing `o` with caches on or off.
std::vector<uint8_t> software_frame(RenderRoot& root, DisplayObject o, bool caches) {
    // Each call has a renderer of its own, so no picture carries over from one call to the next.
    render_software::SoftwareRenderBackend renderer(render::ViewportDimensions{120, 90, 1.0},
                                                    render_software::BackendOptions{false, false, 1});
    render::TransformStack stack;
    RenderContext context;
    std::vector<render::BitmapCacheEntry> entries;
    context.renderer = &renderer;
    context.transform_stack = &stack;
    context.library = &*root.library;
    context.stage = root.stage;
    context.use_bitmap_cache = caches;
    context.cache_draws = &entries;
    render_base(o, context, RenderOptions::all());
    // Proves which path was taken: without it a cached run that fell back to plain drawing would
    // compare equal and pass.
    EXPECT_EQ(entries.empty(), !caches);
    renderer.submit_frame(render::Color{255, 255, 255, 255}, std::move(context.commands), std::move(entries));
    // Submitting does not promise a finished picture, so the pixels are read after the wait. The
    // return value is copied while the lock is still held.
    renderer.wait();
    std::lock_guard lock(renderer.frame()->lock);
    return renderer.frame()->pixels;
}

TEST(BitmapCacheFrame, CachedAndUncachedGiveTheSamePixels) {
    struct Case {
        const char* what;
        Matrix matrix;
    };
    // Twenty twips make a pixel, so 207 and 313 twips are 10.35 and 15.65 pixels. The turned
    // matrix is a pure rotation, as 0.8 and 0.6 squared add up to 1.
    const Case cases[] = {
        {"whole pixels", Matrix::translate(Twips(200), Twips(300))},
        {"sub-pixel phase", Matrix::translate(Twips(207), Twips(313))},
        {"scaled", Matrix{1.5f, 0.0f, 0.0f, 0.75f, Twips(211), Twips(305)}},
        {"turned", Matrix{0.8f, 0.6f, -0.6f, 0.8f, Twips(600), Twips(100)}},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            // The fractional size puts the right and bottom edges inside a pixel even when the
            // position is whole.
            Scene s = cached(mc, root, 30.5, 20.25, c.matrix);
            const std::vector<uint8_t> plain = software_frame(root, s.holder, false);
            const std::vector<uint8_t> through_cache = software_frame(root, s.holder, true);
            ASSERT_EQ(plain.size(), through_cache.size());
            size_t differing = 0, painted = 0;
            int worst = 0;
            for (size_t i = 0; i < plain.size(); ++i) {
                const int d = std::abs(int(plain[i]) - int(through_cache[i]));
                worst = std::max(worst, d);
                differing += d > 0;
                // Counts bytes that are not 255, the value of the white background, and not
                // pixels. The minimum checked below keeps two blank frames from passing as equal.
                painted += plain[i] != 255;
            }
            EXPECT_GT(painted, 1000u) << c.what;
            // Edge pixels blended twice (into the texture, then onto the frame) may
            // round one step apart.
            EXPECT_LE(worst, 1) << c.what;
            EXPECT_LE(differing, painted / 10) << c.what;
        });
    }
}

// ---- slack ----

TEST(BitmapCacheFrame, SmallTurnsKeepTheTexture) {
    struct Case {
        const char* what;
        Matrix next;
        bool redrawn;
    };
    const Matrix start = Matrix::translate(Twips(2000), Twips(2000));
    const float small = 0.002f, large = 0.02f;  // radians; the far corner is about 141 pixels out
    // The small case turns by half of 0.002, which moves the far corner by about 0.14 pixels; the
    // large one moves it by about 2.8. The whole-pixel move is 20 pixels right and 1 up, so the
    // sub-pixel phase stays as it was. The last case widens 100 pixels to 102.
    const Case cases[] = {
        {"unchanged", start, false},
        {"moved by whole pixels", Matrix::translate(Twips(2400), Twips(1980)), false},
        {"small turn",
         Matrix{std::cos(small * 0.5f), std::sin(small * 0.5f), -std::sin(small * 0.5f),
                std::cos(small * 0.5f), Twips(2000), Twips(2000)},
         false},
        {"large turn",
         Matrix{std::cos(large), std::sin(large), -std::sin(large), std::cos(large), Twips(2000),
                Twips(2000)},
         true},
        {"grown by 2 pixels", Matrix{1.02f, 0.0f, 0.0f, 1.0f, Twips(2000), Twips(2000)}, true},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            CacheFrame f(root);
            Scene s = cached(mc, root, 100, 100, start);
            f.draw(s.holder);
            ASSERT_EQ(f.entries.size(), 1u);
            s.clip->base().transform.matrix = c.next;
            const render::RenderBitmap b = only_bitmap(f.draw(s.holder));
            // The first draw made one entry, so a second means that the texture was drawn again.
            EXPECT_EQ(f.entries.size(), c.redrawn ? 2u : 1u) << c.what;
            EXPECT_EQ(b.pixel_snapping, render::PixelSnapping::Always) << c.what;
        });
    }
}

// ---- memory ----

TEST(BitmapCacheFrame, ShortOfMemoryPlainContentGivesItsCacheUp) {
    // One object under one memory state, and whether it should still be drawn through its cache.
    struct Case {
        const char* what;
        double size;
        bool multiply_below;
        int16_t alpha;  // 8.8
        bool short_of_memory;
        bool cached;
    };
    // Each later case differs from the first in a single respect, and each keeps the cache, so
    // every one of the conditions is shown to be needed. The size limit lies somewhere between the
    // last case and the first.
    const Case cases[] = {
        {"600 x 600, short of memory", 600, false, 256, true, false},
        {"not short of memory", 600, false, 256, false, true},
        {"a descendant blends in Multiply", 600, true, 256, true, true},
        {"half transparent", 600, false, 128, true, true},
        {"small", 500, false, 256, true, true},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            CacheFrame f(root);
            f.renderer.short_of_memory = c.short_of_memory;
            Scene s = cached(mc, root, c.size, c.size, Matrix::identity());
            if (c.multiply_below) s.shape->set_blend_mode(BlendMode::Multiply);
            // A raw 8.8 value: 256 is fully opaque and 128 is half.
            s.clip->base().transform.color_transform.a_multiply = swf::Fixed8(c.alpha);
            const render::CommandList list = f.draw(s.holder);
            const bool drawn_cached = kinds(list).starts_with("Bitmap");
            EXPECT_EQ(drawn_cached, c.cached) << c.what;
            EXPECT_EQ(f.entries.size(), c.cached ? 1u : 0u) << c.what;
        });
    }
}

// Checks that a reduced texture and the matrix that shows it cancel out, so that the object keeps
// its size on screen.
TEST(BitmapCacheFrame, MemorySavingDrawsLargeCachesAtTheReducedScale) {
    struct Case {
        double size;
        bool reduced;
        uint32_t texture_side;  // used part
    };
    // Both end with 201 pixels a side by different routes: 400 halved is 200 plus one of slack,
    // while 200 is kept at full scale plus the same slack. The side alone cannot tell them apart,
    // so the matrix and the snapping are checked as well.
    const Case cases[] = {{400, true, 201}, {200, false, 201}};
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            CacheFrame f(root);
            // The scale the renderer asks for; a cache drawn at 0.5 has to be shown at 1 / 0.5 =
            // 2.
            f.renderer.saving = 0.5f;
            Scene s = cached(mc, root, c.size, c.size, Matrix::translate(Twips(400), Twips(600)));
            const render::RenderBitmap b = only_bitmap(f.draw(s.holder));
            ASSERT_EQ(f.entries.size(), 1u);
            EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(c.texture_side, c.texture_side))
                << c.size;
            if (c.reduced) {
                // Shown magnified back to the object's size, at its place.
                EXPECT_EQ(b.pixel_snapping, render::PixelSnapping::Never);
                EXPECT_FLOAT_EQ(b.transform.matrix.a, 2.0f);
                EXPECT_FLOAT_EQ(b.transform.matrix.d, 2.0f);
                EXPECT_EQ(b.transform.matrix.tx, Twips(400));
                EXPECT_EQ(b.transform.matrix.ty, Twips(600));
                const auto& inner = std::get<render::RenderShape>(f.entries[0].commands.commands.at(0).value);
                // The shape is drawn into the texture at half size, and 0.5 times the 2.0 above
                // gives its true scale back.
                EXPECT_FLOAT_EQ(inner.transform.matrix.a, 0.5f);
                // The next render reuses the reduced texture.
                f.draw(s.holder);
                EXPECT_EQ(f.entries.size(), 1u);
            } else {
                EXPECT_EQ(b.pixel_snapping, render::PixelSnapping::Always);
                EXPECT_FLOAT_EQ(b.transform.matrix.a, 1.0f);
            }
        });
    }
}

TEST(BitmapCacheFrame, LostTexturesAreDrawnAgain) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        CacheFrame f(root);
        Scene s = cached(mc, root, 50, 50, Matrix::identity());
        f.draw(s.holder);
        f.draw(s.holder);
        // The second draw reuses the texture, which shows that the entry added below comes from
        // the loss and not from drawing once more.
        EXPECT_EQ(f.entries.size(), 1u);
        f.renderer.lose_textures();
        f.draw(s.holder);
        EXPECT_EQ(f.entries.size(), 2u);
        EXPECT_EQ(f.renderer.textures.size(), 2u);  // a lost texture is never drawn into again
    });
}

// ---- screen clipping (movies of version 13 and later) ----

struct ClipFrame : CacheFrame {
    // A view of 1000 x 800 pixels, small enough for the test objects to reach past it. Scrolling
    // is off by default so that leaving the covered area shows up as a whole redraw; a test that
    // wants it turns it on before the first draw.
    explicit ClipFrame(RenderRoot& r) : CacheFrame(r) {
        renderer.set_viewport_dimensions(render::ViewportDimensions{1000, 800, 1.0});
        renderer.scrolls = false;
    }
};

TEST(BitmapCacheFrame, LargeObjectsAreClippedToTheScreenAndItsMargin) {
    struct Case {
        uint8_t version;
        double w, h;
        uint32_t texture_w, texture_h;
    };
    // The clipped sides are the view plus a margin on both ends plus one pixel of slack: 1000 + 2
    // * 100 + 1 = 1201 and 800 + 2 * 80 + 1 = 961. The others are the object's own size plus one.
    const Case cases[] = {
        // At rest: margins of a tenth of the view (100 x 80 pixels).
        {13, 3000, 3000, 1201, 961},
        // Small enough to be drawn whole.
        {13, 1100, 900, 1101, 901},
        // Older movies are never clipped.
        {12, 3000, 3000, 3001, 3001},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena(c.version);
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            ClipFrame f(root);
            // Places the object's corner 1000 pixels left of and above the view, so the 3000-pixel
            // cases reach past all four sides of the screen.
            Scene s = cached(mc, root, c.w, c.h, Matrix::translate(Twips(-20000), Twips(-20000)));
            const render::RenderBitmap b = only_bitmap(f.draw(s.holder));
            EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(c.texture_w, c.texture_h)) << c.w;
            const BitmapCache& cache = *s.clip->base().bitmap_cache;
            // A texture drawn whole is one pixel wider than its object, so a narrower one means
            // that it was clipped.
            EXPECT_EQ(cache.clip.has_value(), c.texture_w < c.w);
            if (cache.clip) {
                // The texture starts 100 pixels left of the screen.
                EXPECT_EQ(b.transform.matrix.tx, Twips(-2000));
                // The covered part in the object's own coordinates, as left, right, top, bottom.
                // The texture starts at screen x -100 and the object at -1000, so it covers from
                // 900 pixels, or 18000 twips, to 2100 pixels, or 42000. Downwards it runs from 920
                // to 1880 pixels.
                EXPECT_EQ(*cache.covered,
                          (TwipsRect{Twips(18000), Twips(42000), Twips(18400), Twips(37600)}));
            }
        });
    }
}

TEST(BitmapCacheFrame, ClippedCacheIsReusedWhileTheScreenStaysCoveredThenRedrawnOrScrolled) {
    // The same pan is run twice, as both ways must keep the texture equally long and differ just
    // in how they replace it.
    for (const bool scrolls : {false, true}) {
        auto arena = make_render_arena(13);
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            ClipFrame f(root);
            f.renderer.scrolls = scrolls;
            Scene s = cached(mc, root, 3000, 3000, Matrix::translate(Twips(-20000), Twips(-20000)));
            f.draw(s.holder);
            // Panned 3 pixels per render: the covered margin of 100 pixels lasts 33 renders.
            for (int moves = 0; moves < 33; ++moves) {
                // 60 twips are 3 pixels. After 33 moves the object has gone 99 pixels and the
                // margin of 100 still covers the screen's right edge; the 34th move makes it 102.
                s.clip->base().transform.matrix.tx -= Twips(60);
                f.draw(s.holder);
            }
            ASSERT_EQ(f.entries.size(), 1u);
            s.clip->base().transform.matrix.tx -= Twips(60);
            const render::RenderBitmap b = only_bitmap(f.draw(s.holder));
            // The cache remembers where the object stood when its texture was last made, in twips:
            // 34 moves from -20000 give -22040.
            EXPECT_EQ(s.clip->base().bitmap_cache->clip, std::make_pair(-20000 - 34 * 60, -20000));
            if (!scrolls) {
                // Drawn again whole around the screen where the object now is.
                EXPECT_EQ(f.entries.size(), 2u);
                EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(1201, 961));
                EXPECT_EQ(b.transform.matrix.tx, Twips(-2000));
            } else {
                // Scrolled: one pixel larger each way; the new texture copies the
                // kept part of the old one and the strips drawn for it.
                ASSERT_GE(f.entries.size(), 3u);
                // The first draw is one of these, so the scroll itself accounts for two to five
                // entries.
                EXPECT_LE(f.entries.size(), 6u);
                EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(1202, 962));
                const render::BitmapCacheEntry& last = f.entries.back();
                // The entry that fills the shown texture has to come last, because it draws from
                // the strips made by the entries before it.
                EXPECT_EQ(last.handle, b.bitmap);
                EXPECT_EQ(kinds(last.commands).substr(0, 6), "Bitmap");
                EXPECT_TRUE(last.filters.empty());
            }
        });
    }
}

// Checks that steady motion builds up a wider margin along its own direction and leaves the other
// direction alone.
TEST(BitmapCacheFrame, MovingObjectsWidenTheirMargin) {
    auto arena = make_render_arena(13);
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        ClipFrame f(root);
        // 8000 x 2000 pixels: small enough to be drawn whole, but clipped.
        Scene s = cached(mc, root, 8000, 2000, Matrix::translate(Twips(-7000 * 20), Twips(-500 * 20)));
        // The motion nears its limit geometrically, so the loop must be long: after 400 frames it
        // is still about 0.15 short of 500, inside the tolerance of 0.5 below. The object starts
        // at -7000 pixels and moves 4000, so it spans the screen throughout.
        for (int frame = 0; frame < 400; ++frame) {
            s.clip->base().transform.matrix.tx += Twips(200);  // 10 pixels per frame
            f.draw(s.holder);
        }
        // Drawn only now and then: each texture lasts through many renders.
        EXPECT_LT(f.entries.size(), 400u / 10);
        s.clip->base().transform.matrix.tx += Twips(200);
        // Forces a new texture in this render. A reused one would have the size chosen at an
        // earlier draw, when the motion was smaller.
        s.clip->base().bitmap_cache->make_dirty();
        const render::RenderBitmap b = only_bitmap(f.draw(s.holder));
        const BitmapCache& cache = *s.clip->base().bitmap_cache;
        // 10 / (1 - 0.98) = 500 pixels of motion; margins of half of it.
        EXPECT_NEAR(cache.motion.first, 500.0, 0.5);
        EXPECT_EQ(cache.motion.second, 0.0);
        // Across, the margin is half of 500 pixels, giving 1501. Downwards there is no motion, so
        // the resting margin of 80 remains, giving 961.
        EXPECT_EQ(b.region, render::PixelRegion::for_whole_size(1000 + 2 * 250 + 1, 800 + 2 * 80 + 1));
    });
}

// ---- the redraw log ----

TEST(BitmapCacheFrame, RedrawsAreLoggedWithTheirReason) {
    auto arena = make_render_arena();
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        auto log = logger("cache_redraw");
        // The logger is shared by name, so its level is kept and put back once the draws are done;
        // otherwise later tests would run with debug output on.
        const auto level = log->level();
        // Has to come before the first draw, or the debug messages would be filtered out and the
        // capture stay empty.
        log->set_level(spdlog::level::debug);
        render::rtest::LogCapture capture("cache_redraw");
        CacheFrame f(root);
        Scene s = cached(mc, root, 10, 10, Matrix::translate(Twips(1000), Twips(2000)));
        s.clip->set_name(mc, common::AvmString::new_utf8(mc, "hero"));
        s.clip->base().transform.color_transform.a_multiply = swf::Fixed8(128);
        f.draw(s.holder);
        f.draw(s.holder);  // reused: nothing logged
        // Doubling the scale turns 10 pixels of content into 20, which with the slack gives the
        // 21x21 in the second message. The position is unchanged, so the size is the one reason to
        // redraw.
        s.clip->base().transform.matrix = Matrix{2.0f, 0.0f, 0.0f, 2.0f, Twips(1000), Twips(2000)};
        f.draw(s.holder);
        log->set_level(level);
        EXPECT_EQ(
            capture.text(),
            "debug Cache drawn again (no texture): \"hero\" 11x11 px, turn/scale 1 0 0 1, alpha 0.5, filters "
            "[]\n"
            "debug Cache drawn again (size): \"hero\" 21x21 px, turn/scale 2 0 0 2, alpha 0.5, filters []\n");
    });
}

// ---- redraws held ----

TEST(BitmapCacheFrame, HeldRedrawsMapTheOldTexture) {
    // The two ways of holding a redraw, the context's own switch and an in-between frame, with the
    // outcome expected of each combination.
    struct Case {
        const char* what;
        bool allow_redraw;
        std::optional<bool> in_between_redraw;  // none: not an in-between frame
        bool redrawn;
    };
    const Case cases[] = {
        {"redraws allowed", true, std::nullopt, true},
        {"redraws held", false, std::nullopt, false},
        {"in-between frame", true, false, false},
        {"in-between frame that redraws", true, true, true},
    };
    for (const Case& c : cases) {
        auto arena = make_render_arena();
        arena.mutate([&](gc::Mutation& mc, RenderRoot& root) {
            CacheFrame f(root);
            Scene s = cached(mc, root, 40, 40, Matrix::translate(Twips(1000), Twips(1000)));
            f.draw(s.holder);
            // The context stores just a pointer to this, so it has to outlive the draw below. It
            // is attached solely for the in-between cases; in the others the pointer is left
            // unset.
            InBetween in_between;
            f.frame.context.allow_cache_redraw = c.allow_redraw;
            if (c.in_between_redraw) {
                in_between.redraw_in_between = *c.in_between_redraw;
                f.frame.context.in_between = &in_between;
            }
            s.clip->base().transform.matrix = Matrix{2.0f, 0.0f, 0.0f, 2.0f, Twips(1000), Twips(1000)};
            const render::RenderBitmap b = only_bitmap(f.draw(s.holder));
            EXPECT_EQ(f.entries.size(), c.redrawn ? 2u : 1u) << c.what;
            EXPECT_EQ(b.pixel_snapping,
                      c.redrawn ? render::PixelSnapping::Always : render::PixelSnapping::Never)
                << c.what;
            // A redrawn texture already has the new size and is shown at scale 1. A held one still
            // has the old size, so it is stretched by 2 and cannot be snapped to whole pixels.
            EXPECT_FLOAT_EQ(b.transform.matrix.a, c.redrawn ? 1.0f : 2.0f) << c.what;
        });
    }
}

TEST(BitmapCacheFrame, OlderMoviesDrawTooLargeCachesPlainly) {
    auto arena = make_render_arena(9);
    arena.mutate([](gc::Mutation& mc, RenderRoot& root) {
        CacheFrame f(root);
        Scene s = cached(mc, root, 2000, 100, Matrix::identity());
        f.draw(s.holder);
        ASSERT_EQ(f.entries.size(), 1u);
        // 2001 and 101 pixels with the slack, each rounded up to a multiple of 64.
        EXPECT_EQ(f.renderer.textures.back(), (std::pair<uint32_t, uint32_t>{2048, 128}));
        // Grown past 2880 pixels: no texture can take it, so the object is drawn
        // plainly and its texture let go.
        s.clip->base().transform.matrix = Matrix::scale(1.5f, 1.0f);
        EXPECT_EQ(kinds(f.draw(s.holder)), "Shape");
        // The slot itself remains and just its texture is gone, so the cache can fill it again
        // once the object fits.
        EXPECT_FALSE(s.clip->base().bitmap_cache->slot->texture);
        // Back within the limit: a new texture.
        s.clip->base().transform.matrix = Matrix::scale(1.25f, 1.0f);
        EXPECT_EQ(kinds(f.draw(s.holder)), "Bitmap");
        // 2000 * 1.25 is 2500, under the limit of 2880; with the slack, 2501 rounds up to 40 * 64
        // = 2560.
        EXPECT_EQ(f.renderer.textures.back(), (std::pair<uint32_t, uint32_t>{2560, 128}));
    });
}

}  // namespace
}  // namespace vindle
