#pragma once
// Shape strips kept across frames. A shape item drawn again, unchanged, under
// the same matrix into the same drawing area replays the strips and coverage
// bytes it made before instead of being flattened again. A draw is recorded
// the second time it is seen (in a later frame than the first) and replayed
// from then on until it falls out of use. Shared by every drawing thread; it
// never changes what is drawn, only how fast.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "render/vector-rasterizer/strips.hpp"

namespace vindle::render_software::strip_cache {

struct Key {
    std::array<uint32_t, 4> matrix{};  // bit patterns of a, b, c, d
    std::array<uint32_t, 4> place{};   // tx, ty (twips), origin x, origin y
    uint64_t shape = 0;                // the shape's cache identifier
    uint32_t item = 0;                 // item index × 2, + 1 when drawn at high quality
    uint32_t area = 0;                 // part width × 65536 + part height
    bool operator==(const Key&) const = default;
};

// The multiply-rotate hash over the key's 64-bit words.
uint64_t hash_key(const Key& key);

enum class Verdict : uint8_t {
    Replay,  // the strips are in the scratch lists: replay them
    Keep,    // draw normally, then hand the result to `keep`
    Plain,   // draw normally, store nothing
};

// The per-thread lists a replay is read from. A lookup fills them; borrowing
// them again while they are borrowed stops the program.
struct Scratch {
    std::vector<tarnstrip_cpu::Strip> strips;
    std::vector<uint8_t> alphas;
    bool borrowed = false;
};
Scratch& scratch();

// The cache's answer for a draw with this key (the caller has already checked
// that the draw may be kept). On Replay, `out` holds the strips (alpha indices
// relative to the first byte) and the alpha bytes.
Verdict lookup(const Key& key, Scratch& out);

// Stores the strips and alpha bytes of a draw answered Keep. `base` is the
// index of the draw's first alpha byte in the rasterizer's alpha list.
void keep(const Key& key, std::span<const tarnstrip_cpu::Strip> strips, std::span<const uint8_t> alphas,
          uint64_t base);

// Ages the cache; called at the start of every frame drawn with the strip layer.
void end_frame();
// Empties the cache.
void release();
// Whether the system is short of memory: while it is, the cache stays empty.
void set_short(bool short_of_memory);
// The machine's memory in bytes (0: unknown); decides the cache's limit at its first use.
void set_system_memory(uint64_t bytes);
// The machine's memory in bytes as `sysinfo` reports it, 0 when it cannot tell.
uint64_t system_memory_from_sysinfo();

// Sizes derived from the system memory.
uint64_t limit_for(uint64_t system_memory);
uint64_t capacity_for(uint64_t limit);
uint64_t footprint_for(uint64_t capacity);

// Figures for the report line and for tests.
struct Figures {
    uint64_t held = 0;        // footprint + 256 KiB per block with storage
    uint64_t live_words = 0;  // words that records still use
    uint64_t limit = 0;
    uint64_t entries = 0;  // pending ones included
    uint64_t capacity = 0;
    uint64_t blocks_with_storage = 0;
    uint32_t frame = 0;
};
Figures figures();

// Words a record of this many strips and alpha bytes takes.
inline uint64_t record_words(uint64_t strips, uint64_t alphas) { return strips * 2 + (alphas + 3) / 4; }
inline constexpr uint64_t MAX_RECORD_WORDS = 16384;
inline constexpr uint64_t BLOCK_WORDS = 65536;

}  // namespace vindle::render_software::strip_cache
