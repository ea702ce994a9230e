// Vector.<Object>.
package __AS3__.vec {

[Native(instance="vector_allocator")]
internal final class Vector$object {
    public function Vector$object(length:uint = 0, fixed:Boolean = false) {}
}

}
