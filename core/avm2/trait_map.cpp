/*
 * Builds and searches the two-layer tables that map a local name and a namespace to a property.
 * Building goes through own_bucket, which gives a name a private bucket, and finish then drops
 * what merely repeats the shared base and may move the private names into a new base. Lookups try
 * the private table first and the base second, and a private bucket hides the base's bucket of
 * that name entirely. An index over each table stores entry numbers plus one, so it must be
 * rebuilt whenever entries are removed or renumbered.
 */
#include "core/avm2/trait_map.hpp"

#include "base/fatal.hpp"

namespace vindle::avm2 {

uint64_t name_hash(wstr::WStr name) { return wstr::str_hash_fnv(name); }

void Bucket::fatal_out_of_memory() { fatal("out of memory for a trait name's namespaces"); }

void NameTable::reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > index_cap_) reindex(n);
}

// The entries keep their order, so the source's index stays valid and is copied when it has room.
// With 5 names in 16 places, room for 3 more needs 16 and copies; room for 4 more needs 18 and
// rebuilds at 32.
void NameTable::assign_with_room(const NameTable& from, size_t n) {
    entries_.clear();
    entries_.reserve(from.entries_.size() + n);
    entries_.insert(entries_.end(), from.entries_.begin(), from.entries_.end());
    if (from.index_cap_ >= (entries_.size() + n) * 2) {
        index_cap_ = from.index_cap_;
        if (index_cap_ <= INLINE_INDEX) {
            small_index_ = from.small_index_;
            big_index_.clear();
        } else {
            big_index_ = from.big_index_;
        }
    } else {
        reindex(entries_.size() + n);
    }
}

// The returned reference lasts only until the entries next move, as a later insertion may cause.
Bucket& NameTable::insert_new(const NameKey& key, Bucket bucket) {
    entries_.emplace_back(key, std::move(bucket));
    if (entries_.size() * 2 > index_cap_) {
        reindex();
    } else {
        uint32_t* index = index_data();
        const size_t mask = index_cap_ - 1;
        size_t i = static_cast<size_t>(key.hash) & mask;
        while (index[i] != 0) i = (i + 1) & mask;
        index[i] = static_cast<uint32_t>(entries_.size());
    }
    return entries_.back().second;
}

void NameTable::reindex(size_t room) {
    const size_t n = std::max(room, entries_.size());
    // Keeping at least half the places empty guarantees that a probe meets a 0 and ends: 5 names
    // need 10 places and get 16.
    size_t cap = 4;
    while (cap < n * 2) cap *= 2;
    if (n == 0) cap = 0;
    index_cap_ = cap;
    if (cap <= INLINE_INDEX) {
        big_index_.clear();
        std::fill_n(small_index_.begin(), cap, 0u);
    } else {
        big_index_.assign(cap, 0);
    }
    if (cap == 0) return;
    uint32_t* index = index_data();
    const size_t mask = cap - 1;
    for (size_t n = 0; n < entries_.size(); ++n) {
        size_t i = static_cast<size_t>(entries_[n].first.hash) & mask;
        while (index[i] != 0) i = (i + 1) & mask;
        index[i] = static_cast<uint32_t>(n + 1);
    }
}

void TraitTable::trace(gc::Tracer& t) const {
    for (const auto& [name, bucket] : map) {
        t.visit(name.repr());
        for (const auto& e : bucket) e.ns.trace(t);
    }
}

void TraitMap::trace(gc::Tracer& t) const {
    for (const auto& [name, bucket] : own_) {
        t.visit(name.repr());
        for (const auto& e : bucket) e.ns.trace(t);
    }
    t.visit(base_);
}

const Bucket* TraitMap::bucket_of(const NameKey& name) const { return find_bucket(name); }

const Property* TraitMap::get_for_multiname(const Multiname& name) const {
    if (name.has_lazy_component())
        fatal("Lookup on lazy Multiname should never happen (" + name.debug_string() + ")");
    if (name.is_any_name()) return nullptr;
    const Bucket* b = find_bucket(NameKey(name.local_name(), name.local_name_hash()));
    if (!b) return nullptr;
    const NamespaceSet& set = name.namespace_set();
    const size_t entries = b->size();
    if (!set.is_multiple()) {
        // One namespace asked for (every QName): no set to walk.
        const Namespace asked = set.at(0);
        for (size_t k = 0; k < entries; ++k) {
            const BucketEntry& e = (*b)[k];
            if (e.ns.matches(asked)) return &e.prop;
        }
        return nullptr;
    }
    const size_t n = set.len();
    // The bucket's order decides, not the set's: the most recently inserted entry that matches any
    // namespace wins.
    for (size_t k = 0; k < entries; ++k) {
        const BucketEntry& e = (*b)[k];
        for (size_t i = 0; i < n; ++i)
            if (e.ns.matches(set.at(i))) return &e.prop;
    }
    return nullptr;
}

const Property* TraitMap::get(const NameKey& name, Namespace ns) const {
    const Bucket* b = find_bucket(name);
    if (!b) return nullptr;
    for (const auto& e : *b)
        if (e.ns.matches(ns)) return &e.prop;
    return nullptr;
}

// A new private bucket starts as a copy of the inherited one, since otherwise it would hide the
// base's other namespaces for this name.
Bucket& TraitMap::own_bucket(const NameKey& key) {
    if (Bucket* b = own_.find_mut(key)) return *b;
    Bucket b;
    if (base_)
        if (const Bucket* inherited = base_->map.find(key)) b = *inherited;
    filter_ |= filter_bit(key.hash);
    return own_.insert_new(key, std::move(b));
}

// A replaced entry moves to the front, so the new property wins over older entries that match the
// same lookup.
std::optional<Property> TraitMap::insert(const NameKey& name, Namespace ns, Property prop) {
    Bucket& b = own_bucket(name);
    std::optional<Property> old;
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i].ns.matches(ns)) {
            old = b[i].prop;
            b.erase_at(i);
            break;
        }
    }
    b.push_front(BucketEntry{ns, prop});
    return old;
}

void TraitMap::replace(const NameKey& name, Namespace ns, Property prop) {
    Bucket& b = own_bucket(name);
    for (auto& e : b) {
        if (e.ns.matches(ns)) {
            e.prop = prop;
            return;
        }
    }
    fatal("replaced trait should exist");
}

namespace {

// Order counts as a difference, because lookups take the first match.
bool same_bucket(const Bucket& a, const Bucket& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].ns == b[i].ns) || !(a[i].prop == b[i].prop)) return false;
    return true;
}

}  // namespace

void TraitMap::finish(gc::Mutation& mc) {
    if (base_) {
        const NameTable& base = base_->map;
        own_.erase_if([&](const NameTable::Entry& e) {
            const Bucket* inherited = base.find(e.first);
            return inherited != nullptr && same_bucket(e.second, *inherited);
        });
        // Names can share a filter bit, so bits are recomputed from the names left.
        filter_ = 0;
        for (const auto& [key, bucket] : own_) filter_ |= filter_bit(key.hash);
        // With 9 private names, a base of 35 is merged, while one of 36 stays shared. The old base
        // is left untouched for other maps that hold it.
        if (own_.size() >= SHARE_THRESHOLD && base_->map.size() < SHARE_FACTOR * own_.size()) {
            NameTable merged;
            merged.assign_with_room(base_->map, own_.size());
            for (auto& [name, bucket] : own_) merged[name] = std::move(bucket);
            base_ = mc.alloc<TraitTable>(std::move(merged));
            own_.clear();
            filter_ = 0;
        }
    } else if (own_.size() >= SHARE_THRESHOLD) {
        base_ = mc.alloc<TraitTable>(std::move(own_));
        // Moving leaves the old index capacity behind with no entries, so a fresh table is needed
        // before the next lookup.
        own_ = NameTable();
        filter_ = 0;
    }
}

}  // namespace vindle::avm2
