/*
 * Holds formatted text as consecutive runs whose lengths should add up to the text length.
 * TextFormat carries optional properties and TextSpan complete ones; get_text_format and
 * set_text_format convert between the two. Edits in FormatSpans split the runs at the edges of a
 * range, change or replace the whole runs in between, and then call normalize(), which makes the
 * lengths match the text again, merges equal neighbours and leaves at least one run. The default
 * format fills in wherever no run supplies one.
 */
#include "core/html/text_format.hpp"

#include <limits>
#include <utility>

namespace vindle::html {

std::string_view to_string(TextDisplay d) {
    switch (d) {
        case TextDisplay::Block: return "Block";
        case TextDisplay::Inline: return "Inline";
        case TextDisplay::None: return "None";
    }
    return "Block";
}

namespace {

template <class T>
void take_if_unset(std::optional<T>& mine, std::optional<T>& other) {
    if (!mine) mine = std::move(other);
}

bool strings_equal(WStr a, WStr b) { return wstr::str_eq(a, b); }

bool stops_equal(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

bool opt_f64_equal(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

template <class T>
void keep_if_equal(std::optional<T>& mine, const std::optional<T>& other) {
    if (mine && !(other && *mine == *other)) mine.reset();
}

void keep_str_if_equal(std::optional<WString>& mine, const std::optional<WString>& other) {
    if (mine && !(other && strings_equal(*mine, *other))) mine.reset();
}

}  // namespace

TextFormat TextFormat::mix_with(TextFormat other) && {
    TextFormat r = std::move(*this);
    // An empty font name counts as unset, unlike an empty url or target, which wins over the other
    // format's value.
    if (!(r.font && !r.font->is_empty())) r.font = std::move(other.font);
    take_if_unset(r.size, other.size);
    take_if_unset(r.color, other.color);
    take_if_unset(r.align, other.align);
    take_if_unset(r.bold, other.bold);
    take_if_unset(r.italic, other.italic);
    take_if_unset(r.underline, other.underline);
    take_if_unset(r.left_margin, other.left_margin);
    take_if_unset(r.right_margin, other.right_margin);
    take_if_unset(r.indent, other.indent);
    take_if_unset(r.block_indent, other.block_indent);
    take_if_unset(r.kerning, other.kerning);
    take_if_unset(r.leading, other.leading);
    take_if_unset(r.letter_spacing, other.letter_spacing);
    take_if_unset(r.tab_stops, other.tab_stops);
    take_if_unset(r.bullet, other.bullet);
    take_if_unset(r.url, other.url);
    take_if_unset(r.target, other.target);
    // A new TextFormat starts with display set to Block, so the other format's display comes
    // through only where this one has been cleared.
    take_if_unset(r.display, other.display);
    return r;
}

TextFormat TextFormat::common_with(const TextFormat& o) const {
    // Starts from a full copy and only clears properties, so folding it over many runs, as
    // FormatSpans::get_text_format does, can only narrow the result.
    TextFormat r = *this;
    keep_str_if_equal(r.font, o.font);
    keep_if_equal(r.size, o.size);
    keep_if_equal(r.color, o.color);
    keep_if_equal(r.align, o.align);
    keep_if_equal(r.bold, o.bold);
    keep_if_equal(r.italic, o.italic);
    keep_if_equal(r.underline, o.underline);
    keep_if_equal(r.left_margin, o.left_margin);
    keep_if_equal(r.right_margin, o.right_margin);
    keep_if_equal(r.indent, o.indent);
    keep_if_equal(r.block_indent, o.block_indent);
    keep_if_equal(r.kerning, o.kerning);
    keep_if_equal(r.leading, o.leading);
    keep_if_equal(r.letter_spacing, o.letter_spacing);
    if (r.tab_stops && !(o.tab_stops && stops_equal(*r.tab_stops, *o.tab_stops))) r.tab_stops.reset();
    keep_if_equal(r.bullet, o.bullet);
    keep_str_if_equal(r.url, o.url);
    keep_str_if_equal(r.target, o.target);
    keep_if_equal(r.display, o.display);
    return r;
}

bool operator==(const TextSpanImage& a, const TextSpanImage& b) {
    if (a.check_policy_file != b.check_policy_file || !strings_equal(a.src, b.src)) return false;
    if (a.id.has_value() != b.id.has_value() || (a.id && !strings_equal(*a.id, *b.id))) return false;
    return opt_f64_equal(a.width, b.width) && opt_f64_equal(a.height, b.height) && a.align == b.align &&
           opt_f64_equal(a.hspace, b.hspace) && opt_f64_equal(a.vspace, b.vspace);
}

TextSpan TextSpan::with_format(size_t length, const TextFormat& format) {
    TextSpan s;
    s.length = length;
    s.set_text_format(format);
    // Comes after set_text_format, which could otherwise leave an Inline or None display.
    // Properties that the format leaves unset keep the defaults of a new run, such as size 12.
    s.display = TextDisplay::Block;
    return s;
}

// Leaves out length and image, so a run rebuilt from this format has no image. Strings come out
// set even when they are empty.
TextFormat TextSpan::get_text_format() const {
    TextFormat f;
    f.font = font;
    f.size = size;
    f.color = color;
    f.align = align;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    f.left_margin = left_margin;
    f.right_margin = right_margin;
    f.indent = indent;
    f.block_indent = block_indent;
    f.kerning = kerning;
    f.leading = leading;
    f.letter_spacing = letter_spacing;
    f.tab_stops = tab_stops;
    f.bullet = bullet;
    f.url = url;
    f.target = target;
    f.display = display;
    return f;
}

void TextSpan::set_text_format(const TextFormat& f) {
    // An empty font name would wipe the run's font, so it is skipped. An empty url or target is
    // copied and does clear the old one.
    if (f.font && !f.font->is_empty()) font = *f.font;
    if (f.size) size = *f.size;
    if (f.color) color = *f.color;
    if (f.align) align = *f.align;
    if (f.bold) bold = *f.bold;
    if (f.italic) italic = *f.italic;
    if (f.underline) underline = *f.underline;
    if (f.left_margin) left_margin = *f.left_margin;
    if (f.right_margin) right_margin = *f.right_margin;
    if (f.indent) indent = *f.indent;
    if (f.block_indent) block_indent = *f.block_indent;
    if (f.kerning) kerning = *f.kerning;
    if (f.leading) leading = *f.leading;
    if (f.letter_spacing) letter_spacing = *f.letter_spacing;
    if (f.tab_stops) tab_stops = *f.tab_stops;
    if (f.bullet) bullet = *f.bullet;
    if (f.url) url = *f.url;
    if (f.target) target = *f.target;
    if (f.display) display = *f.display;
}

bool TextSpan::same_font_attributes(const TextSpan& o) const {
    return size == o.size && letter_spacing == o.letter_spacing && strings_equal(font, o.font) &&
           color == o.color && kerning == o.kerning;
}

bool TextSpan::same_format(const TextSpan& o) const {
    if (!same_font_attributes(o)) return false;
    if (bold != o.bold || italic != o.italic || underline != o.underline || align != o.align) return false;
    if (!(left_margin == o.left_margin && right_margin == o.right_margin && indent == o.indent &&
          block_indent == o.block_indent && leading == o.leading))
        return false;
    if (!stops_equal(tab_stops, o.tab_stops) || bullet != o.bullet) return false;
    if (!strings_equal(url, o.url) || !strings_equal(target, o.target) || display != o.display) return false;
    if (image.has_value() != o.image.has_value()) return false;
    return !image || *image == *o.image;
}

FormatSpans::FormatSpans() { spans_.emplace_back(); }

// Takes the parts as given: run lengths that do not add up to the text length stay that way until
// normalize() runs.
FormatSpans::FormatSpans(WString text, std::vector<TextSpan> spans, TextFormat default_format)
    : default_format_(std::move(default_format)), spans_(std::move(spans)), text_(std::move(text)) {}

std::optional<size_t> FormatSpans::span_index_at(size_t pos) const {
    size_t end = 0;
    for (size_t i = 0; i < spans_.size(); ++i) {
        end += spans_[i].length;
        // Strictly greater, so a run of length 0 is never returned: lengths 3, 0, 2 and position 3
        // give the ends 3, 3, 5 and index 2.
        if (end > pos) return i;
    }
    return std::nullopt;
}

void FormatSpans::split_at(size_t pos) {
    size_t start = 0;
    for (size_t i = 0; i < spans_.size(); ++i) {
        const size_t end = start + spans_[i].length;
        if (end > pos) {
            // A run already starts here; splitting anyway would leave a run of length 0 in front
            // of it.
            if (pos == start) return;
            // With runs of 5 and 4 and position 7, the second run spans 5 to 9 and becomes two
            // runs of 2, both with its format and image.
            TextSpan rest = spans_[i];
            rest.length = end - pos;
            spans_[i].length = pos - start;
            spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(rest));
            return;
        }
        start = end;
    }
}

TextFormat FormatSpans::get_text_format(size_t from, size_t to) const {
    const size_t start = span_index_at(from).value_or(0);
    // `to - 1` wraps for 0 on purpose: that position has no run, so every run is taken.
    const auto last = span_index_at(to - 1);
    // An empty range yields the run at `from`: with runs of 3 and 3 and both bounds 3, start and
    // end are both 1, so the loop adds nothing.
    const size_t end = last ? *last + 1 : spans_.size();
    if (start >= spans_.size()) return TextFormat{};
    TextFormat r = spans_[start].get_text_format();
    for (size_t i = start + 1; i < end; ++i) r = r.common_with(spans_[i].get_text_format());
    return r;
}

void FormatSpans::set_text_format(size_t from, size_t to, const TextFormat& format) {
    to = std::min(to, text_.len());
    if (from >= to) return;
    // After both splits the range covers whole runs. Indices are looked up only afterwards, since
    // each split can insert a run and shift them.
    split_at(from);
    split_at(to);
    const size_t first = span_index_at(from).value_or(0);
    const size_t last = std::min(span_index_at(to - 1).value_or(spans_.size()), spans_.size() - 1);
    for (size_t i = first; i <= last; ++i) spans_[i].set_text_format(format);
    normalize();
}

void FormatSpans::set_default_format(TextFormat format) {
    // New values win and the old default fills the gaps. Runs of a non-empty text are left alone;
    // there the default shows only in runs added later.
    default_format_ = std::move(format).mix_with(std::move(default_format_));
    if (text_.is_empty()) {
        spans_.clear();
        spans_.push_back(TextSpan::with_format(0, default_format_));
    }
}

void FormatSpans::replace_text(size_t from, size_t to, WStr replacement) {
    if (to < from) return;
    const size_t old_len = text_.len();
    if (from < old_len) {
        split_at(from);
        split_at(to);
        const size_t start = span_index_at(from).value_or(0);
        size_t end = start;
        if (from != to) {
            const auto last = span_index_at(to - 1);
            end = last ? *last + 1 : spans_.size();
        }
        // The new run takes the format of the run after the range, not of the replaced text: with
        // runs of 3 and 3, replacing 0 to 3 uses the second run's format. It has to be read before
        // the erase below shifts the indices.
        const TextFormat fmt = end < spans_.size() ? spans_[end].get_text_format() : default_format_;
        spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(start),
                     spans_.begin() + static_cast<std::ptrdiff_t>(end));
        spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(start),
                      TextSpan::with_format(replacement.len(), fmt));
        WStr old = text_;
        // For 10 units with 2 to 5 replaced by 4 units this reserves 10 - 5 + 2 + 4 = 11, the
        // length of the result.
        WString out = WString::with_capacity(old_len - std::min(to, old_len) + from + replacement.len(),
                                             old.is_wide() || replacement.is_wide());
        out.push_str(old.slice(0, from));
        out.push_str(replacement);
        if (to <= old_len) out.push_str(old.slice(to, old_len));
        text_ = std::move(out);
    } else {
        // A start at or past the end appends. A gap beyond the end is not filled, so how far past
        // it `from` lies makes no difference.
        spans_.push_back(TextSpan::with_format(replacement.len(), default_format_));
        text_.push_str(replacement);
    }
    normalize();
}

void FormatSpans::normalize() {
    size_t sum = 0;
    for (const auto& s : spans_) sum += s.length;
    const size_t len = text_.len();
    if (sum < len) {
        spans_.push_back(TextSpan::with_format(len - sum, default_format_));
    } else if (sum > len) {
        // Surplus comes off the end: lengths 4, 3, 2 over 5 units have an excess of 4, which
        // removes the 2 and cuts the 3 to 1.
        size_t excess = sum - len;
        while (excess > 0 && !spans_.empty()) {
            if (spans_.back().length > excess) {
                spans_.back().length -= excess;
                break;
            }
            excess -= spans_.back().length;
            spans_.pop_back();
        }
    }
    // Leading empty runs are erased here because the merge below has no earlier run to fold them
    // into.
    size_t zeros = 0;
    while (zeros < spans_.size() && spans_[zeros].length == 0) ++zeros;
    spans_.erase(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(zeros));
    std::vector<TextSpan> merged;
    merged.reserve(spans_.size());
    for (auto& s : spans_) {
        // An empty run vanishes whatever its format, and the earlier run's properties are the ones
        // kept.
        if (!merged.empty() && (s.length == 0 || merged.back().same_format(s))) {
            merged.back().length += s.length;
        } else {
            merged.push_back(std::move(s));
        }
    }
    spans_ = std::move(merged);
    // Only an empty text gets here, with len being 0. It ends up with one run in the default
    // format, so the list is not empty after this call.
    if (spans_.empty()) spans_.push_back(TextSpan::with_format(len, default_format_));
}

}  // namespace vindle::html
