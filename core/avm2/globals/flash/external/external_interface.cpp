// flash.external.ExternalInterface: calls out to the host's script environment
// and the AS3 callbacks the host may call.

#include "core/avm2/globals/flash/external/external_interface.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::external {

namespace ext = vindle::external;

namespace {

// Carries values and calls between AS3 and the host's script environment. Outgoing values pass
// through convert_from, which can run script and fail; incoming ones pass through convert_into,
// which builds new AS3 objects. add_callback stores a closure under a name, and call_callback
// later runs it for the host in an activation of its own, reporting script errors instead of
// returning them. call goes the other way, through the provider. The natives first ask
// with_provider whether a host is present at all.
auto log() { return logger("vindle_core::avm2"); }

Multiname public_name(Activation& activation, common::AvmString name) {
    Avm2& avm2 = activation.avm2();
    return Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version), name);
}

// The path holds the containers being converted right now, not those seen before. An object that
// appears twice side by side is therefore converted twice in full, and only one that contains
// itself is cut off.
Result<ext::Value> convert_from(Activation& activation, const Value& v, std::vector<const void*>& path) {
    switch (v.kind()) {
        case Value::Kind::Undefined: return ext::Value::undefined();
        case Value::Kind::Null: return ext::Value::null();
        case Value::Kind::Bool: return ext::Value::from_bool(v.as_bool());
        case Value::Kind::Number:
        case Value::Kind::Integer: return ext::Value::from_number(v.as_f64());
        case Value::Kind::String: return ext::Value::from_string(v.as_string().to_utf8());
        case Value::Kind::Object: break;
    }
    Object o = v.as_object();
    // The exact kind decides: objects with a kind of their own, such as functions, end as null
    // here even if they have enumerable properties.
    const bool is_array = o.kind() == ObjectKind::ArrayObject;
    if (!is_array && o.kind() != ObjectKind::ScriptObject) {
        log()->warn("from_avm2 needs to be implemented for Avm2Value::Object");
        return ext::Value::null();
    }
    // An array or object met again on the way down (it contains itself), or
    // nesting past the limit, is cut off as Null.
    const void* id = o.gc_object().get();
    if (path.size() >= ext::MAX_VALUE_DEPTH || std::find(path.begin(), path.end(), id) != path.end())
        return ext::Value::null();
    path.push_back(id);
    // The pop sits in a destructor because the VINDLE_TRY lines below can return early. Without it
    // a failed read would leave this object on the path.
    struct Pop {
        std::vector<const void*>& p;
        ~Pop() { p.pop_back(); }
    } pop{path};
    Value self = Value::object(o);
    if (is_array) {
        // The length is taken once, so elements added while the reads run are not visited.
        // Elements are fetched as properties named "0", "1" and so on, which sends a hole through
        // the normal property lookup.
        const size_t length = o.as<ArrayObjectData>()->storage()->length();
        std::vector<ext::Value> items;
        for (size_t i = 0; i < length; ++i) {
            common::AvmString index = common::AvmString::new_utf8(activation.gc(), std::to_string(i));
            Value element = VINDLE_TRY(get_property(activation, self, public_name(activation, index)));
            items.push_back(VINDLE_TRY(convert_from(activation, element, path)));
        }
        return ext::Value::from_list(std::move(items));
    }
    std::map<std::string, ext::Value> entries;
    // Enumeration starts from 0, and a returned cursor of 0 means that no entry is left.
    uint32_t cursor = 0;
    while (true) {
        cursor = VINDLE_TRY(o.get_next_enumerant(cursor, activation));
        if (cursor == 0) break;
        Value name_value = VINDLE_TRY(o.get_enumerant_name(cursor, activation));
        common::AvmString name = VINDLE_TRY(name_value.coerce_to_string(activation));
        Value value = VINDLE_TRY(get_property(activation, self, public_name(activation, name)));
        // Keys are compared as UTF-8 text, and a later entry replaces an earlier one with the same
        // text. The map sorts its keys, so the order of enumeration is not kept.
        entries.insert_or_assign(name.to_utf8(), VINDLE_TRY(convert_from(activation, value, path)));
    }
    return ext::Value::from_object(std::move(entries));
}

// depth is 0 for the outermost value. A container at depth MAX_VALUE_DEPTH is still created, but
// its items become null, plain numbers and strings included.
Value convert_into(Activation& activation, const ext::Value& v, unsigned depth) {
    gc::Mutation& mc = activation.gc();
    switch (v.kind) {
        case ext::Value::Kind::Undefined: return Value::undefined();
        case ext::Value::Kind::Null: return Value::null();
        case ext::Value::Kind::Bool: return Value::boolean(v.boolean);
        case ext::Value::Kind::Number: return Value::number(v.number);
        case ext::Value::Kind::String: return Value::string(common::AvmString::new_utf8(mc, v.string));
        case ext::Value::Kind::Object: {
            Object o = ScriptObject::new_object(mc, activation.avm2().classes().object);
            for (const auto& [key, item] : v.object) {
                Value converted =
                    depth >= ext::MAX_VALUE_DEPTH ? Value::null() : convert_into(activation, item, depth + 1);
                // A plain object takes any dynamic property.
                (void)o.set_dynamic_property(common::AvmString::new_utf8(mc, key), converted, activation);
            }
            return Value::object(o);
        }
        case ext::Value::Kind::List: {
            ArrayStorage storage;
            for (size_t i = 0; i < v.list.size(); ++i) {
                Value converted = depth >= ext::MAX_VALUE_DEPTH
                                      ? Value::null()
                                      : convert_into(activation, v.list[i], depth + 1);
                // If the storage refuses an index, the array keeps what was stored so far and the
                // remaining items are dropped.
                if (!storage.set(i, converted)) break;
            }
            return Value::object(array_from_storage(activation, std::move(storage)));
        }
    }
    return Value::undefined();
}

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

std::string text_of(const Value& v) { return v.is_string() ? v.as_string().to_utf8() : std::string("null"); }

// A non-null result also promises that activation.context is set, which call relies on when it
// dereferences it.
ExternalInterface* with_provider(Activation& activation) {
    UpdateContext* context = activation.context;
    if (context == nullptr || context->external_interface == nullptr ||
        !context->external_interface->available())
        return nullptr;
    return context->external_interface;
}

}  // namespace

Result<ext::Value> from_avm2(Activation& activation, const Value& value) {
    std::vector<const void*> path;
    return convert_from(activation, value, path);
}

Value to_avm2(Activation& activation, const ext::Value& value) { return convert_into(activation, value, 0); }

ext::Value call_callback(UpdateContext& context, const ext::Callback& callback,
                         std::span<const ext::Value> args) {
    if (callback.kind != ext::Callback::Kind::Avm2 || !callback.object || context.avm2 == nullptr)
        return ext::Value::undefined();
    Avm2& avm2 = *context.avm2;
    // The host calls from outside any running script, so a fresh activation in the stage's domain
    // is made. Its context has to be set by hand, since with_provider treats an activation without
    // one as having no host.
    Activation activation(avm2, context.gc(), avm2.stage_domain);
    activation.context = &context;
    std::vector<Value> converted;
    converted.reserve(args.size());
    for (const auto& a : args) converted.push_back(to_avm2(activation, a));
    Object closure = Object::from_gc_object(callback.object.fetch(context.gc()));
    Result<Value> r = call_value(activation, Value::object(closure), Value::null(), converted);
    if (!r) {
        Avm2::uncaught_error(activation, std::move(r.error()), "Error in ExternalInterface callback");
        return ext::Value::undefined();
    }
    // Converting the result can run script too, for instance a getter, so a failure here is
    // reported in the same way as one in the callback.
    Result<ext::Value> result = from_avm2(activation, *r);
    if (!result) {
        Avm2::uncaught_error(activation, std::move(result.error()), "Error in ExternalInterface callback");
        return ext::Value::undefined();
    }
    return std::move(*result);
}

}  // namespace vindle::avm2::globals::flash::external

namespace vindle::avm2::globals::flash::external::external_interface {

Result<Value> get_available(Activation& activation, Value, std::span<const Value>) {
    return Value::boolean(with_provider(activation) != nullptr);
}

Result<Value> get_object_id(Activation& activation, Value, std::span<const Value>) {
    ExternalInterface* ei = with_provider(activation);
    if (ei == nullptr) return Value::null();
    std::optional<std::string> id = ei->provider()->get_id();
    if (!id) return Value::null();
    return Value::string(common::AvmString::new_utf8(activation.gc(), *id));
}

Result<Value> add_callback(Activation& activation, Value, std::span<const Value> args) {
    // A name that is not a string becomes "null". The check for a host follows, so error 2067 is
    // raised even when the closure is null and the call would just remove a callback.
    const std::string name = text_of(arg(args, 0));
    ExternalInterface* ei = with_provider(activation);
    if (ei == nullptr) return fail(make_error_no_args_runtime(activation, 2067, avm2::error));
    const Value closure = arg(args, 1);
    if (!closure.is_object()) {
        ei->remove_callback(name);
        return Value::undefined();
    }
    ext::Callback callback;
    callback.kind = ext::Callback::Kind::Avm2;
    // The closure is stashed with the collector because the callback is kept on the host's side.
    // call_callback gets the object back with fetch.
    callback.object = activation.gc().stash(closure.as_object().gc_object());
    ei->add_callback(name, std::move(callback));
    // The provider is told after the callback is stored, so it can already be found under that
    // name.
    ei->provider()->on_callback_available(name);
    return Value::undefined();
}

Result<Value> call(Activation& activation, Value, std::span<const Value> args) {
    const std::string name = text_of(arg(args, 0));
    ExternalInterface* ei = with_provider(activation);
    if (ei == nullptr) return fail(make_error_no_args_runtime(activation, 2067, avm2::error));
    std::vector<ext::Value> converted;
    // The first argument is the method name, so conversion starts at 1. An error in any argument
    // ends the call before the host is reached.
    for (size_t i = 1; i < args.size(); ++i) converted.push_back(VINDLE_TRY(from_avm2(activation, args[i])));
    ext::Value result = ei->provider()->call_method(*activation.context, name, converted);
    return to_avm2(activation, result);
}

}  // namespace vindle::avm2::globals::flash::external::external_interface
