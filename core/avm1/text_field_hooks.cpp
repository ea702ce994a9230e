// The engine's side of text fields: the variables AVM1 fields are bound to
// (resolved, read and written in activations of their own) and the
// "asfunction:" links that call a function of the field's parent.

#include "core/avm1/text_field_hooks.hpp"

#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/text/text_field.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1 {

namespace {

using display_object::Avm1TextVariable;

// The hooks keep no data of their own, so a single instance serves all fields and contexts. Apart
// from make_avm1_object, they do their script work in a new Activation from open(). A script error
// goes no further than the hook: it is logged, dropped or turned into a return value.
class TextHooks final : public display_object::TextFieldScriptHooks {
public:
    void make_avm1_object(UpdateContext& context, display_object::EditText& field) override {
        text_field::script_object(context, field);
    }

    void on_changed(UpdateContext& context, display_object::EditText& field) override {
        broadcast(context, field, "onChanged", "[Text Field Event]");
    }

    void on_scroller(UpdateContext& context, display_object::EditText& field, bool skip_avm1) override {
        if (!skip_avm1) broadcast(context, field, "onScroller", "[On Scroller]");
    }

    // Splits the path into an object and the name of a property on it. A failed lookup and a path
    // that leads to no object both give nullopt, so the caller cannot tell the two apart.
    std::optional<Avm1TextVariable> resolve_variable(UpdateContext& context, DisplayObject start,
                                                     wstr::WStr path, uint8_t version,
                                                     std::string_view activation) override {
        if (context.avm1 == nullptr || !start) return std::nullopt;
        Activation a = open(context, start, activation, version);
        auto r = a.resolve_variable_path(start, AvmString::make(a.gc(), path));
        if (!r || !*r) return std::nullopt;
        const auto& [object, name] = **r;
        Avm1TextVariable v;
        // The object is handed out under its base type; read_variable and write_variable cast it
        // back to ObjectData without a check, so no other kind of object may be stored here.
        v.object = gc::Gc<gc::Object>(object.gc());
        v.holder = obj::as_display_object(object);
        v.name = wstr::WString::from_wstr(name.as_wstr());
        return v;
    }

    // Has three outcomes: nullopt when there is no engine, object or property, an error when
    // reading the property fails, and otherwise its text. A value whose string conversion fails
    // counts as empty text, not as an error.
    std::expected<std::optional<wstr::WString>, display_object::Avm1ReadError> read_variable(
        UpdateContext& context, DisplayObject scope, const Avm1TextVariable& variable, uint8_t version,
        std::string_view activation) override {
        if (context.avm1 == nullptr || !variable.object) return std::optional<wstr::WString>();
        Activation a = open(context, scope, activation, version);
        const Object object(gc::static_gc_cast<ObjectData>(variable.object));
        const AvmString name = AvmString::make(a.gc(), variable.name);
        // Tested apart from the read so that a missing property gives nullopt, while one that
        // holds undefined gives text: "undefined" from SWF 7 on, an empty string before.
        if (!obj::has_property(a, object, name)) return std::optional<wstr::WString>();
        auto value = obj::get(a, object, name);
        if (!value) return std::unexpected(display_object::Avm1ReadError{});
        auto text = value->coerce_to_string(a);
        if (!text) return std::optional<wstr::WString>(wstr::WString());
        return std::optional<wstr::WString>(wstr::WString::from_wstr(text->as_wstr()));
    }

    // Script finds a string in the property whatever was there before: a field showing 5 stores
    // "5", not a number. An error from the set is dropped.
    void write_variable(UpdateContext& context, DisplayObject scope, const Avm1TextVariable& variable,
                        wstr::WStr value, uint8_t version, std::string_view activation) override {
        if (context.avm1 == nullptr || !variable.object) return;
        Activation a = open(context, scope, activation, version);
        const Object object(gc::static_gc_cast<ObjectData>(variable.object));
        (void)obj::set(a, object, AvmString::make(a.gc(), variable.name),
                       Value(AvmString::make(a.gc(), wstr::WString::from_wstr(value))));
    }

    void call_asfunction(UpdateContext& context, DisplayObject parent, wstr::WStr name,
                         std::optional<wstr::WStr> arg, wstr::WStr url) override {
        if (context.avm1 == nullptr || !parent) return;
        Object self = script_object_of(parent);
        Activation a = open(context, parent, "[EditText URL]", parent->base().swf_version());
        // open() leaves `this` undefined when the parent has no script object, so a bare object
        // takes its place before the name is looked up.
        if (!self) a.this_value = Value(obj::new_without_proto(a.gc()));
        auto callable = a.get_variable(AvmString::make(a.gc(), name));
        auto report = [&](const Error& e) {
            logger("vindle_core::avm1")
                ->error("Couldn't execute URL \"{}\": {}", url.to_utf8(), debug_string(e));
        };
        if (!callable) {
            report(callable.error());
            return;
        }
        Object f = callable->value.object_or_null();
        // A name that leads to something not callable is passed over without a log entry, unlike
        // an error in the lookup or the call.
        if (!f || !fn::is_callable(f)) return;
        std::vector<Value> args;
        if (arg) args.push_back(Value(AvmString::make(a.gc(), wstr::WString::from_wstr(*arg))));
        if (auto r = callable->call_with_default_this(a, self, args); !r) report(r.error());
    }

private:
    // `broadcastMessage(event, field)` on the field's object.
    static void broadcast(UpdateContext& context, display_object::EditText& field, std::string_view event,
                          std::string_view activation) {
        if (context.avm1 == nullptr || !field.avm1_object()) return;
        const Object self(gc::static_gc_cast<ObjectData>(field.avm1_object()));
        Activation a = open(context, field.handle(), activation, field.base().swf_version());
        const Value args[] = {Value(a.str(event)), Value(self)};
        (void)fn::call_method(a, self, a.str("broadcastMessage"), args, CallReason::Special);
    }

    // Needs context.avm1 to be set, which the callers test first. The scope chain is the version's
    // global scope, with a Target scope for the display object's script object on top; without
    // such an object only the global scope is used and `this` is undefined.
    static Activation open(UpdateContext& context, DisplayObject on, std::string_view name, uint8_t version) {
        Avm1& avm1 = *context.avm1;
        ActivationId id;
        id.name = std::string(name);
        Object self = script_object_of(on);
        gc::Gc<Scope> scope = avm1.global_env(version).scope.get();
        if (self) scope = context.gc().alloc<Scope>(context.gc(), ScopeKind::Target, self, scope);
        return Activation(context, std::move(id), version, scope, avm1.constant_pool.get(), on,
                          self ? Value(self) : Value());
    }
};

}  // namespace

display_object::TextFieldScriptHooks& text_field_hooks() {
    static TextHooks hooks;
    return hooks;
}

void update_text_bindings_after_set(Activation& a, Object object, AvmString name, Value value) {
    Avm1UnboundTextFields* lists = a.context.unbound_text_fields;
    if (lists == nullptr || lists->bindings.empty() || !object) return;
    const NativeObject& n = object->native;
    if (!n.stands_for_display_object() || !n.display) return;
    // Looks for a field bound to this display object before converting the value, because the
    // conversion may call a script's toString. Only the holder is compared here; the property name
    // is passed on to update_text_field_bindings.
    bool any = false;
    for (const auto& b : lists->bindings)
        if (b.holder == n.display) any = true;
    if (!any) return;
    auto text = value.coerce_to_string(a);
    // When toString throws, the error ends here and the bound fields are not updated.
    if (!text) return;
    display_object::update_text_field_bindings(a.context, n.display, name.as_wstr(), text->as_wstr(),
                                               a.case_sensitive());
}

}  // namespace vindle::avm1
