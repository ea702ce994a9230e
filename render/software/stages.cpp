/*
 * Reads out and clears the stage counters, and keeps the skip text read from the environment.
 */
#include "render/software/stages.hpp"

#include "render/software/env_text.hpp"

namespace vindle::render_software::stages {

const std::string& skips() {
    static const std::string text = env_text("VINDLE_SW_SKIP").value_or(std::string());
    return text;
}

std::array<uint64_t, CONTEXT_COUNT * STAGE_COUNT> take_ns() {
    std::array<uint64_t, CONTEXT_COUNT * STAGE_COUNT> row{};
    for (size_t c = 0; c < CONTEXT_COUNT; ++c)
        for (size_t s = 0; s < STAGE_COUNT; ++s) row[c * STAGE_COUNT + s] = NS[c][s].exchange(0);
    return row;
}

uint64_t take_pixels(size_t index) {
    if (index >= CONTEXT_COUNT * STAGE_COUNT) return 0;
    // Undoes the flat index (context * STAGE_COUNT + stage): 17 is context 1, stage 3.
    return PIXELS[index / STAGE_COUNT][index % STAGE_COUNT].exchange(0);
}

}  // namespace vindle::render_software::stages
