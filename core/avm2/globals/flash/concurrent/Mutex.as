// Shared-memory concurrency is not supported: a Mutex cannot be made.
package flash.concurrent {

public final class Mutex {
    public static function get isSupported():Boolean {
        return false;
    }

    public function Mutex() {
        throw new Error("Error #1520: Mutex cannot be initialized.", 1520);
    }
}

}
