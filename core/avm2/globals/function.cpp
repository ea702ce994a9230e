// Function's natives: a function's `prototype` and `length`, apply and call,
// the class's start-up and `Function()` / `new Function()`.

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/array.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"

namespace vindle::avm2::globals::function {

namespace {

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

FunctionObjectData* function_data(const Value& v) {
    return v.is_object() ? v.as_object().as<FunctionObjectData>() : nullptr;
}

// Runs `f` as apply and call do: a method closure keeps its own receiver;
// otherwise an undefined or null receiver stands for the global object of
// the function's scope chain.
Result<Value> call_with(Activation& activation, Object f, Value this_arg, std::span<const Value> args) {
    auto* fd = f.as<FunctionObjectData>();
    Value receiver = this_arg;
    if (!fd->bound_receiver() && receiver.is_nullish() && !fd->scope().is_empty())
        receiver = fd->scope().at(0).value;
    return FunctionObject::call(activation, f, receiver, args);
}

// A new function that returns nothing: Function.createDummyFunction().
Result<Value> create_dummy_function(Activation& activation) {
    Value function_class = Value::object(activation.avm2().system.function);
    Multiname name =
        Multiname::new_qname(activation.avm2().namespaces.public_all(),
                             common::AvmString(activation.strings().intern_static("createDummyFunction")));
    return call_property(activation, function_class, name, {});
}

}  // namespace

Result<Value> get_prototype(Activation& activation, Value receiver, std::span<const Value>) {
    auto* fd = function_data(receiver);
    if (!fd) return Value::undefined();
    Object p = fd->prototype(activation);
    if (!p) return Value::undefined();
    return Value::object(p);
}

Result<Value> set_prototype(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* fd = function_data(receiver);
    if (!fd) return Value::undefined();
    Value p = arg(args, 0);
    fd->set_prototype(activation.gc(), p.is_object() ? p.as_object() : Object());
    return Value::undefined();
}

Result<Value> get_length(Activation&, Value receiver, std::span<const Value>) {
    auto* fd = function_data(receiver);
    if (!fd || !fd->method()) return Value::undefined();
    return Value::from_u32(static_cast<uint32_t>(fd->method()->signature.size()));
}

Result<Value> apply(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!function_data(receiver)) fatal("Function.apply called on a non-function");
    Value list = arg(args, 1);
    // The arguments are copied out of the array (the call may change it):
    // a few onto this call's own stack, more into a list.
    constexpr size_t ON_STACK = 16;
    Value near[ON_STACK];
    std::vector<Value> far;
    std::span<const Value> values;
    if (!list.is_nullish()) {
        auto* array = list.is_object() ? list.as_object().as<ArrayObjectData>() : nullptr;
        if (!array) return fail(make_error_no_args_runtime(activation, 1116, type_error));
        size_t length = array->storage()->length();
        // More arguments than the value stack holds could never be passed:
        // refused before anything is copied.
        if (length > StackData::SIZE) return fail(make_error_1023(activation));
        Value* out = near;
        if (length > ON_STACK) {
            far.resize(length);
            out = far.data();
        }
        // Up to the first hole nothing can run, so the elements are copied
        // under one look at the storage.
        size_t i = 0;
        {
            auto storage = array->storage();
            for (; i < length; ++i) {
                const Value* element = storage->dense_element(i);
                if (!element) break;
                out[i] = *element;
            }
        }
        for (; i < length; ++i) {
            std::optional<Value> element = array->storage()->get(i);
            if (element) {
                out[i] = *element;
                continue;
            }
            // A hole reads through the array's prototype chain (which may
            // change the array; what was copied stays as it was).
            out[i] =
                VINDLE_TRY(array::resolve_array_hole(activation, list.as_object(), static_cast<uint32_t>(i)));
        }
        values = std::span<const Value>(out, length);
    }
    return call_with(activation, receiver.as_object(), arg(args, 0), values);
}

Result<Value> call(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!function_data(receiver)) fatal("Function.call called on a non-function");
    std::span<const Value> rest = args.size() > 1 ? args.subspan(1) : std::span<const Value>();
    return call_with(activation, receiver.as_object(), arg(args, 0), rest);
}

Result<Value> _init_function_class(Activation& activation, Value receiver, std::span<const Value>) {
    auto co = receiver.is_object() ? ClassObject::from_object(receiver.as_object()) : std::nullopt;
    if (!co) fatal("_initFunctionClass called on a non-class");
    activation.avm2().set_function_class(activation.gc(), *co);
    Value dummy = VINDLE_TRY(create_dummy_function(activation));
    if (!dummy.is_object()) fatal("createDummyFunction should give a function");
    Object proto = dummy.as_object();
    co->link_prototype(activation.gc(), proto);
    common::AvmString constructor(activation.strings().intern_static("constructor"));
    VINDLE_TRY(proto.set_dynamic_property(constructor, receiver, activation));
    proto.set_local_property_is_enumerable(activation.gc(), constructor, false);
    return Value::undefined();
}

Result<Value> function_constructor(Activation& activation, Value, std::span<const Value> args) {
    if (!args.empty()) return fail(make_error_no_args_runtime(activation, 1066, eval_error));
    return create_dummy_function(activation);
}

}  // namespace vindle::avm2::globals::function
