// Runs arbitrary bytes as an AVM1 action block of a SWF 4..10 movie (the first
// byte picks the version), on the generic and then on the decoded path: every
// outcome is a value or an error, never a crash or a hang (the clock check and
// the stack cap end runaway loops).
//
// Both paths run on one runtime, the decoded one after the generic one, as a
// movie's block runs again once it has been decoded. Only a run that halted the
// runtime (after which no action runs) leaves the decoded path a fresh runtime.
// The runtime has only the global environment of the block's version group:
// code of one version never reaches the other group's.
//
// Making a runtime's built-ins costs more than most inputs take to run, so each
// group's runtime is made once and put back into the state it had when made
// after every input (reused_runtime.hpp): every input starts on what equals a
// fresh runtime. Making it and putting its objects back is the same work for
// every input, so what they count is dropped: it would only add the same
// features to every input for libFuzzer to weigh. The collection that then
// frees what the input made counts, as the teardown of a runtime made for the
// input did: what it destroys is the input's doing.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/avm1/activation.hpp"
#include "core/avm1/fuzz/reused_runtime.hpp"
#include "core/avm1/runtime.hpp"
#include "core/fuzz/coverage_counters.hpp"
#include "core/movie/byte_vec.hpp"

namespace {

using namespace vindle;
using avm1::fuzz_support::ReusedRuntime;
using avm1::fuzz_support::RuntimeRoot;

// Runs the block on the runtime with the given path; true when the runtime
// halted.
bool run(ReusedRuntime& runtime, const std::shared_ptr<const common::ByteVec>& bytes, uint8_t version,
         avm1::Avm1::DecodeMode mode) {
    return runtime.arena().mutate([&](gc::Mutation& mc, RuntimeRoot& root) {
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

// The runtime of a version's group, made on first use.
ReusedRuntime& runtime_for(uint8_t version) {
    static std::array<std::unique_ptr<ReusedRuntime>, 2> runtimes;
    std::unique_ptr<ReusedRuntime>& r = runtimes[version >= 7 ? 1 : 0];
    if (!r) {
        const fuzz::UncountedStretch uncounted;
        r = std::make_unique<ReusedRuntime>(version);
    }
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t version = static_cast<uint8_t>(4 + data[0] % 7);
    auto bytes = std::make_shared<const common::ByteVec>(std::span<const uint8_t>(data + 1, size - 1));
    ReusedRuntime& runtime = runtime_for(version);
    auto reset = [&runtime] {
        {
            const fuzz::UncountedStretch uncounted;
            runtime.put_back();
        }
        runtime.collect();
    };
    if (run(runtime, bytes, version, avm1::Avm1::DecodeMode::Never)) reset();
    run(runtime, bytes, version, avm1::Avm1::DecodeMode::Always);
    reset();
    return 0;
}
