// Code of two movies calling each other: a native called by either reads the
// movie of the code that runs (here its SWF version), which a call into the
// other movie's code changes for as long as it runs and gives back when it
// returns, however deep the calls nest and however often one call site makes
// them.
import flash.display.Loader;
import flash.events.Event;
import flash.utils.ByteArray;

@:file("callerchild.swf") class ChildBytes extends ByteArray {}

class ParentSide extends CallerSide {
    // The SWF version of the running code's movie, as Video's constructor
    // reads it: a video 4000 wide is too wide before SWF 10.
    public static function running():String {
        try {
            new flash.media.Video(4000, 10);
            return "10";
        } catch (e:Dynamic) {
            return "9";
        }
    }

    override public function where(depth:Int):String {
        var s = "parent " + ParentSide.running();
        if (depth > 0) s += " (" + CallerSide.child.where(depth - 1) + ")";
        return s + " parent " + ParentSide.running();
    }
}

class CallerMovies {
    static function main() {
        CallerSide.parent = new ParentSide();
        var loader = new Loader();
        flash.Lib.current.addChild(loader);
        loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
            trace("complete " + ParentSide.running());
            // One call site sees both sides in turn: a call of the parent's
            // side runs in its caller's frame, the child's must not.
            var sides:Array<CallerSide> = [CallerSide.parent, CallerSide.child, CallerSide.parent, CallerSide.child,
                CallerSide.child];
            for (i in 0...sides.length) {
                var side:CallerSide = sides[i];
                trace(side.where(3));
            }
            trace("parent again " + ParentSide.running());
        });
        trace("parent main " + ParentSide.running());
        loader.loadBytes(new ChildBytes());
    }
}
