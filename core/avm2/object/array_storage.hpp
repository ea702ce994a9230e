#pragma once
// `ArrayStorage`: the elements of an ActionScript Array. Indices below the
// length that hold no element are holes, kept apart from elements that hold
// undefined. The storage is dense (one slot per index, holes marked in place)
// while the array is mostly filled, and sparse (an ordered map of the filled
// indices) once it is mostly empty or very long, by one fixed rule:
//
//     sparse when L > 0x10000000, or when n < L / 4 and L > 32
//
// for a length L holding n elements. Each operation says when it applies the
// rule; a sparse storage turns dense again only when it becomes empty with
// length 0.
//
// Growth that cannot be allocated, or that would take the length past
// 4294967295, fails with `GrowthError::OutOfMemory` and changes nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/avm2/object/growth.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

class ArrayStorage;

// Walks every index from 0 to length - 1 in ascending order, in both forms,
// yielding the element or none for a hole (a sparse storage is looked up index
// by index, so the walk costs time in proportion to the length).
class ArrayStorageIterator {
public:
    explicit ArrayStorageIterator(const ArrayStorage& s) : s_(&s) {}
    // Whether another index remains; `next` then yields it.
    bool has_next() const;
    std::optional<Value> next();
    size_t index() const { return i_; }

private:
    const ArrayStorage* s_;
    size_t i_ = 0;
};

class ArrayStorage {
public:
    enum class Form : uint8_t { Dense, Sparse };

    // The length limit of the density rule and the divisor of its count test.
    static constexpr size_t SPARSE_LENGTH = 0x10000000;
    static constexpr size_t DENSE_SMALL_LENGTH = 32;

    // An empty dense storage.
    ArrayStorage() = default;
    // A dense storage holding the values in order.
    static ArrayStorage from_args(std::span<const Value> values);
    static ArrayStorage from_iter(std::span<const common::AvmString> strings);

    // The density rule for a length and a count.
    static bool should_be_sparse(size_t length, size_t count) {
        return length > SPARSE_LENGTH || (count < (length >> 2) && length > DENSE_SMALL_LENGTH);
    }

    Form form() const { return form_; }
    size_t length() const { return form_ == Form::Dense ? dense_.size() : length_; }
    // The number of indices that hold a value.
    size_t count() const { return form_ == Form::Dense ? occupied_count_ : sparse_.size(); }

    // The element, or none for a hole or an index at or beyond the length.
    std::optional<Value> get(size_t i) const;
    // The element at i of a dense storage; null for a hole, an index at or
    // beyond the length and every index of a sparse storage.
    [[gnu::always_inline]] const Value* dense_element(size_t i) const {
        // (The bound is tested in bytes, which needs no division by a slot's
        // size; no length reaches 2^32.)
        if (form_ != Form::Dense || i > UINT32_MAX) return nullptr;
        const size_t offset = i * sizeof(std::optional<Value>);
        const size_t bytes = dense_.size() * sizeof(std::optional<Value>);
        if (offset >= bytes) return nullptr;
        const std::optional<Value>& slot = dense_[i];
        return slot ? &*slot : nullptr;
    }
    // Replaces the element at i, for which `dense_element` gave one (the
    // length, the count and the form stay as they are).
    void overwrite_dense(size_t i, Value v) { *dense_[i] = v; }
    std::expected<void, GrowthError> set(size_t i, Value v);
    // Makes index i a hole; the length never changes.
    void delete_(size_t i);
    std::expected<void, GrowthError> push(Value v);
    std::expected<void, GrowthError> push_hole();
    // Removes the last element that holds a value (with the holes after it in
    // the dense form), or shortens an array of holes by one.
    std::optional<Value> pop();
    std::optional<Value> shift();
    std::expected<void, GrowthError> unshift(Value v);
    // i below the length.
    std::optional<Value> remove(size_t i);
    std::expected<void, GrowthError> set_length(size_t length);
    // start <= end <= length: the slots start..end are replaced by `items`;
    // the removed range is returned as a new storage.
    std::expected<ArrayStorage, GrowthError> splice(size_t start, size_t end, std::span<const Value> items);
    ArrayStorageIterator iter() const { return ArrayStorageIterator(*this); }

    // The smallest index at or above `from` that holds a value.
    std::optional<size_t> next_filled(size_t from) const;
    // The greatest index below `below` that holds a value.
    std::optional<size_t> prev_filled(size_t below) const;

    void trace(gc::Tracer& t) const;

private:
    friend class ArrayStorageIterator;

    void apply_density_rule();
    // Moves every filled slot into a map and sets `length_`; the slots are freed.
    // False (and nothing changed) when the map cannot be allocated.
    bool convert_to_sparse(size_t length);
    void make_empty_dense();
    std::optional<Value> dense_remove_slot(size_t i);

    Form form_ = Form::Dense;
    std::vector<std::optional<Value>> dense_;
    size_t occupied_count_ = 0;
    std::map<size_t, Value> sparse_;
    size_t length_ = 0;
};

}  // namespace vindle::avm2
