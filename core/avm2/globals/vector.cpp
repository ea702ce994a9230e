// The natives of the four Vector classes (Vector.<Number>, Vector.<int>,
// Vector.<uint> and Vector.<*>, which every Vector.<T> of a class T shares),
// and the call handler that converts a value to a vector.
//
// No storage borrow is held while script runs (callbacks, compare functions,
// conversions): elements are read again by index afterwards.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/equality.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/globals/array.hpp"
#include "core/avm2/globals/array_sort.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/value_seams.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::vector {

namespace {

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

VectorObjectData* vector_data(const Value& v) {
    return v.is_object() ? v.as_object().as<VectorObjectData>() : nullptr;
}

Error fixed_error(Activation& activation) {
    return make_error_no_args_runtime(activation, 1126, range_error);
}
Error oom(Activation& activation) { return make_error_1000(activation); }

Value index_value(size_t i) { return Value::from_u32(static_cast<uint32_t>(i)); }

// ToInt32 of an index argument, counted from the end when negative and
// clamped to [0, length].
size_t normalise_index(const Value& v, size_t length) {
    const int32_t i = v.kind() == Value::Kind::Integer ? v.as_integer() : wrapping_i32(v.as_f64());
    if (i < 0) return static_cast<size_t>(std::max<int64_t>(0, int64_t(length) + i));
    return std::min<size_t>(static_cast<size_t>(i), length);
}

// A storage of the vector's element type to coerce by: a coercion may run
// script (valueOf), so the vector's own storage is not borrowed meanwhile.
VectorStorage element_probe(const VectorObjectData& v) {
    return VectorStorage(v.storage()->value_type(), false);
}

Result<std::vector<Value>> coerce_all(Activation& activation, const VectorObjectData& v,
                                      std::span<const Value> items) {
    std::vector<Value> out;
    out.reserve(items.size());
    for (const Value& item : items) {
        out.push_back(VINDLE_TRY(vector_coerce_element(activation, element_probe(v), item)));
    }
    return out;
}

Result<Value> new_vector_like(Activation& activation, const VectorObjectData& v, std::vector<Value> values) {
    VectorStorage s = VectorStorage::from_values(std::move(values), v.storage()->value_type(), false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(s))));
}

Result<uint32_t> length_property(Activation& activation, const Value& receiver) {
    Multiname name = Multiname::new_qname(activation.avm2().namespaces.public_all(),
                                          common::AvmString(activation.strings().intern_static("length")));
    Value length = VINDLE_TRY(get_property(activation, receiver, name));
    return length.coerce_to_u32<Error>(activation);
}

// index_of's and last_index_of's fromIndex: from the end when negative,
// else clamped to the uint range (NaN as 0).
double normalise_from(double from, size_t length) {
    if (std::isnan(from)) return 0;
    if (from < 0) return std::max(0.0, static_cast<double>(length) + std::max(from, -2147483648.0));
    return std::min(std::trunc(from), 4294967295.0);
}

const ClassData& class_def(Object class_object) {
    auto co = ClassObject::from_object(class_object);
    if (!co) fatal("A system class object is not made yet");
    return *co->inner_class_definition();
}

// concat for one variant: arguments coerced to `variant`'s class.
Result<Value> concat_variant(Activation& activation, Value receiver, std::span<const Value> args,
                             gc::Gc<ClassData> SystemClassDefs::*variant) {
    auto* self = vector_data(receiver);
    if (!self) return Value::undefined();
    VectorStorage out = *self->storage();
    const size_t original = out.length();
    const bool legacy = calling_swf_version(activation) <= 10;
    const ClassData& variant_class = *(activation.avm2().class_defs().*variant);
    std::vector<Value> values(out.elements().begin(), out.elements().end());
    for (const Value& a : args) {
        if (a.is_nullish()) return fail(make_null_or_undefined_error(activation, a, nullptr));
        Value coerced = VINDLE_TRY(a.coerce_to_type<Error>(activation, variant_class));
        auto* other = vector_data(coerced);
        if (!other) return fail(make_error_1034(activation, a, variant_class));
        const size_t count = other->storage()->length();
        for (size_t j = 0; j < count; ++j) {
            std::optional<Value> e = other->storage()->get(j);
            if (!e) break;
            Value element = VINDLE_TRY(vector_coerce_element(activation, out, *e));
            if (out.is_fixed()) return fail(fixed_error(activation));
            if (legacy) {
                const size_t at = std::min(values.size(), original + j);
                values.insert(values.begin() + static_cast<ptrdiff_t>(at), element);
            } else {
                values.push_back(element);
            }
        }
    }
    VectorStorage result = VectorStorage::from_values(std::move(values), out.value_type(), out.is_fixed());
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(result))));
}

}  // namespace

Result<Value> instance_init(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    const uint32_t length = static_cast<uint32_t>(arg(args, 0).kind() == Value::Kind::Integer
                                                      ? static_cast<uint32_t>(arg(args, 0).as_integer())
                                                      : wrapping_u32(arg(args, 0).as_f64()));
    auto s = v->storage_mut(activation.gc());
    if (!s->resize(length)) return fail(oom(activation));
    s->set_is_fixed(arg(args, 1).coerce_to_boolean());
    return Value::undefined();
}

Result<Value> get_fixed(Activation&, Value receiver, std::span<const Value>) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    return Value::boolean(v->storage()->is_fixed());
}

Result<Value> set_fixed(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    v->storage_mut(activation.gc())->set_is_fixed(arg(args, 0).coerce_to_boolean());
    return Value::undefined();
}

Result<Value> get_length(Activation&, Value receiver, std::span<const Value>) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    return index_value(v->storage()->length());
}

Result<Value> set_length(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    Value n = arg(args, 0);
    const uint32_t length =
        n.kind() == Value::Kind::Integer ? static_cast<uint32_t>(n.as_integer()) : wrapping_u32(n.as_f64());
    if (!v->storage_mut(activation.gc())->resize(length)) return fail(oom(activation));
    return Value::undefined();
}

Result<Value> push(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    std::vector<Value> items = VINDLE_TRY(coerce_all(activation, *v, args));
    auto s = v->storage_mut(activation.gc());
    for (const Value& item : items)
        if (!s->push(item)) return fail(oom(activation));
    return index_value(s->length());
}

Result<Value> unshift(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    std::vector<Value> items = VINDLE_TRY(coerce_all(activation, *v, args));
    if (items.empty()) return index_value(v->storage()->length());
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    std::vector<Value> values = items;
    {
        auto s = v->storage();
        values.insert(values.end(), s->elements().begin(), s->elements().end());
    }
    if (values.size() > 0xFFFFFFFFu) return fail(oom(activation));
    auto s = v->storage_mut(activation.gc());
    *s = VectorStorage::from_values(std::move(values), s->value_type(), s->is_fixed());
    return index_value(s->length());
}

namespace {

Result<Value> take_end(Activation& activation, Value receiver, bool last) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    auto s = v->storage_mut(activation.gc());
    if (s->length() == 0) {
        gc::Gc<ClassData> t = s->value_type();
        const auto& defs = activation.avm2().class_defs();
        if (t && (t == defs.int_ || t == defs.uint || t == defs.number)) return Value::integer(0);
        return Value::undefined();
    }
    std::vector<Value> values(s->elements().begin(), s->elements().end());
    Value out = last ? values.back() : values.front();
    if (last)
        values.pop_back();
    else
        values.erase(values.begin());
    *s = VectorStorage::from_values(std::move(values), s->value_type(), s->is_fixed());
    return out;
}

}  // namespace

Result<Value> pop(Activation& activation, Value receiver, std::span<const Value>) {
    return take_end(activation, receiver, true);
}

Result<Value> shift(Activation& activation, Value receiver, std::span<const Value>) {
    return take_end(activation, receiver, false);
}

Result<Value> insert_at(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    Value element = VINDLE_TRY(vector_coerce_element(activation, element_probe(*v), arg(args, 1)));
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    auto s = v->storage_mut(activation.gc());
    const size_t at = normalise_index(arg(args, 0), s->length());
    std::vector<Value> values(s->elements().begin(), s->elements().end());
    values.insert(values.begin() + static_cast<ptrdiff_t>(at), element);
    *s = VectorStorage::from_values(std::move(values), s->value_type(), s->is_fixed());
    return Value::undefined();
}

Result<Value> remove_at(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    if (v->storage()->is_fixed()) return fail(fixed_error(activation));
    const size_t length = v->storage()->length();
    Value index = arg(args, 0);
    int64_t i = index.kind() == Value::Kind::Integer ? int64_t{index.as_integer()} : int64_t(index.as_f64());
    if (i < 0) i = std::max<int64_t>(0, int64_t(length) + i);
    if (static_cast<uint64_t>(i) >= length)
        return fail(make_error_1125(activation, static_cast<double>(i), static_cast<uint32_t>(length)));
    auto s = v->storage_mut(activation.gc());
    std::vector<Value> values(s->elements().begin(), s->elements().end());
    Value out = values[static_cast<size_t>(i)];
    values.erase(values.begin() + static_cast<ptrdiff_t>(i));
    *s = VectorStorage::from_values(std::move(values), s->value_type(), s->is_fixed());
    return out;
}

Result<Value> reverse(Activation& activation, Value receiver, std::span<const Value>) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    auto s = v->storage_mut(activation.gc());
    std::vector<Value> values(s->elements().rbegin(), s->elements().rend());
    *s = VectorStorage::from_values(std::move(values), s->value_type(), s->is_fixed());
    return receiver;
}

Result<Value> slice(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    std::vector<Value> values;
    {
        auto s = v->storage();
        const size_t start = normalise_index(arg(args, 0), s->length());
        const size_t end = normalise_index(arg(args, 1), s->length());
        if (start < end) values.assign(s->elements().begin() + start, s->elements().begin() + end);
    }
    return new_vector_like(activation, *v, std::move(values));
}

Result<Value> splice(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    const size_t length = v->storage()->length();
    const size_t start = normalise_index(arg(args, 0), length);
    Value count_value = arg(args, 1);
    const int32_t count = count_value.kind() == Value::Kind::Integer ? count_value.as_integer()
                                                                     : wrapping_i32(count_value.as_f64());
    int64_t end = count >= 0 ? int64_t(start) + count : std::max<int64_t>(0, int64_t(length) + count);
    end = std::max<int64_t>(int64_t(start), std::min<int64_t>(end, int64_t(length)));
    std::span<const Value> rest = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    std::vector<Value> items = VINDLE_TRY(coerce_all(activation, *v, rest));
    std::vector<Value> removed;
    gc::Gc<ClassData> type;
    {
        auto s = v->storage_mut(activation.gc());
        std::vector<Value> values(s->elements().begin(), s->elements().end());
        removed.assign(values.begin() + static_cast<ptrdiff_t>(start),
                       values.begin() + static_cast<ptrdiff_t>(end));
        values.erase(values.begin() + static_cast<ptrdiff_t>(start),
                     values.begin() + static_cast<ptrdiff_t>(end));
        values.insert(values.begin() + static_cast<ptrdiff_t>(start), items.begin(), items.end());
        type = s->value_type();
        *s = VectorStorage::from_values(std::move(values), type, s->is_fixed());
    }
    VectorStorage out = VectorStorage::from_values(std::move(removed), type, false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(out))));
}

Result<Value> join(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    Value sep_value = arg(args, 0);
    common::AvmString sep = sep_value.is_null()
                                ? common::AvmString(activation.strings().intern_static("null"))
                                : VINDLE_TRY(sep_value.coerce_to_string<Error>(activation));
    const size_t length = v->storage()->length();
    wstr::WString out;
    common::AvmString null_text(activation.strings().intern_static("null"));
    for (size_t i = 0; i < length; ++i) {
        std::optional<Value> e = v->storage()->get(i);
        if (!e)
            return fail(make_error_1125(activation, static_cast<double>(i),
                                        static_cast<uint32_t>(v->storage()->length())));
        common::AvmString text =
            e->is_nullish() ? null_text : VINDLE_TRY(e->coerce_to_string<Error>(activation));
        const uint64_t grown = uint64_t(out.len()) + (i > 0 ? sep.as_wstr().len() : 0) + text.as_wstr().len();
        if (grown > wstr::MAX_LEN) return fail(oom(activation));
        if (i > 0) out.push_str(sep.as_wstr());
        out.push_str(text.as_wstr());
    }
    return Value::string(common::AvmString::make(activation.gc(), std::move(out)));
}

Result<Value> index_of(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    Value search = arg(args, 0);
    const double from = normalise_from(arg(args, 1).as_f64(), v->storage()->length());
    const uint32_t length = VINDLE_TRY(length_property(activation, receiver));
    for (double i = std::min(from, static_cast<double>(length)); i < length; ++i) {
        std::optional<Value> e = v->storage()->get(static_cast<size_t>(i));
        if (!e) break;
        if (strict_eq(*e, search)) return index_value(static_cast<size_t>(i));
    }
    return Value::integer(-1);
}

Result<Value> last_index_of(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    Value search = arg(args, 0);
    const size_t length = v->storage()->length();
    if (length == 0) return Value::integer(-1);
    const double from = normalise_from(arg(args, 1).as_f64(), length);
    const double top = std::min(static_cast<double>(length), from + 1);
    for (double i = top - 1; i >= 0; --i) {
        std::optional<Value> e = v->storage()->get(static_cast<size_t>(i));
        if (!e) return fail(make_error_1125(activation, i, static_cast<uint32_t>(v->storage()->length())));
        if (strict_eq(*e, search)) return index_value(static_cast<size_t>(i));
    }
    return Value::integer(-1);
}

namespace {

enum class Walk : uint8_t { Filter, Map };

Result<Value> filter_or_map(Activation& activation, Value receiver, std::span<const Value> args, Walk kind) {
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    Value callback = arg(args, 0);
    if (callback.is_nullish()) {
        if (kind == Walk::Filter) return new_vector_like(activation, *v, {});
        auto s = VectorStorage::with_length(v->storage()->length(), v->storage()->value_type(), false);
        if (!s) return fail(oom(activation));
        return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(*s))));
    }
    globals::array::ArrayIter iter =
        VINDLE_TRY(globals::array::ArrayIter::over(activation, receiver.as_object()));
    std::vector<Value> out;
    while (auto step = VINDLE_TRY(iter.next(activation))) {
        Value call_args[] = {step->second, index_value(step->first), receiver};
        Value r = VINDLE_TRY(
            globals::array::call_function(activation, callback.as_object(), arg(args, 1), call_args));
        if (kind == Walk::Filter) {
            if (r.coerce_to_boolean()) out.push_back(step->second);
        } else {
            out.push_back(VINDLE_TRY(vector_coerce_element(activation, element_probe(*v), r)));
        }
    }
    return new_vector_like(activation, *v, std::move(out));
}

}  // namespace

Result<Value> filter(Activation& activation, Value receiver, std::span<const Value> args) {
    return filter_or_map(activation, receiver, args, Walk::Filter);
}
Result<Value> map(Activation& activation, Value receiver, std::span<const Value> args) {
    return filter_or_map(activation, receiver, args, Walk::Map);
}
Result<Value> every(Activation& activation, Value receiver, std::span<const Value> args) {
    return globals::array::every(activation, receiver, args);
}
Result<Value> for_each(Activation& activation, Value receiver, std::span<const Value> args) {
    return globals::array::for_each(activation, receiver, args);
}
Result<Value> _some(Activation& activation, Value receiver, std::span<const Value> args) {
    return globals::array::some(activation, receiver, args);
}

namespace {

// The ordering a comparison function's result gives in Vector.sort: by the
// sign of its number in every version (NaN is Equal).
Result<globals::array::Ordering> vector_result_ordering(Activation& activation, const Value& r, uint8_t) {
    using globals::array::Ordering;
    const double d = r.is_number() ? r.as_f64() : VINDLE_TRY(r.coerce_to_number<Error>(activation));
    return d > 0 ? Ordering::Greater : d < 0 ? Ordering::Less : Ordering::Equal;
}

}  // namespace

Result<Value> sort(Activation& activation, Value receiver, std::span<const Value> args) {
    namespace ga = globals::array;
    auto* v = vector_data(receiver);
    if (!v) return Value::undefined();
    ga::SortArgs parsed = VINDLE_TRY(ga::parse_sort_args(activation, args));
    const uint32_t options = parsed.options;
    std::vector<Value> values(v->storage()->elements().begin(), v->storage()->elements().end());
    const uint8_t version = calling_swf_version(activation);
    bool unique = true;
    std::function<Result<ga::Ordering>(const Value&, const Value&)> base;
    // The same function with the same receiver for every comparison.
    std::optional<avm2::function::RepeatedCall> repeated;
    if (parsed.compare_function) {
        Object f = *parsed.compare_function;
        repeated.emplace(f, ga::callback_receiver(f, receiver));
        std::vector<uint32_t> order;
        if (auto keyed = VINDLE_TRY(ga::sort_by_function_keys(activation, values, order, options, *repeated,
                                                              version, vector_result_ordering))) {
            unique = *keyed;
            std::vector<Value> sorted;
            sorted.reserve(values.size());
            for (uint32_t i : order) sorted.push_back(values[i]);
            values = std::move(sorted);
        } else {
            base = [&](const Value& a, const Value& b) -> Result<ga::Ordering> {
                Value call_args[] = {a, b};
                Value r = VINDLE_TRY(repeated->call(activation, call_args));
                return vector_result_ordering(activation, r, version);
            };
        }
    } else if (options & ga::SORT_NUMERIC) {
        for (Value& e : values) {
            const double d = e.is_number() ? e.as_f64() : VINDLE_TRY(e.coerce_to_number<Error>(activation));
            if (std::isnan(d))
                return fail(make_error_1034(activation, e, class_def(activation.avm2().system.number)));
        }
        const bool legacy = version <= 10;
        base = [&, legacy](const Value& a, const Value& b) {
            return ga::compare_numeric(activation, a, b, legacy);
        };
    } else if (options & ga::SORT_CASE_INSENSITIVE) {
        base = [&](const Value& a, const Value& b) {
            return ga::compare_string_case_insensitive(activation, a, b);
        };
    } else {
        base = [&](const Value& a, const Value& b) {
            return ga::compare_string_case_sensitive(activation, a, b);
        };
    }
    auto compare = [&](const Value& a, const Value& b) -> Result<ga::Ordering> {
        ga::Ordering r = VINDLE_TRY(base(a, b));
        if (r == ga::Ordering::Equal) unique = false;
        if (options & ga::SORT_DESCENDING) r = static_cast<ga::Ordering>(-static_cast<int8_t>(r));
        return r;
    };
    if (base) VINDLE_TRY_VOID(ga::qsort(std::span<Value>(values), compare));
    if ((options & ga::SORT_RETURN_INDEXED_ARRAY) || ((options & ga::SORT_UNIQUE) && !unique))
        return receiver;
    auto s = v->storage_mut(activation.gc());
    *s = VectorStorage::from_values(std::move(values), s->value_type(), s->is_fixed());
    return receiver;
}

Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    if (args.size() != 1) return fail(make_error_1112(activation, static_cast<uint32_t>(args.size())));
    auto co = receiver.is_object() ? ClassObject::from_object(receiver.as_object()) : std::nullopt;
    if (!co) fatal("A Vector call handler called on a non-class");
    const ClassData& cls = *co->inner_class_definition();
    Value value = args[0];
    if (!value.is_object()) return fail(make_error_1034(activation, value, cls));
    Object o = value.as_object();
    if (o.instance_class().get() == &cls) return value;
    Multiname length_name =
        Multiname::new_qname(activation.avm2().namespaces.public_all(),
                             common::AvmString(activation.strings().intern_static("length")));
    Value length = VINDLE_TRY(get_property(activation, value, length_name));
    const int32_t size_hint = VINDLE_TRY(length.coerce_to_i32<Error>(activation));
    length = VINDLE_TRY(get_property(activation, value, length_name));
    const uint32_t count = VINDLE_TRY(length.coerce_to_u32<Error>(activation));
    if (!cls.has_param) fatal("A Vector call handler on a class without a type parameter");
    VectorStorage probe(cls.param, false);
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(std::clamp(size_hint, 0, 1 << 16)));
    globals::array::ArrayIter iter(o, 0, count);
    while (auto step = VINDLE_TRY(iter.next(activation)))
        values.push_back(VINDLE_TRY(vector_coerce_element(activation, probe, step->second)));
    VectorStorage s = VectorStorage::from_values(std::move(values), cls.param, false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(s))));
}

}  // namespace vindle::avm2::globals::vector

namespace vindle::avm2::globals::vector_double {
Result<Value> concat(Activation& activation, Value receiver, std::span<const Value> args) {
    return vector::concat_variant(activation, receiver, args, &SystemClassDefs::number_vector);
}
}  // namespace vindle::avm2::globals::vector_double
namespace vindle::avm2::globals::vector_int {
Result<Value> concat(Activation& activation, Value receiver, std::span<const Value> args) {
    return vector::concat_variant(activation, receiver, args, &SystemClassDefs::int_vector);
}
}  // namespace vindle::avm2::globals::vector_int
namespace vindle::avm2::globals::vector_uint {
Result<Value> concat(Activation& activation, Value receiver, std::span<const Value> args) {
    return vector::concat_variant(activation, receiver, args, &SystemClassDefs::uint_vector);
}
}  // namespace vindle::avm2::globals::vector_uint
namespace vindle::avm2::globals::vector_object {
Result<Value> concat(Activation& activation, Value receiver, std::span<const Value> args) {
    return vector::concat_variant(activation, receiver, args, &SystemClassDefs::object_vector);
}
}  // namespace vindle::avm2::globals::vector_object
