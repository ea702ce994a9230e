#pragma once
// What a clip asks of the AVM1 engine about its AVM1 object: reading a property
// ("hitArea", "focusEnabled", "tabChildren"), testing for one (the "onPress"-like
// methods of button mode), listing and deleting its own properties (unloadMovie
// clears them), and the string-to-number rule of a SWF version. Making the AS3
// object of an AVM1 movie shown inside an AS3 movie is the AVM2 engine's and comes
// through here too. The engines implement this; `UpdateContext::avm1_clip_hooks`
// points at it, and a null pointer means no engine: every clip then answers as a
// clip without an AVM1 object does.
//
// The clip's own rules (which kinds count as a hit area, how a value becomes a
// boolean) are ours, in clip_picking.cpp and avm1_clip_hooks.cpp.

#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "gc/gc.hpp"
#include "wstr/wstr.hpp"

namespace vindle {
struct UpdateContext;
struct ContextMenuState;
struct ContextMenuBuiltInItems;
}  // namespace vindle

namespace vindle::display_object {

class MovieClip;

// An AVM1 value as far as a clip's questions need it. A clip reference is resolved
// by the engine and comes as the display object it names (a dead reference comes
// as undefined); every other object comes as `Object`.
struct Avm1Value {
    struct Undefined {
        friend bool operator==(Undefined, Undefined) = default;
    };
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    struct Object {
        friend bool operator==(Object, Object) = default;
    };
    std::variant<Undefined, Null, bool, double, wstr::WString, Object, DisplayObject> value;
};

// A property read that failed (a getter threw, the script ran out of time).
struct Avm1ReadError {};

class Avm1ClipHooks {
public:
    virtual ~Avm1ClipHooks() = default;

    // Reads `name` of the clip's AVM1 object (or its prototypes) inside an
    // activation named `activation` that runs with `swf_version` (which sets the
    // case rules). An absent property reads as undefined.
    virtual std::expected<Avm1Value, Avm1ReadError> get_property(UpdateContext& context, MovieClip& clip,
                                                                 wstr::WStr name, std::string_view activation,
                                                                 uint8_t swf_version) = 0;
    // Adds the custom items of the AVM1 `ContextMenu` the movie gives `target`
    // (its own "menu", else its parents', else the root's), after calling the
    // menu's onSelect; narrows `builtins` by the menu's builtInItems.
    virtual void add_context_menu_items(UpdateContext&, DisplayObject /*target*/, ContextMenuState&,
                                        ContextMenuBuiltInItems& /*builtins*/) {}
    // Runs a custom item's function with the target's AVM1 object and the item.
    virtual void run_context_menu_item(UpdateContext&, DisplayObject /*target*/, gc::Gc<gc::Object> /*item*/,
                                       gc::Gc<gc::Object> /*function*/) {}
    // Whether some listener of the global `Mouse` object (of the root movie's
    // globals) has `name`.
    virtual bool mouse_listener_has(UpdateContext&, wstr::WStr) { return false; }
    // Whether the clip's AVM1 object or one of its prototypes has `name`.
    virtual bool has_property(UpdateContext& context, MovieClip& clip, wstr::WStr name,
                              std::string_view activation, uint8_t swf_version) = 0;
    // The number a string converts to in AVM1 code of `swf_version`.
    virtual double string_to_number(wstr::WStr text, uint8_t swf_version) = 0;
    // The names of the AVM1 object's own properties, hidden ones included.
    virtual std::vector<wstr::WString> own_property_names(UpdateContext& context, MovieClip& clip) = 0;
    // Deletes one own property as AVM1 code of `swf_version` would; false when the
    // property refuses deletion.
    virtual bool delete_property(UpdateContext& context, MovieClip& clip, wstr::WStr name,
                                 uint8_t swf_version) = 0;
    // A new AS3 object of the built-in AVM1Movie class for the clip.
    virtual gc::Gc<gc::Object> make_avm1movie_object(UpdateContext& context, MovieClip& clip) = 0;
};

// The boolean of a property value by the rules of "focusEnabled" (and of every
// other boolean property a clip reads): undefined and null are false, a boolean is
// itself, a number is true unless 0 or NaN, a string is true when not empty from
// SWF 7 on and otherwise by the number it converts to, an object or a clip is true.
bool avm1_value_to_bool(const Avm1Value& value, uint8_t swf_version, Avm1ClipHooks& hooks);

}  // namespace vindle::display_object
