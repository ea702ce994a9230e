#pragma once
// Functions that stand for a native method of their receiver's class: a
// prototype function of the class library such as Date's `getHours`, whose
// body only checks that `this` is a Date and hands it to the Date's own
// `getHours`. A call of such a function on a receiver of that class can run
// the native in the caller's frame, as a call of the method itself does.

#include <cstdint>
#include <vector>

#include "core/avm2/method.hpp"
#include "core/avm2/op.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class ClassData;
class VTableData;

// What a forwarding body does: with its receiver of `receiver_class` (an
// instance of it or of a subclass; not a built-in type, whose check converts
// the value), it returns `native`'s result for that receiver and no
// arguments, coerced to `return_class` (none: as it is). The classes are held
// by the body's ops. A body that does anything else has no `native`.
//
// The one-argument form (`through_method`, no `native`): the body hands its
// receiver (checked as above when `receiver_class` is set, else taken as it
// is) and its argument to the method of dispatch id `method_id` in the
// receiver's vtable, and returns its result coerced to `return_class`: a
// prototype function such as Date's `setTime`, which calls the class's own
// `setTime`, which calls its native the same way.
struct Forwarding {
    NativeMethodImpl native = nullptr;
    const ClassData* receiver_class = nullptr;
    const ClassData* return_class = nullptr;
    uint32_t method_id = 0;
    bool through_method = false;
    // For the one-argument form: the receiver vtable of the last call whose
    // two methods were found to forward so (their forms and flags, which a
    // vtable's entries keep for good), the native they come to, the inner
    // forwarding and both frames' length, so that a call with a receiver of
    // that vtable looks them up no more. Held weakly (traced with the
    // method's verified form): no other vtable can take its address.
    mutable gc::WeakMember<VTableData> seen_vtable;
    mutable const MethodData* seen_native = nullptr;
    mutable const Forwarding* seen_inner = nullptr;
    mutable uint32_t seen_frames_len = 0;
};

// The forwarding of a function of no parameters and no handlers whose ops
// (after the optimizer's passes) are, up to markers that do nothing:
//   [PushNull|PushUndefined, SetLocal k | SetLocalConst k of null or undefined]  GetLocal 0, Coerce C,
//   [StoreLocal k | SetLocal k, GetLocal k]  CallNative (fast call, 0 arguments, result kept),
//   ReturnValue
// with k a register past the receiver; or, of a function of one parameter,
//   the same up to the call, then GetLocal 1, CallMethod (1 argument, result kept), ReturnValue
//   or GetLocal 0 and GetLocal 1 (or GetTwoLocals 0 1), CallMethod (the same), ReturnValue
// (the one-argument form, the receiver checked in the first). Empty for any other.
Forwarding find_forwarding(const MethodData& method, const std::vector<Op>& ops, size_t exception_count);

}  // namespace vindle::avm2
