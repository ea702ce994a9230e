package flash.desktop {

import __vindle__.stub_getter;
import __vindle__.stub_setter;

// The file members take any object: the player has no File class.
public class NativeProcessStartupInfo {
    public function NativeProcessStartupInfo() {
        super();
    }

    public function get arguments():Vector.<String> {
        stub_getter("flash.desktop.NativeProcessStartupInfo", "arguments");
        return null;
    }
    public function set arguments(value:Vector.<String>):void {
        stub_setter("flash.desktop.NativeProcessStartupInfo", "arguments");
    }
    public function get executable():Object {
        stub_getter("flash.desktop.NativeProcessStartupInfo", "executable");
        return null;
    }
    public function set executable(value:Object):void {
        stub_setter("flash.desktop.NativeProcessStartupInfo", "executable");
    }
    public function get workingDirectory():Object {
        stub_getter("flash.desktop.NativeProcessStartupInfo", "workingDirectory");
        return null;
    }
    public function set workingDirectory(value:Object):void {
        stub_setter("flash.desktop.NativeProcessStartupInfo", "workingDirectory");
    }
}
}
