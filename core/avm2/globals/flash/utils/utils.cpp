// The flash.utils natives built so far: setTimeout, getQualifiedClassName,
// Dictionary's weak-keys switch and Proxy.isAttribute.

#include <cmath>
#include <string>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::utils {

namespace {

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// The integers that getQualifiedClassName names int: -2^28 to 2^28 - 1.
bool is_int_range(double d) {
    constexpr double LOW = -268435456.0;
    constexpr double HIGH = 268435455.0;
    if (!(d >= LOW && d <= HIGH)) return false;
    if (d == 0.0 && std::signbit(d)) return false;
    return static_cast<double>(static_cast<int32_t>(d)) == d;
}

}  // namespace

Result<Value> set_timeout(Activation& activation, Value, std::span<const Value> args) {
    Value closure = arg(args, 0);
    Value delay_value = arg(args, 1);
    int32_t delay = delay_value.kind() == Value::Kind::Integer ? delay_value.as_integer()
                                                               : saturating_i32(delay_value.as_f64());
    UpdateContext* ctx = activation.context;
    if (ctx == nullptr || ctx->timers == nullptr) return Value::from_u32(0);
    TimerCallback cb;
    cb.kind = TimerCallback::Kind::Avm2Closure;
    if (closure.is_object()) cb.function = closure.as_object().gc_object();
    // The further arguments travel as one Array, in order.
    std::span<const Value> rest = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    Object list = array_from_storage(activation, ArrayStorage::from_args(rest));
    cb.args.push_back(list.gc_object());
    int32_t id = ctx->timers->add_timer(std::move(cb), delay, true);
    return Value::from_u32(static_cast<uint32_t>(id));
}

Result<Value> get_qualified_class_name(Activation& activation, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    Avm2& avm2 = activation.avm2();
    common::AvmString result;
    auto name_of = [&](const ClassData& cls) {
        // A class-side class is named after its class with a "$" appended.
        wstr::WString q = cls.name.to_qualified_name();
        wstr::WStr view = q.as_wstr();
        if (!view.is_empty() && view.unit(view.len() - 1) == '$') view = view.slice(0, view.len() - 1);
        return common::AvmString::make(activation.gc(), view);
    };
    auto fixed = [&](std::string_view text) {
        return common::AvmString(activation.strings().intern_static(text));
    };
    switch (v.kind()) {
        case Value::Kind::Undefined: result = fixed("void"); break;
        case Value::Kind::Null: result = fixed("null"); break;
        case Value::Kind::Bool: result = fixed("Boolean"); break;
        case Value::Kind::String: result = fixed("String"); break;
        case Value::Kind::Integer:
        case Value::Kind::Number: result = fixed(is_int_range(v.as_f64()) ? "int" : "Number"); break;
        case Value::Kind::Object: {
            gc::Gc<ClassData> cls = v.as_object().instance_class();
            if (!cls) {
                auto co = ClassObject::from_object(avm2.system.object);
                cls = co ? co->inner_class_definition() : gc::Gc<ClassData>();
            }
            if (!cls) fatal("Object class should exist");
            result = name_of(*cls);
            break;
        }
    }
    return Value::string(result);
}

namespace dictionary {
Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    if (!receiver.is_object() || !receiver.as_object().as<DictionaryObjectData>())
        fatal("Dictionary init called on a non-Dictionary");
    DictionaryObject::set_weak_keys(activation, receiver.as_object());
    return Value::undefined();
}
}  // namespace dictionary

namespace proxy {
Result<Value> is_attribute(Activation&, Value, std::span<const Value> args) {
    Value v = arg(args, 0);
    auto* q = v.is_object() ? v.as_object().as<QNameObjectData>() : nullptr;
    return Value::boolean(q != nullptr && q->name().is_attribute());
}
}  // namespace proxy

}  // namespace vindle::avm2::globals::flash::utils
