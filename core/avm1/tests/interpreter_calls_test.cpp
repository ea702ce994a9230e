// Assembled blocks through the interpreter: with scopes, try/catch/finally,
// the clock and the stack cap, the root error handler, and function calls
// with their limits.
#include "core/avm1/tests/interpreter_fixture.hpp"

namespace vindle::avm1::testing {
namespace {

// Reading inside a with block looks at the object first, so "v" gives its 5. The second block has
// undefined as its object and must be skipped as a whole, not run with the outer scope.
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
        // A single trace checks both halves: the member was found, and the block over undefined
        // did not run.
        EXPECT_EQ(log.traces, (std::vector<std::string>{"5"}));
        // A variable the with object does not own lands outside it.
        EXPECT_FALSE(obj::has_own_property(o, 7, a.str("fresh")));
        EXPECT_EQ(global(a, "fresh").as_number_raw(), 1.0);
    });
}

// Both with blocks end at the same place, and the action right after them still runs in the inner
// scope. The test pins this down by putting a setvariable exactly there and a second one behind
// it.
TEST_F(InterpreterTest, ScopeOfAnInnerWithEndingWithTheOuterOne) {
    with_activation(7, [&](Activation& a) {
        Object oa = obj::new_without_proto(a.gc()), ob = obj::new_without_proto(a.gc());
        // `b` must own "x" beforehand: an assignment only lands on a with object that already has
        // the name, and otherwise goes outside it.
        obj::set_data(a.gc(), ob, a.str("x"), Value(0.0), 7);
        obj::set_data(a.gc(), a.global_object(), a.str("a"), Value(oa), 7);
        obj::set_data(a.gc(), a.global_object(), a.str("b"), Value(ob), 7);
        // "x" and 5 are pushed ahead of the blocks so that the setvariable itself is the first
        // action after them. The push of "y" and 6 then uses up that one action, and the second
        // setvariable writes to the global object.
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

// The first try catches into register 1, the second into a variable named "e". "left" lies on the
// stack before the first try, while "a" and "b" are pushed inside it and must be gone once the
// error is caught.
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
        // "err" before "fin" shows that the catch block runs ahead of the finally block.
        EXPECT_EQ(log.traces, (std::vector<std::string>{"err", "fin", "named"}));
        EXPECT_EQ(stack_text(a), "left");  // cut back before the catch block
        // The catch variable outlives its block: at the root it is an ordinary global.
        EXPECT_EQ(global(a, "e").coerce_to_string(a)->to_utf8(), "named");
    });
}

// A finally block that returns replaces the pending error with its own result, here an explicit
// return of 5. One that runs to its end lets the error go on to the caller.
TEST_F(InterpreterTest, ReturnInFinallyWinsOverTheError) {
    with_activation(7, [&](Activation& a) {
        auto r = run(a, "try {\n push \"x\"\n throw\n} finally {\n push 5\n return\n}\n");
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_explicit);
        EXPECT_EQ(r->value.as_number_raw(), 5.0);
        auto uncaught = run(a, "try {\n push \"x\"\n throw\n} finally {\n push \"fin\"\n trace\n}\n");
        ASSERT_FALSE(uncaught);
        EXPECT_EQ(uncaught.error().kind, ErrorKind::ThrownValue);
        // The trace shows that the finally block ran before the error left the run.
        EXPECT_EQ(log.traces.back(), "fin");
    });
}

TEST_F(InterpreterTest, TimeoutIsNotCaughtButFinallyRuns) {
    // With no time allowed, the endless jump is stopped by the clock; nothing else in the script
    // would end it.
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
        // "caught" is missing because a timeout passes over the catch block. The spent time limit
        // does not keep the finally block from tracing.
        EXPECT_EQ(log.traces, (std::vector<std::string>{"fin"}));
    });
}

// run_root hands errors to the root handler instead of returning them, so the test looks at the
// halted flag and the log. A thrown value becomes one warning, and a later run still works.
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

// These bytes end the run with an error that is not a thrown value. The halted flag then stays
// set, so the valid script after it does nothing.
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
        // The loop pushes one value each round and pops none, so it grows until it meets the cap
        // of 10000.
        run_root(a, "top:\npush 1\njump top\n");
        EXPECT_TRUE(a.avm1().halted());
        EXPECT_EQ(a.avm1().stack_len(), 0u);  // released
    });
}

TEST_F(InterpreterTest, DefineFunction2Preloads) {
    with_activation(7, [&](Activation& a) {
        // Preloads fill registers from 1 in the order this, arguments, global, which makes r:1,
        // r:2 and r:3; with register 0 that takes all four. The parameter has register 0, meaning
        // it is kept as a variable, so the body reads "p" by name. Arguments are pushed last
        // first, below the count and the function name.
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
        // `f` was found on the global object, so `this` is that object, the same as the preloaded
        // global.
        EXPECT_EQ(global(a, "gotThis").object_or_null(), g);
        EXPECT_EQ(global(a, "gotGlobal").object_or_null(), g);
        Object args = global(a, "gotArgs").object_or_null();
        ASSERT_TRUE(args);
        // Both passed values are counted, although the function declares one parameter.
        EXPECT_EQ(*obj::length(a, args), 2);
        EXPECT_EQ(obj::get_element(a, args, 0).coerce_to_string(a)->to_utf8(), "arg1");
        // The call comes from root code, not from a function, so there is no caller to name.
        EXPECT_TRUE(obj::get_data(args, a.strings().common().str_caller, 7)->is_null());
        EXPECT_EQ(global(a, "gotP").coerce_to_string(a)->to_utf8(), "arg1");
    });
}

// CallFunction gives a function the object it was found on as `this`: a with
// object, the global object, the object a path names; a native found the same
// way gets it too (`hasOwnProperty` of a name only the with object has). Each
// case traces what the call gives, on both paths.
TEST_F(InterpreterTest, CallFunctionGivesTheObjectTheFunctionWasFoundOn) {
    // `f` returns the "tag" of its `this`, so the traced letter names the object it was called on:
    // "g" global, "o" or "w". The script stores the same function on `o` and `w`, and puts the
    // native hasOwnProperty taken from `o` on `w` under the name "n".
    const std::string define = R"(
        function2 "f" regs=2 flags=this () {
            push r:1, "tag"
            getmember
            return
        }
        push "o", "tag", "o", 1
        initobject
        setvariable
        push "w", "tag", "w", 1
        initobject
        setvariable
        push "tag", "g"
        setvariable
        push "w"
        getvariable
        push "f"
        push "f"
        getvariable
        setmember
        push "o"
        getvariable
        push "f"
        push "f"
        getvariable
        setmember
        push "w"
        getvariable
        push "n"
        push "o"
        getvariable
        push "hasOwnProperty"
        getmember
        setmember
    )";
    // `call` is appended to the setup script, and `traced` is the single trace expected. In the
    // native case the first "n" is the argument and the last the function name, so n("n") asks `w`
    // whether it owns "n". The answer would be false for `o`.
    struct Case {
        const char* name;
        const char* call;
        const char* traced;
    };
    const Case cases[] = {
        {"global", "push 0, \"f\"\ncallfunction\ntrace\n", "g"},
        {"with object", "push \"w\"\ngetvariable\nwith {\npush 0, \"f\"\ncallfunction\ntrace\n}\n", "w"},
        {"path", "push 0, \"o.f\"\ncallfunction\ntrace\n", "o"},
        {"native on a with object",
         "push \"w\"\ngetvariable\nwith {\npush \"n\", 1, \"n\"\ncallfunction\ntrace\n}\n", "true"},
    };
    for (const Case& c : cases)
        for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always})
            with_activation(7, [&](Activation& a) {
                a.avm1().decode_mode = mode;
                // The log belongs to the fixture and would otherwise carry traces over from the
                // previous case.
                log.traces.clear();
                ASSERT_TRUE(run(a, define + c.call)) << c.name;
                EXPECT_EQ(log.traces, (std::vector<std::string>{c.traced})) << c.name;
            });
}

TEST_F(InterpreterTest, ParameterOverwritesPreloadedRegister) {
    with_activation(7, [&](Activation& a) {
        // `this` goes into register 1 first, then the argument "x" replaces it. The body pushes
        // both registers but return takes only the top one, so "x" stays on the operand stack,
        // which the caller shares, and the returned undefined lands above it.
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

// `r` calls itself with no way out, so only the depth limit ends it. Two limits show that the
// configured number is used and carried into both the error and its text: a limit of 10 gives "10
// levels of function recursion ...".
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
    // Tracing `o` converts it to a string, which calls its toString, which traces `this`, the same
    // object, and so converts it again. The object has no prototype, so toString is set on it
    // directly, and it is global so that the script can reach it by name.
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
        // This nesting has an error kind of its own, distinct from that of plain function
        // recursion.
        EXPECT_EQ(r.error().kind, ErrorKind::SpecialRecursionLimit);
    });
}

// Unlike the function and special limits, this one is no error: the read at the limit gives the
// data stored under the getter, and each getter level returns it outward.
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
        // Writes the plain data of the property entry directly, leaving the getter in place. It is
        // the value the innermost read falls back to.
        o->properties.get_mut(PropertyName(a.str("p")), true)->data = Value(a.str("stored"));
        auto v = obj::get(a, o, a.str("p"));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->coerce_to_string(a)->to_utf8(), "stored");
    });
}

TEST_F(InterpreterTest, MethodCallsAndConstruction) {
    // Version 6 matters for two checks below: undefined turns into empty text, and a constructed
    // object gets a constructor property.
    with_activation(6, [&](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), a.global_object(), a.str("o"), Value(o), 6);
        // `m` stores its argument as "seen" on `this`, so finding "hello" on `o` shows both that
        // callmethod passed the argument and that it set `this` to `o`. The pop removes the result
        // of that call, leaving only the result of the second one. Calling a method of undefined
        // does not fail the run.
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
        // Compares against the prototype object of `m`, which construction must have linked to the
        // new instance.
        EXPECT_TRUE(fn::is_instance_of(
            a, inst, obj::get_data(m, a.strings().common().str_prototype, 6)->object_or_null()));
    });
}

TEST_F(InterpreterTest, NoClipAtLevelZeroUsesABareObject) {
    with_activation(7, [&](Activation& a) {
        ActivationId id;
        id.name = "[Stub]";
        // The stub reuses the context of the outer activation, where no clip sits at level zero,
        // so `this` has to come from somewhere else.
        Activation stub = Activation::from_stub(a.context, std::move(id));
        // Must hold before the next line, which reads the value as an object without checking its
        // kind.
        ASSERT_EQ(stub.this_value.kind(), ValueKind::Object);
        EXPECT_TRUE(stub.this_value.as_object_raw()->properties.empty());
        EXPECT_FALSE(stub.base_clip);
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
