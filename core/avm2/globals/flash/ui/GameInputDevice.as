package flash.ui {

[Native(instance="abstract_class_allocator")]
public final class GameInputDevice {
    public static const MAX_BUFFER_SIZE:int = 32000;

    [Slot(1)]
    private var _id:String;
    [Slot(2)]
    private var _name:String;
    [Slot(3)]
    private var _controls:Array;
    [Slot(4)]
    private var _enabled:Boolean;
    [Slot(5)]
    private var _removed:Boolean;
    [Slot(6)]
    private var _sampleInterval:int;
    [Slot(7)]
    private var _caching:Boolean;
    private var _cacheControls:Vector.<GameInputControl>;
    private var _cacheSize:int;
    private var _cache:Vector.<Number>;
    private var _cacheLast:Vector.<Number>;

    public function GameInputDevice() {
        super();
    }

    public function get id():String {
        return this._id;
    }

    public function get name():String {
        return this._name;
    }

    public function get numControls():int {
        return this._controls.length;
    }

    public function get enabled():Boolean {
        return this._enabled;
    }
}
}
