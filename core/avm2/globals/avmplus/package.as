// The avmplus package: the class-name functions (the same natives as
// flash.utils's), and describeTypeJSON with describeType over it, which
// writes the description as XML.
package avmplus {

[Native]
public native function getQualifiedClassName(value:*):String;
[Native]
public native function getQualifiedSuperclassName(value:*):String;

public const HIDE_NSURI_METHODS:uint = 1;
public const INCLUDE_BASES:uint = 2;
public const INCLUDE_INTERFACES:uint = 4;
public const INCLUDE_VARIABLES:uint = 8;
public const INCLUDE_ACCESSORS:uint = 16;
public const INCLUDE_METHODS:uint = 32;
public const INCLUDE_METADATA:uint = 64;
public const INCLUDE_CONSTRUCTOR:uint = 128;
public const INCLUDE_TRAITS:uint = 256;
public const USE_ITRAITS:uint = 512;
public const HIDE_OBJECT:uint = 1024;
public const FLASH10_FLAGS:uint = 1535;

[Native]
public native function describeTypeJSON(o:*, flags:uint):Object;

public function describeType(value:*, flags:uint):XML {
    var json:* = describeTypeJSON(value, flags);
    var x:XML = new XML("<type/>");
    x["@name"] = json.name;
    if (json.traits.bases.length > 0) x["@base"] = json.traits.bases[0];
    x["@isDynamic"] = json.isDynamic;
    x["@isFinal"] = json.isFinal;
    x["@isStatic"] = json.isStatic;
    copyTraits(json.traits, x);
    var json2:* = describeTypeJSON(value, flags | USE_ITRAITS);
    if (json2 != null) {
        var f:XML = new XML("<factory/>");
        f["@type"] = json2.name;
        copyTraits(json2.traits, f);
        x.AS3::appendChild(f);
    }
    return x;
}

internal function copyParams(params:*, e:XML):void {
    for (var k:* in params) {
        var p:* = params[k];
        var x:XML = new XML("<parameter/>");
        x["@index"] = k + 1;
        x["@type"] = p.type;
        x["@optional"] = p.optional;
        e.AS3::appendChild(x);
    }
}

internal function copyMetadata(entries:*, e:XML):void {
    for (var i:int = 0; i < entries.length; i++) {
        var md:* = entries[i];
        var m:XML = new XML("<metadata/>");
        m["@name"] = md.name;
        var values:* = md.value;
        for (var j:int = 0; j < values.length; j++) {
            var a:XML = new XML("<arg/>");
            a["@key"] = values[j].key;
            a["@value"] = values[j].value;
            m.AS3::appendChild(a);
        }
        e.AS3::appendChild(m);
    }
}

internal function copyUriAndMetadata(record:*, e:XML):void {
    if (record.uri) e["@uri"] = record.uri;
    if (record.metadata) copyMetadata(record.metadata, e);
}

internal function copyTraits(traits:*, x:XML):void {
    var i:int;
    var e:XML;
    var r:*;
    var bases:* = traits.bases;
    if (bases) {
        for (i = 0; i < bases.length; i++) {
            e = new XML("<extendsClass/>");
            e["@type"] = bases[i];
            x.AS3::appendChild(e);
        }
    }
    var interfaces:* = traits.interfaces;
    if (interfaces) {
        for (i = 0; i < interfaces.length; i++) {
            e = new XML("<implementsInterface/>");
            e["@type"] = interfaces[i];
            x.AS3::appendChild(e);
        }
    }
    if (traits.constructor != null) {
        e = new XML("<constructor/>");
        copyParams(traits.constructor, e);
        x.AS3::appendChild(e);
    }
    var variables:* = traits.variables;
    if (variables) {
        for (i = 0; i < variables.length; i++) {
            r = variables[i];
            e = new XML(r.access == "readonly" ? "<constant/>" : "<variable/>");
            e["@name"] = r.name;
            e["@type"] = r.type;
            copyUriAndMetadata(r, e);
            x.AS3::appendChild(e);
        }
    }
    var accessors:* = traits.accessors;
    if (accessors) {
        for (i = 0; i < accessors.length; i++) {
            r = accessors[i];
            e = new XML("<accessor/>");
            e["@name"] = r.name;
            e["@access"] = r.access;
            e["@type"] = r.type;
            e["@declaredBy"] = r.declaredBy;
            copyUriAndMetadata(r, e);
            x.AS3::appendChild(e);
        }
    }
    var methods:* = traits.methods;
    if (methods) {
        for (i = 0; i < methods.length; i++) {
            r = methods[i];
            e = new XML("<method/>");
            e["@name"] = r.name;
            e["@declaredBy"] = r.declaredBy;
            e["@returnType"] = r.returnType;
            copyParams(r.parameters, e);
            copyUriAndMetadata(r, e);
            x.AS3::appendChild(e);
        }
    }
    if (traits.metadata) copyMetadata(traits.metadata, x);
}

}
