// The Error class's natives: its special prototype (itself an error object)
// and the message table's texts by number.

#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/qname.hpp"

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

namespace vindle::avm2::globals {

namespace {

struct LibraryErrorBuilder final : ErrorClassBuilder {
    Object build(Activation& activation, ErrorClass cls, common::AvmString message, uint32_t id) override {
        std::string_view qualified = qualified_name(cls);
        size_t dot = qualified.rfind('.');
        std::string_view package =
            dot == std::string_view::npos ? std::string_view() : qualified.substr(0, dot);
        std::string_view local = dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
        Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static(package),
                                          ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(
            activation, activation.avm2().playerglobals_domain,
            QName(ns, common::AvmString(activation.strings().intern_static(local))));
        std::optional<ClassObject> co;
        if (value && value->is_object()) co = ClassObject::from_object(value->as_object());
        if (!co) fatal("Error class " + std::string(qualified) + " should be in the class library");
        Object error = error_object::new_object(activation, *co, cls, message, id);
        // The constructor sets the name, message and id slots. Should it fail
        // (a stack overflow while the error is made), the error keeps its
        // message and id and its slots stay at their defaults.
        Value args[] = {Value::string(message), Value::from_u32(id)};
        (void)co->call_init(activation, Value::object(error), args);
        return error;
    }
};

}  // namespace

ErrorClassBuilder& library_error_builder() {
    static LibraryErrorBuilder builder;
    return builder;
}

}  // namespace vindle::avm2::globals
