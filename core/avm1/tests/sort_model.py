#!/usr/bin/env python3
"""A model of the AVM1 Array sort: the in-place quicksort with the pivot as the
first argument of every comparison, the built-in comparison with its option bits,
UNIQUESORT, RETURNINDEXEDARRAY and the final reversal of DESCENDING, for `sort`
and `sortOn`.

`sort_model.py js` prints a program (for js2avm1) that sorts random arrays with
every option combination, with and without a comparator function; `sort_model.py
expected` prints the lines that program must trace.
"""
import random
import sys

CASEINSENSITIVE, DESCENDING, UNIQUESORT, RETURNINDEXEDARRAY, NUMERIC = 1, 2, 4, 8, 16


def text(v):
    return str(v)


def builtin(x, y, opts):
    if opts & NUMERIC and isinstance(x, int) and isinstance(y, int):
        r = (x > y) - (x < y)
    else:
        s, t = text(x), text(y)
        if opts & CASEINSENSITIVE:
            s, t = s.lower(), t.lower()
        # Code units by value; a prefix comes first.
        r = (s > t) - (s < t)
    return -r if opts & DESCENDING else r


def quicksort(entries, compare):
    stack = [(0, len(entries) - 1)]
    while stack:
        lo, hi = stack[-1]
        if lo >= hi:
            stack.pop()
            continue
        pivot = entries[lo][1]
        l, r = lo + 1, hi
        while True:
            while l < r and compare(pivot, entries[l][1]) > 0:
                l += 1
            while r > lo and compare(pivot, entries[r][1]) <= 0:
                r -= 1
            if l < r:
                entries[l], entries[r] = entries[r], entries[l]
                continue
            entries[lo], entries[r] = entries[r], entries[lo]
            break
        stack[-1] = (r + 1, hi)
        if r > 0:
            stack.append((lo, r - 1))


def sort_internal(values, compare, unique_compare, opts, reverse):
    entries = list(enumerate(values))
    if len(entries) >= 2:
        quicksort(entries, compare)
    if reverse:
        entries.reverse()
    if opts & UNIQUESORT:
        for i in range(len(entries) - 1):
            if unique_compare(entries[i][1], entries[i + 1][1]) == 0:
                return "0", values
    if opts & RETURNINDEXEDARRAY:
        return ",".join(str(i) for i, _ in entries), values
    return "self", [v for _, v in entries]


def js_value(v):
    return str(v) if isinstance(v, int) else '"%s"' % v


def cases():
    rnd = random.Random(20261218)
    out = []
    for n in range(60):
        length = rnd.randint(0, 9)
        if n % 3 == 0:
            values = [rnd.randint(-20, 120) for _ in range(length)]
        elif n % 3 == 1:
            values = [rnd.choice(["a", "B", "b", "A", "ab", "Ab", "c", "10", "9"]) for _ in range(length)]
        else:
            values = [rnd.choice([rnd.randint(0, 30), rnd.choice(["x", "X", "5", "25"])]) for _ in range(length)]
        out.append(values)
    return out


def sort_on_cases():
    rnd = random.Random(7)
    out = []
    for _ in range(20):
        length = rnd.randint(0, 7)
        out.append([(rnd.randint(0, 3), rnd.choice(["p", "Q", "q", "r"])) for _ in range(length)])
    return out


def program_and_expected():
    js = ['var log = [];',
          'function cmp(x, y) { log.push(x + ":" + y); return x - y; }',
          'function show(r, a) { if (typeof r == "number") return "0"; if (r == a) return "self"; return r.join(); }']
    expected = []
    for i, values in enumerate(cases()):
        numeric = all(isinstance(v, int) for v in values)
        for opts in range(32):
            js.append('var a = [%s]; var r = a.sort(%d); trace(show(r, a) + " " + a.join());'
                      % (",".join(js_value(v) for v in values), opts))
            sort_opts = opts & ~DESCENDING
            result, after = sort_internal(values, lambda x, y: builtin(x, y, sort_opts),
                                          lambda x, y: builtin(x, y, sort_opts), sort_opts, bool(opts & DESCENDING))
            expected.append("%s %s" % (result, ",".join(text(v) for v in after)))
            if numeric and opts in (0, 2, 4, 8, 14):
                calls = []

                def by_function(x, y):
                    calls.append("%s:%s" % (x, y))
                    d = x - y
                    return (d > 0) - (d < 0)
                js.append('log = []; var a = [%s]; var r = a.sort(cmp, %d); trace(log.join(" ")); '
                          'trace(show(r, a) + " " + a.join());' % (",".join(js_value(v) for v in values), opts))
                result, after = sort_internal(values, by_function, lambda x, y: builtin(x, y, sort_opts),
                                              sort_opts, bool(opts & DESCENDING))
                expected.append(" ".join(calls))
                expected.append("%s %s" % (result, ",".join(text(v) for v in after)))
    for values in sort_on_cases():
        objs = ",".join('{a: %d, b: "%s"}' % v for v in values)
        for oa in (0, 1, 2, 16, 18):
            for ob in (0, 1, 2):
                js.append('var a = [%s]; var r = a.sortOn(["a", "b"], [%d, %d]); var t = [];'
                          'for (var i = 0; i < a.length; i++) t.push(a[i].a + a[i].b); trace(show(r, a) + " " + t.join());'
                          % (objs, oa, ob))

                def on_fields(x, y, fo=((0, oa), (1, ob))):
                    for idx, o in fo:
                        r = builtin(x[idx], y[idx], o)
                        if r:
                            return r
                    return 0
                result, after = sort_internal(values, on_fields, on_fields, oa, False)
                expected.append("%s %s" % (result, ",".join("%d%s" % v for v in after)))
        for opts in (0, 2, 4, 8, 16, 18, 1):
            js.append('var a = [%s]; var r = a.sortOn("b", %d); var t = [];'
                      'for (var i = 0; i < a.length; i++) t.push(a[i].a + a[i].b); trace(show(r, a) + " " + t.join());'
                      % (objs, opts))
            so = opts & ~DESCENDING

            def on_b(x, y, so=so):
                return builtin(x[1], y[1], so)
            result, after = sort_internal(values, on_b, on_b, so, bool(opts & DESCENDING))
            expected.append("%s %s" % (result, ",".join("%d%s" % v for v in after)))
    return "\n".join(js) + "\n", expected


if __name__ == "__main__":
    js, expected = program_and_expected()
    if sys.argv[1:] == ["js"]:
        sys.stdout.write(js)
    else:
        sys.stdout.write("\n".join(expected) + "\n")
