// Vector.<int>.
package __AS3__.vec {

[Native(instance="vector_allocator")]
internal final class Vector$int {
    public function Vector$int(length:uint = 0, fixed:Boolean = false) {}
}

}
