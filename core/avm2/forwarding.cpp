#include "core/avm2/forwarding.hpp"

#include "core/avm2/class.hpp"
#include "core/avm2/value.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2 {

namespace {

bool does_nothing(OpKind k) {
    return k == OpKind::Nop || k == OpKind::Debug || k == OpKind::DebugFile || k == OpKind::DebugLine;
}

// The one-argument form's call and return, from `body[i]`: CallMethod of one
// argument, result kept, then the body's last op, ReturnValue.
Forwarding forwarding_call_of_one_argument(const Op* const* body, size_t i, size_t count,
                                           const ClassData* receiver_class) {
    if (i + 2 != count || body[i]->kind() != OpKind::CallMethod || body[i]->args() != 1 ||
        !body[i]->push_result() || body[i + 1]->kind() != OpKind::ReturnValue)
        return {};
    Forwarding f;
    f.receiver_class = receiver_class;
    f.return_class = body[i + 1]->class_().get();
    f.method_id = call_method_disp_id(*body[i]);
    f.through_method = true;
    return f;
}

}  // namespace

Forwarding find_forwarding(const MethodData& method, const std::vector<Op>& ops, size_t exception_count) {
    if (method.is_native || method.signature.size() > 1 || exception_count != 0 || ops.size() > 16) return {};
    const bool one_argument = method.signature.size() == 1;
    // The registers past the receiver and the parameters.
    const uint32_t first_local = one_argument ? 2 : 1;
    // The ops that do something, in order (at most the 16 of the whole body).
    const Op* body[16];
    size_t count = 0;
    for (const Op& o : ops)
        if (!does_nothing(o.kind())) body[count++] = &o;
    size_t i = 0;
    auto at = [&](OpKind k) { return i < count && body[i]->kind() == k; };
    // The receiver and the argument handed on as they are.
    if (one_argument) {
        if (at(OpKind::GetTwoLocals) && body[i]->reg() == 0 && body[i]->word() == 1)
            return forwarding_call_of_one_argument(body, 1, count, nullptr);
        if (at(OpKind::GetLocal) && body[i]->reg() == 0 && i + 1 < count &&
            body[i + 1]->kind() == OpKind::GetLocal && body[i + 1]->reg() == 1)
            return forwarding_call_of_one_argument(body, 2, count, nullptr);
    }
    // A local cleared before its first store (the push and the store joined
    // into one op, or apart).
    if (at(OpKind::SetLocalConst) && body[i]->reg() >= first_local &&
        (body[i]->value_tag() == static_cast<uint8_t>(Value::Kind::Null) ||
         body[i]->value_tag() == static_cast<uint8_t>(Value::Kind::Undefined)))
        ++i;
    else if ((at(OpKind::PushNull) || at(OpKind::PushUndefined)) && i + 1 < count &&
             body[i + 1]->kind() == OpKind::SetLocal && body[i + 1]->reg() >= first_local)
        i += 2;
    if (!at(OpKind::GetLocal) || body[i]->reg() != 0) return {};
    ++i;
    if (!at(OpKind::Coerce)) return {};
    const ClassData* receiver_class = body[i]->class_().get();
    if (!receiver_class || receiver_class->builtin_type) return {};
    ++i;
    // The checked receiver kept in a local (which nothing reads after).
    if (at(OpKind::StoreLocal) && body[i]->reg() >= first_local) {
        ++i;
    } else if (at(OpKind::SetLocal) && body[i]->reg() >= first_local && i + 1 < count &&
               body[i + 1]->kind() == OpKind::GetLocal && body[i + 1]->reg() == body[i]->reg()) {
        i += 2;
    }
    if (one_argument) {
        if (!at(OpKind::GetLocal) || body[i]->reg() != 1) return {};
        return forwarding_call_of_one_argument(body, i + 1, count, receiver_class);
    }
    if (!at(OpKind::CallNative) || body[i]->args() != 0 || !body[i]->push_result() || !body[i]->native())
        return {};
    const NativeMethodImpl native = body[i]->native();
    ++i;
    if (!at(OpKind::ReturnValue) || i + 1 != count) return {};
    Forwarding f;
    f.native = native;
    f.receiver_class = receiver_class;
    f.return_class = body[i]->class_().get();
    return f;
}

}  // namespace vindle::avm2
