// The Error class's natives: its special prototype (itself an error object),
// the message table's texts by number, throwError, which the class library
// raises its numbered errors with, and the stack trace of an error.

#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/function.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/qname.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::error {

namespace {

std::string error_message_text(int32_t index) {
    std::string text = "Error #" + std::to_string(index);
    if (index >= 0)
        if (auto raw = raw_error_message(static_cast<uint32_t>(index))) text += ": " + std::string(*raw);
    return text;
}

// Outside a player the engine answers as a player with its default version
// setting.
constexpr uint8_t PLAYER_VERSION_WITHOUT_PLAYER = 32;

// Stack traces are shown to movies from SWF 18 on in players from version 18
// on, and always with the debugger switch on.
bool stack_traces_available(Activation& activation) {
    UpdateContext* ctx = activation.context;
    if (ctx && ctx->debug) return true;
    uint8_t player_version = ctx ? ctx->player_version : PLAYER_VERSION_WITHOUT_PLAYER;
    return player_version > 17 && calling_swf_version(activation) > 17;
}

}  // namespace

Result<Value> get_error_message(Activation& activation, Value, std::span<const Value> args) {
    int32_t index = args.empty() ? 0 : VINDLE_TRY(args[0].coerce_to_i32<Error>(activation));
    return Value::string(common::AvmString::new_utf8(activation.gc(), error_message_text(index)));
}

Result<Value> throw_error(Activation& activation, Value, std::span<const Value> args) {
    Value type = args.empty() ? Value::null() : args[0];
    uint32_t index = args.size() > 1 ? VINDLE_TRY(args[1].coerce_to_u32<Error>(activation)) : 0;
    std::span<const Value> rest = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    // The template's index is an int: a uint from 2^31 on reads as negative.
    std::string text = error_message_text(static_cast<int32_t>(index));
    // %1 to %6 take the rest arguments; a digit with no argument, and %0 and
    // %7 to %9 always, take nothing.
    wstr::WString message;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            int at = text[i + 1] - '1';
            if (at >= 0 && at < 6 && static_cast<size_t>(at) < rest.size()) {
                auto s = VINDLE_TRY(rest[static_cast<size_t>(at)].coerce_to_string<Error>(activation));
                message.push_str(s.as_wstr());
            }
            ++i;
            continue;
        }
        size_t next = text.find('%', i + 1);
        if (next == std::string::npos) next = text.size();
        message.push_utf8(std::string_view(text).substr(i, next - i));
        i = next - 1;
    }
    Value made[] = {Value::string(common::AvmString::make(activation.gc(), std::move(message))),
                    Value::from_u32(index)};
    auto co = type.is_object() ? ClassObject::from_object(type.as_object()) : std::nullopt;
    if (!co) return fail(make_null_or_undefined_error(activation, type, nullptr));
    Value error = VINDLE_TRY(co->construct_with_args(activation, made));
    return fail(Error::thrown(activation, error));
}

Result<Value> get_stack_trace(Activation& activation, Value receiver, std::span<const Value>) {
    if (!stack_traces_available(activation)) return Value::null();
    auto* data = receiver.is_object() ? receiver.as_object().as<ErrorObjectData>() : nullptr;
    if (!data) return Value::null();
    auto text = VINDLE_TRY(receiver.coerce_to_string<Error>(activation));
    wstr::WString out;
    // Room for the usual frame names, so the text seldom grows as it is written.
    out.reserve(text.len() + 48 * data->call_stack().len());
    out.push_str(text.as_wstr());
    write_call_stack(out, data->call_stack());
    return Value::string(common::AvmString::make(activation.gc(), std::move(out)));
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
        // It runs with the engine's extra room, so an error made because the
        // call depth or the native stack ran out is filled like any other.
        // Should it still fail, the error keeps its message and id and its
        // slots their defaults. An error made while that constructor runs
        // skips its own, so a failing constructor cannot recurse.
        if (building_) return error;
        building_ = true;
        Avm2& avm2 = activation.avm2();
        const bool outer_headroom = avm2.error_headroom;
        avm2.error_headroom = true;
        Value args[] = {Value::string(message), Value::from_u32(id)};
        (void)co.call_init(activation, Value::object(error), args);
        avm2.error_headroom = outer_headroom;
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
