#pragma once
// Runs JavaScript-subset programs (compiled by tests/tools/js2avm1) in a fresh
// activation and gives their trace lines; used by the tests of the built-in
// classes, which are mostly tables of small programs and the lines they print.

#include <cstdio>
#include <string>
#include <vector>

#include "core/avm1/tests/avm1_test_util.hpp"
#include "core/rng.hpp"
#include "core/timer.hpp"

namespace vindle::avm1::testing {

inline std::vector<uint8_t> compile_js(const std::string& source, int swf_version) {
    return run_source_tool("js2avm1", source,
                           " --swf " + std::to_string(swf_version) + " --raw -o /dev/stdout");
}

class ClassesFixture : public Avm1Fixture {
protected:
    Timers timers;
    AvmRng rng{12345};
    bool needs_render = false;
    SystemSettings* system = nullptr;

    template <class F>
    void with_context(uint8_t swf_version, F&& f) {
        arena.mutate([&](gc::Mutation& mc, Root& root) {
            UpdateContext ctx(mc, root.interner);
            ctx.avm1 = &root.avm1;
            ctx.log = &log;
            ctx.player_version = player_version;
            ctx.max_execution_duration = max_duration;
            ctx.avm1_run_start = std::chrono::steady_clock::now();
            ctx.timers = &timers;
            ctx.rng = &rng;
            ctx.needs_render = &needs_render;
            ctx.system = system;
            ActivationId id;
            id.name = "[Test]";
            Activation a = Activation::from_nothing(ctx, std::move(id), swf_version);
            f(a);
        });
    }

    // Runs the program and gives its trace lines; an error that escapes is
    // given as one line "error: <kind>".
    std::vector<std::string> run_js(uint8_t swf_version, const std::string& source) {
        auto bytes = compile_js(source, swf_version);
        log.traces.clear();
        with_context(swf_version, [&](Activation& a) {
            auto r = a.run_actions(slice_of(bytes, swf_version));
            if (!r) log.traces.push_back("error: " + debug_string(r.error()));
        });
        return log.traces;
    }
};

// One program and what it prints, joined with "|".
struct ProgramCase {
    uint8_t swf;
    const char* source;
    const char* expected;
};

inline void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << "swf " << int(c.swf) << ": " << c.source;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "|" : "") + lines[i];
    return out;
}

}  // namespace vindle::avm1::testing
