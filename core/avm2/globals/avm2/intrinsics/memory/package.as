// The domain-memory intrinsics. Scripts run on one thread, so casi32 is a
// plain read-compare-write and mfence orders nothing; both record a stub to
// say so.
package avm2.intrinsics.memory {

[Native("globals::memory_intrinsics::casi32")]
public native function casi32(addr:int, expected:int, replacement:int):int;
[Native("globals::memory_intrinsics::mfence")]
public native function mfence():void;

}
