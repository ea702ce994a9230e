// `Object` and `Function`: the members of Object.prototype served by the
// class-101 dispatcher, `Object.registerClass`, `ASSetPropFlags`,
// `Function.prototype.call` and `apply`, and `broadcastMessage`.
#include <cmath>
#include <vector>

#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t OBJECT_DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
constexpr uint16_t DE_DD_6 = OBJECT_DE_DD | Attribute::VISIBLE_FROM_6;
constexpr uint16_t OBJECT_DE_DD_RO = OBJECT_DE_DD | Attribute::READ_ONLY;

Value object_arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

Result<Value> object_call(Activation& a, Object, std::span<const Value> args) {
    if (args.empty() || args[0].is_nullish()) return Value(obj::new_without_proto(a.gc()));
    auto o = args[0].coerce_to_object_or_bare(a);
    if (!o) return fail(o.error());
    return Value(*o);
}

Result<Value> object_construct(Activation& a, Object this_obj, std::span<const Value> args) {
    if (args.empty() || args[0].is_nullish()) return Value(this_obj);
    auto o = args[0].coerce_to_object_or_bare(a);
    if (!o) return fail(o.error());
    return Value(*o);
}

Result<Value> function_call(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value(obj::new_without_proto(a.gc()));
    return args[0];
}

Result<Value> function_construct(Activation&, Object this_obj, std::span<const Value> args) {
    if (args.empty()) return Value(this_obj);
    return args[0];
}

Result<Value> watch(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    auto cb = object_arg(args, 1).coerce_to_object_or_bare(a);
    if (!cb) return fail(cb.error());
    if (!fn::is_callable(*cb)) return Value::boolean(false);
    obj::watch(a, self, *name, *cb, object_arg(args, 2));
    return Value::boolean(true);
}

Result<Value> unwatch(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    return Value::boolean(obj::unwatch(a, self, *name));
}

Result<Value> add_property(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    Value getter = object_arg(args, 1);
    Value setter = object_arg(args, 2);
    if (getter.kind() != ValueKind::Object || name->is_empty()) return Value::boolean(false);
    if (setter.kind() == ValueKind::Object) {
        obj::add_property_with_case(a.gc(), a.swf_version, self, *name, getter.as_object_raw(),
                                    setter.as_object_raw(), 0);
    } else if (setter.is_null()) {
        obj::add_property_with_case(a.gc(), a.swf_version, self, *name, getter.as_object_raw(), Object(),
                                    Attribute::READ_ONLY);
    } else {
        return Value::boolean(false);
    }
    return Value::boolean(true);
}

Result<Value> to_string(Activation& a, Object self) {
    if (self && fn::is_callable(self)) return Value(a.str("[type Function]"));
    return Value(a.str("[object Object]"));
}

Result<Value> has_own_property(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    return Value::boolean(obj::has_own_property(self, a.swf_version, *name));
}

Result<Value> is_prototype_of(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto other = args[0].coerce_to_object_or_bare(a);
    if (!other) return fail(other.error());
    return Value::boolean(fn::is_prototype_of(a, self, *other));
}

Result<Value> is_property_enumerable(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    return Value::boolean(obj::is_property_enumerable(self, a.swf_version, *name));
}

Result<Value> register_class(Activation& a, std::span<const Value> args) {
    if (args.size() < 2) return Value::boolean(false);
    std::optional<Object> ctor;
    if (!args[1].is_nullish()) {
        Object c = args[1].object_or_null();
        if (!c || !fn::is_callable(c)) return Value::boolean(false);
        ctor = c;
    }
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    uint8_t version = a.swf_version;
    if (a.base_clip) version = a.base_clip->base().swf_version();
    a.avm1().register_constructor(a.gc(), version, *name, ctor);
    return Value::boolean(true);
}

Result<Value> broadcast_message(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    auto r = broadcast_internal(a, self, args.subspan(1), *name);
    if (!r) return fail(r.error());
    return *r ? Value::boolean(true) : Value();
}

// The object a call runs on: the argument as an object, else the global object.
Result<Object> this_for_call(Activation& a, std::span<const Value> args) {
    if (args.empty()) return a.global_object();
    auto o = args[0].coerce_to_object(a);
    if (!o) return fail(o.error());
    return *o ? *o : a.global_object();
}

constexpr int32_t MAX_PLAIN_ARGUMENTS = 65536;

// The largest index among the object's own properties named like array indices; -1 for none.
int32_t highest_own_index(Object o) {
    int64_t best = -1;
    for (const auto& e : o->properties.entries()) {
        wstr::WStr n = e.name.as_wstr();
        if (n.is_empty() || n.len() > 10) continue;
        int64_t v = 0;
        bool digits = true;
        for (uint16_t u : n) {
            if (u < '0' || u > '9') {
                digits = false;
                break;
            }
            v = v * 10 + (u - '0');
        }
        if (digits && v <= INT32_MAX && v > best) best = v;
    }
    return static_cast<int32_t>(best);
}

Result<Value> call_with(Activation& a, Object callee, Object this_obj, std::span<const Value> args) {
    auto f = fn::as_function(callee);
    if (!f || !f->call) return Value();
    return fn::exec(a, *f->call, Value(this_obj), 0, args, CallReason::Call, 0, callee);
}

}  // namespace

namespace object {

Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    switch (index) {
        case 0: return watch(a, self, args);
        case 1: return unwatch(a, self, args);
        case 2: return add_property(a, self, args);
        case 3: return Value(self);
        case 4: return to_string(a, self);
        case 5: return has_own_property(a, self, args);
        case 6: return is_prototype_of(a, self, args);
        case 7: return is_property_enumerable(a, self, args);
        case 8: return register_class(a, args);
        case 9: return object_construct(a, self, args);
        case 12: return broadcast_message(a, self, args);
        default: return Value();
    }
}

Result<Value> to_locale_string(Activation& a, Object self, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("Object", "toLocaleString"));
    auto s = Value(self).coerce_to_string(a);
    if (!s) return fail(s.error());
    return Value(*s);
}

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::native_method("watch", method, 0, DE_DD_6),
        Declaration::native_method("unwatch", method, 1, DE_DD_6),
        Declaration::native_method("addProperty", method, 2, DE_DD_6),
        Declaration::native_method("valueOf", method, 3, OBJECT_DE_DD),
        Declaration::native_method("toString", method, 4, OBJECT_DE_DD),
        Declaration::native_method("hasOwnProperty", method, 5, DE_DD_6),
        Declaration::native_method("isPrototypeOf", method, 6, DE_DD_6),
        Declaration::native_method("isPropertyEnumerable", method, 7, DE_DD_6),
        Declaration::method("toLocaleString", to_locale_string, OBJECT_DE_DD),
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    static const std::vector<Declaration> table{
        Declaration::native_method("registerClass", method, 8, OBJECT_DE_DD_RO),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(object_call), object_construct);
}

}  // namespace object

namespace function {

Result<Value> call(Activation& a, Object self, std::span<const Value> args) {
    auto this_obj = this_for_call(a, args);
    if (!this_obj) return fail(this_obj.error());
    return call_with(a, self, *this_obj, args.empty() ? args : args.subspan(1));
}

Result<Value> apply(Activation& a, Object self, std::span<const Value> args) {
    auto this_obj = this_for_call(a, args);
    if (!this_obj) return fail(this_obj.error());
    std::vector<Value> list;
    if (Object arr = object_arg(args, 1).object_or_null()) {
        auto len = obj::length(a, arr);
        if (!len) return fail(len.error());
        // A declared length says nothing about what is there: past 65536
        // arguments only the indices the object holds count, and a negative
        // length gives none.
        int32_t count = *len;
        if (count > MAX_PLAIN_ARGUMENTS) count = std::max(MAX_PLAIN_ARGUMENTS, highest_own_index(arr) + 1);
        for (int32_t i = 0; i < count; ++i) {
            auto v = obj::get(a, arr, obj::index_name(a, i));
            if (!v) return fail(v.error());
            list.push_back(*v);
        }
    }
    return call_with(a, self, *this_obj, list);
}

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("call", call, OBJECT_DE_DD),
        Declaration::method("apply", apply, OBJECT_DE_DD),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(function_call), function_construct);
}

}  // namespace function

Result<Value> as_set_prop_flags(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) {
        Avm1::log().warn("ASSetPropFlags called without object to apply to!");
        return Value();
    }
    auto target = args[0].coerce_to_object_or_bare(a);
    if (!target) return fail(target.error());
    auto bits = [&](size_t i) -> Result<uint16_t> {
        if (i >= args.size()) return uint16_t{0};
        auto d = args[i].coerce_to_f64(a);
        if (!d) return fail(d.error());
        return saturating_u16(*d);
    };
    auto set = bits(2);
    if (!set) return fail(set.error());
    auto clear = bits(3);
    if (!clear) return fail(clear.error());
    if (args.size() == 1) {
        Avm1::log().warn("ASSetPropFlags called without property list!");
        return Value();
    }
    if (args[1].is_null()) {
        obj::set_attributes(*target, std::nullopt, *set, *clear);
        return Value();
    }
    auto names = args[1].coerce_to_string(a);
    if (!names) return fail(names.error());
    wstr::WStr text = names->as_wstr();
    size_t start = 0;
    for (size_t i = 0; i <= text.len(); ++i) {
        if (i == text.len() || text.unit(i) == ',') {
            obj::set_attributes(*target, AvmString::make(a.gc(), text.slice(start, i)), *set, *clear);
            start = i + 1;
        }
    }
    return Value();
}

}  // namespace vindle::avm1
