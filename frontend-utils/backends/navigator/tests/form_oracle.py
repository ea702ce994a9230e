#!/usr/bin/env python3
"""Checks the query strings that navigation built from form variables.

    form_oracle.py CASES.json

CASES.json: [{"pairs": [[name, value], ...], "query": "<what we appended>"}, ...].
For each case Python's urllib.parse must read the query back into exactly the
pairs (parse_qsl, strict, blanks kept, UTF-8), and urlencode with quote_plus
must write the same bytes once the one difference between the two encodings is
allowed for: the form encoding keeps "*" as it is and percent-encodes "~",
where quote_plus does the opposite. Prints one line per mismatch; exit 1 if any.
"""

import json
import sys
import urllib.parse


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    bad = 0
    for c in cases:
        pairs = [tuple(p) for p in c["pairs"]]
        query = c["query"]
        back = urllib.parse.parse_qsl(query, keep_blank_values=True, strict_parsing=True,
                                      encoding="utf-8", errors="strict")
        if back != pairs:
            print(f"read back {back!r} from {query!r}, wanted {pairs!r}")
            bad += 1
        want = urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote_plus, safe="*").replace("~", "%7E")
        if want != query:
            print(f"wrote {query!r}, urlencode gives {want!r}")
            bad += 1
    print(f"{len(cases)} cases, {bad} mismatches")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
