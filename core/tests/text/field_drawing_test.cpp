// Text fields drawn: frame, clip, device-font borders, selection and caret,
// bullets, drawing boxes, and embedded glyphs against cairo filling the same
// outlines.
#include <cairo.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_line.hpp"
#include "core/drawing/drawing.hpp"
#include "core/render/render_base.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/tests/font/cairo_glyph_util.hpp"
#include "core/tests/font/outline_util.hpp"
#include "core/tests/font/test_util.hpp"
#include "core/tests/render/test_util.hpp"
#include "core/tests/text/field_util.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "render/software/backend.hpp"
#include "render/transform.hpp"

namespace vindle::timeline_test {
namespace {

using namespace text_fields;
using display_object::EditText;
using swf::Twips;

using Kinds = std::vector<std::string>;

struct Recorded {
    Kinds kinds;
    render::CommandList list;
};

using RecRenderer = test::RecordingRenderer;

std::string kind_of(const render::Command& c) {
    static const char* names[] = {"Bitmap",       "Stage3D",        "Shape",    "AlphaMask",
                                  "Rect",         "Line",           "LineRect", "PushMask",
                                  "ActivateMask", "DeactivateMask", "PopMask",  "Blend"};
    return names[c.kind_index()];
}

// A context drawing the fixture's stage into `renderer`, bitmap caches off.
RenderContext field_context(FieldEnv& fe, render::RenderBackend& renderer, render::TransformStack& stack) {
    fe.env.root.stage->build_matrices();
    RenderContext context;
    context.renderer = &renderer;
    context.transform_stack = &stack;
    context.library = &fe.env.root.library;
    context.stage = fe.env.root.stage.get();
    context.gc_context = &fe.env.mc;
    context.ui = &fe.ui;
    context.use_bitmap_cache = false;
    return context;
}

Recorded record(FieldEnv& fe, DisplayObject o) {
    RecRenderer renderer;
    render::TransformStack stack;
    RenderContext context = field_context(fe, renderer, stack);
    render_base(o, context, RenderOptions::all());
    Recorded r;
    for (const auto& c : context.commands.commands) r.kinds.push_back(kind_of(c));
    r.list = std::move(context.commands);
    return r;
}

size_t count(const Kinds& k, const std::string& what) {
    return static_cast<size_t>(std::count(k.begin(), k.end(), what));
}

TEST(TextFieldDrawing, FrameAndClip) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES | F::BORDER;
        t.text = "bo";  // "A" would reach into the clip's margin
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        f->set_matrix(fe.env.mc, Matrix::translate(Twips(37), Twips(38)));
        Recorded r = record(fe, f);
        // The border implies a background: both, then the glyphs, no clip.
        ASSERT_GE(r.kinds.size(), 4u);
        EXPECT_EQ(r.kinds[0], "Rect");
        EXPECT_EQ(r.kinds[1], "LineRect");
        EXPECT_EQ(count(r.kinds, "Shape"), 2u);
        EXPECT_EQ(count(r.kinds, "PushMask"), 0u);
        // Corner snapped: 37 twips to 20, 38 to 40.
        const auto& rect = std::get<render::DrawRect>(r.list.commands[0].value);
        EXPECT_EQ(rect.matrix.tx.get(), 20);
        EXPECT_EQ(rect.matrix.ty.get(), 40);
        EXPECT_EQ(rect.matrix.a, 200.0f);
        EXPECT_EQ(rect.matrix.d, 50.0f);
        EXPECT_EQ(rect.color, (swf::Color{255, 255, 255, 255}));
        // A long single line overflows the box: clipped.
        f->set_text(fe.layout, wstr::WString::from_utf8("AVboAVboAVboAVboAVboAVboAVboAVbo"));
        r = record(fe, f);
        EXPECT_EQ(count(r.kinds, "PushMask"), 1u);
        EXPECT_EQ(count(r.kinds, "ActivateMask"), 1u);
        EXPECT_EQ(count(r.kinds, "DeactivateMask"), 1u);
        EXPECT_EQ(count(r.kinds, "PopMask"), 1u);
        // Debug boxes force the clip even for short text.
        f->set_text(fe.layout, wstr::WString::from_utf8("b"));
        r = record(fe, f);
        EXPECT_EQ(count(r.kinds, "PushMask"), 0u);
        // Text that starts at the gutter lies within the margin: clipped.
        f->set_text(fe.layout, wstr::WString::from_utf8("A"));
        r = record(fe, f);
        EXPECT_EQ(count(r.kinds, "PushMask"), 1u);
        f->set_text(fe.layout, wstr::WString::from_utf8("b"));
        f->set_layout_debug_boxes(0x04);
        r = record(fe, f);
        EXPECT_EQ(count(r.kinds, "PushMask"), 1u);
    });
}

TEST(TextFieldDrawing, DeviceFontFieldsOnlyAxisAligned) {
    struct Case {
        const char* name;
        bool outlines;
        Matrix m;
        bool drawn;
    };
    const float one_degree = static_cast<float>(M_PI / 180.0);
    const Case cases[] = {
        {"device, upright", false, Matrix::translate(Twips(100), Twips(100)), true},
        {"device, turned one degree", false, Matrix::rotate(one_degree), false},
        {"device, mirrored", false, Matrix{-1.0f, 0.0f, 0.0f, 1.0f, Twips(5000), Twips(0)}, false},
        {"embedded, turned one degree", true, Matrix::rotate(one_degree), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_fields([&](FieldEnv& fe) {
            FieldTag t;
            t.flags = static_cast<uint16_t>(F::HAS_FONT | F::HAS_TEXT | F::BORDER |
                                            (c.outlines ? F::USE_OUTLINES : 0));
            t.text = "AV";
            auto f = fe.load(t);
            ASSERT_TRUE(f);
            f->set_matrix(fe.env.mc, c.m);
            const Recorded r = record(fe, f);
            EXPECT_EQ(!r.kinds.empty(), c.drawn);
        });
    }
}

TEST(TextFieldDrawing, DeviceFontBorderIsFourLines) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::BORDER;
        t.text = "AV";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        f->set_matrix(fe.env.mc, Matrix::translate(Twips(100), Twips(200)));
        const Recorded r = record(fe, f);
        ASSERT_GE(r.kinds.size(), 5u);
        EXPECT_EQ((Kinds{r.kinds.begin(), r.kinds.begin() + 5}),
                  (Kinds{"Rect", "Line", "Line", "Line", "Line"}));
        const auto& top = std::get<render::DrawLine>(r.list.commands[1].value);
        EXPECT_EQ(top.matrix.tx.get(), 100 - 10);
        EXPECT_EQ(top.matrix.ty.get(), 200);
        EXPECT_EQ(top.matrix.a, 200.0f);
        // Device glyphs (DejaVu Sans from the host) are drawn as shapes too.
        EXPECT_EQ(count(r.kinds, "Shape"), 2u);
    });
}

TEST(TextFieldDrawing, SelectionHighlightAndCaret) {
    struct Case {
        const char* name;
        bool focus;
        bool always_show;
        bool read_only;
        size_t from, to;
        Kinds want_before_glyphs;  // the commands before the first glyph
        size_t lines;              // caret lines after the glyphs
    };
    const Case cases[] = {
        {"range with focus", true, false, false, 1, 3, {"Rect"}, 0},
        {"range without focus", false, false, false, 1, 3, {}, 0},
        {"range always shown", false, true, false, 1, 3, {"Rect"}, 0},
        {"caret with focus", true, false, false, 2, 2, {}, 1},
        {"caret in a read-only field", true, false, true, 2, 2, {}, 0},
        {"caret without focus", false, false, false, 2, 2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_fields([&](FieldEnv& fe) {
            FieldTag t;
            t.flags = static_cast<uint16_t>(F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES |
                                            (c.read_only ? F::READ_ONLY : 0));
            t.text = "boAV";  // no glyph within the clip's margin
            auto f = fe.load(t);
            ASSERT_TRUE(f);
            f->interactive_base()->has_focus = c.focus;
            f->set_flag(EditTextFlag::ALWAYS_SHOW_SELECTION, c.always_show);
            f->set_selection(TextSelection{c.from, c.to, {}});
            const Recorded r = record(fe, f);
            const auto first_shape = std::find(r.kinds.begin(), r.kinds.end(), "Shape");
            EXPECT_EQ((Kinds{r.kinds.begin(), first_shape}), c.want_before_glyphs);
            EXPECT_EQ(count(r.kinds, "Line"), c.lines);
            if (!c.want_before_glyphs.empty()) {
                const auto& hl = std::get<render::DrawRect>(r.list.commands[0].value);
                EXPECT_EQ(hl.color, c.focus ? (swf::Color{0, 0, 0, 255}) : (swf::Color{85, 85, 85, 255}));
                // Glyphs 1 and 2 are drawn in their own white; 0 and 3 in the text colour.
                std::vector<bool> white;
                for (const auto& cmd : r.list.commands)
                    if (const auto* s = std::get_if<render::RenderShape>(&cmd.value))
                        white.push_back(s->transform.color_transform.r_multiply.get() == 256);
                EXPECT_EQ(white, (std::vector<bool>{false, true, true, false}));
            }
        });
    }
}

// A bullet keeps its colour while the shown range holds position 0.
TEST(TextFieldDrawing, BulletTakesNoSelectionColour) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        // A device font (DejaVu Sans from the host), which has the bullet.
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::HTML | F::MULTILINE;
        t.text = "<li>bo</li>";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        f->interactive_base()->has_focus = true;
        f->set_selection(TextSelection{0, 2, {}});
        const Recorded r = record(fe, f);
        std::vector<bool> white;
        for (const auto& cmd : r.list.commands)
            if (const auto* s = std::get_if<render::RenderShape>(&cmd.value))
                white.push_back(s->transform.color_transform.r_multiply.get() == 256);
        // The two selected letters in white, then the bullets of both list lines
        // (each line draws its text box before its bullet box) in the text colour.
        EXPECT_EQ(white, (std::vector<bool>{true, true, false, false}));
    });
}

// An embedded-font field against cairo filling the glyph outlines at the
// positions its layout gave.
// The object drawn by the software renderer on white: W x H RGBA pixels.
std::vector<uint8_t> draw_in_software(FieldEnv& fe, DisplayObject o, int W, int H) {
    render_software::SoftwareRenderBackend renderer(
        render::ViewportDimensions{static_cast<uint32_t>(W), static_cast<uint32_t>(H), 1.0},
        render_software::BackendOptions{false, false, 1});
    render::TransformStack stack;
    RenderContext context = field_context(fe, renderer, stack);
    render_base(o, context, RenderOptions::all());
    renderer.submit_frame(render::Color{255, 255, 255, 255}, std::move(context.commands), {});
    renderer.wait();
    std::lock_guard lock(renderer.frame()->lock);
    return renderer.frame()->pixels;
}

// A box holding a drawing draws its shape with the box's top left corner as its
// origin; an empty drawing draws nothing; a drawing reaching out of the box makes
// the field clip.
std::shared_ptr<Drawing> red_square(int32_t size) {
    auto d = std::make_shared<Drawing>();
    d->new_fill(swf::FillStyle{swf::Color{255, 0, 0, 255}});
    d->draw_command(render::MoveTo{TwipsPoint{Twips(0), Twips(0)}});
    for (auto [x, y] : {std::pair{size, 0}, {size, size}, {0, size}, {0, 0}})
        d->draw_command(render::LineTo{TwipsPoint{Twips(x), Twips(y)}});
    return d;
}

// A field "bo" at (200, 300) twips with drawing boxes put in front of its text box.
gc::Gc<EditText> field_with_drawings(
    FieldEnv& fe, std::vector<std::tuple<std::shared_ptr<Drawing>, int32_t, int32_t>> drawings) {
    FieldTag t;
    t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES;
    t.text = "bo";
    auto f = fe.load(t);
    if (!f) return f;
    f->set_matrix(fe.env.mc, Matrix::translate(Twips(200), Twips(300)));
    for (auto& [d, x, y] : drawings) {
        html::LayoutBox box;
        box.bounds = html::TwipsBounds{x, x + 200, y, y + 200};
        box.content.kind = html::LayoutContent::Kind::Drawing;
        box.content.position = 0;
        box.content.drawing = std::move(d);
        auto& line = f->layout_mut().lines.at(0);
        line.boxes.insert(line.boxes.end() - 1, std::move(box));
    }
    return f;
}

TEST(TextFieldDrawing, DrawingBoxesDrawTheirShapeAtTheBox) {
    with_fields([](FieldEnv& fe) {
        const size_t glyphs = count(record(fe, field_with_drawings(fe, {})).kinds, "Shape");
        ASSERT_EQ(glyphs, 2u);
        auto f = field_with_drawings(fe, {{red_square(200), 600, 100}});
        Recorded r = record(fe, f);
        ASSERT_EQ(count(r.kinds, "Shape"), glyphs + 1);
        EXPECT_EQ(count(r.kinds, "PushMask"), 0u);
        // In box order, before the glyphs of the text box after it; at the field's
        // translation, its two-pixel gutter and the box's corner.
        ASSERT_EQ(r.kinds.at(0), "Shape");
        const auto& shape = std::get<render::RenderShape>(r.list.commands.at(0).value);
        EXPECT_EQ(shape.transform.matrix.tx.get(), 200 + 40 + 600);
        EXPECT_EQ(shape.transform.matrix.ty.get(), 300 + 40 + 100);
        EXPECT_EQ(shape.transform.matrix.a, 1.0f);
        // The characters keep to the text box.
        EXPECT_TRUE(f->layout().lines[0].char_x_bounds(0));
        EXPECT_TRUE(f->layout().lines[0].char_x_bounds(1));
        EXPECT_FALSE(f->layout().lines[0].char_x_bounds(2));
        // An empty drawing adds nothing.
        f = field_with_drawings(fe, {{red_square(200), 600, 100}, {std::make_shared<Drawing>(), 900, 0}});
        EXPECT_EQ(count(record(fe, f).kinds, "Shape"), glyphs + 1);
        // Past the right edge of the 4000-twip box: clipped.
        f = field_with_drawings(fe, {{red_square(800), 3500, 0}});
        r = record(fe, f);
        EXPECT_EQ(count(r.kinds, "Shape"), glyphs + 1);
        EXPECT_EQ(count(r.kinds, "PushMask"), 1u);
        // The next layout replaces the boxes.
        f->relayout_from(fe.layout, false, 0);
        EXPECT_EQ(count(record(fe, f).kinds, "Shape"), glyphs);
    });
    // Drawn: the small square 10 pixels wide at 42, 22 (the field's origin, the
    // gutter and the box's corner); the big one from 187, 17, cut at the clip's
    // right edge, 208 (the box less its gutter).
    with_fields([](FieldEnv& fe) {
        auto f = field_with_drawings(fe, {{red_square(200), 600, 100}, {red_square(800), 3500, 0}});
        ASSERT_TRUE(f);
        constexpr int W = 240, H = 60;
        const std::vector<uint8_t> px = draw_in_software(fe, f, W, H);
        int small = 0, big = 0, elsewhere = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = &px[(size_t(y) * W + x) * 4];
                if (!(p[0] == 255 && p[1] == 0 && p[2] == 0)) continue;
                if (x >= 42 && x < 52 && y >= 22 && y < 32)
                    ++small;
                else if (x >= 187 && x < 208 && y >= 17 && y < 57)
                    ++big;
                else
                    ++elsewhere;
            }
        EXPECT_EQ(small, 100);
        EXPECT_EQ(big, 21 * 40);
        EXPECT_EQ(elsewhere, 0);
    });
}

TEST(TextFieldDrawing, EmbeddedGlyphsAsCairoFillsThem) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.bounds = {0, 3000, 0, 800};
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES | F::HAS_TEXT_COLOR;
        t.color = {30, 90, 200, 255};
        t.height = 480;
        t.text = "AVbo T.";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        f->set_matrix(fe.env.mc, Matrix::translate(Twips(200), Twips(300)));
        constexpr int W = 180, H = 70;
        const std::vector<uint8_t> ours = draw_in_software(fe, f, W, H);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        const Outlines& o = outlines();
        const double k = 20480.0 / o.upem;
        const html::LayoutLine& line = f->layout().lines.at(0);
        int glyphs = 0;
        for (const html::LayoutBox& box : line.boxes) {
            const wstr::WStr text =
                f->text_spans().displayed_text().slice(box.content.start, box.content.end);
            box.content.font.evaluate(text, box.content.params, [&](const font::EvaluatedGlyph& g) {
                if (!g.glyph || g.glyph->character == U' ') return;
                size_t gi = 0;
                while (gi < o.glyphs.size() && o.glyphs[gi].code != g.glyph->character) ++gi;
                ASSERT_LT(gi, o.glyphs.size());
                ++glyphs;
                cairo_save(cr);
                cairo_scale(cr, 1.0 / 20, 1.0 / 20);
                cairo_translate(cr, 200 + 40 + box.bounds.x_min + g.x, 300 + 40 + box.bounds.y_min + g.y);
                cairo_scale(cr, g.glyph_scale, g.glyph_scale);
                cairo_glyph_path(cr, o.glyphs[gi], k);
                cairo_restore(cr);
                auto ch = [](uint8_t v) { return std::trunc(v * 256.0 / 255.0) / 256.0; };
                cairo_set_source_rgb(cr, ch(30), ch(90), ch(200));
                cairo_fill(cr);
            });
        }
        EXPECT_EQ(glyphs, 6);  // the space has no outline
        cairo_surface_flush(s);
        const uint8_t* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        int worst = 0, off = 0, inked = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t v;
                std::memcpy(&v, data + y * stride + x * 4, 4);
                const int theirs[3] = {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
                bool ink = false;
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(ours[(size_t(y) * W + x) * 4 + c]) - theirs[c]);
                    worst = std::max(worst, d);
                    off += d > 8;
                    ink |= theirs[c] < 250;
                }
                inked += ink;
            }
        if (getenv("DUMP_TEXT")) {
            cairo_surface_write_to_png(s, "/tmp/i46_theirs.png");
            cairo_surface_t* o2 = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
            uint8_t* d2 = cairo_image_surface_get_data(o2);
            const int st2 = cairo_image_surface_get_stride(o2);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint8_t* p = &ours[(size_t(y) * W + x) * 4];
                    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    std::memcpy(d2 + y * st2 + x * 4, &v, 4);
                }
            cairo_surface_mark_dirty(o2);
            cairo_surface_write_to_png(o2, "/tmp/i46_ours.png");
            cairo_surface_destroy(o2);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        EXPECT_GT(inked, 300);
        EXPECT_LE(worst, 96);
        EXPECT_LE(off, inked / 4);
    });
}

}  // namespace
}  // namespace vindle::timeline_test
