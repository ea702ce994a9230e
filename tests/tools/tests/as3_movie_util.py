"""Helpers the AS3 movie test scripts share: reading expected traces and
showing where a run's lines differ from them."""


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def differs(what, got, expected):
    """Prints every line where `got` and `expected` differ; true when any does."""
    if got == expected:
        return False
    print("%s differs:" % what)
    for i in range(max(len(got), len(expected))):
        g = got[i] if i < len(got) else "<none>"
        e = expected[i] if i < len(expected) else "<none>"
        if g != e:
            print("  line %d: got %r, expected %r" % (i + 1, g, e))
    return True
