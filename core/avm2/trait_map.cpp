#include "core/avm2/trait_map.hpp"

#include "base/fatal.hpp"

namespace vindle::avm2 {

uint64_t name_hash(wstr::WStr name) { return wstr::str_hash_fnv(name); }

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

const Bucket* TraitMap::find_bucket(const NameKey& key) const {
    if (filter_ & filter_bit(key.hash)) {
        auto it = own_.find(key);
        if (it != own_.end()) return &it->second;
    }
    if (base_) {
        auto it = base_->map.find(key);
        if (it != base_->map.end()) return &it->second;
    }
    return nullptr;
}

const Bucket* TraitMap::bucket_of(common::AvmString name) const { return find_bucket(NameKey(name)); }

const Property* TraitMap::get_for_multiname(const Multiname& name) const {
    if (name.has_lazy_component())
        fatal("Lookup on lazy Multiname should never happen (" + name.debug_string() + ")");
    if (name.is_any_name()) return nullptr;
    const Bucket* b = find_bucket(NameKey(name.local_name()));
    if (!b) return nullptr;
    const NamespaceSet& set = name.namespace_set();
    const size_t n = set.len();
    const size_t entries = b->size();
    for (size_t k = 0; k < entries; ++k) {
        const BucketEntry& e = (*b)[k];
        for (size_t i = 0; i < n; ++i)
            if (e.ns.matches(set.at(i))) return &e.prop;
    }
    return nullptr;
}

const Property* TraitMap::get(common::AvmString name, Namespace ns) const {
    const Bucket* b = bucket_of(name);
    if (!b) return nullptr;
    for (const auto& e : *b)
        if (e.ns.matches(ns)) return &e.prop;
    return nullptr;
}

Bucket& TraitMap::own_bucket(common::AvmString name) {
    NameKey key(name);
    auto it = own_.find(key);
    if (it != own_.end()) return it->second;
    Bucket b;
    if (base_) {
        auto bit = base_->map.find(key);
        if (bit != base_->map.end()) b = bit->second;
    }
    filter_ |= filter_bit(key.hash);
    return own_.emplace(key, std::move(b)).first->second;
}

std::optional<Property> TraitMap::insert(common::AvmString name, Namespace ns, Property prop) {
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

void TraitMap::replace(common::AvmString name, Namespace ns, Property prop) {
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

bool same_bucket(const Bucket& a, const Bucket& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].ns == b[i].ns) || !(a[i].prop == b[i].prop)) return false;
    return true;
}

}  // namespace

void TraitMap::finish(gc::Mutation& mc) {
    if (base_) {
        for (auto it = own_.begin(); it != own_.end();) {
            auto bit = base_->map.find(it->first);
            if (bit != base_->map.end() && same_bucket(it->second, bit->second))
                it = own_.erase(it);
            else
                ++it;
        }
        filter_ = 0;
        for (const auto& [key, bucket] : own_) filter_ |= filter_bit(key.hash);
        if (own_.size() >= SHARE_THRESHOLD && base_->map.size() < SHARE_FACTOR * own_.size()) {
            NameMap merged = base_->map;
            for (auto& [name, bucket] : own_) merged[name] = std::move(bucket);
            base_ = mc.alloc<TraitTable>(std::move(merged));
            own_.clear();
            filter_ = 0;
        }
    } else if (own_.size() >= SHARE_THRESHOLD) {
        base_ = mc.alloc<TraitTable>(std::move(own_));
        own_ = NameMap();
        filter_ = 0;
    }
    own_.rehash(0);
}

}  // namespace vindle::avm2
