package {

[Native(instance="xml_allocator", call="globals::xml::call_handler")]
public final dynamic class XML {
    public static const length:int = 1;

    {
        var proto:* = this.prototype;
        proto.hasComplexContent = function():Boolean {
            var self:XML = this;
            return self.AS3::hasComplexContent();
        };
        proto.hasSimpleContent = function():Boolean {
            var self:XML = this;
            return self.AS3::hasSimpleContent();
        };
        proto.name = function():Object {
            var self:XML = this;
            return self.AS3::name();
        };
        proto.setName = function(name:*):void {
            var self:XML = this;
            self.AS3::setName(name);
        };
        proto["namespace"] = function(...rest):* {
            var self:XML = this;
            return self.AS3::namespace.apply(self, rest);
        };
        proto.addNamespace = function(ns:*):XML {
            var self:XML = this;
            return self.AS3::addNamespace(ns);
        };
        proto.setNamespace = function(ns:*):void {
            var self:XML = this;
            self.AS3::setNamespace(ns);
        };
        proto.removeNamespace = function(ns:*):XML {
            var self:XML = this;
            return self.AS3::removeNamespace(ns);
        };
        proto.namespaceDeclarations = function():Array {
            var self:XML = this;
            return self.AS3::namespaceDeclarations();
        };
        proto.inScopeNamespaces = function():Array {
            var self:XML = this;
            return self.AS3::inScopeNamespaces();
        };
        proto.localName = function():Object {
            var self:XML = this;
            return self.AS3::localName();
        };
        proto.toXMLString = function():String {
            var self:XML = this;
            return self.AS3::toXMLString();
        };
        proto.child = function(name:*):XMLList {
            var self:XML = this;
            return self.AS3::child(name);
        };
        proto.childIndex = function():int {
            var self:XML = this;
            return self.AS3::childIndex();
        };
        proto.children = function():XMLList {
            var self:XML = this;
            return self.AS3::children();
        };
        proto.contains = function(value:*):Boolean {
            var self:XML = this;
            return self.AS3::contains(value);
        };
        proto.copy = function():XML {
            var self:XML = this;
            return self.AS3::copy();
        };
        proto.parent = function():* {
            var self:XML = this;
            return self.AS3::parent();
        };
        proto.elements = function(name:* = "*"):XMLList {
            var self:XML = this;
            return self.AS3::elements(name);
        };
        proto.toString = function():String {
            if (this === XML.prototype) return "";
            var self:XML = this;
            return self.AS3::toString();
        };
        proto.attributes = function():XMLList {
            var self:XML = this;
            return self.AS3::attributes();
        };
        proto.attribute = function(name:*):XMLList {
            var self:XML = this;
            return self.AS3::attribute(name);
        };
        proto.nodeKind = function():String {
            var self:XML = this;
            return self.AS3::nodeKind();
        };
        proto.appendChild = function(child:*):XML {
            var self:XML = this;
            return self.AS3::appendChild(child);
        };
        proto.prependChild = function(value:*):XML {
            var self:XML = this;
            return self.AS3::prependChild(value);
        };
        proto.descendants = function(name:Object = "*"):XMLList {
            var self:XML = this;
            return self.AS3::descendants(name);
        };
        proto.text = function():XMLList {
            var self:XML = this;
            return self.AS3::text();
        };
        proto.normalize = function():XML {
            var self:XML = this;
            return self.AS3::normalize();
        };
        proto.length = function():int {
            var self:XML = this;
            return self.AS3::length();
        };
        proto.toJSON = function(key:String):* {
            return "XML";
        };
        proto.comments = function():XMLList {
            var self:XML = this;
            return self.AS3::comments();
        };
        proto.processingInstructions = function(name:* = "*"):XMLList {
            var self:XML = this;
            return self.AS3::processingInstructions(name);
        };
        proto.insertChildAfter = function(child1:*, child2:*):* {
            var self:XML = this;
            return self.AS3::insertChildAfter(child1, child2);
        };
        proto.insertChildBefore = function(child1:*, child2:*):* {
            var self:XML = this;
            return self.AS3::insertChildBefore(child1, child2);
        };
        proto.replace = function(propertyName:*, value:*):XML {
            var self:XML = this;
            return self.AS3::replace(propertyName, value);
        };
        proto.setChildren = function(value:*):XML {
            var self:XML = this;
            return self.AS3::setChildren(value);
        };
        proto.setLocalName = function(name:*):void {
            var self:XML = this;
            self.AS3::setLocalName(name);
        };
        Object._setPropertyIsEnumerable(proto, "hasComplexContent", false);
        Object._setPropertyIsEnumerable(proto, "hasSimpleContent", false);
        Object._setPropertyIsEnumerable(proto, "name", false);
        Object._setPropertyIsEnumerable(proto, "setName", false);
        Object._setPropertyIsEnumerable(proto, "namespace", false);
        Object._setPropertyIsEnumerable(proto, "addNamespace", false);
        Object._setPropertyIsEnumerable(proto, "setNamespace", false);
        Object._setPropertyIsEnumerable(proto, "removeNamespace", false);
        Object._setPropertyIsEnumerable(proto, "namespaceDeclarations", false);
        Object._setPropertyIsEnumerable(proto, "inScopeNamespaces", false);
        Object._setPropertyIsEnumerable(proto, "localName", false);
        Object._setPropertyIsEnumerable(proto, "toXMLString", false);
        Object._setPropertyIsEnumerable(proto, "child", false);
        Object._setPropertyIsEnumerable(proto, "childIndex", false);
        Object._setPropertyIsEnumerable(proto, "children", false);
        Object._setPropertyIsEnumerable(proto, "contains", false);
        Object._setPropertyIsEnumerable(proto, "copy", false);
        Object._setPropertyIsEnumerable(proto, "parent", false);
        Object._setPropertyIsEnumerable(proto, "elements", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "attributes", false);
        Object._setPropertyIsEnumerable(proto, "attribute", false);
        Object._setPropertyIsEnumerable(proto, "nodeKind", false);
        Object._setPropertyIsEnumerable(proto, "appendChild", false);
        Object._setPropertyIsEnumerable(proto, "prependChild", false);
        Object._setPropertyIsEnumerable(proto, "descendants", false);
        Object._setPropertyIsEnumerable(proto, "text", false);
        Object._setPropertyIsEnumerable(proto, "normalize", false);
        Object._setPropertyIsEnumerable(proto, "length", false);
        Object._setPropertyIsEnumerable(proto, "toJSON", false);
        Object._setPropertyIsEnumerable(proto, "comments", false);
        Object._setPropertyIsEnumerable(proto, "processingInstructions", false);
        Object._setPropertyIsEnumerable(proto, "insertChildAfter", false);
        Object._setPropertyIsEnumerable(proto, "insertChildBefore", false);
        Object._setPropertyIsEnumerable(proto, "replace", false);
        Object._setPropertyIsEnumerable(proto, "setChildren", false);
        Object._setPropertyIsEnumerable(proto, "setLocalName", false);
        this.settings = function():Object {
            return XML.AS3::settings();
        };
        this.setSettings = function(o:Object = null):void {
            XML.AS3::setSettings(o);
        };
        this.defaultSettings = function():Object {
            return XML.AS3::defaultSettings();
        };
    }

    [Native]
    public static native function get ignoreComments():Boolean;

    [Native]
    public static native function set ignoreComments(value:Boolean):void;

    [Native]
    public static native function get ignoreProcessingInstructions():Boolean;

    [Native]
    public static native function set ignoreProcessingInstructions(value:Boolean):void;

    [Native]
    public static native function get ignoreWhitespace():Boolean;

    [Native]
    public static native function set ignoreWhitespace(value:Boolean):void;

    [Native]
    public static native function get prettyPrinting():Boolean;

    [Native]
    public static native function set prettyPrinting(value:Boolean):void;

    [Native]
    public static native function get prettyIndent():int;

    [Native]
    public static native function set prettyIndent(value:int):void;

    AS3 static function settings():Object {
        return {
            ignoreComments: XML.ignoreComments,
            ignoreProcessingInstructions: XML.ignoreProcessingInstructions,
            ignoreWhitespace: XML.ignoreWhitespace,
            prettyIndent: XML.prettyIndent,
            prettyPrinting: XML.prettyPrinting
        };
    }

    AS3 static function setSettings(o:Object = null):void {
        if (o == null) o = XML.AS3::defaultSettings();
        if ("ignoreComments" in o) XML.ignoreComments = o.ignoreComments;
        if ("ignoreProcessingInstructions" in o) XML.ignoreProcessingInstructions = o.ignoreProcessingInstructions;
        if ("ignoreWhitespace" in o) XML.ignoreWhitespace = o.ignoreWhitespace;
        if ("prettyIndent" in o) XML.prettyIndent = o.prettyIndent;
        if ("prettyPrinting" in o) XML.prettyPrinting = o.prettyPrinting;
    }

    AS3 static function defaultSettings():Object {
        return {
            ignoreComments: true,
            ignoreProcessingInstructions: true,
            ignoreWhitespace: true,
            prettyIndent: 2,
            prettyPrinting: true
        };
    }

    public function XML(value:* = undefined) {
        this.init(value, XML.ignoreComments, XML.ignoreProcessingInstructions, XML.ignoreWhitespace);
    }

    [Native]
    private native function init(value:*, ignoreComments:Boolean, ignoreProcessingInstructions:Boolean, ignoreWhitespace:Boolean):void;

    [Native]
    AS3 native function hasComplexContent():Boolean;

    [Native]
    AS3 native function hasSimpleContent():Boolean;

    [Native]
    AS3 native function attribute(name:*):XMLList;

    [Native]
    AS3 native function child(name:*):XMLList;

    [Native]
    AS3 native function children():XMLList;

    [Native]
    AS3 native function contains(value:*):Boolean;

    [Native]
    AS3 native function copy():XML;

    [Native]
    AS3 native function descendants(name:Object = "*"):XMLList;

    [Native]
    AS3 native function length():int;

    [Native]
    AS3 native function normalize():XML;

    [Native]
    AS3 native function parent():*;

    [Native]
    AS3 native function text():XMLList;

    [Native]
    [FastCall]
    AS3 native function toString():String;

    [Native]
    [FastCall]
    AS3 native function toXMLString():String;

    [Native]
    AS3 native function attributes():XMLList;

    [Native]
    AS3 native function comments():XMLList;

    [Native]
    AS3 native function elements(name:* = "*"):XMLList;

    [Native]
    AS3 native function processingInstructions(name:* = "*"):XMLList;

    AS3 function valueOf():XML {
        return this;
    }

    AS3 function toJSON(key:String):* {
        return this.toJSON(key);
    }

    [Native]
    AS3 native function notification():Function;

    [Native]
    AS3 native function setNotification(f:Function):*;

    [Native]
    private native function namespace_internal_impl(hasPrefix:Boolean, prefix:String = null):*;

    AS3 function namespace(prefix:* = null):* {
        return this.namespace_internal_impl(arguments.length > 0, prefix);
    }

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
    [FastCall]
    AS3 native function localName():Object;

    [Native]
    AS3 native function name():Object;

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

}

}
