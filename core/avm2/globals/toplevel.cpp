// The global function trace, the stub record, and the conversions of the
// primitive classes (Boolean, Number, int, uint, String) and of Math, which
// can be neither called nor constructed.

#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/globals/trace_sink.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/stub.hpp"

namespace vindle::avm2::globals {

namespace {

std::vector<std::string>* g_trace_sink = nullptr;
std::vector<std::string> g_stubs;

Value first_arg(std::span<const Value> args) { return args.empty() ? Value::undefined() : args[0]; }

}  // namespace

void set_trace_sink(std::vector<std::string>* sink) { g_trace_sink = sink; }

void record_stub(Activation& activation, std::string_view owner, std::string_view member) {
    constexpr std::string_view GETTER = " (getter)";
    constexpr std::string_view SETTER = " (setter)";
    Stub stub;
    if (member.ends_with(GETTER))
        stub = Stub::avm2_getter(std::string(owner),
                                 std::string(member.substr(0, member.size() - GETTER.size())));
    else if (member.ends_with(SETTER))
        stub = Stub::avm2_setter(std::string(owner),
                                 std::string(member.substr(0, member.size() - SETTER.size())));
    else
        stub = Stub::avm2_method(std::string(owner), std::string(member));
    if (UpdateContext* ctx = activation.context) {
        ctx->encounter_stub(stub);
        return;
    }
    std::string key = std::string(owner) + "." + std::string(member);
    for (const std::string& s : g_stubs)
        if (s == key) return;
    g_stubs.push_back(key);
    logger("vindle_core::stub")->warn("Encountered stub: {}", to_string(stub));
}

const std::vector<std::string>& recorded_stubs() { return g_stubs; }
void clear_recorded_stubs() { g_stubs.clear(); }

namespace toplevel {

Result<Value> trace(Activation& activation, Value, std::span<const Value> args) {
    wstr::WString text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text.push_str(wstr::WStr(" "));
        auto s = VINDLE_TRY(args[i].coerce_to_string<Error>(activation));
        text.push_str(s.as_wstr());
    }
    std::string line = text.to_utf8();
    if (UpdateContext* ctx = activation.context) {
        ctx->avm_trace(line);
        return Value::undefined();
    }
    if (g_trace_sink != nullptr) {
        for (char& c : line)
            if (c == '\r') c = '\n';
        g_trace_sink->push_back(std::move(line));
    }
    return Value::undefined();
}

}  // namespace toplevel

namespace boolean {
Result<Value> boolean_constructor(Activation&, Value, std::span<const Value> args) {
    return Value::boolean(first_arg(args).coerce_to_boolean());
}
Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return boolean_constructor(activation, receiver, args);
}
}  // namespace boolean

namespace number {
Result<Value> number_constructor(Activation& activation, Value, std::span<const Value> args) {
    if (args.empty()) return Value::number(0.0);
    if (args[0].kind() == Value::Kind::Number) return args[0];
    return Value::number(VINDLE_TRY(args[0].coerce_to_number<Error>(activation)));
}
Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return number_constructor(activation, receiver, args);
}
}  // namespace number

namespace int_ {
Result<Value> int_constructor(Activation& activation, Value, std::span<const Value> args) {
    if (args.empty()) return Value::integer(0);
    if (args[0].kind() == Value::Kind::Integer) return args[0];
    return Value::integer(VINDLE_TRY(args[0].coerce_to_i32<Error>(activation)));
}
Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return int_constructor(activation, receiver, args);
}
}  // namespace int_

namespace uint {
Result<Value> uint_constructor(Activation& activation, Value, std::span<const Value> args) {
    if (args.empty()) return Value::integer(0);
    return Value::from_u32(VINDLE_TRY(args[0].coerce_to_u32<Error>(activation)));
}
Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return uint_constructor(activation, receiver, args);
}
}  // namespace uint

namespace math {
Result<Object> math_allocator(Activation& activation, ClassObject) {
    return fail(Error::from_error_object(type_error(activation, error_message<1076>(), 1076)));
}
Result<Value> call_handler(Activation& activation, Value, std::span<const Value>) {
    return fail(Error::from_error_object(type_error(activation, error_message<1075>(), 1075)));
}
}  // namespace math

}  // namespace vindle::avm2::globals
