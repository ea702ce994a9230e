// The package functions of flash.net: class aliases for AMF, and opening a
// URL in a browser window.
package flash.net {

import __vindle__.stub_method;

[Native]
public native function registerClassAlias(aliasName:String, classObject:Class):void;

[Native]
public native function getClassByAlias(aliasName:String):Class;

// Opens the request's URL in the named window. URLVariables data goes as the
// request's variables (none when reading them throws); other data is appended
// to the URL as text.
public function navigateToURL(request:URLRequest, window:String = null):void {
    if (request == null) {
        Error.throwError(TypeError, 2007, "request");
    }
    if (request.url == null) {
        Error.throwError(TypeError, 2007, "url");
    }
    var url:String = String(request.url);
    var names:Array = [];
    var values:Array = [];
    var data:Object = request.data;
    if (data is URLVariables) {
        try {
            for (var name:String in data) {
                var value:String = String(data[name]);
                var at:int = names.indexOf(name);
                if (at >= 0) {
                    values[at] = value;
                } else {
                    names.push(name);
                    values.push(value);
                }
            }
        } catch (e:*) {
            names = [];
            values = [];
        }
    } else if (data != null) {
        url = url + (url.indexOf("?") == -1 ? "?" : "") + String(data);
    }
    _navigate(url, String(window), String(request.method), names, values);
}

// Nothing is sent.
public function sendToURL(request:URLRequest):void {
    stub_method("flash.net", "sendToURL");
}

[Native]
internal native function _navigate(url:String, window:String, method:String, names:Array, values:Array):void;

}
