#pragma once
// What a text field asks of the script engines: the events of its edits, links
// and scrolling, the "asfunction:" links of AVM1 movies, and the AVM1 variables
// fields are bound to. The engines implement this; the `hooks` of
// `UpdateContext::unbound_text_fields` point at it, and none means no engine:
// fields then tell no script and bind to nothing.
//
// The lists of the AVM1 binding live here too: the fields still waiting for the
// object that holds their variable, and the bindings made.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/script/avm1_clip_hooks.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"
#include "wstr/wstr.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::display_object {

class EditText;

// A variable path resolved: the object that holds the variable, the display
// object whose AVM1 object that is (null for any other object), and the name.
struct Avm1TextVariable {
    gc::Gc<gc::Object> object;
    DisplayObject holder;
    wstr::WString name;
};

class TextFieldScriptHooks {
public:
    virtual ~TextFieldScriptHooks() = default;

    // The AVM1 engine makes the script object of a field of an AVM1 movie.
    virtual void make_avm1_object(UpdateContext&, EditText&) {}

    // ---- events (each engine answers only for fields with its objects)
    // The AS3 "textInput" event with `text`; true when a listener cancelled it.
    virtual bool dispatch_text_input(UpdateContext&, EditText&, wstr::WStr /*text*/) { return false; }
    // The text changed: AVM1 "onChanged" broadcast, AS3 "change".
    virtual void on_changed(UpdateContext&, EditText&) {}
    // The field scrolled: AVM1 "onScroller" broadcast (unless `skip_avm1`), AS3 "scroll".
    virtual void on_scroller(UpdateContext&, EditText&, bool /*skip_avm1*/) {}
    // The AS3 "link" event of an "event:" link, with the text after the prefix.
    virtual void dispatch_link(UpdateContext&, EditText&, wstr::WStr /*text*/) {}
    // An "asfunction:" link: calls the function named `name` as seen from `parent`
    // (an AVM1 display object) with the argument, if any.
    virtual void call_asfunction(UpdateContext&, DisplayObject /*parent*/, wstr::WStr /*name*/,
                                 std::optional<wstr::WStr> /*arg*/, wstr::WStr /*url*/) {}

    // ---- AVM1 variables
    // Resolves a variable path relative to `start` in an activation named
    // `activation` of `swf_version`; none when it names no object and property.
    virtual std::optional<Avm1TextVariable> resolve_variable(UpdateContext&, DisplayObject /*start*/,
                                                             wstr::WStr /*path*/, uint8_t /*swf_version*/,
                                                             std::string_view /*activation*/) {
        return std::nullopt;
    }
    // The variable's value as a string; none when the object has no such
    // property; an error when the read failed. A value that does not convert
    // gives the empty string.
    virtual std::expected<std::optional<wstr::WString>, Avm1ReadError> read_variable(
        UpdateContext&, DisplayObject /*scope*/, const Avm1TextVariable&, uint8_t /*swf_version*/,
        std::string_view /*activation*/) {
        return std::optional<wstr::WString>();
    }
    // Sets the variable to a string (setters run, errors are ignored).
    virtual void write_variable(UpdateContext&, DisplayObject /*scope*/, const Avm1TextVariable&,
                                wstr::WStr /*value*/, uint8_t /*swf_version*/,
                                std::string_view /*activation*/) {}
};

// One field bound to a property of a display object's AVM1 object.
struct Avm1TextFieldBinding {
    gc::Gc<EditText> field;
    DisplayObject holder;
    common::AvmString name;
};

}  // namespace vindle::display_object

namespace vindle {

struct Avm1UnboundTextFields;
namespace display_object {
// The hooks of a context; null without a script engine.
TextFieldScriptHooks* text_field_hooks(const UpdateContext& context);
}  // namespace display_object

// The script engines' text-field state, reached through
// `UpdateContext::unbound_text_fields`: the hooks fields call, the AVM1 fields
// whose variable could not be bound yet (tried again whenever display objects
// are instantiated), and the bindings made. Kept by the AVM1 engine in the arena.
struct Avm1UnboundTextFields {
    display_object::TextFieldScriptHooks* hooks = nullptr;
    std::vector<gc::Gc<display_object::EditText>> fields;
    std::vector<display_object::Avm1TextFieldBinding> bindings;

    void trace(gc::Tracer& t) const;
    // Removes every binding of `field` (the field was unloaded).
    void remove_bindings_of(const display_object::EditText* field);
};

}  // namespace vindle
