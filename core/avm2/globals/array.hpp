#pragma once
// Helpers of Array's natives that other natives share: reading a hole, the
// walk over any array-like object, and the sparse-aware element walk.

#include <cstdint>
#include <optional>
#include <utility>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::globals::array {

// The value an array gives for `index` when the index holds no element (a
// hole, or an index at or beyond the length): the property named by the index
// in decimal read from the array's prototype object, undefined when the array
// has no prototype. The read may run script (a getter) and fail.
Result<Value> resolve_array_hole(Activation& activation, Object array, uint32_t index);

// Whether reading an index name from `proto` or any object after it on its
// chain can give anything but undefined: true as soon as one of them holds an
// element or an index-named property, or is of a kind or class whose reads
// cannot be told without running them. Walks that find it false take each run
// of holes at once instead of reading the chain index by index.
bool prototype_may_hold_indices(Object proto);

// Element i of an Array (holes through `resolve_array_hole`), of a vector or
// of any other object, as the array-like walk reads it.
Result<Value> array_like_element(Activation& activation, Object object, uint32_t index);

// The walk over an array-like object from `start` to `end` (exclusive). Each
// step yields (index, value): the object's indexed element, a vector index
// that fell beyond the vector's length fails with RangeError 1125, any other
// missing index is read as the property named by it (an Array's holes through
// its prototype chain). Errors of the read end the walk.
class ArrayIter {
public:
    ArrayIter(Object object, uint32_t start, uint32_t end) : object_(object), next_(start), end_(end) {}
    // The walk from 0 to the object's `length` property as a uint.
    static Result<ArrayIter> over(Activation& activation, Object object);

    Result<std::optional<std::pair<uint32_t, Value>>> next(Activation& activation);
    uint32_t end() const { return end_; }

private:
    Object object_;
    uint32_t next_;
    uint32_t end_;
    // Whether the object's prototype chain was seen to hold no index names,
    // decided at the first hole.
    std::optional<bool> proto_may_hold_;
};

// A call of a callback or comparison function: a method closure keeps its own
// receiver; otherwise an undefined or null receiver stands for the global
// object of the function's scope.
Result<Value> call_function(Activation& activation, Object function, Value receiver,
                            std::span<const Value> args);
// The receiver such a call gives the function.
Value callback_receiver(Object function, Value receiver);

}  // namespace vindle::avm2::globals::array
