// Name/value pairs of a URL-encoded query string: `decode` adds the pairs of a
// text as dynamic properties (a repeated name collects its values in an
// Array), `toString` writes them back.
package flash.net {

import flash.utils.escapeMultiByte;
import flash.utils.unescapeMultiByte;

public dynamic class URLVariables {
    public function URLVariables(source:String = null) {
        if (source != null && source != "") {
            this.decode(source);
        }
    }

    public function decode(source:String):void {
        var pieces:Array = source.split("&");
        for (var i:int = 0; i < pieces.length; i++) {
            var piece:String = pieces[i];
            var eq:int = piece.indexOf("=");
            if (eq == -1) {
                Error.throwError(Error, 2101);
            }
            var name:String = unescapeMultiByte(piece.substring(0, eq).split("+").join(" "));
            var value:String = unescapeMultiByte(piece.substring(eq + 1).split("+").join(" "));
            var old:* = this[name];
            if (old === undefined || old === null) {
                this[name] = value;
            } else if (old is Array) {
                old.push(value);
            } else {
                this[name] = [old, value];
            }
        }
    }

    public function toString():String {
        var parts:Array = [];
        for (var name:String in this) {
            var value:* = this[name];
            if (value is Array) {
                for (var i:String in value) {
                    parts.push(escapeMultiByte(name) + "=" + escapeMultiByte(String(value[i])));
                }
            } else {
                parts.push(escapeMultiByte(name) + "=" + escapeMultiByte(String(value)));
            }
        }
        return parts.join("&");
    }
}

}
