#pragma once
// The layouts object literals remember, a site a place: the slots a
// literal's keys take in a new table depend only on the keys' texts and their
// order, so the first literal built at a site remembers them and the table
// they made, and later literals with the same keys are laid out at once from
// that table's image (`ScriptObject::new_literal`, `dynamic_access::build_literal`).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/avm2/object/script_object.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::dynamic_access {

// The remembered layout of one literal site: its keys' texts (narrow, short,
// not indices, all different) and slots, and the table they made: its
// capacity and an image of its slots with every key and value left out.
struct LiteralLayout {
    static constexpr uint32_t MAX_KEYS = 8;
    static constexpr uint32_t MAX_UNITS = 14;
    // Eight keys inserted into a new table make one of at most 16 slots.
    static constexpr uint32_t MAX_CAPACITY = 16;
    struct Key {
        uint8_t len;
        uint8_t units[MAX_UNITS];
    };
    const void* site = nullptr;  // where the literal is built; only a hint, the texts decide
    // Different for every layout remembered in the process (0 for none):
    // what a site that kept the records of its keys (`LiteralSite`) matched.
    uint64_t stamp = 0;
    uint32_t count = 0;  // pairs
    uint32_t capacity = 0;
    Key keys[MAX_KEYS];
    uint8_t slots[MAX_KEYS];  // of each key, in the order of the pairs
    // A table of 4 or 8 slots in a literal's room: its tags (the pairs'
    // entries from the last pair to the first), and each key's stored hash
    // bits in place.
    uint64_t tags = 0;
    uint64_t hash_words[MAX_KEYS];
    // Whether a literal made here has had its table outgrow the room its
    // cell kept (`literal_room`): the site's later literals keep all of it.
    bool grows = false;
    // Slots as bytes: a layout holds no object of its own.
    alignas(PropertyMap::Slot) std::byte image[MAX_CAPACITY * sizeof(PropertyMap::Slot)];
};

inline constexpr uint32_t LITERAL_SITES = 64;

// A stamp for a layout about to be remembered (shared by the threads: a
// player's sites never see two layouts with one stamp).
inline uint64_t next_literal_layout_stamp() {
    static constinit std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The remembered layouts, a site a place (a later site in the same place
// replaces it). Keys are kept as text, so a layout never refers to an object
// that may be gone; one thread's players share them. The table (38 KB) is
// made on a thread's first literal and held by pointer: every thread of the
// process carries the thread-local objects at the top of its stack, and SDL
// starts its audio thread with 64 KiB in all.
// The table is owned by a thread-local that frees it when the thread ends;
// the literals read it through a plain pointer (no guard to test).
[[gnu::noinline, gnu::cold]] inline LiteralLayout* make_literal_layouts() {
    static thread_local std::unique_ptr<LiteralLayout[]> owner;
    owner = std::make_unique<LiteralLayout[]>(LITERAL_SITES);
    return owner.get();
}
// The place of the layout of `site`.
inline uint32_t literal_layout_index(const void* site) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(site) >> 4) % LITERAL_SITES);
}
// (The pointer is read without a call, `initial-exec`: this code is never in a
// library loaded at run time, and a call would have the literal's fast path
// keep its arguments in saved registers around it.)
inline LiteralLayout*& literal_layout_table() {
    static constinit thread_local LiteralLayout* layouts [[gnu::tls_model("initial-exec")]] = nullptr;
    return layouts;
}
inline LiteralLayout& literal_layout_at(uint32_t index) {
    LiteralLayout*& layouts = literal_layout_table();
    if (!layouts) [[unlikely]]
        layouts = make_literal_layouts();
    return layouts[index];
}
inline LiteralLayout& literal_layout(const void* site) {
    return literal_layout_at(literal_layout_index(site));
}

// The entries a literal of `n` pairs (1 or more) keeps room for in its cell:
// its own and one more (most literals that gain a key gain one), or, once a
// literal of its site has outgrown that (`grows`), as many as a table of 8
// slots holds (a sixth entry makes 16 slots, which no cell keeps).
inline constexpr uint32_t LITERAL_ROOM_MAX = 5;
constexpr uint32_t literal_room(uint32_t n, bool grows) {
    return grows || n + 1 >= LITERAL_ROOM_MAX ? LITERAL_ROOM_MAX : n + 1;
}

// Whether the key value matches the remembered key.
inline bool same_key(const Value& key, const LiteralLayout::Key& k) {
    if (!key.is_string()) return false;
    const wstr::WStr s = key.as_string().as_wstr();
    // (A narrow text's metadata word is its length alone.)
    if (s.meta() != k.len) return false;
    if (k.len == 0) return true;
    // Keys are a few units long, most often one: the first unit is compared
    // at once, the rest in a loop in place (which costs less than the call).
    const uint8_t* units = s.units8().data();
    if (units[0] != k.units[0]) return false;
    for (uint32_t i = 1; i < k.len; ++i)
        if (units[i] != k.units[i]) return false;
    return true;
}

// The entries' words of a literal of `N` pairs at `pairs` whose keys are the
// ones of `l`, in its order: each key's record with its stored hash bits, in
// the order of the pairs; false when a key differs (or lies out of a word's
// reach, which insertion reports).
template <uint32_t N>
[[gnu::always_inline]] inline bool matching_words(const LiteralLayout& l, const Value* pairs,
                                                  uint64_t (&words)[N]) {
    uint64_t any = 0;
#pragma GCC unroll 8
    for (uint32_t i = 0; i < N; ++i) {
        const Value& key = pairs[2 * i];
        if (!same_key(key, l.keys[i])) return false;
        const uint64_t bits = DynamicKey::string(key.as_string()).bits();
        any |= bits;
        words[i] = bits | l.hash_words[i];
    }
    return PropertyMap::record_key_in_reach(any);
}

// The layout remembered at `site` when the `n` pairs at `pairs` have its
// keys, in its order; else null.
inline const LiteralLayout* matching_layout(const void* site, const Value* pairs, uint32_t n) {
    const LiteralLayout& l = literal_layout(site);
    if (l.site != site || l.count != n || n == 0) return nullptr;
    for (uint32_t i = 0; i < n; ++i)
        if (!same_key(pairs[2 * i], l.keys[i])) return nullptr;
    return &l;
}

}  // namespace vindle::avm2::dynamic_access
