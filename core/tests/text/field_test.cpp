// Text fields: construction from DefineEditText and by script, autosize and
// scrolling; their drawing is in field_drawing_test.cpp.

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_line.hpp"
#include "core/render/render_base.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/tests/font/test_util.hpp"
#include "core/tests/render/test_util.hpp"
#include "core/tests/text/field_util.hpp"
#include "core/tests/timeline/test_util.hpp"

namespace vindle::timeline_test {
namespace {

using namespace text_fields;
using display_object::EditText;
using swf::Twips;

// The script path takes its position and size in pixels and turns them into twips, 20 to the
// pixel. The size becomes the box and the position becomes the matrix, so the box itself still
// starts at 0, 0.
TEST(TextField, MadeByScript) {
    with_fields([](FieldEnv& fe) {
        auto movie = common::SwfMovie::make(
            fe.env.mc, common::SwfMovieData::fake_with_compressed_len(10, std::nullopt, 0));
        auto f = EditText::make(fe.env.context, fe.layout, movie, 0, 0, 100, 20);
        const TwipsRect b = f->bounds();
        // A TwipsRect lists x_min, x_max, y_min, y_max, so 100 by 20 pixels reads 0, 2000, 0, 400.
        EXPECT_EQ(b, (TwipsRect{Twips(0), Twips(2000), Twips(0), Twips(400)}));
        EXPECT_TRUE(f->has_flag(EditTextFlag::READ_ONLY));
        EXPECT_FALSE(f->has_flag(EditTextFlag::NO_SELECT));
        EXPECT_EQ(f->autosize(), AutoSizeMode::None);
        EXPECT_EQ(f->scroll(), 1u);
        EXPECT_EQ(f->hscroll(), 0.0);
        EXPECT_TRUE(f->text().is_empty());
        const html::TextFormat& d = f->text_spans().default_format();
        EXPECT_EQ(utf8(*d.font), "Times New Roman");
        EXPECT_EQ(*d.size, 12.0);
        EXPECT_EQ(*d.color, (swf::Color{0, 0, 0, 255}));
        EXPECT_FALSE(f->selection());
        // Placed at (x, y) by its matrix.
        auto g = EditText::make(fe.env.context, fe.layout, movie, 5.5, -3, 10, 10);
        // 5.5 pixels times 20 is 110 twips, and -3 times 20 is -60: fractions of a pixel and
        // negative places are both kept.
        EXPECT_EQ(g->matrix().tx.get(), 110);
        EXPECT_EQ(g->matrix().ty.get(), -60);
    });
}

// The alignment in the tag does not always reach the default format. A plain field takes it, but
// an HTML field takes it only when it also has text and the movie is version 8 rather than 7;
// otherwise the format falls back to left.
TEST(TextField, DefaultFormatFromTheTag) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint8_t align;
        uint8_t version;
        std::string text;
        swf::TextAlign want_align;
    };
    // Each row carries align 2, which is centre, so a result of Left means the tag's layout was
    // passed over, not that it asked for left.
    const Case cases[] = {
        {"plain, layout centred", F::HAS_FONT | F::HAS_LAYOUT | F::HAS_TEXT, 2, 10, "x",
         swf::TextAlign::Center},
        {"HTML without text", F::HAS_FONT | F::HAS_LAYOUT | F::HTML, 2, 10, "", swf::TextAlign::Left},
        {"HTML with text, version 8", F::HAS_FONT | F::HAS_LAYOUT | F::HTML | F::HAS_TEXT, 2, 8, "x",
         swf::TextAlign::Center},
        {"HTML with text, version 7", F::HAS_FONT | F::HAS_LAYOUT | F::HTML | F::HAS_TEXT, 2, 7, "x",
         swf::TextAlign::Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_fields([&](FieldEnv& fe) {
            FieldTag t;
            t.flags = c.flags;
            t.align = c.align;
            t.text = c.text;
            auto f = fe.load(t, c.version);
            ASSERT_TRUE(f);
            const html::TextFormat& d = f->text_spans().default_format();
            EXPECT_EQ(*d.align, c.want_align);
            EXPECT_EQ(utf8(*d.font), "DejaVu Sans");  // the tag's font's name
            // No row sets a size, so the 20 is the one FieldTag starts with. It arrives whether or
            // not the alignment was taken.
            EXPECT_EQ(*d.size, 20.0);
        });
    }
}

// The third argument of load picks the engine: left out or false gives an AVM1 field, true an AS3
// one. The two blocks differ in that argument because the starting selection depends on it.
TEST(TextField, PasswordStoresAsterisksAndSelectionByEngine) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::PASSWORD;
        t.text = "secret";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        // The six letters of "secret" are replaced one for one when the field is built, so text()
        // itself returns asterisks; the masking is not left to drawing.
        EXPECT_EQ(utf8(f->text()), "******");
        EXPECT_FALSE(f->selection());  // an AVM1 field starts without one
    });
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT;
        t.text = "AVbo";
        auto f = fe.load(t, 10, true);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->selection());
        // An AS3 field starts with an empty selection, a caret, behind its last character: "AVbo"
        // has four characters, so both ends are 4.
        EXPECT_EQ(f->selection()->from, 4u);
        EXPECT_EQ(f->selection()->to, 4u);
    });
}

// An autosized box is the laid-out text plus 80 twips in each direction, 40 on each side. The mode
// decides which part of the tag's box, 1000 to 11000, stays put. Were the fitted width 2000, the
// left edge would be at 1000 for Left, 5000 for Center and 9000 for Right.
TEST(TextField, AutosizeFitsTheText) {
    struct Case {
        const char* name;
        bool editable;
        AutoSizeMode mode;
    };
    for (const Case& c :
         {Case{"dynamic, left", false, AutoSizeMode::Left}, Case{"input, left", true, AutoSizeMode::Left},
          Case{"dynamic, centre", false, AutoSizeMode::Center},
          Case{"dynamic, right", false, AutoSizeMode::Right}}) {
        SCOPED_TRACE(c.name);
        with_fields([&](FieldEnv& fe) {
            FieldTag t;
            t.bounds = {1000, 11000, 500, 900};
            t.flags = static_cast<uint16_t>(F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES | F::AUTO_SIZE |
                                            (c.editable ? 0 : F::READ_ONLY));
            t.text = "AVbo";
            auto f = fe.load(t);
            ASSERT_TRUE(f);
            // AUTO_SIZE in the tag already gives Left, so the other modes are set after loading.
            // They must still be placed against the tag's full width: starting from a box already
            // fitted to the left would put the centre and right cases in the wrong place.
            if (c.mode != AutoSizeMode::Left) f->set_autosize(fe.layout, c.mode);
            const auto [w, h] = f->layout().size;
            // Without this, a layout that measured nothing would satisfy the sums below with a box
            // made of margins alone.
            ASSERT_GT(w, 0);
            // An input field is 50 twips wider than a dynamic one holding the same text; its
            // height gets no such addition.
            const int32_t W = w + 80 + (c.editable ? 50 : 0);
            const TwipsRect b = f->bounds();
            EXPECT_EQ(b.y_min.get(), 500);
            // The top edge stays where the tag put it, and the bottom follows the text, so the
            // tag's y_max of 900 plays no part.
            EXPECT_EQ(b.y_max.get(), 500 + h + 80);
            EXPECT_EQ(b.x_max.get() - b.x_min.get(), W);
            switch (c.mode) {
                case AutoSizeMode::Left: EXPECT_EQ(b.x_min.get(), 1000); break;
                case AutoSizeMode::Center: EXPECT_EQ(b.x_min.get(), (1000 + 11000 - W) / 2); break;
                case AutoSizeMode::Right: EXPECT_EQ(b.x_max.get(), 11000); break;
                case AutoSizeMode::None: break;
            }
            EXPECT_NEAR(f->width_px(), W / 20.0, 1e-9);
        });
    }
}

// Setting x or y puts the box's edge there: the translation is the value less the
// box's offset times the scale (cut to whole twips); reading gives the translation.
// The generic width and height read the box as the field's own.
TEST(TextField, XAndYPlaceTheEdgeOfTheBox) {
    struct Case {
        const char* name;
        // In the order x_min, x_max, y_min, y_max, in twips; the first and third are the offsets
        // that set_x and set_y have to make up for.
        std::array<int32_t, 4> bounds;
        Matrix matrix;
        int32_t x, y;
        // The translation expected afterwards. For "scaled twice", x is 1000 - (-40 * 2) = 1080
        // and y is 500 - 30 * 3 = 410. For "turned", both columns have length 2, giving 100 - (-40
        // * 2) = 180 on each axis. The cut goes toward zero for either sign: 49.5 becomes 49 and
        // -49.5 becomes -49, hence -49 and 49 in the fraction row.
        int32_t want_tx, want_ty;
    };
    const Case cases[] = {
        {"no offset", {0, 2000, 0, 400}, Matrix::identity(), 1000, 500, 1000, 500},
        {"the usual 2-pixel offset", {-40, 2000, -40, 400}, Matrix::identity(), 1000, 500, 1040, 540},
        {"scaled twice", {-40, 2000, 30, 400}, Matrix::scale(2.0f, 3.0f), 1000, 500, 1080, 410},
        // 33 twips times 1.5 is 49.5: cut to 49.
        {"a scale leaving a fraction", {33, 2000, -33, 400}, Matrix::scale(1.5f, 1.5f), 0, 0, -49, 49},
        // Turned a quarter: the scales are the lengths of the columns.
        {"turned",
         {-40, 2000, -40, 400},
         Matrix{0.0f, 2.0f, -2.0f, 0.0f, Twips(0), Twips(0)},
         100,
         100,
         180,
         180},
    };
    for (const Case& c : cases) {
        with_fields([&](FieldEnv& fe) {
            FieldTag t;
            t.bounds = c.bounds;
            t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES;
            t.text = "bo";
            auto f = fe.load(t);
            ASSERT_TRUE(f);
            // The matrix has to be in place first, since set_x and set_y take their scale from it.
            f->set_matrix(fe.env.mc, c.matrix);
            // Going through the generic handle checks that the field's own placing is reached from
            // there as well.
            DisplayObject o = f;
            o->set_x(fe.env.mc, Twips(c.x));
            o->set_y(fe.env.mc, Twips(c.y));
            // Reading does not undo setting when the box has an offset: with an x_min of -40 and
            // no scale, setting 1000 reads back as 1040, and setting that value again would move
            // the field on to 1080.
            EXPECT_EQ(o->x().get(), c.want_tx) << c.name;
            EXPECT_EQ(o->y().get(), c.want_ty) << c.name;
            EXPECT_TRUE(f->base().has(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT)) << c.name;
            // The turned row is left out because another corner of the box then gives the left
            // edge: its y range of -40 to 400 times -2, plus 180, starts at -620 and not at 100.
            // The tolerance of one twip covers the fraction that was cut, such as the half twip of
            // 49.5.
            if (c.matrix.b == 0.0f) {
                // Unturned, the box now starts at the value in the parent.
                EXPECT_NEAR(o->bounds().x_min.get(), c.x, 1) << c.name;
                EXPECT_NEAR(o->bounds().y_min.get(), c.y, 1) << c.name;
            }
            EXPECT_DOUBLE_EQ(o->width(), f->width_px()) << c.name;
            EXPECT_DOUBLE_EQ(o->height(), f->height_px()) << c.name;
        });
    }
    // An autosized box is taken in first: a right-autosized box moves its left edge.
    with_fields([&](FieldEnv& fe) {
        FieldTag t;
        t.bounds = {0, 10000, 0, 400};
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES | F::READ_ONLY;
        t.text = "bo";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        f->set_autosize(fe.layout, AutoSizeMode::Right);
        // Setting the mode works out a new box but leaves it pending, so the field can for a while
        // have an old box and a newer one waiting.
        ASSERT_TRUE(f->pending_bounds());
        const int32_t left = f->pending_bounds()->x_min.get();
        // A left edge still at 0 would make the last check pass even if the pending box were
        // ignored.
        ASSERT_GT(left, 0);
        DisplayObject(f)->set_x(fe.env.mc, Twips(0));
        EXPECT_FALSE(f->pending_bounds());
        // With no scale the translation is 0 - left. Had set_x used the old box, which starts at
        // 0, the result would be 0.
        EXPECT_EQ(f->x().get(), -left);
    });
}

// The AS3 construction: a field of an AS3 movie asks the engine for its object
// once; a throwing initializer leaves it without one (and asked again next time);
// AVM1 fields and fields without an engine are left alone. The debug text names
// the kind and the object's address.
struct FieldConstruction : display_object::Avm2DisplayHooks {
    // An object with no references of its own, so there is nothing to trace.
    struct Made final : gc::Object {
        void trace(gc::Tracer&) const override {}
    };
    // Counts each request, including those that fail, because it goes up before throws is looked
    // at.
    int asked = 0;
    // When set, the hook answers with null, which is how a failed initializer looks to the field.
    bool throws = false;
    gc::Gc<gc::Object> klass;
    // The class the field carried at each request, in the order of the requests; an entry is null
    // if the field had none.
    std::vector<gc::Gc<gc::Object>> classes_seen;
    gc::Gc<gc::Object> construct_text_field(UpdateContext& context, EditText& field) override {
        ++asked;
        classes_seen.push_back(field.avm2_class());
        if (throws) return nullptr;
        return context.gc().alloc<Made>();
    }
    // The hooks from here on do nothing, so the counts come from text fields alone.
    void set_named_property(UpdateContext&, DisplayObject, DisplayObject) override {}
    void construct_button_objects(UpdateContext&, display_object::Avm2Button&) override {}
    void broadcast_frame_event(UpdateContext&, std::string_view) override {}
    void dispatch_fullscreen_event(UpdateContext&, bool) override {}
};

TEST(TextField, As3ConstructionMakesTheObjectOnce) {
    FieldConstruction engine;
    // The hooks are one pointer shared by the whole program, and the engine is a local of this
    // test, so the pointer must be cleared before the test ends.
    display_object::set_avm2_display_hooks(&engine);
    with_fields([&](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES;
        t.text = "bo";
        auto avm1 = fe.load(t, 10, false);
        ASSERT_TRUE(avm1);
        avm1->construct_frame(fe.env.context);
        EXPECT_EQ(engine.asked, 0);
        EXPECT_FALSE(avm1->avm2_object());

        auto f = fe.load(t, 10, true);
        ASSERT_TRUE(f);
        f->construct_frame(fe.env.context);
        EXPECT_EQ(engine.asked, 1);
        EXPECT_TRUE(f->avm2_object());
        EXPECT_TRUE(f->base().has(DisplayObjectFlags::CONSTRUCTION_DONE));
        // The field has its object by now, so a second pass over the frame must not ask for
        // another.
        f->construct_frame(fe.env.context);
        EXPECT_EQ(engine.asked, 1);
        // The symbol's class goes with every instance.
        auto klass = fe.env.mc.alloc<FieldConstruction::Made>();
        // The class is set after f was constructed, so f's own request saw none. Instantiating
        // carries the class over to the copy but not the object, which is why the copy asks for
        // itself.
        f->set_avm2_class(fe.env.mc, klass);
        auto copy = f->instantiate(fe.env.mc).as<EditText>();
        EXPECT_FALSE(copy->avm2_object());
        copy->construct_frame(fe.env.context);
        ASSERT_EQ(engine.classes_seen.size(), 2u);
        EXPECT_FALSE(engine.classes_seen[0]);
        EXPECT_EQ(engine.classes_seen[1], gc::Gc<gc::Object>(klass));

        engine.throws = true;
        auto failing = fe.load(t, 10, true);
        failing->construct_frame(fe.env.context);
        EXPECT_FALSE(failing->avm2_object());
        // The flag is set even though no object came back, so it cannot be what stops a repeat:
        // the next frame asks again because the object is missing.
        EXPECT_TRUE(failing->base().has(DisplayObjectFlags::CONSTRUCTION_DONE));
        failing->construct_frame(fe.env.context);
        // One request for f, one for the copy and two for the failing field.
        EXPECT_EQ(engine.asked, 4);

        // With no engine, construction is not even marked as done, unlike the failing case above.
        display_object::set_avm2_display_hooks(nullptr);
        auto alone = fe.load(t, 10, true);
        alone->construct_frame(fe.env.context);
        EXPECT_FALSE(alone->base().has(DisplayObjectFlags::CONSTRUCTION_DONE));

        EXPECT_EQ(DisplayObject(f).debug_text(),
                  fmt::format("EditText {{ ptr: {} }}", static_cast<const void*>(f.get())));
    });
    // A failed ASSERT leaves only the lambda, possibly before it cleared the hooks. Clearing them
    // here as well keeps later tests from calling an engine that is gone.
    display_object::set_avm2_display_hooks(nullptr);
}

// Vertical scroll counts lines from 1 and names the line at the top of the box. With four lines
// and room for about one, the last line can be scrolled to the top, so the limit is 4.
TEST(TextField, ScrollLimits) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.bounds = {0, 4000, 0, 600};  // room for about one 20-pixel line
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES | F::MULTILINE;
        t.text = "A\rV\rb\ro";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        // Each carriage return ends a line, so three of them make four; the limits below rest on
        // this count.
        ASSERT_EQ(f->layout().lines.size(), 4u);
        EXPECT_EQ(f->maxscroll(), 4u);
        f->set_scroll(3);
        EXPECT_EQ(f->scroll(), 3u);
        // The layout-to-local matrix moves up by line 3's top.
        EXPECT_EQ(f->layout_to_local_matrix().ty.get(), 40 - f->layout().lines[2].bounds.y_min);
        // A value past the end is pulled back to the limit and not refused.
        f->set_scroll(99);
        EXPECT_EQ(f->scroll(), 4u);
        // Every layout scrolls back to the top.
        f->set_text(fe.layout, wstr::WString::from_utf8("A\rV"));
        EXPECT_EQ(f->scroll(), 1u);
        EXPECT_EQ(f->hscroll(), 0.0);
    });
}

// is_allowed tests a character exactly as given, while to_allowed may also try its other case. No
// string at all allows everything.
TEST(TextField, RestrictStrings) {
    struct Case {
        std::optional<std::u16string> restrict;
        std::u16string allowed;
        std::u16string refused;
    };
    // A leading ^ starts from everything and takes away, while a later one switches from adding to
    // removing: "a-z^aeiou" keeps b but not a. A backslash makes the dash a plain character. A
    // dash with nothing before it starts its range at the lowest character, so "-5" takes in the
    // space and 0 but not 6. A range written backwards, like "z-a", allows its first character
    // alone.
    const Case cases[] = {
        {std::nullopt, u"aZ09-^", u""}, {u"", u"", u"aZ0"},
        {u"A-Z", u"AQZ", u"0-"},  // lower case letters map to upper case, see below
        {u"^0-9", u"aZ-", u"059"},      {u"a-z^aeiou", u"bcz", u"aeAE0"},
        {u"\\-", u"-", u"a\\"},         {u"-5", u"\x01 05", u"6a"},
        {u"z-a", u"z", u"ay"},          {u"^", u"a0-", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restrict ? std::string(c.restrict->begin(), c.restrict->end()) : "none");
        std::optional<wstr::WString> s;
        if (c.restrict) {
            s.emplace();
            for (char16_t u : *c.restrict) s->push(u);
        }
        const EditTextRestrict r = EditTextRestrict::from(s ? std::optional<wstr::WStr>(*s) : std::nullopt);
        for (char16_t u : c.allowed) EXPECT_TRUE(r.is_allowed(u)) << char(u);
        for (char16_t u : c.refused) EXPECT_FALSE(r.is_allowed(u)) << char(u);
    }
    const EditTextRestrict upper = EditTextRestrict::from(wstr::WString::from_utf8("A-Z").as_wstr());
    // q is not in A-Z but its upper case is, so Q is what would be entered. A digit has no other
    // case to try and is refused.
    EXPECT_EQ(upper.to_allowed(U'q'), std::optional<char32_t>(U'Q'));
    EXPECT_EQ(upper.to_allowed(U'7'), std::nullopt);
    // Upper case goes to lower case the same way; a letter allowed in neither
    // case, or a character allowed as it is, is not changed.
    const EditTextRestrict lower = EditTextRestrict::from(wstr::WString::from_utf8("abc").as_wstr());
    EXPECT_EQ(lower.to_allowed(U'B'), std::optional<char32_t>(U'b'));
    EXPECT_EQ(lower.to_allowed(U'b'), std::optional<char32_t>(U'b'));
    EXPECT_EQ(lower.to_allowed(U'D'), std::nullopt);
}

// Horizontal scroll is in pixels, from 0, unlike the vertical one, which is in lines from 1.
TEST(TextField, HorizontalScrollLimit) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.bounds = {0, 1000, 0, 600};
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES | F::READ_ONLY;
        t.text = "AVboAVboAVboAVbo";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        const int32_t w = f->layout().size.first;
        // Of the 1000 twips, 80 go to the margins and 920 show text. The overflow is divided as an
        // integer, giving whole pixels: a line of 1935 twips would allow 1015 / 20 = 50.
        EXPECT_EQ(f->maxhscroll(), static_cast<double>((w - 920) / 20));
        f->set_hscroll(3.0);
        // Three pixels are 60 twips, moving the text left from its 40-twip margin to -20.
        EXPECT_EQ(f->layout_to_local_matrix().tx.get(), 40 - 60);
        // Wrapped lines do not scroll sideways. The flag changes how lines are broken, so it is
        // set through the call that lays the text out again.
        f->set_flag_relayout(fe.layout, EditTextFlag::WORD_WRAP, true);
        EXPECT_EQ(f->maxhscroll(), 0.0);
        for (double v : {std::nan(""), -2.0, 0.0, 1e300}) {
            f->set_scroll(v);
            EXPECT_EQ(f->scroll(), 1u);
        }
    });
}

TEST(TextField, HtmlTextRoundTrip) {
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::HTML | F::USE_OUTLINES;
        t.text = "<b>AV</b>bo";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        EXPECT_EQ(utf8(f->text()), "AVbo");
        const std::string html = utf8(f->html_text());
        // The HTML is written from the formatted runs, not kept from the input, so the tag comes
        // back in upper case. Searching for a part leaves room for whatever markup is written
        // around it.
        EXPECT_NE(html.find("<B>AV</B>bo"), std::string::npos) << html;
        // A plain field takes HTML as plain text.
        f->set_flag(EditTextFlag::HTML, false);
        f->set_html_text(fe.layout, wstr::WString::from_utf8("<b>x</b>"));
        EXPECT_EQ(utf8(f->text()), "<b>x</b>");
    });
}

// Under a style sheet the field gives back its HTML as it was set, reads plain
// text as HTML, and a new sheet applies to the same HTML; detaching the sheet
// forgets it.
TEST(TextField, HtmlKeptUnderAStyleSheet) {
    struct SheetObject final : gc::Object {
        void trace(gc::Tracer&) const override {}
    };
    with_fields([](FieldEnv& fe) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT | F::USE_OUTLINES;
        t.text = "AVbo";
        auto f = fe.load(t);
        ASSERT_TRUE(f);
        auto bold_sheet = std::make_shared<html::StyleSheet>();
        html::TextFormat bold;
        bold.bold = true;
        // The leading dot makes this a class rule, matched by class='k' in the markup below.
        bold_sheet->set_style(wstr::WString::from_utf8(".k"), bold);
        // Both sheets style the same class but set different attributes, so it shows which of them
        // was applied.
        auto italic_sheet = std::make_shared<html::StyleSheet>();
        html::TextFormat italic;
        italic.italic = true;
        italic_sheet->set_style(wstr::WString::from_utf8(".k"), italic);
        auto object = fe.env.mc.alloc<SheetObject>();
        // Finds the run holding character i by adding up run lengths. With runs of 2 and 2, index
        // 2 is not below 2, so the second run, reaching to 4, is returned. An index past the end
        // gives the last run. The reference points into the field's own spans, so it is fetched
        // afresh after each change.
        auto span_of = [&](size_t i) -> const html::TextSpan& {
            size_t at = 0;
            for (const html::TextSpan& s : f->text_spans().spans()) {
                if (i < at + s.length) return s;
                at += s.length;
            }
            return f->text_spans().spans().back();
        };

        // A sheet alone does not re-read text that was never set under one.
        f->set_style_sheet(fe.layout, fe.env.mc, object, bold_sheet);
        EXPECT_EQ(utf8(f->text()), "AVbo");
        const std::string html = "<span class='k'>AV</span>bo";
        f->set_html_text(fe.layout, wstr::WString::from_utf8(html));
        EXPECT_EQ(utf8(f->text()), "AVbo");
        EXPECT_TRUE(span_of(0).bold);
        EXPECT_FALSE(span_of(2).bold);
        // Compared as a whole, down to the single quotes: the source string is returned, not HTML
        // rebuilt from the runs.
        EXPECT_EQ(utf8(f->html_text()), html);

        // Another sheet styles the same HTML.
        f->set_style_sheet(fe.layout, fe.env.mc, object, italic_sheet);
        // Bold has to disappear, not just gain italic beside it: the kept HTML is styled afresh
        // with the new sheet and not laid over the earlier formats.
        EXPECT_FALSE(span_of(0).bold);
        EXPECT_TRUE(span_of(0).italic);
        EXPECT_EQ(utf8(f->html_text()), html);

        // Plain text under a sheet is HTML, and is kept as given too.
        const std::string plain = "b<span class='k'>o</span>";
        f->set_text(fe.layout, wstr::WString::from_utf8(plain));
        // The field has no HTML flag, so it is the sheet alone that makes set_text read the tags.
        EXPECT_EQ(utf8(f->text()), "bo");
        EXPECT_TRUE(span_of(1).italic);
        EXPECT_EQ(utf8(f->html_text()), plain);

        // Without a sheet (or with an object that is no sheet) the kept HTML
        // goes: the field is a plain field again.
        f->set_style_sheet(fe.layout, fe.env.mc, object, nullptr);
        EXPECT_EQ(utf8(f->html_text()), "bo");
        f->set_style_sheet(fe.layout, fe.env.mc, object, bold_sheet);
        EXPECT_EQ(utf8(f->text()), "bo");
        // Putting a sheet back does not bring the styling back, since the HTML that held the class
        // was dropped with the previous sheet.
        EXPECT_FALSE(span_of(1).bold);
        // An HTML field without a sheet writes its HTML from the runs.
        f->set_flag(EditTextFlag::HTML, true);
        const std::string written = utf8(f->html_text());
        EXPECT_NE(written, plain);
        EXPECT_TRUE(written.starts_with("<")) << written;
    });
}

// The font sets of a layout are held by the field alone: a collection between
// frames keeps them.
TEST(TextField, LayoutFontsSurviveACollection) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    // Declared outside both mutate calls because the loading context and the later render context
    // each point to it.
    font_testing::FontFilesUi ui;
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        Env env(mc, root);
        env.context.ui = &ui;
        FieldTag t;
        t.flags = F::HAS_FONT | F::HAS_TEXT;  // DejaVu Sans from the host
        t.text = "AV";
        auto clip = env.load(field_movie(t));
        // Takes the field's definition from the movie's library and makes a fresh instance of it,
        // separate from the loaded clip.
        auto f = env.root.library.library_for_movie(clip->movie())
                     ->character_by_id(FIELD_ID)
                     ->display_object()
                     ->instantiate(mc);
        // Being on the stage makes the field reachable from the root; otherwise the collection
        // would free the field along with its fonts and the test would show nothing about them.
        replace_at_depth(mc, root.stage.get(), f, 1);
    });
    // Runs between the two mutate calls, when none of their local pointers are in use, so what
    // survives is what tracing from the root finds.
    arena.collect_all();
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        // The field is looked up again through the stage, since the pointer from the first call
        // must not be carried across a collection.
        auto f = root.stage->raw_container()->child_at_index(1);
        ASSERT_TRUE(f);
        auto field = f.as<EditText>();
        ASSERT_TRUE(field);
        ASSERT_FALSE(field->layout().lines.empty());
        test::RecordingRenderer renderer;
        root.stage->build_matrices();
        render::TransformStack stack;
        RenderContext context;
        context.renderer = &renderer;
        context.transform_stack = &stack;
        context.library = &root.library;
        context.stage = root.stage.get();
        context.gc_context = &mc;
        context.ui = &ui;
        context.use_bitmap_cache = false;
        render_base(field, context, RenderOptions::all());
        size_t shapes = 0;
        for (const auto& c : context.commands.commands)
            shapes += std::holds_alternative<render::RenderShape>(c.value);
        // One shape for each letter of "AV". Drawing them needs the glyphs of the fonts the layout
        // holds, so the count shows that these outlived the collection.
        EXPECT_EQ(shapes, 2u);
    });
}

// ---- text engine lines ----

TEST(TextLine, ReleaseUnlinksAndInvalidates) {
    using display_object::TextLine;
    using V = TextLineValidity::Kind;
    struct Case {
        const char* name;
        size_t released;
        size_t first_after;  // index of the block's first line afterwards
        std::array<V, 3> validity;
        std::array<std::pair<int, int>, 3> links;  // previous, next index (-1: none) afterwards
    };
    const Case cases[] = {
        {"first of three", 0, 1, {V::Invalid, V::Invalid, V::Invalid}, {{{-1, -1}, {-1, 2}, {1, -1}}}},
        {"middle of three", 1, 0, {V::Valid, V::Invalid, V::Invalid}, {{{-1, 2}, {-1, -1}, {0, -1}}}},
        {"last of three", 2, 0, {V::Valid, V::Valid, V::Invalid}, {{{-1, 1}, {0, -1}, {-1, -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_env([&](Env& env) {
            auto block = env.mc.alloc<TextBlockLines>();
            std::array<gc::Gc<TextLine>, 3> lines{TextLine::make(env.mc, nullptr),
                                                  TextLine::make(env.mc, nullptr),
                                                  TextLine::make(env.mc, nullptr)};
            // Each line is linked behind the one passed as its predecessor, so they must be linked
            // in order; null marks the start of the block.
            lines[0]->link(env.mc, block, nullptr);
            lines[1]->link(env.mc, block, lines[0]);
            lines[2]->link(env.mc, block, lines[1]);
            lines[c.released]->release(env.mc);
            EXPECT_EQ(block->first_line.get(), lines[c.first_after]);
            EXPECT_FALSE(lines[c.released]->text_block());
            // Turns a line into its place in the table. A null link matches none of the three and
            // gives -1, the table's mark for no neighbour.
            auto index = [&](gc::Gc<TextLine> l) {
                for (int i = 0; i < 3; ++i)
                    if (lines[size_t(i)] == l) return i;
                return -1;
            };
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(lines[i]->validity().kind, c.validity[i]) << i;
                EXPECT_EQ(index(lines[i]->previous_line()), c.links[i].first) << i;
                EXPECT_EQ(index(lines[i]->next_line()), c.links[i].second) << i;
            }
        });
    }
}

// Names are matched with their exact case, so "Roman" is not "roman"; an unknown name gives no
// value instead of a default.
TEST(TextLine, BaselineNames) {
    auto parse = [](const char* s) { return text_baseline_value_from_avm2_str(wstr::WString::from_utf8(s)); };
    EXPECT_EQ(parse("roman"), TextBaselineValue::Roman);
    EXPECT_EQ(parse("ideographicCenter"), TextBaselineValue::IdeographicCenter);
    EXPECT_EQ(parse("useDominantBaseline"), TextBaselineValue::UseDominantBaseline);
    EXPECT_EQ(parse("Roman"), std::nullopt);
    EXPECT_EQ(parse(""), std::nullopt);
    EXPECT_EQ((TextLineValidity{TextLineValidity::Kind::PossiblyInvalid, {}}.name()), "possiblyInvalid");
}

}  // namespace
}  // namespace vindle::timeline_test
