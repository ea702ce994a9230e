// AVM1 text fields bound to variables: binding once the holder exists, the
// write of every edit into the variable, and the field following the variable
// when a script sets it.

#include <algorithm>

#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/html/layout.hpp"
#include "core/library.hpp"

namespace vindle {

void Avm1UnboundTextFields::trace(gc::Tracer& t) const {
    for (const auto& f : fields) t.visit(f);
    for (const auto& b : bindings) {
        t.visit(b.field);
        t.visit(b.holder.gc());
        t.visit(b.name.repr());
    }
}

void Avm1UnboundTextFields::remove_bindings_of(const display_object::EditText* field) {
    std::erase_if(bindings,
                  [&](const display_object::Avm1TextFieldBinding& b) { return b.field.get() == field; });
}

namespace display_object {

TextFieldScriptHooks* text_field_hooks(const UpdateContext& context) {
    return context.unbound_text_fields != nullptr ? context.unbound_text_fields->hooks : nullptr;
}

namespace {

constexpr std::string_view BINDING_ACTIVATION = "[Text Field Binding]";
constexpr std::string_view PROPAGATE_ACTIVATION = "[Propagate Text Binding]";

bool movie_is_as3(const common::SwfMovie& movie) { return movie && movie->is_action_script_3(); }

// The display object whose variables a field names: its parent, above any
// AVM1 button (a button never holds the variable).
DisplayObject variable_holder(DisplayObject parent) {
    DisplayObject holder = parent;
    while (holder && holder.as<Avm1Button>()) holder = holder->parent();
    return holder;
}

bool names_match(wstr::WStr a, wstr::WStr b, bool case_sensitive) {
    if (a.len() != b.len()) return false;
    for (size_t i = 0; i < a.len(); ++i) {
        uint16_t x = a.unit(i), y = b.unit(i);
        if (!case_sensitive) {
            if (x >= 'A' && x <= 'Z') x = static_cast<uint16_t>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<uint16_t>(y + 32);
        }
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void EditText::set_variable(UpdateContext& context, std::optional<wstr::WStr> name) {
    if (context.unbound_text_fields != nullptr) context.unbound_text_fields->remove_bindings_of(this);
    bound_stage_object_.set(context.gc(), gc::Gc<TDisplayObject>());
    if (name && !name->is_empty())
        variable_.set(context.gc(),
                      common::AvmString::make(context.gc(), wstr::WString::from_wstr(*name)).repr());
    else
        variable_.set(context.gc(), gc::Gc<common::AvmStringRepr>());
    if (!try_bind_text_field_variable(context, true) && context.unbound_text_fields != nullptr) {
        auto& list = context.unbound_text_fields->fields;
        if (std::find(list.begin(), list.end(), gc::Gc<EditText>::from_raw(this)) == list.end())
            list.push_back(gc::Gc<EditText>::from_raw(this));
    }
}

bool EditText::try_bind_text_field_variable(UpdateContext& context, bool set_initial_value) {
    // 1. Nothing to bind.
    if (!variable_) return true;
    // 2. The holder: the parent, above any AVM1 button.
    const DisplayObject holder = variable_holder(parent());
    if (!holder) return false;
    for (DisplayObject a = holder; a; a = a->parent())
        if (a->is_avm2_object()) return false;
    if (text_field_hooks(context) == nullptr) return false;
    // 3. The variable as seen from the holder.
    const uint8_t version = shared_->swf ? shared_->swf->version() : 10;
    const wstr::WStr path(common::AvmString(variable_.get()).as_wstr());
    auto variable =
        text_field_hooks(context)->resolve_variable(context, holder, path, version, BINDING_ACTIVATION);
    if (!variable) return false;
    // 4. The first value: the variable's when it has one, else the field's.
    if (set_initial_value) {
        auto value =
            text_field_hooks(context)->read_variable(context, holder, *variable, version, BINDING_ACTIVATION);
        // A read that fails counts as no value.
        if (value && *value) {
            if (context.library != nullptr) {
                html::LibraryLayoutContext layout = update_layout_context(context);
                set_html_text(layout, **value);
            }
        } else if (!spans_.text().is_empty()) {
            text_field_hooks(context)->write_variable(context, holder, *variable, spans_.text().as_wstr(),
                                                      version, BINDING_ACTIVATION);
        }
    }
    // 5. Bound only to a display object's AVM1 object.
    if (!variable->holder) return false;
    bound_stage_object_.set(context.gc(), variable->holder.gc());
    if (context.unbound_text_fields != nullptr) {
        auto& bindings = context.unbound_text_fields->bindings;
        std::erase_if(bindings, [&](const Avm1TextFieldBinding& b) { return b.field.get() == this; });
        bindings.push_back(Avm1TextFieldBinding{gc::Gc<EditText>::from_raw(this), variable->holder,
                                                common::AvmString::make(context.gc(), variable->name)});
    }
    return true;
}

void EditText::propagate_text_binding(UpdateContext& context) {
    // 1. A write caused by the binding itself stops here.
    if (has_flag(EditTextFlag::FIRING_VARIABLE_BINDING)) return;
    set_flag(EditTextFlag::FIRING_VARIABLE_BINDING, true);
    // 2. The text into the variable, as seen from the object the field binds to
    // (a field inside a button writes where it reads, not into the button).
    const DisplayObject p = variable_holder(parent());
    if (variable_ && p && !p->is_avm2_object() && text_field_hooks(context) != nullptr) {
        const uint8_t version = shared_->swf ? shared_->swf->version() : 10;
        const wstr::WStr path(common::AvmString(variable_.get()).as_wstr());
        if (auto variable =
                text_field_hooks(context)->resolve_variable(context, p, path, version, PROPAGATE_ACTIVATION))
            text_field_hooks(context)->write_variable(context, p, *variable, html_text().as_wstr(), version,
                                                      PROPAGATE_ACTIVATION);
    }
    // 3.
    set_flag(EditTextFlag::FIRING_VARIABLE_BINDING, false);
}

void EditText::post_instantiation(UpdateContext& context, Instantiator, bool) {
    if (movie_is_as3(shared_->swf) || context.unbound_text_fields == nullptr) return;
    if (context.unbound_text_fields->hooks != nullptr && !avm1_object_)
        context.unbound_text_fields->hooks->make_avm1_object(context, *this);
    if (!try_bind_text_field_variable(context, true))
        context.unbound_text_fields->fields.push_back(gc::Gc<EditText>::from_raw(this));
    retry_unbound_text_fields(context);
}

namespace {

bool removed(const TDisplayObject* o) {
    return o != nullptr && o->base().has(DisplayObjectFlags::AVM1_REMOVED);
}

// Fields and holders that an unload took leave the lists.
void prune(Avm1UnboundTextFields& lists) {
    std::erase_if(lists.fields, [](const gc::Gc<EditText>& f) { return removed(f.get()); });
    std::erase_if(lists.bindings, [](const Avm1TextFieldBinding& b) {
        return removed(b.field.get()) || removed(b.holder.gc().get());
    });
}

}  // namespace

void retry_unbound_text_fields(UpdateContext& context) {
    if (context.unbound_text_fields == nullptr) return;
    prune(*context.unbound_text_fields);
    // A copy: binding may run scripts that instantiate objects and try again.
    const std::vector<gc::Gc<EditText>> waiting = context.unbound_text_fields->fields;
    std::vector<gc::Gc<EditText>> bound;
    for (const auto& field : waiting)
        if (field->try_bind_text_field_variable(context, false)) bound.push_back(field);
    if (bound.empty()) return;
    std::erase_if(context.unbound_text_fields->fields, [&](const gc::Gc<EditText>& f) {
        return std::find(bound.begin(), bound.end(), f) != bound.end();
    });
}

void update_text_field_bindings(UpdateContext& context, DisplayObject holder, wstr::WStr name,
                                wstr::WStr value, bool case_sensitive) {
    if (context.unbound_text_fields == nullptr || !holder) return;
    prune(*context.unbound_text_fields);
    auto& bindings = context.unbound_text_fields->bindings;
    std::vector<gc::Gc<EditText>> fields;
    for (const Avm1TextFieldBinding& b : bindings)
        if (b.holder == holder && names_match(b.name.as_wstr(), name, case_sensitive))
            fields.push_back(b.field);
    if (fields.empty() || context.library == nullptr) return;
    html::LibraryLayoutContext layout = update_layout_context(context);
    for (const auto& field : fields) {
        // The field's own write coming back through its variable.
        if (field->has_flag(EditTextFlag::FIRING_VARIABLE_BINDING)) continue;
        field->set_html_text(layout, value);
    }
}

void unbind_text_field(UpdateContext& context, EditText& field) {
    if (context.unbound_text_fields == nullptr) return;
    context.unbound_text_fields->remove_bindings_of(&field);
    std::erase_if(context.unbound_text_fields->fields,
                  [&](const gc::Gc<EditText>& f) { return f.get() == &field; });
}

}  // namespace display_object
}  // namespace vindle
