// Shared-memory concurrency is not supported (a Mutex cannot be made, so no
// Condition ever has one).
package flash.concurrent {

public final class Condition {
    public static const isSupported:Boolean = false;

    public function Condition(mutex:Mutex) {}
}

}
