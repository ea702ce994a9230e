// The interpreter over the test runtime: assembled method bodies run through
// exec and the loop, one table per family of ops, exception dispatch, the
// argument set-up and the limits of the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/domain.hpp"
#include "core/avm2/dynamic_access.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/literal_layout.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/tests/describe_value.hpp"
#include "core/avm2/verify.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

using avm2run::Runtime;

using testing::describe;
using testing::describe_error;

// The compare-and-branch ops and when each branches on two numbers; the last
// two are the strict ones.
struct CompareBranch {
    const char* op;
    bool (*holds)(double, double);
};
const CompareBranch COMPARE_BRANCHES[] = {
    {"iflt", [](double x, double y) { return x < y; }},
    {"ifle", [](double x, double y) { return x <= y; }},
    {"ifgt", [](double x, double y) { return x > y; }},
    {"ifge", [](double x, double y) { return x >= y; }},
    {"ifnlt", [](double x, double y) { return !(x < y); }},
    {"ifnle", [](double x, double y) { return !(x <= y); }},
    {"ifngt", [](double x, double y) { return !(x > y); }},
    {"ifnge", [](double x, double y) { return !(x >= y); }},
    {"ifeq", [](double x, double y) { return x == y; }},
    {"ifne", [](double x, double y) { return x != y; }},
    {"ifstricteq", [](double x, double y) { return x == y; }},
    {"ifstrictne", [](double x, double y) { return x != y; }},
};

// The program around a method `f` of the script; `decls` adds pool entries
// and `method` the options of f's method record.
std::string program(const std::string& body, const std::string& decls = "", const std::string& method = "",
                    const std::string& more = "") {
    return ".ns public package \"\"\n"
           ".mn trace qname public \"trace\"\n"
           ".mn f qname public \"f\"\n"
           ".mn g qname public \"g\"\n"
           ".mn x qname public \"x\"\n"
           ".mn TypeError qname public \"TypeError\"\n"
           ".mn Error qname public \"Error\"\n"
           ".mn int qname public \"int\"\n"
           ".mn String qname public \"String\"\n"
           ".mn Number qname public \"Number\"\n"
           ".mn errorID qname public \"errorID\"\n" +
           decls + ".method sinit\n.method mf " + method + "\n" + more +
           ".script init=sinit\n    trait method f method=mf id=0\n.end\n"
           ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
           ".body mf\n    getlocal_0\n    pushscope\n" +
           body + "\n.end\n";
}

struct Case {
    const char* body;
    const char* expected;
};

class InterpreterTest : public ::testing::Test {
protected:
    InterpreterTest() = default;
    explicit InterpreterTest(gc::ArenaOptions options) : rt_(options) {}

    void table(const std::vector<Case>& cases) {
        for (const auto& c : cases) EXPECT_EQ(eval(c.body), c.expected) << c.body;
    }

    void SetUp() override { ASSERT_TRUE(rt_.ok()) << rt_.bootstrap_error(); }

    // Loads the program and calls f with `args`; the result or the error.
    // The program runs twice, verified without and with the rewriting pass,
    // and both runs must give the same result and trace lines.
    std::string call(const std::string& text, std::vector<Value> args = {}) {
        size_t lines = rt_.trace_lines.size();
        rt_.set_optimizer(false);
        std::string off = call_once(text, args);
        std::vector<std::string> traced_off(rt_.trace_lines.begin() + static_cast<ptrdiff_t>(lines),
                                            rt_.trace_lines.end());
        rt_.trace_lines.resize(lines);
        rt_.set_optimizer(true);
        std::string on = call_once(text, args);
        std::vector<std::string> traced_on(rt_.trace_lines.begin() + static_cast<ptrdiff_t>(lines),
                                           rt_.trace_lines.end());
        EXPECT_EQ(on, off) << "the optimizer changes the result of\n" << text;
        EXPECT_EQ(traced_on, traced_off) << "the optimizer changes the trace of\n" << text;
        return on;
    }
    std::string call_once(const std::string& text, const std::vector<Value>& args) {
        return rt_.run([&](Activation& act) -> std::string {
            auto g = Runtime::load_program(act, text);
            if (!g) return "load " + g.error();
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            auto r = call_property(act, Value::object(*g), name, args);
            if (!r) return describe_error(act, r.error());
            return describe(*r);
        });
    }
    std::string eval(const std::string& body, const std::string& decls = "") {
        return call(program(body, decls));
    }
    // Loads the program and calls f, with the execution-time limit reached
    // at the clock read after `ticks` more ticks; the result or the error.
    std::string call_with_ticks_left(const std::string& text, bool optimize, int ticks) {
        rt_.set_optimizer(optimize);
        return rt_.run([&](Activation& act) -> std::string {
            auto script = Runtime::load_program(act, text);
            if (!script) return script.error();
            Avm2& avm2 = act.avm2();
            auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            const auto limit = avm2.max_execution_duration;
            avm2.max_execution_duration = std::chrono::steady_clock::duration::zero();
            avm2.avm2_tick_counter = TICKS_PER_CLOCK_READ - 1 - ticks;
            auto r = call_property(act, Value::object(*script), name, {});
            avm2.max_execution_duration = limit;
            avm2.time_limit_hit = false;
            if (!r) return describe_error(act, r.error());
            return describe(*r);
        });
    }

    // For each tick count below `tick_counts`, with the optimizer off and
    // on: the program loaded, f called `on_time` times on time (so that its
    // call sites keep what they keep), then once with the clock's read after
    // that many ticks; that last call's result and the lines it traced.
    using TickRuns = std::map<bool, std::vector<std::pair<std::string, std::vector<std::string>>>>;
    TickRuns runs_by_ticks_left(const std::string& text, int tick_counts, int on_time) {
        TickRuns runs;
        for (bool optimize : {false, true}) {
            rt_.set_optimizer(optimize);
            for (int ticks = 0; ticks < tick_counts; ++ticks) {
                rt_.collect_trace(true);
                std::string result;
                rt_.run([&](Activation& act) {
                    auto script = Runtime::load_program(act, text);
                    ASSERT_TRUE(script) << script.error();
                    Avm2& avm2 = act.avm2();
                    auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                     common::AvmString(act.strings().intern_static("f")));
                    for (int run = 0; run <= on_time; ++run) {
                        const auto limit = avm2.max_execution_duration;
                        rt_.trace_lines.clear();
                        if (run == on_time) {
                            avm2.max_execution_duration = std::chrono::steady_clock::duration::zero();
                            avm2.avm2_tick_counter = TICKS_PER_CLOCK_READ - 1 - ticks;
                        }
                        auto r = call_property(act, Value::object(*script), name, {});
                        avm2.max_execution_duration = limit;
                        avm2.time_limit_hit = false;
                        result = r ? describe(*r) : describe_error(act, r.error());
                    }
                });
                rt_.collect_trace(false);
                runs[optimize].emplace_back(result, rt_.trace_lines);
            }
        }
        rt_.set_optimizer(true);
        return runs;
    }
    // Every tick count ends alike with the optimizer off and on.
    static void expect_runs_alike(const TickRuns& runs) {
        ASSERT_EQ(runs.at(false).size(), runs.at(true).size());
        for (size_t ticks = 0; ticks < runs.at(false).size(); ++ticks)
            EXPECT_EQ(runs.at(true)[ticks], runs.at(false)[ticks]) << ticks << " ticks";
    }
    // `runs_by_ticks_left(text, 48, 1)`: every tick count ends alike with the
    // optimizer off and on; the first runs end at f's entry with nothing
    // traced, the last on time with `lines`.
    void expect_ticks_counted_alike(const std::string& text, const std::vector<std::string>& lines) {
        TickRuns runs = runs_by_ticks_left(text, 48, 1);
        expect_runs_alike(runs);
        EXPECT_TRUE(runs[true].front().second.empty());
        EXPECT_EQ(runs[true].back(), std::make_pair(std::string("int 0"), lines));
        rt_.set_optimizer(true);
    }

    // The bodies of tests run both as they are and with cells in line.
    void string_constants_added_to_a_value_and_to_a_local();
    void a_closure_keeps_its_makers_scopes_in_order_and_its_activations_defaults();
    void closures_made_again_and_again_through_one_call_each_keep_their_own();
    void closures_that_work_out_an_int_give_each_calls_own();
    void a_made_closure_called_at_once_gives_each_calls_own();

    Runtime rt_;
};

using InterpreterOps = InterpreterTest;

// With cells taken in line, as in a release build (the checks of a debug
// build take none): the ops whose common case takes a cell in line run it.
class InterpreterOpsInLine : public InterpreterTest {
protected:
    InterpreterOpsInLine() : InterpreterTest(gc::ArenaOptions{.debug_checks = false}) {}
};

TEST_F(InterpreterOps, Arithmetic) {
    table({
        {"pushint 2147483647\npushint 1\nadd\nreturnvalue", "number 2147483648"},
        {"pushint 2147483647\npushint 1\nadd_i\nreturnvalue", "int -2147483648"},
        {"pushint 1\npushint 2\nadd\nreturnvalue", "int 3"},
        {"pushdouble 1.5\npushint 2\nadd\nreturnvalue", "number 3.5"},
        {"pushstring \"1\"\npushint 2\nadd\nreturnvalue", "string 12"},
        {"pushint 1\npushstring \"2\"\nadd\nreturnvalue", "string 12"},
        {"pushtrue\npushint 1\nadd\nreturnvalue", "number 2"},
        {"pushnull\npushint 1\nadd\nreturnvalue", "number 1"},
        {"pushundefined\npushint 1\nadd\nreturnvalue", "number NaN"},
        {"pushint 0\npushint -5\nmultiply\nreturnvalue", "number -0"},
        {"pushint 65536\npushint 65536\nmultiply\nreturnvalue", "number 4294967296"},
        {"pushint 6\npushint 7\nmultiply\nreturnvalue", "int 42"},
        {"pushint 6\npushint 3\ndivide\nreturnvalue", "int 2"},
        {"pushint 1\npushint 0\ndivide\nreturnvalue", "number Infinity"},
        {"pushint 0\npushint -1\ndivide\nreturnvalue", "number -0"},
        {"pushint 1\npushint 2\ndivide\nreturnvalue", "number 0.5"},
        {"pushint -2147483648\npushint 1\nsubtract\nreturnvalue", "number -2147483649"},
        {"pushint 5\npushint 7\nsubtract\nreturnvalue", "int -2"},
        {"pushint -5\npushint 3\nmodulo\nreturnvalue", "number -2"},
        {"pushdouble 5.5\npushint 2\nmodulo\nreturnvalue", "number 1.5"},
        {"pushint 5\npushint 0\nmodulo\nreturnvalue", "number NaN"},
        {"pushint 0\nnegate\nreturnvalue", "number -0"},
        {"pushint 5\nnegate_i\nreturnvalue", "int -5"},
        {"pushdouble 1.5\nincrement\nreturnvalue", "number 2.5"},
        {"pushdouble 1\nincrement\nreturnvalue", "int 2"},
        {"pushint 2147483647\nincrement\nreturnvalue", "number 2147483648"},
        {"pushint 2147483647\nincrement_i\nreturnvalue", "int -2147483648"},
        {"pushdouble -0.5\nincrement\nreturnvalue", "number 0.5"},
        {"pushdouble 1\ndecrement\nreturnvalue", "int 0"},
        {"pushdouble -1\nincrement\nreturnvalue", "int 0"},
        {"pushdouble 2.0\nreturnvalue", "number 2"},
        {"pushuint 2147483648\nreturnvalue", "number 2147483648"},
        {"pushuint 2147483647\nreturnvalue", "int 2147483647"},
    });
}

// An int and a Number, in either order, add, subtract and multiply as two
// Numbers and give a Number (even an integral one); two ints past the int
// range or giving -0 do the same.
TEST_F(InterpreterOps, ArithmeticOfAnIntAndANumber) {
    table({
        {"pushdouble 1.5\npushint 2\nmultiply\nreturnvalue", "number 3"},
        {"pushint 2\npushdouble 1.5\nmultiply\nreturnvalue", "number 3"},
        {"pushint 0\npushdouble -1\nmultiply\nreturnvalue", "number -0"},
        {"pushdouble nan\npushint 3\nmultiply\nreturnvalue", "number NaN"},
        {"pushint 65536\npushdouble 65536\nmultiply\nreturnvalue", "number 4294967296"},
        {"pushdouble 2\npushdouble 3\nmultiply\nreturnvalue", "number 6"},
        {"pushint 5\npushdouble 0.5\nsubtract\nreturnvalue", "number 4.5"},
        {"pushdouble 0.5\npushint 5\nsubtract\nreturnvalue", "number -4.5"},
        {"pushdouble 5\npushint 5\nsubtract\nreturnvalue", "number 0"},
        {"pushdouble -0\npushint 0\nsubtract\nreturnvalue", "number -0"},
        {"pushint 1\npushdouble 2.5\nadd\nreturnvalue", "number 3.5"},
        {"pushdouble 2.5\npushint 1\nadd\nreturnvalue", "number 3.5"},
        {"pushdouble 1\npushint 2\nadd\nreturnvalue", "number 3"},
        {"pushint 2147483647\npushdouble 1\nadd\nreturnvalue", "number 2147483648"},
        {"pushdouble -0\npushint 0\nadd\nreturnvalue", "number 0"},
        {"pushdouble -0\npushdouble -0\nadd\nreturnvalue", "number -0"},
        {"pushdouble inf\npushint -1\nadd\nreturnvalue", "number Infinity"},
    });
}

// The compare-and-branch ops on two numbers of either kind, NaN among them,
// against the IEEE comparisons; each branch op jumps when its comparison
// holds (the negated forms when it does not).
TEST_F(InterpreterOps, BranchesOnNumbersOfBothKinds) {
    struct Operand {
        const char* push;
        double value;
    };
    const Operand operands[] = {{"pushint 2", 2},    {"pushdouble 1.5", 1.5},
                                {"pushdouble 2", 2}, {"pushdouble nan", NAN},
                                {"pushint -3", -3},  {"pushdouble -inf", -INFINITY}};
    for (const Operand& a : operands)
        for (const Operand& b : operands)
            for (const CompareBranch& br : COMPARE_BRANCHES) {
                const std::string body = std::string(a.push) + "\n" + b.push + "\n" + br.op +
                                         " yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue";
                EXPECT_EQ(eval(body), br.holds(a.value, b.value) ? "true" : "false") << body;
            }
}

// A branch on a local against an int constant (one op with the optimizer),
// the local an int below, at and above the constant, the least int, and
// values of other kinds; and the int increments of a local, on ints (where
// they wrap) and on values they coerce.
TEST_F(InterpreterOps, BranchesOnALocalAgainstAnIntAndIntCounters) {
    struct Local {
        const char* push;
        double value;
    };
    const Local locals[] = {{"pushint 2", 2},        {"pushint 3", 3},
                            {"pushint 4", 4},        {"pushint -2147483648", -2147483648.0},
                            {"pushdouble 2.5", 2.5}, {"pushdouble nan", NAN},
                            {"pushstring \"3\"", 3}, {"pushdouble 3", 3},
                            {"pushdouble 3.5", 3.5}, {"pushdouble -inf", -INFINITY}};
    const std::span<const CompareBranch> branches(COMPARE_BRANCHES, std::size(COMPARE_BRANCHES) - 2);
    // (The store to another local keeps the store to local 1 and its read
    // apart, so that the read joins the branch.)
    for (const Local& l : locals)
        for (const CompareBranch& br : branches) {
            const std::string body = std::string(l.push) +
                                     "\nsetlocal_1\npushint 7\nsetlocal_2\ngetlocal_1\npushbyte 3\n" + br.op +
                                     " yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue";
            EXPECT_EQ(eval(body), br.holds(l.value, 3) ? "true" : "false") << body;
        }
    table({
        {"pushint 2147483647\nsetlocal_1\ninclocal_i 1\ngetlocal_1\nreturnvalue", "int -2147483648"},
        {"pushint -1\nsetlocal_1\ninclocal_i 1\ngetlocal_1\nreturnvalue", "int 0"},
        {"pushint 5\nsetlocal_1\ndeclocal_i 1\ngetlocal_1\nreturnvalue", "int 4"},
        {"pushdouble 2.5\nsetlocal_1\ninclocal_i 1\ngetlocal_1\nreturnvalue", "int 3"},
        {"pushdouble 4294967298\nsetlocal_1\ndeclocal_i 1\ngetlocal_1\nreturnvalue", "int 1"},
        {"pushstring \"7\"\nsetlocal_1\ndeclocal_i 1\ngetlocal_1\nreturnvalue", "int 6"},
        {"inclocal_i 1\ngetlocal_1\nreturnvalue", "int 1"},
        {"pushint 3\nsetlocal_1\ninclocal_i 1\ninclocal_i 1\ndeclocal_i 1\ngetlocal_1\nreturnvalue", "int 4"},
    });
}

// The same branch on a local of no proven type (with the optimizer also one
// op, which compares as the general compare does): values of every kind
// against the comparisons of their numbers, NaN and undefined among them.
// A local whose valueOf is no function fails at the compare: a handler whose
// range ends right after the compare, before the branch, or starts at the
// compare takes the error; one whose range ends before it does not.
TEST_F(InterpreterOps, BranchesOnAnUntypedLocalAgainstAnInt) {
    struct Local {
        const char* push;
        double value;
    };
    const Local locals[] = {{"pushint 2", 2},         {"pushint 3", 3},
                            {"pushint 4", 4},         {"pushint -2147483648", -2147483648.0},
                            {"pushdouble 2.5", 2.5},  {"pushdouble 3", 3},
                            {"pushdouble nan", NAN},  {"pushundefined", NAN},
                            {"pushnull", 0},          {"pushtrue", 1},
                            {"pushstring \"3\"", 3},  {"pushstring \"abc\"", NAN},
                            {"pushstring \"10\"", 10}};
    const std::span<const CompareBranch> branches(COMPARE_BRANCHES, 8);
    for (const Local& l : locals)
        for (const CompareBranch& br : branches) {
            const std::string body =
                std::string(l.push) +
                "\ncoerce_a\nsetlocal_1\npushint 7\nsetlocal_2\ngetlocal_1\npushbyte 3\n" + br.op +
                " yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue";
            EXPECT_EQ(eval(body), br.holds(l.value, 3) ? "true" : "false") << body;
        }
    const std::string no_value_of =
        "pushstring \"valueOf\"\npushint 1\nnewobject 1\ncoerce_a\nsetlocal_1\npushint 7\nsetlocal_2\n";
    const std::string after =
        "pushstring \"no\"\nreturnvalue\nyes:\npushstring \"yes\"\nreturnvalue\nhandler:\n"
        "getproperty errorID\nreturnvalue\n.try start end handler type=TypeError";
    const Case placements[] = {
        {"getlocal_1\npushbyte 3\nstart:\nlessthan\nend:\niftrue yes\n", "int 1006"},
        {"start:\ngetlocal_1\npushbyte 3\nlessthan\nend:\niffalse yes\n", "int 1006"},
        {"getlocal_1\npushbyte 3\nstart:\ngreaterequals\niftrue yes\nend:\n", "int 1006"},
        {"start:\ngetlocal_1\npushbyte 3\nend:\nlessequals\niftrue yes\n", "error TypeError 1006"},
    };
    for (const Case& c : placements) EXPECT_EQ(eval(no_value_of + c.body + after), c.expected) << c.body;
}

// The same branch against bounds at the ends of the int range and around
// zero (a bound plus one wraps past the greatest int), the local an int at
// and beside the bound, a Number just beside it, and an int of no proven
// type, under every ordering and equality branch.
TEST_F(InterpreterOps, BranchesOnALocalAgainstTheIntExtremes) {
    const double bounds[] = {-2147483648.0, -1, 0, 2147483647.0};
    const std::span<const CompareBranch> branches(COMPARE_BRANCHES, std::size(COMPARE_BRANCHES) - 2);
    auto number = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    for (double bound : bounds) {
        std::vector<std::pair<std::string, double>> locals;
        for (double d : {-1.0, 0.0, 1.0}) {
            const double v = bound + d;
            if (v < -2147483648.0 || v > 2147483647.0) continue;
            locals.emplace_back("pushint " + number(v), v);
            locals.emplace_back("pushint " + number(v) + "\ncoerce_a", v);
        }
        for (double d : {-0.5, 0.5}) locals.emplace_back("pushdouble " + number(bound + d), bound + d);
        for (const auto& [push, value] : locals)
            for (const CompareBranch& br : branches) {
                const std::string body = push + "\nsetlocal_1\npushint 7\nsetlocal_2\ngetlocal_1\npushint " +
                                         number(bound) + "\n" + br.op +
                                         " yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue";
                EXPECT_EQ(eval(body), br.holds(value, bound) ? "true" : "false") << body;
            }
    }
}

// A branch on two ints, read from two locals (one op with the optimizer) or
// computed (a compare-and-branch of the two values on the stack), at the
// ends of the int range and around zero, under every branch; and two locals
// of a Number beside an int, which take the general compare.
TEST_F(InterpreterOps, BranchesOnTwoInts) {
    const double ints[] = {-2147483648.0, -1, 0, 2147483647.0};
    auto push = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "pushint %.0f", v);
        return std::string(text);
    };
    const std::string reads[] = {"getlocal_1\ngetlocal_2\n",
                                 "getlocal_1\npushbyte 0\nadd_i\ngetlocal_2\npushbyte 0\nadd_i\n"};
    auto check = [&](const std::string& first, double x, const std::string& second, double y, size_t forms) {
        for (const std::string& read : std::span(reads, forms))
            for (const CompareBranch& br : COMPARE_BRANCHES) {
                const std::string body = first + "\nsetlocal_1\n" + second + "\nsetlocal_2\n" + read + br.op +
                                         " yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue";
                EXPECT_EQ(eval(body), br.holds(x, y) ? "true" : "false") << body;
            }
    };
    for (double x : ints)
        for (double y : ints) check(push(x), x, push(y), y, std::size(reads));
    check("pushdouble 2.5", 2.5, "pushint 2", 2, 1);
    check("pushint 3", 3, "pushdouble 3", 3, 1);
}

TEST_F(InterpreterOps, Bitwise) {
    table({
        {"pushint -1\npushint 0\nurshift\nreturnvalue", "number 4294967295"},
        {"pushint -8\npushint 33\nrshift\nreturnvalue", "int -4"},
        {"pushint 1\npushint 31\nlshift\nreturnvalue", "int -2147483648"},
        {"pushint 1\npushint 32\nlshift\nreturnvalue", "int 1"},
        {"pushint -16\npushint 2\nurshift\nreturnvalue", "int 1073741820"},
        {"pushdouble 4294967297\npushint 3\nbitand\nreturnvalue", "int 1"},
        {"pushint 12\npushint 10\nbitor\nreturnvalue", "int 14"},
        {"pushint 12\npushint 10\nbitxor\nreturnvalue", "int 6"},
        {"pushint 0\nbitnot\nreturnvalue", "int -1"},
        {"pushdouble nan\nbitnot\nreturnvalue", "int -1"},
        {"pushint 7\nsxi1\nreturnvalue", "int -1"},
        {"pushint 255\nsxi8\nreturnvalue", "int -1"},
        {"pushint 32768\nsxi16\nreturnvalue", "int -32768"},
        {"pushint 127\nsxi8\nreturnvalue", "int 127"},
    });
}

// An int constant pushed right before an int op joins it: the left operand
// is still coerced as the op coerces it, and the result wraps to 32 bits.
TEST_F(InterpreterOps, IntOpsWithAConstantRightOperand) {
    table({
        {"pushint 2147483647\npushbyte 1\nadd_i\nreturnvalue", "int -2147483648"},
        {"pushint -2147483648\npushbyte 1\nsubtract_i\nreturnvalue", "int 2147483647"},
        {"pushint 100000\npushint 100000\nmultiply_i\nreturnvalue", "int 1410065408"},
        {"pushdouble -2.5\npushbyte 3\nmultiply_i\nreturnvalue", "int -6"},
        {"pushint -1\npushshort 255\nbitand\nreturnvalue", "int 255"},
        {"pushdouble 4294967297\npushbyte 3\nbitand\nreturnvalue", "int 1"},
        {"pushstring \"12\"\npushbyte 10\nbitor\nreturnvalue", "int 14"},
        {"pushint 12\npushint -1\nbitxor\nreturnvalue", "int -13"},
        {"pushundefined\npushbyte 1\nbitxor\nreturnvalue", "int 1"},
        {"pushdouble nan\npushbyte 5\nadd_i\nreturnvalue", "int 5"},
        {"pushtrue\npushbyte 5\nsubtract_i\nreturnvalue", "int -4"},
        {"pushint 1\npushbyte 31\nlshift\nreturnvalue", "int -2147483648"},
        {"pushint 1\npushbyte 33\nlshift\nreturnvalue", "int 2"},
        {"pushint -8\npushbyte 33\nrshift\nreturnvalue", "int -4"},
        {"pushint -8\npushbyte -1\nrshift\nreturnvalue", "int -1"},
        {"pushstring \"-64\"\npushbyte 3\nrshift\nreturnvalue", "int -8"},
        {"pushstring \"abc\"\npushbyte 1\nadd_i\nreturnvalue", "int 1"},
    });
}

// A local joined into the int add after it: the local plus a constant, or
// the value on top plus the local, each coerced as the op coerces and
// wrapped to 32 bits; the register keeps its own value.
TEST_F(InterpreterOps, IntAddsOfALocal) {
    struct Local {
        const char* value;  // pushed and stored in register 1
        const char* body;
        const char* expected;
    };
    const Local cases[] = {
        {"pushint 2147483647", "getlocal_1\npushbyte 1\nadd_i", "int -2147483648"},
        {"pushint -2147483648", "getlocal_1\npushbyte 1\nsubtract_i", "int 2147483647"},
        {"pushint 5", "getlocal_1\npushint -2147483648\nsubtract_i", "int -2147483643"},
        {"pushdouble 7.9", "getlocal_1\npushbyte 2\nadd_i", "int 9"},
        {"pushstring \"40\"", "getlocal_1\npushbyte 2\nsubtract_i", "int 38"},
        {"pushundefined", "getlocal_1\npushbyte 2\nadd_i", "int 2"},
        {"pushint 2147483647", "pushbyte 1\ngetlocal_1\nadd_i", "int -2147483648"},
        {"pushdouble 2.5", "pushstring \"3\"\ngetlocal_1\nadd_i", "int 5"},
        {"pushnull", "pushtrue\ngetlocal_1\nadd_i", "int 1"},
        {"pushint 3", "getlocal_1\npushbyte 4\nadd_i\ngetlocal_1\nadd_i\ngetlocal_1\nadd_i", "int 13"},
        // An int increment or decrement of the local, as an add of 1 or -1.
        {"pushint 2147483647", "getlocal_1\nincrement_i", "int -2147483648"},
        {"pushint -2147483648", "getlocal_1\ndecrement_i", "int 2147483647"},
        {"pushdouble -7.9", "getlocal_1\nincrement_i", "int -6"},
        {"pushstring \"40\"", "getlocal_1\ndecrement_i", "int 39"},
        {"pushundefined", "getlocal_1\ndecrement_i", "int -1"},
        {"pushdouble 4294967297", "getlocal_1\nincrement_i", "int 2"},
    };
    for (const Local& c : cases) {
        // (A store to another register between, so that the store and the
        // load of register 1 are not joined instead.)
        const std::string set = std::string(c.value) + "\nsetlocal_1\npushbyte 0\nsetlocal_2\n" + c.body;
        EXPECT_EQ(eval(set + "\nreturnvalue"), c.expected) << set;
        // The register is left as it was.
        EXPECT_EQ(eval(set + "\npop\ngetlocal_1\nreturnvalue"), eval(std::string(c.value) + "\nreturnvalue"))
            << set;
    }
}

TEST_F(InterpreterOps, Comparisons) {
    table({
        {"pushdouble nan\npushint 1\nlessequals\nreturnvalue", "false"},
        {"pushdouble nan\npushint 1\ngreaterequals\nreturnvalue", "false"},
        {"pushdouble nan\npushint 1\nlessthan\nreturnvalue", "false"},
        {"pushdouble nan\nnot\nreturnvalue", "true"},
        {"pushint 1\npushint 2\nlessthan\nreturnvalue", "true"},
        {"pushint 2\npushint 2\nlessequals\nreturnvalue", "true"},
        {"pushint 3\npushint 2\ngreaterthan\nreturnvalue", "true"},
        {"pushstring \"10\"\npushstring \"9\"\nlessthan\nreturnvalue", "true"},
        {"pushstring \"10\"\npushint 9\nlessthan\nreturnvalue", "false"},
        {"pushint 1\npushstring \"1\"\nequals\nreturnvalue", "true"},
        {"pushint 1\npushstring \"1\"\nstrictequals\nreturnvalue", "false"},
        {"pushnull\npushundefined\nequals\nreturnvalue", "true"},
        {"pushnull\npushundefined\nstrictequals\nreturnvalue", "false"},
        {"pushint 1\npushdouble 1\nstrictequals\nreturnvalue", "true"},
        // Two strings compare by their units, never as numbers; one made by
        // concatenation is not the interned constant of the same text.
        {"pushstring \"a\"\npushstring \"b\"\nadd\npushstring \"ab\"\nequals\nreturnvalue", "true"},
        {"pushstring \"ab\"\npushstring \"ac\"\nequals\nreturnvalue", "false"},
        {"pushstring \"1\"\npushstring \"1.0\"\nequals\nreturnvalue", "false"},
        {"pushstring \"\"\npushstring \"\"\nequals\nreturnvalue", "true"},
        {"pushstring \"a\"\npushstring \"b\"\nadd\npushstring \"ab\"\nifne no\npushtrue\nreturnvalue\n"
         "no:\npushfalse\nreturnvalue",
         "true"},
    });
}

TEST_F(InterpreterOps, Branches) {
    // iflt with NaN does not jump; ifnlt does.
    EXPECT_EQ(
        eval("pushdouble nan\npushint 1\niflt yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue"),
        "false");
    EXPECT_EQ(
        eval("pushdouble nan\npushint 1\nifnlt yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue"),
        "true");
    // Truth: a non-empty string is true, -0 is false.
    EXPECT_EQ(eval("pushstring \"0\"\niftrue yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue"),
              "true");
    EXPECT_EQ(eval("pushdouble -0\niftrue yes\npushfalse\nreturnvalue\nyes:\npushtrue\nreturnvalue"),
              "false");
    // A counting loop with a backward branch to a label.
    EXPECT_EQ(eval("pushint 0\nsetlocal_1\npushint 0\nsetlocal_2\ntop:\nlabel\ngetlocal_2\ngetlocal_1\nadd\n"
                   "setlocal_2\ninclocal_i 1\ngetlocal_1\npushint 100\niflt top\ngetlocal_2\nreturnvalue"),
              "int 4950");
}

TEST_F(InterpreterOps, LookupSwitchIndices) {
    // Cases 0, 1 and 2 return 10, 11 and 12; the default returns -1.
    auto body = [](const std::string& push) {
        return push +
               "\nlookupswitch dflt (c0 c1 c2)\nc0:\npushint 10\nreturnvalue\nc1:\npushint 11\nreturnvalue\n"
               "c2:\npushint 12\nreturnvalue\ndflt:\npushint -1\nreturnvalue";
    };
    EXPECT_EQ(eval(body("pushint 1")), "int 11");
    EXPECT_EQ(eval(body("pushint -1")), "int -1");
    EXPECT_EQ(eval(body("pushint 3")), "int -1");
    EXPECT_EQ(eval(body("pushdouble 4294967297\nconvert_i")), "int 11");
    EXPECT_EQ(eval(body("pushdouble nan\nconvert_i")), "int 10");
    EXPECT_EQ(eval(body("pushdouble 1.9\nconvert_i")), "int 11");
    EXPECT_EQ(eval(body("pushdouble -0.5\nconvert_i")), "int 10");
    // An index not proven an int is refused before the method runs.
    EXPECT_EQ(eval(body("pushdouble 1")), "error VerifyError 1058");
}

TEST_F(InterpreterOps, TypeOf) {
    table({
        {"pushundefined\ntypeof\nreturnvalue", "string undefined"},
        {"pushnull\ntypeof\nreturnvalue", "string object"},
        {"pushtrue\ntypeof\nreturnvalue", "string boolean"},
        {"pushint 1\ntypeof\nreturnvalue", "string number"},
        {"pushdouble 1\ntypeof\nreturnvalue", "string number"},
        {"pushstring \"s\"\ntypeof\nreturnvalue", "string string"},
        {"newobject 0\ntypeof\nreturnvalue", "string object"},
        {"getlex TypeError\ntypeof\nreturnvalue", "string object"},
    });
    // A function literal (the runtime of these tests has no XML class).
    const std::string more = ".method mlit\n";
    const std::string lit = ".body mlit\n    returnvoid\n.end\n";
    EXPECT_EQ(call(program("newfunction mlit\ntypeof\nreturnvalue", "", "", more) + lit), "string function");
}

// The type name of a local stored into a local (one op with the optimizer):
// the name of each kind of value, into another local or into the one it
// reads, and a name that the cases of a switch over it then find (each
// name one of the engine's common strings, as the cases' constants are).
TEST_F(InterpreterOps, TheTypeNameOfALocalStoredIntoALocal) {
    const char* const values[][2] = {
        {"pushundefined", "undefined"}, {"pushnull", "object"},         {"pushtrue", "boolean"},
        {"pushint 1", "number"},        {"pushdouble 1.5", "number"},   {"pushstring \"s\"", "string"},
        {"newobject 0", "object"},      {"getlex TypeError", "object"},
    };
    const std::string cases =
        "\ngetlocal_2\npushstring \"string\"\nifne n1\npushstring \"s\"\nreturnvalue\n"
        "n1:\ngetlocal_2\npushstring \"number\"\nifne n2\npushstring \"n\"\nreturnvalue\n"
        "n2:\ngetlocal_2\npushstring \"undefined\"\nifne n3\npushstring \"u\"\nreturnvalue\n"
        "n3:\npushstring \"other\"\nreturnvalue";
    for (const auto& [value, name] : values) {
        const std::string v = value, n = name;
        EXPECT_EQ(eval(v + "\nsetlocal_1\ngetlocal_1\ntypeof\nsetlocal_2\ngetlocal_2\nreturnvalue"),
                  "string " + n)
            << v;
        EXPECT_EQ(eval(v + "\nsetlocal_1\ngetlocal_1\ntypeof\nsetlocal_1\ngetlocal_1\nreturnvalue"),
                  "string " + n)
            << v;
        const std::string found = n == "string"      ? "s"
                                  : n == "number"    ? "n"
                                  : n == "undefined" ? "u"
                                                     : "other";
        EXPECT_EQ(eval(v + "\nsetlocal_1\ngetlocal_1\ntypeof\nsetlocal_2" + cases), "string " + found) << v;
    }
    const std::string more = ".method mlit\n";
    const std::string lit = ".body mlit\n    returnvoid\n.end\n";
    EXPECT_EQ(
        call(program("newfunction mlit\nsetlocal_1\ngetlocal_1\ntypeof\nsetlocal_2\ngetlocal_2\nreturnvalue",
                     "", "", more) +
             lit),
        "string function");
}

// `return String(x)` of a local (one op with the optimizer, which gives the
// local's string and returns it): the string of each kind of value, from the
// frame the caller's call entered and from one set up in place (g called by
// f); a `toString` that a conversion runs, and one that throws, whose error
// the handler around the conversion takes. A return that coerces the string
// again (to the declared int) gives that type's value.
TEST_F(InterpreterOps, TheStringOfALocalReturned) {
    const std::string methods = ".method mts\n.method mthrow\n.method mg params=(#0)\n";
    const std::string bodies =
        ".body mts\n    pushstring \"made\"\n    returnvalue\n.end\n"
        ".body mthrow\n    pushstring \"thrown\"\n    throw\n.end\n"
        ".body mg\n    getlocal_0\n    pushscope\n    getlocal_1\n    convert_s\n    returnvalue\n.end\n";
    auto with_g = [&](const std::string& body, const std::string& method = "") {
        std::string t = program(body, "", method, methods) + bodies;
        t.replace(t.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=0\n");
        return t;
    };
    const char* const values[][2] = {
        {"pushstring \"s\"", "string s"},
        {"pushint 7", "string 7"},
        {"pushint 12345", "string 12345"},
        {"pushint -3", "string -3"},
        {"pushdouble 1.5", "string 1.5"},
        {"pushnull", "string null"},
        {"pushundefined", "string undefined"},
        {"pushtrue", "string true"},
        {"pushstring \"toString\"\nnewfunction mts\nnewobject 1", "string made"},
        {"pushstring \"toString\"\nnewfunction mthrow\nnewobject 1", "thrown string thrown"},
    };
    for (const auto& [value, expected] : values) {
        const std::string v = value;
        EXPECT_EQ(call(with_g(v + "\nsetlocal_1\ngetlocal_1\nconvert_s\nreturnvalue")), expected) << v;
        EXPECT_EQ(call(with_g("findpropstrict g\n" + v + "\ncallproperty g 1\nreturnvalue")), expected) << v;
    }
    EXPECT_EQ(call(with_g("pushstring \"toString\"\nnewfunction mthrow\nnewobject 1\nsetlocal_1\nstart:\n"
                          "getlocal_1\nconvert_s\nreturnvalue\nend:\nhandler:\npushstring \"caught \"\nswap\n"
                          "add\nreturnvalue\n.try start end handler")),
              "string caught thrown");
    EXPECT_EQ(call(with_g("pushstring \"7\"\nsetlocal_1\ngetlocal_1\nconvert_s\nreturnvalue", "return=int")),
              "int 7");
}

TEST_F(InterpreterOps, TypeTestsAndTheirErrors) {
    table({
        {"pushstring \"s\"\ngetlex String\ninstanceof\nreturnvalue", "true"},
        {"pushstring \"s\"\ngetlex Number\ninstanceof\nreturnvalue", "false"},
        {"pushnull\ngetlex String\ninstanceof\nreturnvalue", "false"},
        {"pushundefined\ngetlex String\ninstanceof\nreturnvalue", "error TypeError 1010"},
        {"pushint 1\npushint 5\ninstanceof\nreturnvalue", "error TypeError 1040"},
        {"pushint 1\npushint 5\nastypelate\nreturnvalue", "error TypeError 1009"},
        {"pushint 1\nnewobject 0\nastypelate\nreturnvalue", "error TypeError 1041"},
        {"pushint 1\npushnull\nistypelate\nreturnvalue", "error TypeError 1041"},
        {"pushint 1\ngetlex Number\nistypelate\nreturnvalue", "true"},
        {"pushstring \"s\"\ngetlex Number\nastypelate\nreturnvalue", "null"},
        {"pushnull\ngetproperty x\nreturnvalue", "error TypeError 1009"},
        {"pushundefined\ngetproperty x\nreturnvalue", "error TypeError 1010"},
        {"pushundefined\ncoerce_s\nreturnvalue", "null"},
        {"pushundefined\nconvert_s\nreturnvalue", "string undefined"},
        {"pushint 3\ncoerce_a\ncoerce_d\nreturnvalue", "number 3"},
        {"pushdouble -2.9\ncoerce_i\nreturnvalue", "int -2"},
        {"pushint -1\ncoerce_u\nreturnvalue", "number 4294967295"},
        {"pushundefined\ncoerce_o\nreturnvalue", "null"},
        {"pushnull\nconvert_o\nreturnvalue", "error TypeError 1009"},
    });
}

// The rarer ops run out of the loop (`cold_ops`) and hand the loop back the
// operand stack's new top: the value below their operands stays where it
// was, and a failure is raised at the op, where the method's handler takes it.
TEST_F(InterpreterOps, OpsRunOutOfTheLoopKeepTheStackAndRaiseAtTheOp) {
    const std::string caught =
        "\nend:\nreturnvalue\nhandler:\ngetproperty errorID\ngetlocal_1\nadd\nreturnvalue\n"
        ".try start end handler type=TypeError";
    const std::string seven = "start:\npushint 7\nsetlocal_1\n";
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"pushint 7\npushstring \"s\"\ngetlex String\ninstanceof\npop\nreturnvalue", "int 7"},
        {"pushint 7\npushint 1\ngetlex Number\nistypelate\npop\nreturnvalue", "int 7"},
        {"pushint 7\npushint 1\ngetlex Number\nastypelate\npop\nreturnvalue", "int 7"},
        {"pushint 7\npushstring \"x\"\nnewobject 0\nin\npop\nreturnvalue", "int 7"},
        {"pushstring \"x\"\npushstring \"x\"\npushint 1\nnewobject 1\nin\nreturnvalue", "true"},
        {"pushint 7\nnewobject 0\ndeleteproperty x\npop\nreturnvalue", "int 7"},
        {"pushint 7\npushnull\npushint 0\nhasnext\npop\nreturnvalue", "int 7"},
        {"pushint 7\npushint 255\nsxi8\nadd\nreturnvalue", "int 6"},
        {"pushstring \"a\"\npushint 1\nnewobject 1\ndup\npushint 0\nhasnext\nnextname\nreturnvalue",
         "string a"},
        {"pushstring \"a\"\npushint 1\nnewobject 1\npushint -1\nhasnext\nreturnvalue", "int 0"},
        {"pushstring \"x\"\npushint 1\nnewobject 1\ndup\ndeleteproperty x\npop\npushstring \"x\"\nswap\nin\n"
         "returnvalue",
         "false"},
        // Caught in the same method: the handler sees the local set before.
        {seven + "pushstring \"x\"\npushnull\nin" + caught, "int 1016"},
        {seven + "pushnull\ndeleteproperty x" + caught, "int 1016"},
        {seven + "pushint 1\npushnull\nistypelate" + caught, "int 1048"},
        {seven + "pushint 1\npushint 5\ninstanceof" + caught, "int 1047"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(eval(body), expected) << body;
}

TEST_F(InterpreterOps, RegistersAndLocals) {
    table({
        {"pushstring \"5\"\nsetlocal_1\ninclocal 1\ngetlocal_1\nreturnvalue", "number 6"},
        {"inclocal 1\ngetlocal_1\nreturnvalue", "number NaN"},
        {"pushint -2147483648\nsetlocal_1\ndeclocal_i 1\ngetlocal_1\nreturnvalue", "int 2147483647"},
        {"pushint 1\npushint 2\nswap\nsubtract\nreturnvalue", "int 1"},
        {"pushint 4\ndup\nmultiply\nreturnvalue", "int 16"},
        {"pushint 4\nsetlocal_1\nkill 1\ngetlocal_1\nreturnvalue", "undefined"},
        // A value stored into two locals (one op with the optimizer), each
        // read after; into one local twice.
        {"pushint 5\ndup\nsetlocal_1\nsetlocal_2\ngetlocal_1\npushint 3\nsubtract\ngetlocal_2\nmultiply\n"
         "returnvalue",
         "int 10"},
        {"pushint 5\ndup\nsetlocal_2\nsetlocal_1\ngetlocal_1\npushint 3\nsubtract\ngetlocal_2\nmultiply\n"
         "returnvalue",
         "int 10"},
        {"pushint 5\ndup\nsetlocal_1\nsetlocal_1\ngetlocal_1\nreturnvalue", "int 5"},
        // A value stored into a local and kept for a compare with a constant
        // or a local, the compare then reading the local (one op with the
        // optimizer); a value stored as it is returned.
        {"pushint 5\ndup\nsetlocal_1\npushint 10\niflt less\npushint 0\nreturnvalue\nless:\ngetlocal_1\n"
         "returnvalue",
         "int 5"},
        {"pushint 12\ndup\nsetlocal_1\npushint 10\niflt less\ngetlocal_1\nreturnvalue\nless:\npushint 0\n"
         "returnvalue",
         "int 12"},
        {"pushint 3\nsetlocal_2\npushint 5\ndup\nsetlocal_1\ngetlocal_2\nifgt more\npushint 0\nreturnvalue\n"
         "more:\ngetlocal_1\ngetlocal_2\nsubtract\nreturnvalue",
         "int 2"},
        {"pushint 5\ndup\nsetlocal_1\nreturnvalue", "int 5"},
    });
}

// A value stored into a local as it is returned, by a return that coerces
// it to the declared type and fails: the handler of the frame runs and finds
// the local stored.
TEST_F(InterpreterTest, AStoreBeforeAReturnThatFailsIsKeptForTheHandler) {
    EXPECT_EQ(call(program("start:\npushstring \"x\"\ndup\nsetlocal_1\nreturnvalue\nend:\nhandler:\npop\n"
                           "getlocal_1\nthrow\n.try start end handler",
                           "", "return=TypeError")),
              "thrown string x");
}

TEST_F(InterpreterTest, ReturnVoidGivesTheDeclaredTypesEmptyValue) {
    EXPECT_EQ(call(program("returnvoid", "", "return=Number")), "int 0");
    EXPECT_EQ(call(program("returnvoid", "", "return=TypeError")), "null");
    EXPECT_EQ(call(program("returnvoid")), "undefined");
    // A returned value is coerced to the declared type.
    EXPECT_EQ(call(program("pushstring \"7\"\nreturnvalue", "", "return=int")), "int 7");
}

TEST_F(InterpreterTest, ExceptionDispatch) {
    // Caught: the stack holds only the caught value; the thrown string arrives as itself.
    EXPECT_EQ(eval("start:\npushint 1\npushint 2\npushstring \"boom\"\nthrow\nend:\nreturnvoid\n"
                   "handler:\nnop\nreturnvalue\n.try start end handler"),
              "string boom");
    // A handler for another class lets the error leave the method.
    EXPECT_EQ(eval("start:\npushstring \"boom\"\nthrow\nend:\nreturnvoid\nhandler:\nnop\nreturnvalue\n"
                   ".try start end handler type=TypeError"),
              "thrown string boom");
    // A TypeError made by the runtime is caught as an error object of its class.
    EXPECT_EQ(eval("start:\npushnull\ngetproperty x\nend:\nreturnvalue\nhandler:\ngetproperty errorID\n"
                   "returnvalue\n.try start end handler type=TypeError"),
              "int 1009");
    // The first listed handler wins, even when a later one is more specific.
    EXPECT_EQ(eval("start:\npushnull\ngetproperty x\nend:\nreturnvalue\nh1:\npop\npushint 1\nreturnvalue\n"
                   "h2:\npop\npushint 2\nreturnvalue\n.try start end h1 type=Error\n"
                   ".try start end h2 type=TypeError"),
              "int 1");
    // The op at the range's end is not covered.
    EXPECT_EQ(eval("start:\npushint 1\npop\nend:\npushstring \"out\"\nthrow\nhandler:\nnop\nreturnvalue\n"
                   ".try start end handler"),
              "thrown string out");
}

TEST_F(InterpreterTest, AThrowLeavesTheStacksAsTheyWere) {
    rt_.run([&](Activation& act) {
        auto g =
            Runtime::load_program(act, program("getlocal_0\npushscope\npushint 1\npushstring \"x\"\nthrow"));
        ASSERT_TRUE(g) << g.error();
        Avm2& avm2 = act.avm2();
        uint32_t used = avm2.stack.used();
        size_t scopes = avm2.scope_stack.size(), calls = avm2.call_stack.len(), depth = avm2.call_depth;
        auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                         common::AvmString(act.strings().intern_static("f")));
        auto r = call_property(act, Value::object(*g), name, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(avm2.stack.used(), used);
        EXPECT_EQ(avm2.scope_stack.size(), scopes);
        EXPECT_EQ(avm2.call_stack.len(), calls);
        EXPECT_EQ(avm2.call_depth, depth);
    });
}

// Calls of a function after its first (which verifies it) set its frame up
// in the caller's loop: what the callee leaves behind must go with it.
TEST_F(InterpreterTest, ScopesLeftByAReturningCalleeGoWithItsFrame) {
    // g pushes a with scope holding k and returns from under it; f, under a
    // with scope of its own, calls g twice and then looks k up.
    std::string decls = ".mn k qname public \"k\"\n";
    std::string more = ".method mg\n";
    std::string body =
        "pushstring \"k\"\npushstring \"f\"\nnewobject 1\npushwith\n"
        "newfunction mg\nsetlocal_1\ngetlocal_1\npushnull\ncall 0\ngetlocal_1\npushnull\ncall 0\nadd\n"
        "findproperty k\ngetproperty k\nadd\nreturnvalue";
    std::string text = program(body, decls, "", more) +
                       ".body mg\n    pushstring \"k\"\n    pushstring \"g\"\n    newobject 1\n    pushwith\n"
                       "    findpropstrict k\n    getproperty k\n    returnvalue\n.end\n";
    EXPECT_EQ(call(text), "string ggf");
}

TEST_F(InterpreterTest, AnErrorLeavingFramesSetUpInPlaceLeavesTheStacksAsTheyWere) {
    // f calls a function value once with an argument that passes, then with
    // one that makes g throw past f (with a scope and an operand pushed in
    // each frame) or makes the argument set-up of h(e:Error) fail.
    std::string more = ".method mg params=(#0)\n.method mh params=(Error)\n";
    const std::string bodies =
        ".body mg\n    getlocal_0\n    pushscope\n    pushint 7\n    getlocal_1\n"
        "    iffalse quiet\n    pushstring \"thrown\"\n    throw\nquiet:\n    returnvalue\n.end\n"
        ".body mh\n    getlocal_0\n    pushscope\n    pushint 7\n    returnvalue\n.end\n";
    struct Calls {
        const char* method;
        const char* second;
        const char* error;
    };
    const Calls cases[] = {
        {"mg", "pushtrue", "thrown string thrown"},
        {"mh", "pushstring \"s\"", "error TypeError 1034"},
    };
    for (const Calls& c : cases)
        for (bool optimize : {false, true}) {
            std::string body = "newfunction " + std::string(c.method) +
                               "\nsetlocal_1\npushint 5\ngetlocal_1\npushnull\npushnull\ncall 1\npop\n"
                               "getlocal_1\npushnull\n" +
                               c.second + "\ncall 1\nadd\nreturnvalue";
            std::string text = program(body, "", "", more) + bodies;
            rt_.set_optimizer(optimize);
            rt_.run([&](Activation& act) {
                auto g = Runtime::load_program(act, text);
                ASSERT_TRUE(g) << g.error();
                Avm2& avm2 = act.avm2();
                uint32_t used = avm2.stack.used();
                size_t scopes = avm2.scope_stack.size(), calls = avm2.call_stack.len(),
                       depth = avm2.call_depth;
                auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                 common::AvmString(act.strings().intern_static("f")));
                for (int i = 0; i < 2; ++i) {
                    auto r = call_property(act, Value::object(*g), name, {});
                    ASSERT_FALSE(r);
                    EXPECT_EQ(describe_error(act, r.error()), c.error);
                    EXPECT_EQ(avm2.stack.used(), used);
                    EXPECT_EQ(avm2.scope_stack.size(), scopes);
                    EXPECT_EQ(avm2.call_stack.len(), calls);
                    EXPECT_EQ(avm2.call_depth, depth);
                }
            });
        }
}

TEST_F(InterpreterTest, DeepRecursionIsACatchableStackOverflow) {
    // f calls itself without end; the caller's handler catches error 1023.
    std::string more = ".method mg\n";
    std::string text =
        ".ns public package \"\"\n.mn f qname public \"f\"\n.mn g qname public \"g\"\n"
        ".mn errorID qname public \"errorID\"\n.method sinit\n.method mf\n.method mg\n"
        ".script init=sinit\n    trait method f method=mf id=0\n    trait method g method=mg id=0\n"
        ".end\n.body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body mg\n    getlocal_0\n    pushscope\n    findpropstrict g\n    callproperty g 0\n"
        "    returnvalue\n.end\n"
        ".body mf\n    getlocal_0\n    pushscope\nstart:\n    findpropstrict g\n    callproperty g 0\n"
        "    returnvalue\nend:\nhandler:\n    getproperty errorID\n    returnvalue\n"
        "    .try start end handler\n.end\n";
    EXPECT_EQ(call(text), "int 1023");
}

TEST_F(InterpreterTest, TheCallPastTheDepthLimitIsTheOverflowWhereverTheFramesAreSetUp) {
    // g(n) calls g(n + 1) until a call fails and returns the n it reached;
    // started 20 calls below the limit, the 20th call is the last to run,
    // whether its frame is a nested one (a call by name without the
    // optimizer, and the first call, which verifies g) or one set up in
    // place (a method call, with the optimizer). With the native stack's
    // budget all but used, the calls stop well before the depth limit.
    std::string text =
        ".ns public package \"\"\n.mn g qname public \"g\"\n.mn int qname public \"int\"\n.method "
        "sinit\n.method mg params=(int)\n"
        ".script init=sinit\n    trait method g method=mg id=0\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body mg\n    getlocal_0\n    pushscope\nstart:\n    findpropstrict g\n    getlocal_1\n"
        "    increment_i\n    callproperty g 1\n    returnvalue\nend:\nhandler:\n    getlocal_1\n"
        "    returnvalue\n    .try start end handler\n.end\n";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.run([&](Activation& act) {
            auto script = Runtime::load_program(act, text);
            ASSERT_TRUE(script) << script.error();
            Avm2& avm2 = act.avm2();
            auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                             common::AvmString(act.strings().intern_static("g")));
            const uint32_t depth = avm2.call_depth;
            const uintptr_t base = avm2.native_stack_base;
            for (uint32_t below : {20u, 20u, 20u, 7u}) {
                // The native stack is left out of it: its base is put below
                // every frame.
                avm2.call_depth = Avm2::MAX_CALL_DEPTH - below;
                avm2.native_stack_base = 0;
                const Value first = Value::integer(1);
                auto r = call_property(act, Value::object(*script), name, std::span<const Value>(&first, 1));
                avm2.call_depth = depth;
                avm2.native_stack_base = base;
                ASSERT_TRUE(r) << describe_error(act, r.error());
                EXPECT_EQ(describe(*r), "int " + std::to_string(below)) << "optimizer " << optimize;
            }
            // 256 KB of the budget left from here: frames set up in place
            // are charged about 4 KB each, nested ones what they take.
            int here = 0;
            for (int run = 0; run < 2; ++run) {
                avm2.call_depth = 1;
                avm2.native_stack_base =
                    reinterpret_cast<uintptr_t>(&here) + Avm2::NATIVE_STACK_BUDGET - (256u << 10);
                const Value first = Value::integer(1);
                auto r = call_property(act, Value::object(*script), name, std::span<const Value>(&first, 1));
                avm2.call_depth = depth;
                avm2.native_stack_base = base;
                ASSERT_TRUE(r) << describe_error(act, r.error());
                ASSERT_EQ(r->kind(), Value::Kind::Integer) << describe(*r);
                EXPECT_GT(r->as_integer(), 0) << "optimizer " << optimize;
                EXPECT_LT(r->as_integer(), 100) << "optimizer " << optimize;
            }
        });
    }
}

TEST_F(InterpreterTest, TheCallPastTheDepthLimitIsTheOverflowAlsoWhereItsWindowIsTakenAlready) {
    // As above, but g(1) first calls h twice, whose frame of 200 registers
    // (the second call's, set up in place) stays taken above g(1)'s: every
    // frame g then sets up in place finds its window taken already, which
    // the lean entry needs, so that the calls at the limit are that entry's
    // to refuse (a first descent takes each window past the taken stack, a
    // call the lean entry leaves to the general one).
    std::string text =
        ".ns public package \"\"\n.mn g qname public \"g\"\n.mn h qname public \"h\"\n"
        ".mn int qname public \"int\"\n.method sinit\n.method mg params=(int)\n.method mh\n"
        ".script init=sinit\n    trait method g method=mg id=0\n    trait method h method=mh id=0\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body mh locals=200\n    pushint 0\n    returnvalue\n.end\n"
        ".body mg\n    getlocal_0\n    pushscope\n    getlocal_1\n    pushbyte 1\n    ifne start\n"
        "    findpropstrict h\n    callproperty h 0\n    pop\n    findpropstrict h\n    callproperty h 0\n"
        "    pop\nstart:\n    findpropstrict g\n    getlocal_1\n    increment_i\n    callproperty g 1\n"
        "    returnvalue\nend:\nhandler:\n    getlocal_1\n    returnvalue\n    .try start end "
        "handler\n.end\n";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.run([&](Activation& act) {
            auto script = Runtime::load_program(act, text);
            ASSERT_TRUE(script) << script.error();
            Avm2& avm2 = act.avm2();
            auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                             common::AvmString(act.strings().intern_static("g")));
            const uint32_t depth = avm2.call_depth;
            const uintptr_t base = avm2.native_stack_base;
            for (uint32_t below : {20u, 20u, 7u}) {
                avm2.call_depth = Avm2::MAX_CALL_DEPTH - below;
                avm2.native_stack_base = 0;
                const uint32_t used = avm2.stack.used();
                const Value first = Value::integer(1);
                auto r = call_property(act, Value::object(*script), name, std::span<const Value>(&first, 1));
                avm2.call_depth = depth;
                avm2.native_stack_base = base;
                ASSERT_TRUE(r) << describe_error(act, r.error());
                EXPECT_EQ(describe(*r), "int " + std::to_string(below)) << "optimizer " << optimize;
                EXPECT_EQ(avm2.stack.used(), used) << "optimizer " << optimize;
            }
        });
    }
}

TEST_F(InterpreterTest, ATimeOutAtTheEntryOfAFrameSetUpInPlaceIsTheCallersError) {
    // f calls g, the last time (at least) under a handler; the clock is read
    // (and the limit is past) at the last call's entry tick: g does not run,
    // and f's handler takes the time-out. g is a function value called twice, or a
    // method of the script called three times through one site in a loop
    // (with the optimizer a method call, whose third call takes the site's
    // way).
    const std::string g_body =
        ".body mg\n    findpropstrict trace\n    pushstring \"g\"\n    callpropvoid trace 1\n"
        "    pushint 5\n    returnvalue\n.end\n";
    const std::string handler =
        "returnvalue\nend:\nhandler:\ngetproperty errorID\nreturnvalue\n.try start end handler";
    std::string method_text =
        program(
            "pushint 0\nsetlocal_1\nstart:\nnext:\nlabel\ngetlocal_1\npushint 3\nifge done\n"
            "findpropstrict g\ncallproperty g 0\npop\ninclocal_i 1\njump next\ndone:\npushint 0\n" +
                handler,
            "", "", ".method mg\n") +
        ".body mg\n    getlocal_0\n    pushscope\n" + g_body.substr(g_body.find('\n') + 1);
    method_text.replace(method_text.find("    trait method f method=mf id=0\n"), 0,
                        "    trait method g method=mg id=0\n");
    struct TimeOutCase {
        std::string text;
        int ticks;  // counted before the timed-out entry
        std::vector<std::string> traced;
    };
    const TimeOutCase cases[] = {
        // The ticks: f's entry, g's first entry (a nested frame, which
        // verifies g), g's second entry (in place).
        {program("newfunction mg\nsetlocal_1\ngetlocal_1\npushnull\ncall 0\npop\n"
                 "start:\ngetlocal_1\npushnull\ncall 0\n" +
                     handler,
                 "", "", ".method mg\n") +
             g_body,
         2,
         {"g"}},
        // f's entry, g's first entry (nested), g's second (in place), the
        // loop's backward branches before the second and third calls, g's
        // third entry. Without the optimizer the calls are by name (each a
        // nested frame), the ticks the same.
        {method_text, 5, {"g", "g"}},
    };
    for (const TimeOutCase& c : cases)
        for (bool optimize : {false, true}) {
            rt_.set_optimizer(optimize);
            rt_.collect_trace(true);
            rt_.trace_lines.clear();
            rt_.run([&](Activation& act) {
                auto script = Runtime::load_program(act, c.text);
                ASSERT_TRUE(script) << script.error();
                Avm2& avm2 = act.avm2();
                const uint32_t used = avm2.stack.used();
                const size_t scopes = avm2.scope_stack.size(), calls = avm2.call_stack.len();
                const uint32_t depth = avm2.call_depth;
                const auto limit = avm2.max_execution_duration;
                auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                 common::AvmString(act.strings().intern_static("f")));
                avm2.max_execution_duration = std::chrono::steady_clock::duration::zero();
                avm2.avm2_tick_counter = TICKS_PER_CLOCK_READ - 1 - c.ticks;
                auto r = call_property(act, Value::object(*script), name, {});
                avm2.max_execution_duration = limit;
                avm2.time_limit_hit = false;
                ASSERT_TRUE(r) << describe_error(act, r.error());
                EXPECT_EQ(describe(*r), "int 1502") << "optimizer " << optimize;
                EXPECT_EQ(avm2.stack.used(), used);
                EXPECT_EQ(avm2.scope_stack.size(), scopes);
                EXPECT_EQ(avm2.call_stack.len(), calls);
                EXPECT_EQ(avm2.call_depth, depth);
            });
            rt_.collect_trace(false);
            EXPECT_EQ(rt_.trace_lines, c.traced) << "optimizer " << optimize;
        }
}

TEST_F(InterpreterTest, ArgumentCounts) {
    // f(a:int, b:String = "x") returns a + b.
    std::string decls = ".string dflt \"dx\"\n";
    std::string method = "params=(int String) defaults=(string:dflt)";
    std::string body = "getlocal_1\ngetlocal_2\nadd\nreturnvalue";
    EXPECT_EQ(call(program(body, decls, method), {Value::number(7.9)}), "string 7dx");
    EXPECT_EQ(call(program(body, decls, method), {Value::integer(1), Value::undefined(), Value::integer(3)}),
              "error ArgumentError 1063");
    EXPECT_EQ(call(program(body, decls, method), {}), "error ArgumentError 1063");
}

// A parameter of a class keeps null and the objects of that class (or of a
// subclass) as they are, makes undefined null and refuses any other value;
// Object keeps every value but undefined, which becomes null, given or as
// its default. f calls g (which returns its parameter) twice (the first
// verifies g, the second enters its frame in place) and compares what the
// second call got with what it was given.
TEST_F(InterpreterTest, ClassTypedParametersAndTheirDefaults) {
    const std::string decls = ".mn Object qname public \"Object\"\n";
    const std::string more =
        ".method mg params=(Error) defaults=(null)\n.method mo params=(Object) defaults=(undefined)\n";
    const std::string bodies =
        ".body mg\n    getlocal_1\n    returnvalue\n.end\n"
        ".body mo\n    getlocal_1\n    returnvalue\n.end\n";
    const struct {
        const char* method;
        const char* given;     // pushes the argument (none: nothing given)
        const char* expected;  // what g returns to the second call, or the error
    } cases[] = {
        {"mg", "findpropstrict Error\nconstructprop Error 0\ndup\nsetlocal_2", "same"},
        {"mg", "findpropstrict TypeError\nconstructprop TypeError 0\ndup\nsetlocal_2", "same"},
        {"mg", "pushnull", "null"},
        {"mg", "pushundefined", "null"},
        {"mg", "", "null"},
        {"mg", "newobject 0", "error TypeError 1034"},
        {"mg", "pushstring \"s\"", "error TypeError 1034"},
        {"mo", "pushint 5", "int 5"},
        {"mo", "pushnull", "null"},
        {"mo", "pushundefined", "null"},
        {"mo", "", "null"},
        {"mo", "newobject 0\ndup\nsetlocal_2", "same"},
    };
    for (const auto& c : cases) {
        const std::string given = c.given;
        const std::string call_g = "getlocal_1\npushnull\n" + (given.empty() ? "" : given + "\n") + "call " +
                                   (given.empty() ? "0" : "1") + "\n";
        // The result of the second call, or "same" when it is the object
        // stored in register 2.
        const std::string body = "newfunction " + std::string(c.method) + "\nsetlocal_1\n" + call_g +
                                 "pop\n" + call_g +
                                 "dup\ngetlocal_2\nstrictequals\niffalse other\n"
                                 "pop\npushstring \"same\"\nother:\nreturnvalue";
        std::string got = call(program(body, decls, "", more) + bodies);
        if (got == "string same") got = "same";
        EXPECT_EQ(got, c.expected) << c.method << " given " << given;
    }
}

// An int for a Number parameter, given or as its default, goes in as a
// Number, and one for a String parameter as its text, whichever way the
// frame is set up. f calls g twice (the first verifies g, the second enters
// its frame in place) and returns what the second call got.
TEST_F(InterpreterTest, ParametersTakeTheirTypeAlsoWhereTheFrameIsSetUpInPlace) {
    const struct {
        const char* method;  // g's method record after its name
        const char* given;   // pushes the arguments
        int argc;
        const char* expected;  // what g returns to the second call
    } cases[] = {
        {"params=(Number) defaults=(int:five)", "", 0, "number 5"},
        {"params=(Number) defaults=(int:five)", "pushint 7", 1, "number 7"},
        {"params=(Number)", "pushint 7", 1, "number 7"},
        {"params=(#0 Number) defaults=(int:five)", "pushint 7", 1, "number 5"},
        {"params=(String) defaults=(int:five)", "", 0, "string 5"},
        {"params=(#0 String) defaults=(int:five)", "pushint 7", 1, "string 5"},
    };
    for (const auto& c : cases) {
        const std::string given = c.given;
        const std::string call_g = "getlocal_1\npushnull\n" + (given.empty() ? "" : given + "\n") + "call " +
                                   std::to_string(c.argc) + "\n";
        const std::string body = "newfunction mg\nsetlocal_1\n" + call_g + "pop\n" + call_g + "returnvalue";
        const std::string last =
            std::string(c.method).find("#0") != std::string::npos ? "getlocal_2" : "getlocal_1";
        const std::string text =
            program(body, ".int five 5\n", "", std::string(".method mg ") + c.method + "\n") +
            ".body mg\n    " + last + "\n    returnvalue\n.end\n";
        EXPECT_EQ(call(text), c.expected) << c.method << " given " << given;
    }
}

TEST_F(InterpreterTest, RestAndArguments) {
    // NEED_REST (0x04): register 2 holds the arguments past the first.
    std::string length = ".mn length qname public \"length\"\n";
    EXPECT_EQ(call(program("getlocal_2\ngetproperty length\nreturnvalue", length, "params=(#0) flags=0x04"),
                   {Value::integer(1), Value::integer(2), Value::integer(3)}),
              "int 2");
    EXPECT_EQ(call(program("getlocal_2\ngetproperty length\nreturnvalue", length, "params=(#0) flags=0x04"),
                   {Value::integer(1)}),
              "int 0");
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// The operands of the oracle file as values.
Value oracle_operand(Activation& act, const std::string& text) {
    if (text.starts_with("int:")) return Value::integer(std::stoi(text.substr(4)));
    if (text.starts_with("double:")) return Value::number(std::strtod(text.c_str() + 7, nullptr));
    if (text.starts_with("string:"))
        return Value::string(common::AvmString::new_utf8(act.gc(), text.substr(7)));
    if (text == "true" || text == "false") return Value::boolean(text == "true");
    if (text == "null") return Value::null();
    return Value::undefined();
}

// A result as the oracle writes it: only the value, not int or Number.
std::string oracle_form(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool: return std::string("bool:") + (v.as_bool() ? "true" : "false");
        case Value::Kind::Integer: return "number:" + std::to_string(v.as_integer());
        case Value::Kind::Number: {
            double d = v.as_number();
            if (d == 0 && std::signbit(d)) return "number:-0";
            return "number:" + number_to_string(d);
        }
        case Value::Kind::String: return "string:" + v.as_string().to_utf8();
        default: return "other:" + describe(v);
    }
}

TEST_F(InterpreterTest, OperatorsAgreeWithNode) {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/interpreter_oracle.txt");
    ASSERT_TRUE(in);
    std::map<std::string, std::vector<std::array<std::string, 3>>> by_op;
    std::string line;
    while (std::getline(in, line)) {
        std::array<std::string, 4> f;
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            size_t tab = i < 3 ? line.find('\t', at) : line.size();
            f[i] = line.substr(at, tab - at);
            at = tab + 1;
        }
        by_op[f[0]].push_back({f[1], f[2], f[3]});
    }
    ASSERT_EQ(by_op.size(), 17u);
    size_t checked = 0;
    for (const auto& [op, cases] : by_op) {
        rt_.run([&](Activation& act) {
            auto g = Runtime::load_program(
                act, program("getlocal_1\ngetlocal_2\n" + op + "\nreturnvalue", "", "params=(#0 #0)"));
            ASSERT_TRUE(g) << g.error();
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            for (const auto& c : cases) {
                Value args[] = {oracle_operand(act, c[0]), oracle_operand(act, c[1])};
                auto r = call_property(act, Value::object(*g), name, args);
                ASSERT_TRUE(r) << op << " " << c[0] << " " << c[1];
                // Numbers compare by value: the text of large ones has 15 digits here.
                std::string got = oracle_form(*r);
                if (got.starts_with("number:") && c[2].starts_with("number:") && r->is_number()) {
                    double want = c[2] == "number:-0" ? -0.0 : std::strtod(c[2].c_str() + 7, nullptr);
                    double have = r->as_f64();
                    bool same = (std::isnan(want) && std::isnan(have)) ||
                                (want == have && std::signbit(want) == std::signbit(have));
                    EXPECT_TRUE(same) << op << " " << c[0] << " " << c[1] << ": " << got << " vs " << c[2];
                } else {
                    EXPECT_EQ(got, c[2]) << op << " " << c[0] << " " << c[1];
                }
                ++checked;
            }
        });
    }
    EXPECT_EQ(checked, 10625u);
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

TEST_F(InterpreterTest, ArgumentsObject) {
    // f(a, b = 5) with NEED_ARGUMENTS: register 3 is `arguments`.
    std::string decls = ".mn length qname public \"length\"\n.mn callee qname public \"callee\"\n";
    std::string method = "params=(#0 #0) defaults=(int:#0) flags=0x09";
    EXPECT_EQ(call(program("getlocal_3\ngetproperty length\ngetlocal_3\ngetproperty callee\ntypeof\nadd\n"
                           "returnvalue",
                           decls, method),
                   {Value::integer(1)}),
              "string 1function");
    // for-in over arguments names the index, not callee.
    std::string names =
        "pushint 0\nsetlocal 5\ngetlocal_3\nsetlocal 4\npushstring \"\"\nsetlocal 6\ntop:\nlabel\nhasnext2 4 "
        "5\n"
        "iffalse done\ngetlocal 6\ngetlocal 4\ngetlocal 5\nnextname\nadd\nsetlocal 6\njump top\ndone:\n"
        "getlocal 6\nreturnvalue";
    EXPECT_EQ(call(program(names, decls, method), {Value::integer(1)}), "string 0");
}

TEST_F(InterpreterTest, DomainMemoryBytesAgreeWithPythonStruct) {
    // Stores of each width, then the first 19 bytes read back one by one.
    std::string body =
        "pushint -2\npushint 0\nsi32\npushdouble 0.1\npushint 4\nsf32\npushdouble -1.5\npushint 8\nsf64\n"
        "pushint -1\npushint 16\nsi16\npushint 511\npushint 18\nsi8\n"
        "pushstring \"\"\nsetlocal_2\npushint 0\nsetlocal_1\ntop:\nlabel\ngetlocal_2\ngetlocal_1\nli8\n"
        "add\npushstring \",\"\nadd\nsetlocal_2\ninclocal_i 1\ngetlocal_1\npushint 19\niflt top\ngetlocal_2\n"
        "returnvalue";
    std::string ours = eval(body);
    std::string cmd =
        "python3 -c \"import struct; b = struct.pack('<ifdhB', -2, 0.1, -1.5, -1, 511 & 255); "
        "print(''.join(str(x) + ',' for x in b))\"";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    std::string expected(buf, n);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(ours, "string " + expected);
    // Loads read back what was stored: the single-precision 0.1 widened, 65535, 255 and -1.
    EXPECT_EQ(eval("pushdouble 0.1\npushint 4\nsf32\npushint 4\nlf32\nreturnvalue"),
              "number " + number_to_string(static_cast<double>(0.1f)));
    EXPECT_EQ(eval("pushint -1\npushint 0\nsi16\npushint 0\nli16\nreturnvalue"), "int 65535");
    EXPECT_EQ(eval("pushint 511\npushint 0\nsi8\npushint 0\nli8\nsxi8\nreturnvalue"), "int -1");
    // Bounds: the memory holds 1,024 bytes.
    EXPECT_EQ(eval("pushint 1020\nli32\nreturnvalue"), "int 0");
    EXPECT_EQ(eval("pushint 1021\nli32\nreturnvalue"), "error RangeError 1506");
    EXPECT_EQ(eval("pushint -1\nli8\nreturnvalue"), "error RangeError 1506");
    EXPECT_EQ(eval("pushint 1\npushint 1017\nsf64\npushint 0\nreturnvalue"), "error RangeError 1506");
}

TEST_F(InterpreterTest, TimeLimitFirstCatchableThenFinal) {
    // With no time allowed, the first clock check of an endless loop is the
    // catchable 1502; looping on in the handler ends the run with the host error.
    // (The loop on a comparison of two untyped ints takes its branch in the
    // comparison's op.)
    std::string body =
        "start:\ntop:\nlabel\njump top\nend:\nhandler:\ngetproperty errorID\nreturnvalue\n"
        ".try start end handler";
    std::string compared =
        "start:\ntop:\nlabel\npushbyte 0\ncoerce_a\npushbyte 1\niflt top\njump top\nend:\nhandler:\n"
        "getproperty errorID\nreturnvalue\n.try start end handler";
    // (A string case failing back to itself: the test's branch is taken in its own op.)
    std::string string_case =
        "pushstring \"a\"\nsetlocal_1\nstart:\ntop:\nlabel\ngetlocal_1\npushstring \"b\"\nifne top\n"
        "jump top\nend:\nhandler:\ngetproperty errorID\nreturnvalue\n.try start end handler";
    std::string again =
        "start:\ntop:\nlabel\njump top\nend:\nhandler:\npop\nagain:\nlabel\njump again\n"
        ".try start end handler";
    for (auto [text, expected] :
         {std::pair{body, std::string("int 1502")}, std::pair{compared, std::string("int 1502")},
          std::pair{string_case, std::string("int 1502")},
          std::pair{
              again,
              std::string("host HostError(\"A script in this movie has taken too long to execute and has "
                          "been terminated.\")")}}) {
        std::string got = rt_.run([&](Activation& act) -> std::string {
            act.avm2().max_execution_duration = std::chrono::steady_clock::duration::zero();
            auto g = Runtime::load_program(act, program(text));
            if (!g) return g.error();
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            auto r = call_property(act, Value::object(*g), name, {});
            act.avm2().max_execution_duration = std::chrono::seconds(15);
            if (!r) return describe_error(act, r.error());
            return describe(*r);
        });
        EXPECT_EQ(got, expected);
    }
}

// A loop on an int local ticks on each backward branch only: its forward
// test (taken on every pass) does not tick. f's entry is a tick, the loop
// branches back nine times; with one tick fewer allowed than those ten the
// last branch back reads the clock and times out, with exactly ten the loop
// ends. The same with both tests orderings and both equalities (`x != 0`
// forward, `x != 10` back), which the op tests apart.
TEST_F(InterpreterTest, ALoopOnAnIntLocalTicksOnItsBackwardBranchesOnly) {
    for (auto [forward, backward] : {std::pair{"ifgt", "iflt"}, std::pair{"ifne", "ifne"}}) {
        const std::string text =
            program("pushbyte 0\nsetlocal_1\nstart:\ntop:\nlabel\ninclocal_i 1\ngetlocal_1\npushbyte 0\n" +
                    std::string(forward) +
                    " skip\npushbyte 99\nreturnvalue\nskip:\ngetlocal_1\npushbyte 10\n" + backward +
                    " top\ngetlocal_1\nreturnvalue\nend:\nhandler:\ngetproperty errorID\nreturnvalue\n"
                    ".try start end handler");
        for (bool optimize : {false, true})
            for (auto [ticks, expected] : {std::pair{9, "int 1502"}, std::pair{10, "int 10"}}) {
                EXPECT_EQ(call_with_ticks_left(text, optimize, ticks), expected)
                    << forward << " " << backward << " ticks " << ticks << " optimizer " << optimize;
            }
    }
}

// The same for a loop on two ints, compared from two locals and as two
// computed values: a forward branch taken on every pass, a backward one
// taken nine times.
TEST_F(InterpreterTest, ALoopOnTwoIntsTicksOnItsBackwardBranchesOnly) {
    for (const char* read :
         {"getlocal_1\ngetlocal_2\n", "getlocal_1\npushbyte 0\nadd_i\ngetlocal_2\npushbyte 0\nadd_i\n"}) {
        const std::string r = read;
        const std::string text =
            program("pushbyte 0\nsetlocal_1\npushbyte 10\nsetlocal_2\nstart:\ntop:\nlabel\ninclocal_i 1\n" +
                    r + "ifle skip\npushbyte 99\nreturnvalue\nskip:\n" + r +
                    "iflt top\ngetlocal_1\nreturnvalue\nend:\nhandler:\ngetproperty errorID\nreturnvalue\n"
                    ".try start end handler");
        for (bool optimize : {false, true})
            for (auto [ticks, expected] : {std::pair{9, "int 1502"}, std::pair{10, "int 10"}}) {
                EXPECT_EQ(call_with_ticks_left(text, optimize, ticks), expected)
                    << read << "ticks " << ticks << " optimizer " << optimize;
            }
    }
}

TEST_F(InterpreterTest, ObjectLiteralKeepsTheFirstValueOfARepeatedName) {
    EXPECT_EQ(eval("pushstring \"x\"\npushint 1\npushstring \"x\"\npushint 2\nnewobject 2\ngetproperty x\n"
                   "returnvalue"),
              "int 1");
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// Two scripts: script 0 defines `a` and traces when its initializer runs;
// script 1 (the entry) defines `b`. `entry` is the entry script's body.
std::string two_scripts(const std::string& first_body, const std::string& entry_body) {
    return ".ns public package \"\"\n.mn trace qname public \"trace\"\n.mn a qname public \"a\"\n"
           ".mn b qname public \"b\"\n.method s0\n.method s1\n"
           ".script init=s0\n    trait slot a id=0\n.end\n.script init=s1\n    trait slot b id=0\n.end\n"
           ".body s0\n    getlocal_0\n    pushscope\n    findpropstrict trace\n    pushstring \"s0 runs\"\n"
           "    callpropvoid trace 1\n" +
           first_body +
           "\n    returnvoid\n.end\n"
           ".body s1\n    getlocal_0\n    pushscope\n" +
           entry_body + "\n    returnvoid\n.end\n";
}

TEST_F(InterpreterTest, ScriptsInitializeOnFirstUse) {
    // The entry script asks for `a` twice: script 0's initializer runs once, before the first answer.
    rt_.collect_trace(true);
    auto r =
        rt_.run_program(two_scripts("",
                                    "findpropstrict a\npop\nfindpropstrict a\npop\nfindpropstrict trace\n"
                                    "pushstring \"entry\"\ncallpropvoid trace 1"));
    rt_.collect_trace(false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(rt_.trace_lines, (std::vector<std::string>{"s0 runs", "entry"}));
}

TEST_F(InterpreterTest, AThrowingInitializerFailsOnceAndStaysInitialized) {
    rt_.collect_trace(true);
    auto r = rt_.run_program(
        two_scripts("pushstring \"bad\"\nthrow",
                    "start:\nfindpropstrict a\npop\nend:\njump next\nhandler:\npop\ngetlocal_0\npushscope\n"
                    "findpropstrict trace\npushstring \"caught\"\ncallpropvoid trace 1\n"
                    "next:\nfindpropstrict a\npop\nfindpropstrict trace\n"
                    "pushstring \"again\"\ncallpropvoid trace 1\n"
                    ".try start end handler"));
    rt_.collect_trace(false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(rt_.trace_lines, (std::vector<std::string>{"s0 runs", "caught", "again"}));
}

TEST_F(InterpreterTest, DoAbc) {
    rt_.run([&](Activation& act) {
        auto assemble = [&](const std::string& text) {
            auto abc = abcasm::assemble(text);
            EXPECT_TRUE(abc) << abc.error();
            return swf::avm2::write::write_abc(*abc);
        };
        // No script: VerifyError 1047.
        auto none = Avm2::do_abc(act, assemble(".string s \"x\"\n"), std::nullopt, 0, act.domain(), {});
        ASSERT_FALSE(none);
        EXPECT_EQ(describe_error(act, none.error()), "error VerifyError 1047");
        // Bytes that are no ABC: VerifyError 1107.
        std::vector<uint8_t> junk = {0x10, 0x00, 0x2e, 0x00, 0xff};
        auto bad = Avm2::do_abc(act, junk, std::nullopt, 0, act.domain(), {});
        ASSERT_FALSE(bad);
        EXPECT_EQ(describe_error(act, bad.error()), "error VerifyError 1107");
        // Lazy: no entry script, nothing runs until a definition is used.
        std::string text = two_scripts("", "");
        auto lazy =
            Avm2::do_abc(act, assemble(text), std::nullopt, Avm2::DO_ABC_LAZY_INITIALIZE, act.domain(), {});
        ASSERT_TRUE(lazy);
        EXPECT_FALSE(*lazy);
        // Eager: the last script is the entry; script 0 stays uninitialized.
        auto domain = Domain::movie_domain(act.gc(), act.avm2().stage_domain);
        auto eager = Avm2::do_abc(act, assemble(text), std::nullopt, 0, domain, {});
        ASSERT_TRUE(eager);
        ASSERT_TRUE(*eager);
        EXPECT_EQ((**eager)->abc_script, 1u);
        EXPECT_FALSE((**eager)->initialized);
        // Two scripts of a domain defining one name: the first keeps it.
        auto a = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                      common::AvmString(act.strings().intern_static("a")));
        auto found = Domain::get_defining_script(domain, a);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->second->abc_script, 0u);
        auto again = Avm2::do_abc(act, assemble(text), std::nullopt, 0, domain, {});
        ASSERT_TRUE(again);
        EXPECT_EQ(Domain::get_defining_script(domain, a)->second, found->second);
    });
}

TEST_F(InterpreterTest, DoAbcExportsEveryClassUnderItsOwnNameAndEachClassTraitName) {
    // Class traits named like their class, under another name, and under the
    // class's local name in another namespace: each name finds the class, and
    // a class trait repeating its class's own name adds no second entry.
    const std::string text = R"(.ns public package ""
.ns other package "other"
.mn Object qname public "Object"
.mn A qname public "A"
.mn Alias qname public "Alias"
.mn B qname public "B"
.mn otherB qname other "B"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.class cA name=A super=Object iinit=iinitA cinit=cinitA
.end
.class cB name=B super=Object iinit=iinitB cinit=cinitB
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class Alias id=0 class=cA
    trait class otherB id=0 class=cB
.end
.body sinit
    returnvoid
.end
.body iinitA
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body iinitB
    returnvoid
.end
.body cinitB
    returnvoid
.end
)";
    rt_.run([&](Activation& act) {
        auto abc = abcasm::assemble(text);
        ASSERT_TRUE(abc) << abc.error();
        auto domain = Domain::movie_domain(act.gc(), act.avm2().stage_domain);
        auto loaded = Avm2::do_abc(act, swf::avm2::write::write_abc(*abc), std::nullopt,
                                   Avm2::DO_ABC_LAZY_INITIALIZE, domain, {});
        ASSERT_TRUE(loaded) << describe_error(act, loaded.error());
        auto name = [&](const char* local) { return common::AvmString(act.strings().intern_static(local)); };
        const ApiVersion v = act.avm2().root_api_version;
        Namespace pub = act.avm2().namespaces.public_for(v);
        Namespace other = Namespace::package(act.gc(), act.strings().intern_static("other"), v);
        struct Case {
            const char* local;
            Namespace ns;
            const char* class_name;  // the local name of the class found; null: none
        } cases[] = {
            {"A", pub, "A"},   {"Alias", pub, "A"},       {"B", pub, "B"},
            {"B", other, "B"}, {"Alias", other, nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.local));
            auto found = Domain::get_class_inner(domain, Multiname::new_qname(c.ns, name(c.local)));
            if (!c.class_name) {
                EXPECT_FALSE(found);
                continue;
            }
            ASSERT_TRUE(found);
            EXPECT_EQ(found->name.local_name().as_wstr().to_utf8(), c.class_name);
        }
        // "A" holds one entry: the class under its own name, once.
        auto it = domain->classes.find(name("A"));
        ASSERT_NE(it, domain->classes.end());
        EXPECT_EQ(it->second.size(), 1u);
        // "B" holds two: its own public name and the class trait's other namespace.
        it = domain->classes.find(name("B"));
        ASSERT_NE(it, domain->classes.end());
        EXPECT_EQ(it->second.size(), 2u);
    });
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

TEST_F(InterpreterTest, ClassesWithSuperCalls) {
    // B extends A; B.m adds 10 to super.m(), and B.g reads A's m through getsuper.
    std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn m qname public "m"
.mn f qname public "f"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method mA
.method mB
.method mf
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait method m method=mA id=0
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
    itrait method m method=mB id=0 override
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
    trait method f method=mf id=0
.end
.body sinit
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
    returnvoid
.end
.body iinitA
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitB
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body cinitB
    returnvoid
.end
.body mA
    pushint 1
    returnvalue
.end
.body mB
    getlocal_0
    callsuper m 0
    pushint 10
    add
    getlocal_0
    getsuper m
    getlocal_0
    call 0
    add
    returnvalue
.end
.body mf
    getlocal_0
    pushscope
    findpropstrict B
    constructprop B 0
    callproperty m 0
    returnvalue
.end
)";
    EXPECT_EQ(call(text), "int 12");
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

TEST_F(InterpreterTest, ErrorObjectsKeepTheInnermostFramesOfTheirCreation) {
    // f calls g(n), which recurses n times and then reads a property of null.
    auto text = [](int depth) {
        return program(
                   "findpropstrict g\npushint " + std::to_string(depth) + "\ncallproperty g 1\nreturnvalue",
                   "", "", ".method mg params=(#0)\n") +
               ".body mg\n    getlocal_0\n    pushscope\n    getlocal_1\n    pushint 0\n    ifgt deeper\n"
               "    pushnull\n    getproperty x\n    returnvalue\ndeeper:\n    findpropstrict g\n    "
               "getlocal_1\n"
               "    decrement\n    callproperty g 1\n    returnvalue\n.end\n";
    };
    for (auto [depth, frames] : {std::pair{2, 4u}, std::pair{70, 64u}}) {
        std::string t = text(depth);
        // g is a second method trait of the script.
        t.replace(t.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=0\n");
        rt_.run([&](Activation& act) {
            auto g = Runtime::load_program(act, t);
            ASSERT_TRUE(g) << g.error();
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            auto r = call_property(act, Value::object(*g), name, {});
            ASSERT_FALSE(r);
            auto* e = r.error().script_value().as_object().as<ErrorObjectData>();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->error_id(), 1009u);
            // f and the g frames (depth + 1 of them), at most 64.
            EXPECT_EQ(e->call_stack().len(), frames) << depth;
        });
    }
}

// f calls g(0), g(1) and g(2) through one site; g(2) reads a property of
// null. With the optimizer the last call takes the site's way (the frames of
// the earlier calls having taken its window): the error's frames are g's and
// f's all the same.
TEST_F(InterpreterTest, AnErrorInAFrameSetUpThroughACallSitesWayKeepsEachFramesMethod) {
    std::string text =
        program(
            "pushint 0\nsetlocal_1\nnext:\nlabel\nfindpropstrict g\ngetlocal_1\ncallproperty g 1\npop\n"
            "inclocal_i 1\ngetlocal_1\npushint 3\niflt next\npushint 0\nreturnvalue",
            "", "", ".method mg params=(#0)\n") +
        ".body mg\n    getlocal_0\n    pushscope\n    getlocal_1\n    pushint 2\n    ifne fine\n    "
        "pushnull\n"
        "    getproperty x\n    returnvalue\nfine:\n    pushint 1\n    returnvalue\n.end\n";
    text.replace(text.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=0\n");
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.run([&](Activation& act) {
            auto script = Runtime::load_program(act, text);
            ASSERT_TRUE(script) << script.error();
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            auto r = call_property(act, Value::object(*script), name, {});
            ASSERT_FALSE(r);
            auto* e = r.error().script_value().as_object().as<ErrorObjectData>();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->error_id(), 1009u);
            EXPECT_EQ(e->call_stack().to_string().substr(0, 30), "\n\tat global/g()\n\tat global/f()")
                << "optimizer " << optimize;
        });
    }
}

// The frames an error lists, innermost first, where frames set up in place
// and frames entered through `exec` take turns: f calls g, g's `add` calls
// the valueOf v of its argument, v calls k, and k reads a property of null;
// and where the valueOf w of an argument that an int parameter of g2 takes
// runs while g2's frame is being set up (g2 is not running yet). Each method
// is called once before (its first call verifies it), so that the frames
// after it are set up in place.
TEST_F(InterpreterTest, AnErrorListsTheFramesSetUpInPlaceAmongTheOthersInOrder) {
    const std::string decls =
        ".mn k qname public \"k\"\n.mn v qname public \"v\"\n.mn w qname public \"w\"\n"
        ".mn g2 qname public \"g2\"\n";
    const std::string methods =
        ".method mg params=(#0)\n.method mk params=(#0)\n.method mv\n.method mw\n"
        ".method mg2 params=(int)\n";
    const std::string bodies =
        ".body mg\n    getlocal_0\n    pushscope\n    pushint 1\n    getlocal_1\n    add\n    "
        "returnvalue\n.end\n"
        ".body mv\n    getlocal_0\n    pushscope\n    findpropstrict k\n    pushint 0\n    callproperty k 1\n"
        "    pop\n    findpropstrict k\n    pushint 1\n    callproperty k 1\n    returnvalue\n.end\n"
        ".body mk\n    getlocal_0\n    pushscope\n    getlocal_1\n    pushint 0\n    ifeq fine\n    "
        "pushnull\n"
        "    getproperty x\n    returnvalue\nfine:\n    pushint 1\n    returnvalue\n.end\n"
        ".body mw\n    getlocal_0\n    pushscope\n    pushnull\n    getproperty x\n    returnvalue\n.end\n"
        ".body mg2\n    getlocal_0\n    pushscope\n    getlocal_1\n    returnvalue\n.end\n";
    const struct {
        const char* f;
        const char* stack;
    } cases[] = {
        {"findpropstrict g\npushint 0\ncallproperty g 1\npop\n"
         "findpropstrict g\npushstring \"valueOf\"\ngetlex v\nnewobject 1\ncallproperty g 1\nreturnvalue",
         "\n\tat global/k()\n\tat global/v()\n\tat global/g()\n\tat global/f()"},
        {"findpropstrict g2\npushint 0\ncallproperty g2 1\npop\n"
         "findpropstrict g2\npushstring \"valueOf\"\ngetlex w\nnewobject 1\ncallproperty g2 1\nreturnvalue",
         "\n\tat global/w()\n\tat global/f()"},
    };
    for (const auto& c : cases) {
        std::string text = program(c.f, decls, "", methods) + bodies;
        text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                     "    trait method g method=mg id=0\n    trait method k method=mk id=0\n"
                     "    trait method v method=mv id=0\n    trait method w method=mw id=0\n"
                     "    trait method g2 method=mg2 id=0\n");
        for (bool optimize : {false, true}) {
            rt_.set_optimizer(optimize);
            rt_.run([&](Activation& act) {
                auto script = Runtime::load_program(act, text);
                ASSERT_TRUE(script) << script.error();
                Avm2& avm2 = act.avm2();
                const size_t calls = avm2.call_stack.len();
                auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                 common::AvmString(act.strings().intern_static("f")));
                auto r = call_property(act, Value::object(*script), name, {});
                ASSERT_FALSE(r);
                auto* e = r.error().script_value().as_object().as<ErrorObjectData>();
                ASSERT_TRUE(e);
                EXPECT_EQ(e->error_id(), 1009u);
                EXPECT_EQ(e->call_stack().to_string(), c.stack) << c.f << "\noptimizer " << optimize;
                EXPECT_EQ(avm2.call_stack.len(), calls);
            });
        }
    }
    rt_.set_optimizer(true);
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

TEST_F(InterpreterTest, ForInWalksOnToThePrototype) {
    // An object with own property a whose prototype has p: for-in names a,
    // then p, and the object register ends null.
    std::string body =
        "getlocal_1\nsetlocal_2\npushint 0\nsetlocal_3\npushstring \"\"\nsetlocal 4\ntop:\nlabel\n"
        "hasnext2 2 3\niffalse done\ngetlocal 4\ngetlocal_2\ngetlocal_3\nnextname\nadd\nsetlocal 4\n"
        "jump top\ndone:\ngetlocal 4\ngetlocal_2\npushnull\nstrictequals\nadd\nreturnvalue";
    std::string got = rt_.run([&](Activation& act) -> std::string {
        auto g = Runtime::load_program(act, program(body, "", "params=(#0)"));
        if (!g) return g.error();
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();
        Object proto = ScriptObject::new_object(act.gc(), object_co);
        Object o = ScriptObject::new_object(act.gc(), object_co);
        o.set_proto(act.gc(), proto);
        auto str = [&](const char* s) { return common::AvmString(act.strings().intern_static(s)); };
        if (!proto.set_dynamic_property(str("p"), Value::integer(2), act)) return "set p";
        if (!o.set_dynamic_property(str("a"), Value::integer(1), act)) return "set a";
        auto name =
            Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version), str("f"));
        Value args[] = {Value::object(o)};
        auto r = call_property(act, Value::object(*g), name, args);
        if (!r) return describe_error(act, r.error());
        return describe(*r);
    });
    // Object.prototype itself has no enumerable names here.
    EXPECT_EQ(got, "string aptrue");
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

TEST_F(InterpreterTest, ClosuresAndArrays) {
    // A closure made by newfunction finds f's activation-free scope chain:
    // it calls g through the script's global object; arrays count their elements.
    std::string decls = ".mn length qname public \"length\"\n";
    std::string more = ".method mclosure\n.method mg\n";
    std::string body =
        "newfunction mclosure\npushnull\ncall 0\npushint 1\npushint 2\npushint 3\nnewarray 3\n"
        "getproperty length\nadd\nreturnvalue";
    std::string text = program(body, decls, "", more);
    text.replace(text.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=0\n");
    text +=
        ".body mclosure\n    getlocal_0\n    pushscope\n    findpropstrict g\n    callproperty g 0\n"
        "    returnvalue\n.end\n.body mg\n    pushint 39\n    returnvalue\n.end\n";
    EXPECT_EQ(call(text), "int 42");
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// A call of a class through the slot that holds it is a coercion to the
// class, and a construction through that slot reads the slot directly; the
// program traces the same either way.
TEST_F(InterpreterTest, CallsAndConstructionsThroughClassSlots) {
    std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn A qname public "A"
.mn m qname public "m"
.mn trace qname public "trace"
.method sinit
.method iinitA
.method cinitA
.method mA
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait method m method=mA id=0
.end
.script init=sinit
    trait class A id=0 class=cA
.end
.body sinit max_stack=4 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    findpropstrict trace
    findpropstrict A
    pushnull
    callproperty A 1
    callpropvoid trace 1
    findpropstrict trace
    findpropstrict A
    constructprop A 0
    callproperty m 0
    callpropvoid trace 1
    returnvoid
.end
.body iinitA
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body mA
    pushint 1
    returnvalue
.end
)";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, (std::vector<std::string>{"null", "1"}));
        ASSERT_FALSE(rt_.op_listings.empty());
        const std::string& init = rt_.op_listings[0];
        EXPECT_EQ(init.find("CoerceSwapPop A") != std::string::npos, optimize) << init;
        EXPECT_EQ(init.find("ConstructSlot 0") != std::string::npos, optimize) << init;
        EXPECT_EQ(init.find("CallMethod 0 disp 0 push") != std::string::npos, optimize) << init;
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// A coercion to Object keeps every value but undefined as it is (the same
// object, for an object) and makes undefined null; the argument has no
// declared type, so that no pass drops the coercion.
TEST_F(InterpreterTest, ACoercionToObjectKeepsAllButUndefined) {
    const std::string decls = ".mn Object qname public \"Object\"\n";
    const std::string coerced = program("getlocal_1\ncoerce Object\nreturnvalue", decls, "params=(#0)");
    const std::string same =
        program("getlocal_1\ncoerce Object\ngetlocal_1\nstrictequals\nreturnvalue", decls, "params=(#0)");
    struct ObjectCase {
        Value arg;
        const char* coerced;
        const char* same;
    };
    const ObjectCase cases[] = {
        {Value::undefined(), "null", "false"},    {Value::null(), "null", "true"},
        {Value::integer(5), "int 5", "true"},     {Value::number(2.5), "number 2.5", "true"},
        {Value::boolean(false), "false", "true"},
    };
    for (const ObjectCase& c : cases) {
        EXPECT_EQ(call(coerced, {c.arg}), c.coerced) << c.arg.debug_string();
        EXPECT_EQ(call(same, {c.arg}), c.same) << c.arg.debug_string();
    }
    const std::string made = program("newobject 0\ndup\ncoerce Object\nstrictequals\nreturnvalue", decls);
    EXPECT_EQ(call(made), "true");
    EXPECT_EQ(call(program("pushstring \"s\"\ncoerce Object\nreturnvalue", decls)), "string s");
}

// A coercion to a class keeps an instance of the class and of any class
// below it (a direct subclass and one two levels down), and fails with
// TypeError 1034 for an instance of a class above it, of a sibling or of an
// unrelated class, and for an Array; null passes. The value reaches the
// coercion as an Array's element, so that no pass knows its class, and is
// returned as the coercion left it.
TEST_F(InterpreterTest, ACoercionToAClassKeepsInstancesOfItAndOfTheClassesBelowIt) {
    std::string classes;
    for (const char* c : {"A", "B", "C", "D"}) {
        classes +=
            std::string(".body iinit") + c + "\n    getlocal_0\n    constructsuper 0\n    returnvoid\n.end\n";
        classes += std::string(".body cinit") + c + "\n    returnvoid\n.end\n";
    }
    const auto text = [&](const char* made, const char* to) {
        return std::string(R"(.ns public package ""
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn C qname public "C"
.mn D qname public "D"
.mn f qname public "f"
.nsset pubset (public)
.mn index multinamel pubset
.method sinit
.method mf
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method iinitC
.method cinitC
.method iinitD
.method cinitD
.class cA name=A super=Object iinit=iinitA cinit=cinitA
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
.end
.class cC name=C super=B iinit=iinitC cinit=cinitC
.end
.class cD name=D super=Object iinit=iinitD cinit=cinitD
.end
.script init=sinit
    trait method f method=mf id=0
    trait class A id=0 class=cA
    trait class B id=0 class=cB
    trait class C id=0 class=cC
    trait class D id=0 class=cD
.end
.body sinit max_stack=4 max_scope=4
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex B
    pushscope
    getlex B
    newclass cC
    popscope
    popscope
    popscope
    initproperty C
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cD
    popscope
    initproperty D
    returnvoid
.end
.body mf max_stack=3 max_scope=1
    getlocal_0
    pushscope
    )") + made +
               R"(
    newarray 1
    pushbyte 0
    getproperty index
    coerce )" + to +
               R"(
    returnvalue
.end
)" + classes;
    };
    struct Row {
        const char* made;
        const char* to;
        const char* expected;
    };
    const Row rows[] = {
        {"getlex A\n    construct 0", "A", "object"},
        {"getlex B\n    construct 0", "A", "object"},
        {"getlex C\n    construct 0", "A", "object"},
        {"getlex C\n    construct 0", "B", "object"},
        {"getlex A\n    construct 0", "B", "error TypeError 1034"},
        {"getlex B\n    construct 0", "C", "error TypeError 1034"},
        {"getlex D\n    construct 0", "A", "error TypeError 1034"},
        {"getlex A\n    construct 0", "D", "error TypeError 1034"},
        {"newarray 0", "A", "error TypeError 1034"},
        {"pushnull", "A", "null"},
    };
    for (const Row& r : rows) EXPECT_EQ(call(text(r.made, r.to)), r.expected) << r.made << " to " << r.to;
}

// Method calls by dispatch index (callproperty, or a getter's read, on a
// receiver of a known class) run whichever method the receiver's own vtable
// holds, each call made twice (the first verifies the callee, the second sets
// its frame up in place): A's m, B's override of it through a site typed A, a
// method that needs an `arguments` object, which gets one on every call,
// Array's native length getter, and B's m on an instance of B read from its
// script's slot.
TEST_F(InterpreterTest, MethodCallsByDispatchIndexRunEachKindOfCallee) {
    std::string calls;
    for (int round = 0; round < 2; ++round)
        calls += R"(    findpropstrict trace
    findpropstrict A
    constructprop A 0
    callproperty m 0
    callpropvoid trace 1
    findpropstrict trace
    findpropstrict B
    constructprop B 0
    coerce A
    callproperty m 0
    callpropvoid trace 1
    findpropstrict trace
    findpropstrict A
    constructprop A 0
    pushint 7
    pushint 8
    callproperty count 2
    callpropvoid trace 1
    findpropstrict trace
    pushint 4
    pushint 5
    pushint 6
    newarray 3
    getproperty length
    callpropvoid trace 1
    findpropstrict trace
    getlex B
    construct 0
    callproperty m 0
    callpropvoid trace 1
)";
    std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn m qname public "m"
.mn count qname public "count"
.mn length qname public "length"
.mn trace qname public "trace"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method mA
.method mB
.method countA params=(#0) flags=0x01
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait method m method=mA id=0
    itrait method count method=countA id=0
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
    itrait method m method=mB id=0 override
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
.end
.body sinit max_stack=4 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
)" + calls + R"(    returnvoid
.end
.body iinitA
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitB
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body cinitB
    returnvoid
.end
.body mA
    pushint 1
    returnvalue
.end
.body mB
    pushint 2
    returnvalue
.end
.body countA locals=3
    getlocal_2
    getproperty length
    returnvalue
.end
)";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines,
                  (std::vector<std::string>{"1", "2", "2", "3", "2", "1", "2", "2", "3", "2"}));
        ASSERT_FALSE(rt_.op_listings.empty());
        const std::string& init = rt_.op_listings[0];
        EXPECT_EQ(init.find("CallMethod 0 disp") != std::string::npos, optimize) << init;
        EXPECT_EQ(init.find("CallMethod 2 disp") != std::string::npos, optimize) << init;
        EXPECT_EQ(init.find("GetProperty length") == std::string::npos, optimize) << init;
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// Array's length getter, a native that runs in its caller's frame, read
// through a site typed Array (a call by dispatch index) on arrays of three
// lengths and on instances of two subclasses, one of which overrides the
// getter with a bytecode one, three rounds each: the first read verifies and
// resolves, the later ones take the native at once, and each must still run
// the getter the receiver's own class holds and give its array's length.
TEST_F(InterpreterTest, ArrayLengthThroughAnArraySiteRunsTheReceiversOwnGetter) {
    std::string reads;
    for (const char* make : {"pushint 4\n    newarray 1", "findpropstrict S\n    constructprop S 0",
                             "findpropstrict T\n    constructprop T 0",
                             "pushint 4\n    pushint 5\n    pushint 6\n    newarray 3", "newarray 0"})
        reads += std::string("    findpropstrict trace\n    findpropstrict len\n    ") + make +
                 "\n    callproperty len 1\n    callpropvoid trace 1\n";
    std::string text = R"(.ns public package ""
.mn Array qname public "Array"
.mn S qname public "S"
.mn T qname public "T"
.mn len qname public "len"
.mn length qname public "length"
.mn trace qname public "trace"
.method sinit
.method iinitS
.method cinitS
.method iinitT
.method cinitT
.method lengthT
.method mlen params=(Array)
.class cS name=S super=Array iinit=iinitS cinit=cinitS
.end
.class cT name=T super=Array iinit=iinitT cinit=cinitT
    itrait getter length method=lengthT override
.end
.script init=sinit
    trait class S id=0 class=cS
    trait class T id=0 class=cT
    trait method len method=mlen id=0
.end
.body sinit max_stack=6 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Array
    pushscope
    getlex Array
    newclass cS
    popscope
    initproperty S
    getscopeobject 0
    getlex Array
    pushscope
    getlex Array
    newclass cT
    popscope
    initproperty T
)" + reads + reads + reads +
                       R"(    returnvoid
.end
.body iinitS
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitT
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitS
    returnvoid
.end
.body cinitT
    returnvoid
.end
.body lengthT
    pushint 99
    returnvalue
.end
.body mlen locals=2
    getlocal_1
    getproperty length
    returnvalue
.end
)";
    const std::vector<std::string> round = {"1", "0", "99", "3", "0"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), round.begin(), round.end());
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, expected) << (optimize ? "optimizer on" : "optimizer off");
        if (optimize) {
            bool by_dispatch = false;
            for (const std::string& listing : rt_.op_listings)
                by_dispatch |= listing.find("CallMethod 0 disp") != std::string::npos &&
                               listing.find("GetProperty length") == std::string::npos &&
                               listing.find("ReturnValue") != std::string::npos;
            EXPECT_TRUE(by_dispatch) << "len reads length by dispatch index";
        }
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// Reads of script slots by name (the optimizer makes each a read of the
// script's globals and their slot, one op passed over) give each slot's value
// now, read after read: f reads the script's own slots w (id 1) and x (id 2)
// and another script's y on four rounds of a loop, storing new values into x
// and y after each round. y's script is set up by the first read of y, so
// that read's op first finds its script not yet initialized. The script
// globals read for the `trace` calls are read as the globals themselves.
TEST_F(InterpreterTest, ScriptSlotsReadByNameGiveEachRoundsValue) {
    const std::string text = R"(.ns public package ""
.mn trace qname public "trace"
.mn w qname public "w"
.mn x qname public "x"
.mn y qname public "y"
.mn f qname public "f"
.method sinit
.method s2init
.method mf
.script init=s2init
    trait slot y id=1
.end
.script init=sinit
    trait slot w id=1
    trait slot x id=2
    trait method f method=mf id=0
.end
.body s2init
    getlocal_0
    pushscope
    findpropstrict trace
    pushstring "y set up"
    callpropvoid trace 1
    findproperty y
    pushstring "y first"
    initproperty y
    returnvoid
.end
.body sinit max_stack=3
    getlocal_0
    pushscope
    findproperty w
    pushstring "w"
    initproperty w
    findproperty x
    pushint 10
    initproperty x
    findpropstrict f
    callpropvoid f 0
    returnvoid
.end
.body mf locals=2 max_stack=4
    getlocal_0
    pushscope
    pushint 0
    setlocal_1
next:
    label
    getlocal_1
    pushint 4
    ifge done
    findpropstrict trace
    getlex w
    getlex x
    add
    callpropvoid trace 1
    findpropstrict trace
    getlex y
    callpropvoid trace 1
    findproperty x
    getlocal_1
    pushint 100
    add
    setproperty x
    findproperty y
    getlocal_1
    pushstring "y"
    add
    setproperty y
    inclocal_i 1
    jump next
done:
    returnvoid
.end
)";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, (std::vector<std::string>{"w10", "y set up", "y first", "w100", "0y",
                                                             "w101", "1y", "w102", "2y"}))
            << "optimizer " << optimize;
        if (!optimize) continue;
        // (The reads this test is about.)
        auto f = std::find_if(rt_.op_listings.begin(), rt_.op_listings.end(),
                              [](const std::string& l) { return l.starts_with("method 2\n"); });
        ASSERT_NE(f, rt_.op_listings.end());
        for (const char* read :
             {"GetScriptGlobals script 1\n   4  GetSlot 0\n", "GetScriptGlobals script 1\n   6  GetSlot 1\n",
              "GetScriptGlobals script 0\n  11  GetSlot 0\n"})
            EXPECT_NE(f->find(read), std::string::npos) << read << " in\n" << *f;
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// One call site by dispatch index (`H.callM(x:A)` calls `x.m()`) sees
// receivers of four classes in an order that has its two kept vtables
// replaced, found again in the second place and in the first: A's `m`, the
// overrides of B and C, and D, which inherits B's. Then A, B and C in turn,
// so many times that the site is given up, and D and A after that. Each call
// must run the method of the receiver's own class. Last, an A whose `m` was
// read as a value first (which gives it a bound method) goes through the
// same site.
TEST_F(InterpreterTest, ACallSiteSeeingManyClassesRunsEachReceiversOwnMethod) {
    // Receivers in order, and what each call gives.
    std::vector<std::pair<const char*, const char*>> calls = {
        {"A", "1"}, {"B", "2"}, {"C", "3"}, {"A", "1"}, {"C", "3"}, {"B", "2"}, {"D", "2"},
        {"D", "2"}, {"A", "1"}, {"C", "3"}, {"D", "2"}, {"B", "2"}, {"B", "2"}, {"A", "1"},
    };
    for (int i = 0; i < 60; ++i) calls.insert(calls.end(), {{"A", "1"}, {"B", "2"}, {"C", "3"}});
    calls.insert(calls.end(), {{"D", "2"}, {"A", "1"}});
    std::string body;
    std::vector<std::string> expected;
    for (const auto& [cls, result] : calls) {
        body += std::string(R"(    findpropstrict trace
    findpropstrict H
    constructprop H 0
    findpropstrict )") +
                cls + R"(
    constructprop )" +
                cls + R"( 0
    callproperty callM 1
    callpropvoid trace 1
)";
        expected.emplace_back(result);
    }
    // A bound method read from an A, then the same object through the site.
    body += R"(    findpropstrict A
    constructprop A 0
    dup
    getproperty m
    pop
    setlocal_1
    findpropstrict trace
    findpropstrict H
    constructprop H 0
    getlocal_1
    callproperty callM 1
    callpropvoid trace 1
)";
    expected.emplace_back("1");
    std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn C qname public "C"
.mn D qname public "D"
.mn H qname public "H"
.mn m qname public "m"
.mn callM qname public "callM"
.mn trace qname public "trace"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method iinitC
.method cinitC
.method iinitD
.method cinitD
.method iinitH
.method cinitH
.method mA
.method mB
.method mC
.method callMH params=(A)
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait method m method=mA id=0
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
    itrait method m method=mB id=0 override
.end
.class cC name=C super=A iinit=iinitC cinit=cinitC
    itrait method m method=mC id=0 override
.end
.class cD name=D super=B iinit=iinitD cinit=cinitD
.end
.class cH name=H super=Object iinit=iinitH cinit=cinitH
    itrait method callM method=callMH id=0
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
    trait class C id=0 class=cC
    trait class D id=0 class=cD
    trait class H id=0 class=cH
.end
.body sinit locals=2 max_stack=6 max_scope=4
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cC
    popscope
    popscope
    initproperty C
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex B
    pushscope
    getlex B
    newclass cD
    popscope
    popscope
    popscope
    initproperty D
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cH
    popscope
    initproperty H
)" + body + R"(    returnvoid
.end
)";
    for (const char* c : {"A", "B", "C", "D", "H"})
        text += std::string(".body iinit") + c +
                "\n    getlocal_0\n    constructsuper 0\n    returnvoid\n.end\n" + ".body cinit" + c +
                "\n    returnvoid\n.end\n";
    text += R"(.body mA
    pushint 1
    returnvalue
.end
.body mB
    pushint 2
    returnvalue
.end
.body mC
    pushint 3
    returnvalue
.end
.body callMH locals=2
    getlocal_1
    callproperty m 0
    returnvalue
.end
)";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, expected) << "optimizer " << optimize;
        bool by_dispatch = false;
        for (const std::string& listing : rt_.op_listings)
            by_dispatch |= listing.find("CallMethod 0 disp") != std::string::npos &&
                           listing.find("ReturnValue") != std::string::npos &&
                           listing.find("Construct") == std::string::npos;
        EXPECT_EQ(by_dispatch, optimize);
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// A local returned as it is: with the optimizer `getlocal; returnvalue`
// runs as one op (`ReturnLocal`), in the loop's entry frame, in a frame set
// up in place (g called through one site in a loop, its frames over the
// caller's operands). Each must give the register's value of its own frame
// (a sort's comparator run without a frame: the library fixture
// sort_comparators); a return with a coercion
// coerces, and a return that a branch enters keeps the value the branch
// brought. Each row runs with the optimizer on and off, which must agree.
TEST_F(InterpreterTest, ALocalReturnedAsItIsIsItsFramesOwn) {
    const std::string g_more = ".method mg params=(int)\n";
    const std::string g_body =
        ".body mg locals=3\n    getlocal_1\n    pushint 10\n    multiply_i\n"
        "    setlocal_2\n    getlocal_2\n    returnvalue\n.end\n";
    const std::string calls_g =
        "pushint 0\nsetlocal 4\npushint 0\nsetlocal_1\nnext:\nlabel\ngetlocal_1\npushint 4\nifge done\n"
        "getlocal 4\nfindpropstrict g\ngetlocal_1\ncallproperty g 1\nadd\nsetlocal 4\ninclocal_i 1\n"
        "jump next\ndone:\ngetlocal 4\nreturnvalue";
    const std::string with_g = [&] {
        std::string t = program(calls_g, "", "", g_more) + g_body;
        t.replace(t.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=0\n");
        return t;
    }();
    const std::string boolean = ".mn Boolean qname public \"Boolean\"\n";
    struct ReturnCase {
        std::string text;
        std::vector<Value> args;
        const char* expected;
    };
    const ReturnCase cases[] = {
        {program("getlocal_2\nreturnvalue", "", "params=(int String Number)"),
         {Value::integer(1), Value::undefined(), Value::number(3.5)},
         "null"},
        {program("getlocal_3\nreturnvalue", "", "params=(int String Number)"),
         {Value::integer(1), Value::undefined(), Value::number(3.5)},
         "number 3.5"},
        // The declared type coerces the returned local.
        {program("getlocal_1\nreturnvalue", "", "params=(Number) return=int"), {Value::number(2.5)}, "int 2"},
        // The branch brings register 1's value to the return; the way past
        // it, register 3's.
        {program("getlocal_1\ngetlocal_2\niftrue ret\npop\ngetlocal_3\nret:\nreturnvalue", boolean,
                 "params=(int Boolean int)"),
         {Value::integer(7), Value::boolean(true), Value::integer(9)},
         "int 7"},
        {program("getlocal_1\ngetlocal_2\niftrue ret\npop\ngetlocal_3\nret:\nreturnvalue", boolean,
                 "params=(int Boolean int)"),
         {Value::integer(7), Value::boolean(false), Value::integer(9)},
         "int 9"},
        // 0 + 10 + 20 + 30.
        {with_g, {}, "int 60"},
    };
    for (const ReturnCase& c : cases) EXPECT_EQ(call(c.text, c.args), c.expected) << c.text;
}

// Methods whose bodies only read a slot of their receiver (`getlocal_0;
// getslot; returnvalue`), called through one site by dispatch index on
// receivers of two classes in turn: A's `m` reads slot v and B's override
// slot w, whose values change from round to round; C's override of `m`
// computes its result, next to A's at a second site; A's `n`, a slot read
// coerced to int on return; A's `m` with its result dropped (the value
// below it must be what the caller returns); and A's `q(x:A)`, a slot read
// whose argument is coerced, given an A and a string (TypeError 1034, which
// the caller catches). Four rounds: the first calls
// verify, the later ones take the sites' ways, and every call must give the
// slot's value of its own receiver at that moment.
TEST_F(InterpreterTest, SlotReadingMethodsThroughOneSiteGiveEachReceiversSlotNow) {
    struct Round {
        const char* a_v;  // pushes A's slot v
        const char* b_w;  // pushes B's slot w
        std::vector<std::string> traced;
    };
    const Round rounds[] = {
        {"pushint 1", "pushdouble 10.5", {"1", "10.5", "1", "10.5", "c", "1", "1", "9", "1", "1034"}},
        {"pushstring \"s\"", "pushdouble 20.5", {"s", "20.5", "s", "20.5", "c", "s", "0", "9", "s", "1034"}},
        {"pushdouble 2.5", "pushint 30", {"2.5", "30", "2.5", "30", "c", "2.5", "2", "9", "2.5", "1034"}},
        {"pushnull", "pushdouble -4", {"null", "-4", "null", "-4", "c", "null", "0", "9", "null", "1034"}},
    };
    std::string body;
    std::vector<std::string> expected;
    const auto traced = [](const char* method, int local) {
        return std::string("    findpropstrict trace\n    getlocal 5\n    getlocal ") +
               std::to_string(local) + "\n    callproperty " + method + " 1\n    callpropvoid trace 1\n";
    };
    for (const Round& r : rounds) {
        body += std::string("    getlocal_1\n    ") + r.a_v + "\n    setproperty v\n    getlocal_2\n    " +
                r.b_w + "\n    setproperty w\n";
        body += traced("callM", 1) + traced("callM", 2) + traced("callM", 1) + traced("callM", 2) +
                traced("callM2", 3) + traced("callM2", 1) + traced("callN", 1) + traced("dropM", 1);
        for (const char* arg : {"getlocal_1", "pushstring \"s\""})
            body += std::string("    findpropstrict trace\n    getlocal 5\n    getlocal_1\n    ") + arg +
                    "\n    callproperty callQ 2\n    callpropvoid trace 1\n";
        expected.insert(expected.end(), r.traced.begin(), r.traced.end());
    }
    std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn int qname public "int"
.mn A qname public "A"
.mn B qname public "B"
.mn C qname public "C"
.mn H qname public "H"
.mn m qname public "m"
.mn n qname public "n"
.mn v qname public "v"
.mn w qname public "w"
.mn callM qname public "callM"
.mn callM2 qname public "callM2"
.mn callN qname public "callN"
.mn dropM qname public "dropM"
.mn q qname public "q"
.mn callQ qname public "callQ"
.mn errorID qname public "errorID"
.mn trace qname public "trace"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method iinitC
.method cinitC
.method iinitH
.method cinitH
.method mA
.method nA return=int
.method mB
.method mC
.method callMH params=(A)
.method callM2H params=(A)
.method callNH params=(A)
.method dropMH params=(A)
.method qA params=(A)
.method callQH params=(A #0)
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait slot v id=1
    itrait slot w id=2
    itrait method m method=mA id=0
    itrait method n method=nA id=0
    itrait method q method=qA id=0
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
    itrait method m method=mB id=0 override
.end
.class cC name=C super=A iinit=iinitC cinit=cinitC
    itrait method m method=mC id=0 override
.end
.class cH name=H super=Object iinit=iinitH cinit=cinitH
    itrait method callM method=callMH id=0
    itrait method callM2 method=callM2H id=0
    itrait method callN method=callNH id=0
    itrait method dropM method=dropMH id=0
    itrait method callQ method=callQH id=0
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
    trait class C id=0 class=cC
    trait class H id=0 class=cH
.end
.body sinit locals=6 max_stack=6 max_scope=4
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cC
    popscope
    popscope
    initproperty C
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cH
    popscope
    initproperty H
    findpropstrict A
    constructprop A 0
    setlocal_1
    findpropstrict B
    constructprop B 0
    setlocal_2
    findpropstrict C
    constructprop C 0
    setlocal_3
    findpropstrict H
    constructprop H 0
    setlocal 5
)" + body + R"(    returnvoid
.end
)";
    for (const char* c : {"A", "B", "C", "H"})
        text += std::string(".body iinit") + c +
                "\n    getlocal_0\n    constructsuper 0\n    returnvoid\n.end\n" + ".body cinit" + c +
                "\n    returnvoid\n.end\n";
    text += R"(.body mA
    getlocal_0
    getslot 1
    returnvalue
.end
.body nA
    getlocal_0
    getslot 1
    returnvalue
.end
.body mB
    getlocal_0
    getslot 2
    returnvalue
.end
.body mC
    pushstring "c"
    returnvalue
.end
.body callMH locals=2
    getlocal_1
    callproperty m 0
    returnvalue
.end
.body callM2H locals=2
    getlocal_1
    callproperty m 0
    returnvalue
.end
.body callNH locals=2
    getlocal_1
    callproperty n 0
    returnvalue
.end
.body dropMH locals=2 max_stack=2
    pushint 9
    getlocal_1
    callpropvoid m 0
    returnvalue
.end
.body qA locals=2
    getlocal_0
    getslot 1
    returnvalue
.end
.body callQH locals=3 max_stack=3
start:
    getlocal_1
    getlocal_2
    callproperty q 1
    returnvalue
end:
handler:
    getproperty errorID
    returnvalue
    .try start end handler
.end
)";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, expected) << "optimizer " << optimize;
        // The slot readers' bodies are a slot read of the receiver and its
        // return; with the optimizer the calls go by dispatch index.
        bool slot_read = false, by_dispatch = false;
        for (const std::string& listing : rt_.op_listings) {
            slot_read |= listing.find("   0  GetLocalSlot 0 1\n   1  ReturnValue\n") != std::string::npos;
            by_dispatch |= listing.find("CallMethod 0 disp") != std::string::npos;
        }
        EXPECT_TRUE(slot_read) << "optimizer " << optimize;
        EXPECT_EQ(by_dispatch, optimize);
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// A method whose body only reads a slot of its receiver keeps what its
// call would meet with a frame. g(n) calls g(n + 1) until a call fails; its
// handler then calls s, which reads the script's slot x, and returns n.
// Started `below` calls under the depth limit, g(below) is the last to run
// and its handler's call of s is past the limit too, so that g(below - 1)
// returns. The runs after the first take the site's way for s. (g(1) first
// calls h twice, whose frame of 200 registers stays taken above it, so that
// the frames above g(1) all have room on the value stack: the depth alone
// stops the calls.)
TEST_F(InterpreterTest, ASlotReadingMethodPastTheDepthLimitIsTheOverflow) {
    std::string text =
        ".ns public package \"\"\n.mn g qname public \"g\"\n.mn s qname public \"s\"\n"
        ".mn h qname public \"h\"\n.mn x qname public \"x\"\n.mn int qname public \"int\"\n"
        ".method sinit\n.method mg params=(int)\n.method ms\n.method mh\n"
        ".script init=sinit\n    trait method g method=mg id=0\n    trait method s method=ms id=0\n"
        "    trait method h method=mh id=0\n    trait slot x id=1\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body ms\n    getlocal_0\n    getslot 1\n    returnvalue\n.end\n"
        ".body mh locals=200\n    pushint 0\n    returnvalue\n.end\n"
        ".body mg\n    getlocal_0\n    pushscope\n    getlocal_1\n    pushbyte 1\n    ifne start\n"
        "    findpropstrict h\n    callproperty h 0\n    pop\n    findpropstrict h\n    callproperty h 0\n"
        "    pop\nstart:\n    findpropstrict g\n    getlocal_1\n"
        "    increment_i\n    callproperty g 1\n    returnvalue\nend:\nhandler:\n    getlocal_0\n    "
        "pushscope\n"
        "    findpropstrict s\n"
        "    callproperty s 0\n    pop\n    getlocal_1\n    returnvalue\n    .try start end handler\n.end\n";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.run([&](Activation& act) {
            auto script = Runtime::load_program(act, text);
            ASSERT_TRUE(script) << script.error();
            Avm2& avm2 = act.avm2();
            auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                             common::AvmString(act.strings().intern_static("g")));
            const uint32_t depth = avm2.call_depth;
            const uintptr_t base = avm2.native_stack_base;
            for (uint32_t below : {20u, 20u, 20u, 20u, 7u, 7u}) {
                avm2.call_depth = Avm2::MAX_CALL_DEPTH - below;
                avm2.native_stack_base = 0;
                const uint32_t used = avm2.stack.used();
                const Value first = Value::integer(1);
                auto r = call_property(act, Value::object(*script), name, std::span<const Value>(&first, 1));
                avm2.call_depth = depth;
                avm2.native_stack_base = base;
                ASSERT_TRUE(r) << describe_error(act, r.error());
                EXPECT_EQ(describe(*r), "int " + std::to_string(below - 1)) << "optimizer " << optimize;
                EXPECT_EQ(avm2.stack.used(), used) << "optimizer " << optimize;
            }
        });
    }
    rt_.set_optimizer(true);
}

// A call of a method whose body only reads a slot of its receiver counts
// its entry's tick, and a time-out there is the caller's, as with a frame:
// f calls s (a read of the script's slot x) six times in a loop under a
// handler, tracing the count after each call. With the clock's read falling
// on each tick in turn, f must trace and return what it does without the
// optimizer (calls by name, each a nested frame, with the same ticks).
TEST_F(InterpreterTest, ASlotReadingMethodsCallCountsItsEntryTick) {
    const std::string text =
        ".ns public package \"\"\n.mn f qname public \"f\"\n.mn s qname public \"s\"\n"
        ".mn x qname public \"x\"\n.mn trace qname public \"trace\"\n"
        ".mn errorID qname public \"errorID\"\n.method sinit\n.method mf\n.method ms\n"
        ".script init=sinit\n    trait method f method=mf id=0\n    trait method s method=ms id=0\n"
        "    trait slot x id=1\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body ms\n    getlocal_0\n    getslot 1\n    returnvalue\n.end\n"
        ".body mf locals=2\n    getlocal_0\n    pushscope\n    pushint 0\n    setlocal_1\nstart:\nnext:\n"
        "    label\n    getlocal_1\n    pushint 6\n    ifge done\n    findpropstrict s\n    callproperty s "
        "0\n"
        "    pop\n    inclocal_i 1\n    findpropstrict trace\n    getlocal_1\n    callpropvoid trace 1\n"
        "    jump next\ndone:\n    pushint 0\n    returnvalue\nend:\nhandler:\n    getproperty errorID\n"
        "    returnvalue\n    .try start end handler\n.end\n";
    // Two runs on time, so that the later calls take the site's way.
    TickRuns runs = runs_by_ticks_left(text, 24, 2);
    expect_runs_alike(runs);
    // The clock's read falls on f's entry, inside f's loop, and past it.
    EXPECT_EQ(runs[false].front().first, "error flash.errors.ScriptTimeoutError 1502");
    EXPECT_EQ(runs[false][8].first, "int 1502");
    EXPECT_EQ(runs[false].back().first, "int 0");
    rt_.set_optimizer(true);
}

TEST_F(InterpreterTest, MethodFramesSetUpOverTheCallersOperandsLeaveItsValuesAlone) {
    // Each round calls methods of C from the script's body with a value of
    // its own pushed below the receiver, which must survive the call:
    // - `keep` overwrites its parameters' registers (34 + 300);
    // - `deep` recurses 30 times (465) in frames of 52 slots that start 13
    //   slots into their caller's (past its room, and so deep that the
    //   returns give back what stays taken above their callers); each level
    //   calls, before and after its call, a method with an `arguments` object
    //   (whose frame is taken at the top of the value stack) over values of
    //   its own;
    // - `typed(a:int, b:String = "d")` has its argument coerced and its
    //   default filled, once from an object whose `valueOf` runs while the
    //   frame is being set up;
    // - too many arguments are the caller's ArgumentError, and `boom` throws
    //   its parameter after changing it: both are caught by the body, whose
    //   register 1 (77) must be unchanged.
    std::string round = R"(    findpropstrict trace
    pushint 1000
    findpropstrict C
    constructprop C 0
    pushint 3
    pushint 4
    callproperty keep 2
    add_i
    callpropvoid trace 1
    findpropstrict trace
    pushint 9
    findpropstrict C
    constructprop C 0
    pushint 30
    callproperty deep 1
    add_i
    callpropvoid trace 1
    findpropstrict trace
    pushstring "<"
    findpropstrict C
    constructprop C 0
    pushdouble 2.5
    callproperty typed 1
    add
    callpropvoid trace 1
    findpropstrict trace
    pushstring "<"
    findpropstrict C
    constructprop C 0
    findpropstrict V
    constructprop V 0
    pushstring "e"
    callproperty typed 2
    add
    callpropvoid trace 1
start1:
    findpropstrict C
    constructprop C 0
    pushint 1
    pushstring "x"
    pushint 2
    callproperty typed 3
    pop
end1:
    jump after1
handler1:
    getlocal_0
    pushscope
    getproperty errorID
    getlocal_1
    add
    setlocal_2
    findpropstrict trace
    getlocal_2
    callpropvoid trace 1
after1:
start2:
    findpropstrict C
    constructprop C 0
    pushint 30
    callproperty boom 1
    pop
end2:
    jump after2
handler2:
    getlocal_0
    pushscope
    getlocal_1
    add
    setlocal_2
    findpropstrict trace
    getlocal_2
    callpropvoid trace 1
after2:
)";
    std::string rounds, handlers;
    for (int i = 0; i < 3; ++i) {
        std::string r = round;
        for (const char* label :
             {"start1", "end1", "handler1", "after1", "start2", "end2", "handler2", "after2"})
            for (size_t at = r.find(label); at != std::string::npos; at = r.find(label, at + 1))
                r.insert(at + std::strlen(label), "_" + std::to_string(i));
        rounds += r;
        for (int t = 1; t <= 2; ++t) {
            const std::string n = std::to_string(t) + "_" + std::to_string(i);
            handlers += "    .try start" + n + " end" + n + " handler" + n + "\n";
        }
    }
    std::string text = R"(.ns public package ""
.string dflt "d"
.mn Object qname public "Object"
.mn C qname public "C"
.mn V qname public "V"
.mn keep qname public "keep"
.mn deep qname public "deep"
.mn typed qname public "typed"
.mn boom qname public "boom"
.mn side qname public "side"
.mn valueOf qname public "valueOf"
.mn errorID qname public "errorID"
.mn trace qname public "trace"
.mn int qname public "int"
.mn String qname public "String"
.method sinit
.method iinitC
.method cinitC
.method iinitV
.method cinitV
.method keepC params=(int int)
.method deepC params=(int)
.method typedC params=(int String) defaults=(string:dflt)
.method boomC params=(int)
.method valueOfV
.method sideC params=(#0) flags=0x01
.class cC name=C super=Object iinit=iinitC cinit=cinitC
    itrait method keep method=keepC id=0
    itrait method deep method=deepC id=0
    itrait method typed method=typedC id=0
    itrait method boom method=boomC id=0
    itrait method side method=sideC id=0
.end
.class cV name=V super=Object iinit=iinitV cinit=cinitV
    itrait method valueOf method=valueOfV id=0
.end
.script init=sinit
    trait class C id=0 class=cC
    trait class V id=0 class=cV
.end
.body sinit max_stack=8 max_scope=3 locals=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cC
    popscope
    initproperty C
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cV
    popscope
    initproperty V
    pushint 77
    setlocal_1
)" + rounds;
    text += R"(    findpropstrict trace
    getlocal_1
    callpropvoid trace 1
    returnvoid
.end
.body iinitC
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitV
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitC
    returnvoid
.end
.body cinitV
    returnvoid
.end
.body keepC locals=3 max_stack=4
    getlocal_1
    getlocal_2
    pushint 100
    setlocal_1
    pushint 200
    setlocal_2
    swap
    pushint 10
    multiply_i
    add_i
    getlocal_1
    add_i
    getlocal_2
    add_i
    returnvalue
.end
.body deepC locals=12 max_stack=40
    getlocal_1
    pushbyte 0
    ifne more
    pushbyte 0
    returnvalue
more:
    getlocal_1
    getlocal_0
    getlocal_1
    callproperty side 1
    pop
    getlocal_0
    getlocal_1
    decrement_i
    callproperty deep 1
    getlocal_0
    pushbyte 0
    callproperty side 1
    add_i
    add_i
    returnvalue
.end
.body typedC locals=3 max_stack=2
    getlocal_1
    pushstring "|"
    add
    getlocal_2
    add
    returnvalue
.end
.body boomC locals=2 max_stack=2
    pushint 5
    getlocal_1
    add_i
    setlocal_1
    getlocal_1
    throw
.end
.body sideC locals=3 max_stack=1
    getlocal_1
    returnvalue
.end
.body valueOfV locals=1 max_stack=1
    pushint 7
    returnvalue
.end
)";
    text.insert(text.find(".end\n.body iinitC"), handlers);
    const std::vector<std::string> round_lines = {"1334", "474", "<2|d", "<7|e", "1140", "112"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), round_lines.begin(), round_lines.end());
    expected.push_back("77");
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.op_listings.clear();
        rt_.keep_op_listings = true;
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, expected) << (optimize ? "optimizer on" : "optimizer off");
        if (optimize) {
            // The calls are by dispatch index, which set their frames up in place.
            std::string all;
            for (const std::string& listing : rt_.op_listings) all += listing;
            for (const char* call : {"CallMethod 2 disp", "CallMethod 1 disp", "CallMethod 3 disp"})
                EXPECT_NE(all.find(call), std::string::npos) << call;
        }
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// Script method g (method 2) calls f three ways: the script's own f, then
// under a with scope whose object has an f of its own, then from a closure
// (method 4) made under that scope.
constexpr const char* WITH_SCOPES_OVER_A_SCRIPT_NAME = R"(.ns public package ""
.mn trace qname public "trace"
.mn f qname public "f"
.mn g qname public "g"
.method sinit
.method mf
.method mg
.method mwith
.method mclosure
.script init=sinit
    trait method f method=mf id=0
    trait method g method=mg id=0
.end
.body sinit max_stack=2 max_scope=1
    getlocal_0
    pushscope
    findpropstrict g
    callpropvoid g 0
    returnvoid
.end
.body mf
    pushstring "script f"
    returnvalue
.end
.body mwith
    pushstring "with f"
    returnvalue
.end
.body mg max_stack=4 locals=2 max_scope=2
    getlocal_0
    pushscope
    findpropstrict trace
    findpropstrict f
    callproperty f 0
    callpropvoid trace 1
    pushstring "f"
    newfunction mwith
    newobject 1
    pushwith
    findpropstrict trace
    findpropstrict f
    callproperty f 0
    callpropvoid trace 1
    newfunction mclosure
    setlocal_1
    popscope
    findpropstrict trace
    getlocal_1
    pushnull
    call 0
    callpropvoid trace 1
    returnvoid
.end
.body mclosure max_stack=2
    findpropstrict f
    callproperty f 0
    returnvalue
.end
)";

// A has a slot v, a getter g, a setter s (which sets v) and a method read
// (method 9) using all three through register 0; B overrides g and s.
constexpr const char* OVERRIDES_THROUGH_A_BASE_CLASS_SITE = R"(.ns public package ""
.mn trace qname public "trace"
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn g qname public "g"
.mn s qname public "s"
.mn v qname public "v"
.mn w qname public "w"
.mn read qname public "read"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method getA
.method getB
.method setA params=(#0)
.method setB params=(#0)
.method readA
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait slot v id=0
    itrait getter g method=getA
    itrait setter s method=setA
    itrait method read method=readA
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
    itrait slot w id=0
    itrait getter g method=getB override
    itrait setter s method=setB override
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
.end
.body sinit max_stack=4 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
    findpropstrict trace
    findpropstrict A
    constructprop A 0
    callproperty read 0
    callpropvoid trace 1
    findpropstrict trace
    findpropstrict B
    constructprop B 0
    callproperty read 0
    callpropvoid trace 1
    findpropstrict trace
    findpropstrict B
    constructprop B 0
    coerce A
    getproperty g
    callpropvoid trace 1
    returnvoid
.end
.body iinitA
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitB
    getlocal_0
    constructsuper 0
    getlocal_0
    pushstring "w"
    setproperty w
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body cinitB
    returnvoid
.end
.body getA
    pushstring "A.g/"
    returnvalue
.end
.body getB
    pushstring "B.g/"
    returnvalue
.end
.body setA locals=2 max_stack=2
    getlocal_0
    pushstring "A.s"
    setproperty v
    returnvoid
.end
.body setB locals=2 max_stack=2
    getlocal_0
    pushstring "B.s"
    setproperty v
    returnvoid
.end
.body readA max_stack=3
    getlocal_0
    pushstring "set"
    setproperty s
    getlocal_0
    getproperty g
    getlocal_0
    getproperty v
    add
    returnvalue
.end
)";

// Only B (a subclass of A) and the script define g. Methods of A look g up
// past their receiver: m (method 9) calls it, lex (10) reads it with getlex
// and calls what it read, and mk (11) and mk2 (16) make closures (12 and 17)
// that look it up past the receiver they captured; mk's closure is first
// called as made from an A, mk2's as made from a B; mk3 and mk4 make one
// closure (20), first with the A's scope, then with a B's scope above it,
// where the closure's chain is one entry longer; mk5 and mk6 likewise make
// closure 23, which looks g up past its own receiver (a B each time it is
// called) and the captured A; slot (24) reads the script's slot sv with
// getslot on what it looked sv up in. F is final, and its m
// (13) looks g up past its receiver too. viaObject (14), a script method,
// looks g up past its receiver and an object (not a with scope) whose own g
// is a dynamic property, which a plain scope never answers.
constexpr const char* NAMES_A_PASSED_OVER_ENTRY_COULD_HOLD = R"(.ns public package ""
.mn trace qname public "trace"
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn F qname public "F"
.mn g qname public "g"
.mn m qname public "m"
.mn lex qname public "lex"
.mn mk qname public "mk"
.mn mk2 qname public "mk2"
.mn mk3 qname public "mk3"
.mn mk4 qname public "mk4"
.mn mk5 qname public "mk5"
.mn mk6 qname public "mk6"
.mn slot qname public "slot"
.mn sv qname public "sv"
.mn viaObject qname public "viaObject"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method iinitF
.method cinitF
.method scriptG
.method bG
.method mA
.method lexA
.method mkA
.method closure
.method mF
.method viaObject
.method objG
.method mk2A
.method closure2
.method mk3A
.method mk4A
.method closure3
.method mk5A
.method mk6A
.method closure4
.method slotA
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait method m method=mA
    itrait method lex method=lexA
    itrait method mk method=mkA
    itrait method mk2 method=mk2A
    itrait method mk3 method=mk3A
    itrait method mk4 method=mk4A
    itrait method mk5 method=mk5A
    itrait method mk6 method=mk6A
    itrait method slot method=slotA
.end
.class cB name=B super=A iinit=iinitB cinit=cinitB
    itrait method g method=bG
.end
.class cF name=F super=Object iinit=iinitF cinit=cinitF final
    itrait method m method=mF
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
    trait class F id=0 class=cF
    trait method g method=scriptG id=0
    trait method viaObject method=viaObject id=0
    trait slot sv id=4
.end
.body sinit max_stack=4 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex A
    pushscope
    getlex A
    newclass cB
    popscope
    popscope
    initproperty B
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cF
    popscope
    initproperty F
    getscopeobject 0
    pushstring "script slot"
    initproperty sv
@CALLS@    findpropstrict trace
    findpropstrict viaObject
    callproperty viaObject 0
    callpropvoid trace 1
    returnvoid
.end
.body iinitA
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitB
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitF
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body cinitB
    returnvoid
.end
.body cinitF
    returnvoid
.end
.body scriptG
    pushstring "script g"
    returnvalue
.end
.body bG
    pushstring "B.g"
    returnvalue
.end
.body mA
    getlocal_0
    pushscope
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body lexA
    getlocal_0
    pushscope
    getlex g
    pushnull
    call 0
    returnvalue
.end
.body mkA
    getlocal_0
    pushscope
    newfunction closure
    returnvalue
.end
.body closure
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body mk2A
    getlocal_0
    pushscope
    newfunction closure2
    returnvalue
.end
.body closure2
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body mF
    getlocal_0
    pushscope
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body viaObject
    getlocal_0
    pushscope
    pushstring "g"
    newfunction objG
    newobject 1
    pushscope
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body objG
    pushstring "object g"
    returnvalue
.end
.body mk3A
    getlocal_0
    pushscope
    newfunction closure3
    returnvalue
.end
.body mk4A
    getlocal_0
    pushscope
    findpropstrict B
    constructprop B 0
    pushscope
    newfunction closure3
    returnvalue
.end
.body closure3
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body mk5A
    getlocal_0
    pushscope
    newfunction closure4
    returnvalue
.end
.body mk6A
    getlocal_0
    pushscope
    newobject 0
    pushscope
    newfunction closure4
    returnvalue
.end
.body closure4
    getlocal_0
    pushscope
    findpropstrict g
    callproperty g 0
    returnvalue
.end
.body slotA
    getlocal_0
    pushscope
    findpropstrict sv
    getslot 4
    returnvalue
.end
)";

// The calls the script initializer of NAMES_A_PASSED_OVER_ENTRY_COULD_HOLD
// makes (trace(new A().m()), and so on), then the trace of viaObject().
std::string names_a_passed_over_entry_could_hold() {
    std::string calls;
    for (const auto& [cls, call] : std::initializer_list<std::pair<const char*, const char*>>{
             {"A", "callproperty m 0"},
             {"B", "callproperty m 0"},
             {"A", "callproperty lex 0"},
             {"B", "callproperty lex 0"},
             {"A", "callproperty mk 0\n    pushnull\n    call 0"},
             {"B", "callproperty mk 0\n    pushnull\n    call 0"},
             {"B", "callproperty mk2 0\n    pushnull\n    call 0"},
             {"A", "callproperty mk2 0\n    pushnull\n    call 0"},
             {"A", "callproperty mk3 0\n    pushnull\n    call 0"},
             {"A", "callproperty mk4 0\n    pushnull\n    call 0"},
             {"A", "callproperty mk5 0\n    findpropstrict B\n    constructprop B 0\n    call 0"},
             {"A", "callproperty mk6 0\n    findpropstrict B\n    constructprop B 0\n    call 0"},
             {"B", "callproperty slot 0"},
             {"F", "callproperty m 0"}})
        calls += std::string("    findpropstrict trace\n    findpropstrict ") + cls + "\n    constructprop " +
                 cls + " 0\n    " + call + "\n    callpropvoid trace 1\n";
    std::string text = NAMES_A_PASSED_OVER_ENTRY_COULD_HOLD;
    text.replace(text.find("@CALLS@"), 7, calls);
    return text;
}

// A name lookup or a property access bound while verifying must find what
// the run-time lookup finds, and one that cannot be bound stays a lookup. A
// with scope holding the name as a dynamic property, in the running frame or
// among a closure's captured scopes, hides the script's own definition of it
// (f: the script's, then the with object's, then the closure's); a getter,
// setter or slot reached through a receiver typed as the base class is the
// receiver's own class's (A's read on an A and on a B, then B's getter read
// through a site typed A); a name looked up past a scope entry whose class
// is not final is the entry's when it is an instance of a subclass that has
// the name, in the running frame and among a closure's captured scopes,
// whichever the first call found. Both modes give the same trace lines; with
// the optimizer the listings hold the bound forms beside the lookups kept.
TEST_F(InterpreterTest, BoundNamesAndCallsFindWhatTheRunTimeLookupFinds) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> traced;
        // Method index, and what its optimized listing holds.
        std::vector<std::pair<uint32_t, const char*>> listed;
    };
    const Case cases[] = {
        {"with scopes over a name the script defines",
         WITH_SCOPES_OVER_A_SCRIPT_NAME,
         {"script f", "with f", "with f"},
         {{2, "GetScriptGlobals script 0\n   3  CallMethod 0 disp 0 push"},
          {2, "PushWith\n   9  FindPropStrict trace\n  10  FindPropStrict f\n  11  CallProperty 0 f"},
          {4, "FindPropStrict f\n   1  CallProperty 0 f"}}},
        {"a getter, a setter and a slot through a receiver typed as the base class",
         OVERRIDES_THROUGH_A_BASE_CLASS_SITE,
         {"A.g/A.s", "B.g/B.s", "B.g/"},
         {{9, "CallMethod 1 disp 1\n"},
          {9, "CallMethod 0 disp 0 push\n"},
          {9, "GetLocalSlot 0 0"},
          {0, "Coerce A\n  37  CallMethod 0 disp 0 push"}}},
        {"a name past a scope entry that could hold it",
         names_a_passed_over_entry_could_hold(),
         {"script g", "B.g", "script g", "B.g", "script g", "B.g", "B.g", "script g", "script g", "B.g",
          "B.g", "B.g", "script slot", "script g", "script g"},
         {{9, "FindPropGuarded g script 0 unless this A\n"},
          {9, "CallProperty 0 g"},
          {10, "FindPropGuarded g script 0 unless this A\n"},
          {12, "FindPropGuarded g script 0 unless outer 3 A\n"},
          {17, "FindPropGuarded g outer 3 if B\n"},
          {13, "GetScriptGlobals script 0\n   1  CallMethod 0 disp 0 push"},
          {14, "FindPropGuarded g script 0 unless scope 1 Object\n"},
          {24, "FindPropGuarded sv script 0 unless this A\n   1  GetSlot 3\n"}}},
    };
    for (const Case& c : cases) {
        for (bool optimize : {false, true}) {
            rt_.set_optimizer(optimize);
            rt_.trace_lines.clear();
            rt_.op_listings.clear();
            rt_.keep_op_listings = true;
            auto r = rt_.run_program(c.text);
            ASSERT_TRUE(r) << c.what << ": " << r.error();
            EXPECT_EQ(rt_.trace_lines, c.traced) << c.what << (optimize ? "" : " (optimizer off)");
            if (!optimize) continue;
            for (const auto& [method, ops] : c.listed) {
                const std::string head = "method " + std::to_string(method) + "\n";
                auto listing = std::find_if(rt_.op_listings.begin(), rt_.op_listings.end(),
                                            [&](const std::string& l) { return l.starts_with(head); });
                ASSERT_NE(listing, rt_.op_listings.end()) << c.what << ": no " << head;
                EXPECT_NE(listing->find(ops), std::string::npos) << c.what << ":\n" << *listing;
            }
        }
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

// Method calls one after another from one frame, each of whose registers
// past its parameters must read undefined whatever the call before it at the
// same depth left there: `a.keep(x)` gives what its register 2 held on entry
// and leaves x in it; `b.wide()` gives the types of its registers 1 to 4; and
// `a.tree(n)`, recursing twice at every level, counts the levels whose
// register 2 read undefined on entry. A recursion of 20 levels of 27 slots
// between them leaves more slots behind than the value stack keeps for a frame's next
// calls, and the stack is as it was after the run.
TEST_F(InterpreterTest, RegistersPastTheParametersReadUndefinedOnEveryCall) {
    auto trace_call = [](const char* obj, const std::string& call) {
        return std::string("    findpropstrict trace\n    findpropstrict ") + obj + "\n    constructprop " +
               obj + " 0\n" + call + "\n    callpropvoid trace 1\n";
    };
    std::string calls;
    for (int round = 0; round < 2; ++round)
        calls += trace_call("A", "    pushint 5\n    callproperty keep 1") +
                 trace_call("A", "    pushint 7\n    callproperty keep 1") +
                 trace_call("B", "    callproperty wide 0") +
                 trace_call("A", "    pushint 20\n    callproperty deep 1") +
                 trace_call("A", "    pushint 6\n    callproperty tree 1");
    const std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn A qname public "A"
.mn B qname public "B"
.mn keep qname public "keep"
.mn wide qname public "wide"
.mn deep qname public "deep"
.mn tree qname public "tree"
.mn trace qname public "trace"
.mn int qname public "int"
.method sinit
.method iinitA
.method cinitA
.method iinitB
.method cinitB
.method keepA params=(#0)
.method deepA params=(int)
.method treeA params=(int)
.method wideB
.class cA name=A super=Object iinit=iinitA cinit=cinitA
    itrait method keep method=keepA id=0
    itrait method deep method=deepA id=0
    itrait method tree method=treeA id=0
.end
.class cB name=B super=Object iinit=iinitB cinit=cinitB
    itrait method wide method=wideB id=0
.end
.script init=sinit
    trait class A id=0 class=cA
    trait class B id=0 class=cB
.end
.body sinit max_stack=5 max_scope=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cA
    popscope
    initproperty A
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cB
    popscope
    initproperty B
)" + calls + R"(    returnvoid
.end
.body iinitA
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body iinitB
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitA
    returnvoid
.end
.body cinitB
    returnvoid
.end
.body keepA locals=3
    getlocal_2
    getlocal_1
    setlocal_2
    returnvalue
.end
.body wideB locals=5 max_stack=2
    getlocal_1
    typeof
    getlocal_2
    typeof
    add
    getlocal_3
    typeof
    add
    getlocal 4
    typeof
    add
    returnvalue
.end
.body deepA locals=3 max_stack=24
    getlocal_1
    setlocal_2
    getlocal_1
    pushbyte 0
    ifngt done
    getlocal_0
    getlocal_1
    decrement_i
    callproperty deep 1
    returnvalue
done:
    pushbyte 0
    returnvalue
.end
.body treeA locals=3 max_stack=4
    getlocal_2
    typeof
    pushstring "undefined"
    equals
    convert_i
    getlocal_1
    setlocal_2
    getlocal_1
    pushbyte 0
    ifngt done
    getlocal_0
    getlocal_1
    decrement_i
    callproperty tree 1
    add_i
    getlocal_0
    getlocal_1
    decrement_i
    callproperty tree 1
    add_i
done:
    returnvalue
.end
)";
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        rt_.keep_op_listings = true;
        rt_.op_listings.clear();
        const uint32_t used = rt_.run([&](Activation& act) { return act.avm2().stack.used(); });
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        // tree(6) makes 2^7 - 1 calls.
        const std::vector<std::string> once = {"undefined", "undefined",
                                               "undefinedundefinedundefinedundefined", "0", "127"};
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(rt_.trace_lines, twice) << "optimizer " << optimize;
        EXPECT_EQ(rt_.run([&](Activation& act) { return act.avm2().stack.used(); }), used);
        ASSERT_FALSE(rt_.op_listings.empty());
        EXPECT_EQ(rt_.op_listings[0].find("CallMethod 1 disp") != std::string::npos, optimize);
    }
    rt_.keep_op_listings = false;
    rt_.set_optimizer(true);
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// A value of each kind, made by the op just before the call or pushed as a
// constant, goes through calls whose frames are set up in place (g's second
// and third calls, once the first verified it) as it is: its kind and all of
// its payload, and the receiver likewise.
TEST_F(InterpreterTest, ValuesOfEveryKindGoThroughCallsSetUpInPlaceAsTheyAre) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"pushundefined", "undefined"},
        {"pushnull", "null"},
        {"pushtrue", "true"},
        {"pushfalse", "false"},
        {"pushint -2147483648", "int -2147483648"},
        {"pushint 40\n    pushint 2\n    add_i", "int 42"},
        {"pushdouble -0", "number -0"},
        {"pushdouble 0\n    pushdouble 0\n    divide", "number NaN"},
        {"pushdouble 0.25\n    pushdouble 0.5\n    add", "number 0.75"},
        {"pushstring \"s\"\n    pushstring \"t\"\n    add", "string st"},
        {"pushstring \"k\"\n    pushint 42\n    newobject 1", "object"},
    };
    auto text = [](const std::string& body) {
        return ".ns public package \"\"\n.mn f qname public \"f\"\n.mn g qname public \"g\"\n"
               ".mn h qname public \"h\"\n.mn k qname public \"k\"\n"
               ".method sinit\n.method mf\n.method mg params=(#0)\n.method mh\n"
               ".script init=sinit\n    trait method f method=mf id=0\n    trait method g method=mg id=0\n"
               "    trait method h method=mh id=0\n.end\n"
               ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
               ".body mg\n    getlocal_1\n    returnvalue\n.end\n"
               ".body mh\n    getlocal_0\n    returnvalue\n.end\n"
               ".body mf\n    getlocal_0\n    pushscope\n" +
               body + "\n.end\n";
    };
    for (const auto& [push, expected] : cases) {
        const std::string thrice = "    findpropstrict g\n    findpropstrict g\n    findpropstrict g\n    " +
                                   push +
                                   "\n    callproperty g 1\n    callproperty g 1\n    callproperty g 1\n";
        EXPECT_EQ(call(text(thrice + "    returnvalue")), expected) << push;
        if (std::string(expected) == "object") {
            EXPECT_EQ(call(text(thrice + "    getproperty k\n    returnvalue")), "int 42");
        }
    }
    // h gives its receiver, the global object f was called on.
    EXPECT_EQ(call(text("    findpropstrict h\n    callproperty h 0\n    pop\n    findpropstrict h\n"
                        "    callproperty h 0\n    getlocal_0\n    strictequals\n    returnvalue")),
              "true");
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// Array elements read and written by an int index: present elements, holes
// and reads past the length (which find the prototype's values), a write that
// grows the array, negative and huge indices (names, not elements, past the
// index range), and a subclass of Array whose own trait "1" an index names.
TEST_F(InterpreterTest, ArrayElementsByAnIntIndex) {
    auto get = [](const char* obj, const std::string& index) {
        return std::string("    findpropstrict trace\n    ") + obj + "\n    " + index +
               "\n    getproperty index\n    callpropvoid trace 1\n";
    };
    auto set = [](const char* obj, const std::string& index, const std::string& value) {
        return std::string("    ") + obj + "\n    " + index + "\n    " + value + "\n    setproperty index\n";
    };
    auto length = [](const char* obj) {
        return std::string("    findpropstrict trace\n    ") + obj +
               "\n    getproperty length\n    callpropvoid trace 1\n";
    };
    const char* a = "getlocal_1";
    const char* s = "getlocal_2";
    std::string text =
        R"(.ns public package ""
.mn trace qname public "trace"
.mn Object qname public "Object"
.mn Array qname public "Array"
.mn Sub qname public "Sub"
.mn one qname public "1"
.mn length qname public "length"
.nsset pubset (public)
.mn index multinamel pubset
.double not_index 4294967295
.method sinit
.method iinitSub
.method cinitSub
.class cSub name=Sub super=Array iinit=iinitSub cinit=cinitSub
    itrait slot one id=0
.end
.script init=sinit
    trait class Sub id=0 class=cSub
.end
.body iinitSub max_stack=1 locals=1
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitSub
    returnvoid
.end
.body sinit max_stack=6 max_scope=3 locals=3
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Array
    pushscope
    getlex Array
    newclass cSub
    popscope
    popscope
    initproperty Sub
    pushbyte 10
    pushbyte 20
    pushbyte 30
    newarray 3
    setlocal_1
)" + get(a, "pushbyte 1") +
        get(a, "pushbyte 2") + get(a, "pushbyte 3") + set(a, "pushbyte 5", "pushstring \"five\"") +
        length(a) + get(a, "pushbyte 5") + get(a, "pushbyte 6") + get(a, "pushbyte 4") +
        get(a, "pushbyte 3") + get(a, "pushbyte 9") + get(a, "pushbyte 7") + get(a, "pushbyte 0") +
        set(a, "pushbyte 1", "pushstring \"one\"") + get(a, "pushbyte 1") +
        set(a, "pushbyte -1", "pushstring \"neg\"") + get(a, "pushbyte -1") + length(a) +
        set(a, "pushint 2147483647", "pushstring \"big\"") + get(a, "pushint 2147483647") + length(a) +
        get(a, "pushint 2147483646") + set(a, "pushdouble not_index", "pushstring \"name\"") +
        get(a, "pushdouble not_index") + length(a) + R"(    getlex Sub
    construct 0
    setlocal_2
)" + set(s, "pushbyte 1", "pushbyte 7") +
        length(s) + get(s, "pushbyte 1") + set(s, "pushbyte 0", "pushbyte 5") + length(s) +
        get(s, "pushbyte 0") + "    returnvoid\n.end\n";
    // Array.prototype gives the hole at 4 and the indices past the length 6
    // and 9 a value.
    rt_.run([&](Activation& act) {
        auto array_class = ClassObject::from_object(act.avm2().system.array);
        ASSERT_TRUE(array_class);
        Value proto = Value::object((*array_class)->prototype());
        Namespace pub = act.avm2().namespaces.public_for(act.avm2().root_api_version);
        for (const char* i : {"4", "6", "9"}) {
            auto name = Multiname::new_qname(pub, common::AvmString(act.strings().intern_static(i)));
            auto value = common::AvmString::new_utf8(act.gc(), std::string("p") + i);
            ASSERT_TRUE(set_property(act, proto, name, Value::string(value)));
        }
    });
    const std::vector<std::string> expected = {
        "20",          // an element
        "30",          // the last element
        "undefined",   // at the length
        "6",           // the write at 5 grew the array
        "five",        // ... and its element is the last
        "p6",          // at the length: the prototype's value
        "p4",          // a hole: the prototype's value
        "undefined",   // a hole the prototype has no value for
        "p9",          // past the length: the prototype's value
        "undefined",   // past the length
        "10",          //
        "one",         // an element written over
        "neg",         // -1 is a name, not an element
        "6",           // ... so the length stays
        "big",         // the last int index
        "2147483648",  // ... makes the array that long
        "undefined",   // a hole of the sparse array
        "name",        // 4294967295 is a name
        "2147483648",  // ... so the length stays
        "0",           // Sub's trait "1" took the write
        "7",           // ... and gives the read
        "1",           // index 0 is an element of Sub
        "5",           //
    };
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.trace_lines.clear();
        auto r = rt_.run_program(text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(rt_.trace_lines, expected) << (optimize ? "optimized" : "not optimized");
    }
    rt_.set_optimizer(true);
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// A call with as many arguments as parameters: an argument that already has
// its parameter's kind goes in as it is, any other is coerced to the
// parameter's type.
TEST_F(InterpreterTest, ArgumentsMatchingEveryParameterAreCoercedUnlessTheyHaveItsKind) {
    std::string decls = ".mn Boolean qname public \"Boolean\"\n";
    std::string method = "params=(int String Boolean #0)";
    std::string body = "getlocal_1\ngetlocal_2\nadd\ngetlocal_3\nadd\ngetlocal 4\nadd\nreturnvalue";
    struct ArgsCase {
        std::vector<Value> args;
        const char* expected;
    };
    const std::vector<ArgsCase> cases = {
        {{Value::integer(7), Value::integer(12), Value::boolean(true), Value::number(0.5)},
         "string 712true0.5"},
        {{Value::number(7.9), Value::integer(12), Value::integer(0), Value::null()}, "string 712falsenull"},
        {{Value::number(-1.5), Value::boolean(true), Value::number(2), Value::undefined()},
         "string -1truetrueundefined"},
        {{Value::null(), Value::null(), Value::null(), Value::integer(3)}, "number 3"},  // String keeps null
    };
    for (const auto& c : cases) EXPECT_EQ(call(program(body, decls, method), c.args), c.expected);
}

// One method-call site sees arguments of changing kinds: h(a, b, c) calls
// g(a:int, b:String, c:Boolean) through its one site, so that (with the
// optimizer) every call after the first takes the site's way. Each call's
// arguments that have their parameter's kind go in as they are, any other
// is coerced, whatever the calls before gave.
TEST_F(InterpreterTest, ArgumentsThroughOneMethodSiteAreCoercedOnEachCallThatNeedsIt) {
    struct Call {
        const char* args;  // pushes of a, b and c
        const char* result;
    };
    const Call calls[] = {
        {"pushint 7\npushstring \"a\"\npushtrue", "7atrue"},
        {"pushint 7\npushstring \"a\"\npushtrue", "7atrue"},
        {"pushdouble 7.9\npushint 12\npushint 0", "712false"},
        {"pushint -1\npushstring \"b\"\npushfalse", "-1bfalse"},
        {"pushnull\npushnull\npushnull", "0"},  // 0 + null + false, added as numbers
        {"pushint 2147483647\npushstring \"\"\npushtrue", "2147483647true"},
        {"pushundefined\npushundefined\npushundefined", "0"},
        {"pushstring \"3\"\npushdouble 0.5\npushstring \"\"", "30.5false"},
        {"pushint 8\npushstring \"c\"\npushtrue", "8ctrue"},
    };
    std::string body = "pushstring \"\"\n";
    std::string expected;
    for (const Call& c : calls) {
        body +=
            std::string("findpropstrict h\n") + c.args + "\ncallproperty h 3\nadd\npushstring \"|\"\nadd\n";
        expected += std::string(c.result) + "|";
    }
    body += "returnvalue";
    std::string decls = ".mn h qname public \"h\"\n.mn Boolean qname public \"Boolean\"\n";
    std::string text =
        program(body, decls, "", ".method mg params=(int String Boolean)\n.method mh params=(#0 #0 #0)\n") +
        ".body mg\n    getlocal_1\n    getlocal_2\n    add\n    getlocal_3\n    add\n    returnvalue\n.end\n"
        ".body mh\n    getlocal_0\n    pushscope\n    findpropstrict g\n    getlocal_1\n    getlocal_2\n"
        "    getlocal_3\n    callproperty g 3\n    returnvalue\n.end\n";
    text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                 "    trait method g method=mg id=0\n    trait method h method=mh id=0\n");
    EXPECT_EQ(call(text), "string " + expected);
}

// Functions set on an object and called by name (CallProperty): g(a:int,
// b:String) and h(a:int, b:String = "d") return a + b + this.k. A call with
// as many arguments as parameters that fit them as they are sets its frame
// up in place through the lean closure entry; one that needs a coercion,
// passes fewer (the default then), or drops its result (CallPropVoid) gives
// what the shared call step gives, whatever the calls before took.
TEST_F(InterpreterTest, FunctionsCalledByNameTakeTheirArgumentsAndReceiverWhicheverWayTheirFramesAreSetUp) {
    const struct {
        const char* call;    // the pushes of the arguments and the call
        const char* result;  // none: the result is dropped
    } rows[] = {
        {"pushint 1\npushstring \"a\"\ncallproperty g 2", "1a!"},
        {"pushint 1\npushstring \"a\"\ncallproperty g 2", "1a!"},
        {"pushdouble 2.5\npushstring \"b\"\ncallproperty g 2", "2b!"},
        {"pushint 3\npushint 4\ncallproperty g 2", "34!"},
        {"pushint 5\npushstring \"e\"\ncallpropvoid g 2", nullptr},
        {"pushstring \"6\"\npushtrue\ncallproperty g 2", "6true!"},
        {"pushint 7\ncallproperty h 1", "7d!"},
        {"pushint 8\npushstring \"f\"\ncallproperty h 2", "8f!"},
        {"pushint 9\ncallproperty h 1", "9d!"},
        {"pushint 10\npushstring \"c\"\ncallproperty g 2", "10c!"},
    };
    std::string body =
        "newobject 0\nsetlocal_1\ngetlocal_1\nnewfunction mg\nsetproperty g\n"
        "getlocal_1\nnewfunction mh\nsetproperty h\ngetlocal_1\npushstring \"!\"\nsetproperty k\n"
        "pushstring \"\"\n";
    std::string expected;
    for (const auto& r : rows) {
        body += std::string("getlocal_1\n") + r.call + "\n";
        if (r.result) {
            body += "add\npushstring \"|\"\nadd\n";
            expected += std::string(r.result) + "|";
        }
    }
    body += "returnvalue";
    const std::string sum =
        "    getlocal_1\n    getlocal_2\n    add\n    getlocal_0\n    getproperty k\n"
        "    add\n    returnvalue\n";
    const std::string text =
        program(body, ".mn h qname public \"h\"\n.mn k qname public \"k\"\n.string dflt \"d\"\n", "",
                ".method mg params=(int String)\n.method mh params=(int String) defaults=(string:dflt)\n") +
        ".body mg\n" + sum + ".end\n.body mh\n" + sum + ".end\n";
    EXPECT_EQ(call(text), "string " + expected);
}

TEST_F(InterpreterTest, CallsThroughOneMethodSiteGiveEachCallItsOwnParameters) {
    // f calls h once a row; h passes its arguments on to g through its one
    // site (with the optimizer a method call, whose later calls take the
    // site's way), and f joins g's results with "|".
    struct SiteCase {
        const char* g_method;  // g's method record after its name
        const char* g_body;
        uint32_t argc;                                          // the arguments h takes and passes
        std::vector<std::pair<const char*, const char*>> rows;  // f's pushes of them, g's result
    };
    const SiteCase cases[] = {
        // One typed parameter: each argument that is not an int is coerced.
        {"params=(int)",
         "getlocal_1\nreturnvalue",
         1,
         {{"pushint 7", "7"},
          {"pushint 7", "7"},
          {"pushdouble 7.9", "7"},
          {"pushstring \"3\"", "3"},
          {"pushnull", "0"},
          {"pushundefined", "0"},
          {"pushtrue", "1"},
          {"pushint -8", "-8"}}},
        // One String, Boolean or untyped parameter: an argument of the
        // parameter's kind (any, untyped) goes in as it is, any other is
        // coerced, whatever kind the calls before gave.
        {"params=(String)",
         "getlocal_1\npushint 1\nadd\nreturnvalue",
         1,
         {{"pushstring \"a\"", "a1"},
          {"pushstring \"a\"", "a1"},
          {"pushint 3", "31"},
          {"pushnull", "1"},
          {"pushtrue", "true1"},
          {"pushdouble 0.5", "0.51"},
          {"pushstring \"b\"", "b1"}}},
        {"params=(Boolean)",
         "getlocal_1\nreturnvalue",
         1,
         {{"pushtrue", "true"},
          {"pushtrue", "true"},
          {"pushint 0", "false"},
          {"pushstring \"\"", "false"},
          {"pushint 2", "true"},
          {"pushfalse", "false"}}},
        {"params=(#0)",
         "getlocal_1\nreturnvalue",
         1,
         {{"pushint 7", "7"},
          {"pushint 7", "7"},
          {"pushstring \"x\"", "x"},
          {"pushnull", "null"},
          {"pushdouble 2.5", "2.5"},
          {"pushfalse", "false"}}},
        // Parameters of a class: null, or an object of exactly that class
        // (Error), goes in as it is; undefined is coerced to null, a
        // subclass's object (TypeError) passes the coercion, and any value
        // but undefined is an Object as it is. A uint parameter always
        // coerces, whatever kind the calls before gave.
        {"params=(Error String)",
         "getlocal_1\ntypeof\ngetlocal_1\npushnull\nstrictequals\nadd\ngetlocal_2\nadd\nreturnvalue",
         2,
         {{"findpropstrict Error\nconstructprop Error 0\npushstring \"a\"", "objectfalsea"},
          {"findpropstrict Error\nconstructprop Error 0\npushstring \"a\"", "objectfalsea"},
          {"pushnull\npushstring \"b\"", "objecttrueb"},
          {"pushundefined\npushstring \"c\"", "objecttruec"},
          {"findpropstrict TypeError\nconstructprop TypeError 0\npushstring \"d\"", "objectfalsed"},
          {"findpropstrict Error\nconstructprop Error 0\npushint 5", "objectfalse5"},
          {"findpropstrict Error\nconstructprop Error 0\npushstring \"e\"", "objectfalsee"}}},
        {"params=(Error)",
         "getlocal_1\ntypeof\ngetlocal_1\npushnull\nstrictequals\nadd\nreturnvalue",
         1,
         {{"findpropstrict Error\nconstructprop Error 0", "objectfalse"},
          {"findpropstrict Error\nconstructprop Error 0", "objectfalse"},
          {"pushundefined", "objecttrue"},
          {"pushnull", "objecttrue"},
          {"findpropstrict TypeError\nconstructprop TypeError 0", "objectfalse"},
          {"findpropstrict Error\nconstructprop Error 0", "objectfalse"}}},
        {"params=(Object)",
         "getlocal_1\nreturnvalue",
         1,
         {{"pushint 7", "7"},
          {"pushint 7", "7"},
          {"pushundefined", "null"},
          {"pushstring \"x\"", "x"},
          {"pushnull", "null"},
          {"pushundefined", "null"},
          {"pushfalse", "false"}}},
        {"params=(uint #0)",
         "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         2,
         {{"pushint 7\npushint 1", "8"},
          {"pushint 7\npushint 1", "8"},
          {"pushint -1\npushint 0", "4294967295"},
          {"pushdouble 2.5\npushint 0", "2"},
          {"pushint 3\npushint 1", "4"}}},
        // Two typed parameters: an argument that does not fit has them
        // coerced, the first or the second, whatever the calls before gave.
        {"params=(int String)",
         "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         2,
         {{"pushint 1\npushstring \"a\"", "1a"},
          {"pushint 1\npushstring \"a\"", "1a"},
          {"pushdouble 2.5\npushstring \"b\"", "2b"},
          {"pushint 3\npushint 4", "34"},
          {"pushstring \"6\"\npushtrue", "6true"},
          {"pushint 7\npushstring \"c\"", "7c"}}},
        // Fewer arguments than parameters: the second is its default each time.
        {"params=(int int) defaults=(int:five)",
         "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         1,
         {{"pushint 1", "6"}, {"pushint 2", "7"}, {"pushint 3", "8"}, {"pushdouble 2.5", "7"}}},
        // Two of three given, the third its default: an argument that does
        // not fit its parameter (an int for the String) has all of them
        // coerced, the default too.
        {"params=(#0 String int) defaults=(int:five)",
         "getlocal_1\ngetlocal_2\nadd\ngetlocal_3\nadd\nreturnvalue",
         2,
         {{"pushint 1\npushstring \"a\"", "1a5"},
          {"pushint 1\npushstring \"a\"", "1a5"},
          {"pushint 1\npushint 2", "125"},
          {"pushstring \"b\"\npushnull", "bnull5"},
          {"pushint 1\npushstring \"c\"", "1c5"}}},
        // Two of three given to typed parameters, the third its default: as
        // above, the default coerced with the rest.
        {"params=(int String int) defaults=(int:five)",
         "getlocal_1\ngetlocal_2\nadd\ngetlocal_3\nadd\nreturnvalue",
         2,
         {{"pushint 1\npushstring \"a\"", "1a5"},
          {"pushint 1\npushstring \"a\"", "1a5"},
          {"pushdouble 2.5\npushstring \"b\"", "2b5"},
          {"pushint 3\npushint 4", "345"},
          {"pushstring \"6\"\npushtrue", "6true5"},
          {"pushint 7\npushstring \"c\"", "7c5"}}},
        // A default that does not fit its parameter as it is: an int for a
        // String is coerced to its text, an int for a Number widened.
        {"params=(int String) defaults=(int:five)",
         "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         1,
         {{"pushint 1", "15"}, {"pushint 2", "25"}, {"pushint 3", "35"}}},
        {"params=(int Number) defaults=(int:five)",
         "getlocal_2\npushint 2\ndivide\ngetlocal_1\nadd\nreturnvalue",
         1,
         {{"pushint 1", "3.5"}, {"pushint 2", "4.5"}, {"pushint 3", "5.5"}}},
        // One of three given, the other two their defaults, which fit as
        // they are: each call starts from the defaults again, and the local
        // past the parameters undefined, whatever the last call wrote there.
        {"params=(#0 int String) defaults=(int:five string:dflt)",
         "getlocal_1\ngetlocal_2\nadd\ngetlocal_3\nadd\ngetlocal 4\nadd\npushint 9\nsetlocal_2\n"
         "pushnull\nsetlocal_3\npushtrue\nsetlocal 4\nreturnvalue",
         1,
         {{"pushint 1", "6dxundefined"},
          {"pushint 1", "6dxundefined"},
          {"pushstring \"a\"", "a5dxundefined"},
          {"pushnull", "5dxundefined"},
          {"pushint 2", "7dxundefined"}}},
        // Two of three given, the third its default (the second of the
        // parameters that have one), which fits as it is: as above.
        {"params=(#0 int String) defaults=(int:five string:dflt)",
         "getlocal_1\ngetlocal_2\nadd\ngetlocal_3\nadd\ngetlocal 4\nadd\npushint 9\nsetlocal_2\n"
         "pushnull\nsetlocal_3\npushtrue\nsetlocal 4\nreturnvalue",
         2,
         {{"pushint 1\npushint 2", "3dxundefined"},
          {"pushint 1\npushint 2", "3dxundefined"},
          {"pushstring \"a\"\npushint 4", "a4dxundefined"},
          {"pushint 1\npushdouble 2.5", "3dxundefined"},
          {"pushint 3\npushint 3", "6dxundefined"}}},
        // None given: both parameters their defaults on every call.
        {"params=(int String) defaults=(int:five string:dflt)",
         "getlocal_1\ngetlocal_2\nadd\npushint 1\nsetlocal_1\nreturnvalue",
         0,
         {{"", "5dx"}, {"", "5dx"}, {"", "5dx"}}},
        // No parameters, one local: the local starts undefined on every call.
        {"",
         "getlocal_1\npushint 1\nsetlocal_1\nreturnvalue",
         0,
         {{"", "undefined"}, {"", "undefined"}, {"", "undefined"}}},
    };
    for (const SiteCase& c : cases) {
        std::string body = "pushstring \"\"\n";
        std::string expected;
        for (const auto& [pushes, result] : c.rows) {
            body += std::string("findpropstrict h\n") + pushes + "\ncallproperty h " +
                    std::to_string(c.argc) + "\nadd\npushstring \"|\"\nadd\n";
            expected += std::string(result) + "|";
        }
        body += "returnvalue";
        std::string h_params, h_gets;
        for (uint32_t i = 0; i < c.argc; ++i) {
            h_params += i ? " #0" : "#0";
            h_gets += "    getlocal " + std::to_string(i + 1) + "\n";
        }
        std::string text = program(body,
                                   ".mn h qname public \"h\"\n.mn Boolean qname public \"Boolean\"\n"
                                   ".mn Object qname public \"Object\"\n.mn uint qname public \"uint\"\n"
                                   ".int five 5\n.string dflt \"dx\"\n",
                                   "",
                                   std::string(".method mg ") + c.g_method + "\n.method mh" +
                                       (c.argc ? " params=(" + h_params + ")" : std::string()) + "\n") +
                           ".body mg\n" + c.g_body + "\n.end\n.body mh\n    getlocal_0\n    pushscope\n" +
                           "    findpropstrict g\n" + h_gets + "    callproperty g " +
                           std::to_string(c.argc) + "\n    returnvalue\n.end\n";
        text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                     "    trait method g method=mg id=0\n    trait method h method=mh id=0\n");
        EXPECT_EQ(call(text), "string " + expected) << c.g_method;
    }
}

// A first parameter of a class through one method site: h passes its
// arguments on to g(e:Error, ...) through its one site (with the optimizer
// a method call, whose later calls take the site's way), and f calls h once
// a row under a handler of its own, joining what g got (null, Error or
// TypeError for a parameter of a class), or the error's id, with "|". Null
// and an object of exactly Error go in as they are, an object of a subclass
// passes the coercion, undefined becomes null, and a plain object or a
// string is the TypeError, on any call after any other; a second parameter
// of a class is coerced as the first is.
TEST_F(InterpreterTest, AFirstParameterOfAClassThroughOneMethodSiteTakesOnlyWhatItsCoercionKeeps) {
    const std::string error = "findpropstrict Error\nconstructprop Error 0";
    const std::string type_error = "findpropstrict TypeError\nconstructprop TypeError 0";
    struct SiteCase {
        const char* g_method;
        uint32_t argc;                                          // g's parameters, all given
        std::vector<std::pair<std::string, const char*>> rows;  // f's pushes of them, what f joins
    };
    const SiteCase cases[] = {
        {"params=(Error)",
         1,
         {{error, "Error"},
          {error, "Error"},
          {"pushnull", "null"},
          {"newobject 0", "1034"},
          {type_error, "TypeError"},
          {"pushstring \"x\"", "1034"},
          {"pushundefined", "null"},
          {"pushint 1", "1034"},
          {error, "Error"}}},
        {"params=(Error String)",
         2,
         {{error + "\npushstring \"a\"", "Error|a"},
          {error + "\npushstring \"b\"", "Error|b"},
          {"pushnull\npushstring \"c\"", "null|c"},
          {"newobject 0\npushstring \"d\"", "1034"},
          {type_error + "\npushstring \"e\"", "TypeError|e"},
          {"pushstring \"x\"\npushstring \"f\"", "1034"},
          {"pushundefined\npushstring \"g\"", "null|g"},
          {error + "\npushint 5", "Error|5"},
          {error + "\npushstring \"h\"", "Error|h"}}},
        {"params=(Error Error)",
         2,
         {{error + "\n" + error, "Error|Error"},
          {error + "\n" + error, "Error|Error"},
          {error + "\npushnull", "Error|null"},
          {error + "\nnewobject 0", "1034"},
          {error + "\n" + type_error, "Error|TypeError"},
          {"newobject 0\n" + error, "1034"},
          {error + "\npushundefined", "Error|null"},
          {error + "\n" + error, "Error|Error"}}},
    };
    // What g got for parameter `r` of a class: null, TypeError or Error.
    auto shown = [](const std::string& r) {
        return "    getlocal " + r + "\n    pushnull\n    ifstricteq null" + r + "\n    getlocal " + r +
               "\n    getlex TypeError\n    istypelate\n    iftrue sub" + r +
               "\n    pushstring \"Error\"\n    jump done" + r + "\nsub" + r +
               ":\n    pushstring \"TypeError\"\n    jump done" + r + "\nnull" + r +
               ":\n    pushstring \"null\"\ndone" + r + ":\n";
    };
    for (const SiteCase& c : cases) {
        const std::string argc = std::to_string(c.argc);
        std::string body = "    pushstring \"\"\n    setlocal_1\n";
        std::string tries;
        std::string expected;
        int k = 0;
        for (const auto& [pushes, result] : c.rows) {
            const std::string n = std::to_string(k++);
            body += "s" + n + ":\n    getlocal_1\n    findpropstrict h\n" + pushes + "\n    callproperty h " +
                    argc + "\n    add\n    pushstring \"|\"\n    add\n    setlocal_1\ne" + n +
                    ":\n    jump n" + n + "\nc" + n +
                    ":\n    getproperty errorID\n    getlocal_1\n    swap\n    add\n    pushstring \"|\"\n"
                    "    add\n    setlocal_1\n    getlocal_0\n    pushscope\nn" +
                    n + ":\n";
            tries += ".try s" + n + " e" + n + " c" + n + " type=#0 name=#0\n";
            expected += std::string(result) + "|";
        }
        body += "    getlocal_1\n    returnvalue\n" + tries;
        // g joins its parameters with "|"; h passes its own on.
        std::string g_body = "    getlocal_0\n    pushscope\n" + shown("1");
        if (c.argc == 2) {
            const bool second_class = std::string(c.g_method) == "params=(Error Error)";
            g_body += "    pushstring \"|\"\n    add\n" + (second_class ? shown("2") : "    getlocal_2\n") +
                      "    add\n";
        }
        g_body += "    returnvalue\n";
        const std::string h_params = c.argc == 2 ? "params=(#0 #0)" : "params=(#0)";
        const std::string h_gets = c.argc == 2 ? "    getlocal_1\n    getlocal_2\n" : "    getlocal_1\n";
        std::string text =
            program(body, ".mn h qname public \"h\"\n", "",
                    std::string(".method mg ") + c.g_method + "\n.method mh " + h_params + "\n") +
            ".body mg\n" + g_body + ".end\n.body mh\n    getlocal_0\n    pushscope\n" +
            "    findpropstrict g\n" + h_gets + "    callproperty g " + argc + "\n    returnvalue\n.end\n";
        text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                     "    trait method g method=mg id=0\n    trait method h method=mh id=0\n");
        EXPECT_EQ(call(text), "string " + expected) << c.g_method;
    }
}

TEST_F(InterpreterTest, AnErrorInAFrameSetUpThroughASiteUnwindsIntoACallerSetUpInFull) {
    // f calls h twice; h (its String parameter given an int, so its frame is
    // set up in full) calls g(i) through one site for i = 0, 1, 2, ... under
    // a handler, and g(2) reads a property of null. h's handler returns the
    // error, and f returns the second one. Both runs of h trace the same
    // calls, and everything the frames took is given back.
    std::string decls = ".mn h qname public \"h\"\n";
    std::string g_body =
        ".body mg\n    getlocal_0\n    pushscope\n    findpropstrict trace\n    pushstring \"g\"\n"
        "    getlocal_1\n    add\n    callpropvoid trace 1\n    getlocal_1\n    pushint 2\n    ifne fine\n"
        "    pushnull\n    getproperty x\n    returnvalue\nfine:\n    getlocal_1\n    returnvalue\n.end\n";
    std::string h_body =
        ".body mh\n    getlocal_0\n    pushscope\n    pushint 0\n    setlocal_2\nstart:\nnext:\n    label\n"
        "    findpropstrict g\n    getlocal_2\n    callproperty g 1\n    pop\n    inclocal_i 2\n"
        "    getlocal_2\n    pushint 5\n    iflt next\n    pushnull\n    returnvalue\nend:\nhandler:\n"
        "    getlocal_1\n    pop\n    returnvalue\n    .try start end handler\n.end\n";
    std::string text = program(
                           "findpropstrict h\npushint 1\ncallproperty h 1\npop\n"
                           "findpropstrict h\npushint 1\ncallproperty h 1\nreturnvalue",
                           decls, "", ".method mg params=(int)\n.method mh params=(String)\n") +
                       g_body + h_body;
    text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                 "    trait method g method=mg id=0\n    trait method h method=mh id=0\n");
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        rt_.collect_trace(true);
        rt_.trace_lines.clear();
        rt_.run([&](Activation& act) {
            auto script = Runtime::load_program(act, text);
            ASSERT_TRUE(script) << script.error();
            Avm2& avm2 = act.avm2();
            const uint32_t used = avm2.stack.used();
            const size_t scopes = avm2.scope_stack.size(), calls = avm2.call_stack.len();
            const uint32_t depth = avm2.call_depth;
            auto name = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            auto r = call_property(act, Value::object(*script), name, {});
            ASSERT_TRUE(r) << describe_error(act, r.error());
            ASSERT_TRUE(r->is_object()) << describe(*r);
            auto* e = r->as_object().as<ErrorObjectData>();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->error_id(), 1009u);
            EXPECT_EQ(e->call_stack().to_string().substr(0, 45),
                      "\n\tat global/g()\n\tat global/h()\n\tat global/f()")
                << "optimizer " << optimize;
            EXPECT_EQ(avm2.stack.used(), used);
            EXPECT_EQ(avm2.scope_stack.size(), scopes);
            EXPECT_EQ(avm2.call_stack.len(), calls);
            EXPECT_EQ(avm2.call_depth, depth);
        });
        rt_.collect_trace(false);
        EXPECT_EQ(rt_.trace_lines, (std::vector<std::string>{"g0", "g1", "g2", "g0", "g1", "g2"}))
            << "optimizer " << optimize;
    }
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// A closure keeps the scopes of every frame it was made in, outermost first,
// with scopes included: one made inside another sees both frames' scopes,
// the nearer first; one made after a popscope no longer sees the popped one;
// closures made at one depth over different with objects each keep their own.
TEST_F(InterpreterTest, ClosuresKeepTheScopesOfEveryFrameTheyWereMadeIn) {
    std::string decls = ".mn k qname public \"k\"\n.mn j qname public \"j\"\n.mn o qname public \"o\"\n";
    std::string more = ".method m1\n.method m2\n.method m3\n.method m4\n";
    std::string made_over = [] {
        std::string s;
        for (int v : {10, 20, 30})
            s += "pushstring \"k\"\npushint " + std::to_string(v) +
                 "\nnewobject 1\npushwith\n"
                 "newfunction m4\npopscope\nsetlocal " +
                 std::to_string(v / 10 + 1) + "\n";
        return s;
    }();
    std::string body =
        "pushstring \"k\"\npushstring \"outer\"\npushstring \"o\"\npushstring \"O\"\nnewobject 2\npushwith\n"
        "newfunction m1\npushnull\ncall 0\npopscope\nnewfunction m2\npushnull\ncall 0\nadd\n" +
        made_over +
        "pushstring \"|\"\nadd\ngetlocal_2\npushnull\ncall 0\nadd\npushstring \",\"\nadd\n"
        "getlocal_3\npushnull\ncall 0\nadd\npushstring \",\"\nadd\ngetlocal 4\npushnull\ncall 0\nadd\n"
        "returnvalue";
    std::string text = program(body, decls, "", more);
    text +=
        ".body m1\n    pushstring \"k\"\n    pushstring \"inner\"\n    pushstring \"j\"\n    pushstring "
        "\"J\"\n"
        "    newobject 2\n    pushwith\n    newfunction m3\n    pushnull\n    call 0\n    returnvalue\n.end\n"
        ".body m2\n    findproperty k\n    getproperty k\n    returnvalue\n.end\n"
        ".body m3\n    findpropstrict k\n    getproperty k\n    findpropstrict j\n    getproperty j\n    "
        "add\n"
        "    findpropstrict o\n    getproperty o\n    add\n    returnvalue\n.end\n"
        ".body m4\n    findpropstrict k\n    getproperty k\n    returnvalue\n.end\n";
    EXPECT_EQ(call(text), "string innerJOundefined|10,20,30");
}

// Calls of function values after their first (which verifies the callee) set
// the callee's frame up in the caller's loop. Each program calls its
// closures more than once, in the shapes compilers make of them: closures
// over an activation, recursion through a captured variable, an `arguments`
// object, typed parameters, errors caught in a frame below the one that
// threw, and the receiver a call runs with.
// Constants stored into registers one after another (a run, which its
// first store stores at once) and read back, twice: the loop branches back
// into the middle of the run, whose later stores then run again over the
// values changed since (by another run), while the register before them
// keeps its change.
TEST_F(InterpreterTest, ARunOfConstantStoresEnteredAnywhereStoresWhatItsOpsStore) {
    const char* body =
        "pushstring \"\"\nsetlocal 6\npushint 1\nsetlocal_1\npushint -2\nsetlocal_2\nmid:\nlabel\npushnull\n"
        "setlocal_3\npushtrue\nsetlocal 4\npushdouble 2.5\nsetlocal 5\ngetlocal 6\ngetlocal_1\nadd\n"
        "pushstring \",\"\nadd\ngetlocal_2\nadd\npushstring \",\"\nadd\ngetlocal_3\nadd\n"
        "pushstring \",\"\nadd\ngetlocal 4\nadd\npushstring \",\"\nadd\ngetlocal 5\nadd\n"
        "pushstring \";\"\nadd\nsetlocal 6\ngetlocal_2\npushint 7\nifeq done\npushint 7\nsetlocal_2\n"
        "pushuint 9\nsetlocal_3\npushfalse\nsetlocal 4\npushundefined\nsetlocal 5\njump mid\ndone:\n"
        "getlocal 6\nreturnvalue";
    EXPECT_EQ(eval(body), "string 1,-2,null,true,2.5;1,7,null,true,2.5;");
}

// A method whose activation no code can see (no traits; only pushed as a
// scope, and read back from its register only to be pushed again, as a
// handler restores the scopes) may push one object on every run; one whose
// activation code can reach gets a new object each run. g is called twice,
// its two answers compared: the activation returned as it is, read from its
// register for anything but a scope push, read from the scope stack, or
// found as the scope holding a name of its own. Then gs of the first kind,
// recursing (from a handler restoring the scopes; by a name given at run
// time), whose names are found past the activation.
TEST_F(InterpreterTest, ActivationsThatCodeCanReachAreNewOnEveryRun) {
    const std::string decls =
        ".mn k qname public \"k\"\n.nsset pubset (public)\n.mn index multinamel pubset\n";
    const std::string twice =
        "findpropstrict g\ncallproperty g 0\nfindpropstrict g\ncallproperty g 0\nstrictequals\nreturnvalue";
    struct ActivationCase {
        const char* what;
        std::string f_body;
        const char* g_method;
        const char* g_body;
        const char* expected;
    };
    const ActivationCase cases[] = {
        {"returned as it is", twice, ".method mg flags=0x02\n", "    newactivation\n    returnvalue\n",
         "false"},
        {"stored, then read for a return", twice, ".method mg flags=0x02\n",
         "    newactivation\n    dup\n    setlocal_1\n    pushscope\n    getlocal_1\n    returnvalue\n",
         "false"},
        {"read from the scope stack", twice, ".method mg flags=0x02\n",
         "    newactivation\n    dup\n    setlocal_1\n    pushscope\n    getscopeobject 1\n    returnvalue\n",
         "false"},
        {"found as the scope holding its own slot", twice, ".method mg flags=0x02\n",
         "    newactivation\n    pushscope\n    findproperty k\n    returnvalue\n    trait slot k id=1\n",
         "false"},
        {"pushed only, names looked up past it", "findpropstrict g\npushint 4\ncallproperty g 1\nreturnvalue",
         ".method mg flags=0x02 params=(int)\n",
         "    newactivation\n    dup\n    setlocal_2\n    pushscope\n    getlocal_1\n    pushbyte 0\n"
         "    ifgt more\n    pushint 0\n    returnvalue\nmore:\nstart:\n    getlocal_1\n    throw\nend:\n"
         "    returnvoid\nhandler:\n    getlocal_0\n    pushscope\n    getlocal_2\n    pushscope\n"
         "    findpropstrict g\n    getlocal_1\n    decrement_i\n    callproperty g 1\n    pushbyte 10\n"
         "    multiply\n    add\n    returnvalue\n    .try start end handler\n",
         "int 1234"},
        {"pushed only, a name given at run time looked up past it",
         "findpropstrict g\npushint 4\ncallproperty g 1\nreturnvalue", ".method mg flags=0x02 params=(int)\n",
         "    newactivation\n    pushscope\n    getlocal_1\n    pushbyte 0\n    ifgt more\n    pushint 0\n"
         "    returnvalue\nmore:\n    pushstring \"g\"\n    findpropstrict index\n    getlocal_1\n"
         "    decrement_i\n    callproperty g 1\n    getlocal_1\n    add\n    returnvalue\n",
         "int 10"},
    };
    for (const ActivationCase& c : cases) {
        std::string text = program(c.f_body, decls, "", c.g_method) +
                           ".body mg\n    getlocal_0\n    pushscope\n" + c.g_body + ".end\n";
        text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                     "    trait method g method=mg id=1\n");
        EXPECT_EQ(call(text), c.expected) << c.what;
    }
}

// A method whose activation is never read (its scope pushes, a handler's
// restoring one too, all go, as nothing looks a name up through the scopes)
// makes no activation at all with the optimizer on; its handler still runs
// with the registers it had.
TEST_F(InterpreterTest, AHandlerRunsWhereTheActivationWasNotMade) {
    std::string text =
        program("findpropstrict g\npushint 4\ncallproperty g 1\nreturnvalue", "", "",
                ".method mg flags=0x02 params=(int)\n") +
        ".body mg locals=4\n    getlocal_0\n    pushscope\n    newactivation\n    dup\n"
        "    setlocal_2\n    pushscope\n    getlocal_1\n    setlocal_3\nstart:\n    getlocal_1\n"
        "    throw\nend:\n    returnvoid\nhandler:\n    getlocal_0\n    pushscope\n"
        "    getlocal_2\n    pushscope\n    pop\n    getlocal_3\n    getlocal_1\n    multiply\n"
        "    returnvalue\n    .try start end handler\n.end\n";
    text.replace(text.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=1\n");
    EXPECT_EQ(call(text), "int 16");
}

// The one activation such a method pushes on every run is kept by its
// verified body: it outlives a full collection between two runs.
TEST_F(InterpreterTest, AnActivationPushedOnEveryRunOutlivesACollection) {
    const std::string text =
        program("findpropstrict g\npushint 4\ncallproperty g 1\nreturnvalue",
                ".nsset pubset (public)\n.mn index multinamel pubset\n", "",
                ".method mg flags=0x02 params=(int)\n") +
        ".body mg\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n    getlocal_1\n"
        "    pushbyte 0\n    ifgt more\n    pushint 0\n    returnvalue\nmore:\n    pushstring \"g\"\n"
        "    findpropstrict index\n    getlocal_1\n    decrement_i\n    callproperty g 1\n    getlocal_1\n"
        "    add\n    returnvalue\n.end\n";
    const std::string program_text = [&] {
        std::string t = text;
        t.replace(t.find("    trait method f method=mf id=0\n"), 0, "    trait method g method=mg id=1\n");
        return t;
    }();
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        gc::DynamicRoot<ObjectBase> script;
        auto call_f = [](Activation& act, Object globals) {
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            auto r = call_property(act, Value::object(globals), name, {});
            return r ? describe(*r) : describe_error(act, r.error());
        };
        rt_.run([&](Activation& act) {
            auto g = Runtime::load_program(act, program_text);
            ASSERT_TRUE(g) << g.error();
            EXPECT_EQ(call_f(act, *g), "int 10") << "optimizer " << optimize;
            script = act.gc().stash(g->ptr());
        });
        rt_.collect_all();
        rt_.run([&](Activation& act) {
            EXPECT_EQ(call_f(act, Object(act.gc().fetch(script))), "int 10") << "optimizer " << optimize;
        });
    }
}

TEST_F(InterpreterTest, FunctionValuesCalledAgainAndAgainSeeWhatTheFirstCallSaw) {
    const std::string decls =
        ".mn k qname public \"k\"\n.mn self qname public \"self\"\n.mn length qname public \"length\"\n"
        ".mn callee qname public \"callee\"\n";
    // A call of the function in local 1 with a null receiver and `arg`.
    auto call_1 = [](const std::string& arg) { return "getlocal_1\npushnull\n" + arg + "\ncall 1\n"; };
    struct ClosureCase {
        const char* what;
        const char* options;  // of f's method record
        std::string body;     // f's
        const char* methods;
        const char* bodies;
        const char* expected;
    };
    const ClosureCase cases[] = {
        {"each closure a factory makes keeps its own activation", "",
         "newfunction madd\nsetlocal_1\n" + call_1("pushint 10") + "setlocal_2\n" + call_1("pushint 20") +
             "setlocal_3\ngetlocal_2\npushnull\npushint 1\ncall 1\ngetlocal_3\npushnull\npushint 2\ncall 1\n"
             "add\ngetlocal_2\npushnull\npushint 3\ncall 1\nadd\nreturnvalue",
         ".method madd flags=0x02 params=(int)\n.method minner params=(int)\n",
         ".body madd\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n    getscopeobject 1\n"
         "    getlocal_1\n    setslot 1\n    newfunction minner\n    returnvalue\n"
         "    trait slot k id=1 type=int\n.end\n"
         ".body minner\n    getlocal_1\n    getlex k\n    add_i\n    returnvalue\n.end\n",
         "int 46"},
        {"a closure recurses through the variable that holds it", "flags=0x02",
         "newactivation\ndup\npushscope\nnewfunction mfib\nsetslot 1\ngetscopeobject 1\ngetslot 1\npushnull\n"
         "pushint 15\ncall 1\nreturnvalue\ntrait slot self id=1",
         ".method mfib params=(int)\n",
         ".body mfib\n    getlocal_1\n    pushbyte 2\n    iflt small\n    getlex self\n    pushnull\n"
         "    getlocal_1\n    decrement_i\n    call 1\n    getlex self\n    pushnull\n    getlocal_1\n"
         "    pushbyte 2\n    subtract_i\n    call 1\n    add\n    returnvalue\nsmall:\n    getlocal_1\n"
         "    returnvalue\n.end\n",
         "int 610"},
        {"an arguments object counts each call's arguments and names the function called", "flags=0x02",
         "newactivation\ndup\npushscope\nnewfunction margs\nsetslot 1\ngetscopeobject 1\ngetslot "
         "1\npushnull\n"
         "pushint 1\npushint 2\npushint 3\ncall 3\ngetscopeobject 1\ngetslot 1\npushnull\ncall 0\nadd\n"
         "returnvalue\ntrait slot self id=1",
         ".method margs flags=0x01\n",
         ".body margs\n    getlocal_1\n    getproperty length\n    pushstring \"|\"\n    add\n    "
         "getlocal_1\n"
         "    getproperty callee\n    getlex self\n    strictequals\n    add\n    pushstring \";\"\n    add\n"
         "    returnvalue\n.end\n",
         "string 3|true;0|true;"},
        {"an error is caught by the nearest frame with a handler for it", "",
         "newfunction mouter\nsetlocal_1\n" + call_1("pushint 0") + "pushstring \",\"\nadd\n" +
             call_1("pushint 1") + "add\npushstring \",\"\nadd\n" + call_1("pushint 2") +
             "add\npushstring \",\"\nadd\nsetlocal_2\nstart:\nnewfunction mthrow\npushnull\npushint 3\n"
             "call 1\nend:\nreturnvalue\nhandler:\ngetlocal_2\nswap\nadd\nreturnvalue\n"
             ".try start end handler",
         ".method mouter params=(#0)\n.method mthrow params=(#0)\n",
         ".body mouter\n    getlocal_0\n    pushscope\nstart:\n    newfunction mthrow\n    pushnull\n"
         "    getlocal_1\n    call 1\nend:\n    returnvalue\nhandler:\n    pushstring \"caught \"\n    swap\n"
         "    add\n    returnvalue\n    .try start end handler\n.end\n"
         ".body mthrow\n    getlocal_0\n    pushscope\n    getlocal_1\n    iffalse quiet\n"
         "    pushstring \"thrown \"\n    getlocal_1\n    add\n    throw\nquiet:\n    pushstring \"quiet\"\n"
         "    returnvalue\n.end\n",
         "string quiet,caught thrown 1,caught thrown 2,thrown 3"},
        {"arguments are coerced to typed parameters, and too many are the caller's error", "",
         "newfunction mtyped\nsetlocal_1\n" + call_1("pushint 4") + call_1("pushdouble 2.75") + "add\n" +
             call_1("pushstring \"5\"") +
             "add\nsetlocal_2\nstart:\ngetlocal_1\npushnull\npushint 1\npushint 2\ncall 2\nend:\n"
             "returnvalue\nhandler:\ngetproperty errorID\npushstring \":\"\nadd\ngetlocal_2\nadd\n"
             "returnvalue\n.try start end handler",
         ".method mtyped params=(int)\n", ".body mtyped\n    getlocal_1\n    returnvalue\n.end\n",
         "string 1063:11"},
        {"a closure runs on the receiver given, or the global object for null; a method on its own", "",
         "newfunction mthis\nsetlocal_1\ngetlocal_1\npushstring \"r\"\ncall 0\ngetlocal_1\npushstring \"s\"\n"
         "call 0\nadd\ngetlocal_1\npushnull\ncall 0\ngetlocal_0\nstrictequals\nadd\ngetlocal_0\n"
         "getproperty g\nsetlocal_2\ngetlocal_2\npushstring \"x\"\ncall 0\ngetlocal_0\nstrictequals\nadd\n"
         "getlocal_2\npushstring \"x\"\ncall 0\ngetlocal_0\nstrictequals\nadd\nreturnvalue",
         ".method mthis\n.method mg\n",
         ".body mthis\n    getlocal_0\n    returnvalue\n.end\n.body mg\n    getlocal_0\n    "
         "returnvalue\n.end\n",
         "string rstruetruetrue"},
    };
    for (const ClosureCase& c : cases) {
        std::string text = program(c.body, decls, c.options, c.methods) + c.bodies;
        if (std::string_view(c.methods).find(".method mg") != std::string_view::npos)
            text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                         "    trait method g method=mg id=0\n");
        EXPECT_EQ(call(text), c.expected) << c.what;
    }
}

// A closure keeps its maker's local scopes after the maker's own chain, in
// the order they were pushed, and a new activation starts with its slots'
// defaults, and holds what the maker stores into it at once, coerced to the
// slot's type: for the usual maker (its receiver and an activation of one
// slot, both objects, which the loop makes in line) and for the others (a
// primitive receiver, an activation of two slots, a third scope, an
// activation left on the stack before it is pushed). The maker mk runs with
// the receiver given and 5; the closure it returns reads its scope 1 (mk's
// receiver, whose x it reads, or its type) and scope 2 (mk's activation)
// past mk's chain of one (the global object f pushed). (With cells in line,
// the usual maker's closure and activation are made in the loop.)
TEST_F(InterpreterOps, AClosureKeepsItsMakersScopesInOrderAndItsActivationsDefaults) {
    a_closure_keeps_its_makers_scopes_in_order_and_its_activations_defaults();
}
TEST_F(InterpreterOpsInLine, AClosureKeepsItsMakersScopesInOrderAndItsActivationsDefaults) {
    a_closure_keeps_its_makers_scopes_in_order_and_its_activations_defaults();
}
void InterpreterTest::a_closure_keeps_its_makers_scopes_in_order_and_its_activations_defaults() {
    const std::string decls =
        ".mn k qname public \"k\"\n.mn k2 qname public \"k2\"\n.mn Boolean qname public \"Boolean\"\n";
    // {x: "r"}
    const char* const R = "pushstring \"x\"\npushstring \"r\"\nnewobject 1";
    struct MakerCase {
        const char* what;
        const char* receiver;  // pushed by f for mk
        const char* scopes;    // mk's, after its receiver's
        const char* traits;    // of mk's activation
        const char* expected;
        const char* probe = "getproperty x";  // what the closure reads of its scope 1
    };
    const char* const set_k = "newactivation\npushscope\ngetscopeobject 1\ngetlocal_1\nsetslot 1\n";
    const std::string set_k_with = std::string(set_k) + "newobject 0\npushwith\n";
    const MakerCase cases[] = {
        {"an object receiver, an int slot set", R, set_k, "trait slot k id=1 type=int", "string r|5"},
        {"a primitive receiver", "pushstring \"p\"", set_k, "trait slot k id=1 type=int", "string string|5",
         "typeof"},
        {"a parameter the slot coerces", R, set_k, "trait slot k id=1 type=Boolean", "string r|true"},
        {"an int slot left as it starts", R, "newactivation\npushscope\n", "trait slot k id=1 type=int",
         "string r|0"},
        {"a Number slot left as it starts", R, "newactivation\npushscope\n", "trait slot k id=1 type=Number",
         "string r|NaN"},
        {"an untyped slot left as it starts", R, "newactivation\npushscope\n", "trait slot k id=1",
         "string r|undefined"},
        {"an activation of two slots", R, set_k,
         "trait slot k id=1 type=int\n    trait slot k2 id=2 type=int", "string r|5"},
        {"a third scope above the activation", R, set_k_with.c_str(), "trait slot k id=1 type=int",
         "string r|5"},
        {"an activation stored into before it is pushed", R,
         "newactivation\ndup\ngetlocal_1\nsetslot 1\npushscope\n", "trait slot k id=1 type=int",
         "string r|5"},
    };
    for (const MakerCase& c : cases) {
        const std::string body = "newfunction mk\n" + std::string(c.receiver) +
                                 "\npushint 5\ncall 1\npushnull\ncall 0\nreturnvalue";
        const std::string bodies = ".body mk\n    getlocal_0\n    pushscope\n" + std::string(c.scopes) +
                                   "    newfunction minner\n    returnvalue\n    " + c.traits +
                                   "\n.end\n"
                                   ".body minner\n    getouterscope 1\n    " +
                                   c.probe +
                                   "\n    pushstring \"|\"\n    add\n"
                                   "    getouterscope 2\n    getslot 1\n    add\n    returnvalue\n.end\n";
        const std::string text =
            program(body, decls, "", ".method mk flags=0x02 params=(int)\n.method minner\n") + bodies;
        EXPECT_EQ(call(text), c.expected) << c.what;
    }
}

// A function that only keeps its parameter in a new activation and gives
// a closure over it (`function(k) return function() ...`), called four
// times through one `call` op (the later calls through what the op's site
// kept; with cells in line, they make the closure without a frame where the
// argument goes into the parameter and the slot as it is): each closure
// keeps its own activation, holding its call's argument as the parameter
// and the slot coerce it, and the maker's receiver (null given: the global
// object) past the maker's chain. The closures are called once all are
// made; each gives its scope 1's x or type, and its scope 2's slot.
TEST_F(InterpreterOps, ClosuresMadeAgainAndAgainThroughOneCallEachKeepTheirOwn) {
    closures_made_again_and_again_through_one_call_each_keep_their_own();
}
TEST_F(InterpreterOpsInLine, ClosuresMadeAgainAndAgainThroughOneCallEachKeepTheirOwn) {
    closures_made_again_and_again_through_one_call_each_keep_their_own();
}
void InterpreterTest::closures_made_again_and_again_through_one_call_each_keep_their_own() {
    const std::string decls =
        ".nsset pubset (public)\n.mn index multinamel pubset\n.mn k qname public \"k\"\n"
        ".mn Boolean qname public \"Boolean\"\n";
    // {x: "r"}
    const char* const R = "pushstring \"x\"\npushstring \"r\"\nnewobject 1";
    struct MakerCase {
        const char* what;
        const char* receiver;  // given to mk
        const char* params;    // mk's
        const char* slot;      // the type of mk's activation's slot (none: untyped)
        const char* arg;       // given to mk, from i in local 2
        const char* probe;     // what the closure reads of its scope 1
        const char* expected;
    };
    const MakerCase cases[] = {
        {"an int kept in an int slot", R, "(int)", "int", "getlocal_2\npushbyte 5\nadd_i", "getproperty x",
         "string r|5,r|6,r|7,r|8,"},
        {"an int the Boolean slot coerces", R, "(int)", "Boolean", "getlocal_2", "getproperty x",
         "string r|false,r|true,r|true,r|true,"},
        {"a string the int parameter coerces", R, "(int)", "int",
         "getlocal_2\nconvert_s\npushstring \".5\"\nadd", "getproperty x", "string r|0,r|1,r|2,r|3,"},
        {"a string the int parameter coerces, kept in an untyped slot", R, "(int)", "",
         "getlocal_2\nconvert_s\npushstring \".5\"\nadd", "getproperty x", "string r|0,r|1,r|2,r|3,"},
        {"a Number for an untyped parameter that the int slot coerces", R, "(#0)", "int",
         "getlocal_2\nconvert_d\npushdouble 0.5\nadd", "getproperty x", "string r|0,r|1,r|2,r|3,"},
        {"a primitive receiver", "pushstring \"p\"", "(int)", "int", "getlocal_2", "typeof",
         "string string|0,string|1,string|2,string|3,"},
        {"no receiver: the global object", "pushnull", "(int)", "int", "getlocal_2", "typeof",
         "string object|0,object|1,object|2,object|3,"},
    };
    for (const MakerCase& c : cases) {
        // Local 3 holds the closures made, local 1 mk, then the text.
        const std::string body =
            "newfunction mk\nsetlocal_1\nnewarray 0\nsetlocal_3\npushbyte 0\nsetlocal_2\njump "
            "made\nmake:\nlabel\n"
            "getlocal_3\ngetlocal_2\ngetlocal_1\n" +
            std::string(c.receiver) + "\n" + c.arg +
            "\ncall 1\nsetproperty index\ninclocal_i 2\nmade:\ngetlocal_2\npushbyte 4\niflt make\n"
            "pushstring \"\"\nsetlocal_1\npushbyte 0\nsetlocal_2\njump called\ncall:\nlabel\ngetlocal_1\n"
            "getlocal_3\ngetlocal_2\ngetproperty index\npushnull\ncall 0\nconvert_s\nadd\npushstring \",\"\n"
            "add\nsetlocal_1\ninclocal_i 2\ncalled:\ngetlocal_2\npushbyte 4\niflt "
            "call\ngetlocal_1\nreturnvalue";
        const std::string bodies =
            ".body mk\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n"
            "    getscopeobject 1\n    getlocal_1\n    setslot 1\n"
            "    newfunction minner\n    returnvalue\n    trait slot k id=1" +
            (*c.slot ? std::string(" type=") + c.slot : std::string()) +
            "\n.end\n"
            ".body minner\n    getouterscope 1\n    " +
            c.probe +
            "\n    pushstring \"|\"\n    add\n"
            "    getouterscope 2\n    getslot 1\n    add\n    returnvalue\n.end\n";
        const std::string text =
            program(body, decls, "",
                    ".method mk flags=0x02 params=" + std::string(c.params) + "\n.method minner\n") +
            bodies;
        EXPECT_EQ(call(text), c.expected) << c.what;
    }
}

// Closures whose body only works out an int from their parameter, the
// slot their maker keeps its parameter in, and constants, each made by its
// own call of the maker (k from 0 to 3) and called at once through one
// `call` op (its later calls through what the op's site kept; with the
// optimizer on, those whose values are all ints work it out without a
// frame): each gives its own k's result, with the int ops' wrap-around and
// operand order, and the values that are no ints coerced as the frame
// coerces them.
TEST_F(InterpreterOps, ClosuresThatWorkOutAnIntGiveEachCallsOwn) {
    closures_that_work_out_an_int_give_each_calls_own();
}
TEST_F(InterpreterOpsInLine, ClosuresThatWorkOutAnIntGiveEachCallsOwn) {
    closures_that_work_out_an_int_give_each_calls_own();
}
void InterpreterTest::closures_that_work_out_an_int_give_each_calls_own() {
    const std::string decls = ".mn k qname public \"k\"\n";
    // The maker's slot, read by the closure.
    const char* const K = "getouterscope 2\ngetslot 1";
    struct IntCase {
        const char* what;
        const char* params;  // the maker's and the closure's
        const char* slot;    // the type of the maker's slot (none: untyped)
        const char* k;       // given to the maker, from i in local 2
        const char* x;       // given to the closure
        std::string body;    // the closure's
        const char* expected;
    };
    const IntCase cases[] = {
        {"x + k", "(int)", "int", "getlocal_2", "pushbyte 10",
         std::string("getlocal_1\n") + K + "\nadd_i\nreturnvalue", "string 10,11,12,13,"},
        {"k - x", "(int)", "int", "getlocal_2", "pushbyte 10",
         std::string(K) + "\ngetlocal_1\nsubtract_i\nreturnvalue", "string -10,-9,-8,-7,"},
        {"((x * k) & 6 | 1) ^ 8", "(int)", "int", "getlocal_2", "pushbyte 3",
         std::string("getlocal_1\n") + K +
             "\nmultiply_i\npushbyte 6\nbitand\npushbyte 1\nbitor\npushbyte 8\nbitxor\nreturnvalue",
         "string 9,11,15,9,"},
        {"(x + 1 - k) * 3", "(int)", "int", "getlocal_2", "pushbyte 10",
         std::string("getlocal_1\npushbyte 1\nadd_i\n") + K +
             "\nsubtract_i\npushbyte 3\nmultiply_i\nreturnvalue",
         "string 33,30,27,24,"},
        {"k + x, x the right operand", "(int)", "int", "getlocal_2", "pushbyte 10",
         std::string(K) + "\ngetlocal_1\nadd_i\nreturnvalue", "string 10,11,12,13,"},
        {"k * k + (x & k) - (x | k)", "(int)", "int", "getlocal_2", "pushbyte 5",
         std::string(K) + "\n" + K + "\nmultiply_i\ngetlocal_1\n" + K + "\nbitand\nadd_i\ngetlocal_1\n" + K +
             "\nbitor\nsubtract_i\nreturnvalue",
         "string -5,-3,-3,3,"},
        {"the sum wraps around", "(int)", "int", "getlocal_2", "pushint 2147483647",
         std::string("getlocal_1\n") + K + "\nadd_i\nreturnvalue",
         "string 2147483647,-2147483648,-2147483647,-2147483646,"},
        {"x returned as it is", "(int)", "int", "getlocal_2", "getlocal_2\npushbyte 7\nadd_i",
         "getlocal_1\nreturnvalue", "string 7,8,9,10,"},
        {"a Number for the int parameter is coerced", "(int)", "int", "getlocal_2", "pushdouble 2.5",
         std::string("getlocal_1\n") + K + "\nadd_i\nreturnvalue", "string 2,3,4,5,"},
        {"a Number for an untyped parameter is coerced by the sum", "(#0)", "int", "getlocal_2",
         "getlocal_2\nconvert_d\npushdouble 0.5\nadd",
         std::string("getlocal_1\n") + K + "\nadd_i\nreturnvalue", "string 0,2,4,6,"},
        {"a string kept in an untyped slot is coerced by the sum", "(#0)", "", "getlocal_2\nconvert_s",
         "pushbyte 10", std::string("getlocal_1\n") + K + "\nadd_i\nreturnvalue", "string 10,11,12,13,"},
        {"an int slot returned as it is", "(int)", "int", "getlocal_2", "pushbyte 10",
         std::string(K) + "\nreturnvalue", "string 0,1,2,3,"},
        {"a string kept in an untyped slot and returned as it is", "(#0)", "", "getlocal_2\nconvert_s",
         "pushbyte 10", std::string(K) + "\nreturnvalue", "string 0,1,2,3,"},
    };
    for (const IntCase& c : cases) {
        // Local 1 holds mk, local 3 the text.
        const std::string body =
            "newfunction mk\nsetlocal_1\npushstring \"\"\nsetlocal_3\npushbyte 0\nsetlocal_2\njump check\n"
            "top:\nlabel\ngetlocal_3\ngetlocal_1\npushnull\n" +
            std::string(c.k) + "\ncall 1\npushnull\n" + c.x +
            "\ncall 1\nconvert_s\nadd\npushstring \",\"\nadd\nsetlocal_3\ninclocal_i 2\ncheck:\ngetlocal_2\n"
            "pushbyte 4\niflt top\ngetlocal_3\nreturnvalue";
        const std::string bodies =
            ".body mk\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n"
            "    getscopeobject 1\n    getlocal_1\n    setslot 1\n"
            "    newfunction minner\n    returnvalue\n    trait slot k id=1" +
            (*c.slot ? std::string(" type=") + c.slot : std::string()) + "\n.end\n.body minner\n    " +
            c.body + "\n.end\n";
        const std::string text = program(body, decls, "",
                                         ".method mk flags=0x02 params=" + std::string(c.params) +
                                             "\n.method minner params=" + c.params + "\n") +
                                 bodies;
        EXPECT_EQ(call(text), c.expected) << c.what;
    }
}

// The closure maker of the entry-tick tests below: `mk(k)` keeps `k` in an
// int slot of its activation and gives a closure `minner` over it.
const char* const TICK_MAKER_BODY =
    ".body mk\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n    getscopeobject 1\n"
    "    getlocal_1\n    setslot 1\n    newfunction minner\n    returnvalue\n    trait slot k id=1 type=int\n"
    ".end\n";

// A closure that works out an int, called through one `call` op (its later
// calls work it out without a frame), counts its entry tick as a call with
// a frame does: with the clock's read put on each tick in turn, the run ends
// where it ends with the optimizer off (whose closure takes its frame), with
// the same lines traced.
TEST_F(InterpreterOpsInLine, AClosureThatWorksOutAnIntCountsItsEntryTick) {
    const std::string text =
        program(
            "newfunction mk\nsetlocal_1\npushbyte 0\nsetlocal_2\njump check\ntop:\nlabel\n"
            "getlocal_1\npushnull\ngetlocal_2\ncall 1\nsetlocal_3\nfindpropstrict trace\npushstring \"m\"\n"
            "callpropvoid trace 1\nfindpropstrict trace\ngetlocal_3\npushnull\ngetlocal_2\ncall 1\n"
            "callpropvoid trace 1\ninclocal_i 2\ncheck:\ngetlocal_2\npushbyte 6\niflt top\npushint 0\n"
            "returnvalue",
            ".mn k qname public \"k\"\n", "",
            ".method mk flags=0x02 params=(int)\n.method minner params=(int)\n") +
        TICK_MAKER_BODY +
        ".body minner\n    getlocal_1\n    getouterscope 2\n    getslot 1\n    add_i\n"
        "    returnvalue\n.end\n";
    // One run on time, so that the site keeps the closure's method.
    expect_ticks_counted_alike(text, {"m", "0", "m", "2", "m", "4", "m", "6", "m", "8", "m", "10"});
}

// A closure maker called through one `call` op (its later calls make the
// closure without a frame, with cells in line) counts its entry tick as a
// call with a frame does: with the clock's read put on each tick in turn,
// the run ends where it ends with the optimizer off (whose maker takes its
// frame), with the same lines traced.
TEST_F(InterpreterOpsInLine, AClosureMakersCallCountsItsEntryTick) {
    const std::string text =
        program(
            "newfunction mk\nsetlocal_1\npushbyte 0\nsetlocal_2\njump check\ntop:\nlabel\n"
            "getlocal_1\npushnull\ngetlocal_2\ncall 1\nsetlocal_3\nfindpropstrict trace\npushstring \"m\"\n"
            "callpropvoid trace 1\nfindpropstrict trace\ngetlocal_3\npushnull\ncall 0\ncallpropvoid trace 1\n"
            "inclocal_i 2\ncheck:\ngetlocal_2\npushbyte 6\niflt top\npushint 0\nreturnvalue",
            ".mn k qname public \"k\"\n", "", ".method mk flags=0x02 params=(int)\n.method minner\n") +
        TICK_MAKER_BODY + ".body minner\n    getouterscope 2\n    getslot 1\n    returnvalue\n.end\n";
    // One run on time, so that the site keeps the maker.
    expect_ticks_counted_alike(text, {"m", "0", "m", "1", "m", "2", "m", "3", "m", "4", "m", "5"});
}

// The closure a maker gives (`function(k) return function(x) ...`), called
// at once with one argument (`mk(k)(x)`, as Haxe calls a function that
// gives a function), four times through the same two `call` ops (the later
// calls through what the ops' sites kept; with the optimizer on, where the
// closure's body only works out an int and both calls would show nothing,
// the int is worked out without either frame, the activation or the
// closure): each gives its own k's and x's result, of the type the frames
// give it, whatever the receiver of the second call, the coercion of the
// first's result, the types of the parameters and of the slot, and the
// values given.
TEST_F(InterpreterOps, AMadeClosureCalledAtOnceGivesEachCallsOwn) {
    a_made_closure_called_at_once_gives_each_calls_own();
}
TEST_F(InterpreterOpsInLine, AMadeClosureCalledAtOnceGivesEachCallsOwn) {
    a_made_closure_called_at_once_gives_each_calls_own();
}
void InterpreterTest::a_made_closure_called_at_once_gives_each_calls_own() {
    const std::string decls =
        ".mn k qname public \"k\"\n.mn Function qname public \"Function\"\n"
        ".mn Boolean qname public \"Boolean\"\n";
    // The maker's slot, read by the closure.
    const std::string K = "getouterscope 5\ngetslot 1";
    const std::string X_PLUS_K = "getlocal_1\n" + K + "\nadd_i\nreturnvalue";
    struct CalledCase {
        const char* what;
        const char* mk_params;
        const char* slot;  // the type of the maker's slot (none: untyped)
        const char* params;
        const char* k;         // given to the maker, from i in local 2
        const char* x;         // given to the closure, through local 4
        const char* coerce;    // of the maker's result
        const char* receiver;  // of the closure's call (outer scope 1 is the int 5, local scope 1 the int 6)
        std::string body;      // the closure's
        const char* expected;
    };
    const CalledCase cases[] = {
        {"x + k", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "coerce Function", "getouterscope 0",
         X_PLUS_K, "string number:10,number:11,number:12,number:13,"},
        {"x + k, no coercion", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "", "getouterscope 0",
         X_PLUS_K, "string number:10,number:11,number:12,number:13,"},
        {"x + k, a null receiver", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "coerce Function",
         "pushnull", X_PLUS_K, "string number:10,number:11,number:12,number:13,"},
        {"x + k, untyped", "(#0)", "", "(#0)", "getlocal_2", "getlocal_2\npushbyte 3\nmultiply_i", "",
         "getouterscope 0", X_PLUS_K, "string number:0,number:4,number:8,number:12,"},
        {"k * 3 - x, the receiver the caller's own", "(int)", "int", "(int)", "getlocal_2", "pushbyte 1",
         "coerce Function", "getscopeobject 0",
         K + "\npushbyte 3\nmultiply_i\ngetlocal_1\nsubtract_i\nreturnvalue",
         "string number:-1,number:2,number:5,number:8,"},
        {"this + x + k, this an int scope", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "",
         "getscopeobject 1", "getlocal_0\ngetlocal_1\nadd_i\n" + K + "\nadd_i\nreturnvalue",
         "string number:16,number:17,number:18,number:19,"},
        {"x + k, the receiver a register holding nothing", "(int)", "int", "(int)", "getlocal_2",
         "pushbyte 10", "", "getlocal 6", X_PLUS_K, "string number:10,number:11,number:12,number:13,"},
        {"this + x + k, this a register's int", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "",
         "getlocal_2", "getlocal_0\ngetlocal_1\nadd_i\n" + K + "\nadd_i\nreturnvalue",
         "string number:10,number:12,number:14,number:16,"},
        {"this + x + k, this an int outer scope", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "",
         "getouterscope 1", "getlocal_0\ngetlocal_1\nadd_i\n" + K + "\nadd_i\nreturnvalue",
         "string number:15,number:16,number:17,number:18,"},
        {"this + x, this the global object for null", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10",
         "", "pushnull", "getlocal_0\ngetlocal_1\nadd_i\nreturnvalue", "error TypeError 1006"},
        {"this + x, this an outer object", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "",
         "getouterscope 0", "getlocal_0\ngetlocal_1\nadd_i\nreturnvalue", "error TypeError 1006"},
        {"a string kept in an untyped slot", "(#0)", "", "(int)", "getlocal_2\nconvert_s", "pushbyte 10", "",
         "getouterscope 0", K + "\nreturnvalue", "string string:0,string:1,string:2,string:3,"},
        {"a string for an int parameter, coerced", "(int)", "int", "(int)", "getlocal_2", "pushstring \"7\"",
         "", "getouterscope 0", X_PLUS_K, "string number:7,number:8,number:9,number:10,"},
        {"a Number for an int parameter, coerced", "(int)", "int", "(int)", "getlocal_2", "pushdouble 2.5",
         "", "getouterscope 0", X_PLUS_K, "string number:2,number:3,number:4,number:5,"},
        {"an int for a String parameter, coerced", "(int)", "int", "(String)", "getlocal_2", "pushbyte 10",
         "", "getouterscope 0", "getlocal_1\nreturnvalue", "string string:10,string:10,string:10,string:10,"},
        {"an int for the maker's String parameter, coerced", "(String)", "", "(int)", "getlocal_2",
         "pushbyte 10", "", "getouterscope 0", K + "\nreturnvalue",
         "string string:0,string:1,string:2,string:3,"},
        {"an int kept in a Number slot", "(int)", "Number", "(int)", "getlocal_2", "pushbyte 10", "",
         "getouterscope 0", K + "\nreturnvalue", "string number:0,number:1,number:2,number:3,"},
        {"an int kept in a Boolean slot", "(int)", "Boolean", "(int)", "getlocal_2", "pushbyte 10", "",
         "getouterscope 0", K + "\nreturnvalue",
         "string boolean:false,boolean:true,boolean:true,boolean:true,"},
        {"an object for the int slot, from the third call", "(#0)", "int", "(int)",
         "getlocal_2\npushbyte 2\niflt small\nnewobject 0\njump "
         "given\nsmall:\nlabel\ngetlocal_2\ngiven:\nlabel",
         "pushbyte 10", "", "getouterscope 0", "getlocal_1\nreturnvalue", "error TypeError 1006"},
        {"a body that works out no int", "(int)", "int", "(int)", "getlocal_2", "pushbyte 10", "",
         "getouterscope 0", "pushstring \"s\"\ngetlocal_1\nadd\nreturnvalue",
         "string string:s10,string:s10,string:s10,string:s10,"},
    };
    for (const CalledCase& c : cases) {
        // f pushes the int 5 as a scope and calls the closure `drive`, which
        // pushes its receiver and the int 6 as scopes. Its local 1 holds mk,
        // local 3 the text, local 4 x, local 5 the result, with its type;
        // local 6 is never set.
        const std::string drive =
            "getlocal_0\npushscope\npushbyte 6\npushscope\nnewfunction mk\nsetlocal_1\npushstring \"\"\n"
            "setlocal_3\npushbyte 0\nsetlocal_2\njump check\ntop:\nlabel\n" +
            std::string(c.x) + "\nsetlocal 4\ngetlocal_1\npushnull\n" + c.k + "\ncall 1\n" + c.coerce + "\n" +
            c.receiver +
            "\ngetlocal 4\ncall 1\nsetlocal 5\ngetlocal_3\ngetlocal 5\ntypeof\nadd\npushstring \":\"\nadd\n"
            "getlocal 5\nconvert_s\nadd\npushstring \",\"\nadd\nsetlocal_3\ninclocal_i "
            "2\ncheck:\ngetlocal_2\n"
            "pushbyte 4\niflt top\ngetlocal_3\nreturnvalue";
        const std::string bodies =
            ".body mdrive\n" + drive +
            "\n.end\n.body mk\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n"
            "    getscopeobject 1\n    getlocal_1\n    setslot 1\n"
            "    newfunction minner\n    returnvalue\n    trait slot k id=1" +
            (*c.slot ? std::string(" type=") + c.slot : std::string()) + "\n.end\n.body minner\n    " +
            c.body + "\n.end\n";
        const std::string text =
            program("pushbyte 5\npushscope\nnewfunction mdrive\npushnull\ncall 0\nreturnvalue", decls, "",
                    ".method mdrive\n.method mk flags=0x02 params=" + std::string(c.mk_params) +
                        "\n.method minner params=" + c.params + "\n") +
            bodies;
        EXPECT_EQ(call(text), c.expected) << c.what;
    }
}

// A made closure called at once (`mk(k)(x)`, through two `call` ops whose
// later calls work its int out without either frame) counts both entry
// ticks as the two calls with their frames do: with the clock's read put on
// each tick in turn, the run ends where it ends with the optimizer off, with
// the same lines traced.
TEST_F(InterpreterOpsInLine, AMadeClosureCalledAtOnceCountsBothEntryTicks) {
    const std::string text =
        program(
            "newfunction mk\nsetlocal_1\npushbyte 0\nsetlocal_2\njump check\ntop:\nlabel\n"
            "findpropstrict trace\npushstring \"m\"\ncallpropvoid trace 1\nfindpropstrict trace\n"
            "getlocal_1\npushnull\ngetlocal_2\ncall 1\ngetscopeobject 0\ngetlocal_2\ncall 1\n"
            "callpropvoid trace 1\ninclocal_i 2\ncheck:\ngetlocal_2\npushbyte 6\niflt top\npushint 0\n"
            "returnvalue",
            ".mn k qname public \"k\"\n", "",
            ".method mk flags=0x02 params=(int)\n.method minner params=(int)\n") +
        TICK_MAKER_BODY +
        ".body minner\n    getlocal_1\n    getouterscope 2\n    getslot 1\n    add_i\n"
        "    returnvalue\n.end\n";
    // One run on time, so that the sites keep the maker and the closure's
    // method.
    expect_ticks_counted_alike(text, {"m", "0", "m", "2", "m", "4", "m", "6", "m", "8", "m", "10"});
}

// One `call` op calling many functions in turn, each twice in a row (two
// closures of one method, so that the second takes what the op's site kept
// for the first): closures of typed and untyped parameters, one with an
// optional parameter (fewer arguments than parameters), one that needs an
// `arguments` object, a class called as a function, one reading its
// receiver, and one whose int argument is coerced to Number; the receiver
// given is null, undefined or the global object. Then one op calling more
// methods in turn than its site keeps.
TEST_F(InterpreterTest, OneCallOpCallingManyFunctionsRunsEachAsItIs) {
    const std::string decls =
        ".nsset pubset (public)\n.mn index multinamel pubset\n.mn length qname public \"length\"\n"
        ".string dflt \"d\"\n";
    const std::string methods =
        ".method mint params=(int)\n.method many params=(#0)\n.method mopt params=(#0 #0) "
        "defaults=(string:dflt)\n"
        ".method margs flags=0x01\n.method mself params=(#0)\n.method mnum params=(Number)\n";
    const std::string bodies =
        ".body mint\n    getlocal_1\n    increment_i\n    returnvalue\n.end\n"
        ".body many\n    pushstring \"a\"\n    getlocal_1\n    add\n    returnvalue\n.end\n"
        ".body mopt\n    getlocal_2\n    returnvalue\n.end\n"
        ".body margs\n    getlocal_1\n    getproperty length\n    returnvalue\n.end\n"
        ".body mself\n    getlocal_0\n    getglobalscope\n    strictequals\n    returnvalue\n.end\n"
        ".body mnum\n    getlocal_1\n    pushdouble 0.5\n    multiply\n    returnvalue\n.end\n";
    // fns[i % 14](i) for i below 28, each result and a comma added to local 3.
    auto loop = [](const std::string& receiver, int count, int calls) {
        return "newarray " + std::to_string(count) +
               "\nsetlocal_1\npushstring \"\"\nsetlocal_3\npushbyte 0\nsetlocal_2\njump check\ntop:\nlabel\n"
               "getlocal_3\ngetlocal_1\ngetlocal_2\npushshort " +
               std::to_string(count) + "\nmodulo\ngetproperty index\n" + receiver +
               "\ngetlocal_2\ncall 1\nconvert_s\nadd\npushstring \",\"\nadd\nsetlocal_3\ninclocal_i 2\n"
               "check:\ngetlocal_2\npushshort " +
               std::to_string(calls) + "\niflt top\ngetlocal_3\nreturnvalue";
    };
    std::string makers;
    // (The class String, called as a function, is the fifth.)
    for (const std::string m : {"mint", "many", "mopt", "margs", "", "mself", "mnum"})
        makers +=
            m.empty() ? "getlex String\ngetlex String\n" : "newfunction " + m + "\nnewfunction " + m + "\n";
    for (const char* receiver : {"pushnull", "pushundefined", "getglobalscope"})
        EXPECT_EQ(
            call(program(makers + loop(receiver, 14, 28), decls, "", methods) + bodies),
            "string 1,2,a2,a3,d,d,1,1,8,9,true,true,6,6.5,15,16,a16,a17,d,d,1,1,22,23,true,true,13,13.5,")
            << receiver;

    // 70 methods, m<k>(x) = x + k, each twice in a row, twice over: the
    // results are summed from the text.
    std::string many_methods, many_bodies, many_makers;
    for (int k = 0; k < 70; ++k) {
        const std::string name = "m" + std::to_string(k);
        many_methods += ".method " + name + " params=(int)\n";
        many_bodies += ".body " + name + "\n    getlocal_1\n    pushshort " + std::to_string(k) +
                       "\n    add_i\n    returnvalue\n.end\n";
        many_makers += "newfunction " + name + "\nnewfunction " + name + "\n";
    }
    const std::string text =
        call(program(many_makers + loop("pushnull", 140, 280), decls, "", many_methods) + many_bodies);
    ASSERT_EQ(text.rfind("string ", 0), 0u) << text;
    long sum = 0;
    size_t parts = 0;
    for (size_t at = 7; at < text.size(); ++parts) {
        const size_t comma = text.find(',', at);
        sum += std::stol(text.substr(at, comma - at));
        at = comma + 1;
    }
    EXPECT_EQ(parts, 280u);
    EXPECT_EQ(sum, 48720);
}

// A scope pushed from a local that holds null fails at the push (with the
// optimizer on, the two ops run as one): a handler whose range starts at the
// push, after the read of the local, catches it, and one whose range ends
// before the push does not.
TEST_F(InterpreterTest, ScopePushesOfALocalFailAtThePush) {
    const std::string handler =
        "\npushstring \"pushed\"\nreturnvalue\nhandler:\ngetproperty errorID\nreturnvalue\n"
        ".try start end handler";
    struct PushCase {
        const char* what;
        std::string body;
        const char* expected;
    };
    const PushCase cases[] = {
        {"a range from the push", "getlocal_1\nstart:\npushscope\nend:" + handler, "int 1009"},
        {"a range before the push", "start:\ngetlocal_1\nend:\npushscope" + handler, "error TypeError 1009"},
    };
    for (const PushCase& c : cases) {
        EXPECT_EQ(call(program(c.body, "", "params=(#0)"), {Value::null()}), c.expected) << c.what;
        EXPECT_EQ(call(program(c.body, "", "params=(#0)"), {Value::integer(3)}), "string pushed") << c.what;
    }
}

// A string added to a number, on either side, joins the number's text: an
// int of 0..99 (whose texts are kept), one just past either end, a Number
// that is whole and one that is not, and the empty string on either side. A
// one-digit string joined to a one-digit int gives the two digits (a common
// string), and to any other text the join.
TEST_F(InterpreterTest, AStringAddedToANumberJoinsTheNumbersText) {
    struct JoinCase {
        Value n;
        const char* text;
    };
    const JoinCase cases[] = {
        {Value::integer(0), "0"},       {Value::integer(7), "7"},
        {Value::integer(10), "10"},     {Value::integer(99), "99"},
        {Value::integer(100), "100"},   {Value::integer(-1), "-1"},
        {Value::integer(1970), "1970"}, {Value::integer(INT32_MIN), "-2147483648"},
        {Value::number(5.0), "5"},      {Value::number(2.5), "2.5"},
    };
    // (The string on the left, on the right, and empty on either side.)
    const std::pair<const char*, const char*> bodies[] = {
        {"pushstring \"x\"\ngetlocal_1\nadd\nreturnvalue", "x#"},
        {"getlocal_1\npushstring \"x\"\nadd\nreturnvalue", "#x"},
        {"pushstring \"\"\ngetlocal_1\nadd\nreturnvalue", "#"},
        {"getlocal_1\npushstring \"\"\nadd\nreturnvalue", "#"},
        {"pushstring \"0\"\ngetlocal_1\nadd\nreturnvalue", "0#"},
        {"getlocal_1\npushstring \"9\"\nadd\nreturnvalue", "#9"},
    };
    for (const JoinCase& c : cases)
        for (const auto& [body, form] : bodies) {
            std::string expected = std::string("string ") + form;
            expected.replace(expected.find('#'), 1, c.text);
            EXPECT_EQ(call(program(body, "", "params=(#0)"), {c.n}), expected) << body;
        }
}

// An int's text is its own whatever ints were turned into text before it:
// ints that share a slot of the texts kept (their low bits) follow one
// another, forward and back, and the texts kept are read again after a full
// collection.
TEST_F(InterpreterTest, TheTextOfAnIntIsItsOwnWhateverIntsCameBefore) {
    const std::string text = program("pushstring \"\"\ngetlocal_1\nadd\nreturnvalue", "", "params=(#0)");
    // (In pairs of one slot; INT32_MAX shares the slot of -1 and -65.)
    const std::pair<int32_t, const char*> ints[] = {
        {100, "100"},
        {164, "164"},
        {1970, "1970"},
        {2034, "2034"},
        {-1, "-1"},
        {-65, "-65"},
        {INT32_MIN, "-2147483648"},
        {INT32_MAX, "2147483647"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [n, t] : ints)
            EXPECT_EQ(call(text, {Value::integer(n)}), std::string("string ") + t)
                << n << ", round " << round;
        for (auto it = std::rbegin(ints); it != std::rend(ints); ++it)
            EXPECT_EQ(call(text, {Value::integer(it->first)}), std::string("string ") + it->second)
                << it->first << " back, round " << round;
        rt_.collect_all();
    }
}

// A local stored into a slot of the frame's activation (getscopeobject,
// getlocal, setslot: one op with the optimizer on) stores what the slot's
// type makes of it, and a failed coercion is raised at the store: caught by
// a handler whose range starts at the store, not by one that ends before it.
TEST_F(InterpreterTest, LocalsStoredIntoTheActivationAreCoercedAtTheStore) {
    const std::string decls =
        ".mn s1 qname public \"s1\"\n.mn s2 qname public \"s2\"\n.mn s3 qname public \"s3\"\n"
        ".mn s4 qname public \"s4\"\n";
    const std::string traits =
        "trait slot s1 id=1 type=int\ntrait slot s2 id=2\ntrait slot s3 id=3 type=String\n"
        "trait slot s4 id=4 type=TypeError\n";
    const std::string handler = "\nhandler:\ngetproperty errorID\nreturnvalue\n.try start end handler\n";
    struct StoreCase {
        const char* what;
        int slot;
        Value arg;
        const char* expected;
    };
    const StoreCase cases[] = {
        {"an int into an int slot", 1, Value::integer(3), "int 3"},
        {"a Number into an int slot", 1, Value::number(2.5), "int 2"},
        {"a Number into an untyped slot", 2, Value::number(2.5), "number 2.5"},
        {"an int into a String slot", 3, Value::integer(3), "string 3"},
        {"null into a class slot", 4, Value::null(), "null"},
        {"an int into a class slot", 4, Value::integer(3), "int 1034"},
    };
    for (const StoreCase& c : cases) {
        const std::string slot = std::to_string(c.slot);
        const std::string store = "getscopeobject 1\ngetlocal_1\nstart:\nsetslot " + slot + "\nend:\n";
        const std::string body = "newactivation\npushscope\n" + store + "getscopeobject 1\ngetslot " + slot +
                                 "\nreturnvalue" + handler + traits;
        EXPECT_EQ(call(program(body, decls, "params=(#0) flags=0x02"), {c.arg}), c.expected) << c.what;
    }
    // The range ends before the store: its error is not caught there.
    const std::string before =
        "newactivation\npushscope\nstart:\ngetscopeobject 1\ngetlocal_1\nend:\nsetslot 4\npushnull\n"
        "returnvalue" +
        handler + traits;
    EXPECT_EQ(call(program(before, decls, "params=(#0) flags=0x02"), {Value::integer(3)}),
              "error TypeError 1034");
}

// A new activation starts with each slot's default for its type, whatever
// its count (the usual counts are made on short ways of their own, the rest
// by the general maker); a closure made over it reads what the frame wrote
// after; a catch scope starts with its variable undefined.
TEST_F(InterpreterTest, NewActivationsAndCatchScopesStartWithTheirSlotsDefaults) {
    // The slot types in turn, with the default each reads as and the text
    // of 7 stored into it.
    struct SlotType {
        const char* type;  // none: untyped
        const char* initial;
        const char* seven;
    };
    const SlotType types[] = {{"int", "0", "7"},
                              {"Number", "NaN", "7"},
                              {"String", "null", "7"},
                              {"Boolean", "false", "true"},
                              {nullptr, "undefined", "7"}};
    for (uint32_t n : {0u, 1u, 2u, 5u, 14u, 15u, 40u}) {
        std::string decls = ".mn Boolean qname public \"Boolean\"\n";
        std::string traits, expected;
        // Each slot's default, after the activation is made.
        std::string body = "newactivation\ndup\npushscope\nsetlocal_1\npushstring \"\"\n";
        for (uint32_t i = 1; i <= n; ++i) {
            const SlotType& t = types[(i - 1) % std::size(types)];
            const std::string name = "s" + std::to_string(i);
            decls += ".mn " + name + " qname public \"" + name + "\"\n";
            traits += "trait slot " + name + " id=" + std::to_string(i) +
                      (t.type ? std::string(" type=") + t.type : "") + "\n";
            body += "getlocal_1\ngetslot " + std::to_string(i) + "\nadd\npushstring \",\"\nadd\n";
            expected += std::string(t.initial) + ",";
        }
        // The last slot written after, and read by a closure over the
        // activation.
        if (n > 0) {
            body += "getlocal_1\npushint 7\nsetslot " + std::to_string(n) +
                    "\nnewfunction mread\npushnull\ncall 0\nadd\n";
            expected += types[(n - 1) % std::size(types)].seven;
        }
        body += "returnvalue\n" + traits;
        const std::string bodies =
            n > 0 ? ".body mread\n    getlex s" + std::to_string(n) + "\n    returnvalue\n.end\n" : "";
        const std::string text = program(body, decls, "flags=0x02", n > 0 ? ".method mread\n" : "") + bodies;
        EXPECT_EQ(call(text), "string " + expected) << n << " slots";
    }
    // A catch scope: its variable is undefined until the handler stores the
    // thrown value.
    const std::string caught = program(
        "start:\npushstring \"thrown\"\nthrow\nend:\nreturnvoid\nhandler:\nsetlocal_1\nnewcatch 0\ndup\n"
        "pushscope\ndup\ngetslot 1\npushstring \",\"\nadd\nswap\ndup\ngetlocal_1\nsetslot 1\ngetslot 1\n"
        "add\nreturnvalue\n.try start end handler name=e",
        ".mn e qname public \"e\"\n");
    EXPECT_EQ(call(caught), "string undefined,thrown");
}

// As RegistersPastTheParametersReadUndefinedOnEveryCall, for values the
// caller itself pushed and popped: a frame starts where its caller's operand
// stack left off, so the slots of its registers past the parameters hold what
// was there before. A method called by name and a closure (whose calls take
// an entry of their own) each read register 2 on a path that never writes it
// (so no pass knows it undefined), after the caller pushed and popped strings
// over those slots; the loop calls them again, as frames set up in place.
TEST_F(InterpreterTest, RegistersPastTheParametersReadUndefinedOverTheCallersPoppedValues) {
    const std::string pushed_and_popped =
        "pushstring \"left 1\"\npushstring \"left 2\"\npushstring \"left 3\"\npushstring \"left 4\"\n"
        "pushstring \"left 5\"\npop\npop\npop\npop\npop\n";
    // Register 2 written only when the argument is true.
    const std::string reader =
        "    getlocal_1\n    iffalse skip\n    pushstring \"written\"\n    setlocal_2\nskip:\n"
        "    getlocal_2\n    returnvalue\n";
    const std::string text =
        ".ns public package \"\"\n.mn f qname public \"f\"\n.mn r qname public \"r\"\n"
        ".method sinit\n.method mf\n.method mr params=(#0)\n.method mrc params=(#0)\n"
        ".script init=sinit\n    trait method f method=mf id=0\n    trait method r method=mr id=1\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body mr\n" +
        reader + ".end\n.body mrc\n" + reader +
        ".end\n"
        ".body mf\n    getlocal_0\n    pushscope\n    pushstring \"\"\n    setlocal_1\n    pushint 0\n"
        "    setlocal_2\nloop:\n    label\n    getlocal_1\n" +
        pushed_and_popped +
        "    findpropstrict r\n    pushfalse\n    callproperty r 1\n    add\n    pushstring \",\"\n    "
        "add\n" +
        pushed_and_popped +
        "    newfunction mrc\n    pushnull\n    pushfalse\n    call 1\n    add\n    pushstring \";\"\n    "
        "add\n"
        "    setlocal_1\n    inclocal_i 2\n    getlocal_2\n    pushint 3\n    iflt loop\n    getlocal_1\n"
        "    returnvalue\n.end\n";
    EXPECT_EQ(call(text), "string undefined,undefined;undefined,undefined;undefined,undefined;");
}

// Calls given fewer arguments than parameters, each twice in a row (the
// second from the running loop, the callee verified): each parameter past
// the arguments takes its own default, and an argument that is not of its
// parameter's kind is coerced. `g` has an int, a String and an untyped
// parameter after its first, each with a default of its kind; `h` a Number
// one with an int default (widened) before an untyped one.
TEST_F(InterpreterTest, ParametersPastTheArgumentsTakeTheirOwnDefaults) {
    const struct {
        const char* callee;
        const char* arguments;
        int count;
        const char* expected;
    } calls[] = {
        {"g", "pushstring \"x\"", 1, "x|number 7|string s|object null"},
        {"g", "pushstring \"x\"\npushint 2", 2, "x|number 2|string s|object null"},
        {"g", "pushstring \"x\"\npushint 2\npushstring \"t\"", 3, "x|number 2|string t|object null"},
        {"g", "pushstring \"x\"\npushint 2\npushstring \"t\"\npushstring \"u\"", 4,
         "x|number 2|string t|string u"},
        {"g", "pushstring \"x\"\npushstring \"5\"", 2, "x|number 5|string s|object null"},
        {"g", "pushstring \"x\"\npushdouble 2.5\npushint 3", 3, "x|number 2|string 3|object null"},
        {"h", "pushstring \"x\"", 1, "x|number 3|string s"},
        {"h", "pushstring \"x\"\npushdouble 2.5", 2, "x|number 2.5|string s"},
        {"h", "pushstring \"x\"\npushint 2", 2, "x|number 2|string s"},
    };
    // A parameter as "<typeof> <value>".
    auto shown = [](const char* reg) {
        return std::string("    pushstring \"|\"\n    add\n    getlocal ") + reg + "\n    typeof\n    add\n" +
               "    pushstring \" \"\n    add\n    getlocal " + reg + "\n    add\n";
    };
    std::string body = "    pushstring \"\"\n";
    std::string expected = "string ";
    for (const auto& c : calls)
        for (int twice = 0; twice < 2; ++twice) {
            body += std::string("    findpropstrict ") + c.callee + "\n" + c.arguments +
                    "\n    callproperty " + c.callee + " " + std::to_string(c.count) +
                    "\n    add\n    pushstring \",\"\n    add\n";
            expected += std::string(c.expected) + ",";
        }
    const std::string text =
        ".ns public package \"\"\n.mn f qname public \"f\"\n.mn g qname public \"g\"\n.mn h qname public "
        "\"h\"\n"
        ".mn int qname public \"int\"\n.mn String qname public \"String\"\n.mn Number qname public "
        "\"Number\"\n"
        ".method sinit\n.method mf\n"
        ".method mg params=(#0 int String #0) defaults=(int:7 string:\"s\" null)\n"
        ".method mh params=(#0 Number #0) defaults=(int:3 string:\"s\")\n"
        ".script init=sinit\n    trait method f method=mf id=0\n    trait method g method=mg id=1\n"
        "    trait method h method=mh id=2\n.end\n"
        ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
        ".body mg locals=5\n    getlocal_1\n" +
        shown("2") + shown("3") + shown("4") +
        "    returnvalue\n.end\n"
        ".body mh locals=4\n    getlocal_1\n" +
        shown("2") + shown("3") +
        "    returnvalue\n.end\n"
        ".body mf\n    getlocal_0\n    pushscope\n" +
        body + "    returnvalue\n.end\n";
    EXPECT_EQ(call(text), expected);
}

// A call site passing fewer arguments than its method has parameters, where
// one past them has no default, is the ArgumentError on every call, also
// once the site has kept the method: h passes one argument on to g (two
// parameters without defaults, then one with) through its one site, and f
// catches the error of each of its three calls of h.
TEST_F(InterpreterTest, ASiteGivingTooFewArgumentsForTheDefaultsFailsEveryCall) {
    std::string body = "    pushstring \"\"\n    setlocal_1\n";
    std::string tries;
    for (int k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k);
        body += "s" + n + ":\n    findpropstrict h\n    pushint 1\n    callproperty h 1\n    pop\ne" + n +
                ":\n    jump n" + n + "\nc" + n +
                ":\n    getproperty errorID\n    getlocal_1\n    swap\n    add\n    pushstring \",\"\n"
                "    add\n    setlocal_1\n    getlocal_0\n    pushscope\nn" +
                n + ":\n";
        tries += ".try s" + n + " e" + n + " c" + n + " type=#0 name=#0\n";
    }
    body += "    getlocal_1\n    returnvalue\n" + tries;
    std::string text =
        program(body, ".mn h qname public \"h\"\n.string dflt \"dx\"\n", "",
                ".method mg params=(int int String) defaults=(string:dflt)\n.method mh "
                "params=(#0)\n") +
        ".body mg\n    getlocal_1\n    getlocal_2\n    add\n    getlocal_3\n    add\n"
        "    returnvalue\n.end\n.body mh\n    getlocal_0\n    pushscope\n    findpropstrict g\n"
        "    getlocal_1\n    callproperty g 1\n    returnvalue\n.end\n";
    text.replace(text.find("    trait method f method=mf id=0\n"), 0,
                 "    trait method g method=mg id=0\n    trait method h method=mh id=0\n");
    EXPECT_EQ(call(text), "string 1063,1063,1063,");
}

// As RegistersPastTheParametersReadUndefinedOverTheCallersPoppedValues, for
// readers whose first ops write some registers: those alone may keep what
// the slots held, and only when nothing can read them first. Each reader
// takes a second parameter left to its default (so that its frame is set up
// by an entry that stores defaults, as Haxe's `__string_rec(v, "")` is),
// gives register 3
// (or what it read into register 4) and, before returning, writes "mine"
// into registers 3 to 5, so that a later call sees its own leftovers as well
// as the caller's. Its first argument is null for the handler's row, which
// throws from its first ops.
TEST_F(InterpreterTest, RegistersTheBodyWritesFirstAreTheOnlyOnesLeftUncleared) {
    struct Row {
        const char* what;
        const char* body;      // returns through `give`
        const char* argument;  // pushed for the reader's first argument
        const char* expected;  // what each call gives
    };
    const Row rows[] = {
        // Registers 4 and 5 written first, register 3 read first (through 4).
        {"read before its write",
         "    getlocal 3\n    setlocal 4\n    pushnull\n    setlocal 5\n    pushstring \"w\"\n    setlocal "
         "3\n"
         "    getlocal 4\n    jump give\n",
         "pushfalse", "undefined"},
        // Registers 4 and 5 written first, register 3 only on another path.
        {"written first past it",
         "    pushstring \"w\"\n    setlocal 4\n    pushnull\n    setlocal 5\n    getlocal_1\n    iffalse "
         "skip\n"
         "    pushstring \"x\"\n    setlocal 3\nskip:\n    getlocal 3\n    jump give\n",
         "pushfalse", "undefined"},
        // Registers 3 and 4 written among the first ops, register 5 read.
        {"the first ops write all but the last",
         "    pushnull\n    setlocal 3\n    pushfalse\n    setlocal 4\n    getlocal 5\n    jump give\n",
         "pushfalse", "undefined"},
        // A throw from the first ops, after they wrote registers 4 and 5 but
        // before register 3, goes to a handler that reads it.
        {"a handler over the first ops",
         "start:\n    pushnull\n    setlocal 4\n    pushnull\n    setlocal 5\n    getlocal_1\n    pushscope\n"
         "    pushstring \"w\"\n    setlocal 3\nend:\n    popscope\n"
         "    getlocal 3\n    jump give\nhandler:\n    pop\n    getlocal 3\n    jump give\n",
         "pushnull", "undefined"},
        // The first ops write registers 3 to 5 before anything reads them.
        {"written first",
         "    pushstring \"w\"\n    setlocal 3\n    pushbyte 1\n    setlocal 4\n"
         "    pushnull\n    setlocal 5\n    getlocal 3\n    jump give\n",
         "pushfalse", "w"},
    };
    const std::string pushed_and_popped =
        "pushstring \"left 1\"\npushstring \"left 2\"\npushstring \"left 3\"\npushstring \"left 4\"\n"
        "pushstring \"left 5\"\npushstring \"left 6\"\npushstring \"left "
        "7\"\npop\npop\npop\npop\npop\npop\npop\n";
    const std::string give =
        "give:\n    pushstring \"mine\"\n    setlocal 3\n    pushstring \"mine\"\n    setlocal 4\n"
        "    pushstring \"mine\"\n    setlocal 5\n    returnvalue\n";
    for (const Row& row : rows) {
        const bool handler = std::string(row.argument) == "pushnull";
        const std::string reader =
            std::string(row.body) + give + (handler ? "    .try start end handler type=#0 name=#0\n" : "");
        const std::string text =
            ".ns public package \"\"\n.mn f qname public \"f\"\n.mn r qname public \"r\"\n"
            ".method sinit\n.method mf\n.method mr params=(#0 #0) defaults=(null)\n"
            ".method mrc params=(#0 #0) defaults=(null)\n"
            ".script init=sinit\n    trait method f method=mf id=0\n    trait method r method=mr id=1\n.end\n"
            ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
            ".body mr locals=6 max_scope=2\n" +
            reader + ".end\n.body mrc locals=6 max_scope=2\n" + reader +
            ".end\n"
            ".body mf\n    getlocal_0\n    pushscope\n    pushstring \"\"\n    setlocal_1\n    pushint 0\n"
            "    setlocal_2\nloop:\n    label\n    getlocal_1\n" +
            pushed_and_popped + "    findpropstrict r\n    " + row.argument +
            "\n    callproperty r 1\n    add\n    pushstring \",\"\n    add\n" + pushed_and_popped +
            "    newfunction mrc\n    pushnull\n    " + row.argument +
            "\n    call 1\n    add\n    pushstring \";\"\n    add\n"
            "    setlocal_1\n    inclocal_i 2\n    getlocal_2\n    pushint 3\n    iflt loop\n    getlocal_1\n"
            "    returnvalue\n.end\n";
        std::string expected = "string ";
        for (int i = 0; i < 3; ++i) expected += std::string(row.expected) + "," + row.expected + ";";
        EXPECT_EQ(call(text), expected) << row.what;
    }
}

// A frame set up by the entry that stores defaults, for a body whose first
// ops store constants into its registers: each register past the parameters
// reads what the body stored or, where it stored nothing, undefined, over
// the values the caller pushed and popped where the frame now lies, on every
// call of a site (three in a loop, the later ones from the running loop).
// `g` has three parameters, the last two with defaults, and five registers
// past them (4 to 8); each site passes one, two or all three arguments. The
// rows where the constants are stored from the first register past the
// cleared ones on have the entry store them with the defaults; the others
// store them in the body.
TEST_F(InterpreterTest, ConstantsTheBodyStoresFirstAreSeenAfterAnEntryWithDefaults) {
    struct Row {
        const char* what;
        const char* first_ops;
        const char* registers;  // what registers 4 to 8 show
    };
    const Row rows[] = {
        {"a run from the first register past the parameters",
         "pushnull\nsetlocal 4\npushbyte 3\nsetlocal 5\npushtrue\nsetlocal 6\npushint 9\nsetlocal 7\n"
         "pushfalse\nsetlocal 8\n",
         "|object null|number 3|boolean true|number 9|boolean false"},
        {"a cleared register, then a run",
         "pushbyte 3\nsetlocal 5\npushtrue\nsetlocal 6\npushnull\nsetlocal 7\npushdouble 2.5\nsetlocal 8\n",
         "|undefined undefined|number 3|boolean true|object null|number 2.5"},
        {"a run, then registers nothing stores first",
         "pushnull\nsetlocal 4\npushbyte 3\nsetlocal 5\npushtrue\nsetlocal 6\n",
         "|object null|number 3|boolean true|undefined undefined|undefined undefined"},
        {"two constants, too few for a run", "pushnull\nsetlocal 7\npushbyte 3\nsetlocal 8\n",
         "|undefined undefined|undefined undefined|undefined undefined|object null|number 3"},
        {"a run after a store of a string",
         "pushstring \"w\"\nsetlocal 4\npushnull\nsetlocal 5\npushbyte 3\nsetlocal 6\npushtrue\nsetlocal 7\n"
         "pushfalse\nsetlocal 8\n",
         "|string w|object null|number 3|boolean true|boolean false"},
    };
    const struct {
        const char* arguments;
        int count;
        const char* parameters;  // what registers 1 to 3 show
    } calls[] = {
        {"pushstring \"a\"", 1, "a|number 7|string s"},
        {"pushstring \"a\"\npushstring \"b\"", 2, "a|string b|string s"},
        {"pushstring \"a\"\npushstring \"b\"\npushstring \"c\"", 3, "a|string b|string c"},
    };
    // A register as "|<typeof> <value>".
    auto shown = [](int reg) {
        const std::string r = std::to_string(reg);
        return "pushstring \"|\"\nadd\ngetlocal " + r + "\ntypeof\nadd\npushstring \" \"\nadd\ngetlocal " +
               r + "\nadd\n";
    };
    std::string pushed_and_popped;
    for (int i = 0; i < 8; ++i) pushed_and_popped += "pushstring \"left " + std::to_string(i) + "\"\n";
    for (int i = 0; i < 8; ++i) pushed_and_popped += "pop\n";
    for (const Row& row : rows) {
        std::string shows = "getlocal_1\n";
        for (int reg = 2; reg <= 8; ++reg) shows += shown(reg);
        std::string loop;
        std::string once;
        for (const auto& c : calls) {
            loop += "getlocal_1\n" + pushed_and_popped + "findpropstrict g\n" + c.arguments +
                    "\ncallproperty g " + std::to_string(c.count) +
                    "\nadd\npushstring \",\"\nadd\nsetlocal_1\n";
            once += std::string(c.parameters) + row.registers + ",";
        }
        const std::string text =
            ".ns public package \"\"\n.mn f qname public \"f\"\n.mn g qname public \"g\"\n"
            ".method sinit\n.method mf\n.method mg params=(#0 #0 #0) defaults=(int:7 string:\"s\")\n"
            ".script init=sinit\n    trait method f method=mf id=0\n    trait method g method=mg id=1\n.end\n"
            ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
            ".body mg locals=9\n" +
            std::string(row.first_ops) + shows +
            "returnvalue\n.end\n"
            ".body mf\n    getlocal_0\n    pushscope\n    pushstring \"\"\n    setlocal_1\n    pushint 0\n"
            "    setlocal_2\nloop:\n    label\n" +
            loop +
            "    inclocal_i 2\n    getlocal_2\n    pushint 3\n    iflt loop\n    getlocal_1\n"
            "    returnvalue\n.end\n";
        for (bool optimize : {false, true}) {
            rt_.set_optimizer(optimize);
            EXPECT_EQ(call(text), "string " + once + once + once)
                << row.what << (optimize ? "" : ", no optimizer");
        }
    }
}

// Closures made two levels below their maker outlive every frame that made
// them and a full collection: f(x) calls a maker that keeps x in its
// activation and makes a middle function, which keeps "B" in its own and
// makes the innermost closure; that closure reads both captured variables,
// its argument, and String, found past every scope through the chain's
// domain. Of two such closures, one has a prototype assigned before the
// collection, the other one read (and so made) before it. Nothing but the
// closures is kept across the collection.
TEST_F(InterpreterTest, NestedClosuresKeepTheirScopesAcrossACollection) {
    const std::string decls = ".mn a qname public \"a\"\n.mn b qname public \"b\"\n";
    const std::string body =
        "newfunction mmake\nsetlocal_2\ngetlocal_2\npushnull\ngetlocal_1\ncall 1\npushnull\n"
        "pushstring \"B\"\ncall 1\nreturnvalue";
    const std::string bodies =
        ".body mmake\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n    getscopeobject 1\n"
        "    getlocal_1\n    setslot 1\n    newfunction mmiddle\n    returnvalue\n    trait slot a "
        "id=1\n.end\n"
        ".body mmiddle\n    getlocal_0\n    pushscope\n    newactivation\n    pushscope\n    getscopeobject "
        "1\n"
        "    getlocal_1\n    setslot 1\n    newfunction minner\n    returnvalue\n    trait slot b "
        "id=1\n.end\n"
        ".body minner\n    getlex a\n    getlex b\n    add\n    getlocal_1\n    add\n    findpropstrict "
        "String\n"
        "    pushint 7\n    callproperty String 1\n    add\n    returnvalue\n.end\n";
    const std::string text =
        program(body, decls, "params=(#0)",
                ".method mmake flags=0x02 params=(#0)\n.method mmiddle flags=0x02 params=(#0)\n"
                ".method minner params=(#0)\n") +
        bodies;
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        gc::DynamicRoot<ObjectBase> assigned, read;
        rt_.run([&](Activation& act) {
            auto g = Runtime::load_program(act, text);
            ASSERT_TRUE(g) << g.error();
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            std::vector<Object> made;
            for (const char* x : {"A", "Z"}) {
                const Value arg = Value::string(common::AvmString::new_utf8(act.gc(), x));
                auto r = call_property(act, Value::object(*g), name, std::span<const Value>(&arg, 1));
                ASSERT_TRUE(r && r->is_object()) << (r ? describe(*r) : describe_error(act, r.error()));
                made.push_back(r->as_object());
            }
            auto object_class = ClassObject::from_object(act.avm2().system.object);
            ASSERT_TRUE(object_class);
            Object proto = ScriptObject::new_object(act.gc(), *object_class);
            ASSERT_TRUE(proto.set_dynamic_property(common::AvmString(act.strings().intern_static("p")),
                                                   Value::integer(42), act));
            made[0].as<FunctionObjectData>()->set_prototype(act.gc(), proto);
            ASSERT_TRUE(made[1].as<FunctionObjectData>()->prototype(act));
            assigned = act.gc().stash(made[0].ptr());
            read = act.gc().stash(made[1].ptr());
        });
        rt_.collect_all();
        rt_.run([&](Activation& act) {
            Object first(act.gc().fetch(assigned)), second(act.gc().fetch(read));
            auto call = [&](Object fn, const char* x) {
                const Value arg = Value::string(common::AvmString::new_utf8(act.gc(), x));
                auto r = FunctionObject::call(act, fn, Value::null(), std::span<const Value>(&arg, 1));
                return r ? describe(*r) : describe_error(act, r.error());
            };
            EXPECT_EQ(call(first, "C"), "string ABC7") << "optimizer " << optimize;
            EXPECT_EQ(call(second, "D"), "string ZBD7") << "optimizer " << optimize;
            EXPECT_EQ(call(first, "E"), "string ABE7") << "optimizer " << optimize;
            auto p = first.as<FunctionObjectData>()->prototype(act).get_dynamic_property(
                common::AvmString(act.strings().intern_static("p")));
            ASSERT_TRUE(p) << "optimizer " << optimize;
            EXPECT_EQ(describe(*p), "int 42") << "optimizer " << optimize;
            auto c = second.as<FunctionObjectData>()->prototype(act).get_dynamic_property(
                common::AvmString(act.strings().intern_static("constructor")));
            ASSERT_TRUE(c && c->is_object()) << "optimizer " << optimize;
            EXPECT_TRUE(c->as_object() == second) << "optimizer " << optimize;
        });
    }
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// Calls f of the loaded program once for each argument list, in one
// runtime: the first call verifies it, the later ones run from what the first
// one kept. Each call's result or error.
std::vector<std::string> call_in_turn(Runtime& rt, const std::string& text,
                                      const std::vector<std::vector<Value>>& calls) {
    std::vector<std::string> out;
    rt.run([&](Activation& act) {
        auto g = Runtime::load_program(act, text);
        if (!g) {
            out.push_back("load " + g.error());
            return;
        }
        auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                         common::AvmString(act.strings().intern_static("f")));
        for (const auto& args : calls) {
            auto r = call_property(act, Value::object(*g), name, args);
            out.push_back(r ? describe(*r) : describe_error(act, r.error()));
        }
    });
    return out;
}

TEST_F(InterpreterTest, LaterCallsSetUpTheirArgumentsAsTheFirstCall) {
    // f(a:int, b) returns a + "|" + b. In one runtime the calls take
    // arguments that fit both parameters, that need a coercion, or are too
    // many or too few; each must give what a first call given the same
    // arguments gives.
    const std::string text =
        program("getlocal_1\npushstring \"|\"\nadd\ngetlocal_2\nadd\nreturnvalue", "", "params=(int #0)");
    const std::vector<std::vector<Value>> calls = {
        {Value::integer(1), Value::null()},
        {Value::integer(4), Value::integer(3)},
        {Value::number(1.5), Value::boolean(true)},
        {Value::number(-2.0), Value::null()},
        {Value::boolean(true), Value::undefined()},
        {Value::integer(2), Value::null(), Value::integer(3)},
        {Value::integer(2)},
        {Value::integer(9), Value::null()},
    };
    std::vector<std::string> first;
    for (const auto& args : calls) first.push_back(call(text, args));
    EXPECT_EQ(first[1], "string 4|3");
    EXPECT_EQ(first[2], "string 1|true");
    EXPECT_EQ(first[5], "error ArgumentError 1063");
    EXPECT_EQ(first[6], "error ArgumentError 1063");
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        EXPECT_EQ(call_in_turn(rt_, text, calls), first) << "optimizer " << optimize;
    }
}

TEST_F(InterpreterTest, VarargsObjectsHoldTheSameValuesOnEveryCall) {
    // f(a:int, b = 5) with an `arguments` object in register 3, or f(a:int)
    // with a rest array in register 2; each returns its varargs object's
    // values in enumeration order, each followed by ",". `arguments` holds
    // the parameters given, as coerced, then the arguments past them as they
    // are; a rest array the arguments past the parameters as they are.
    const std::string arguments = "params=(int #0) defaults=(int:#0) flags=0x09";
    const std::string rest = "params=(int) flags=0x04";
    struct VarargsCase {
        const std::string* method;
        int reg;
        std::vector<Value> args;
        const char* expected;
    };
    const VarargsCase cases[] = {
        {&arguments, 3, {Value::number(1.5)}, "string 1,"},
        {&arguments, 3, {Value::integer(2), Value::integer(3)}, "string 2,3,"},
        {&arguments, 3, {Value::number(-7.9), Value::null(), Value::number(2.5)}, "string -7,null,2.5,"},
        {&rest, 2, {Value::number(1.5)}, "string "},
        {&rest, 2, {Value::number(1.5), Value::number(2.5), Value::boolean(true)}, "string 2.5,true,"},
    };
    for (const auto& c : cases) {
        std::string body =
            "pushint 0\nsetlocal 5\ngetlocal " + std::to_string(c.reg) +
            "\nsetlocal 4\npushstring \"\"\nsetlocal 6\ntop:\nlabel\nhasnext2 4 5\n"
            "iffalse done\ngetlocal 6\ngetlocal 4\ngetlocal 5\nnextvalue\nadd\npushstring \",\"\n"
            "add\nsetlocal 6\njump top\ndone:\ngetlocal 6\nreturnvalue";
        for (bool optimize : {false, true}) {
            rt_.set_optimizer(optimize);
            auto got = call_in_turn(rt_, program(body, "", *c.method), {c.args, c.args, c.args});
            EXPECT_EQ(got, std::vector<std::string>(3, c.expected)) << *c.method << " " << c.expected;
        }
    }
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// Script run in the middle of an op (a toString called for a string
// conversion, an addition or a run-time property name) gets a window of its
// own: the values the op's method still holds on its operand stack are there
// after it returns or throws; a throw caught in the middle of an expression
// leaves only the caught value on the stack, and the caller's values survive
// a throw caught inside the toString.
TEST_F(InterpreterTest, ScriptRunInTheMiddleOfAnOpLeavesTheOperandStackAsItWas) {
    // {toString: <method>}
    auto with_to_string = [](const char* method) {
        return std::string("pushstring \"toString\"\nnewfunction ") + method + "\nnewobject 1\n";
    };
    const std::string ts = with_to_string("mts"), thrower = with_to_string("mthrow"),
                      nested = with_to_string("mnested"), catcher = with_to_string("mcatch"),
                      key = with_to_string("mkey");
    const std::string k42 = "pushstring \"k\"\npushint 42\nnewobject 1\n";
    // {valueOf: <a method giving 3>}
    const std::string vo = "pushstring \"valueOf\"\nnewfunction mvo\nnewobject 1\n";
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"pushint 40\npushint 2\n" + ts + "convert_s\npop\nadd\nreturnvalue", "int 42"},
        {"pushint 1\npushstring \"a\"\n" + ts + "add\nadd\nreturnvalue", "string 1at"},
        {"pushint 1\npushint 2\npushint 3\nstart:\n" + thrower +
             "convert_s\nend:\nreturnvalue\nhandler:\npushint 5\nadd\nreturnvalue\n.try start end handler",
         "string thrown5"},
        {"pushint 1\npushint 2\nstart:\n" + nested +
             "convert_s\nend:\nreturnvalue\nhandler:\npushstring \"!\"\nadd\nreturnvalue\n"
             ".try start end handler",
         "string thrown!"},
        {"pushint 4\npushstring \"2\"\n" + catcher + "add\nadd\nreturnvalue", "string 42c"},
        {"pushint 100\n" + k42 + key + "getproperty name\nadd\nreturnvalue", "int 142"},
        {"pushint 100\nstart:\n" + k42 + thrower +
             "getproperty name\nend:\nadd\nreturnvalue\nhandler:\nreturnvalue\n.try start end handler",
         "string thrown"},
        {"pushint 1\n" + k42 + "dup\n" + key +
             "pushint 41\nsetproperty name\ngetproperty k\nadd\nreturnvalue",
         "int 42"},
        // A comparison whose operand's valueOf runs script compares the
        // operands as they were: the right one is read from its slot after.
        {"pushint 40\npushint 2\n" + vo + "lessthan\nconvert_i\nadd\nreturnvalue", "int 41"},
        {"pushint 40\n" + vo + "pushint 2\ngreaterthan\nconvert_i\nadd\nreturnvalue", "int 41"},
        {"pushint 40\npushint 3\n" + vo + "lessthan\nconvert_i\nadd\nreturnvalue", "int 40"},
    };
    const std::string decls =
        ".nsset pubset (public)\n.mn name multinamel pubset\n.mn k qname public \"k\"\n";
    const std::string more =
        ".method mts\n.method mthrow\n.method mnested\n.method mcatch\n.method mkey\n.method mvo\n";
    const std::string bodies =
        ".body mts\n    pushint 1\n    pushint 2\n    pushint 3\n    pushint 4\n    pushint 5\n    add\n"
        "    add\n    add\n    add\n    pop\n    pushstring \"t\"\n    returnvalue\n.end\n"
        ".body mthrow\n    pushint 1\n    pushint 2\n    pushstring \"thrown\"\n    throw\n.end\n"
        ".body mnested\n    pushint 7\n    pushstring \"toString\"\n    newfunction mthrow\n    newobject 1\n"
        "    convert_s\n    returnvalue\n.end\n"
        ".body mcatch\nstart:\n    pushint 1\n    pushint 2\n    pushstring \"c\"\n    throw\nend:\n"
        "    returnvoid\nhandler:\n    nop\n    returnvalue\n    .try start end handler\n.end\n"
        ".body mkey\n    pushstring \"k\"\n    returnvalue\n.end\n"
        ".body mvo\n    pushint 9\n    pushint 8\n    pushint 7\n    add\n    add\n    pop\n    pushint 3\n"
        "    returnvalue\n.end\n";
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(call(program(body, decls, "", more) + bodies), expected) << body;
}

// A string constant added to a value (`AddString`), and to a local stored
// back into it (`AddStringToLocal`): a value of any kind is converted as the
// add converts it (a string appended in place where it can be, without
// changing a string held elsewhere), an error of the conversion is raised
// where the add stands and leaves the local as it was, and an entry between
// the load and the add keeps the value it brings. With cells in line, the
// appends in place are the handlers' step in line.
TEST_F(InterpreterOps, StringConstantsAddedToAValueAndToALocal) {
    string_constants_added_to_a_value_and_to_a_local();
}
TEST_F(InterpreterOpsInLine, StringConstantsAddedToAValueAndToALocal) {
    string_constants_added_to_a_value_and_to_a_local();
}
void InterpreterTest::string_constants_added_to_a_value_and_to_a_local() {
    // {toString: <method>}
    auto with_to_string = [](const char* method) {
        return std::string("pushstring \"toString\"\nnewfunction ") + method + "\nnewobject 1\n";
    };
    struct Local {
        std::string push;  // stored in register 1
        const char* text;  // what it adds as
    };
    const Local locals[] = {
        {"pushstring \"x\"", "x"}, {"pushstring \"\"", ""},   {"pushstring \"\xc4\x80\"", "\xc4\x80"},
        {"pushint 5", "5"},        {"pushdouble 2.5", "2.5"}, {"pushundefined", "undefined"},
        {"pushnull", "null"},      {"pushtrue", "true"},      {with_to_string("mts"), "t"},
    };
    const std::string more = ".method mts\n.method mthrow\n";
    const std::string bodies =
        ".body mts\n    pushstring \"t\"\n    returnvalue\n.end\n"
        ".body mthrow\n    pushstring \"thrown\"\n    throw\n.end\n";
    auto run = [&](const std::string& body) { return call(program(body, "", "", more) + bodies); };
    // A store to local 3 keeps a store to a local and its read apart, so
    // that the read joins the add after it.
    const std::string apart = "pushnull\nsetlocal_3\n";
    // getlocal r, pushstring s, add
    auto add = [](const char* r, const char* s) {
        return std::string("getlocal_") + r + "\npushstring \"" + s + "\"\nadd\n";
    };
    for (const Local& l : locals) {
        const std::string t = l.text;
        const std::string set = l.push + "\nsetlocal_1\n" + apart;
        // Into the local, twice; then the local read back.
        EXPECT_EQ(run(set + add("1", "ab") + "setlocal_1\n" + apart + add("1", "cd") + "setlocal_1\n" +
                      apart + "getlocal_1\nreturnvalue"),
                  "string " + t + "abcd")
            << l.push;
        // On top, the local left alone.
        EXPECT_EQ(run(set + add("1", "ab") + "pushstring \"|\"\nadd\ngetlocal_1\nadd\nreturnvalue"),
                  "string " + t + "ab|" + t)
            << l.push;
        // Into another local, the first left alone.
        EXPECT_EQ(run(set + add("1", "ab") + "setlocal_2\n" + apart + add("2", "|") +
                      "getlocal_1\nadd\nreturnvalue"),
                  "string " + t + "ab|" + t)
            << l.push;
        // Into another local and kept on the stack (setlocal and getlocal,
        // or dup and setlocal).
        EXPECT_EQ(
            run(set + add("1", "ab") + "setlocal_2\ngetlocal_2\npushstring \"cd\"\nadd\ndup\nsetlocal_3\n" +
                "pushstring \"|\"\nadd\ngetlocal_1\nadd\npushstring \"|\"\nadd\ngetlocal_2\nadd\n" +
                "pushstring \"|\"\nadd\ngetlocal_3\nadd\nreturnvalue"),
            "string " + t + "abcd|" + t + "|" + t + "ab|" + t + "abcd")
            << l.push;
        // Two appends to one string held in two locals: each keeps its own.
        EXPECT_EQ(run(set + add("1", "ab") + "setlocal_1\n" + apart + "getlocal_1\nsetlocal_2\n" +
                      add("1", "cd") + "setlocal_1\n" + add("2", "ef") + "setlocal_2\n" + add("1", "|") +
                      "getlocal_2\nadd\nreturnvalue"),
                  "string " + t + "abcd|" + t + "abef")
            << l.push;
    }
    // A local whose toString throws: the error is caught by a range holding
    // only the add (and not by one ending before it), and the local keeps
    // the object.
    const std::string thrower = with_to_string("mthrow") + "setlocal_1\n" + apart;
    const std::string handler = "handler:\npop\ngetlocal_1\ntypeof\nreturnvalue\n.try start end handler";
    EXPECT_EQ(run(thrower +
                  "getlocal_1\npushstring \"ab\"\nstart:\nadd\nend:\nsetlocal_1\npushnull\nreturnvalue\n" +
                  handler),
              "string object");
    EXPECT_EQ(run(thrower +
                  "start:\ngetlocal_1\npushstring \"ab\"\nend:\nadd\nsetlocal_1\npushnull\nreturnvalue\n" +
                  handler),
              "thrown string thrown");
    EXPECT_EQ(
        run(thrower + "getlocal_1\nstart:\npushstring \"ab\"\nadd\nend:\npushnull\nreturnvalue\n" + handler),
        "string object");
    // Control entering (by a jump back) at the string constant with another
    // value on the stack: that value gets the string, not the local.
    for (const char* branch : {"pushfalse", "pushtrue"})
        EXPECT_EQ(
            run(std::string("pushstring \"L\"\nsetlocal_1\npushstring \"T\"\nsetlocal_3\n") + branch +
                "\niftrue other\ngetlocal_1\nmid:\nlabel\npushstring \"ab\"\nadd\nsetlocal_1\ngetlocal_1\n"
                "returnvalue\nother:\ngetlocal_3\njump mid"),
            std::string(branch) == "pushtrue" ? "string Tab" : "string Lab")
            << branch;
}

// A local held up to a string constant (`LocalEqualsString`, each case of a
// switch over a string): a value of any kind compares as `equals` compares it
// (a string by its units, interned or made by concatenation; anything else
// converted), whether the result is branched on (ifeq, ifne, or equals and
// iftrue) or kept; a local just stored for the compare keeps the value; an
// error of the conversion is raised where the compare stands; and control
// entering at the constant compares the value it brings.
TEST_F(InterpreterOps, ALocalComparedWithAStringConstant) {
    // {valueOf: <method>}
    auto with_value_of = [](const char* method) {
        return std::string("pushstring \"valueOf\"\nnewfunction ") + method + "\nnewobject 1\n";
    };
    struct Compared {
        std::string push;      // stored in register 1
        const char* type;      // its typeof
        const char* constant;  // the case's text
        bool equal;
    };
    const Compared cases[] = {
        {"pushstring \"ab\"", "string", "ab", true},
        {"pushstring \"a\"\npushstring \"b\"\nadd", "string", "ab", true},
        {"pushstring \"ab\"\npushstring \"c\"\nadd", "string", "abc", true},
        {"pushstring \"ab\"", "string", "abc", false},
        {"pushstring \"abc\"", "string", "ab", false},
        {"pushstring \"\"", "string", "", true},
        {"pushstring \"\"", "string", "a", false},
        {"pushstring \"a\"\npushstring \"b\"\nadd", "string", "ac", false},
        {"pushstring \"\xc4\x80\"", "string", "\xc4\x80", true},
        {"pushint 5", "number", "5", true},
        {"pushint 5", "number", "5.0", true},
        {"pushint 5", "number", "x", false},
        {"pushdouble 0.5", "number", "0.5", true},
        {"pushtrue", "boolean", "1", true},
        {"pushtrue", "boolean", "true", false},
        {"pushnull", "object", "null", false},
        {"pushundefined", "undefined", "undefined", false},
        {with_value_of("mts"), "object", "t", true},
        {with_value_of("mts"), "object", "u", false},
    };
    const std::string more = ".method mts\n.method mthrow\n";
    const std::string bodies =
        ".body mts\n    pushstring \"t\"\n    returnvalue\n.end\n"
        ".body mthrow\n    pushstring \"thrown\"\n    throw\n.end\n";
    auto run = [&](const std::string& body) { return call(program(body, "", "", more) + bodies); };
    // The answer, then the local's type: it must still hold what was stored.
    const std::string answers =
        "pushstring \"yes|\"\ngetlocal_1\ntypeof\nadd\nreturnvalue\n"
        "no:\npushstring \"no|\"\ngetlocal_1\ntypeof\nadd\nreturnvalue";
    for (const Compared& c : cases) {
        const std::string k = std::string("pushstring \"") + c.constant + "\"\n";
        const std::string set = c.push + "\nsetlocal_1\npushnull\nsetlocal_3\n";
        const std::string yes = std::string("string yes|") + c.type, no = std::string("string no|") + c.type;
        EXPECT_EQ(run(set + "getlocal_1\n" + k + "ifne no\n" + answers), c.equal ? yes : no) << c.push;
        EXPECT_EQ(run(set + "getlocal_1\n" + k + "ifeq yes\njump no\nyes:\n" + answers), c.equal ? yes : no)
            << c.push;
        EXPECT_EQ(run(set + "getlocal_1\n" + k + "equals\niftrue yes\njump no\nyes:\n" + answers),
                  c.equal ? yes : no)
            << c.push;
        EXPECT_EQ(run(set + "getlocal_1\n" + k + "equals\nreturnvalue"), c.equal ? "true" : "false")
            << c.push;
        // Stored and kept for the compare: setlocal and getlocal of one
        // local, or dup and setlocal.
        EXPECT_EQ(run(c.push + "\nsetlocal_1\ngetlocal_1\n" + k + "ifne no\n" + answers), c.equal ? yes : no)
            << c.push;
        EXPECT_EQ(run(c.push + "\ndup\nsetlocal_1\n" + k + "ifne no\n" + answers), c.equal ? yes : no)
            << c.push;
    }
    // Chains of cases, each failed test branching to the next: over one
    // local, and over two (each test reads its own local).
    const std::string chain =
        "getlocal_1\npushstring \"a\"\nifne second\npushstring \"first\"\nreturnvalue\n"
        "second:\ngetlocal_1\npushstring \"b\"\nifne third\npushstring \"second\"\nreturnvalue\n"
        "third:\ngetlocal_2\npushstring \"c\"\nifne none\npushstring \"third\"\nreturnvalue\n"
        "none:\npushstring \"none\"\nreturnvalue";
    const struct {
        const char* first;
        const char* second;
        const char* expected;
    } chains[] = {
        {"a", "c", "string first"}, {"b", "x", "string second"}, {"c", "c", "string third"},
        {"x", "c", "string third"}, {"c", "x", "string none"},   {"b", "c", "string second"},
    };
    // The same chain with each test branching to its case when it holds
    // (the failed test going on to the op after its branch).
    const std::string chain_by_ifeq =
        "getlocal_1\npushstring \"a\"\nifeq first\ngetlocal_1\npushstring \"b\"\nifeq second\n"
        "getlocal_2\npushstring \"c\"\nifeq third\npushstring \"none\"\nreturnvalue\n"
        "first:\npushstring \"first\"\nreturnvalue\nsecond:\npushstring \"second\"\nreturnvalue\n"
        "third:\npushstring \"third\"\nreturnvalue";
    for (const std::string* text : {&chain, &chain_by_ifeq})
        for (const auto& c : chains)
            EXPECT_EQ(run(std::string("pushstring \"") + c.first + "\"\nsetlocal_1\npushstring \"" +
                          c.second + "\"\nsetlocal_2\npushnull\nsetlocal_3\n" + *text),
                      c.expected)
                << c.first << " " << c.second << "\n"
                << *text;
    // A local whose valueOf throws: the error is caught by a range holding
    // only the compare (and not by one ending before it).
    const std::string thrower = with_value_of("mthrow") + "setlocal_1\npushnull\nsetlocal_3\n";
    const std::string handler =
        "no:\npushstring \"no\"\nreturnvalue\nhandler:\ngetlocal_1\ntypeof\nadd\nreturnvalue\n"
        ".try start end handler";
    EXPECT_EQ(run(thrower +
                  "getlocal_1\npushstring \"ab\"\nstart:\nifne no\nend:\npushstring \"yes\"\n"
                  "returnvalue\n" +
                  handler),
              "string thrownobject");
    EXPECT_EQ(run(thrower +
                  "start:\ngetlocal_1\npushstring \"ab\"\nend:\nifne no\npushstring \"yes\"\n"
                  "returnvalue\n" +
                  handler),
              "thrown string thrown");
    // Control entering (by a jump back) at the constant with another value
    // on the stack: that value is compared, not the local.
    for (const char* branch : {"pushfalse", "pushtrue"})
        EXPECT_EQ(
            run(std::string("pushstring \"ab\"\nsetlocal_1\npushstring \"cd\"\nsetlocal_3\n") + branch +
                "\niftrue other\ngetlocal_1\nmid:\nlabel\npushstring \"ab\"\nifne no\npushstring "
                "\"yes\"\nreturnvalue\nno:\npushstring \"no\"\nreturnvalue\nother:\ngetlocal_3\njump mid"),
            std::string(branch) == "pushtrue" ? "string no" : "string yes")
            << branch;
}

// A run of a chain of string cases (the body of `c`, over its locals 1 and
// 2): the instructions that push the first local, the second local's
// string, and the case the chain gives.
struct StringCaseRun {
    const char* first;
    const char* second;
    const char* expected;
};

// A program whose `f` calls `c`, the chain `cases`, once for each of `runs`,
// and joins what each call gives, each followed by a comma.
std::string string_case_program(const std::string& cases, std::span<const StringCaseRun> runs) {
    std::string calls = "    pushstring \"\"\n";
    for (const auto& r : runs)
        calls += std::string("    findpropstrict c\n    ") + r.first + "\n    pushstring \"" + r.second +
                 "\"\n    callproperty c 2\n    add\n    pushstring \",\"\n    add\n";
    return ".ns public package \"\"\n.mn f qname public \"f\"\n.mn c qname public \"c\"\n"
           ".method sinit\n.method mf\n.method mc params=(#0 #0)\n"
           ".script init=sinit\n    trait method f method=mf id=0\n    trait method c method=mc id=1\n.end\n"
           ".body sinit\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n"
           ".body mc\n" +
           cases + ".end\n.body mf\n    getlocal_0\n    pushscope\n" + calls + "    returnvalue\n.end\n";
}

// What `f` of `string_case_program` gives for `runs`.
std::string string_case_results(std::span<const StringCaseRun> runs) {
    std::string expected = "string ";
    for (const auto& r : runs) expected += std::string(r.expected) + ",";
    return expected;
}

// Chains of string cases too short for a table (three cases, then one),
// run again and again with one local after another: the interpreter walks
// such a chain case by case once it ran it, to the first case of a string
// given twice, to the bodies of cases branching to them (`ifeq`) and past
// those branching to the next case (`ifne`), and out of the chain at a case
// over another local, whose test comes next (with a case of the first
// local's string) before the chain of one case after it. A local equal to a
// case but made by a concatenation, and one that is no string, take the
// general compare.
TEST_F(InterpreterOps, ShortChainsOfStringCases) {
    const std::string cases =
        "    getlocal_1\n    pushstring \"ka\"\n    ifne l2\n    pushstring \"A\"\n    returnvalue\n"
        "l2:\n    getlocal_1\n    pushstring \"kb\"\n    ifeq lb\n"
        "    getlocal_1\n    pushstring \"ka\"\n    ifne l4\n    pushstring \"A again\"\n    returnvalue\n"
        "l4:\n    getlocal_2\n    pushstring \"kc\"\n    ifne l5\n    pushstring \"W\"\n    returnvalue\n"
        "l5:\n    getlocal_1\n    pushstring \"kc\"\n    ifne none\n    pushstring \"C\"\n    returnvalue\n"
        "none:\n    pushstring \"none\"\n    returnvalue\n"
        "lb:\n    pushstring \"B\"\n    returnvalue\n";
    const StringCaseRun runs[] = {
        {"pushstring \"ka\"", "x", "A"},
        {"pushstring \"kb\"", "x", "B"},
        {"pushstring \"kc\"", "x", "C"},
        {"pushstring \"kc\"", "kc", "W"},
        {"pushstring \"zz\"", "kc", "W"},
        {"pushstring \"zz\"", "x", "none"},
        {"pushstring \"ka\"", "kc", "A"},
        {"pushstring \"kb\"", "kc", "B"},
        {"pushstring \"k\"\npushstring \"b\"\nadd", "x", "B"},
        {"pushstring \"k\"\npushstring \"c\"\nadd", "x", "C"},
        {"pushint 5", "x", "none"},
        {"pushnull", "kc", "W"},
        {"pushstring \"kc\"", "x", "C"},
        {"pushstring \"ka\"", "x", "A"},
    };
    EXPECT_EQ(call(string_case_program(cases, runs)), string_case_results(runs));
}

// A long chain of string cases, run again and again with one local after
// another (the interpreter may go through a table of the chain's cases once
// it ran it): the first case of a string given twice, cases branching to
// their bodies (`ifeq`) among those branching to the next case (`ifne`), a
// case over another local in the middle (whose test comes before the later
// cases of the first local), the empty string, a local equal to a case but
// made by a concatenation, and locals that are not strings.
TEST_F(InterpreterOps, ALongChainOfStringCases) {
    const std::string cases =
        "    getlocal_1\n    pushstring \"ka\"\n    ifne l2\n    pushstring \"A\"\n    returnvalue\n"
        "l2:\n    getlocal_1\n    pushstring \"kb\"\n    ifne l3\n    pushstring \"B\"\n    returnvalue\n"
        "l3:\n    getlocal_1\n    pushstring \"kc\"\n    ifeq lc\n"
        "    getlocal_1\n    pushstring \"kc\"\n    ifne l5\n    pushstring \"C again\"\n    returnvalue\n"
        "l5:\n    getlocal_1\n    pushstring \"\"\n    ifne l6\n    pushstring \"empty\"\n    returnvalue\n"
        "l6:\n    getlocal_2\n    pushstring \"w\"\n    ifne l7\n    pushstring \"W\"\n    returnvalue\n"
        "l7:\n    getlocal_1\n    pushstring \"kd\"\n    ifne l8\n    pushstring \"D\"\n    returnvalue\n"
        "l8:\n    getlocal_1\n    pushstring \"ke\"\n    ifne l9\n    pushstring \"E\"\n    returnvalue\n"
        "l9:\n    getlocal_1\n    pushstring \"kf\"\n    ifne l10\n    pushstring \"F\"\n    returnvalue\n"
        "l10:\n    getlocal_1\n    pushstring \"kg\"\n    ifeq lg\n"
        "    getlocal_1\n    pushstring \"kh\"\n    ifne none\n    pushstring \"H\"\n    returnvalue\n"
        "none:\n    pushstring \"none\"\n    returnvalue\n"
        "lc:\n    pushstring \"C\"\n    returnvalue\n"
        "lg:\n    pushstring \"G\"\n    returnvalue\n";
    const StringCaseRun runs[] = {
        {"pushstring \"ka\"", "x", "A"},
        {"pushstring \"zz\"", "x", "none"},
        {"pushstring \"kb\"", "x", "B"},
        {"pushstring \"kc\"", "x", "C"},
        {"pushstring \"\"", "x", "empty"},
        {"pushstring \"zz\"", "w", "W"},
        {"pushstring \"kd\"", "w", "W"},
        {"pushstring \"kd\"", "x", "D"},
        {"pushstring \"ke\"", "x", "E"},
        {"pushstring \"kf\"", "x", "F"},
        {"pushstring \"kg\"", "x", "G"},
        {"pushstring \"kh\"", "x", "H"},
        {"pushstring \"k\"\npushstring \"h\"\nadd", "x", "H"},
        {"pushstring \"k\"\npushstring \"c\"\nadd", "x", "C"},
        {"pushstring \"k\"\npushstring \"z\"\nadd", "x", "none"},
        {"pushint 5", "x", "none"},
        {"pushnull", "x", "none"},
        {"pushstring \"kh\"", "x", "H"},
        {"pushstring \"ka\"", "x", "A"},
        {"pushstring \"kc\"", "w", "C"},
    };
    EXPECT_EQ(call(string_case_program(cases, runs)), string_case_results(runs));
}

// A remainder converted to an int (`ModuloI`, for `modulo; convert_i`) is the
// int the two ops give: of two ints the remainder with the dividend's sign,
// 0 for a divisor of 0 or -1 (the most negative int included); of Numbers and
// other values, the Number remainder wrapped to 32 bits. Control entering at
// the conversion converts the value it brings. A pushed divisor of 1 or more
// is held by the remainder op (`ModuloIConst`), and a dividend read from a
// local just before it by that op too (`GetLocalModuloIConst`): a dividend
// of any kind gives the same.
TEST_F(InterpreterOps, RemaindersConvertedToAnInt) {
    const Case cases[] = {
        {"pushint 7\npushint 3", "int 1"},
        {"pushint -7\npushint 3", "int -1"},
        {"pushint 7\npushint -3", "int 1"},
        {"pushint -6\npushint 3", "int 0"},
        {"pushint 5\npushint 0", "int 0"},
        {"pushint 0\npushint 0", "int 0"},
        {"pushint -2147483648\npushint -1", "int 0"},
        {"pushint 2147483647\npushint -1", "int 0"},
        {"pushint -2147483648\npushint 2147483647", "int -1"},
        {"pushint 2147483647\npushint -2147483648", "int 2147483647"},
        {"pushdouble 7.5\npushint 2", "int 1"},
        {"pushdouble -7.5\npushint 2", "int -1"},
        {"pushdouble 10000000000\npushint 7", "int 4"},
        {"pushdouble 12884901893\npushdouble 12884901894", "int 5"},
        {"pushdouble nan\npushint 3", "int 0"},
        {"pushdouble inf\npushint 3", "int 0"},
        {"pushint 3\npushdouble inf", "int 3"},
        {"pushstring \"7\"\npushint 3", "int 1"},
        {"pushundefined\npushint 2", "int 0"},
        {"pushint 9\npushtrue", "int 0"},
        {"pushint -2147483648\npushint 1", "int 0"},
        {"pushint -2147483648\npushint 2", "int 0"},
        {"pushint -2147483647\npushint 2", "int -1"},
        {"pushint -1\npushint 60", "int -1"},
        {"pushint 59\npushint 60", "int 59"},
        {"pushint 2147483647\npushint 2147483647", "int 0"},
        {"pushdouble -0\npushint 5", "int 0"},
        {"pushdouble 4294967297\npushint 7", "int 5"},
        {"pushstring \"x\"\npushint 3", "int 0"},
        {"pushnull\npushint 3", "int 0"},
        {"pushtrue\npushint 3", "int 1"},
        {"pushstring \"valueOf\"\nnewfunction m125\nnewobject 1\npushint 60", "int 5"},
    };
    const std::string returns_125 = ".body m125\n    pushint 125\n    returnvalue\n.end\n";
    auto eval_125 = [&](const std::string& body) {
        return call(program(body, "", "", ".method m125\n") + returns_125);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval_125(std::string(c.body) + "\nmodulo\nconvert_i\nreturnvalue"), c.expected) << c.body;
        // Stored into a local, then read back.
        EXPECT_EQ(eval_125(std::string(c.body) + "\nmodulo\nconvert_i\nsetlocal_1\ngetlocal_1\nreturnvalue"),
                  c.expected)
            << c.body;
        // The dividend read from a local (where control enters, so that the
        // read stays a read of the local), the divisor pushed after it.
        const std::string body = c.body;
        const size_t cut = body.rfind('\n');
        EXPECT_EQ(eval_125(body.substr(0, cut) + "\nsetlocal_2\njump read\nread:\nlabel\ngetlocal_2" +
                           body.substr(cut) + "\nmodulo\nconvert_i\nreturnvalue"),
                  c.expected)
            << c.body;
    }
    // A dividend whose valueOf throws, by a divisor the op holds: the error
    // leaves the method.
    EXPECT_EQ(call(program("pushstring \"valueOf\"\nnewfunction mthrow\nnewobject 1\npushint 7\nmodulo\n"
                           "convert_i\nreturnvalue",
                           "", "", ".method mthrow\n") +
                   ".body mthrow\n    pushstring \"thrown\"\n    throw\n.end\n"),
              "thrown string thrown");
    // An operand whose valueOf throws: the error leaves the method.
    EXPECT_EQ(call(program("pushint 7\npushstring \"valueOf\"\nnewfunction mthrow\nnewobject 1\nmodulo\n"
                           "convert_i\nreturnvalue",
                           "", "", ".method mthrow\n") +
                   ".body mthrow\n    pushstring \"thrown\"\n    throw\n.end\n"),
              "thrown string thrown");
    for (const char* branch : {"pushfalse", "pushtrue"})
        EXPECT_EQ(eval(std::string(branch) +
                       "\niftrue other\npushint 7\npushint 3\nmodulo\nmid:\nlabel\nconvert_i\nreturnvalue\n"
                       "other:\npushdouble 2.5\njump mid"),
                  std::string(branch) == "pushtrue" ? "int 2" : "int 1")
            << branch;
}

// Null and undefined compared with `equals`: equal to each other and to
// themselves, to no number, string or Boolean, on either side.
TEST_F(InterpreterOps, NullAndUndefinedCompared) {
    const char* const nullish[] = {"pushnull", "pushundefined"};
    const struct {
        const char* push;
        bool equal;
    } others[] = {
        {"pushnull", true},        {"pushundefined", true},    {"pushint 0", false},
        {"pushdouble nan", false}, {"pushstring \"\"", false}, {"pushstring \"null\"", false},
        {"pushfalse", false},      {"newobject 0", false},
    };
    for (const char* n : nullish)
        for (const auto& o : others) {
            const std::string expected = o.equal ? "true" : "false";
            EXPECT_EQ(eval(std::string(n) + "\n" + o.push + "\nequals\nreturnvalue"), expected)
                << n << " == " << o.push;
            EXPECT_EQ(eval(std::string(o.push) + "\n" + n + "\nequals\nreturnvalue"), expected)
                << o.push << " == " << n;
            EXPECT_EQ(eval(std::string(o.push) + "\nsetlocal_1\ngetlocal_1\n" + n +
                           "\nifne no\npushtrue\nreturnvalue\nno:\npushfalse\nreturnvalue"),
                      expected)
                << o.push << " ifne " << n;
        }
}

// A constant stored into a local (`SetLocalConst`) is read back as the value
// its push makes, whatever the local held before; control entering at the
// store brings its own value.
TEST_F(InterpreterOps, ConstantsStoredIntoALocal) {
    const Case cases[] = {
        {"pushundefined", "undefined"},
        {"pushnull", "null"},
        {"pushtrue", "true"},
        {"pushfalse", "false"},
        {"pushbyte -3", "int -3"},
        {"pushint -2147483648", "int -2147483648"},
        {"pushuint 2147483647", "int 2147483647"},
        {"pushuint 4294967295", "number 4294967295"},
        {"pushdouble 2.5", "number 2.5"},
        {"pushdouble nan", "number NaN"},
        {"pushdouble -0", "number -0"},
    };
    for (const Case& c : cases) {
        // Over a string and over an object held in the local.
        for (const char* before : {"pushstring \"s\"", "newobject 0"})
            EXPECT_EQ(eval(std::string(before) + "\nsetlocal_1\n" + c.body +
                           "\nsetlocal_1\ngetlocal_1\nreturnvalue"),
                      c.expected)
                << c.body << " over " << before;
    }
    for (const char* branch : {"pushfalse", "pushtrue"})
        EXPECT_EQ(
            eval(
                std::string(branch) +
                "\niftrue other\npushnull\nmid:\nlabel\nsetlocal_1\ngetlocal_1\nreturnvalue\nother:\npushint "
                "7\njump mid"),
            std::string(branch) == "pushtrue" ? "int 7" : "null")
            << branch;
}

}  // namespace
}  // namespace vindle::avm2

namespace vindle::avm2 {
namespace {

// Splits "x|y|" into {"x", "y"}.
std::vector<std::string> parts_of(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t bar; (bar = s.find('|', from)) != std::string::npos; from = bar + 1)
        out.push_back(s.substr(from, bar - from));
    return out;
}

// The entries of "k=v;k=v;" in sorted order.
std::vector<std::string> sorted_entries(const std::string& part) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t semi; (semi = part.find(';', from)) != std::string::npos; from = semi + 1)
        out.push_back(part.substr(from, semi - from));
    std::sort(out.begin(), out.end());
    return out;
}

// An object literal built again and again at one site: the first is built by
// insertion, later ones may be laid out from what the first left. Each round
// walks the object with for-in, reading every value back by its name (through
// the table's hash), after an optional further property; every round must
// give the first round's names, order and values.
TEST_F(InterpreterTest, ObjectLiteralsBuiltAgainAtOneSiteMatchTheFirst) {
    struct LiteralCase {
        std::string pairs;    // the pushes before newobject
        uint32_t count;       // pairs
        bool add_z;           // o.z = 9 after the literal
        const char* entries;  // the first round's entries, sorted, joined by ' '
    };
    auto pair = [](const std::string& key, int v) {
        return "pushstring \"" + key + "\"\npushint " + std::to_string(v) + "\n";
    };
    std::string nine, five;
    for (int i = 1; i <= 9; ++i) nine += pair("k" + std::to_string(i), i);
    for (int i = 1; i <= 5; ++i) five += pair("p" + std::to_string(i), i);
    const std::string wide = "\xc4\x81";  // U+0101: a wide key
    const LiteralCase cases[] = {
        {pair("a", 1) + pair("b", 2), 2, false, "a=1 b=2"},
        {pair("b", 2) + pair("a", 1), 2, false, "a=1 b=2"},
        {pair("a", 1) + pair("b", 2), 2, true, "a=1 b=2 z=9"},
        {five, 5, false, "p1=1 p2=2 p3=3 p4=4 p5=5"},
        {five, 5, true, "p1=1 p2=2 p3=3 p4=4 p5=5 z=9"},
        {nine, 9, false, "k1=1 k2=2 k3=3 k4=4 k5=5 k6=6 k7=7 k8=8 k9=9"},
        // A name given twice keeps its first value.
        {pair("a", 1) + pair("b", 2) + pair("a", 3), 3, false, "a=1 b=2"},
        {pair("0", 1) + pair("b", 2), 2, true, "0=1 b=2 z=9"},
        {"pushint 7\npushint 1\n" + pair("b", 2), 2, false, "7=1 b=2"},
        {pair("abcdefghijklmnopqrstuvwxyz", 1) + pair("b", 2), 2, false, "abcdefghijklmnopqrstuvwxyz=1 b=2"},
        {pair(wide, 1) + pair("b", 2), 2, false, "b=2 \xc4\x81=1"},
        {pair("", 1) + pair("b", 2), 2, false, "=1 b=2"},
    };
    const std::string decls =
        ".nsset pubset (public)\n.mn name multinamel pubset\n.mn z qname public \"z\"\n";
    for (const auto& c : cases) {
        const std::string body =
            "pushint 0\nsetlocal_1\npushstring \"\"\nsetlocal_2\ntop:\nlabel\n" + c.pairs + "newobject " +
            std::to_string(c.count) + "\nsetlocal_3\n" +
            (c.add_z ? "getlocal_3\npushint 9\nsetproperty z\n" : "") +
            "getlocal_3\nsetlocal 4\npushint 0\nsetlocal 5\nwalk:\nlabel\nhasnext2 4 5\niffalse walked\n"
            "getlocal_2\ngetlocal 4\ngetlocal 5\nnextname\nadd\npushstring \"=\"\nadd\n"
            "getlocal_3\ngetlocal 4\ngetlocal 5\nnextname\ngetproperty name\nadd\npushstring \";\"\nadd\n"
            "setlocal_2\njump walk\nwalked:\ngetlocal_2\npushstring \"|\"\nadd\nsetlocal_2\n"
            "inclocal_i 1\ngetlocal_1\npushint 3\niflt top\ngetlocal_2\nreturnvalue";
        std::string got = call(program(body, decls));
        SCOPED_TRACE(c.pairs);
        ASSERT_TRUE(got.starts_with("string ")) << got;
        auto parts = parts_of(got.substr(7));
        ASSERT_EQ(parts.size(), 3u) << got;
        std::string sorted;
        for (const auto& e : sorted_entries(parts[0])) sorted += (sorted.empty() ? "" : " ") + e;
        EXPECT_EQ(sorted, c.entries);
        EXPECT_EQ(parts[1], parts[0]);
        EXPECT_EQ(parts[2], parts[0]);
    }
}

// One literal site whose keys change from round to round (a key made at run
// time): a round never takes the layout of another round's keys. Each round
// reads both values back by name.
TEST_F(InterpreterTest, ALiteralSiteWithChangingKeysReadsEachRoundsOwnKeys) {
    const std::string decls = ".nsset pubset (public)\n.mn name multinamel pubset\n";
    // Round i builds {("q" + i % 2): i, r: 10 + i} and adds o["q" + i % 2] + o.r.
    const std::string body =
        "pushint 0\nsetlocal_1\npushstring \"\"\nsetlocal_2\ntop:\nlabel\n"
        "pushstring \"q\"\ngetlocal_1\npushint 2\nmodulo\nadd\ngetlocal_1\npushstring \"r\"\n"
        "getlocal_1\npushint 10\nadd\nnewobject 2\nsetlocal_3\n"
        "getlocal_2\ngetlocal_3\npushstring \"q\"\ngetlocal_1\npushint 2\nmodulo\nadd\ngetproperty name\n"
        "getlocal_3\npushstring \"r\"\ngetproperty name\nadd\nadd\npushstring \",\"\nadd\nsetlocal_2\n"
        "inclocal_i 1\ngetlocal_1\npushint 4\niflt top\ngetlocal_2\nreturnvalue";
    EXPECT_EQ(call(program(body, decls)), "string 10,12,14,16,");
}

// A body of `rounds` rounds (local 1 counting them) that each build
// {key: i, r: 10 + i} at one literal site, the key pushed by the code
// `key_at(1)` gives, read it back by the key `key_at(2)` pushes and by "r",
// and join the sums with commas; `key_at(n)` gives its labels the suffix n.
std::string literal_key_rounds(const std::function<std::string(int)>& key_at, int rounds) {
    return "pushint 0\nsetlocal_1\npushstring \"\"\nsetlocal_2\ntop:\nlabel\n" + key_at(1) +
           "getlocal_1\npushstring \"r\"\ngetlocal_1\npushint 10\nadd\nnewobject 2\nsetlocal_3\n"
           "getlocal_2\ngetlocal_3\n" +
           key_at(2) +
           "getproperty name\ngetlocal_3\npushstring \"r\"\ngetproperty name\nadd\nadd\npushstring "
           "\",\"\nadd\nsetlocal_2\n"
           "inclocal_i 1\ngetlocal_1\npushint " +
           std::to_string(rounds) + "\niflt top\ngetlocal_2\nreturnvalue";
}

// The same with two constant keys that take turns at one site, differing in
// their first unit, their last, their length, or one of them empty: a
// layout taken for the other key would leave the key where its hash does not
// lead, and the read by name would miss.
TEST_F(InterpreterTest, ALiteralSiteTakingTwoKeysInTurnReadsEachRoundsOwnKey) {
    const std::string decls = ".nsset pubset (public)\n.mn name multinamel pubset\n";
    const std::pair<const char*, const char*> keys[] = {
        {"a", "b"}, {"ka", "kb"}, {"ab", "ba"}, {"k", "kk"}, {"", "e"}, {"abcdefghijklm", "abcdefghijklx"},
    };
    for (const auto& [even, odd] : keys) {
        SCOPED_TRACE(std::string(even) + "/" + odd);
        const std::string key = "getlocal_1\npushint 2\nmodulo\niffalse even{N}\npushstring \"" +
                                std::string(odd) + "\"\njump keyed{N}\neven{N}:\npushstring \"" + even +
                                "\"\nkeyed{N}:\n";
        auto at = [&](int n) {
            std::string k = key;
            for (size_t p; (p = k.find("{N}")) != std::string::npos;) k.replace(p, 3, std::to_string(n));
            return k;
        };
        // Round i builds {key(i): i, r: 10 + i} and adds o[key(i)] + o.r.
        EXPECT_EQ(call(program(literal_key_rounds(at, 4), decls)), "string 10,12,14,16,");
    }
}

// A literal site keeps the string records of the keys it last laid out, for
// the layout they matched: a round whose keys are those records while the
// site's layout has since become another round's takes that layout's keys
// by text. Round i builds {key(i): i, r: 10 + i}, key(i) being `other` in
// round 2 alone (so round 3 meets the layout of round 2 with the records
// rounds 0 and 1 kept), and adds o[key(i)] + o.r.
TEST_F(InterpreterTest, ALiteralSiteTakesTheKeysItKeptOnlyForTheirLayout) {
    const std::string decls = ".nsset pubset (public)\n.mn name multinamel pubset\n";
    const std::pair<const char*, const char*> keys[] = {
        {"a", "b"}, {"b", "a"}, {"ka", "kb"}, {"ab", "ba"}, {"k", "kk"}, {"", "e"}, {"p", "q"}, {"x", "y"},
    };
    for (const auto& [first, other] : keys) {
        SCOPED_TRACE(std::string(first) + "/" + other);
        auto at = [&](int n) {
            const std::string m = std::to_string(n);
            return "getlocal_1\npushint 2\nifne first" + m + "\npushstring \"" + other + "\"\njump keyed" +
                   m + "\nfirst" + m + ":\npushstring \"" + first + "\"\nkeyed" + m + ":\n";
        };
        EXPECT_EQ(call(program(literal_key_rounds(at, 6), decls)), "string 10,12,14,16,18,20,");
    }
}

// A key made at run time, kept by its site, then taken by a full collection:
// the site's next literal, with a key of another text made after the
// collection, reads its own key. f(k) builds {("x" + k): 1, r: 2} three
// times and reads o["x" + k] + o.r; it runs with "y", then, after the
// collection, with "z" (both made and kept before the first run, so that the
// key is the second run's first string).
TEST_F(InterpreterTest, ALiteralSiteNeverTakesANewKeyForOneACollectionTook) {
    const std::string decls = ".nsset pubset (public)\n.mn name multinamel pubset\n";
    const std::string body =
        "pushstring \"x\"\ngetlocal_1\nadd\ncoerce_s\nsetlocal_1\n"
        "pushint 0\nsetlocal_2\ntop:\nlabel\ngetlocal_1\npushint 1\npushstring \"r\"\npushint 2\n"
        "newobject 2\nsetlocal_3\ninclocal_i 2\ngetlocal_2\npushint 3\niflt top\n"
        "getlocal_3\ngetlocal_1\ngetproperty name\ngetlocal_3\npushstring \"r\"\ngetproperty name\n"
        "add\nreturnvalue";
    const std::string text = program(body, decls, "params=(String)");
    for (bool optimize : {false, true}) {
        rt_.set_optimizer(optimize);
        gc::DynamicRoot<ObjectBase> script;
        gc::DynamicRoot<common::AvmStringRepr> y, z;
        auto call_f = [](Activation& act, Object globals, gc::Gc<common::AvmStringRepr> tail) {
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            const Value arg = Value::string(common::AvmString(tail));
            auto r = call_property(act, Value::object(globals), name, std::span<const Value>(&arg, 1));
            return r ? describe(*r) : describe_error(act, r.error());
        };
        rt_.run([&](Activation& act) {
            auto g = Runtime::load_program(act, text);
            ASSERT_TRUE(g) << g.error();
            script = act.gc().stash(g->ptr());
            y = act.gc().stash(common::AvmString::new_utf8(act.gc(), "y").repr());
            z = act.gc().stash(common::AvmString::new_utf8(act.gc(), "z").repr());
        });
        rt_.run([&](Activation& act) {
            EXPECT_EQ(call_f(act, Object(act.gc().fetch(script)), act.gc().fetch(y)), "int 3")
                << "optimizer " << optimize;
        });
        rt_.collect_all();
        rt_.run([&](Activation& act) {
            EXPECT_EQ(call_f(act, Object(act.gc().fetch(script)), act.gc().fetch(z)), "int 3")
                << "optimizer " << optimize;
        });
    }
}

// Every slot of a literal's table: its key and value, or "." for an empty
// one, with the table's counts.
std::string literal_slots(const PropertyMap& m) {
    std::string out = std::to_string(m.capacity()) + "/" + std::to_string(m.used_count()) + "/" +
                      std::to_string(m.len()) + ":";
    for (uint32_t i = 0; i < m.capacity(); ++i) {
        const PropertyMap::Slot* e = m.entry_at(i);
        out += e ? " " + e->key().as_string().to_utf8() + "=" + std::to_string(e->value.as_integer()) : " .";
    }
    return out;
}

// Object literals made as NewObject makes them, at sites whose layouts share
// one place among the remembered ones: a site's literal is laid out from the
// layout its site record kept only while that layout is still its site's.
// Each step makes a literal at site A, B (A's place) or C (a place of its
// own), each site with its own record, and its table must be the one
// insertion builds; the steps marked take the quick way (the kept keys'
// layout at once, in a cell taken in line), the ones marked otherwise must
// not.
TEST_F(InterpreterOpsInLine, ALiteralTakesTheLayoutItsSiteKeptOnlyWhileItIsTheSites) {
    alignas(1024) static const std::byte places[2048] = {};
    const void* const sites[3] = {places, places + 1024, places + 16};
    ASSERT_EQ(dynamic_access::literal_layout_index(sites[0]), dynamic_access::literal_layout_index(sites[1]));
    ASSERT_NE(dynamic_access::literal_layout_index(sites[0]), dynamic_access::literal_layout_index(sites[2]));
    enum Quick { ANY, TAKEN, DECLINED };
    struct Step {
        int site;  // 0 A, 1 B, 2 C
        std::vector<const char*> keys;
        Quick quick;
    };
    const std::vector<Step> runs[] = {
        // B takes A's place with the same keys in another order (so other
        // entries under the same slots), then with other keys and counts.
        {{0, {"a", "b"}, ANY},
         {0, {"a", "b"}, ANY},
         {0, {"a", "b"}, TAKEN},
         {1, {"b", "a"}, ANY},
         {0, {"a", "b"}, DECLINED},
         {0, {"a", "b"}, ANY},
         {0, {"a", "b"}, TAKEN}},
        {{0, {"a", "b"}, ANY},
         {0, {"a", "b"}, ANY},
         {1, {"x", "y", "z"}, ANY},
         {0, {"a", "b"}, DECLINED},
         {1, {"x", "y", "z"}, ANY},
         {1, {"x", "y", "z"}, ANY},
         {1, {"x", "y", "z"}, TAKEN},
         {0, {"a", "b"}, DECLINED},
         {1, {"x", "y", "z"}, DECLINED}},
        // A record kept for two pairs is never taken for fewer, whose
        // first keys it holds.
        {{0, {"a", "b"}, ANY}, {0, {"a", "b"}, ANY}, {0, {"a", "b"}, TAKEN}, {0, {"a"}, DECLINED}},
        // A site of another place keeps its layout meanwhile.
        {{2, {"p", "q"}, ANY},
         {2, {"p", "q"}, ANY},
         {0, {"a", "b"}, ANY},
         {1, {"b", "a"}, ANY},
         {2, {"p", "q"}, TAKEN},
         {1, {"b", "a"}, ANY},
         {1, {"b", "a"}, TAKEN},
         {0, {"a", "b"}, DECLINED}},
    };
    int run_index = 0;
    for (const auto& steps : runs) {
        SCOPED_TRACE("run " + std::to_string(run_index++));
        // (The quick way takes no cell while the collector marks.)
        rt_.collect_all();
        rt_.run([&](Activation& act) {
            gc::Mutation& mc = act.gc();
            const ClassObject object_class = ClassObject::from_object(act.avm2().system.object).value();
            // Places are shared by the thread: each run starts with none
            // remembered for these sites.
            for (const void* site : sites)
                dynamic_access::literal_layout(site) = dynamic_access::LiteralLayout{};
            LiteralSite records[3];
            for (size_t i = 0; i < steps.size(); ++i) {
                const Step& step = steps[i];
                SCOPED_TRACE("step " + std::to_string(i));
                std::vector<Value> pairs;
                for (size_t k = 0; k < step.keys.size(); ++k) {
                    pairs.push_back(Value::string(AvmString(act.strings().intern_static(step.keys[k]))));
                    pairs.push_back(Value::integer(static_cast<int32_t>(10 * i + k)));
                }
                const uint32_t n = static_cast<uint32_t>(step.keys.size());
                const void* site = sites[step.site];
                LiteralSite* keys = &records[step.site];
                // As NewObject makes it.
                Object o = ScriptObject::new_literal(mc, object_class, site, keys, pairs.data(), n);
                if (step.quick != ANY) {
                    EXPECT_EQ(static_cast<bool>(o), step.quick == TAKEN);
                }
                if (!o) o = ScriptObject::new_literal_checked(mc, object_class, site, keys, pairs.data(), n);
                if (!o) {
                    o = ScriptObject::new_literal_record(mc, object_class, site, n);
                    if (!dynamic_access::build_literal(mc, o, site, pairs.data(), n)) {
                        for (uint32_t k = n; k-- > 0;)
                            ASSERT_TRUE(
                                o.set_dynamic_property(pairs[2 * k].as_string(), pairs[2 * k + 1], act));
                        dynamic_access::remember_literal(o, site, pairs.data(), n);
                    }
                }
                PropertyMap want;
                for (uint32_t k = n; k-- > 0;)
                    ASSERT_TRUE(want.insert(DynamicKey::string(pairs[2 * k].as_string()), pairs[2 * k + 1]));
                EXPECT_EQ(literal_slots(o.data().values()), literal_slots(want));
            }
        });
    }
}

// A literal's record frees nothing when it goes while its table is still in
// its cell, and runs its destructor once the table has storage of its own:
// grown past the room by writes of static names, or laid out from a table
// larger than the room. Each case builds its literal twice at one site (the
// second is laid out from the first) and writes its names into it; the last
// literal's entries and destructor are checked, optimizer on and off.
TEST_F(InterpreterTest, ALiteralRunsItsDestructorOnceItsTableLeavesItsCell) {
    struct DestructorCase {
        uint32_t count;                   // pairs k1=1 ... in the literal
        std::vector<std::string> writes;  // names written after it
        bool runs_destructor;
    };
    const DestructorCase cases[] = {
        {2, {}, false},
        {2, {"w1"}, false},                   // rebuilt in its cell at 8 slots
        {2, {"w1", "w2", "w3"}, false},       // 5 keys: 8 slots
        {2, {"w1", "w2", "w3", "w4"}, true},  // 6 keys: 16 slots
        {5, {}, false},
        {5, {"w1"}, true},
        {8, {}, true},  // no room: 16 slots of its own, laid out
        {9, {}, true},  // too many keys to remember: built by insertion
        {1, {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"}, true},
        // A site's literals keep room for one key more than their own; the
        // first one to outgrow that has its site keep the whole room for the
        // next (the last literal of each case is the second).
        {1, {"w1"}, false},
        {3, {"w1"}, false},
        {1, {"w1", "w2"}, false},
        {2, {"w1", "w2"}, false},
        {3, {"w1", "w2"}, false},
        {4, {"w1"}, false},
    };
    for (const bool optimizer : {false, true}) {
        rt_.set_optimizer(optimizer);
        for (const auto& c : cases) {
            std::string decls, pairs, writes;
            for (uint32_t i = 1; i <= c.count; ++i)
                pairs += "pushstring \"k" + std::to_string(i) + "\"\npushint " + std::to_string(i) + "\n";
            for (size_t i = 0; i < c.writes.size(); ++i) {
                decls += ".mn " + c.writes[i] + " qname public \"" + c.writes[i] + "\"\n";
                writes +=
                    "getlocal_2\npushint " + std::to_string(100 + i) + "\nsetproperty " + c.writes[i] + "\n";
            }
            const std::string body = "pushint 0\nsetlocal_1\ntop:\nlabel\n" + pairs + "newobject " +
                                     std::to_string(c.count) + "\nsetlocal_2\n" + writes +
                                     "inclocal_i 1\ngetlocal_1\npushint 2\niflt top\ngetlocal_2\nreturnvalue";
            SCOPED_TRACE(std::to_string(c.count) + " pairs, " + std::to_string(c.writes.size()) +
                         " writes, optimizer " + (optimizer ? "on" : "off"));
            std::string got = rt_.run([&](Activation& act) -> std::string {
                auto g = Runtime::load_program(act, program(body, decls));
                if (!g) return "load " + g.error();
                auto name =
                    Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                         common::AvmString(act.strings().intern_static("f")));
                auto r = call_property(act, Value::object(*g), name, {});
                if (!r) return describe_error(act, r.error());
                if (!r->is_object()) return describe(*r);
                const Object o = r->as_object();
                const PropertyMap& map = o.data().values();
                std::string out = std::to_string(map.len()) + " entries";
                for (size_t i = 0; i < c.writes.size(); ++i) {
                    const PropertyMap::Slot* s =
                        map.get(name_to_key(common::AvmString::new_utf8(act.gc(), c.writes[i])));
                    if (!s || s->value != Value::integer(static_cast<int32_t>(100 + i)))
                        out += ", " + c.writes[i] + " lost";
                }
                const bool runs =
                    (gc::detail::header_of(o.ptr().get())->flags & gc::detail::FLAG_NO_DESTROY) == 0;
                return out + (runs ? ", destructor" : ", no destructor");
            });
            EXPECT_EQ(got, std::to_string(c.count + c.writes.size()) + " entries" +
                               (c.runs_destructor ? ", destructor" : ", no destructor"));
        }
    }
}

// A read by a static name that the object itself misses goes on to its
// prototype; an own property written by name then hides the prototype's.
TEST_F(InterpreterTest, ReadsByStaticNameMissingOwnPropertiesReachThePrototype) {
    const std::string decls = ".mn y qname public \"y\"\n";
    const std::string body =
        "getlocal_1\ngetproperty y\ngetlocal_1\npushint 8\nsetproperty y\ngetlocal_1\ngetproperty y\n"
        "add\nreturnvalue";
    std::string got = rt_.run([&](Activation& act) -> std::string {
        auto g = Runtime::load_program(act, program(body, decls, "params=(#0)"));
        if (!g) return g.error();
        auto object_co = ClassObject::from_object(act.avm2().system.object).value();
        Object proto = ScriptObject::new_object(act.gc(), object_co);
        Object o = ScriptObject::new_object(act.gc(), object_co);
        o.set_proto(act.gc(), proto);
        auto str = [&](const char* s) { return common::AvmString(act.strings().intern_static(s)); };
        if (!proto.set_dynamic_property(str("y"), Value::integer(70), act)) return "set y";
        auto name =
            Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version), str("f"));
        Value args[] = {Value::object(o)};
        auto r = call_property(act, Value::object(*g), name, args);
        if (!r) return describe_error(act, r.error());
        return describe(*r) + " " +
               describe(*proto.get_property_local(
                   Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                        str("y")),
                   act));
    });
    EXPECT_EQ(got, "int 78 int 70");
}

// Reads and writes by static names of keys wherever the table holds them:
// twelve keys written by names made at run time (a table of 32 slots, where
// keys meet in the slot a search starts at), two removed (their slots stay
// as tombstones), one written again, one replaced and one added by a static
// name; every key is read back by its static name, twice (a name's first
// use works out its key, later ones take the short way), and the entries counted
// (a replacement stored beside the old entry instead of over it counts one
// more, a search that stops at the first slot reads undefined). Then keys
// that meet in the slot their searches start at.
TEST_F(InterpreterTest, StaticNamesFindKeysAnywhereInTheTable) {
    std::string decls = ".nsset pubset (public)\n.mn name multinamel pubset\n";
    std::string reads;
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20}) {
        decls += ".mn k" + std::to_string(k) + " qname public \"k" + std::to_string(k) + "\"\n";
        reads += "getlocal_1\ngetproperty k" + std::to_string(k) + "\nadd\npushstring \",\"\nadd\n";
    }
    auto remove = [](int k) {
        return "getlocal_1\npushstring \"k\"\npushint " + std::to_string(k) +
               "\nadd\ndeleteproperty name\npop\n";
    };
    const std::string body =
        "newobject 0\nsetlocal_1\npushint 0\nsetlocal_2\nfill:\nlabel\n"
        "getlocal_1\npushstring \"k\"\ngetlocal_2\nadd\ngetlocal_2\nsetproperty name\n"
        "inclocal_i 2\ngetlocal_2\npushint 12\niflt fill\n" +
        remove(3) + remove(8) +
        "getlocal_1\npushint 50\nsetproperty k5\ngetlocal_1\npushint 200\nsetproperty k20\n"
        "getlocal_1\npushint 30\nsetproperty k3\n"
        "pushstring \"\"\n" +
        reads + reads +
        "setlocal_3\ngetlocal_1\nsetlocal 4\npushint 0\nsetlocal 5\npushint 0\nsetlocal 6\n"
        "walk:\nlabel\nhasnext2 4 5\niffalse walked\ninclocal_i 6\njump walk\nwalked:\n"
        "getlocal_3\ngetlocal 6\nadd\nreturnvalue";
    EXPECT_EQ(call(program(body, decls)),
              "string 0,1,2,30,4,50,6,7,undefined,9,10,11,200,0,1,2,30,4,50,6,7,undefined,9,10,11,200,12");
    // "a", "y" and "q" start their searches at the same slot of a table of
    // 4 (and of 8): "y" lies one step on, behind "a", and "q" is missing, so
    // neither may take what the first slot holds; the write of "y" must not
    // land on "a". ("q" is read twice: its first read works out its key.)
    const std::string meet =
        "newobject 0\nsetlocal_1\ngetlocal_1\npushint 1\nsetproperty a\ngetlocal_1\npushint 2\nsetproperty "
        "y\n"
        "getlocal_1\npushint 20\nsetproperty y\npushstring \"\"\ngetlocal_1\ngetproperty a\nadd\n"
        "pushstring \",\"\nadd\ngetlocal_1\ngetproperty y\nadd\npushstring \",\"\nadd\n"
        "getlocal_1\ngetproperty q\nadd\npushstring \",\"\nadd\ngetlocal_1\ngetproperty q\nadd\nreturnvalue";
    EXPECT_EQ(
        call(program(meet, ".mn a qname public \"a\"\n.mn y qname public \"y\"\n.mn q qname public \"q\"\n")),
        "string 1,20,undefined,undefined");
}

// Reads and writes of a static public name on objects: own properties, a
// miss, traits that come first, a sealed class, names that are indices and
// names outside the public namespace.
TEST_F(InterpreterTest, PropertiesByStaticNamesOnObjects) {
    const std::string text = R"(.ns public package ""
.ns priv private "p"
.mn Object qname public "Object"
.mn trace qname public "trace"
.mn D qname public "D"
.mn S qname public "S"
.mn x qname public "x"
.mn y qname public "y"
.mn n0 qname public "0"
.mn px qname priv "x"
.mn f qname public "f"
.method sinit
.method mf
.method iinitD
.method cinitD
.method iinitS
.method cinitS
.class cD name=D super=Object iinit=iinitD cinit=cinitD
    itrait slot x id=1
.end
.class cS name=S super=Object sealed iinit=iinitS cinit=cinitS
.end
.script init=sinit
    trait method f method=mf id=0
    trait class D id=0 class=cD
    trait class S id=0 class=cS
.end
.body sinit
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cD
    popscope
    initproperty D
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cS
    popscope
    initproperty S
    returnvoid
.end
.body iinitD
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitD
    returnvoid
.end
.body iinitS
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitS
    returnvoid
.end
.body mf
    getlocal_0
    pushscope
    BODY
.end
)";
    struct PropCase {
        const char* body;
        const char* expected;
    };
    const PropCase cases[] = {
        // An own property written, then read.
        {"newobject 0\ndup\npushint 5\nsetproperty x\ngetproperty x\nreturnvalue", "int 5"},
        {"newobject 0\ndup\npushint 5\ninitproperty x\ngetproperty x\nreturnvalue", "int 5"},
        // A miss goes on to the general read.
        {"newobject 0\ngetproperty x\nreturnvalue", "undefined"},
        // A literal whose table is larger than its cell's room.
        {"pushstring \"a\"\npushint 1\npushstring \"b\"\npushint 2\npushstring \"c\"\npushint 3\n"
         "pushstring \"d\"\npushint 4\npushstring \"e\"\npushint 5\npushstring \"x\"\npushint 6\n"
         "newobject 6\ndup\ngetproperty x\nswap\ndup\npushint 9\nsetproperty x\ngetproperty x\nadd\n"
         "returnvalue",
         "int 15"},
        // A slot trait of a dynamic class comes before any dynamic property.
        {"getlex D\nconstruct 0\ndup\npushint 3\nsetproperty x\ngetslot 1\nreturnvalue", "int 3"},
        {"getlex D\nconstruct 0\ndup\npushint 3\ninitproperty x\ngetslot 1\nreturnvalue", "int 3"},
        {"getlex D\nconstruct 0\ndup\npushint 3\nsetslot 1\ngetproperty x\nreturnvalue", "int 3"},
        {"getlex D\nconstruct 0\ndup\npushint 3\nsetproperty y\ngetproperty y\nreturnvalue", "int 3"},
        // A sealed class takes no new name.
        {"getlex S\nconstruct 0\npushint 3\nsetproperty y\npushint 1\nreturnvalue",
         "error ReferenceError 1056"},
        {"getlex S\nconstruct 0\ngetproperty y\nreturnvalue", "error ReferenceError 1069"},
        // An index name is the same property as the index itself.
        {"newobject 0\ndup\npushint 4\nsetproperty n0\ngetproperty n0\nreturnvalue", "int 4"},
        {"pushstring \"0\"\npushint 4\nnewobject 1\ngetproperty n0\nreturnvalue", "int 4"},
        // A name outside the public namespace reaches no dynamic property.
        {"newobject 0\npushint 4\nsetproperty px\npushint 1\nreturnvalue", "error ReferenceError 1056"},
        {"pushstring \"x\"\npushint 4\nnewobject 1\ngetproperty px\nreturnvalue",
         "error ReferenceError 1069"},
    };
    for (const auto& c : cases) {
        std::string program_text = text;
        program_text.replace(program_text.find("BODY"), 4, c.body);
        EXPECT_EQ(call(program_text), c.expected) << c.body;
    }
}

// Calls by a static public name that find a function among dynamic
// properties: own or along the prototype chain (the nearest first), with the
// receiver as `this` and the arguments in order, beside a trait of the same
// name on another class, a value that is no function and a miss, through a
// class object and an array.
TEST_F(InterpreterTest, CallsByStaticNameRunFunctionsFoundAmongDynamicProperties) {
    const std::string text = R"(.ns public package ""
.mn Object qname public "Object"
.mn D qname public "D"
.mn x qname public "x"
.mn g qname public "g"
.mn f qname public "f"
.mn prototype qname public "prototype"
.method sinit
.method mf params=(#0 #0)
.method iinitD
.method cinitD
.method mthis_x
.method mself
.method mseven
.method mhundred
.method madd params=(#0 #0)
.method mempty
.class cD name=D super=Object iinit=iinitD cinit=cinitD
    itrait slot x id=1
.end
.script init=sinit
    trait method f method=mf id=0
    trait class D id=0 class=cD
.end
.body sinit
    getlocal_0
    pushscope
    getscopeobject 0
    getlex Object
    pushscope
    getlex Object
    newclass cD
    popscope
    initproperty D
    returnvoid
.end
.body iinitD
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body cinitD
    returnvoid
.end
.body mthis_x
    getlocal_0
    getproperty x
    returnvalue
.end
.body mself
    getlocal_0
    returnvalue
.end
.body mseven
    pushint 7
    returnvalue
.end
.body mhundred
    pushint 100
    returnvalue
.end
.body madd
    getlocal_1
    pushint 10
    multiply
    getlocal_2
    add
    returnvalue
.end
.body mempty
    returnvoid
.end
.body mf
    getlocal_0
    pushscope
    BODY
.end
)";
    struct CallCase {
        std::string body;
        const char* expected;
    };
    const CallCase cases[] = {
        // An own function, called with its object as `this`.
        {"newobject 0\ndup\npushint 5\nsetproperty x\ndup\nnewfunction mthis_x\nsetproperty g\n"
         "callproperty g 0\nreturnvalue",
         "int 5"},
        {"newobject 0\ndup\nnewfunction mself\nsetproperty g\ndup\ncallproperty g "
         "0\nstrictequals\nreturnvalue",
         "true"},
        // The arguments in their order.
        {"newobject 0\ndup\nnewfunction madd\nsetproperty g\npushint 2\npushint 3\ncallproperty g 2\n"
         "returnvalue",
         "int 23"},
        // A call whose result is dropped leaves the stack as it was.
        {"pushint 1\nnewobject 0\ndup\nnewfunction mseven\nsetproperty g\ncallpropvoid g 0\nreturnvalue",
         "int 1"},
        // A value that is no function, and a miss.
        {"newobject 0\ndup\npushint 5\nsetproperty g\ncallproperty g 0\nreturnvalue", "error TypeError 1006"},
        {"newobject 0\ncallproperty g 0\nreturnvalue", "error TypeError 1006"},
        // One name, called on an instance whose slot trait holds a function
        // and on a plain object with a dynamic function of that name, in turn.
        {"getlex D\nconstruct 0\ndup\nnewfunction mseven\nsetproperty x\nsetlocal_1\n"
         "newobject 0\ndup\nnewfunction mhundred\nsetproperty x\nsetlocal_2\n"
         "getlocal_1\ncallproperty x 0\ngetlocal_2\ncallproperty x 0\nadd\n"
         "getlocal_1\ncallproperty x 0\nadd\ngetlocal_2\ncallproperty x 0\nadd\nreturnvalue",
         "int 214"},
        // A function stored on a class object, and on an array.
        {"getlex D\ndup\nnewfunction mself\nsetproperty g\ncallproperty g 0\ngetlex "
         "D\nstrictequals\nreturnvalue",
         "true"},
        {"newarray 0\ndup\nnewfunction mseven\nsetproperty g\ncallproperty g 0\nreturnvalue", "int 7"},
    };
    // f(o, p) is called with an object o whose prototype is p, verified
    // without and with the rewriting pass (both must agree).
    // (p the prototype of every object when `shared`.)
    auto run_once = [&](const std::string& program_text, bool shared) {
        return rt_.run([&](Activation& act) -> std::string {
            auto g = Runtime::load_program(act, program_text);
            if (!g) return g.error();
            auto object_co = ClassObject::from_object(act.avm2().system.object).value();
            Object proto = shared ? object_co->prototype() : ScriptObject::new_object(act.gc(), object_co);
            Object o = ScriptObject::new_object(act.gc(), object_co);
            o.set_proto(act.gc(), proto);
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            Value args[] = {Value::object(o), Value::object(proto)};
            auto r = call_property(act, Value::object(*g), name, args);
            if (!r) return describe_error(act, r.error());
            return describe(*r);
        });
    };
    auto run_with_prototype = [&](const std::string& body, bool shared = false) {
        std::string program_text = text;
        program_text.replace(program_text.find("BODY"), 4, body);
        rt_.set_optimizer(false);
        const std::string off = run_once(program_text, shared);
        rt_.set_optimizer(true);
        const std::string on = run_once(program_text, shared);
        EXPECT_EQ(on, off) << "the optimizer changes the result of\n" << body;
        return on;
    };
    for (const auto& c : cases) EXPECT_EQ(run_with_prototype(c.body), c.expected) << c.body;
    // The prototype's function, with the object called as `this`; an own
    // function then hides it; a plain value of the prototype is no function.
    const std::string with_proto =
        "getlocal_2\nnewfunction mthis_x\nsetproperty g\ngetlocal_1\npushint 6\nsetproperty x\n";
    const CallCase through_prototype[] = {
        {with_proto + "getlocal_1\ncallproperty g 0\nreturnvalue", "int 6"},
        {with_proto + "getlocal_1\ncallproperty g 0\ngetlocal_1\nnewfunction mseven\nsetproperty g\n"
                      "getlocal_1\ncallproperty g 0\nadd\nreturnvalue",
         "int 13"},
        {"getlocal_2\npushint 3\nsetproperty g\ngetlocal_1\ncallproperty g 0\nreturnvalue",
         "error TypeError 1006"},
        // An object with no property of its own, called by one name again
        // and again (the name then knows its vtable lacks the trait): what
        // its prototype holds at each call runs, another function, a value
        // that is none, nothing at all; an own property then comes first,
        // a value that is no function too.
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\n"
         "getlocal_2\nnewfunction mhundred\nsetproperty g\ngetlocal_1\ncallproperty g 0\nadd\n"
         "getlocal_1\ncallproperty g 0\nadd\nreturnvalue",
         "int 207"},
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\npop\n"
         "getlocal_2\npushint 3\nsetproperty g\ngetlocal_1\ncallproperty g 0\nreturnvalue",
         "error TypeError 1006"},
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\npop\n"
         "getlocal_2\ndeleteproperty g\npop\ngetlocal_1\ncallproperty g 0\nreturnvalue",
         "error TypeError 1006"},
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\npop\n"
         "getlocal_1\npushint 3\nsetproperty g\ngetlocal_1\ncallproperty g 0\nreturnvalue",
         "error TypeError 1006"},
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\n"
         "getlocal_1\nnewfunction mhundred\nsetproperty g\ngetlocal_1\ncallproperty g 0\nadd\n"
         "getlocal_1\ndeleteproperty g\npop\ngetlocal_1\ncallproperty g 0\nadd\nreturnvalue",
         "int 114"},
        // An object that is no function, where a function was called
        // before: a plain object is no function, and a class called by name
        // converts its argument.
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\npop\n"
         "getlocal_2\nnewobject 0\nsetproperty g\ngetlocal_1\ncallproperty g 0\nreturnvalue",
         "error TypeError 1006"},
        {"getlocal_1\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\npop\n"
         "getlocal_1\nnewobject 0\nsetproperty g\ngetlocal_1\ncallproperty g 0\nreturnvalue",
         "error TypeError 1006"},
        {"getlocal_2\nnewfunction mseven\nsetproperty g\ngetlocal_1\ncallproperty g 0\npop\n"
         "getlocal_2\ngetlex D\nsetproperty g\ngetlocal_1\npushnull\ncallproperty g 1\nreturnvalue",
         "null"},
    };
    for (const auto& c : through_prototype) EXPECT_EQ(run_with_prototype(c.body), c.expected) << c.body;
    // A function two prototypes up (on the prototype of every object, past
    // D's), for an instance of D called twice; then gone again.
    EXPECT_EQ(
        run_with_prototype("getlocal_2\nnewfunction mseven\nsetproperty g\ngetlex D\nconstruct 0\ndup\n"
                           "callproperty g 0\nswap\ncallproperty g 0\nadd\ngetlocal_2\ndeleteproperty g\n"
                           "pop\nreturnvalue",
                           true),
        "int 14");
    // A slot trait comes before a function of its name on the prototype of
    // every object, on an instance of D and not on a plain object calling
    // the same name. (Last: the function stays there.)
    const std::string trait_first =
        "getlocal_2\nnewfunction mhundred\nsetproperty x\ngetlex D\nconstruct 0\ncoerce D\nsetlocal_3\n"
        "getlocal_3\nnewfunction mseven\nsetslot 1\ngetlocal_3\ncallproperty x 0\ngetlocal_1\n"
        "callproperty x 0\nadd\ngetlocal_3\ncallproperty x 0\nadd\nreturnvalue";
    EXPECT_EQ(run_with_prototype(trait_first, true), "int 114");
}

}  // namespace
}  // namespace vindle::avm2
