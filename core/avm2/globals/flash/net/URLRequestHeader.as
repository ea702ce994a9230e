// A header of a URL request; the loaders read `name` and `value` by slot.
package flash.net {

public final class URLRequestHeader {
    [Slot(1)]
    public var name:String;
    [Slot(2)]
    public var value:String;

    public function URLRequestHeader(name:String = "", value:String = "") {
        this.name = name;
        this.value = value;
    }
}

}
