// The HTML reader of text fields: markup to FormatSpans, and HTML entities.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "core/html/style_sheet.hpp"
#include "core/html/text_format.hpp"
#include "core/html/xml_reader.hpp"
#include "wstr/parse.hpp"

namespace vindle::html {

namespace {

constexpr std::string_view LOG_TARGET = "vindle_core::html::text_format";
// Elements nested deeper than this keep their nesting but change no format.
constexpr size_t MAX_FORMAT_DEPTH = 512;
// Attributes of one tag past this count are checked but not looked at.
constexpr size_t MAX_ATTRIBUTES = 256;

// The 99 for a non-digit is above both radixes in use, so a single `digit_value(u) < radix` test
// rejects foreign characters and digits too large for the radix.
int digit_value(uint16_t u) {
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 99;
}

bool ascii_ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// True for an empty string as well, so text() also drops empty pieces in movies before version 8.
bool all_swf_whitespace(WStr s) {
    for (const uint16_t u : s) {
        if (!wstr::swf_is_whitespace(u)) return false;
    }
    return true;
}

std::optional<double> parse_f64(WStr s) {
    auto r = wstr::from_wstr<double>(s);
    if (!r) return std::nullopt;
    return *r;
}

// The font of the most recently closed font element. end_tag gives it to the line break that ends
// a paragraph, and it stays in force for later paragraphs until another font element closes.
struct LastFont {
    WString font;
    double size = 12.0;
    double letter_spacing = 0.0;
    Color color{};
    bool kerning = false;
};

// Turns reader events into a flat text and a list of spans. Two rules hold throughout: the span
// lengths add up to the length of text_, so whatever appends to one must append to the other; and
// formats_ has one entry more than names_ until the depth limit is passed, its first entry being
// the default format.
class HtmlParser {
public:
    HtmlParser(bool wide, TextFormat default_format, const StyleSheet* sheet, bool multiline, bool condense,
               uint8_t version)
        : wide_(wide), sheet_(sheet), multiline_(multiline), condense_(condense), version_(version) {
        formats_.push_back(std::move(default_format));
    }

    // False on an attribute error (the result is then the empty FormatSpans).
    bool run(std::string_view bytes);
    FormatSpans finish(TextFormat default_format);

private:
    // Wide input was converted to UTF-8 by from_html and is decoded back here; for narrow input
    // the bytes are the string's own 8-bit units and are taken one to one.
    WString decode(std::string_view bytes) const {
        if (wide_)
            return WString::from_utf8_bytes(
                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return WString(
            WStr::from_units(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    }
    std::optional<WString> attr(std::string_view name) const {
        // Searched from the back, so the last of several attributes with the same name wins.
        for (auto it = attrs_.rbegin(); it != attrs_.rend(); ++it) {
            if (ascii_ieq(it->name, name)) return decode(it->value);
        }
        return std::nullopt;
    }
    std::optional<WString> attr_decoded(std::string_view name) const {
        auto v = attr(name);
        if (!v) return v;
        // An empty result means there was no '&' to decode, and the raw value is returned as it
        // is.
        if (auto d = process_html_entity(*v)) return d;
        return v;
    }
    void mix_style(TextFormat& working, WStr selector) const {
        if (!sheet_) return;
        if (auto style = sheet_->get_style(selector))
            working = std::move(*style).mix_with(std::move(working));
    }
    void mix_class(TextFormat& working) const {
        if (!sheet_) return;
        auto cls = attr("class");
        if (!cls) return;
        WString sel(WStr("."));
        // Lowercased to form the selector: class="Big" looks up ".big".
        sel.push_str(wstr::str_to_ascii_lowercase(*cls));
        mix_style(working, sel);
    }
    void push_line_break(const TextFormat& f) {
        text_.push('\r');
        spans_.push_back(TextSpan::with_format(1, f));
    }
    void start_tag(std::string_view name);
    void end_tag(std::string_view name);
    void text(std::string_view bytes);
    void font_attributes(TextFormat& working) const;
    void textformat_attributes(TextFormat& working) const;
    void image(const TextFormat& working);

    bool wide_;
    const StyleSheet* sheet_;
    bool multiline_;
    bool condense_;
    uint8_t version_;
    std::vector<TextFormat> formats_;
    std::vector<std::string> names_;
    WString text_;
    std::vector<TextSpan> spans_;
    // A flag, not a count: in nested paragraphs the inner end tag clears it, and the outer one
    // then adds no break.
    bool paragraph_open_ = false;
    // Set when an element with a block or none display opens; the next end tag that closes a
    // format emits the break and clears the flag.
    bool pending_block_newline_ = false;
    std::optional<LastFont> last_font_;
    std::vector<XmlAttribute> attrs_;
};

std::string lower_name(std::string_view n) {
    std::string s(n);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Changes only the fields whose attributes are present, so the rest stay inherited from the
// enclosing element.
void HtmlParser::font_attributes(TextFormat& w) const {
    if (auto face = attr("face")) w.font = std::move(*face);
    if (auto size = attr("size")) {
        WStr s = *size;
        size_t i = 0;
        // A signed size is relative to the inherited one: with 12 in force, "+4" gives 16 and "-4"
        // gives 8, while a plain "4" gives 4.
        int sign = 0;
        if (!s.is_empty() && (s.unit(0) == '+' || s.unit(0) == '-')) {
            sign = s.unit(0) == '+' ? 1 : -1;
            i = 1;
        }
        // Saturates at a large value instead of running to infinity.
        double v = 0;
        size_t digits = 0;
        for (; i < s.len() && s.unit(i) >= '0' && s.unit(i) <= '9'; ++i, ++digits) {
            v = std::min(v * 10 + (s.unit(i) - '0'), 2147483647.0);
        }
        // Without a digit the attribute is ignored, and so is a signed size when there is no
        // inherited size to add to. Characters after the digits don't matter: "12px" is 12.
        if (digits > 0 && (sign == 0 || w.size)) {
            if (sign > 0)
                v = *w.size + v;
            else if (sign < 0)
                v = *w.size - v;
            // Sizes are at least 1; the upper bound of 127 applies only before version 13, so
            // "200" becomes 127 in version 12 and stays 200 in version 13. NaN is tested for
            // separately because neither max nor clamp would replace it dependably.
            if (version_ >= 13)
                v = std::isnan(v) ? 1.0 : std::max(v, 1.0);
            else
                v = std::isnan(v) ? 1.0 : std::clamp(v, 1.0, 127.0);
            w.size = v;
        }
    }
    if (auto color = attr("color")) {
        WStr c = *color;
        if (!c.is_empty() && c.unit(0) == '#') {
            size_t i = 1;
            while (i < c.len() && wstr::swf_is_whitespace(c.unit(i))) ++i;
            const size_t start = i;
            while (i < c.len() && digit_value(c.unit(i)) < 16) ++i;
            if (i > start) {
                uint32_t n = 0;
                // Only the last six hex digits count: "#12345678" reads 345678. Shorter values
                // fill from the right, so "#F00" is 0x000F00, a dark green. The check on i keeps
                // the unsigned subtraction from wrapping.
                for (size_t k = std::max(start, i >= 6 ? i - 6 : 0); k < i; ++k)
                    n = n * 16 + static_cast<uint32_t>(digit_value(c.unit(k)));
                w.color = Color{static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n), 0};
            }
        }
    }
    if (auto ls = attr("letterspacing")) w.letter_spacing = parse_f64(*ls);
    if (auto k = attr("kerning")) {
        // Turning kerning on needs version 8, turning it off works in every version, and other
        // values leave the inherited setting.
        if (*k == WStr("1")) {
            if (version_ >= 8) w.kerning = true;
        } else if (*k == WStr("0")) {
            w.kerning = false;
        }
    }
}

// A number that does not parse clears the inherited value rather than keeping it, because
// parse_f64 then returns nothing and that is what gets assigned.
void HtmlParser::textformat_attributes(TextFormat& w) const {
    if (auto v = attr("leftmargin")) w.left_margin = parse_f64(*v);
    if (auto v = attr("rightmargin")) w.right_margin = parse_f64(*v);
    if (auto v = attr("indent")) w.indent = parse_f64(*v);
    if (auto v = attr("blockindent")) w.block_indent = parse_f64(*v);
    if (auto v = attr("leading")) w.leading = parse_f64(*v);
    if (auto v = attr("tabstops")) {
        std::vector<double> stops;
        // Pieces that are not numbers are skipped: "10, x, 30" gives stops at 10 and 30. If none
        // parses, the result is an empty list, which still replaces the inherited stops.
        for (WStr piece : wstr::str_split(WStr(*v), uint8_t(',')).collect()) {
            if (auto d = parse_f64(wstr::str_trim_matches(piece, wstr::swf_is_whitespace)))
                stops.push_back(*d);
        }
        w.tab_stops = std::move(stops);
    }
}

// An image takes up one character: a space whose span carries the image data. finish() tells it
// from an ordinary space by that span. Without a src attribute nothing is added.
void HtmlParser::image(const TextFormat& working) {
    if (version_ < 7) return;
    auto src = attr_decoded("src");
    if (!src) return;
    TextSpanImage img;
    img.src = std::move(*src);
    img.id = attr_decoded("id");
    auto number = [&](std::string_view n) -> std::optional<double> {
        auto v = attr_decoded(n);
        return v ? parse_f64(*v) : std::nullopt;
    };
    img.width = number("width");
    img.height = number("height");
    img.hspace = number("hspace");
    img.vspace = number("vspace");
    if (auto a = attr_decoded("align"))
        img.align = *a == WStr("right") ? ImageAlign::Right : ImageAlign::Left;
    if (auto c = attr_decoded("checkpolicyfile"))
        img.check_policy_file = wstr::str_to_ascii_lowercase(*c) == WStr("true");
    // The size is changed on a copy, so text after the image keeps the enclosing format.
    TextFormat f = working;
    f.size = 2.0;
    text_.push(' ');
    TextSpan span = TextSpan::with_format(1, f);
    span.image = std::move(img);
    spans_.push_back(std::move(span));
}

// Works on a copy of the innermost format and pushes it together with the name for end_tag to pop.
// The elements br, sbr and img return early without a push, since they enclose nothing.
void HtmlParser::start_tag(std::string_view raw_name) {
    const std::string name = lower_name(raw_name);
    if (names_.size() >= MAX_FORMAT_DEPTH) {
        // Past the limit only the name is pushed, so end tags still pair up while formats_ stops
        // growing. The elements that enclose nothing must stay off the stack here too, or the end
        // tags after them would no longer match.
        if (name != "br" && name != "sbr" && name != "img") names_.push_back(name);
        return;
    }
    TextFormat w = formats_.back();
    if (name == "b" || name == "i" || name == "u") {
        if (name == "b")
            w.bold = true;
        else if (name == "i")
            w.italic = true;
        else
            w.underline = true;
        // A style sheet may style these elements too: `b { color: #008800; }`.
        mix_style(w, WStr(name));
    } else if (name == "a") {
        if (auto href = attr("href")) w.url = std::move(*href);
        if (auto target = attr("target")) w.target = std::move(*target);
        mix_style(w, WStr("a"));
        mix_class(w);
    } else if (name == "p") {
        paragraph_open_ = true;
        mix_style(w, WStr("p"));
        mix_class(w);
        // Read after the style sheet has been applied, so a recognised align attribute overrides
        // the style; an unknown value leaves the style's alignment.
        if (auto align = attr("align")) {
            const WString a = wstr::str_to_ascii_lowercase(*align);
            if (a == WStr("left"))
                w.align = TextAlign::Left;
            else if (a == WStr("center"))
                w.align = TextAlign::Center;
            else if (a == WStr("right"))
                w.align = TextAlign::Right;
            else if (a == WStr("justify"))
                w.align = TextAlign::Justify;
        }
    } else if (name == "li") {
        mix_style(w, WStr("li"));
        // A list item starts on a new line unless the text is empty or already ends with a break.
        // The break takes the enclosing format, so it belongs to the previous line and not to the
        // new item.
        if (multiline_ && !text_.is_empty() && text_[text_.len() - 1] != '\r')
            push_line_break(formats_.back());
        w.bullet = true;
    } else if (name == "br") {
        if (multiline_) push_line_break(w);
        return;
    } else if (name == "sbr") {
        push_line_break(w);
        return;
    } else if (name == "img") {
        image(w);
        return;
    } else if (name == "font") {
        font_attributes(w);
    } else if (name == "textformat") {
        textformat_attributes(w);
    } else if (name == "span") {
        mix_class(w);
    } else {
        // An inherited display is cleared first, so an element counts as block or hidden only
        // through its own style, not through that of its parent.
        w.display.reset();
        mix_style(w, WStr(name));
        if (w.display == TextDisplay::Block || w.display == TextDisplay::None) pending_block_newline_ = true;
    }
    names_.push_back(name);
    formats_.push_back(std::move(w));
}

void HtmlParser::end_tag(std::string_view raw_name) {
    const std::string name = lower_name(raw_name);
    // Only the innermost open element can be closed. In "<b><i>x</b>" the end tag does not match i
    // and is ignored, leaving both elements open.
    if (names_.empty() || names_.back() != name) return;
    // Must be worked out before the name is popped. At 512 names there are 513 formats and the top
    // one belongs to this element; at 513 names there are still 513 formats, so this element has
    // none.
    const bool has_format = formats_.size() == names_.size() + 1;
    names_.pop_back();
    if (!has_format) return;  // nested past the depth limit
    const TextFormat& top = formats_.back();
    if (pending_block_newline_) push_line_break(top);
    if (name == "p") {
        if (multiline_ && paragraph_open_) {
            // The paragraph's break keeps the alignment and margins of the closing format but
            // takes its font from the last closed font element, or from the default format if
            // there was none. In `<p><font size="20">a</font></p>` the break therefore has size
            // 20.
            TextSpan span = TextSpan::with_format(1, top);
            if (last_font_) {
                span.font = last_font_->font;
                span.size = last_font_->size;
                span.letter_spacing = last_font_->letter_spacing;
                span.color = last_font_->color;
                span.kerning = last_font_->kerning;
            } else {
                const TextFormat& d = formats_.front();
                span.font = d.font && !d.font->is_empty() ? *d.font : WString();
                span.size = d.size.value_or(12.0);
                span.letter_spacing = d.letter_spacing.value_or(0.0);
                span.color = d.color.value_or(Color{});
                span.kerning = d.kerning.value_or(false);
            }
            // The break is not part of a link and carries no bold, italic or underline, even if
            // the paragraph's format has them.
            span.url = WString();
            span.target = WString();
            span.bold = span.italic = span.underline = false;
            text_.push('\r');
            spans_.push_back(std::move(span));
        }
        paragraph_open_ = false;
    } else if (name == "li") {
        if (multiline_) push_line_break(top);
    } else if (name == "font") {
        LastFont lf;
        if (top.font && !top.font->is_empty()) lf.font = *top.font;
        lf.size = top.size.value_or(12.0);
        lf.letter_spacing = top.letter_spacing.value_or(0.0);
        lf.color = top.color.value_or(Color{});
        lf.kerning = top.kerning.value_or(false);
        last_font_ = std::move(lf);
    }
    // Popped last, because `top` refers to this entry and the branches above read it.
    formats_.pop_back();
    pending_block_newline_ = false;
}

void HtmlParser::text(std::string_view bytes) {
    WString raw = decode(bytes);
    WString t = process_html_entity(raw).value_or(std::move(raw));
    const TextFormat& f = formats_.back();
    if (f.display == TextDisplay::None) return;
    // Tested after entities are decoded, so a piece made only of encoded whitespace is dropped
    // too.
    if (version_ < 8 && all_swf_whitespace(t)) return;
    WString out = WString::with_capacity(t.len(), t.is_wide());
    // Each run of whitespace in this piece becomes one space: "a \n b" turns into "a b". Runs that
    // continue across tags are left to finish().
    if (condense_) {
        bool prev_ws = false;
        for (const uint16_t u : WStr(t)) {
            const bool ws = wstr::swf_is_whitespace(u);
            if (ws && prev_ws) continue;
            out.push(ws ? uint16_t(' ') : u);
            prev_ws = ws;
        }
    } else {
        for (const uint16_t u : WStr(t)) out.push(u == '\n' ? uint16_t('\r') : u);
    }
    spans_.push_back(TextSpan::with_format(out.len(), f));
    text_.push_str(out);
}

bool HtmlParser::run(std::string_view bytes) {
    XmlReader reader(bytes);
    while (true) {
        auto ev = reader.next();
        if (!ev) {
            logger(LOG_TARGET)->warn("Error while parsing HTML: {}", ev.error().to_string());
            // A markup error ends the reading but keeps what was read so far, whereas an attribute
            // error below returns false and from_html discards the whole text.
            return true;
        }
        switch (ev->kind) {
            case XmlEventKind::Start: {
                auto attrs = read_attributes(ev->attrs, MAX_ATTRIBUTES);
                if (!attrs) {
                    logger(LOG_TARGET)->warn("Error while parsing HTML: {}", attrs.error().to_string());
                    return false;
                }
                // Stored before start_tag runs, because attr() and the attribute methods read them
                // from here.
                attrs_ = std::move(*attrs);
                start_tag(ev->name);
                break;
            }
            case XmlEventKind::End: end_tag(ev->name); break;
            case XmlEventKind::Text: text(ev->text); break;
            case XmlEventKind::CData:
            case XmlEventKind::Comment:
            case XmlEventKind::Decl:
            case XmlEventKind::PI:
            case XmlEventKind::DocType: break;
            case XmlEventKind::Eof: return true;
        }
    }
}

FormatSpans HtmlParser::finish(TextFormat default_format) {
    if (condense_ && version_ >= 8) {
        // Spaces at the start, after a line break or an image, and all but the first of
        // a run of spaces, are dropped across pieces.
        std::vector<bool> image_start(text_.len() + 1, false);
        size_t pos = 0;
        // Marks the positions where an image's space sits, so that the pass below treats it as a
        // break and does not remove it.
        for (const auto& s : spans_) {
            if (s.image && pos < image_start.size()) image_start[pos] = true;
            pos += s.length;
        }
        std::vector<bool> drop(text_.len(), false);
        // While removable is set, spaces from removal_start on are dropped as soon as the run
        // ends. It starts out true, which removes leading spaces.
        bool removable = true;
        size_t removal_start = 0;
        auto record = [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) drop[k] = true;
        };
        const WStr t = text_;
        for (size_t i = 0; i < t.len(); ++i) {
            const uint16_t u = t.unit(i);
            if (u == '\r' || (u == ' ' && image_start[i])) {
                if (removable) record(removal_start, i);
                removal_start = i + 1;
                removable = true;
            } else if (u == ' ') {
                // The first space after a visible character is kept and removal starts at the next
                // one. For "a  b" index 1 stays and index 2 is dropped when b is reached. For "a
                // \r b" the space before the break stays and the one after it goes.
                if (!removable) {
                    removal_start = i + 1;
                    removable = true;
                }
            } else {
                if (removable) record(removal_start, i);
                removable = false;
            }
        }
        if (removable) record(removal_start, t.len());
        WString kept = WString::with_capacity(t.len(), t.is_wide());
        size_t at = 0;
        for (auto& s : spans_) {
            size_t len = 0;
            for (size_t k = at; k < at + s.length; ++k) {
                if (!drop[k]) {
                    kept.push(t.unit(k));
                    ++len;
                }
            }
            // Advances by the old length, which still counts positions in the uncondensed text,
            // before the span gets its new length; that may be 0.
            at += s.length;
            s.length = len;
        }
        text_ = std::move(kept);
    }
    FormatSpans out(std::move(text_), std::move(spans_), std::move(default_format));
    out.normalize();
    return out;
}

}  // namespace

FormatSpans FormatSpans::from_html(WStr html, TextFormat default_format, const StyleSheet* style_sheet,
                                   bool multiline, bool condense_white, uint8_t swf_version) {
    // Kept because the alignment is overwritten below for version 7 and earlier; after an
    // attribute error the empty result must carry the caller's format unchanged.
    TextFormat given = default_format;
    if (swf_version <= 7) default_format.align = TextAlign::Left;
    const bool ml = multiline || swf_version < 7;
    // Declared outside the branch because `bytes` is only a view and must stay valid until parsing
    // is done.
    std::string utf8;
    std::string_view bytes;
    if (html.is_wide()) {
        utf8 = html.to_utf8();
        bytes = utf8;
    } else {
        const auto u = html.units8();
        bytes = std::string_view(reinterpret_cast<const char*>(u.data()), u.size());
    }
    HtmlParser p(html.is_wide(), default_format, style_sheet, ml, condense_white, swf_version);
    if (!p.run(bytes)) {
        FormatSpans empty;
        empty.default_format_ = std::move(given);
        return empty;
    }
    return p.finish(std::move(default_format));
}

// Returns nothing when there is no '&', so the caller can keep its own string. Otherwise it
// decodes in one pass, and whatever does not form a known entity is copied unchanged.
std::optional<WString> process_html_entity(WStr src) {
    const auto first = wstr::str_find(src, uint8_t('&'));
    if (!first) return std::nullopt;
    WString out = WString::with_capacity(src.len(), src.is_wide());
    out.push_str(src.slice(0, *first));
    bool in_entity = false;
    size_t start = 0;
    for (size_t i = *first; i < src.len(); ++i) {
        const uint16_t u = src.unit(i);
        if (!in_entity) {
            if (u == '&') {
                in_entity = true;
                start = i;
            } else {
                out.push(u);
            }
            continue;
        }
        if (u == '&') {
            // A second '&' shows that the first began no entity, so the text between them is
            // copied literally: "a&b&lt;" becomes "a&b<".
            out.push_str(src.slice(start, i));
            start = i;
            continue;
        }
        if (u != ';') continue;
        in_entity = false;
        const WStr name = src.slice(start + 1, i);
        auto is = [&](std::string_view n) {
            if (name.len() != n.size()) return false;
            for (size_t k = 0; k < n.size(); ++k) {
                if (wstr::swf_to_lowercase(name.unit(k)) != static_cast<uint8_t>(n[k])) return false;
            }
            return true;
        };
        if (is("amp"))
            out.push('&');
        else if (is("lt"))
            out.push('<');
        else if (is("gt"))
            out.push('>');
        else if (is("quot"))
            out.push('"');
        else if (is("apos"))
            out.push('\'');
        else if (is("nbsp"))
            out.push(0xA0);
        else {
            bool done = false;
            if (name.len() >= 2 && name.unit(0) == '#') {
                const bool hex = name.unit(1) == 'x';
                WStr rest = name.slice_from(hex ? 2 : 1);
                bool neg = false;
                if (!rest.is_empty() && (rest.unit(0) == '+' || rest.unit(0) == '-')) {
                    neg = rest.unit(0) == '-';
                    rest = rest.slice_from(1);
                }
                rest = wstr::str_trim_matches(rest, wstr::swf_is_whitespace);
                const int radix = hex ? 16 : 10;
                uint16_t value = 0;
                size_t n = 0;
                while (n < rest.len() && digit_value(rest.unit(n)) < radix) {
                    // Wraps at 16 bits: 65601 is 65536 + 65 and gives 'A'. Reading stops at the
                    // first character that is not a digit of the radix.
                    value = static_cast<uint16_t>(value * radix + digit_value(rest.unit(n)));
                    ++n;
                }
                if (n > 0) {
                    // A negative number wraps in the same way, so "&#-1;" gives 0xFFFF.
                    if (neg) value = static_cast<uint16_t>(0u - value);
                    // A surrogate value adds no character but still counts as handled, so the
                    // entity disappears instead of being copied literally.
                    if (value < 0xD800 || value > 0xDFFF) out.push(value);
                    done = true;
                }
            }
            if (!done) out.push_str(src.slice(start, i + 1));
        }
    }
    // An entity still open at the end is copied as it stands, so "a & b" comes through unchanged.
    if (in_entity) out.push_str(src.slice_from(start));
    return out;
}

}  // namespace vindle::html
