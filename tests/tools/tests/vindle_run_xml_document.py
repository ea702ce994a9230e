#!/usr/bin/env python3
"""flash.xml.XMLDocument trees against python's xml.dom.minidom.

A Haxe movie (xml_document/Main.hx) parses each document below with
ignoreWhite off and on and traces every node (depth, type, name or value,
local name, prefix, namespace URI, sorted attributes, and whether the node's
parent, sibling and end links agree with its parent's childNodes), the
document's text, then the same after a few edits (insertBefore, removeNode,
appendChild, a deep cloneNode). Here minidom parses the same documents, the
same edits are made on its tree, and the traces must equal its dump. Each
traced text must parse back (minidom) into the tree dumped just before it.
A few fixed lines first: a null value, a node appended to a second parent,
a shallow clone, a failed parse, a document 3000 elements deep, prefix
lookups.

    vindle_run_xml_document.py RUNNER SOURCE_DIR OUT_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
from xml.dom import minidom, Node

DOCUMENTS = [
    '<root a="1" b="x&amp;y"><empty/>text here<child k="v">inner</child></root>',
    '<list>\n  <item id="1">one</item>\n  <item id="2"><![CDATA[two <b>]]></item>\n\t<item/>\n</list>',
    '<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:at="1">x</p:a><b/><p:c xmlns:p="urn:q"/></r>',
    '<?xml version="1.0" encoding="utf-8"?><t q="&quot;&apos;&lt;">\u00e9 &lt; &#233; &#x263A;</t>',
    '<r><!-- a comment --><?pi x?><a>  padded  </a></r>',
    '<a><b><c><d>deep</d></c></b></a><second/>',
    '<bad>',
]

XML_SPACE = " \t\n\r"
TRIM_SPACE = " \t\n\f\r"


def show(s):
    if s is None:
        return "null"
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def prepare(node, ignore_white):
    """The tree as the E4X reader keeps it: comments and processing
    instructions dropped, CDATA as text, with ignoreWhite blank texts dropped
    and the others trimmed."""
    for child in list(node.childNodes):
        if child.nodeType in (Node.COMMENT_NODE, Node.PROCESSING_INSTRUCTION_NODE):
            node.removeChild(child)
        elif child.nodeType == Node.CDATA_SECTION_NODE:
            node.replaceChild(node.ownerDocument.createTextNode(child.data), child)
        elif child.nodeType == Node.TEXT_NODE and ignore_white:
            if all(c in XML_SPACE for c in child.data):
                node.removeChild(child)
            else:
                child.data = child.data.strip(TRIM_SPACE)
        elif child.nodeType == Node.ELEMENT_NODE:
            prepare(child, ignore_white)


def attributes(element):
    return {a.name: a.value for a in element.attributes.values()} if element.attributes else {}


def in_scope(node, prefix):
    """The URI a prefix ("" for the default namespace) is bound to where the
    node stands, from the declarations of it and its ancestors."""
    name = "xmlns:" + prefix if prefix else "xmlns"
    while node is not None and node.nodeType == Node.ELEMENT_NODE:
        value = attributes(node).get(name)
        if value:
            return value
        node = node.parentNode
    return None


def dump(node, depth, lines, parsed):
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            name = child.tagName
            prefix, _, local = name.rpartition(":")
            uri = in_scope(child, prefix)
            if parsed and uri != child.namespaceURI:
                raise RuntimeError("scope lookup %r disagrees with minidom's %r for %s" % (uri, child.namespaceURI, name))
            attrs = ",".join("%s=%s" % (k, show(v)) for k, v in sorted(attributes(child).items()))
            lines.append("%d 1 %s [%s|%s|%s] {%s}" % (depth, name, local, prefix, show(uri), attrs))
            dump(child, depth + 1, lines, parsed)
        else:
            lines.append("%d 3 %s" % (depth, show(child.data)))


def edit(doc, root):
    """Main.hx's edits on the minidom tree; every node moved here is new or
    detached first, so minidom's moving insert acts as the Part's."""
    first = root.firstChild
    a = doc.createElement("ins")
    root.insertBefore(a, first)
    b = doc.createTextNode("t<&>\"'")
    root.insertBefore(b, root.lastChild)
    c = doc.createElement("end")
    root.appendChild(c)
    if len(root.childNodes) > 3:
        root.removeChild(root.childNodes[2])
    root.removeChild(a)
    root.appendChild(a)
    return root.cloneNode(True)


EDGES = [
    "edge null",
    "edge a&lt;b&amp;c",
    "edge 1 true true",
    "edge 0 true <p2 />",
    "edge thrown 0 true",
    "edge deep 3000",
    "edge b a a u null",
]


def expected_lines():
    lines = list(EDGES)
    for k, text in enumerate(DOCUMENTS):
        for white in (False, True):
            lines.append("doc %d ignoreWhite %s" % (k, "true" if white else "false"))
            # An XML declaration inside the wrapping element is a reserved
            # processing instruction to minidom; the movie's reader drops it
            # as any other processing instruction.
            body = re.sub(r"^<\?xml [^?]*\?>", "", text)
            try:
                doc = minidom.parseString("<xml>" + body + "</xml>")
            except Exception:
                lines.append("error")
                continue
            top = doc.documentElement
            prepare(top, white)
            dump(top, 0, lines, True)
            lines.append(None)  # the document's text, checked by parsing it back
            if top.firstChild is not None and top.firstChild.nodeType == Node.ELEMENT_NODE:
                top.appendChild(edit(doc, top.firstChild))
            dump(top, 0, lines, False)
            lines.append(None)
    return lines


def main():
    runner, source_dir, out = sys.argv[1:4]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(source_dir, "Main.hx"), encoding="utf-8") as f:
        program = f.read().replace("DOCUMENTS", json.dumps(DOCUMENTS))
    with open(os.path.join(out, "Main.hx"), "w", encoding="utf-8") as f:
        f.write(program)
    movie = os.path.join(out, "xml_document.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Main", "-swf", movie, "-swf-version", "11", "-D", "native_trace",
                    "-D", "dontWaitStage"], check=True)
    status = 0
    for extra in ([], ["--no-avm2-optimizer"]):
        p = subprocess.run([runner, movie, "--frames", "1"] + extra, capture_output=True, timeout=300)
        if p.returncode != 0:
            print("vindle-run %s: status %d\n%s" % (" ".join(extra), p.returncode, p.stderr.decode("utf-8", "replace")))
            return 1
        got = [re.sub(r"^Main\.hx:\d+: ", "", l) for l in p.stdout.decode("utf-8").splitlines()]
        if check(got, expected_lines()) != 0:
            status = 1
    return status


def merged(lines):
    """A dump with neighbouring texts of one parent joined, as a parse of
    their printed form gives them."""
    out = []
    for line in lines:
        depth, kind, rest = line.split(" ", 2)
        if kind == "3" and out and out[-1][0] == depth and out[-1][1] == "3":
            out[-1][2] += rest
        else:
            out.append([depth, kind, rest])
    return out


def check(got, expected):
    status = 0
    if len(got) != len(expected):
        print("got %d lines, expected %d" % (len(got), len(expected)))
        status = 1
    tree = []
    for i, (g, e) in enumerate(zip(got, expected)):
        if e is None:
            if not g.startswith("text "):
                print("line %d: got %r, expected the document's text" % (i + 1, g))
                return 1
            text = g[5:].replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\")
            back = []
            dump(minidom.parseString("<xml>" + text + "</xml>").documentElement, 0, back, True)
            if merged(back) != merged(tree):
                print("line %d: the text %r parses back into\n  %r\nnot\n  %r" % (i + 1, g, back, tree))
                status = 1
            tree = []
            continue
        if e.startswith("doc "):
            tree = []
        elif e[0].isdigit():
            tree.append(e)
        if g != e:
            print("line %d: got %r, expected %r" % (i + 1, g, e))
            status = 1
    # Printing of empty elements, attributes and escaped texts as written.
    doc0 = next((g for g in got if g.startswith("text <root")), "")
    if '<empty />text here<child k="v">inner</child></root>' not in doc0:
        print("document 0 prints as %r" % doc0)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
