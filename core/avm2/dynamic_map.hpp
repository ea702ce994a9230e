#pragma once
// `DynamicMap`: the table of an object's dynamic properties and of a
// Dictionary's entries. An open-addressing hash table over a power-of-two slot
// array; enumeration walks the slots in array order, and scripts see that
// order, so hashing, probing, growth and rebuilding follow fixed rules:
//
//   * index keys hash to their own value; other keys use 64-bit FNV-1a over
//     the key kind (8 bytes), then the object's address (8 bytes) or the
//     string's length (4 bytes) and units (one byte per unit below 256, two
//     bytes low first otherwise);
//   * a search starts at hash mod capacity; the first miss moves on by 8, each
//     later one by one more than the last (8, 9, 10, ...); tombstones are
//     passed over, an empty slot ends the search;
//   * a new key takes the first empty slot of its probe sequence (tombstones
//     are not reused); with U the used count before it and C the capacity,
//     5U + 10 > 4C rebuilds the table: doubled when 5L + 5 > 4C (L the live
//     count), else at the same capacity; old entries are re-placed in slot
//     order and tombstones dropped.
//
// A new map allocates nothing; the first insertion allocates 4 slots. Growth
// that cannot be allocated leaves the map as it was and reports it, so that
// script-driven growth can raise an error instead of ending the process.
//
// A map made with room after it (storage directly following the map, as in an
// object literal's cell) keeps its table there for as long as its capacity
// (at most ROOM_MAX slots) and its used count fit, and rebuilds in place; only
// a larger table allocates. The capacities, and so the slot order, are the
// ones a map without room has. A table in the room is compact: eight tag
// bytes, one a slot (0 for an empty slot, else the number of its entry plus
// one), kept in the map's own word of the slot array (which has no other use
// then), and in the room the entries in the order they were added (a removed
// key's entry stays, marked removed, until the next rebuild). A table of 8 slots holds at
// most 5 used entries, so the room of an object literal is a third of the
// slot array it stands for, and growth from 4 to 8 slots rewrites the tags
// alone.
//
// Tables of 16 to LIST_MAX slots also keep a list of their full slots in slot
// order, ended by a null, so that a walk over the entries is a walk down a
// short array; walks of up to four entries are written out, without a loop.
// The list is made again by the first walk after a change, so that building a
// table costs nothing for it. Larger tables keep a bitmap of their full slots
// instead. Tables of 4 and 8 slots (most objects' only table) keep neither: a
// walk reads their slots' states, and the memory is theirs alone.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/fatal.hpp"
#include "core/avm2/object.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle::avm2 {

inline constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

// The prime to the power n (modulo 2^64): a zero byte only multiplies by the
// prime, so a run of n zero bytes is one multiplication by this.
constexpr uint64_t fnv_prime_power(int n) {
    uint64_t p = 1;
    for (int i = 0; i < n; ++i) p *= FNV_PRIME;
    return p;
}

constexpr uint64_t fnv_byte(uint64_t h, uint8_t b) { return (h ^ b) * FNV_PRIME; }
constexpr uint64_t fnv_u64(uint64_t h, uint64_t v) {
    // A value below 256 (a key kind) is one byte and seven zero bytes.
    if (v < 256) return (h ^ v) * fnv_prime_power(8);
    h = fnv_byte(h, static_cast<uint8_t>(v));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 8));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 16));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 24));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 32));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 40));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 48));
    return fnv_byte(h, static_cast<uint8_t>(v >> 56));
}
inline uint64_t fnv_u32(uint64_t h, uint32_t v) {
    // A value below 256 (most string lengths) is one byte and three zero bytes.
    if (v < 256) return (h ^ v) * fnv_prime_power(4);
    h = fnv_byte(h, static_cast<uint8_t>(v));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 8));
    h = fnv_byte(h, static_cast<uint8_t>(v >> 16));
    return fnv_byte(h, static_cast<uint8_t>(v >> 24));
}
// The string part of a key hash: the unit count, then the units.
uint64_t fnv_string_units(uint64_t h, wstr::WStr s);

enum class DynamicKeyKind : uint8_t { String = 0, Index = 1, Object = 2, WeakObject = 3 };

// The key of a dynamic property: a string, an index (an index-like name), an
// object held strongly, or an object held weakly (weak Dictionary keys). One
// word: the kind in its low two bits, and above them the string's or the
// object's record (records are 8-byte aligned) or, in the upper half, the
// index; so a table slot holds a key in 8 bytes.
class DynamicKey {
public:
    DynamicKey() = default;  // the index 0
    static DynamicKey string(common::AvmString s) {
        return DynamicKey(DynamicKeyKind::String, s.repr().get());
    }
    static DynamicKey index(uint32_t i) {
        return DynamicKey((uint64_t{i} << 32) | static_cast<uintptr_t>(DynamicKeyKind::Index));
    }
    static DynamicKey object(Object o) { return DynamicKey(DynamicKeyKind::Object, o.ptr().get()); }
    static DynamicKey weak_object(Object o) { return DynamicKey(DynamicKeyKind::WeakObject, o.ptr().get()); }

    DynamicKeyKind kind() const { return static_cast<DynamicKeyKind>(bits_ & KIND_MASK); }
    common::AvmString as_string() const {
        return common::AvmString(
            gc::Gc<common::AvmStringRepr>::from_raw(static_cast<common::AvmStringRepr*>(ptr())));
    }
    uint32_t as_index() const { return static_cast<uint32_t>(bits_ >> 32); }
    // The key object; for a weak key read it only while it is known alive
    // (`WeakObject::is_dead` tells).
    Object as_object() const { return Object(gc::Gc<ObjectBase>::from_raw(static_cast<ObjectBase*>(ptr()))); }
    // A weak key's object while it is alive (read without touching a dead one).
    std::optional<Object> upgrade_weak(gc::Mutation& mc) const {
        if (!gc::GcWeak<gc::Object>::from_raw(ptr()).upgrade(mc)) return std::nullopt;
        return as_object();
    }
    bool is_dead_weak(const gc::Mutation& mc) const {
        return gc::GcWeak<gc::Object>::from_raw(ptr()).is_dead(mc);
    }
    // The address object keys hash and compare by.
    const void* address() const { return ptr(); }
    // The key's word, and the key a word names (a table slot packs it).
    uintptr_t bits() const { return bits_; }
    static DynamicKey from_bits(uintptr_t bits) { return DynamicKey(bits); }

    friend bool operator==(const DynamicKey& a, const DynamicKey& b) {
        // The same word is the same key; two different strings may still
        // hold the same text.
        if (a.bits_ == b.bits_) return true;
        return a.kind() == DynamicKeyKind::String && b.kind() == DynamicKeyKind::String &&
               a.as_string() == b.as_string();
    }

    // Strings and strong objects are traced strongly; weak keys only weakly.
    void trace(gc::Tracer& t) const {
        switch (kind()) {
            case DynamicKeyKind::Index: break;
            case DynamicKeyKind::String:
            case DynamicKeyKind::Object: t.visit_object(ptr()); break;
            case DynamicKeyKind::WeakObject: t.visit_weak_object(ptr()); break;
        }
    }

private:
    static constexpr uintptr_t KIND_MASK = 3;
    explicit DynamicKey(uintptr_t bits) : bits_(bits) {}
    DynamicKey(DynamicKeyKind k, const gc::Object* p)
        : bits_(reinterpret_cast<uintptr_t>(p) | static_cast<uintptr_t>(k)) {}
    gc::Object* ptr() const { return reinterpret_cast<gc::Object*>(bits_ & ~KIND_MASK); }
    uintptr_t bits_ = static_cast<uintptr_t>(DynamicKeyKind::Index);
};
static_assert(sizeof(DynamicKey) == 8);

inline uint64_t slot_hash(const DynamicKey& k) {
    switch (k.kind()) {
        case DynamicKeyKind::Index: return k.as_index();
        case DynamicKeyKind::String: {
            constexpr uint64_t seed = fnv_u64(FNV_OFFSET_BASIS, uint64_t{0});
            return fnv_string_units(seed, k.as_string().as_wstr());
        }
        default:
            return fnv_u64(fnv_u64(FNV_OFFSET_BASIS, static_cast<uint64_t>(k.kind())),
                           reinterpret_cast<uintptr_t>(k.address()));
    }
}

// `K` provides `uint64_t slot_hash(const K&)` (found by argument-dependent
// lookup) and ==; `K` and `V` are default-constructible.
template <class K, class V>
class DynamicMap {
public:
    // Slot indices must stay below 2^31 so that a cursor (index + 1) fits in
    // 32 bits.
    static constexpr uint32_t MAX_CAPACITY = 1u << 31;

    enum class SlotState : uint8_t { Empty, Removed, Full };
    // The contents of a slot: its key's word, with the slot's state, the
    // flag and (for a key that is a record) the low 16 bits of the hash
    // packed into the bits the key leaves free, then the value; 24 bytes.
    // The word is 0 in an empty slot and REMOVED in a removed one, values
    // no key has. A key's word has its kind in the low two bits; bit 2 is
    // free in every key (records are 8-byte aligned, an index sits in the
    // upper half) and holds "not enumerable"; a record's address is below
    // 2^48, so the top 16 bits of a record key's word hold its hash's low
    // bits. An index key's hash is the index: nothing is stored for it.
    // The state sits in the slot itself, so that a probe reads one record;
    // the list or the bitmap of the full slots serves enumeration and
    // tracing.
    class Slot {
    public:
        SlotState state() const {
            return bits_ == 0 ? SlotState::Empty : bits_ == REMOVED ? SlotState::Removed : SlotState::Full;
        }
        // The key and the flag of a full slot.
        K key() const {
            return K::from_bits((bits_ & KIND_BITS) == INDEX_KIND ? bits_ & ~NOT_ENUMERABLE
                                                                  : bits_ & KEY_BITS);
        }
        bool enumerable() const { return (bits_ & NOT_ENUMERABLE) == 0; }
        void set_enumerable(bool e) { bits_ = e ? bits_ & ~NOT_ENUMERABLE : bits_ | NOT_ENUMERABLE; }
        // Whether the slot holds `key` by the same word (the same string
        // record), with `h` its hash.
        bool holds_same(const K& key, uint32_t h) const { return holds_word(word_of(key, h)); }
        // The same, with `w` the word `word_for` gives for the key and hash.
        bool holds_word(uint64_t w) const { return (bits_ & ~NOT_ENUMERABLE) == w; }
        // The same for an enumerable entry alone (a flagged one is not told).
        bool holds_enumerable_word(uint64_t w) const { return bits_ == w; }
        static uint64_t word_for(const K& key, uint32_t h) { return word_of(key, h); }
        // The same for a key that may be stored: fatal for a record out of
        // the word's reach.
        static uint64_t stored_word_for(const K& key, uint32_t h) { return stored_word_of(key, h); }

        V value{};

    private:
        friend class DynamicMap;
        static constexpr uint64_t REMOVED = 2;  // an object key without a record
        static constexpr uint64_t KIND_BITS = 3;
        static constexpr uint64_t INDEX_KIND = 1;
        static constexpr uint64_t STRING_KIND = 0;
        static constexpr uint64_t NOT_ENUMERABLE = 4;
        static constexpr int HASH_SHIFT = 48;
        static constexpr uint64_t HASH_BITS = ~uint64_t{0} << HASH_SHIFT;
        static constexpr uint64_t KEY_BITS = ~HASH_BITS & ~NOT_ENUMERABLE;
        // The word of a full, enumerable slot holding `key` of hash `h`.
        static uint64_t word_of(const K& key, uint32_t h) {
            const uint64_t k = key.bits();
            if ((k & KIND_BITS) == INDEX_KIND) return k;
            return k | uint64_t{h & 0xFFFF} << HASH_SHIFT;
        }
        // The same, for a key about to be stored.
        static uint64_t stored_word_of(const K& key, uint32_t h) {
            const uint64_t k = key.bits();
            if ((k & KIND_BITS) != INDEX_KIND && (k & HASH_BITS) != 0) [[unlikely]]
                record_out_of_reach();
            return word_of(key, h);
        }
        [[noreturn, gnu::cold, gnu::noinline]] static void record_out_of_reach() {
            vindle::fatal("A table key's record lies above 2^48");
        }
        // Whether a full slot's word (flag left out) might hold a key of the
        // same text as the string key of word `want`: a string key of the
        // same stored hash bits.
        static bool may_hold_same_text(uint64_t w, uint64_t want) {
            return ((w ^ want) & (HASH_BITS | KIND_BITS)) == 0 && (want & KIND_BITS) == STRING_KIND;
        }
        // The hash of the key of this full slot, as far as a table of `cap`
        // slots places by it (the low bits up to the capacity).
        uint32_t hash_for(uint32_t cap) const {
            if (cap <= (uint32_t{1} << (64 - HASH_SHIFT))) [[likely]]
                return low_hash();
            if ((bits_ & KIND_BITS) == INDEX_KIND) return static_cast<uint32_t>(bits_ >> 32);
            return static_cast<uint32_t>(slot_hash(key()));
        }
        // The hash's low 16 bits (and more for an index key), enough for a
        // table of up to 2^16 slots.
        uint32_t low_hash() const {
            return static_cast<uint32_t>(bits_ >> ((bits_ & KIND_BITS) == INDEX_KIND ? 32 : HASH_SHIFT));
        }
        bool is_full() const { return (bits_ | REMOVED) != REMOVED; }
        uint64_t bits_ = 0;
    };
    static_assert(sizeof(V) != 16 || sizeof(Slot) == 24, "a slot is its key's word and its value");
    // What an empty slot of a table in the room reads as.
    static inline const Slot EMPTY_SLOT{};
    // A full slot's state, flag and hash without its key: the image of a
    // laid-out table (`lay_out`). A full slot's image has IMAGE_FULL set, so
    // that it is told from an empty one whatever its key.
    static Slot without_key(const Slot& s) {
        Slot out;
        if (!s.is_full())
            out.bits_ = s.bits_;
        else if ((s.bits_ & Slot::KIND_BITS) == Slot::INDEX_KIND)
            out.bits_ = (s.bits_ & Slot::NOT_ENUMERABLE) | IMAGE_FULL;
        else
            out.bits_ = (s.bits_ & (Slot::HASH_BITS | Slot::NOT_ENUMERABLE)) | IMAGE_FULL;
        return out;
    }
    static constexpr uint64_t IMAGE_FULL = 1;

    DynamicMap() = default;
    // A map with `room` slots' worth of storage (`room * sizeof(Slot)` bytes)
    // right after it, in memory that lives as long as the map: a table of up
    // to `room` slots (at most ROOM_MAX) and `room - 1` used entries stays
    // there. The room belongs to the place: a table moved out of it is copied
    // to an allocation of its own.
    struct RoomAfter {};
    static constexpr uint32_t ROOM_MAX = 8;
    DynamicMap(RoomAfter, uint32_t room)
        : room_(room < 4 ? 0 : pack_room(room < ROOM_MAX ? room : ROOM_MAX, room - 1)) {}
    // A map with `room_bytes(entries)` bytes of storage right after it: a
    // table of up to ROOM_MAX slots and `entries` used entries (at most
    // ENTRIES_MAX) stays there. (The table's tags take the map's own word
    // of the slot array while it is there: the room holds only entries.)
    struct RoomOfEntries {};
    static constexpr uint32_t ENTRIES_MAX = 6;
    DynamicMap(RoomOfEntries, uint32_t entries)
        : room_(entries < 2 ? 0 : pack_room(ROOM_MAX, entries < ENTRIES_MAX ? entries : ENTRIES_MAX)) {}
    static constexpr size_t TAG_BYTES = 8;
    static constexpr size_t room_bytes(uint32_t entries) { return size_t{entries} * sizeof(Slot); }
    DynamicMap(const DynamicMap&) = delete;
    DynamicMap& operator=(const DynamicMap&) = delete;
    DynamicMap(DynamicMap&& o) noexcept { take(o); }
    DynamicMap& operator=(DynamicMap&& o) noexcept {
        if (this != &o) {
            release_own();
            take(o);
        }
        return *this;
    }
    ~DynamicMap() { release_own(); }

    uint32_t capacity() const { return capacity_; }
    // Whether the slot array is an allocation of the map's own (not none,
    // and not the room), which its destructor frees.
    bool has_own_storage() const { return slots_ != nullptr && !in_room(); }
    // The most slots a table in the room has (0 for a map without room).
    uint32_t room() const { return room_ & ROOM_CAP_BITS; }
    uint32_t used_count() const { return used_; }
    uint32_t len() const { return live_; }
    bool is_empty() const { return live_ == 0; }

    // Slot `i` when it holds an entry, else null (enumeration and tracing).
    const Slot* entry_at(uint32_t i) const {
        if (i >= capacity_) return nullptr;
        const Slot* s = contents(i);
        return s && s->is_full() ? s : nullptr;
    }
    Slot* entry_at_mut(uint32_t i) { return const_cast<Slot*>(std::as_const(*this).entry_at(i)); }
    SlotState state_at(uint32_t i) const {
        const Slot* s = contents(i);
        return s ? s->state() : SlotState::Empty;
    }
    // Slot `i` whatever it holds (`i` below the capacity); an empty slot of a
    // table in the room reads as a shared empty slot.
    const Slot* slot_at(uint32_t i) const {
        const Slot* s = contents(i);
        return s ? s : &EMPTY_SLOT;
    }
    // The slot a search for a key of hash `h` looks at first, in a table
    // with slots; the same as `slot_at`.
    [[gnu::always_inline]] const Slot* first_probe(uint32_t h) const {
        const uint32_t pos = h & (capacity_ - 1);
        if (in_room()) [[likely]] {
            const uint8_t t = tags()[pos];
            if (t != 0) [[likely]]
                return &entries()[t - 1];
            return &EMPTY_SLOT;
        }
        return &slots_[pos];
    }
    // The same for a table in the room (which has slots): null for an
    // empty slot.
    [[gnu::always_inline]] const Slot* first_probe_in_room(uint32_t h) const {
        const uint8_t t = tags()[h & (capacity_ - 1)];
        return t != 0 ? &entries()[t - 1] : nullptr;
    }
    // Whether the table is in the room (then it has 4 or 8 slots).
    bool in_room() const { return (room_ & IN_ROOM) != 0; }
    // The same as `first_probe`, to change; null for an empty slot of a
    // table in the room.
    [[gnu::always_inline]] Slot* first_probe_mut(uint32_t h) {
        const uint32_t pos = h & (capacity_ - 1);
        if (in_room()) {
            const uint8_t t = tags()[pos];
            return t != 0 ? &entries()[t - 1] : nullptr;
        }
        return &slots_[pos];
    }
    // The first slot at or after `i` that holds an entry, or the capacity.
    uint32_t next_entry(uint32_t i) const {
        if (i >= capacity_) return capacity_;
        if (listed()) {
            while (i < capacity_ && !full(i)) ++i;
            return i;
        }
        const uint64_t* words = full_words();
        const uint32_t n = capacity_ / 64;
        uint32_t wi = i / 64;
        uint64_t w = words[wi] & (~uint64_t{0} << (i % 64));
        for (;;) {
            if (w) return wi * 64 + static_cast<uint32_t>(std::countr_zero(w));
            if (++wi >= n) return capacity_;
            w = words[wi];
        }
    }

    const Slot* get(const K& key) const {
        int64_t i = find(key, slot_hash(key));
        return i < 0 ? nullptr : contents(static_cast<uint32_t>(i));
    }
    Slot* get_mut(const K& key) {
        int64_t i = find(key, slot_hash(key));
        return i < 0 ? nullptr : contents_mut(static_cast<uint32_t>(i));
    }
    bool contains_key(const K& key) const { return find(key, slot_hash(key)) >= 0; }
    // As `contains_key`, for a caller that already holds `slot_hash(key)`.
    bool contains_key_hashed(const K& key, uint64_t h64) const { return find(key, h64) >= 0; }

    // False, with the map unchanged, when the slot array could not grow.
    [[nodiscard]] bool insert(const K& key, V value) {
        return insert_hashed(key, slot_hash(key), std::move(value));
    }
    // As `insert`, for a caller that already holds `slot_hash(key)`.
    [[nodiscard]] bool insert_hashed(const K& key, uint64_t h64, V value) {
        const uint32_t h = static_cast<uint32_t>(h64);
        uint32_t pos;
        if (capacity_ == 0) {
            if (!allocate_first()) return false;
            pos = first_empty_here(h);
        } else {
            // A miss ends at the first empty slot of the key's probe sequence:
            // the one the new key takes.
            const int64_t found = find(key, h64);
            if (found >= 0) {
                contents_mut(static_cast<uint32_t>(found))->value = std::move(value);
                return true;
            }
            pos = static_cast<uint32_t>(~found);
            // (A room whose entries are all taken: the table moves out first.)
            if (in_room() && used_ == room_entries() && !move_out_of_room()) return false;
        }
        const uint32_t u = used_;
        Slot& s = claim(pos);
        s.bits_ = Slot::stored_word_of(key, h);
        s.value = std::move(value);
        add_entry(pos);
        ++used_;
        ++live_;
        if (5ull * u + 10 > 4ull * capacity_ && !remake()) {
            drop_entry(pos);
            s = Slot();
            if (in_room()) tags()[pos] = 0;
            --used_;
            --live_;
            return false;
        }
        return true;
    }

    // The slot `key` sits in, or a negative number (with `h64` its `slot_hash`).
    int64_t slot_of(const K& key, uint64_t h64) const { return find(key, h64); }

    // Filling a new map with keys known to come in the same order as those of
    // an earlier map built by `insert`: `start_layout` gives the empty,
    // never-filled map that map's capacity, and `place` puts each entry in the
    // slot insertion gave it there. Once every key is placed, the map is the
    // one insertion would have built; a partly placed map may only be traced,
    // walked, or emptied by a move.
    [[nodiscard]] bool start_layout(uint32_t cap) {
        // (Capacities are 0 or 4 and more; a table in the room has slots.)
        if (capacity_ != 0 || cap < 4 || !within_limit(cap)) return false;
        if (fits_room(cap)) {
            empty_room();
            use_room();
        } else {
            Slot* s = allocate(cap);
            if (!s) return false;
            use_slots(s);
        }
        stale();
        capacity_ = cap;
        return true;
    }
    void place(uint32_t pos, const K& key, uint64_t h64, V value) {
        Slot& s = claim(pos);
        s.bits_ = Slot::stored_word_of(key, static_cast<uint32_t>(h64));
        s.value = std::move(value);
        add_entry(pos);
        ++used_;
        ++live_;
    }

    // Filling a new, never-filled map at once with the table an earlier map
    // built by `insert` had: `image` holds its `cap` slots (at most
    // LIST_MAX), `n` of them full, each as `without_key` gives it, with
    // their keys and values still to be written (`fill_laid_out`). Once
    // every full slot has its own, the map is the one insertion would have
    // built; until then it may only be emptied by a move.
    [[nodiscard]] bool lay_out(const Slot* image, uint32_t cap, uint32_t n) {
        static_assert(std::is_trivially_copyable_v<Slot>, "an image copied as bytes");
        if (capacity_ != 0 || cap < 4 || cap > LIST_MAX || !within_limit(cap)) return false;
        if (cap <= room() && n <= room_entries()) {
            // Each full slot of the image takes the next entry; an image with
            // a removed slot is not laid out in the room.
            // (The tags are set only once the image is known to fit: until
            // then the word they take is the map's empty slot array.)
            uint8_t t[TAG_BYTES] = {};
            Slot* e = entries();
            uint32_t k = 0;
            for (uint32_t i = 0; i < cap; ++i) {
                const uint64_t w = image[i].bits_;
                if (w == 0) continue;
                if ((w & IMAGE_FULL) == 0 || k == n) return false;
                t[i] = static_cast<uint8_t>(k + 1);
                ::new (&e[k]) Slot();
                e[k++].bits_ = w;
            }
            if (k != n) return false;
            std::memcpy(tags(), t, TAG_BYTES);
            use_room();
            stale();
            capacity_ = cap;
            used_ = n;
            live_ = n;
            return true;
        }
        Slot* s = allocate(cap);
        if (!s) return false;
        // The usual sizes as copies of a fixed size.
        if (cap == 4)
            std::memcpy(static_cast<void*>(s), image, 4 * sizeof(Slot));
        else if (cap == 8)
            std::memcpy(static_cast<void*>(s), image, 8 * sizeof(Slot));
        else
            std::memcpy(static_cast<void*>(s), image, size_t{cap} * sizeof(Slot));
        use_slots(s);
        stale();
        capacity_ = cap;
        used_ = n;
        live_ = n;
        return true;
    }
    // The same at once for a map made with room for `n` entries or more,
    // never filled, and a table of 4 or 8 slots of `n` entries and no
    // removed one: `tag_word` holds its eight tags, and each entry `i` below
    // `n` is then given its key, its hash bits and its value by `fill_entry`.
    [[gnu::always_inline]] void lay_out_tags(uint64_t tag_word, uint32_t cap, uint32_t n) {
        std::memcpy(tags(), &tag_word, TAG_BYTES);
        use_room();
        capacity_ = cap;
        used_ = n;
        live_ = n;
    }
    // `hash_word` is the key's stored hash bits in place (`hash_word_of`);
    // the key a string (a record key).
    [[gnu::always_inline]] void fill_entry(uint32_t i, const K& key, uint64_t hash_word, const V& value) {
        const uint64_t k = key.bits();
        if ((k & Slot::HASH_BITS) != 0) [[unlikely]]
            Slot::record_out_of_reach();
        store_entry(entries()[i], k | hash_word, value);
    }
    static uint64_t hash_word_of(uint32_t h) { return uint64_t{h & 0xFFFF} << Slot::HASH_SHIFT; }
    // The same with the entry's word made already: a record key's word
    // (`record_key_in_reach`) with its stored hash bits.
    [[gnu::always_inline]] void fill_entry_word(uint32_t i, uint64_t word, const V& value) {
        store_entry(entries()[i], word, value);
    }
    // Whether a record key's word leaves the stored hash bits free.
    static bool record_key_in_reach(uint64_t key_bits) { return (key_bits & Slot::HASH_BITS) == 0; }
    // Gives full slot `pos` of a laid-out map its key (the image holds the
    // flag, and a record key's hash bits) and its value.
    void fill_laid_out(uint32_t pos, const K& key, V value) {
        Slot& s = *contents_mut(pos);
        const uint64_t k = Slot::stored_word_of(key, 0);
        s.bits_ = (k & Slot::KIND_BITS) == Slot::INDEX_KIND ? (s.bits_ & Slot::NOT_ENUMERABLE) | k
                                                            : (s.bits_ & ~IMAGE_FULL) | k;
        s.value = std::move(value);
    }

    // An insertion of a new key into a table in the room, kept by its
    // outcome. Where a new key goes, and whether and how the table is rebuilt,
    // depend only on the table's shape (its capacity, used and live counts,
    // and each slot's state, flag, key kind and stored hash bits) and on the
    // new key's stored hash bits: a table of the same shape takes the same key
    // hash the same way, without a search or a rebuild (`insert_as`). Only
    // tables whose keys are all strings of stored hash bits other than 0 and
    // than the new key's are kept, so a table of that shape cannot hold the
    // new key's text.
    //
    // A slot's shape is its word under SHAPE_BITS: 0 for an empty slot, 2 for
    // a removed one. A full slot of another kind or of hash bits 0 may give
    // one of those too, but a table that has as many entries as the kept one
    // and matches its shape slot by slot has them where the kept one has: each
    // of those full slots' shapes (hash bits not 0) needs a full slot there.
    struct Growth {
        uint64_t from_shape[ROOM_MAX];
        // The same table as the room held it: its tags and its entries'
        // shapes (a table with those has the shape above).
        uint64_t from_tags = 0;
        uint64_t entry_shape[ROOM_MAX];
        uint64_t to_tags = 0;  // the tags after the insertion, for such a table
        // The entries as the rebuild moves them, in slot order.
        uint8_t move_from[ROOM_MAX];
        uint8_t move_to[ROOM_MAX];
        uint8_t from_cap = 0;  // 0: nothing kept
        uint8_t to_cap = 0;
        uint8_t to_log2 = 0;  // of to_cap
        uint8_t used = 0;     // before
        uint8_t live = 0;     // before
        uint8_t used_after = 0;
        uint8_t key_slot = 0;
        bool rebuilt = false;
        // Whether a table of the same tags takes the insertion without moving
        // its entries (no rebuild that drops removed ones).
        bool in_place = false;
        uint16_t key_hash = 0;  // the new key's stored hash bits
        // The table's counts before, as `counts_words` gives them: a table of
        // the same ones has the capacity, counts, capacity limit and room of
        // the table that took the insertion, and is in its room. Nothing kept
        // has words no table has.
        uint64_t counts[2] = {0, ~uint64_t{0}};
        uint64_t counts_after = 0;  // the first word after the insertion
        // For an insertion `in_place`: the second of those words with the
        // new key's stored hash bits where the list's length is left out, so
        // that one compare tells the counts and the key; else a word no
        // table gives (its live count would pass the largest capacity).
        uint64_t keyed_counts = ~uint64_t{0};
    };

    // `insert_hashed`, keeping its outcome in `g` when the key was new and
    // the table of a shape `insert_as` takes (else `g` is left as it was).
    [[nodiscard]] bool insert_learning(const K& key, uint64_t h64, V value, Growth& g) {
        const uint32_t h = static_cast<uint32_t>(h64);
        const uint32_t cap = capacity_;
        const bool eligible = in_room() && (cap == 4 || cap == 8) && growth_key(key, h, cap);
        uint64_t words[ROOM_MAX];
        Growth fresh;
        if (eligible) {
            for (uint32_t i = 0; i < cap; ++i) {
                const uint64_t w = word_at(i);
                fresh.from_shape[i] = w & SHAPE_BITS;
                words[i] = (w | Slot::REMOVED) != Slot::REMOVED ? w & ~Slot::NOT_ENUMERABLE : 0;
            }
            std::memcpy(&fresh.from_tags, tags(), TAG_BYTES);
            for (uint32_t j = 0; j < used_ && j < ROOM_MAX; ++j)
                fresh.entry_shape[j] = entries()[j].bits_ & SHAPE_BITS;
        }
        const uint32_t used_before = used_, live_before = live_;
        const std::array<uint64_t, 2> counts_before = counts_words();
        if (!insert_hashed(key, h64, std::move(value))) return false;
        if (!eligible || live_ != live_before + 1 || !in_room() || used_before > ROOM_MAX) return true;
        fresh.from_cap = static_cast<uint8_t>(cap);
        fresh.to_cap = static_cast<uint8_t>(capacity_);
        fresh.to_log2 = static_cast<uint8_t>(std::countr_zero(capacity_));
        fresh.used = static_cast<uint8_t>(used_before);
        fresh.live = static_cast<uint8_t>(live_before);
        fresh.used_after = static_cast<uint8_t>(used_);
        // (A rebuild at the same capacity drops a tombstone at least.)
        fresh.rebuilt = capacity_ != cap || used_ != used_before + 1;
        fresh.key_hash = static_cast<uint16_t>(h);
        fresh.in_place = !fresh.rebuilt || used_before == live_before;
        fresh.counts[0] = counts_before[0];
        fresh.counts[1] = counts_before[1];
        fresh.counts_after = counts_words()[0];
        if (fresh.in_place) fresh.keyed_counts = keyed_counts(counts_before[1], h);
        std::memcpy(&fresh.to_tags, tags(), TAG_BYTES);
        // Each key's word is its own (the table holds one key of a text): it
        // names the slot an entry moved to.
        const uint64_t key_word = Slot::word_of(key, h);
        uint32_t moved = 0;
        bool key_found = false;
        for (uint32_t i = 0; i < cap; ++i) {
            if (words[i] == 0) continue;
            for (uint32_t j = 0; j < capacity_; ++j)
                if (full(j) && (word_at(j) & ~Slot::NOT_ENUMERABLE) == words[i]) {
                    fresh.move_from[moved] = static_cast<uint8_t>(i);
                    fresh.move_to[moved] = static_cast<uint8_t>(j);
                    ++moved;
                }
        }
        for (uint32_t j = 0; j < capacity_; ++j)
            if (full(j) && (word_at(j) & ~Slot::NOT_ENUMERABLE) == key_word) {
                fresh.key_slot = static_cast<uint8_t>(j);
                key_found = true;
            }
        if (key_found && moved == live_before) g = fresh;
        return true;
    }

    // Whether the first `used_` entries `e` of a table in the room have the
    // shapes of those of the table the insertion `g` was kept from.
    [[gnu::always_inline]] bool entries_have_shapes(const Slot* e, const Growth& g) const {
        bool same = true;
        const uint32_t n = used_;
#pragma GCC unroll 8
        for (uint32_t j = 0; j < ROOM_MAX; ++j) {
            if (j == n) break;
            same &= (e[j].bits_ & SHAPE_BITS) == g.entry_shape[j];
        }
        return same;
    }

    // Inserts `key` (hash `h64`), which the table must not hold, as the
    // insertion `g` kept did, when the table has that insertion's shape;
    // false, with the table unchanged, otherwise.
    [[nodiscard, gnu::always_inline]] bool insert_as(const Growth& g, const K& key, uint64_t h64,
                                                     const V& value) {
        const uint32_t h = static_cast<uint32_t>(h64);
        const uint32_t cap = capacity_;
        // (The same counts: the table is in a room like the one the insertion
        // stayed in, under the same capacity limit.)
        if (!same_counts(g) || g.key_hash != (h & 0xFFFF) ||
            (key.bits() & Slot::KIND_BITS) != Slot::STRING_KIND)
            return false;
        // (A table in the room has 4 or 8 slots: checks of a fixed size.)
        static_assert(ROOM_MAX == 8, "tables in the room have 4 or 8 slots");
        uint8_t* const t = tags();
        Slot* const e = entries();
        if (uint64_t tag_word; std::memcpy(&tag_word, t, TAG_BYTES), tag_word == g.from_tags) {
            // The same tags over entries of the same shapes (most often the
            // same history): the same shape, and the same tags after (with
            // the key's entry where the insertion put it).
            if (!entries_have_shapes(e, g)) return false;
            uint32_t k = used_;
            if (g.rebuilt && used_ != live_) {
                uint8_t remap[ENTRY_LIMIT + 1];
                k = compact_entries(remap);
            }
            std::memcpy(t, &g.to_tags, TAG_BYTES);
            capacity_ = g.to_cap;
            store_entry(e[k], Slot::stored_word_of(key, h), value);
            stale();
            used_ = g.used_after;
            ++live_;
            return true;
        }
        if (cap == 4) {
            if (!same_shape<4>(g)) return false;
        } else if (cap != 8 || !same_shape<8>(g)) {
            return false;
        }
        uint32_t k = used_;
        if (g.rebuilt) {
            // The tags placed again, the entries kept where they are but for
            // a rebuild that drops removed ones, which moves the rest down.
            uint8_t fresh[TAG_BYTES] = {};
            const uint32_t n = g.live;
            if (used_ == live_) {
#pragma GCC unroll 8
                for (uint32_t i = 0; i < ROOM_MAX; ++i) {
                    if (i == n) break;
                    fresh[g.move_to[i]] = t[g.move_from[i]];
                }
            } else {
                uint8_t remap[ENTRY_LIMIT + 1];
                k = compact_entries(remap);
                for (uint32_t i = 0; i < n; ++i) fresh[g.move_to[i]] = remap[t[g.move_from[i]]];
            }
            fresh[g.key_slot] = static_cast<uint8_t>(k + 1);
            std::memcpy(t, fresh, TAG_BYTES);
            capacity_ = g.to_cap;
        } else {
            t[g.key_slot] = static_cast<uint8_t>(k + 1);
        }
        store_entry(e[k], Slot::stored_word_of(key, h), value);
        stale();
        used_ = g.used_after;
        ++live_;
        return true;
    }

    // `insert_as` for its most common case alone, small enough to be in line:
    // the same tags over entries of the same shapes, and no entry to move.
    // False, with the table unchanged, when it is not that case (`insert_as`
    // may still take it).
    [[nodiscard, gnu::always_inline]] bool insert_as_same_tags(const Growth& g, const K& key, uint64_t h64,
                                                               const V& value) {
        const uint32_t h = static_cast<uint32_t>(h64);
        if ((key.bits() & Slot::KIND_BITS) != Slot::STRING_KIND) return false;
        return insert_word_as_same_tags(g, Slot::stored_word_of(key, h), h, value);
    }
    // The same for a string key given by its stored word `w` (`stored_word_for`
    // of the key and `h`).
    [[nodiscard, gnu::always_inline]] bool insert_word_as_same_tags(const Growth& g, uint64_t w, uint32_t h,
                                                                    const V& value) {
        if (const std::array<uint64_t, 2> c = counts_words();
            ((c[0] ^ g.counts[0]) | (keyed_counts(c[1], h) ^ g.keyed_counts)) != 0)
            return false;
        uint8_t* const t = tags();
        Slot* const e = entries();
        if (uint64_t tag_word; std::memcpy(&tag_word, t, TAG_BYTES), tag_word != g.from_tags) return false;
        if (!entries_have_shapes(e, g)) return false;
        const uint32_t n = used_;
        std::memcpy(t, &g.to_tags, TAG_BYTES);
        store_entry(e[n], w, value);
        stale();
        set_first_counts(g.counts_after);
        ++live_;
        return true;
    }

    // The removed value and flag.
    std::optional<std::pair<V, bool>> remove(const K& key) {
        int64_t i = find(key, slot_hash(key));
        if (i < 0) return std::nullopt;
        Slot& s = *contents_mut(static_cast<uint32_t>(i));
        std::pair<V, bool> out(std::move(s.value), s.enumerable());
        drop_entry(static_cast<uint32_t>(i));
        s = Slot();
        s.bits_ = Slot::REMOVED;
        --live_;
        return out;
    }

    // Lowers the most slots the table may take (tests of the out-of-memory path).
    void set_capacity_limit(uint32_t limit) {
        // Capacities are powers of two: keep the largest one within `limit`.
        limit_log2_ = static_cast<uint8_t>(limit < 2 ? 0 : std::bit_width(limit) - 1);
    }

    // Every entry in slot order; `f` must not change the map. The first walk
    // after a change makes the list again (so walks of one map must not run
    // at the same time on two threads).
    template <class F>
    [[gnu::always_inline]] void for_each(F&& f) const {
        // A listed table's walk reads its length from `listed_` (one test
        // for every length) and the list's place from the slots; a one-entry
        // walk comes first, laid out straight on so that its few
        // instructions stay together.
        for (;;) {
            if (const uint32_t n = listed_; n != 0) {
                Slot* const* const at = list_after(slots_, capacity_);
                if (n == 1) [[likely]] {
                    f(*at[0]);
                    return;
                }
                if (n == 2) {
                    f(*at[0]);
                    f(*at[1]);
                    return;
                }
                if (n == 3) {
                    f(*at[0]);
                    f(*at[1]);
                    f(*at[2]);
                    return;
                }
                // Four entries or more: the odd one and the odd pair first,
                // then four entries a round (a load and the call each, one
                // test for the four).
                Slot* const* const end = at + n;
                Slot* const* e = at;
                if (n & 1) f(**e++);
                if (n & 2) {
                    f(*e[0]);
                    f(*e[1]);
                    e += 2;
                }
                do {
                    f(*e[0]);
                    f(*e[1]);
                    f(*e[2]);
                    f(*e[3]);
                    e += 4;
                } while (e != end);
                return;
            }
            if (!listed()) return for_each_full_bit(f);
            if (live_ == 0) return;
            if (in_room()) {
                const uint8_t* t = tags();
                const Slot* e = entries();
                for (uint32_t i = 0; i < capacity_; ++i)
                    if (t[i] != 0 && e[t[i] - 1].is_full()) f(e[t[i] - 1]);
                return;
            }
            if (capacity_ <= SCAN_MAX) {
                for (uint32_t i = 0; i < capacity_; ++i)
                    if (slots_[i].is_full()) f(slots_[i]);
                return;
            }
            make_list();
        }
    }

private:
    static constexpr uint64_t SHAPE_BITS = Slot::HASH_BITS | Slot::KIND_BITS | Slot::NOT_ENUMERABLE;
    // The counts as two words: the capacity and the used count; the live
    // count, the capacity limit and the room (the list's length, which a walk
    // may change, left out).
    static constexpr uint64_t LISTED_BITS = uint64_t{0xFFFF} << 32;
    std::array<uint64_t, 2> counts_words() const {
        static_assert(offsetof(DynamicMap, used_) == offsetof(DynamicMap, capacity_) + 4 &&
                          offsetof(DynamicMap, live_) == offsetof(DynamicMap, capacity_) + 8 &&
                          offsetof(DynamicMap, listed_) == offsetof(DynamicMap, capacity_) + 12 &&
                          offsetof(DynamicMap, limit_log2_) == offsetof(DynamicMap, capacity_) + 14 &&
                          offsetof(DynamicMap, room_) == offsetof(DynamicMap, capacity_) + 15,
                      "the counts are two words");
        static_assert(std::endian::native == std::endian::little, "the words' layout");
        std::array<uint64_t, 2> w;
        std::memcpy(w.data(), reinterpret_cast<const std::byte*>(this) + offsetof(DynamicMap, capacity_),
                    sizeof w);
        w[1] &= ~LISTED_BITS;
        return w;
    }
    // The second counts word with a key's stored hash bits (of hash `h`)
    // where the list's length was.
    static uint64_t keyed_counts(uint64_t second, uint32_t h) { return second | uint64_t{h & 0xFFFF} << 32; }
    [[gnu::always_inline]] bool same_counts(const Growth& g) const {
        const std::array<uint64_t, 2> w = counts_words();
        return ((w[0] ^ g.counts[0]) | (w[1] ^ g.counts[1])) == 0;
    }
    // Sets the capacity and the used count from their word.
    [[gnu::always_inline]] void set_first_counts(uint64_t w) {
        capacity_ = static_cast<uint32_t>(w);
        used_ = static_cast<uint32_t>(w >> 32);
    }
    template <uint32_t N>
    [[gnu::always_inline]] bool same_shape(const Growth& g) const {
        const uint8_t* t = tags();
        const Slot* e = entries();
        bool same = true;
        // (An empty slot's shape is 0.)
#pragma GCC unroll 8
        for (uint32_t i = 0; i < N; ++i) {
            const uint8_t ti = t[i];
            const uint64_t w = ti != 0 ? e[ti - 1].bits_ : 0;
            same &= (w & SHAPE_BITS) == g.from_shape[i];
        }
        return same;
    }
    // Whether an insertion of `key` (hash `h`) into this table of `cap` slots
    // may be kept: a string key, and full slots that all hold string keys of
    // stored hash bits other than 0 and than the key's.
    bool growth_key(const K& key, uint32_t h, uint32_t cap) const {
        if ((key.bits() & Slot::KIND_BITS) != Slot::STRING_KIND) return false;
        for (uint32_t i = 0; i < cap; ++i) {
            const Slot* e = contents(i);
            if (!e || !e->is_full()) continue;
            const Slot& s = *e;
            if ((s.bits_ & Slot::KIND_BITS) != Slot::STRING_KIND || s.low_hash() == 0 ||
                s.low_hash() == (h & 0xFFFF))
                return false;
        }
        return true;
    }

    template <class F>
    [[gnu::always_inline]] void for_each_full_bit(F& f) const {
        const uint64_t* words = full_words();
        const uint32_t n = capacity_ / 64;
        for (uint32_t wi = 0; wi < n; ++wi)
            for (uint64_t w = words[wi]; w; w &= w - 1)
                f(slots_[wi * 64 + static_cast<uint32_t>(std::countr_zero(w))]);
    }

    // The most slots a table that lists its full slots has, and the most
    // that one walked by its states has.
    static constexpr uint32_t LIST_MAX = 1024;
    static constexpr uint32_t SCAN_MAX = 8;
    static_assert(ROOM_MAX <= SCAN_MAX, "a table in the room keeps no list");
    // After the slots, in the same allocation: the list of the full slots in
    // slot order (`live_` of them, then a null; tables of up to LIST_MAX
    // slots), at the first 16-byte boundary after them, or a bitmap of the
    // full slots (larger tables). Once a walk has made the list, `listed_`
    // holds its length; a changed table, an empty one and one with a bitmap
    // have 0 there.
    static Slot** list_after(Slot* slots, uint32_t cap) {
        const uintptr_t end = reinterpret_cast<uintptr_t>(slots + cap);
        return reinterpret_cast<Slot**>((end + LIST_ALIGN - 1) & ~(LIST_ALIGN - 1));
    }
    uint64_t* full_words() const { return reinterpret_cast<uint64_t*>(slots_ + capacity_); }
    // The list of a listed table, made from the slots.
    [[gnu::noinline]] void make_list() const {
        Slot** const list = list_after(slots_, capacity_);
        Slot** out = list;
        for (uint32_t i = 0; i < capacity_; ++i)
            if (full(i)) *out++ = slots_ + i;
        *out = nullptr;
        listed_ = static_cast<uint16_t>(live_);
    }
    bool listed() const { return capacity_ <= LIST_MAX; }
    static constexpr uintptr_t LIST_ALIGN = 16;
    static_assert(alignof(Slot) <= LIST_ALIGN);
    void stale() { listed_ = 0; }
    bool within_limit(uint32_t cap) const { return std::countr_zero(cap) <= limit_log2_; }
    // Slot `i` has just been filled, or is about to be emptied.
    void add_entry(uint32_t i) {
        if (listed())
            stale();
        else
            full_words()[i / 64] |= uint64_t{1} << (i % 64);
    }
    void drop_entry(uint32_t i) {
        if (listed())
            stale();
        else
            full_words()[i / 64] &= ~(uint64_t{1} << (i % 64));
    }
    // Stores an entry of word `w` and value `value` in the storage of `at`,
    // a room's entry not in use (no slot to destroy first).
    [[gnu::always_inline]] static void store_entry(Slot& at, uint64_t w, const V& value) {
        static_assert(std::is_trivially_copyable_v<Slot>, "entries written as bytes");
        std::memcpy(static_cast<void*>(&at.bits_), &w, sizeof w);
        std::memcpy(static_cast<void*>(&at.value), &value, sizeof value);
    }
    bool full(uint32_t i) const {
        const Slot* s = contents(i);
        return s && s->is_full();
    }

    // The table in the room: its tags, then its entries.
    static constexpr uint32_t ROOM_CAP_BITS = 15;
    // The most entries a room's count holds: more than a table of ROOM_MAX
    // slots ever has (the sixth entry of 8 slots makes 16).
    static constexpr uint32_t ENTRY_LIMIT = 7;
    static constexpr uint8_t IN_ROOM = 0x80;  // the table is in the room now
    static constexpr uint8_t pack_room(uint32_t cap, uint32_t entries) {
        return static_cast<uint8_t>(cap | (entries < ENTRY_LIMIT ? entries : ENTRY_LIMIT) << 4);
    }
    uint32_t room_entries() const { return (room_ >> 4) & ENTRY_LIMIT; }
    // A table in the room keeps its tags in the bytes of `slots_`, which
    // names no slot array then (the tags are the slot array), and its
    // entries in the room; every other table has its slot array there.
    uint8_t* tags() { return reinterpret_cast<uint8_t*>(&slots_); }
    const uint8_t* tags() const { return reinterpret_cast<const uint8_t*>(&slots_); }
    Slot* entries() { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* entries() const { return reinterpret_cast<const Slot*>(this + 1); }
    static_assert(TAG_BYTES == ROOM_MAX && TAG_BYTES == sizeof(Slot*),
                  "a tag a slot, in the slot array's word");
    // Whether a table of `cap` slots, of as many used entries as one built by
    // insertion has at most (2 in 4 slots, 5 in 8), fits the room.
    bool fits_room(uint32_t cap) const { return cap <= room() && (cap <= 4 ? 2u : 5u) <= room_entries(); }
    // What slot `i` (below the capacity) holds: its entry in the room (null
    // for an empty one), else the slot itself.
    const Slot* contents(uint32_t i) const {
        if (in_room()) {
            const uint8_t t = tags()[i];
            return t != 0 ? &entries()[t - 1] : nullptr;
        }
        return &slots_[i];
    }
    Slot* contents_mut(uint32_t i) { return const_cast<Slot*>(std::as_const(*this).contents(i)); }
    // Slot `i`'s word (0 for an empty slot).
    uint64_t word_at(uint32_t i) const {
        const Slot* s = contents(i);
        return s ? s->bits_ : 0;
    }
    // The slot an entry is about to be stored in: empty slot `pos`, which in
    // the room takes the next entry (there is room for it).
    Slot& claim(uint32_t pos) {
        if (in_room()) {
            tags()[pos] = static_cast<uint8_t>(used_ + 1);
            return *::new (&entries()[used_]) Slot();
        }
        return slots_[pos];
    }
    // The room's empty table (no tags set).
    void empty_room() { std::memset(tags(), 0, TAG_BYTES); }
    // The first empty slot of the probe sequence of hash `h`.
    uint32_t first_empty_here(uint32_t h) const {
        if (in_room()) return first_empty_tag(tags(), capacity_, h);
        return first_empty(slots_, capacity_, h);
    }
    static uint32_t first_empty_tag(const uint8_t* tags, uint32_t cap, uint32_t h) {
        const uint32_t m = cap - 1;
        uint32_t pos = h & m;
        uint32_t step = first_step(m);
        while (tags[pos] != 0) {
            pos = (pos + step) & m;
            ++step;
        }
        return pos;
    }
    // The room's entries moved down over the removed ones, in their order:
    // `remap[t]` is the new tag of old tag `t` (0 for a removed entry, and
    // for tag 0); gives the count kept.
    uint32_t compact_entries(uint8_t (&remap)[ENTRY_LIMIT + 1]) {
        static_assert(std::is_trivially_copyable_v<Slot>, "entries moved as bytes");
        Slot* e = entries();
        uint32_t k = 0;
        remap[0] = 0;
        for (uint32_t j = 0; j < used_; ++j) {
            if (!e[j].is_full()) {
                remap[j + 1] = 0;
                continue;
            }
            if (k != j) std::memcpy(static_cast<void*>(&e[k]), &e[j], sizeof(Slot));
            remap[j + 1] = static_cast<uint8_t>(++k);
        }
        return k;
    }
    // The table of the room as slots of an allocation of its own (the same
    // capacity and counts), or null when the memory is not there.
    Slot* slots_out_of_room() const {
        Slot* fresh = allocate(capacity_);
        if (!fresh) return nullptr;
        for (uint32_t i = 0; i < capacity_; ++i)
            if (const Slot* s = contents(i)) fresh[i] = *s;
        return fresh;
    }
    // Moves the table of the room to an allocation of its own; false, with
    // the table unchanged, when the memory is not there.
    bool move_out_of_room() {
        Slot* fresh = slots_out_of_room();
        if (!fresh) return false;
        std::destroy_n(entries(), used_);
        use_slots(fresh);
        stale();
        return true;
    }

    // Our room stays ours: a table in the other map's room is copied out to
    // an allocation of its own.
    void take(DynamicMap& o) {
        if (o.in_room()) {
            Slot* copy = static_cast<Slot*>(::operator new(size_t{o.capacity_} * sizeof(Slot)));
            for (uint32_t i = 0; i < o.capacity_; ++i) {
                const Slot* s = o.contents(i);
                ::new (&copy[i]) Slot(s ? *s : Slot());
            }
            std::destroy_n(o.entries(), o.used_);
            o.use_slots(copy);
            o.listed_ = 0;
        }
        use_slots(o.slots_);
        o.use_slots(nullptr);
        listed_ = std::exchange(o.listed_, 0);
        capacity_ = std::exchange(o.capacity_, 0);
        used_ = std::exchange(o.used_, 0);
        live_ = std::exchange(o.live_, 0);
        limit_log2_ = o.limit_log2_;
    }

    // The slot of `key`, or, for a key that is not there, the complement of
    // the empty slot its search ended at (-1 in a table without slots).
    int64_t find(const K& key, uint64_t h64) const {
        if (capacity_ == 0) return -1;
        return in_room() ? find_in<true>(key, h64) : find_in<false>(key, h64);
    }
    template <bool IN_ROOM>
    int64_t find_in(const K& key, uint64_t h64) const {
        const uint32_t h = static_cast<uint32_t>(h64);
        const uint64_t want = Slot::word_of(key, h);
        const uint32_t m = capacity_ - 1;
        uint32_t pos = h & m;
        uint32_t step = first_step(m);
        for (;;) {
            const Slot* s;
            if constexpr (IN_ROOM) {
                const uint8_t t = tags()[pos];
                if (t == 0) return ~int64_t{pos};
                s = &entries()[t - 1];
            } else {
                s = &slots_[pos];
            }
            const uint64_t w = s->bits_ & ~Slot::NOT_ENUMERABLE;
            if (w == want) return pos;
            if (w == 0) return ~int64_t{pos};
            // (Another record of the same text is the same key.)
            if (Slot::may_hold_same_text(w, want) && s->key() == key) [[unlikely]]
                return pos;
            pos = (pos + step) & m;
            ++step;
        }
    }

    // The first move of a search, by 8, comes back to the same slot in tables
    // of 4 and 8 slots: there the search goes straight on to the move by 9.
    static uint32_t first_step(uint32_t mask) { return mask < 8 ? 9 : 8; }

    // The table always keeps an empty slot, and the probe sequence reaches
    // every slot within twice the capacity.
    static uint32_t first_empty(const Slot* slots, uint32_t cap, uint32_t h) {
        const uint32_t m = cap - 1;
        uint32_t pos = h & m;
        uint32_t step = first_step(m);
        while (slots[pos].bits_ != 0) {
            pos = (pos + step) & m;
            ++step;
        }
        return pos;
    }

    // `cap` empty slots and their empty list (room for `cap` entries and the
    // end, past the padding to its boundary), or their zeroed bitmap; null
    // when the memory is not there.
    static Slot* allocate(uint32_t cap) {
        static_assert(sizeof(Slot) % alignof(uint64_t) == 0 &&
                      alignof(Slot) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const size_t slot_bytes = size_t{cap} * sizeof(Slot);
        const size_t aux_bytes = cap <= SCAN_MAX ? 0
                                 : cap <= LIST_MAX
                                     ? size_t{cap + 1} * sizeof(Slot*) + LIST_ALIGN - alignof(Slot)
                                     : size_t{cap / 64} * sizeof(uint64_t);
        void* mem = ::operator new(slot_bytes + aux_bytes, std::nothrow);
        if (!mem) return nullptr;
        Slot* slots = static_cast<Slot*>(mem);
        std::uninitialized_default_construct_n(slots, cap);
        if (cap > LIST_MAX)
            std::uninitialized_fill_n(reinterpret_cast<uint64_t*>(slots + cap), cap / 64, uint64_t{0});
        return slots;
    }
    static void release(Slot* slots, uint32_t cap) {
        if (!slots) return;
        std::destroy_n(slots, cap);
        ::operator delete(slots);
    }

    // (`in_room` is kept as a bit of `room_`, so that the test is one load:
    // the memory right after a map without room may be anything, even an
    // allocation.)
    // The slot array becomes the room's table (whose tags are set already,
    // in the word of `slots_`), or `s` (an allocation of the map's own, or
    // none).
    void use_room() { room_ |= IN_ROOM; }
    void use_slots(Slot* s) {
        slots_ = s;
        room_ &= static_cast<uint8_t>(~IN_ROOM);
    }
    void release_own() {
        if (in_room())
            std::destroy_n(entries(), used_);
        else
            release(slots_, capacity_);
    }

    bool allocate_first() {
        if (!within_limit(4)) return false;
        // (A room holds two entries at least; an insertion past its entries
        // moves the table out.)
        if (room() >= 4) {
            empty_room();
            use_room();
        } else {
            Slot* s = allocate(4);
            if (!s) return false;
            use_slots(s);
        }
        stale();
        capacity_ = 4;
        return true;
    }

    bool remake() {
        const uint32_t new_cap = 5ull * live_ + 5 > 4ull * capacity_ ? capacity_ * 2 : capacity_;
        if (new_cap == 0 || !within_limit(new_cap)) return false;
        // (The entries left fit where they were.)
        if (in_room() && new_cap <= room()) return remake_in_room(new_cap);
        Slot* fresh = allocate(new_cap);
        if (!fresh) return false;
        for (uint32_t i = 0; i < capacity_; ++i) {
            if (!full(i)) continue;
            Slot& old = *contents_mut(i);
            const uint32_t pos = first_empty(fresh, new_cap, old.hash_for(new_cap));
            fresh[pos] = std::move(old);
            if (new_cap > LIST_MAX)
                reinterpret_cast<uint64_t*>(fresh + new_cap)[pos / 64] |= uint64_t{1} << (pos % 64);
        }
        release_own();
        use_slots(fresh);
        stale();
        capacity_ = new_cap;
        used_ = live_;
        return true;
    }

    // `remake` for a table that stays in the room: the entries move down
    // over the removed ones, and each full slot's entry, in slot order, takes
    // the first empty slot of its hash's probe sequence among cleared tags.
    bool remake_in_room(uint32_t new_cap) {
        uint8_t remap[ENTRY_LIMIT + 1];
        compact_entries(remap);
        uint8_t* const t = tags();
        uint8_t old[TAG_BYTES];
        std::memcpy(old, t, TAG_BYTES);
        std::memset(t, 0, TAG_BYTES);
        const Slot* e = entries();
        for (uint32_t i = 0; i < capacity_; ++i) {
            const uint8_t k = remap[old[i]];
            if (k == 0) continue;
            t[first_empty_tag(t, new_cap, e[k - 1].low_hash())] = k;
        }
        stale();
        capacity_ = new_cap;
        used_ = live_;
        return true;
    }

    Slot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    uint32_t live_ = 0;
    // Entries in the list: `live_` of them while the list is up to date, else 0
    // (a changed table, an empty one, or one with a bitmap).
    mutable uint16_t listed_ = 0;
    uint8_t limit_log2_ = 31;  // the largest capacity allowed is 2^limit_log2_
    // The room right after the map: the most slots of a table in it (low
    // four bits) and the most entries (the next three; 0 for no room), and
    // IN_ROOM while the table is there.
    uint8_t room_ = 0;
};

}  // namespace vindle::avm2
