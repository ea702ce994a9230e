// Parses the documents that the test script writes in place of DOCUMENTS
// with flash.xml.XMLDocument, with ignoreWhite off and on, and traces every
// node: depth, type, name or value, the namespace triple, the attributes and
// whether the node's links agree with its parent's childNodes. Then the
// document's text is traced and a few edits (insertBefore, removeNode,
// appendChild) are traced the same way.
import flash.xml.XMLDocument;
import flash.xml.XMLNode;

class Main {
    static function show(s:String):String {
        if (s == null) return "null";
        return StringTools.replace(StringTools.replace(StringTools.replace(s, "\\", "\\\\"), "\n", "\\n"), "\t", "\\t");
    }

    static function dump(node:XMLNode, depth:Int):Void {
        var kids:Array<Dynamic> = node.childNodes;
        var linked = true;
        if (kids.length == 0) linked = node.firstChild == null && node.lastChild == null;
        else linked = node.firstChild == kids[0] && node.lastChild == kids[kids.length - 1];
        if (!linked) trace(depth + " ends broken");
        for (i in 0...kids.length) {
            var c:XMLNode = kids[i];
            var ok = c.parentNode == node && c.previousSibling == (i == 0 ? null : kids[i - 1])
                && c.nextSibling == (i == kids.length - 1 ? null : kids[i + 1]);
            var line = depth + " " + Std.string(c.nodeType) + " ";
            if (Std.string(c.nodeType) == "1") {
                var names = Reflect.fields(c.attributes);
                names.sort(function(a, b) return a < b ? -1 : (a > b ? 1 : 0));
                var attrs = [for (n in names) n + "=" + show(Std.string(Reflect.field(c.attributes, n)))];
                line += c.nodeName + " [" + c.localName + "|" + c.prefix + "|" + show(c.namespaceURI) + "] {"
                    + attrs.join(",") + "}";
            } else {
                line += show(c.nodeValue);
            }
            if (!ok) line += " links broken";
            trace(line);
            dump(c, depth + 1);
        }
    }

    static function edit(doc:XMLDocument):Void {
        var root:XMLNode = doc.firstChild;
        var a = doc.createElement("ins");
        root.insertBefore(a, root.firstChild);
        var b = doc.createTextNode("t<&>\"'");
        root.insertBefore(b, root.lastChild);
        var c = doc.createElement("end");
        root.appendChild(c);
        root.appendChild(c);
        if (root.childNodes.length > 3) {
            var middle:XMLNode = root.childNodes[2];
            middle.removeNode();
        }
        a.removeNode();
        root.insertBefore(a, null);
        var copy = root.cloneNode(true);
        doc.appendChild(copy);
    }

    // Rules the document tree does not show: a null value, a node appended
    // to a second parent, a failed parse.
    static function edges():Void {
        trace("edge " + new XMLNode(cast 3, null).toString());
        var doc = new XMLDocument();
        trace("edge " + doc.createTextNode("a<b&c").toString());
        var p1 = doc.createElement("p1");
        var p2 = doc.createElement("p2");
        var n = doc.createElement("n");
        p1.appendChild(n);
        p2.appendChild(n);
        trace("edge " + p1.childNodes.length + " " + (n.parentNode == p2) + " " + (p1.firstChild == n));
        var copy = p2.cloneNode(false);
        trace("edge " + copy.childNodes.length + " " + (copy.parentNode == null) + " " + copy.toString());
        doc.parseXML("<ok/>");
        try {
            doc.parseXML("<ok><bad></ok>");
        } catch (e:Dynamic) {
            trace("edge thrown " + doc.childNodes.length + " " + (doc.firstChild == null));
        }
        // A deep document parses without nesting a script call per level.
        var deep = new StringBuf();
        for (i in 0...3000) deep.add("<d>");
        for (i in 0...3000) deep.add("</d>");
        var depth = 0;
        var node:XMLNode = new XMLDocument(deep.toString());
        while (node.firstChild != null) {
            node = node.firstChild;
            depth++;
        }
        trace("edge deep " + depth);
        var x = new XMLDocument("<a:b xmlns:a=\"u\">t</a:b>");
        trace("edge " + x.firstChild.localName + " " + x.firstChild.prefix + " " + x.firstChild.getPrefixForNamespace("u")
            + " " + x.firstChild.firstChild.getNamespaceForPrefix("a") + " " + x.getNamespaceForPrefix("a"));
    }

    static function main() {
        edges();
        var docs:Array<String> = DOCUMENTS;
        for (k in 0...docs.length) {
            var text = docs[k];
            for (white in [false, true]) {
                trace("doc " + k + " ignoreWhite " + white);
                var doc = new XMLDocument();
                doc.ignoreWhite = white;
                try {
                    doc.parseXML(text);
                } catch (e:Dynamic) {
                    trace("error");
                    continue;
                }
                dump(doc, 0);
                trace("text " + show(doc.toString()));
                edit(doc);
                dump(doc, 0);
                trace("text " + show(doc.toString()));
            }
        }
    }
}
