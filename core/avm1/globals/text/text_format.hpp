#pragma once
// The AVM1 TextFormat class: a script object whose payload is one engine
// `html::TextFormat`; every property is an accessor of that record.

#include <optional>
#include <span>

#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/html/text_format.hpp"

namespace vindle::avm1::text_format {

// The payload of a TextFormat object.
class TextFormatObject final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    html::TextFormat format;
};

std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);

// The record of a TextFormat object; null for any other object.
TextFormatObject* of(Object o);
// Replaces (or gives) an object's TextFormat payload.
void attach(Activation& a, Object o, html::TextFormat format);
// A new object with `TextFormat.prototype` of the calling version (own stored
// lookups only; no prototype when they fail) holding `format`.
Object new_text_format(Activation& a, html::TextFormat format);

// The SWF 8 integer: ties to even; NaN, infinities and values outside the
// signed 32-bit range give -2147483648.
double rounded_i32(double v);

}  // namespace vindle::avm1::text_format
