// `Array`: the builder every array comes from, the class function, the twelve
// methods of Array.prototype (which work on any object as `this`), the sort
// constants and the class-252 dispatcher, and the quicksort shared by `sort` and
// `sortOn`.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Array elements are defined with attributes 0, while "length", "__proto__", "constructor" and the
// prototype's methods get this pair, so a script's enumeration of an array shows its elements and
// not its bookkeeping.
constexpr uint16_t DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
// Values one method gathers at most (about 400 MB); a longer declared length
// ends the method with a halting error instead of exhausting memory.
constexpr int64_t MAX_GATHER = int64_t{1} << 24;

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// The interpreter's execution-time check, counted per element visited.
Result<void> tick(Activation& a) {
    // The counter lives in the context, so short loops in separate calls add up towards one check.
    // The clock is read on every 2000th tick only: 1999 ticks return at once, the next resets the
    // counter and compares times.
    UpdateContext& ctx = a.context;
    if (++ctx.avm1_action_counter < 2000) return {};
    ctx.avm1_action_counter = 0;
    const Instant now = std::chrono::steady_clock::now();
    // A start time later than `now` counts as zero elapsed time instead of giving a negative
    // duration.
    const auto elapsed = now > ctx.avm1_run_start ? now - ctx.avm1_run_start : Instant::duration::zero();
    if (elapsed >= ctx.max_execution_duration) return fail(Error::of(ErrorKind::ExecutionTimeout));
    return {};
}

Result<void> check_gather(int64_t count) {
    // The limit itself passes: 16777216 values are allowed and 16777217 fail. The error kind is
    // the one `tick` uses, so callers see a halt and not a script exception.
    if (count > MAX_GATHER) return fail(Error::of(ErrorKind::ExecutionTimeout));
    return {};
}

// Elements [from, to) of `o` (holes give undefined).
Result<std::vector<Value>> gather(Activation& a, Object o, int32_t from, int32_t to) {
    std::vector<Value> out;
    // An inverted range is an empty one. `slice` relies on this when its start lies past its end,
    // and `spread_into` when a stored length is negative.
    if (to <= from) return out;
    // The difference is taken in 64 bits. Once it has passed the limit, the 32-bit subtraction for
    // `reserve` cannot overflow.
    VINDLE_TRY_VOID(check_gather(int64_t{to} - from));
    out.reserve(static_cast<size_t>(to - from));
    for (int32_t i = from; i < to; ++i) {
        VINDLE_TRY_VOID(tick(a));
        out.push_back(obj::get_element(a, o, i));
    }
    return out;
}

// The test is on the native kind and not on the prototype chain, and a null object gives false
// before its native data is looked at.
bool is_array(Object o) { return o && obj::native(o).kind == NativeKind::Array; }

// A negative index counts from the end, and the result is clamped to 0..len for a non-negative
// length. With len 5, -2 gives 3, -9 gives 0 and 7 gives 5.
int32_t relative_index(int32_t v, int32_t len) { return v < 0 ? std::max(len + v, 0) : std::min(v, len); }

Result<int32_t> relative_arg(Activation& a, Value v, int32_t len) {
    auto d = VINDLE_TRY(v.coerce_to_f64(a));
    return relative_index(wrapping_i32(d), len);
}

// NaN gives 0, and anything outside the int32 range, infinities included, gives INT32_MIN, which
// also keeps the cast below within defined behaviour. Other values lose their fraction: 3.9 gives
// 3 and -2.5 gives -2.
int32_t array_length_of(double d) {
    if (std::isnan(d)) return 0;
    if (d > 2147483647.0 || d < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::trunc(d));
}

Result<Value> array_call(Activation& a, Object, std::span<const Value> args) {
    ArrayBuilder b(a);
    // Only a lone argument of kind Number is a length. Array(3) has length 3 and no elements,
    // while Array("3") and Array(3, 4) hold their arguments as elements.
    if (args.size() == 1 && args[0].kind() == ValueKind::Number) {
        Object arr = b.empty();
        VINDLE_TRY_VOID(obj::set_length(a, arr, array_length_of(args[0].as_number_raw())));
        return Value(arr);
    }
    return Value(b.with(args));
}

Result<Value> array_construct(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() == 1 && args[0].kind() == ValueKind::Number) {
        // Under `new` the object already exists, so it is turned into an array in place. "length"
        // is first defined with its attributes and the kind is set, and only then does
        // `set_length` store the requested value.
        obj::define_value(a.gc(), self, a.strings().common().str_length, Value(0.0), DE_DD);
        obj::set_native(a.gc(), self, NativeObject::of(NativeKind::Array));
        VINDLE_TRY_VOID(obj::set_length(a, self, array_length_of(args[0].as_number_raw())));
        return Value(self);
    }
    ArrayBuilder::init_with(a, self, args);
    return Value(self);
}

Result<Value> push(Activation& a, Object self, std::span<const Value> args) {
    auto len = VINDLE_TRY(obj::length(a, self));
    // The index is computed in unsigned arithmetic, so a length near INT32_MAX wraps instead of
    // being a signed overflow. With length 3 and two arguments, elements 3 and 4 are written and 5
    // is returned.
    for (size_t i = 0; i < args.size(); ++i) {
        VINDLE_TRY_VOID(
            obj::set_element(a, self, static_cast<int32_t>(static_cast<uint32_t>(len) + i), args[i]));
    }
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(len) + static_cast<uint32_t>(args.size()));
    // The new length is stored on any object, array or not; `pop`, `shift` and `unshift` store it
    // for real arrays only.
    VINDLE_TRY_VOID(obj::set_length(a, self, n));
    return Value(static_cast<double>(n));
}

Result<Value> pop(Activation& a, Object self) {
    auto len = VINDLE_TRY(obj::length(a, self));
    if (len == 0) return Value();
    // Only a length of 0 returned early, so a negative one arrives here; subtracting as unsigned
    // lets INT32_MIN wrap instead of overflowing.
    int32_t last = static_cast<int32_t>(static_cast<uint32_t>(len) - 1u);
    Value v = obj::get_element(a, self, last);
    obj::delete_element(a, self, last);
    // An array-like object loses its last element but keeps the "length" it had, so a second `pop`
    // on it looks at the same index again.
    if (is_array(self)) VINDLE_TRY_VOID(obj::set_length(a, self, last));
    return v;
}

Result<Value> shift(Activation& a, Object self) {
    auto len = VINDLE_TRY(obj::length(a, self));
    if (len == 0) return Value();
    Value first = obj::get_element(a, self, 0);
    // Values move down one place in ascending order, each read before its old slot becomes the
    // next target. A hole reads as undefined and is stored as a real element, unlike in `splice`,
    // which keeps holes.
    for (int32_t i = 1; i < len; ++i) {
        VINDLE_TRY_VOID(tick(a));
        Value v = obj::get_element(a, self, i);
        obj::delete_element(a, self, i - 1);
        VINDLE_TRY_VOID(obj::set_element(a, self, i - 1, v));
    }
    // The loop does not remove the last slot: a, b, c has become b, c, c at this point. Shortening
    // the length to 2 is left to `set_length`, and it is done for arrays only.
    if (is_array(self))
        if (auto r = obj::set_length(a, self, static_cast<int32_t>(static_cast<uint32_t>(len) - 1u)); !r)
            return fail(r.error());
    return first;
}

Result<Value> unshift(Activation& a, Object self, std::span<const Value> args) {
    auto len = VINDLE_TRY(obj::length(a, self));
    const int32_t n = static_cast<int32_t>(args.size());
    // The move runs from the top down so that no element is overwritten before it has been read.
    // With length 3 and two arguments, 2 goes to 4, 1 to 3 and 0 to 2, which frees 0 and 1.
    for (int32_t k = len - 1; k >= 0; --k) {
        VINDLE_TRY_VOID(tick(a));
        // The value must be read before the delete: with no arguments n is 0, and source and
        // target are the same element.
        Value v = obj::get_element(a, self, k);
        obj::delete_element(a, self, k + n);
        VINDLE_TRY_VOID(obj::set_element(a, self, k + n, v));
    }
    for (int32_t i = 0; i < n; ++i) {
        obj::delete_element(a, self, i);
        VINDLE_TRY_VOID(obj::set_element(a, self, i, args[static_cast<size_t>(i)]));
    }
    int32_t total = static_cast<int32_t>(static_cast<uint32_t>(len) + static_cast<uint32_t>(n));
    if (is_array(self)) VINDLE_TRY_VOID(obj::set_length(a, self, total));
    // A non-finite stored length reads as 0, so the result is then n.
    return Value(static_cast<double>(total));
}

// Appends the elements of `o` (spread) to `out`.
Result<void> spread_into(Activation& a, Object o, std::vector<Value>& out) {
    auto len = VINDLE_TRY(obj::length(a, o));
    auto items = VINDLE_TRY(gather(a, o, 0, len));
    // Each source was already checked by `gather`, but several sources below the limit can exceed
    // it together, so the combined size is checked before anything is added to `out`.
    if (auto r = check_gather(static_cast<int64_t>(out.size() + items.size())); !r) return r;
    out.insert(out.end(), items.begin(), items.end());
    return {};
}

Result<Value> concat(Activation& a, Object self, std::span<const Value> args) {
    std::vector<Value> out;
    NativeKind k = obj::native(self).kind;
    // `this` is spread when it is an array or an object without native data; any other native kind
    // becomes a single element.
    if (k == NativeKind::Array || k == NativeKind::None) {
        VINDLE_TRY_VOID(spread_into(a, self, out));
    } else {
        out.push_back(Value(self));
    }
    for (const Value& v : args) {
        Object o = v.object_or_null();
        // Arguments are treated more strictly than `this`: only real arrays are spread, and a
        // plain array-like object stays one element. Spreading goes one level deep, so an array
        // inside an array is kept as an element.
        if (is_array(o)) {
            VINDLE_TRY_VOID(spread_into(a, o, out));
        } else {
            out.push_back(v);
        }
    }
    return Value(ArrayBuilder(a).with(out));
}

Result<Value> slice(Activation& a, Object self, std::span<const Value> args) {
    auto len = VINDLE_TRY(obj::length(a, self));
    auto s = VINDLE_TRY(relative_arg(a, arg(args, 0), len));
    int32_t e = len;
    // An explicit undefined as the end means the same as no end. With length 5, slice(-3, -1)
    // becomes the range 2 to 4 and copies elements 2 and 3.
    if (args.size() > 1 && !args[1].is_undefined()) {
        auto r = VINDLE_TRY(relative_arg(a, args[1], len));
        e = r;
    }
    auto items = VINDLE_TRY(gather(a, self, s, e));
    return Value(ArrayBuilder(a).with(items));
}

Result<Value> join_with(Activation& a, Object self, std::optional<Value> separator) {
    auto len = VINDLE_TRY(obj::length(a, self));
    AvmString sep = a.str(",");
    // An absent separator keeps the comma, but a passed undefined is converted to a string like
    // any other value. The conversion comes before the length test, so it takes place even when
    // there is nothing to join.
    if (separator) {
        auto s = VINDLE_TRY(separator->coerce_to_string(a));
        sep = s;
    }
    if (len <= 0) return Value(a.strings().common().str_empty);
    // All elements are read before the first is converted. Converting an object can run script
    // that changes `self`, and the result must still come from one consistent list.
    auto items = VINDLE_TRY(gather(a, self, 0, len));
    wstr::WString out;
    for (size_t i = 0; i < items.size(); ++i) {
        auto s = VINDLE_TRY((items)[i].coerce_to_string(a));
        // A push that fails, for the separator or for an element, ends the script with the halting
        // error instead of giving a shortened string.
        if (i > 0 && !out.try_push_str(sep.as_wstr())) return fail(Error::of(ErrorKind::ExecutionTimeout));
        if (!out.try_push_str(s.as_wstr())) return fail(Error::of(ErrorKind::ExecutionTimeout));
    }
    return Value(AvmString::make(a.gc(), std::move(out)));
}

Result<Value> splice(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty() || args[0].is_undefined()) return Value();
    // The start is converted before the length is read, so a length changed by script during that
    // conversion is the one used. The delete count is converted afterwards, against the length
    // already read.
    auto sd = VINDLE_TRY(args[0].coerce_to_f64(a));
    auto len = VINDLE_TRY(obj::length(a, self));
    const int32_t start = relative_index(wrapping_i32(sd), len);
    int32_t count;
    if (args.size() == 1) {
        count = len - start;
    } else {
        if (args[1].is_undefined()) return Value();
        auto d = VINDLE_TRY(args[1].coerce_to_f64(a));
        // The count is capped at what is left after `start`: with length 5 and start 3, a count of
        // 10 becomes 2. A negative count returns with the object unchanged.
        count = std::min(len - start, wrapping_i32(d));
        if (count < 0) return Value();
    }
    // The removed elements are copied out first, since the moves below write over their slots.
    auto removed_items = VINDLE_TRY(gather(a, self, start, start + count));
    Object removed = ArrayBuilder(a).with(removed_items);
    std::span<const Value> items = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    const int32_t k = static_cast<int32_t>(items.size());
    // The tail moves up, so it is walked from its end to avoid overwriting unread elements. With
    // length 5, splice(1, 1, x, y) moves 4 to 5, 3 to 4 and 2 to 3, then puts x and y at 1 and 2;
    // the length becomes 6.
    if (k > count) {
        for (int32_t i = len - 1; i >= start + count; --i) {
            VINDLE_TRY_VOID(tick(a));
            int32_t to = i + k - count;
            // A hole in the tail stays a hole: the target is deleted instead of being given
            // undefined.
            if (obj::has_element(a, self, i)) {
                VINDLE_TRY_VOID(obj::set_element(a, self, to, obj::get_element(a, self, i)));
            } else {
                obj::delete_element(a, self, to);
            }
        }
    } else {
        // The tail moves down or stays, so it is walked upwards. With length 5, splice(1, 3, x)
        // moves 4 to 2 and puts x at 1. Slots 3 and 4 are not cleared here; the length is then set
        // to 3.
        int32_t m = start + k;
        for (int32_t j = start + count; j < len; ++j, ++m) {
            VINDLE_TRY_VOID(tick(a));
            if (obj::has_element(a, self, j)) {
                VINDLE_TRY_VOID(obj::set_element(a, self, m, obj::get_element(a, self, j)));
            } else {
                obj::delete_element(a, self, m);
            }
        }
    }
    for (int32_t i = 0; i < k; ++i)
        VINDLE_TRY_VOID(obj::set_element(a, self, start + i, items[static_cast<size_t>(i)]));
    VINDLE_TRY_VOID(obj::set_length(a, self, len + k - count));
    return Value(removed);
}

Result<Value> reverse(Activation& a, Object self) {
    auto len = VINDLE_TRY(obj::length(a, self));
    // Pairs are swapped from both ends inwards: with length 5, 0 with 4 and 1 with 3, while the
    // middle element is left alone. Both values are read before either slot is deleted.
    for (int32_t i = 0; i < len / 2; ++i) {
        VINDLE_TRY_VOID(tick(a));
        int32_t j = len - 1 - i;
        Value vi = obj::get_element(a, self, i);
        Value vj = obj::get_element(a, self, j);
        obj::delete_element(a, self, i);
        obj::delete_element(a, self, j);
        VINDLE_TRY_VOID(obj::set_element(a, self, i, vj));
        VINDLE_TRY_VOID(obj::set_element(a, self, j, vi));
    }
    return Value(self);
}

// ---- sorting ----

struct Field {
    // Name and options of one `sortOn` key. The order of the fields is their priority.
    AvmString name;
    uint32_t options = 0;
};

struct Entry {
    // Position before sorting. It travels with the value through all swaps, so that the sort can
    // return indices.
    int32_t index;
    Value value;
    // The string form of a primitive value, made once: converting a primitive
    // runs no script, so it may be kept for all the comparisons of one sort.
    AvmString key;
};

// One sorting run over a copied list. A comparator has priority, then the `sortOn` fields, then
// the built-in comparison. `run` copies the elements, orders them and writes them back, so the
// object is not written to by the sort while comparisons, which may run script, are in progress.
class Sorter {
public:
    Sorter(Activation& a, Object comparator, uint32_t options, std::vector<Field> fields, bool sort_on)
        : a_(a), comparator_(comparator), options_(options), fields_(std::move(fields)), sort_on_(sort_on) {}

    // -1, 0 or 1 by the built-in comparison.
    Result<int> builtin(Value x, Value y, uint32_t options) {
        // Empty keys make `builtin_keyed` convert both values itself; this is the path for field
        // values and for the uniqueness check.
        return builtin_keyed(x, AvmString(), y, AvmString(), options);
    }

    Result<int> builtin_keyed(Value x, AvmString xk, Value y, AvmString yk, uint32_t options) {
        int r;
        // NUMERIC takes effect only when both values are Numbers. The number 10 and the string "9"
        // are compared as text, which puts 10 first. A NaN is neither smaller nor larger, so it
        // counts as equal to any number.
        if ((options & array::NUMERIC) && x.kind() == ValueKind::Number && y.kind() == ValueKind::Number) {
            double p = x.as_number_raw(), q = y.as_number_raw();
            r = p < q ? -1 : p > q ? 1 : 0;
        } else {
            auto s = VINDLE_TRY(xk ? Result<AvmString>(xk) : x.coerce_to_string(a_));
            auto t = VINDLE_TRY(yk ? Result<AvmString>(yk) : y.coerce_to_string(a_));
            std::strong_ordering o = (options & array::CASEINSENSITIVE)
                                         ? compare_lowercase(s.as_wstr(), t.as_wstr())
                                         : wstr::str_cmp(s.as_wstr(), t.as_wstr());
            r = o < 0 ? -1 : o > 0 ? 1 : 0;
        }
        return (options & array::DESCENDING) ? -r : r;
    }

    Result<int> sort_on_compare(Value x, Value y, uint32_t options) {
        Object p = x.object_or_null(), q = y.object_or_null();
        // When either side is not an object there are no fields to read, and the two values are
        // compared as they are.
        if (!p || !q) return builtin(x, y, options);
        // The first field that differs decides, and later ones only break ties. A field the object
        // does not hold takes part as a default Value.
        for (const Field& f : fields_) {
            Value u = obj::get_local_stored(a_, p, f.name).value_or(Value());
            Value v = obj::get_local_stored(a_, q, f.name).value_or(Value());
            auto r = builtin(u, v, f.options);
            if (!r) return r;
            if (*r != 0) return r;
        }
        return 0;
    }

    Result<int> compare(const Entry& ex, const Entry& ey) {
        const Value& x = ex.value;
        const Value& y = ey.value;
        if (comparator_) {
            std::array<Value, 2> args{x, y};
            auto r = VINDLE_TRY(fn::call(a_, comparator_, Value(), args));
            auto d = VINDLE_TRY(r.coerce_to_f64(a_));
            // Only the sign of the comparator's result matters, and a NaN result fails both tests
            // and counts as equal.
            return d < 0 ? -1 : d > 0 ? 1 : 0;
        }
        if (sort_on_) return sort_on_compare(x, y, options_);
        return builtin_keyed(x, ex.key, y, ey.key, options_);
    }

    Result<void> quicksort(std::vector<Entry>& list) {
        // The list must not be empty, or `size() - 1` wraps; `run` calls this for two or more
        // entries. Pending ranges are kept in a vector instead of by recursion, so an unfavourable
        // order cannot exhaust the native stack.
        std::vector<std::pair<size_t, size_t>> stack{{0, list.size() - 1}};
        while (!stack.empty()) {
            auto [lo, hi] = stack.back();
            if (lo >= hi) {
                stack.pop_back();
                continue;
            }
            // The pivot is a copy, because the entries it is compared with are swapped in place.
            const Entry pivot = list[lo];
            size_t l = lo + 1, r = hi;
            while (true) {
                // The left scan passes entries below the pivot, the right scan those equal or
                // above. For 3, 1, 4, 2 they stop at 4 and 2 and swap them; the next round ends
                // with r at 2, and the pivot goes there: 2, 1, 3, 4. The index bounds hold
                // whatever a script comparator answers.
                while (l < r) {
                    auto c = VINDLE_TRY(compare(pivot, list[l]));
                    if (c <= 0) break;
                    ++l;
                }
                while (r > lo) {
                    auto c = VINDLE_TRY(compare(pivot, list[r]));
                    if (c > 0) break;
                    --r;
                }
                if (l < r) {
                    std::swap(list[l], list[r]);
                    continue;
                }
                std::swap(list[lo], list[r]);
                break;
            }
            // The upper part replaces the current range and the lower one goes on top, so it is
            // sorted first. Either may be empty, which the `lo >= hi` test drops. At r = 0 nothing
            // is pushed, since r - 1 would wrap.
            stack.back() = {r + 1, hi};
            if (r > 0) stack.emplace_back(lo, r - 1);
        }
        return {};
    }

    Result<Value> run(Object self, bool reverse_at_end) {
        auto len = VINDLE_TRY(obj::length(a_, self));
        std::vector<Entry> list;
        // A zero or negative length leaves the list empty, and the rest of the method then passes
        // over it without touching the object.
        if (len >= 1) {
            VINDLE_TRY_VOID(check_gather(len));
            list.reserve(static_cast<size_t>(len));
            for (int32_t i = 0; i < len; ++i) {
                VINDLE_TRY_VOID(tick(a_));
                list.push_back({i, obj::get_element(a_, self, i), AvmString()});
            }
        }
        if (!comparator_ && !sort_on_) {
            for (Entry& e : list) {
                const bool numeric = (options_ & array::NUMERIC) && e.value.kind() == ValueKind::Number;
                // Objects get no key, because converting them can run script; `builtin_keyed`
                // converts them anew at each comparison. Numbers under NUMERIC get none either,
                // and are converted only when met with a non-number.
                if (e.value.is_primitive() && !numeric) {
                    auto k = VINDLE_TRY(e.value.coerce_to_string(a_));
                    e.key = k;
                }
            }
        }
        if (list.size() >= 2) VINDLE_TRY_VOID(quicksort(list));
        // The whole list is turned round, so a comparator's order is reversed too, and so is the
        // order among equal entries.
        if (reverse_at_end) std::reverse(list.begin(), list.end());
        if (options_ & array::UNIQUESORT) {
            // Equal entries are neighbours after a built-in sort, so adjacent pairs are enough: 2,
            // 1, 2 becomes 1, 2, 2 and the result is 0, with the object not yet written. The
            // built-in or field comparison is used here even when a comparator did the sorting.
            for (size_t i = 0; i + 1 < list.size(); ++i) {
                auto c = sort_on_ ? sort_on_compare(list[i].value, list[i + 1].value, options_)
                                  : builtin(list[i].value, list[i + 1].value, options_);
                if (!c) return fail(c.error());
                if (*c == 0) return Value(0.0);
            }
        }
        // The object keeps its order and the original positions are returned: 30, 10, 20 sorted
        // with NUMERIC gives 1, 2, 0.
        if (options_ & array::RETURNINDEXEDARRAY) {
            std::vector<Value> indices;
            indices.reserve(list.size());
            for (const Entry& e : list) indices.emplace_back(static_cast<double>(e.index));
            return Value(ArrayBuilder(a_).with(indices));
        }
        for (size_t i = 0; i < list.size(); ++i)
            VINDLE_TRY_VOID(obj::set_element(a_, self, static_cast<int32_t>(i), list[i].value));
        return Value(self);
    }

private:
    static std::strong_ordering compare_lowercase(wstr::WStr s, wstr::WStr t) {
        // Units are compared in lower case up to the shorter length; if they all match, the
        // shorter string comes first, so "ab" precedes "ABC".
        size_t n = std::min(s.len(), t.len());
        for (size_t i = 0; i < n; ++i) {
            uint16_t p = wstr::swf_to_lowercase(s.unit(i)), q = wstr::swf_to_lowercase(t.unit(i));
            if (p != q) return p <=> q;
        }
        return s.len() <=> t.len();
    }

    Activation& a_;
    Object comparator_;
    uint32_t options_;
    std::vector<Field> fields_;
    bool sort_on_;
};

// DESCENDING is left out on purpose: callers turn it into the final reverse of `run`. If it also
// reached the comparison, the two reversals would cancel out.
constexpr uint32_t SORT_BITS =
    array::CASEINSENSITIVE | array::UNIQUESORT | array::RETURNINDEXEDARRAY | array::NUMERIC;

Result<Value> sort(Activation& a, Object self, std::span<const Value> args) {
    Object comparator;
    uint32_t options = 0;
    if (!args.empty()) {
        const Value& first = args[0];
        if (first.kind() == ValueKind::Number) {
            // With two Numbers the second one holds the options and the first is ignored.
            Value o = args.size() >= 2 && args[1].kind() == ValueKind::Number ? args[1] : first;
            options = wrapping_u32(o.as_number_raw());
        } else if (first.kind() == ValueKind::Object) {
            // Any object is accepted as the comparator without a check that it can be called.
            comparator = first.as_object_raw();
            if (args.size() >= 2 && args[1].kind() == ValueKind::Number)
                options = wrapping_u32(args[1].as_number_raw());
        } else {
            // A first argument that is neither a Number nor an object, such as a string or
            // undefined, ends the call without sorting.
            return Value();
        }
    }
    Sorter s(a, comparator, options & SORT_BITS, {}, false);
    return s.run(self, (options & array::DESCENDING) != 0);
}

Result<Value> sort_on(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    std::vector<Field> fields;
    uint32_t sort_options = 0;
    bool reverse_at_end = false;
    Object names = args[0].object_or_null();
    if (names && is_array(names)) {
        auto n = VINDLE_TRY(obj::length(a, names));
        if (n <= 0) return Value(self);
        VINDLE_TRY_VOID(check_gather(n));
        for (int32_t i = 0; i < n; ++i) {
            auto s = VINDLE_TRY(obj::get_element(a, names, i).coerce_to_string(a));
            fields.push_back({s, 0});
        }
        if (args.size() > 1) {
            const Value& o = args[1];
            Object oa = o.object_or_null();
            if (oa && is_array(oa)) {
                auto m = VINDLE_TRY(obj::length(a, oa));
                // A list of options counts only if it has one entry per name. With any other
                // length all fields keep options 0.
                if (m == n) {
                    for (int32_t i = 0; i < n; ++i) {
                        auto v = VINDLE_TRY(obj::get_element(a, oa, i).coerce_to_i32(a));
                        fields[static_cast<size_t>(i)].options = static_cast<uint32_t>(v) & 0x1F;
                    }
                }
            } else if (o.is_primitive()) {
                auto v = VINDLE_TRY(o.coerce_to_i32(a));
                uint32_t bits = static_cast<uint32_t>(v);
                // One number applies to every field, with DESCENDING taken out and done by the
                // final reverse. For names a and b with NUMERIC and DESCENDING, both compare
                // ascending by number and the finished list is turned round.
                for (Field& f : fields) f.options = bits & ~array::DESCENDING;
                reverse_at_end = (bits & array::DESCENDING) != 0;
            }
        }
        // `run` takes its options for uniqueness and index results from the first field alone. The
        // field exists, since an empty name list has already returned.
        sort_options = fields[0].options;
    } else if (names) {
        // An object that is not an array names no field: the elements are sorted by the default
        // text comparison, and the options argument is ignored.
        Sorter s(a, Object(), 0, {}, false);
        return s.run(self, false);
    } else {
        auto name = VINDLE_TRY(args[0].coerce_to_string(a));
        uint32_t bits = 0;
        if (args.size() > 1 && args[1].kind() == ValueKind::Number)
            bits = wrapping_u32(args[1].as_number_raw());
        fields.push_back({name, bits & SORT_BITS});
        sort_options = bits & SORT_BITS;
        reverse_at_end = (bits & array::DESCENDING) != 0;
    }
    Sorter s(a, Object(), sort_options, std::move(fields), true);
    return s.run(self, reverse_at_end);
}

Value num(double d) { return Value(d); }

}  // namespace

// ---- ArrayBuilder ----

ArrayBuilder::ArrayBuilder(Activation& a) : ArrayBuilder(a, a.swf_version) {}

namespace {
// The name with its hash from the runtime's name table (no rehash of a name seen before).
PropertyName hashed(Activation& a, AvmString name) {
    return PropertyName(name, a.avm1().name_site(a.gc(), name).hash);
}
}  // namespace

ArrayBuilder::ArrayBuilder(Activation& a, uint8_t swf_version) : a_(a) {
    GlobalEnv& env = a.avm1().global_env(swf_version);
    const auto& c = a.strings().common();
    Avm1& vm = a.avm1();
    // The two names' hashes made once: every array literal reads both.
    static const uint64_t ARRAY_HASH = name_hash(wstr::WStr("Array"));
    static const uint64_t PROTOTYPE_HASH = name_hash(wstr::WStr("prototype"));
    // The class is looked up in `_global` for each builder and not taken from `env.array_class`,
    // so what is stored there under "Array" at that moment decides the links of new arrays. If it
    // is not an object, both links stay unset.
    auto ctor = obj::get_data(Object(env.global.get()), PropertyName(c.str_Array, ARRAY_HASH), swf_version,
                              vm.array_ctor_cache);
    if (ctor && ctor->kind() == ValueKind::Object) {
        Object cls = ctor->as_object_raw();
        proto_ = obj::get_data(cls, PropertyName(c.str_prototype, PROTOTYPE_HASH), swf_version,
                               vm.array_proto_cache);
        // Without a prototype, the constructor link is still made from player version 18 on.
        if (proto_ || a.context.player_version >= 18) constructor_ = cls;
    }
}

Object ArrayBuilder::empty() const { return with({}); }

namespace {
// The hashes of the first element names ("0", "1", ...), made once.
constexpr size_t HASHED_INDICES = 64;
const std::array<uint64_t, HASHED_INDICES>& index_hashes() {
    static const auto table = [] {
        std::array<uint64_t, HASHED_INDICES> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const std::string digits = std::to_string(i);
            t[i] = name_hash(wstr::WStr::from_units(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())));
        }
        return t;
    }();
    return table;
}
}  // namespace

Object ArrayBuilder::with(std::span<const Value> values) const {
    const auto& c = a_.strings().common();
    static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
    static const uint64_t CONSTRUCTOR_HASH = name_hash(wstr::WStr("constructor"));
    static const uint64_t LENGTH_HASH = name_hash(wstr::WStr("length"));
    // The prototype link, the constructor, the elements and "length": names that
    // differ from each other, so each is appended without a search, and one
    // barrier covers them all.
    Object o = obj::new_with_room(a_.gc(), values.size() + 3);
    // Appending skips the duplicate search, which holds only because the object is new and the
    // names cannot coincide.
    auto& props = o->properties;
    // The entries' ids in one step where they run on (the same ids as one by one).
    uint64_t ids = next_property_ids(values.size() + 1 + (proto_ ? 1 : 0) + (constructor_ ? 1 : 0));
    // A block start of 0 means no run of ids was reserved, and each property then fetches its own.
    const auto id = [&ids] { return ids != 0 ? ids++ : next_property_id(); };
    if (proto_)
        props.append_distinct_plain(PropertyName(c.str___proto__, PROTO_HASH),
                                    Property{*proto_, id(), DE_DD});
    if (constructor_)
        props.append_distinct_plain(PropertyName(c.str_constructor, CONSTRUCTOR_HASH),
                                    Property{Value(constructor_), id(), DE_DD});
    for (size_t i = 0; i < values.size(); ++i) {
        const AvmString name = obj::index_name(a_, static_cast<int32_t>(i));
        const uint64_t hash = i < HASHED_INDICES ? index_hashes()[i] : name_hash(name.as_wstr());
        props.append_distinct_plain(PropertyName(name, hash), Property{values[i], id(), 0});
    }
    props.append_distinct_plain(PropertyName(c.str_length, LENGTH_HASH),
                                Property{Value(static_cast<double>(values.size())), id(), DE_DD});
    a_.gc().write_barrier(o.gc());
    obj::set_native(a_.gc(), o, NativeObject::of(NativeKind::Array));
    return o;
}

void ArrayBuilder::init_with(Activation& a, Object o, std::span<const Value> values) {
    // The object was made elsewhere and may already have properties, so each name is defined with
    // a lookup instead of appended. "__proto__" and "constructor" are left as they are.
    for (size_t i = 0; i < values.size(); ++i)
        obj::define_value(a.gc(), o, hashed(a, obj::index_name(a, static_cast<int32_t>(i))), values[i], 0);
    obj::define_value(a.gc(), o, hashed(a, a.strings().common().str_length),
                      Value(static_cast<double>(values.size())), DE_DD);
    obj::set_native(a.gc(), o, NativeObject::of(NativeKind::Array));
}

namespace array {

// The Array methods with their native indices (ASnative 252, n); 0 is the
// constructor, which the prototype does not hold.
// clang-format off
#define VINDLE_ARRAY_METHODS(X)                          \
    X(Push, "push", 1)          X(Pop, "pop", 2)          \
    X(Concat, "concat", 3)      X(Shift, "shift", 4)      \
    X(Unshift, "unshift", 5)    X(Slice, "slice", 6)      \
    X(Join, "join", 7)          X(Splice, "splice", 8)    \
    X(ToString, "toString", 9)  X(Sort, "sort", 10)       \
    X(Reverse, "reverse", 11)   X(SortOn, "sortOn", 12)
// clang-format on

enum class Method : uint16_t {
    // The other enumerators come from the same list as the prototype table, so the index a method
    // is declared with is the one `method` switches on. A new entry there also needs its own case
    // in that switch.
    Construct = 0,
#define VINDLE_ARRAY_ENUMERATOR(name, text, index) name = index,
    VINDLE_ARRAY_METHODS(VINDLE_ARRAY_ENUMERATOR)
#undef VINDLE_ARRAY_ENUMERATOR
};

Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    switch (static_cast<Method>(index)) {
        case Method::Construct: return array_call(a, self, args);
        case Method::Push: return push(a, self, args);
        case Method::Pop: return pop(a, self);
        case Method::Concat: return concat(a, self, args);
        case Method::Shift: return shift(a, self);
        case Method::Unshift: return unshift(a, self, args);
        case Method::Slice: return slice(a, self, args);
        case Method::Join:
            // A passed separator is handed on even if it is undefined; only an empty argument list
            // selects the comma. `toString` ignores its arguments and joins with a comma.
            return join_with(a, self, args.empty() ? std::nullopt : std::optional<Value>(args[0]));
        case Method::Splice: return splice(a, self, args);
        case Method::ToString: return join_with(a, self, std::nullopt);
        case Method::Sort: return sort(a, self, args);
        case Method::Reverse: return reverse(a, self);
        case Method::SortOn: return sort_on(a, self, args);
    }
    // An index outside the list matches no case and gives a default Value instead of an error.
    return Value();
}

std::span<const Declaration> proto_declarations() {
    // The table is built on the first call and lives until the program ends, so the returned span
    // stays valid.
    static const std::vector<Declaration> table{
#define VINDLE_ARRAY_DECLARATION(name, text, index) Declaration::native_method(text, method, index, DE_DD),
        VINDLE_ARRAY_METHODS(VINDLE_ARRAY_DECLARATION)
#undef VINDLE_ARRAY_DECLARATION
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    // These constants have attributes 0, so unlike the methods of the prototype they are neither
    // hidden from enumeration nor protected from deletion.
    static const std::vector<Declaration> table{
        Declaration::constant("CASEINSENSITIVE", num(CASEINSENSITIVE), 0),
        Declaration::constant("DESCENDING", num(DESCENDING), 0),
        Declaration::constant("UNIQUESORT", num(UNIQUESORT), 0),
        Declaration::constant("RETURNINDEXEDARRAY", num(RETURNINDEXEDARRAY), 0),
        Declaration::constant("NUMERIC", num(NUMERIC), 0),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // The class has two entry points: `array_call` makes a new array and ignores `this`, while
    // `array_construct` fills the object it is given.
    return mc.alloc<FunctionObject>(Executable::of_native(array_call), array_construct);
}

}  // namespace array

}  // namespace vindle::avm1
