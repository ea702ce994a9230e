// 2,000 glyphs of static text (DejaVu Sans outlines in a DefineFont3, 12 pixels
// per em, 20 lines of 100) drawn through the software renderer into an 800 x 320
// frame: as vector shapes, and on the pixel grid from the glyph atlas, cold (every
// glyph's fitted rasters and the atlas emptied first) and warm (the rasters of the
// previous frame reused).
//
// Anchor: cairo filling the same 2,000 outlines (non-zero rule, the same colour)
// into an ARGB surface of the same size, cleared first. ours / anchor is the cost
// of drawing text against a plain outline filler.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "core/bench/timeline_movie.hpp"
#include "core/display_object/text.hpp"
#include "core/render/render_base.hpp"
#include "core/tests/font/cairo_glyph_util.hpp"
#include "core/tests/font/outline_util.hpp"
#include "render/software/backend.hpp"

namespace vindle::bench {
namespace {

using timeline_test::outlines;

constexpr int W = 800, H = 320;
constexpr uint16_t HEIGHT = 240;  // twips: 12 px
constexpr int LINES = 20, PER_LINE = 100;

// One glyph of the test text: an index into outlines().glyphs and its origin on the page.
struct Placed {
    uint32_t glyph;
    int32_t x, y;  // twips
};

// Built once and shared by movie() and the cairo anchor, so both draw the same glyphs at the same
// places. The order is line by line, so glyph i of a line is entry line * PER_LINE + i, which
// movie() relies on.
const std::vector<Placed>& placed() {
    static const std::vector<Placed> p = [] {
        std::vector<Placed> out;
        const auto& o = outlines();
        // Takes the outline's own units to the 20,480-unit em of a DefineFont3; a font of 2,048
        // units per em gives 10.
        const double k = 20480.0 / o.upem;
        uint32_t g = 0;
        for (int line = 0; line < LINES; ++line) {
            int32_t x = 100;
            for (int i = 0; i < PER_LINE; ++i, ++g) {
                // g runs on from line to line, so the text goes through the whole glyph set and
                // starts over when the set has fewer than 2,000 glyphs.
                const uint32_t gi = g % static_cast<uint32_t>(o.glyphs.size());
                // The last line sits at 300 + 19 * 300 = 6,000 twips, or 300 px, inside the 320 px
                // frame.
                out.push_back({gi, x, 300 + line * 300});
                // Rounds twice, first to a whole font unit and then to a whole twip. With k = 10,
                // an advance of 1,229 becomes 12,290 units, then 12,290 * 240 / 20,480 = 144.02,
                // so x moves by 144.
                x += static_cast<int32_t>(
                    std::lround(std::lround(o.glyphs[gi].advance * k) * HEIGHT / 20480.0));
            }
        }
        return out;
    }();
    return p;
}

// Holds font 1 and text 2 but no placement: draw_text() takes the text from the library and
// renders it directly.
tests::Bytes movie(bool fitted) {
    using namespace tests;
    using timeline_test::Rec;
    std::vector<Rec> recs;
    for (int line = 0; line < LINES; ++line) {
        Rec r;
        r.font = 1;
        r.color = {20, 20, 60, 255};
        r.height = HEIGHT;
        // Each line is a record with its own start, so no position depends on the line before.
        r.x = placed()[line * PER_LINE].x;
        r.y = placed()[line * PER_LINE].y;
        for (int i = 0; i < PER_LINE; ++i) {
            const Placed& p = placed()[line * PER_LINE + i];
            // Advances are the differences between neighbouring x values, so the text lands
            // exactly where placed() puts it. The last glyph of a line has no successor and gets
            // 0.
            const Placed* next = i + 1 < PER_LINE ? &placed()[line * PER_LINE + i + 1] : nullptr;
            r.glyphs.emplace_back(p.glyph, next ? next->x - p.x : 0);
        }
        recs.push_back(r);
    }
    // The bounds cover the whole frame in twips, and 65536 is 1.0 in 16.16 fixed point, so the
    // text matrix changes nothing.
    Bytes tags = concat(
        {tag(timeline_test::DEFINE_FONT3, timeline_test::compact_font_body(1, 3, "DejaVu Sans")),
         tag(33, timeline_test::text_body(2, 2, {0, W * 20, 0, H * 20}, {65536, 0, 0, 65536, 0, 0}, recs))});
    if (fitted) {
        SwfBuilder b;
        // The body of a CSMTextSettings tag for text 2: 0x40 selects the advanced text renderer
        // and 0x08 fitting to the pixel grid, with thickness and sharpness left at zero.
        b.u16(2).u8(0x40 | 0x08).f32(0.0f).f32(0.0f).u8(0);
        tags = concat({tags, tag(74, b.take())});
    }
    return swf_file_frames(10, 1, concat({tags, show_frame(), end_tag()}));
}

// Both fitted modes play the same movie; they differ only in what is thrown away before each timed
// frame.
enum class Mode { Vectors, FittedCold, FittedWarm };

void draw_text(benchmark::State& state, Mode mode) {
    const tests::Bytes file = movie(mode != Mode::Vectors);
    gc::Arena<TimelineRoot> arena([](gc::Mutation& mc) { return mc.alloc<TimelineRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, TimelineRoot& root) {
        UpdateContext context(mc, root.interner);
        int32_t counter = 1;
        set_up_context(mc, root, context, counter, W, H);
        auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
        auto movie = common::SwfMovie::make(mc, std::move(*data));
        auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0, 1);
        auto clip = display_object::MovieClip::new_with_data(mc, shared);
        replace_at_depth(mc, root.stage.get(), clip, 0);
        auto budget = tag_utils::PreloadBudget::unlimited();
        // Has to run before the look-ups below, which dereference characters 1 and 2 of the
        // movie's library without a check.
        clip->preload(context, budget);
        auto lib = root.library.library_for_movie(movie);
        auto text = lib->character_by_id(2)->display_object().as<display_object::Text>()->instantiate(mc);
        const font::Font font = *lib->font_by_id(1);
        render_software::SoftwareRenderBackend renderer(render::ViewportDimensions{W, H, 1.0},
                                                        render_software::BackendOptions{false, false, 1});
        root.stage->build_matrices();
        auto frame = [&] {
            // Counted up before anything is drawn, so that the glyphs and finish_text_atlas()
            // below work under the same frame number.
            root.library.text_frame += 1;
            render::TransformStack stack;
            RenderContext rc;
            rc.renderer = &renderer;
            rc.transform_stack = &stack;
            rc.library = &root.library;
            rc.stage = root.stage.get();
            rc.use_bitmap_cache = false;
            render_base(text, rc, RenderOptions::all());
            root.library.finish_text_atlas(root.library.text_frame, renderer);
            // Moving the commands out is fine because rc is built anew for each frame.
            renderer.submit_frame(render::Color{255, 255, 255, 255}, std::move(rc.commands), {});
            // Keeps the drawing itself inside the timed iteration, not just its submission.
            renderer.wait();
        };
        frame();  // shapes registered, rasters made
        for (auto _ : state) {
            if (mode == Mode::FittedCold) {
                // The rasters go first, since a page can only count as empty once no glyph uses
                // it. This reset is inside the timed loop, so the cold figure includes it.
                for (size_t i = 0; i < font.swf_glyph_count(); ++i)
                    font.swf_glyph(i)->fitted = font::FittedGlyphs();
                root.library.font_atlas.release_empty_pages();
            }
            frame();
        }
    });
    state.SetItemsProcessed(state.iterations() * LINES * PER_LINE);
}

void BM_glyphs_vectors_ours(benchmark::State& state) { draw_text(state, Mode::Vectors); }
void BM_glyphs_fitted_cold_ours(benchmark::State& state) { draw_text(state, Mode::FittedCold); }
void BM_glyphs_fitted_warm_ours(benchmark::State& state) { draw_text(state, Mode::FittedWarm); }

void BM_glyphs_anchor(benchmark::State& state) {
    const auto& o = outlines();
    const double k = 20480.0 / o.upem;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        // Clears to white, as submit_frame() does in the other cases.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 60 / 255.0);
        for (const Placed& p : placed()) {
            cairo_save(cr);
            // The transform added last applies first: outline units become twips, the glyph moves
            // to its origin, and twips become pixels. One em goes from 20,480 units to 240 twips
            // to 12 px.
            cairo_scale(cr, 1.0 / 20.0, 1.0 / 20.0);
            cairo_translate(cr, p.x, p.y);
            const double sc = HEIGHT / 20480.0;
            cairo_scale(cr, sc, sc);
            timeline_test::cairo_glyph_path(cr, o.glyphs[p.glyph], k);
            // Restoring resets the matrix but keeps the path, which cairo does not store with the
            // saved state. The fill then consumes the path, so the next glyph starts with an empty
            // one.
            cairo_restore(cr);
            cairo_fill(cr);
        }
        // Cairo requires a flush before the pixels are read directly, and it also completes any
        // pending drawing within the timing.
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    state.SetItemsProcessed(state.iterations() * LINES * PER_LINE);
}

BENCHMARK(BM_glyphs_vectors_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_glyphs_fitted_cold_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_glyphs_fitted_warm_ours)->Unit(benchmark::kMillisecond);
// The one anchor, under each case's name, so that every case is paired with it.
BENCHMARK(BM_glyphs_anchor)->Name("BM_glyphs_vectors_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_glyphs_anchor)->Name("BM_glyphs_fitted_cold_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_glyphs_anchor)->Name("BM_glyphs_fitted_warm_anchor")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle::bench
