package flash.ui {

import flash.errors.IOError;
import flash.events.EventDispatcher;

[Native(instance="abstract_class_allocator")]
public dynamic class GameInputControl extends EventDispatcher {
    [Slot(3)]
    private var _device:GameInputDevice;
    [Slot(4)]
    private var _id:String;
    [Slot(5)]
    private var _minValue:Number;
    [Slot(6)]
    private var _maxValue:Number;
    [Slot(7)]
    private var _value:Number;

    public function GameInputControl() {
        super();
    }

    public function get device():GameInputDevice {
        return this._device;
    }

    public function get id():String {
        return this._id;
    }

    public function get minValue():Number {
        return this._minValue;
    }

    public function get maxValue():Number {
        return this._maxValue;
    }

    public function get value():Number {
        if (!this._device.enabled) {
            throw new IOError("The device of this control is not enabled.");
        }
        return this._value;
    }
}
}
