// The questions a clip asks of its AVM1 object, answered by a fake engine: the
// boolean rules of "focusEnabled" and "tabChildren", button mode from the
// "onPress"-like methods, the "hitArea" of a button-mode clip, the clearing of the
// object's properties by unloadMovie, and the AS3 object of an AVM1 movie. Without
// an engine every clip answers as one without an AVM1 object.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/picking/clip_picking.hpp"
#include "core/script/avm1_clip_hooks.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

// It holds no collected references, so there is nothing to trace. The tests only need an object
// that exists and whose identity can be compared.
struct ClipAvm1ObjectDummy final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// A scripted engine: a test fills the fields, runs the code and then reads back `calls`. Only
// reads, lookups and deletes are logged. Number conversion, listing the own names and making the
// AS3 object leave no entry, so an empty log does not rule those out.
class FakeEngine final : public Avm1ClipHooks {
public:
    // What get_property returns by name, either a value or a read error. A name that is not here
    // reads as undefined, not as an error.
    std::map<std::string, std::expected<Avm1Value, Avm1ReadError>> properties;
    // Consulted by has_property alone. A name placed in `properties` is not found there, and a
    // name placed here still reads as undefined.
    std::set<std::string> methods;
    // A vector rather than a set, because the deletes are compared in the order in which the names
    // are listed.
    std::vector<std::string> own;
    std::set<std::string> undeletable;
    std::vector<std::string> calls;
    // Handed out on every request, so two clips served by the same engine end up with the same
    // object.
    gc::Gc<gc::Object> avm1movie;

    std::expected<Avm1Value, Avm1ReadError> get_property(UpdateContext&, MovieClip&, wstr::WStr name,
                                                         std::string_view activation,
                                                         uint8_t version) override {
        const std::string n = name.to_utf8();
        // The text is compared literally by the tests, so a change of format or spacing breaks
        // them, as in "get hitArea [AVM1 hitArea] 8".
        calls.push_back(fmt::format("get {} {} {}", n, activation, version));
        auto it = properties.find(n);
        if (it == properties.end()) return Avm1Value{Avm1Value::Undefined{}};
        return it->second;
    }
    bool has_property(UpdateContext&, MovieClip&, wstr::WStr name, std::string_view activation,
                      uint8_t version) override {
        const std::string n = name.to_utf8();
        calls.push_back(fmt::format("has {} {} {}", n, activation, version));
        return methods.contains(n);
    }
    double string_to_number(wstr::WStr text, uint8_t) override {
        const std::string s = text.to_utf8();
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // The whole text must be a number: "12" leaves `end` at the terminator and gives 12, while
        // "yes" stops at the "y" and gives NaN. Empty text needs its own check, since there `end`
        // is at the terminator too.
        return s.empty() || *end != '\0' ? std::numeric_limits<double>::quiet_NaN() : v;
    }
    std::vector<wstr::WString> own_property_names(UpdateContext&, MovieClip&) override {
        std::vector<wstr::WString> out;
        for (const auto& n : own) out.push_back(wstr::WString::from_utf8(n));
        return out;
    }
    bool delete_property(UpdateContext&, MovieClip&, wstr::WStr name, uint8_t version) override {
        const std::string n = name.to_utf8();
        // Logged before the answer is known, so a refused delete appears in the log as well.
        calls.push_back(fmt::format("delete {} {}", n, version));
        return !undeletable.contains(n);
    }
    gc::Gc<gc::Object> make_avm1movie_object(UpdateContext&, MovieClip&) override { return avm1movie; }
};

Avm1Value str(const char* s) { return Avm1Value{wstr::WString::from_utf8(s)}; }

TwipsPoint pt(int32_t x, int32_t y) { return TwipsPoint{Twips(x), Twips(y)}; }

// Sprite 10 (a 100 x 100 shape) at depth 1 and again at depth 2, at x 5000; the
// first has an AVM1 object. Version `version`.
struct ClipAvm1ObjectScene {
    gc::Gc<MovieClip> root, first, second;
};
// The default version 8 is the number that ends the expected call strings of the tests that do not
// pass their own.
ClipAvm1ObjectScene load_scene(Env& env, uint8_t version = 8) {
    const Bytes sprite = define_sprite(10, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()}));
    auto root = env.load(
        swf_file_frames(version, 1,
                        concat({define_shape(1, 100, 100), sprite, Place2(1).id(10).bytes(),
                                Place2(2).id(10).translate(5000, 0).bytes(), show_frame(), end_tag()})));
    run_avm1_frame(env.context, root);
    run_avm1_frame(env.context, root);
    ClipAvm1ObjectScene s{root, root->raw_container()->child_by_depth(1).as<MovieClip>(),
                          root->raw_container()->child_by_depth(2).as<MovieClip>()};
    // Only the first clip gets an object. The second stays without one and serves as the
    // counterexample in the tests below.
    s.first->set_avm1_object(env.mc, env.mc.alloc<ClipAvm1ObjectDummy>());
    return s;
}

TEST(ClipAvm1Object, ValuesBecomeBooleansByTheVersionsRules) {
    FakeEngine engine;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Avm1Value value;
        bool v6, v7;
    };
    const Case cases[] = {
        {Avm1Value{Avm1Value::Undefined{}}, false, false},
        {Avm1Value{Avm1Value::Null{}}, false, false},
        {Avm1Value{true}, true, true},
        {Avm1Value{false}, false, false},
        {Avm1Value{0.0}, false, false},
        {Avm1Value{nan}, false, false},
        {Avm1Value{-2.5}, true, true},
        {str(""), false, false},
        {str("0"), false, true},  // before SWF 7 a string counts by its number
        {str("12"), true, true},
        {str("yes"), false, true},  // NaN before SWF 7
        {Avm1Value{Avm1Value::Object{}}, true, true},
    };
    for (const Case& c : cases) {
        // The message is the index of the variant alternative, so rows of the same type, such as
        // all the strings, print the same number on failure.
        EXPECT_EQ(avm1_value_to_bool(c.value, 6, engine), c.v6) << c.value.value.index();
        EXPECT_EQ(avm1_value_to_bool(c.value, 7, engine), c.v7) << c.value.value.index();
    }
}

TEST(ClipAvm1Object, FocusEnabledAndTabChildren) {
    with_env([&](Env& env) {
        // Version 7 matters for the "a string" row: "x" is true there, but under version 6 it
        // would convert to NaN and count as false.
        ClipAvm1ObjectScene s = load_scene(env, 7);
        // Without an engine: no AVM1 object to ask.
        EXPECT_FALSE(is_focusable(*s.first, env.context));
        // The first clip does have an object here, so this answer comes from the missing engine
        // alone. With an engine and no such property, the same question is answered true.
        EXPECT_FALSE(is_tab_children_avm1(*s.first, env.context));

        FakeEngine engine;
        env.context.avm1_clip_hooks = &engine;
        struct Case {
            const char* name;
            // With no value nothing is stored, and the fake then answers undefined. The "absent"
            // and "undefined" rows therefore reach the tested code as the same read.
            std::optional<std::expected<Avm1Value, Avm1ReadError>> value;  // none: absent
            bool focusable, tab_children;
        };
        // Each value is stored under both names, so a row shows where the two rules part.
        // Undefined and a failed read leave a clip unfocusable but let tabbing enter it, while
        // null refuses both.
        const Case cases[] = {
            {"absent", std::nullopt, false, true},
            {"undefined", Avm1Value{Avm1Value::Undefined{}}, false, true},
            {"null", Avm1Value{Avm1Value::Null{}}, false, false},
            {"a failed read", std::unexpected(Avm1ReadError{}), false, true},
            {"false", Avm1Value{false}, false, false},
            {"a number", Avm1Value{1.0}, true, true},
            {"a string", str("x"), true, true},
            {"a clip", Avm1Value{DisplayObject(s.second)}, true, true},
        };
        for (const Case& c : cases) {
            // Needed because emplace keeps an existing entry: without the clear, every later row
            // would still see the value of the first row that stored one.
            engine.properties.clear();
            if (c.value) {
                engine.properties.emplace("focusEnabled", *c.value);
                engine.properties.emplace("tabChildren", *c.value);
            }
            EXPECT_EQ(is_focusable(*s.first, env.context), c.focusable) << c.name;
            EXPECT_EQ(is_tab_children_avm1(*s.first, env.context), c.tab_children) << c.name;
        }
        // tabChildren is asked last in each round, so the final log entry shows the activation
        // name and the movie's version passed to the engine.
        EXPECT_EQ(engine.calls.back(), "get tabChildren [AVM1 Boolean Property] 7");

        // A clip without an AVM1 object: not focusable, tabbing does not enter it.
        engine.properties.emplace("focusEnabled", Avm1Value{true});
        EXPECT_FALSE(is_focusable(*s.second, env.context));
        EXPECT_FALSE(is_tab_children_avm1(*s.second, env.context));
        // A button-mode clip is focusable whatever its property says; a root never is.
        engine.properties["focusEnabled"] = Avm1Value{false};
        s.first->button_mode = true;
        EXPECT_TRUE(is_focusable(*s.first, env.context));
        // The root gets both an object and button mode, so being a root is the only reason left
        // for the refusal.
        s.root->set_avm1_object(env.mc, env.mc.alloc<ClipAvm1ObjectDummy>());
        s.root->button_mode = true;
        EXPECT_FALSE(is_focusable(*s.root, env.context));
    });
}

TEST(ClipAvm1Object, OnPressLikeMethodsMakeAButton) {
    with_env([&](Env& env) {
        ClipAvm1ObjectScene s = load_scene(env);
        FakeEngine engine;
        env.context.avm1_clip_hooks = &engine;
        EXPECT_FALSE(is_button_mode(*s.first, env.context));
        // With nothing found the search runs through the full list, which gives the count.
        EXPECT_EQ(engine.calls.size(), 7u);  // every method, none found

        engine.calls.clear();
        engine.methods = {"onRollOut"};
        EXPECT_TRUE(is_button_mode(*s.first, env.context));
        // The order is part of the check. The search stops at the first method found, here the
        // sixth name, so the seventh is not asked for.
        const std::vector<std::string> asked{
            "has onDragOver [Mouse Pick] 8",       "has onDragOut [Mouse Pick] 8",
            "has onPress [Mouse Pick] 8",          "has onRelease [Mouse Pick] 8",
            "has onReleaseOutside [Mouse Pick] 8", "has onRollOut [Mouse Pick] 8"};
        EXPECT_EQ(engine.calls, asked);

        // Never asked: a clip without an AVM1 object, or one whose parent is the stage.
        engine.calls.clear();
        EXPECT_FALSE(is_button_mode(*s.second, env.context));
        s.root->set_avm1_object(env.mc, env.mc.alloc<ClipAvm1ObjectDummy>());
        EXPECT_FALSE(is_button_mode(*s.root, env.context));
        // onRollOut is still in `methods`, so a lookup for either clip would have succeeded. The
        // empty log shows that both were refused before the engine was reached.
        EXPECT_TRUE(engine.calls.empty());
    });
}

TEST(ClipAvm1Object, HitAreaDecidesWhenLookingForButtons) {
    with_env([&](Env& env) {
        ClipAvm1ObjectScene s = load_scene(env);
        FakeEngine engine;
        env.context.avm1_clip_hooks = &engine;
        // Makes the first clip a button, without which a pick that looks for buttons would not
        // return it.
        engine.methods = {"onPress"};
        const DisplayObject first(s.first);
        struct Case {
            const char* name;
            std::expected<Avm1Value, Avm1ReadError> hit_area;
            bool removed;
            // The first clip covers x 0 to 100 and the second 5000 to 5100, so 50 falls in the
            // first and 5050 in the second. An empty DisplayObject means nothing was hit.
            DisplayObject own_buttons, area_buttons, own_any;  // picks at (50,50) and (5050,50)
        };
        // A usable hitArea replaces the clip's own shape: the point over the other clip picks the
        // first one, and the point over its own shape picks nothing. In the other rows the value
        // is ignored and the own shape counts again. A shape is not accepted, even one inside a
        // clip that would be.
        const Case cases[] = {
            {"the other clip", Avm1Value{DisplayObject(s.second)}, false, {}, first, first},
            {"the other clip, removed", Avm1Value{DisplayObject(s.second)}, true, first, {}, first},
            {"a number", Avm1Value{3.0}, false, first, {}, first},
            {"a failed read", std::unexpected(Avm1ReadError{}), false, first, {}, first},
            {"the shape inside the other clip",
             Avm1Value{s.second->raw_container()->child_by_depth(1)},
             false,
             first,
             {},
             first},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            engine.properties["hitArea"] = c.hit_area;
            // Set from every row, not just the one that needs it, so that the removal in the
            // second row is undone for the third.
            s.second->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, c.removed);
            EXPECT_EQ(mouse_pick_avm1(*s.first, env.context, pt(50, 50), true), c.own_buttons);
            EXPECT_EQ(mouse_pick_avm1(*s.first, env.context, pt(5050, 50), true), c.area_buttons);
            // Without looking for buttons the hitArea has no say, so the own shape is hit in every
            // row.
            EXPECT_EQ(mouse_pick_avm1(*s.first, env.context, pt(50, 50), false), c.own_any);
        }
        // Searched for anywhere in the log, since the picks also record their button method
        // lookups.
        EXPECT_NE(std::find(engine.calls.begin(), engine.calls.end(), "get hitArea [AVM1 hitArea] 8"),
                  engine.calls.end());
    });
}

TEST(ClipAvm1Object, UnloadMovieClearsThePropertiesAndAvm1MovieGetsItsObject) {
    with_env([&](Env& env) {
        ClipAvm1ObjectScene s = load_scene(env);
        FakeEngine engine;
        env.context.avm1_clip_hooks = &engine;
        engine.own = {"a", "locked", "b"};
        engine.undeletable = {"locked"};
        run_avm1_unload_movie(*s.first, env.context, nullptr);
        // The log is filtered so that other engine calls made during the unload do not matter. The
        // refusal of "locked" must not stop the loop before "b".
        std::vector<std::string> deletes;
        for (const auto& c : engine.calls)
            if (c.starts_with("delete")) deletes.push_back(c);
        EXPECT_EQ(deletes, (std::vector<std::string>{"delete a 8", "delete locked 8", "delete b 8"}));
        // A clip without an AVM1 object has nothing to clear.
        engine.calls.clear();
        // The engine still lists three own names, so an attempt to clear this clip would show up
        // as deletes.
        avm1_clear_properties(*s.second, env.context);
        EXPECT_TRUE(engine.calls.empty());

        // An AVM1 movie inside an AS3 one: its AS3 object, and the orphan list while it has no parent.
        OrphanManager orphans;
        env.context.orphan_manager = &orphans;
        engine.avm1movie = env.mc.alloc<ClipAvm1ObjectDummy>();
        // Created without being placed anywhere, so it has no parent. The second clip, tested
        // next, sits in the root and must stay off the orphan list.
        auto loose = MovieClip::create(env.mc, s.root->movie());
        set_avm1movie(*loose, env.context);
        EXPECT_EQ(loose->avm2_object(), engine.avm1movie);
        EXPECT_TRUE(orphans.contains(DisplayObject(loose)));
        set_avm1movie(*s.second, env.context);
        EXPECT_EQ(s.second->avm2_object(), engine.avm1movie);
        EXPECT_FALSE(orphans.contains(DisplayObject(s.second)));
        // Without an engine no object is made.
        env.context.avm1_clip_hooks = nullptr;
        auto other = MovieClip::create(env.mc, s.root->movie());
        set_avm1movie(*other, env.context);
        EXPECT_FALSE(other->avm2_object());
        // Joining the orphan list depends only on the missing parent, not on whether an object was
        // made.
        EXPECT_TRUE(orphans.contains(DisplayObject(other)));
    });
}

}  // namespace
}  // namespace vindle
