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

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "core/avm2/object.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle::avm2 {

inline constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

inline uint64_t fnv_byte(uint64_t h, uint8_t b) { return (h ^ b) * FNV_PRIME; }
inline uint64_t fnv_u64(uint64_t h, uint64_t v) {
    for (int i = 0; i < 8; ++i) h = fnv_byte(h, static_cast<uint8_t>(v >> (8 * i)));
    return h;
}
inline uint64_t fnv_u32(uint64_t h, uint32_t v) {
    for (int i = 0; i < 4; ++i) h = fnv_byte(h, static_cast<uint8_t>(v >> (8 * i)));
    return h;
}
// The string part of a key hash: the unit count, then the units.
uint64_t fnv_string_units(uint64_t h, wstr::WStr s);

enum class DynamicKeyKind : uint8_t { String = 0, Index = 1, Object = 2, WeakObject = 3 };

// The key of a dynamic property: a string, an index (an index-like name), an
// object held strongly, or an object held weakly (weak Dictionary keys).
class DynamicKey {
public:
    DynamicKey() = default;  // the index 0
    static DynamicKey string(common::AvmString s) {
        DynamicKey k(DynamicKeyKind::String);
        k.ptr_ = s.repr().get();
        return k;
    }
    static DynamicKey index(uint32_t i) {
        DynamicKey k(DynamicKeyKind::Index);
        k.index_ = i;
        return k;
    }
    static DynamicKey object(Object o) {
        DynamicKey k(DynamicKeyKind::Object);
        k.ptr_ = o.ptr().get();
        return k;
    }
    static DynamicKey weak_object(Object o) {
        DynamicKey k(DynamicKeyKind::WeakObject);
        k.ptr_ = o.ptr().get();
        return k;
    }

    DynamicKeyKind kind() const { return kind_; }
    common::AvmString as_string() const {
        return common::AvmString(
            gc::Gc<common::AvmStringRepr>::from_raw(static_cast<common::AvmStringRepr*>(ptr_)));
    }
    uint32_t as_index() const { return index_; }
    // The key object; for a weak key read it only while it is known alive
    // (`WeakObject::is_dead` tells).
    Object as_object() const { return Object(gc::Gc<ObjectBase>::from_raw(static_cast<ObjectBase*>(ptr_))); }
    // A weak key's object while it is alive (read without touching a dead one).
    std::optional<Object> upgrade_weak(gc::Mutation& mc) const {
        if (!gc::GcWeak<gc::Object>::from_raw(ptr_).upgrade(mc)) return std::nullopt;
        return as_object();
    }
    bool is_dead_weak(const gc::Mutation& mc) const {
        return gc::GcWeak<gc::Object>::from_raw(ptr_).is_dead(mc);
    }
    // The address object keys hash and compare by.
    const void* address() const { return ptr_; }

    friend bool operator==(const DynamicKey& a, const DynamicKey& b) {
        if (a.kind_ != b.kind_) return false;
        switch (a.kind_) {
            case DynamicKeyKind::String: return a.as_string() == b.as_string();
            case DynamicKeyKind::Index: return a.index_ == b.index_;
            case DynamicKeyKind::Object:
            case DynamicKeyKind::WeakObject: return a.ptr_ == b.ptr_;
        }
        return false;
    }

    // Strings and strong objects are traced strongly; weak keys only weakly.
    void trace(gc::Tracer& t) const {
        switch (kind_) {
            case DynamicKeyKind::Index: break;
            case DynamicKeyKind::String:
            case DynamicKeyKind::Object: t.visit_object(ptr_); break;
            case DynamicKeyKind::WeakObject: t.visit_weak_object(ptr_); break;
        }
    }

private:
    explicit DynamicKey(DynamicKeyKind k) : kind_(k) {}
    DynamicKeyKind kind_ = DynamicKeyKind::Index;
    uint32_t index_ = 0;
    gc::Object* ptr_ = nullptr;  // the string's or the object's record
};

inline uint64_t slot_hash(const DynamicKey& k) {
    if (k.kind() == DynamicKeyKind::Index) return k.as_index();
    uint64_t h = fnv_u64(FNV_OFFSET_BASIS, static_cast<uint64_t>(k.kind()));
    if (k.kind() == DynamicKeyKind::String) return fnv_string_units(h, k.as_string().as_wstr());
    return fnv_u64(h, reinterpret_cast<uintptr_t>(k.address()));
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
    // The contents of a slot; its state is kept apart, in one byte per slot,
    // so that probing and enumeration scan a compact array.
    struct Slot {
        bool enumerable = false;
        uint32_t hash = 0;
        K key{};
        V value{};
    };

    DynamicMap() = default;
    DynamicMap(const DynamicMap&) = delete;
    DynamicMap& operator=(const DynamicMap&) = delete;
    DynamicMap(DynamicMap&& o) noexcept { *this = std::move(o); }
    DynamicMap& operator=(DynamicMap&& o) noexcept {
        slots_ = std::move(o.slots_);
        states_ = std::move(o.states_);
        capacity_ = std::exchange(o.capacity_, 0);
        used_ = std::exchange(o.used_, 0);
        live_ = std::exchange(o.live_, 0);
        limit_ = o.limit_;
        return *this;
    }

    uint32_t capacity() const { return capacity_; }
    uint32_t used_count() const { return used_; }
    uint32_t len() const { return live_; }
    bool is_empty() const { return live_ == 0; }

    // Slot `i` when it holds an entry, else null (enumeration and tracing).
    const Slot* entry_at(uint32_t i) const { return i < capacity_ && full(i) ? &slots_[i] : nullptr; }
    Slot* entry_at_mut(uint32_t i) { return i < capacity_ && full(i) ? &slots_[i] : nullptr; }
    SlotState state_at(uint32_t i) const { return static_cast<SlotState>(states_[i]); }
    // The first slot at or after `i` that holds an entry, or the capacity.
    uint32_t next_entry(uint32_t i) const {
        // Eight states a word: the Full state (2) is bit 1 of its byte; the
        // state array is padded with empty slots to whole words.
        while (i < capacity_) {
            const uint32_t base = i & ~7u;
            uint64_t w;
            std::memcpy(&w, &states_[base], 8);
            w = (w & FULL_BITS) >> ((i - base) * 8);
            if (w) return i + static_cast<uint32_t>(std::countr_zero(w)) / 8;
            i = base + 8;
        }
        return capacity_;
    }

    const Slot* get(const K& key) const {
        int64_t i = find(key, slot_hash(key));
        return i < 0 ? nullptr : &slots_[i];
    }
    Slot* get_mut(const K& key) {
        int64_t i = find(key, slot_hash(key));
        return i < 0 ? nullptr : &slots_[i];
    }
    bool contains_key(const K& key) const { return find(key, slot_hash(key)) >= 0; }

    // False, with the map unchanged, when the slot array could not grow.
    [[nodiscard]] bool insert(const K& key, V value) {
        const uint64_t h64 = slot_hash(key);
        const uint32_t h = static_cast<uint32_t>(h64);
        if (capacity_ == 0) {
            if (!allocate(4)) return false;
        } else {
            int64_t found = find(key, h64);
            if (found >= 0) {
                slots_[found].value = std::move(value);
                return true;
            }
        }
        const uint32_t u = used_;
        const uint32_t pos = first_empty(h);
        Slot& s = slots_[pos];
        states_[pos] = static_cast<uint8_t>(SlotState::Full);
        s.enumerable = true;
        s.hash = h;
        s.key = key;
        s.value = std::move(value);
        ++used_;
        ++live_;
        if (5ull * u + 10 > 4ull * capacity_ && !remake()) {
            s = Slot();
            states_[pos] = static_cast<uint8_t>(SlotState::Empty);
            --used_;
            --live_;
            return false;
        }
        return true;
    }

    // The removed value and flag.
    std::optional<std::pair<V, bool>> remove(const K& key) {
        int64_t i = find(key, slot_hash(key));
        if (i < 0) return std::nullopt;
        Slot& s = slots_[i];
        std::pair<V, bool> out(std::move(s.value), s.enumerable);
        s = Slot();
        states_[i] = static_cast<uint8_t>(SlotState::Removed);
        --live_;
        return out;
    }

    // Lowers the most slots the table may take (tests of the out-of-memory path).
    void set_capacity_limit(uint32_t limit) { limit_ = limit; }

    // Every entry in slot order.
    template <class F>
    void for_each(F&& f) const {
        for (uint32_t base = 0; base < capacity_; base += 8) {
            uint64_t w;
            std::memcpy(&w, &states_[base], 8);
            for (w &= FULL_BITS; w; w &= w - 1)
                f(slots_[base + static_cast<uint32_t>(std::countr_zero(w)) / 8]);
        }
    }

private:
    static constexpr uint64_t FULL_BITS = 0x0202020202020202ull;
    static_assert(static_cast<uint8_t>(SlotState::Full) == 2);
    static size_t state_bytes(uint32_t cap) { return cap < 8 ? 8 : cap; }
    uint32_t mask() const { return capacity_ - 1; }
    bool full(uint32_t i) const { return states_[i] == static_cast<uint8_t>(SlotState::Full); }

    int64_t find(const K& key, uint64_t h64) const {
        if (capacity_ == 0) return -1;
        const uint32_t h = static_cast<uint32_t>(h64);
        uint32_t pos = h & mask();
        uint32_t step = 8;
        for (;;) {
            const uint8_t st = states_[pos];
            if (st == static_cast<uint8_t>(SlotState::Empty)) return -1;
            if (st == static_cast<uint8_t>(SlotState::Full) && slots_[pos].hash == h &&
                slots_[pos].key == key)
                return pos;
            pos = (pos + step) & mask();
            ++step;
        }
    }

    // The table always keeps an empty slot, and the probe sequence reaches
    // every slot within twice the capacity.
    uint32_t first_empty(uint32_t h) const {
        uint32_t pos = h & mask();
        uint32_t step = 8;
        while (states_[pos] != static_cast<uint8_t>(SlotState::Empty)) {
            pos = (pos + step) & mask();
            ++step;
        }
        return pos;
    }

    bool allocate(uint32_t cap) {
        if (cap > limit_) return false;
        std::unique_ptr<Slot[]> s(new (std::nothrow) Slot[cap]);
        std::unique_ptr<uint8_t[]> st(new (std::nothrow) uint8_t[state_bytes(cap)]());
        if (!s || !st) return false;
        slots_ = std::move(s);
        states_ = std::move(st);
        capacity_ = cap;
        return true;
    }

    bool remake() {
        const uint32_t new_cap = 5ull * live_ + 5 > 4ull * capacity_ ? capacity_ * 2 : capacity_;
        if (new_cap == 0 || new_cap > limit_) return false;
        std::unique_ptr<Slot[]> fresh(new (std::nothrow) Slot[new_cap]);
        std::unique_ptr<uint8_t[]> fresh_states(new (std::nothrow) uint8_t[state_bytes(new_cap)]());
        if (!fresh || !fresh_states) return false;
        std::unique_ptr<Slot[]> old = std::move(slots_);
        std::unique_ptr<uint8_t[]> old_states = std::move(states_);
        const uint32_t old_cap = capacity_;
        slots_ = std::move(fresh);
        states_ = std::move(fresh_states);
        capacity_ = new_cap;
        for (uint32_t i = 0; i < old_cap; ++i) {
            if (old_states[i] != static_cast<uint8_t>(SlotState::Full)) continue;
            const uint32_t pos = first_empty(old[i].hash);
            states_[pos] = static_cast<uint8_t>(SlotState::Full);
            slots_[pos] = std::move(old[i]);
        }
        used_ = live_;
        return true;
    }

    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<uint8_t[]> states_;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    uint32_t live_ = 0;
    uint32_t limit_ = MAX_CAPACITY;
};

}  // namespace vindle::avm2
