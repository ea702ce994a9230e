// The interpreter loop's rare ops, run out of the loop (`interpreter_cold.hpp`).

#include "core/avm2/interpreter_cold.hpp"

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/frame_entry.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::cold_ops {

namespace {

// A push, stored in words as the loop stores its pushes.
void push(Value*& sp, const Value& v) {
    frame_entry::store_words(sp, frame_entry::load_words(v));
    ++sp;
}

}  // namespace

// It declares `var` and `var_r` in the enclosing block, so it needs a block of its own: it can't
// be the sole body of an `if`, and a `case` that uses it is wrapped in braces. The expansion reads
// a variable called `err`, which each handler must therefore have under that name.
#define TRY(var, expr) VINDLE_OP_TRY(var, expr, return nullptr)
// A single statement that declares nothing outside itself, so it may follow an `if` without
// braces, as `new_class` uses it.
#define TRY_VOID(expr) VINDLE_OP_TRY_VOID(expr, return nullptr)
#define FAIL(e) VINDLE_OP_FAIL(e, return nullptr)
// Gives a reference to the slot just above the new top. The next push overwrites that slot, so
// handlers copy the value into a local first.
#define POP() (*--sp)
#define TOP() sp[-1]
#define PUSH(v) push(sp, (v))

// Callers here rule out null and undefined first, as `instance_of` and `has_next` do. A missing
// class object or prototype is fatal and not a script error, since script code has no way to
// answer it.
Object primitive_prototype(Activation& act, const Value& v) {
    ClassObject co = class_object_of(act, v);
    if (!co) fatal("A primitive's class object is not loaded yet");
    Object p = co->prototype();
    if (!p) fatal("A primitive's class object has no prototype");
    return p;
}

// Reads from the top down: the name, if it is a run-time one, lies above the namespace. `top` is a
// local copy, so the operands are still in place when this returns, and `resolve_runtime` drops
// them by count whichever path was taken here.
Result<Multiname> resolve_runtime_slow(Activation& act, const Multiname& m, const Value* top) {
    NamespaceSet ns = m.namespace_set();
    common::AvmString name = m.local_name();
    // The result has all its parts, so the lazy flags must go; with them left on, it would count
    // as a name that still needs operands.
    uint8_t flags = m.flags() & ~(MultinameFlags::HAS_LAZY_NAME | MultinameFlags::HAS_LAZY_NS);
    if (m.has_lazy_name()) {
        const Value& v = *--top;
        // A QName object gives the namespace and the local name; a runtime
        // namespace below it is left unused.
        if (auto* q = v.is_object() ? v.as_object().as<QNameObjectData>() : nullptr) {
            const Multiname& qn = q->name();
            // The attribute mark survives if either the op's multiname or the QName has it. Flags
            // other than the two in the mask are dropped.
            return Multiname(qn.namespace_set(), qn.local_name(),
                             (qn.flags() | flags) & (MultinameFlags::ATTRIBUTE | MultinameFlags::IS_QNAME));
        }
        // The coercion can fail, and then the namespace is not looked at.
        name = VINDLE_TRY(v.coerce_to_string<Error>(act));
    }
    if (m.has_lazy_ns()) {
        const Value& v = *--top;
        auto* nso = v.is_object() ? v.as_object().as<NamespaceObjectData>() : nullptr;
        // The typed pass proves a Namespace here; without it, it is the
        // VerifyError that pass gives.
        if (!nso) return fail(make_error_no_args_runtime(act, 1107, verify_error));
        ns = NamespaceSet::single(nso->ns());
    }
    return Multiname(ns, name, flags);
}

// -- domain memory --

Value* load_memory(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    // The address is replaced in place by the loaded value, so the stack depth is the same before
    // and after.
    TRY(addr, TOP().coerce_to_i32<Error>(act));
    // The domain of the outer scope chain wins, and the activation's own domain is used only when
    // the chain has none.
    gc::Gc<DomainData> domain = act.outer.domain() ? act.outer.domain() : act.domain();
    if (!domain) fatal("Domain must have valid memory at all times");
    OpKind k = op.kind();
    size_t width = k == OpKind::Li8 ? 1 : k == OpKind::Li16 ? 2 : k == OpKind::Lf64 ? 8 : 4;
    // The address goes through unsigned 32 bits and then widens: -1 becomes 4294967295, which is
    // out of range for a small memory, and adding the width to it can't wrap round to a low
    // address.
    uint64_t at = static_cast<uint32_t>(addr);
    uint8_t raw[8];
    if (!Domain::read_memory(*domain, at, std::span<uint8_t>(raw, width)))
        FAIL(make_error_no_args_runtime(act, 1506, range_error));
    uint64_t bits = 0;
    // Assembles the bytes little-endian whatever the host's byte order: 0x34 followed by 0x12
    // gives 0x1234.
    for (size_t i = 0; i < width; ++i) bits |= uint64_t{raw[i]} << (8 * i);
    switch (k) {
        case OpKind::Li8:
        // The narrow loads are zero-extended, so a byte 0xFF reads as 255; a signed result takes a
        // separate sign-extension op. The 32-bit load below keeps its bit pattern, so four 0xFF
        // bytes read as -1.
        case OpKind::Li16: TOP() = Value::integer(static_cast<int32_t>(bits)); break;
        case OpKind::Li32: TOP() = Value::integer(static_cast<int32_t>(static_cast<uint32_t>(bits))); break;
        case OpKind::Lf32: {
            float f;
            uint32_t b32 = static_cast<uint32_t>(bits);
            // Copies the bit pattern, where a cast would convert the integer's value. The float
            // then widens to the number type without loss.
            std::memcpy(&f, &b32, 4);
            TOP() = Value::number(f);
            break;
        }
        default: {
            double d;
            std::memcpy(&d, &bits, 8);
            TOP() = Value::number(d);
            break;
        }
    }
    return sp;
}

// -- catch scopes, namespaces, classes --

Value* new_catch(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    const VerifiedMethodInfo& info = *act.method->verified;
    // The op's word is an index into the verified method's exception table, so it is checked
    // before the table is read.
    if (op.word() >= info.exceptions.size()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    auto cls = info.exceptions[op.word()].catch_class;
    // An exception entry with a catch class gets a scope object of that class; one without gets a
    // plain Object instance.
    if (cls) {
        if (!cls->vtable) fatal("VTable not yet initialized!");
        PUSH(Value::object(Object(ScriptObjectData::make_scope_object(act.gc(), cls))));
    } else {
        PUSH(Value::object(
            ScriptObject::new_object(act.gc(), ClassObject::from_object(act.avm2().system.object).value())));
    }
    return sp;
}

Value* dxns_late(Activation& act, const Op&, Value* sp, std::optional<Error>& err) {
    Value v = POP();
    TRY(uri, v.coerce_to_string<Error>(act));
    // Set only after the coercion has succeeded, so a throwing `toString` leaves the previous
    // default namespace in force. Nothing is pushed in return for the popped value.
    act.default_xml_namespace =
        Namespace::make(act.gc(), NamespaceKind::Namespace, act.strings().intern(uri));
    return sp;
}

// Replaces the base class on the stack with the finished class object. The order matters: the
// class object is made with its scope chain, its methods are bound, the signatures of the instance
// and static sides are validated, and only then does the class initializer run, since it is script
// code that may use all of these.
Value* new_class(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    Avm2& avm2 = act.avm2();
    Value base = POP();
    gc::Gc<ClassData> cls = op.class_();
    // Object and Class already have class objects in the system classes, so these are reused and
    // only their initializers run. The base operand is popped but not examined.
    if (cls == avm2.object_class || cls == avm2.class_class) {
        auto co =
            ClassObject::from_object(cls == avm2.object_class ? avm2.system.object : avm2.system.class_);
        if (!co) fatal("The Object and Class class objects should exist");
        TRY_VOID(co->run_class_initializer(act));
        PUSH(Value::object(co->as_object()));
        return sp;
    }
    std::optional<ClassObject> super;
    if (base.is_nullish()) {
        // A null or undefined base is accepted only for a class that declares no superclass.
        if (cls->superclass) FAIL(make_null_or_undefined_error(act, Value::null(), nullptr));
    } else {
        super = base.is_object() ? ClassObject::from_object(base.as_object()) : std::nullopt;
        // The base must be exactly the declared superclass; a subclass of it is refused too. A
        // class with no declared superclass also fails here when given a non-null base.
        if (!super || super->inner_class_definition() != cls->superclass)
            FAIL(make_error_no_args_runtime(act, 1108, verify_error));
    }
    // The scope stack is shared between frames, so only this frame's part, from `scope_base` on,
    // is joined to the outer chain.
    std::span<const Scope> locals(avm2.scope_stack.data() + act.scope_base, act.local_scope_count());
    ScopeChain chain = ScopeChain::chain(act.gc(), act.outer, locals);
    TRY(co, ClassObject::from_class_partial(act, cls, super, chain));
    TRY_VOID(co.bind_methods(act));
    TRY_VOID(Class::validate_signatures(cls, act));
    if (cls->c_class()) TRY_VOID(Class::validate_signatures(cls->c_class(), act));
    TRY_VOID(co.run_class_initializer(act));
    PUSH(Value::object(co.as_object()));
    return sp;
}

Value* apply_type(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    uint32_t n = op.args();
    // The parameters lie above the generic class: with n = 1 the class is at `sp[-2]` and the
    // parameter at `sp[-1]`. The operands stay on the stack until `parametrize` has returned, and
    // then n + 1 slots are dropped at once.
    std::span<const Value> params(sp - n, n);
    Value base = *(sp - n - 1);
    auto co = base.is_object() ? ClassObject::from_object(base.as_object()) : std::nullopt;
    if (!co || !co->inner_class_definition()->is_generic())
        FAIL(make_error_no_args_runtime(act, 1127, type_error));
    if (n != 1) FAIL(make_error_1128(act, *co->inner_class_definition(), n));
    gc::Gc<ClassData> param;
    // A null parameter leaves `param` empty, and `parametrize` receives it that way; any other
    // value must be a class object.
    if (!params[0].is_null()) {
        auto pc = params[0].is_object() ? ClassObject::from_object(params[0].as_object()) : std::nullopt;
        if (!pc) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
        param = pc->inner_class_definition();
    }
    TRY(applied, co->parametrize(act, param));
    sp -= n + 1;
    PUSH(Value::object(applied.as_object()));
    return sp;
}

// -- E4X descendants --

Value* get_descendants(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    // The run-time name parts lie above the object, so they have to come off before the object can
    // be popped.
    TRY(name, resolve_runtime(act, op.multiname()->m, sp));
    Value obj = POP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, &name));
    if (obj.is_object() && obj.as_object().kind() == ObjectKind::XmlObject) {
        TRY(list, xml_object::xml_descendants(obj.as_object(), name, act));
        PUSH(Value::object(list));
        return sp;
    }
    if (obj.is_object() && obj.as_object().kind() == ObjectKind::XmlListObject) {
        TRY(list, xml_list_object::xml_descendants(obj.as_object(), name, act));
        PUSH(Value::object(list));
        return sp;
    }
    // Values other than XML and XMLList have no descendants operation; the class is looked up just
    // to be named in the error.
    auto cls = obj.instance_class(act);
    if (!cls) fatal("A value without a class");
    FAIL(make_error_1016(act, *cls));
}

// -- super access --

Value* super_access(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    // Handles the get, set and call forms together. From the top down the stack holds the call's
    // arguments or the value to set, then any run-time name parts, then the receiver. For a call
    // with two arguments and a fixed name, the receiver is at `sp[-3]` on entry.
    OpKind k = op.kind();
    uint32_t n = k == OpKind::CallSuper ? op.args() : 0;
    std::span<const Value> args(sp - n, n);
    // `args` still points at the slots now above `sp`, so nothing may be pushed until the call
    // that uses them has returned.
    sp -= n;
    Value value = k == OpKind::SetSuper ? POP() : Value::undefined();
    TRY(name, resolve_runtime(act, op.multiname()->m, sp));
    auto super = act.bound_superclass ? ClassObject::from_object(act.bound_superclass) : std::nullopt;
    if (!super) fatal("Expected a superclass when running callsuper");
    const ClassData& super_class = *super->inner_class_definition();
    Value raw = POP();
    // The receiver must fit the superclass, as the slot and dispatch ids found below come from
    // that class's vtable.
    TRY(receiver, raw.coerce_to_type<Error>(act, super_class));
    if (receiver.is_nullish()) FAIL(make_null_or_undefined_error(act, receiver, &name));
    // The typed pass proves an object here.
    if (!receiver.is_object()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    auto vt = (*super)->instance_vtable();
    // The lookup uses the superclass's vtable and not the receiver's, which is how an override in
    // the subclass is passed over. Attribute names match no trait, and dynamic properties aren't
    // searched, so both end in the error below.
    const Property* p = vt && !name.is_attribute() ? vt->resolved_traits.get_for_multiname(name) : nullptr;
    if (!p) {
        if (k == OpKind::CallSuper) FAIL(make_error_1070(act, name, super_class));
        FAIL(make_reference_error(
            act, k == OpKind::GetSuper ? ReferenceErrorKind::InvalidRead : ReferenceErrorKind::InvalidWrite,
            name, super_class));
    }
    Object obj = receiver.as_object();
    switch (p->kind()) {
        case Property::Kind::Method: {
            if (k == OpKind::SetSuper)
                FAIL(make_reference_error(act, ReferenceErrorKind::AssignToMethod, name, super_class));
            if (k == OpKind::CallSuper) {
                TRY(r, super->call_method_super(act, receiver, p->disp_id(), args));
                PUSH(r);
            } else {
                // Reading a method without calling it gives a function object bound to the
                // receiver, made from the superclass's own method, scope and superclass.
                const ClassBoundMethod& e = vt->get_method(p->disp_id());
                PUSH(Value::object(FunctionObject::from_method(act, e.method, e.scope.value_or(ScopeChain()),
                                                               receiver, e.super_class_obj)));
            }
            break;
        }
        case Property::Kind::Virtual: {
            if (k == OpKind::SetSuper) {
                // Without a setter, the write is an error only in a static-init frame; elsewhere
                // it is dropped silently. Const slots below follow the same rule.
                if (p->set()) {
                    Value one[] = {value};
                    TRY_VOID(super->call_method_super(act, receiver, *p->set(), one));
                } else if (act.static_init) {
                    FAIL(make_reference_error(act, ReferenceErrorKind::WriteToReadOnly, name, super_class));
                }
                break;
            }
            if (!p->get())
                FAIL(make_reference_error(act, ReferenceErrorKind::ReadFromWriteOnly, name, super_class));
            // The getter runs for a call as well: its result is the function, which is then called
            // with the same receiver and the arguments.
            TRY(got, super->call_method_super(act, receiver, *p->get(), {}));
            if (k == OpKind::CallSuper) {
                TRY(r, call_value(act, got, receiver, args));
                PUSH(r);
            } else {
                PUSH(got);
            }
            break;
        }
        case Property::Kind::Slot:
        case Property::Kind::ConstSlot: {
            if (k == OpKind::SetSuper) {
                if (p->kind() == Property::Kind::ConstSlot) {
                    if (act.static_init)
                        FAIL(make_reference_error(act, ReferenceErrorKind::WriteToReadOnly, name,
                                                  super_class));
                    break;
                }
                TRY_VOID(obj.set_slot(p->slot_id(), value, act));
                break;
            }
            // Slots are stored in the object itself, so the superclass gives only the slot's id
            // and the value is read from the receiver.
            Value slot = obj.get_slot(p->slot_id());
            if (k == OpKind::CallSuper) {
                TRY(r, call_value(act, slot, receiver, args));
                PUSH(r);
            } else {
                PUSH(slot);
            }
            break;
        }
    }
    return sp;
}

// -- properties and types --

Value* delete_property_op(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    const Multiname& deleted = op.multiname()->m;
    // A Dictionary takes an object key by identity, so it must not be turned into a string. The
    // name flags are tested first because only with a lazy name and no lazy namespace are the two
    // top slots the key and the dictionary.
    if (deleted.has_lazy_name() && !deleted.has_lazy_ns() && TOP().is_object() && sp[-2].is_object() &&
        sp[-2].as_object().as<DictionaryObjectData>()) {
        Object k = POP().as_object();
        Object d = POP().as_object();
        DictionaryObject::delete_property_by_object(act.gc(), d, k);
        // The result is true whether or not the key was present.
        PUSH(Value::boolean(true));
        return sp;
    }
    TRY(name, resolve_runtime(act, op.multiname()->m, sp));
    Value obj = POP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, &name));
    TRY(r, delete_property(act, obj, name));
    PUSH(Value::boolean(r));
    return sp;
}

Value* type_test_late(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    Value type = POP();
    bool is_as = op.kind() == OpKind::AsTypeLate;
    // The two ops differ on a bad type operand: for `as`, undefined is reported as undefined and
    // other non-objects as null, while `is` gives error 1041 for them. An object that isn't a
    // class gives 1041 in both.
    if (is_as && type.is_undefined()) FAIL(make_null_or_undefined_error(act, type, nullptr));
    if (is_as && !type.is_object()) FAIL(make_null_or_undefined_error(act, Value::null(), nullptr));
    auto co = type.is_object() ? ClassObject::from_object(type.as_object()) : std::nullopt;
    if (!co) FAIL(make_error_no_args_runtime(act, 1041, type_error));
    bool is = TOP().is_of_type(act, *co->inner_class_definition());
    if (is_as)
        TOP() = is ? TOP() : Value::null();
    else
        TOP() = Value::boolean(is);
    return sp;
}

Value* instance_of(Activation& act, const Op&, Value* sp, std::optional<Error>& err) {
    Value type = POP();
    Object proto;
    // Kept apart from `proto`: a class or function with no prototype object is still a valid
    // right-hand side and gives false, while anything else is an error.
    bool callable = false;
    if (type.is_object()) {
        if (auto co = ClassObject::from_object(type.as_object())) {
            proto = (*co)->prototype();
            callable = true;
        } else if (auto* f = type.as_object().as<FunctionObjectData>()) {
            proto = f->prototype(act);
            callable = true;
        }
    }
    if (!callable) FAIL(make_error_no_args_runtime(act, 1040, type_error));
    Value v = TOP();
    if (v.is_undefined()) FAIL(make_null_or_undefined_error(act, v, nullptr));
    bool found = false;
    if (!v.is_null() && proto) {
        // The walk starts at the value's prototype and not at the value, so an object is not an
        // instance merely by being the prototype itself. A null value skips the walk and gives
        // false, whereas undefined has already raised an error.
        Object cur = v.is_object() ? v.as_object().proto() : primitive_prototype(act, v);
        for (; cur; cur = cur.proto())
            if (cur == proto) {
                found = true;
                break;
            }
    }
    TOP() = Value::boolean(found);
    return sp;
}

Value* in_op(Activation& act, const Op&, Value* sp, std::optional<Error>& err) {
    Avm2& avm2 = act.avm2();
    Value obj = POP();
    Value name = TOP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, nullptr));
    // As with deletion, an object key is looked up in a Dictionary by identity. Other keys become
    // strings and are looked up in the public namespace of the root API version.
    if (name.is_object() && obj.is_object() && obj.as_object().as<DictionaryObjectData>()) {
        TOP() = Value::boolean(DictionaryObject::has_property_by_object(obj.as_object(), name.as_object()));
        return sp;
    }
    TRY(text, name.coerce_to_string<Error>(act));
    Multiname m(NamespaceSet::single(avm2.namespaces.public_for(avm2.root_api_version)), text);
    bool found = false;
    if (obj.is_object()) {
        TRY(r, obj.as_object().has_property_via_in(m, act));
        found = r;
    } else {
        found = has_public_property(act, obj, text);
    }
    TOP() = Value::boolean(found);
    return sp;
}

// -- old-style iteration, sign extension, a local's string --

Value* local_to_string(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    TRY(s, act.frame[op.reg()].coerce_to_string<Error>(act));
    // Written only once the coercion has succeeded; on failure the local keeps its old value.
    act.frame[op.reg()] = Value::string(s);
    return sp;
}

// Pops the index and overwrites the object below it with the next index. The index is coerced
// before the object is examined, so a failing coercion raises an error even over null. A negative
// index or a null or undefined object gives 0.
Value* has_next(Activation& act, const Op&, Value* sp, std::optional<Error>& err) {
    Value index = POP();
    TRY(i, index.coerce_to_i32<Error>(act));
    Value& obj = TOP();
    if (i < 0 || obj.is_nullish()) {
        obj = Value::integer(0);
        return sp;
    }
    Object e = enumeration_object(act, obj);
    TRY(n, e.get_next_enumerant(static_cast<uint32_t>(i), act));
    obj = Value::from_u32(n);
    return sp;
}

Value* sign_extend(Activation& act, const Op& op, Value* sp, std::optional<Error>& err) {
    TRY(i, TOP().coerce_to_i32<Error>(act));
    // The bits above the chosen width are ignored. For one bit, 3 gives -1 and 2 gives 0; for
    // eight, 0x80 gives -128 and 0x1FF gives -1; for sixteen, 0x8000 gives -32768.
    int32_t r = op.kind() == OpKind::Sxi1   ? -(i & 1)
                : op.kind() == OpKind::Sxi8 ? static_cast<int8_t>(i)
                                            : static_cast<int16_t>(i);
    TOP() = Value::integer(r);
    return sp;
}

#undef TRY
#undef TRY_VOID
#undef FAIL
#undef POP
#undef TOP
#undef PUSH

}  // namespace vindle::avm2::cold_ops
