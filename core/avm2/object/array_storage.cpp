/*
 * Keeps the elements of an array either in a vector with one slot per index or in an ordered map
 * of the filled indices. Only the container of the current form holds elements: the dense form
 * takes its length from the vector and counts filled slots in occupied_count_, while the sparse
 * form keeps length_ and takes its count from the map. Growing calls take the step that can run
 * out of memory before they change what is stored, so a failed call leaves the old contents
 * readable. Removing calls report no failure; if the map cannot be built, they stay dense.
 */
#include "core/avm2/object/array_storage.hpp"

#include <algorithm>
#include <iterator>
#include <new>

namespace vindle::avm2 {

namespace {

using ArraySlot = std::optional<Value>;
using ArraySparseMap = std::map<size_t, Value>;

std::unexpected<GrowthError> array_out_of_memory() { return std::unexpected(GrowthError::OutOfMemory); }

// The map of the filled slots below `limit`; none when it cannot be allocated.
std::optional<ArraySparseMap> array_filled_slots_as_map(const std::vector<ArraySlot>& slots, size_t limit) {
    // Each insertion allocates a node, so the copy can fail midway. The slots are only read here,
    // so a failure costs the caller nothing but the partial map.
    try {
        ArraySparseMap m;
        const size_t end = std::min(limit, slots.size());
        // Indices rise, so each new key belongs at the end of the map and the hint spares a
        // search.
        for (size_t i = 0; i < end; ++i)
            if (slots[i]) m.emplace_hint(m.end(), i, *slots[i]);
        return m;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

// The length is read again on each call, so a storage that grows or shrinks during the walk moves
// its end.
bool ArrayStorageIterator::has_next() const { return i_ < s_->length(); }

// A hole and an index past the end both come back as none, so only `has_next` can tell the caller
// that the walk is over.
std::optional<Value> ArrayStorageIterator::next() {
    std::optional<Value> v = s_->get(i_);
    ++i_;
    return v;
}

ArrayStorage ArrayStorage::from_args(std::span<const Value> values) {
    ArrayStorage s;
    s.dense_.assign(values.begin(), values.end());
    s.occupied_count_ = values.size();
    return s;
}

ArrayStorage ArrayStorage::from_iter(std::span<const common::AvmString> strings) {
    ArrayStorage s;
    s.dense_.reserve(strings.size());
    for (const auto& str : strings) s.dense_.emplace_back(Value::string(str));
    s.occupied_count_ = strings.size();
    return s;
}

std::optional<Value> ArrayStorage::get(size_t i) const {
    if (form_ == Form::Dense) return i < dense_.size() ? dense_[i] : std::nullopt;
    auto it = sparse_.find(i);
    if (it == sparse_.end()) return std::nullopt;
    return it->second;
}

std::optional<size_t> ArrayStorage::next_filled(size_t from) const {
    if (form_ == Form::Sparse) {
        // The map is ordered, so the first key not below `from` is the answer; long runs of holes
        // cost nothing, unlike in the slot scan below.
        auto it = sparse_.lower_bound(from);
        if (it == sparse_.end()) return std::nullopt;
        return it->first;
    }
    for (size_t i = from; i < dense_.size(); ++i)
        if (dense_[i]) return i;
    return std::nullopt;
}

std::optional<size_t> ArrayStorage::prev_filled(size_t below) const {
    if (form_ == Form::Sparse) {
        // This finds the first key at or above `below`, so the key before it is the answer. With
        // keys 3 and 9, `below` 9 gives 3 and `below` 10 gives 9; an empty map has begin equal to
        // end and gives none.
        auto it = sparse_.lower_bound(below);
        if (it == sparse_.begin()) return std::nullopt;
        return std::prev(it)->first;
    }
    // The test comes before the decrement, so the body sees the bound minus one down to 0 and the
    // unsigned index does not wrap inside the loop.
    for (size_t i = std::min(below, dense_.size()); i-- > 0;)
        if (dense_[i]) return i;
    return std::nullopt;
}

bool ArrayStorage::convert_to_sparse(size_t length) {
    // The map is complete before any member changes, which is what lets a false return mean that
    // nothing happened.
    auto m = array_filled_slots_as_map(dense_, dense_.size());
    if (!m) return false;
    sparse_ = std::move(*m);
    // Swapping with a temporary gives the slots' memory back; clearing would keep the capacity and
    // lose the point of going sparse.
    std::vector<ArraySlot>().swap(dense_);
    occupied_count_ = 0;
    // `length` may exceed the old number of slots, as when `set_length` grows the array; the added
    // holes need no map entries.
    length_ = length;
    form_ = Form::Sparse;
    return true;
}

void ArrayStorage::make_empty_dense() {
    sparse_.clear();
    length_ = 0;
    std::vector<ArraySlot>().swap(dense_);
    occupied_count_ = 0;
    form_ = Form::Dense;
}

// Turning sparse only saves memory: when the map cannot be allocated the
// storage stays dense, which reads the same.
void ArrayStorage::apply_density_rule() {
    if (form_ == Form::Dense && should_be_sparse(dense_.size(), occupied_count_))
        (void)convert_to_sparse(dense_.size());
}

std::expected<void, GrowthError> ArrayStorage::set(size_t i, Value v) {
    // The greatest index accepted is one below the limit, so i + 1 further down cannot pass it.
    if (i >= MAX_STORAGE_LENGTH) return array_out_of_memory();
    if (form_ == Form::Sparse) {
        try {
            sparse_.insert_or_assign(i, v);
        } catch (const std::bad_alloc&) {
            return array_out_of_memory();
        }
        // Every key must stay below length_; `push` relies on this when it uses length_ as a key
        // that is still free.
        if (i >= length_) length_ = i + 1;
        return {};
    }
    if (i < dense_.size()) {
        if (!dense_[i]) ++occupied_count_;
        dense_[i] = v;
        return {};
    }
    const size_t new_length = i + 1;
    // The count does not yet include the element being written. With 9 filled slots, a write at
    // index 39 gives length 40 and 9 < 10, so the storage turns sparse.
    if (should_be_sparse(new_length, occupied_count_)) {
        auto m = array_filled_slots_as_map(dense_, dense_.size());
        if (!m) return array_out_of_memory();
        try {
            // i is at or beyond the old length and so above every key copied from the slots. It
            // goes into the local map first, so a failure here leaves the dense storage as it was.
            m->emplace_hint(m->end(), i, v);
        } catch (const std::bad_alloc&) {
            return array_out_of_memory();
        }
        sparse_ = std::move(*m);
        std::vector<ArraySlot>().swap(dense_);
        occupied_count_ = 0;
        length_ = new_length;
        form_ = Form::Sparse;
        return {};
    }
    if (!fits_in_memory(new_length, sizeof(ArraySlot))) return array_out_of_memory();
    try {
        dense_.resize(new_length);
    } catch (const std::bad_alloc&) {
        return array_out_of_memory();
    }
    dense_[i] = v;
    ++occupied_count_;
    return {};
}

void ArrayStorage::delete_(size_t i) {
    if (form_ == Form::Dense) {
        if (i < dense_.size() && dense_[i]) {
            // The count falls while the length stays, so clearing slots can tip the rule: at
            // length 40, going from 10 filled slots to 9 turns the storage sparse.
            dense_[i].reset();
            --occupied_count_;
            apply_density_rule();
        }
        return;
    }
    sparse_.erase(i);
    if (sparse_.empty() && length_ == 0) make_empty_dense();
}

std::expected<void, GrowthError> ArrayStorage::push(Value v) {
    if (length() >= MAX_STORAGE_LENGTH) return array_out_of_memory();
    if (form_ == Form::Sparse) {
        try {
            // length_ is above every key, so the end is the right hint and no existing entry can
            // be in the way.
            sparse_.emplace_hint(sparse_.end(), length_, v);
        } catch (const std::bad_alloc&) {
            return array_out_of_memory();
        }
        ++length_;
        return {};
    }
    if (!fits_in_memory(dense_.size() + 1, sizeof(ArraySlot))) return array_out_of_memory();
    try {
        dense_.emplace_back(v);
    } catch (const std::bad_alloc&) {
        return array_out_of_memory();
    }
    ++occupied_count_;
    return {};
}

std::expected<void, GrowthError> ArrayStorage::push_hole() {
    if (length() >= MAX_STORAGE_LENGTH) return array_out_of_memory();
    if (form_ == Form::Sparse) {
        // A hole has no map entry, so only the length moves and nothing is allocated.
        ++length_;
        return {};
    }
    if (!fits_in_memory(dense_.size() + 1, sizeof(ArraySlot))) return array_out_of_memory();
    try {
        dense_.emplace_back();
    } catch (const std::bad_alloc&) {
        return array_out_of_memory();
    }
    // Holes thin the array out: a 33rd hole on 32 others gives 0 < 8 at a length above 32, and the
    // storage turns sparse. `push` leaves the form alone.
    apply_density_rule();
    return {};
}

// Expects i below the number of slots. The value is copied out first, because the erase closes the
// gap and the density rule may then free the whole vector.
std::optional<Value> ArrayStorage::dense_remove_slot(size_t i) {
    std::optional<Value> v = dense_[i];
    dense_.erase(dense_.begin() + static_cast<ptrdiff_t>(i));
    if (v) --occupied_count_;
    apply_density_rule();
    return v;
}

std::optional<Value> ArrayStorage::pop() {
    if (form_ == Form::Sparse) {
        if (!sparse_.empty()) {
            // The remaining keys are all below the one erased here, so they also stay below the
            // length once it has dropped by one.
            auto last = std::prev(sparse_.end());
            Value v = last->second;
            sparse_.erase(last);
            --length_;
            return v;
        }
        if (length_ > 0) --length_;
        if (length_ == 0) make_empty_dense();
        return std::nullopt;
    }
    if (occupied_count_ > 0) {
        // The count is above zero, so a filled slot exists and the search backwards stops before j
        // reaches 0.
        size_t j = dense_.size();
        while (!dense_[j - 1]) --j;
        return dense_remove_slot(j - 1);
    }
    if (!dense_.empty()) dense_.pop_back();
    return std::nullopt;
}

std::optional<Value> ArrayStorage::shift() {
    if (form_ == Form::Dense) {
        if (dense_.empty()) return std::nullopt;
        return dense_remove_slot(0);
    }
    std::optional<Value> v;
    // Key 0 has to leave the map before the others move, since taking one from it would wrap
    // around.
    if (auto it = sparse_.find(0); it != sparse_.end()) {
        v = it->second;
        sparse_.erase(it);
    }
    // Every key moves down by one; the map nodes are moved, not allocated again.
    ArraySparseMap moved;
    while (!sparse_.empty()) {
        auto node = sparse_.extract(sparse_.begin());
        --node.key();
        moved.insert(moved.end(), std::move(node));
    }
    sparse_.swap(moved);
    if (length_ > 0) --length_;
    if (sparse_.empty() && length_ == 0) make_empty_dense();
    return v;
}

std::expected<void, GrowthError> ArrayStorage::unshift(Value v) {
    if (length() >= MAX_STORAGE_LENGTH) return array_out_of_memory();
    if (form_ == Form::Dense) {
        if (!fits_in_memory(dense_.size() + 1, sizeof(ArraySlot))) return array_out_of_memory();
        try {
            dense_.emplace(dense_.begin(), v);
        } catch (const std::bad_alloc&) {
            return array_out_of_memory();
        }
        ++occupied_count_;
        return {};
    }
    ArraySparseMap moved;
    try {
        // This node is the only allocation in the sparse form and is made while sparse_ is still
        // whole; moving the other nodes up by one cannot fail.
        moved.emplace(0, v);
    } catch (const std::bad_alloc&) {
        return array_out_of_memory();
    }
    while (!sparse_.empty()) {
        auto node = sparse_.extract(sparse_.begin());
        ++node.key();
        moved.insert(moved.end(), std::move(node));
    }
    sparse_.swap(moved);
    ++length_;
    return {};
}

std::optional<Value> ArrayStorage::remove(size_t i) {
    if (form_ == Form::Dense) {
        if (i >= dense_.size()) return std::nullopt;
        return dense_remove_slot(i);
    }
    // When i is a hole nothing is erased, but the length still drops and the later elements still
    // move down.
    std::optional<Value> v;
    if (auto it = sparse_.find(i); it != sparse_.end()) {
        v = it->second;
        sparse_.erase(it);
    }
    if (length_ > 0) --length_;
    // The keys above i move down by one into the gap i left.
    for (auto it = sparse_.upper_bound(i); it != sparse_.end();) {
        // The successor is taken before the extraction, which invalidates `it`. Going upwards
        // keeps the keys distinct: with i = 4, keys 5 and 6 become 4 and 5, and 5 is free by the
        // time 6 needs it.
        auto next = std::next(it);
        auto node = sparse_.extract(it);
        --node.key();
        sparse_.insert(next, std::move(node));
        it = next;
    }
    if (sparse_.empty() && length_ == 0) make_empty_dense();
    return v;
}

std::expected<void, GrowthError> ArrayStorage::set_length(size_t new_length) {
    if (new_length > MAX_STORAGE_LENGTH) return array_out_of_memory();
    if (form_ == Form::Dense) {
        const size_t old_length = dense_.size();
        if (new_length >= old_length) {
            if (should_be_sparse(new_length, occupied_count_)) {
                if (!convert_to_sparse(new_length)) return array_out_of_memory();
                return {};
            }
            if (!fits_in_memory(new_length, sizeof(ArraySlot))) return array_out_of_memory();
            try {
                dense_.resize(new_length);
            } catch (const std::bad_alloc&) {
                return array_out_of_memory();
            }
            return {};
        }
        // Count over the smaller of the kept and the dropped part.
        size_t n = 0;
        // Cutting 100 slots to 10 counts the 10 kept; cutting 100 to 80 counts the 20 dropped and
        // subtracts them from the known count.
        if (old_length - new_length > old_length / 2) {
            for (size_t i = 0; i < new_length; ++i) n += dense_[i] ? 1 : 0;
        } else {
            size_t dropped = 0;
            for (size_t i = new_length; i < old_length; ++i) dropped += dense_[i] ? 1 : 0;
            n = occupied_count_ > dropped ? occupied_count_ - dropped : 0;
        }
        occupied_count_ = n;
        if (should_be_sparse(new_length, n)) {
            if (auto m = array_filled_slots_as_map(dense_, new_length)) {
                sparse_ = std::move(*m);
                std::vector<ArraySlot>().swap(dense_);
                occupied_count_ = 0;
                length_ = new_length;
                form_ = Form::Sparse;
                return {};
            }
            // No room for the map: cutting the slots reads the same.
        }
        dense_.resize(new_length);
        return {};
    }
    if (new_length > length_) {
        length_ = new_length;
        return {};
    }
    // Entries at or beyond the new length go: with keys 3, 50 and 90, a new length of 50 keeps
    // only 3. An equal length erases nothing.
    sparse_.erase(sparse_.lower_bound(new_length), sparse_.end());
    length_ = new_length;
    if (new_length == 0) make_empty_dense();
    return {};
}

std::expected<ArrayStorage, GrowthError> ArrayStorage::splice(size_t start, size_t end,
                                                              std::span<const Value> items) {
    const size_t len = length();
    if (start > end || end > len) fatal("ArrayStorage::splice out of range");
    const size_t k = end - start;
    const size_t m = items.size();
    // Comparing the growth with the room left avoids a sum that could overflow, and testing m > k
    // first keeps the subtraction from wrapping.
    if (m > k && m - k > MAX_STORAGE_LENGTH - len) return array_out_of_memory();
    const size_t new_length = len - k + m;
    ArrayStorage removed;
    if (form_ == Form::Dense) {
        if (!fits_in_memory(new_length, sizeof(ArraySlot))) return array_out_of_memory();
        try {
            removed.dense_.assign(dense_.begin() + static_cast<ptrdiff_t>(start),
                                  dense_.begin() + static_cast<ptrdiff_t>(end));
            dense_.reserve(new_length);
        } catch (const std::bad_alloc&) {
            return array_out_of_memory();
        }
        for (const auto& s : removed.dense_) removed.occupied_count_ += s ? 1 : 0;
        // Room is reserved: neither step below allocates.
        dense_.erase(dense_.begin() + static_cast<ptrdiff_t>(start),
                     dense_.begin() + static_cast<ptrdiff_t>(end));
        dense_.insert(dense_.begin() + static_cast<ptrdiff_t>(start), items.begin(), items.end());
        // Replacing slots 1 and 2 of four, where only slot 1 is a hole, by two values gives 3 + 2
        // - 1 = 4 filled slots.
        occupied_count_ = occupied_count_ + m - removed.occupied_count_;
        return removed;
    }
    ArraySparseMap incoming;
    try {
        // These keys may equal ones still in sparse_, so they wait in their own map until the
        // range has been emptied.
        for (size_t j = 0; j < m; ++j) incoming.emplace_hint(incoming.end(), start + j, items[j]);
    } catch (const std::bad_alloc&) {
        return array_out_of_memory();
    }
    // Map nodes move between the maps from here on; nothing is allocated.
    ArraySparseMap tail;
    for (auto it = sparse_.lower_bound(end); it != sparse_.end();) {
        auto next = std::next(it);
        tail.insert(tail.end(), sparse_.extract(it));
        it = next;
    }
    removed.form_ = Form::Sparse;
    removed.length_ = k;
    for (auto it = sparse_.lower_bound(start); it != sparse_.end();) {
        auto next = std::next(it);
        auto node = sparse_.extract(it);
        // The removed storage counts from its own zero: with start 5, key 7 becomes 2.
        node.key() -= start;
        removed.sparse_.insert(removed.sparse_.end(), std::move(node));
        it = next;
    }
    // The shift stays inside the key range: the new length was checked above.
    while (!tail.empty()) {
        auto node = tail.extract(tail.begin());
        // Keys here are at least `end`, hence at least k, so subtracting first cannot wrap.
        // Replacing 2..5 by one item moves key 5 to 5 - 3 + 1 = 3, just after the new item at 2.
        node.key() = node.key() - k + m;
        sparse_.insert(sparse_.end(), std::move(node));
    }
    // The keys from start to start + m - 1 are free by now, so every node moves over and none is
    // left behind as a duplicate.
    sparse_.merge(incoming);
    length_ = new_length;
    return removed;
}

// The container not in use is empty, so both loops can run without asking for the form.
void ArrayStorage::trace(gc::Tracer& t) const {
    for (const auto& s : dense_)
        if (s) s->trace(t);
    for (const auto& [k, v] : sparse_) v.trace(t);
}

}  // namespace vindle::avm2
