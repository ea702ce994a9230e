// The natives of the package `__vindle__`: the class library marks the parts
// of an API it does not implement yet with its stub functions, each stub
// logged once; `log_warn` logs a warning line; `isDependent` tells whether a
// string shares the buffer of another string.

#include "core/avm2/globals/vindle_internal.hpp"

#include <optional>
#include <string>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/context.hpp"
#include "core/stub.hpp"

namespace vindle::avm2::globals::vindle_internal {

namespace {

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// A name parameter's text: null reads as "null".
std::string name_text(const Value& v) { return v.is_string() ? v.as_string().to_utf8() : "null"; }

// An optional detail: null is none.
std::optional<std::string> detail_text(const Value& v) {
    if (!v.is_string()) return std::nullopt;
    return v.as_string().to_utf8();
}

}  // namespace

void encounter_stub(Activation& activation, const Stub& stub) {
    if (UpdateContext* ctx = activation.context) {
        ctx->encounter_stub(stub);
        return;
    }
    static StubCollection outside_a_player;
    outside_a_player.encounter(stub);
}

Result<Value> stub_method(Activation& activation, Value, std::span<const Value> args) {
    encounter_stub(activation, Stub::avm2_method(name_text(arg(args, 0)), name_text(arg(args, 1)),
                                                 detail_text(arg(args, 2))));
    return Value::undefined();
}

Result<Value> stub_getter(Activation& activation, Value, std::span<const Value> args) {
    encounter_stub(activation, Stub::avm2_getter(name_text(arg(args, 0)), name_text(arg(args, 1))));
    return Value::undefined();
}

Result<Value> stub_setter(Activation& activation, Value, std::span<const Value> args) {
    encounter_stub(activation, Stub::avm2_setter(name_text(arg(args, 0)), name_text(arg(args, 1))));
    return Value::undefined();
}

Result<Value> stub_constructor(Activation& activation, Value, std::span<const Value> args) {
    encounter_stub(activation, Stub::avm2_constructor(name_text(arg(args, 0)), detail_text(arg(args, 1))));
    return Value::undefined();
}

Result<Value> log_warn(Activation& activation, Value, std::span<const Value> args) {
    // Every value is converted before anything is logged: a failing
    // conversion logs nothing.
    wstr::WString text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text.push_str(wstr::WStr(" "));
        auto s = VINDLE_TRY(args[i].coerce_to_string<Error>(activation));
        text.push_str(s.as_wstr());
    }
    logger("vindle_core::avm2")->warn("{}", text.to_utf8());
    return Value::undefined();
}

Result<Value> is_dependent(Activation&, Value, std::span<const Value> args) {
    // null (which the class library never passes) owns no buffer of another.
    Value s = arg(args, 0);
    return Value::boolean(s.is_string() && s.as_string().is_dependent());
}

}  // namespace vindle::avm2::globals::vindle_internal
