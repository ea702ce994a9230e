#!/usr/bin/env python3
"""Runs the E4X case table on rhino and on vindle-run and compares the lines.

    e4xtable.py CASES --runner VINDLE_RUN --work DIR

Each case becomes one line (line feeds shown as "|") in a rhino script and one in a Haxe movie over the
flash.xml externs; both print "<n>: <result>" (or "<n>: error"). A case whose last
column begins with "differs:" is one where rhino's ECMA-357 behaviour and the
player's differ on purpose (the column says why); it must differ, and a case
that starts to agree is reported, so the marks stay true. A last column
"expect: TEXT" gives the player's line itself, for what rhino cannot show
(error numbers, notifications, the player's own settings and methods). Without rhino the test is skipped (exit 77).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split(" | ")
            mark = None
            if len(parts) > 2 and (parts[-1].startswith("differs:") or parts[-1].startswith("expect:")):
                mark = parts[-1]
                parts = parts[:-1]
            doc, expr = parts[0], " | ".join(parts[1:])
            cases.append((doc.strip(), expr.strip(), mark))
    return cases


def js_string(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def haxe_string(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'").replace("$", "$$") + "'"


def rhino_script(cases):
    out = []
    for i, (doc, expr, mark) in enumerate(cases):
        if mark and mark.startswith("expect:"):
            continue
        *stmts, value = expr.split(" ;; ")
        body = "".join(s + "; " for s in stmts)
        out.append("try { var x = new XML(%s); %sprint('%d: ' + String(%s).replace(/\\n/g, '|')); } "
                   "catch (e) { print('%d: error'); }" % (js_string(doc), body, i, value, i))
    return "\n".join(out) + "\n"


def haxe_statement(st):
    m = re.match(r"^var (\w+) = (.+)$", st)
    if m:
        return "var %s:Dynamic = untyped %s" % (m.group(1), m.group(2))
    # Haxe has no delete operator: Reflect.deleteField runs the same delete.
    m = re.match(r"^delete (.+)\[(.+)\]$", st)
    if m:
        return "untyped Reflect.deleteField(%s, Std.string(%s))" % (m.group(1), m.group(2))
    m = re.match(r"^delete (.+)\.(\w+)$", st)
    if m:
        return "untyped Reflect.deleteField(%s, '%s')" % (m.group(1), m.group(2))
    return "untyped " + st


def haxe_program(cases):
    out = ["import flash.xml.XML;", "import flash.xml.XMLList;", "import flash.utils.Namespace;",
           "import flash.utils.QName;", "class Main {"]
    for i, (doc, expr, mark) in enumerate(cases):
        out.append("    static function case%d():Dynamic {" % i)
        out.append("        var x:Dynamic = new XML(%s);" % haxe_string(doc))
        *stmts, value = expr.split(" ;; ")
        for st in stmts:
            out.append("        %s;" % haxe_statement(st))
        out.append("        return untyped %s;" % value)
        out.append("    }")
    out.append("    static function main() {")
    for i, (_, _, mark) in enumerate(cases):
        # Cases with an expected line name the error; rhino's errors have no numbers.
        error = "'%d: error ' + e.errorID" % i if mark and mark.startswith("expect:") else "'%d: error'" % i
        out.append("        try { trace('%d: ' + StringTools.replace(Std.string(case%d()), '\\n', '|')); } "
                   "catch (e:Dynamic) { trace(%s); }" % (i, i, error))
    out.append("    }")
    out.append("}")
    return "\n".join(out) + "\n"


def lines(text):
    # A trace line may carry the Haxe position ("Main.hx:12: ") before the case number.
    out = []
    for l in text.splitlines():
        m = re.match(r"^(?:\S+\.hx:\d+: )?(\d+: .*)$", l)
        if m:
            out.append(m.group(1))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cases")
    ap.add_argument("--runner", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if not shutil.which("rhino") or not shutil.which("haxe"):
        print("rhino or haxe is not installed")
        return 77
    cases = read_cases(args.cases)
    os.makedirs(args.work, exist_ok=True)
    js = os.path.join(args.work, "e4x.js")
    with open(js, "w", encoding="utf-8") as f:
        f.write(rhino_script(cases))
    with open(os.path.join(args.work, "Main.hx"), "w", encoding="utf-8") as f:
        f.write(haxe_program(cases))
    swf = os.path.join(args.work, "e4x.swf")
    subprocess.run(["haxe", "-swf", swf, "-swf-version", "43", "-D", "native_trace", "-D", "dontWaitStage",
                    "-main", "Main"], cwd=args.work, check=True)
    want = lines(subprocess.run(["rhino", js], capture_output=True, text=True, check=True).stdout)
    got = lines(subprocess.run([args.runner, swf, "--frames", "1"], capture_output=True, text=True,
                               timeout=120).stdout)
    want_by = {l.split(":", 1)[0]: l for l in want}
    got_by = {l.split(":", 1)[0]: l for l in got}
    failed = False
    for i, (doc, expr, mark) in enumerate(cases):
        w, g = want_by.get(str(i)), got_by.get(str(i))
        if mark and mark.startswith("expect:"):
            w = "%d: %s" % (i, mark[len("expect:"):].strip())
            if w != g:
                failed = True
                print("case %d: %s | %s\n  expected: %r\n  player:   %r" % (i, doc, expr, w, g))
            continue
        if mark:
            if w == g:
                print("case %d agrees now, drop it from the expected differences: %s" % (i, expr))
                failed = True
            continue
        if w != g:
            failed = True
            print("case %d: %s | %s\n  rhino:  %r\n  player: %r" % (i, doc, expr, w, g))
    print("%d cases, %s" % (len(cases), "differences" if failed else "all agree"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
