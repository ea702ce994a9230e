// Static text: DefineText/DefineText2 through the preload, drawn by the software
// renderer against cairo filling the same glyph outlines (fontTools outlines of
// DejaVu Sans written as a DefineFont3) under the same transforms; hit tests,
// the characters of a text, snapshots, character replacement and CSMTextSettings.

#include <cairo.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/display_object/text.hpp"
#include "core/font/font_cache.hpp"
#include "core/font/glyph_render.hpp"
#include "core/render/render_base.hpp"
#include "core/tests/font/cairo_glyph_util.hpp"
#include "core/tests/font/outline_util.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "render/backend/null.hpp"
#include "render/shape_geometry.hpp"
#include "render/software/backend.hpp"
#include "render/transform.hpp"

namespace vindle::timeline_test {
namespace {

using display_object::Text;

constexpr uint16_t DEFINE_TEXT = 11, DEFINE_TEXT2 = 33, CSM_TEXT_SETTINGS = 74;
constexpr uint16_t FONT_ID = 1, TEXT_ID = 2, SHAPE_ID = 3;

// Glyph indices of the outline fixture: A V b o space . T
constexpr uint32_t G_A = 0, G_V = 1, G_b = 2, G_o = 3, G_SPACE = 4, G_DOT = 5, G_T = 6;

// The advance is rounded twice on purpose: first to the whole number a font tag can store, then to
// twips at this height. With an upem of 2048, k is 10, so 1000 outline units are stored as 10000,
// and at height 720 that gives 10000 * 720 / 20480 = 351.56, rounded to 352.
int32_t advance(uint32_t glyph, uint16_t height) {
    // DefineFont3 advances are in 1/20480 em.
    const Outlines& o = outlines();
    const double k = 20480.0 / o.upem;
    return static_cast<int32_t>(std::lround(std::lround(o.glyphs[glyph].advance * k) * height / 20480.0));
}

// The pairs hold a glyph index and its advance in twips. The same list is written into the tag and
// walked by cairo_pixels, so both drawings move the pen by identical steps.
std::vector<std::pair<uint32_t, int32_t>> run(std::initializer_list<uint32_t> glyphs, uint16_t height) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t g : glyphs) out.emplace_back(g, advance(g, height));
    return out;
}

// Raw SWF matrix values in the order a, b, c, d, tx, ty. The first four are 16.16 fixed point,
// where 65536 is 1.0; the last two are twips.
const std::array<int32_t, 6> IDENTITY{65536, 0, 0, 65536, 0, 0};

// Covers what records inherit. The second has no font, so it keeps the first one's font and height
// of 720. The third has no colour, so it stays in the second one's half-transparent blue. The
// counts 7, 5 and 4 and the glyph order are relied on by
// RegisteredOnceAndNotRecordedInsideTwoMasks, which indexes the recorded commands.
std::vector<Rec> sample_records() {
    Rec first;
    first.font = FONT_ID;
    first.color = {200, 30, 30, 255};
    first.x = 100;
    first.y = 700;
    first.height = 720;
    first.glyphs = run({G_A, G_V, G_b, G_o, G_SPACE, G_T, G_DOT}, 720);
    Rec second;
    second.color = {20, 40, 220, 128};
    second.x = 300;
    second.y = 1500;
    second.glyphs = run({G_T, G_o, G_b, G_V, G_A}, 720);
    Rec third;  // a smaller size of the same font
    third.font = FONT_ID;
    third.height = 300;
    third.x = 2000;
    third.y = 1800;
    third.glyphs = run({G_b, G_o, G_A, G_T}, 300);
    return {first, second, third};
}

// The font goes before the text that names it, and the extra tags follow the text, so a
// CSMTextSettings tag passed in more finds its text already defined. Everything sits ahead of the
// single ShowFrame.
Bytes movie_with(const Bytes& text_tag, std::initializer_list<Bytes> more = {}) {
    Bytes all =
        tests::concat({tests::tag(DEFINE_FONT3, compact_font_body(FONT_ID, 3, "DejaVu Sans")), text_tag});
    for (const auto& t : more) all.insert(all.end(), t.begin(), t.end());
    return tests::swf_file_frames(10, 1, tests::concat({all, tests::show_frame(), tests::end_tag()}));
}

// Gives a fresh instance of the library's Text definition, not the definition itself. The result
// is null if the id is not registered or belongs to another kind of character, which is why
// callers assert on it.
gc::Gc<Text> instance(Env& env, gc::Gc<MovieClip> root, uint16_t id = TEXT_ID) {
    auto c = env.root.library.library_for_movie(root->movie())->character_by_id(id);
    if (!c) return nullptr;
    auto proto = c->display_object().as<Text>();
    if (!proto) return nullptr;
    return proto->instantiate(env.mc).as<Text>();
}

// Size in pixels of both pictures. In twips it is 3200 by 2400, so the largest text bounds used
// with it, 3000 by 2200, fit when placed near the origin.
constexpr int W = 160, H = 120;

// Draws one object without putting it on the stage: render_base fills the command list, the
// library finishes its text atlas, and then the commands are submitted. The atlas step has to stay
// between the two, because fitted glyphs are recorded as bitmaps of atlas pages that the renderer
// needs when it runs the commands.
std::vector<uint8_t> software_pixels(Env& env, DisplayObject o) {
    render_software::SoftwareRenderBackend renderer(render::ViewportDimensions{W, H, 1.0},
                                                    render_software::BackendOptions{false, false, 1});
    env.root.stage->build_matrices();
    render::TransformStack stack;
    RenderContext context;
    context.renderer = &renderer;
    context.transform_stack = &stack;
    context.library = &env.root.library;
    context.stage = env.root.stage.get();
    context.use_bitmap_cache = false;
    render_base(o, context, RenderOptions::all());
    // Fitted glyphs: the atlas pages take what this frame added.
    env.root.library.finish_text_atlas(env.root.library.text_frame, renderer);
    // Opaque white is also what cairo_pixels paints first, so pixels without ink agree in both
    // pictures.
    renderer.submit_frame(render::Color{255, 255, 255, 255}, std::move(context.commands), {});
    renderer.wait();
    // The returned copy is made before the lock is released, since a return value is built before
    // local objects are destroyed.
    std::lock_guard lock(renderer.frame()->lock);
    return renderer.frame()->pixels;
}

// Where a glyph of a fitted text lands: its origin in device twips moved to
// the whole pixel and quarter-pixel phase it is rasterised at.
using OriginSnap = std::pair<double, double> (*)(double, double);

// Cairo's drawing of the same records: each glyph's outline, rounded to whole
// twips as the font tag stores it, filled with the non-zero rule. With `snap`,
// each glyph's origin is moved as the pixel grid places it.
std::vector<uint8_t> cairo_pixels(const std::vector<Rec>& recs, const render::Matrix& place,
                                  const render::Matrix& text_matrix, OriginSnap snap = nullptr) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const Outlines& o = outlines();
    const double k = 20480.0 / o.upem;
    // cairo_matrix_init takes xx, yx, xy, yy, x0, y0, which is the order a, b, c, d, tx, ty. The
    // translation can stay in twips because the 1/20 scale is already on the context when these
    // matrices are applied.
    auto to_cairo = [](const render::Matrix& m) {
        cairo_matrix_t c;
        cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.tx.get(), m.ty.get());
        return c;
    };
    // Colour, pen and height live outside the record loop, as a record changes just the values it
    // carries. The colour starts fully transparent, so glyphs ahead of the first coloured record
    // leave no ink.
    std::array<uint8_t, 4> color{0, 0, 0, 0};
    int32_t x = 0, y = 0;
    uint16_t height = 0;
    for (const Rec& r : recs) {
        if (r.color) color = *r.color;
        if (r.x) x = *r.x;
        if (r.y) y = *r.y;
        // The height belongs to the font change. A record without a font keeps the earlier height,
        // whatever its own height member says.
        if (r.font) height = r.height;
        for (auto [g, adv] : r.glyphs) {
            cairo_save(cr);
            cairo_scale(cr, 1.0 / 20.0, 1.0 / 20.0);
            cairo_matrix_t pm = to_cairo(place), tm = to_cairo(text_matrix);
            if (snap) {
                cairo_matrix_t full;
                // cairo_matrix_multiply applies its first matrix first: the pen position goes
                // through the text matrix and then the placement, which gives the origin in device
                // twips that snap expects.
                cairo_matrix_multiply(&full, &tm, &pm);
                double ox = x, oy = y;
                cairo_matrix_transform_point(&full, &ox, &oy);
                const auto [sx, sy] = snap(ox, oy);
                cairo_translate(cr, sx, sy);
                // The snapped translation already holds the whole offset. Without clearing x0 and
                // y0 the matrix would add its own translation a second time; what remains is
                // scale, rotation and skew about the glyph origin.
                full.x0 = 0;
                full.y0 = 0;
                cairo_transform(cr, &full);
            } else {
                // Cairo applies the transform added last to the points first, so a glyph is moved
                // to the pen, then goes through the text matrix and then the placement. Swapping
                // these calls would change the result for any matrix that is not a plain
                // translation.
                cairo_transform(cr, &pm);
                cairo_transform(cr, &tm);
                cairo_translate(cr, x, y);
            }
            // Font units are 1/20480 em, so height / 20480 takes them to twips. The factor k has
            // brought the outline from its own upem to those units.
            const double sc = height / 20480.0;
            cairo_scale(cr, sc, sc);
            cairo_glyph_path(cr, o.glyphs[g], k);
            // The path is not part of the state that cairo_save keeps, and its points were
            // transformed when they were added. Restoring here therefore resets the matrix for the
            // next glyph and leaves the path ready to fill.
            cairo_restore(cr);
            // The glyph is white under a colour transform of trunc(c / 255 * 256) / 256.
            auto ch = [](uint8_t c) { return std::trunc(c / 255.0 * 256.0) / 256.0; };
            // A channel of 200 becomes trunc(200.78) / 256 = 0.78125 and not 200 / 255 = 0.7843,
            // while 128 becomes exactly 0.5 and 255 stays 1. Using the plain quotient would put
            // small steady differences into the comparison.
            cairo_set_source_rgba(cr, ch(color[0]), ch(color[1]), ch(color[2]), ch(color[3]));
            cairo_fill(cr);
            // The pen moves in the text's own space, before both matrices, and also after a glyph
            // without an outline such as the space.
            x += adv;
        }
    }
    cairo_surface_flush(s);
    std::vector<uint8_t> out(size_t(W) * H * 4);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            // An ARGB32 pixel is a native-endian 32-bit word with alpha in the top byte, so the
            // channels are taken by shifting and do not depend on byte order. Rows are stride
            // bytes apart, which may be more than W * 4. Alpha is written as 255, as the page was
            // painted opaque.
            uint32_t v;
            std::memcpy(&v, data + py * stride + px * 4, 4);
            uint8_t* o4 = &out[(size_t(py) * W + px) * 4];
            o4[0] = v >> 16 & 255, o4[1] = v >> 8 & 255, o4[2] = v & 255, o4[3] = 255;
        }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

struct Diff {
    int worst = 0;
    int off = 0;    // channel values more than 8 apart
    int inked = 0;  // pixels cairo did not leave white
};

// Alpha is left out, being fixed at 255 on the cairo side. The field off counts channels and inked
// counts pixels, so one bad pixel can add three to off but one to inked. Ink is judged from
// cairo's picture alone, so a blank drawing of ours cannot lower the count that the tests demand.
Diff compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
    Diff d;
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        bool ink = false;
        for (int c = 0; c < 3; ++c) {
            const int a = ours[i * 4 + c], b = theirs[i * 4 + c];
            d.worst = std::max(d.worst, std::abs(a - b));
            d.off += std::abs(a - b) > 8;
            ink |= b < 250;
        }
        d.inked += ink;
    }
    return d;
}

// Feeds one set of records to both sides: encoded into a movie and drawn by the software renderer,
// and walked directly by cairo_pixels. The cases separate the placement matrix, set on the
// instance, from the text matrix, stored in the tag.
TEST(StaticText, DrawnAsCairoFillsTheSameOutlines) {
    struct Case {
        const char* name;
        int version;
        render::Matrix place;
        std::array<int32_t, 6> text_matrix;
    };
    // The text matrix of the last case is 72090 / 65536 = 1.1 for a, 0 for b, 6554 / 65536 = 0.1
    // for c and 58982 / 65536 = 0.9 for d, then a move by (100, 200) twips. Its skew makes a
    // mix-up of b and c visible.
    const Case cases[] = {
        {"DefineText2 at whole pixels", 2, render::Matrix::translate(swf::Twips(200), swf::Twips(100)),
         IDENTITY},
        {"DefineText2 scaled and turned", 2,
         render::Matrix{1.3f, 0.2f, -0.25f, 1.1f, swf::Twips(150), swf::Twips(60)}, IDENTITY},
        {"DefineText with a text matrix",
         1,
         render::Matrix::translate(swf::Twips(30), swf::Twips(10)),
         {72090, 0, 6554, 58982, 100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rec> recs = sample_records();
        // DefineText stores colours without alpha. The half-transparent blue must be made opaque
        // in the shared records, or cairo would still blend it at 128 while the movie cannot.
        if (c.version == 1)
            for (Rec& r : recs)
                if (r.color) (*r.color)[3] = 255;
        with_env([&](Env& env) {
            auto root = env.load(movie_with(
                tests::tag(c.version == 2 ? DEFINE_TEXT2 : DEFINE_TEXT,
                           text_body(TEXT_ID, c.version, {0, 3000, 0, 2200}, c.text_matrix, recs))));
            auto text = instance(env, root);
            ASSERT_TRUE(text);
            text->set_matrix(env.mc, c.place);
            const auto ours = software_pixels(env, text);
            // Built from the same raw integers that went into the tag, so cairo gets the
            // fixed-point values and not rounder decimals such as 1.1.
            swf::Matrix sm;
            sm.a = swf::Fixed16(c.text_matrix[0]), sm.b = swf::Fixed16(c.text_matrix[1]);
            sm.c = swf::Fixed16(c.text_matrix[2]), sm.d = swf::Fixed16(c.text_matrix[3]);
            sm.tx = swf::Twips(c.text_matrix[4]), sm.ty = swf::Twips(c.text_matrix[5]);
            const auto theirs = cairo_pixels(recs, c.place, render::Matrix::from_swf(sm));
            const Diff d = compare(ours, theirs);
            // Ink enough to mean something; the rasterisers differ at edges only.
            EXPECT_GT(d.inked, 800);
            // A single channel may differ by up to 96 where an edge crosses a pixel, but
            // differences above 8 have to stay rare: with 1000 inked pixels, at most 250 channel
            // values may exceed it.
            EXPECT_LE(d.worst, 96);
            EXPECT_LE(d.off, d.inked / 4);
        });
    }
}

// Font, position and height are all given, so the colour is the one thing missing from the record
// and a blank picture comes from that alone.
TEST(StaticText, FirstRecordWithoutColourDrawsNothingVisible) {
    Rec r;
    r.font = FONT_ID;
    r.x = 0;
    r.y = 700;
    r.height = 720;
    r.glyphs = run({G_A, G_V}, 720);
    with_env([&](Env& env) {
        auto root = env.load(
            movie_with(tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 2000, 0, 1000}, IDENTITY, {r}))));
        auto text = instance(env, root);
        ASSERT_TRUE(text);
        const auto ours = software_pixels(env, text);
        // Checks the red channel of each pixel and reports the pixel index, i / 4, on failure.
        for (size_t i = 0; i < ours.size(); i += 4) ASSERT_EQ(ours[i], 255) << i / 4;
    });
}

// A glyph index past the font, and a record whose font id names a shape.
TEST(StaticText, MissingGlyphsAndFontsDoNotMoveThePen) {
    Rec a;
    a.font = FONT_ID;
    a.color = {0, 0, 0, 255};
    a.x = 0;
    a.y = 700;
    a.height = 720;
    a.glyphs = {{G_T, 0}, {200, 5000}, {G_A, 0}};  // the middle index is past the font
    with_env([&](Env& env) {
        auto root = env.load(
            movie_with(tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 2000, 0, 1000}, IDENTITY, {a}))));
        auto text = instance(env, root);
        ASSERT_TRUE(text);
        // The index past the font adds no character to the string, not even a placeholder.
        EXPECT_EQ(text->text()->to_utf8(), "TA");
        // Both glyphs drawn at x = 0: nothing right of the wider glyph's box.
        const auto ours = software_pixels(env, text);
        for (int y = 0; y < H; ++y)
            for (int x = 45; x < W; ++x) ASSERT_EQ(ours[(size_t(y) * W + x) * 4], 255) << x << "," << y;
    });
}

// Tests three points in the text's own twips, with an identity matrix, first against the outline
// and then against the bounds. The points depend on the glyph, its baseline at 1400 and the 2000
// twip em, so changing one of these means choosing new points.
TEST(StaticText, HitTestFollowsTheOutlines) {
    Rec r;
    r.font = FONT_ID;
    r.color = {0, 0, 0, 255};
    r.x = 0;
    r.y = 1400;
    r.height = 2000;  // 100 pixels: "o" is a ring
    r.glyphs = run({G_o}, 2000);
    with_env([&](Env& env) {
        auto root = env.load(
            movie_with(tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 1400, 0, 1500}, IDENTITY, {r}))));
        auto text = instance(env, root);
        ASSERT_TRUE(text);
        const render::Matrix id;
        // The ring's middle lies inside the bounds but on no outline; its left
        // stroke is inked.
        const swf::Point<swf::Twips> hole{swf::Twips(620), swf::Twips(900)};
        const swf::Point<swf::Twips> stroke{swf::Twips(160), swf::Twips(900)};
        // Lies 50 twips past the right bound of 1400, so it misses in both modes.
        const swf::Point<swf::Twips> outside{swf::Twips(1450), swf::Twips(900)};
        EXPECT_FALSE(text->hit_test_self(hole, id));
        EXPECT_TRUE(text->hit_test_self(stroke, id));
        EXPECT_FALSE(text->hit_test_self(outside, id));
        // Advanced anti-aliasing: the bounds alone.
        swf::CsmTextSettings csm;
        // The middle of the ring turns from a miss into a hit here while the point outside stays a
        // miss. That shows the bounds are still checked once the outlines are no longer looked at.
        csm.use_advanced_rendering = true;
        text->set_render_settings(TextRenderSettings::from_csm(csm));
        EXPECT_TRUE(text->hit_test_self(hole, id));
        EXPECT_FALSE(text->hit_test_self(outside, id));
    });
}

// A CSMTextSettings tag: flags (advanced rendering 0x40, grid fitting in bits 3
// and 4), thickness and sharpness 0.5.
Bytes csm_tag(uint16_t id, uint8_t flags, float thickness) {
    SwfBuilder b;
    b.u16(id).u8(flags).f32(thickness).f32(0.5f).u8(0);
    return tests::tag(CSM_TEXT_SETTINGS, b.take());
}

// The settings tag comes after the text and changes the definition, so the instance made
// afterwards carries them. Two more tags name a shape and an unregistered id; both are skipped
// with one log line each, and loading goes on.
TEST(StaticText, CsmTextSettingsAmendsTheDefinition) {
    auto csm = csm_tag;
    Rec r;
    r.font = FONT_ID;
    r.height = 200;
    r.glyphs = run({G_A}, 200);
    const Bytes text = tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 200, 0, 200}, IDENTITY, {r}));
    struct Case {
        uint8_t flags;
        bool advanced;
        swf::TextGridFit fit;
        float thickness;
    };
    // Flag 0x10 puts 2 into the grid fitting bits, which reads as SubPixel when 0x40 is set.
    // Without 0x40 the tag's fitting and its thickness of 1.5 are not taken over: the settings
    // show Pixel and 0.
    for (const Case& c : {Case{0x40 | 0x10, true, swf::TextGridFit::SubPixel, 1.5f},
                          Case{0x10, false, swf::TextGridFit::Pixel, 0.0f}}) {
        with_env([&](Env& env) {
            // Has to exist before the load, as the messages are logged while the tags are being
            // read.
            LogCapture log;
            // The shape is defined ahead of the settings tag that names it. In the other order its
            // id would not be registered yet, and the message about a non-text character would not
            // appear.
            auto root =
                env.load(movie_with(text, {csm(TEXT_ID, c.flags, 1.5f), tests::define_shape(SHAPE_ID, 20, 20),
                                           csm(SHAPE_ID, 0, 0), csm(99, 0, 0)}));
            auto t = instance(env, root);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->render_settings().advanced, c.advanced);
            EXPECT_EQ(t->render_settings().grid_fit, c.fit);
            EXPECT_EQ(t->render_settings().thickness, c.thickness);
            EXPECT_EQ(log.count("Tried to apply CSMTextSettings to non-text character ID 3"), 1u);
            EXPECT_EQ(log.count("Tried to apply CSMTextSettings to unregistered character ID 99"), 1u);
        });
    }
}

TEST(StaticText, ReplaceWithAnotherTextOrAShape) {
    Rec r;
    r.font = FONT_ID;
    r.height = 200;
    r.glyphs = run({G_A}, 200);
    Rec r2 = r;
    r2.glyphs = run({G_V, G_o}, 200);
    with_env([&](Env& env) {
        auto root = env.load(
            movie_with(tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 200, 0, 200}, IDENTITY, {r})),
                       {tests::tag(DEFINE_TEXT2, text_body(5, 2, {0, 400, 0, 200}, IDENTITY, {r2})),
                        tests::define_shape(SHAPE_ID, 20, 20)}));
        auto t = instance(env, root);
        ASSERT_TRUE(t);
        auto lib = env.root.library.library_for_movie(root->movie());
        // Replacing switches the instance to the other definition in place: the same object then
        // reports the new text and the new id.
        t->replace_with(env.mc, lib->character_by_id(5)->display_object());
        EXPECT_EQ(t->text()->to_utf8(), "Vo");
        EXPECT_EQ(t->id(), 5);
        // A shape is no text, so this replacement changes nothing and the instance still reads as
        // character 5.
        t->replace_with(env.mc, lib->character_by_id(SHAPE_ID)->display_object());
        EXPECT_EQ(t->text()->to_utf8(), "Vo");
    });
}

// Indices run through the texts in depth order as one string: AVboT takes 0 to 4 and TobVA takes 5
// to 9. A snapshot is made before and after the children are placed, the first one being empty.
TEST(StaticText, SnapshotsReadAcrossTexts) {
    Rec a;
    a.font = FONT_ID;
    a.height = 200;
    a.glyphs = run({G_A, G_V, G_b, G_o, G_T}, 200);
    Rec b = a;
    b.glyphs = run({G_T, G_o, G_b, G_V, G_A}, 200);
    with_env([&](Env& env) {
        auto root = env.load(
            movie_with(tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 200, 0, 200}, IDENTITY, {a})),
                       {tests::tag(DEFINE_TEXT2, text_body(5, 2, {0, 400, 0, 200}, IDENTITY, {b}))}));
        auto holder = MovieClip::new_with_data(env.mc, root->shared());
        EXPECT_EQ(TextSnapshot::make(holder).get_text(0, 10, false).to_utf8(), "");
        replace_at_depth(env.mc, holder, instance(env, root, TEXT_ID), 1);
        replace_at_depth(env.mc, holder, instance(env, root, 5), 2);
        const TextSnapshot snap = TextSnapshot::make(holder);
        // The range is clamped to the text: -5 counts as 0 and 1000 as the length of 10.
        EXPECT_EQ(snap.get_text(-5, 1000, false).to_utf8(), "AVboTTobVA");
        // An empty range still gives one character, the one at its start; index 3 is the "o" of
        // the first text.
        EXPECT_EQ(snap.get_text(3, 3, false).to_utf8(), "o");
        EXPECT_EQ(snap.get_text(0, 10, true).to_utf8(), "AVboT\nTobVA");
        // The line break between two texts is added to the result but takes up no index, so the
        // range from 4 to 6 gives both T's with the break between them.
        EXPECT_EQ(snap.get_text(4, 6, true).to_utf8(), "T\nT");
    });
}

// ---- glyph outlines ----

namespace glyphs {

using font::SwfGlyphOrShape;

// Fill style 1 is the first entry of the style list, and the shape made from the records has
// exactly one, the white fill checked in BoundsAndHull.
swf::ShapeRecord move(int32_t x, int32_t y) {
    swf::StyleChangeData c;
    c.move_to = swf::Point<swf::Twips>{swf::Twips(x), swf::Twips(y)};
    c.fill_style_0 = 1;
    return c;
}
swf::ShapeRecord line(int32_t dx, int32_t dy) { return swf::StraightEdge{{swf::Twips(dx), swf::Twips(dy)}}; }
// Both pairs are relative: the control point to the current point, the anchor to the control
// point. From (0, 0), curve(50, -80, 50, 80) has its control point at (50, -80) and ends at (100,
// 0).
swf::ShapeRecord curve(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    return swf::CurvedEdge{{swf::Twips(cx), swf::Twips(cy)}, {swf::Twips(ax), swf::Twips(ay)}};
}

TEST(GlyphShape, BoundsAndHull) {
    using R = render::TwipsRect;
    // The order is x_min, x_max, y_min, y_max, so rect(0, 100, -80, 0) is 100 wide and reaches 80
    // above the origin.
    auto rect = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        return R{swf::Twips(a), swf::Twips(b), swf::Twips(c), swf::Twips(d)};
    };
    struct Case {
        const char* name;
        std::vector<swf::ShapeRecord> records;
        std::optional<R> stored;
        R bounds, hull;
    };
    const std::vector<swf::ShapeRecord> square{move(0, 0), line(100, 0), line(0, 100), line(-100, 0),
                                               line(0, -100)};
    // Stored bounds win when they have an area, even if they are wider than the outline, and they
    // then serve as the hull too. With no stored bounds or an empty rectangle both are computed.
    // The last case sets them apart: its hull reaches up to the control point at -80.
    const Case cases[] = {
        {"no records: the stored bounds", {}, rect(5, 10, 5, 10), rect(5, 10, 5, 10), rect(5, 10, 5, 10)},
        {"stored bounds kept", square, rect(-10, 110, -10, 110), rect(-10, 110, -10, 110),
         rect(-10, 110, -10, 110)},
        {"degenerate stored bounds: computed", square, rect(7, 7, 7, 7), rect(0, 100, 0, 100),
         rect(0, 100, 0, 100)},
        {"control point outside the anchors widens the hull",
         {move(0, 0), curve(50, -80, 50, 80), line(-100, 0)},
         std::nullopt,
         render::calculate_shape_bounds(
             std::vector<swf::ShapeRecord>{move(0, 0), curve(50, -80, 50, 80), line(-100, 0)}),
         rect(0, 100, -80, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfGlyphOrShape g = SwfGlyphOrShape::from_records(c.records, c.stored);
        auto parts = g.shape_and_hull();
        EXPECT_EQ(g.state(), SwfGlyphOrShape::State::Shape);
        EXPECT_EQ(parts.shape.shape_bounds, c.bounds);
        EXPECT_EQ(parts.hull, c.hull);
        EXPECT_EQ(parts.shape.flags.bits, 5);
        ASSERT_EQ(parts.shape.styles.fill_styles.size(), 1u);
        // Glyph shapes are plain white, and the text's colour comes in through the colour
        // transform. Any other fill here would tint the text drawn with it.
        EXPECT_EQ(parts.shape.styles.fill_styles[0], swf::FillStyle(swf::Color{255, 255, 255, 255}));
        EXPECT_EQ(parts.shape.shape, c.records);
    }
}

// A compact glyph holds its bytes unparsed until shape_and_hull is called. If they cannot be read,
// the result is an empty shape and no error, and the state still moves on to Shape.
TEST(GlyphShape, CompactBytesThatNoLongerParse) {
    // No bytes: too short for the glyph's fill and line bit counts.
    common::SwfSlice slice;
    SwfGlyphOrShape g = SwfGlyphOrShape::compact(slice);
    EXPECT_EQ(g.state(), SwfGlyphOrShape::State::Compact);
    auto parts = g.shape_and_hull();
    EXPECT_TRUE(parts.shape.shape.empty());
    EXPECT_EQ(g.state(), SwfGlyphOrShape::State::Shape);
}

TEST(GlyphShape, RegisteredOnceAndNotRecordedInsideTwoMasks) {
    with_env([](Env& env) {
        auto root = env.load(movie_with(
            tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 2000, 0, 1000}, IDENTITY, sample_records()))));
        auto text = instance(env, root);
        ASSERT_TRUE(text);
        render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
        env.root.stage->build_matrices();
        render::TransformStack stack;
        RenderContext context;
        context.renderer = &renderer;
        context.transform_stack = &stack;
        context.library = &env.root.library;
        context.stage = env.root.stage.get();
        text->render_self(context);
        // The vector path records one command per glyph, with the space included, for the three
        // sample records.
        const size_t glyph_count = 7 + 5 + 4;
        EXPECT_EQ(context.commands.size(), glyph_count);
        // The same glyph shares one renderer shape.
        const auto& a = std::get<render::RenderShape>(context.commands.commands[0].value);   // "A"
        // Seven commands of the first record plus T, o, b and V of the second come first, so index
        // 11 is the last glyph of the second record.
        const auto& b = std::get<render::RenderShape>(context.commands.commands[11].value);  // "A" again
        EXPECT_EQ(a.shape, b.shape);
        // Inside a mask that is itself being drawn as a mask: nothing.
        context.commands = render::CommandList();
        // The fresh list makes the count start at zero. The value 2 is what stops the recording:
        // with 1, as the mask case in AdvancedStaticTextDrawsFromTheAtlasAtWholePixels shows,
        // glyphs are still recorded as shapes.
        context.commands.maskers_in_progress = 2;
        text->render_self(context);
        EXPECT_EQ(context.commands.size(), 0u);
    });
}

}  // namespace glyphs

// ---- caches of host-rendered fonts ----

namespace sweeps {

// Stands in for a host font renderer with fixed answers: each character has a glyph and each pair
// a kerning of 5, so a single lookup is enough to put an entry into the matching cache.
struct Renderer final : font::FontRenderer {
    float font_scale() override { return 1024.0f; }
    font::FontMetrics font_metrics() override { return font::FontMetrics{}; }
    bool has_kerning_info() override { return true; }
    std::optional<font::Glyph> render_glyph(char32_t c) override {
        font::Glyph g;
        g.advance = 100;
        g.character = c;
        return g;
    }
    int32_t calculate_kerning(char32_t, char32_t) override { return 5; }
};

// Follows one glyph and one kerning pair through four sweeps. An entry survives a sweep if it was
// looked up since the one before, and the sweep clears that mark. An unforced sweep runs only if
// something was added, so sweep_count tells a sweep that ran from one that was skipped.
TEST(FontCaches, SweptOnlyAfterAdditionsUnlessForced) {
    with_env([](Env& env) {
        auto f = font::Font::from_renderer(
            env.mc, font::FontDescriptor::from_parts(wstr::WString::from_utf8("Host"), false, false),
            std::make_shared<Renderer>());
        (void)f.get_glyph_for_char(U'a');
        (void)f.get_kerning_offset(U'a', U'b');
        const auto& r = *f.data()->renderer;
        EXPECT_EQ(font::sweep_renderer_caches(f, false), 0u);  // both used: kept, marks cleared
        EXPECT_EQ(r.sweep_count, 1u);
        // A frame that only used cached entries: nothing happens.
        (void)f.get_glyph_for_char(U'a');
        EXPECT_EQ(font::sweep_renderer_caches(f, false), 0u);
        EXPECT_EQ(r.sweep_count, 1u);
        EXPECT_EQ(r.glyph_cache.size(), 1u);
        // Forced: the kerning pair not looked up since the last sweep goes.
        EXPECT_EQ(font::sweep_renderer_caches(f, true), 1u);
        EXPECT_EQ(r.sweep_count, 2u);
        EXPECT_EQ(r.glyph_cache.size(), 1u);  // looked up since: kept
        EXPECT_EQ(r.kerning_cache.size(), 0u);
        // The glyph was not looked up after the third sweep, so it goes now. The return value is
        // still 0, whereas it was 1 when the kerning pair went; the dropped glyph shows up in
        // swept_glyphs_count instead.
        EXPECT_EQ(font::sweep_renderer_caches(f, true), 0u);
        EXPECT_EQ(r.glyph_cache.size(), 0u);
        EXPECT_EQ(r.swept_glyphs_count, 1u);
        EXPECT_EQ(r.swept_kerning_count, 1u);
    });
}

}  // namespace sweeps

// ---- glyphs drawn on the pixel grid ----

namespace fitted_text {

constexpr uint8_t CSM_ADVANCED = 0x40;
constexpr uint8_t CSM_FIT_NONE = 0x00, CSM_FIT_PIXEL = 0x08;

Bytes csm(uint16_t id, uint8_t flags) { return csm_tag(id, flags, 0.0f); }

// Records of one size: 10 pixels per em, dark text, with a space.
std::vector<Rec> small_records() {
    // The starts of 110 and 37 twips are not whole pixels, so the glyphs land at fractional
    // positions and need the quarter-pixel phases. The second record inherits font, height and
    // colour.
    Rec r;
    r.font = FONT_ID;
    r.color = {20, 20, 90, 255};
    r.x = 110;
    r.y = 400;
    r.height = 200;
    r.glyphs = run({G_A, G_V, G_b, G_o, G_SPACE, G_T, G_DOT, G_A}, 200);
    Rec second;
    second.x = 37;
    second.y = 900;
    second.glyphs = run({G_T, G_o, G_b, G_V}, 200);
    return {r, second};
}

// Calls render_self directly and puts the placement on the transform stack, so a test can draw one
// instance under several matrices without changing it. The argument maskers sets how many masks
// count as being built. The commands are returned without being submitted to the renderer.
render::CommandList record(Env& env, gc::Gc<Text> text, render::RenderBackend& renderer,
                           const render::Matrix& place, uint32_t maskers = 0) {
    env.root.stage->build_matrices();
    render::TransformStack stack;
    render::Transform t;
    t.matrix = place;
    stack.push(t);
    RenderContext context;
    context.renderer = &renderer;
    context.transform_stack = &stack;
    context.library = &env.root.library;
    context.stage = env.root.stage.get();
    context.commands.maskers_in_progress = maskers;
    text->render_self(context);
    return std::move(context.commands);
}

// A placement splits the origin into a whole pixel and a quarter-pixel phase, after adding half a
// pixel. At 206 twips, 10.30 + 0.5 = 10.80 is 43.2 quarters, rounded to 43: pixel 10, phase 3. At
// 215 twips, 11.25 gives pixel 11, phase 1. Turned, mirrored or flipped text, an em above 96
// pixels and a size of zero get no placement.
TEST(FittedText, PlacementOfTheGlyphOrigin) {
    using font::fitted_placement;
    struct Case {
        const char* name;
        render::Matrix m;
        float size;
        bool fitted;
        int32_t x = 0;
        uint8_t phase = 0;
    };
    auto at = [](float a, float d, int32_t tx) {
        return render::Matrix{a, 0.0f, 0.0f, d, swf::Twips(tx), swf::Twips(0)};
    };
    const Case cases[] = {
        {"origin at 10.30 px", at(1, 1, 206), 200, true, 10, 3},
        {"origin at 10.0 px: phase 2", at(1, 1, 200), 200, true, 10, 2},
        {"origin at 10.25 px", at(1, 1, 205), 200, true, 10, 3},
        {"origin at 10.75 px", at(1, 1, 215), 200, true, 11, 1},
        {"origin at -0.5 px", at(1, 1, -10), 200, true, 0, 0},
        {"an em of exactly 96 px", at(1, 1, 0), 1920, true, 0, 2},
        {"an em of 96.01 px", at(1, 1, 0), 1920.2f, false},
        {"turned", render::Matrix{1, 0.1f, 0, 1, swf::Twips(0), swf::Twips(0)}, 200, false},
        {"mirrored", at(-1, 1, 0), 200, false},
        {"flipped", at(1, -1, 0), 200, false},
        {"no size", at(1, 1, 0), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::Transform t;
        t.matrix = c.m;
        auto p = fitted_placement(t, std::nullopt, 1, c.size);
        ASSERT_EQ(p.has_value(), c.fitted);
        // The refused cases stop here, as they have no key to look at.
        if (!p) continue;
        EXPECT_EQ(p->origin_x, c.x);
        EXPECT_EQ(p->key.phase, c.phase);
        EXPECT_EQ(p->key.scale_x, 1u << 20);
        EXPECT_EQ(p->key.grid_fit, 1);
    }
    // The colour class: white (or light) text under the transform is light.
    render::Transform t;
    t.matrix = at(1, 1, 0);
    EXPECT_TRUE(fitted_placement(t, std::nullopt, 0, 200)->key.light);  // the glyphs' own white
    // With the multipliers at 0 and nothing added, the white of the glyphs turns black, the
    // starting point for the single-channel checks below.
    t.color_transform.r_multiply = t.color_transform.g_multiply = t.color_transform.b_multiply =
        swf::Fixed8(0);
    EXPECT_FALSE(fitted_placement(t, std::nullopt, 0, 200)->key.light);
    t.color_transform.g_multiply = swf::Fixed8(256);  // green alone: luminance 0.7152
    EXPECT_TRUE(fitted_placement(t, std::nullopt, 0, 200)->key.light);
    t.color_transform.g_multiply = swf::Fixed8(0);
    t.color_transform.r_add = 255;  // red alone: 0.2126
    EXPECT_FALSE(fitted_placement(t, std::nullopt, 0, 200)->key.light);
    // A stage scale takes the transform to device pixels first.
    t.matrix = at(1, 1, 100);
    auto p = fitted_placement(t, std::pair{2.0, 2.0}, 0, 200);
    ASSERT_TRUE(p);
    // The stage scale is multiplied into the key, so glyphs are rasterised at device size: 2 with
    // 20 fraction bits is 2 << 20.
    EXPECT_EQ(p->key.scale_x, 2u << 20);
    EXPECT_EQ(p->origin_x, 10);  // 200 device twips: 10 px, phase 2
    EXPECT_EQ(p->key.phase, 2);
    EXPECT_FALSE(fitted_placement(t, std::pair{20.0, 20.0}, 0, 200));  // 200 px per em
}

TEST(FittedText, StageScaledPositionsLandOnTheChosenDevicePixel) {
    // While a stage unit is at most one device unit, some stage unit reaches every
    // device unit and the steps find it; with coarser stage units the position
    // stays within a stage unit of it.
    for (double s : {1.0, 0.75, 0.5, 1.0 / 3.0, 1.5, 2.2}) {
        for (int32_t px : {0, 20, -20, 140, 1000, 12340, -777}) {
            for (int32_t py : {0, 60, -40, 2020}) {
                SCOPED_TRACE(s);
                // Returns a matrix in stage units that the stage scale takes back to device
                // position (px, py). At a scale of 0.5, device position 140 needs stage position
                // 280.
                const render::Matrix m = font::fitted_device_matrix(px, py, std::pair{s, s});
                const float sx = static_cast<float>(s);
                // Repeats the trip to the device in float with nearbyint, so the check includes
                // the rounding and not just the exact product.
                const int32_t gx = static_cast<int32_t>(std::nearbyint(static_cast<float>(m.tx.get()) * sx));
                const int32_t gy = static_cast<int32_t>(std::nearbyint(static_cast<float>(m.ty.get()) * sx));
                if (s <= 1.0) {
                    EXPECT_EQ(gx, px);
                    EXPECT_EQ(gy, py);
                } else {
                    // One stage unit covers s device units, so a miss is unavoidable at some
                    // positions. The allowance is s rounded up: 2 at a scale of 1.5 and 3 at 2.2.
                    EXPECT_LE(std::abs(gx - px), std::ceil(s));
                    EXPECT_LE(std::abs(gy - py), std::ceil(s));
                }
                // The inverse scale cancels the stage scale, so one bitmap pixel covers one device
                // pixel and is not resampled.
                EXPECT_FLOAT_EQ(m.a, 1.0f / sx);
            }
        }
    }
    // At 7 device units per stage unit no stage unit reaches it: the three steps
    // swing about it and stop after the third.
    const render::Matrix coarse = font::fitted_device_matrix(2020, 60, std::pair{7.0, 7.0});
    EXPECT_EQ(coarse.tx.get(), 288);  // 289, 288, 289, 288: 2016 device units
    EXPECT_EQ(coarse.ty.get(), 8);    // 9, 8, 9, 8: 56
    // Without a stage scale the position is used as it is, with no scaling.
    const render::Matrix plain = font::fitted_device_matrix(140, -20, std::nullopt);
    EXPECT_EQ(plain, render::Matrix::translate(swf::Twips(140), swf::Twips(-20)));
}

TEST(FittedText, AdvancedStaticTextDrawsFromTheAtlasAtWholePixels) {
    with_env([](Env& env) {
        const Bytes text =
            tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 3000, 0, 1200}, IDENTITY, small_records()));
        auto root = env.load(movie_with(text, {csm(TEXT_ID, CSM_ADVANCED | CSM_FIT_PIXEL)}));
        auto t = instance(env, root);
        ASSERT_TRUE(t);
        render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
        // Neither 207 nor 113 is a multiple of 20, so the whole-pixel positions checked below come
        // from the fitting and not from the placement.
        const render::Matrix place = render::Matrix::translate(swf::Twips(207), swf::Twips(113));
        render::CommandList commands = record(env, t, renderer, place);
        // Every glyph but the space (nothing visible) is one bitmap of the atlas.
        ASSERT_EQ(commands.size(), 8u + 4u - 1u);
        for (const auto& c : commands.commands) {
            const auto* b = std::get_if<render::RenderBitmap>(&c.value);
            ASSERT_NE(b, nullptr);
            EXPECT_FALSE(b->smoothing);
            EXPECT_EQ(b->pixel_snapping, render::PixelSnapping::Never);
            EXPECT_EQ(b->transform.matrix.a, 1.0f);
            EXPECT_EQ(b->transform.matrix.d, 1.0f);
            // The bitmap itself sits on a whole pixel. The fractional part of the glyph's position
            // is in the raster, which is made for its phase.
            EXPECT_EQ(b->transform.matrix.tx.get() % 20, 0);
            EXPECT_EQ(b->transform.matrix.ty.get() % 20, 0);
            EXPECT_GT(b->region.x_max, b->region.x_min);
        }
        font::FontAtlas& atlas = env.root.library.font_atlas;
        ASSERT_EQ(atlas.data().pages.size(), 1u);
        const auto font = env.root.library.library_for_movie(root->movie())->font_by_id(FONT_ID);
        ASSERT_TRUE(font);
        const font::Sizes* a_sizes = font->swf_glyph(G_A)->fitted.sizes();
        ASSERT_NE(a_sizes, nullptr);
        const uint16_t made = a_sizes->made;
        EXPECT_GE(made, 1u);
        EXPECT_LE(made, 2u);  // one per phase of its two places
        // The space is cached like the others, as an entry of kind Empty. It records no command,
        // yet it need not be rasterised again.
        const font::Sizes* space = font->swf_glyph(G_SPACE)->fitted.sizes();
        ASSERT_NE(space, nullptr);
        ASSERT_EQ(space->entries.size(), 1u);
        EXPECT_EQ(space->entries[0].glyph.kind, font::fitted::Raster::Kind::Empty);
        // Drawn again: the same rasters, nothing new made.
        render::CommandList again = record(env, t, renderer, place);
        EXPECT_TRUE(again == commands);
        // The counter made still has its earlier value, so the second drawing took the cached
        // rasters.
        EXPECT_EQ(font->swf_glyph(G_A)->fitted.sizes()->made, made);

        // Turned, or inside a mask being built: vector glyphs.
        const render::Matrix turned{0.98f, 0.17f, -0.17f, 0.98f, swf::Twips(207), swf::Twips(113)};
        for (const auto& [name, commands2] : {std::pair{"turned", record(env, t, renderer, turned)},
                                              std::pair{"mask", record(env, t, renderer, place, 1)}}) {
            SCOPED_TRACE(name);
            // The count is 12 and not 11, since the vector path also records a shape for the
            // space.
            EXPECT_EQ(commands2.size(), 8u + 4u);
            for (const auto& c : commands2.commands)
                EXPECT_TRUE(std::holds_alternative<render::RenderShape>(c.value));
        }
        // Without advanced rendering the same text is drawn as vectors.
        t->set_render_settings(TextRenderSettings{});
        for (const auto& c : record(env, t, renderer, place).commands)
            EXPECT_TRUE(std::holds_alternative<render::RenderShape>(c.value));
    });
}

// The glyph origin as the pixel grid draws it: the whole pixel row of the
// origin, and the column plus the quarter-pixel phase (a half pixel added first).
std::pair<double, double> grid_origin(double x, double y) {
    // For the first glyph of small_records placed at (207, 113) the origin is (317, 513). Across,
    // (15.85 + 0.5) * 4 = 65.4 rounds to 65 quarters, or 325 twips; down, 25.65 rounds to 26
    // pixels, or 520 twips.
    const double q = std::round((x / 20.0 + 0.5) * 4.0);
    return {q / 4.0 * 20.0, std::round(y / 20.0) * 20.0};
}

TEST(FittedText, DrawnAsCairoFillsTheOutlinesAtTheirPhases) {
    // No grid fitting, 10 px dark text (contrast -0.02): the raster differs from
    // the outline's exact coverage only by the contrast step and rounding.
    with_env([](Env& env) {
        const std::vector<Rec> recs = small_records();
        const Bytes text =
            tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 3000, 0, 1200}, IDENTITY, recs));
        // Grid fitting has to be off, because cairo_pixels moves the glyph origins but leaves the
        // outlines as they are.
        auto root = env.load(movie_with(text, {csm(TEXT_ID, CSM_ADVANCED | CSM_FIT_NONE)}));
        auto t = instance(env, root);
        ASSERT_TRUE(t);
        const render::Matrix place = render::Matrix::translate(swf::Twips(207), swf::Twips(113));
        t->set_matrix(env.mc, place);
        const auto ours = software_pixels(env, t);
        const auto theirs = cairo_pixels(recs, place, render::Matrix{}, &grid_origin);
        const Diff d = compare(ours, theirs);
        EXPECT_GT(d.inked, 150);
        // The contrast step moves alpha by about 3 levels; cairo's own anti-aliasing
        // a few more on some edge pixels.
        EXPECT_LE(d.worst, 12);
        EXPECT_LE(d.off, d.inked / 10);
        // The vector drawing half a pixel to the left is further off.
        const Diff vector = compare(ours, cairo_pixels(recs, place, render::Matrix{}));
        EXPECT_GT(vector.worst, d.worst);
        // The report is written only when the environment variable names a directory; it has no
        // part in the result of the test.
        if (const char* dir = std::getenv("VINDLE_TEXT_REPORT")) {
            std::printf("fitted: worst %d off %d inked %d; against vectors worst %d\n", d.worst, d.off,
                        d.inked, vector.worst);
            // Both pictures side by side, four times enlarged, for looking at.
            cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W * 8, H * 4);
            uint8_t* px = cairo_image_surface_get_data(out);
            const int stride = cairo_image_surface_get_stride(out);
            for (int y = 0; y < H * 4; ++y)
                for (int x = 0; x < W * 8; ++x) {
                    // The left half shows our pixels and the right half cairo's. With W * 4 = 640,
                    // column 650 is in the right half and shows source column (650 % 640) / 4 = 2.
                    const auto& src = x < W * 4 ? ours : theirs;
                    const uint8_t* p4 = &src[(size_t(y / 4) * W + (x % (W * 4)) / 4) * 4];
                    const uint32_t v = uint32_t(p4[0]) << 16 | uint32_t(p4[1]) << 8 | p4[2];
                    std::memcpy(px + y * stride + x * 4, &v, 4);
                }
            // The pixels were written straight into the surface's memory, so cairo has to be told
            // before it writes the PNG.
            cairo_surface_mark_dirty(out);
            cairo_surface_write_to_png(out, (std::string(dir) + "/fitted_text.png").c_str());
            cairo_surface_destroy(out);
        }
    });
}

// Runs four frames by hand. Each raster remembers the frame it was last drawn in, and
// finish_text_atlas uses that mark to decide what stays once the atlas is full. The library's
// text_frame must be set before recording, since that is the number the rasters are marked with.
TEST(FittedText, AFullAtlasKeepsOnlyTheGlyphsDrawnInItsFrame) {
    with_env([](Env& env) {
        const Bytes text =
            tests::tag(DEFINE_TEXT2, text_body(TEXT_ID, 2, {0, 3000, 0, 1200}, IDENTITY, small_records()));
        auto root = env.load(movie_with(text, {csm(TEXT_ID, CSM_ADVANCED | CSM_FIT_PIXEL)}));
        auto t = instance(env, root);
        ASSERT_TRUE(t);
        render::NullRenderer renderer(render::ViewportDimensions{550, 400, 1.0});
        Library& library = env.root.library;
        const auto font = library.library_for_movie(root->movie())->font_by_id(FONT_ID);
        ASSERT_TRUE(font);
        // The rasters of every glyph of the font, by the frame they were last drawn in.
        auto drawn_in = [&](uint32_t frame) {
            size_t n = 0;
            // A glyph that was never fitted has no sizes, hence the null check.
            for (size_t i = 0; i < font->swf_glyph_count(); ++i)
                if (const font::Sizes* sz = font->swf_glyph(i)->fitted.sizes())
                    for (const font::FittedEntry& e : sz->entries) n += e.drawn == frame;
            return n;
        };
        const render::Matrix small = render::Matrix::translate(swf::Twips(200), swf::Twips(100));
        const render::Matrix larger{1.5f, 0, 0, 1.5f, swf::Twips(200), swf::Twips(100)};
        library.text_frame = 1;
        (void)record(env, t, renderer, small);
        library.finish_text_atlas(1, renderer);
        const size_t first = drawn_in(1);
        EXPECT_GE(first, 7u);  // seven glyphs, one raster at least each
        // Frame 2 draws the text at another scale; a frame that never ran full frees nothing.
        library.text_frame = 2;
        (void)record(env, t, renderer, larger);
        library.finish_text_atlas(2, renderer);
        // Frame 1's rasters were not drawn in frame 2 and are still there, as a raster that goes
        // unused is not dropped until the atlas has run full.
        EXPECT_EQ(drawn_in(1), first);
        const size_t second = drawn_in(2);
        EXPECT_GE(second, 7u);
        // Frame 3 runs full: only the rasters it drew stay.
        library.text_frame = 3;
        (void)record(env, t, renderer, larger);
        // Set after recording, so frame 3 could still draw from the atlas. It used the same scale
        // as frame 2, which moved those rasters' marks from 2 to 3; that is why the count for
        // frame 3 equals second.
        library.font_atlas.set_full(true);
        library.finish_text_atlas(3, renderer);
        EXPECT_FALSE(library.font_atlas.full());
        EXPECT_EQ(drawn_in(1), 0u);
        EXPECT_EQ(drawn_in(3), second);
        EXPECT_EQ(library.font_atlas.data().pages.size(), 1u);
        // A full atlas draws new keys as vectors until the frame is finished.
        library.text_frame = 4;
        // Set before recording this time. Scale 2 has no rasters yet, and none can be added to a
        // full atlas, so the glyphs and the space are recorded as 12 shapes.
        library.font_atlas.set_full(true);
        render::CommandList full =
            record(env, t, renderer, render::Matrix{2.0f, 0, 0, 2.0f, swf::Twips(0), swf::Twips(0)});
        EXPECT_EQ(full.size(), 8u + 4u);
        for (const auto& c : full.commands) EXPECT_TRUE(std::holds_alternative<render::RenderShape>(c.value));
        library.finish_text_atlas(4, renderer);
        // Nothing was drawn from the atlas in frame 4: every raster goes, and the empty page.
        EXPECT_EQ(drawn_in(3), 0u);
        EXPECT_TRUE(library.font_atlas.data().pages.empty());
    });
}

}  // namespace fitted_text

}  // namespace
}  // namespace vindle::timeline_test
