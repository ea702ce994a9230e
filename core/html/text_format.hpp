#pragma once
// Formatted text: optional text properties (TextFormat), runs with a complete
// format (TextSpan), images placed in runs (TextSpanImage) and the text of a
// field with its runs and default format (FormatSpans).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "swf/text.hpp"
#include "swf/types.hpp"
#include "wstr/ops.hpp"
#include "wstr/wstr.hpp"

namespace vindle::html {

using swf::Color;
using swf::TextAlign;
using wstr::WStr;
using wstr::WString;

class StyleSheet;

enum class TextDisplay : uint8_t { Block, Inline, None };
// "Block", "Inline", "None".
std::string_view to_string(TextDisplay d);

enum class ImageAlign : uint8_t { Left, Right };

struct TextFormat {
    std::optional<WString> font;
    std::optional<double> size;
    std::optional<Color> color;
    std::optional<TextAlign> align;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<double> left_margin;
    std::optional<double> right_margin;
    std::optional<double> indent;
    std::optional<double> block_indent;
    std::optional<bool> kerning;
    std::optional<double> leading;
    std::optional<double> letter_spacing;
    std::optional<std::vector<double>> tab_stops;
    std::optional<bool> bullet;
    std::optional<WString> url;
    std::optional<WString> target;
    std::optional<TextDisplay> display = TextDisplay::Block;

    // Property by property, this format's value where set, else `other`'s. The font
    // name is taken from this format only when it is set and non-empty.
    TextFormat mix_with(TextFormat other) &&;
    // The properties both formats set to equal values; every other property unset.
    TextFormat common_with(const TextFormat& other) const;
    TextFormat clone() const { return *this; }
};

struct TextSpanImage {
    WString src;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> hspace;
    std::optional<double> vspace;
    std::optional<WString> id;
    std::optional<ImageAlign> align;
    bool check_policy_file = false;

    // Floats compare as floats: an image holding a NaN equals nothing.
    friend bool operator==(const TextSpanImage& a, const TextSpanImage& b);
};

struct TextSpan {
    size_t length = 0;
    WString font;
    double size = 12.0;
    Color color{};
    TextAlign align = TextAlign::Left;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double left_margin = 0.0;
    double right_margin = 0.0;
    double indent = 0.0;
    double block_indent = 0.0;
    bool kerning = false;
    double leading = 0.0;
    double letter_spacing = 0.0;
    std::vector<double> tab_stops;
    bool bullet = false;
    WString url;
    WString target;
    TextDisplay display = TextDisplay::Block;
    std::optional<TextSpanImage> image;

    // A fresh run of `length` with `format` applied, then display put back to Block.
    static TextSpan with_format(size_t length, const TextFormat& format);
    // Every property set from this run.
    TextFormat get_text_format() const;
    // Copies every set property of `format` (an empty font name is not copied).
    void set_text_format(const TextFormat& format);
    TextSpan clone() const { return *this; }

    // Equal formats (lengths aside); floats by floating-point equality.
    bool same_format(const TextSpan& other) const;
    // Font name, size, letter spacing, colour (all four bytes) and kerning.
    bool same_font_attributes(const TextSpan& other) const;
};

class FormatSpans {
public:
    // Empty text, one fresh run of length 0, the default TextFormat.
    FormatSpans();
    FormatSpans(WString text, std::vector<TextSpan> spans, TextFormat default_format);

    const WString& text() const { return text_; }
    const std::vector<TextSpan>& spans() const { return spans_; }
    const TextFormat& default_format() const { return default_format_; }
    const WString& shown_text() const { return shown_text_; }
    void set_shown_text(WString s) { shown_text_ = std::move(s); }
    void clear_shown_text() { shown_text_ = WString(); }
    // The text the writer and the layout show: shown_text when non-empty.
    WStr displayed_text() const { return shown_text_.is_empty() ? WStr(text_) : WStr(shown_text_); }

    // Reads the HTML dialect of text fields. Never fails: reader errors keep what was
    // built so far, attribute errors give an empty FormatSpans; both are logged.
    static FormatSpans from_html(WStr html, TextFormat default_format, const StyleSheet* style_sheet,
                                 bool multiline, bool condense_white, uint8_t swf_version);

    // Index of the run containing `pos`, absent at or past the end of the text.
    std::optional<size_t> span_index_at(size_t pos) const;
    // Splits the run containing `pos` so that a run starts there.
    void split_at(size_t pos);

    TextFormat get_text_format(size_t from, size_t to) const;
    void set_text_format(size_t from, size_t to, const TextFormat& format);
    void set_default_format(TextFormat format);
    void replace_text(size_t from, size_t to, WStr replacement);
    void normalize();

    // Direct access for builders (the HTML reader); callers restore the invariants
    // with normalize().
    std::vector<TextSpan>& spans_mut() { return spans_; }
    WString& text_mut() { return text_; }

private:
    TextFormat default_format_;
    std::vector<TextSpan> spans_;
    WString text_;
    WString shown_text_;
};

// `src` with HTML entities decoded; absent when it holds no "&".
std::optional<WString> process_html_entity(WStr src);

}  // namespace vindle::html
