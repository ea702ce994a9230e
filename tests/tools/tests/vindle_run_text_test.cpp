// vindle-run --png on a movie with static text, an HTML field in an embedded
// font and a field in a device font, against cairo's drawing of the same glyph
// outlines (the embedded font's fontTools outlines; the device font through
// cairo's own fontconfig lookup of the same family).

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/tests/font/cairo_glyph_util.hpp"
#include "core/tests/font/outline_util.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::timeline_test {
namespace {

namespace fs = std::filesystem;

constexpr int W = 400, H = 200;
constexpr uint16_t DEFINE_TEXT2 = 33, DEFINE_EDIT_TEXT = 37;
constexpr uint16_t FONT = 1, TEXT = 2, HTML_FIELD = 3, DEVICE_FIELD = 4;

// The static text: "AVbo T." in red at 36 pixels, then "Tob" in half-transparent blue.
std::vector<Rec> static_records() {
    const Outlines& o = outlines();
    const double k = 20480.0 / o.upem;
    auto run = [&](std::initializer_list<uint32_t> glyphs, uint16_t height) {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (uint32_t g : glyphs)
            out.emplace_back(g, static_cast<int32_t>(
                                    std::lround(std::lround(o.glyphs[g].advance * k) * height / 20480.0)));
        return out;
    };
    Rec a;
    a.font = FONT;
    a.color = {200, 30, 30, 255};
    a.x = 0;
    a.y = 700;
    a.height = 720;
    a.glyphs = run({0, 1, 2, 3, 4, 6, 5}, 720);
    Rec b;
    b.color = {20, 40, 220, 128};
    b.x = 3600;
    b.y = 700;
    b.glyphs = run({6, 3, 2}, 720);
    return {a, b};
}

Bytes edit_text(uint16_t id, std::array<int32_t, 4> r, uint16_t flags, std::optional<uint16_t> font,
                std::optional<std::string> font_class, uint16_t height, std::array<uint8_t, 4> color,
                const std::string& text) {
    SwfBuilder b;
    b.u16(id).rect(r[0], r[1], r[2], r[3]).u16(flags);
    if (font) b.u16(*font);
    if (font_class) b.str(*font_class);
    b.u16(height);
    b.u8(color[0]).u8(color[1]).u8(color[2]).u8(color[3]);
    b.str("");  // no variable
    b.str(text);
    return tests::tag(DEFINE_EDIT_TEXT, b.take());
}

Bytes text_movie() {
    const Bytes tags = tests::concat({
        tests::tag(9, Bytes{255, 255, 255}),  // white background
        tests::tag(DEFINE_FONT3, compact_font_body(FONT, 3, "DejaVu Sans")),
        tests::tag(DEFINE_TEXT2,
                   text_body(TEXT, 2, {0, 6000, 0, 1000}, {65536, 0, 0, 65536, 0, 0}, static_records())),
        tests::Place2(1).id(TEXT).translate(400, 200).bytes(),
        // HasText | ReadOnly | HasTextColor | HasFont, then UseOutlines | HTML.
        edit_text(HTML_FIELD, {0, 4000, 0, 800}, 0x80 | 0x08 | 0x04 | 0x01 | 0x0100 | 0x0200, FONT,
                  std::nullopt, 480, {30, 90, 200, 255}, "<b>AV</b>bo"),
        tests::Place2(2).id(HTML_FIELD).translate(400, 1600).bytes(),
        // HasText | ReadOnly | HasTextColor, Border, HasFontClass: a device font by name.
        edit_text(DEVICE_FIELD, {0, 5000, 0, 600}, 0x80 | 0x08 | 0x04 | 0x0800 | 0x8000, std::nullopt,
                  std::string("DejaVu Sans"), 400, {0, 0, 0, 255}, "Device text"),
        tests::Place2(3).id(DEVICE_FIELD).translate(400, 2800).bytes(),
        tests::show_frame(),
        tests::end_tag(),
    });
    // 400 x 200 pixels.
    Bytes body = tests::swf_body_header(W * 20, H * 20, 24 << 8, 1);
    body.insert(body.end(), tags.begin(), tags.end());
    Bytes file{'F', 'W', 'S', 10};
    const uint32_t len = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(len >> (8 * i)));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The same picture drawn by cairo.
std::vector<uint8_t> cairo_reference() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const Outlines& o = outlines();
    const double k = 20480.0 / o.upem;
    auto ch = [](uint8_t v) { return std::trunc(v * 256.0 / 255.0) / 256.0; };
    // An embedded glyph with its origin at (x, y) twips, `height` twips tall.
    auto glyph = [&](size_t gi, double x, double y, double height, std::array<uint8_t, 4> color) {
        cairo_save(cr);
        cairo_scale(cr, 1.0 / 20, 1.0 / 20);
        cairo_translate(cr, x, y);
        cairo_scale(cr, height / 20480.0, height / 20480.0);
        cairo_glyph_path(cr, o.glyphs[gi], k);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, ch(color[0]), ch(color[1]), ch(color[2]), ch(color[3]));
        cairo_fill(cr);
    };
    // Static text at (400, 200) twips.
    std::array<uint8_t, 4> color{};
    int32_t x = 0, y = 0;
    for (const Rec& r : static_records()) {
        if (r.color) color = *r.color;
        if (r.x) x = *r.x;
        if (r.y) y = *r.y;
        for (auto [g, adv] : r.glyphs) {
            glyph(g, 400 + x, 200 + y, 720, color);
            x += adv;
        }
    }
    // The HTML field at (400, 1600): the gutter of 40 twips, the baseline at the
    // font's ascent, advances rounded to whole twips.
    {
        const double height = 480;
        const double ascent = std::lround(o.ascent * k) * height / 20480.0;
        double hx = 400 + 40;
        for (size_t gi : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
            glyph(gi, hx, 1600 + 40 + std::round(ascent), height, {30, 90, 200, 255});
            hx += std::lround(std::lround(o.glyphs[gi].advance * k) * height / 20480.0);
        }
    }
    // The device field at (400, 2800): border, then the text through fontconfig.
    {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1.0);
        cairo_rectangle(cr, 20.5, 140.5, 250, 30);
        cairo_stroke(cr);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, fo);
        cairo_font_options_destroy(fo);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 20);
        cairo_move_to(cr, 20 + 2, 140 + 2 + 1901.0 / 2048 * 20);
        cairo_show_text(cr, "Device text");
    }
    cairo_surface_flush(s);
    std::vector<uint8_t> out(size_t(W) * H * 4);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t v;
            std::memcpy(&v, data + y * stride + x * 4, 4);
            uint8_t* p = &out[(size_t(y) * W + x) * 4];
            p[0] = v >> 16 & 255, p[1] = v >> 8 & 255, p[2] = v & 255, p[3] = 255;
        }
    if (const char* dump = std::getenv("VINDLE_TEXT_REFERENCE_PNG")) cairo_surface_write_to_png(s, dump);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // Cairo's font caches and fontconfig's configuration go, so that the leak
    // check sees only our own memory.
    cairo_debug_reset_static_data();
    FcFini();
    return out;
}

std::optional<std::vector<uint8_t>> read_png(const fs::path& path, uint32_t& w, uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    w = image.width;
    h = image.height;
    if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) return std::nullopt;
    return out;
}

// PSNR over the RGB channels of a rectangle of pixels.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int x1, int y1) {
    double se = 0;
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d =
                    double(a[(size_t(y) * W + x) * 4 + c]) - double(b[(size_t(y) * W + x) * 4 + c]);
                se += d * d;
                ++n;
            }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (se / double(n)));
}

size_t inked(const std::vector<uint8_t>& a, int x0, int y0, int x1, int y1) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += a[(size_t(y) * W + x) * 4] < 128;
    return n;
}

TEST(VindleRunText, StaticTextAndFieldsAgainstCairo) {
    const fs::path dir = fs::temp_directory_path() / ("vindle-run-text-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Bytes movie = text_movie();
    const fs::path swf = dir / "text.swf";
    std::ofstream(swf, std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    // The movie is also the player fuzz target's text seed (core/fuzz/corpus/player_movie).
    if (const char* keep = std::getenv("VINDLE_TEXT_MOVIE_OUT"))
        fs::copy_file(swf, keep, fs::copy_options::overwrite_existing);
    const std::string command =
        std::string(VINDLE_RUN) + " " + swf.string() + " --frames 1 --png " + (dir / "f-%d.png").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    uint32_t w = 0, h = 0;
    auto ours = read_png(dir / "f-1.png", w, h);
    ASSERT_TRUE(ours);
    ASSERT_EQ(w, uint32_t(W));
    ASSERT_EQ(h, uint32_t(H));
    const auto theirs = cairo_reference();
    // The embedded glyphs (static text and the HTML field) follow cairo closely.
    EXPECT_GT(psnr(*ours, theirs, 0, 0, W, 135), 28.0);
    // The device field: the same font's outlines through another font stack, so
    // only roughly the same ink in the same place.
    EXPECT_GT(psnr(*ours, theirs, 0, 135, W, H), 16.0);
    const size_t ours_ink = inked(*ours, 23, 142, 270, 170), their_ink = inked(theirs, 23, 142, 270, 170);
    EXPECT_GT(ours_ink, their_ink / 2);
    EXPECT_LT(ours_ink, their_ink * 2);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vindle::timeline_test
