// flash.utils timers at 100 frames a second (10 ms ticks): timeouts,
// intervals and Timer objects fire in the order of their due times, drawing
// their ids from one counter. Due times, from the moment main runs:
//   16.7 b, nan   20 t2#1   30 a (re-times u to now + 72)   40 t2#2   45 t#1
//   60 t2#3   70 iv#1   80 t2#4   90 t#2   100 t2#5
//   ~105 u#1 (t2.repeatCount = 2 stops t2) + complete   135 t#3 + complete
//   140 iv#2   210 iv#3 (cleared)   250 w
import flash.events.TimerEvent;
import flash.utils.Timer;

class Timers {
    static function main() {
        var setTimeout:Dynamic = untyped __global__["flash.utils.setTimeout"];
        var setInterval:Dynamic = untyped __global__["flash.utils.setInterval"];
        var clearInterval:Dynamic = untyped __global__["flash.utils.clearInterval"];
        var getTimer:Dynamic = untyped __global__["flash.utils.getTimer"];

        var u = new Timer(1000, 1);
        var t2 = new Timer(20);
        u.addEventListener(TimerEvent.TIMER, function(_) {
            trace("u timer " + u.currentCount);
            // A repeat count already reached stops a running Timer at once.
            t2.repeatCount = 2;
            trace("t2 stopped " + t2.running + " " + t2.currentCount);
        });
        u.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) trace("u complete " + u.running));

        var a:Int = setTimeout(function(x, y) {
            trace("timeout a " + x + " " + y);
            u.delay = 72;
            trace("u re-timed " + u.running + " " + u.currentCount);
        }, 30, 1, "two");
        var b:Int = setTimeout(function() trace("timeout b"), -5);
        setTimeout(function() trace("timeout nan"), Math.NaN);
        var c:Int = setTimeout(function() trace("timeout c, cleared"), 10);
        trace("ids " + (b - a) + " " + (c - b));
        // Any timer's id ends it: an interval's clear ends a timeout.
        clearInterval(c);

        var n = 0;
        var iv:Int = 0;
        iv = setInterval(function() {
            n++;
            trace("interval " + n);
            if (n == 3)
                clearInterval(iv);
        }, 70);

        var t = new Timer(45, 3);
        t.addEventListener(TimerEvent.TIMER, function(_) trace("t timer " + t.currentCount + " " + t.running));
        t.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) trace("t complete " + t.currentCount + " " + t.running));
        t.start();
        t.start();
        u.start();

        t2.addEventListener(TimerEvent.TIMER, function(_) trace("t2 timer " + t2.currentCount));
        t2.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) trace("t2 complete, never"));
        t2.start();

        // A Timer whose timer a script removed by id is left stopped when its
        // delay changes; it never fires.
        var v = new Timer(500);
        v.addEventListener(TimerEvent.TIMER, function(_) trace("v timer, never"));
        v.start();
        var w:Int = setTimeout(function() trace("timeout w " + t.running + " " + t2.currentCount), 250);
        trace("shared ids " + (w - iv));
        clearInterval(w - 1);
        v.delay = 20;
        trace("v after delay " + v.running + " " + v.delay);

        // A stopped Timer takes a new delay without starting.
        var s = new Timer(10);
        s.addEventListener(TimerEvent.TIMER, function(_) trace("s timer, never"));
        s.delay = 5;
        trace("s " + s.running + " " + s.delay);

        for (bad in [-1.0, Math.NaN, Math.POSITIVE_INFINITY]) {
            try {
                new Timer(bad);
                trace("no error for " + bad);
            } catch (e:flash.errors.Error) {
                trace("delay " + bad + ": " + e.errorID + " " + Std.isOfType(e, flash.errors.RangeError));
            }
            try {
                s.delay = bad;
            } catch (e:flash.errors.Error) {
                trace("setter " + e.errorID + " " + s.delay);
            }
        }
        var now:Dynamic = getTimer();
        trace("getTimer " + Std.isOfType(now, Int) + " " + (now >= 0));
    }
}
