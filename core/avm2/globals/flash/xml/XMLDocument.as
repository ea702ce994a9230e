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

    private static function convert(node:XML):XMLNode {
        var kind:String = node.nodeKind();
        var type:uint;
        if (kind == "text") {
            type = 3;
        } else if (kind == "comment") {
            type = 8;
        } else if (kind == "element") {
            type = 1;
        } else {
            throw new Error("Invalid XML Node kind '" + kind + "' found whilst constructing (legacy) XMLDocument");
        }
        var result:XMLNode = new XMLNode(type, type == 1 ? convertName(node) : node.toString());
        if (type != 1) return result;
        var children:XMLList = node.children();
        var n:int = children.length();
        for (var i:int = 0; i < n; i++) {
            result.appendChild(convert(children[i]));
        }
        var attrs:Object = {};
        var list:XMLList = node.attributes();
        n = list.length();
        for (i = 0; i < n; i++) {
            var attr:XML = list[i];
            attrs[convertName(attr)] = attr.toString();
        }
        var declarations:Array = node.namespaceDeclarations();
        for (i = 0; i < declarations.length; i++) {
            var decl:Namespace = declarations[i];
            var p:String = decl.prefix;
            attrs[p != null && p != "" ? "xmlns:" + p : "xmlns"] = decl.uri;
        }
        result.attributes = attrs;
        return result;
    }
}

}
