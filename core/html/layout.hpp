#pragma once
// Text layout: formatted text (FormatSpans) into lines of positioned boxes. Each
// run's font is resolved into a FontSet (embedded fonts by name, else device
// fonts with the generic names and fallbacks), lines break at newlines and, with
// word wrap, at break opportunities; tab stops, margins, indents, bullets,
// alignment and justification apply, and lines stack by ascent, descent and
// leading. All coordinates are twips from the top left of the text area.
//
//     LibraryLayoutContext ctx(mc, library, ui);
//     LayoutResult r = lower_from_text_spans_known_width(spans, ctx, params, 60 * 20);
//     for (const LayoutLine& line : r.lines) ...

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/backend/ui.hpp"
#include "core/font/device_fonts.hpp"
#include "core/font/font.hpp"
#include "core/font/windows_metrics.hpp"
#include "core/html/text_format.hpp"
#include "swf/types.hpp"

namespace vindle {
class Library;
}

namespace vindle::html {

using font::DefaultFont;
using font::DeviceScale;
using font::EvalParameters;
using font::Font;
using font::FontSet;

// Bounds in twips.
using TwipsBounds = swf::Rectangle<int32_t>;

// What layout needs of the player.
class LayoutContext {
public:
    virtual ~LayoutContext() = default;
    virtual gc::Mutation& gc() = 0;
    virtual std::optional<Font> get_embedded_font_by_name(WStr name, FontType font_type, bool bold,
                                                          bool italic, const common::SwfMovie* movie) = 0;
    virtual std::vector<Font> default_font(DefaultFont kind, bool bold, bool italic) = 0;
    virtual std::vector<Font> get_or_sort_device_fonts(WStr name, bool bold, bool italic) = 0;
    // The host's device fonts behave as on Windows and it has exactly this font.
    virtual bool installed_as_on_windows(WStr name, bool bold, bool italic) = 0;
    virtual std::pair<float, float> stage_scale() = 0;
};

// A layout context over the player's library and UI backend.
class LibraryLayoutContext final : public LayoutContext {
public:
    LibraryLayoutContext(gc::Mutation& mc, Library& library, UiBackend& ui,
                         std::pair<float, float> scale = {1.0f, 1.0f})
        : mc_(mc), library_(library), ui_(ui), scale_(scale) {}
    gc::Mutation& gc() override { return mc_; }
    std::optional<Font> get_embedded_font_by_name(WStr name, FontType font_type, bool bold, bool italic,
                                                  const common::SwfMovie* movie) override;
    std::vector<Font> default_font(DefaultFont kind, bool bold, bool italic) override;
    std::vector<Font> get_or_sort_device_fonts(WStr name, bool bold, bool italic) override;
    bool installed_as_on_windows(WStr name, bool bold, bool italic) override;
    std::pair<float, float> stage_scale() override { return scale_; }

private:
    gc::Mutation& mc_;
    Library& library_;
    UiBackend& ui_;
    std::pair<float, float> scale_;
};

struct LayoutParams {
    DeviceScale device_scale;
    const common::SwfMovie* movie = nullptr;
    uint8_t swf_version = 10;  // of the field's movie
    FontType font_type = FontType::Device;
    bool is_editable = false;
    bool is_word_wrap = false;
    bool precise = false;
};

struct LayoutContent {
    enum class Kind : uint8_t { Text, Bullet, Drawing };
    Kind kind = Kind::Text;
    TextFormat text_format;
    std::vector<int32_t> glyph_ends;  // Text: pen position after each character, from x_min
    EvalParameters params;
    FontSet font;
    size_t start = 0;  // Text
    size_t end = 0;    // Text
    bool underline = false;
    size_t position = 0;  // Bullet, Drawing
    // Drawing: what the box shows, its origin at the box's top left corner. Layout
    // makes no such box; whoever places one owns the drawing with the layout.
    std::shared_ptr<Drawing> drawing;
};

struct LayoutBox {
    TwipsBounds bounds{};
    LayoutContent content;
    bool is_line_end = false;
};

struct LayoutLine {
    std::vector<LayoutBox> boxes;
    size_t index = 0;
    TwipsBounds bounds{};
    size_t start = 0;
    size_t end = 0;
    size_t span_start = 0;
    bool counts_for_size = false;
    TwipsBounds extent{};
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    int32_t y = 0;
    // What a layout resumed after this line continues from: the carry of the
    // Windows line-height rounding, and whether this line or an earlier one used
    // Windows metrics.
    double carry = 0.0;
    bool uses_windows_metrics = false;

    // The left and right edge of the character at `position`, when a text box
    // of this line holds it.
    std::optional<std::pair<int32_t, int32_t>> char_x_bounds(size_t position) const;
};

struct LayoutResult {
    std::vector<LayoutLine> lines;
    TwipsBounds bounds{};
    std::pair<int32_t, int32_t> size{0, 0};
    bool uses_windows_metrics = false;
};

LayoutResult lower_from_text_spans_known_width(const FormatSpans& spans, LayoutContext& context,
                                               const LayoutParams& params, int32_t width);

// The line a layout can resume at after an edit at `from` of `text`: the last
// line of `previous` that starts a paragraph (after a line feed or carriage
// return) at or before `from`; none when only the first line qualifies.
std::optional<size_t> find_restart_line(const LayoutResult& previous, WStr text, size_t from);

// Lays out again after the text changed from `from` on, keeping the lines of
// `previous` before the paragraph holding `from`. `previous` must be a layout of
// the same text and runs before `from`, with the same parameters and width. The
// result equals a whole layout of `spans`; none (and `previous` untouched) when
// no line can be kept or the run of the last kept line is gone. On success the
// kept lines are moved out of `previous`, which is then left for discarding.
std::optional<LayoutResult> lower_from_text_spans_resumed(const FormatSpans& spans, LayoutContext& context,
                                                          const LayoutParams& params, int32_t width,
                                                          LayoutResult& previous, size_t from);

class LayoutBuilder {
public:
    LayoutBuilder(LayoutContext& context, const LayoutParams& params, WStr text, int32_t width);

    // Lays out text[start, end) of the span whose own text starts at `span_start`.
    void lay_out_span(size_t start, size_t end, const TextSpan& span, size_t span_start, bool resume);
    LayoutResult end_layout(const FormatSpans& spans);
    // Primes a fresh builder with the lines kept before a paragraph start, as a
    // whole layout stands just after the line break that ends `kept`: the next
    // line at height `y` is governed by `line_span` (which starts at
    // `line_span_start`). Continue with `lay_out_span` with the resume flag.
    void resume(std::vector<LayoutLine> kept, int32_t y, const TextSpan& line_span, size_t line_span_start);

    void append_text(size_t start, size_t end, const TextSpan& span);
    void append_text_fragment(size_t start, size_t end, const TextSpan& span);
    void fixup_line(bool is_final, bool ends_paragraph, size_t end, const TextSpan& span);
    void after_newline(double leading);
    FontSet resolve_font(const TextSpan& span);

private:
    void wrap(size_t start, size_t end, const TextSpan& span);
    void new_line(const TextSpan& span, bool first_line);
    int32_t margin(const TextSpan& span) const;
    void tab();
    EvalParameters params_for(const TextSpan& span) const;

    LayoutContext& context_;
    const common::SwfMovie* movie_;
    uint8_t swf_version_;
    WStr text_;
    DeviceScale device_scale_;
    FontType font_type_;
    bool is_editable_, is_word_wrap_, precise_;
    int32_t width_;

    std::vector<LayoutLine> lines_;
    std::vector<LayoutBox> boxes_;
    TextSpan current_line_span_;
    int32_t cursor_x_ = 0;
    int32_t cursor_y_ = 0;
    std::optional<FontSet> font_;
    double carry_ = 0.0;
    size_t line_index_ = 0;
    size_t line_span_start_ = 0;
    std::optional<TwipsBounds> text_bounds_;
    std::optional<TwipsBounds> extent_;
    int32_t max_size_ = 0, line_ascent_ = 0, line_descent_ = 0, line_leading_ = 0;
    bool uses_windows_metrics_ = false;
    bool first_line_ = true;
    bool has_line_break_ = false;
};

}  // namespace vindle::html
