#include "core/avm2/forwarding.hpp"

#include "core/avm2/class.hpp"

namespace vindle::avm2 {

namespace {

bool does_nothing(OpKind k) {
    return k == OpKind::Nop || k == OpKind::Debug || k == OpKind::DebugFile || k == OpKind::DebugLine;
}

}  // namespace

Forwarding find_forwarding(const MethodData& method, const std::vector<Op>& ops, size_t exception_count) {
    if (method.is_native || !method.signature.empty() || exception_count != 0 || ops.size() > 16) return {};
    // The ops that do something, in order (at most the 16 of the whole body).
    const Op* body[16];
    size_t count = 0;
    for (const Op& o : ops)
        if (!does_nothing(o.kind())) body[count++] = &o;
    size_t i = 0;
    auto at = [&](OpKind k) { return i < count && body[i]->kind() == k; };
    // A local cleared before its first store.
    if ((at(OpKind::PushNull) || at(OpKind::PushUndefined)) && i + 1 < count &&
        body[i + 1]->kind() == OpKind::SetLocal && body[i + 1]->reg() > 0)
        i += 2;
    if (!at(OpKind::GetLocal) || body[i]->reg() != 0) return {};
    ++i;
    if (!at(OpKind::Coerce)) return {};
    const ClassData* receiver_class = body[i]->class_().get();
    if (!receiver_class || receiver_class->builtin_type) return {};
    ++i;
    // The checked receiver kept in a local (which nothing reads after).
    if (at(OpKind::StoreLocal) && body[i]->reg() > 0) {
        ++i;
    } else if (at(OpKind::SetLocal) && body[i]->reg() > 0 && i + 1 < count &&
               body[i + 1]->kind() == OpKind::GetLocal && body[i + 1]->reg() == body[i]->reg()) {
        i += 2;
    }
    if (!at(OpKind::CallNative) || body[i]->args() != 0 || !body[i]->push_result() || !body[i]->native())
        return {};
    const NativeMethodImpl native = body[i]->native();
    ++i;
    if (!at(OpKind::ReturnValue) || i + 1 != count) return {};
    return Forwarding{native, receiver_class, body[i]->class_().get()};
}

}  // namespace vindle::avm2
