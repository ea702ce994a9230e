// vindle-text: lays out the HTML text of a text field and prints its lines and
// boxes, then the HTML written back from the parsed runs.
//
//     vindle-text '<p align="center">Hello <b>world</b></p>' --width 60
//                 --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
//
// Options: --width PX (wrap width in pixels; word wrap is on), --font FILE (the
// font every name resolves to; default DejaVu Sans), --size PX (default 12),
// --swf-version N (default 10), --no-wrap, --editable.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "core/backend/ui.hpp"
#include "core/font/device_fonts.hpp"
#include "core/font/font.hpp"
#include "core/html/html_writer.hpp"
#include "core/html/layout.hpp"
#include "core/html/text_format.hpp"
#include "gc/gc.hpp"

namespace {

using namespace vindle;

// Offers one font file for every device-font query, under the queried name and style.
class OneFileUi final : public UiBackend {
public:
    // main passes the same shared bytes that it parsed for the family name, so the face that names
    // the font and the face that layout measures come from one read of the file.
    explicit OneFileUi(FontFileData data) : data_(std::move(data)) {}
    void load_device_font(const FontQuery& q, const RegisterFontCallback& r) override {
        // The definition echoes the name and style of the query, so a lookup for, say, a bold face
        // is answered under exactly that key. The bytes are the same whatever the style. data_ is
        // copied, not moved, because one layout can ask for several styles.
        r(FontDefinition{FontDefinition::FontFile{q.descriptor.name, q.descriptor.is_bold,
                                                  q.descriptor.is_italic, data_, 0}});
    }
    bool device_fonts_as_on_windows() override { return false; }
    // Registers nothing and offers no candidates, which leaves load_device_font as the one source
    // of fonts.
    std::vector<FontQuery> sort_device_fonts(const FontQuery&, const RegisterFontCallback&) override {
        return {};
    }

    bool mouse_visible() override { return true; }
    void set_mouse_visible(bool) override {}
    void set_mouse_cursor(MouseCursor) override {}
    std::string clipboard_content() override { return {}; }
    bool clipboard_available() override { return false; }
    void set_clipboard_content(std::string_view) override {}
    // A default-built std::expected<void, ...> holds a value, so this reports success although
    // nothing changes.
    std::expected<void, std::string> set_fullscreen(bool) override { return {}; }
    void display_root_movie_download_failed_message(bool, std::string_view) override {}
    void message(std::string_view) override {}
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override { return "en-US"; }
    void display_unsupported_video(const url::Url&) override {}
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view,
                                                                           std::string_view) override {
        return std::nullopt;
    }
    void close_file_dialog() override {}

private:
    FontFileData data_;
};

// Answers what layout asks of its surroundings: fonts and stage scale. It keeps references to the
// mutation and the backend, so both must outlive it; main builds all three within one mutate
// callback.
class ToolContext final : public html::LayoutContext {
public:
    ToolContext(gc::Mutation& mc, UiBackend& ui, std::string family) : mc_(mc), ui_(ui) {
        // Every default font slot maps to the loaded family, so generic font names end at the same
        // file as the family's own name.
        for (size_t k = 0; k < font::DEFAULT_FONT_COUNT; ++k)
            fonts_.set_default_font(static_cast<font::DefaultFont>(k), {family});
    }
    gc::Mutation& gc() override { return mc_; }
    std::optional<font::Font> get_embedded_font_by_name(wstr::WStr, FontType, bool, bool,
                                                        const common::SwfMovie*) override {
        // There is no movie to embed a font, so lookups have to go through the device fonts; main
        // sets font_type to Device to match.
        return std::nullopt;
    }
    std::vector<font::Font> default_font(font::DefaultFont kind, bool bold, bool italic) override {
        return fonts_.default_font(kind, bold, italic, ui_, mc_);
    }
    std::vector<font::Font> get_or_sort_device_fonts(wstr::WStr name, bool bold, bool italic) override {
        return fonts_.get_or_sort_device_fonts(name, bold, italic, ui_, mc_);
    }
    bool installed_as_on_windows(wstr::WStr, bool, bool) override { return false; }
    // A scale of 1 on both axes keeps measurements free of any stage zoom.
    std::pair<float, float> stage_scale() override { return {1.0f, 1.0f}; }

private:
    gc::Mutation& mc_;
    UiBackend& ui_;
    font::DeviceFonts fonts_;
};

// Holds no collected pointers, so trace has nothing to visit. The collected objects that layout
// needs are used inside the single mutate call and are not kept in the root.
struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

int usage() {
    std::fprintf(
        stderr,
        "usage: vindle-text <html> --width <px> [--font file] [--size px] [--swf-version n] [--no-wrap] "
        "[--editable]\n");
    // 2 marks a bad command line; main returns 1 when the font can't be read or parsed.
    return 2;
}

// Converts twips, 20 to the pixel, to pixels. One twip is 0.05, so two decimals lose nothing. 1210
// gives "60.50", then "60.5"; 1200 gives "60.00", then "60.", then "60". The format always writes
// a point, which stops the zero stripping before it reaches the digits of the whole part.
std::string px(int32_t twips) {
    std::string s = fmt::format("{:.2f}", twips / 20.0);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string html_text;
    bool have_html = false;
    // Stands for "not given". The parser below accepts no negative number, so a value under zero
    // after the loop means that --width was missing.
    double width_px = -1;
    double size = 12;
    int version = 10;
    bool wrap = true, editable = false;
    std::string font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop won't see it again as an option
        // or as the HTML. At the end of the list it gives nullptr and leaves i alone.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--width" || a == "--font" || a == "--size" || a == "--swf-version") {
            const char* v = value();
            if (!v) return usage();
            char* end = nullptr;
            if (a == "--font") {
                font_path = v;
                continue;
            }
            const double d = std::strtod(v, &end);
            // Refuses an empty value (end == v), trailing text such as "12px", and anything out of
            // range. The range test is negated as a whole so that NaN, which fails every
            // comparison, is refused too. The upper limit also keeps the cast to int and the later
            // width times 20 (below 200,000,000) inside 32 bits.
            if (end == v || *end != '\0' || !(d >= 0 && d < 1e7)) return usage();
            if (a == "--width") width_px = d;
            if (a == "--size") size = d;
            // The cast drops the fraction: 10.9 becomes 10, and 0.5 becomes 0, which the check
            // after the loop refuses.
            if (a == "--swf-version") version = static_cast<int>(d);
        } else if (a == "--no-wrap") {
            wrap = false;
        } else if (a == "--editable") {
            editable = true;
        } else if (!have_html) {
            html_text = a;
            have_html = true;
        } else {
            return usage();
        }
    }
    // The version is narrowed to uint8_t further down, where 256 would wrap to 0, hence the limit
    // of 255. The width is required even with --no-wrap.
    if (!have_html || width_px < 0 || version < 1 || version > 255) return usage();

    std::ifstream in(font_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vindle-text: cannot read %s\n", font_path.c_str());
        return 1;
    }
    auto bytes = std::make_shared<const std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                              std::istreambuf_iterator<char>());
    // Parsing here, before any layout, turns a bad font file into a message and exit code 1, and
    // yields the family name needed below.
    auto face = font::FontFace::parse(bytes, 0);
    if (!face) {
        std::fprintf(stderr, "vindle-text: %s: %s\n", font_path.c_str(), face.error().to_string().c_str());
        return 1;
    }
    const std::string family = (*face)->family_name();

    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        OneFileUi ui(bytes);
        // The same family name goes to the context and to def.font, so text without a font of its
        // own also resolves to the loaded file.
        ToolContext ctx(mc, ui, family);
        html::TextFormat def;
        def.font = wstr::WString::from_utf8(family);
        def.size = size;
        def.color = swf::Color{0, 0, 0, 255};
        def.align = swf::TextAlign::Left;
        def.bold = false;
        def.italic = false;
        def.underline = false;
        def.left_margin = def.right_margin = def.indent = def.block_indent = def.leading =
            def.letter_spacing = 0.0;
        def.kerning = false;
        def.bullet = false;
        def.tab_stops = std::vector<double>{};
        def.url = wstr::WString();
        def.target = wstr::WString();
        const auto spans = html::FormatSpans::from_html(wstr::WString::from_utf8(html_text), def, nullptr,
                                                        true, false, static_cast<uint8_t>(version));
        html::LayoutParams params;
        params.swf_version = static_cast<uint8_t>(version);
        params.is_word_wrap = wrap;
        params.is_editable = editable;
        params.font_type = FontType::Device;
        // Layout works in twips: --width 60 becomes 1200.
        const auto r =
            html::lower_from_text_spans_known_width(spans, ctx, params, saturating_i32(width_px * 20.0));
        // Box and line offsets count within this displayed text, not within the HTML argument, so
        // tags take up no positions.
        const wstr::WStr text = spans.displayed_text();
        std::printf("font: %s (%s)\n", family.c_str(), font_path.c_str());
        std::printf("bounds: x %s..%s y %s..%s px; size %s x %s px\n", px(r.bounds.x_min).c_str(),
                    px(r.bounds.x_max).c_str(), px(r.bounds.y_min).c_str(), px(r.bounds.y_max).c_str(),
                    px(r.size.first).c_str(), px(r.size.second).c_str());
        for (const auto& line : r.lines) {
            std::string shown;
            for (const auto& b : line.boxes) {
                // Only text boxes carry a range to slice; a bullet has a position instead and is
                // left out of the line's text.
                if (b.content.kind == html::LayoutContent::Kind::Text)
                    shown += text.slice(b.content.start, b.content.end).to_utf8();
            }
            // Keeps each line's record on one output line. Replacing bytes can't damage a longer
            // UTF-8 character, since its bytes are all 0x80 or above.
            for (char& c : shown)
                if (c == '\r' || c == '\n') c = ' ';
            // Ranges are half-open: [0, 5) covers offsets 0 to 4.
            std::printf("line %zu: \"%s\" [%zu, %zu) y %s ascent %s descent %s leading %s\n", line.index,
                        shown.c_str(), line.start, line.end, px(line.y).c_str(), px(line.ascent).c_str(),
                        px(line.descent).c_str(), px(line.leading).c_str());
            // Second pass, one record per box, so that differences in font or format within a line
            // show up with their own bounds. Kinds other than text and bullet print nothing.
            for (const auto& b : line.boxes) {
                const auto& c = b.content;
                if (c.kind == html::LayoutContent::Kind::Text) {
                    std::string t = text.slice(c.start, c.end).to_utf8();
                    for (char& ch : t)
                        if (ch == '\r' || ch == '\n') ch = ' ';
                    std::printf("  text [%zu, %zu) x %s..%s y %s..%s \"%s\"\n", c.start, c.end,
                                px(b.bounds.x_min).c_str(), px(b.bounds.x_max).c_str(),
                                px(b.bounds.y_min).c_str(), px(b.bounds.y_max).c_str(), t.c_str());
                } else if (c.kind == html::LayoutContent::Kind::Bullet) {
                    std::printf("  bullet at %zu x %s..%s y %s..%s\n", c.position, px(b.bounds.x_min).c_str(),
                                px(b.bounds.x_max).c_str(), px(b.bounds.y_min).c_str(),
                                px(b.bounds.y_max).c_str());
                }
            }
        }
        // Written from the parsed spans, not from the layout, so the width and the wrap setting
        // have no effect on it. The version must be the one given to from_html for the round trip
        // to mean anything.
        std::printf("html: %s\n", html::write_html(spans, static_cast<uint8_t>(version)).to_utf8().c_str());
    });
    return 0;
}
