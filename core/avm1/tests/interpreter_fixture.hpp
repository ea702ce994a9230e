#pragma once
// The fixture of the interpreter tests: assembled blocks run in a root
// activation or through the player's entry point.
#include <string>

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
    Value global(Activation& a, const char* name) {
        return obj::get_data(a.global_object(), a.str(name), a.swf_version).value_or(Value());
    }
};

}  // namespace vindle::avm1::testing
