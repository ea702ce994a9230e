#pragma once
// `PropertyMap<V>`: the insertion-ordered map of an object's properties (and
// watchers). Names carry their `name_hash`, computed over lower-cased units, so a
// case-sensitive and a case-insensitive lookup search the same probe chain; the
// mode is chosen per lookup. Entries sit in one vector in insertion order with an
// open-addressing index beside it (none for small maps, which are scanned).
//
// Lookup caches know a map by its stamp: a number no other state of a map ever
// had, given out on demand and dropped by every change a cached lookup could see
// (a name added or removed, an entry changed other than by a plain value write).
// Maps made alike (the objects of one literal) may share one stamp: a cached
// answer then names where the value sits, which is the same in each. A map marked as a prototype also moves
// the process-wide prototype epoch when it changes, which drops every cached answer found through a
// prototype.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

using common::AvmString;

// FNV-1a over the lower-cased code units (16 bits each), folded to 32 bits (what
// an entry keeps of it).
uint32_t name_hash(wstr::WStr s);

// A name with its hash, made once per lookup.
struct PropertyName {
    AvmString name;
    uint64_t hash = 0;
    PropertyName() = default;
    explicit PropertyName(AvmString n) : name(n), hash(name_hash(n.as_wstr())) {}
    PropertyName(AvmString n, uint64_t h) : name(n), hash(h) {}
};

// Whether two names are equal in a lookup mode. Case-insensitive compares the
// pointers first, then the units mapped to lower case.
bool names_equal(AvmString a, AvmString b, bool case_sensitive);

// Process-wide: set for good once a property (or watcher) named "__resolve" in any
// case exists; until then the scope chain skips its __resolve step.
bool resolve_named();
// Called for every name that enters a map (checks 9-unit names).
void note_resolve(wstr::WStr name);
// The same, with the length test that rejects almost every name kept inline.
inline void note_resolve_of(AvmString name) {
    const wstr::WStr w = name.as_wstr();
    if (w.len() == 9) note_resolve(w);
}

// The prototype epoch, and moving it on (from any map marked as a prototype).
uint64_t prototype_epoch();
void next_prototype_epoch();
// A stamp never given out before (never 0).
uint64_t fresh_map_stamp();

template <class V>
class PropertyMap {
public:
    // The hash sits after the value, in what would be its padding (a value of a
    // class type whose size the padding rounds up): an entry of a property takes
    // 48 bytes, not 56.
    struct Entry {
        AvmString name;
        [[no_unique_address]] V value;
        uint32_t hash;
    };

    PropertyMap() = default;
    // A copy is another map, with stamps of its own (and storage of its own).
    PropertyMap(const PropertyMap& o) {
        copy_entries(o);
        rebuild_index();
    }
    PropertyMap& operator=(const PropertyMap& o) {
        if (this == &o) return *this;
        clear_entries();
        copy_entries(o);
        rebuild_index();
        changed();
        return *this;
    }
    ~PropertyMap() {
        clear_entries();
        drop_index();
    }

    // Gives an empty map that has no storage yet `capacity` entries of room at
    // `storage`, which outlives the map (the trailing storage of the object that
    // holds it). The map grows onto the heap past it.
    void lend(void* storage, size_t capacity) {
        if (data_ || capacity == 0) return;
        data_ = static_cast<Entry*>(storage);
        capacity_ = static_cast<uint32_t>(std::min(capacity, MAX_CAPACITY));
        lent_ = true;
    }

    size_t size() const { return size_; }
    // Room for `n` entries in all, for a caller that knows how many it adds.
    void reserve(size_t n) {
        if (n > capacity_) move_to(n);
    }
    bool empty() const { return size_ == 0; }
    std::span<const Entry> entries() const { return {data_, size_}; }
    // For changing values in place; names and the order stay.
    std::span<Entry> entries_mut() {
        changed();
        return {data_, size_};
    }

    // The stamp of the map as it is now, given out on first request after a change.
    uint64_t stamp() {
        if (stamp_ == 0) stamp_ = fresh_map_stamp();
        return stamp_;
    }
    // The stamp when one is out, else 0 (never equal to a cached one).
    uint64_t current_stamp() const { return stamp_; }
    // Takes the stamp of another map whose entries are these in all but their
    // plain values (the same names by identity, in the same order, with the same
    // attributes, no getter or setter, the same prototype link), so that what a
    // cache learnt of one holds for the other. A map that changes drops it.
    void share_stamp(uint64_t stamp) { stamp_ = stamp; }
    // From now on a change of this map also moves the prototype epoch.
    void mark_prototype() { prototype_ = true; }
    bool is_prototype() const { return prototype_; }
    // Drops the stamp: cached lookups of this map no longer hold.
    void changed() {
        stamp_ = 0;
        if (prototype_) next_prototype_epoch();
    }

    // The value of entry `i`, for a write of what cached lookups read afresh (as
    // `get_for_value_write`).
    V& value_at_for_value_write(size_t i) { return data_[i].value; }

    // Index of the entry of `name` in the mode, or none.
    std::optional<size_t> find(const PropertyName& n, bool case_sensitive) const {
        if (index_ == nullptr) {
            // Small maps are scanned, the names compared on a hash match.
            for (size_t i = 0; i < size_; ++i)
                if (data_[i].hash == n.hash && names_equal(data_[i].name, n.name, case_sensitive)) return i;
            return std::nullopt;
        }
        const size_t mask = index_[0] - 1;
        for (size_t slot = mix(n.hash) & mask;; slot = (slot + 1) & mask) {
            uint32_t idx = index_[1 + slot];
            if (idx == EMPTY) return std::nullopt;
            const Entry& e = data_[idx];
            if (e.hash == n.hash && names_equal(e.name, n.name, case_sensitive)) return idx;
        }
    }
    // For any change of the entry found.
    V* get_mut(const PropertyName& n, bool case_sensitive) {
        auto i = find(n, case_sensitive);
        if (!i) return nullptr;
        changed();
        return &data_[*i].value;
    }
    // For a caller that changes only what cached lookups read afresh each time (a
    // stored value that is not the prototype link): the stamp stays.
    V* get_for_value_write(const PropertyName& n, bool case_sensitive) {
        auto i = find(n, case_sensitive);
        return i ? &data_[*i].value : nullptr;
    }
    const V* get(const PropertyName& n, bool case_sensitive) const {
        auto i = find(n, case_sensitive);
        return i ? &data_[*i].value : nullptr;
    }
    // The one way a name enters the map: an entry equal in the case-sensitive sense
    // gets the new value in place; otherwise the entry is appended.
    V& insert(const PropertyName& n, V value) {
        note_resolve_of(n.name);
        changed();
        if (auto i = find(n, true)) {
            data_[*i].value = std::move(value);
            return data_[*i].value;
        }
        return push(n, std::move(value));
    }
    // `insert` for a caller that knows no entry has the name in the case-sensitive
    // sense (a map being filled with names it made distinct): appended without
    // the search.
    V& append_distinct(const PropertyName& n, V value) {
        note_resolve_of(n.name);
        changed();
        return push(n, std::move(value));
    }
    // `append_distinct` of a name the caller knows is not "__resolve" in any case
    // (one of the runtime's own names, an array index): no resolve check.
    V& append_distinct_plain(const PropertyName& n, V value) {
        changed();
        return push(n, std::move(value));
    }
    // `append_distinct_plain` of `n` entries at once, entry `i` made by `make(i)`
    // (a literal filling a map of its own): one stamp drop and one test of the
    // room for them all.
    template <class Make>
    void append_distinct_plain_n(size_t n, Make&& make) {
        changed();
        if (size_t{size_} + n > capacity_) [[unlikely]]
            move_to(size_t{size_} + n);
        for (size_t i = 0; i < n; ++i) {
            ::new (static_cast<void*>(data_ + size_)) Entry(make(i));
            ++size_;
            if (size_ >= INDEX_FROM) [[unlikely]]
                index_add(size_ - 1);
        }
    }
    // Removes the entry found in the mode, keeping the others' order.
    std::optional<V> remove(const PropertyName& n, bool case_sensitive) {
        auto i = find(n, case_sensitive);
        if (!i) return std::nullopt;
        changed();
        V v = std::move(data_[*i].value);
        std::move(data_ + *i + 1, data_ + size_, data_ + *i);
        std::destroy_at(data_ + --size_);
        rebuild_index();
        return v;
    }

private:
    static constexpr uint32_t EMPTY = 0xFFFFFFFF;
    // The capacity field's width (two bits of its word are the flags).
    static constexpr size_t MAX_CAPACITY = (size_t{1} << 30) - 1;
    static constexpr size_t INDEX_FROM = 8;  // smaller maps are scanned
    static size_t mix(uint64_t h) {
        // A multiply and shifts spread every bit of the name's hash over the low
        // bits the slot is taken from (the names' FNV-1a hashes vary little there).
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
    V& push(const PropertyName& n, V&& value) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        Entry* e = ::new (static_cast<void*>(data_ + size_))
            Entry{n.name, std::move(value), static_cast<uint32_t>(n.hash)};
        ++size_;
        if (size_ >= INDEX_FROM) [[unlikely]]
            index_add(size_ - 1);
        return e->value;
    }
    [[gnu::noinline]] void grow() { move_to(capacity_ == 0 ? 4 : size_t{capacity_} * 2); }
    // Moves the entries into heap storage of room `n` (at least the size).
    void move_to(size_t n) {
        if (n > MAX_CAPACITY) vindle::fatal("property map too large");
        Entry* fresh = std::allocator<Entry>().allocate(n);
        std::uninitialized_move(data_, data_ + size_, fresh);
        std::destroy(data_, data_ + size_);
        release();
        data_ = fresh;
        capacity_ = static_cast<uint32_t>(n);
    }
    void release() {
        if (data_ && !lent_) std::allocator<Entry>().deallocate(data_, capacity_);
        lent_ = false;
        data_ = nullptr;
        capacity_ = 0;
    }
    void clear_entries() {
        std::destroy(data_, data_ + size_);
        size_ = 0;
        release();
    }
    void copy_entries(const PropertyMap& o) {
        if (o.size_ == 0) return;
        data_ = std::allocator<Entry>().allocate(o.size_);
        capacity_ = o.size_;
        std::uninitialized_copy(o.data_, o.data_ + o.size_, data_);
        size_ = o.size_;
    }
    [[gnu::noinline]] void index_add(size_t idx) {
        if (index_ == nullptr || size_t{size_} * 4 > size_t{index_[0]} * 3) {
            rebuild_index();
            return;
        }
        place(idx);
    }
    void place(size_t idx) {
        const size_t mask = index_[0] - 1;
        size_t slot = mix(data_[idx].hash) & mask;
        while (index_[1 + slot] != EMPTY) slot = (slot + 1) & mask;
        index_[1 + slot] = static_cast<uint32_t>(idx);
    }
    void drop_index() {
        if (index_ != nullptr) std::allocator<uint32_t>().deallocate(index_, size_t{index_[0]} + 1);
        index_ = nullptr;
    }
    void rebuild_index() {
        drop_index();
        if (size_ < INDEX_FROM) return;
        size_t cap = 16;
        while (cap * 3 < size_t{size_} * 4 + 4) cap *= 2;
        const size_t slots = cap * 2;
        index_ = std::allocator<uint32_t>().allocate(slots + 1);
        index_[0] = static_cast<uint32_t>(slots);
        std::uninitialized_fill_n(index_ + 1, slots, EMPTY);
        for (size_t i = 0; i < size_; ++i) place(i);
    }

    // The entries in insertion order: `size_` of room `capacity_`, on the heap or
    // in lent storage (`lent_`). The map is 32 bytes: it sits in every object.
    Entry* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ : 30 = 0;
    uint32_t lent_ : 1 = false;
    uint32_t prototype_ : 1 = false;
    // The open-addressing index of a map of INDEX_FROM entries or more: its slot
    // count (a power of two), then the slots (EMPTY or an entry's index).
    uint32_t* index_ = nullptr;
    uint64_t stamp_ = 0;
};

}  // namespace vindle::avm1
