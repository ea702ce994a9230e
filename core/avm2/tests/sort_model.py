#!/usr/bin/env python3
"""A model of the Array sort: the unstable quicksort over (source index,
value) pairs, the undefined rule around each comparison, and a comparison
function that compares numbers by their tens (so that values with the same
tens are equal and their final order shows how the sort treats equals).

Each line of the file given is one case: OPTIONS then the values, where "u"
is undefined and any other word an integer. OPTIONS is a number: 2 is
DESCENDING. For each case it prints the comparison function's calls, one line
"call A B" each, then "order I I ..." (the source indices in sorted order).
"""
import sys

DESCENDING = 2


def qsort(s, compare):
    # s: a list slice given as (list, lo, hi); sorted in place.
    lst, lo, hi = s
    while True:
        n = hi - lo
        if n < 2:
            return
        if n == 2:
            if compare(lst[lo], lst[lo + 1]) > 0:
                lst[lo], lst[lo + 1] = lst[lo + 1], lst[lo]
            return
        if n == 3:
            if compare(lst[lo], lst[lo + 1]) > 0:
                lst[lo], lst[lo + 1] = lst[lo + 1], lst[lo]
            if compare(lst[lo + 1], lst[lo + 2]) <= 0:
                return
            lst[lo + 1], lst[lo + 2] = lst[lo + 2], lst[lo + 1]
            if compare(lst[lo], lst[lo + 1]) > 0:
                lst[lo], lst[lo + 1] = lst[lo + 1], lst[lo]
            return
        mid = lo + n // 2
        lst[lo], lst[mid] = lst[mid], lst[lo]
        i, j = 0, n
        while True:
            while i + 1 < n and compare(lst[lo + i + 1], lst[lo]) <= 0:
                i += 1
            k = j - 1
            while k > 0 and compare(lst[lo + k], lst[lo]) >= 0:
                k -= 1
            if k <= i:
                break
            lst[lo + i + 1], lst[lo + k] = lst[lo + k], lst[lo + i + 1]
            i += 1
            j = k
        lst[lo], lst[lo + k] = lst[lo + k], lst[lo]
        left = (lo, lo + k)
        right = (lo + i + 1, hi)
        if left[1] - left[0] < right[1] - right[0]:
            qsort((lst, left[0], left[1]), compare)
            lo, hi = right
        else:
            qsort((lst, right[0], right[1]), compare)
            lo, hi = left


def run_case(options, values, out):
    pairs = list(enumerate(values))

    def function(a, b):
        out.append("call %d %d" % (a, b))
        x, y = a // 10, b // 10
        return (x > y) - (x < y)

    def compare(pa, pb):
        a, b = pa[1], pb[1]
        if a is None and b is None:
            return 0
        if a is None:
            return 1
        if b is None:
            return -1
        r = function(a, b)
        return -r if options & DESCENDING else r

    qsort((pairs, 0, len(pairs)), compare)
    out.append(" ".join(["order"] + [str(i) for i, _ in pairs]))


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            values = [None if w == "u" else int(w) for w in words[1:]]
            run_case(int(words[0]), values, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
