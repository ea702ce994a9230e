/*
 * Builds a SWF movie with one text field and gives a test the live EditText made from it.
 * edit_text_body turns a FieldTag into tag bytes, field_movie puts the font and that tag into a
 * one-frame file, and FieldEnv::load loads it into an Env, finds the character under FIELD_ID and
 * instantiates it, or returns null if it is absent or no EditText.
 */
#pragma once
// Text-field fixtures: a DefineEditText body from a few settings, a movie holding
// it with an embedded DejaVu Sans subset (the glyphs "AVbo .T"), and an
// environment that loads such a movie and instantiates the field.

#include <array>
#include <string>

#include "core/display_object/edit_text.hpp"
#include "core/tests/font/outline_util.hpp"
#include "core/tests/font/test_util.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle::timeline_test {
namespace text_fields {

using display_object::EditText;
using swf::Twips;

constexpr uint16_t DEFINE_EDIT_TEXT = 37, FILE_ATTRIBUTES = 69;
constexpr uint16_t FONT_ID = 1, FIELD_ID = 2;

namespace F {
constexpr uint16_t HAS_TEXT = 0x80, WORD_WRAP = 0x40, MULTILINE = 0x20, PASSWORD = 0x10, READ_ONLY = 0x08,
                   HAS_TEXT_COLOR = 0x04, HAS_MAX_LENGTH = 0x02, HAS_FONT = 0x01;
constexpr uint16_t AUTO_SIZE = 0x4000, HAS_LAYOUT = 0x2000, NO_SELECT = 0x1000, BORDER = 0x0800,
                   HTML = 0x0200, USE_OUTLINES = 0x0100;
}  // namespace F

// The flags decide what reaches the tag: font, height, color, max_length, align and text are left
// out unless their F bit is set. Bounds are x_min, x_max, y_min, y_max in twips, so the default is
// 200 by 50 pixels.
struct FieldTag {
    std::array<int32_t, 4> bounds{0, 4000, 0, 1000};
    uint16_t flags = 0;
    uint16_t font = FONT_ID;
    uint16_t height = 400;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    uint16_t max_length = 0;
    uint8_t align = 0;
    std::string variable;
    std::string text;
};

inline Bytes edit_text_body(const FieldTag& t) {
    SwfBuilder b;
    b.u16(FIELD_ID).rect(t.bounds[0], t.bounds[1], t.bounds[2], t.bounds[3]).u16(t.flags);
    if (t.flags & F::HAS_FONT) b.u16(t.font);
    if (t.flags & F::HAS_FONT) b.u16(t.height);
    if (t.flags & F::HAS_TEXT_COLOR) b.u8(t.color[0]).u8(t.color[1]).u8(t.color[2]).u8(t.color[3]);
    if (t.flags & F::HAS_MAX_LENGTH) b.u16(t.max_length);
    if (t.flags & F::HAS_LAYOUT) b.u8(t.align).u16(0).u16(0).i16(0).i16(0);
    // The variable name has no flag: an empty one is still written, as the reader expects a string
    // here.
    b.str(t.variable);
    if (t.flags & F::HAS_TEXT) b.str(t.text);
    return b.take();
}

inline Bytes field_movie(const FieldTag& t, uint8_t version = 10, bool as3 = false) {
    Bytes all;
    // FileAttributes has to be the first tag; bit 0x08 marks the movie as ActionScript 3.
    if (as3) {
        SwfBuilder fa;
        fa.u32(0x08);
        all = tests::tag(FILE_ATTRIBUTES, fa.take());
    }
    all = tests::concat({all, tests::tag(DEFINE_FONT3, compact_font_body(FONT_ID, 3, "DejaVu Sans")),
                         tests::tag(DEFINE_EDIT_TEXT, edit_text_body(t)), tests::show_frame(),
                         tests::end_tag()});
    return tests::swf_file_frames(version, 1, all);
}

struct FieldEnv {
    Env& env;
    // Declared before layout, which is constructed with it. env.context.ui points here too, so a
    // copied FieldEnv would leave the context on the first object's ui.
    font_testing::FontFilesUi ui;
    html::LibraryLayoutContext layout;
    explicit FieldEnv(Env& e) : env(e), layout(e.mc, e.root.library, ui) { env.context.ui = &ui; }

    gc::Gc<EditText> load(const FieldTag& t, uint8_t version = 10, bool as3 = false) {
        auto root = env.load(field_movie(t, version, as3));
        auto c = env.root.library.library_for_movie(root->movie())->character_by_id(FIELD_ID);
        if (!c) return nullptr;
        auto proto = c->display_object().as<EditText>();
        if (!proto) return nullptr;
        return proto->instantiate(env.mc).as<EditText>();
    }
};

template <class F>
void with_fields(F&& f) {
    with_env([&](Env& env) {
        FieldEnv fe(env);
        f(fe);
    });
}

inline std::string utf8(const wstr::WString& s) { return s.to_utf8(); }

}  // namespace text_fields
}  // namespace vindle::timeline_test
