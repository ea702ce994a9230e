#pragma once
// `TraitMap`: for a local name and a namespace, which fixed property the
// instances of a class have. Each map is a small private table (`own`, with a
// 64-bit filter of its names' hash bits) over an optional shared base `Table`
// common to many vtables, so a lookup takes at most two probes whatever the
// depth of the hierarchy.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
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
static_assert(std::is_trivially_copyable_v<BucketEntry>, "buckets move their entries as bytes");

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
    Bucket(const Bucket& other) : first_(other.first_), has_first_(other.has_first_) { copy_rest(other); }
    Bucket& operator=(const Bucket& other) {
        if (this != &other) {
            first_ = other.first_;
            has_first_ = other.has_first_;
            copy_rest(other);
        }
        return *this;
    }
    Bucket(Bucket&& other) noexcept
        : first_(other.first_),
          rest_(std::exchange(other.rest_, nullptr)),
          rest_size_(std::exchange(other.rest_size_, 0)),
          has_first_(std::exchange(other.has_first_, false)) {}
    Bucket& operator=(Bucket&& other) noexcept {
        if (this == &other) return *this;
        std::free(rest_);
        first_ = other.first_;
        rest_ = std::exchange(other.rest_, nullptr);
        rest_size_ = std::exchange(other.rest_size_, 0);
        has_first_ = std::exchange(other.has_first_, false);
        return *this;
    }
    ~Bucket() { std::free(rest_); }

    size_t size() const { return has_first_ ? 1 + rest_size_ : 0; }
    bool empty() const { return !has_first_; }
    BucketEntry& operator[](size_t i) { return i == 0 ? first_ : rest_[i - 1]; }
    const BucketEntry& operator[](size_t i) const { return i == 0 ? first_ : rest_[i - 1]; }
    Iter<Bucket, BucketEntry> begin() { return {this, 0}; }
    Iter<Bucket, BucketEntry> end() { return {this, size()}; }
    Iter<const Bucket, const BucketEntry> begin() const { return {this, 0}; }
    Iter<const Bucket, const BucketEntry> end() const { return {this, size()}; }

    void push_front(BucketEntry e) {
        if (has_first_) {
            // The room is the size rounded up to a power of two: full at 0 and
            // at each power of two.
            if (rest_size_ == 0 || std::has_single_bit(rest_size_)) {
                const size_t room = rest_size_ == 0 ? 1 : size_t{rest_size_} * 2;
                auto* grown = static_cast<BucketEntry*>(std::realloc(rest_, room * sizeof(BucketEntry)));
                if (!grown) fatal_out_of_memory();
                rest_ = grown;
            }
            std::memmove(rest_ + 1, rest_, rest_size_ * sizeof(BucketEntry));
            rest_[0] = first_;
            ++rest_size_;
        }
        first_ = e;
        has_first_ = true;
    }
    void erase_at(size_t i) {
        if (i > 0) {
            std::memmove(rest_ + (i - 1), rest_ + i, (rest_size_ - i) * sizeof(BucketEntry));
            --rest_size_;
        } else if (rest_size_ == 0) {
            has_first_ = false;
            first_ = BucketEntry{Namespace(), Property::slot(0)};
        } else {
            first_ = rest_[0];
            std::memmove(rest_, rest_ + 1, (rest_size_ - 1) * sizeof(BucketEntry));
            --rest_size_;
        }
    }
    void clear() {
        std::free(rest_);
        rest_ = nullptr;
        rest_size_ = 0;
        has_first_ = false;
        first_ = BucketEntry{Namespace(), Property::slot(0)};
    }

private:
    [[noreturn]] static void fatal_out_of_memory();
    void copy_rest(const Bucket& other) {
        std::free(rest_);
        rest_ = nullptr;
        rest_size_ = other.rest_size_;
        if (rest_size_ == 0) return;
        rest_ = static_cast<BucketEntry*>(std::malloc(std::bit_ceil(rest_size_) * sizeof(BucketEntry)));
        if (!rest_) fatal_out_of_memory();
        std::memcpy(rest_, other.rest_, rest_size_ * sizeof(BucketEntry));
    }

    BucketEntry first_{Namespace(), Property::slot(0)};
    // The entries after the first (`rest_size_` of them), in a malloc'd array
    // whose room is their count rounded up to a power of two; null when none.
    BucketEntry* rest_ = nullptr;
    uint32_t rest_size_ = 0;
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
