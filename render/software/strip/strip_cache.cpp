/*
 * Stores the strips and alpha bytes of finished draws in large word blocks and copies them back
 * out when the same key returns. A key's first lookup leaves a pending record, a lookup in a later
 * frame answers Keep, and keep then fills the record so that further lookups can replay it.
 * end_frame moves the frame counter that this depends on, drops stale records and frees emptied
 * blocks. The map, blocks and counters live in one Store behind STORE_LOCK, while the memory size
 * and shortage flag are atomics that lookup and end_frame read when they run.
 */
#include "render/software/strip/strip_cache.hpp"

#include <sys/sysinfo.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::render_software::strip_cache {

namespace {

std::shared_ptr<spdlog::logger> log() {
    static auto l = vindle::logger("vindle_render_software::strip_cache");
    return l;
}

// Block number of a record that has no words stored yet.
constexpr uint32_t PENDING = 0xFFFFFFFFu;
constexpr uint64_t BLOCK_BYTES = BLOCK_WORDS * 4;

// Where a draw's words lie: two per strip, then the alpha bytes padded to whole words. Three
// strips and 5 alpha bytes take 6 + 2 = 8 words.
struct Rec {
    uint32_t frame = 0;
    uint32_t block = PENDING;
    uint32_t offset = 0;
    uint32_t strips = 0;
    uint32_t alpha_len = 0;
    bool pending() const { return block == PENDING; }
    uint64_t words() const { return record_words(strips, alpha_len); }
};

// An append-only run of records. Words of dropped records are not reused one by one; the space
// comes back when live, the words still in use, reaches 0. Records name blocks by index, so a
// block without storage keeps its place in the list.
struct Block {
    std::vector<uint32_t> words;
    bool storage = false;
    uint64_t live = 0;
};

struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(hash_key(k)); }
};

// The map is null before the first lookup and after a release; a limit of 0 means it has not been
// decided yet.
struct Store {
    std::unique_ptr<std::unordered_map<Key, Rec, KeyHash>> map;
    uint64_t capacity = 0;
    std::vector<Block> blocks;
    size_t current = 0;
    uint64_t limit = 0;
    uint32_t frame = 0;
    uint64_t hits = 0, lookups = 0;
    std::optional<std::chrono::steady_clock::time_point> last_report;

    uint64_t with_storage() const {
        uint64_t n = 0;
        for (const auto& b : blocks) n += b.storage ? 1 : 0;
        return n;
    }
    // Counts each block with storage at its full reserved size, however few words it holds.
    uint64_t held() const { return footprint_for(capacity) + BLOCK_BYTES * with_storage(); }
    // Leaves the limit and the frame counter alone, so the next lookup rebuilds an empty map under
    // the same limit.
    void release() {
        if (!map && blocks.empty()) return;
        map.reset();
        capacity = 0;
        blocks.clear();
        blocks.shrink_to_fit();
        current = 0;
    }
};

std::mutex STORE_LOCK;
Store& store() {
    static Store s;
    return s;
}
// Set without the store lock; the memory itself is let go at the next lookup or end_frame.
std::atomic<bool> SHORT{false};
std::atomic<uint64_t> SYSTEM_MEMORY{0};

inline uint64_t absorb(uint64_t h, uint64_t w) { return (std::rotl(h, 5) ^ w) * 0x517CC1B727220A95ull; }
inline uint64_t pair(uint32_t lo, uint32_t hi) { return uint64_t(lo) | (uint64_t(hi) << 32); }

uint64_t next_pow2(uint64_t v) { return v <= 1 ? 1 : std::bit_ceil(v); }

}  // namespace

// Mixes in each field of the key. A collision costs only time, since the map still compares whole
// keys.
uint64_t hash_key(const Key& k) {
    uint64_t h = 0;
    h = absorb(h, k.shape);
    h = absorb(h, k.item);
    h = absorb(h, k.area);
    h = absorb(h, 4);
    h = absorb(h, pair(k.matrix[0], k.matrix[1]));
    h = absorb(h, pair(k.matrix[2], k.matrix[3]));
    h = absorb(h, 4);
    h = absorb(h, pair(k.place[0], k.place[1]));
    h = absorb(h, pair(k.place[2], k.place[3]));
    return h;
}

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Steps at 4.5 GiB and 7 GiB of memory: 24 MiB below the first, 32 MiB between them and 64 MiB
// from 7 GiB up. Unknown memory gets 32 MiB.
uint64_t limit_for(uint64_t mem) {
    if (mem == 0) return 33554432;
    if (mem < 4831838208ull) return 25165824;
    if (mem < 7516192768ull) return 33554432;
    return 67108864;
}

// A 32 MiB limit gives 33554432 / 292 = 114912, rounded up to 131072, and / 16 × 7 = 57344
// records. footprint_for turns those back into 65536 slots, or 4784128 bytes.
uint64_t capacity_for(uint64_t limit) {
    if (limit < 584) return 0;
    return next_pow2(limit / 292) / 16 * 7;
}

uint64_t footprint_for(uint64_t c) {
    if (c == 0) return 0;
    const uint64_t slots = 8 * c < 14 ? 1 : next_pow2(8 * c / 7);
    return 73 * slots;
}

Verdict lookup(const Key& key, Scratch& out) {
    std::lock_guard g(STORE_LOCK);
    Store& s = store();
    ++s.lookups;
    if (SHORT.load()) {
        if (s.map) s.release();
        return Verdict::Plain;
    }
    // Decided once, so a memory size set after the first lookup does not change the limit.
    if (s.limit == 0) {
        s.limit = limit_for(SYSTEM_MEMORY.load());
        if (s.frame == 0) s.frame = 1;
    }
    if (!s.map) {
        s.capacity = capacity_for(s.limit);
        s.map = std::make_unique<std::unordered_map<Key, Rec, KeyHash>>();
        s.map->reserve(s.capacity);
    }
    auto it = s.map->find(key);
    if (it == s.map->end()) {
        // A full map takes no new keys until end_frame or a release makes room; such draws are
        // simply drawn normally.
        if (s.map->size() < s.capacity) s.map->emplace(key, Rec{s.frame, PENDING, 0, 0, 0});
        return Verdict::Plain;
    }
    Rec& r = it->second;
    // Read before the stamp is renewed. A key first seen in frame 7 gets Plain again in frame 7
    // and Keep in frame 8; that lookup stamps it 8, so further lookups in frame 8 get Plain and
    // only one caller is asked to store it.
    const uint32_t old = r.frame;
    r.frame = s.frame;
    if (r.pending()) return old < s.frame ? Verdict::Keep : Verdict::Plain;
    if (r.block >= s.blocks.size()) vindle::fatal("strip cache: a record names a block beyond the list");
    const Block& b = s.blocks[r.block];
    if (uint64_t(r.offset) + r.words() > b.words.size())
        vindle::fatal("strip cache: a record lies outside its block");
    // Clearing keeps the allocated room, so a thread's later replays seldom allocate.
    out.strips.clear();
    out.alphas.clear();
    out.strips.reserve(r.strips);
    const uint32_t* w = b.words.data() + r.offset;
    for (uint32_t i = 0; i < r.strips; ++i) {
        const uint32_t pos = w[2 * i], alpha = w[2 * i + 1];
        tarnstrip_cpu::Strip st;
        st.alpha_word = alpha;
        st.x = uint16_t(pos & 0xFFFF);
        st.y = uint16_t(pos >> 16);
        out.strips.push_back(st);
    }
    out.alphas.resize(r.alpha_len);
    if (r.alpha_len > 0) std::memcpy(out.alphas.data(), w + 2 * uint64_t(r.strips), r.alpha_len);
    ++s.hits;
    return Verdict::Replay;
}

void keep(const Key& key, std::span<const tarnstrip_cpu::Strip> strips, std::span<const uint8_t> alphas,
          uint64_t base) {
    if (base > 0xFFFFFFFFull || strips.empty()) return;
    const uint64_t n = record_words(strips.size(), alphas.size());
    // A record may fill at most a quarter of a block, so it is certain to fit in an empty one.
    if (n > MAX_RECORD_WORDS) return;
    // Alpha indices must lie at or after the draw's first byte to be made relative.
    for (const auto& st : strips)
        if (st.alpha_idx() < base) return;
    std::lock_guard g(STORE_LOCK);
    Store& s = store();
    if (!s.map || s.map->empty()) return;
    auto it = s.map->find(key);
    // The lock was free between lookup and this call, so the record may have been aged out or
    // released meanwhile.
    if (it == s.map->end()) return;
    size_t chosen = s.blocks.size();
    // Tries the current block first, then one whose records are all gone, then new storage if the
    // limit allows it.
    if (s.current < s.blocks.size() && s.blocks[s.current].storage &&
        s.blocks[s.current].words.size() + n <= BLOCK_WORDS) {
        chosen = s.current;
    } else {
        for (size_t i = 0; i < s.blocks.size(); ++i)
            if (s.blocks[i].storage && s.blocks[i].live == 0) {
                s.blocks[i].words.clear();
                chosen = i;
                break;
            }
        if (chosen == s.blocks.size()) {
            // Giving up leaves the record pending, so a later frame asks again. Under a 32 MiB
            // limit with its 4784128 byte footprint, 109 blocks of 256 KiB fit.
            if (footprint_for(s.capacity) + BLOCK_BYTES * (s.with_storage() + 1) > s.limit) return;
            for (size_t i = 0; i < s.blocks.size(); ++i)
                if (!s.blocks[i].storage) {
                    chosen = i;
                    break;
                }
            if (chosen == s.blocks.size()) s.blocks.emplace_back();
            Block& b = s.blocks[chosen];
            b.storage = true;
            b.words.clear();
            b.words.reserve(BLOCK_WORDS);
            b.live = 0;
        }
    }
    s.current = chosen;
    Block& b = s.blocks[chosen];
    b.live += n;
    const auto offset = static_cast<uint32_t>(b.words.size());
    for (const auto& st : strips) {
        b.words.push_back(uint32_t(st.x) | (uint32_t(st.y) << 16));
        // Makes the alpha index relative to the draw and keeps the fill bit: with base 1000, index
        // 1064 is stored as 64. The check above ensures that this cannot go below zero.
        b.words.push_back((st.alpha_word & tarnstrip_cpu::Strip::FILL_BIT) |
                          (st.alpha_idx() - uint32_t(base)));
    }
    const size_t at = b.words.size();
    b.words.resize(at + (alphas.size() + 3) / 4, 0);
    if (!alphas.empty()) std::memcpy(b.words.data() + at, alphas.data(), alphas.size());
    Rec& r = it->second;
    // The key may have been stored already by another draw; its old words then stop counting as
    // live.
    if (!r.pending() && r.block < s.blocks.size()) {
        Block& ob = s.blocks[r.block];
        ob.live -= std::min(ob.live, r.words());
    }
    r = Rec{s.frame, static_cast<uint32_t>(chosen), offset, static_cast<uint32_t>(strips.size()),
            static_cast<uint32_t>(alphas.size())};
}

void end_frame() {
    std::lock_guard g(STORE_LOCK);
    Store& s = store();
    if (!s.map) {
        s.frame = s.frame == 0xFFFFFFFFu ? 1 : s.frame + 1;
        return;
    }
    if (SHORT.load()) {
        s.release();
        return;
    }
    const uint32_t F = s.frame;
    s.frame = F + 1;
    // Measured once before the sweep, so records dropped along the way do not relax the rule for
    // later ones.
    const uint64_t T = s.held();
    auto sparse = [&](size_t i) {
        const Block& b = s.blocks[i];
        // More than half full but less than half in use, such as 40000 words with 19000 live. The
        // current block is exempt because it is still being appended to.
        return i != s.current && b.words.size() >= 32769 && b.live * 2 < b.words.size();
    };
    for (auto it = s.map->begin(); it != s.map->end();) {
        Rec& r = it->second;
        const uint32_t age = F >= r.frame ? F - r.frame : 0;
        if (r.pending()) {
            // A key seen in frame 5 survives the ends of frames 5 and 6, so a draw in frame 7 can
            // still be answered Keep.
            if (age >= 2)
                it = s.map->erase(it);
            else
                ++it;
            continue;
        }
        // Records normally last until 30 frames without use. Once more than three quarters of the
        // limit is held, only those used in the frame just ended stay.
        const bool wanted = age < 30 && (T <= (s.limit / 4) * 3 || r.frame >= F);
        const bool in_range = r.block < s.blocks.size();
        if (wanted && in_range && !sparse(r.block)) {
            ++it;
            continue;
        }
        if (in_range) {
            Block& b = s.blocks[r.block];
            b.live -= std::min(b.live, r.words());
        }
        if (wanted) {
            // Still wanted but in a sparse block: the record goes back to pending with its old
            // stamp, so its next draw is answered Keep and stored afresh while the block empties.
            r.block = PENDING;
            r.offset = r.strips = r.alpha_len = 0;
            ++it;
        } else {
            it = s.map->erase(it);
        }
    }
    bool first = true;
    for (size_t i = 0; i < s.blocks.size(); ++i) {
        Block& b = s.blocks[i];
        if (i == s.current || !b.storage || b.live != 0) continue;
        b.words.clear();
        // The first empty block keeps its memory ready for keep; the others give theirs back.
        if (first) {
            first = false;
        } else {
            b.words.shrink_to_fit();
            b.storage = false;
        }
    }
    auto l = log();
    if (l->should_log(spdlog::level::debug)) {
        const auto now = std::chrono::steady_clock::now();
        if (!s.last_report || now - *s.last_report >= std::chrono::seconds(30)) {
            s.last_report = now;
            uint64_t live = 0;
            for (const auto& b : s.blocks) live += b.live;
            l->debug(
                "Shape strips kept: {} KB held ({} KB of strips) of {} MB, {} draws in the map, {:.1f}% of "
                "{} draws "
                "replayed since the last line",
                s.held() / 1024, live * 4 / 1024, s.limit / 1048576, s.map->size(),
                double(s.hits) * 100.0 / double(std::max<uint64_t>(s.lookups, 1)), s.lookups);
            s.hits = 0;
            s.lookups = 0;
        }
    }
}

void release() {
    std::lock_guard g(STORE_LOCK);
    store().release();
}

void set_short(bool short_of_memory) {
    const bool was = SHORT.exchange(short_of_memory);
    // Logs only on the change to short, not on repeated calls.
    if (!was && short_of_memory)
        log()->info("Shape strips kept across frames let go of: the system is short of memory");
}

void set_system_memory(uint64_t bytes) {
    SYSTEM_MEMORY.store(bytes);
    log()->info("Shape strips kept across frames: up to {} MB", limit_for(bytes) / 1048576);
}

uint64_t system_memory_from_sysinfo() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // The product is formed in 128 bits and capped, so a large unit count cannot wrap. A unit of 0
    // is taken as 1.
    const unsigned __int128 total =
        static_cast<unsigned __int128>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
    return total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
}

Figures figures() {
    std::lock_guard g(STORE_LOCK);
    const Store& s = store();
    Figures f;
    f.held = s.held();
    for (const auto& b : s.blocks) f.live_words += b.live;
    f.limit = s.limit;
    f.entries = s.map ? s.map->size() : 0;
    f.capacity = s.capacity;
    f.blocks_with_storage = s.with_storage();
    f.frame = s.frame;
    return f;
}

}  // namespace vindle::render_software::strip_cache
