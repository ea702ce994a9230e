// `Object` and `Function`: the members of Object.prototype served by the
// class-101 dispatcher, `Object.registerClass`, `ASSetPropFlags`,
// `Function.prototype.call` and `apply`, and `broadcastMessage`.
#include <cmath>
#include <vector>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Properties declared with these bits stay out of for-in loops and cannot be deleted by script.
// The next two constants build on this one, so a bit added here also reaches the entries that use
// them.
constexpr uint16_t OBJECT_DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
constexpr uint16_t DE_DD_6 = OBJECT_DE_DD | Attribute::VISIBLE_FROM_6;
constexpr uint16_t OBJECT_DE_DD_RO = OBJECT_DE_DD | Attribute::READ_ONLY;

// Reads a missing argument as undefined, so callers can take optional parameters without a size
// check: with two arguments given, arg(args, 2) is undefined.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// Runs when the class is called without `new`. A missing, null or undefined argument gives a fresh
// object without a prototype; anything else comes back coerced to an object. The receiver is
// ignored.
Result<Value> object_call(Activation& a, Object, std::span<const Value> args) {
    if (args.empty() || args[0].is_nullish()) return Value(obj::new_without_proto(a.gc()));
    auto o = VINDLE_TRY(args[0].coerce_to_object_or_bare(a));
    return Value(o);
}

// Runs for `new`, and also through the dispatcher as index 9. With nothing to wrap it hands back
// the instance it was given, where object_call would make a bare object.
Result<Value> object_construct(Activation& a, Object this_obj, std::span<const Value> args) {
    if (args.empty() || args[0].is_nullish()) return Value(this_obj);
    auto o = VINDLE_TRY(args[0].coerce_to_object_or_bare(a));
    return Value(o);
}

// Unlike object_call, this does no coercion: the first argument is returned as it is, so a number
// stays a number and null stays null.
Result<Value> function_call(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value(obj::new_without_proto(a.gc()));
    return args[0];
}

Result<Value> function_construct(Activation&, Object this_obj, std::span<const Value> args) {
    if (args.empty()) return Value(this_obj);
    return args[0];
}

// The name is coerced before the callback, so conversions happen in argument order even if the
// callback is then refused. The third argument is passed on uncoerced, as undefined when left out.
// False means that no watcher was registered.
Result<Value> watch(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    auto cb = VINDLE_TRY(arg(args, 1).coerce_to_object_or_bare(a));
    if (!fn::is_callable(cb)) return Value::boolean(false);
    obj::watch(a, self, name, cb, arg(args, 2));
    return Value::boolean(true);
}

Result<Value> unwatch(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    return Value::boolean(obj::unwatch(a, self, name));
}

// Arguments are name, getter and setter. The setter must be an object or an explicit null:
// addProperty("x", g, null) adds a property without a setter, while addProperty("x", g) sees
// undefined, adds nothing and returns false.
Result<Value> add_property(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    Value getter = arg(args, 1);
    Value setter = arg(args, 2);
    // This has to stay ahead of the as_object_raw() calls, which rely on the kind having been
    // checked. Only the kind is tested here, not whether the getter can be called.
    if (getter.kind() != ValueKind::Object || name.is_empty()) return Value::boolean(false);
    if (setter.kind() == ValueKind::Object) {
        obj::add_property_with_case(a.gc(), a.swf_version, self, name, getter.as_object_raw(),
                                    setter.as_object_raw(), 0);
    } else if (setter.is_null()) {
        // The empty Object stands for "no setter", and READ_ONLY goes with it.
        obj::add_property_with_case(a.gc(), a.swf_version, self, name, getter.as_object_raw(), Object(),
                                    Attribute::READ_ONLY);
    } else {
        return Value::boolean(false);
    }
    return Value::boolean(true);
}

Result<Value> to_string(Activation& a, Object self) {
    // The null test comes first, so is_callable is not asked about a null object; such a receiver
    // gets the plain object text.
    if (self && fn::is_callable(self)) return Value(a.str("[type Function]"));
    return Value(a.str("[object Object]"));
}

Result<Value> has_own_property(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    return Value::boolean(obj::has_own_property(self, a.swf_version, name));
}

// The receiver is the candidate prototype and the argument is the object whose chain is searched,
// so the order of the last two parameters passed on matters.
Result<Value> is_prototype_of(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto other = VINDLE_TRY(args[0].coerce_to_object_or_bare(a));
    return Value::boolean(fn::is_prototype_of(a, self, other));
}

Result<Value> is_property_enumerable(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    return Value::boolean(obj::is_property_enumerable(self, a.swf_version, name));
}

// The constructor is checked before the name is coerced, so a call refused for its second argument
// converts nothing. A null or undefined second argument is accepted and leaves ctor empty; any
// other value that is not callable gives false.
Result<Value> register_class(Activation& a, std::span<const Value> args) {
    if (args.size() < 2) return Value::boolean(false);
    std::optional<Object> ctor;
    if (!args[1].is_nullish()) {
        Object c = args[1].object_or_null();
        if (!c || !fn::is_callable(c)) return Value::boolean(false);
        ctor = c;
    }
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    uint8_t version = a.swf_version;
    // The version of the base clip's movie wins over that of the running code, so the name is
    // registered under the movie the clip belongs to. Without a base clip the activation's own
    // version stands.
    if (a.base_clip) version = a.base_clip->base().swf_version();
    a.avm1().register_constructor(a.gc(), version, name, ctor);
    return Value::boolean(true);
}

// The first argument names the message and the rest are forwarded as its arguments. The outcome is
// true or undefined, not false.
Result<Value> broadcast_message(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    auto r = VINDLE_TRY(broadcast_internal(a, self, args.subspan(1), name));
    return r ? Value::boolean(true) : Value();
}

// The object a call runs on: the argument as an object, else the global object.
Result<Object> this_for_call(Activation& a, std::span<const Value> args) {
    // Both `call` and `apply` get their receiver here. The empty list is settled before args[0] is
    // read, and a coercion that yields a null object falls back in the same way.
    if (args.empty()) return a.global_object();
    auto o = VINDLE_TRY(args[0].coerce_to_object(a));
    return o ? o : a.global_object();
}

constexpr int32_t MAX_PLAIN_ARGUMENTS = 65536;

// The largest index among the object's own properties named like array indices; -1 for none.
int32_t highest_own_index(Object o) {
    int64_t best = -1;
    for (const auto& e : o->properties.entries()) {
        wstr::WStr n = e.name.as_wstr();
        // INT32_MAX has ten digits, and stopping at ten keeps v far inside int64_t. Leading zeros
        // are not refused, so "007" counts as 7.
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
        // A name such as "3000000000" passes the digit test but exceeds INT32_MAX and is dropped
        // here, which keeps the final narrowing of best lossless.
        if (digits && v <= INT32_MAX && v > best) best = v;
    }
    return static_cast<int32_t>(best);
}

// Last step of `call` and `apply`. A callee that is no function, or has no executable, gives
// undefined instead of an error.
Result<Value> call_with(Activation& a, Object callee, Object this_obj, std::span<const Value> args) {
    auto f = fn::as_function(callee);
    if (!f || !f->call) return Value();
    return fn::exec(a, *f->call, Value(this_obj), 0, args, CallReason::Call, 0, callee);
}

}  // namespace

namespace object {

// The Object methods with their native indices (ASnative 101, n) and attributes:
// the prototype's, then the class's, then those only ASnative reaches.
// clang-format off
#define VINDLE_OBJECT_PROTO_METHODS(X)                                                         \
    X(Watch, "watch", 0, DE_DD_6)                 X(Unwatch, "unwatch", 1, DE_DD_6)            \
    X(AddProperty, "addProperty", 2, DE_DD_6)     X(ValueOf, "valueOf", 3, OBJECT_DE_DD)              \
    X(ToString, "toString", 4, OBJECT_DE_DD)             X(HasOwnProperty, "hasOwnProperty", 5, DE_DD_6) \
    X(IsPrototypeOf, "isPrototypeOf", 6, DE_DD_6) X(IsPropertyEnumerable, "isPropertyEnumerable", 7, DE_DD_6)
#define VINDLE_OBJECT_CLASS_METHODS(X) X(RegisterClass, "registerClass", 8, OBJECT_DE_DD_RO)
// No declaration is built from these rows, hence the empty texts and zero attributes; they only
// give the dispatcher its cases 9 and 12. Indices 10 and 11 belong to no row.
#define VINDLE_OBJECT_NATIVE_ONLY(X) X(Construct, "", 9, 0) X(BroadcastMessage, "", 12, 0)
// clang-format on

enum class Method : uint16_t {
// Each row becomes an enumerator here, and the rows of the first two tables also become
// declarations further down. The number in the switch and the number handed to native_method thus
// come from one place and cannot drift apart.
#define VINDLE_OBJECT_ENUMERATOR(name, text, index, attributes) name = index,
    // clang-format off
    VINDLE_OBJECT_PROTO_METHODS(VINDLE_OBJECT_ENUMERATOR)
    VINDLE_OBJECT_CLASS_METHODS(VINDLE_OBJECT_ENUMERATOR)
    VINDLE_OBJECT_NATIVE_ONLY(VINDLE_OBJECT_ENUMERATOR)
// clang-format on
#undef VINDLE_OBJECT_ENUMERATOR
};

// The index arrives as a plain number, so it may match no enumerator; control then leaves the
// switch and the result is undefined. With no default label, a compiler that warns about switches
// can point out a new row without a case.
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    switch (static_cast<Method>(index)) {
        case Method::Watch: return watch(a, self, args);
        case Method::Unwatch: return unwatch(a, self, args);
        case Method::AddProperty: return add_property(a, self, args);
        case Method::ValueOf: return Value(self);
        case Method::ToString: return to_string(a, self);
        case Method::HasOwnProperty: return has_own_property(a, self, args);
        case Method::IsPrototypeOf: return is_prototype_of(a, self, args);
        case Method::IsPropertyEnumerable: return is_property_enumerable(a, self, args);
        case Method::RegisterClass: return register_class(a, args);
        case Method::Construct: return object_construct(a, self, args);
        case Method::BroadcastMessage: return broadcast_message(a, self, args);
    }
    return Value();
}

// Reports itself as a stub, then returns the ordinary string conversion of the receiver.
Result<Value> to_locale_string(Activation& a, Object self, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("Object", "toLocaleString"));
    auto s = VINDLE_TRY(Value(self).coerce_to_string(a));
    return Value(s);
}

std::span<const Declaration> proto_declarations() {
    // Built on the first call and kept for the rest of the program, which is what keeps the
    // returned span valid. toLocaleString stands outside the rows because it has no native index
    // and is bound directly.
    static const std::vector<Declaration> table{
#define VINDLE_OBJECT_DECLARATION(name, text, index, attributes) \
    Declaration::native_method(text, method, index, attributes),
        // clang-format off
        VINDLE_OBJECT_PROTO_METHODS(VINDLE_OBJECT_DECLARATION)
        // clang-format on
        Declaration::method("toLocaleString", to_locale_string, OBJECT_DE_DD),
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    static const std::vector<Declaration> table{
        // clang-format off
        VINDLE_OBJECT_CLASS_METHODS(VINDLE_OBJECT_DECLARATION)
        // clang-format on
    };
#undef VINDLE_OBJECT_DECLARATION
    return table;
}

// Joins the two entry points of the class: object_call for a plain call, object_construct for
// `new`.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(object_call), object_construct);
}

}  // namespace object

namespace function {

Result<Value> call(Activation& a, Object self, std::span<const Value> args) {
    auto this_obj = VINDLE_TRY(this_for_call(a, args));
    // The first argument has been used up as the receiver, so f.call(o, 1, 2) runs f with (1, 2).
    // Calling subspan(1) on an empty span is undefined behaviour, hence the test.
    return call_with(a, self, this_obj, args.empty() ? args : args.subspan(1));
}

Result<Value> apply(Activation& a, Object self, std::span<const Value> args) {
    auto this_obj = VINDLE_TRY(this_for_call(a, args));
    std::vector<Value> list;
    // Without an object as second argument the list stays empty and the function still runs.
    if (Object arr = arg(args, 1).object_or_null()) {
        auto len = VINDLE_TRY(obj::length(a, arr));
        // A declared length says nothing about what is there: past 65536
        // arguments only the indices the object holds count, and a negative
        // length gives none.
        int32_t count = len;
        // With a length of 100000, a highest own index of 10 gives max(65536, 11) = 65536
        // arguments, while a highest own index of 70000 gives 70001.
        if (count > MAX_PLAIN_ARGUMENTS) count = std::max(MAX_PLAIN_ARGUMENTS, highest_own_index(arr) + 1);
        for (int32_t i = 0; i < count; ++i) {
            // Holes are read too, so argument positions match array positions. A failing read
            // abandons the call before the callee runs.
            auto v = VINDLE_TRY(obj::get(a, arr, obj::index_name(a, i)));
            list.push_back(v);
        }
    }
    return call_with(a, self, this_obj, list);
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

// Arguments are target, property names, bits to set and bits to clear. The target and both masks
// are coerced before a missing name list is reported, and a missing mask counts as 0.
Result<Value> as_set_prop_flags(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) {
        Avm1::log().warn("ASSetPropFlags called without object to apply to!");
        return Value();
    }
    auto target = VINDLE_TRY(args[0].coerce_to_object_or_bare(a));
    auto bits = [&](size_t i) -> Result<uint16_t> {
        if (i >= args.size()) return uint16_t{0};
        auto d = VINDLE_TRY(args[i].coerce_to_f64(a));
        return saturating_u16(d);
    };
    auto set = VINDLE_TRY(bits(2));
    auto clear = VINDLE_TRY(bits(3));
    if (args.size() == 1) {
        Avm1::log().warn("ASSetPropFlags called without property list!");
        return Value();
    }
    // Only null selects the form without a name. Undefined is not null, so it goes on to be
    // coerced to text and split like any other list.
    if (args[1].is_null()) {
        obj::set_attributes(target, std::nullopt, set, clear);
        return Value();
    }
    auto names = VINDLE_TRY(args[1].coerce_to_string(a));
    wstr::WStr text = names.as_wstr();
    size_t start = 0;
    // The loop runs one step past the last unit so that the final name is flushed as well, and the
    // end test comes first so that no unit is read there. For "a,b" it takes slice(0, 1) at i = 1
    // and slice(2, 3) at i = 3. Spaces are kept: "a, b" names "a" and " b".
    for (size_t i = 0; i <= text.len(); ++i) {
        if (i == text.len() || text.unit(i) == ',') {
            obj::set_attributes(target, AvmString::make(a.gc(), text.slice(start, i)), set, clear);
            start = i + 1;
        }
    }
    return Value();
}

}  // namespace vindle::avm1
