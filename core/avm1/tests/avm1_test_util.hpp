#pragma once
// A small arena for the AVM1 tests: the interner and the runtime in a traced root,
// an activation of a chosen SWF version without any clip, and the assembler
// (tests/tools/avm1asm) run over inline sources.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/log.hpp"
#include "core/movie/byte_vec.hpp"
#include "gc/gc.hpp"
#include "tests/tools/tool_server.hpp"

namespace vindle::avm1::testing {

struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm1(mc, interner) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    common::AvmStringInterner interner;
    Avm1 avm1;
};

// Collects trace output and script warnings.
struct RecordingLog final : LogBackend {
    std::vector<std::string> traces;
    std::vector<std::string> warnings;
    void avm_trace(std::string_view text) override { traces.emplace_back(text); }
    void avm_warning(std::string_view text) override { warnings.emplace_back(text); }
};

// Runs one of the Python test tools of tests/tools over a source text, as
// `tool file args` would: what it writes to standard output. The tools run in
// one server process per test process (tests/tools/tool_server.hpp).
inline std::vector<uint8_t> run_source_tool(const std::string& tool, const std::string& source,
                                            const std::string& args) {
    using test_tools::ToolMode;
    const ToolMode mode = test_tools::tool_mode();
    std::optional<test_tools::ToolRun> served;
    if (mode != ToolMode::Process) served = test_tools::ToolServer::instance().run(tool, args, source);
    if (served && !served->err.empty()) std::fputs(served->err.c_str(), stderr);
    if (!served || mode == ToolMode::Check) {
        test_tools::ToolRun own = test_tools::run_tool_process(tool, source, args);
        if (served) {
            EXPECT_EQ(served->status, own.status) << tool << " served and run apart differ on:\n" << source;
            EXPECT_EQ(served->out, own.out) << tool << " served and run apart differ on:\n" << source;
        } else {
            served = std::move(own);
        }
    }
    EXPECT_EQ(served->status, 0) << tool << " failed on:\n" << source;
    return std::move(served->out);
}

// Runs the assembler over a source text; the action bytes (or the SWF).
inline std::vector<uint8_t> assemble(const std::string& source, bool raw = true) {
    return run_source_tool("avm1asm", source, raw ? " --raw" : "");
}

inline common::SwfSlice slice_of(const std::vector<uint8_t>& bytes, uint8_t version) {
    auto data = std::make_shared<const common::ByteVec>(std::span<const uint8_t>(bytes));
    return common::SwfSlice(data, version, 0, bytes.size());
}

class Avm1Fixture : public ::testing::Test {
protected:
    gc::Arena<Root> arena{[](gc::Mutation& mc) { return mc.alloc<Root>(mc); }};
    RecordingLog log;
    uint8_t player_version = 32;
    std::chrono::nanoseconds max_duration = std::chrono::seconds(60);

    // Calls f(activation) inside a mutation scope, with a fresh activation.
    template <class F>
    void with_activation(uint8_t swf_version, F&& f) {
        arena.mutate([&](gc::Mutation& mc, Root& root) {
            UpdateContext ctx(mc, root.interner);
            ctx.avm1 = &root.avm1;
            ctx.log = &log;
            ctx.player_version = player_version;
            ctx.max_execution_duration = max_duration;
            ctx.avm1_run_start = std::chrono::steady_clock::now();
            ActivationId id;
            id.name = "[Test]";
            Activation a = Activation::from_nothing(ctx, std::move(id), swf_version);
            f(a);
        });
    }
};

inline AvmString S(Activation& a, std::string_view text) { return a.str(text); }

}  // namespace vindle::avm1::testing
