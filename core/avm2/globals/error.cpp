// The Error class's natives: its special prototype (itself an error object)
// and the message table's texts by number.

#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/natives_decl.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"

namespace vindle::avm2::globals::error {

Result<Value> get_error_message(Activation& activation, Value, std::span<const Value> args) {
    int32_t index = args.empty() ? 0 : VINDLE_TRY(args[0].coerce_to_i32<Error>(activation));
    std::string text = "Error #" + std::to_string(index);
    if (index >= 0)
        if (auto raw = raw_error_message(static_cast<uint32_t>(index))) text += ": " + std::string(*raw);
    return Value::string(common::AvmString::new_utf8(activation.gc(), text));
}

Result<Value> init_custom_prototype(Activation& activation, Value receiver, std::span<const Value>) {
    auto co = receiver.is_object() ? ClassObject::from_object(receiver.as_object()) : std::nullopt;
    if (!co) fatal("initCustomPrototype called on a non-class");
    Object proto = error_object::new_object(activation, *co, ErrorClass::Error);
    co->link_prototype(activation.gc(), proto);
    common::AvmString constructor(activation.strings().intern_static("constructor"));
    VINDLE_TRY(proto.set_dynamic_property(constructor, receiver, activation));
    proto.set_local_property_is_enumerable(activation.gc(), constructor, false);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::error
