/*
 * Breaks formatted text into positioned lines, measured in twips. For each run
 * LayoutBuilder::lay_out_span resolves a font, cuts the text at tabs and line breaks and appends
 * boxes to the current line, through wrap when wrapping is on. Boxes are first placed relative to
 * the line's left margin and baseline; fixup_line then moves them to their final place, stores the
 * line and empties the box list. end_layout must come last, as it closes the final line. After an
 * edit, lower_from_text_spans_resumed can keep the lines before a paragraph start and run the
 * builder from there.
 */
#include "core/html/layout.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/library.hpp"
#include "wstr/ops.hpp"

namespace vindle::html {

namespace {

constexpr std::string_view LAYOUT_LOG_TARGET = "vindle_core::html::layout";

// Pixels to twips, 20 to the pixel: 12.5 becomes 250.
int32_t tw(double pixels) { return saturating_i32(pixels * 20.0); }

bool is_space(uint16_t u) { return u == ' '; }
bool is_white(uint16_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r'; }

// An empty `a` means no area yet, so the first box sets the bounds and the origin is not drawn in.
TwipsBounds unite(const std::optional<TwipsBounds>& a, const TwipsBounds& b) {
    if (!a) return b;
    return TwipsBounds{std::min(a->x_min, b.x_min), std::max(a->x_max, b.x_max), std::min(a->y_min, b.y_min),
                       std::max(a->y_max, b.y_max)};
}

int32_t round_half_away(double v) { return saturating_i32(std::round(v)); }

// ideographic_allows refuses a break after these marks, so they are not left at the end of a line.
bool is_opening_mark(char32_t c) {
    switch (c) {
        case '(':
        case '[':
        case '{':
        case 0x2045:
        case 0x3008:
        case 0x300A:
        case 0x300C:
        case 0x300E:
        case 0x3010:
        case 0x3016:
        case 0x301A:
        case 0x301D:
        case 0xFD3E:
        case 0xFE35:
        case 0xFE3B:
        case 0xFE41:
        case 0xFE43:
        case 0xFE59:
        case 0xFF08:
        case 0xFF3B:
        case 0xFF5B: return true;
        default: return false;
    }
}

// ideographic_allows refuses a break before these marks. A space in front still allows one, as
// break_allowed tests that first.
bool is_closing_mark(char32_t c) {
    switch (c) {
        case '!':
        case ')':
        case ',':
        case '.':
        case ':':
        case ';':
        case '?':
        case ']':
        case '}':
        case 0x2046:
        case 0x3001:
        case 0x3002:
        case 0x3009:
        case 0x300B:
        case 0x300D:
        case 0x300F:
        case 0x3011:
        case 0x3015:
        case 0x3019:
        case 0x301C:
        case 0x301F:
        case 0xFD3F:
        case 0xFE36:
        case 0xFE3A:
        case 0xFE40:
        case 0xFE42:
        case 0xFE44:
        case 0xFE5A:
        case 0xFE5E:
        case 0xFF01:
        case 0xFF09:
        case 0xFF0C:
        case 0xFF0E:
        case 0xFF1A:
        case 0xFF1B:
        case 0xFF1F:
        case 0xFF3D:
        case 0xFF5D: return true;
        default: return false;
    }
}

// At least one of the two characters must be at or above 0x2300, so this rule does not break
// between two Latin letters, while a letter followed by 0x3042 may be split from it.
bool ideographic_allows(char32_t prev, char32_t next) {
    if (prev < 0x2300 && next < 0x2300) return false;
    if (is_opening_mark(prev)) return false;
    if (is_closing_mark(next)) return false;
    return true;
}

// From version 8 no break comes before a space, so a row of spaces stays with the word before it;
// older versions also break before a hyphen. In "a  b" version 8 allows offset 3, older ones 2 and
// 3; in "a-b" version 8 allows 2, older ones 1 and 2.
bool break_allowed(char32_t prev, char32_t next, uint8_t version) {
    if (version >= 8) {
        if (next == ' ') return false;
        return prev == ' ' || prev == '-' || ideographic_allows(prev, next);
    }
    return prev == ' ' || prev == '-' || next == '-' || ideographic_allows(prev, next);
}

}  // namespace

// ---- context over the library

std::optional<Font> LibraryLayoutContext::get_embedded_font_by_name(WStr name, FontType font_type, bool bold,
                                                                    bool italic,
                                                                    const common::SwfMovie* movie) {
    return library_.get_embedded_font_by_name(name, font_type, bold, italic, movie);
}
std::vector<Font> LibraryLayoutContext::default_font(DefaultFont kind, bool bold, bool italic) {
    return library_.device_fonts.default_font(kind, bold, italic, ui_, mc_);
}
std::vector<Font> LibraryLayoutContext::get_or_sort_device_fonts(WStr name, bool bold, bool italic) {
    return library_.device_fonts.get_or_sort_device_fonts(name, bold, italic, ui_, mc_);
}
bool LibraryLayoutContext::installed_as_on_windows(WStr name, bool bold, bool italic) {
    return ui_.device_fonts_as_on_windows() &&
           library_.device_fonts.has_exact_device_font(name, bold, italic, ui_, mc_);
}

// ---- the builder

LayoutBuilder::LayoutBuilder(LayoutContext& context, const LayoutParams& params, WStr text, int32_t width)
    : context_(context),
      movie_(params.movie),
      swf_version_(params.swf_version),
      text_(text),
      device_scale_(params.device_scale),
      font_type_(params.font_type),
      is_editable_(params.is_editable),
      is_word_wrap_(params.is_word_wrap),
      precise_(params.precise),
      width_(width) {}

// Alpha is forced to 255, so the text is evaluated as opaque whatever the span's colour holds.
EvalParameters LayoutBuilder::params_for(const TextSpan& span) const {
    EvalParameters p;
    p.height = tw(span.size);
    p.letter_spacing = tw(span.letter_spacing);
    p.color = span.color;
    p.color.a = 255;
    p.kerning = span.kerning;
    p.precise = precise_;
    return p;
}

// Tries in order: an embedded font, unless the type is Device; the device fonts for each name of
// the comma-separated list; a generic kind chosen by the first name; and last an empty
// placeholder, so the caller gets a FontSet in every case.
FontSet LayoutBuilder::resolve_font(const TextSpan& span) {
    gc::Mutation& mc = context_.gc();
    const WStr name = span.font;
    const bool bold = span.bold, italic = span.italic;
    if (font_type_ != FontType::Device) {
        if (auto f = context_.get_embedded_font_by_name(name, font_type_, bold, italic, movie_)) {
            // An embedded font without glyphs does not count as found, and the device fonts are
            // tried instead.
            if (f->source_kind() != font::GlyphSourceKind::Empty) return FontSet::single(mc, *f);
        }
    }
    std::optional<font::WindowsMetrics> windows;
    if (font_type_ == FontType::Device) {
        windows = font::windows_metrics_for(name, bold, italic, device_scale_, [&](WStr n, bool b, bool i) {
            return context_.installed_as_on_windows(n, b, i);
        });
        if (windows) uses_windows_metrics_ = true;
    }
    std::string description = name.to_utf8();
    if (bold) description += ", bold";
    if (italic) description += ", italic";
    auto placeholder = [&] {
        return FontSet::single(
            mc, Font::empty(mc, font::FontDescriptor::from_parts(name, bold, italic), font_type_));
    };

    // The names of the list, trimmed when there are several.
    std::vector<WStr> names;
    {
        size_t from = 0;
        // Running one step past the last unit closes the last name, so even an empty name gives
        // one entry and names.front() below is valid. "Arial, _sans" becomes "Arial" and "_sans",
        // while a single name keeps its spaces.
        for (size_t i = 0; i <= name.len(); ++i) {
            if (i == name.len() || name.unit(i) == ',') {
                names.push_back(name.slice(from, i));
                from = i + 1;
            }
        }
        if (names.size() > 1)
            for (WStr& n : names) n = wstr::str_trim_matches(n, wstr::swf_is_whitespace);
    }
    static const std::pair<std::u16string_view, DefaultFont> GENERIC[] = {
        {u"_sans", DefaultFont::Sans},
        {u"_serif", DefaultFont::Serif},
        {u"_typewriter", DefaultFont::Typewriter},
        {u"_\u30B4\u30B7\u30C3\u30AF", DefaultFont::JapaneseGothic},
        {u"_\u7B49\u5E45", DefaultFont::JapaneseGothicMono},
        {u"_\u660E\u671D", DefaultFont::JapaneseMincho},
    };
    auto equals = [](WStr a, std::u16string_view b) {
        if (a.len() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (a.unit(i) != b[i]) return false;
        return true;
    };
    for (WStr n : names) {
        for (const auto& [generic, kind] : GENERIC) {
            if (!equals(n, generic)) continue;
            if (auto set = FontSet::from_device_fonts(mc, context_.default_font(kind, bold, italic), windows))
                return *set;
            logger(LAYOUT_LOG_TARGET)
                ->error("Known default device font not found: {}, text will be missing", description);
            // A missing generic font ends the search; later names in the list are not tried.
            return placeholder();
        }
        if (auto set =
                FontSet::from_device_fonts(mc, context_.get_or_sort_device_fonts(n, bold, italic), windows))
            return *set;
    }
    // No name gave a font: a generic kind by the first name.
    const WStr first = names.front();
    DefaultFont kind = DefaultFont::Sans;
    if (equals(first, u"Arial")) {
        kind = DefaultFont::Sans;
    } else if (equals(first, u"Courier") || equals(first, u"NSimSun") || equals(first, u"Consolas") ||
               equals(first, u"Courier New")) {
        kind = DefaultFont::Typewriter;
    } else if (equals(first, u"Times New Roman")) {
        kind = DefaultFont::Serif;
    } else {
        const WString ming = WString::from_utf8("Ming");
        const WString ming_cjk = WString::from_utf8("\xE6\x98\x8E");
        if (wstr::str_find(first, WStr(ming)) || wstr::str_find(first, WStr(ming_cjk)))
            kind = DefaultFont::JapaneseMincho;
    }
    if (auto set = FontSet::from_device_fonts(mc, context_.default_font(kind, bold, italic), windows))
        return *set;
    logger(LAYOUT_LOG_TARGET)
        ->error("Fallback font not found ({}) for: {}, text will be missing", font::to_string(kind),
                description);
    return placeholder();
}

// `span_start` is where the whole run begins; `start` can lie later when a layout resumes inside
// the run. If the line already has boxes, its metrics grow to the larger of both runs. With no
// boxes, the run takes over the line and its margins and alignment govern it.
void LayoutBuilder::lay_out_span(size_t start, size_t end, const TextSpan& span, size_t span_start,
                                 bool resume) {
    font_ = resolve_font(span);
    if (resume) {
        // A resumed line stands just after a line break, so it gets its metrics as such a line
        // does and keeps the governing span that LayoutBuilder::resume set.
        after_newline(span.leading);
    } else {
        const int32_t size = tw(span.size);
        const int32_t leading = tw(span.leading);
        const auto [ascent, descent] = font_->ascent_descent(size);
        if (!boxes_.empty()) {
            max_size_ = std::max(max_size_, size);
            line_ascent_ = std::max(line_ascent_, ascent);
            line_descent_ = std::max(line_descent_, descent);
            line_leading_ = std::max(line_leading_, leading);
        } else {
            current_line_span_ = span;
            line_span_start_ = span_start;
            max_size_ = size;
            line_ascent_ = ascent;
            line_descent_ = descent;
            line_leading_ = leading;
        }
    }
    // Pieces end just after a tab, LF or CR.
    size_t piece_start = start;
    // Going up to `end` inclusive gives a last piece even when the run ends in a delimiter.
    // "a\tb\n" is cut into "a\t", "b\n" and an empty piece, and that empty one closes the line. A
    // delimiter is acted on when the next piece begins, by looking one unit back.
    for (size_t i = start; i <= end; ++i) {
        const bool delimiter =
            i < end && (text_.unit(i) == '\t' || text_.unit(i) == '\n' || text_.unit(i) == '\r');
        if (i < end && !delimiter) continue;
        const size_t piece_end = delimiter ? i + 1 : end;
        if (piece_start > start) {
            const uint16_t prev = text_.unit(piece_start - 1);
            if (prev == '\t') {
                tab();
            } else {
                // The end passed here leaves out the break itself; the next fixup_line extends it.
                // The order matters: fixup_line may change line_descent_, the cursor advance uses
                // it, and after_newline then overwrites the metrics.
                fixup_line(false, true, piece_start - 1, span);
                cursor_x_ = 0;
                cursor_y_ = saturating_i32(static_cast<double>(cursor_y_) + line_ascent_ + line_descent_ +
                                           tw(current_line_span_.leading));
                first_line_ = true;
                has_line_break_ = true;
                after_newline(span.leading);
            }
        }
        if (piece_end > piece_start) {
            if (is_word_wrap_) {
                wrap(piece_start, piece_end, span);
            } else {
                append_text(piece_start, piece_end, span);
            }
        }
        piece_start = piece_end;
        if (!delimiter) break;
    }
}

// Moves the cursor without adding a box; positions count from the line's left margin. With stops,
// the first one in list order beyond the cursor is taken, and a cursor past all of them stays.
void LayoutBuilder::tab() {
    const auto& stops = current_line_span_.tab_stops;
    if (!stops.empty()) {
        for (double stop : stops) {
            const int32_t s = tw(stop);
            if (s > cursor_x_) {
                cursor_x_ = s;
                return;
            }
        }
        return;
    }
    // Without stops, tabs fall at multiples of 2.7 times the size. Size 12 gives 648 twips, so a
    // cursor at 700 goes to (700 / 648 + 1) * 648 = 1296, the integer division dropping the
    // fraction. A cursor already on a multiple moves to the next.
    const int32_t interval = saturating_i32(current_line_span_.size * 2.7 * 20.0);
    // A size too small for a whole twip of interval leaves the cursor where it is.
    if (interval <= 0) return;
    cursor_x_ = saturating_i32((static_cast<double>(cursor_x_ / interval) + 1.0) * interval);
}

// The indent counts on the first line only. Without a bullet the sum is held at zero or above:
// left margin 10, block indent 5 and indent -20 give 0, not -5. fixup_line repeats this sum for
// the line's governing span, so a change belongs in both places.
int32_t LayoutBuilder::margin(const TextSpan& span) const {
    const double indent = first_line_ ? span.indent : 0.0;
    if (span.bullet) return tw(span.left_margin + 36.0 + span.block_indent + indent);
    return std::max(0, tw(span.left_margin + span.block_indent + indent));
}

// Call after fixup_line, which settles the height used for the advance. Ascent 200, descent 60 and
// a leading of 2 pixels move the cursor down 300 twips. wrap passes false for `first_line`, so
// continued lines get no indent and no bullet.
void LayoutBuilder::new_line(const TextSpan& span, bool first_line) {
    cursor_x_ = 0;
    cursor_y_ = saturating_i32(static_cast<double>(cursor_y_) + line_ascent_ + line_descent_ +
                               tw(current_line_span_.leading));
    first_line_ = first_line;
    has_line_break_ = true;
    after_newline(span.leading);
}

// Each pass either places text and moves `start` on, or closes a line that already has boxes and
// tries the same text on an empty one. The room is computed anew each time, as the indent ends
// after the first line.
void LayoutBuilder::wrap(size_t start, size_t end, const TextSpan& span) {
    const EvalParameters params = params_for(span);
    const bool v8 = swf_version_ >= 8;
    while (start < end) {
        const int64_t available = static_cast<int64_t>(width_) - tw(current_line_span_.right_margin) -
                                  (static_cast<int64_t>(margin(span)) + cursor_x_);
        // The margins or the cursor already exceed the width. Older versions put the rest on this
        // line unwrapped; from version 8 a pass places a single unit and closes the line, so the
        // loop still moves forward.
        if (available < 0) {
            if (!v8) {
                append_text(start, end, span);
                return;
            }
            append_text(start, start + 1, span);
            fixup_line(false, false, start + 1, span);
            new_line(span, false);
            start += 1;
            continue;
        }
        // Break candidates (offsets from start), then the end.
        const WStr t = text_.slice(start, end);
        // For "one two three" the candidates are 4, 8 and 13. The end is added in every case, so
        // the list is not empty.
        std::vector<size_t> candidates;
        {
            std::optional<char32_t> prev;
            font::for_each_char(t, [&](size_t pos, size_t, char32_t c) {
                if (prev && break_allowed(*prev, c, swf_version_)) candidates.push_back(pos);
                prev = c;
            });
            candidates.push_back(t.len());
        }
        size_t p = 0;
        int64_t remaining = available;
        std::optional<size_t> last_good;
        bool broke = false;
        for (size_t c : candidates) {
            if (c <= p) {
                if (c == p)
                    logger(LAYOUT_LOG_TARGET)->error("Tried to fit an empty span during line breaking");
                continue;
            }
            // Trailing white space is left out of the measurement but not lost: `p` stops before
            // it, so it counts with the next word. After "one", the second segment measures "
            // two". From version 8 all trailing white space is left out, in older versions one
            // space.
            size_t measured_end = c;
            if (v8) {
                while (measured_end > p && is_white(t.unit(measured_end - 1))) --measured_end;
            } else if (is_space(t.unit(measured_end - 1))) {
                --measured_end;
            }
            const int32_t w = font_->measure(t.slice(p, measured_end), params);
            if (w <= remaining) {
                remaining -= w;
                p = measured_end;
                last_good = c;
            } else {
                broke = true;
                break;
            }
        }
        // Everything fitted; the line stays open so that the next piece or run can continue on it.
        if (!broke) {
            append_text(start, end, span);
            return;
        }
        // The cut is at the candidate, after the white space: with room for "one two", the line
        // takes "one two " and the next begins at "three".
        if (last_good) {
            append_text(start, start + *last_good, span);
            if (start + *last_good < end) {
                fixup_line(false, false, start + *last_good, span);
                new_line(span, false);
            }
            start += *last_good;
            continue;
        }
        // Not even the first segment fits behind the text already on the line. fixup_line empties
        // boxes_, so the next pass cannot end up here again with the same text.
        if (!boxes_.empty()) {
            fixup_line(false, false, start, span);
            new_line(span, false);
            continue;
        }
        // Nothing fits on an empty line: the longest prefix of the first segment.
        const size_t first = candidates.front();
        size_t fit = 0;
        // Measures ever longer prefixes, whole characters at a time. `remaining` is still the full
        // room, as no segment was taken. Once a prefix is too wide `fit` stands still, and the
        // test against `pos` skips the characters after it.
        font::for_each_char(t.slice(0, first), [&](size_t pos, size_t units, char32_t) {
            if (fit != pos) return;  // an earlier prefix was too wide already
            if (font_->measure(t.slice(0, pos + units), params) <= remaining) fit = pos + units;
        });
        // From version 8 at least one unit is placed, even if too wide. Older versions give up
        // wrapping when fewer than two units fit and put the rest on this line.
        if (v8) {
            fit = std::max<size_t>(fit, 1);
        } else if (fit < 2) {
            append_text(start, end, span);
            return;
        }
        // Both branches above leave `fit` above zero; with zero the loop would not advance.
        if (fit == 0) vindle::fatal("line wrapping placed nothing on an empty line");
        append_text(start, start + fit, span);
        if (start + fit < end) {
            fixup_line(false, false, start + fit, span);
            new_line(span, false);
        }
        start += fit;
    }
}

// Justified text without a bullet is cut after each space ("a bc d" gives "a ", "bc " and "d"),
// because fixup_line spreads the slack between boxes. An empty range goes straight through, since
// the splitting loop would add no box and fixup_line counts on one.
void LayoutBuilder::append_text(size_t start, size_t end, const TextSpan& span) {
    if (start == end || current_line_span_.bullet || current_line_span_.align != TextAlign::Justify) {
        append_text_fragment(start, end, span);
        return;
    }
    size_t from = start;
    for (size_t i = start; i < end; ++i) {
        if (text_.unit(i) == ' ') {
            append_text_fragment(from, i + 1, span);
            from = i + 1;
        }
    }
    if (from < end) append_text_fragment(from, end, span);
}

// Places the text at the cursor and moves the cursor to its right edge. The baseline is at
// cursor_y_ for now: ascent 240 and descent 60 at y 0 span -240 to 60, and the line ascent added
// in fixup_line makes that 0 to 300. glyph_ends counts from the box's left edge, and char_x_bounds
// looks it up by text offset.
void LayoutBuilder::append_text_fragment(size_t start, size_t end, const TextSpan& span) {
    if (!font_) vindle::fatal("text fragment requires a font");
    const EvalParameters params = params_for(span);
    const auto [ascent, descent] = font_->ascent_descent(params.height);
    LayoutContent content;
    content.kind = LayoutContent::Kind::Text;
    content.text_format = span.get_text_format();
    content.params = params;
    content.font = *font_;
    content.start = start;
    content.end = end;
    content.underline = span.underline;
    content.glyph_ends.reserve(end - start);
    font_->evaluate(text_.slice(start, end), params,
                    [&](const font::EvaluatedGlyph& g) { content.glyph_ends.push_back(g.x + g.step); });
    const int32_t last = content.glyph_ends.empty() ? 0 : content.glyph_ends.back();
    LayoutBox box;
    box.bounds = TwipsBounds{cursor_x_, saturating_i32(static_cast<double>(cursor_x_) + last),
                             cursor_y_ - ascent, cursor_y_ + descent};
    box.content = std::move(content);
    cursor_x_ = box.bounds.x_max;
    boxes_.push_back(std::move(box));
}

// Starts a line with the metrics of the governing span's size in the current font, so that an
// empty line also has a height.
void LayoutBuilder::after_newline(double leading) {
    if (!font_) vindle::fatal("text fragment requires a font");
    max_size_ = tw(current_line_span_.size);
    const auto [a, d] = font_->ascent_descent(max_size_);
    line_ascent_ = a;
    line_descent_ = d;
    line_leading_ = tw(leading);
}

// Closes the current line. The steps build on each other: snap the height, cut trailing white
// space, measure the extent, then shift for margins and alignment. `end` is the text offset where
// the line stops, and `ends_paragraph` keeps a justified last line unstretched.
void LayoutBuilder::fixup_line(bool is_final, bool ends_paragraph, size_t end, const TextSpan& span) {
    if (boxes_.empty()) append_text(end, end, span);
    if (boxes_.empty()) vindle::fatal("each line must have at least one box");

    // Windows line heights snap to device pixels.
    bool snapped = false;
    int32_t snapped_height = 0;
    if (font_ && font_->windows_metrics() && !(device_scale_.size == 1.0f && device_scale_.divisor == 1.0f)) {
        const auto& wm = *font_->windows_metrics();
        const int32_t device_size =
            saturating_i32(static_cast<double>(device_scale_.size) * (max_size_ / 20.0) * 20.0);
        const auto [a, b] = wm.face->ascent_descent(device_size);
        const double div = device_scale_.divisor;
        // Holds only when the line's metrics equal those of this face at the line's largest size;
        // a line made taller by another font keeps its height.
        if (line_ascent_ == round_half_away(a / div) && line_descent_ == round_half_away(b / div)) {
            // The rounding error is carried to the next line so that errors do not add up. With a
            // + b = 460 and divisor 1.5 a line is 306.67 high: the first rounds to 307 and carries
            // -0.33, the second to 306 and carries 0.33, the third to 307. Together that is 920,
            // the exact height of three lines.
            const double h = (a + b) / div + carry_;
            const double H = std::round(h);
            carry_ = h - H;
            snapped_height = saturating_i32(H);
            line_descent_ = snapped_height - line_ascent_;
            snapped = true;
        }
    }

    const TextSpan& ls = current_line_span_;
    // Trailing white space does not count when aligning.
    if (swf_version_ >= 8 && ls.align != TextAlign::Left) {
        for (LayoutBox& b : boxes_) {
            if (b.content.kind != LayoutContent::Kind::Text) continue;
            size_t e = b.content.end;
            while (e > b.content.start && is_white(text_.unit(e - 1))) --e;
            b.bounds.x_max =
                b.bounds.x_min + b.content.font.measure(text_.slice(b.content.start, e), b.content.params);
        }
    }
    // Taken before the bullet box is added, so the bullet affects neither the alignment nor the
    // size.
    TwipsBounds ext = boxes_.front().bounds;
    for (const LayoutBox& b : boxes_) ext = unite(ext, b.bounds);

    const double indent = first_line_ ? ls.indent : 0.0;
    const int32_t offset = ls.bullet ? tw(ls.left_margin + 36.0 + ls.block_indent + indent)
                                     : std::max(0, tw(ls.left_margin + ls.block_indent + indent));
    int32_t shift = 0;
    int32_t gap = 0;
    if (!ls.bullet) {
        // Width 2000, text from 0 to 1200, offset 100 and no right margin leave 700: Right shifts
        // by 700, Center by 350, and Justify with eight boxes widens seven gaps by 100. Negative
        // slack gives no shift, so an overlong line starts at its margin.
        const int64_t slack =
            static_cast<int64_t>(width_) + ext.x_min - ext.x_max - tw(ls.right_margin) - offset;
        switch (ls.align) {
            case TextAlign::Right: shift = saturating_cast<int32_t>(std::max<int64_t>(0, slack)); break;
            case TextAlign::Center: shift = saturating_cast<int32_t>(std::max<int64_t>(0, slack / 2)); break;
            case TextAlign::Justify:
                if (!ends_paragraph) {
                    // At least one, so that a line of a single box does not divide by zero.
                    const int64_t n = std::max<int64_t>(static_cast<int64_t>(boxes_.size()) - 1, 1);
                    gap = saturating_cast<int32_t>(std::max<int64_t>(0, slack / n));
                }
                break;
            case TextAlign::Left: break;
        }
    }
    if (first_line_ && ls.bullet) {
        TextSpan bullet_span = ls;
        FontSet bullet_font = resolve_font(bullet_span);
        const EvalParameters p = params_for(bullet_span);
        static const WString BULLET = WString::from_utf8("\xE2\x80\xA2");
        const int32_t w = bullet_font.measure(BULLET, p);
        const auto [ba, bd] = bullet_font.ascent_descent(p.height);
        LayoutBox b;
        // The bullet stands 360 twips (18 pixels) in from the margin, half of the 36 pixels added
        // for the text. Its x is final here, as the loop below shifts only text boxes sideways.
        b.bounds.x_min = std::max(0, tw(ls.left_margin + ls.block_indent + indent)) + 360;
        b.bounds.x_max = b.bounds.x_min + w;
        b.bounds.y_min = cursor_y_ - ba;
        b.bounds.y_max = cursor_y_ + bd;
        b.content.kind = LayoutContent::Kind::Bullet;
        b.content.text_format = bullet_span.get_text_format();
        b.content.params = p;
        b.content.font = bullet_font;
        b.content.position = boxes_.back().content.end;
        boxes_.push_back(std::move(b));
    }
    std::optional<TwipsBounds> line_bounds;
    size_t k = 0;
    for (LayoutBox& b : boxes_) {
        if (b.content.kind == LayoutContent::Kind::Text) {
            const int32_t dx = offset + shift + static_cast<int32_t>(k) * gap;
            b.bounds.x_min += dx;
            b.bounds.x_max += dx;
            ++k;
        }
        b.bounds.y_min += line_ascent_;
        b.bounds.y_max += line_ascent_;
        if (b.content.kind == LayoutContent::Kind::Text) line_bounds = unite(line_bounds, b.bounds);
    }

    LayoutLine line;
    const size_t first_start =
        boxes_.front().content.kind == LayoutContent::Kind::Text ? boxes_.front().content.start : end;
    // An empty last line in a field that is not editable, as after "a\n", is still stored but does
    // not add to the size.
    line.counts_for_size = !(is_final && !is_editable_ && end == first_start);
    if (line.counts_for_size) {
        const int32_t bottom = (snapped ? ext.y_min + snapped_height : ext.y_max) + line_ascent_ +
                               (line_index_ == 0 ? line_leading_ : 0);
        line.extent = TwipsBounds{ext.x_min + offset + shift, ext.x_max + offset + shift,
                                  ext.y_min + line_ascent_, bottom};
        extent_ = unite(extent_, line.extent);
    }
    boxes_.back().is_line_end = true;
    line.boxes = std::move(boxes_);
    // An empty list tells lay_out_span that the next run takes over the line.
    boxes_.clear();
    line.index = line_index_;
    line.bounds = line_bounds.value_or(TwipsBounds{});
    line.start = first_start;
    line.end = end;
    line.span_start = line_span_start_;
    line.ascent = line_ascent_;
    line.descent = line_descent_;
    line.leading = line_leading_;
    line.y = cursor_y_;
    line.carry = carry_;
    line.uses_windows_metrics = uses_windows_metrics_;
    if (!lines_.empty()) lines_.back().end = line.start;
    ++line_index_;
    if (line_bounds) text_bounds_ = unite(text_bounds_, *line_bounds);
    lines_.push_back(std::move(line));
}

// Closes the last line even if it is empty, so a text ending in a break gets one more line. A run
// must have been laid out before, as fixup_line needs a font for an empty line. The lines are
// moved out, which leaves the builder used up.
LayoutResult LayoutBuilder::end_layout(const FormatSpans& spans) {
    if (spans.spans().empty()) vindle::fatal("At least one span should be present");
    fixup_line(true, true, text_.len(), spans.spans().back());
    LayoutResult r;
    r.lines = std::move(lines_);
    r.bounds = text_bounds_.value_or(TwipsBounds{});
    if (extent_) r.size = {extent_->x_max - extent_->x_min, extent_->y_max - extent_->y_min};
    r.uses_windows_metrics = uses_windows_metrics_;
    return r;
}

// Puts the builder at the start of the line after `kept`. The rounding carry is taken over so that
// later heights round as in a whole layout. Line metrics are not set here: the first lay_out_span
// must be called with `resume` true to do that.
void LayoutBuilder::resume(std::vector<LayoutLine> kept, int32_t y, const TextSpan& line_span,
                           size_t line_span_start) {
    text_bounds_.reset();
    extent_.reset();
    for (const LayoutLine& l : kept) {
        const bool has_text = std::any_of(l.boxes.begin(), l.boxes.end(), [](const LayoutBox& b) {
            return b.content.kind == LayoutContent::Kind::Text;
        });
        if (has_text) text_bounds_ = unite(text_bounds_, l.bounds);
        if (l.counts_for_size) extent_ = unite(extent_, l.extent);
    }
    if (!kept.empty()) {
        carry_ = kept.back().carry;
        uses_windows_metrics_ = kept.back().uses_windows_metrics;
    }
    line_index_ = kept.size();
    lines_ = std::move(kept);
    boxes_.clear();
    current_line_span_ = line_span;
    line_span_start_ = line_span_start;
    cursor_x_ = 0;
    cursor_y_ = y;
    first_line_ = true;
    has_line_break_ = true;
}

std::optional<size_t> find_restart_line(const LayoutResult& previous, WStr text, size_t from) {
    for (size_t i = previous.lines.size(); i-- > 1;) {
        const size_t s = previous.lines[i].start;
        if (s == 0 || s - 1 >= from || s > text.len()) continue;
        const uint16_t u = text.unit(s - 1);
        if (u == '\n' || u == '\r') return i;
    }
    return std::nullopt;
}

// An empty result means the layout cannot be resumed; `previous` is then untouched and the caller
// can lay out the whole text.
std::optional<LayoutResult> lower_from_text_spans_resumed(const FormatSpans& spans, LayoutContext& context,
                                                          const LayoutParams& params, int32_t width,
                                                          LayoutResult& previous, size_t from) {
    const WStr text = spans.displayed_text();
    // A shown text of another length (a password mask) is laid out whole.
    if (text.len() != spans.text().len()) return std::nullopt;
    const auto restart = find_restart_line(previous, text, from);
    if (!restart) return std::nullopt;
    const size_t r = *restart;
    const size_t s = previous.lines[r].start;
    const auto& list = spans.spans();
    // The run holding the line break before s.
    size_t k = 0, k_start = 0;
    while (k < list.size() && k_start + list[k].length < s) k_start += list[k++].length;
    if (k >= list.size()) return std::nullopt;
    // The run that governs the new line: a run starting at s takes it over, as a
    // whole layout's next run would; otherwise the line break came inside a run
    // and the line keeps the run of the line before it.
    const TextSpan* line_span = nullptr;
    size_t line_span_start = 0;
    // With runs of 3 and 5 units and s at 3, the search above stops at the first run, and this
    // step moves on to the second.
    if (k_start + list[k].length == s && k + 1 < list.size()) {
        k_start += list[k++].length;
        line_span = &list[k];
        line_span_start = s;
    } else {
        const size_t wanted = previous.lines[r - 1].span_start;
        size_t at = 0;
        for (const TextSpan& span : list) {
            if (at == wanted) {
                line_span = &span;
                break;
            }
            if (at > wanted) break;
            at += span.length;
        }
        // No run begins at the remembered offset any more, so the governing span is unknown.
        if (line_span == nullptr) return std::nullopt;
        line_span_start = wanted;
    }

    const int32_t y = previous.lines[r].y;
    std::vector<LayoutLine> kept;
    kept.reserve(r);
    // From here on the first r lines of `previous` are moved out, so no empty result may be
    // returned after this.
    std::move(previous.lines.begin(), previous.lines.begin() + static_cast<std::ptrdiff_t>(r),
              std::back_inserter(kept));

    LayoutBuilder builder(context, params, text, width);
    builder.resume(std::move(kept), y, *line_span, line_span_start);
    const size_t own = spans.text().len();
    size_t start = k_start;
    for (size_t i = k; i < list.size(); ++i) {
        const size_t e = std::min(start + list[i].length, own);
        if (e > text.len()) break;
        // The first run is laid out from s, not from its own start, as the kept lines cover the
        // text before s.
        if (i == k) {
            builder.lay_out_span(s, std::max(s, e), list[i], start, true);
        } else {
            builder.lay_out_span(start, e, list[i], start, false);
        }
        start += list[i].length;
    }
    return builder.end_layout(spans);
}

// Lays out the text from its first unit. A displayed text shorter than the runs ends the walk at
// the first run that does not fit.
LayoutResult lower_from_text_spans_known_width(const FormatSpans& spans, LayoutContext& context,
                                               const LayoutParams& params, int32_t width) {
    const WStr text = spans.displayed_text();
    LayoutBuilder builder(context, params, text, width);
    size_t s = 0;
    for (const TextSpan& span : spans.spans()) {
        const size_t e = std::min(s + span.length, spans.text().len());
        if (e > text.len()) break;
        builder.lay_out_span(s, e, span, s, false);
        s += span.length;
    }
    return builder.end_layout(spans);
}

// Gives the left and right edges of the character at `position`, or nothing when the line has none
// there. With x_min 40 and glyph_ends 100, 220, 300 the second character spans 140 to 260.
std::optional<std::pair<int32_t, int32_t>> LayoutLine::char_x_bounds(size_t position) const {
    if (boxes.empty()) return std::nullopt;
    // Boxes come in text order, the bullet box (if any) last. A drawing box takes
    // no text: an empty range at its position.
    auto start_of = [](const LayoutBox& b) {
        return b.content.kind == LayoutContent::Kind::Text ? b.content.start : b.content.position;
    };
    auto end_of = [](const LayoutBox& b) {
        return b.content.kind == LayoutContent::Kind::Text ? b.content.end : b.content.position;
    };
    size_t n = boxes.size();
    while (n > 0 && boxes[n - 1].content.kind == LayoutContent::Kind::Bullet) --n;
    size_t lo = 0, hi = n;
    // Finds the first box whose end is beyond `position`, which relies on box ends not decreasing
    // along the line.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (end_of(boxes[mid]) <= position) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Empty boxes hold no character.
    while (lo < n && start_of(boxes[lo]) == end_of(boxes[lo])) ++lo;
    if (lo >= n) return std::nullopt;
    const LayoutBox& box = boxes[lo];
    const LayoutContent& c = box.content;
    if (c.kind != LayoutContent::Kind::Text || position < c.start || position >= c.end) return std::nullopt;
    const size_t d = position - c.start;
    if (d >= c.glyph_ends.size()) return std::nullopt;
    const int32_t left = d == 0 ? box.bounds.x_min : box.bounds.x_min + c.glyph_ends[d - 1];
    int32_t right = box.bounds.x_min + c.glyph_ends[d];
    // The last character of a box reaches to the start of the next text box, so the gap added by
    // justifying leaves no hole between characters.
    if (c.end == position + 1 && lo + 1 < boxes.size()) {
        const LayoutBox& next = boxes[lo + 1];
        const LayoutContent& nc = next.content;
        if (nc.kind == LayoutContent::Kind::Text && nc.start <= position + 1) {
            if (nc.start == position + 1) {
                if (!nc.glyph_ends.empty()) right = next.bounds.x_min;
            } else {
                const size_t nd = position + 1 - nc.start;
                if (nd >= 1 && nd - 1 < nc.glyph_ends.size())
                    right = next.bounds.x_min + nc.glyph_ends[nd - 1];
            }
        }
    }
    return std::make_pair(left, right);
}

}  // namespace vindle::html
