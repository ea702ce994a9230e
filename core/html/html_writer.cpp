/*
 * Turns formatted text runs into HTML and checks a given string against that HTML. write_spans
 * walks the runs in text order: FormatState::set_span closes and opens tags for a run, the run's
 * text follows with its special characters escaped, and a line break closes the whole tag stack.
 * The output string is shared by the walk and the FormatState, which also holds the open tags and
 * a stack of pointers to the runs whose FONT tags are open. write_html keeps the whole text, while
 * html_equals passes a flush callback that compares and empties the output as it grows.
 */
#include "core/html/html_writer.hpp"

#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

namespace vindle::html {

namespace {

void push_ascii(WString& out, std::string_view s) { out.push_str(WStr(s)); }

// The decimal digits of `i`, with a minus sign when negative.
void push_integer(WString& out, long long i) {
    char buf[21];
    size_t at = sizeof buf;
    // Negating in unsigned arithmetic also covers the lowest long long, whose positive counterpart
    // does not fit in a long long.
    unsigned long long n =
        i < 0 ? 0ULL - static_cast<unsigned long long>(i) : static_cast<unsigned long long>(i);
    do {
        buf[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (i < 0) buf[--at] = '-';
    push_ascii(out, std::string_view(buf + at, sizeof buf - at));
}

void push_attr_start(WString& out, std::string_view name) {
    out.push(' ');
    push_ascii(out, name);
    push_ascii(out, "=\"");
}

void attr_str(WString& out, std::string_view name, WStr value) {
    push_attr_start(out, name);
    out.push_str(value);
    out.push('"');
}

void attr_num(WString& out, std::string_view name, double v) {
    push_attr_start(out, name);
    push_number(out, v);
    out.push('"');
}

// Writes 12.9 as "12" and -3.7 as "-3". The value must be finite, since a NaN fails both range
// tests and would reach the cast; open_tag checks this before each call.
void attr_int(WString& out, std::string_view name, double v) {
    push_attr_start(out, name);
    // Truncated toward zero; out-of-range values saturate.
    const double t = std::trunc(v);
    const long long i = t >= 9.2e18 ? INT64_MAX : t <= -9.2e18 ? INT64_MIN : static_cast<long long>(t);
    push_integer(out, i);
    out.push('"');
}

// Each channel is split into its high and low four bits, so 255, 128, 0 gives "#FF8000". Alpha is
// not written. The array ends with the closing quote and no null, hence the explicit length.
void attr_color(WString& out, Color c) {
    push_attr_start(out, "COLOR");
    constexpr char HEX[] = "0123456789ABCDEF";
    const char digits[] = {'#',           HEX[c.r >> 4], HEX[c.r & 15], HEX[c.g >> 4],
                           HEX[c.g & 15], HEX[c.b >> 4], HEX[c.b & 15], '"'};
    push_ascii(out, std::string_view(digits, sizeof digits));
}

std::string_view align_name(TextAlign a) {
    switch (a) {
        case TextAlign::Left: return "LEFT";
        case TextAlign::Right: return "RIGHT";
        case TextAlign::Center: return "CENTER";
        case TextAlign::Justify: return "JUSTIFY";
    }
    return "LEFT";
}

// Negative zero counts as zero, while NaN counts as nonzero and so gets its attribute written.
bool nonzero(double v) { return !(v == 0.0); }

}  // namespace

void push_number(WString& out, double v) {
    if (std::isnan(v)) return push_ascii(out, "NaN");
    if (std::isinf(v)) return push_ascii(out, v < 0 ? "-inf" : "inf");
    // A whole number below 2^53 is its own shortest form: its digits (negative zero
    // is left to the general path, which writes "-0").
    if (v == std::trunc(v) && std::abs(v) < 9007199254740992.0 && !(v == 0.0 && std::signbit(v)))
        return push_integer(out, static_cast<long long>(v));
    std::string s = fmt::format("{}", v);
    const size_t e = s.find_first_of("eE");
    if (e != std::string::npos) {
        // Spell the exponent out: digits of the mantissa, moved by the exponent.
        const bool neg = s[0] == '-';
        std::string mant = s.substr(neg ? 1 : 0, e - (neg ? 1 : 0));
        int exp = std::stoi(s.substr(e + 1));
        std::string digits;
        int point = static_cast<int>(mant.size());
        for (size_t i = 0; i < mant.size(); ++i) {
            if (mant[i] == '.')
                point = static_cast<int>(i);
            else
                digits.push_back(mant[i]);
        }
        // `pos` is where the decimal point falls within `digits` once the exponent is applied. For
        // "1.5e-07" the digits are "15", the point was at 1 and pos is -6, giving "0." plus six
        // zeros plus "15". For "1e+21" pos is 22 with one digit, so 21 zeros follow it.
        int pos = point + exp;  // digits before the point
        std::string r;
        if (pos <= 0) {
            r = "0." + std::string(static_cast<size_t>(-pos), '0') + digits;
        } else if (pos >= static_cast<int>(digits.size())) {
            r = digits + std::string(static_cast<size_t>(pos) - digits.size(), '0');
        } else {
            r = digits.substr(0, static_cast<size_t>(pos)) + "." + digits.substr(static_cast<size_t>(pos));
        }
        s = (neg ? "-" : "") + r;
    } else if (s.ends_with(".0")) {
        s.resize(s.size() - 2);
    }
    push_ascii(out, s);
}

// Keeps open_tags_ strictly increasing in enum order. A tag that is already open, or that would
// have to enclose the innermost one, is silently skipped: once P is open, a request for TEXTFORMAT
// does nothing until the paragraph closes. Attributes come from last_span_, so set_span updates
// that pointer before calling here.
void FormatState::open_tag(HtmlTag tag) {
    for (const HtmlTag t : open_tags_) {
        if (t == tag) return;
    }
    if (!open_tags_.empty() && open_tags_.back() > tag) return;
    // IMG has no closing tag and is not put on the stack, so each request writes the image again.
    // As the last enumerator it is not stopped by the nesting test above.
    if (tag == HtmlTag::IMG) {
        const TextSpan& s = *last_span_;
        if (!s.image) return;
        const TextSpanImage& img = *s.image;
        push_ascii(output_, "<IMG SRC=\"");
        output_.push_str(img.src);
        output_.push('"');
        if (img.width && std::isfinite(*img.width)) attr_int(output_, "WIDTH", *img.width);
        if (img.height && std::isfinite(*img.height)) attr_int(output_, "HEIGHT", *img.height);
        if (img.id) attr_str(output_, "ID", *img.id);
        if (img.align)
            attr_str(output_, "ALIGN", *img.align == ImageAlign::Left ? WStr("left") : WStr("right"));
        if (img.vspace && std::isfinite(*img.vspace)) attr_int(output_, "VSPACE", *img.vspace);
        if (img.hspace && std::isfinite(*img.hspace)) attr_int(output_, "HSPACE", *img.hspace);
        if (img.check_policy_file) push_ascii(output_, " CHECKPOLICYFILE=\"true\"");
        output_.push('>');
        return;
    }
    // FONT depends on the enclosing fonts for its attributes, so set_span writes and pushes it
    // itself.
    if (tag == HtmlTag::FONT) return;
    open_tags_.push_back(tag);
    const TextSpan& s = *last_span_;
    switch (tag) {
        case HtmlTag::TEXTFORMAT:
            push_ascii(output_, "<TEXTFORMAT");
            if (nonzero(s.left_margin)) attr_num(output_, "LEFTMARGIN", s.left_margin);
            if (nonzero(s.right_margin)) attr_num(output_, "RIGHTMARGIN", s.right_margin);
            if (nonzero(s.indent)) attr_num(output_, "INDENT", s.indent);
            if (nonzero(s.leading)) attr_num(output_, "LEADING", s.leading);
            if (nonzero(s.block_indent)) attr_num(output_, "BLOCKINDENT", s.block_indent);
            if (!s.tab_stops.empty()) {
                push_attr_start(output_, "TABSTOPS");
                for (size_t i = 0; i < s.tab_stops.size(); ++i) {
                    if (i) output_.push(',');
                    push_number(output_, s.tab_stops[i]);
                }
                output_.push('"');
            }
            output_.push('>');
            break;
        case HtmlTag::P:
            push_ascii(output_, "<P ALIGN=\"");
            push_ascii(output_, align_name(s.align));
            push_ascii(output_, "\">");
            break;
        case HtmlTag::LI: push_ascii(output_, "<LI>"); break;
        case HtmlTag::A:
            push_ascii(output_, "<A HREF=\"");
            output_.push_str(s.url);
            push_ascii(output_, "\" TARGET=\"");
            output_.push_str(s.target);
            push_ascii(output_, "\">");
            break;
        case HtmlTag::B: push_ascii(output_, "<B>"); break;
        case HtmlTag::I: push_ascii(output_, "<I>"); break;
        case HtmlTag::U: push_ascii(output_, "<U>"); break;
        case HtmlTag::FONT:
        case HtmlTag::IMG: break;
    }
}

// Pops in reverse order of opening, so the tags stay well nested. TEXTFORMAT is the lowest
// enumerator, so passing it closes everything.
void FormatState::close_tags_till(HtmlTag tag) {
    while (!open_tags_.empty() && open_tags_.back() >= tag) {
        const HtmlTag t = open_tags_.back();
        open_tags_.pop_back();
        switch (t) {
            case HtmlTag::TEXTFORMAT: push_ascii(output_, "</TEXTFORMAT>"); break;
            case HtmlTag::P: push_ascii(output_, "</P>"); break;
            case HtmlTag::LI: push_ascii(output_, "</LI>"); break;
            // FONT sits on open_tags_ once however many FONT elements are nested, so one end tag
            // is written for each entry of font_stack_.
            case HtmlTag::FONT:
                for (size_t i = 0; i < font_stack_.size(); ++i) push_ascii(output_, "</FONT>");
                font_stack_.clear();
                break;
            case HtmlTag::A: push_ascii(output_, "</A>"); break;
            case HtmlTag::B: push_ascii(output_, "</B>"); break;
            case HtmlTag::I: push_ascii(output_, "</I>"); break;
            case HtmlTag::U: push_ascii(output_, "</U>"); break;
            case HtmlTag::IMG: break;
        }
    }
}

// With no `prev` all attributes are written. Otherwise only those that differ from the enclosing
// FONT are, as the rest are inherited: going from size 12 to 14 alone writes just SIZE.
void FormatState::write_font_attributes(const TextSpan& s, const TextSpan* prev) {
    push_ascii(output_, "<FONT");
    if (!prev || !wstr::str_eq(prev->font, s.font)) attr_str(output_, "FACE", s.font);
    if (!prev || !(prev->size == s.size)) attr_num(output_, "SIZE", s.size);
    if (!prev || !(prev->color == s.color)) attr_color(output_, s.color);
    if (!prev || !(prev->letter_spacing == s.letter_spacing))
        attr_num(output_, "LETTERSPACING", s.letter_spacing);
    if (!prev || prev->kerning != s.kerning) attr_str(output_, "KERNING", s.kerning ? WStr("1") : WStr("0"));
    output_.push('>');
}

// First closes what the new run cannot share with the last one, then moves last_span_ and opens
// what is lacking. Closing must come first because open_tag refuses a tag that belongs outside the
// innermost open one.
void FormatState::set_span(const TextSpan& span) {
    const TextSpan& last = *last_span_;
    // A change in one of the three styles closes all of them; otherwise turning bold on inside an
    // open U would be refused by open_tag.
    if (span.bold != last.bold || span.italic != last.italic || span.underline != last.underline)
        close_tags_till(HtmlTag::B);
    if (!wstr::str_eq(span.url, last.url)) close_tags_till(HtmlTag::A);
    // If an enclosing FONT already has the run's attributes, return to it instead of nesting
    // another. With sizes 12 and 14 open and a run of size 12, one FONT end tag is written and the
    // first entry stays. Links and styles inside must close before those end tags.
    for (size_t i = 0; i < font_stack_.size(); ++i) {
        if (font_stack_[i]->same_font_attributes(span)) {
            if (i + 1 < font_stack_.size()) {
                close_tags_till(HtmlTag::A);
                for (size_t k = i + 1; k < font_stack_.size(); ++k) push_ascii(output_, "</FONT>");
                font_stack_.resize(i + 1);
            }
            break;
        }
    }
    last_span_ = &span;
    if (nonzero(span.left_margin) || nonzero(span.right_margin) || nonzero(span.indent) ||
        nonzero(span.leading) || nonzero(span.block_indent) || !span.tab_stops.empty())
        open_tag(HtmlTag::TEXTFORMAT);
    // An open P or LI is kept, so the first run of a paragraph decides its block tag.
    bool block_open = false;
    for (const HtmlTag t : open_tags_) block_open |= t == HtmlTag::P || t == HtmlTag::LI;
    if (!block_open) open_tag(span.bullet ? HtmlTag::LI : HtmlTag::P);
    if (font_stack_.empty()) {
        close_tags_till(HtmlTag::A);
        write_font_attributes(span, nullptr);
        font_stack_.push_back(&span);
        open_tags_.push_back(HtmlTag::FONT);
    } else if (!font_stack_.back()->same_font_attributes(span)) {
        close_tags_till(HtmlTag::A);
        write_font_attributes(span, font_stack_.back());
        font_stack_.push_back(&span);
    }
    // Below version 8 the image is written before this run's link is opened, from version 8 on
    // inside it.
    if (span.image && swf_version_ < 8) open_tag(HtmlTag::IMG);
    if (!span.url.is_empty()) open_tag(HtmlTag::A);
    if (span.image && swf_version_ >= 8) open_tag(HtmlTag::IMG);
    if (span.bold) open_tag(HtmlTag::B);
    if (span.italic) open_tag(HtmlTag::I);
    if (span.underline) open_tag(HtmlTag::U);
}

void FormatState::reopen(const TextSpan& span) {
    close_tags_till(HtmlTag::TEXTFORMAT);
    if (reopened_ == &span) {
        output_.push_str(reopened_tags_);
        open_tags_ = reopened_open_tags_;
        // Starting from nothing open, set_span writes exactly one FONT, so a single entry restores
        // the stack.
        font_stack_.assign(1, &span);
        last_span_ = &span;
        return;
    }
    // Measured after the closing tags, so that the stored copy holds only what set_span writes.
    const size_t from = output_.len();
    set_span(span);
    reopened_ = &span;
    reopened_tags_ = WString::from_wstr(output_.as_wstr().slice(from, output_.len()));
    reopened_open_tags_ = open_tags_;
}

namespace {

// The entity written for a unit of text, or nothing for a unit written as it is.
const char* entity_of(uint16_t u) {
    switch (u) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return nullptr;
    }
}

// Copies the units between the escaped ones in whole pieces.
template <class Unit>
void push_escaped_units(WString& out, WStr piece, std::span<const Unit> units) {
    // `from` is the start of the text not yet copied. For "a<b", index 1 copies "a" and the entity
    // and sets `from` to 2; the code after the loop copies "b".
    size_t from = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit u = units[i];
        if (u > '>') continue;  // every escaped unit is at or below '>'
        const char* entity = entity_of(u);
        if (entity == nullptr) continue;
        if (from < i) out.push_str(piece.slice(from, i));
        push_ascii(out, entity);
        from = i + 1;
    }
    if (from < units.size()) out.push_str(piece.slice(from, units.size()));
}

void push_escaped(WString& out, WStr piece) {
    if (piece.is_wide())
        push_escaped_units(out, piece, piece.units16());
    else
        push_escaped_units(out, piece, piece.units8());
}

// The index of the first line break (CR or LF) in `units` at or after `from`, or
// the length.
template <class Unit>
size_t next_break_in(std::span<const Unit> units, size_t from) {
    for (size_t i = from; i < units.size(); ++i)
        if (units[i] == '\n' || units[i] == '\r') return i;
    return units.size();
}

size_t next_break(WStr s, size_t from) {
    return s.is_wide() ? next_break_in(s.units16(), from) : next_break_in(s.units8(), from);
}

// Writes the HTML of `spans` into `out`, calling `flush(out)` after each piece of
// text; false as soon as a flush is.
template <class Flush>
bool write_spans(const FormatSpans& spans, uint8_t swf_version, WString& out, Flush&& flush) {
    const WStr text = spans.displayed_text();
    if (text.is_empty()) return true;
    FormatState state(out, swf_version);
    size_t pos = 0;
    for (const TextSpan& run : spans.spans()) {
        // A displayed text shorter than the runs ends the walk at the first run that does not fit;
        // the tags opened so far are still closed below.
        if (pos + run.length > text.len()) break;
        state.set_span(run);
        WStr chars = text.slice(pos, pos + run.length);
        pos += run.length;
        bool ends_paragraph = false;
        if (!chars.is_empty() &&
            (chars.unit(chars.len() - 1) == '\n' || chars.unit(chars.len() - 1) == '\r')) {
            ends_paragraph = true;
            chars = chars.slice(0, chars.len() - 1);
        }
        size_t piece_start = 0;
        // Runs at least once, so a run holding just a line break still writes an empty paragraph.
        // For "a\nb\n" the trailing break is already gone and the pieces are "a" and "b", the
        // second after a reopen. CR and LF each count as a break.
        for (;;) {
            const size_t i = next_break(chars, piece_start);
            if (piece_start > 0) state.reopen(run);
            push_escaped(out, chars.slice(piece_start, i));
            if (!flush(out)) return false;
            if (i == chars.len()) break;
            piece_start = i + 1;
        }
        if (ends_paragraph) state.close_tags_till(HtmlTag::TEXTFORMAT);
    }
    state.close_tags_till(HtmlTag::TEXTFORMAT);
    return true;
}

}  // namespace

WString write_html(const FormatSpans& spans, uint8_t swf_version) {
    WString out;
    write_spans(spans, swf_version, out, [](const WString&) { return true; });
    return out;
}

bool html_equals(const FormatSpans& spans, uint8_t swf_version, WStr html) {
    // Written and compared a few kilobytes at a time, so that no copy of the whole
    // HTML is made and a difference stops the walk.
    constexpr size_t CHUNK = 4096;
    WString out;
    size_t at = 0;
    const auto compare = [&](const WString& written) {
        const size_t n = written.len();
        // `at` grows only after a match, so it does not exceed html.len() and the subtraction
        // cannot wrap.
        return n <= html.len() - at && html.slice(at, at + n) == written.as_wstr();
    };
    const bool same_so_far = write_spans(spans, swf_version, out, [&](WString& written) {
        if (written.len() < CHUNK) return true;
        if (!compare(written)) return false;
        at += written.len();
        // The FormatState holds a reference to this same string, so it is emptied in place and
        // writing goes on into it.
        written = WString();
        written.reserve(2 * CHUNK);
        return true;
    });
    // What was written since the last emptying, with the final closing tags, is compared here. The
    // length test rejects an `html` that goes on after a matching start.
    return same_so_far && compare(out) && at + out.len() == html.len();
}

}  // namespace vindle::html
