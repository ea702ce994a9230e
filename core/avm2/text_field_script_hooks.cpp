/*
 * Layers AVM2 event dispatch over whatever text field hooks were installed earlier. Attaching puts
 * one shared hook object in the context's text field lists and keeps the previous hooks as
 * `inner`, so calls arrive here first and are passed down. Change, scroll and link notifications
 * go to `inner` and then also become AVM2 events when the field has an AVM2 object. Text input
 * goes to one side or the other, and the variable and asfunction calls are purely forwarded.
 */
#include "core/avm2/text_field_script_hooks.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/script/text_field_hooks.hpp"

namespace vindle::avm2 {

namespace {

using display_object::EditText;

class Avm2TextHooks final : public display_object::TextFieldScriptHooks {
public:
    // Hooks that were in place before attaching; not owned here. Null is allowed: notifications
    // are then dropped and queries give an empty or false result.
    display_object::TextFieldScriptHooks* inner = nullptr;

    void make_avm1_object(UpdateContext& context, EditText& field) override {
        if (inner != nullptr) inner->make_avm1_object(context, field);
    }

    bool dispatch_text_input(UpdateContext& context, EditText& field, wstr::WStr text) override {
        Object target = Object::from_gc_object(field.avm2_object());
        // Unlike the notifications below, just one side handles the input, because the result is a
        // single verdict. Without an AVM2 target `inner` decides, and with no `inner` either the
        // input counts as not cancelled.
        if (context.avm2 == nullptr || !target)
            return inner != nullptr && inner->dispatch_text_input(context, field, text);
        Activation activation = activation_for(context);
        // Positional constructor arguments: type, bubbles, cancelable, text. The event has to be
        // cancelable for a listener's preventDefault to show up in the result.
        const Value args[] = {Value::string(common::AvmString::new_utf8(activation.gc(), "textInput")),
                              Value::boolean(true), Value::boolean(true),
                              Value::string(common::AvmString::make(activation.gc(), text))};
        Object event =
            EventObject::from_class_and_args(activation, activation.avm2().classes().text_event, args);
        Avm2::dispatch_event(context, event, target);
        // Read only after dispatch, once listeners have had their chance to cancel; true means the
        // input was cancelled.
        return EventObject::data_of(event).event()->cancelled;
    }

    void on_changed(UpdateContext& context, EditText& field) override {
        if (inner != nullptr) inner->on_changed(context, field);
        dispatch_plain(context, field, "change", true);
    }

    void on_scroller(UpdateContext& context, EditText& field, bool skip_avm1) override {
        if (inner != nullptr) inner->on_scroller(context, field, skip_avm1);
        // `skip_avm1` matters only to `inner`; the AVM2 event is dispatched whatever its value.
        dispatch_plain(context, field, "scroll", false);
    }

    void dispatch_link(UpdateContext& context, EditText& field, wstr::WStr text) override {
        if (inner != nullptr) inner->dispatch_link(context, field, text);
        Object target = Object::from_gc_object(field.avm2_object());
        if (context.avm2 == nullptr || !target) return;
        Activation activation = activation_for(context);
        Object event = EventObject::text_event(activation, common::AvmString::make(activation.gc(), text));
        Avm2::dispatch_event(context, event, target);
    }

    void call_asfunction(UpdateContext& context, DisplayObject parent, wstr::WStr name,
                         std::optional<wstr::WStr> arg, wstr::WStr url) override {
        if (inner != nullptr) inner->call_asfunction(context, parent, name, arg, url);
    }

    std::optional<display_object::Avm1TextVariable> resolve_variable(UpdateContext& context,
                                                                     DisplayObject start, wstr::WStr path,
                                                                     uint8_t version,
                                                                     std::string_view activation) override {
        if (inner == nullptr) return std::nullopt;
        return inner->resolve_variable(context, start, path, version, activation);
    }

    std::expected<std::optional<wstr::WString>, display_object::Avm1ReadError> read_variable(
        UpdateContext& context, DisplayObject scope, const display_object::Avm1TextVariable& variable,
        uint8_t version, std::string_view activation) override {
        // An empty optional inside the expected means success with no value, which callers can
        // tell apart from an Avm1ReadError.
        if (inner == nullptr) return std::optional<wstr::WString>();
        return inner->read_variable(context, scope, variable, version, activation);
    }

    void write_variable(UpdateContext& context, DisplayObject scope,
                        const display_object::Avm1TextVariable& variable, wstr::WStr value, uint8_t version,
                        std::string_view activation) override {
        if (inner != nullptr) inner->write_variable(context, scope, variable, value, version, activation);
    }

private:
    // Dereferences `context.avm2`, so callers must rule out null first.
    static Activation activation_for(UpdateContext& context) {
        Activation activation(*context.avm2, context.gc(), context.avm2->stage_domain);
        activation.context = &context;
        return activation;
    }

    static void dispatch_plain(UpdateContext& context, EditText& field, std::string_view type, bool bubbles) {
        Object target = Object::from_gc_object(field.avm2_object());
        if (context.avm2 == nullptr || !target) return;
        Activation activation = activation_for(context);
        Object event = EventObject::bare_event(activation, type, bubbles);
        Avm2::dispatch_event(context, event, target);
    }
};

// Built on first use and then kept at one address, which lets attaching recognise it by pointer
// comparison.
Avm2TextHooks& hooks() {
    static Avm2TextHooks h;
    return h;
}

}  // namespace

void attach_text_field_hooks(UpdateContext& context) {
    Avm1UnboundTextFields* lists = context.unbound_text_fields;
    // Makes repeated attaching harmless. If the hooks were A, the first call leaves `inner` = A,
    // and a second call returns here; otherwise `inner` would point at this object itself and
    // forwarding would recurse without end.
    if (lists == nullptr || lists->hooks == &hooks()) return;
    // Must come before the overwrite below, or the previous hooks would be lost.
    hooks().inner = lists->hooks;
    lists->hooks = &hooks();
}

}  // namespace vindle::avm2
