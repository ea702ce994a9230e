#pragma once
// The fixture of the interpreter tests: assembled blocks run in a root
// activation or through the player's entry point.
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {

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
    // The stack each of `bodies` leaves, run as the body of a function with
    // `regs` registers, on the generic path and on the decoded one (a runtime
    // per path, the bodies one after another). The bodies are assembled
    // before either runtime starts: the assembler is a separate process, and
    // its time would otherwise count against the runtime's script time limit.
    std::array<std::vector<std::string>, 2> run_bodies_both_ways(const std::vector<std::string>& bodies,
                                                                 int regs) {
        std::vector<std::vector<uint8_t>> assembled;
        assembled.reserve(bodies.size());
        for (const std::string& body : bodies)
            assembled.push_back(assemble("function2 \"f\" regs=" + std::to_string(regs) + " () {\n" + body +
                                         "}\npush 0, \"f\"\ncallfunction\n"));
        std::array<std::vector<std::string>, 2> out;
        for (int m = 0; m < 2; ++m)
            with_activation(7, [&](Activation& a) {
                a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
                for (const std::vector<uint8_t>& bytes : assembled) {
                    auto r = a.run_actions(slice_of(bytes, a.swf_version));
                    out[m].push_back(r ? stack_text(a) : "error");
                    a.avm1().truncate_stack(0);
                }
            });
        return out;
    }
    Value global(Activation& a, const char* name) {
        return obj::get_data(a.global_object(), a.str(name), a.swf_version).value_or(Value());
    }
    // Where `loop` stops on each path when the clock falls due at each action
    // count from `from` to 1999 (the clock is read every 2000 actions): the
    // globals named `first` and `second` and the stack, after the timeout.
    std::array<std::vector<std::string>, 2> clock_stops(const std::string& loop, const char* first,
                                                        const char* second, uint32_t from = 1960) {
        std::array<std::vector<std::string>, 2> seen;
        for (int m = 0; m < 2; ++m)
            with_activation(7, [&](Activation& a) {
                a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
                a.context.max_execution_duration = std::chrono::nanoseconds(0);
                for (uint32_t counter = from; counter < 2000; ++counter) {
                    a.context.avm1_action_counter = counter;
                    auto r = run(a, loop);
                    EXPECT_FALSE(r) << counter;
                    EXPECT_TRUE(!r && r.error().is(ErrorKind::ExecutionTimeout)) << counter;
                    seen[m].push_back(global(a, first).coerce_to_string(a).value().to_utf8() + "/" +
                                      global(a, second).coerce_to_string(a).value().to_utf8() + "/" +
                                      stack_text(a));
                    a.avm1().truncate_stack(0);
                }
            });
        return seen;
    }
    // What `program` leaves on each path under stack caps of 1 to `caps`
    // values: its stack, "overflow" or "error".
    std::array<std::vector<std::string>, 2> cap_outcomes(const std::string& program, size_t caps) {
        std::array<std::vector<std::string>, 2> outcomes;
        for (int m = 0; m < 2; ++m)
            for (size_t cap = 1; cap <= caps; ++cap)
                with_activation(7, [&](Activation& a) {
                    a.avm1().decode_mode = m == 0 ? Avm1::DecodeMode::Never : Avm1::DecodeMode::Always;
                    a.avm1().max_stack = cap;
                    auto r = run(a, program);
                    outcomes[m].push_back(
                        r ? stack_text(a)
                          : std::string(r.error().is(ErrorKind::StackOverflow) ? "overflow" : "error"));
                    a.avm1().truncate_stack(0);
                });
        return outcomes;
    }
};

}  // namespace vindle::avm1::testing
