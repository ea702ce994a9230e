/*
 * Walks two layout results in step, from the result to its lines and then to the boxes of each
 * line, and reports differences through gtest. The caller's label grows at each level, so a
 * failure names the line and box it came from. Plain values use checks that let the walk go on,
 * while counts and font presence use fatal ones, because the code after them indexes or calls
 * through both sides. A fatal failure returns from this helper alone, and the calling test carries
 * on.
 */
#pragma once
// Two text layouts compared field by field: lines, boxes, glyph ends and the
// fonts that laid them out (by identity).

#include <string>

#include <gtest/gtest.h>

#include "core/html/layout.hpp"

namespace vindle::html::layout_testing {

// Every field of two layouts; fonts by identity of their faces.
inline void expect_same_layout(const LayoutResult& a, const LayoutResult& b, const std::string& what) {
    EXPECT_EQ(a.bounds, b.bounds) << what;
    EXPECT_EQ(a.size, b.size) << what;
    EXPECT_EQ(a.uses_windows_metrics, b.uses_windows_metrics) << what;
    ASSERT_EQ(a.lines.size(), b.lines.size()) << what;
    for (size_t i = 0; i < a.lines.size(); ++i) {
        const LayoutLine& x = a.lines[i];
        const LayoutLine& y = b.lines[i];
        const std::string at = what + ", line " + std::to_string(i);
        EXPECT_EQ(x.index, y.index) << at;
        EXPECT_EQ(x.bounds, y.bounds) << at;
        EXPECT_EQ(x.start, y.start) << at;
        EXPECT_EQ(x.end, y.end) << at;
        EXPECT_EQ(x.span_start, y.span_start) << at;
        EXPECT_EQ(x.counts_for_size, y.counts_for_size) << at;
        // When the flags differ, the check above has already failed and the flag of the first
        // layout decides here. The extent of a line that does not count may differ freely.
        if (x.counts_for_size) {
            EXPECT_EQ(x.extent, y.extent) << at;
        }
        EXPECT_EQ(x.ascent, y.ascent) << at;
        EXPECT_EQ(x.descent, y.descent) << at;
        EXPECT_EQ(x.leading, y.leading) << at;
        EXPECT_EQ(x.y, y.y) << at;
        EXPECT_EQ(x.carry, y.carry) << at;
        EXPECT_EQ(x.uses_windows_metrics, y.uses_windows_metrics) << at;
        ASSERT_EQ(x.boxes.size(), y.boxes.size()) << at;
        for (size_t k = 0; k < x.boxes.size(); ++k) {
            const LayoutBox& p = x.boxes[k];
            const LayoutBox& q = y.boxes[k];
            const std::string box = at + ", box " + std::to_string(k);
            EXPECT_EQ(p.bounds, q.bounds) << box;
            EXPECT_EQ(p.is_line_end, q.is_line_end) << box;
            EXPECT_EQ(p.content.kind, q.content.kind) << box;
            EXPECT_EQ(p.content.glyph_ends, q.content.glyph_ends) << box;
            EXPECT_EQ(p.content.start, q.content.start) << box;
            EXPECT_EQ(p.content.end, q.content.end) << box;
            EXPECT_EQ(p.content.position, q.content.position) << box;
            EXPECT_EQ(p.content.underline, q.content.underline) << box;
            EXPECT_EQ(p.content.params.height, q.content.params.height) << box;
            EXPECT_EQ(p.content.params.letter_spacing, q.content.params.letter_spacing) << box;
            EXPECT_EQ(p.content.params.color, q.content.params.color) << box;
            EXPECT_EQ(p.content.text_format.size, q.content.text_format.size) << box;
            EXPECT_EQ(p.content.text_format.align, q.content.text_format.align) << box;
            ASSERT_TRUE(p.content.font && q.content.font) << box;
            // Separate layout passes can hold separate font objects for the same text, so the main
            // faces are compared and not content.font itself.
            EXPECT_EQ(p.content.font.main_font().data(), q.content.font.main_font().data()) << box;
            // Just the presence of Windows metrics is compared; differing values show up in the
            // ascent, descent and bounds.
            EXPECT_EQ(p.content.font.windows_metrics().has_value(),
                      q.content.font.windows_metrics().has_value())
                << box;
        }
    }
}

}  // namespace vindle::html::layout_testing
