// The loaded movie (SWF 9): its side, and a call into the parent's side from
// its own code.
class ChildSide extends CallerSide {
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
        var s = "child " + ChildSide.running();
        if (depth > 0) s += " (" + CallerSide.parent.where(depth - 1) + ")";
        return s + " child " + ChildSide.running();
    }
}

class CallerChild {
    static function main() {
        CallerSide.child = new ChildSide();
        trace("child main " + ChildSide.running());
        trace(CallerSide.parent.where(2));
        trace("child main again " + ChildSide.running());
    }
}
