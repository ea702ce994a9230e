#!/usr/bin/env python3
"""Checks the E4X serialiser's output against python3's own XML parsers.

Reads JSON lines {"input": doc, "output": our toXMLString of the parsed doc,
"pretty": bool}. Each output must be well-formed for xml.dom.minidom and, read
by xml.etree.ElementTree, give the input's {uri}local names, attributes and
text (text stripped of white space at both ends when the output was pretty
printed).
Prints one line per failing case, then "checked N".
"""
import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET


def canon(elem, pretty):
    # Pretty printing puts line breaks and indentation around text.
    def text(t):
        t = t or ""
        return t.strip(" \t\r\n") if pretty else t

    out = [elem.tag, sorted(elem.attrib.items()), text(elem.text)]
    kids = []
    for k in elem:
        kids.append([canon(k, pretty), text(k.tail)])
    out.append(kids)
    return out


def main():
    checked = 0
    bad = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            case = json.loads(line)
            checked += 1
            try:
                xml.dom.minidom.parseString(case["output"].encode("utf-8"))
                want = canon(ET.fromstring(case["input"]), case["pretty"])
                got = canon(ET.fromstring(case["output"]), case["pretty"])
            except Exception as e:  # noqa: BLE001 - any parser failure is a finding
                print("PARSE", json.dumps(case), e)
                bad += 1
                continue
            if want != got:
                print("DIFF", json.dumps(case), json.dumps(want), json.dumps(got))
                bad += 1
    print("checked", checked)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
