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
#include "core/avm2/system_classes.hpp"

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

// Error objects made by number are instances of the library's error classes.
// Errors of the start-up itself, made before their class is in the records,
// are plain error objects.
struct LibraryErrorBuilder final : ErrorClassBuilder {
    Object build(Activation& activation, ErrorClass cls, common::AvmString message, uint32_t id) override {
        ClassObject co = class_object_of(activation, cls);
        if (!co) return Object(activation.gc().alloc<ErrorObjectData>(cls, message, id));
        Object error = error_object::new_object(activation, co, cls, message, id);
        // The constructor fills the name, message and id slots scripts read.
        // Should it fail (a stack overflow while the error is made), the
        // error keeps its message and id and its slots their defaults.
        // An error made while that constructor runs skips its own, so a
        // failing constructor cannot recurse.
        if (building_) return error;
        building_ = true;
        Value args[] = {Value::string(message), Value::from_u32(id)};
        (void)co.call_init(activation, Value::object(error), args);
        building_ = false;
        return error;
    }

    bool building_ = false;

    static ClassObject class_object_of(Activation& activation, ErrorClass cls) {
        const Avm2& avm2 = activation.avm2();
        if (!avm2.system_classes) return ClassObject();
        const SystemClasses& c = *avm2.system_classes;
        switch (cls) {
            case ErrorClass::Error: return real(c, c.error);
            case ErrorClass::ArgumentError: return real(c, c.argument_error);
            case ErrorClass::EvalError: return real(c, c.eval_error);
            case ErrorClass::RangeError: return real(c, c.range_error);
            case ErrorClass::ReferenceError: return real(c, c.reference_error);
            case ErrorClass::SecurityError: return real(c, c.security_error);
            case ErrorClass::SyntaxError: return real(c, c.syntax_error);
            case ErrorClass::TypeError: return real(c, c.type_error);
            case ErrorClass::URIError: return real(c, c.uri_error);
            case ErrorClass::VerifyError: return real(c, c.verify_error);
            case ErrorClass::EOFError: return real(c, c.eof_error);
            case ErrorClass::IOError: return real(c, c.io_error);
            case ErrorClass::IllegalOperationError: return real(c, c.illegal_operation_error);
            case ErrorClass::ScriptTimeoutError: return real(c, c.script_timeout_error);
            // No field of its own: found by name.
            case ErrorClass::StackOverflowError: return stack_overflow_error(activation);
        }
        return ClassObject();
    }

    // A field still holding its placeholder stands for no class yet.
    static ClassObject real(const SystemClasses& c, ClassObject field) {
        return field == c.object ? ClassObject() : field;
    }

    static ClassObject stack_overflow_error(Activation& activation) {
        auto cls = Domain::get_class_inner(
            activation.avm2().playerglobals_domain,
            Multiname::new_qname(
                Namespace::package(activation.gc(), activation.strings().intern_static("flash.errors"),
                                   ApiVersion::VM_INTERNAL),
                common::AvmString(activation.strings().intern_static("StackOverflowError"))));
        if (!cls) return ClassObject();
        for (const auto& o : cls->class_objects)
            if (auto co = ClassObject::from_object(o)) return *co;
        return ClassObject();
    }
};

}  // namespace

ErrorClassBuilder& library_error_builder() {
    static LibraryErrorBuilder builder;
    return builder;
}

}  // namespace vindle::avm2::globals
