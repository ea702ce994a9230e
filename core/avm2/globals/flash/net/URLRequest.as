// A request for a URL. The loaders turn it into the core request record,
// reading the six private slots in their declared order.
package flash.net {

public final class URLRequest {
    [Slot(1)]
    private var _url:String;
    [Slot(2)]
    private var _contentType:String = "application/x-www-form-urlencoded";
    [Slot(3)]
    private var _requestHeaders:Array = [];
    [Slot(4)]
    private var _digest:String;
    [Slot(5)]
    private var _method:String = URLRequestMethod.GET;
    [Slot(6)]
    private var _data:Object;

    public function URLRequest(url:String = null) {
        this._url = url;
    }

    public function get url():String {
        return this._url;
    }

    public function set url(value:String):void {
        this._url = value;
    }

    public function get contentType():String {
        return this._contentType;
    }

    public function set contentType(value:String):void {
        this._contentType = value;
    }

    public function get requestHeaders():Array {
        return this._requestHeaders;
    }

    public function set requestHeaders(value:Array):void {
        this._requestHeaders = value;
    }

    public function get digest():String {
        return this._digest;
    }

    public function set digest(value:String):void {
        this._digest = value;
    }

    public function get method():String {
        return this._method;
    }

    public function set method(value:String):void {
        if (value != "GET" && value != "get" && value != "POST" && value != "post") {
            throw new ArgumentError("Error #2008: Parameter method must be one of the accepted values.", 2008);
        }
        this._method = value;
    }

    public function get data():Object {
        return this._data;
    }

    public function set data(value:Object):void {
        this._data = value;
    }
}

}
