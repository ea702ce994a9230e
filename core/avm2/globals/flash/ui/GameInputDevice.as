package flash.ui {

import flash.errors.IOError;
import flash.errors.MemoryError;
import flash.utils.ByteArray;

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

    public function getControlAt(index:int):GameInputControl {
        if (index < 0 || index >= this._controls.length) {
            throw new RangeError("Error #1506: The specified range is invalid.", 1506);
        }
        return this._controls[index];
    }

    public function get enabled():Boolean {
        return this._enabled;
    }

    // A removed device stays disabled; disabling ends any caching.
    public function set enabled(value:Boolean):void {
        this._enabled = value && !this._removed;
        if (!this._enabled) {
            this._caching = false;
            this._cache = null;
        }
    }

    public function get sampleInterval():int {
        return this._sampleInterval;
    }

    public function set sampleInterval(value:int):void {
        this.checkEnabled();
        if (value < 0) {
            throw new RangeError("Error #1506: The specified range is invalid.", 1506);
        }
        this._sampleInterval = value;
    }

    public function startCachingSamples(numSamples:int, controls:Vector.<String>):void {
        this.checkEnabled();
        if (numSamples <= 0) {
            throw new RangeError("Error #1506: The specified range is invalid.", 1506);
        }
        if (controls == null || controls.length == 0) {
            throw new ArgumentError("Error #2004: One of the parameters is invalid.", 2004);
        }
        var found:Vector.<GameInputControl> = new Vector.<GameInputControl>();
        for (var i:int = 0; i < controls.length; i++) {
            var control:GameInputControl = this.controlById(controls[i]);
            if (control == null) {
                throw new ArgumentError("Error #2004: One of the parameters is invalid.", 2004);
            }
            found.push(control);
        }
        if (numSamples * found.length > MAX_BUFFER_SIZE) {
            throw new MemoryError("Error #1000: The system is out of memory.", 1000);
        }
        this._cacheControls = found;
        this._cacheSize = numSamples;
        this._cache = new Vector.<Number>();
        this._cacheLast = null;
        this._caching = true;
    }

    public function getCachedSamples(data:ByteArray, append:Boolean = false):int {
        if (data == null) {
            throw new ArgumentError("Error #2004: One of the parameters is invalid.", 2004);
        }
        this.checkEnabled();
        if (!append) {
            data.clear();
        }
        if (this._cache == null) {
            return 0;
        }
        for (var i:int = 0; i < this._cache.length; i++) {
            data.writeDouble(this._cache[i]);
        }
        var samples:int = int(this._cache.length / this._cacheControls.length);
        this._cache.length = 0;
        return samples;
    }

    public function stopCachingSamples():void {
        this.checkEnabled();
        this._caching = false;
        this._cache = null;
    }

    // One sample of the cached controls: a value equal to the last one sampled
    // is stored as NaN; the cache keeps the newest _cacheSize samples.
    private function cacheSample():void {
        var n:int = this._cacheControls.length;
        var first:Boolean = this._cacheLast == null;
        if (first) {
            this._cacheLast = new Vector.<Number>(n, true);
        }
        for (var i:int = 0; i < n; i++) {
            var v:Number = this._cacheControls[i].value;
            this._cache.push(first || v != this._cacheLast[i] ? v : NaN);
            this._cacheLast[i] = v;
        }
        var excess:int = this._cache.length - this._cacheSize * n;
        if (excess > 0) {
            this._cache.splice(0, excess);
        }
    }

    private function controlById(id:String):GameInputControl {
        for (var i:int = 0; i < this._controls.length; i++) {
            var control:GameInputControl = this._controls[i];
            if (control.id == id) {
                return control;
            }
        }
        return null;
    }

    private function checkEnabled():void {
        if (!this._enabled) {
            throw new IOError("The device is not enabled.");
        }
    }
}
}
