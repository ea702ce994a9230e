/*
 * Lays out, edits, measures and draws a text field. The text and its formats are in spans_; the
 * setters for text, box and flags end in relayout_from, which rebuilds layout_, resets the scroll
 * position and, with autosize on, leaves a new box in pending_bounds_ for apply_pending_bounds to
 * take over. Lines and boxes are in a layout space of their own, which layout_to_local_matrix maps
 * to the field. On drawing, render_self refreshes the layout for the current scale, draws the
 * frame, asks text_inside whether a clip is needed, lets render_content draw the text and draws
 * the caret last.
 */
#include "core/display_object/edit_text.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/drawing/drawing.hpp"
#include "core/font/font.hpp"
#include "core/font/glyph_render.hpp"
#include "core/html/html_writer.hpp"
#include "core/library.hpp"
#include "core/movie/xml.hpp"
#include "core/render/masks.hpp"
#include "core/script/display_script_hooks.hpp"
#include "render/transform.hpp"

namespace vindle {

EditTextRenderSettings EditTextRenderSettings::from_csm(const TextRenderSettings& s) {
    EditTextRenderSettings r;
    r.anti_alias_type = s.advanced ? AntiAliasType::Advanced : AntiAliasType::Normal;
    r.grid_fit_type = static_cast<GridFitType>(s.grid_fit);
    r.thickness = s.thickness;
    r.sharpness = s.sharpness;
    return r;
}

// Splits the string into characters, ranges and carets, then collects ranges in run and moves them
// to the allowed or the disallowed list at each caret and at the end. "A-Z^M" gives A-Z as allowed
// and M as disallowed, so all capitals but M pass. No value at all returns the default lists.
EditTextRestrict EditTextRestrict::from(std::optional<wstr::WStr> value) {
    EditTextRestrict r;
    if (!value) return r;
    r.value_ = wstr::WString::from_wstr(*value);
    // Must come before the test for an empty string: with a value present the allowed list starts
    // empty, so an empty string lets no character through.
    r.allowed_.clear();
    if (value->is_empty()) return r;
    enum class Tok : uint8_t { Char, Range, Caret };
    std::vector<std::pair<Tok, char32_t>> tokens;
    // A backslash makes the next character a plain one, so "\-" and "\^" stand for the signs
    // themselves. A backslash at the very end has nothing to escape and is dropped.
    bool escaped = false;
    font::for_each_char(*value, [&](size_t, size_t, char32_t c) {
        if (escaped) {
            tokens.emplace_back(Tok::Char, c);
            escaped = false;
        } else if (c == U'\\') {
            escaped = true;
        } else if (c == U'-') {
            tokens.emplace_back(Tok::Range, 0);
        } else if (c == U'^') {
            tokens.emplace_back(Tok::Caret, 0);
        } else {
            tokens.emplace_back(Tok::Char, c);
        }
    });
    std::vector<Range> run;
    std::optional<char32_t> previous;
    bool in_allowed = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto [tok, c] = tokens[i];
        switch (tok) {
            case Tok::Char:
                run.push_back(Range{c, c});
                // Remembered as the possible start of a range, since a "-" is only met after its
                // left side has been added to run.
                previous = c;
                break;
            case Tok::Range: {
                // Without a character before it a range starts at 0: "-Z" covers 0 to Z. The same
                // holds right after another range, so "A-C-E" gives A-C and then 0 to E.
                char32_t start = 0;
                if (previous) {
                    start = *previous;
                    // Takes back the one-character range added for the left side, which the wider
                    // range replaces.
                    if (!run.empty()) run.pop_back();
                }
                // A "-" with no plain character after it covers its start alone, so "A-" is the
                // same as "A".
                char32_t end = start;
                if (i + 1 < tokens.size() && tokens[i + 1].first == Tok::Char) {
                    // A reversed range shrinks to its start: "Z-A" allows Z and nothing else.
                    end = std::max(tokens[i + 1].second, start);
                    // Skips the right side, which would otherwise be added a second time as a
                    // character of its own.
                    ++i;
                }
                run.push_back(Range{start, end});
                // The end of a range can't serve as the start of the next one.
                previous.reset();
                break;
            }
            case Tok::Caret:
                if (in_allowed) {
                    // A leading caret has nothing before it to allow, so the whole Unicode range
                    // is allowed first and what follows is taken away from it: "^x" is everything
                    // but x.
                    if (run.empty() && r.allowed_.empty())
                        r.allowed_.push_back(Range{0, 0x10FFFF});
                    else
                        r.allowed_.insert(r.allowed_.end(), run.begin(), run.end());
                    in_allowed = false;
                } else {
                    // A second caret closes the disallowed part and switches back to allowing, so
                    // the carets alternate between the two lists.
                    r.disallowed_.insert(r.disallowed_.end(), run.begin(), run.end());
                    in_allowed = true;
                }
                run.clear();
                // Keeps a "-" that follows the caret from reaching back to a character on the
                // other side of it.
                previous.reset();
                break;
        }
    }
    // The characters after the last caret are still in run; they belong to whichever list was
    // being filled when the string ended.
    auto& list = in_allowed ? r.allowed_ : r.disallowed_;
    list.insert(list.end(), run.begin(), run.end());
    return r;
}

bool EditTextRestrict::is_allowed(char32_t c) const {
    auto in = [c](const std::vector<Range>& l) {
        return std::any_of(l.begin(), l.end(), [c](const Range& r) { return r.from <= c && c <= r.to; });
    };
    // Disallowed wins where the lists overlap, whatever their order in the string.
    return in(allowed_) && !in(disallowed_);
}

// The character itself is preferred, then its other case, for ASCII letters alone. With "A-Z"
// allowed, "b" (98) is refused but "B" (66) passes, so "B" comes back; a digit has no other case
// and gives no value.
std::optional<char32_t> EditTextRestrict::to_allowed(char32_t c) const {
    if (is_allowed(c)) return c;
    char32_t other = c;
    if (c >= U'a' && c <= U'z')
        other = c - 32;
    else if (c >= U'A' && c <= U'Z')
        other = c + 32;
    if (other != c && is_allowed(other)) return other;
    return std::nullopt;
}

namespace display_object {

namespace {

using html::LayoutBox;
using html::LayoutContent;
using html::LayoutLine;
using wstr::WStr;
using wstr::WString;

constexpr int32_t GUTTER = 40;  // two pixels, twips

// Round half to even in f32, saturated to i32.
int32_t round_even(float v) {
    if (std::isnan(v)) return 0;
    // nearbyint follows the current rounding mode, which by default sends halves to the even
    // number: 2.5 gives 2 and 3.5 gives 4.
    return saturating_i32(static_cast<double>(std::nearbyint(v)));
}
int32_t round_even_f64(double v) {
    if (std::isnan(v)) return 0;
    return saturating_i32(std::nearbyint(v));
}

double hypot2(double a, double b) { return std::hypot(a, b); }

// The vertical-to-horizontal scale ratio of a linear part, negated when mirrored.
float ratio_of(const Matrix& m) {
    // Compares the lengths of the two columns: (a, b) is where a horizontal unit goes and (c, d) a
    // vertical one. With a = 2 and d = 1 the ratio is 0.5; a field collapsed horizontally counts
    // as 1.
    const double h = hypot2(m.a, m.b);
    double r = h == 0.0 ? 1.0 : hypot2(m.c, m.d) / h;
    // The determinant is negative when the matrix mirrors.
    if (static_cast<double>(m.a) * m.d < static_cast<double>(m.b) * m.c) r = -r;
    // relayout_from divides the field's width by this ratio, so zero and non-finite results fall
    // back to 1.
    if (!std::isfinite(r) || r == 0.0) return 1.0f;
    return static_cast<float>(r);
}

// A colour channel times 256 / 255, truncated and saturated to 16 bits.
swf::Fixed8 multiplier(uint8_t c) {
    // Maps the full channel to exactly 1.0 in 8.8 fixed point: 255 gives 256, and 128 gives 128.5,
    // cut to 128.
    const double m = std::trunc(static_cast<double>(c) * 256.0 / 255.0);
    return swf::Fixed8(static_cast<int16_t>(std::clamp(m, -32768.0, 32767.0)));
}

// render_content multiplies the glyphs' white by this, which turns them into the text colour.
swf::ColorTransform color_multipliers(swf::Color c) {
    swf::ColorTransform ct;
    ct.r_multiply = multiplier(c.r);
    ct.g_multiply = multiplier(c.g);
    ct.b_multiply = multiplier(c.b);
    ct.a_multiply = multiplier(c.a);
    return ct;
}

// A frame colour under the current colour transform.
swf::Color transform_color(swf::Color c, const swf::ColorTransform& ct) {
    // A fully transparent colour stays so, even when the transform would add to its alpha.
    if (c.a == 0) return c;
    auto ch = [](uint8_t v, swf::Fixed8 m, int16_t add) {
        // The multiplier is 8.8 fixed point, hence the shift: 200 times 128 is 25600, shifted to
        // 100, and an addend of -20 makes 80. The last clamp keeps the sum within a byte.
        const int32_t mult = (static_cast<int32_t>(v) * m.get()) >> 8;
        const int32_t sum = std::clamp(mult + add, -32768, 32767);
        return static_cast<uint8_t>(std::clamp(sum, 0, 255));
    };
    return swf::Color{ch(c.r, ct.r_multiply, ct.r_add), ch(c.g, ct.g_multiply, ct.g_add),
                      ch(c.b, ct.b_multiply, ct.b_add), ch(c.a, ct.a_multiply, ct.a_add)};
}

// Lengths rounded down unless their fraction exceeds about 0.85.
float snap_len(float v) { return std::nearbyint(v - 0.35f); }

// Snaps the columns of a drawing matrix that are axis-aligned.
void snap_columns(Matrix& m) {
    // Terms below 0.001 count as zero, because a rotation by 90 degrees built with COS_90 leaves
    // tiny remainders instead of exact zeros.
    auto z = [](float v) { return std::abs(v) < 0.001f; };
    bool first = false, second = false;
    // An unrotated matrix, with b and c near zero, has both columns snapped: a = 101.9 becomes 102
    // and d = 20.4 becomes 20. If no term is near zero, the matrix stays as it is.
    if (z(m.c)) {
        if (z(m.a))
            first = second = true;
        else if (z(m.b))
            first = second = true;
        else
            first = true;
    } else if (z(m.a)) {
        if (z(m.d))
            first = second = true;
        else
            second = true;
    } else if (z(m.d)) {
        if (z(m.b))
            first = second = true;
        else
            first = true;
    } else if (z(m.b)) {
        second = true;
    }
    if (first) m.a = snap_len(m.a), m.b = snap_len(m.b);
    if (second) m.c = snap_len(m.c), m.d = snap_len(m.d);
}

// Snaps a drawing's translation (and matrix) to whole pixels by stage quality.
void snap_by_quality(Matrix& m, render::StageQuality q, bool snap_matrix) {
    // Low quality rounds the position to the nearest pixel, so 35 twips become 40, and leaves the
    // linear part alone even when snap_matrix is set.
    if (q == render::StageQuality::Low) {
        m.tx = Twips(round_even_f64(m.tx.get() / 20.0) * 20);
        m.ty = Twips(round_even_f64(m.ty.get() / 20.0) * 20);
        return;
    }
    // Otherwise the position is cut down, with two twips of tolerance: 37 twips become 20, but 38
    // become 40. The integer division cuts toward zero, so negative positions move right or down.
    m.tx = Twips((m.tx.get() + 2) / 20 * 20);
    m.ty = Twips((m.ty.get() + 2) / 20 * 20);
    if (snap_matrix) snap_columns(m);
}

// T applied to a point, each term rounded to an integer (f32, half to even).
TwipsPoint apply_rounded(const Matrix& m, float x, float y) {
    // The linear part is rounded on its own before the translation is added, so the fraction lost
    // doesn't depend on where the field stands.
    return TwipsPoint{Twips(saturating_i32(static_cast<double>(round_even(m.a * x + m.c * y)) + m.tx.get())),
                      Twips(saturating_i32(static_cast<double>(round_even(m.b * x + m.d * y)) + m.ty.get()))};
}

// Stretches a unit shape to w by h pixels under t's rotation and scale, and puts its corner at
// `at`; t's own translation is not used.
Matrix scaled_by(const Matrix& t, float w, float h, TwipsPoint at) {
    return Matrix{t.a * w, t.b * w, t.c * h, t.d * h, at.x, at.y};
}

// Not exactly zero: a float can't hold half of pi exactly, and its cosine comes out at about
// -4.4e-8.
const float COS_90 = std::cos(static_cast<float>(M_PI) / 2.0f);

std::optional<size_t> line_of(const html::LayoutResult& layout, uint32_t scroll) {
    // Scroll positions count from 1, so position 3 is index 2; 0 is taken as 1. A position past
    // the end, or an empty layout, gives no line and the callers then have no text to draw.
    const size_t first = scroll >= 1 ? scroll - 1 : 0;
    if (first >= layout.lines.size()) return std::nullopt;
    return first;
}

// The top of line `scroll` (counted from 1) when it is 2 or more, else 0.
int32_t scroll_top(const html::LayoutResult& layout, uint32_t scroll) {
    if (scroll >= 2 && scroll - 1 < layout.lines.size()) return layout.lines[scroll - 1].bounds.y_min;
    return 0;
}

}  // namespace

// ---- construction ----

EditText::EditText(std::shared_ptr<const EditTextShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(std::move(shared)) {}

void EditText::trace(gc::Tracer& t) const {
    // Each garbage-collected reference the field holds has to be visited here, and a new one must
    // be added, or the collector could free an object still in use.
    TDisplayObject::trace(t);
    t.visit(variable_.get());
    t.visit(bound_stage_object_.get());
    t.visit(avm1_object_.get());
    t.visit(avm2_object_.get());
    t.visit(avm2_class_.get());
    t.visit(style_sheet_object_.get());
    // The shared data is owned by a shared_ptr, which the collector doesn't follow, so each field
    // reports the movie inside it.
    t.visit(shared_->swf.repr());
    // The font sets of the laid-out boxes live only here.
    for (const LayoutLine& line : layout_.lines)
        for (const LayoutBox& box : line.boxes)
            if (box.content.font) t.visit(box.content.font.data());
}

// Builds a default format from the tag, turns the initial text into spans, copies box, flags and
// limits, and lays the text out at the end. Texts in the tag are decoded by the encoding that goes
// with the movie's version.
gc::Gc<EditText> EditText::from_swf_tag(UpdateContext& context, html::LayoutContext& layout,
                                        common::SwfMovie movie, const swf::EditText& tag) {
    gc::Mutation& mc = context.gc();
    // Without a movie the field behaves as version 10, the same fallback that parse_html,
    // html_text and relayout_from use.
    const uint8_t version = movie ? movie->version() : 10;
    const common::TextEncoding encoding = common::encoding_for_swf_version(version);
    const uint16_t tf = tag.flags.bits;
    const bool html_flag = (tf & swf::EditTextFlag::HTML) != 0;
    const bool has_font = (tf & swf::EditTextFlag::HAS_FONT) != 0;
    const bool has_font_class = (tf & swf::EditTextFlag::HAS_FONT_CLASS) != 0;
    const bool has_layout = (tf & swf::EditTextFlag::HAS_LAYOUT) != 0;
    const bool has_text = (tf & swf::EditTextFlag::HAS_TEXT) != 0;

    std::optional<font::Font> font;
    // Without a library or a movie the font stays empty, and the name, bold and italic below take
    // their defaults.
    if (has_font && context.library != nullptr && movie)
        font = context.library->library_for_movie_mut(mc, movie)->font_by_id(tag.font_id);

    html::TextFormat format;
    // The name comes from the font class if there is one, then from the font found in the library,
    // and last from a fixed default.
    if (has_font_class)
        format.font = common::decode(tag.font_class, encoding).into_owned();
    else if (font)
        format.font = WString::from_wstr(font->descriptor().name);
    else
        format.font = WString::from_utf8("Times New Roman");
    // The tag gives the height in twips and the format wants it in pixels, so 240 becomes 12,
    // which is also the size when the tag names no font.
    format.size = (has_font || has_font_class) ? tag.height.get() / 20.0 : 12.0;
    format.color = (tf & swf::EditTextFlag::HAS_TEXT_COLOR)
                       ? swf::Color{tag.color.r, tag.color.g, tag.color.b, 255}
                       : swf::Color{0, 0, 0, 255};
    // Plain text takes the tag's alignment whenever there is a layout record. HTML text takes it
    // only if there is also initial text and the version is 8 or higher; otherwise it starts
    // left-aligned.
    if (!html_flag)
        format.align = has_layout ? tag.layout.align : swf::TextAlign::Left;
    else
        format.align = (has_text && has_layout && version >= 8) ? tag.layout.align : swf::TextAlign::Left;
    // HTML text starts neither bold nor italic even if the tag's font is, so that its own markup
    // decides.
    format.bold = !html_flag && font ? font->descriptor().is_bold : false;
    format.italic = !html_flag && font ? font->descriptor().is_italic : false;
    format.left_margin = has_layout ? tag.layout.left_margin.get() / 20.0 : 0.0;
    format.right_margin = has_layout ? tag.layout.right_margin.get() / 20.0 : 0.0;
    format.leading = has_layout ? tag.layout.leading.get() / 20.0 : 0.0;
    // The indent is rounded to whole pixels while margins and leading keep their fraction: 30
    // twips make an indent of 2 but a margin of 1.5.
    format.indent = has_layout ? std::nearbyint(tag.layout.indent.get() / 20.0) : 0.0;
    format.block_indent = 0.0;
    format.letter_spacing = 0.0;
    format.tab_stops = std::vector<double>{};
    format.url = WString();
    format.target = WString();
    format.underline = false;
    format.kerning = false;
    format.bullet = false;
    format.display = html::TextDisplay::Block;

    std::optional<WString> initial;
    // Stays without a value when the tag has no text, so initial_text can tell a missing text from
    // an empty one.
    if (has_text) initial = common::decode(tag.initial_text, encoding).into_owned();
    const WString text = initial ? WString::from_wstr(*initial) : WString();

    auto shared = std::make_shared<EditTextShared>();
    shared->swf = movie;
    shared->id = tag.id;
    shared->initial_text = std::move(initial);

    gc::Gc<EditText> field = mc.alloc<EditText>(std::move(shared), DisplayObjectBase{});
    EditText& f = *field;
    if (html_flag) {
        // No style sheet can be set on a new field, hence the null pointer.
        f.spans_ = html::FormatSpans::from_html(text, format, nullptr,
                                                (tf & swf::EditTextFlag::MULTILINE) != 0, false, version);
    } else {
        // Plain text gets a single span of the default format over its whole length.
        std::vector<html::TextSpan> spans{html::TextSpan::with_format(text.len(), format)};
        f.spans_ = html::FormatSpans(WString::from_wstr(text), std::move(spans), format);
    }
    if (tf & swf::EditTextFlag::PASSWORD) {
        WString stars;
        // Replaces the stored text itself, so the initial text of a password field can no longer
        // be read from spans_. Text set later is kept, and relayout_from covers it with stars for
        // display only.
        for (size_t i = 0; i < f.spans_.text().len(); ++i) stars.push(u'*');
        f.spans_.text_mut() = std::move(stars);
    }
    if (!tag.variable_name.bytes().empty())
        f.variable_.set(
            mc, common::AvmString::make(mc, common::decode(tag.variable_name, encoding).into_owned()).repr());
    // In an ActionScript 3 movie the field starts with a caret behind the last character; in
    // others it has no selection.
    if (movie && movie->is_action_script_3()) {
        const size_t n = f.spans_.text().len();
        f.selection_ = TextSelection{n, n, std::chrono::system_clock::now()};
    }
    f.bounds_ = tag.bounds;
    // The bits in FROM_TAG are taken over as they are, so those flags must have the same positions
    // in both flag sets.
    f.flags_ = static_cast<uint16_t>(tf & EditTextFlag::FROM_TAG);
    // A border in the tag switches the background on as well; afterwards the two flags are
    // separate.
    if (tf & swf::EditTextFlag::BORDER) f.flags_ |= EditTextFlag::HAS_BACKGROUND;
    f.autosize_ = (tf & swf::EditTextFlag::AUTO_SIZE) ? AutoSizeMode::Left : AutoSizeMode::None;
    f.max_chars_ = (tf & swf::EditTextFlag::HAS_MAX_LENGTH) ? tag.max_length : 0;
    f.base().set_movie(mc, movie);
    // Has to come last: the layout reads the spans, bounds, flags and autosize mode set above.
    f.relayout_from(layout, false, 0);
    return field;
}

gc::Gc<EditText> EditText::make(UpdateContext& context, html::LayoutContext& layout, common::SwfMovie movie,
                                double x, double y, double width, double height) {
    // Turns pixels into twips, 100 into 2000. NaN becomes 0, and values out of range stop at the
    // ends of the integer range.
    auto px = [](double v) { return std::isnan(v) ? 0 : saturating_i32(v * 20.0); };
    swf::EditText tag;
    tag.id = 0;
    tag.bounds = TwipsRect{Twips(0), Twips(px(width)), Twips(0), Twips(px(height))};
    // Fills in a tag so that from_swf_tag does the work. HAS_FONT makes the height of 240 twips
    // count, giving 12-pixel text; if the library has no font for the id, the default font name is
    // used. No text flag is set, so the field starts empty.
    tag.flags = swf::EditTextFlag(swf::EditTextFlag::HAS_FONT | swf::EditTextFlag::HAS_TEXT_COLOR |
                                  swf::EditTextFlag::READ_ONLY | swf::EditTextFlag::HAS_LAYOUT);
    tag.font_id = 0;
    tag.height = Twips(240);
    tag.color = swf::Color{0, 0, 0, 255};
    gc::Gc<EditText> field = from_swf_tag(context, layout, movie, tag);
    // The box starts at (0, 0) in the field's own space, so the position goes into the matrix.
    Matrix m = field->matrix();
    m.tx = Twips(px(x));
    m.ty = Twips(px(y));
    field->set_matrix(context.gc(), m);
    return field;
}

DisplayObject EditText::instantiate(gc::Mutation& mc) const {
    // The copy shares the immutable tag data and gets its own text, box and settings. What isn't
    // copied below starts at its default, among it the script objects, the style sheet and the
    // scroll position.
    gc::Gc<EditText> f = mc.alloc<EditText>(shared_, base_.copy_for_instance());
    EditText& n = *f;
    if (variable_) n.variable_.set(mc, variable_.get());
    if (avm2_class_) n.avm2_class_.set(mc, avm2_class_.get());
    n.spans_ = spans_;
    n.layout_ = layout_;
    n.bounds_ = bounds_;
    n.pending_bounds_ = pending_bounds_;
    n.background_color_ = background_color_;
    n.border_color_ = border_color_;
    n.selection_ = selection_;
    n.render_settings_ = render_settings_;
    n.max_chars_ = max_chars_;
    // Copied along with the layout, so the new field can tell whether that layout still fits
    // without building it again.
    n.layout_key_ = layout_key_;
    n.layout_uses_device_fonts_ = layout_uses_device_fonts_;
    n.autosize_ = autosize_;
    n.flags_ = flags_;
    n.mouse_wheel_enabled_ = mouse_wheel_enabled_;
    n.is_fte_ = is_fte_;
    n.set_name(mc, name());
    n.base().copy_movie_from(mc, base_);
    return f;
}

// ---- the box ----

html::LayoutResult& EditText::layout_mut() {
    // The caller may change the layout through the reference, so the clip decision and the cached
    // bitmap are dropped beforehand. Don't hold the reference across a draw: drawing fills the
    // cache again, and later changes would go unnoticed.
    render_cache_ = {};
    invalidate_cached_bitmap();
    return layout_;
}

void EditText::apply_pending_bounds() {
    // The box made by autosize waits in pending_bounds_ until something needs it; the exchange
    // takes it over once and empties the slot. Code that reads bounds_ for the current box has to
    // call this first.
    if (pending_bounds_) bounds_ = *std::exchange(pending_bounds_, std::nullopt);
}

const TwipsRect& EditText::bounds() {
    apply_pending_bounds();
    return bounds_;
}

// Can't take the pending box over, being const, so it returns that box directly and gives the same
// answer as bounds().
TwipsRect EditText::self_bounds(BoundsMode) const { return pending_bounds_ ? *pending_bounds_ : bounds_; }

bool EditText::hit_test_self(TwipsPoint local, const Matrix&) const {
    // The whole box reacts, including the parts with no glyph.
    return rect_contains(self_bounds(BoundsMode::Engine), local);
}

void EditText::construct_frame(UpdateContext& context) {
    // Runs for ActionScript 3 movies, and not again once the field has its object, so it can be
    // called on every frame. If the hook yields nothing, avm2_object_ stays empty and the next
    // call tries again.
    if (!shared_->swf || !shared_->swf->is_action_script_3() || avm2_object_.get()) return;
    display_object::Avm2DisplayHooks* hooks = display_object::avm2_display_hooks();
    if (hooks == nullptr) return;  // no AS3 engine: nothing to construct
    if (gc::Gc<gc::Object> object = hooks->construct_text_field(context, *this))
        avm2_object_.set(context.gc(), object);
    display_object::on_construction_complete(context, handle());
}

namespace {

// `v` less `edge` (twips of the box) times a scale in percent, the product cut to
// whole twips.
Twips placed_at(Twips v, int32_t edge, double scale_percent) {
    // Scripts place the left or top edge of the box, while the matrix places the field's origin,
    // so the scaled edge is subtracted. For v = 200, an edge of -40 and a scale of 50 percent, the
    // offset is -20 and the result 220; the edge then lands on 220 - 20 = 200.
    const int32_t offset = saturating_i32(std::trunc(edge / 20.0 * scale_percent / 100.0 * 20.0));
    return Twips(saturating_i32(static_cast<double>(v.get()) - offset));
}

}  // namespace

void EditText::set_x(gc::Mutation&, Twips x) {
    // Centred and right autosize move x_min, so the pending box must be in place before the edge
    // is read.
    apply_pending_bounds();
    base_.transform.matrix.tx = placed_at(x, bounds_.x_min.get(), scale_x());
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    invalidate_cached_bitmap();
}

void EditText::set_y(gc::Mutation&, Twips y) {
    apply_pending_bounds();
    base_.transform.matrix.ty = placed_at(y, bounds_.y_min.get(), scale_y());
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    invalidate_cached_bitmap();
}

double EditText::width_px() {
    apply_pending_bounds();
    // Measures the box after the field's own matrix, so scale and rotation count: a box of 2000
    // twips at scale 2 is 200 pixels wide.
    const TwipsRect r = matrix() * bounds_;
    return (static_cast<double>(r.x_max.get()) - r.x_min.get()) / 20.0;
}

double EditText::height_px() {
    apply_pending_bounds();
    const TwipsRect r = matrix() * bounds_;
    return (static_cast<double>(r.y_max.get()) - r.y_min.get()) / 20.0;
}

void EditText::set_size(html::LayoutContext& layout, std::optional<int32_t> width,
                        std::optional<int32_t> height) {
    apply_pending_bounds();
    // Sizes are in twips of the field's own space. The left and top edges stay and the opposite
    // ones move; a side without a value keeps its length.
    if (width) bounds_.x_max = Twips(saturating_i32(static_cast<double>(bounds_.x_min.get()) + *width));
    if (height) bounds_.y_max = Twips(saturating_i32(static_cast<double>(bounds_.y_min.get()) + *height));
    // With autosize on, the new layout sets a pending box that overrides the size given here,
    // although word wrap leaves the width alone.
    relayout_from(layout, false, 0);
}

void EditText::set_autosize(html::LayoutContext& layout, AutoSizeMode m) {
    autosize_ = m;
    // The mode also decides how lines are laid out: None uses the field's width, the others
    // without word wrap that of the widest line.
    relayout_from(layout, false, 0);
}

void EditText::set_render_settings(html::LayoutContext& layout, const EditTextRenderSettings& s) {
    render_settings_ = s;
    relayout_from(layout, false, 0);
}

void EditText::set_flag_relayout(html::LayoutContext& layout, uint16_t f, bool on) {
    // Meant for flags the layout depends on, such as WORD_WRAP, PASSWORD, READ_ONLY and
    // USE_OUTLINES; relayout_from has to see the new value, hence the order.
    set_flag(f, on);
    relayout_from(layout, false, 0);
}

// ---- text ----

void EditText::parse_html(wstr::WStr html) {
    const uint8_t version = shared_->swf ? shared_->swf->version() : 10;
    // The default format of the old spans is the base for the new ones. No layout is made here, so
    // the caller must follow with relayout_from.
    spans_ = html::FormatSpans::from_html(html, spans_.default_format(), style_sheet_.get(),
                                          has_flag(EditTextFlag::MULTILINE),
                                          has_flag(EditTextFlag::CONDENSE_WHITE), version);
    // The source is kept while a style sheet is set, so that a later sheet can be applied to the
    // same HTML and html_text can return it unaltered.
    if (style_sheet_)
        kept_html_text_ = WString::from_wstr(html);
    else
        kept_html_text_.reset();
}

void EditText::set_text(html::LayoutContext& layout, wstr::WStr text) {
    // Setting the same text again leaves formats and scroll position untouched, because the rest,
    // which resets both, is skipped.
    if (spans_.text().as_wstr() == text) return;
    // With a style sheet even plain text is read as HTML.
    if (style_sheet_) {
        parse_html(text);
    } else {
        // Formats set on parts of the old text are lost: the new text is one span of the default
        // format.
        html::TextFormat format = spans_.default_format();
        std::vector<html::TextSpan> spans{html::TextSpan::with_format(text.len(), format)};
        spans_ = html::FormatSpans(WString::from_wstr(text), std::move(spans), std::move(format));
    }
    relayout_from(layout, false, 0);
}

wstr::WString EditText::html_text() const {
    // A field that is neither in HTML mode nor styled gives its bare text. Otherwise the kept
    // source goes first, and without one the HTML is written from the spans.
    if (!has_flag(EditTextFlag::HTML) && !style_sheet_) return WString::from_wstr(spans_.text());
    if (kept_html_text_) return *kept_html_text_;
    return html::write_html(spans_, shared_->swf ? shared_->swf->version() : 10);
}

void EditText::set_html_text(html::LayoutContext& layout, wstr::WStr html) {
    // The same test as html_text() == html, without writing the field's HTML out.
    const bool unchanged = !has_flag(EditTextFlag::HTML) && !style_sheet_ ? spans_.text().as_wstr() == html
                           : kept_html_text_
                               ? kept_html_text_->as_wstr() == html
                               : html::html_equals(spans_, shared_->swf ? shared_->swf->version() : 10, html);
    if (unchanged) return;
    // Outside HTML mode the markup isn't parsed, and tags become visible characters of the text.
    if (!has_flag(EditTextFlag::HTML) && !style_sheet_) {
        set_text(layout, html);
        return;
    }
    parse_html(html);
    relayout_from(layout, false, 0);
}

void EditText::set_text_format(html::LayoutContext& layout, size_t from, size_t to,
                               const html::TextFormat& format) {
    const size_t n = spans_.text().len();
    to = std::min(to, n);
    // An end past the text is cut to its length, and an empty or reversed range changes no format,
    // though the layout is still rebuilt.
    if (from < to) spans_.set_text_format(from, to, format);
    relayout_from(layout, false, 0);
}

void EditText::replace_text_with(html::LayoutContext& layout, size_t from, size_t to, wstr::WStr text) {
    // A reversed range is ignored, while equal ends insert without removing anything.
    if (to < from) return;
    const size_t n = spans_.text().len();
    // The end is cut to the text first and the start then to the end. In a text of 5, a range from
    // 7 to 9 becomes 5 to 5, so the new text is appended.
    to = std::min(to, n);
    from = std::min(from, to);
    spans_.replace_text(from, to, text);
    // Text before `from` is unchanged, which lets the layout keep the lines of earlier paragraphs.
    relayout_from(layout, true, from);
}

void EditText::set_style_sheet(html::LayoutContext& layout, gc::Mutation& mc, gc::Gc<gc::Object> object,
                               std::shared_ptr<const html::StyleSheet> sheet) {
    style_sheet_object_.set(mc, object);
    // A sheet without a script object is dropped, so the two are set or empty together if the
    // caller passes both.
    style_sheet_ = object ? std::move(sheet) : nullptr;
    // Without a sheet the source is given up, but the text keeps the formats the old sheet gave
    // it.
    if (!style_sheet_) kept_html_text_.reset();
    // Source is kept only from a time when a sheet was set, so a first sheet doesn't restyle the
    // text already there.
    if (kept_html_text_) {
        // parse_html assigns kept_html_text_, so it is given a copy and not a view of that same
        // member.
        const WString html = *kept_html_text_;
        parse_html(html.as_wstr());
    }
    relayout_from(layout, false, 0);
}

// ---- selection ----

void EditText::set_selection(std::optional<TextSelection> s) {
    if (s) {
        // Both ends are cut to the text, but their order is kept: `from` may lie behind `to`, and
        // code that needs them sorted uses start() and end().
        const size_t n = spans_.text().len();
        s->from = std::min(s->from, n);
        s->to = std::min(s->to, n);
        // A selection made without a time blinks from now.
        if (s->blink_epoch == std::chrono::system_clock::time_point{})
            s->blink_epoch = std::chrono::system_clock::now();
    }
    // The blink time is left out of the comparison. A selection that differs in nothing else is
    // stored, but the cached bitmap stays valid.
    const bool changed = s.has_value() != selection_.has_value() ||
                         (s && (s->from != selection_->from || s->to != selection_->to));
    selection_ = s;
    if (changed) invalidate_cached_bitmap();
}

std::optional<TextSelection> EditText::visible_selection(std::chrono::system_clock::time_point now) const {
    if (!selection_) return std::nullopt;
    if (selection_->is_caret()) {
        // A caret shows only in a focused field that can be edited, whereas a selected range also
        // shows in a read-only one.
        if (!has_focus() || has_flag(EditTextFlag::READ_ONLY)) return std::nullopt;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - selection_->blink_epoch).count();
        // If the epoch lies after `now` the count is negative; the casts wrap it to an unsigned
        // number, so the remainder stays within 0 to 999.
        const uint32_t m32 = static_cast<uint32_t>(static_cast<uint64_t>(ms));
        // Visible for the first half of each second: 1300 ms leave 300 and show the caret, 1700
        // leave 700 and hide it.
        if (m32 % 1000 > 499) return std::nullopt;
        return selection_;
    }
    if (has_focus() || has_flag(EditTextFlag::ALWAYS_SHOW_SELECTION)) return selection_;
    return std::nullopt;
}

// ---- scroll ----

uint32_t EditText::maxscroll() {
    const auto& lines = layout_.lines;
    if (lines.empty()) return 1;
    apply_pending_bounds();
    const int64_t box_h = int64_t{bounds_.y_max.get()} - bounds_.y_min.get();
    // Finds the first line from which the rest fits the box. Ten lines of 240 twips are 2400 high;
    // a box of 1280 shows 1200, so the limit is 1200, and the sixth line, whose top is 1200, is
    // the furthest scroll position.
    const int64_t limit = int64_t{layout_.size.second} - (box_h - 2 * GUTTER);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].bounds.y_min >= limit) return static_cast<uint32_t>(i + 1);
    // Not even the last line starts low enough, as in a box lower than one line, so scrolling may
    // go to that last line.
    return static_cast<uint32_t>(lines.size());
}

uint32_t EditText::bottom_scroll() {
    const auto& lines = layout_.lines;
    if (lines.empty()) return 1;
    apply_pending_bounds();
    const int64_t visible = int64_t{bounds_.y_max.get()} - bounds_.y_min.get() - 2 * GUTTER;
    // An outdated scroll position past the end is taken as the last line.
    const size_t first = std::min<size_t>(scroll_ >= 1 ? scroll_ - 1 : 0, lines.size() - 1);
    const int64_t top = lines[first].bounds.y_min;
    size_t last = first;
    for (size_t i = first; i < lines.size(); ++i) {
        // Stops at the first line that doesn't fit entirely. The top line counts even if it is
        // higher than the box, so the result isn't less than the scroll position in range.
        if (lines[i].bounds.y_max - top > visible && i > first) break;
        last = i;
    }
    return static_cast<uint32_t>(last + 1);
}

double EditText::maxhscroll() {
    if (has_flag(EditTextFlag::WORD_WRAP)) return 0.0;
    apply_pending_bounds();
    const int64_t w = std::max<int64_t>(0, int64_t{bounds_.x_max.get()} - bounds_.x_min.get() - 2 * GUTTER);
    // An editable field may scroll a quarter of its visible width beyond the text. Text of 3000
    // twips in a visible width of 2000 gives (3000 + 500 - 2000) / 20 = 75 pixels, or 50 when
    // read-only.
    const int64_t v =
        (int64_t{layout_.size.first} + (has_flag(EditTextFlag::READ_ONLY) ? 0 : w / 4) - w) / 20;
    return static_cast<double>(std::max<int64_t>(0, v));
}

void EditText::set_scroll(double line) {
    uint32_t n = 1;
    if (!std::isnan(line) && line >= 0.0 && line < 767100486418433.0) {
        const double t = std::trunc(line);
        n = t >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(t);
        if (n == 0) n = 1;
    }
    scroll_ = std::min(n, maxscroll());
    render_cache_ = {};
    invalidate_cached_bitmap();
}

void EditText::set_hscroll(double px) {
    // NaN is stored as given; layout_to_local_matrix reads it as no scrolling.
    hscroll_ = std::isnan(px) ? px : std::clamp(px, 0.0, maxhscroll());
    render_cache_ = {};
    invalidate_cached_bitmap();
}

// ---- layout ----

float EditText::device_ratio() const { return ratio_of(local_to_global_matrix_without_own_scroll_rect()); }

font::DeviceScale EditText::device_scale_now(html::LayoutContext& layout) const {
    // Outlines are scaled when drawn, so their layout doesn't depend on zoom.
    if (has_flag(EditTextFlag::USE_OUTLINES)) return font::DeviceScale{1.0f, 1.0f};
    const auto [sx, sy] = layout.stage_scale();
    const Matrix m = local_to_global_matrix_without_own_scroll_rect();
    // Measures how long a vertical unit is on the screen; c moves it sideways and so takes the
    // horizontal stage scale. The horizontal scale of the field has no part here, as device_ratio
    // covers it.
    const float h = std::hypot(m.c * sx, m.d * sy);
    // A field flattened to nothing has no usable scale and is laid out at 1.
    if (h == 0.0f || !std::isfinite(h)) return font::DeviceScale{1.0f, 1.0f};
    return font::DeviceScale{std::abs(m.d * sy), h};
}

void EditText::relayout_from(html::LayoutContext& layout, bool reuse, size_t from) {
    const size_t n = spans_.text().len();
    // The text may have become shorter, so the selection is cut before anything uses it as an
    // index.
    if (selection_) {
        selection_->from = std::min(selection_->from, n);
        selection_->to = std::min(selection_->to, n);
    }
    if (has_flag(EditTextFlag::PASSWORD)) {
        // The stars are a second text for display; the real one stays in spans_. They are renewed
        // for each layout so that their number matches.
        WString stars;
        for (size_t i = 0; i < n; ++i) stars.push(u'*');
        spans_.set_shown_text(std::move(stars));
    } else if (!spans_.shown_text().is_empty()) {
        // Removes stars left over from when the field was a password field.
        spans_.clear_shown_text();
    }
    const bool device = !has_flag(EditTextFlag::USE_OUTLINES);
    // Autosize without word wrap is the one case where the text decides the width and not the box.
    const bool fixed_width = has_flag(EditTextFlag::WORD_WRAP) || autosize_ == AutoSizeMode::None;
    const float ratio = device ? device_ratio() : 1.0f;
    int32_t width = bounds_.x_max.get() - bounds_.x_min.get();
    // Device text is laid out at equal scale in both directions, so the width is converted by the
    // ratio. A box of 2000 twips at horizontal scale 2 and vertical scale 1 has ratio 0.5 and
    // becomes 4000, less 80 for the gutters; layout_to_local_matrix multiplies by the ratio to get
    // back.
    if (device) width = saturating_i32(static_cast<double>(width) / 20.0 / ratio * 20.0);
    const int32_t content_width = saturating_i32(static_cast<double>(width) - 2 * GUTTER);

    // Records what decides the lines apart from text and formats. A layout parameter added below
    // that can change during the field's life belongs in the key too, or lines made under the old
    // value could be reused.
    LayoutKey key;
    key.fixed_width = fixed_width;
    key.content_width = content_width;
    key.device_scale = device_scale_now(layout);
    key.editable = !has_flag(EditTextFlag::READ_ONLY);
    key.word_wrap = has_flag(EditTextFlag::WORD_WRAP);
    key.anti_alias = render_settings_.anti_alias_type == AntiAliasType::Advanced &&
                     render_settings_.grid_fit_type != GridFitType::Pixel;
    key.font_type = device ? FontType::Device : (is_fte_ ? FontType::EmbeddedCFF : FontType::Embedded);

    html::LayoutParams params;
    params.device_scale = key.device_scale;
    params.movie = shared_->swf ? &shared_->swf : nullptr;
    params.swf_version = shared_->swf ? shared_->swf->version() : 10;
    params.font_type = key.font_type;
    params.is_editable = key.editable;
    params.is_word_wrap = key.word_wrap;
    params.precise = key.anti_alias;
    // An edit from `from` on keeps the lines of the paragraphs before it, when the
    // last layout had the same parameters.
    std::optional<html::LayoutResult> resumed;
    // Password fields are left out because their shown text is replaced as a whole, and autosized
    // ones because their width follows from the text. If the attempt gives no value, the full
    // layout below is made.
    if (reuse && fixed_width && !has_flag(EditTextFlag::PASSWORD) && layout_key_ && *layout_key_ == key)
        resumed = html::lower_from_text_spans_resumed(spans_, layout, params, content_width, layout_, from);
    if (resumed) {
        layout_ = std::move(*resumed);
    } else if (fixed_width) {
        layout_ = html::lower_from_text_spans_known_width(spans_, layout, params, content_width);
    } else {
        // The first pass measures the lines at width 0; they don't wrap, since word wrap leads to
        // the branch above. The second uses the widest as the common width, so lines of 600 and
        // 900 twips are both aligned within 900.
        html::LayoutResult first = html::lower_from_text_spans_known_width(spans_, layout, params, 0);
        int32_t widest = 0;
        for (const LayoutLine& l : first.lines) widest = std::max(widest, l.bounds.x_max - l.bounds.x_min);
        layout_ = html::lower_from_text_spans_known_width(spans_, layout, params, widest);
    }
    layout_uses_device_fonts_ = key.font_type == FontType::Device;
    layout_key_ = key;
    // The cache key doesn't contain the text, so the old clip decision has to be discarded here.
    render_cache_ = {};
    // Each layout starts at the top left; a caller that wants to keep the position must restore it
    // afterwards, as update_device_scale does.
    hscroll_ = 0.0;
    scroll_ = 1;

    if (autosize_ != AutoSizeMode::None) {
        // Starts from bounds_, so an earlier pending box that was not taken over is replaced and
        // doesn't add up.
        TwipsRect box = bounds_;
        const auto [w, h] = layout_.size;
        // The height follows the text in all autosize modes: 240 twips of lines make a box of 320.
        box.y_max = Twips(saturating_i32(static_cast<double>(box.y_min.get()) + h + 2 * GUTTER));
        if (!has_flag(EditTextFlag::WORD_WRAP)) {
            // The layout width goes back to the field's own space, the reverse of the division
            // above.
            double tw = device ? static_cast<double>(w) * ratio : static_cast<double>(w);
            int64_t new_w = saturating_i32(tw) + 2 * GUTTER;
            // Editable fields are 50 twips wider than their text and gutters.
            if (key.editable) new_w += 50;
            const int64_t x0 = box.x_min.get(), x1 = box.x_max.get();
            switch (autosize_) {
                case AutoSizeMode::Left:
                    box.x_max = Twips(saturating_i32(static_cast<double>(x0 + new_w)));
                    break;
                case AutoSizeMode::Center: {
                    // Keeps the middle in place: a box from 0 to 2000 that needs 1000 becomes 500
                    // to 1500. In the same case Left gives 0 to 1000, and Right gives 1000 to
                    // 2000.
                    const int64_t left = (x0 + x1 - new_w) / 2;
                    box.x_min = Twips(saturating_i32(static_cast<double>(left)));
                    box.x_max = Twips(saturating_i32(static_cast<double>(left + new_w)));
                    break;
                }
                case AutoSizeMode::Right:
                    box.x_min = Twips(saturating_i32(static_cast<double>(x1 - new_w)));
                    break;
                case AutoSizeMode::None: break;
            }
        }
        // Held back and not written to bounds_, so the box changes when next asked for.
        pending_bounds_ = box;
    }
    invalidate_cached_bitmap();
}

void EditText::update_device_scale(html::LayoutContext& layout) {
    // Embedded outlines are the same at each zoom, so a new scale needs no new layout.
    if (!layout_uses_device_fonts_ || !layout_key_) return;
    const font::DeviceScale now = device_scale_now(layout);
    if (now == layout_key_->device_scale) return;
    // Saved because the layout resets both. They are limited afterwards, since the maxima come
    // from the new lines and box.
    const uint32_t kept_scroll = scroll_;
    const double kept_hscroll = hscroll_;
    relayout_from(layout, false, 0);
    scroll_ = std::min(kept_scroll, maxscroll());
    hscroll_ = std::isnan(kept_hscroll) ? kept_hscroll : std::min(kept_hscroll, maxhscroll());
}

Matrix EditText::layout_to_local_matrix() const {
    // Undoes the horizontal stretch that relayout_from applied to device text.
    const float r = has_flag(EditTextFlag::USE_OUTLINES) ? 1.0f : device_ratio();
    const int32_t h = std::isnan(hscroll_) ? 0 : saturating_i32(std::trunc(hscroll_ * 20.0));
    const int32_t v = scroll_top(layout_, scroll_);
    const TwipsRect& b = pending_bounds_ ? *pending_bounds_ : bounds_;
    // The text starts one gutter inside the box, and scrolling moves it the other way. With the
    // box at 0, a scroll of 10 pixels puts the origin at -200 + 40 = -160. Vertically the top of
    // the scroll line is subtracted.
    return Matrix{r,
                  0.0f,
                  0.0f,
                  1.0f,
                  Twips(saturating_i32(static_cast<double>(b.x_min.get()) - h + GUTTER)),
                  Twips(saturating_i32(static_cast<double>(b.y_min.get()) - v + GUTTER))};
}

std::pair<int32_t, int32_t> EditText::measure_text(html::LayoutContext& layout) {
    // Done first because a changed zoom can change the size of the lines.
    update_device_scale(layout);
    const Matrix m = layout_to_local_matrix();
    const double w = layout_.size.first, h = layout_.size.second;
    auto fin = [](double v) { return std::isfinite(v) ? round_even_f64(v) : 0; };
    // Uses the linear part alone, so gutters and scrolling don't count: the width is multiplied by
    // the ratio and the height stays.
    return {fin(m.a * w + m.c * h), fin(m.b * w + m.d * h)};
}

// ---- drawing ----

namespace {

// The characters a text or bullet box draws, with the box's start in the text.
struct BoxChars {
    // Holds the sign of a bullet; for other boxes it is empty and text views the displayed text,
    // so spans must outlive this.
    WString owned;
    WStr text;
    size_t start = 0;
    bool bullet = false;
};

BoxChars box_chars(const LayoutBox& box, const html::FormatSpans& spans) {
    BoxChars c;
    if (box.content.kind == LayoutContent::Kind::Bullet) {
        c.owned.push(0x2022);
        c.text = c.owned;
        // A bullet isn't part of the text and its start stays 0, so callers have to test this
        // before comparing offsets with a selection.
        c.bullet = true;
        return c;
    }
    // The displayed text is the stars in a password field. Both ends are cut to its length, so an
    // outdated box can't reach past it.
    const WStr shown = spans.displayed_text();
    const size_t s = std::min(box.content.start, shown.len());
    const size_t e = std::clamp(box.content.end, s, shown.len());
    c.text = shown.slice(s, e);
    c.start = s;
    return c;
}

// Whether a box lies below the visible height of the field.
bool below_visible(const LayoutBox& box, int32_t field_height, int32_t scroll_top_v) {
    // A box that begins within the height is still drawn and left to the clip. In a field of 400
    // twips, one at 360 counts as visible (400 is not less than 400), and one at 370 doesn't.
    return static_cast<int64_t>(field_height) < int64_t{box.bounds.y_min} - scroll_top_v + GUTTER;
}

// The selection rectangle of one line, in layout space.
std::optional<TwipsRect> selection_rect(const LayoutLine& line, const TextSelection& sel) {
    const size_t lo = sel.start(), hi = sel.end();
    // The part of the selection on this line; a line it doesn't touch gives no rectangle.
    const size_t s = std::max(lo, line.start), e = std::min(hi, line.end);
    if (s >= e) return std::nullopt;
    // A character without bounds of its own falls back to the edge of the line.
    const int32_t left = line.char_x_bounds(s) ? line.char_x_bounds(s)->first : line.bounds.x_min;
    const int32_t right = line.char_x_bounds(e - 1) ? line.char_x_bounds(e - 1)->second : line.bounds.x_max;
    const int32_t top = line.bounds.y_min;
    // While the selection goes on to the next line the leading is included, which leaves no gap
    // between the highlighted lines.
    const int32_t bottom = e == hi ? line.bounds.y_max : line.bounds.y_max + line.leading;
    return TwipsRect{Twips(left), Twips(right), Twips(top), Twips(bottom)};
}

bool inside(const TwipsRect& test, const TwipsRect& r) {
    // Touching edges count as inside.
    return r.x_min >= test.x_min && r.x_max <= test.x_max && r.y_min >= test.y_min && r.y_max <= test.y_max;
}

}  // namespace

// Tells whether the highlight, glyphs and drawings all stay within the test rectangle, so that
// drawing can do without a clip. When a glyph can't be measured the answer is false, which costs a
// mask but cuts nothing wrongly.
bool EditText::text_inside(const TwipsRect& test_rect, const Matrix& l2l,
                           const std::optional<TextSelection>& selection) {
    const auto first = line_of(layout_, scroll_);
    if (!first) return true;
    const int32_t field_h = bounds_.y_max.get() - bounds_.y_min.get();
    const int32_t top = scroll_top(layout_, scroll_);
    for (size_t li = *first; li < layout_.lines.size(); ++li) {
        const LayoutLine& line = layout_.lines[li];
        if (selection && !selection->is_caret()) {
            if (auto r = selection_rect(line, *selection); r && !inside(test_rect, l2l * *r)) return false;
        }
        for (const LayoutBox& box : line.boxes) {
            // The same test as in render_content; the two must agree, or something drawn would go
            // unmeasured.
            if (below_visible(box, field_h, top)) continue;
            if (box.content.kind == LayoutContent::Kind::Drawing) {
                // The drawing's bounds where the box puts it; an empty one draws nothing.
                if (!box.content.drawing) continue;
                const TwipsRect b = box.content.drawing->shape_bounds();
                if (render::is_invalid(b)) continue;
                const Matrix at = Matrix::translate(Twips(box.bounds.x_min), Twips(box.bounds.y_min));
                if (!inside(test_rect, l2l * (at * b))) return false;
                continue;
            }
            const BoxChars chars = box_chars(box, spans_);
            if (!box.content.font) continue;
            bool out = false;
            box.content.font.evaluate(chars.text, box.content.params, [&](const font::EvaluatedGlyph& g) {
                // The callback can't end the evaluation, so once one glyph is outside the rest are
                // passed over.
                if (out || g.glyph == nullptr) return;
                TwipsRect b = render::invalid_rectangle();
                switch (g.glyph->shape.kind) {
                    case font::GlyphShape::Kind::Swf:
                        if (g.glyph->shape.swf) b = g.glyph->shape.swf->shape_and_hull().hull;
                        break;
                    case font::GlyphShape::Kind::Drawing:
                        if (g.glyph->shape.drawing) b = g.glyph->shape.drawing->shape_bounds();
                        break;
                    // There is no outline here to measure, so the glyph counts as outside.
                    case font::GlyphShape::Kind::AtlasGlyph: out = true; return;
                    case font::GlyphShape::Kind::None: return;
                }
                // Glyphs without extent, such as blanks, can't stick out.
                if (render::is_invalid(b) || (b.x_min == b.x_max && b.y_min == b.y_max)) return;
                // Scale and position as render_content gives them to the glyph; the box's place is
                // added here instead of being a transform of its own.
                const Matrix gm{g.glyph_scale,
                                0.0f,
                                0.0f,
                                g.glyph_scale,
                                Twips(box.bounds.x_min + g.x),
                                Twips(box.bounds.y_min + g.y)};
                if (!inside(test_rect, l2l * (gm * b))) out = true;
            });
            if (out) return false;
        }
    }
    return true;
}

void EditText::render_frame(RenderContext& context, const render::Transform& t) {
    const bool bg = has_flag(EditTextFlag::HAS_BACKGROUND), border = has_flag(EditTextFlag::BORDER);
    if (!bg && !border) return;
    const Matrix& m = t.matrix;
    const swf::Color bg_color = transform_color(background_color_, t.color_transform);
    const swf::Color border_color = transform_color(border_color_, t.color_transform);
    const render::StageQuality q = context.stage ? context.stage->quality() : render::StageQuality::High;
    if (has_flag(EditTextFlag::USE_OUTLINES)) {
        const float w =
            static_cast<float>((static_cast<double>(bounds_.x_max.get()) - bounds_.x_min.get()) / 20.0);
        const float h =
            static_cast<float>((static_cast<double>(bounds_.y_max.get()) - bounds_.y_min.get()) / 20.0);
        // The corner is rounded with the rotation and scale of the field, and the box keeps them:
        // outline text can be drawn turned, so its frame turns too.
        const TwipsPoint corner = apply_rounded(m, static_cast<float>(bounds_.x_min.get()),
                                                static_cast<float>(bounds_.y_min.get()));
        Matrix box = scaled_by(m, w, h, corner);
        snap_by_quality(box, q, true);
        if (bg) context.commands.draw_rect(bg_color, box);
        if (border) context.commands.draw_line_rect(border_color, box);
        return;
    }
    // Device text is drawn unrotated, so an upright rectangle is enough. Position and size are
    // each rounded to pixels: edges at 25 and 2035 twips give x = 20 and, from 100.5 pixels, a
    // width of 2000, so the right side is at 2020.
    const TwipsRect r = m * bounds_;
    auto px = [](double v) { return saturating_i32(static_cast<double>(round_even_f64(v / 20.0)) * 20.0); };
    const int32_t x = px(r.x_min.get()), y = px(r.y_min.get());
    const int32_t W = px(static_cast<double>(r.x_max.get()) - r.x_min.get());
    const int32_t H = px(static_cast<double>(r.y_max.get()) - r.y_min.get());
    const float w = static_cast<float>(W / 20.0), h = static_cast<float>(H / 20.0);
    if (bg) context.commands.draw_rect(bg_color, Matrix{w, 0.0f, 0.0f, h, Twips(x), Twips(y)});
    if (border) {
        // The horizontal lines begin half a pixel to the left, and the vertical ones half a pixel
        // higher, so that they meet at the corners.
        context.commands.draw_line(border_color, Matrix{w, 0.0f, 0.0f, 1.0f, Twips(x - 10), Twips(y)});
        context.commands.draw_line(border_color, Matrix{w, 0.0f, 0.0f, 1.0f, Twips(x - 10), Twips(y + H)});
        // Turns a line along x by 90 degrees: its unit goes to (about 0, h), straight down over
        // the height of the box.
        const Matrix vertical{COS_90, h, -1.0f, COS_90 * h, Twips(x), Twips(y - 10)};
        context.commands.draw_line(border_color, vertical);
        Matrix right = vertical;
        right.tx = Twips(x + W);
        context.commands.draw_line(border_color, right);
    }
}

void EditText::open_clip(RenderContext& context, const render::Transform& t) {
    render::CommandList& c = context.commands;
    // The clip leaves out the gutters left and right but covers the full height: a box 2000 twips
    // wide is clipped to 96 pixels.
    const float w = static_cast<float>(
        (static_cast<double>(bounds_.x_max.get()) - bounds_.x_min.get() - 2 * GUTTER) / 20.0);
    const float h =
        static_cast<float>((static_cast<double>(bounds_.y_max.get()) - bounds_.y_min.get()) / 20.0);
    const TwipsPoint at = apply_rounded(t.matrix, static_cast<float>(bounds_.x_min.get() + GUTTER),
                                        static_cast<float>(bounds_.y_min.get()));
    // The list counts the masks being built: the rectangle is recorded only
    // when this clip is the only one.
    c.push_mask();
    c.draw_rect(swf::Color{255, 255, 255, 255}, scaled_by(t.matrix, w, h, at));
    // From here on drawing is limited to the rectangle, until close_clip undoes it.
    c.activate_mask();
}

void EditText::close_clip(RenderContext& context, const render::Transform& t) {
    render::CommandList& c = context.commands;
    const float w = static_cast<float>(
        (static_cast<double>(bounds_.x_max.get()) - bounds_.x_min.get() - 2 * GUTTER) / 20.0);
    const float h =
        static_cast<float>((static_cast<double>(bounds_.y_max.get()) - bounds_.y_min.get()) / 20.0);
    // Has to be the same rectangle as in open_clip, so neither t nor bounds_ may change between
    // the two calls.
    const TwipsPoint at = apply_rounded(t.matrix, static_cast<float>(bounds_.x_min.get() + GUTTER),
                                        static_cast<float>(bounds_.y_min.get()));
    c.deactivate_mask();
    // The shape is given once more between ending the mask and removing it, mirroring the order in
    // open_clip.
    c.draw_rect(swf::Color{255, 255, 255, 255}, scaled_by(t.matrix, w, h, at));
    c.pop_mask();
}

// Returns with the layout transform still on the stack, also when there is no line to draw, and
// render_self takes it off. The caret is handed back and not drawn, so that it can come after the
// clip is closed.
void EditText::render_content(RenderContext& context, const std::optional<TextSelection>& shown,
                              std::optional<CaretLine>& caret) {
    render::TransformStack& stack = *context.transform_stack;
    const Matrix outer = stack.transform().matrix;
    // 1. The layout transform, with the origin on a whole pixel for fitted text.
    float ox = 0.0f, oy = 0.0f;
    const bool outlines = has_flag(EditTextFlag::USE_OUTLINES);
    // Applies without rotation or mirroring, since the correction below divides each axis by its
    // own positive scale.
    if (render_settings_.anti_alias_type == AntiAliasType::Advanced && outlines && outer.b == 0.0f &&
        outer.c == 0.0f && outer.a > 0.0f && outer.d > 0.0f) {
        const double tx = outer.tx.get(), ty = outer.ty.get();
        // The shift, in units before scaling, that brings the outer origin to a whole pixel: at tx
        // = 26 with scale 2, (20 - 26) / 2 = -3, and -3 times 2 added to 26 is 20.
        ox = static_cast<float>(std::round((std::round(tx / 20.0) * 20.0 - tx) / outer.a));
        oy = static_cast<float>(std::round((std::round(ty / 20.0) * 20.0 - ty) / outer.d));
    }
    Matrix l2l = layout_to_local_matrix();
    l2l.tx = Twips(saturating_i32(static_cast<double>(round_even(static_cast<float>(l2l.tx.get()))) + ox));
    l2l.ty = Twips(saturating_i32(static_cast<double>(round_even(static_cast<float>(l2l.ty.get()))) + oy));
    render::Transform lt;
    lt.matrix = l2l;
    stack.push(lt);
    // Maps layout space to the target; taken after the push, so it includes scrolling and the
    // shift above.
    const Matrix T = stack.transform().matrix;
    const render::StageQuality q = context.stage ? context.stage->quality() : render::StageQuality::High;

    const auto first = line_of(layout_, scroll_);
    if (!first) return;
    // 2. Selection highlight.
    if (shown && !shown->is_caret()) {
        // Black with the focus and grey without, as the selection can also be shown in an
        // unfocused field.
        const swf::Color hl = has_focus() ? swf::Color{0, 0, 0, 255} : swf::Color{85, 85, 85, 255};
        for (size_t li = *first; li < layout_.lines.size(); ++li) {
            auto r = selection_rect(layout_.lines[li], *shown);
            if (!r) continue;
            const float w = static_cast<float>((static_cast<double>(r->x_max.get()) - r->x_min.get()) / 20.0);
            const float h = static_cast<float>((static_cast<double>(r->y_max.get()) - r->y_min.get()) / 20.0);
            const TwipsPoint at =
                apply_rounded(T, static_cast<float>(r->x_min.get()), static_cast<float>(r->y_min.get()));
            context.commands.draw_rect(hl, scaled_by(T, w, h, at));
        }
    }
    // 3. Boxes.
    const int32_t field_h = bounds_.y_max.get() - bounds_.y_min.get();
    const int32_t top = scroll_top(layout_, scroll_);
    // 255 marks glyphs drawn without fitting; other values are the grid fit type for advanced
    // outline text.
    const uint8_t grid_mode = render_settings_.anti_alias_type == AntiAliasType::Advanced && outlines
                                  ? static_cast<uint8_t>(render_settings_.grid_fit_type)
                                  : uint8_t{255};
    for (size_t li = *first; li < layout_.lines.size(); ++li) {
        const LayoutLine& line = layout_.lines[li];
        for (const LayoutBox& box : line.boxes) {
            if (below_visible(box, field_h, top)) continue;
            if (box.content.kind == LayoutContent::Kind::Drawing) {
                if (!box.content.drawing) continue;
                render::Transform bt;
                bt.matrix = Matrix::translate(Twips(box.bounds.x_min), Twips(box.bounds.y_min));
                stack.push(bt);
                box.content.drawing->render(context);
                // Each push within the loop is matched by a pop, so that the next box starts from
                // the layout transform again.
                stack.pop();
                continue;
            }
            if (!box.content.font) continue;
            render::Transform bt;
            bt.matrix = Matrix::translate(Twips(box.bounds.x_min), Twips(box.bounds.y_min));
            stack.push(bt);
            // Includes the box's position; the caret and the underline are built directly from it.
            const Matrix BT = stack.transform().matrix;
            const BoxChars chars = box_chars(box, spans_);
            const swf::Color color = box.content.params.color;
            const swf::ColorTransform ct = color_multipliers(color);
            const int32_t height = box.content.params.height;
            const auto [ascent, descent] = box.content.font.ascent_descent(height);
            // The caret in this box, by offset.
            std::optional<size_t> caret_offset;
            if (!chars.bullet && shown && shown->is_caret()) {
                const size_t i = shown->to;
                const size_t box_end = chars.start + chars.text.len();
                // A caret between two boxes belongs to the one that starts there. With a box over
                // 0 to 5, position 5 is left to the next box, unless this is the last on its line.
                if ((i >= chars.start && i < box_end) || (i == box_end && box.is_line_end))
                    caret_offset = i - chars.start;
            }
            int32_t caret_x = 0;
            box.content.font.evaluate(chars.text, box.content.params, [&](const font::EvaluatedGlyph& g) {
                const size_t k = g.position;
                if (g.glyph != nullptr && context.renderer != nullptr) {
                    const float s = g.glyph_scale;
                    // render_glyph_fitted is given the height divided by the scale, so a scale of
                    // zero or less takes the unfitted way.
                    const uint8_t mode = s > 0.0f ? grid_mode : uint8_t{255};
                    // Without fitting, a glyph that has no render data is skipped, but the caret
                    // position below is still worked out from it.
                    if (mode != 255 || font::glyph_render_data(g.glyph->shape, *context.renderer)) {
                        render::Transform gt;
                        gt.matrix = Matrix{s, 0.0f, 0.0f, s, Twips(g.x), Twips(g.y)};
                        gt.color_transform = ct;
                        // Selected text takes the glyphs' own white on the highlight;
                        // a bullet stays in its colour.
                        if (!chars.bullet && shown && !shown->is_caret() &&
                            shown->start() <= chars.start + k && chars.start + k < shown->end())
                            gt.color_transform = swf::ColorTransform::identity();
                        stack.push(gt);
                        if (mode == 255)
                            font::render_glyph(g.glyph->shape, context);
                        else
                            font::render_glyph_fitted(*g.glyph, context, mode,
                                                      static_cast<float>(height) / s);
                        stack.pop();
                    }
                }
                if (caret_offset) {
                    // The caret stands at the start of the glyph with its offset. Behind the last
                    // glyph there is no such glyph, so the end of the one before it is used; with
                    // no glyphs at all it stays at 0.
                    if (*caret_offset == k)
                        caret_x = g.x;
                    else if (*caret_offset != 0 && *caret_offset == k + 1)
                        caret_x = g.x + g.step;
                }
            });
            if (caret_offset) {
                const float h = static_cast<float>((ascent + descent) / 20.0);
                // BT multiplied by the upright line matrix that render_frame uses, with h as the
                // height of the font in pixels. The translation is left at zero and set from the
                // caret's place below.
                Matrix line_m{BT.a * COS_90 + BT.c * h,
                              BT.b * COS_90 + BT.d * h,
                              BT.a * -1.0f + BT.c * (COS_90 * h),
                              BT.b * -1.0f + BT.d * (COS_90 * h),
                              Twips(0),
                              Twips(0)};
                const TwipsPoint at = BT * TwipsPoint{Twips(caret_x), Twips(0)};
                line_m.tx = at.x;
                line_m.ty = at.y;
                snap_by_quality(line_m, q, true);
                // Done after the snapping, which would otherwise round this half pixel away.
                line_m.ty = Twips(line_m.ty.get() - 10);
                caret = CaretLine{color, line_m};
            }
            if (!chars.bullet && box.content.text_format.underline.value_or(false)) {
                const float w =
                    static_cast<float>((static_cast<double>(box.bounds.x_max) - box.bounds.x_min) / 20.0);
                // Halfway into the line's descent below the baseline: an ascent of 200 and a
                // descent of 60 give 230.
                const TwipsPoint at = BT * TwipsPoint{Twips(0), Twips(ascent + line.descent / 2)};
                // The unit line is stretched in the x direction alone, to the width of the box.
                Matrix ul{BT.a * w, BT.b * w, BT.c, BT.d, at.x, at.y};
                snap_by_quality(ul, q, true);
                context.commands.draw_line(color, ul);
            }
            stack.pop();
        }
    }
}

void EditText::render_self(RenderContext& context) {
    // Without a collector or a library no layout can be made, and the present one is drawn as it
    // is.
    if (context.gc_context != nullptr && context.library != nullptr) {
        // Stands in when the context has no interface backend; static, so the layout context can
        // refer to it on each call.
        static NullUiBackend no_ui;
        html::LibraryLayoutContext layout(*context.gc_context, *context.library,
                                          context.ui ? *context.ui : no_ui, text_stage_scale(context));
        // Comes before the pending box is taken over, because a new layout may produce one.
        update_device_scale(layout);
    }
    apply_pending_bounds();
    if (leaf_is_off_screen(handle(), context)) return;
    if (context.transform_stack == nullptr) return;
    const render::Transform t = context.transform();
    // Device text is drawn only upright and unmirrored. Otherwise the whole field is left out, the
    // frame included, as this returns before render_frame.
    if (!has_flag(EditTextFlag::USE_OUTLINES)) {
        Matrix full = t.matrix;
        if (!context.is_offscreen) {
            // On the stage the full matrix down to the view decides, not just the current
            // transform; an offscreen target has its own transform for this.
            full = local_to_global_matrix_without_own_scroll_rect();
            if (context.stage) full = context.stage->view_matrix() * full;
        }
        if (!(std::abs(full.b) < 0.006f && std::abs(full.c) < 0.006f && full.a > 0.0f && full.d > 0.0f))
            return;
    }
    // Goes before the clip is opened: the frame lies behind the text and covers the gutters, which
    // the clip leaves out.
    render_frame(context, t);

    const std::optional<TextSelection> shown = visible_selection(std::chrono::system_clock::now());
    const Matrix l2l = layout_to_local_matrix();
    const TwipsRect clip{Twips(bounds_.x_min.get() + GUTTER), Twips(bounds_.x_max.get() - GUTTER),
                         bounds_.y_min, bounds_.y_max};
    // A clip is the default and is dropped only when text_inside has shown that nothing crosses
    // the edge.
    bool needs_clip = true;
    const Matrix& m = t.matrix;
    const double det = std::abs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c);
    // The area scale divided by the longer column gives the weaker of the two scales: for 2 and 3
    // it is 6 / 3 = 2. A collapsed matrix gives 0 or NaN and keeps the clip.
    const double smallest = det / std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    if (layout_debug_boxes_ == 0 && std::isfinite(smallest) && smallest >= 0.01) {
        const bool fitted = render_settings_.anti_alias_type == AntiAliasType::Advanced &&
                            has_flag(EditTextFlag::USE_OUTLINES);
        // A safety distance of 1.25 pixels, or 3 for fitted glyphs, in twips of the field's space.
        // At scale 2 that is 12.5, cut to 12, or 30.
        const int32_t margin = saturating_i32(std::trunc((fitted ? 3.0 : 1.25) / smallest * 20.0));
        EditTextRenderCache::Key key{clip, l2l, scroll_, std::nullopt, margin};
        // A highlighted range can change the result, so it is part of the key. A caret isn't,
        // since it is drawn outside the clip.
        if (shown && !shown->is_caret()) key.selection = std::make_pair(shown->from, shown->to);
        if (render_cache_.key && *render_cache_.key == key) {
            // Measuring each glyph is avoided while box, scrolling, selection and margin stay the
            // same; changes to the text itself must clear the cache.
            needs_clip = !render_cache_.inside;
        } else {
            const TwipsRect test{Twips(clip.x_min.get() + margin), Twips(clip.x_max.get() - margin),
                                 Twips(clip.y_min.get() + margin), Twips(clip.y_max.get() - margin)};
            // In a box smaller than the margins the test rectangle turns inside out, and the clip
            // stays.
            const bool in =
                test.x_min <= test.x_max && test.y_min <= test.y_max && text_inside(test, l2l, shown);
            render_cache_.key = key;
            render_cache_.inside = in;
            needs_clip = !in;
        }
    }
    if (needs_clip) open_clip(context, t);
    std::optional<CaretLine> caret;
    // Noted so that the layout transform render_content leaves behind can be recognised and
    // removed below.
    const size_t depth = context.transform_stack->depth();
    render_content(context, shown, caret);
    // The debug outlines are given in layout space, so they are drawn while that transform is
    // still on the stack. Each bit switches on one kind: 0x80 characters, 0x20 boxes, 0x08 lines
    // and 0x04 the whole layout.
    if (layout_debug_boxes_ != 0 && context.transform_stack->depth() > depth) {
        const Twips th(20);
        if (layout_debug_boxes_ & 0x80)
            for (const LayoutLine& line : layout_.lines)
                for (size_t i = line.start; i < line.end; ++i)
                    if (auto x = line.char_x_bounds(i))
                        context.draw_rect_outline(
                            swf::Color{255, 0, 255, 255},
                            TwipsRect{Twips(x->first), Twips(x->second), Twips(line.bounds.y_min),
                                      Twips(line.bounds.y_max)},
                            th);
        auto r = [](const html::TwipsBounds& b) {
            return TwipsRect{Twips(b.x_min), Twips(b.x_max), Twips(b.y_min), Twips(b.y_max)};
        };
        if (layout_debug_boxes_ & 0x20)
            for (const LayoutLine& line : layout_.lines)
                for (const LayoutBox& box : line.boxes)
                    context.draw_rect_outline(swf::Color{255, 0, 0, 255}, r(box.bounds), th);
        if (layout_debug_boxes_ & 0x08)
            for (const LayoutLine& line : layout_.lines)
                context.draw_rect_outline(swf::Color{0, 0, 255, 255}, r(line.bounds), th);
        if (layout_debug_boxes_ & 0x04)
            context.draw_rect_outline(swf::Color{0, 255, 0, 255}, r(layout_.bounds), th);
    }
    if (context.transform_stack->depth() > depth) context.transform_stack->pop();
    if (needs_clip) close_clip(context, t);
    // Drawn after the clip is closed, so a caret at the edge of the text area isn't cut. Its
    // matrix is already complete and needs no transform from the stack.
    if (caret) context.commands.draw_line(caret->first, caret->second);
}

}  // namespace display_object
}  // namespace vindle
