// Compiled into both movies: the loaded movie's code finds the parent's copy
// (its domain asks the parent's first), so each movie reaches the other's
// side through it. A call of `where` on a side is a method call whose callee
// is the other movie's code. (Code of this class runs as the parent's.)
class CallerSide {
    public static var parent:CallerSide;
    public static var child:CallerSide;

    public function new() {}

    // The running movie (as a native sees it) before and after a call of the
    // other side's `where` with `depth - 1`, when `depth` is above 0.
    public function where(depth:Int):String {
        return "";
    }
}
