#pragma once
// `TraitMap`: for a local name and a namespace, which fixed property the
// instances of a class have. Each map is a small private table (`own`, with a
// 64-bit filter of its names' hash bits) over an optional shared base `Table`
// common to many vtables, so a lookup takes at most two probes whatever the
// depth of the hierarchy.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/avm2/multiname.hpp"
#include "core/avm2/property.hpp"

namespace vindle::avm2 {

// The script-name hash (FNV-1a over the length and the units).
uint64_t name_hash(wstr::WStr name);

struct BucketEntry {
    Namespace ns;
    Property prop;
};

// The entries of one local name, most recently inserted first. The first entry
// is kept inline: most names have one namespace. The others, when there are
// any, live in an array of their own, so that a table entry stays small.
class Bucket {
public:
    template <class B, class E>
    class Iter {
    public:
        Iter(B* b, size_t i) : b_(b), i_(i) {}
        E& operator*() const { return (*b_)[i_]; }
        E* operator->() const { return &(*b_)[i_]; }
        Iter& operator++() {
            ++i_;
            return *this;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }

    private:
        B* b_;
        size_t i_;
    };

    Bucket() = default;
    Bucket(const Bucket& other)
        : first_(other.first_), rest_(copy_rest(other)), has_first_(other.has_first_) {}
    Bucket& operator=(const Bucket& other) {
        if (this != &other) {
            first_ = other.first_;
            rest_ = copy_rest(other);
            has_first_ = other.has_first_;
        }
        return *this;
    }
    Bucket(Bucket&& other) noexcept
        : first_(other.first_), rest_(std::move(other.rest_)), has_first_(other.has_first_) {
        other.has_first_ = false;
    }
    Bucket& operator=(Bucket&& other) noexcept {
        if (this == &other) return *this;
        first_ = other.first_;
        rest_ = std::move(other.rest_);
        has_first_ = other.has_first_;
        other.has_first_ = false;
        return *this;
    }

    size_t size() const { return has_first_ ? 1 + rest_size() : 0; }
    bool empty() const { return !has_first_; }
    BucketEntry& operator[](size_t i) { return i == 0 ? first_ : (*rest_)[i - 1]; }
    const BucketEntry& operator[](size_t i) const { return i == 0 ? first_ : (*rest_)[i - 1]; }
    Iter<Bucket, BucketEntry> begin() { return {this, 0}; }
    Iter<Bucket, BucketEntry> end() { return {this, size()}; }
    Iter<const Bucket, const BucketEntry> begin() const { return {this, 0}; }
    Iter<const Bucket, const BucketEntry> end() const { return {this, size()}; }

    void push_front(BucketEntry e) {
        if (has_first_) {
            if (!rest_) rest_ = std::make_unique<std::vector<BucketEntry>>();
            rest_->insert(rest_->begin(), first_);
        }
        first_ = e;
        has_first_ = true;
    }
    void erase_at(size_t i) {
        if (i > 0) {
            rest_->erase(rest_->begin() + static_cast<std::ptrdiff_t>(i - 1));
        } else if (rest_size() == 0) {
            has_first_ = false;
            first_ = BucketEntry{Namespace(), Property::slot(0)};
        } else {
            first_ = rest_->front();
            rest_->erase(rest_->begin());
        }
    }
    void clear() {
        rest_.reset();
        has_first_ = false;
        first_ = BucketEntry{Namespace(), Property::slot(0)};
    }

private:
    size_t rest_size() const { return rest_ ? rest_->size() : 0; }
    static std::unique_ptr<std::vector<BucketEntry>> copy_rest(const Bucket& b) {
        if (b.rest_size() == 0) return nullptr;
        return std::make_unique<std::vector<BucketEntry>>(*b.rest_);
    }

    BucketEntry first_{Namespace(), Property::slot(0)};
    std::unique_ptr<std::vector<BucketEntry>> rest_;  // the entries after the first; none when null
    bool has_first_ = false;
};

// A local name with its hash, computed once: a lookup probes the private table
// and the shared base with the same key.
struct NameKey {
    NameKey(common::AvmString n) : name(n), hash(name_hash(n.as_wstr())) {}  // NOLINT: implicit on purpose
    NameKey(common::AvmString n, uint64_t h) : name(n), hash(h) {}
    operator common::AvmString() const { return name; }  // NOLINT
    gc::Gc<common::AvmStringRepr> repr() const { return name.repr(); }
    std::string to_utf8() const { return name.to_utf8(); }
    friend bool operator==(const NameKey& a, const NameKey& b) {
        return a.hash == b.hash && (a.name.ptr_eq(b.name) || a.name == b.name);
    }
    common::AvmString name;
    uint64_t hash;
};

struct NameHash {
    size_t operator()(const NameKey& k) const { return static_cast<size_t>(k.hash); }
};

using NameMap = std::unordered_map<NameKey, Bucket, NameHash>;

// The table of a trait map: the entries in insertion order, found through an
// open-addressing index (a power of two of entry numbers, probed one by one
// from the hash, at most half full). A probe reads one index and, on a hash
// match, one entry: cheaper than a node-based map's chain. The index of a
// small table (most of them) is kept inside the table: no allocation of its
// own, and no pointer to follow on a probe.
class NameTable {
public:
    using Entry = std::pair<NameKey, Bucket>;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    const Bucket* find(const NameKey& key) const {
        if (index_cap_ == 0) return nullptr;
        const uint32_t* index = index_data();
        const size_t mask = index_cap_ - 1;
        for (size_t i = static_cast<size_t>(key.hash) & mask;; i = (i + 1) & mask) {
            const uint32_t at = index[i];
            if (at == 0) return nullptr;
            const Entry& e = entries_[at - 1];
            if (e.first == key) return &e.second;
        }
    }
    Bucket* find_mut(const NameKey& key) { return const_cast<Bucket*>(std::as_const(*this).find(key)); }
    bool contains(const NameKey& key) const { return find(key) != nullptr; }
    // The bucket of `key`, made empty when the table has none.
    Bucket& operator[](const NameKey& key) {
        if (Bucket* b = find_mut(key)) return *b;
        return insert_new(key, Bucket());
    }
    // Adds `key`, which the table does not hold.
    Bucket& insert_new(const NameKey& key, Bucket bucket);
    // Room for `n` entries in all, so that adding up to that many moves nothing.
    void reserve(size_t n);
    // Becomes a copy of `from` with room for `n` more entries.
    void assign_with_room(const NameTable& from, size_t n);
    // Drops every entry `pred(entry)` accepts; the others keep their order.
    template <class Pred>
    void erase_if(Pred&& pred) {
        if (std::erase_if(entries_, pred) != 0) reindex();
    }
    void clear() {
        entries_.clear();
        index_cap_ = 0;
        big_index_.clear();
    }

private:
    // Index sizes kept inside the table (tables of up to 8 names).
    static constexpr size_t INLINE_INDEX = 16;
    const uint32_t* index_data() const {
        return index_cap_ <= INLINE_INDEX ? small_index_.data() : big_index_.data();
    }
    uint32_t* index_data() { return index_cap_ <= INLINE_INDEX ? small_index_.data() : big_index_.data(); }
    // Rebuilds the index for the entries, with room for at least `room` of them.
    void reindex(size_t room = 0);
    std::vector<Entry> entries_;
    // Entry number + 1 for each place; 0 for an empty place. `index_cap_`
    // places (a power of two, or 0), inline while they fit.
    size_t index_cap_ = 0;
    std::array<uint32_t, INLINE_INDEX> small_index_{};
    std::vector<uint32_t> big_index_;
};

class TraitTable final : public gc::Object {
public:
    explicit TraitTable(NameTable m) : map(std::move(m)) {}
    void trace(gc::Tracer& t) const override;
    NameTable map;
};

class TraitMap {
public:
    // Names left in `own` at which finishing moves them to a shared base.
    static constexpr size_t SHARE_THRESHOLD = 9;
    static constexpr size_t SHARE_FACTOR = 4;

    // The property a multiname finds, or none. A lazy multiname is fatal.
    const Property* get_for_multiname(const Multiname& name) const;
    // The first entry of `name` whose namespace matches `ns` (version-aware).
    const Property* get(const NameKey& name, Namespace ns) const;

    // Building only.
    Bucket& own_bucket(const NameKey& name);
    std::optional<Property> insert(const NameKey& name, Namespace ns, Property prop);
    // Overwrites the property of the first matching entry in place; fatal when none.
    void replace(const NameKey& name, Namespace ns, Property prop);
    // Room for `n` more private names.
    void reserve_own(size_t n) { own_.reserve(own_.size() + n); }
    // Becomes a copy of `from` with room for `n` more private names.
    void assign_with_room(const TraitMap& from, size_t n) {
        own_.assign_with_room(from.own_, n);
        filter_ = from.filter_;
        base_ = from.base_;
    }
    // Compaction against the base and, past the thresholds, a new shared base.
    void finish(gc::Mutation& mc);

    template <class F>
    void iter(F&& f) const {
        for (const auto& [name, bucket] : own_)
            for (const auto& e : bucket) f(name, e.ns, e.prop);
        if (!base_) return;
        for (const auto& [name, bucket] : base_->map) {
            if (!own_.empty() && own_.contains(name)) continue;
            for (const auto& e : bucket) f(name, e.ns, e.prop);
        }
    }
    // The complete bucket of a name (own when it has it, else the base's).
    const Bucket* bucket_of(const NameKey& name) const;

    const NameTable& own() const { return own_; }
    uint64_t filter() const { return filter_; }
    gc::Gc<TraitTable> base() const { return base_; }

    void trace(gc::Tracer& t) const;

private:
    static uint64_t filter_bit(uint64_t hash) { return uint64_t{1} << (hash >> 58); }
    const Bucket* find_bucket(const NameKey& key) const {
        if (filter_ & filter_bit(key.hash))
            if (const Bucket* b = own_.find(key)) return b;
        if (base_) return base_->map.find(key);
        return nullptr;
    }

    NameTable own_;
    uint64_t filter_ = 0;
    gc::Gc<TraitTable> base_;
};

}  // namespace vindle::avm2
