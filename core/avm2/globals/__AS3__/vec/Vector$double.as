// Vector.<Number>.
package __AS3__.vec {

[Native(instance="vector_allocator")]
internal final class Vector$double {
    public function Vector$double(length:uint = 0, fixed:Boolean = false) {}
}

}
