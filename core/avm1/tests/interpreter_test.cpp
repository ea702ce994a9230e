// Assembled blocks through the interpreter: control flow, registers, constant
// pools and malformed bytecode (scopes, errors, calls and their limits are in
// interpreter_calls_test.cpp).
#include <fstream>

#include "core/avm1/tests/interpreter_fixture.hpp"

namespace vindle::avm1::testing {
namespace {

TEST_F(InterpreterTest, LoopsWithBackwardJumps) {
    with_activation(7, [&](Activation& a) {
        auto r = run(a, R"(
            push false, "c", "b", "a"
        top:
            pushduplicate
            if body
            jump done
        body:
            trace
            jump top
        done:
            pop
        )");
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->is_explicit);
        EXPECT_EQ(log.traces, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(a.avm1().stack_len(), 0u);
    });
}

TEST_F(InterpreterTest, StackShufflesAndReturn) {
    with_activation(7, [&](Activation& a) {
        auto r = run(a, "push 1, 2\nstackswap\npushduplicate\npush f:-0.0, -0.0\n");
        ASSERT_TRUE(r);
        EXPECT_EQ(stack_text(a), "2,1,1,0,0");
        EXPECT_FALSE(std::signbit(a.avm1().stack().back().as_number_raw()));
        a.avm1().truncate_stack(0);
        auto ret = run(a, "push 5\nreturn\npush 6\n");
        ASSERT_TRUE(ret);
        EXPECT_TRUE(ret->is_explicit);
        EXPECT_EQ(ret->value.as_number_raw(), 5.0);
        EXPECT_EQ(a.avm1().stack_len(), 0u);
        auto end = run(a, "push 1\nend\npush 2\n");
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->is_explicit);
        EXPECT_EQ(stack_text(a), "1");
    });
}

// Every single-byte action whose stack effect the opcode table fixes pops and
// pushes that many values, by the generic and the decoded path alike.
TEST_F(InterpreterTest, SingleByteActionsMatchTheirStackEffects) {
    using swf::avm1::OpCode;
    std::vector<uint8_t> bytes = {0x96, 40, 0};  // Push of eight integers 1
    for (int i = 0; i < 8; ++i) bytes.insert(bytes.end(), {7, 1, 0, 0, 0});
    const size_t op_at = bytes.size();
    bytes.push_back(0);
    for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always}) {
#define VINDLE_EFFECT_CASE(name, byte, operands, pops, pushes)                                       \
    if (byte < 0x80 && pops >= 0 && pushes >= 0 && OpCode::name != OpCode::Throw) {                  \
        with_activation(7, [&](Activation& a) {                                                      \
            a.avm1().decode_mode = mode;                                                             \
            a.avm1().truncate_stack(0);                                                              \
            bytes[op_at] = byte;                                                                     \
            auto r = a.run_actions(slice_of(bytes, 7));                                              \
            ASSERT_TRUE(r) << #name;                                                                 \
            EXPECT_EQ(a.avm1().stack_len(), size_t(8 - pops + pushes)) << #name << " " << int(mode); \
        });                                                                                          \
    }
        VINDLE_AVM1_ACTIONS(VINDLE_EFFECT_CASE)
#undef VINDLE_EFFECT_CASE
    }
}

// A function whose parameters all live in registers makes its locals only when
// something could see them; what it makes is what it would have made on entry.
TEST_F(InterpreterTest, LocalsMadeLateLookAsIfMadeOnEntry) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, R"(
            function2 "f" regs=3 (1:"a", 2:"b") {
                push "n", "argu", "ments"
                add2
                getvariable
                push "length"
                getmember
                setvariable
                push "same", "arguments"
                getvariable
                push "callee"
                getmember
                push "f"
                getvariable
                strictequals
                setvariable
                function2 "g" regs=1 flags=suppress_arguments () {
                    push "arguments"
                    getvariable
                    push 0
                    getmember
                    return
                }
                push "inner", 0, "g"
                callfunction
                setvariable
            }
            push "y", "x", 2, "f"
            callfunction
            pop
            function2 "k" regs=1 () {
                push "Array", 0
                setvariable
                push "proto", "arguments"
                getvariable
                push "__proto__"
                getmember
                setvariable
            }
            push "saved", "Array"
            getvariable
            setvariable
            push 0, "k"
            callfunction
            pop
        )"));
        EXPECT_EQ(global(a, "n").as_number_raw(), 2.0);
        EXPECT_TRUE(global(a, "same").as_bool_raw());
        EXPECT_EQ(global(a, "inner").coerce_to_string(a)->to_utf8(), "x");
        // The arguments' prototype is the Array prototype of the call, not of the read.
        Object saved = global(a, "saved").object_or_null();
        ASSERT_TRUE(saved);
        auto proto = obj::get_data(saved, a.strings().common().str_prototype, 7);
        ASSERT_TRUE(proto);
        EXPECT_EQ(global(a, "proto").object_or_null(), proto->object_or_null());
    });
    // Below SWF 7 a local named in another case takes the place of `arguments`.
    with_activation(6, [&](Activation& a) {
        ASSERT_TRUE(run(a, R"(
            function2 "h" regs=1 () {
                push "ARGUMENTS", 5
                definelocal
                push "got", "arguments"
                getvariable
                setvariable
            }
            push 0, "h"
            callfunction
            pop
        )"));
        EXPECT_EQ(global(a, "got").as_number_raw(), 5.0);
    });
}

// Variable names share the runtime's name cache, whose slots pass from name to
// name: a path name ("o.p7") read after plain names ("v7") took the slots must
// still be walked as a path, and a plain name after path names read plainly,
// on both paths.
TEST_F(InterpreterTest, PlainAndPathNamesPassingThroughTheNameCacheKeepTheirKind) {
    constexpr int NAMES = 300;  // more than the cache has slots
    std::string source = "push \"o\", 0\ninitobject\nsetvariable\n";
    for (int i = 0; i < NAMES; ++i)
        source += "push \"o.p" + std::to_string(i) + "\", " + std::to_string(i) + "\nsetvariable\n";
    for (int i = 0; i < NAMES; ++i)
        source += "push \"v" + std::to_string(i) + "\", " + std::to_string(1000 + i) + "\nsetvariable\n";
    source += "push 0\n";
    for (int i = 0; i < NAMES; ++i)
        source += "push \"v" + std::to_string(i) + "\"\ngetvariable\nadd2\npush \"o.p" + std::to_string(i) +
                  "\"\ngetvariable\nadd2\n";
    for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always})
        with_activation(7, [&](Activation& a) {
            a.avm1().decode_mode = mode;
            ASSERT_TRUE(run(a, source));
            // The sum of 1000 + i and i over the names.
            EXPECT_EQ(stack_text(a), std::to_string(NAMES * 1000 + NAMES * (NAMES - 1)));
            a.avm1().truncate_stack(0);
        });
}

TEST_F(InterpreterTest, EmptyStackPopsUndefined) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, "pop\npushduplicate\n"));
        EXPECT_EQ(stack_text(a), "undefined,undefined");
    });
}

// A StoreRegister followed by a Pop runs as one move on the decoded path; every
// kind of value, an empty stack, a register that is not local, a jump to the Pop
// alone and the clock falling due between the two give what the two actions give
// on the generic path.
TEST_F(InterpreterTest, StoreThenPopMatchesTheTwoActions) {
    struct Case {
        const char* name;
        std::string body;
        const char* result;
        size_t stack_after;
    };
    const auto store_pop_read = [](const char* setup, int reg) {
        const std::string r = std::to_string(reg);
        return std::string(setup) + "\nstore " + r + "\npop\npush r:" + r + "\nreturn\n";
    };
    const std::vector<Case> cases = {
        {"number", store_pop_read("push 1.5", 1), "1.5", 1},
        {"string", store_pop_read("push \"s\"", 1), "s", 1},
        {"bool", store_pop_read("push true", 1), "true", 1},
        {"null", store_pop_read("push null", 1), "null", 1},
        {"object", store_pop_read("push 0\ninitobject", 1), "[object Object]", 1},
        {"empty stack", store_pop_read("", 1), "undefined", 1},
        {"a value left below", store_pop_read("push \"below\", 2", 1), "2", 2},
        {"register not local", store_pop_read("push 3", 5), "undefined", 1},
        {"jump to the pop", R"(
            push "x", 0
            store 1
        again:
            pop
            push r:1
            increment
            store 1
            pop
            push r:1, 2
            less2
            if again
            push r:1
            return
        )",
         "2", 1},
    };
    for (const Case& c : cases)
        for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always})
            for (uint32_t counter : {0u, 1990u, 1993u, 1994u, 1995u, 1996u, 1997u, 1998u, 1999u})
                with_activation(7, [&](Activation& a) {
                    a.avm1().decode_mode = mode;
                    a.context.avm1_action_counter = counter;
                    auto r =
                        run(a, "function2 \"f\" regs=3 () {\n" + c.body + "}\npush 0, \"f\"\ncallfunction\n");
                    ASSERT_TRUE(r) << c.name;
                    ASSERT_EQ(a.avm1().stack_len(), c.stack_after)
                        << c.name << " " << int(mode) << " " << counter;
                    EXPECT_EQ(a.avm1().stack().back().coerce_to_string(a).value().to_utf8(), c.result)
                        << c.name << " " << int(mode) << " " << counter;
                    a.avm1().truncate_stack(0);
                });
}

// A comparison followed by If (or by Not and If) runs as one branch on the
// decoded path when both operands are numbers; every comparison with ordered,
// equal, NaN and signed-zero operands, operands that are no numbers and a jump
// to the Not or the If alone branch as the separate actions do on the generic path.
TEST_F(InterpreterTest, CompareThenIfMatchesTheSeparateActions) {
    const char* const operands[][2] = {
        {"push 1", "push 2"},
        {"push 2", "push 1"},
        {"push 1", "push 1"},
        {"push 0, 0\ndivide", "push 1"},
        {"push 1\npush 0, 0\ndivide", ""},
        {"push 0, 0\ndivide\npush 0, 0\ndivide", ""},
        {"push -0.0", "push 0"},
        {"push \"1\"", "push 1"},
        {"push \"b\"", "push \"a\""},
        {"push null", "push 0"},
        {"push true", "push 1"},
    };
    const char* const comparisons[] = {"less2", "greater", "equals2", "strictequals"};
    std::vector<std::string> bodies;
    for (const auto& pair : operands)
        for (const char* cmp : comparisons)
            for (bool with_not : {false, true})
                bodies.push_back(std::string(pair[0]) + "\n" + pair[1] + "\n" + cmp + "\n" +
                                 (with_not ? "not\n" : "") +
                                 "if yes\npush \"no\"\nreturn\nyes:\npush \"yes\"\nreturn\n");
    const auto results = run_bodies_both_ways(bodies, 1);
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
        EXPECT_TRUE(results[0][i] == "yes" || results[0][i] == "no") << bodies[i] << results[0][i];
    }
    // A jump onto the Not or the If of a pair lands there; the loop's count is
    // the same on both paths.
    const std::string jumps = R"(
        push 0
        store 1
        pop
    top:
        push r:1
        increment
        store 1
        pop
        push r:1, 2
        equals2
        if at_not
        push r:1, 3
        equals2
        if at_if
        push r:1, 6
        less2
    mid_not:
        not
    mid_if:
        if done
        jump top
    at_not:
        push true
        jump mid_not
    at_if:
        push false
        jump mid_if
    done:
        push r:1
        return
    )";
    std::string counts[2];
    for (int m = 0; m < 2; ++m)
        with_activation(7, [&](Activation& a) {
            a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
            auto r = run(a, "function2 \"f\" regs=2 () {\n" + jumps + "}\npush 0, \"f\"\ncallfunction\n");
            ASSERT_TRUE(r);
            counts[m] = stack_text(a);
            a.avm1().truncate_stack(0);
        });
    EXPECT_EQ(counts[0], "6");
    EXPECT_EQ(counts[1], "6");
}

// A push of a number or a register followed by arithmetic, and two register
// pushes in a row, run as one op on the decoded path when the operands are
// numbers; operands of other kinds, a register that is not local and signed
// zeros give what the separate actions give on the generic path.
TEST_F(InterpreterTest, PushThenArithmeticMatchesTheSeparateActions) {
    const char* const tops[] = {"push 7", "push -7", "push 0", "push \"7\"", "push undefined", "push r:2"};
    const char* const seconds[] = {"push 2", "push -0.0", "push r:1", "push r:2", "push r:3", "push r:9"};
    const char* const ops[] = {"add2", "subtract", "multiply", "modulo"};
    std::vector<std::string> bodies;
    for (const char* top : tops)
        for (const char* second : seconds)
            for (const char* op : ops)
                bodies.push_back(std::string("push 2\nstore 1\npop\npush \"x\"\nstore 2\npop\n") +
                                 "push -0.0\nstore 3\npop\n" + top + "\n" + second + "\n" + op +
                                 "\nstore 3\npush 1\npush r:3\ndivide\nreturn\n");
    const auto results = run_bodies_both_ways(bodies, 4);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
}

// A number pushed between two arithmetic ops (`a + b * 3` as compiled) gives
// what the three actions give, for every pair of the four operations, on
// operands that are numbers (signed zeros, NaN, fractions) and others.
TEST_F(InterpreterTest, PushThenTwoArithmeticMatchesTheSeparateActions) {
    const char* const belows[] = {"push 5", "push -0.0", "push \"4\"", "push 0, 0\ndivide"};
    const char* const tops[] = {"push 7", "push -0.0", "push 2.5", "push undefined"};
    const char* const numbers[] = {"push 3", "push -0.0"};
    const char* const ops[] = {"add2", "subtract", "multiply", "modulo"};
    std::vector<std::string> bodies;
    for (const char* below : belows)
        for (const char* top : tops)
            for (const char* number : numbers) {
                std::string body = "push \"\"\n";
                for (const char* first : ops)
                    for (const char* second : ops)
                        body += std::string(below) + "\n" + top + "\n" + number + "\n" + first + "\n" +
                                second +
                                "\nstore 1\npop\npush r:1, \"/\"\nadd2\npush 1, r:1\ndivide\nadd2\nadd2\n"
                                "push \",\"\nadd2\n";
                bodies.push_back(body + "return\n");
            }
    const auto results = run_bodies_both_ways(bodies, 2);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
    // 5 + (7 + 3), 5 - (7 + 3), 5 * (7 + 3), then 5 + 7 * 3 past the first four.
    EXPECT_EQ(results[1][0].rfind("15/0.0666666666666667,-5/-0.2,50/0.02,", 0), 0u) << results[1][0];
    EXPECT_NE(results[1][0].find(",26/0.0384615384615385,"), std::string::npos) << results[1][0];
}

// A number pushed for an arithmetic op whose result is stored into a register
// and popped (`x = y % 7;`) leaves the registers and the stack the three
// actions leave, for tops of every kind and registers local or not.
TEST_F(InterpreterTest, PushThenArithmeticThenStoreMatchesTheSeparateActions) {
    const char* const tops[] = {"push 9",     "push -0.0", "push 2.5",
                                "push \"8\"", "push null", "push 0, 0\ndivide"};
    const char* const numbers[] = {"push 4", "push -0.0"};
    const char* const ops[] = {"add2", "subtract", "multiply", "modulo"};
    std::vector<std::string> bodies;
    for (const char* top : tops)
        for (const char* number : numbers)
            for (const char* reg : {"1", "9"}) {
                std::string body = "push \"\"\n";
                for (const char* o : ops)
                    body += std::string(top) + "\n" + number + "\n" + o + "\nstore " + reg +
                            "\npop\npush r:" + reg + ", \"/\"\nadd2\npush 1, r:" + reg +
                            "\ndivide\nadd2\nadd2\npush \",\"\nadd2\n";
                bodies.push_back(body + "return\n");
            }
    const auto results = run_bodies_both_ways(bodies, 2);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
    EXPECT_EQ(results[1][0], "13/0.0769230769230769,5/0.2,36/0.0277777777777778,1/1,");
}

// The clock falling due inside a number pushed for two arithmetic ops, or for
// one whose result is stored and popped, and the stack cap reached there, stop
// both paths at the same action.
TEST_F(InterpreterTest, PushThenArithmeticPairsStopWhereTheActionsStop) {
    const std::string loop = R"(
        function2 "f" regs=3 () {
            push 0
            store 1
            pop
            push 1
            store 2
            pop
        top:
            push "_global"
            getvariable
            push "i", r:1
            setmember
            push r:2
            push r:1
            push 3
            multiply
            add2
            push 1000
            modulo
            store 2
            pop
            push "_global"
            getvariable
            push "s", r:2
            setmember
            push r:1
            increment
            store 1
            pop
            jump top
        }
        push 0, "f"
        callfunction
    )";
    const auto seen = clock_stops(loop, "i", "s");
    EXPECT_EQ(seen[0], seen[1]);
    // Each pair pushes one value on the way, at its program's highest point.
    const struct {
        const char* body;
        const char* result;
    } capped[] = {
        {"push 1, 2\npush 3\nmultiply\nadd2\nstore 1\npop\npush r:1\nreturn\n", "7"},    // 1 + 2 * 3
        {"push 1\npush 7\npush 5\nmodulo\nstore 1\npop\npop\npush r:1\nreturn\n", "2"},  // 7 % 5
    };
    for (const auto& [body, result] : capped) {
        const std::string program =
            std::string("function2 \"f\" regs=2 () {\n") + body + "}\npush 0, \"f\"\ncallfunction\n";
        const auto outcomes = cap_outcomes(program, 5);
        EXPECT_EQ(outcomes[0], outcomes[1]) << body;
        EXPECT_EQ(outcomes[1][2], "overflow") << body;  // a cap of 3: reached inside the pair alone
        EXPECT_EQ(outcomes[1][3], result) << body;
    }
}

// Two registers pushed for a number and two arithmetic ops (`a + b * 3`), alone
// or with a number pushed for arithmetic stored into a register after them
// (`x = (a + b * 3) % 7;`), in a loop (which the decoded path runs in its fast
// loop from the second round): the values each round leaves match the separate
// actions for registers of every kind, local or not, and every operation.
TEST_F(InterpreterTest, RegisterArithmeticInALoopMatchesTheSeparateActions) {
    const char* const lefts[] = {"push 5", "push -0.0", "push \"4\"", "push 0, 0\ndivide"};
    const char* const rights[] = {"push 7", "push -0.0", "push 2.5", "push undefined"};
    const char* const ops[] = {"add2", "subtract", "multiply", "modulo"};
    std::vector<std::string> bodies;
    for (const char* left : lefts)
        for (const char* right : rights)
            for (const char* b : {"3", "9"})
                for (const char* d : {"4", "9"}) {
                    std::string body = "push 0\nstore 1\npop\ntop:\n" + std::string(left) +
                                       "\nstore 2\npop\n" + right + "\nstore " + b + "\npop\n";
                    size_t k = 0;
                    for (const char* first : ops)
                        for (const char* second : ops) {
                            // The stored op: the (first + second) % 4-th.
                            body += std::string("push r:2\npush r:") + b + "\npush 3\n" + first + "\n" +
                                    second + "\npush 7\n" + ops[(k / 4 + k) % 4] + "\nstore " + d +
                                    "\npop\npush r:" + d + "\npush 1, r:" + d + "\ndivide\n";
                            ++k;
                        }
                    // The same without the store: the result stays on the stack.
                    body +=
                        std::string("push r:2\npush r:") + b + "\npush 3\nmultiply\nadd2\npush 1\ndivide\n";
                    body += "push r:1\nincrement\nstore 1\npop\npush r:1\npush 3\nless2\nif top\n";
                    bodies.push_back(body + "return\n");
                }
    const auto results = run_bodies_both_ways(bodies, 5);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
    // 5 + (7 + 3) + 7, then 5 - (7 + 3) - 7; a round's last value 5 + 7 * 3
    // before the next round's first.
    EXPECT_EQ(results[1][0].rfind("22,0.0454545454545455,-12,-0.0833333333333333,", 0), 0u) << results[1][0];
    EXPECT_NE(results[1][0].find(",26,22,0.0454545454545455,"), std::string::npos) << results[1][0];
}

// The loop above's forms where the clock falls due at each of their actions,
// and under every stack cap that a round reaches inside them, stop both paths
// at the same action (the stack shows where: each round leaves a value).
TEST_F(InterpreterTest, RegisterArithmeticInALoopStopsWhereTheActionsStop) {
    const std::string loop = R"(
        function2 "f" regs=4 () {
            push 0
            store 1
            pop
            push 1
            store 2
            pop
        top:
            push r:2
            push r:1
            push 3
            multiply
            add2
            push 1000
            modulo
            store 2
            pop
            push r:1
            push r:2
            push 5
            add2
            subtract
            store 3
            pop
            push r:3
            push 0
            add2
            push r:1
            increment
            store 1
            pop
            jump top
        }
        push 0, "f"
        callfunction
    )";
    const auto seen = clock_stops(loop, "i", "s", 1900);
    EXPECT_EQ(seen[0], seen[1]);
    std::array<std::vector<std::string>, 2> capped;
    for (int m = 0; m < 2; ++m)
        for (size_t cap = 1; cap <= 12; ++cap)
            with_activation(7, [&](Activation& a) {
                a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
                a.avm1().max_stack = cap;
                auto r = run(a, loop);
                capped[m].push_back(
                    std::string(!r && r.error().is(ErrorKind::StackOverflow) ? "overflow:" : "other:") +
                    stack_text(a));
                a.avm1().truncate_stack(0);
            });
    EXPECT_EQ(capped[0], capped[1]);
    // A cap of 6 is reached at the third value pushed for `s + i * 3` in the
    // fourth round, with three rounds' values below.
    EXPECT_EQ(capped[1][5], "overflow:-6,-8,-13,10,3,3") << capped[1][5];
}

// A member of a register's object read by one Push of the register and the name
// (the form compilers emit) sees each write between the rounds on both paths.
TEST_F(InterpreterTest, RegisterMemberReadByOnePushSeesWrites) {
    const std::string program = R"(
        function2 "f" regs=3 () {
            push "x", 1, 1
            initobject
            store 1
            pop
            push 0
            store 2
            pop
        top:
            push r:1, "x"
            getmember
            trace
            push r:1, "x", r:2
            push 10
            multiply
            setmember
            push r:2
            increment
            store 2
            push 3
            less2
            if top
        }
        push 0, "f"
        callfunction
    )";
    for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always})
        with_activation(7, [&](Activation& a) {
            a.avm1().decode_mode = mode;
            log.traces.clear();
            ASSERT_TRUE(run(a, program));
            EXPECT_EQ(log.traces, (std::vector<std::string>{"1", "0", "10"})) << int(mode);
            a.avm1().truncate_stack(0);
        });
}

// The execution-time limit stops a loop at the same action on both paths when
// the clock falls due inside a pair the decoded path runs as one op (a store
// and its Pop, a comparison with its Not and If).
TEST_F(InterpreterTest, TimeLimitStopsBothPathsAtTheSameAction) {
    const std::string loop = R"(
        function2 "f" regs=3 () {
            push 0
            store 1
            pop
        top:
            push "_global"
            getvariable
            push "i"
            push r:1
            increment
            store 1
            setmember
            push r:1
            push r:2
            push 3
            multiply
            add2
            push r:1
            modulo
            store 2
            pop
            push r:1
            push 1000000
            less2
            not
            if done
            push r:1
            store 2
            pop
            jump top
        done:
        }
        push 0, "f"
        callfunction
    )";
    std::vector<std::string> seen[2];
    for (int m = 0; m < 2; ++m)
        with_activation(7, [&](Activation& a) {
            a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
            a.context.max_execution_duration = std::chrono::nanoseconds(0);
            for (uint32_t counter = 1970; counter < 2000; ++counter) {
                obj::set_data(a.gc(), a.global_object(), a.str("i"), Value(), a.swf_version);
                a.context.avm1_action_counter = counter;
                auto r = run(a, loop);
                ASSERT_FALSE(r) << counter;
                EXPECT_TRUE(r.error().is(ErrorKind::ExecutionTimeout)) << counter;
                seen[m].push_back(global(a, "i").coerce_to_string(a).value().to_utf8() + "/" + stack_text(a));
                a.avm1().truncate_stack(0);
            }
        });
    EXPECT_EQ(seen[0], seen[1]);
}

// The decoded path keeps its count of actions to itself while ops run one
// into another; the count goes on unbroken through what counts on its own (a
// call, a getter, an action of the byte walk, the code's end): the time limit
// stops a loop at the same action on both paths.
TEST_F(InterpreterTest, TimeLimitCountsThroughCallsAndTheByteWalk) {
    const char* const bodies[] = {
        // A call of a function that counts its own actions.
        "push 0, \"g\"\ncallfunction\npop\n",
        // A getter run by a member read (the site's cache never holds a getter).
        "push r:2, \"v\"\ngetmember\npop\n",
        // An action the byte walk runs (a With block).
        "push r:2\nwith {\npush \"k\"\ngetvariable\npop\n}\n",
    };
    for (const char* body : bodies) {
        const std::string program = std::string(R"(
            function2 "g" regs=1 () {
                push "n", "n"
                getvariable
                increment
                setvariable
            }
            function2 "f" regs=3 () {
                push "k", 5, 1
                initobject
                store 2
                pop
                push null, "g"
                getvariable
                push "v", 3, r:2, "addProperty"
                callmethod
                pop
                push 0
                store 1
                pop
            top:
                push "i", r:1
                setvariable
        )") + body + R"(
                push r:1
                increment
                store 1
                pop
                push r:1, 1000000
                less2
                if top
            }
            push "n", 0
            setvariable
            push 0, "f"
            callfunction
        )";
        const auto seen = clock_stops(program, "i", "n", 1940);
        EXPECT_EQ(seen[0], seen[1]) << body;
    }
    // The code's end on the decoded path (its stand-in) counts as the byte
    // walk's does: a block that ends on a fused op times out where the generic
    // path does.
    const std::string ends = R"(
        function2 "h" regs=2 () {
            push 0
            store 1
            pop
        top:
            push r:1
            increment
            store 1
            pop
            push r:1, 3
            less2
            if top
        }
        push 0, "h"
        callfunction
        push 0, "h"
        callfunction
    )";
    std::vector<std::string> seen[2];
    for (int m = 0; m < 2; ++m)
        with_activation(7, [&](Activation& a) {
            a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
            a.context.max_execution_duration = std::chrono::nanoseconds(0);
            for (uint32_t counter = 1940; counter < 2000; ++counter) {
                a.context.avm1_action_counter = counter;
                auto r = run(a, ends);
                seen[m].push_back(std::string(r ? "ok" : "timeout") + "/" +
                                  std::to_string(a.context.avm1_action_counter) + "/" + stack_text(a));
                a.avm1().truncate_stack(0);
            }
        });
    EXPECT_EQ(seen[0], seen[1]);
}

// A register stepped with its value dropped (with or without the duplicate a
// post-increment makes) and a branch on two registers run as one op each on the
// decoded path; values that are no numbers, signed zeros, NaN, a store into
// another register, registers that are not local and a value left below give
// what the separate actions give on the generic path.
TEST_F(InterpreterTest, StepAndRegisterCompareMatchTheSeparateActions) {
    const char* const values[] = {"push 1.5",           "push -1",          "push -0.0", "push 2147483647",
                                  "push \"7\"",         "push undefined",   "push null", "push true",
                                  "push 0\ninitobject", "push 0, 0\ndivide"};
    const char* const steps[] = {
        "push r:1\npushduplicate\nincrement\nstore 1\npop\npop\n",
        "push r:1\npushduplicate\ndecrement\nstore 1\npop\npop\n",
        "push r:1\nincrement\nstore 1\npop\n",
        "push r:1\ndecrement\nstore 1\npop\n",
        "push r:1\nincrement\nstore 2\npop\n",
        "push r:1\npushduplicate\nincrement\nstore 2\npop\npop\n",
        "push r:9\npushduplicate\nincrement\nstore 9\npop\npop\n",
        "push r:9\nincrement\nstore 9\npop\n",
    };
    // One body per starting value: every step in turn, each followed by the
    // registers and a marker on the stack below joined into the result.
    std::vector<std::string> bodies;
    for (const char* v : values) {
        std::string body = std::string(v) + "\nstore 1\npop\npush \"\"\n";
        for (const char* step : steps)
            body +=
                std::string("push \"<\"\n") + step + "push r:1\nadd2\npush \",\", r:2\nadd2\nadd2\nadd2\n";
        bodies.push_back(body + "return\n");
    }
    // One body per pair of values and register order: every comparison with and
    // without Not, each branch adding its letter to the result.
    const char* const comparisons[] = {"less2", "greater", "equals2", "strictequals"};
    for (const char* left : values)
        for (const char* right : {"push 1", "push -0.0", "push \"7\"", "push 0, 0\ndivide"})
            for (const char* regs :
                 {"push r:1\npush r:2\n", "push r:2\npush r:1\n", "push r:1\npush r:9\n"}) {
                std::string body =
                    std::string(left) + "\nstore 1\npop\n" + right + "\nstore 2\npop\npush \"\"\n";
                int label = 0;
                for (const char* cmp : comparisons)
                    for (bool with_not : {false, true}) {
                        const std::string yes = "yes" + std::to_string(label),
                                          next = "next" + std::to_string(label);
                        ++label;
                        body += std::string(regs) + cmp + "\n" + (with_not ? "not\n" : "") + "if " + yes +
                                "\npush \"n\"\njump " + next + "\n" + yes + ":\npush \"y\"\n" + next +
                                ":\nadd2\n";
                    }
                bodies.push_back(body + "return\n");
            }
    const auto results = run_bodies_both_ways(bodies, 4);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
    // 1.5 stepped up, down, up, down, then into r:2 (r:1 stays), with r:9 global.
    EXPECT_EQ(results[1][0],
              "<2.5,undefined<1.5,undefined<2.5,undefined<1.5,undefined<1.5,2.5<1.5,2.5<1.5,2.5<1.5,2.5");
    // 1.5 against 1: less2, greater, equals2, strictequals, each without and with Not.
    EXPECT_EQ(results[1][std::size(values)], "nyynnyny");
}

// The clock falling due inside a step or a register branch, and the stack cap
// reached inside them, stop both paths at the same action.
TEST_F(InterpreterTest, StepAndRegisterCompareStopWhereTheActionsStop) {
    const std::string loop = R"(
        function2 "f" regs=3 () {
            push 0
            store 1
            pop
            push 0
            store 2
            pop
        top:
            push "_global"
            getvariable
            push "i", r:1
            setmember
            push "_global"
            getvariable
            push "j", r:2
            setmember
            push r:1
            pushduplicate
            increment
            store 1
            pop
            pop
            push r:2
            decrement
            store 2
            pop
            push r:2
            push r:1
            less2
            not
            if done
            jump top
        done:
        }
        push 0, "f"
        callfunction
    )";
    const auto seen = clock_stops(loop, "i", "j");
    EXPECT_EQ(seen[0], seen[1]);
    // The stack cap: the step pushes two values on the way, the branch two; the
    // three values below are there for one of them at a time, so that each is
    // the highest point of its program.
    const auto capped = [](bool below_step) {
        const char* const below = "push 1, 1, 1\n";
        const char* const drop = "pop\npop\npop\n";
        return std::string("function2 \"f\" regs=3 () {\npush 5\nstore 1\nstore 2\n") +
               (below_step ? below : "") + "push r:1\npushduplicate\nincrement\nstore 1\npop\npop\n" +
               (below_step ? drop : below) +
               "push r:1\npush r:2\ngreater\nif yes\npush \"no\"\nreturn\nyes:\npush r:1\nreturn\n}\n"
               "push 0, \"f\"\ncallfunction\n";
    };
    for (bool below_step : {true, false}) {
        const auto outcomes = cap_outcomes(capped(below_step), 8);
        EXPECT_EQ(outcomes[0], outcomes[1]) << below_step;
        EXPECT_EQ(outcomes[1][5], "overflow") << below_step;  // a cap of 6: reached inside the op alone
        EXPECT_EQ(outcomes[1].back().back(), '6') << outcomes[1].back();
    }
}

// The stack cap holds at the same action on both paths for every kind of op the
// decoded loop runs itself: each program reaches its highest point through
// another kind of push (a register, a number, a string, a duplicate, a Push of
// several values, a member read, a literal) and goes on with ops that push
// nothing, under caps from 1 to past its highest point.
TEST_F(InterpreterTest, EveryOpMeetsTheStackCapWhereTheGenericPathDoes) {
    const std::string setup =
        "push 5\nstore 1\npop\npush 7\nstore 2\npop\npush \"k\", 9, 1\ninitobject\nstore 3\npop\n";
    const char* const programs[] = {
        "push r:1\npush r:2\nadd2\npush r:1\npush r:2\npush r:1\nadd2\nadd2\nadd2\nreturn\n",
        "push 1\npush 2\npush 3\nmultiply\nadd2\nreturn\n",
        "push \"a\"\npush \"b\"\npush \"c\"\nadd2\nadd2\nreturn\n",
        "push r:1\npushduplicate\npushduplicate\nadd2\nadd2\nreturn\n",
        "push 1, 2, 3, 4\npop\npop\npop\nreturn\n",
        "push r:3\npush \"k\"\ngetmember\npush r:3\npush \"k\"\ngetmember\nadd2\nreturn\n",
        "push r:3, \"k\"\ngetmember\npush r:3, \"k\"\ngetmember\nadd2\nreturn\n",
        "push r:1\nincrement\nstore 1\npop\npush r:1, 1\nless2\nif yes\npush 0\nreturn\nyes:\npush "
        "1\nreturn\n",
        "push 1\npush 2\nless2\nnot\nif skip\npush 1, 2, 3\nskip:\npush 4\npop\njump end\nend:\npush 8\n"
        "return\n",
        "push r:1\npush r:2\nless2\nnot\nif no\npush 1, 2\nno:\npush r:2\npush 3\nadd2\nreturn\n",
        "push 1, 2, 3\ninitarray\npush \"x\", 1, 1\ninitobject\npop\npop\npush r:3, \"k\", 3\nsetmember\n"
        "push r:3, \"k\"\ngetmember\nreturn\n",
        "push true\nnot\nnot\npush 1\ndecrement\nadd2\nreturn\n",
        "push r:1\npushduplicate\nincrement\nstore 1\npop\npop\npush r:1\nreturn\n",
    };
    constexpr size_t CAPS = 10;
    for (const char* program : programs) {
        const auto bytes =
            assemble("function2 \"f\" regs=4 () {\n" + setup + program + "}\npush 0, \"f\"\ncallfunction\n");
        std::vector<std::string> outcomes[2];
        for (int m = 0; m < 2; ++m)
            with_activation(7, [&](Activation& a) {
                a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
                for (size_t cap = 1; cap <= CAPS; ++cap) {
                    a.avm1().max_stack = cap;
                    auto r = a.run_actions(slice_of(bytes, a.swf_version));
                    outcomes[m].push_back(
                        r ? stack_text(a)
                          : std::string(r.error().is(ErrorKind::StackOverflow) ? "overflow" : "error"));
                    a.avm1().truncate_stack(0);
                }
            });
        EXPECT_EQ(outcomes[0], outcomes[1]) << program;
        EXPECT_EQ(outcomes[1][0], "overflow") << program;
        EXPECT_NE(outcomes[1].back(), "overflow") << program;
        EXPECT_NE(outcomes[1].back(), "error") << program;
    }
}

// Modulo of two numbers on the decoded path takes integers of 32 bits by integer
// division; its results, signed zeros included (read as 1 / result), equal the
// generic path's for integers at and past the 32-bit bounds, fractions, zeros,
// infinities and NaN, as a two-value Push then Modulo and as a Push of the
// divisor fused with Modulo.
TEST_F(InterpreterTest, ModuloOfNumbersMatchesTheGenericPath) {
    const char* const pairs[][2] = {
        {"7", "3"},           {"-7", "3"},          {"7", "-3"},
        {"-6", "3"},          {"6", "3"},           {"2147483647", "2"},
        {"-2147483648", "3"}, {"-2147483648", "1"}, {"-2147483648", "-1"},
        {"4294967296", "3"},  {"3", "4294967296"},  {"5.5", "2"},
        {"5", "2.5"},         {"1e300", "7"},       {"7", "0"},
        {"0", "7"},           {"-0.0", "5"},        {"-5", "2147483647"},
        {"3", "1"},           {"-3", "1"},
    };
    const char* const tail =
        "store 1\npop\npush 1\npush r:1\ndivide\npush \",\"\nadd2\npush r:1\nadd2\nadd2\n";
    std::vector<std::string> bodies;
    for (const auto& p : pairs)
        bodies.push_back(std::string("push \"\"\npush ") + p[0] + ", " + p[1] + "\nmodulo\n" + tail +
                         "push " + p[0] + "\npush " + p[1] + "\nmodulo\n" + tail + "return\n");
    for (const char* special : {"push 0, 0\ndivide\n", "push 1, 0\ndivide\n", "push -1, 0\ndivide\n"}) {
        bodies.push_back(std::string("push \"\"\n") + special + "push 3\nmodulo\n" + tail + "return\n");
        bodies.push_back(std::string("push \"\", 3\n") + special + "modulo\n" + tail + "return\n");
    }
    const auto results = run_bodies_both_ways(bodies, 2);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
    EXPECT_EQ(results[1][1], "-1,-1-1,-1");            // -7 % 3
    EXPECT_EQ(results[1][3], "Infinity,0Infinity,0");  // -6 % 3 is +0
    EXPECT_EQ(results[1][8], "Infinity,0Infinity,0");  // -2147483648 % -1
    EXPECT_EQ(results[1][9], "1,11,1");                // 2^32 % 3
}

// Add2 of two strings, or of a string and a number on either side, makes the
// same text on both paths for numbers of every text form; a string made by a
// concatenation and appended to twice gives two separate texts (the second
// cannot share the first's room).
TEST_F(InterpreterTest, Add2OfStringsAndNumbersMatchesTheGenericPath) {
    const char* const lefts[] = {"push \"ab\"", "push \"\"", "push 7", "push -0.0"};
    const char* const rights[] = {
        "push \"x\"",        "push \"\"",          "push 7",        "push -0.0",       "push 1.5",
        "push -123456",      "push 1e21",          "push 0.000001", "push 2147483648", "push 0, 0\ndivide",
        "push 1, 0\ndivide", "push -1, 0\ndivide", "push true",     "push undefined",
    };
    std::vector<std::string> bodies;
    for (const char* left : lefts)
        for (const char* right : rights)
            bodies.push_back(std::string(left) + "\npush \"q\"\nadd2\nstore 1\npop\n" + right +
                             "\nstore 2\npop\n"
                             "push r:1\npush r:2\nadd2\npush \",\"\nadd2\n"
                             "push r:1\npush r:2\nadd2\nadd2\npush \"|\"\nadd2\n"
                             "push r:2\npush r:1\nadd2\nadd2\npush \"|\"\nadd2\n"
                             "push r:2\npush \"s\"\nadd2\nadd2\nreturn\n");
    const auto results = run_bodies_both_ways(bodies, 3);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << bodies[i];
    EXPECT_EQ(results[1][0], "abqx,abqx|xabq|xs");
    EXPECT_EQ(results[1][4], "abq1.5,abq1.5|1.5abq|1.5s");
    EXPECT_EQ(results[1][std::size(rights) * 3 + 3], "0q0,0q0|00q|0s");
}

// Values pushed past the stack's first room (each kind of push in turn) and
// added up again make the same sum on both paths.
TEST_F(InterpreterTest, PushesPastTheStacksFirstRoomMatchTheGenericPath) {
    const std::string body = R"(
        push 0
        store 1
        pop
    more:
        push r:1
        pushduplicate
        push 1, r:1
        push 3
        push r:1
        increment
        store 1
        pop
        push r:1
        push 40
        less2
        if more
        push 0
        store 2
        pop
    sum:
        add2
        push r:2
        increment
        store 2
        pop
        push r:2, 199
        less2
        if sum
        return
    )";
    const auto results = run_bodies_both_ways({body}, 3);
    EXPECT_EQ(results[0][0], "2500");
    EXPECT_EQ(results[1][0], "2500");
}

// InitArray and InitObject take their values off the stack in one step on the
// decoded path when the count is a whole number of 1 to 16 that the stack holds
// (and an object's names are strings); counts that are fractions, strings,
// negative, zero, too large for the stack or beyond 16, and names that are no
// strings, build what the generic action builds and leave the same stack.
TEST_F(InterpreterTest, LiteralsTakenOffTheStackMatchTheGenericAction) {
    auto numbers = [](int from, int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += (i ? ", " : "") + std::to_string(from + i);
        return s;
    };
    auto pairs = [](int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += (i ? ", \"m" : "\"m") + std::to_string(i) + "\", " + std::to_string(i);
        return s;
    };
    const struct {
        std::string body;
        const char* expected;
    } cases[] = {
        {"push \"below\", 1, 2, 3, 3\ninitarray\n", "below|[2=1 1=2 0=3]"},
        {"push \"below\", 1, 2, 3, 2.5\ninitarray\n", "below|1|[1=2 0=3]"},
        {"push 1, 2, 5\ninitarray\n", "[1=1 0=2]"},
        {"push \"below\", 1, 2, \"2\"\ninitarray\n", "below|[1=1 0=2]"},
        {"push \"below\", 0\ninitarray\n", "below|[]"},
        {"push \"below\", 1, -1\ninitarray\n", "below|1|undefined"},
        {"push \"below\", 1, 0, 0\ndivide\ninitarray\n", "below|1|undefined"},
        {"push " + numbers(1, 16) + ", 16\ninitarray\n",
         "[15=1 14=2 13=3 12=4 11=5 10=6 9=7 8=8 7=9 6=10 5=11 4=12 3=13 2=14 1=15 0=16]"},
        {"push " + numbers(1, 17) + ", 17\ninitarray\n",
         "[16=1 15=2 14=3 13=4 12=5 11=6 10=7 9=8 8=9 7=10 6=11 5=12 4=13 3=14 2=15 1=16 0=17]"},
        {"push \"below\", \"a\", 1, \"b\", 2, 2\ninitobject\n", "below|{a=1 b=2}"},
        {"push \"below\", 1, \"x\", \"b\", 2, 2\ninitobject\n", "below|{1=x b=2}"},
        {"push \"below\", true, 3, null, 4, 2\ninitobject\n", "below|{true=3 null=4}"},
        {"push \"a\", 1, \"a\", 2, 2\ninitobject\n", "{a=1}"},
        {"push \"below\", \"a\", 1, \"b\", 2, 1.5\ninitobject\n", "below|a|1|{b=2}"},
        {"push \"a\", 1, 3\ninitobject\n", "{a=1}"},
        {"push \"a\", 1, \"\", 2, 2\ninitobject\n", "{a=1}"},
        {"push \"x\", 1, \"__proto__\", 5, 2\ninitobject\n", "{x=1}"},
        {"push " + pairs(16) + ", 16\ninitobject\n",
         "{m0=0 m1=1 m2=2 m3=3 m4=4 m5=5 m6=6 m7=7 m8=8 m9=9 m10=10 m11=11 m12=12 m13=13 m14=14 m15=15}"},
        {"push " + pairs(17) + ", 17\ninitobject\n",
         "{m0=0 m1=1 m2=2 m3=3 m4=4 m5=5 m6=6 m7=7 m8=8 m9=9 m10=10 m11=11 m12=12 m13=13 m14=14 m15=15 "
         "m16=16}"},
    };
    // Each value of the stack: an array or object as its enumerable own members
    // in enumeration order, anything else as its text.
    auto describe = [](Activation& a) {
        std::string out;
        for (const Value& v : a.avm1().stack()) {
            if (!out.empty()) out += "|";
            const Object o = v.object_or_null();
            if (!o) {
                out += v.coerce_to_string(a).value().to_utf8();
                continue;
            }
            const bool array = o->native.kind == NativeKind::Array;
            std::string members;
            for (const auto& [name, value] : obj::own_properties(o)) {
                const std::string n = name.to_utf8();
                if (n == "__proto__" || n == "constructor") continue;
                members +=
                    (members.empty() ? "" : " ") + n + "=" + value.coerce_to_string(a).value().to_utf8();
            }
            out += (array ? "[" : "{") + members + (array ? "]" : "}");
        }
        return out;
    };
    for (const auto& c : cases) {
        // Run twice in a function first, so that the second call meets the
        // caches the first one filled.
        const auto twice =
            assemble("function2 \"f\" regs=2 () {\n" + c.body +
                     "}\npush 0, \"f\"\ncallfunction\npop\npush 0, \"f\"\ncallfunction\npop\n");
        const auto once = assemble(c.body);
        std::string seen[2];
        for (int m = 0; m < 2; ++m)
            with_activation(7, [&](Activation& a) {
                a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
                auto r = a.run_actions(slice_of(twice, a.swf_version));
                ASSERT_TRUE(r) << c.body;
                a.avm1().truncate_stack(0);
                r = a.run_actions(slice_of(once, a.swf_version));
                ASSERT_TRUE(r) << c.body;
                seen[m] = describe(a);
                a.avm1().truncate_stack(0);
            });
        EXPECT_EQ(seen[0], seen[1]) << c.body;
        EXPECT_EQ(seen[1], c.expected) << c.body;
    }
}

TEST_F(InterpreterTest, GlobalRegistersWithoutLocalOnes) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, "push 7\nstore 3\nstore 4\npop\npush r:3, r:4, r:0\n"));
        EXPECT_EQ(stack_text(a), "7,undefined,undefined");
    });
}

TEST_F(InterpreterTest, FunctionRegistersFallBackToGlobalOnesByPlayerVersion) {
    for (uint8_t pv : {10, 11})
        with_activation(7, [&](Activation& a) {
            a.context.player_version = pv;
            a.avm1().registers[3] = Value(33.0);
            auto r = run(a, R"(
                function2 "f" regs=2 () {
                    push 9
                    store 3
                    pop
                    push r:3
                    return
                }
                push 0, "f"
                callfunction
            )");
            ASSERT_TRUE(r);
            // From player 11 the global register 3 is read and written; before, neither.
            EXPECT_EQ(stack_text(a), pv >= 11 ? "9" : "undefined") << int(pv);
            a.avm1().truncate_stack(0);
        });
}

TEST_F(InterpreterTest, ConstantPoolAndOutOfRangeIndex) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, "pool \"x\", \"y\", \"z\"\npush c:2, c:0, c:5, c16:1\n"));
        EXPECT_EQ(stack_text(a), "z,x,undefined,y");
        // Later activations start with the runtime's pool.
        EXPECT_EQ(a.avm1().constant_pool->values.size(), 3u);
        EXPECT_TRUE(a.avm1().constant_pool->values[0].as_string_raw().is_interned());
    });
}

TEST_F(InterpreterTest, PushStringsDecodeByVersion) {
    for (uint8_t v : {5, 6})
        with_activation(v, [&](Activation& a) {
            ASSERT_TRUE(run(a, "push \"\\xc3\\xa9\"\n"));
            EXPECT_EQ(a.avm1().stack().back().as_string_raw().len(), v >= 6 ? 1u : 2u);
            a.avm1().truncate_stack(0);
        });
}

struct Malformed {
    const char* name;
    const char* source;
    bool fails;
    const char* stack;  // after the run
};

TEST_F(InterpreterTest, MalformedBytecode) {
    const Malformed cases[] = {
        {"push type 10 skipped", "raw 96 03 00 0A 05 01\n", false, "true"},
        {"truncated push", "push 1\nraw 96 05 00 07 01\n", true, "1"},
        {"push length past the data", "raw 96 09 00 07 01 00 00 00\n", true, ""},
        {"push header cut", "push 1\nraw 96 01\n", true, "1"},
        {"unterminated push string", "raw 96 03 00 00 61 62\n", true, ""},
        {"push payload overruns its length", "raw 96 02 00 07 05 00 00 00\npush 2\n", false,
         "5"},  // then End
        {"jump past the end", "raw 99 02 00 FF 7F\npush 1\n", false, ""},
        {"jump before the data", "raw 99 02 00 00 80\npush 1\n", false, ""},
        {"unknown opcode 0x01", "raw 01\npush 1\n", false, "1"},
        {"unknown long opcode", "raw A0 02 00 AA BB\npush 1\n", false, "1"},
        {"cut DefineFunction header", "raw 9B 05 00 61 00\n", true, ""},
        {"cut DefineFunction2 header", "raw 8E 04 00 00 01 00 02\n", true, ""},
        {"short try", "raw 8F 03 00 00 00 00\npush 1\n", false, "1"},
        {"try sizes past the data", "raw 8F 08 00 00 FF 00 00 00 00 00 65 00\n", true, ""},
        {"with size past the data", "push \"o\"\nraw 94 02 00 FF 7F\n", true, "o"},
        {"action header cut", "raw 88 01\n", true, ""},
    };
    for (const auto& c : cases)
        with_activation(7, [&](Activation& a) {
            a.avm1().truncate_stack(0);
            auto r = run(a, c.source);
            EXPECT_EQ(!r, c.fails) << c.name;
            if (!r) {
                EXPECT_EQ(r.error().kind, ErrorKind::InvalidBytecode) << c.name;
            }
            EXPECT_EQ(stack_text(a), c.stack) << c.name;
        });
}

}  // namespace
}  // namespace vindle::avm1::testing

#include <iterator>

#include "swf/avm1/read.hpp"

namespace vindle::avm1::testing {
namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(AssemblerOutput, ReadsBackWithOurActionReader) {
    auto bytes = read_file(std::string(VINDLE_AVM1_FIXTURES) + "/blocks.bin");
    ASSERT_FALSE(bytes.empty());
    swf::Reader r(bytes, 8);
    std::vector<uint8_t> ops;
    while (!r.empty()) {
        auto a = swf::avm1::read_action(r);
        ASSERT_TRUE(a);
        ops.push_back(swf::avm1::action_opcode(*a));
    }
    EXPECT_EQ(ops, (std::vector<uint8_t>{0x88, 0x96, 0x87, 0x9D, 0x99, 0x9B, 0x8E, 0x94, 0x8F, 0x9F, 0x26}));
    auto swf_bytes = read_file(std::string(VINDLE_AVM1_FIXTURES) + "/constructs.swf");
    ASSERT_GT(swf_bytes.size(), 8u);
    EXPECT_EQ(std::string(swf_bytes.begin(), swf_bytes.begin() + 3), "FWS");
    EXPECT_EQ(swf_bytes[3], 8);
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// A program compiled by js2avm1 (tests/fixtures/program.js) runs with the traces
// its source says.
TEST_F(InterpreterTest, CompiledProgramRuns) {
    auto bytes = read_file(std::string(VINDLE_AVM1_FIXTURES) + "/program.bin");
    ASSERT_FALSE(bytes.empty());
    with_activation(8, [&](Activation& a) {
        auto r = a.run_actions(slice_of(bytes, 8));
        ASSERT_TRUE(r) << debug_string(r.error());
    });
    EXPECT_EQ(log.traces, (std::vector<std::string>{"plain", "captured", "thrown", "finally", "deep"}));
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

const char* const RECURSE = R"(
    function "r" () {
        push 0, "r"
        callfunction
    }
    push 0, "r"
    callfunction
    push "after"
    trace
)";

// 254 nested script calls fit on the native stack (under the sanitizers too).
TEST_F(InterpreterTest, DeepestRecursionFitsThroughTheEntryPoint) {
    with_activation(7, [&](Activation& a) {
        run_root(a, RECURSE);
        EXPECT_TRUE(a.avm1().halted());
        EXPECT_TRUE(log.traces.empty());
        EXPECT_EQ(a.avm1().native_stack_trips, 0u);  // the recursion limit, not the guard
    });
}

// With a limit far above what the native stack holds, the stack guard fails the
// call like the recursion limit instead of overflowing.
TEST_F(InterpreterTest, NativeStackGuardStopsRunawayRecursion) {
    with_activation(7, [&](Activation& a) {
        a.avm1().max_recursion_depth = 65535;
        run_root(a, RECURSE);
        EXPECT_TRUE(a.avm1().halted());
        EXPECT_EQ(a.avm1().native_stack_trips, 1u);
    });
}

}  // namespace
}  // namespace vindle::avm1::testing

namespace vindle::avm1::testing {
namespace {

// `levels` try blocks, each the whole try body of the one around it (no catch,
// no finally), the innermost one empty.
std::vector<uint8_t> nested_tries(size_t levels) {
    constexpr size_t HEADER = 11;  // opcode, length, flags, three sizes, an empty catch name
    std::vector<uint8_t> out;
    out.reserve(levels * HEADER);
    for (size_t level = 0; level < levels; ++level) {
        const size_t body = (levels - level - 1) * HEADER;
        out.insert(out.end(), {0x8F, 8, 0, 0, static_cast<uint8_t>(body & 0xFF),
                               static_cast<uint8_t>(body >> 8), 0, 0, 0, 0, 0});
    }
    return out;
}

// Try blocks nest in the interpreter's own frames: nested past the native
// stack's floor, they end the run as runaway recursion does, instead of
// overflowing the stack.
TEST_F(InterpreterTest, NativeStackGuardStopsNestedTryBlocks) {
    const std::vector<uint8_t> few = nested_tries(20), many = nested_tries(5000);
    with_activation(7, [&](Activation& a) {
        // A few levels run through.
        a.avm1().run_stack_frame_for_action(a.context, DisplayObject(), "[Actions]", slice_of(few, 7), true);
        EXPECT_FALSE(a.avm1().halted());
        EXPECT_EQ(a.avm1().native_stack_trips, 0u);
        // A floor 256 KiB below here, which the outermost run keeps.
        char probe;
        a.avm1().native_stack_limit = reinterpret_cast<uintptr_t>(&probe) - (256u << 10);
        a.avm1().run_stack_frame_for_action(a.context, DisplayObject(), "[Actions]", slice_of(many, 7), true);
        EXPECT_TRUE(a.avm1().halted());
        EXPECT_EQ(a.avm1().native_stack_trips, 1u);
        a.avm1().native_stack_limit = 0;
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
