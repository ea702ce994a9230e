package flash.desktop {

import __vindle__.stub_getter;
import __vindle__.stub_method;

// The system clipboard. Only text can be written, and only while the player
// handles a press, a release or a key.
public class Clipboard {
    private static var _generalClipboard:Clipboard = new Clipboard();

    public function Clipboard() {
        super();
    }

    public static function get generalClipboard():Clipboard {
        return _generalClipboard;
    }

    public function get formats():Array {
        stub_getter("flash.desktop.Clipboard", "formats");
        return [];
    }

    public function clear():void {
        stub_method("flash.desktop.Clipboard", "clear");
    }

    public function clearData(format:String):void {
        stub_method("flash.desktop.Clipboard", "clearData");
    }

    public function getData(format:String, transferMode:String = "originalPreferred"):Object {
        stub_method("flash.desktop.Clipboard", "getData");
        return null;
    }

    public function hasFormat(format:String):Boolean {
        stub_method("flash.desktop.Clipboard", "hasFormat");
        return false;
    }

    public function setData(format:String, data:Object, serializable:Boolean = true):Boolean {
        stub_method("flash.desktop.Clipboard", "setData");
        if (format == ClipboardFormats.TEXT_FORMAT) {
            setClipboardText(String(data));
            return true;
        }
        return false;
    }

    public function setDataHandler(format:String, handler:Function, serializable:Boolean = true):Boolean {
        stub_method("flash.desktop.Clipboard", "setDataHandler");
        return false;
    }

    // Hands the text to the host's clipboard; outside input handling it throws
    // Error #2176 and the clipboard keeps what it had.
    [Native] private static native function setClipboardText(text:String):void;
}
}
