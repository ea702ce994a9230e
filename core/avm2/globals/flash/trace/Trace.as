// Levels of the method trace, which the player does not keep: the levels
// stay off and the listener null.
package flash.trace {

public class Trace {
    public static const OFF:int = 0;
    public static const METHODS:int = 1;
    public static const METHODS_WITH_ARGS:int = 2;
    public static const METHODS_AND_LINES:int = 3;
    public static const METHODS_AND_LINES_WITH_ARGS:int = 4;
    public static const FILE:int = 1;
    public static const LISTENER:int = 2;

    private static var _fileLevel:int = 0;
    private static var _listenerLevel:int = 0;
    private static var _listener:Function = null;

    public function Trace() {}

    public static function setLevel(l:int, target:int = 2):void {}

    public static function getLevel(target:int = 2):int {
        return target <= FILE ? _fileLevel : _listenerLevel;
    }

    public static function setListener(f:Function):void {}

    public static function getListener():Function {
        return _listener;
    }
}

}
