// The application started or asked to open files.
package flash.events {

import flash.filesystem.File;

public class InvokeEvent extends Event {
    public static const INVOKE:String = "invoke";

    private var _arguments:Array;
    private var _reason:String;
    private var _currentDirectory:File;

    public function InvokeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, currentDirectory:File = null, argv:Array = null, reason:String = "standard") {
        super(type, bubbles, cancelable);
        this._arguments = argv;
        this._reason = reason;
        this._currentDirectory = currentDirectory;
    }

    public function get arguments():Array {
        return this._arguments;
    }

    public function get reason():String {
        return this._reason;
    }

    public function get currentDirectory():File {
        return this._currentDirectory;
    }

    override public function clone():Event {
        return new InvokeEvent(this.type, this.bubbles, this.cancelable, this.currentDirectory, this.arguments, this.reason);
    }
}
}
