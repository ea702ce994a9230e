package flash.system {

import __vindle__.stub_getter;
import flash.utils.ByteArray;

[Native(instance="abstract_class_allocator")]
public final class WorkerDomain {
    private static var _current:WorkerDomain = null;

    public static function get isSupported():Boolean {
        return false;
    }

    public static function get current():WorkerDomain {
        stub_getter("flash.system.WorkerDomain", "current");
        if (_current == null) {
            _current = instantiateInternal();
        }
        return _current;
    }

    [Native]
    private static native function instantiateInternal():WorkerDomain;

    [Native]
    public native function createWorker(swf:ByteArray, giveAppPrivileges:Boolean = false):Worker;
}

}
