// Vector.<uint>.
package __AS3__.vec {

[Native(instance="vector_allocator")]
internal final class Vector$uint {
    public function Vector$uint(length:uint = 0, fixed:Boolean = false) {}
}

}
