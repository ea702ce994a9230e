// Array's natives (sorting is in array_sort.cpp) and the walks they share.
//
// Walks over every index below the length take the stored elements from the
// storage and each run of holes at once: a hole reads the prototype chain
// only when the chain may hold index names, so a sparse array costs time in
// proportion to its elements, not its length.

#include "core/avm2/globals/array.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/equality.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::array {

namespace {

// Natives read their parameters through this, so a missing argument and an explicit undefined look
// the same to them. Code that must tell the two apart tests args.size(), as splice does for its
// delete count.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// Null for a primitive and for an object of another kind. The array natives test for that and
// mostly return undefined rather than raise an error, since they can be called on any receiver.
ArrayObjectData* array_data(const Value& v) {
    return v.is_object() ? v.as_object().as<ArrayObjectData>() : nullptr;
}

Multiname public_name(Activation& activation, common::AvmString text) {
    return Multiname::new_qname(activation.avm2().namespaces.public_all(), text);
}

// The decimal text of the index as a public name, for example 12 becomes "12". It allocates a
// string per call, so the walks use it only for indices the storage or the object's own index
// lookup could not answer.
Multiname index_name(Activation& activation, uint32_t index) {
    return public_name(activation, common::AvmString::new_utf8(activation.gc(), std::to_string(index)));
}

// An index as a script number: an int below 2^31, a Number above.
Value index_value(size_t i) { return Value::from_u32(static_cast<uint32_t>(i)); }

// Identity is checked against the class definitions of Object and Array, so a subclass of either
// does not count as plain. An object without a class does.
bool is_plain_prototype_class(Activation& activation, const ClassData* cls) {
    if (!cls) return true;
    auto object_class = ClassObject::from_object(activation.avm2().system.object);
    auto array_class = ClassObject::from_object(activation.avm2().system.array);
    return (object_class && cls == object_class->inner_class_definition().get()) ||
           (array_class && cls == array_class->inner_class_definition().get());
}

// A numeric name can sit in the table in two shapes: as an index key, or as a string key whose
// text reads as an array index. Both must count, or a value set under the string form would be
// missed by the walks.
bool holds_index_keys(const PropertyMap& values) {
    bool found = false;
    values.for_each([&](const auto& slot) {
        if (slot.key().kind() == DynamicKeyKind::Index) found = true;
        if (slot.key().kind() == DynamicKeyKind::String && array_index_text(slot.key().as_string().as_wstr()))
            found = true;
    });
    return found;
}

// Conservative test: true means only that a hole must be looked up by name, which costs time,
// while a wrong false would make a hole read as undefined although a prototype has a value for it.
// When in doubt it must answer true. A null activation skips the class check. A null proto gives
// false, as there is nothing to inherit from.
bool chain_may_hold_indices(Activation* activation, Object proto) {
    for (Object p = proto; p; p = p.proto()) {
        // Array.prototype is itself an array object (see init_custom_prototype), so an element
        // stored on it lives in its array storage and not in the property table. An empty one goes
        // on to the checks below.
        if (p.kind() == ObjectKind::ArrayObject) {
            if (p.as<ArrayObjectData>()->storage()->count() > 0) return true;
        } else if (p.kind() != ObjectKind::ScriptObject) {
            // Other kinds of object may answer an index by rules of their own, which the property
            // table would not show.
            return true;
        }
        if (activation && !is_plain_prototype_class(*activation, p.instance_class().get())) return true;
        if (holds_index_keys(p.data().values())) return true;
    }
    return false;
}

// The walk over the indices [from, to) of an array: `stored(i, v)` for an
// element, `holes(begin, end)` for each maximal run of holes when the
// prototype chain holds no index names, and `resolved(i, v)` for a hole read
// through the chain otherwise. Each returns Result<bool>: true stops the walk.
// The storage is looked at again after every step, so script that changes the
// array is seen.
template <class Stored, class Holes>
Result<void> walk_indices(Activation& activation, Object array, size_t from, size_t to, Stored&& stored,
                          Holes&& holes) {
    // The bounds are the caller's and stay fixed. If script shortens the array meanwhile, the
    // indices past its new length are simply found unfilled and handled as holes up to `to`.
    auto* a = array.as<ArrayObjectData>();
    std::optional<bool> proto_may_hold;
    size_t i = from;
    while (i < to) {
        std::optional<size_t> next;
        std::optional<Value> element;
        {
            // The element is copied out and the storage handle given up at the end of this block,
            // before a callback runs: callbacks can run script or take the storage for writing, as
            // splice's do.
            auto s = a->storage();
            next = s->next_filled(i);
            if (next && *next == i) element = s->get(i);
        }
        if (element) {
            // Stopping early and reaching the end both return an empty success. A callback that
            // stops the walk has to record why in its own captured state, as `found` does in
            // _index_of.
            if (VINDLE_TRY(stored(i, *element))) return {};
            ++i;
            continue;
        }
        // The run is cut at `to`. With elements at 0 and 7, a walk over [0, 5) calls holes(1, 5),
        // not holes(1, 7).
        size_t run_end = next ? std::min(*next, to) : to;
        // Scanned at the first hole only, and the answer is kept for the rest of the walk. An
        // array without holes never pays for the scan.
        if (!proto_may_hold) proto_may_hold = prototype_may_hold_indices(array.proto());
        if (!*proto_may_hold) {
            if (VINDLE_TRY(holes(i, run_end))) return {};
            i = run_end;
            continue;
        }
        // Here the hole is resolved alone, since each index may have its own value on the chain
        // and the read may run a getter. The result goes to `stored` like a real element, so a
        // callback that cares must ask the storage which one it was; splice does.
        Value v = VINDLE_TRY(resolve_array_hole(activation, array, static_cast<uint32_t>(i)));
        if (VINDLE_TRY(stored(i, v))) return {};
        ++i;
    }
    return {};
}

// The most holes slice and splice turn into undefined elements at once: past
// it the storage could not hold them (a sparse array's length reaches
// 4294967295), and the native fails as failed storage growth does.
constexpr size_t MAX_FILLED_HOLES = size_t{1} << 24;

// The rejected number is put into the message in its script text form. Used when a lone numeric
// constructor argument is not a valid length.
Error error_1005(Activation& activation, double d) {
    return Error::from_error_object(range_error(activation, error_message<1005>(number_form(d)), 1005));
}

// Null and undefined join as empty text, so [1, null, 2] gives "1,,2". Other values go through
// string coercion, which can run script and can fail.
Result<common::AvmString> element_text(Activation& activation, const Value& v) {
    if (v.is_nullish()) return common::AvmString(activation.strings().intern_static(""));
    return v.coerce_to_string<Error>(activation);
}

// slice's normalisation of an index argument against the length.
Result<size_t> normalise_index(Activation& activation, const Value& v, size_t length) {
    // NaN gives 0, a negative index counts from the end, and the result always lies in 0 to
    // length. For length 5: -2.7 truncates to -2 and gives 3, -9 is raised to 0, and 8 is cut to
    // 5. A missing argument is undefined, which coerces to NaN and so also gives 0. The coercion
    // can run script, so the array may no longer have the length passed in.
    double x = VINDLE_TRY(v.coerce_to_number<Error>(activation));
    if (std::isnan(x)) return size_t{0};
    const double len = static_cast<double>(length);
    if (x < 0) return static_cast<size_t>(std::max(0.0, len + std::trunc(x)));
    return static_cast<size_t>(std::min(len, std::trunc(x)));
}

// Selects what element_walk does with each callback result and what it returns when the walk runs
// out.
enum class Walk : uint8_t { Every, Some, ForEach, Filter, Map };

// The shared body of every, some, forEach, filter and map. It goes through ArrayIter rather than
// walk_indices, so the receiver may be any object with a length, not only an array, and holes are
// passed to the callback one by one.
Result<Value> element_walk(Activation& activation, Value receiver, std::span<const Value> args, Walk kind) {
    Value callback = arg(args, 0);
    Value this_object = arg(args, 1);
    // Without a callback or an object to walk, the result is the one an empty array would give:
    // true for every, false for some, a new empty array for filter and map. No error is raised.
    if (callback.is_nullish() || !receiver.is_object()) {
        switch (kind) {
            case Walk::Every: return Value::boolean(true);
            case Walk::Some: return Value::boolean(false);
            case Walk::ForEach: return Value::undefined();
            default: return Value::object(array_from_storage(activation, ArrayStorage()));
        }
    }
    Object self = receiver.as_object();
    // The length is read once, here. Elements the callback appends are not visited, while a change
    // to an index still ahead is seen, because each value is fetched just before its call.
    ArrayIter iter = VINDLE_TRY(ArrayIter::over(activation, self));
    ArrayStorage out;
    while (auto step = VINDLE_TRY(iter.next(activation))) {
        // The callback gets the value, the index and the walked object, in that order.
        // call_function may replace a null or undefined this_object (see callback_receiver).
        Value call_args[] = {step->second, index_value(step->first), receiver};
        Value r = VINDLE_TRY(call_function(activation, callback.as_object(), this_object, call_args));
        switch (kind) {
            case Walk::Every:
                // The first false result decides the answer, and the callback is not called for
                // later elements. `some` does the same on the first true one.
                if (!r.coerce_to_boolean()) return Value::boolean(false);
                break;
            case Walk::Some:
                if (r.coerce_to_boolean()) return Value::boolean(true);
                break;
            case Walk::ForEach: break;
            case Walk::Filter:
                // Filter keeps the element, not the callback's result, and packs the kept ones
                // together: keeping indices 1 and 4 gives an array of length 2.
                if (r.coerce_to_boolean() && !out.push(step->second))
                    return fail(make_error_1000(activation));
                break;
            case Walk::Map:
                // One push per step, so result index and source index stay equal. Holes in the
                // source become real elements holding whatever the callback returned.
                if (!out.push(r)) return fail(make_error_1000(activation));
                break;
        }
    }
    switch (kind) {
        case Walk::Every: return Value::boolean(true);
        case Walk::Some: return Value::boolean(false);
        case Walk::ForEach: return Value::undefined();
        default: return Value::object(array_from_storage(activation, std::move(out)));
    }
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------

Result<Value> resolve_array_hole(Activation& activation, Object array, uint32_t index) {
    // The read starts at the prototype, not the array, because the caller has already found the
    // array's own slot empty. An array without a prototype reads as undefined.
    Object proto = array.proto();
    if (!proto) return Value::undefined();
    return get_property(activation, Value::object(proto), index_name(activation, index));
}

// Callers here have no activation to pass, so the class check is left out. The checks on object
// kind, stored elements and index names still apply.
bool prototype_may_hold_indices(Object proto) { return chain_may_hold_indices(nullptr, proto); }

// Tries the object's own index access first and falls back to a public property named by the
// index, which also searches the prototype chain. A vector never reaches the fallback: an index it
// cannot answer is error 1125, with the index and the length in the message.
Result<Value> array_like_element(Activation& activation, Object object, uint32_t index) {
    if (auto v = object.get_index_property(index)) return *v;
    if (auto* vec = object.as<VectorObjectData>()) {
        const auto length = static_cast<uint32_t>(vec->storage()->length());
        return fail(make_error_1125(activation, index, length));
    }
    return get_property(activation, Value::object(object), index_name(activation, index));
}

Result<ArrayIter> ArrayIter::over(Activation& activation, Object object) {
    common::AvmString length_name(activation.strings().intern_static("length"));
    // Length is an ordinary property read, so it can run a getter, and both the read and the
    // coercion to an unsigned 32-bit value can fail before any element is visited.
    Value length =
        VINDLE_TRY(get_property(activation, Value::object(object), public_name(activation, length_name)));
    uint32_t end = VINDLE_TRY(length.coerce_to_u32<Error>(activation));
    return ArrayIter(object, 0, end);
}

// Returns the next index with its value, or nothing at the end. The index is advanced before the
// value is read, so a failed read is not retried by another call.
Result<std::optional<std::pair<uint32_t, Value>>> ArrayIter::next(Activation& activation) {
    if (next_ >= end_) return std::nullopt;
    const uint32_t i = next_++;
    if (auto v = object_.get_index_property(i)) return std::pair{i, *v};
    // Only arrays take this short cut. For other objects an unanswered index still needs the full
    // lookup, and for a vector it has to raise its range error.
    if (object_.as<ArrayObjectData>()) {
        // A hole: undefined without reading the chain when it holds no index names.
        if (!proto_may_hold_) proto_may_hold_ = prototype_may_hold_indices(object_.proto());
        if (!*proto_may_hold_) return std::pair{i, Value::undefined()};
    }
    return std::pair{i, VINDLE_TRY(array_like_element(activation, object_, i))};
}

// A function without a bound receiver, called with null or undefined as `this`, gets the object at
// the bottom of its captured scope chain instead. A bound method, a function with an empty scope
// and any non-null receiver pass through unchanged.
Value callback_receiver(Object function, Value receiver) {
    auto* fd = function.as<FunctionObjectData>();
    if (fd && !fd->bound_receiver() && receiver.is_nullish() && !fd->scope().is_empty())
        return fd->scope().at(0).value;
    return receiver;
}

Result<Value> call_function(Activation& activation, Object function, Value receiver,
                            std::span<const Value> args) {
    return call_value(activation, Value::object(function), callback_receiver(function, receiver), args);
}

// ---- The class and its construction -------------------------------------

Result<Value> init_custom_prototype(Activation& activation, Value receiver, std::span<const Value>) {
    // A non-class receiver, or a missing Object class, is an error in the host's start-up order
    // rather than in a script, hence fatal and not a script error.
    auto co = receiver.is_object() ? ClassObject::from_object(receiver.as_object()) : std::nullopt;
    if (!co) fatal("initCustomPrototype called on a non-class");
    auto object_class = ClassObject::from_object(activation.avm2().system.object);
    if (!object_class) fatal("The Object class object is not made yet");
    auto parts = script_object::instance_parts(*co);
    // The prototype is made as a real, empty array of the class being set up, with Object's
    // prototype behind it. That is why the chain test has a branch for array objects.
    Object proto(activation.gc().alloc<ArrayObjectData>(parts.cls, (*object_class)->prototype(), parts.vtable,
                                                        ArrayStorage()));
    co->link_prototype(activation.gc(), proto);
    common::AvmString constructor(activation.strings().intern_static("constructor"));
    // `constructor` points back to the class and is then hidden from enumeration, so that a for-in
    // loop over an array does not list it.
    VINDLE_TRY(proto.set_dynamic_property(constructor, receiver, activation));
    proto.set_local_property_is_enumerable(activation.gc(), constructor, false);
    return Value::undefined();
}

// The arguments arrive as one rest array in args[0]. They are copied into a plain vector first, so
// the storage of `rest` is no longer held when the storage of `self` is opened for writing. A hole
// in `rest` is copied as undefined.
Result<Value> _construct(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* self = array_data(receiver);
    auto* rest = array_data(arg(args, 0));
    if (!self || !rest) return Value::undefined();
    std::vector<Value> values;
    {
        auto s = rest->storage();
        values.reserve(s->length());
        for (size_t i = 0; i < s->length(); ++i) values.push_back(s->get(i).value_or(Value::undefined()));
    }
    // A single number is a length, not an element: 5 makes five holes, whereas the string "5"
    // makes a one-element array.
    if (values.size() == 1 && values[0].is_number()) {
        const double d = values[0].as_f64();
        const uint32_t u = wrapping_u32(d);
        // The round trip through an unsigned 32-bit integer rejects whatever is not an exact
        // length. 2.5 comes back as 2 and -1 as 4294967295, neither equal to the input, and NaN
        // equals nothing, so all three raise error 1005.
        if (d != static_cast<double>(u)) return fail(error_1005(activation, d));
        if (!self->storage_mut(activation.gc())->set_length(u)) return fail(make_error_1000(activation));
        return Value::undefined();
    }
    auto s = self->storage_mut(activation.gc());
    // The length is set first so that the loop only fills slots that already exist.
    if (!s->set_length(values.size())) return fail(make_error_1000(activation));
    for (size_t i = 0; i < values.size(); ++i)
        if (!s->set(i, values[i])) return fail(make_error_1000(activation));
    return Value::undefined();
}

// ---- length -------------------------------------------------------------

Result<Value> get_length(Activation&, Value receiver, std::span<const Value>) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    return index_value(a->storage()->length());
}

Result<Value> set_length(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    Value v = arg(args, 0);
    // Both branches wrap modulo 2^32 and raise no range error, unlike the constructor: -1 becomes
    // 4294967295. Anything not held as an integer is read as a Number, so the argument must
    // already be numeric.
    uint32_t n =
        v.kind() == Value::Kind::Integer ? static_cast<uint32_t>(v.as_integer()) : wrapping_u32(v.as_f64());
    if (!a->storage_mut(activation.gc())->set_length(n)) return fail(make_error_1000(activation));
    return Value::undefined();
}

// ---- The element walks --------------------------------------------------

Result<Value> every(Activation& activation, Value receiver, std::span<const Value> args) {
    return element_walk(activation, receiver, args, Walk::Every);
}
Result<Value> some(Activation& activation, Value receiver, std::span<const Value> args) {
    return element_walk(activation, receiver, args, Walk::Some);
}
Result<Value> for_each(Activation& activation, Value receiver, std::span<const Value> args) {
    return element_walk(activation, receiver, args, Walk::ForEach);
}
Result<Value> filter(Activation& activation, Value receiver, std::span<const Value> args) {
    return element_walk(activation, receiver, args, Walk::Filter);
}
Result<Value> map(Activation& activation, Value receiver, std::span<const Value> args) {
    return element_walk(activation, receiver, args, Walk::Map);
}

// ---- concat, join, indexOf ----------------------------------------------

Result<Value> concat(Activation& activation, Value receiver, std::span<const Value> args) {
    ArrayStorage out;
    // Copies the receiver's storage, holes included, so the receiver itself is not changed. A
    // receiver that is no array adds nothing.
    if (auto* self = array_data(receiver)) out = *self->storage();
    for (const Value& item : args) {
        auto* a = array_data(item);
        // Array arguments are opened one level only. An array inside such an array is pushed as a
        // single element.
        if (!a) {
            if (!out.push(item)) return fail(make_error_1000(activation));
            continue;
        }
        // Elements and holes in order, each run of holes at once.
        auto s = a->storage();
        const size_t length = s->length();
        size_t i = 0;
        while (i < length) {
            auto next = s->next_filled(i);
            const size_t run_end = next ? std::min(*next, length) : length;
            // Holes stay holes, and the prototype chain is not read. Growing the length by the
            // whole run makes a sparse argument cheap: with `out` at length 2, an argument of two
            // holes and a 7 sets the length to 4 and then pushes 7 at index 4.
            if (run_end > i) {
                const size_t run = run_end - i;
                // Tested before set_length, so that a total above the largest array length fails
                // here instead of being narrowed.
                if (out.length() + run > 0xFFFFFFFFu) return fail(make_error_1000(activation));
                if (!out.set_length(out.length() + run)) return fail(make_error_1000(activation));
                i = run_end;
                continue;
            }
            // Reached only when the next filled index is i itself, so get(i) has a value to
            // dereference.
            if (!out.push(*s->get(i))) return fail(make_error_1000(activation));
            ++i;
        }
    }
    return Value::object(array_from_storage(activation, std::move(out)));
}

Result<Value> join(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    Value sep_value = arg(args, 0);
    // Only undefined selects the comma. Other separators, null included, are coerced to a string,
    // which can run script, so the length is read afterwards.
    common::AvmString sep = sep_value.is_undefined()
                                ? common::AvmString(activation.strings().intern_static(","))
                                : VINDLE_TRY(sep_value.coerce_to_string<Error>(activation));
    const wstr::WStr sep_text = sep.as_wstr();
    const size_t length = a->storage()->length();
    wstr::WString out;
    // Grows `out` by `n` separators (before indices 1 to length - 1).
    auto push_separators = [&](size_t n) -> Result<void> {
        // An empty separator leaves at once. Otherwise a sparse array of four thousand million
        // holes would spin through the loop below without adding a character.
        if (n == 0 || sep_text.len() == 0) return {};
        // Computed in 64 bits and checked before the first push, so a huge run of holes fails
        // without filling memory first.
        const uint64_t grown = out.len() + static_cast<uint64_t>(n) * sep_text.len();
        if (grown > wstr::MAX_LEN) return fail(make_error_1000(activation));
        for (size_t k = 0; k < n; ++k) out.push_str(sep_text);
        return {};
    };
    auto stored = [&](size_t i, Value v) -> Result<bool> {
        // The text is made before the separator is written, since the coercion may fail or run
        // script.
        common::AvmString text = VINDLE_TRY(element_text(activation, v));
        if (i > 0) VINDLE_TRY_VOID(push_separators(1));
        if (static_cast<uint64_t>(out.len()) + text.as_wstr().len() > wstr::MAX_LEN)
            return fail(make_error_1000(activation));
        out.push_str(text.as_wstr());
        return false;
    };
    auto holes = [&](size_t begin, size_t end) -> Result<bool> {
        // Index 0 has no separator before it, so a run starting there needs one fewer than its
        // size. Two holes and then "x" give one separator from the run and one from the element:
        // ",,x".
        VINDLE_TRY_VOID(push_separators(begin == 0 ? end - begin - 1 : end - begin));
        return false;
    };
    VINDLE_TRY_VOID(walk_indices(activation, receiver.as_object(), 0, length, stored, holes));
    return Value::string(common::AvmString::make(activation.gc(), std::move(out)));
}

Result<Value> _index_of(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    Value search = arg(args, 0);
    // Read as an int without coercion, so the caller must pass one. A negative value counts from
    // the end and stops at 0: -2 with length 5 starts at 3, -9 at 0.
    const int32_t from = arg(args, 1).as_integer();
    const size_t length = a->storage()->length();
    const size_t start = from >= 0 ? static_cast<size_t>(from)
                                   : static_cast<size_t>(std::max<int64_t>(0, int64_t(length) + from));
    std::optional<size_t> found;
    auto stored = [&](size_t i, Value v) -> Result<bool> {
        // The walk begins at 0, not at `start`, so earlier elements are visited but never
        // compared. Comparison is strict equality.
        if (i >= start && strict_eq(v, search)) found = i;
        return found.has_value();
    };
    auto holes = [&](size_t begin, size_t end) -> Result<bool> {
        // A run of holes matches a search for undefined at its first index not below `start`: the
        // run [2, 6) with start 4 gives 4. A run that ends at or before `start` gives nothing.
        if (search.is_undefined() && std::max(begin, start) < end) found = std::max(begin, start);
        return found.has_value();
    };
    VINDLE_TRY_VOID(walk_indices(activation, receiver.as_object(), 0, length, stored, holes));
    return found ? index_value(*found) : Value::integer(-1);
}

Result<Value> _last_index_of(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    Value search = arg(args, 0);
    const int32_t from = arg(args, 1).as_integer();
    const size_t length = a->storage()->length();
    // Signed, so that it can be compared with the candidate indices without wrapping. A negative
    // start beyond the front becomes 0, which still leaves index 0 to be compared.
    const int64_t start = from >= 0 ? int64_t{from} : std::max<int64_t>(0, int64_t(length) + from);
    std::optional<bool> proto_may_hold;
    // Downward: elements from the storage, runs of holes at once.
    for (size_t i = length; i-- > 0;) {
        std::optional<size_t> prev;
        std::optional<Value> element;
        {
            // The handle lasts only for this block, because resolving a hole further down may run
            // a getter that changes the array.
            auto s = a->storage();
            element = s->get(i);
            if (!element) prev = s->prev_filled(i);
        }
        if (!element) {
            if (!proto_may_hold) proto_may_hold = prototype_may_hold_indices(receiver.as_object().proto());
            if (!*proto_may_hold) {
                // Holes (prev, i].
                const size_t low = prev ? *prev + 1 : 0;
                // The highest hole not above `start` wins. For holes 2 to 5, start 4 gives 4 and
                // start 9 gives 5, while start 1 lies below the run and matches nothing in it.
                if (search.is_undefined() && int64_t(low) <= start)
                    return index_value(static_cast<size_t>(std::min<int64_t>(start, int64_t(i))));
                // A run that reaches index 0 leaves nothing below it to search.
                if (low == 0) break;
                // The loop condition lowers i once more, so setting it to `low` makes the next
                // round look at low - 1, the filled index just found.
                i = low;
                continue;
            }
            element =
                VINDLE_TRY(resolve_array_hole(activation, receiver.as_object(), static_cast<uint32_t>(i)));
        }
        // Elements above `start` are stepped over one at a time rather than ending the search, as
        // the loop runs downward from the last index.
        if (int64_t(i) > start) continue;
        if (strict_eq(*element, search)) return index_value(i);
    }
    return Value::integer(-1);
}

// ---- push, pop, shift, unshift, insertAt, removeAt ----------------------

Result<Value> push(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    // One storage handle serves the whole loop, which is possible because pushing runs no script.
    // If a push fails, the values pushed before it stay in the array.
    auto s = a->storage_mut(activation.gc());
    for (const Value& v : args)
        if (!s->push(v)) return fail(make_error_1000(activation));
    return index_value(s->length());
}

Result<Value> unshift(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    auto s = a->storage_mut(activation.gc());
    // Inserted last to first, so the arguments end up in the order given: for (1, 2), 2 goes to
    // the front and then 1 goes before it.
    for (size_t k = args.size(); k-- > 0;)
        if (!s->unshift(args[k])) return fail(make_error_1000(activation));
    return index_value(s->length());
}

Result<Value> pop(Activation& activation, Value receiver, std::span<const Value>) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    return a->storage_mut(activation.gc())->pop().value_or(Value::undefined());
}

Result<Value> shift(Activation& activation, Value receiver, std::span<const Value>) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    return a->storage_mut(activation.gc())->shift().value_or(Value::undefined());
}

Result<Value> remove_at(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    int32_t k = arg(args, 0).as_integer();
    const size_t length = a->storage()->length();
    // A negative index counts from the end: with length 5, -2 gives 3, and -9 is raised to 0 and
    // removes the first element.
    if (k < 0)
        k = std::max(0, static_cast<int32_t>(static_cast<uint32_t>(length) + static_cast<uint32_t>(k)));
    // Also covers the empty array, where even index 0 is past the end. The array is left as it
    // was.
    if (static_cast<size_t>(k) >= length) return Value::undefined();
    return a->storage_mut(activation.gc())->remove(static_cast<size_t>(k)).value_or(Value::undefined());
}

Result<Value> insert_at(Activation& activation, Value receiver, std::span<const Value> args) {
    // A splice that deletes nothing, so splice's index rules hold: -1 on [1, 2, 3] inserts before
    // the 3. Holes from that position on are filled as splice fills them.
    Value splice_args[] = {Value::integer(arg(args, 0).as_integer()), Value::integer(0), arg(args, 1)};
    return splice(activation, receiver, splice_args);
}

// ---- reverse, slice, splice ---------------------------------------------

Result<Value> reverse(Activation& activation, Value receiver, std::span<const Value>) {
    auto* a = array_data(receiver);
    if (!a) return receiver;
    // Built apart and moved in at the end, so a failure on the way leaves the array unchanged. The
    // inner block gives up the read handle before the storage is opened for writing.
    ArrayStorage out;
    {
        auto s = a->storage();
        const size_t length = s->length();
        auto greatest = s->prev_filled(length);
        // Reversal starts at the greatest filled index, not at the end of the array. Holes behind
        // it therefore stay at the end: a, hole, c, hole, hole becomes c, hole, a, hole, hole.
        const size_t last = greatest ? *greatest + 1 : (length > 0 ? length - 1 : 0);
        // From last - 1 down: elements, and each run of holes at once.
        size_t i = last;
        while (i > 0) {
            if (auto v = s->get(i - 1)) {
                if (!out.push(*v)) return fail(make_error_1000(activation));
                --i;
                continue;
            }
            auto prev = s->prev_filled(i - 1);
            const size_t low = prev ? *prev + 1 : 0;
            // Holes are carried over as holes by growing the length by the size of the run. The
            // prototype is not consulted.
            if (!out.set_length(out.length() + (i - low))) return fail(make_error_1000(activation));
            i = low;
        }
        // Restores the full length, which gives back the trailing holes left out above.
        if (!out.set_length(length)) return fail(make_error_1000(activation));
    }
    *a->storage_mut(activation.gc()) = std::move(out);
    return receiver;
}

Result<Value> slice(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a) return Value::undefined();
    // Read before the index arguments are coerced. Both are measured against this one length even
    // if their coercion runs script that changes the array.
    const size_t length = a->storage()->length();
    const size_t start = VINDLE_TRY(normalise_index(activation, arg(args, 0), length));
    const size_t end = VINDLE_TRY(normalise_index(activation, arg(args, 1), length));
    ArrayStorage out;
    if (start < end) {
        auto stored = [&](size_t, Value v) -> Result<bool> {
            if (!out.push(v)) return fail(make_error_1000(activation));
            return false;
        };
        auto holes = [&](size_t begin, size_t stop) -> Result<bool> {
            // Each hole becomes a stored undefined here, so the cost is the size of the run. The
            // limit is tested before the loop so that a huge run fails at once.
            if (stop - begin > MAX_FILLED_HOLES) return fail(make_error_1000(activation));
            for (size_t i = begin; i < stop; ++i)
                if (!out.push(Value::undefined())) return fail(make_error_1000(activation));
            return false;
        };
        VINDLE_TRY_VOID(
            walk_indices(activation, receiver.as_object(), start, std::min(end, length), stored, holes));
    }
    return Value::object(array_from_storage(activation, std::move(out)));
}

Result<Value> splice(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* a = array_data(receiver);
    if (!a || args.empty()) return Value::undefined();
    const size_t length = a->storage()->length();
    const size_t start = VINDLE_TRY(normalise_index(activation, args[0], length));
    // Without a second argument everything from `start` on is removed: length 5 and start 2 give
    // min(5, 3) = 3. An explicit negative count is raised to 0.
    int64_t delete_count = static_cast<int64_t>(length);
    if (args.size() > 1)
        delete_count = std::max<int32_t>(0, VINDLE_TRY(args[1].coerce_to_i32<Error>(activation)));
    // `start` never exceeds `length` after normalisation, so the subtraction cannot wrap.
    const size_t count = std::min<size_t>(static_cast<size_t>(delete_count), length - start);
    std::span<const Value> items = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    // Holes of the tail take the prototype's values, or undefined.
    Object self = receiver.as_object();
    auto stored = [&](size_t i, Value v) -> Result<bool> {
        // The walk reports real elements and values read from the prototype through this one
        // callback. Only the latter are missing from the storage, and only they are written back.
        const bool held = a->storage()->get(i).has_value();
        if (!held && !a->storage_mut(activation.gc())->set(i, v)) return fail(make_error_1000(activation));
        return false;
    };
    auto holes = [&](size_t begin, size_t end) -> Result<bool> {
        if (end - begin > MAX_FILLED_HOLES) return fail(make_error_1000(activation));
        auto s = a->storage_mut(activation.gc());
        for (size_t i = begin; i < end; ++i)
            if (!s->set(i, Value::undefined())) return fail(make_error_1000(activation));
        return false;
    };
    // The tail is filled before anything moves, because a hole's inherited value belongs to its
    // index now, which the splice is about to change.
    VINDLE_TRY_VOID(walk_indices(activation, self, start, length, stored, holes));
    // Argument coercion and prototype getters may have run script that resized the array, so the
    // range is clamped again to the current length before the storage is cut.
    const size_t now = a->storage()->length();
    const size_t begin = std::min(start, now);
    auto removed = a->storage_mut(activation.gc())->splice(begin, std::min(begin + count, now), items);
    if (!removed) return fail(make_error_1000(activation));
    return Value::object(array_from_storage(activation, std::move(*removed)));
}

}  // namespace vindle::avm2::globals::array

namespace vindle::avm2::globals::array {

// Whether Function's class object exists, so that closures made now are
// instances of Function.
Result<Value> _function_class_ready(Activation& activation, Value, std::span<const Value>) {
    // False while the slot for Function is empty, is the same object as Object's, or holds
    // something that is not a class object.
    const auto& sys = activation.avm2().system;
    return Value::boolean(sys.function && sys.function != sys.object &&
                          ClassObject::from_object(sys.function).has_value());
}

}  // namespace vindle::avm2::globals::array
