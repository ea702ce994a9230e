// Array.sort and Array.sortOn: the array's values are copied with their
// source indices, sorted with `qsort`, and written back only when every
// comparison succeeded.

#include "core/avm2/globals/array_sort.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/globals/array.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/value_seams.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::array {

namespace {

Value array_sort_arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value::undefined();
}

const ClassData& class_def(Object class_object) {
    auto co = ClassObject::from_object(class_object);
    if (!co) fatal("A system class object is not made yet");
    return *co->inner_class_definition();
}

Ordering ordering_of(std::strong_ordering o) {
    return o < 0 ? Ordering::Less : o > 0 ? Ordering::Greater : Ordering::Equal;
}

Ordering reversed(Ordering o) { return static_cast<Ordering>(-static_cast<int8_t>(o)); }

struct SortEntry {
    uint32_t index;
    Value value;
};

// A string's record (its length and where its units are), and two
// comparisons later its units, the record being there by then.
void sort_prefetch_far(const SortEntry& e) {
    if (e.value.is_string()) __builtin_prefetch(e.value.as_string().repr().get());
}
void sort_prefetch(const SortEntry& e) {
    if (e.value.is_string()) __builtin_prefetch(e.value.as_string().repr()->units());
}

// A small int of the legacy numeric comparison: an int of 29 bits, or a
// Number that is exactly such an int (not -0).
std::optional<int32_t> small_int(const Value& v) {
    constexpr int32_t LOW = -268435456;
    constexpr int32_t HIGH = 268435455;
    if (v.kind() == Value::Kind::Integer) {
        const int32_t i = v.as_integer();
        if (i >= LOW && i <= HIGH) return i;
        return std::nullopt;
    }
    if (v.kind() != Value::Kind::Number) return std::nullopt;
    const double d = v.as_number();
    const int32_t sat = std::isnan(d)        ? 0
                        : d >= 2147483647.0  ? INT32_MAX
                        : d <= -2147483648.0 ? INT32_MIN
                                             : static_cast<int32_t>(d);
    const double back = static_cast<double>(sat);
    uint64_t a_bits;
    uint64_t b_bits;
    std::memcpy(&a_bits, &d, sizeof d);
    std::memcpy(&b_bits, &back, sizeof back);
    if (a_bits != b_bits || sat < LOW || sat > HIGH) return std::nullopt;
    return sat;
}

// Past this many indices a sparse array whose prototype chain holds no index
// names is sorted by its elements alone: its holes read as undefined, which
// sort after every value, so they are kept apart as trailing holes instead of
// taking one entry each (a length of 4294967295 would not fit in memory).
constexpr size_t COMPACT_SORT_LENGTH = size_t{1} << 24;

// The sort list of an Array: (index, value) for every index with holes read
// through the prototype, or in the compact form the elements only and the
// number of holes.
struct SortSnapshot {
    std::vector<SortEntry> list;
    size_t trailing_holes = 0;
};

Result<std::optional<SortSnapshot>> sort_snapshot(Activation& activation, const Value& v) {
    auto* a = v.is_object() ? v.as_object().as<ArrayObjectData>() : nullptr;
    if (!a) return std::optional<SortSnapshot>();
    ArrayStorage copy = *a->storage();
    SortSnapshot out;
    const bool proto_may_hold = prototype_may_hold_indices(v.as_object().proto());
    if (!proto_may_hold && copy.form() == ArrayStorage::Form::Sparse && copy.length() > COMPACT_SORT_LENGTH) {
        out.list.reserve(copy.count());
        for (auto i = copy.next_filled(0); i; i = copy.next_filled(*i + 1))
            out.list.push_back({static_cast<uint32_t>(*i), *copy.get(*i)});
        out.trailing_holes = copy.length() - copy.count();
        return std::optional<SortSnapshot>(std::move(out));
    }
    out.list.reserve(copy.length());
    for (size_t i = 0; i < copy.length(); ++i) {
        Value e;
        if (auto stored = copy.get(i)) {
            e = *stored;
        } else if (proto_may_hold) {
            e = VINDLE_TRY(resolve_array_hole(activation, v.as_object(), static_cast<uint32_t>(i)));
        }
        out.list.push_back({static_cast<uint32_t>(i), e});
    }
    return std::optional<SortSnapshot>(std::move(out));
}

// The values of an Array with holes read through its prototype; none when
// `v` is not an Array.
Result<std::optional<std::vector<Value>>> extract_array_values(Activation& activation, const Value& v) {
    auto snapshot = VINDLE_TRY(sort_snapshot(activation, v));
    if (!snapshot) return std::optional<std::vector<Value>>();
    std::vector<Value> out;
    out.reserve(snapshot->list.size());
    for (const SortEntry& e : snapshot->list) out.push_back(e.value);
    return std::optional<std::vector<Value>>(std::move(out));
}

// Runs `qsort` over the list with the undefined rule around `compare`;
// gives whether no two values compared equal.
template <class Compare>
Result<bool> sort_inner(std::vector<SortEntry>& list, uint32_t options, Compare&& compare) {
    bool unique = true;
    auto entry_compare = [&](const SortEntry& a, const SortEntry& b) -> Result<Ordering> {
        const bool ua = a.value.is_undefined();
        const bool ub = b.value.is_undefined();
        if (ua && ub) {
            unique = false;
            return Ordering::Equal;
        }
        if (ua) return Ordering::Greater;
        if (ub) return Ordering::Less;
        Ordering r = VINDLE_TRY(compare(a.value, b.value));
        if (r == Ordering::Equal) unique = false;
        if (options & SORT_DESCENDING) r = reversed(r);
        return r;
    };
    VINDLE_TRY_VOID(qsort(std::span<SortEntry>(list), entry_compare));
    return unique;
}

// `sort_inner` for a comparison of the values' strings: when no value is an
// object, each string is made once beforehand and the strings are sorted in
// the values' place (the same comparisons, so the same order). An object's
// string may run script, which sees every conversion: objects are converted
// at each comparison, as the comparison asks.
template <class Compare>
Result<bool> sort_by_strings(Activation& activation, std::vector<SortEntry>& list, uint32_t options,
                             Compare&& compare) {
    for (const SortEntry& e : list)
        if (e.value.is_object()) return sort_inner(list, options, compare);
    std::vector<SortEntry> keyed;
    keyed.reserve(list.size());
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Value& v = list[i].value;
        keyed.push_back(SortEntry{i, v.is_undefined() || v.is_string()
                                         ? v
                                         : Value::string(VINDLE_TRY(v.coerce_to_string<Error>(activation)))});
    }
    const bool unique = VINDLE_TRY(sort_inner(keyed, options, compare));
    std::vector<SortEntry> sorted;
    sorted.reserve(list.size());
    for (const SortEntry& k : keyed) sorted.push_back(list[k.index]);
    list = std::move(sorted);
    return unique;
}

// A sort key of the case-sensitive string sort: the string's first eight
// units are held in the key (sixteen bits each, the first highest, missing
// units zero), so that most comparisons read no string memory; equal heads
// fall back to the whole strings.
struct StringKey {
    uint64_t head0 = 0;  // units 0 to 3
    uint64_t head1 = 0;  // units 4 to 7
    wstr::WStr str;
    uint32_t index = 0;
    bool undefined = false;
};

StringKey string_key(uint32_t index, const Value& v, common::AvmString s) {
    StringKey k;
    k.index = index;
    if (v.is_undefined()) {
        k.undefined = true;
        return k;
    }
    k.str = s.as_wstr();
    const size_t n = std::min<size_t>(k.str.len(), 8);
    uint16_t u[8] = {};
    if (k.str.is_wide()) {
        const auto* p = static_cast<const uint16_t*>(k.str.data());
        for (size_t i = 0; i < n; ++i) u[i] = p[i];
    } else {
        const auto* p = static_cast<const uint8_t*>(k.str.data());
        for (size_t i = 0; i < n; ++i) u[i] = p[i];
    }
    auto pack = [](const uint16_t* w) {
        return uint64_t{w[0]} << 48 | uint64_t{w[1]} << 32 | uint64_t{w[2]} << 16 | uint64_t{w[3]};
    };
    k.head0 = pack(u);
    k.head1 = pack(u + 4);
    return k;
}

// By code units, as `compare_string_case_sensitive` orders the strings.
Ordering compare_string_keys(const StringKey& a, const StringKey& b) {
    if (a.head0 != b.head0) return a.head0 < b.head0 ? Ordering::Less : Ordering::Greater;
    if (a.head1 != b.head1) return a.head1 < b.head1 ? Ordering::Less : Ordering::Greater;
    // Both within their heads: equal units, the shorter first.
    if (a.str.len() <= 8 && b.str.len() <= 8) return ordering_of(a.str.len() <=> b.str.len());
    return ordering_of(wstr::str_cmp(a.str, b.str));
}

// `sort_by_strings` for the case-sensitive comparison, over keys: the same
// comparisons with the same outcomes (undefined values last), so the same order.
Result<bool> sort_by_string_keys(Activation& activation, std::vector<SortEntry>& list, uint32_t options) {
    for (const SortEntry& e : list)
        if (e.value.is_object())
            return sort_inner(list, options, [&](const Value& a, const Value& b) {
                return compare_string_case_sensitive(activation, a, b);
            });
    std::vector<Value> strings;  // keeps the made strings while their keys point into them
    strings.reserve(list.size());
    std::vector<StringKey> keys;
    keys.reserve(list.size());
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Value& v = list[i].value;
        if (v.is_undefined()) {
            strings.push_back(v);
            keys.push_back(string_key(i, v, common::AvmString()));
            continue;
        }
        common::AvmString str =
            v.is_string() ? v.as_string() : VINDLE_TRY(v.coerce_to_string<Error>(activation));
        strings.push_back(Value::string(str));
        keys.push_back(string_key(i, v, str));
    }
    bool unique = true;
    auto compare = [&](const StringKey& a, const StringKey& b) -> Result<Ordering> {
        if (a.undefined && b.undefined) {
            unique = false;
            return Ordering::Equal;
        }
        if (a.undefined) return Ordering::Greater;
        if (b.undefined) return Ordering::Less;
        Ordering r = compare_string_keys(a, b);
        if (r == Ordering::Equal) unique = false;
        if (options & SORT_DESCENDING) r = reversed(r);
        return r;
    };
    VINDLE_TRY_VOID(qsort(std::span<StringKey>(keys), compare));
    std::vector<SortEntry> sorted;
    sorted.reserve(list.size());
    for (const StringKey& k : keys) sorted.push_back(list[k.index]);
    list = std::move(sorted);
    return unique;
}

// The sort key of an int element.
struct IntKey {
    int32_t value;
    uint32_t index;
};

// `qsort` over keys by a comparison function: the calls its leaf body's
// kernel answers are worked out here (counting each call's tick, as the call
// would), the others made through `compare`; the same comparisons with the
// same outcomes as calling it every time. `value_of` gives a key's value,
// `eval` a key pair's ordering by the kernel; `kind` is every key's value kind.
template <class Key, class ValueOf, class Eval>
Result<bool> sort_keys_by_kernel(Activation& activation, std::vector<Key>& keys, uint32_t options,
                                 avm2::function::RepeatedCall& compare, uint8_t version,
                                 ResultOrdering result_ordering, Value::Kind kind, ValueOf&& value_of,
                                 Eval&& eval) {
    using Kernel = avm2::function::RepeatedCall::Kernel;
    Avm2& avm2 = activation.avm2();
    const auto kind_bit = static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
    bool unique = true;
    uint32_t budget = 0;
    bool mapped = false;  // `by_order` holds the kernel's results as orderings
    bool never = false;   // the body has no kernel for these keys
    Ordering by_order[3] = {};
    auto refresh = [&] {
        const Kernel& k = compare.kernel();
        if (k.form == Kernel::Form::None || !(k.kinds & kind_bit)) {
            // Prepared after the first call: its kernel is what it will be.
            never = true;
            return;
        }
        if (k.form == Kernel::Form::ByOrder && !mapped) {
            for (int i = 0; i < 3; ++i) {
                Result<Ordering> o = result_ordering(activation, k.by_order[i], version);
                if (!o) {
                    never = true;
                    return;
                }
                by_order[i] = *o;
            }
            mapped = true;
        }
        budget = compare.kernel_budget(activation);
    };
    // The call, out of line so that the kernel's comparison is inlined into
    // the sort's loops.
    auto call = [&](const Key& a, const Key& b) __attribute__((noinline))->Result<Ordering> {
        Value call_args[] = {value_of(a), value_of(b)};
        Value v = VINDLE_TRY(compare.call(activation, call_args));
        Ordering r = VINDLE_TRY(result_ordering(activation, v, version));
        if (!never) refresh();
        return r;
    };
    const Kernel& kernel = compare.kernel();
    const bool descending = (options & SORT_DESCENDING) != 0;
    auto key_compare = [&](const Key& a, const Key& b) -> Result<Ordering> {
        Ordering r;
        if (budget > 0) [[likely]] {
            --budget;
            ++avm2.avm2_tick_counter;
            r = eval(a, b, kernel, by_order);
        } else {
            r = VINDLE_TRY(call(a, b));
        }
        if (r == Ordering::Equal) unique = false;
        if (descending) r = reversed(r);
        return r;
    };
    VINDLE_TRY_VOID(qsort(std::span<Key>(keys), key_compare));
    return unique;
}

// The one kind of every value, when it is Integer or String (the kinds a
// kernel takes); none otherwise.
std::optional<Value::Kind> kernel_kind(std::span<const Value> values) {
    if (values.empty()) return std::nullopt;
    const Value::Kind k = values[0].kind();
    if (k != Value::Kind::Integer && k != Value::Kind::String) return std::nullopt;
    for (const Value& v : values)
        if (v.kind() != k) return std::nullopt;
    return k;
}

Result<Value> sort_postprocess(Activation& activation, Object array, uint32_t options, bool unique,
                               const SortSnapshot& snapshot) {
    const std::vector<SortEntry>& list = snapshot.list;
    // Two trailing holes are two undefined values that compare equal.
    if (snapshot.trailing_holes > 1) unique = false;
    if ((options & SORT_UNIQUE) && !unique) return Value::integer(0);
    if (options & SORT_RETURN_INDEXED_ARRAY) {
        if (snapshot.trailing_holes > COMPACT_SORT_LENGTH) return fail(make_error_1000(activation));
        ArrayStorage indices;
        for (const SortEntry& e : list)
            if (!indices.push(Value::from_u32(e.index))) return fail(make_error_1000(activation));
        // Then the holes' indices in ascending order.
        std::vector<uint32_t> held;
        for (const SortEntry& e : list) held.push_back(e.index);
        std::sort(held.begin(), held.end());
        size_t next_held = 0;
        for (uint32_t i = 0, left = static_cast<uint32_t>(snapshot.trailing_holes); left > 0; ++i) {
            if (next_held < held.size() && held[next_held] == i) {
                ++next_held;
                continue;
            }
            if (!indices.push(Value::from_u32(i))) return fail(make_error_1000(activation));
            --left;
        }
        return Value::object(array_from_storage(activation, std::move(indices)));
    }
    auto* a = array.as<ArrayObjectData>();
    ArrayStorage out;
    {
        auto current = a->storage();
        for (const SortEntry& e : list) {
            std::optional<Value> now = current->get(e.index);
            bool ok = now                      ? out.push(*now).has_value()
                      : e.value.is_undefined() ? out.push_hole().has_value()
                                               : out.push(e.value).has_value();
            if (!ok) return fail(make_error_1000(activation));
        }
    }
    if (snapshot.trailing_holes > 0 && !out.set_length(out.length() + snapshot.trailing_holes))
        return fail(make_error_1000(activation));
    *a->storage_mut(activation.gc()) = std::move(out);
    return Value::object(array);
}

Result<Value> field_of(Activation& activation, const Value& v, common::AvmString name) {
    return get_property(activation, v, Multiname::new_qname(activation.avm2().namespaces.public_all(), name));
}

}  // namespace

Result<SortArgs> parse_sort_args(Activation& activation, std::span<const Value> args) {
    SortArgs out;
    if (args.empty()) return out;
    const Value& first = args[0];
    if (first.is_object() && first.as_object().as<FunctionObjectData>()) {
        out.compare_function = first.as_object();
        if (args.size() < 2) return out;
        const Value& second = args[1];
        if (!second.is_number())
            return fail(make_error_1034(activation, second, class_def(activation.avm2().system.number)));
        out.options = VINDLE_TRY(second.coerce_to_u32<Error>(activation)) & SORT_OPTION_MASK;
        return out;
    }
    if (first.is_number()) {
        out.options = VINDLE_TRY(first.coerce_to_u32<Error>(activation)) & SORT_OPTION_MASK;
        return out;
    }
    return fail(make_error_1034(activation, first, class_def(activation.avm2().system.function)));
}

Result<Ordering> compare_numeric(Activation& activation, const Value& a, const Value& b, bool legacy) {
    if (legacy) {
        auto x = small_int(a);
        auto y = small_int(b);
        if (x && y) {
            const uint32_t diff = static_cast<uint32_t>(*x) - static_cast<uint32_t>(*y);
            const auto shifted = static_cast<int32_t>(diff << 3);
            return shifted < 0 ? Ordering::Less : shifted > 0 ? Ordering::Greater : Ordering::Equal;
        }
    }
    const double x = VINDLE_TRY(a.coerce_to_number<Error>(activation));
    const double y = VINDLE_TRY(b.coerce_to_number<Error>(activation));
    if (std::isnan(x)) return std::isnan(y) ? Ordering::Equal : Ordering::Greater;
    if (std::isnan(y)) return Ordering::Less;
    return x < y ? Ordering::Less : x > y ? Ordering::Greater : Ordering::Equal;
}

Result<Ordering> compare_string_case_sensitive(Activation& activation, const Value& a, const Value& b) {
    common::AvmString x = VINDLE_TRY(a.coerce_to_string<Error>(activation));
    common::AvmString y = VINDLE_TRY(b.coerce_to_string<Error>(activation));
    return ordering_of(wstr::str_cmp(x.as_wstr(), y.as_wstr()));
}

Result<Ordering> compare_string_case_insensitive(Activation& activation, const Value& a, const Value& b) {
    common::AvmString x = VINDLE_TRY(a.coerce_to_string<Error>(activation));
    common::AvmString y = VINDLE_TRY(b.coerce_to_string<Error>(activation));
    return ordering_of(wstr::str_cmp_ignore_case(x.as_wstr(), y.as_wstr()));
}

Result<Ordering> compare_result_ordering(Activation& activation, const Value& result, uint8_t swf_version) {
    if (swf_version <= 12) {
        const int32_t i = VINDLE_TRY(result.coerce_to_i32<Error>(activation));
        return i > 0 ? Ordering::Greater : i < 0 ? Ordering::Less : Ordering::Equal;
    }
    const double d = VINDLE_TRY(result.coerce_to_number<Error>(activation));
    return d > 0 ? Ordering::Greater : d < 0 ? Ordering::Less : Ordering::Equal;
}

// An int orders by its sign in every version.
Result<Ordering> array_result_ordering(Activation& activation, const Value& r, uint8_t version) {
    if (r.kind() == Value::Kind::Integer) {
        const int32_t i = r.as_integer();
        return i > 0 ? Ordering::Greater : i < 0 ? Ordering::Less : Ordering::Equal;
    }
    return compare_result_ordering(activation, r, version);
}

Result<std::optional<bool>> sort_by_function_keys(Activation& activation, std::span<const Value> values,
                                                  std::vector<uint32_t>& order, uint32_t options,
                                                  avm2::function::RepeatedCall& compare, uint8_t version,
                                                  ResultOrdering result_ordering) {
    using Kernel = avm2::function::RepeatedCall::Kernel;
    const std::optional<Value::Kind> kind = kernel_kind(values);
    if (!kind) return std::optional<bool>();
    order.clear();
    order.reserve(values.size());
    bool unique;
    if (*kind == Value::Kind::Integer) {
        std::vector<IntKey> keys;
        keys.reserve(values.size());
        for (uint32_t i = 0; i < values.size(); ++i) keys.push_back(IntKey{values[i].as_integer(), i});
        unique = VINDLE_TRY(sort_keys_by_kernel(
            activation, keys, options, compare, version, result_ordering, *kind,
            [](const IntKey& k) { return Value::integer(k.value); },
            [](const IntKey& a, const IntKey& b, const Kernel& k, const Ordering* by_order) {
                if (k.form == Kernel::Form::Difference) {
                    const auto x = static_cast<uint32_t>(a.value);
                    const auto y = static_cast<uint32_t>(b.value);
                    const auto d = static_cast<int32_t>(k.swapped ? y - x : x - y);
                    return d > 0 ? Ordering::Greater : d < 0 ? Ordering::Less : Ordering::Equal;
                }
                return by_order[(a.value > b.value) - (a.value < b.value) + 1];
            }));
        for (const IntKey& k : keys) order.push_back(k.index);
    } else {
        std::vector<StringKey> keys;
        keys.reserve(values.size());
        for (uint32_t i = 0; i < values.size(); ++i)
            keys.push_back(string_key(i, values[i], values[i].as_string()));
        unique = VINDLE_TRY(sort_keys_by_kernel(
            activation, keys, options, compare, version, result_ordering, *kind,
            [&](const StringKey& k) { return values[k.index]; },
            [](const StringKey& a, const StringKey& b, const Kernel&, const Ordering* by_order) {
                return by_order[static_cast<int>(compare_string_keys(a, b)) + 1];
            }));
        for (const StringKey& k : keys) order.push_back(k.index);
    }
    return std::optional<bool>(unique);
}

Result<Value> sort(Activation& activation, Value receiver, std::span<const Value> args) {
    SortArgs parsed = VINDLE_TRY(parse_sort_args(activation, args));
    auto snapshot = VINDLE_TRY(sort_snapshot(activation, receiver));
    if (!snapshot) return Value::integer(0);
    std::vector<SortEntry>& list = snapshot->list;
    const uint8_t version = calling_swf_version(activation);
    const uint32_t options = parsed.options;
    bool unique = true;
    if (parsed.compare_function) {
        Object f = *parsed.compare_function;
        // The same function with the same receiver for every comparison: its
        // frame is set up from what the first call found out.
        avm2::function::RepeatedCall compare(f, callback_receiver(f, receiver));
        std::vector<Value> values;
        values.reserve(list.size());
        for (const SortEntry& e : list) values.push_back(e.value);
        std::vector<uint32_t> order;
        if (auto keyed = VINDLE_TRY(sort_by_function_keys(activation, values, order, options, compare,
                                                          version, array_result_ordering))) {
            std::vector<SortEntry> sorted;
            sorted.reserve(list.size());
            for (uint32_t i : order) sorted.push_back(list[i]);
            list = std::move(sorted);
            return sort_postprocess(activation, receiver.as_object(), options, *keyed, *snapshot);
        }
        unique =
            VINDLE_TRY(sort_inner(list, options, [&](const Value& a, const Value& b) -> Result<Ordering> {
                Value call_args[] = {a, b};
                Value r = VINDLE_TRY(compare.call(activation, call_args));
                return array_result_ordering(activation, r, version);
            }));
    } else if (options & SORT_NUMERIC) {
        // In index order; the compact form's first hole is an undefined value.
        size_t first_hole = SIZE_MAX;
        if (snapshot->trailing_holes > 0) {
            first_hole = 0;
            for (const SortEntry& e : list)
                if (e.index == first_hole) ++first_hole;
        }
        for (SortEntry& e : list) {
            if (e.index > first_hole) break;
            const Value& v = e.value;
            const double d = v.is_number() ? v.as_f64() : VINDLE_TRY(v.coerce_to_number<Error>(activation));
            if (std::isnan(d))
                return fail(make_error_1034(activation, v, class_def(activation.avm2().system.number)));
        }
        if (first_hole != SIZE_MAX)
            return fail(
                make_error_1034(activation, Value::undefined(), class_def(activation.avm2().system.number)));
        const bool legacy = version <= 10;
        unique = VINDLE_TRY(sort_inner(list, options, [&](const Value& a, const Value& b) {
            return compare_numeric(activation, a, b, legacy);
        }));
    } else if (options & SORT_CASE_INSENSITIVE) {
        unique = VINDLE_TRY(sort_by_strings(activation, list, options, [&](const Value& a, const Value& b) {
            return compare_string_case_insensitive(activation, a, b);
        }));
    } else {
        unique = VINDLE_TRY(sort_by_string_keys(activation, list, options));
    }
    return sort_postprocess(activation, receiver.as_object(), options, unique, *snapshot);
}

Result<Value> sort_on(Activation& activation, Value receiver, std::span<const Value> args) {
    Value names_arg = array_sort_arg(args, 0);
    Value options_arg = array_sort_arg(args, 1);
    std::vector<common::AvmString> names;
    if (auto listed = VINDLE_TRY(extract_array_values(activation, names_arg))) {
        for (const Value& n : *listed) names.push_back(VINDLE_TRY(n.coerce_to_string<Error>(activation)));
    } else if (names_arg.is_string()) {
        names.push_back(names_arg.as_string());
    }
    std::vector<uint32_t> field_options;
    const bool options_is_array = options_arg.is_object() && options_arg.as_object().as<ArrayObjectData>();
    if (options_is_array) {
        auto listed = VINDLE_TRY(extract_array_values(activation, options_arg));
        for (const Value& o : *listed)
            field_options.push_back(VINDLE_TRY(o.coerce_to_u32<Error>(activation)) & SORT_OPTION_MASK);
    } else {
        field_options.push_back(VINDLE_TRY(options_arg.coerce_to_u32<Error>(activation)) & SORT_OPTION_MASK);
    }
    uint32_t global_options = 0;
    if (names.size() == field_options.size()) {
        global_options = names.empty() ? 0 : field_options[0] & (SORT_UNIQUE | SORT_RETURN_INDEXED_ARRAY);
    } else if (options_is_array) {
        field_options.clear();
    } else {
        global_options = field_options[0] & (SORT_UNIQUE | SORT_RETURN_INDEXED_ARRAY);
    }
    while (field_options.size() < names.size())
        field_options.push_back(field_options.empty() ? 0 : field_options.back());

    auto snapshot = VINDLE_TRY(sort_snapshot(activation, receiver));
    if (!snapshot) return Value::integer(0);
    std::vector<SortEntry>& list = snapshot->list;
    const bool legacy = calling_swf_version(activation) <= 10;
    const size_t fields = std::min(names.size(), field_options.size());
    // The undefined rule and the uniqueness of sort_inner, without its
    // DESCENDING step: that is per field here.
    bool unique = true;
    auto compare = [&](const SortEntry& ea, const SortEntry& eb) -> Result<Ordering> {
        const Value& a = ea.value;
        const Value& b = eb.value;
        if (a.is_undefined() && b.is_undefined()) {
            unique = false;
            return Ordering::Equal;
        }
        if (a.is_undefined()) return Ordering::Greater;
        if (b.is_undefined()) return Ordering::Less;
        if (fields == 0) {
            unique = false;
            return Ordering::Equal;
        }
        if (a.is_null()) return fail(make_null_or_undefined_error(activation, Value::null(), nullptr));
        for (size_t f = 0; f < fields; ++f) {
            Value x = VINDLE_TRY(field_of(activation, a, names[f]));
            if (b.is_null()) return fail(make_null_or_undefined_error(activation, Value::null(), nullptr));
            Value y = VINDLE_TRY(field_of(activation, b, names[f]));
            const uint32_t o = field_options[f];
            Ordering r = (o & SORT_NUMERIC) ? VINDLE_TRY(compare_numeric(activation, x, y, legacy))
                         : (o & SORT_CASE_INSENSITIVE)
                             ? VINDLE_TRY(compare_string_case_insensitive(activation, x, y))
                             : VINDLE_TRY(compare_string_case_sensitive(activation, x, y));
            if (r != Ordering::Equal) return (o & SORT_DESCENDING) ? reversed(r) : r;
        }
        unique = false;
        return Ordering::Equal;
    };
    VINDLE_TRY_VOID(qsort(std::span<SortEntry>(list), compare));
    return sort_postprocess(activation, receiver.as_object(), global_options, unique, *snapshot);
}

}  // namespace vindle::avm2::globals::array
