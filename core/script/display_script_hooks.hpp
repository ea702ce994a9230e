#pragma once
// What the display tree asks of the script engines beyond the life-cycle hooks
// of `DisplayObjectHooks`: the AS3 side of construction (the parent's named
// property, the script objects of an AS3 button and its states, the frame
// broadcasts) and the stage's full-screen notice to either engine; and the drawing an AS3
// Graphics object draws into. Each engine
// installs its answers once per process; without them the steps do nothing.
//
//     display_object::on_construction_complete(context, object);  // "added", named property
//     stage->fire_fullscreen_event(context);                       // onFullScreen / FullScreenEvent

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/display_object/display_object.hpp"
#include "wstr/wstr.hpp"

namespace vindle {
struct UpdateContext;
struct ContextMenuState;
struct ContextMenuBuiltInItems;
class Drawing;
}  // namespace vindle

namespace vindle::display_object {

class Avm2Button;
class EditText;
class MovieClip;
struct ClipEvent;

class Avm2DisplayHooks {
public:
    virtual ~Avm2DisplayHooks() = default;
    // Sets `child`'s AS3 object on its parent's AS3 object under the child's name.
    virtual void set_named_property(UpdateContext& context, DisplayObject parent, DisplayObject child) = 0;
    // Makes and constructs the AS3 objects an AS3 button and its state objects lack.
    virtual void construct_button_objects(UpdateContext& context, Avm2Button& button) = 0;
    // A child of an AS3 parent left it: the parent's AS3 property of the
    // child's name is set to null when it still holds the child's object.
    virtual void clear_named_property(UpdateContext& /*context*/, DisplayObject /*parent*/,
                                      DisplayObject /*child*/) {}
    // Broadcasts a frame event ("frameConstructed", "exitFrame") to its listeners.
    virtual void broadcast_frame_event(UpdateContext& context, std::string_view type) = 0;
    // Dispatches a FullScreenEvent at the AS3 stage (`full_screen`: the new state).
    virtual void dispatch_fullscreen_event(UpdateContext& context, bool full_screen) = 0;
    // ---- Input reaching AS3 display objects. Without an engine nothing is sent.
    // The AS3 mouse events a clip event stands for, at the object's AS3 object
    // ("mouseDown", "click", "mouseOver" then "rollOver" along the path, the
    // wheel...); true when a listener heard one.
    virtual bool event_dispatch_to_avm2(UpdateContext& /*context*/, DisplayObject /*target*/,
                                        const ClipEvent& /*event*/) {
        return false;
    }
    // A plain Event of `type` at the AS3 stage ("resize" when the stage follows
    // the window).
    virtual void dispatch_stage_event(UpdateContext& /*context*/, std::string_view /*type*/) {}
    // The custom items of the AS3 context menu over `target` (its own, else the
    // nearest parent's), after "menuSelect" to that menu; each selection comes
    // back as "menuItemSelect" to its item. The menu's builtInItems flags
    // narrow `builtins`.
    virtual void add_context_menu_items(UpdateContext& /*context*/, DisplayObject /*target*/,
                                        ContextMenuState& /*state*/, ContextMenuBuiltInItems& /*builtins*/) {}
    virtual void run_context_menu_item(UpdateContext& /*context*/, DisplayObject /*target*/,
                                       gc::Gc<gc::Object> /*item*/, gc::Gc<gc::Object> /*owner*/) {}
    // Makes the AS3 object of a text field: a stage object of the field's class
    // (TextField when it has none) linked to the field, whose initializer runs
    // with no arguments. Null when it threw; the engine reports that as an
    // uncaught error "Error running AVM2 construction for dynamic text".
    virtual gc::Gc<gc::Object> construct_text_field(UpdateContext& /*context*/, EditText& /*field*/) {
        return nullptr;
    }
    // Makes and links the AS3 object of a shape, morph shape or static text the
    // timeline placed: of `linked_class` when the character was linked to one,
    // else of its kind's class (Shape, MorphShape, StaticText); its initializer
    // runs with no arguments. False when no object was made.
    virtual bool construct_leaf_object(UpdateContext& /*context*/, DisplayObject /*object*/,
                                       gc::Gc<gc::Object> /*linked_class*/) {
        return false;
    }

    // ---- The timeline's AS3 steps. Without an engine they do nothing.
    // An AS3 movie became the root: its library takes the stage domain and the
    // runtime the movie's API version.
    virtual void set_root_movie(UpdateContext& /*context*/, const common::SwfMovie& /*movie*/) {}
    // The root clip of an AS3 root movie is on the stage: the root's and the
    // stage's LoaderInfo objects are made.
    virtual void root_clip_placed(UpdateContext& /*context*/, MovieClip& /*root*/) {}
    // Loads the bytecode of a DoAbc or DoAbc2 tag of `clip`'s movie into the
    // movie's domain (a failure is reported as an uncaught error). Gives the
    // script to initialize once the frame's tags are done, or null.
    virtual gc::Gc<gc::Object> load_abc(UpdateContext& /*context*/, MovieClip& /*clip*/,
                                        std::span<const uint8_t> /*data*/,
                                        std::optional<std::string> /*name*/, uint32_t /*flags*/) {
        return nullptr;
    }
    // Runs the initializer of a script `load_abc` gave (a failure is reported).
    virtual void run_eager_script(UpdateContext& /*context*/, MovieClip& /*clip*/,
                                  gc::Gc<gc::Object> /*script*/) {}
    // Binds the class named `class_name` in the movie's domain to the character
    // `id` of `clip`'s movie (0 and unknown ids: the clip's own timeline).
    virtual void bind_symbol_class(UpdateContext& /*context*/, MovieClip& /*clip*/, wstr::WStr /*class_name*/,
                                   uint16_t /*id*/) {}
    // Makes the AS3 object of a clip of an AS3 movie, of the class bound to its
    // definition (MovieClip when none), without running its constructor.
    // Null without an engine.
    virtual gc::Gc<gc::Object> allocate_clip_object(UpdateContext& /*context*/, MovieClip& /*clip*/) {
        return nullptr;
    }
    // Runs the constructor of the clip's AS3 object; false when it threw (the
    // engine has reported the error).
    virtual bool construct_clip_object(UpdateContext& /*context*/, MovieClip& /*clip*/) { return true; }
    // Runs a frame script of `clip` (what addFrameScript stored) with the
    // clip's AS3 object as receiver and no arguments; false when it failed (the
    // engine has reported the error).
    virtual bool run_frame_script(UpdateContext& /*context*/, MovieClip& /*clip*/,
                                  gc::Gc<gc::Object> /*script*/) {
        return true;
    }
};
void set_avm2_display_hooks(Avm2DisplayHooks* hooks);
Avm2DisplayHooks* avm2_display_hooks();

class Avm1StageHooks {
public:
    virtual ~Avm1StageHooks() = default;
    // Broadcasts onFullScreen to the AVM1 Stage listeners with the new state.
    virtual void fire_fullscreen_event(UpdateContext& context) = 0;
};
void set_avm1_stage_hooks(Avm1StageHooks* hooks);
Avm1StageHooks* avm1_stage_hooks();

// The completion after an object's AS3 object was made: "added" when it has a
// parent and "addedToStage" when it is on the stage (through the context's
// display-object hooks), then the object set on its parent's named property. An
// object an AS3 allocator made skips both. Marks the
// object's construction done.
void on_construction_complete(UpdateContext& context, DisplayObject object);

// The construct step of a shape, morph shape or static text without an AS3
// object in an AS3 movie: the object made through the AS3 display hooks, then
// the completion above. Nothing without an AS3 engine.
void construct_leaf_object(UpdateContext& context, DisplayObject object, gc::Gc<gc::Object> linked_class);
// An object of an AS3 movie without an instance name is named "instance" and
// the player's counter, which moves on (AVM1 movies leave such objects unnamed).
void name_as3_leaf(UpdateContext& context, TDisplayObject& object);

// The drawing a script draws into through the AS3 Graphics API: a Graphic's or a
// clip's, made empty on first use (a clip marks the cached renders up its
// parents stale first, since it is about to change); null for every other kind.
Drawing* as_drawing(DisplayObject object);

// The AS3 "removed" events of an object ("removedFromStage" too when it is on
// the stage), through the context's display-object hooks.
void dispatch_removed_event(UpdateContext& context, DisplayObject object);

}  // namespace vindle::display_object
