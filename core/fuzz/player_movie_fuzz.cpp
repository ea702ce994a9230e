// Plays arbitrary bytes as a whole movie: loaded as the root movie through the
// player, then three frames ticked and rendered through the null renderer and the
// null backends. Nothing may crash, hang or trip a sanitizer, whatever the
// definitions, display lists and nesting the bytes declare. The target with the
// AVM1 engine installed lives beside the engine (core/avm1/fuzz).
#include "core/fuzz/fuzzer_flags.hpp"
#include "core/fuzz/play_movie_harness.hpp"

// The whole-player targets' libFuzzer defaults (core/fuzz/fuzzer_flags.hpp).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vindle::fuzz::use_whole_player_flags(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vindle::fuzz::play_movie_bytes(data, size, "vindle-movie-fuzz-",
                                   [](vindle::PlayerBuilder& b) -> vindle::PlayerBuilder& { return b; });
    return 0;
}
