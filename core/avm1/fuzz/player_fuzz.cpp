// Plays arbitrary bytes as a whole movie with the AVM1 engine: loaded as the
// root movie through the player, then three frames ticked and rendered through
// the null renderer and the null backends, the movie's action blocks run by the
// engine under a short script time limit. Nothing may crash, hang or trip a
// sanitizer, whatever the tags and bytecode declare.
#include <chrono>

#include "core/avm1/player_engine.hpp"
#include "core/fuzz/play_movie_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vindle::fuzz::play_movie_bytes(data, size, "vindle-avm1-player-fuzz-",
                                   [](vindle::PlayerBuilder& b) -> vindle::PlayerBuilder& {
                                       return b.with_hooks(vindle::avm1::frame_hooks_with_avm1())
                                           .with_max_execution_duration(std::chrono::milliseconds(50))
                                           .with_random_seed(1);
                                   });
    return 0;
}
