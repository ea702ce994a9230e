#include "core/avm2/error.hpp"

#include "base/debug_quote.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/function.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/qname.hpp"

namespace vindle::avm2 {

std::string_view qualified_name(ErrorClass c) {
    switch (c) {
#define VINDLE_AVM2_ERROR_CLASS_NAME(name, builder, qualified) \
    case ErrorClass::name: return qualified;
        VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2_ERROR_CLASS_NAME)
#undef VINDLE_AVM2_ERROR_CLASS_NAME
    }
    return "?";
}

Error Error::host(std::string text) {
    auto r = std::make_unique<ErrorRecord>();
    r->form = ErrorRecord::Form::Host;
    r->host_text = std::move(text);
    return Error(std::move(r));
}

Error Error::from_error_object(Object object) {
    auto r = std::make_unique<ErrorRecord>();
    r->form = ErrorRecord::Form::ErrorObject;
    r->object = object;
    return Error(std::move(r));
}

Error Error::thrown(Activation& activation, Value value) {
    if (value.kind() == Value::Kind::Object && value.as_object() &&
        value.as_object().kind() == ObjectKind::ErrorObject)
        return from_error_object(value.as_object());
    auto r = std::make_unique<ErrorRecord>();
    r->form = ErrorRecord::Form::ThrownValue;
    r->value = value;
    r->stack = activation.avm2().call_stack.capture();
    return Error(std::move(r));
}

Value Error::script_value() const {
    switch (rec_->form) {
        case ErrorRecord::Form::ThrownValue: return rec_->value;
        case ErrorRecord::Form::ErrorObject: return Value::object(rec_->object);
        case ErrorRecord::Form::Host: break;
    }
    return Value::undefined();
}

std::string Error::to_string(Activation&) const {
    if (is_host_error()) return debug_string();
    std::string out = script_value().to_display();
    if (rec_->form == ErrorRecord::Form::ThrownValue) out += rec_->stack.to_string();
    return out;
}

std::string Error::debug_string() const {
    if (is_avm_error()) return "AvmError";
    return "HostError(" + debug_quoted(rec_->host_text) + ")";
}

// ---------------------------------------------------------------------------

Object error_constructor(Activation& activation, ErrorClass cls, std::string_view message, uint32_t id) {
    ErrorClassBuilder* b = activation.avm2().error_builder;
    if (!b) fatal("Error classes used before the class library has loaded");
    return b->build(activation, cls, common::AvmString::new_utf8(activation.gc(), message), id);
}

#define VINDLE_AVM2_ERROR_BUILDER_DEF(name, builder, qualified)                        \
    Object builder(Activation& activation, std::string_view message, uint32_t id) { \
        return error_constructor(activation, ErrorClass::name, message, id);          \
    }
VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2_ERROR_BUILDER_DEF)
#undef VINDLE_AVM2_ERROR_BUILDER_DEF

namespace {

Error wrap(Object o) { return Error::from_error_object(o); }

std::string num(uint64_t n) { return std::to_string(n); }

}  // namespace

Error make_error_no_args_runtime(Activation& activation, uint32_t id, ErrorBuilderFn builder) {
    auto raw = raw_error_message(id);
    if (!raw) fatal("Error id without a message text");
    return wrap(builder(activation, format_error_message_internal(id, *raw, {}), id));
}

Error make_error_1014(Activation& activation, bool verify, std::string_view class_name) {
    std::string msg = error_message<1014>(class_name);
    return wrap(verify ? verify_error(activation, msg, 1014) : reference_error(activation, msg, 1014));
}

Error make_error_1027(Activation& activation, uint32_t index, uint64_t count) {
    return wrap(verify_error(activation, error_message<1027>(num(index), num(count)), 1027));
}

Error make_error_1032(Activation& activation, uint32_t index, uint64_t count) {
    return wrap(verify_error(activation, error_message<1032>(num(index), num(count)), 1032));
}

Error make_error_1033(Activation& activation) {
    return wrap(verify_error(activation, error_message<1033>(""), 1033));
}

Error make_error_1045(Activation& activation, uint32_t kind) {
    return wrap(verify_error(activation, error_message<1045>(num(kind)), 1045));
}

Error make_error_1053(Activation& activation, std::string_view trait_name, std::string_view class_name) {
    return wrap(verify_error(activation, error_message<1053>(trait_name, class_name), 1053));
}

Error make_error_1059(Activation& activation) {
    return wrap(verify_error(activation, error_message<1059>(""), 1059));
}

Error make_error_1060(Activation& activation, uint32_t index, uint64_t count) {
    return wrap(verify_error(activation, error_message<1060>(num(index), num(count)), 1060));
}

Error make_error_1063(Activation& activation, const Method& method, uint32_t expected, uint32_t got) {
    return wrap(argument_error(activation, error_message<1063>(display_function(*method.data()), num(expected), num(got)),
                               1063));
}

Error make_error_1065(Activation& activation, const Multiname& name) {
    return make_error_1065_text(activation, name.is_any_name() ? "*" : name.local_name().to_utf8());
}

Error make_error_1065_text(Activation& activation, std::string_view local_name) {
    return wrap(reference_error(activation, error_message<1065>(local_name), 1065));
}

Error make_error_1079(Activation& activation) { return make_error_no_args_runtime(activation, 1079, verify_error); }
Error make_error_1080(Activation& activation) { return make_error_no_args_runtime(activation, 1080, type_error); }

Error make_error_1103(Activation& activation, const QName& class_name) {
    return wrap(verify_error(activation, error_message<1103>(class_name.to_qualified_name_no_mc()), 1103));
}

Error make_error_1107(Activation& activation) { return make_error_no_args_runtime(activation, 1107, verify_error); }

Error make_error_1110(Activation& activation, const QName& class_name, const QName& base_name) {
    return wrap(verify_error(
        activation, error_message<1110>(class_name.to_qualified_name_no_mc(), base_name.err_message_utf8()), 1110));
}

Error make_error_1111(Activation& activation, const QName& class_name, const QName& interface_name) {
    return wrap(verify_error(
        activation, error_message<1111>(class_name.to_qualified_name_no_mc(), interface_name.err_message_utf8()),
        1111));
}

Error make_error_1112(Activation& activation, uint32_t got) {
    return wrap(argument_error(activation, error_message<1112>(num(got)), 1112));
}

Error make_error_1127(Activation& activation) { return make_error_no_args_runtime(activation, 1127, type_error); }

}  // namespace vindle::avm2
