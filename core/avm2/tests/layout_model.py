#!/usr/bin/env python3
"""An independent model of the slot and dispatch-id layout of instance classes.

Reads the text form of an ABC file (vindle-abcasm --disassemble) and prints,
for every own trait of every class, where the layout rules place it:
    <class> <trait> slot <index>
    <class> <trait> method <dispatch id>
    <class> <trait> accessor <getter id or -> <setter id or ->
Rules: inherited slots and dispatch ids come first; a slot takes its explicit
id (1-based) unless it is 0 or an ancestor from another file (the stand-in
library) has an initializer and slots, in which case slots are appended in
declaration order; a method that overrides keeps the inherited id; a new
method, getter or setter takes the next id; a getter or setter joins an
existing accessor pair of the same name.

The stand-in library's classes are described below by hand."""
import re
import sys

# name -> (superclass name, slot names, {trait name: ("method", id) | ("accessor", get, set)})
LIBRARY = {
    "Object": (None, [], {}),
    "Error": ("Object", ["message", "name"], {}),
    "flash.events::EventDispatcher": ("Object", [], {}),
    "flash.display::DisplayObject": ("flash.events::EventDispatcher", [], {"x": ("accessor", 0, 1)}),
    "flash.display::InteractiveObject": ("flash.display::DisplayObject", [], {}),
    "flash.display::DisplayObjectContainer": ("flash.display::InteractiveObject", [], {}),
    "flash.display::Sprite": ("flash.display::DisplayObjectContainer", [], {}),
    "flash.display::MovieClip": ("flash.display::Sprite", [], {}),
}


def unquote(s):
    out = bytearray()
    i = 1
    while i < len(s) - 1:
        c = s[i]
        if c == "\\":
            if s[i + 1] == "x":
                out.append(int(s[i + 2:i + 4], 16))
                i += 4
                continue
            out.extend(s[i + 1].encode())
            i += 2
            continue
        out.extend(c.encode())
        i += 1
    return out.decode("utf-8", "replace")


def main():
    text = open(sys.argv[1], encoding="utf-8").read().splitlines()
    strings, nss, mns, classes = {}, {}, {}, []
    cur = None
    for line in text:
        if line.startswith(".string "):
            _, name, lit = line.split(" ", 2)
            strings[name] = unquote(lit)
        elif line.startswith(".ns "):
            _, name, kind, s = line.split()
            nss[name] = (kind, strings.get(s, ""))
        elif line.startswith(".mn "):
            parts = line.split()
            if parts[2] in ("qname", "qnamea"):
                mns[parts[1]] = (parts[3], strings.get(parts[4], ""))
        elif line.startswith(".class "):
            kv = dict(p.split("=", 1) for p in line.split()[2:] if "=" in p)
            cur = {"name": kv["name"], "super": kv.get("super", "#0"), "traits": []}
            classes.append(cur)
        elif line.startswith("    itrait ") and cur is not None:
            parts = line.split()
            kv = dict(p.split("=", 1) for p in parts[3:] if "=" in p)
            cur["traits"].append((parts[1], parts[2], int(kv.get("id", "0"))))
        elif line == ".end":
            cur = None

    def key(mn):
        # Private namespaces match only themselves (by pool entry).
        ns, local = mns[mn]
        kind, uri = nss.get(ns, ("any", ""))
        return (ns if kind == "private" else (kind, uri), local)

    def text_name(mn):
        ns, local = mns[mn]
        uri = nss.get(ns, ("", ""))[1]
        return f"{uri}::{local}" if uri else local

    layouts = {}  # class text name -> (slot count, {key: prop}, next id, foreign slots)

    def library_layout(name):
        sup, slots, methods = LIBRARY[name]
        base = library_layout(sup) if sup else (0, {}, 0, False)
        props = dict(base[1])
        for s in slots:
            props[(("package", ""), s)] = ("slot", base[0] + slots.index(s))
        nxt = base[2]
        for m, p in methods.items():
            props[(("package", ""), m)] = p
            nxt = max([nxt] + [x + 1 for x in p[1:] if isinstance(x, int)])
        # A library class with slots makes explicit slot ids of its movie subclasses void.
        return (base[0] + len(slots), props, nxt, base[3] or base[0] + len(slots) > 0)

    for name in LIBRARY:
        layouts[name] = library_layout(name)

    out = []
    pending = list(range(len(classes)))
    while pending:
        progressed = False
        for ci in list(pending):
            c = classes[ci]
            sup = text_name(c["super"]) if c["super"] in mns else None
            if sup is not None and sup not in layouts:
                continue
            n, props, nxt, foreign = layouts[sup] if sup else (0, {}, 0, False)
            props = dict(props)
            local = {}
            for ti, (kind, mn, tid) in enumerate(c["traits"]):
                k = key(mn)
                if kind in ("slot", "const", "class"):
                    if tid == 0 or foreign:
                        # Appended after the highest local entry so far.
                        j = (max(local) + 1) if local else 0
                        local[j] = ti
                        props[k] = ("slot", n + j)
                    else:
                        local[tid - 1 - n] = ti
                        props[k] = ("slot", tid - 1)
                elif kind == "method":
                    if k in props and props[k][0] == "method":
                        pass
                    else:
                        props[k] = ("method", nxt)
                        nxt += 1
                elif kind in ("getter", "setter"):
                    old = props.get(k)
                    g, s = (old[1], old[2]) if old and old[0] == "accessor" else (None, None)
                    if kind == "getter" and g is None:
                        g, nxt = nxt, nxt + 1
                    if kind == "setter" and s is None:
                        s, nxt = nxt, nxt + 1
                    props[k] = ("accessor", g, s)
            count = n + ((max(local) + 1) if local else 0)
            for ti, (kind, mn, tid) in enumerate(c["traits"]):
                p = props[key(mn)]
                if p[0] == "accessor":
                    g = "-" if p[1] is None else p[1]
                    s = "-" if p[2] is None else p[2]
                    out.append(f"{ci} {ti} accessor {g} {s}")
                else:
                    out.append(f"{ci} {ti} {p[0]} {p[1]}")
            layouts[text_name(c["name"])] = (count, props, nxt, foreign)
            pending.remove(ci)
            progressed = True
        if not progressed:
            break
    print("\n".join(out))


main()
