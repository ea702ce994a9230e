// A node of the legacy XML document tree: its children in order, links to its
// parent and siblings, an attribute map, and its XML text.
package flash.xml {

public class XMLNode {
    internal var _children:Array;
    public var nodeType:uint;
    private var _attributes:Object;
    public var nodeName:String;
    public var nodeValue:String;
    public var parentNode:XMLNode;
    public var firstChild:XMLNode;
    public var lastChild:XMLNode;
    public var previousSibling:XMLNode;
    public var nextSibling:XMLNode;

    public function XMLNode(type:uint, value:String) {
        this._children = [];
        super();
        this.nodeType = type;
        if (type == 1) {
            this.nodeName = value;
        } else {
            this.nodeValue = value;
        }
    }

    [Native] private static native function _escapeXML(value:String):String;

    public function get attributes():Object {
        if (this._attributes == null) this._attributes = {};
        return this._attributes;
    }

    public function set attributes(value:Object):void {
        this._attributes = value;
    }

    public function get childNodes():Array {
        return this._children;
    }

    public function hasChildNodes():Boolean {
        return this._children.length > 0;
    }

    public function appendChild(node:XMLNode):void {
        if (node.parentNode === this) return;
        var last:XMLNode = this.lastChild;
        if (last != null) {
            last.nextSibling = node;
            node.previousSibling = last;
        } else {
            this.firstChild = node;
            node.previousSibling = null;
        }
        node.nextSibling = null;
        node.parentNode = this;
        this.lastChild = node;
        this._children.push(node);
    }

    public function insertBefore(node:XMLNode, before:XMLNode):void {
        if (before == null) {
            this.appendChild(node);
            return;
        }
        var previous:XMLNode = before.previousSibling;
        if (previous != null) {
            previous.nextSibling = node;
        } else {
            this.firstChild = node;
        }
        var children:Array = this._children;
        var n:int = children.length;
        for (var i:int = 0; i < n; i++) {
            if (children[i] === before) {
                children.splice(i, 0, node);
                break;
            }
        }
        node.previousSibling = previous;
        before.previousSibling = node;
        node.nextSibling = before;
        node.parentNode = this;
    }

    public function removeNode():void {
        var parent:XMLNode = this.parentNode;
        if (parent != null) {
            if (parent.firstChild === this) parent.firstChild = this.nextSibling;
            if (parent.lastChild === this) parent.lastChild = this.previousSibling;
            var index:int = parent._children.indexOf(this);
            if (index != -1) parent._children.splice(index, 1);
        }
        if (this.previousSibling != null) this.previousSibling.nextSibling = this.nextSibling;
        if (this.nextSibling != null) this.nextSibling.previousSibling = this.previousSibling;
        this.parentNode = null;
        this.previousSibling = null;
        this.nextSibling = null;
    }

    public function cloneNode(deep:Boolean):XMLNode {
        var value:String = this.nodeType == 1 ? this.nodeName : this.nodeValue;
        var clone:XMLNode = new XMLNode(this.nodeType, value);
        var from:Object = this.attributes;
        var to:Object = clone.attributes;
        for (var name:String in from) {
            to[name] = from[name];
        }
        if (deep) {
            var children:Array = this._children;
            for (var i:int = 0; i < children.length; i++) {
                var child:XMLNode = children[i];
                clone.appendChild(child.cloneNode(true));
            }
        }
        return clone;
    }

    public function get localName():String {
        var name:String = this.nodeName;
        if (name == null) return null;
        var colon:int = name.indexOf(":");
        return colon == -1 ? name : name.substring(colon + 1);
    }

    public function get prefix():String {
        var name:String = this.nodeName;
        if (name == null) return null;
        var colon:int = name.indexOf(":");
        return colon == -1 ? "" : name.substring(0, colon);
    }

    public function getNamespaceForPrefix(prefix:String):String {
        var attrs:Object = this.attributes;
        for (var name:String in attrs) {
            if (name.indexOf("xmlns:") == 0 && name.substring(6) == prefix) return attrs[name];
        }
        var parent:XMLNode = this.parentNode;
        return parent == null ? null : parent.getNamespaceForPrefix(prefix);
    }

    public function getPrefixForNamespace(ns:String):String {
        var attrs:Object = this.attributes;
        for (var name:String in attrs) {
            if (name.indexOf("xmlns:") == 0 && attrs[name] == ns) return name.substring(6);
        }
        var parent:XMLNode = this.parentNode;
        return parent == null ? null : parent.getPrefixForNamespace(ns);
    }

    public function get namespaceURI():String {
        var p:String = this.prefix;
        if (p != null && p.length > 0) return this.getNamespaceForPrefix(p);
        for (var node:XMLNode = this; node != null; node = node.parentNode) {
            var uri:* = node.attributes["xmlns"];
            if (uri) return uri;
        }
        return null;
    }

    public function toString():String {
        if (this.nodeType != 1) return _escapeXML(this.nodeValue);
        var name:String = this.nodeName;
        var out:String = "";
        if (name != null) out = "<" + name;
        var attrs:Object = this._attributes;
        for (var key:String in attrs) {
            out = out + " " + key + "=\"" + _escapeXML(attrs[key]) + "\"";
        }
        var children:Array = this._children;
        if (children.length > 0) {
            if (name != null) out = out + ">";
            for (var i:int = 0; i < children.length; i++) {
                out = out + children[i].toString();
            }
            if (name != null) out = out + "</" + name + ">";
        } else if (name != null) {
            out = out + " />";
        }
        return out;
    }

    internal function clear():void {
        this._children = [];
        this._attributes = {};
        this.parentNode = null;
        this.firstChild = null;
        this.lastChild = null;
        this.previousSibling = null;
        this.nextSibling = null;
    }
}

}
