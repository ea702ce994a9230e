// A legacy XML document: parses a text through the E4X reader and keeps the
// result as a tree of XMLNode objects.
package flash.xml {

import __vindle__.stub_method;

public class XMLDocument extends XMLNode {
    public var docTypeDecl:Object;
    public var idMap:Object;
    public var ignoreWhite:Boolean;
    public var xmlDecl:Object;

    public function XMLDocument(source:String = null) {
        super(1, "");
        this.idMap = {};
        this.nodeName = null;
        if (source != null) this.parseXML(source);
    }

    public function createElement(name:String):XMLNode {
        return new XMLNode(1, name);
    }

    public function createTextNode(text:String):XMLNode {
        return new XMLNode(3, text);
    }

    public function parseXML(source:String):void {
        var saved:Object = XML.settings();
        var settings:Object = XML.defaultSettings();
        settings.ignoreWhitespace = this.ignoreWhite;
        XML.setSettings(settings);
        try {
            this.clear();
            var root:XML = new XML("<xml>" + source + "</xml>");
            var children:XMLList = root.children();
            var n:int = children.length();
            for (var i:int = 0; i < n; i++) {
                this.appendChild(convert(children[i]));
            }
        } finally {
            XML.setSettings(saved);
        }
    }

    override public function toString():String {
        stub_method("flash.xml.XMLDocument", "toString");
        return super.toString();
    }

    // The name of an element or attribute with its namespace's prefix.
    private static function convertName(node:XML):String {
        var local:String = node.localName();
        var ns:Namespace = node.namespace();
        if (ns != null) {
            var prefix:* = ns.prefix;
            if (prefix != undefined && prefix != "") return prefix + ":" + local;
        }
        return local;
    }

    // A new node of an E4X node's kind with its name or text, without children.
    private static function makeNode(node:XML):XMLNode {
        var kind:String = node.nodeKind();
        if (kind == "text") return new XMLNode(3, node.toString());
        if (kind == "comment") return new XMLNode(8, node.toString());
        if (kind == "element") return new XMLNode(1, convertName(node));
        throw new Error("Invalid XML Node kind '" + kind + "' found whilst constructing (legacy) XMLDocument");
    }

    // An element's attributes and namespace declarations as an attribute map.
    private static function attributesOf(node:XML):Object {
        var attrs:Object = {};
        var list:XMLList = node.attributes();
        var n:int = list.length();
        for (var i:int = 0; i < n; i++) {
            var attr:XML = list[i];
            attrs[convertName(attr)] = attr.toString();
        }
        var declarations:Array = node.namespaceDeclarations();
        for (i = 0; i < declarations.length; i++) {
            var decl:Namespace = declarations[i];
            var p:String = decl.prefix;
            attrs[p != null && p != "" ? "xmlns:" + p : "xmlns"] = decl.uri;
        }
        return attrs;
    }

    // The tree of an E4X node, walked with a stack of its own so that a deep
    // document does not nest script calls: an element gets its attributes once
    // its children are converted.
    private static function convert(top:XML):XMLNode {
        var root:XMLNode = makeNode(top);
        if (root.nodeType != 1) return root;
        var elements:Array = [top];
        var nodes:Array = [root];
        var lists:Array = [top.children()];
        var next:Array = [0];
        while (elements.length > 0) {
            var k:int = elements.length - 1;
            var list:XMLList = lists[k];
            var i:int = next[k];
            if (i < list.length()) {
                next[k] = i + 1;
                var element:XML = list[i];
                var child:XMLNode = makeNode(element);
                var parent:XMLNode = nodes[k];
                parent.appendChild(child);
                if (child.nodeType == 1) {
                    elements.push(element);
                    nodes.push(child);
                    lists.push(element.children());
                    next.push(0);
                }
            } else {
                var done:XMLNode = nodes[k];
                done.attributes = attributesOf(elements[k]);
                elements.pop();
                nodes.pop();
                lists.pop();
                next.pop();
            }
        }
        return root;
    }
}

}
