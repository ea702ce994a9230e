// `length` and the built-in String methods on string primitives, without a
// wrapper object while the movie keeps the built-in String class; and the
// scroll/maxscroll reads of strings that came from variables shown by text
// fields.
#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Answers reads and calls on a string primitive directly, but only while the global String
// constructor and its prototype are still the built-in ones; otherwise an empty optional leaves
// the answer to the caller. Separately, note_bound_text_read keeps a short list of strings read
// from variables bound to text fields, and bound_text_field_object searches that list when scroll
// or maxscroll is asked of a string. Both parts match fixed names through one helper, exact from
// SWF 7 and ignoring case below it.
bool word_is(const Activation& a, AvmString name, std::string_view word) {
    if (a.swf_version >= 7) return name.as_wstr() == wstr::WStr(word);
    return wstr::str_eq_ignore_case(name.as_wstr(), wstr::WStr(word));
}

constexpr size_t MAX_BOUND_TEXT_READS = 4;

}  // namespace

bool Activation::has_original_string_wrapper() {
    GlobalEnv& env = avm1().global_env(swf_version);
    auto ctor = obj::get(*this, global_object(), strings().common().str_String);
    // A lookup that fails counts as a changed class, so its error is not passed on.
    if (!ctor || ctor->object_or_null() != Object(env.string_class.get())) return false;
    auto proto = obj::get(*this, Object(env.string_class.get()), strings().common().str_prototype);
    return proto && proto->object_or_null() == Object(env.string_proto.get());
}

std::optional<Value> Activation::string_length(AvmString s, AvmString name) {
    if (!word_is(*this, name, "length") || !has_original_string_wrapper()) return std::nullopt;
    return Value(static_cast<double>(s.len()));
}

Result<std::optional<Value>> Activation::call_string_method(AvmString s, AvmString name,
                                                            std::span<const Value> args) {
    using Answer = std::optional<Value>;
    // Refused before any property lookup; `length` is answered by string_length instead.
    for (std::string_view w : {"length", "__proto__", "__constructor__", "constructor"})
        if (word_is(*this, name, w)) return Answer();
    if (!has_original_string_wrapper()) return Answer();
    GlobalEnv& env = avm1().global_env(swf_version);
    auto found = VINDLE_TRY(obj::get(*this, Object(env.string_proto.get()), name));
    Object method = found.object_or_null();
    if (!method) return Answer();
    bool builtin = false;
    // Only a function from the built-in list runs here: one that a movie put on the prototype
    // under the same name gives an empty answer.
    for (const auto& m : env.string_methods)
        if (Object(m.get()) == method) builtin = true;
    auto f = fn::as_function(method);
    if (!builtin || !f || !f->call) return Answer();
    // Each call gets a new object as `this`, with the string as its payload and no prototype.
    NativeObject payload = NativeObject::of(NativeKind::String);
    payload.primitive = Value(s);
    Object self = obj::new_impl(strings(), std::nullopt, payload);
    auto r = VINDLE_TRY(fn::exec(*this, *f->call, Value(self), 0, args, CallReason::Call, 0, method));
    return Answer(r);
}

void Activation::note_bound_text_read(Object object, AvmString name, Value value) {
    if (value.kind() != ValueKind::String || avm1().text_bindings == nullptr) return;
    const NativeObject& n = object->native;
    if (!n.stands_for_display_object() || !n.display) return;
    for (const TextFieldBinding& b : avm1().text_bindings->bindings_of(n.display)) {
        if (!names_equal(b.variable, name, case_sensitive())) continue;
        // A fifth read drops the oldest.
        if (bound_text_reads.size() == MAX_BOUND_TEXT_READS) bound_text_reads.erase(bound_text_reads.begin());
        wstr::WStr units = value.as_string_raw().as_wstr();
        bound_text_reads.push_back(BoundTextRead{units.data(), units.len(), b.field});
        return;
    }
}

std::optional<Object> Activation::bound_text_field_object(Value value, AvmString name) {
    if (bound_text_reads.empty() || value.kind() != ValueKind::String) return std::nullopt;
    if (!word_is(*this, name, "scroll") && !word_is(*this, name, "maxscroll")) return std::nullopt;
    wstr::WStr units = value.as_string_raw().as_wstr();
    // Newest first, so when one buffer was read through two fields the later read decides. The
    // match is on buffer address and length: equal text in another buffer is no match.
    for (size_t i = bound_text_reads.size(); i > 0; --i) {
        const BoundTextRead& r = bound_text_reads[i - 1];
        if (r.units == units.data() && r.len == units.len()) {
            if (!r.field) return std::nullopt;
            return r.field;
        }
    }
    return std::nullopt;
}

}  // namespace vindle::avm1
