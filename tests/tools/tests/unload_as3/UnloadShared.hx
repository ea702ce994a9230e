// Compiled into both movies: the loaded movie's code finds the parent's copy
// (its domain asks the parent's first), so what it stores here the parent reads.
class UnloadShared {
    public static var timer:flash.utils.Timer;
}
