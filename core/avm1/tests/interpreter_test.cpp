// Assembled blocks through the interpreter: control flow, registers, constant
// pools, with, try/catch/finally, function calls and their limits, malformed
// bytecode, the clock and the stack cap, and the root error handler.
#include <fstream>

#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

class InterpreterTest : public Avm1Fixture {
protected:
    // Assembles `source`, runs it in a root activation and gives the result.
    Result<ReturnType> run(Activation& a, const std::string& source) {
        auto bytes = assemble(source);
        return a.run_actions(slice_of(bytes, a.swf_version));
    }
    // The same through the player's entry point (errors go to the root handler).
    void run_root(Activation& a, const std::string& source) {
        auto bytes = assemble(source);
        a.avm1().run_stack_frame_for_action(a.context, DisplayObject(), "[Actions]",
                                            slice_of(bytes, a.swf_version), true);
    }
    std::string stack_text(Activation& a) {
        std::string out;
        for (const Value& v : a.avm1().stack()) {
            if (!out.empty()) out += ",";
            out += v.coerce_to_string(a).value().to_utf8();
        }
        return out;
    }
    Value global(Activation& a, const char* name) {
        return obj::get_data(a.global_object(), a.str(name), a.swf_version).value_or(Value());
    }
};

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

TEST_F(InterpreterTest, WithScopes) {
    with_activation(7, [&](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), o, a.str("v"), Value(5.0), 7);
        obj::set_data(a.gc(), a.global_object(), a.str("o"), Value(o), 7);
        ASSERT_TRUE(run(a, R"(
            push "o"
            getvariable
            with {
                push "v"
                getvariable
                trace
                push "fresh", 1
                setvariable
            }
            push undefined
            with {
                push "never"
                trace
            }
        )"));
        EXPECT_EQ(log.traces, (std::vector<std::string>{"5"}));
        // A variable the with object does not own lands outside it.
        EXPECT_FALSE(obj::has_own_property(o, 7, a.str("fresh")));
        EXPECT_EQ(global(a, "fresh").as_number_raw(), 1.0);
    });
}

TEST_F(InterpreterTest, ScopeOfAnInnerWithEndingWithTheOuterOne) {
    with_activation(7, [&](Activation& a) {
        Object oa = obj::new_without_proto(a.gc()), ob = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), ob, a.str("x"), Value(0.0), 7);
        obj::set_data(a.gc(), a.global_object(), a.str("a"), Value(oa), 7);
        obj::set_data(a.gc(), a.global_object(), a.str("b"), Value(ob), 7);
        ASSERT_TRUE(run(a, R"(
            push "x", 5
            push "a"
            getvariable
            with {
                push "b"
                getvariable
                with {
                    push 1
                    pop
                }
            }
            setvariable
            push "y", 6
            setvariable
        )"));
        EXPECT_EQ(obj::get_data(ob, a.str("x"), 7)->as_number_raw(), 5.0);  // ran in b's scope
        EXPECT_TRUE(global(a, "x").is_undefined());
        EXPECT_EQ(global(a, "y").as_number_raw(), 6.0);  // only the one action after
    });
}

TEST_F(InterpreterTest, TryCatchFinally) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, R"(
            push "left"
            try catch=r:1 {
                push "a", "b"
                push "err"
                throw
            } catch {
                push r:1
                trace
            } finally {
                push "fin"
                trace
            }
            try catch="e" {
                push "named"
                throw
            } catch {
                push "e"
                getvariable
                trace
            }
        )"));
        EXPECT_EQ(log.traces, (std::vector<std::string>{"err", "fin", "named"}));
        EXPECT_EQ(stack_text(a), "left");  // cut back before the catch block
        EXPECT_EQ(global(a, "e").coerce_to_string(a)->to_utf8(), "named");
    });
}

TEST_F(InterpreterTest, ReturnInFinallyWinsOverTheError) {
    with_activation(7, [&](Activation& a) {
        auto r = run(a, "try {\n push \"x\"\n throw\n} finally {\n push 5\n return\n}\n");
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_explicit);
        EXPECT_EQ(r->value.as_number_raw(), 5.0);
        auto uncaught = run(a, "try {\n push \"x\"\n throw\n} finally {\n push \"fin\"\n trace\n}\n");
        ASSERT_FALSE(uncaught);
        EXPECT_EQ(uncaught.error().kind, ErrorKind::ThrownValue);
        EXPECT_EQ(log.traces.back(), "fin");
    });
}

TEST_F(InterpreterTest, TimeoutIsNotCaughtButFinallyRuns) {
    max_duration = std::chrono::nanoseconds(0);
    with_activation(7, [&](Activation& a) {
        auto r = run(a, R"(
            try catch=r:1 {
            top:
                jump top
            } catch {
                push "caught"
                trace
            } finally {
                push "fin"
                trace
            }
        )");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::ExecutionTimeout);
        EXPECT_EQ(log.traces, (std::vector<std::string>{"fin"}));
    });
}

TEST_F(InterpreterTest, UncaughtThrowWarnsWithoutHalting) {
    with_activation(7, [&](Activation& a) {
        run_root(a, "push \"boom\"\nthrow\n");
        EXPECT_FALSE(a.avm1().halted());
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Uncaught exception, boom");
        run_root(a, "push \"next\"\ntrace\n");
        EXPECT_EQ(log.traces, (std::vector<std::string>{"next"}));
    });
}

TEST_F(InterpreterTest, OtherErrorsHaltEveryLaterRun) {
    with_activation(7, [&](Activation& a) {
        run_root(a, "raw 96 05 00 07 01\n");
        EXPECT_TRUE(a.avm1().halted());
        run_root(a, "push \"never\"\ntrace\n");
        EXPECT_TRUE(log.traces.empty());
    });
}

TEST_F(InterpreterTest, OperandStackCapHalts) {
    with_activation(7, [&](Activation& a) {
        a.avm1().max_stack = 10000;
        run_root(a, "top:\npush 1\njump top\n");
        EXPECT_TRUE(a.avm1().halted());
        EXPECT_EQ(a.avm1().stack_len(), 0u);  // released
    });
}

TEST_F(InterpreterTest, DefineFunction2Preloads) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, R"(
            function2 "f" regs=4 flags=this+arguments+global (0:"p") {
                push "gotThis", r:1
                setvariable
                push "gotArgs", r:2
                setvariable
                push "gotGlobal", r:3
                setvariable
                push "gotP", "p"
                getvariable
                setvariable
            }
            push "arg2", "arg1", 2, "f"
            callfunction
            pop
        )"));
        Object g = a.global_object();
        EXPECT_EQ(global(a, "gotThis").object_or_null(), g);
        EXPECT_EQ(global(a, "gotGlobal").object_or_null(), g);
        Object args = global(a, "gotArgs").object_or_null();
        ASSERT_TRUE(args);
        EXPECT_EQ(*obj::length(a, args), 2);
        EXPECT_EQ(obj::get_element(a, args, 0).coerce_to_string(a)->to_utf8(), "arg1");
        EXPECT_TRUE(obj::get_data(args, a.strings().common().str_caller, 7)->is_null());
        EXPECT_EQ(global(a, "gotP").coerce_to_string(a)->to_utf8(), "arg1");
    });
}

TEST_F(InterpreterTest, ParameterOverwritesPreloadedRegister) {
    with_activation(7, [&](Activation& a) {
        ASSERT_TRUE(run(a, R"(
            function2 "f" regs=3 flags=this+parent+global (1:"a") {
                push r:1, r:2
                return
            }
            push "x", 1, "f"
            callfunction
        )"));
        // Register 1 holds the parameter; PreloadParent (no clip) took register 2 as
        // undefined and PreloadGlobal went past the register count.
        EXPECT_EQ(stack_text(a), "x,undefined");
    });
}

TEST_F(InterpreterTest, FunctionRecursionLimit) {
    const char* recurse = R"(
        function "r" () {
            push 0, "r"
            callfunction
        }
        push 0, "r"
        callfunction
    )";
    for (uint16_t limit : {uint16_t{10}, uint16_t{255}})
        with_activation(7, [&](Activation& a) {
            a.avm1().max_recursion_depth = limit;
            auto r = run(a, recurse);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, ErrorKind::FunctionRecursionLimit);
            EXPECT_EQ(r.error().limit, limit);
            EXPECT_EQ(
                to_string(r.error()),
                std::to_string(limit) +
                    " levels of function recursion were exceeded in one action list. This is probably an "
                    "infinite loop.");
        });
}

TEST_F(InterpreterTest, SpecialRecursionLimit) {
    with_activation(7, [&](Activation& a) {
        // toString converts `this` to a string again: every level is a special call.
        auto r = run(a, R"(
            function "ts" () {
                push "this"
                getvariable
                trace
            }
            push "o"
            getvariable
            push "toString", "ts"
            getvariable
            setmember
            push "o"
            getvariable
            trace
        )");
        (void)r;
    });
    with_activation(7, [&](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), a.global_object(), a.str("o"), Value(o), 7);
        auto r = run(a, R"(
            function "ts" () {
                push "this"
                getvariable
                trace
            }
            push "o"
            getvariable
            push "toString", "ts"
            getvariable
            setmember
            push "o"
            getvariable
            trace
        )");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::SpecialRecursionLimit);
    });
}

TEST_F(InterpreterTest, PropertyRecursionLimitGivesTheStoredValue) {
    with_activation(7, [&](Activation& a) {
        // A script getter that reads its own property.
        auto r = run(a, R"(
            function "g" () {
                push "this"
                getvariable
                push "p"
                getmember
                return
            }
        )");
        ASSERT_TRUE(r);
        Object o = obj::new_without_proto(a.gc());
        Object g = global(a, "g").object_or_null();
        ASSERT_TRUE(g);
        obj::add_property(a.gc(), o, a.str("p"), g, {}, 0);
        o->properties.get_mut(PropertyName(a.str("p")), true)->data = Value(a.str("stored"));
        auto v = obj::get(a, o, a.str("p"));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->coerce_to_string(a)->to_utf8(), "stored");
    });
}

TEST_F(InterpreterTest, MethodCallsAndConstruction) {
    with_activation(6, [&](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), a.global_object(), a.str("o"), Value(o), 6);
        ASSERT_TRUE(run(a, R"(
            function "m" (x) {
                push "this"
                getvariable
                push "seen", "x"
                getvariable
                setmember
            }
            push "o"
            getvariable
            push "m", "m"
            getvariable
            setmember
            push "hello", 1, "o"
            getvariable
            push "m"
            callmethod
            pop
            push 1, undefined, "m"
            callmethod
        )"));
        EXPECT_EQ(obj::get_data(o, a.str("seen"), 6)->coerce_to_string(a)->to_utf8(), "hello");
        EXPECT_EQ(stack_text(a), "");  // method of undefined: undefined pushed (empty below 7)
        Object m = global(a, "m").object_or_null();
        auto made = fn::construct(a, m, {});
        ASSERT_TRUE(made);
        Object inst = made->object_or_null();
        ASSERT_TRUE(inst);
        EXPECT_TRUE(obj::get_data(inst, a.strings().common().str_constructor, 6).has_value());  // SWF 6
        EXPECT_TRUE(fn::is_instance_of(
            a, inst, obj::get_data(m, a.strings().common().str_prototype, 6)->object_or_null()));
    });
}

TEST_F(InterpreterTest, NoClipAtLevelZeroUsesABareObject) {
    with_activation(7, [&](Activation& a) {
        ActivationId id;
        id.name = "[Stub]";
        Activation stub = Activation::from_stub(a.context, std::move(id));
        ASSERT_EQ(stub.this_value.kind(), ValueKind::Object);
        EXPECT_TRUE(stub.this_value.as_object_raw()->properties.empty());
        EXPECT_FALSE(stub.base_clip);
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
