// Layout of a 10,000-character text in several formats (plain, bold, italic,
// larger), word-wrapped at 400 pixels, kerned, in DejaVu Sans.
//
// Anchor: Pango (FreeType back end, 72 dpi so that points are pixels) laying out
// the same text as markup of the same formats, font and width, up to its extents.
// ours / anchor is the cost of our layout against a general shaping layout engine.

#include <benchmark/benchmark.h>

#include <pango/pangoft2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/font/device_fonts.hpp"
#include "core/html/layout.hpp"
#include "core/tests/font/test_util.hpp"
#include "gc/gc.hpp"

namespace vindle::html {
namespace {

// Ours takes this as twips (times 20), Pango in its own units (times PANGO_SCALE).
constexpr int WIDTH_PX = 400;

// A stretch of text in a single format, turned into one TextSpan for our layout and one markup
// span for Pango.
struct Run {
    std::string text;
    bool bold = false;
    bool italic = false;
    int size = 12;
};

// The shared source of both texts, built once. All of it is ASCII, so bytes, characters and UTF-16
// units count the same.
const std::vector<Run>& runs() {
    static const std::vector<Run> r = [] {
        const char* words[] = {"Lorem",      "ipsum",   "dolor",  "sit",  "amet,", "consectetur",
                               "adipiscing", "elit.",   "AVATAR", "Wave", "To",    "Type",
                               "yoyo",       "kerning", "VA",     "LT",   "quick", "brown"};
        std::vector<Run> out;
        size_t total = 0, w = 0;
        for (int i = 0; total < 10000; ++i) {
            Run run;
            // Formats repeat every four runs: run 4 is plain, 5 bold, 6 italic and 7 larger.
            run.bold = i % 4 == 1;
            run.italic = i % 4 == 2;
            run.size = i % 4 == 3 ? 16 : 12;
            for (int k = 0; k < 9; ++k) {
                // w runs on across runs, so with 18 words and nine to a run, even runs start at
                // "Lorem" and odd ones at "Wave".
                run.text += words[w++ % std::size(words)];
                run.text += ' ';
            }
            // Keeps total from passing 10,000, where the loop ends. Runs alternate between 64 and
            // 44 bytes, so 92 pairs make 9,936 and one more run of 64 reaches 10,000 exactly, 185
            // runs in all.
            if (total + run.text.size() > 10000) run.text.resize(10000 - total);
            total += run.text.size();
            out.push_back(std::move(run));
        }
        return out;
    }();
    return r;
}

// The arena needs a root object; this one holds no references, so there is nothing to trace.
struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// Answers the layout's font questions from device fonts alone: embedded look-ups find nothing, and
// the stage scale is 1.
class BenchContext final : public LayoutContext {
public:
    explicit BenchContext(gc::Mutation& mc) : mc_(mc) {
        fonts_.set_default_font(DefaultFont::Sans, {"DejaVu Sans"});
    }
    gc::Mutation& gc() override { return mc_; }
    std::optional<Font> get_embedded_font_by_name(WStr, FontType, bool, bool,
                                                  const common::SwfMovie*) override {
        return std::nullopt;
    }
    std::vector<Font> default_font(DefaultFont k, bool b, bool i) override {
        return fonts_.default_font(k, b, i, ui_, mc_);
    }
    std::vector<Font> get_or_sort_device_fonts(WStr n, bool b, bool i) override {
        return fonts_.get_or_sort_device_fonts(n, b, i, ui_, mc_);
    }
    bool installed_as_on_windows(WStr, bool, bool) override { return false; }
    std::pair<float, float> stage_scale() override { return {1.0f, 1.0f}; }

private:
    // A reference, so the context must not outlive the mutate call it was made in.
    gc::Mutation& mc_;
    font_testing::FontFilesUi ui_;
    font::DeviceFonts fonts_;
};

// The runs as formatted text; with `paragraphs`, every 40th space is a line break.
FormatSpans formatted(bool paragraphs) {
    WString text;
    std::vector<TextSpan> spans;
    for (const Run& r : runs()) {
        TextSpan s;
        s.font = WString::from_utf8("DejaVu Sans");
        s.size = r.size;
        s.bold = r.bold;
        s.italic = r.italic;
        s.kerning = true;
        const WString t = WString::from_utf8(r.text);
        // Counted in units of the converted string, so that the span lengths add up to the length
        // of the text.
        s.length = t.len();
        text.push_str(t);
        spans.push_back(std::move(s));
    }
    if (paragraphs) {
        size_t spaces = 0;
        WString with_breaks;
        for (size_t i = 0; i < text.len(); ++i) {
            const uint16_t u = text.as_wstr().unit(i);
            // Only spaces advance the counter, and one unit replaces one unit, so the span lengths
            // still fit. The 1,665 spaces give 41 breaks.
            with_breaks.push(u == ' ' && ++spaces % 40 == 0 ? uint16_t{'\r'} : u);
        }
        text = std::move(with_breaks);
    }
    return FormatSpans(std::move(text), std::move(spans), TextFormat{});
}

// Runs f(context, params) in an arena: device fonts, word wrap.
template <class F>
void with_layout(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        BenchContext ctx(mc);
        LayoutParams p;
        p.is_word_wrap = true;
        p.font_type = FontType::Device;
        f(ctx, p);
    });
}

void layout_10k_ours(benchmark::State& state) {
    const FormatSpans fs = formatted(false);
    // The timed loop runs inside with_layout(), so one context with its fonts serves all
    // iterations, as the one font map does in the anchor.
    with_layout([&](BenchContext& ctx, const LayoutParams& p) {
        size_t lines = 0;
        for (auto _ : state) {
            const LayoutResult r = lower_from_text_spans_known_width(fs, ctx, p, WIDTH_PX * 20);
            lines = r.lines.size();
            benchmark::DoNotOptimize(r.size);
        }
        state.counters["lines"] = static_cast<double>(lines);
    });
}
BENCHMARK(layout_10k_ours)->Unit(benchmark::kMillisecond);

void layout_10k_anchor(benchmark::State& state) {
    std::string markup;
    for (const Run& r : runs()) {
        // Pango markup takes sizes in 1/1024 of a point, so 12 is written as 12288.
        markup += "<span size=\"" + std::to_string(r.size * PANGO_SCALE) + "\"";
        if (r.bold) markup += " weight=\"bold\"";
        if (r.italic) markup += " style=\"italic\"";
        // The text goes in unescaped, which works while no word contains "<" or "&".
        markup += ">" + r.text + "</span>";
    }
    PangoFontMap* map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans 12");
    int lines = 0;
    for (auto _ : state) {
        // Made anew each time because a PangoLayout keeps its computed lines, and reusing it would
        // time little more than a look-up.
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_width(layout, WIDTH_PX * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_markup(layout, markup.data(), static_cast<int>(markup.size()));
        PangoRectangle ink, logical;
        // Pango lays out lazily, so asking for the extents is what makes it break and measure the
        // lines.
        pango_layout_get_extents(layout, &ink, &logical);
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(logical.height);
        g_object_unref(layout);
    }
    state.counters["lines"] = lines;
    pango_font_description_free(desc);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(layout_10k_anchor)->Unit(benchmark::kMillisecond);

// Typing one character into the last of about 35 paragraphs of the same text:
// laid out again from that paragraph (ours) against a whole layout of the edited
// text (anchor). ours / anchor is what the kept lines save.
void edit_in_last_paragraph(benchmark::State& state, bool resumed) {
    FormatSpans fs = formatted(true);
    with_layout([&](BenchContext& ctx, const LayoutParams& p) {
        // Must be made before the edit below: it is the earlier result that the resumed layout
        // starts from.
        const LayoutResult before = lower_from_text_spans_known_width(fs, ctx, p, WIDTH_PX * 20);
        // The last paragraph still has 25 spaces after the final break, so 20 units from the end
        // lies within it.
        const size_t at = fs.text().len() - 20;
        // The range is empty, so this inserts without removing anything.
        fs.replace_text(at, at, WString::from_utf8("x"));
        size_t lines = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // Each iteration gets its own copy, made with the clock stopped, so it starts from the
            // same unedited lines whatever the resumed layout does with them.
            LayoutResult previous = before;
            state.ResumeTiming();
            std::optional<LayoutResult> r;
            if (resumed)
                r = lower_from_text_spans_resumed(fs, ctx, p, WIDTH_PX * 20, previous, at);
            else
                r = lower_from_text_spans_known_width(fs, ctx, p, WIDTH_PX * 20);
            // Only the resumed call can come back empty, when it has no line to keep. The loop
            // must be left by hand, as SkipWithError() does not end it.
            if (!r) {
                state.SkipWithError("no line kept");
                break;
            }
            lines = r->lines.size();
            benchmark::DoNotOptimize(r->size);
        }
        state.counters["lines"] = static_cast<double>(lines);
    });
}
void layout_edit_ours(benchmark::State& state) { edit_in_last_paragraph(state, true); }
void layout_edit_anchor(benchmark::State& state) { edit_in_last_paragraph(state, false); }
BENCHMARK(layout_edit_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(layout_edit_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vindle::html
