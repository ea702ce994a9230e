// Frame scripts of a three-frame library clip (Reel) and of the root: the
// order they run in over five frames (the root's first-frame script, set in
// its constructor, runs in that same frame; the clips made there registered
// theirs after their own construction, so they run at the next frame, which
// the clips, just made, spend on their first frame), a script replaced from inside another,
// a script removed with null, a goto from inside a frame script (the target's
// script runs in the same frame), two scripts jumping to each other (the
// frame still ends), a script that fails (the clip stops), and the argument
// count rule.
import flash.display.MovieClip;
import flash.events.Event;

@:bind class Reel extends MovieClip {}

class Scripts {
    static var tick = 0;

    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            out(what + " ok");
        } catch (e:flash.errors.Error) {
            out(what + " threw " + Std.string(e));
        }
    }

    static function main() {
        var root = flash.Lib.current;
        root.addEventListener(Event.ENTER_FRAME, function(_) {
            tick++;
            out("-- enterFrame " + tick);
        });
        var r = new Reel();
        r.name = "r";
        root.addChild(r);
        out("reel frames " + r.totalFrames + " at " + r.currentFrame);
        var d:Dynamic = r;
        attempt("addFrameScript()", function() d.addFrameScript());
        attempt("addFrameScript(0)", function() d.addFrameScript(0));
        attempt("addFrameScript(0, f, 1)", function() d.addFrameScript(0, function() {}, 1));

        var third = function() out("r frame 3 (first script) at " + r.currentFrame);
        var thirdAgain = function() {
            out("r frame 3 (replacement) at " + r.currentFrame);
            // Frame 1 loses its script: the loop back to it runs nothing.
            r.addFrameScript(0, null);
        };
        r.addFrameScript(0, function() out("r frame 1 at " + r.currentFrame), 1, function() {
            out("r frame 2 at " + r.currentFrame);
            r.addFrameScript(2, thirdAgain);
        }, 2, third);

        // A clip that jumps from its first frame's script: frame 3's script runs
        // in the same frame, after frame 1's has returned.
        var j = new Reel();
        root.addChild(j);
        j.addFrameScript(0, function() {
            out("j frame 1, goto 3");
            j.gotoAndStop(3);
            out("j still at " + j.currentFrame + " inside the script");
        }, 2, function() out("j frame 3 at " + j.currentFrame));

        // A failing script stops its clip.
        var t = new Reel();
        root.addChild(t);
        t.addFrameScript(1, function() {
            out("t frame 2 fails");
            var missing:Dynamic = null;
            missing.call();
        });
        root.addEventListener(Event.EXIT_FRAME, function(_) {
            if (tick == 4) out("t stopped at " + t.currentFrame);
        });

        // Two scripts that jump to each other's frame keep queueing each other:
        // the frame still ends.
        var p = new Reel();
        root.addChild(p);
        var runs = 0;
        p.addFrameScript(0, function() {
            runs++;
            p.gotoAndStop(2);
        }, 1, function() {
            runs++;
            p.gotoAndStop(1);
        });
        root.addEventListener(Event.EXIT_FRAME, function(_) {
            if (tick == 1) out("ping-pong ended the frame after many runs " + (runs > 1000));
        });

        // The root's own frame-1 script, set from its constructor, runs once.
        root.addFrameScript(0, function() out("root frame 1"));
        // Index -1 names frame 0, which never runs.
        root.addFrameScript(-1, function() out("never"));
    }
}
