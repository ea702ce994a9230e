#pragma once
// The sorting machinery of Array.sort, Array.sortOn and Vector.sort: argument
// parsing, the quicksort and the value comparisons.
//
// `qsort` is an unstable quicksort whose sequence of comparisons is part of
// the behaviour: comparison functions see it (their calls, their order, the
// order of equal elements), so it is kept exactly as written here.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::function {
class RepeatedCall;
}

namespace vindle::avm2::globals::array {

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// The option bits of sort and sortOn.
inline constexpr uint32_t SORT_CASE_INSENSITIVE = 1;
inline constexpr uint32_t SORT_DESCENDING = 2;
inline constexpr uint32_t SORT_UNIQUE = 4;
inline constexpr uint32_t SORT_RETURN_INDEXED_ARRAY = 8;
inline constexpr uint32_t SORT_NUMERIC = 16;
inline constexpr uint32_t SORT_OPTION_MASK = 0x1F;

struct SortArgs {
    std::optional<Object> compare_function;
    uint32_t options = 0;
};

// The comparison function and options of a sort call; TypeError 1034 (class
// Function or Number) for arguments of the wrong kind.
Result<SortArgs> parse_sort_args(Activation& activation, std::span<const Value> args);

// Hints that `t` is compared soon: the scans of `qsort` give `sort_prefetch`
// the element two places ahead and `sort_prefetch_far` the one four places
// ahead, so that what a comparison reads of it (a string's record, then its
// units, which the record points to) is on its way by then. Nothing by
// default; the lists of the sorts give their own.
template <class T>
inline void sort_prefetch(const T&) {}
template <class T>
inline void sort_prefetch_far(const T&) {}

// Sorts `s` in place; the first error of `compare(a, b)` (a Result<Ordering>)
// ends the sort with the list partly sorted. The scans pass the element first
// and the pivot second; the smaller part is sorted by recursion, the larger
// one by the loop.
template <class T, class Compare>
Result<void> qsort(std::span<T> s, Compare& compare) {
    using std::swap;
    for (;;) {
        const size_t n = s.size();
        if (n < 2) return {};
        if (n == 2) {
            if (VINDLE_TRY(compare(s[0], s[1])) == Ordering::Greater) swap(s[0], s[1]);
            return {};
        }
        if (n == 3) {
            if (VINDLE_TRY(compare(s[0], s[1])) == Ordering::Greater) swap(s[0], s[1]);
            if (VINDLE_TRY(compare(s[1], s[2])) != Ordering::Greater) return {};
            swap(s[1], s[2]);
            if (VINDLE_TRY(compare(s[0], s[1])) == Ordering::Greater) swap(s[0], s[1]);
            return {};
        }
        swap(s[0], s[n / 2]);
        size_t i = 0;
        size_t j = n;
        size_t k = 0;
        for (;;) {
            for (; i + 1 < n; ++i) {
                if (i + 5 < n) sort_prefetch_far(s[i + 5]);
                if (i + 3 < n) sort_prefetch(s[i + 3]);
                if (VINDLE_TRY(compare(s[i + 1], s[0])) == Ordering::Greater) break;
            }
            k = j - 1;
            for (; k > 0; --k) {
                if (k > 4) sort_prefetch_far(s[k - 4]);
                if (k > 2) sort_prefetch(s[k - 2]);
                if (VINDLE_TRY(compare(s[k], s[0])) == Ordering::Less) break;
            }
            if (k <= i) break;
            swap(s[i + 1], s[k]);
            ++i;
            j = k;
        }
        swap(s[0], s[k]);
        std::span<T> left = s.subspan(0, k);
        std::span<T> right = s.subspan(i + 1);
        if (left.size() < right.size()) {
            VINDLE_TRY_VOID(qsort(left, compare));
            s = right;
        } else {
            VINDLE_TRY_VOID(qsort(right, compare));
            s = left;
        }
    }
}

// Numbers in numeric order, NaN after every number; `legacy` (SWF 10 and
// earlier) compares two small integers by the sign of their difference times
// 8 in 32-bit arithmetic.
Result<Ordering> compare_numeric(Activation& activation, const Value& a, const Value& b, bool legacy);
// Both values as strings, by code units; the second ignoring case.
Result<Ordering> compare_string_case_sensitive(Activation& activation, const Value& a, const Value& b);
Result<Ordering> compare_string_case_insensitive(Activation& activation, const Value& a, const Value& b);
// The ordering a comparison function's result gives: through ToInt32 up to
// SWF 12, by the sign of the number from SWF 13 (NaN is Equal).
Result<Ordering> compare_result_ordering(Activation& activation, const Value& result, uint8_t swf_version);

// The ordering a comparison function's result gives in a sort.
using ResultOrdering = Result<Ordering> (*)(Activation&, const Value& result, uint8_t swf_version);
// Array.sort's: an int by its sign in every version, else as
// `compare_result_ordering` orders it.
Result<Ordering> array_result_ordering(Activation& activation, const Value& result, uint8_t swf_version);

// `qsort` of values that are all ints or all strings by a comparison
// function, over keys holding each value (an int, or a string's first units)
// beside its index; the calls its leaf body's kernel answers are worked out
// in place, each counting its tick as the call would. `order` gets the
// indices in sorted order; the result says whether no two values compared
// equal (DESCENDING applied to each ordering), or is none, having done
// nothing, when the values are of other kinds.
Result<std::optional<bool>> sort_by_function_keys(Activation& activation, std::span<const Value> values,
                                                  std::vector<uint32_t>& order, uint32_t options,
                                                  avm2::function::RepeatedCall& compare, uint8_t version,
                                                  ResultOrdering result_ordering);

}  // namespace vindle::avm2::globals::array
