#!/usr/bin/env python3
"""Compiles one translation unit of every component with Clang (syntax and
templates only, -fsyntax-only), with the include paths and definitions that
compile_commands.json gives the GCC build, so that the tree keeps building with
both compilers (the fuzz targets are built with Clang).

    clang_syntax.py COMPILE_COMMANDS_JSON CLANG++ [JOBS]

A component is a library folder (its objects are in CMakeFiles/vindle_<id>.dir);
its first C++ source, in the order of compile_commands.json, is the one checked
(in a unity build, its first batch). Test, benchmark and fuzz binaries and the
precompiled headers' own targets are left out, and so is the precompiled header
GCC made, which Clang cannot read. Without the compiler the check is skipped
(exit status 77).
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

SKIP = 77

# Flags of the GCC build that Clang does not take, or that only make code.
DROP_FLAGS = {"-c", "-fno-sanitize-recover=undefined"}
DROP_PREFIXES = ("-fsanitize", "-O", "-g", "-fno-omit-frame-pointer", "-march=")
# GCC's precompiled headers (-DVINDLE_PCH=ON): the header comes in with -include.
DROP_PCH_FLAGS = {"-Winvalid-pch", "-fpch-preprocess"}
PCH_HEADER = "cmake_pch.hxx"
# A unity build compiles each batch of sources as one file.
SOURCE_SUFFIXES = (".cpp", "_cxx.cxx")
# What cmake/VindleOptions.cmake adds for Clang.
CLANG_FLAGS = ["-Wno-macro-redefined", "-D__cpp_concepts=202002L", "-Wno-unknown-warning-option",
               "-fsyntax-only"]

LIBRARY_DIR = re.compile(r"(?:^|/)CMakeFiles/(vindle_[A-Za-z0-9_]+)\.dir/")


def component_sources(entries):
    """The first C++ source of each component library: [(target, entry)]."""
    chosen = {}
    for e in entries:
        if not e["file"].endswith(SOURCE_SUFFIXES):
            continue
        args = shlex.split(e["command"])
        try:
            output = args[args.index("-o") + 1]
        except (ValueError, IndexError):
            continue
        m = LIBRARY_DIR.search(output)
        if not m:
            continue
        target = m.group(1)
        if target.startswith(("vindle_test_", "vindle_bench_", "vindle_fuzz_", "vindle_pch_")) or target.endswith(
                "_embed"):
            continue
        chosen.setdefault(target, (e, args))
    return sorted(chosen.items())


def clang_command(clang, args):
    out = [clang]
    skip_next = False
    for i, a in enumerate(args[1:], start=1):
        if skip_next:
            skip_next = False
            continue
        if a == "-o" or (a == "-include" and i + 1 < len(args) and args[i + 1].endswith(PCH_HEADER)):
            skip_next = True
            continue
        if a in DROP_FLAGS or a in DROP_PCH_FLAGS or a.startswith(DROP_PREFIXES):
            continue
        # Clang 16 names the C++23 draft c++2b.
        out.append({"-std=c++23": "-std=c++2b", "-std=gnu++23": "-std=gnu++2b"}.get(a, a))
    return out + CLANG_FLAGS


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    commands_path, clang = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    if not shutil.which(clang):
        print("skipped: %s is not installed" % clang)
        return SKIP
    with open(commands_path) as f:
        entries = json.load(f)
    sources = component_sources(entries)
    if not sources:
        print("no component sources in %s" % commands_path)
        return 1

    def check(item):
        target, (entry, args) = item
        r = subprocess.run(clang_command(clang, args), cwd=entry["directory"], capture_output=True, text=True)
        return target, entry["file"], r.returncode, r.stderr

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for target, source, rc, err in pool.map(check, sources):
            if rc == 0:
                print("ok: %s (%s)" % (target, os.path.relpath(source)))
            else:
                failures += 1
                print("FAILED: %s (%s)\n%s" % (target, source, err))
    print("%d components, %d failed" % (len(sources), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
