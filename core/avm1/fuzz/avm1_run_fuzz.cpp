// Runs arbitrary bytes as an AVM1 action block of a SWF 4..10 movie (the first
// byte picks the version), on the generic and then on the decoded path: every
// outcome is a value or an error, never a crash or a hang (the clock check and
// the stack cap end runaway loops).
//
// Both paths run on one runtime, the decoded one after the generic one, as a
// movie's block runs again once it has been decoded: making the runtime's
// built-ins costs more than most inputs take to run. Only a run that halted the
// runtime (after which no action runs) leaves the decoded path a fresh runtime.
// The runtime has only the global environment of the block's version group:
// code of one version never reaches the other group's. Making it is the same
// work for every input of a group, so what it counts is dropped: it would only
// add the same features to every input for libFuzzer to weigh.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "core/fuzz/coverage_counters.hpp"
#include "core/movie/byte_vec.hpp"

namespace {

using namespace vindle;

struct Root final : gc::Object {
    Root(gc::Mutation& mc, uint8_t version) : interner(mc), avm1(mc, interner, version) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    common::AvmStringInterner interner;
    avm1::Avm1 avm1;
};

// Runs the block on the runtime with the given path; true when the runtime
// halted.
bool run(gc::Arena<Root>& arena, const std::shared_ptr<const common::ByteVec>& bytes, uint8_t version,
         avm1::Avm1::DecodeMode mode) {
    return arena.mutate([&](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm1 = &root.avm1;
        ctx.max_execution_duration = std::chrono::milliseconds(100);
        ctx.avm1_run_start = std::chrono::steady_clock::now();
        root.avm1.max_stack = 1 << 16;
        root.avm1.max_recursion_depth = 64;
        root.avm1.decode_mode = mode;
        common::SwfSlice code(bytes, version, 0, bytes->size());
        root.avm1.run_stack_frame_for_action(ctx, DisplayObject(), "[Fuzz]", code, true);
        return root.avm1.halted();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t version = static_cast<uint8_t>(4 + data[0] % 7);
    auto bytes = std::make_shared<const common::ByteVec>(std::span<const uint8_t>(data + 1, size - 1));
    auto make = [version](gc::Mutation& mc) { return mc.alloc<Root>(mc, version); };
    std::optional<gc::Arena<Root>> arena;
    {
        const fuzz::UncountedStretch uncounted;
        arena.emplace(make);
    }
    if (run(*arena, bytes, version, avm1::Avm1::DecodeMode::Never)) {
        const fuzz::UncountedStretch uncounted;
        arena.reset();
        arena.emplace(make);
    }
    run(*arena, bytes, version, avm1::Avm1::DecodeMode::Always);
    return 0;
}
