// The generic Vector class: it is only applied to a type (Vector.<T>), never
// instantiated itself.
package __AS3__.vec {

[Native(instance="generic_vector_allocator")]
public final class Vector {
}

}
