/*
 * Lays out short texts with DejaVu test fonts and checks the positions, line breaks and heights
 * that come back, in twips (20 to a pixel). A test builds spans with spans_of or runs_of, sets the
 * SWF version and flags through params, and runs the layout inside with_context, which supplies
 * the fonts and the collector. Expected widths come from oracle_width, which works from a separate
 * table of advances and kerning, so they do not depend on the layout code under test. The last
 * test edits a text and compares a resumed layout with a whole one.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/font/device_fonts.hpp"
#include "core/html/layout.hpp"
#include "core/tests/font/test_util.hpp"
#include "core/tests/html/layout_compare_util.hpp"
#include "gc/gc.hpp"

namespace vindle::html {
namespace {

using font_testing::FontFilesUi;
using layout_testing::expect_same_layout;

// The arena needs a root object. This one holds no collected pointers, so trace has nothing to
// visit.
struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// Device fonts from the test files; "_sans" is DejaVu Sans.
class TestContext final : public LayoutContext {
public:
    // These two lists decide what the fallback tests see: a name that no font file matches ends at
    // DejaVu Sans, and "_serif" at DejaVu Serif.
    explicit TestContext(gc::Mutation& mc) : mc_(mc) {
        fonts.set_default_font(DefaultFont::Sans, {"DejaVu Sans"});
        fonts.set_default_font(DefaultFont::Serif, {"DejaVu Serif"});
    }
    gc::Mutation& gc() override { return mc_; }
    // There are no embedded fonts here, which is why params() asks for FontType::Device.
    std::optional<Font> get_embedded_font_by_name(WStr, FontType, bool, bool,
                                                  const common::SwfMovie*) override {
        return std::nullopt;
    }
    std::vector<Font> default_font(DefaultFont kind, bool bold, bool italic) override {
        return fonts.default_font(kind, bold, italic, ui, mc_);
    }
    std::vector<Font> get_or_sort_device_fonts(WStr name, bool bold, bool italic) override {
        return fonts.get_or_sort_device_fonts(name, bold, italic, ui, mc_);
    }
    // The answer is fixed, so results do not vary with the fonts of the machine that runs the
    // tests.
    bool installed_as_on_windows(WStr, bool, bool) override { return false; }
    // The stage stays unscaled; tests that need another pixel grid set device_scale in
    // LayoutParams instead.
    std::pair<float, float> stage_scale() override { return {1.0f, 1.0f}; }

    FontFilesUi ui;
    font::DeviceFonts fonts;

private:
    // Borrowed from the running mutate call, so a context must not outlive the callback it was
    // made in.
    gc::Mutation& mc_;
};

// Each call gets its own arena and context, so font state does not carry over between tests. Keep
// layout results inside the callback, since their fonts are made with its mutation. An ASSERT in
// the callback leaves just the callback, and code after with_context would still run.
template <class F>
void with_context(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        TestContext ctx(mc);
        f(ctx);
    });
}

// The default of 20 px is 400 twips, the height passed to oracle_width and ascent_descent in most
// tests. Change them together.
TextSpan base_span(double size = 20.0) {
    TextSpan s;
    s.font = WString::from_utf8("DejaVu Sans");
    s.size = size;
    return s;
}

// One span covers the whole text. Its length counts WString units, not UTF-8 bytes, and is read
// before the text is moved away. Empty text gives one span of length 0.
FormatSpans spans_of(std::string_view text, TextSpan span = base_span()) {
    WString t = WString::from_utf8(text);
    span.length = t.len();
    return FormatSpans(std::move(t), {span}, TextFormat{});
}

// The defaults describe a plain SWF 10 field without wrapping, where the given width matters for
// alignment but breaks no lines.
LayoutParams params(uint8_t version = 10, bool wrap = false, bool editable = false) {
    LayoutParams p;
    p.swf_version = version;
    p.is_word_wrap = wrap;
    p.is_editable = editable;
    p.font_type = FontType::Device;
    return p;
}

// DejaVu Sans advances and kerning from the fontTools oracle.
struct Oracle {
    // Keys are character codes, and for kerning the left and right code of a pair. Values are in
    // font units, 2048 to the em, as the division in oracle_width shows.
    std::map<uint32_t, int> advance;
    std::map<std::pair<uint32_t, uint32_t>, int> kern;
};
// The table is read once, on first use, and shared by later calls. If the file cannot be opened
// the maps stay empty, and the first lookup through at() in oracle_width throws std::out_of_range.
const Oracle& dejavu_oracle() {
    static const Oracle o = [] {
        Oracle o;
        std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/fonts/font_oracle.txt");
        std::string line;
        bool in_font = false;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string kind;
            s >> kind;
            if (kind == "font") {
                std::string path;
                s >> path;
                // A "font" line opens a section, and the glyph and kern lines after it count until
                // the next "font" line. The leading slash in the suffix keeps out files whose
                // names merely end the same way.
                in_font = path.ends_with("/DejaVuSans.ttf");
            } else if (in_font && kind == "glyph") {
                uint32_t c;
                std::string gid;
                int adv = 0;
                s >> c >> gid;
                // The comma joins both steps under the one condition, so a character without a
                // glyph gets no entry instead of an advance of 0.
                if (gid != "none") s >> adv, o.advance[c] = adv;
            } else if (in_font && kind == "kern") {
                uint32_t l, r;
                int v;
                s >> l >> r >> v;
                o.kern[{l, r}] = v;
            }
        }
        return o;
    }();
    return o;
}

// A device-font width by the rounding rules: each step whole pixels.
int32_t oracle_width(std::string_view text, int32_t height) {
    const Oracle& o = dejavu_oracle();
    int32_t x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The text is read byte by byte as character codes, so it must be ASCII.
        int adv = o.advance.at(static_cast<uint8_t>(text[i]));
        // Kerning is added to the advance of the left glyph before rounding, so a pair is rounded
        // once. The last glyph has no right neighbour and takes none.
        if (i + 1 < text.size()) {
            auto k = o.kern.find({static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1])});
            if (k != o.kern.end()) adv += k->second;
        }
        // The scaled advance is first cut to whole twips and then rounded to whole pixels. At
        // height 400, 1255 units give 245.1, cut to 245, which is 12.25 px and so adds 240 twips.
        // Rounding the sum at the end instead would give other widths for longer texts.
        const float a = static_cast<float>(height) / 2048.0f * static_cast<float>(adv);
        x += static_cast<int32_t>(std::round(static_cast<double>(static_cast<int32_t>(a)) / 20.0) * 20.0);
    }
    return x;
}

// Box offsets index the text of the whole field, not that of the line, so the slice needs the same
// spans the layout was made from.
std::string box_text(const FormatSpans& s, const LayoutBox& b) {
    return s.text().as_wstr().slice(b.content.start, b.content.end).to_utf8();
}

// The samples are rich in pairs such as AV, Ty and LT that fonts commonly kern, so a layout that
// left kerning out would miss the expected widths.
TEST(HtmlLayout, WidthsMatchFontToolsAdvancesAndKerning) {
    with_context([](TestContext& ctx) {
        for (const char* text : {"AVATAR Wave", "Hello world", "Ty, Vo. LT AW"}) {
            auto s = spans_of(text);
            auto r = lower_from_text_spans_known_width(s, ctx, params(), 100000);
            ASSERT_EQ(r.lines.size(), 1u);
            const auto& box = r.lines[0].boxes[0];
            EXPECT_EQ(box.bounds.x_max - box.bounds.x_min, oracle_width(text, 400)) << text;
        }
    });
}

// An empty field still needs a line, because its box carries the font and height. The bounds keep
// that height, while the size is 0 by 0 unless the field is editable, where the empty line counts
// in full.
TEST(HtmlLayout, EmptyTextHasOneLineWithAnEmptyBox) {
    with_context([](TestContext& ctx) {
        auto s = spans_of("");
        auto r = lower_from_text_spans_known_width(s, ctx, params(), 2000);
        ASSERT_EQ(r.lines.size(), 1u);
        ASSERT_EQ(r.lines[0].boxes.size(), 1u);
        const auto& b = r.lines[0].boxes[0];
        EXPECT_EQ(b.bounds.x_min, b.bounds.x_max);
        // Device text of a font Windows does not ship takes the Windows metrics of
        // its stand-in family: 20 px gives ascent and descent from that table.
        EXPECT_TRUE(r.uses_windows_metrics);
        const auto [a, d] = b.content.font.ascent_descent(400);
        EXPECT_EQ(b.bounds.y_max - b.bounds.y_min, a + d);
        EXPECT_EQ(r.bounds.y_max - r.bounds.y_min, a + d);
        EXPECT_EQ(r.size, (std::pair<int32_t, int32_t>{0, 0}));
        auto editable = lower_from_text_spans_known_width(s, ctx, params(10, false, true), 2000);
        EXPECT_EQ(editable.size.second, a + d);
    });
}

// The break belongs to the line it closes. In "a\rb" the first line covers units 0 to 2 and the
// second starts at 2.
TEST(HtmlLayout, NewlinesCloseLines) {
    with_context([](TestContext& ctx) {
        auto s = spans_of("a\rb");
        auto r = lower_from_text_spans_known_width(s, ctx, params(), 2000);
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[0].start, 0u);
        EXPECT_EQ(r.lines[0].end, 2u);
        EXPECT_EQ(r.lines[1].start, 2u);
        const auto [a, d] = r.lines[0].boxes[0].content.font.ascent_descent(400);
        EXPECT_EQ(r.lines[1].y, a + d);
        // A closing newline: the last line counts only for editable fields.
        auto t = spans_of("a\r");
        auto plain = lower_from_text_spans_known_width(t, ctx, params(), 2000);
        ASSERT_EQ(plain.lines.size(), 2u);
        EXPECT_FALSE(plain.lines[1].counts_for_size);
        EXPECT_EQ(plain.size.second, a + d);
        auto editable = lower_from_text_spans_known_width(t, ctx, params(10, false, true), 2000);
        // The empty line after the closing break now counts, so the height is that of two lines;
        // the plain field above reports one.
        EXPECT_EQ(editable.size.second, 2 * (a + d));
    });
}

// Widths are given relative to a measured text, so the table does not rest on particular glyph
// advances; -20 is one pixel less than that text needs. For "aa aaaa-bb" the line is a pixel too
// narrow for "aa aaaa-". SWF 7 then breaks between "aaaa" and the hyphen, while SWF 8 has to go
// back to the space.
TEST(HtmlLayout, WordWrapTable) {
    struct Case {
        const char* text;
        uint8_t version;
        int32_t width_delta;  // added to the measured width of `measure`
        const char* measure;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // One pixel narrower than the whole text: breaks after the space.
        {"aaa bbb", 8, -20, "aaa bbb", {"aaa ", "bbb"}},
        {"aaa bbb", 8, 0, "aaa bbb", {"aaa bbb"}},
        // SWF 7 may break before a hyphen, SWF 8 only after it.
        {"aa aaaa-bb", 7, -20, "aa aaaa-", {"aa aaaa", "-bb"}},
        {"aa aaaa-bb", 8, -20, "aa aaaa-", {"aa ", "aaaa-bb"}},
        // A word wider than the line: SWF 8 breaks it after what fits.
        {"wwwwwwww", 8, 0, "www", {"www", "www", "ww"}},
        // SWF 7 keeps it whole when at most one unit fits.
        {"wwwwwwww", 7, -20, "w", {"wwwwwwww"}},
    };
    with_context([&](TestContext& ctx) {
        for (const auto& c : cases) {
            auto s = spans_of(c.text);
            auto m = spans_of(c.measure);
            // The measuring pass does not wrap and starts at x 0, so the right edge of its first
            // box is the text's width. It uses the version of the case, as the real pass does.
            const int32_t measured = lower_from_text_spans_known_width(m, ctx, params(c.version), 100000)
                                         .lines[0]
                                         .boxes[0]
                                         .bounds.x_max;
            auto r =
                lower_from_text_spans_known_width(s, ctx, params(c.version, true), measured + c.width_delta);
            std::vector<std::string> got;
            for (const auto& line : r.lines) {
                std::string t;
                // A line may be split into several boxes, so their texts are joined before the
                // comparison.
                for (const auto& b : line.boxes) t += box_text(s, b);
                got.push_back(t);
            }
            EXPECT_EQ(got, c.lines) << c.text << " v" << int(c.version) << " " << c.width_delta;
        }
    });
}

// Both versions end the box at the right edge of 4000, and the difference shows in where it
// starts. SWF 8 measures "ab" alone, while SWF 7 counts the two spaces as well and so starts
// further left.
TEST(HtmlLayout, RightAlignIgnoresTrailingSpacesFromSwf8) {
    with_context([](TestContext& ctx) {
        TextSpan span = base_span();
        span.align = TextAlign::Right;
        auto s = spans_of("ab  ", span);
        auto r8 = lower_from_text_spans_known_width(s, ctx, params(8), 4000);
        auto r7 = lower_from_text_spans_known_width(s, ctx, params(7), 4000);
        EXPECT_EQ(r8.lines[0].boxes[0].bounds.x_min, 4000 - oracle_width("ab", 400));
        EXPECT_EQ(r8.lines[0].boxes[0].bounds.x_max, 4000);
        EXPECT_EQ(r7.lines[0].boxes[0].bounds.x_min, 4000 - oracle_width("ab  ", 400));
        EXPECT_EQ(r7.lines[0].boxes[0].bounds.x_max, 4000);
    });
}

TEST(HtmlLayout, CenterAndJustify) {
    with_context([](TestContext& ctx) {
        TextSpan span = base_span();
        span.align = TextAlign::Center;
        auto s = spans_of("ab", span);
        auto r = lower_from_text_spans_known_width(s, ctx, params(), 4000);
        const int32_t w = oracle_width("ab", 400);
        // The halved remainder is cut to a whole twip.
        EXPECT_EQ(r.lines[0].boxes[0].bounds.x_min, (4000 - w) / 2);

        span.align = TextAlign::Justify;
        auto j = spans_of("aa bb cc dd", span);
        // 40 twips of slack let "aa bb cc" fit but not "dd", so the first line has two gaps to
        // stretch and the last word wraps. The slack is two whole pixels, one for each gap, so it
        // divides evenly.
        const int32_t width = oracle_width("aa bb cc", 400) + 40;
        auto jr = lower_from_text_spans_known_width(j, ctx, params(10, true), width);
        ASSERT_EQ(jr.lines.size(), 2u);
        const auto& boxes = jr.lines[0].boxes;
        // Justifying puts each word of the line in a box of its own; without this count the gaps
        // below would index past the end.
        ASSERT_EQ(boxes.size(), 3u);
        // Equal extra space between the word boxes; the last line stays left.
        const int32_t gap1 = boxes[1].bounds.x_min - boxes[0].bounds.x_max;
        const int32_t gap2 = boxes[2].bounds.x_min - boxes[1].bounds.x_max;
        EXPECT_EQ(gap1, gap2);
        EXPECT_GT(gap1, 0);
        EXPECT_EQ(jr.lines[1].boxes[0].bounds.x_min, 0);
    });
}

// A tab closes the box it is in, and the text after it starts a new box at the stop. That is why
// the tests read the left edge of the box that holds "x".
TEST(HtmlLayout, TabStops) {
    with_context([](TestContext& ctx) {
        // Size 12: stops every 648 twips.
        auto s = spans_of("\tx", base_span(12.0));
        auto r = lower_from_text_spans_known_width(s, ctx, params(), 100000);
        ASSERT_EQ(r.lines[0].boxes.size(), 2u);
        EXPECT_EQ(r.lines[0].boxes[1].bounds.x_min, 648);
        // Stops [10, 50] px: from 0 to 200 twips, from 300 twips to 1000.
        TextSpan span = base_span(12.0);
        span.tab_stops = {10.0, 50.0};
        auto t = spans_of("\t\tx", span);
        auto tr = lower_from_text_spans_known_width(t, ctx, params(), 100000);
        // The two tabs use up the two stops in turn: the first goes to 10 px, the second on to 50
        // px, which is 1000 twips.
        EXPECT_EQ(tr.lines[0].boxes.back().bounds.x_min, 1000);
        // A size too small for a tab interval leaves x unchanged.
        auto z = spans_of("\tx", base_span(0.001));
        auto zr = lower_from_text_spans_known_width(z, ctx, params(), 100000);
        EXPECT_EQ(zr.lines[0].boxes.back().bounds.x_min, zr.lines[0].boxes[0].bounds.x_max);
    });
}

TEST(HtmlLayout, BulletedParagraph) {
    with_context([](TestContext& ctx) {
        TextSpan span = base_span();
        span.bullet = true;
        auto s = spans_of("aaa bbb ccc", span);
        // 720 is where the text of a bulleted paragraph starts. The 10 spare twips let "aaa bbb"
        // fit and push "ccc" to a second line.
        const int32_t width = 720 + oracle_width("aaa bbb", 400) + 10;
        auto r = lower_from_text_spans_known_width(s, ctx, params(10, true), width);
        ASSERT_EQ(r.lines.size(), 2u);
        const auto& first = r.lines[0].boxes;
        // The bullet is the last box of its line although it stands to the left of the text, so
        // boxes are not sorted by x.
        ASSERT_EQ(first.back().content.kind, LayoutContent::Kind::Bullet);
        EXPECT_EQ(first.back().bounds.x_min, 360);
        EXPECT_EQ(first.front().bounds.x_min, 720);
        // A wrapped line keeps the indent of the paragraph but gets no bullet, as the loop below
        // checks.
        EXPECT_EQ(r.lines[1].boxes.front().bounds.x_min, 720);
        for (const auto& b : r.lines[1].boxes) EXPECT_NE(b.content.kind, LayoutContent::Kind::Bullet);
    });
}

// Heights are measured on the device grid and scaled back to twips. Each line top is rounded from
// the exact running total, not from the rounded top before it, so the error does not grow down the
// field.
TEST(HtmlLayout, WindowsLineHeightsSnapToDevicePixels) {
    with_context([](TestContext& ctx) {
        auto s = spans_of("a\rb\rc\rd");
        LayoutParams p = params();
        p.device_scale = font::DeviceScale{1.5f, 1.5f};
        auto r = lower_from_text_spans_known_width(s, ctx, p, 100000);
        ASSERT_TRUE(r.uses_windows_metrics);
        ASSERT_EQ(r.lines.size(), 4u);
        // A font Windows does not ship measures as Times New Roman: 20 px at 1.5 is 30 device px.
        const auto [a, b] = font::windows_face(1, false, false).ascent_descent(600);
        // h stays unrounded. With a + b of 680 it would be 453.33, and the tops 453, 907 and 1360;
        // adding up a rounded 453 would put the third at 1359.
        const double h = (a + b) / 1.5;
        for (size_t k = 1; k < 4; ++k) EXPECT_EQ(r.lines[k].y, static_cast<int32_t>(std::round(k * h))) << k;
        EXPECT_EQ(r.lines[0].ascent, static_cast<int32_t>(std::round(a / 1.5)));
    });
}

// Positions count from the start of the text: a is 0, b is 1, the tab 2 and c 3. Position 4 lies
// past the last character and gives no bounds.
TEST(HtmlLayout, CharXBounds) {
    with_context([](TestContext& ctx) {
        auto s = spans_of("ab\tc");
        auto r = lower_from_text_spans_known_width(s, ctx, params(), 100000);
        const auto& line = r.lines[0];
        const int32_t a = oracle_width("a", 400);
        EXPECT_EQ(line.char_x_bounds(0), (std::pair<int32_t, int32_t>{0, a}));
        // The tab is the first box's last character: it reaches the next box.
        const auto tab = line.char_x_bounds(2);
        // Must be fatal, because the next line reads through the optional.
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->second, line.boxes[1].bounds.x_min);
        EXPECT_FALSE(line.char_x_bounds(4));
    });
}

// A font name may be a list. When its first name matches nothing the next is tried, here the
// generic "_serif"; a lone unknown name ends at the sans default. The glyphs and the line height
// can come from different fonts, as the Arial case shows.
TEST(HtmlLayout, UnknownFontsFallBackToTheGenericKind) {
    with_context([](TestContext& ctx) {
        TextSpan span = base_span();
        span.font = WString::from_utf8("No Such Font, _serif");
        auto s = spans_of("x", span);
        auto r = lower_from_text_spans_known_width(s, ctx, params(), 100000);
        EXPECT_EQ(r.lines[0].boxes[0].content.font.main_font().descriptor().name.to_utf8(), "DejaVu Serif");
        span.font = WString::from_utf8("Unknown");
        auto u = spans_of("x", span);
        auto ur = lower_from_text_spans_known_width(u, ctx, params(), 100000);
        EXPECT_EQ(ur.lines[0].boxes[0].content.font.main_font().descriptor().name.to_utf8(), "DejaVu Sans");
        // Arial's Windows metrics decide the line height.
        span.font = WString::from_utf8("Arial");
        auto ar = lower_from_text_spans_known_width(spans_of("x", span), ctx, params(), 100000);
        EXPECT_TRUE(ar.uses_windows_metrics);
        // Face 0 is Arial in this table; the snapping test above reads face 1, the one for unknown
        // names.
        EXPECT_EQ(ar.lines[0].ascent, font::windows_face(0, false, false).ascent_descent(400).first);
    });
}

// Runs of text, each in its span's format; new text takes the first one's.
FormatSpans runs_of(const std::vector<std::pair<std::string, TextSpan>>& runs) {
    // The list must not be empty, since the default format is taken from its first run. Span
    // lengths are set here from the converted text, so whatever length a run's span came with is
    // replaced.
    WString text;
    std::vector<TextSpan> spans;
    for (const auto& [t, span] : runs) {
        const WString w = WString::from_utf8(t);
        text.push_str(w);
        TextSpan s = span;
        s.length = w.len();
        spans.push_back(std::move(s));
    }
    FormatSpans out(std::move(text), std::move(spans), runs.front().second.get_text_format());
    out.normalize();
    return out;
}

// An edit laid out from where it starts gives the layout of the whole text, and
// keeps the lines of the paragraphs before it.
TEST(HtmlLayout, ResumedLayoutEqualsAWholeLayoutOverEdits) {
    // The formats differ in what a resumed layout has to restore at the start of a paragraph: size
    // and leading, alignment, justification, bullets and tab stops.
    TextSpan big = base_span(30.0);
    big.leading = 3.0;
    TextSpan right = base_span();
    right.align = TextAlign::Right;
    right.size = 14.0;
    TextSpan justify = base_span();
    justify.align = TextAlign::Justify;
    TextSpan bullet = base_span();
    bullet.bullet = true;
    TextSpan tabs = base_span();
    tabs.tab_stops = {40.0, 90.0};
    const TextSpan plain = base_span();
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, TextSpan>> runs;
        // The edit replaces units from up to but not including to, counted in the text before the
        // edit. Equal values make a plain insertion.
        size_t from, to;
        const char* insert;
        bool wrap;
        float device_scale;
        std::optional<size_t> restart;  // the line the layout resumes at; none: a whole layout
    };
    const std::vector<Case> cases = {
        {"typing in the third paragraph", {{"one\rtwo\rthree", plain}}, 10, 10, "X", false, 1.0f, 2},
        {"typing at a paragraph start", {{"one\rtwo\rthree", plain}}, 4, 4, "X", false, 1.0f, 1},
        {"typing in the first paragraph", {{"one\rtwo\rthree", plain}}, 1, 1, "X", false, 1.0f, std::nullopt},
        {"deleting a line break", {{"one\rtwo\rthree", plain}}, 7, 8, "", false, 1.0f, 1},
        {"deleting the first line break", {{"one\rtwo\rthree", plain}}, 3, 4, "", false, 1.0f, std::nullopt},
        {"a new line break", {{"one\rtwo\rthree", plain}}, 5, 5, "\r", false, 1.0f, 1},
        {"a paragraph removed", {{"one\rtwo\rthree\rfour", plain}}, 4, 14, "", false, 1.0f, 1},
        {"typing after a closing break", {{"ab\r", plain}}, 3, 3, "c", false, 1.0f, 1},
        {"a closing break", {{"ab\rcd", plain}}, 5, 5, "\n", false, 1.0f, 1},
        {"the end of the text removed", {{"ab\rcd\ref", plain}}, 5, 8, "", false, 1.0f, 1},
        {"wrapped paragraphs",
         {{words + "\r" + words + "\r" + words, plain}},
         2 * words.size() + 10,
         2 * words.size() + 10,
         "inserted words ",
         true,
         1.0f,
         std::nullopt},
        {"a run starting at the paragraph", {{"aa\r", plain}, {"bb\rcc", big}}, 3, 3, "Q", false, 1.0f, 1},
        {"a run holding the break", {{"aa\r", plain}, {"bb\rcc\rdd", big}}, 7, 7, "Q", false, 1.0f, 2},
        // The break comes inside a run that did not start the line before: the new
        // line keeps the line's run (right-aligned, 14 px) as a whole layout does.
        {"the run of the line before", {{"left ", right}, {"x\ry\rz", big}}, 10, 10, "zz", false, 1.0f, 2},
        {"justified",
         {{words + "\r" + words, justify}},
         words.size() + 3,
         words.size() + 3,
         " more",
         true,
         1.0f,
         std::nullopt},
        {"bullets", {{"first item\rsecond item\rthird item", bullet}}, 14, 14, "ary", true, 1.0f, 1},
        {"tab stops", {{"a\tb\rc\td\re\tf", tabs}}, 9, 9, "\tg", false, 1.0f, 2},
        // Windows line heights snap with a carry that runs across the kept lines.
        {"snapped line heights", {{"a\rb\rc\rd\re", plain}}, 7, 7, "x", false, 1.5f, 3},
        {"snapped, a run change", {{"a\rb\r", plain}, {"c\rd\re", big}}, 6, 6, "x", false, 1.5f, 3},
    };
    with_context([&](TestContext& ctx) {
        for (const Case& c : cases) {
            // Editable fields count a closing empty line in their size, so the totals have to
            // agree in both modes.
            for (const bool editable : {false, true}) {
                const std::string what = std::string(c.name) + (editable ? " (editable)" : "");
                FormatSpans spans = runs_of(c.runs);
                LayoutParams p = params(10, c.wrap, editable);
                p.device_scale = font::DeviceScale{c.device_scale, c.device_scale};
                // 5000 twips are narrow enough to wrap the long paragraphs; without wrapping the
                // width is just made ample.
                const int32_t width = c.wrap ? 5000 : 100000;
                LayoutResult before = lower_from_text_spans_known_width(spans, ctx, p, width);
                // Copied now because before is later handed to the resumed layout as a modifiable
                // object, and the old lines are still needed after that call.
                std::vector<LayoutLine> old_lines = before.lines;
                const WString insert = WString::from_utf8(c.insert);
                spans.replace_text(c.from, c.to, insert);
                // The reference layout is made after the edit with the same parameters and width,
                // so any difference must come from resuming.
                const LayoutResult whole = lower_from_text_spans_known_width(spans, ctx, p, width);

                // Takes the layout from before the edit together with the text from after it; the
                // position is where the edit starts, which is the same in both.
                std::optional<size_t> restart = find_restart_line(before, spans.displayed_text(), c.from);
                // The wrapped cases resume at the first line of their paragraph.
                std::optional<size_t> expected = c.restart;
                // How many lines the wrapped paragraphs fill depends on the font, so the table
                // leaves the number open and it is worked out here from the old lines.
                if (c.wrap && !expected) {
                    for (size_t i = old_lines.size(); i-- > 1;) {
                        const size_t s = old_lines[i].start;
                        // Old line starts can be looked up in the edited text because s is at or
                        // before the edit, and nothing ahead of the edit has moved.
                        if (s <= c.from && (spans.text().as_wstr().unit(s - 1) == '\r')) {
                            expected = i;
                            break;
                        }
                    }
                    ASSERT_TRUE(expected) << what;
                    // Guards the test itself: if the earlier paragraphs did not wrap, no kept
                    // paragraph would span several lines and the case would prove little.
                    ASSERT_GT(*expected, 1u) << what << ": the paragraphs before span several lines";
                }
                EXPECT_EQ(restart, expected) << what;
                auto resumed = lower_from_text_spans_resumed(spans, ctx, p, width, before, c.from);
                // After this check both are set or both are empty, so the reads through resumed
                // and expected below hold once the empty case has been skipped.
                ASSERT_EQ(resumed.has_value(), expected.has_value()) << what;
                if (!resumed) continue;
                expect_same_layout(*resumed, whole, what);
                // The kept lines are the old ones, fonts and all.
                for (size_t i = 0; i < *expected; ++i) {
                    ASSERT_FALSE(resumed->lines[i].boxes.empty());
                    // Equal values would not show that a line was kept, since a new layout gives
                    // the same ones. The identity of the font object does.
                    EXPECT_EQ(resumed->lines[i].boxes[0].content.font.data(),
                              old_lines[i].boxes[0].content.font.data())
                        << what << ", line " << i;
                }
                // The reverse check: the first line after the kept ones must hold a newly made
                // font, so it was laid out again and not carried over.
                if (*expected < resumed->lines.size()) {
                    EXPECT_NE(resumed->lines[*expected].boxes[0].content.font.data(),
                              old_lines[*expected].boxes[0].content.font.data())
                        << what;
                }
            }
        }
    });
}

}  // namespace
}  // namespace vindle::html
