// The class of class objects. Classes are made by the class system, never
// with new: the allocator refuses.
package {

[Native(instance="globals::class_::class_allocator")]
public final class Class {
    public static const length:int = 1;

    [Native] [FastCall]
    public final native function get prototype():*;
}

}
