package flash.events {

public class EventDispatcher implements IEventDispatcher {
    // The object to dispatch as (null: the dispatcher itself). The natives read
    // both variables by slot.
    [Slot(1)]
    private var target:IEventDispatcher;
    // The holder of the listener lists, made on first use.
    [Slot(2)]
    private var dispatchList:Object;

    public function EventDispatcher(target:IEventDispatcher = null) {
        super();
        this.target = target;
    }

    [Native]
    public native function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                            priority:int = 0, useWeakReference:Boolean = false):void;

    [Native]
    public native function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;

    [Native]
    public native function hasEventListener(type:String):Boolean;

    // An event dispatched before goes out as a copy, so the caller's object
    // keeps its target and phase.
    public function dispatchEvent(event:Event):Boolean {
        if (event.target) {
            return this.dispatchEventFunction(event.clone());
        }
        return this.dispatchEventFunction(event);
    }

    [Native]
    private native function dispatchEventFunction(event:Event):Boolean;

    [Native]
    public native function willTrigger(type:String):Boolean;

    public function toString():String {
        return Object.prototype.toString.call(this);
    }
}
}
