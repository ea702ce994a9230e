// The globals movie, part 5: the XML form of values that ExternalInterface
// exchanges with the host, then the flags that hide the movie's work.

o = flash.external.ExternalInterface;
o._callIn = function () {};
o._toXML = function (value) {
    var nothing;
    if (value === nothing) {
        return "<undefined/>";
    }
    if (value == null) {
        return "<null/>";
    }
    if (value === true) {
        return "<true/>";
    }
    if (value === false) {
        return "<false/>";
    }
    var type = typeof value;
    if (type == "number") {
        return "<number>" + value + "</number>";
    }
    if (type == "string") {
        return "<string>" + flash.external.ExternalInterface._escapeXML(value) + "</string>";
    }
    if (value.hasOwnProperty("length")) {
        return flash.external.ExternalInterface._arrayToXML(value);
    }
    if (type == "object") {
        return flash.external.ExternalInterface._objectToXML(value);
    }
    return "<null/>";
};
o._arrayToXML = function (array) {
    var s = "<array>";
    var i = 0;
    while (i < array.length) {
        s = s + "<property id=\"" + i + "\">" + flash.external.ExternalInterface._toXML(array[i]) + "</property>";
        i = i + 1;
    }
    return s + "</array>";
};
o._objectToXML = function (object) {
    var s = "<object>";
    for (var name in object) {
        var id = flash.external.ExternalInterface._escapeXML(name);
        if (id == null) {
            id = "";
        }
        s = s + "<property id=\"" + id + "\">" + flash.external.ExternalInterface._toXML(object[name]) +
            "</property>";
    }
    return s + "</object>";
};
o._argumentsToXML = function (args) {
    var s = "<arguments>";
    var i = 1;
    while (i < args.length) {
        s = s + flash.external.ExternalInterface._toXML(args[i]);
        i = i + 1;
    }
    return s + "</arguments>";
};
o._toAS = function (node) {
    var nothing;
    var name = node.nodeName;
    if (name == "null") {
        return null;
    }
    if (name == "true") {
        return true;
    }
    if (name == "false") {
        return false;
    }
    if (name == "string") {
        return String(node.firstChild);
    }
    if (name == "number") {
        return +node.firstChild.toString();
    }
    if (name == "array") {
        return flash.external.ExternalInterface._arrayToAS(node);
    }
    if (name == "object") {
        return flash.external.ExternalInterface._objectToAS(node);
    }
    if (name == "arguments") {
        return flash.external.ExternalInterface._argumentsToAS(node);
    }
    return nothing;
};
o._objectToAS = function (node) {
    return new Object();
};
o._arrayToAS = function (node) {
    return new Array();
};
o._argumentsToAS = function (node) {
    return new Array();
};
o._arrayToJS = function () {};
o._objectToJS = function () {};
o._toJS = function () {};
ASSetPropFlags(flash.external.ExternalInterface, null, 4103);

// `flash` is hidden below SWF 8. At the top level of the movie `this` is the
// environment's `_global` (the movie runs without a clip, where the `_global`
// path is not resolved).
ASSetPropFlags(this, "flash", 4096);
o = null;
