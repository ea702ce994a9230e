// Plays arbitrary bytes as a whole movie with both script engines: loaded as
// the root movie through the player, then three frames ticked and rendered
// through the null renderer and the null backends. AVM1 movies run their
// action blocks; AS3 movies load their bytecode, bind their symbol classes and
// construct their clips' objects, all under a short script time limit.
// Nothing may crash, hang or trip a sanitizer, whatever the tags and bytecode
// declare. Each input plays on one ready player, whose memory is put back
// after the input (making the AS3 engine's class library costs several times
// a typical input). Only the edge counters of that player reach libFuzzer, so
// the libFuzzer build binds the comparison hooks to ones that do nothing
// (core/fuzz/unread_comparison_hooks.cpp).
#include <chrono>

#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/fuzz/fuzzer_flags.hpp"
#include "core/fuzz/play_movie_harness.hpp"
#if defined(VINDLE_FUZZ_UNREAD_COMPARISONS)
#include "base/fatal.hpp"
#include "core/fuzz/unread_comparison_hooks.hpp"
#endif

namespace {

// Both engines, a short script time limit and a fixed seed.
struct FinishPlayer {
    vindle::PlayerBuilder& operator()(vindle::PlayerBuilder& b) const {
        vindle::FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        return b.with_hooks(std::move(hooks))
            .with_max_execution_duration(std::chrono::milliseconds(50))
            .with_random_seed(1);
    }
};

constexpr const char* PLAYER_FUZZ_PREFIX = "vindle-player-fuzz-";

}  // namespace

// Every page of the ready player an input writes is copied back after it (in
// a child forked per input, where the system refuses the snapshot, it is
// copied on the first write). The address sanitizer gives each instrumented
// call a frame of a stack of its own, the next free frame of its size class in
// turn, so that a frame returned from is reused as late as possible: over the
// default 1 MB a class, an input reaches a page it has not written yet every
// few dozen calls. At 64 KB a class its calls go round pages it has already
// written. A frame is still poisoned once its call returns, until a
// later call of its size class takes it again, so a use after return is still
// found. ASAN_OPTIONS set by the user come after these.
extern "C" const char* __asan_default_options() { return "max_uar_stack_size_log=16"; }

// libFuzzer calls this before it makes its own tables: the keeper forked now
// holds only the ready player.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
#if defined(VINDLE_FUZZ_UNREAD_COMPARISONS)
    if (!vindle::fuzz::comparison_hooks_unread())
        vindle::fatal("fuzz harness: the comparison hooks were not replaced (see core/avm1/CMakeLists.txt)");
#endif
    vindle::fuzz::use_whole_player_flags(argc, argv);
    vindle::fuzz::prepare_forked_player(PLAYER_FUZZ_PREFIX, FinishPlayer{});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vindle::fuzz::play_movie_bytes_forked(data, size, PLAYER_FUZZ_PREFIX, FinishPlayer{});
    return 0;
}
