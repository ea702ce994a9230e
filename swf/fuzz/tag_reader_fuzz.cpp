// Fuzzes the SWF tag reader and the record readers.
//
// Input layout: the first byte chooses the mode. Below 0x80 it is the SWF
// version and the rest is a tag stream, read tag by tag (nested sprites
// included) for as long as the reader makes progress. From 0x80 up, the low
// bits choose one record reader that runs directly on the rest (SWF version 8),
// so that record layouts are reached without a well-formed tag header.
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/debug.hpp"
#include "swf/filters.hpp"
#include "swf/morph_shape.hpp"
#include "swf/place_object.hpp"
#include "swf/shape.hpp"
#include "swf/tag.hpp"
#include "swf/text.hpp"

using namespace vindle::swf;

namespace {

void walk(const Tag& t, size_t& count) {
    ++count;
    if (const auto* s = t.get_if<tags::DefineSprite>())
        for (const auto& n : s->tags) walk(n, count);
    if (const auto* sh = t.get_if<tags::DefineShape>()) (void)debug_string(*sh->shape);
}

void read_stream(Reader r) {
    size_t count = 0;
    while (!r.empty()) {
        size_t before = r.remaining();
        auto t = read_tag(r);
        if (t) {
            walk(*t, count);
        } else {
            (void)t.error().to_string();
            (void)t.error().debug_string();
            if (r.remaining() == before) break;
        }
    }
}

void read_record(uint8_t which, Reader r) {
    switch (which % 16) {
        case 0: (void)read_define_shape(r, 1); break;
        case 1: (void)read_define_shape(r, 3); break;
        case 2: {
            auto s = read_define_shape(r, 4);
            if (s) (void)debug_string(*s);
            break;
        }
        case 3: (void)read_define_morph_shape(r, 1); break;
        case 4: {
            auto m = read_define_morph_shape(r, 2);
            if (m) (void)debug_string(*m);
            break;
        }
        case 5: {
            auto p = read_place_object_2_or_3(r, 3);
            if (p) (void)debug_string(*p);
            break;
        }
        case 6: (void)read_place_object_2_or_3(r, 4); break;
        case 7: {
            auto f = read_filter(r);
            if (f) (void)debug_string(*f);
            break;
        }
        case 8: (void)read_define_font_2(r, 3); break;
        case 9: (void)read_define_font_2_inner(r, 2, false); break;
        case 10: (void)read_define_text(r, 2); break;
        case 11: (void)read_define_edit_text(r); break;
        case 12: (void)read_glyph_shape(r); break;
        case 13: (void)read_define_font_1(r); break;
        case 14: (void)read_clip_actions(r); break;
        case 15: {
            auto m = read_matrix(r);
            if (m) (void)debug_string(*m);
            auto c = read_color_transform(r, true);
            if (c) (void)debug_string(*c);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] < 0x80)
        read_stream(Reader(rest, data[0]));
    else
        read_record(data[0], Reader(rest, 8));
    return 0;
}
