// The script halves of Point, Rectangle, Matrix and ColorTransform, called on
// the interpreter, against geometry_classes_model.py (the classes' rules in
// Python, numbers printed by node). The cases whose methods call Math run once
// Math has its functions.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
// The class library is generated, so its layout header may be absent. With it the real tests are
// compiled; without it a single skipped test takes their place.
#define VINDLE_GEOMETRY_LIBRARY_BUILT 1
#else
#define VINDLE_GEOMETRY_LIBRARY_BUILT 0
#endif

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GEOMETRY_LIBRARY_BUILT

// Runs the model and maps each case name to its expected text, splitting a line at its first tab.
// The map is empty when the process cannot be started or prints no such line, so callers must
// check for that before comparing.
std::map<std::string, std::string> model_lines() {
    std::map<std::string, std::string> out;
    std::string cmd =
        "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/geometry_classes_model.py";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string all;
    char buf[4096];
    // A pipe may hand over its output in pieces, so reading goes on until fread gives 0, and each
    // piece is appended by its length because buf has no terminator.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
    pclose(p);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // The last line may lack its newline; it then ends with the text.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        size_t tab = line.find('\t');
        // Later tabs stay in the value: "a", tab, "b", tab, "c" gives key "a" and the rest as
        // text. A line with no tab is skipped, and a repeated name keeps its last text.
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
        start = end + 1;
    }
    return out;
}

// Calls and property access on script values by public name; a failure is
// recorded and gives undefined.
struct GeometryClassesScript {
    // Held by reference, so a script helper must not outlive the run() call that made the
    // activation.
    Activation& act;

    Multiname name(std::string_view n) const {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    act.strings().intern_static(n));
    }
    // ADD_FAILURE does not stop the test, so a case goes on with undefined and may record more
    // failures. The first one names the cause.
    Value fail_with(const Error& e) const {
        ADD_FAILURE() << e.to_string(act);
        return Value::undefined();
    }
    // Arguments left out are filled in by the script constructor, so an empty list tests the
    // defaults.
    Value make(ClassObject cls, std::initializer_list<double> args) const {
        std::vector<Value> list;
        for (double d : args) list.push_back(Value::number(d));
        auto r = cls.construct_with_args(act, list);
        return r ? *r : fail_with(r.error());
    }
    // Static methods go through here as well, with the class object itself as v.
    Value call(const Value& v, std::string_view method, std::initializer_list<Value> args) const {
        std::vector<Value> list(args);
        auto r = call_property(act, v, name(method), list);
        return r ? *r : fail_with(r.error());
    }
    Value get(const Value& v, std::string_view prop) const {
        auto r = get_property(act, v, name(prop));
        return r ? *r : fail_with(r.error());
    }
    void set(const Value& v, std::string_view prop, Value value) const {
        auto r = set_property(act, v, name(prop), value);
        if (!r) fail_with(r.error());
    }
    // Converts by the script's own rules, so number formatting is part of what is compared with
    // the model.
    std::string text(const Value& v) const {
        auto s = v.coerce_to_string(act);
        return s ? s->to_utf8() : fail_with(s.error()).to_display();
    }
    std::string str(const Value& v) const { return text(call(v, "toString", {})); }
};

Value geometry_classes_num(double d) { return Value::number(d); }

// The name does two jobs: it is the key into the model's output, and a "math " prefix moves the
// case to the test that needs Math.
struct Case {
    const char* name;
    std::function<std::string(const GeometryClassesScript&, const SystemClasses&)> run;
};

// clang-format off
const std::vector<Case>& cases() {
    // Built once and shared by both tests. The lambdas capture nothing, so no script value is
    // carried from one arena to another.
    static const std::vector<Case> all = {
        {"point default", [](const GeometryClassesScript& s, const SystemClasses& c) { return s.str(s.make(c.point, {})); }},
        {"point fraction", [](const GeometryClassesScript& s, const SystemClasses& c) { return s.str(s.make(c.point, {1.5, -2})); }},
        {"point interpolate", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // The factor weighs the first point: 0.25 between (0, 0) and (10, 10) lies a quarter
             // of the way from the second, at (7.5, 7.5).
             return s.str(s.call(Value::object(c.point.as_object()), "interpolate",
                                 {s.make(c.point, {0, 0}), s.make(c.point, {10, 10}), geometry_classes_num(0.25)}));
         }},
        {"point interpolate far", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // A factor above 1 runs past the first point: x is -3 + 1.75 * 4 = 4 and y is 7.5 +
             // 1.75 * -5.5 = -2.125.
             return s.str(s.call(Value::object(c.point.as_object()), "interpolate",
                                 {s.make(c.point, {1, 2}), s.make(c.point, {-3, 7.5}), geometry_classes_num(1.75)}));
         }},
        {"point nan equals", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // NaN differs from itself, so two points with the same NaN x are not equal.
             return s.text(s.call(s.make(c.point, {NAN, 0}), "equals", {s.make(c.point, {NAN, 0})}));
         }},
        {"point offset add subtract", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value p = s.make(c.point, {1, 2});
             // offset changes p in place to (1.5, -2). It stands in its own statement so that all
             // three texts below see the moved point: p, then the sum (4.5, 2) and the difference
             // (-1.5, -6).
             s.call(p, "offset", {geometry_classes_num(0.5), geometry_classes_num(-4)});
             Value q = s.make(c.point, {3, 4});
             return s.str(p) + " " + s.str(s.call(p, "add", {q})) + " " + s.str(s.call(p, "subtract", {q}));
         }},
        {"rect contains edges", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value r = s.make(c.rectangle, {0, 0, 10, 10});
             // The right edge is outside and the top left corner inside: x = 10 fails while (0, 0)
             // passes.
             return s.text(s.call(r, "contains", {geometry_classes_num(10), geometry_classes_num(5)})) + " " +
                    s.text(s.call(r, "contains", {geometry_classes_num(0), geometry_classes_num(0)}));
         }},
        {"rect contains rect", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value r = s.make(c.rectangle, {0, 0, 10, 10});
             // A rectangle contains its equal. The second argument has no width and lies on the
             // left edge, which is the boundary case.
             return s.text(s.call(r, "containsRect", {s.make(c.rectangle, {0, 0, 10, 10})})) + " " +
                    s.text(s.call(r, "containsRect", {s.make(c.rectangle, {0, 5, 0, 1})}));
         }},
        {"rect text", [](const GeometryClassesScript& s, const SystemClasses& c) { return s.str(s.make(c.rectangle, {1, 2, 3, 4})); }},
        {"rect left", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value r = s.make(c.rectangle, {0, 0, 10, 10});
             // Setting left moves one edge and keeps the right one at 10, so x becomes 5 and the
             // width shrinks to 5.
             s.set(r, "left", geometry_classes_num(5));
             return s.str(r);
         }},
        {"rect inflate", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value r = s.make(c.rectangle, {1, 1, 4, 4});
             // Each amount applies to both sides: x goes to 0.5 and the width to 5, while the
             // negative one moves y to 2 and cuts the height to 2. The result is not empty.
             s.call(r, "inflate", {geometry_classes_num(0.5), geometry_classes_num(-1)});
             return s.str(r) + " " + s.text(s.call(r, "isEmpty", {}));
         }},
        {"rect top left", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value r = s.make(c.rectangle, {2, 3, 4, 5});
             // The bottom right corner stays at (6, 8) while the top left moves, so the size grows
             // from 4 by 5 to 5 by 7.
             s.set(r, "topLeft", s.make(c.point, {1, 1}));
             return s.str(r) + " " + s.str(s.get(r, "bottomRight"));
         }},
        {"rect union with empty", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // An empty rectangle adds nothing to a union, so the result is the unit rectangle and
             // does not stretch to (100, 100).
             return s.str(s.call(s.make(c.rectangle, {100, 100, 0, 0}), "union", {s.make(c.rectangle, {0, 0, 1, 1})}));
         }},
        {"matrix invert", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // Undoing a scale of 2 with a move of 10 gives a scale of 0.5 and a move of -5 on
             // both axes.
             Value m = s.make(c.matrix, {2, 0, 0, 2, 10, 10});
             s.call(m, "invert", {});
             return s.str(m);
         }},
        {"matrix invert zero", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // The determinant is 0, so there is no true inverse to compute.
             Value m = s.make(c.matrix, {0, 0, 0, 0, 0, 0});
             s.call(m, "invert", {});
             return s.str(m);
         }},
        {"matrix invert skew", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // The determinant is 0.5 * 3 - 0.25 * -1 = 1.75, so the quotients are not round and
             // the printed digits are tested too.
             Value m = s.make(c.matrix, {0.5, 0.25, -1, 3, 7, -2});
             s.call(m, "invert", {});
             return s.str(m);
         }},
        {"matrix default", [](const GeometryClassesScript& s, const SystemClasses& c) { return s.str(s.make(c.matrix, {})); }},
        {"matrix concat scale translate", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value m = s.make(c.matrix, {1, 2, 3, 4, 5, 6});
             // The argument applies after m, so order matters: a becomes 1 * 0.5 + 2 * 2 = 4.5.
             // The scale then makes it 13.5, and it multiplies the translation too, taking tx from
             // 24.5 to 73.5 before 0.1 is added.
             s.call(m, "concat", {s.make(c.matrix, {0.5, -1, 2, 0.25, 10, 20})});
             s.call(m, "scale", {geometry_classes_num(3), geometry_classes_num(-0.5)});
             s.call(m, "translate", {geometry_classes_num(0.1), geometry_classes_num(0.2)});
             return s.str(m);
         }},
        {"matrix points", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value m = s.make(c.matrix, {1, 2, 3, 4, 5, 6});
             s.call(m, "concat", {s.make(c.matrix, {0.5, -1, 2, 0.25, 10, 20})});
             s.call(m, "scale", {geometry_classes_num(3), geometry_classes_num(-0.5)});
             s.call(m, "translate", {geometry_classes_num(0.1), geometry_classes_num(0.2)});
             Value p = s.make(c.point, {1.5, -2});
             // The two calls differ by the translation alone: x is about 36.85 with tx = 73.6 and
             // about -36.75 without it.
             return s.str(s.call(m, "transformPoint", {p})) + " " + s.str(s.call(m, "deltaTransformPoint", {p}));
         }},
        {"color transform color", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value ct = s.make(c.color_transform, {0.5, 1, 1, 0.75, 0, 0, 0, 9});
             // Setting color zeroes the three color multipliers and puts 255, 128 and 0 in their
             // offsets. Alpha keeps its multiplier 0.75 and offset 9, and reading color back gives
             // 16744448.
             s.set(ct, "color", geometry_classes_num(0xFF8000));
             return s.str(ct) + " " + s.text(s.get(ct, "color"));
         }},
        {"color transform default", [](const GeometryClassesScript& s, const SystemClasses& c) { return s.str(s.make(c.color_transform, {})); }},
        {"color transform concat", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value ct = s.make(c.color_transform, {0.5, 2, 1, 0.25, 10, -20, 30, 40});
             // The red multipliers 0.5 and 2 and the green ones 2 and 0.5 both multiply to 1, so
             // the offsets are what tells these two channels apart.
             s.call(ct, "concat", {s.make(c.color_transform, {2, 0.5, 0.1, 3, 1, 2, 3, 4})});
             return s.str(ct);
         }},
        {"math point normalize", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value p = s.make(c.point, {3, 4});
             s.call(p, "normalize", {geometry_classes_num(10)});
             Value q = s.make(c.point, {0, 0});
             // A point at the origin has no direction to scale and must come through without a
             // division by zero. The other, of length 5, is stretched to (6, 8).
             s.call(q, "normalize", {geometry_classes_num(5)});
             return s.str(p) + " " + s.str(q) + " " + s.text(s.get(s.make(c.point, {3, 4}), "length"));
         }},
        {"math point distance polar", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value cls = Value::object(c.point.as_object());
             // Both are static, so the receiver is the class. The distance is that of a 3-4-5
             // triangle, 5; polar takes the length first and then the angle in radians.
             return s.text(s.call(cls, "distance", {s.make(c.point, {1, 2}), s.make(c.point, {4, 6})})) + " " +
                    s.str(s.call(cls, "polar", {geometry_classes_num(2), geometry_classes_num(0.5)}));
         }},
        {"math rect intersection", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value r = s.make(c.rectangle, {0, 0, 10, 10});
             // The first pair shares only the edge x = 10 and so has no overlap; the second
             // overlaps in x 5 to 10 and y 0 to 5.
             return s.str(s.call(r, "intersection", {s.make(c.rectangle, {10, 0, 5, 5})})) + " " +
                    s.str(s.call(r, "intersection", {s.make(c.rectangle, {5, -5, 10, 10})}));
         }},
        {"math rect union", [](const GeometryClassesScript& s, const SystemClasses& c) {
             // The union spans x from 0 to 15 and y from -5 to 10, so it starts at (0, -5) and is
             // 15 by 15.
             return s.str(s.call(s.make(c.rectangle, {0, 0, 10, 10}), "union", {s.make(c.rectangle, {5, -5, 10, 10})}));
         }},
        {"math matrix gradient box", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value m = s.make(c.matrix, {});
             // 1638.4 is the side of Flash's gradient square, so the scale comes out as 1 and the
             // translation as half the box, 819.2.
             s.call(m, "createGradientBox", {geometry_classes_num(1638.4), geometry_classes_num(1638.4)});
             return s.str(m);
         }},
        {"math matrix rotate", [](const GeometryClassesScript& s, const SystemClasses& c) {
             Value m = s.make(c.matrix, {1, 0, 0, 1, 10, 0});
             // Rotation turns the translation as well: (10, 0) moves to about (8.66, 5).
             s.call(m, "rotate", {geometry_classes_num(M_PI / 6)});
             return s.str(m);
         }},
    };
    return all;
}
// clang-format on

class GeometryClassesTest : public ::testing::Test {
protected:
    GeometryClassesTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            // Set before the globals load, so an error raised during loading already has its
            // builder.
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    // The root keeps a pointer to this builder, so it is declared before arena_ and is destroyed
    // after it.
    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

// Whether Math.sqrt answers (its native is built): the "math" cases need it.
bool math_works(Activation& act) {
    GeometryClassesScript s{act};
    Namespace ns = act.avm2().namespaces.public_vm_internal();
    // The lookup gives the object that holds the definition, not Math itself; the class is then
    // read from it as a property. Any step that fails counts as Math not working.
    auto found = act.find_definition(Multiname::new_qname(ns, act.strings().intern_static("Math")));
    if (!found || !*found) return false;
    auto cls = get_property(act, **found, s.name("Math"));
    if (!cls) return false;
    std::vector<Value> four = {Value::number(4)};
    auto r = call_property(act, *cls, s.name("sqrt"), four);
    return r && r->as_f64() == 2.0;
}

// Runs the cases whose name does (or does not) start with "math ".
void run_cases(Activation& act, const std::map<std::string, std::string>& expected, bool math) {
    GeometryClassesScript s{act};
    for (const Case& c : cases()) {
        // Skips the cases of the other group, so the two tests together cover the whole list
        // without overlap.
        if (std::string_view(c.name).starts_with("math ") != math) continue;
        SCOPED_TRACE(c.name);
        auto e = expected.find(c.name);
        // A case the model does not print ends this function, so the cases after it are not run;
        // the trace names the one at fault.
        ASSERT_NE(e, expected.end());
        EXPECT_EQ(c.run(s, act.avm2().classes()), e->second);
    }
}

TEST_F(GeometryClassesTest, TheScriptMethodsFollowTheModel) {
    // The model runs before the arena is entered, so a missing python3 or an empty output stops
    // the test before any script work.
    const auto expected = model_lines();
    ASSERT_FALSE(expected.empty()) << "geometry_classes_model.py printed nothing";
    run([&](Activation& act) { run_cases(act, expected, false); });
}

TEST_F(GeometryClassesTest, TheMethodsThatCallMathFollowTheModel) {
    const auto expected = model_lines();
    ASSERT_FALSE(expected.empty()) << "geometry_classes_model.py printed nothing";
    run([&](Activation& act) {
        // The skip returns from the lambda alone. Nothing may follow run() in this test that
        // relies on Math.
        if (!math_works(act)) GTEST_SKIP() << "Math has no functions yet";
        run_cases(act, expected, true);
    });
}

#else

TEST(GeometryClassesTest, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library is not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle::avm2
