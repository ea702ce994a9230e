// The 22 display properties: the table by index and name, and the reads and
// writes of the getters and setters on the clips of the assembled tree.
#include <cmath>
#include <limits>

#include "core/avm1/display_property.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::avm1::testing {
namespace {

// Checks the property table by index and name, then drives the getters and setters through
// ordinary property reads and writes. Most writes go through write_read to the clip b, so each
// expectation covers the name lookup, the setter and the getter together. A clip keeps what was
// written to it, so later lines in a test rely on earlier ones and their order matters. The last
// two tests cover the rules that change with the version and the conversion of values by property
// index.
constexpr const char* NAMES[22] = {
    "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
    "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
    "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
    "_ymouse"};
// Runs parallel to NAMES, so a change in one needs the same change in the other. The false entries
// are 4, 5, 11, 12, 14, 15, 20 and 21.
constexpr bool WRITABLE[22] = {true,  true,  true, true,  false, false, true, true, true, true,  true,
                               false, false, true, false, false, true,  true, true, true, false, false};

TEST(DisplayProperties, TableByIndexAndName) {
    ASSERT_EQ(display_properties().size(), 22u);
    for (size_t i = 0; i < 22; ++i) {
        const DisplayProperty* p = display_property_at(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, NAMES[i]);
        // A read-only property is one whose setter is null.
        EXPECT_EQ(p->set != nullptr, WRITABLE[i]) << NAMES[i];
        EXPECT_EQ(display_property_index(wstr::WStr(NAMES[i])), i);
        std::string upper = NAMES[i];
        // The cast to unsigned char matters because toupper is undefined for negative char values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(display_property_index(wstr::WStr(upper)), i) << upper;
    }
    // 22 is one past the last entry and has to give null.
    EXPECT_EQ(display_property_at(22), nullptr);
    // The leading underscore is part of the name, so a bare x finds nothing.
    EXPECT_FALSE(display_property_index(wstr::WStr("x")));
    EXPECT_FALSE(display_property_index(wstr::WStr("_parent")));
}

// Writes a property by name through the ordinary property write and reads it back.
Value write_read(Activation& a, Object o, const char* name, Value v) {
    // A write that is ignored must still succeed, since this check also runs for read-only names.
    // The value returned is the getter's answer and not v, which is how rounding and clamping show
    // up.
    EXPECT_TRUE(obj::set(a, o, a.str(name), v));
    return *obj::get(a, o, a.str(name));
}

TEST(DisplayProperties, ReadsAndWrites) {
    TreePlayer tree_player(7);
    tree_player.run(7, "_level0", [&](Activation& a, Tree& tree) {
        Object b = tree.object("b");
        const double inf = std::numeric_limits<double>::infinity();
        // Positions: pixels from twips; both infinities give the lowest twips value.
        EXPECT_EQ(write_read(a, b, "_x", Value(inf)).as_number_raw(), -107374182.4);
        // Twips are twentieths of a pixel, so the lowest one, -2147483648, reads back as
        // -2147483648 / 20 = -107374182.4.
        EXPECT_EQ(write_read(a, b, "_x", Value(-inf)).as_number_raw(), -107374182.4);
        EXPECT_EQ(write_read(a, b, "_x", Value(a.str("12"))).as_number_raw(), 12.0);
        // Text that is not a number leaves the position alone, as does undefined on the next line,
        // so both still read the 12 written just before.
        EXPECT_EQ(write_read(a, b, "_x", Value(a.str("abc"))).as_number_raw(), 12.0);
        EXPECT_EQ(write_read(a, b, "_x", Value()).as_number_raw(), 12.0);
        // A finite value that is too large stops at the highest twips value, unlike positive
        // infinity above.
        EXPECT_EQ(write_read(a, b, "_y", Value(1e300)).as_number_raw(), 2147483647.0 / 20.0);
        // -0.04 pixels is -0.8 twips, which is cut to 0.
        EXPECT_EQ(write_read(a, b, "_y", Value(-0.04)).as_number_raw(), 0.0);
        // -0.0 compares equal to 0.0, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(write_read(a, b, "_y", Value(-0.04)).as_number_raw()));
        // Rotation folds into -180..180.
        EXPECT_NEAR(write_read(a, b, "_rotation", Value(270.0)).as_number_raw(), -90.0, 1e-9);
        EXPECT_NEAR(write_read(a, b, "_rotation", Value(-190.0)).as_number_raw(), 170.0, 1e-9);
        // 180 and -180 are the same angle, so either sign is accepted.
        EXPECT_NEAR(std::abs(write_read(a, b, "_rotation", Value(180.0)).as_number_raw()), 180.0, 1e-9);
        EXPECT_NEAR(write_read(a, b, "_rotation", Value(0.0)).as_number_raw(), 0.0, 1e-9);
        // Alpha is kept in 1/256 steps.
        EXPECT_EQ(write_read(a, b, "_alpha", Value(33.0)).as_number_raw(), 32.8125);
        // 50 percent is exactly 128 steps and survives. 33 percent is 84.48 steps, cut to 84,
        // which reads back as 32.8125.
        EXPECT_EQ(write_read(a, b, "_alpha", Value(50.0)).as_number_raw(), 50.0);
        // Infinity gives 0, while the large finite value on the next line stops at 32767 steps.
        EXPECT_EQ(write_read(a, b, "_alpha", Value(inf)).as_number_raw(), 0.0);
        EXPECT_EQ(write_read(a, b, "_alpha", Value(1e9)).as_number_raw(), 32767.0 * 100.0 / 256.0);
        // Scale, visibility, size.
        EXPECT_NEAR(write_read(a, b, "_xscale", Value(50.0)).as_number_raw(), 50.0, 1e-9);
        EXPECT_NEAR(write_read(a, b, "_xscale", Value(100.0)).as_number_raw(), 100.0, 1e-9);
        EXPECT_FALSE(write_read(a, b, "_visible", Value(0.0)).as_bool_raw());
        EXPECT_TRUE(write_read(a, b, "_visible", Value(a.str("1"))).as_bool_raw());
        // The width depends on what the clip holds, so it is read first. The negative write must
        // then leave it as it was.
        const double w = obj::get(a, b, a.str("_width"))->as_number_raw();
        EXPECT_EQ(write_read(a, b, "_width", Value(-5.0)).as_number_raw(), w);
        // Names and paths.
        EXPECT_EQ(obj::get(a, b, a.str("_target"))->as_string_raw().to_utf8(), "/a/b");
        EXPECT_EQ(obj::get(a, tree.object("_level0"), a.str("_target"))->as_string_raw().to_utf8(), "/");
        EXPECT_EQ(write_read(a, b, "_name", Value(std::nan(""))).as_string_raw().to_utf8(), "0");
        // Asks the clip itself, to show that the write renamed it and did not just store a value
        // on the script object.
        EXPECT_EQ(tree.clips.at("b")->name()->to_utf8(), "0");
        tree.clips.at("b")->set_name(a.gc(), a.str("b"));
        // Read-only entries ignore writes.
        EXPECT_EQ(write_read(a, b, "_currentframe", Value(9.0)).as_number_raw(), 1.0);
        EXPECT_EQ(obj::get(a, b, a.str("_totalframes"))->as_number_raw(), 1.0);
        EXPECT_EQ(obj::get(a, b, a.str("_framesloaded"))->as_number_raw(), 1.0);
        // The ignored write must not leave an own property behind, because an own property would
        // answer before the table from then on.
        EXPECT_FALSE(obj::has_own_property(b, 7, a.str("_currentframe")));
        EXPECT_EQ(obj::get(a, b, a.str("_droptarget"))->as_string_raw().to_utf8(), "");
        // Only the scheme is compared, since the rest depends on where the movie lies.
        EXPECT_EQ(obj::get(a, b, a.str("_url"))->as_string_raw().to_utf8().substr(0, 5), "file:");
        // Case is ignored by the table in every version, unless an own property answers.
        EXPECT_EQ(obj::get(a, b, a.str("_X"))->as_number_raw(), 12.0);
        obj::define_value(a.gc(), b, a.str("_X"), Value(a.str("own")), 0);
        EXPECT_EQ(obj::get(a, b, a.str("_X"))->as_string_raw().to_utf8(), "own");
        // A shape (no script object) answers through the getters directly.
        DisplayObject sh = child_by_name(tree.clips.at("b"), wstr::WStr("sh"), true);
        ASSERT_TRUE(sh);
        // For a shape the frame counts and the focus setting are undefined, but the url is an
        // empty string.
        EXPECT_TRUE(display_property::current_frame(a, sh).is_undefined());
        EXPECT_TRUE(display_property::frames_loaded(a, sh).is_undefined());
        EXPECT_EQ(display_property::url(a, sh).as_string_raw().to_utf8(), "");
        EXPECT_TRUE(display_property::focus_rect(a, sh).is_undefined());
    });
}

TEST(DisplayProperties, QualityNames) {
    TreePlayer tree_player(7);
    tree_player.run(7, "_level0", [&](Activation& a, Tree& tree) {
        // Comes first because the cases below expect levels above HIGH to be accepted.
        a.context.stage->set_allow_above_high(true);
        Object b = tree.object("b");
        // Names match in any case and read back in capitals, and the linear forms read the same as
        // the plain ones. The order counts: the unknown name has to follow 16x16linear to show
        // that it is kept.
        const std::pair<const char*, const char*> cases[] = {
            {"low", "LOW"},        {"Medium", "MEDIUM"}, {"HIGH", "HIGH"},   {"best", "BEST"},
            {"8x8", "8X8"},        {"8x8linear", "8X8"}, {"16x16", "16X16"}, {"16x16linear", "16X16"},
            {"nonsense", "16X16"},  // an unknown name changes nothing
        };
        for (const auto& [in, out] : cases)
            EXPECT_EQ(write_read(a, b, "_quality", Value(a.str(in))).as_string_raw().to_utf8(), out) << in;
        // The getter hides the linear part, so the stage is asked directly.
        EXPECT_EQ(a.context.stage->quality(), render::StageQuality::High16x16Linear);
        EXPECT_EQ(write_read(a, b, "_highquality", Value(2.0)).as_number_raw(), 2.0);
        EXPECT_EQ(obj::get(a, b, a.str("_quality"))->as_string_raw().to_utf8(), "BEST");
        EXPECT_EQ(write_read(a, b, "_highquality", Value(0.0)).as_number_raw(), 0.0);
        EXPECT_EQ(obj::get(a, b, a.str("_quality"))->as_string_raw().to_utf8(), "LOW");
        // 0.5 is not cut to 0 but gives 1.
        EXPECT_EQ(write_read(a, b, "_highquality", Value(0.5)).as_number_raw(), 1.0);
        // The mouse in the clip's own space.
        ASSERT_NE(a.context.mouse_position, nullptr);
        *a.context.mouse_position = MousePosition{swf::Twips(600), swf::Twips(200)};
        ASSERT_TRUE(obj::set(a, b, a.str("_x"), Value(10.0)));
        ASSERT_TRUE(obj::set(a, b, a.str("_xscale"), Value(200.0)));
        // The mouse is at 600 twips and the clip starts at 200 with double width, so (600 - 200) /
        // 2 = 200 twips, or 10 pixels. The vertical scale is untouched, so 200 twips there is 10
        // pixels as well.
        EXPECT_EQ(obj::get(a, b, a.str("_xmouse"))->as_number_raw(), 10.0);
        EXPECT_EQ(obj::get(a, b, a.str("_ymouse"))->as_number_raw(), 10.0);
        EXPECT_EQ(write_read(a, b, "_xmouse", Value(99.0)).as_number_raw(), 10.0);  // read-only
        // A value out of the 32-bit range gives the lowest integer and does not wrap. The fraction
        // of 5.9 is dropped on the next line.
        EXPECT_EQ(write_read(a, b, "_soundbuftime", Value(1e12)).as_number_raw(), -2147483648.0);
        EXPECT_EQ(write_read(a, b, "_soundbuftime", Value(5.9)).as_number_raw(), 5.0);
    });
}

TEST(DisplayProperties, VersionRules) {
    struct Row {
        uint8_t version;
        const char* name_of_nan;
        bool droptarget_undefined;
    };
    // Each version gets its own player, so no name or focus setting carries over.
    for (Row r : {Row{5, "NaN", true}, Row{6, "NaN", false}, Row{7, "0", false}}) {
        TreePlayer tree_player(r.version);
        tree_player.run(r.version, "_level0", [&](Activation& a, Tree& tree) {
            Object b = tree.object("b");
            EXPECT_EQ(write_read(a, b, "_name", Value(std::nan(""))).as_string_raw().to_utf8(),
                      r.name_of_nan);
            tree.clips.at("b")->set_name(a.gc(), a.str("b"));
            EXPECT_EQ(obj::get(a, b, a.str("_droptarget"))->is_undefined(), r.droptarget_undefined);
            // _focusrect: a number below 6, the object's own setting (null while unset) from 6.
            Value fr = *obj::get(a, b, a.str("_focusrect"));
            if (r.version <= 5) {
                EXPECT_EQ(fr.as_number_raw(), 1.0);
            } else {
                EXPECT_TRUE(fr.is_null());
                // The text "0" turns into a boolean: before version 7 through its number, hence
                // false, and from 7 on as non-empty text, hence true.
                EXPECT_TRUE(write_read(a, b, "_focusrect", Value(a.str("0"))).as_bool_raw() ==
                            (r.version >= 7));
            }
        });
    }
}

TEST(DisplayProperties, SetPropertyCoercion) {
    TreePlayer tree_player(7);
    tree_player.run(7, "_level0", [&](Activation& a, Tree&) {
        using stage_object::action_property_coerce;
        // The second argument is an index into NAMES. Undefined passes through at index 0 and is
        // not turned into NaN.
        EXPECT_TRUE(action_property_coerce(a, 0, Value())->is_undefined());
        EXPECT_EQ(action_property_coerce(a, 3, Value(a.str("-0")))->as_number_raw(), 0.0);
        EXPECT_EQ(action_property_coerce(a, 12, Value(a.str("abc")))->kind(),
                  ValueKind::String);  // NaN: unchanged
        EXPECT_EQ(action_property_coerce(a, 13, Value(4.0))->as_string_raw().to_utf8(), "4");
        // Index 16 takes the NaN, where index 12 above kept the text.
        EXPECT_TRUE(std::isnan(action_property_coerce(a, 16, Value(a.str("abc")))->as_number_raw()));
        EXPECT_EQ(action_property_coerce(a, 11, Value(a.str("keep")))->as_string_raw().to_utf8(), "keep");
        // An index outside the table returns the value as given.
        EXPECT_EQ(action_property_coerce(a, 99, Value(1.0))->as_number_raw(), 1.0);
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
