// The player runs one worker: Worker.current is the same object for the life
// of the player, and nothing else ever runs.
package flash.system {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import flash.events.Event;
import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public final class Worker extends EventDispatcher {
    private static var _current:Worker = null;

    public static function get isSupported():Boolean {
        return false;
    }

    public static function get current():Worker {
        stub_getter("flash.system.Worker", "current");
        if (_current == null) {
            _current = instantiateInternal();
        }
        return _current;
    }

    [Native]
    private static native function instantiateInternal():Worker;

    [Native]
    public native function createMessageChannel(receiver:Worker):MessageChannel;

    public function setSharedProperty(key:String, value:*):void {
        stub_method("flash.system.Worker", "setSharedProperty");
    }

    public function getSharedProperty(key:String):* {
        stub_method("flash.system.Worker", "getSharedProperty");
        return undefined;
    }

    public function start():void {
        this.dispatchEvent(new Event(Event.WORKER_STATE));
        stub_method("flash.system.Worker", "start");
    }
}

}
