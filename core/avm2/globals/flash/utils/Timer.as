// A timer that dispatches "timer" every `delay` milliseconds, and
// "timerComplete" after `repeatCount` firings (0: never). The player keeps the
// running timer; the natives add, re-time and remove it by `_timerId`.
package flash.utils {

import flash.events.EventDispatcher;
import flash.events.TimerEvent;

public class Timer extends EventDispatcher {
    // Read and written by the natives by slot.
    private var _currentCount:int;
    private var _repeatCount:int;
    private var _delay:Number;
    private var _timerId:int = -1;
    private var _onUpdateClosure:Function;

    public function Timer(delay:Number, repeatCount:int = 0) {
        super();
        if (!isFinite(delay) || delay < 0) {
            Error.throwError(RangeError, 2066);
        }
        this._currentCount = 0;
        this._delay = delay;
        this._repeatCount = repeatCount;
        this._onUpdateClosure = this.onUpdate;
    }

    public function get currentCount():int {
        return this._currentCount;
    }

    public function get delay():Number {
        return this._delay;
    }

    public function set delay(value:Number):void {
        if (!isFinite(value) || value < 0) {
            Error.throwError(RangeError, 2066);
        }
        this._delay = value;
        if (this.running) {
            this.updateDelay();
        }
    }

    public function get repeatCount():int {
        return this._repeatCount;
    }

    public function set repeatCount(value:int):void {
        this._repeatCount = value;
        if (value != 0 && value <= this._currentCount) {
            this.stop();
        }
    }

    public function get running():Boolean {
        return this._timerId != -1;
    }

    public function reset():void {
        this._currentCount = 0;
        this.stop();
    }

    [Native]
    public native function start():void;

    [Native]
    public native function stop():void;

    [Native]
    private native function updateDelay():void;

    // One firing; true tells the player to drop the timer.
    private function onUpdate():Boolean {
        this._currentCount++;
        this.dispatchEvent(new TimerEvent(TimerEvent.TIMER, false, false));
        if (this._repeatCount != 0 && this._currentCount >= this._repeatCount) {
            this._timerId = -1;
            this.dispatchEvent(new TimerEvent(TimerEvent.TIMER_COMPLETE, false, false));
            return true;
        }
        return false;
    }
}

}
