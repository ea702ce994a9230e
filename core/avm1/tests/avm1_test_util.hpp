#pragma once
// A small arena for the AVM1 tests: the interner and the runtime in a traced root,
// an activation of a chosen SWF version without any clip, and the assembler
// (tests/tools/avm1asm) run over inline sources.

#include <cstdio>
#include <memory>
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

// Runs one of the Python test tools of tests/tools over a source text written
// to a temporary file: `tool file args`; what it writes to standard output.
inline std::vector<uint8_t> run_source_tool(const std::string& tool, const std::string& source,
                                            const std::string& args) {
    std::string path = std::string(VINDLE_SOURCE_DIR) + "/tests/tools/" + tool;
    std::string name = "/tmp/" + tool + "-XXXXXX";
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back('\0');
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "w");
    fwrite(source.data(), 1, source.size(), f);
    fclose(f);
    std::string cmd = "python3 " + path + " " + tmpl.data() + args;
    std::vector<uint8_t> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        int status = pclose(p);
        EXPECT_EQ(status, 0) << tool << " failed on:\n" << source;
    }
    std::remove(tmpl.data());
    return out;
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
