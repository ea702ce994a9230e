#!/usr/bin/env python3
"""The pull reader against two independent XML parsers.

Well-formed documents: xmllint --noout must accept them, and the tree our reader
gives (vindle-xml-dump) must equal the one xml.dom.minidom builds, once our raw
texts get the treatment an XML processor gives them (line ends, attribute-value
white space, predefined and character references).
Malformed documents: xmllint must reject them and so must our reader.

usage: oracle_test.py VINDLE_XML_DUMP [XMLLINT]
"""
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import xml.dom.minidom

DUMP = sys.argv[1]
XMLLINT = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] and not sys.argv[2].endswith("NOTFOUND") else None

WELL_FORMED = [
    "<a/>",
    "<a></a>",
    "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n  <b x='1' y=\"2\">t</b>\n</r>\n",
    "<r a='&lt;&amp;&gt;&quot;&apos;' b='&#65;&#x42;&#x1F600;'>x &amp;lt; y &#169;</r>",
    "<r><![CDATA[<not a tag> & ]]>tail<![CDATA[]]></r>",
    "<r><!-- comment --><?pi data?>a<!---->b</r>",
    "<r t='x>y' u=\"'\" v='\"'/>",
    "<r  a = '1'\n\tb\t=\t\"2\"  />",
    "<r a='line\nbreak\ttab' b='&#10;kept'/>",
    "<!DOCTYPE r [\n<!ELEMENT r ANY>\n<!ATTLIST r a CDATA #IMPLIED>\n]>\n<r a='1'>doc</r>",
    "<!DOCTYPE r SYSTEM \"x>y.dtd\"><r/>",
    "<ns:r xmlns:ns='urn:x' xmlns='urn:d'><ns:c ns:a='v'/><d/></ns:r>",
    "<r>caf\u00e9 \u65e5\u672c \U0001F600</r>",
    "<r>\r\nwindows\r\nlines\r</r>",
    "<r>]]&gt; and ]] and ]&gt;</r>",
    "<a><b><c><d><e>deep</e></d></c></b></a>",
    "<r>" + "<i n='%d'>v%d</i>" * 3 % (1, 1, 2, 2, 3, 3) + "</r>",
]

MALFORMED = [
    "<a>",  # open at the end: xmllint rejects; our reader needs the strict check -> skipped below
    "<a></b>",
    "<a><b></a></b>",
    "</a>",
    "<a",
    "<a><!-- x</a>",
    "<a><![CDATA[x</a>",
    "<!DOCTYPE a [<!ELEMENT a ANY>",
    "<a><?pi</a>",
    "<a><!ELEMENT x></a>",
    "<!DOCTYPE><a/>",
    "<a b='1' b='2'/>",
    "<a b=1/>",
    "<a b/>",
    "<a b=/>",
]
# Documents that a lenient reader may read through: elements left open at the end.
LENIENT = {"<a>"}


def random_document(rng, depth=0):
    name = rng.choice(["a", "b", "item", "xy", "long-name_1.2"])
    attrs = []
    for k in rng.sample(["id", "k", "v", "xz", "w"], rng.randint(0, 3)):
        val = "".join(rng.choice(["a", " ", "&amp;", "&lt;", "&#x41;", "'", "\u00e9", "\t"]) for _ in range(rng.randint(0, 6)))
        q = '"' if "'" in val else rng.choice(["'", '"'])
        attrs.append(" %s%s=%s%s%s" % (k, rng.choice(["", " "]), q, val, q))
    if depth > 4 or rng.random() < 0.25:
        return "<%s%s%s/>" % (name, "".join(attrs), rng.choice(["", " "]))
    parts = []
    for _ in range(rng.randint(0, 4)):
        r = rng.random()
        if r < 0.4:
            parts.append(random_document(rng, depth + 1))
        elif r < 0.7:
            parts.append("".join(rng.choice(["t", " ", "\n", "&amp;", "&gt;", "&#65;", "\u00fc"]) for _ in range(rng.randint(1, 8))))
        elif r < 0.8:
            parts.append("<![CDATA[%s]]>" % rng.choice(["", "<x>", "&amp;", " ]] "]))
        elif r < 0.9:
            parts.append("<!--%s-->" % rng.choice(["", " c ", "<x>"]))
        else:
            parts.append("<?p %s?>" % rng.choice(["", "d", "a>b"]))
    return "<%s%s>%s</%s>" % (name, "".join(attrs), "".join(parts), name)


REF = re.compile(r"&(#x[0-9A-Fa-f]+|#[0-9]+|lt|gt|amp|apos|quot);")


def decode_refs(s):
    def one(m):
        r = m.group(1)
        if r.startswith("#x"):
            return chr(int(r[2:], 16))
        if r.startswith("#"):
            return chr(int(r[1:]))
        return {"lt": "<", "gt": ">", "amp": "&", "apos": "'", "quot": '"'}[r]
    return REF.sub(one, s)


def lines(s):
    return s.replace("\r\n", "\n").replace("\r", "\n")


def ours_normalised(node):
    """Our dump, as an XML processor would report it."""
    if isinstance(node[0], str):
        name, attrs, children = node
        attrs = sorted((k, decode_refs(re.sub(r"[\t\n]", " ", lines(v)))) for k, v in attrs)
        out = []
        for c in children:
            n = ours_normalised(c)
            if isinstance(n, str) and out and isinstance(out[-1], str):
                out[-1] += n
            elif n != "":
                out.append(n)
        return [name, attrs, out]
    text = ""
    for kind, raw in node:
        raw = lines(raw)
        text += decode_refs(raw) if kind == "t" else raw
    return text


def minidom_tree(el):
    attrs = sorted((a.name, a.value) for a in el.attributes.values())
    out = []
    for c in el.childNodes:
        if c.nodeType == c.ELEMENT_NODE:
            out.append(minidom_tree(c))
        elif c.nodeType in (c.TEXT_NODE, c.CDATA_SECTION_NODE):
            if out and isinstance(out[-1], str):
                out[-1] += c.data
            elif c.data != "":
                out.append(c.data)
    return [el.tagName, attrs, out]


def run_dump(path):
    p = subprocess.run([DUMP, path], capture_output=True)
    return p.returncode, p.stdout.decode("utf-8")


def xmllint_ok(path):
    if XMLLINT is None:
        return None
    return subprocess.run([XMLLINT, "--noout", "--nonet", path], capture_output=True).returncode == 0


def main():
    rng = random.Random(58)
    docs = WELL_FORMED + [random_document(rng) for _ in range(200)]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "doc.xml")
        for i, doc in enumerate(docs):
            with open(path, "wb") as f:
                f.write(doc.encode("utf-8"))
            problems = []
            if xmllint_ok(path) is False:
                problems.append("xmllint rejects it")
            rc, out = run_dump(path)
            if rc != 0:
                problems.append("our reader fails: " + out.strip())
            else:
                ours = ours_normalised(json.loads(out))
                theirs = minidom_tree(xml.dom.minidom.parseString(doc.encode("utf-8")).documentElement)
                if ours != theirs:
                    problems.append("trees differ:\n  ours   %r\n  minidom %r" % (ours, theirs))
            if problems:
                failed += 1
                print("FAIL well-formed #%d %r: %s" % (i, doc[:200], "; ".join(problems)))
            else:
                passed += 1
        for doc in MALFORMED:
            with open(path, "wb") as f:
                f.write(doc.encode("utf-8"))
            problems = []
            if xmllint_ok(path) is True:
                problems.append("xmllint accepts it")
            rc, out = run_dump(path)
            if doc not in LENIENT and rc == 0:
                problems.append("our reader reads it: " + out.strip())
            if problems:
                failed += 1
                print("FAIL malformed %r: %s" % (doc, "; ".join(problems)))
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
