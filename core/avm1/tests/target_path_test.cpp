// Variables and target paths against a real display tree (tree_test_util.hpp),
// one table of paths with the answer for each SWF version from 4 to 7.
#include <iostream>

#include "core/avm1/tests/tree_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

struct PathCase {
    const char* start;
    const char* path;
    const char* expected[4];  // SWF 4, 5, 6, 7
};

// GetVariable: the value found, as a clip label or a quoted string.
const PathCase GET_VARIABLE[] = {
    {"_level0", "x", {"\"rx\"", "\"rx\"", "\"rx\"", "\"rx\""}},
    {"_level0", "/a/b:c", {"\"bc\"", "\"bc\"", "\"bc\"", "\"bc\""}},
    {"_level0", "a/b:c", {"\"bc\"", "\"bc\"", "\"bc\"", "\"bc\""}},
    {"_level0", "a:x", {"\"ax\"", "\"ax\"", "\"ax\"", "\"ax\""}},
    // A slash path without a variable names the clip from SWF 5 only.
    {"_level0", "/a/b", {"undefined", "b", "b", "b"}},
    // In slash mode a dot belongs to the name...
    {"_level0", "/a.b:x", {"\"abx\"", "\"abx\"", "\"abx\"", "\"abx\""}},
    // ...but the last dot after the last slash separates the variable from SWF 5.
    {"_level0", "/a.b", {"undefined", "b", "b", "b"}},
    {"_level0", "_root.x", {"undefined", "\"rx\"", "\"rx\"", "\"rx\""}},
    {"_level0", "_ROOT.a", {"undefined", "a", "a", "undefined"}},
    {"_level0", "_level0.x", {"undefined", "\"rx\"", "\"rx\"", "\"rx\""}},
    {"_level0", "_flash0.x", {"undefined", "\"rx\"", "\"rx\"", "\"rx\""}},
    {"_level0", "_level12abc", {"undefined", "_level12", "_level12", "_level12"}},
    {"_level0", "_level12abc:x", {"\"Lx\"", "\"Lx\"", "\"Lx\"", "\"Lx\""}},
    {"_level0", "_level-1:x", {"undefined", "undefined", "undefined", "undefined"}},
    {"_level0", "_global", {"undefined", "undefined", "_global", "_global"}},
    {"_level0", ":x", {"undefined", "undefined", "undefined", "undefined"}},
    // A named shape answers with the clip that holds it.
    {"_level0", "a.b.sh", {"undefined", "b", "b", "b"}},
    {"b", "../:x", {"\"ax\"", "\"ax\"", "\"ax\"", "\"ax\""}},
    {"b", "../b", {"undefined", "b", "b", "b"}},
    {"b", "_parent.x", {"undefined", "\"ax\"", "\"ax\"", "\"ax\""}},
    {"b", "x", {"\"bx\"", "\"bx\"", "\"bx\"", "\"bx\""}},
};

// SetTarget: the clip that became the target ("miss": the fallback to the root).
const PathCase SET_TARGET[] = {
    {"_level0", "/a/b", {"b", "b", "b", "b"}},
    {"_level0", "/a.b", {"a.b", "a.b", "a.b", "a.b"}},
    {"_level0", "a.b", {"a.b", "b", "b", "b"}},
    {"_level0", "_level12", {"_level12", "_level12", "_level12", "_level12"}},
    {"_level0", "_root", {"miss", "_level0", "_level0", "_level0"}},
    {"_level0", "nothing", {"miss", "miss", "miss", "miss"}},
    {"_level0", "..", {"miss", "miss", "miss", "miss"}},
    {"b", "..", {"a", "a", "a", "a"}},
    {"b", "/", {"_level0", "_level0", "_level0", "_level0"}},
    {"b", "", {"b", "b", "b", "b"}},
};

TEST(Paths, target_path_table_get_variable) {
    for (uint8_t version = 4; version <= 7; ++version) {
        TreePlayer tree_player(version);
        for (const PathCase& c : GET_VARIABLE) {
            tree_player.run(version, c.start, [&](Activation& a, Tree& tree) {
                auto r = a.get_variable(a.str(c.path));
                ASSERT_TRUE(r) << c.path;
                const std::string got = tree.describe(a, r->value);
                std::cout << "SWF " << int(version) << " GetVariable from " << c.start << ": " << c.path
                          << " -> " << got << "\n";
                EXPECT_EQ(got, c.expected[version - 4]) << "SWF " << int(version) << " " << c.path;
            });
        }
    }
}

TEST(Paths, target_path_table_set_target) {
    for (uint8_t version = 4; version <= 7; ++version) {
        TreePlayer tree_player(version);
        for (const PathCase& c : SET_TARGET) {
            tree_player.run(version, c.start, [&](Activation& a, Tree& tree) {
                auto r = a.set_target(a.str(c.path));
                ASSERT_TRUE(r) << c.path;
                std::string got = "miss";
                if (a.target_clip && *a.target_clip) {
                    got = "unknown";
                    for (const auto& [label, d] : tree.clips)
                        if (d == *a.target_clip) got = label;
                }
                // The target scope link holds the new target's object (the root's on a miss).
                gc::Gc<Scope> link = a.scope;
                while (link && link->kind != ScopeKind::Target) link = link->parent.get();
                ASSERT_TRUE(link);
                const std::string scope_clip = tree.describe(a, Value(link->object()));
                EXPECT_EQ(scope_clip, got == "miss" ? "_level0" : got) << c.path;
                std::cout << "SWF " << int(version) << " SetTarget from " << c.start << ": \"" << c.path
                          << "\" -> " << got << "\n";
                EXPECT_EQ(got, c.expected[version - 4]) << "SWF " << int(version) << " \"" << c.path << "\"";
            });
        }
    }
}

// SetVariable through the same paths, read back directly.
TEST(Paths, target_path_set_variable) {
    for (uint8_t version : {5, 6, 7}) {
        TreePlayer tree_player(version);
        tree_player.run(version, "b", [&](Activation& a, Tree& tree) {
            ASSERT_TRUE(a.set_variable(a.str("/a/b:y"), Value(1.0)));
            ASSERT_TRUE(a.set_variable(a.str("_root.y"), Value(2.0)));
            ASSERT_TRUE(a.set_variable(a.str("../:y"), Value(3.0)));
            ASSERT_TRUE(a.set_variable(a.str("nowhere.y"), Value(4.0)));  // writes nothing
            ASSERT_TRUE(a.set_variable(a.str("plain"), Value(5.0)));      // the target clip takes it
            auto read = [&](const char* clip, const char* name) {
                return obj::get_data(tree.object(clip), a.str(name), version)
                    .value_or(Value())
                    .as_number_raw();
            };
            EXPECT_EQ(read("b", "y"), 1.0);
            EXPECT_EQ(read("_level0", "y"), 2.0);
            EXPECT_EQ(read("a", "y"), 3.0);
            EXPECT_EQ(read("b", "plain"), 5.0);
            EXPECT_FALSE(obj::get_data(a.global_object(), a.str("y"), version));
            // "this" replaces the frame's this.
            ASSERT_TRUE(a.set_variable(a.str("this"), Value(tree.object("a"))));
            EXPECT_EQ(a.this_value.object_or_null(), tree.object("a"));
            // A display property name goes to the clip through its setter.
            ASSERT_TRUE(a.set_variable(a.str("_x"), Value(7.0)));
            EXPECT_EQ(tree.clips.at("b")->x().get(), 140);
        });
    }
}

// DefineLocal and DefineLocal2 with path names: outside a function the path
// is followed (and a variable it names is never overwritten with undefined);
// inside one the name, dots and all, stays a local.
TEST(Paths, target_path_define_local) {
    for (uint8_t version : {5, 6, 7}) {
        TreePlayer tree_player(version);
        tree_player.run(version, "_level0", [&](Activation& a, Tree& tree) {
            auto bytes = assemble(R"(
                push "a.y", 1
                definelocal
                push "a:x"
                definelocal2
                push "a.z"
                definelocal2
                push "plain", 2
                definelocal
                function "f" () {
                    push "a.w", 3
                    definelocal
                    push "a.x"
                    definelocal2
                    push "a.w"
                    getvariable
                    trace
                }
                push 0, "f"
                callfunction
                pop
            )");
            RecordingLog log;
            a.context.log = &log;
            auto r = a.run_actions(slice_of(bytes, version));
            a.context.log = nullptr;
            ASSERT_TRUE(r) << debug_string(r.error());
            auto own = [&](const char* clip, const char* name) {
                return obj::get_data(tree.object(clip), a.str(name), version);
            };
            ASSERT_TRUE(own("a", "y"));
            EXPECT_EQ(own("a", "y")->as_number_raw(), 1.0) << int(version);
            EXPECT_FALSE(own("_level0", "a.y")) << int(version);
            EXPECT_EQ(tree.describe(a, own("a", "x").value_or(Value())), "\"ax\"") << int(version);
            EXPECT_FALSE(own("_level0", "a:x")) << int(version);
            // A path to a missing variable declares it where the path leads.
            ASSERT_TRUE(own("a", "z")) << int(version);
            EXPECT_TRUE(own("a", "z")->is_undefined());
            EXPECT_FALSE(own("_level0", "a.z")) << int(version);
            EXPECT_EQ(own("_level0", "plain").value_or(Value()).as_number_raw(), 2.0);
            // The function's "a.w" was its own local: the clip a never saw it,
            // and reading the path inside the function finds nothing on a.
            EXPECT_FALSE(own("a", "w")) << int(version);
            EXPECT_FALSE(own("_level0", "a.w")) << int(version);
            EXPECT_EQ(log.traces, std::vector<std::string>{"undefined"}) << int(version);
        });
    }
}

// SWF 4's GetVariable action pushes undefined for clips; the resolution of
// display objects from target values.
TEST(Paths, target_path_actions_and_display_objects) {
    TreePlayer tree_player(4);
    tree_player.run(4, "_level0", [&](Activation& a, Tree& tree) {
        EXPECT_TRUE(as_swf4_variable(Value(tree.object("a"))).is_undefined());
        EXPECT_EQ(as_swf4_variable(Value(3.0)).as_number_raw(), 3.0);
        auto d = a.resolve_target_display_object(tree.clips.at("_level0"), Value(a.str("/a/b")), false);
        ASSERT_TRUE(d && *d);
        EXPECT_EQ(**d, tree.clips.at("b"));
        auto empty = a.resolve_target_display_object(tree.clips.at("a"), Value(a.str("")), true);
        ASSERT_TRUE(empty && *empty);
        EXPECT_EQ(**empty, tree.clips.at("a"));
        auto none = a.resolve_target_display_object(tree.clips.at("a"), Value(a.str("")), false);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
        auto direct = a.resolve_target_display_object(tree.clips.at("a"), Value(tree.object("b")), false);
        ASSERT_TRUE(direct && *direct);
        EXPECT_EQ(**direct, tree.clips.at("b"));
        auto vp = a.resolve_variable_path(tree.clips.at("_level0"), a.str("a/b:c"));
        ASSERT_TRUE(vp && *vp);
        EXPECT_EQ((*vp)->first, tree.object("b"));
        EXPECT_EQ((*vp)->second.to_utf8(), "c");
    });
}

// A getter that throws while a path element is read: the error reaches the caller.
Result<Value> throwing_getter(Activation& a, Object, std::span<const Value>) {
    return fail(Error::thrown(Value(a.str("boom"))));
}

TEST(Paths, target_path_getter_error_is_passed_on) {
    TreePlayer tree_player(6);
    tree_player.run(6, "_level0", [&](Activation& a, Tree& tree) {
        Object getter = fn::make_native(a.strings(), throwing_getter, std::nullopt, Object());
        obj::add_property(a.gc(), tree.object("_level0"), a.str("trap"), getter, Object(), 0);
        auto r = a.get_variable(a.str("trap.x"));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(ErrorKind::ThrownValue));
        auto t = a.set_target(a.str("trap.inner"));
        ASSERT_FALSE(t);
    });
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// A clip reference whose cache is gone is found again by its path.
TEST(Paths, target_path_clip_references_resolve_by_path) {
    TreePlayer tree_player(7);
    tree_player.run(7, "_level0", [&](Activation& a, Tree& tree) {
        auto r = clip_ref::try_from_stage_object(a, 7, tree.object("b"));
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)->path.full_path.to_utf8(), "_level0.a.b");
        (*r)->cached_object.clear();
        auto found = clip_ref::resolve_reference(a, *r);
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->from_cache);
        EXPECT_EQ(found->display, tree.clips.at("b"));
        EXPECT_EQ(found->object, tree.object("b"));
        EXPECT_EQ(clip_ref::coerce_to_string(a, *r).to_utf8(), "_level0.a.b");
        // Renamed: the path names nothing any more.
        tree.clips.at("b")->set_name(a.gc(), a.str("renamed"));
        EXPECT_FALSE(clip_ref::resolve_reference(a, *r));
        EXPECT_EQ(clip_ref::coerce_to_string(a, *r).to_utf8(), "");
        // A level is found by its number.
        auto sh_ref = clip_ref::try_from_stage_object(a, 7, tree.object("_level12"));
        ASSERT_TRUE(sh_ref);
        (*sh_ref)->cached_object.clear();
        auto level = clip_ref::resolve_reference(a, *sh_ref);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->display, tree.clips.at("_level12"));
    });
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// The SetTarget actions in a running block: variables then come from the new
// target; SetTarget2 with undefined differs between SWF 6 and 7.
TEST(Paths, target_path_set_target_actions) {
    for (uint8_t version : {6, 7}) {
        TreePlayer tree_player(version);
        RecordingLog log;
        tree_player.run(
            version, "_level0",
            [&](Activation& a, Tree& tree) {
                auto bytes = assemble(R"(
                    settarget "/a/b"
                    push "x"
                    getvariable
                    trace
                    settarget "nowhere"
                    push "x"
                    getvariable
                    trace
                    settarget ""
                    push "/a"
                    settarget2
                    push "x"
                    getvariable
                    trace
                    push undefined
                    settarget2
                    push "x"
                    getvariable
                    trace
                )");
                auto r = a.run_actions(slice_of(bytes, version));
                ASSERT_TRUE(r);
                EXPECT_EQ(log.traces, (std::vector<std::string>{"bx", "rx", "ax", "rx"}));
                if (version >= 7) {
                    EXPECT_TRUE(!a.target_clip || !*a.target_clip);
                } else {
                    ASSERT_TRUE(a.target_clip);
                    EXPECT_EQ(*a.target_clip, tree.clips.at("_level0"));
                }
            },
            &log);
    }
}

}  // namespace
}  // namespace vindle::avm1::testing
