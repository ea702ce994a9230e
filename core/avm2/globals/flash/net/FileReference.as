// A file the user chooses in a host dialog: `browse` asks for one to open,
// `save` for a place to write data to. Once chosen, the reference describes
// the file and `load` makes its contents readable through `data`. Uploads and
// downloads are not offered.
package flash.net {

import __vindle__.stub_method;
import flash.events.EventDispatcher;
import flash.utils.ByteArray;

[Native(instance="file_reference_allocator")]
public class FileReference extends EventDispatcher {
    public function FileReference() {
        super();
    }

    [Native] public native function get creationDate():Date;
    [Native] public native function get modificationDate():Date;
    [Native] public native function get name():String;
    [Native] public native function get size():Number;
    [Native] public native function get type():String;
    [Native] public native function get data():ByteArray;
    [Native] public native function browse(typeFilter:Array = null):Boolean;
    [Native] public native function load():void;
    [Native] private native function saveInternal(data:ByteArray, defaultFileName:String):void;

    public function get creator():String {
        return null;
    }

    public function get extension():String {
        var t:String = this.type;
        return t.length > 0 ? t.substring(1) : null;
    }

    public function save(data:*, defaultFileName:String = null):void {
        if (data == null) throw new ArgumentError("data");
        var bytes:ByteArray = new ByteArray();
        if (data is ByteArray) {
            bytes.writeBytes(data);
        } else if (data is XML) {
            bytes.writeUTFBytes(XML(data).toXMLString());
        } else {
            bytes.writeUTFBytes(String(data));
        }
        if (defaultFileName == null) defaultFileName = "";
        this.saveInternal(bytes, defaultFileName);
    }

    public function cancel():void {
        stub_method("flash.net.FileReference", "cancel");
    }

    public function download(request:URLRequest, defaultFileName:String = null):void {
        stub_method("flash.net.FileReference", "download");
    }

    public function requestPermission():void {
        stub_method("flash.net.FileReference", "requestPermission");
    }

    public function upload(request:URLRequest, uploadDataFieldName:String = "Filedata", testUpload:Boolean = false):void {
        stub_method("flash.net.FileReference", "upload");
    }

    public function uploadUnencoded(request:URLRequest):void {
        stub_method("flash.net.FileReference", "uploadUnencoded");
    }
}

}
