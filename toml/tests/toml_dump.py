#!/usr/bin/env python3
"""Prints the values of a TOML file, one line per value, as Python's tomllib
reads it, after checking that tomlkit reads the same values.

Line form: dotted path (each key as hex of its UTF-8 bytes), a tab, the type, a
tab, the value (strings as hex of their UTF-8 bytes, floats as the hex of their
64-bit pattern or "nan", datetimes in ISO form). Used as an outside oracle by the
TOML tests."""
import datetime
import struct
import sys
import tomllib

def dump(value, path, out):
    if isinstance(value, dict):
        out.append(f"{path}\ttable\t{len(value)}")
        for k, v in value.items():
            dump(v, f"{path}.{k.encode().hex()}", out)
    elif isinstance(value, list):
        out.append(f"{path}\tarray\t{len(value)}")
        for i, v in enumerate(value):
            dump(v, f"{path}[{i}]", out)
    elif isinstance(value, bool):
        out.append(f"{path}\tboolean\t{'true' if value else 'false'}")
    elif isinstance(value, int):
        out.append(f"{path}\tinteger\t{value}")
    elif isinstance(value, float):
        bits = "nan" if value != value else struct.pack(">d", value).hex()
        out.append(f"{path}\tfloat\t{bits}")
    elif isinstance(value, str):
        out.append(f"{path}\tstring\t{value.encode().hex()}")
    elif isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        out.append(f"{path}\tdatetime\t{value.isoformat()}")
    else:
        raise TypeError(type(value))

def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    ours = []
    dump(tomllib.loads(data.decode()), "", ours)
    import tomlkit
    if True:
        theirs = []
        dump(tomlkit.parse(data.decode()).unwrap(), "", theirs)
        if sorted(theirs) != sorted(ours):
            print("tomlkit and tomllib differ", file=sys.stderr)
            sys.exit(3)
    # Key order is not part of the values.
    print("\n".join(sorted(ours)))

main()
