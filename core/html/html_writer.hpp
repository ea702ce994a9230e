#pragma once
// Writing runs back as the HTML dialect of text fields: the tag state machine
// (FormatState) and the walk over a FormatSpans.

#include <cstdint>
#include <vector>

#include "core/html/text_format.hpp"

namespace vindle::html {

// In nesting order, outermost first.
enum class HtmlTag : uint8_t { TEXTFORMAT, P, LI, FONT, A, B, I, U, IMG };

class FormatState {
public:
    FormatState(WString& output, uint8_t swf_version) : output_(output), swf_version_(swf_version) {}
    FormatState(const FormatState&) = delete;
    FormatState& operator=(const FormatState&) = delete;

    // Closes and opens tags so that text of `span` can be written next. The run must
    // outlive the state (the state keeps references to runs).
    void set_span(const TextSpan& span);
    // Opens a tag other than FONT when the nesting order allows it.
    void open_tag(HtmlTag tag);
    // Closes open tags from the innermost while they are at or after `tag`.
    void close_tags_till(HtmlTag tag);
    // Closes every open tag, then opens those of `span` as set_span does. With
    // nothing open the tags written depend on the span alone: a span reopened
    // again (a run of several paragraphs) gets a copy of what its last reopening
    // wrote.
    void reopen(const TextSpan& span);

    const std::vector<HtmlTag>& open_tags() const { return open_tags_; }

private:
    void write_font_attributes(const TextSpan& span, const TextSpan* previous);

    WString& output_;
    std::vector<HtmlTag> open_tags_;
    std::vector<const TextSpan*> font_stack_;
    TextSpan fresh_;
    const TextSpan* last_span_ = &fresh_;
    uint8_t swf_version_;
    // What reopening `reopened_` wrote and left open.
    const TextSpan* reopened_ = nullptr;
    WString reopened_tags_;
    std::vector<HtmlTag> reopened_open_tags_;
};

// The shortest text that reads back as the same double, without exponent ("12",
// "12.5", "NaN", "inf").
void push_number(WString& out, double v);

// The HTML of `spans` as a text field's htmlText gives it (empty for an empty text).
WString write_html(const FormatSpans& spans, uint8_t swf_version);

// Whether `html` is the text write_html(spans, swf_version) gives.
bool html_equals(const FormatSpans& spans, uint8_t swf_version, WStr html);

}  // namespace vindle::html
