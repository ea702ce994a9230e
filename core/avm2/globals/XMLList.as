package {

[Native(instance="xml_list_allocator", call="globals::xml_list::call_handler")]
public final dynamic class XMLList {
    public static const length:int = 1;

    {
        var proto:* = this.prototype;
        proto.hasComplexContent = function():Boolean {
            var self:XMLList = this;
            return self.AS3::hasComplexContent();
        };
        proto.hasSimpleContent = function():Boolean {
            var self:XMLList = this;
            return self.AS3::hasSimpleContent();
        };
        proto.length = function():int {
            var self:XMLList = this;
            return self.AS3::length();
        };
        proto.child = function(name:Object):XMLList {
            var self:XMLList = this;
            return self.AS3::child(name);
        };
        proto.children = function():XMLList {
            var self:XMLList = this;
            return self.AS3::children();
        };
        proto.contains = function(value:*):Boolean {
            var self:XMLList = this;
            return self.AS3::contains(value);
        };
        proto.copy = function():XMLList {
            var self:XMLList = this;
            return self.AS3::copy();
        };
        proto.attribute = function(name:*):XMLList {
            var self:XMLList = this;
            return self.AS3::attribute(name);
        };
        proto.attributes = function():XMLList {
            var self:XMLList = this;
            return self.AS3::attributes();
        };
        proto.toString = function():String {
            var self:XMLList = this;
            return self.AS3::toString();
        };
        proto.toXMLString = function():String {
            var self:XMLList = this;
            return self.AS3::toXMLString();
        };
        proto.addNamespace = function(ns:*):XML {
            var self:XMLList = this;
            return self.AS3::addNamespace(ns);
        };
        proto.appendChild = function(child:*):XML {
            var self:XMLList = this;
            return self.AS3::appendChild(child);
        };
        proto.childIndex = function():int {
            var self:XMLList = this;
            return self.AS3::childIndex();
        };
        proto.inScopeNamespaces = function():Array {
            var self:XMLList = this;
            return self.AS3::inScopeNamespaces();
        };
        proto.insertChildAfter = function(child1:*, child2:*):* {
            var self:XMLList = this;
            return self.AS3::insertChildAfter(child1, child2);
        };
        proto.insertChildBefore = function(child1:*, child2:*):* {
            var self:XMLList = this;
            return self.AS3::insertChildBefore(child1, child2);
        };
        proto.localName = function():Object {
            var self:XMLList = this;
            return self.AS3::localName();
        };
        proto.name = function():Object {
            var self:XMLList = this;
            return self.AS3::name();
        };
        proto["namespace"] = function(...rest):* {
            var self:XMLList = this;
            return self.AS3::namespace.apply(self, rest);
        };
        proto.namespaceDeclarations = function():Array {
            var self:XMLList = this;
            return self.AS3::namespaceDeclarations();
        };
        proto.nodeKind = function():String {
            var self:XMLList = this;
            return self.AS3::nodeKind();
        };
        proto.prependChild = function(value:*):XML {
            var self:XMLList = this;
            return self.AS3::prependChild(value);
        };
        proto.removeNamespace = function(ns:*):XML {
            var self:XMLList = this;
            return self.AS3::removeNamespace(ns);
        };
        proto.replace = function(propertyName:*, value:*):XML {
            var self:XMLList = this;
            return self.AS3::replace(propertyName, value);
        };
        proto.setChildren = function(value:*):XML {
            var self:XMLList = this;
            return self.AS3::setChildren(value);
        };
        proto.setLocalName = function(name:*):void {
            var self:XMLList = this;
            self.AS3::setLocalName(name);
        };
        proto.setName = function(name:*):void {
            var self:XMLList = this;
            self.AS3::setName(name);
        };
        proto.setNamespace = function(ns:*):void {
            var self:XMLList = this;
            self.AS3::setNamespace(ns);
        };
        proto.descendants = function(name:* = "*"):XMLList {
            var self:XMLList = this;
            return self.AS3::descendants(name);
        };
        proto.text = function():XMLList {
            var self:XMLList = this;
            return self.AS3::text();
        };
        proto.comments = function():XMLList {
            var self:XMLList = this;
            return self.AS3::comments();
        };
        proto.parent = function():* {
            var self:XMLList = this;
            return self.AS3::parent();
        };
        proto.toJSON = function(key:String):* {
            return "XMLList";
        };
        proto.processingInstructions = function(name:* = "*"):XMLList {
            var self:XMLList = this;
            return self.AS3::processingInstructions(name);
        };
        proto.elements = function(name:* = "*"):XMLList {
            var self:XMLList = this;
            return self.AS3::elements(name);
        };
        proto.normalize = function():XMLList {
            var self:XMLList = this;
            return self.AS3::normalize();
        };
        Object._setPropertyIsEnumerable(proto, "hasComplexContent", false);
        Object._setPropertyIsEnumerable(proto, "hasSimpleContent", false);
        Object._setPropertyIsEnumerable(proto, "length", false);
        Object._setPropertyIsEnumerable(proto, "child", false);
        Object._setPropertyIsEnumerable(proto, "children", false);
        Object._setPropertyIsEnumerable(proto, "contains", false);
        Object._setPropertyIsEnumerable(proto, "copy", false);
        Object._setPropertyIsEnumerable(proto, "attribute", false);
        Object._setPropertyIsEnumerable(proto, "attributes", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "toXMLString", false);
        Object._setPropertyIsEnumerable(proto, "addNamespace", false);
        Object._setPropertyIsEnumerable(proto, "appendChild", false);
        Object._setPropertyIsEnumerable(proto, "childIndex", false);
        Object._setPropertyIsEnumerable(proto, "inScopeNamespaces", false);
        Object._setPropertyIsEnumerable(proto, "insertChildAfter", false);
        Object._setPropertyIsEnumerable(proto, "insertChildBefore", false);
        Object._setPropertyIsEnumerable(proto, "localName", false);
        Object._setPropertyIsEnumerable(proto, "name", false);
        Object._setPropertyIsEnumerable(proto, "namespace", false);
        Object._setPropertyIsEnumerable(proto, "namespaceDeclarations", false);
        Object._setPropertyIsEnumerable(proto, "nodeKind", false);
        Object._setPropertyIsEnumerable(proto, "prependChild", false);
        Object._setPropertyIsEnumerable(proto, "removeNamespace", false);
        Object._setPropertyIsEnumerable(proto, "replace", false);
        Object._setPropertyIsEnumerable(proto, "setChildren", false);
        Object._setPropertyIsEnumerable(proto, "setLocalName", false);
        Object._setPropertyIsEnumerable(proto, "setName", false);
        Object._setPropertyIsEnumerable(proto, "setNamespace", false);
        Object._setPropertyIsEnumerable(proto, "descendants", false);
        Object._setPropertyIsEnumerable(proto, "text", false);
        Object._setPropertyIsEnumerable(proto, "comments", false);
        Object._setPropertyIsEnumerable(proto, "parent", false);
        Object._setPropertyIsEnumerable(proto, "toJSON", false);
        Object._setPropertyIsEnumerable(proto, "processingInstructions", false);
        Object._setPropertyIsEnumerable(proto, "elements", false);
        Object._setPropertyIsEnumerable(proto, "normalize", false);
    }

    public function XMLList(value:* = undefined) {
        this.init(value, XML.ignoreComments, XML.ignoreProcessingInstructions, XML.ignoreWhitespace);
    }

    [Native]
    private native function init(value:*, ignoreComments:Boolean, ignoreProcessingInstructions:Boolean, ignoreWhitespace:Boolean):void;

    [Native]
    [FastCall]
    AS3 native function length():int;

    [Native]
    AS3 native function hasComplexContent():Boolean;

    [Native]
    AS3 native function hasSimpleContent():Boolean;

    [Native]
    AS3 native function child(name:Object):XMLList;

    [Native]
    AS3 native function children():XMLList;

    [Native]
    AS3 native function contains(value:*):Boolean;

    [Native]
    AS3 native function copy():XMLList;

    [Native]
    AS3 native function attribute(name:*):XMLList;

    [Native]
    AS3 native function attributes():XMLList;

    [Native]
    AS3 native function descendants(name:* = "*"):XMLList;

    [Native]
    AS3 native function text():XMLList;

    [Native]
    [FastCall]
    AS3 native function toXMLString():String;

    [Native]
    [FastCall]
    AS3 native function toString():String;

    [Native]
    AS3 native function comments():XMLList;

    [Native]
    AS3 native function parent():*;

    [Native]
    AS3 native function processingInstructions(name:* = "*"):XMLList;

    [Native]
    AS3 native function elements(name:* = "*"):XMLList;

    [Native]
    AS3 native function normalize():XMLList;

    [Native]
    AS3 native function addNamespace(ns:*):XML;

    [Native]
    AS3 native function appendChild(child:*):XML;

    [Native]
    AS3 native function childIndex():int;

    [Native]
    AS3 native function inScopeNamespaces():Array;

    [Native]
    AS3 native function insertChildAfter(child1:*, child2:*):*;

    [Native]
    AS3 native function insertChildBefore(child1:*, child2:*):*;

    [Native]
    AS3 native function localName():Object;

    [Native]
    AS3 native function name():Object;

    [Native]
    private native function namespace_internal_impl(hasPrefix:Boolean, prefix:String = null):*;

    AS3 function namespace(prefix:* = null):* {
        return this.namespace_internal_impl(arguments.length > 0, prefix);
    }

    [Native]
    AS3 native function namespaceDeclarations():Array;

    [Native]
    AS3 native function nodeKind():String;

    [Native]
    AS3 native function prependChild(value:*):XML;

    [Native]
    AS3 native function removeNamespace(ns:*):XML;

    [Native]
    AS3 native function replace(propertyName:*, value:*):XML;

    [Native]
    AS3 native function setChildren(value:*):XML;

    [Native]
    AS3 native function setLocalName(name:*):void;

    [Native]
    AS3 native function setName(name:*):void;

    [Native]
    AS3 native function setNamespace(ns:*):void;

    AS3 function toJSON(key:String):* {
        return this.toJSON(key);
    }

    AS3 function valueOf():XMLList {
        return this;
    }

}

}
