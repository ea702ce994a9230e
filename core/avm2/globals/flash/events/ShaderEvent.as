package flash.events {

import flash.display.BitmapData;
import flash.utils.ByteArray;

public class ShaderEvent extends Event {
    public static const COMPLETE:String = "complete";

    private var _bitmapData:BitmapData;
    private var _byteArray:ByteArray;
    private var _vector:Vector.<Number>;

    public function ShaderEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                bitmapData:BitmapData = null, byteArray:ByteArray = null,
                                vector:Vector.<Number> = null) {
        super(type, bubbles, cancelable);
        this.bitmapData = bitmapData;
        this.byteArray = byteArray;
        this.vector = vector;
    }

    public function get bitmapData():BitmapData {
        return this._bitmapData;
    }

    public function set bitmapData(value:BitmapData):void {
        this._bitmapData = value;
    }

    public function get byteArray():ByteArray {
        return this._byteArray;
    }

    public function set byteArray(value:ByteArray):void {
        this._byteArray = value;
    }

    public function get vector():Vector.<Number> {
        return this._vector;
    }

    public function set vector(value:Vector.<Number>):void {
        this._vector = value;
    }

    override public function clone():Event {
        return new ShaderEvent(this.type, this.bubbles, this.cancelable, this.bitmapData, this.byteArray,
                               this.vector);
    }

    override public function toString():String {
        return this.formatToString("ShaderEvent", "type", "bubbles", "cancelable", "eventPhase", "bitmapData",
                                   "byteArray", "vector");
    }
}
}
