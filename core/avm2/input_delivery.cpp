// Input at AS3 display objects: mouse, wheel, keyboard and touch events, and the
// stage's full-screen and "resize" notices.
#include "core/avm2/input_delivery.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/context_menu_items.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/flash/display/stage3d.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/input_events.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dispatch_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/context_menu.hpp"
#include "core/display_object/stage.hpp"
#include "core/game_input.hpp"
#include "core/input.hpp"
#include "core/picking/clip_picking.hpp"

namespace vindle::avm2::input_delivery {

namespace {

using K = display_object::ClipEventKind;
namespace dispatcher_layout = layout::flash::events::event_dispatcher;

// Opens the activation that events are built and dispatched in, using the stage's domain. It
// dereferences context.avm2, so callers must have ruled out null first, as the entry points in
// this file do.
Activation stage_activation(UpdateContext& context) {
    return player_activation(context, context.avm2->stage_domain);
}

common::AvmString text(Activation& activation, std::string_view s) {
    return common::AvmString(activation.strings().intern_static(s));
}

// The mouse-event type of a kind that is not a roll, "" for none.
std::string_view mouse_type(K kind) {
    // Release gives "click", while "mouseUp" comes from MouseUpInside, so the two are separate
    // events. Roll kinds would fall to the default, but dispatch_clip_event handles them before it
    // calls this.
    switch (kind) {
        case K::MouseMoveInside: return "mouseMove";
        case K::MouseUpInside: return "mouseUp";
        case K::RightMouseUpInside: return "rightMouseUp";
        case K::MiddleMouseUpInside: return "middleMouseUp";
        case K::Press: return "mouseDown";
        case K::RightPress: return "rightMouseDown";
        case K::MiddlePress: return "middleMouseDown";
        case K::Release: return "click";
        case K::RightRelease: return "rightClick";
        case K::MiddleRelease: return "middleClick";
        case K::ReleaseOutside: return "releaseOutside";
        case K::MouseWheel: return "mouseWheel";
        default: return "";
    }
}

// Kinds that belong to no particular button, such as moves and the wheel, report Left along with
// the real left-button kinds.
vindle::MouseButton button_of(K kind) {
    switch (kind) {
        case K::RightMouseUpInside:
        case K::RightPress:
        case K::RightRelease: return vindle::MouseButton::Right;
        case K::MiddleMouseUpInside:
        case K::MiddlePress:
        case K::MiddleRelease: return vindle::MouseButton::Middle;
        default: return vindle::MouseButton::Left;
    }
}

// False for a null object, so callers need no check before it.
bool is_stage(DisplayObject o) { return o && o.kind() == DisplayObjectKind::Stage; }

// Whether `ancestor` is `o` or one of its parents.
bool contains(DisplayObject ancestor, DisplayObject o) {
    // The walk starts at `o` itself, so an object contains itself. A null `o` gives false.
    for (DisplayObject p = o; p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}

// The objects from `target` up its parents that the pointer entered or left
// when it came from or went to `other`: every one that does not also hold
// `other`, the stage never. The target first.
std::vector<DisplayObject> roll_path(DisplayObject target, DisplayObject other) {
    // With A on the stage holding B and C, moving from B to C gives only B, because A holds both.
    // Moving from B to nothing gives B, then A. Moving from A onto its own child B gives an empty
    // path for A, so A gets no "rollOut".
    std::vector<DisplayObject> path;
    for (DisplayObject o = target; o && !is_stage(o); o = o->parent()) {
        if (other && contains(o, other)) break;
        path.push_back(o);
    }
    return path;
}

// Builds one mouse event and dispatches it at `at`. The result is that of the dispatch, or false
// when the object has no script object and so nothing can be sent.
bool send(UpdateContext& context, Activation& activation, DisplayObject at, std::string_view type,
          DisplayObject related, int32_t delta, bool bubbles, vindle::MouseButton button) {
    Object object = events::display_script_object(at);
    if (!object) return false;
    // pointer_fields supplies what follows from the type, object and button. The three fields set
    // after it vary by caller and must come second, or they could be overwritten.
    input_events::MouseFields fields = input_events::pointer_fields(activation, type, at, button);
    fields.related = related;
    fields.delta = delta;
    fields.bubbles = bubbles;
    return Avm2::dispatch_event(context, input_events::mouse_event(activation, fields), object);
}

// The wheel's amount as the whole lines a MouseEvent carries.
int32_t wheel_delta(const MouseWheelDelta& wheel) {
    const double lines = wheel.in_lines();
    // NaN and both infinities give 0. An infinite amount is therefore dropped, not clamped like a
    // large finite one.
    if (!std::isfinite(lines)) return 0;
    // The bounds come before the cast because converting a double outside the int32 range is
    // undefined in C++. Values inside it are cut toward zero: 2.7 gives 2 and -0.5 gives 0.
    if (lines >= 2147483647.0) return 2147483647;
    // The lowest int32 is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign is applied.
    if (lines <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(lines);
}

// Gives the touch code its access to AS3 objects. It holds no state, so the single instance from
// touch_hooks() can serve every call.
class TouchHooks final : public touch::TouchScriptHooks {
public:
    bool has_as3_object(DisplayObject object) override {
        return static_cast<bool>(events::display_script_object(object));
    }
    // Sends one touch event to `target`, and does nothing if the target has no script object or
    // there is no AVM2. The dispatch result is dropped, so the caller doesn't learn whether anyone
    // listened.
    void dispatch(UpdateContext& context, std::string_view type, DisplayObject target,
                  const touch::TouchPoint& point, DisplayObject related, bool bubbles) override {
        Object object = events::display_script_object(target);
        if (!object || context.avm2 == nullptr) return;
        Activation activation = stage_activation(context);
        input_events::TouchFields fields;
        fields.type = type;
        fields.bubbles = bubbles;
        fields.touch_point_id = point.id;
        fields.primary = point.primary;
        // The point's coordinates are taken as twips and converted to the target's own space. The
        // same touch therefore gives different local values for different targets.
        fields.local =
            input_events::local_point(target, TwipsPoint{swf::Twips(point.x), swf::Twips(point.y)});
        fields.related = related;
        fields.modifiers = input_events::held_modifiers(activation);
        // Whatever the host reported, a touch has no size and full pressure.
        fields.size_x = 0;
        fields.size_y = 0;
        fields.pressure = 1;
        Object event = input_events::touch_event(activation, fields);
        Avm2::dispatch_event(context, event, object);
    }
    // Looks only at the object's own listener list, not at those of its parents, and returns true
    // at the first name that has a listener.
    bool has_event_listener(UpdateContext& context, DisplayObject object,
                            std::span<const common::AvmString> names) override {
        Object dispatcher = events::display_script_object(object);
        if (!dispatcher) return false;
        const Value& held = dispatcher.get_slot(dispatcher_layout::dispatch_list.index());
        // The slot may hold no list at all; that counts as having no listeners and is not an
        // error.
        if (!held.is_object()) return false;
        auto* list = held.as_object().as<DispatchObjectData>();
        if (list == nullptr) return false;
        for (const common::AvmString& name : names)
            if (list->list()->has_event_listener(context.gc(), name)) return true;
        return false;
    }
};

namespace device_layout = layout::flash::ui::game_input_device;
namespace control_layout = layout::flash::ui::game_input_control;

// The slot numbers come from the generated layout, so a refused write means layout and value do
// not fit each other. That is treated as fatal because there is no script error to report.
void put(Activation& activation, Object object, uint32_t index, const Value& value) {
    if (auto r = object.set_slot(index, value, activation); !r) fatal("A game-input slot that cannot be set");
}

// Creates and updates the script objects that stand for game-input devices. sample_game_input
// later reads the objects built here, so both must agree on the slots and on the order of the
// controls.
class GameInputAnswers final : public game_input::GameInputHooks {
public:
    gc::Gc<gc::Object> make_device(UpdateContext& context, const GameInputDeviceInfo& info) override {
        if (context.avm2 == nullptr) return nullptr;
        Activation activation = stage_activation(context);
        const SystemClasses& classes = activation.avm2().classes();
        // Both classes are needed: without either one no device is made, and the caller gets null.
        if (!classes.game_input_device || !classes.game_input_control) return nullptr;
        gc::Mutation& mc = activation.gc();
        // The device is created before its controls because each control stores a reference back
        // to it.
        Object device = ScriptObject::new_object(mc, classes.game_input_device);
        ArrayStorage controls;
        for (const GameInputControlInfo& c : info.controls) {
            Object control = ScriptObject::new_object(mc, classes.game_input_control);
            put(activation, control, control_layout::_device.index(), Value::object(device));
            put(activation, control, control_layout::_id.index(),
                Value::string(common::AvmString::new_utf8(mc, c.id)));
            put(activation, control, control_layout::_min_value.index(), Value::number(c.minimum));
            put(activation, control, control_layout::_max_value.index(), Value::number(c.maximum));
            put(activation, control, control_layout::_value.index(), Value::number(c.value));
            // If the array refuses another element the loop stops, and the device keeps the
            // controls gathered so far.
            if (!controls.push(Value::object(control))) break;
        }
        put(activation, device, device_layout::_id.index(),
            Value::string(common::AvmString::new_utf8(mc, info.id)));
        put(activation, device, device_layout::_name.index(),
            Value::string(common::AvmString::new_utf8(mc, info.name)));
        // The array keeps the order of info.controls. sample_game_input pairs the device's values
        // with these controls by index, so reordering them would send values to the wrong control.
        put(activation, device, device_layout::_controls.index(),
            Value::object(array_from_storage(activation, std::move(controls))));
        // A new device starts out disabled and not removed.
        put(activation, device, device_layout::_enabled.index(), Value::boolean(false));
        put(activation, device, device_layout::_removed.index(), Value::boolean(false));
        return device.gc_object();
    }
    // Only changes the two flags: the device becomes removed and, with that, disabled. It sends no
    // event; dispatch_device_event does that separately.
    void mark_removed(UpdateContext& context, gc::Gc<gc::Object> device) override {
        Object object = Object::from_gc_object(device);
        if (context.avm2 == nullptr || !object) return;
        Activation activation = stage_activation(context);
        put(activation, object, device_layout::_removed.index(), Value::boolean(true));
        put(activation, object, device_layout::_enabled.index(), Value::boolean(false));
    }
    // The event goes to `input`, and `device` is carried inside it. Only a null `input` stops the
    // dispatch.
    void dispatch_device_event(UpdateContext& context, gc::Gc<gc::Object> input, std::string_view type,
                               gc::Gc<gc::Object> device) override {
        Object target = Object::from_gc_object(input);
        if (context.avm2 == nullptr || !target) return;
        Activation activation = stage_activation(context);
        Object event = input_events::game_input_event(activation, type, Object::from_gc_object(device));
        Avm2::dispatch_event(context, event, target);
    }
};

}  // namespace

game_input::GameInputHooks& game_input_hooks() {
    // Created on the first call and kept until the program ends, so the reference can be stored by
    // the caller.
    static GameInputAnswers hooks;
    return hooks;
}

// Brings the control objects up to date with the sampled values and sends "change" for each one
// that differs. It works in two passes: first it collects pairs of control and new value, then it
// writes and dispatches.
void sample_game_input(UpdateContext& context) {
    if (context.avm2 == nullptr || context.game_input == nullptr) return;
    gc::Mutation& mc = context.gc();
    // The changes first: listeners may connect or drop devices meanwhile.
    std::vector<std::pair<Object, double>> changed;
    for (const game_input::Device& d : context.game_input->devices) {
        // The device list holds handles, which are turned back into objects here. A device without
        // an object is skipped.
        Object device = Object::from_gc_object(mc.fetch(d.object));
        if (!device) continue;
        const Value& list = device.get_slot(device_layout::_controls.index());
        // Script objects are reached through plain slots, so the type is checked again. A slot
        // that holds no array skips the whole device.
        auto* controls = list.is_object() ? list.as_object().as<ArrayObjectData>() : nullptr;
        if (controls == nullptr) continue;
        auto storage = controls->storage();
        for (size_t i = 0; i < d.values.size(); ++i) {
            // Value i belongs to control i. If there are more values than controls, the extra ones
            // find nothing here and are skipped.
            std::optional<Value> c = storage->get(i);
            if (!c || !c->is_object()) continue;
            Object control = c->as_object();
            const Value& now = control.get_slot(control_layout::_value.index());
            // The comparison is exact, with no tolerance: 0.5 after 0.5 sends nothing, while
            // 0.5001 after 0.5 counts as a change. A slot that does not hold a number always
            // counts as changed.
            if (now.is_number() && now.as_f64() == d.values[i]) continue;
            changed.emplace_back(control, d.values[i]);
        }
    }
    // With nothing changed no activation is opened, which keeps the common idle case cheap.
    if (changed.empty()) return;
    Activation activation = stage_activation(context);
    for (const auto& [control, value] : changed) {
        // Each value is stored just before its own event, so the listener reads the new one. If
        // two controls changed together, the first one's listener still sees the old value of the
        // second.
        put(activation, control, control_layout::_value.index(), Value::number(value));
        Avm2::dispatch_event(context, EventObject::bare_event(activation, "change", false), control);
    }
}

// Turns one clip event into one or more mouse events. Returns true if any dispatch reported true,
// and false when the target has no script object or the kind has no mouse event.
bool dispatch_clip_event(UpdateContext& context, DisplayObject target,
                         const display_object::ClipEvent& event) {
    if (!target || context.avm2 == nullptr || !events::display_script_object(target)) return false;
    Activation activation = stage_activation(context);
    if (event.kind == K::RollOver || event.kind == K::RollOut) {
        const bool over = event.kind == K::RollOver;
        // The bubbling "mouseOver" or "mouseOut" goes to the target alone and comes first. The
        // roll events after it do not bubble, so each object on the path is sent its own.
        bool heard = send(context, activation, target, over ? "mouseOver" : "mouseOut", event.related, 0,
                          true, vindle::MouseButton::Left);
        // The path is worked out after that first dispatch, so it follows the display tree as the
        // listeners left it.
        std::vector<DisplayObject> path = roll_path(target, event.related);
        if (over) {
            // Entering runs from the outermost object to the target, leaving from the target
            // outwards. For B inside A that is "rollOver" at A then B, and "rollOut" at B then A.
            // `|=` does not short-circuit, so each object gets its event even after one has
            // returned true.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                heard |= send(context, activation, *it, "rollOver", event.related, 0, false,
                              vindle::MouseButton::Left);
        } else {
            for (const DisplayObject& o : path)
                heard |= send(context, activation, o, "rollOut", event.related, 0, false,
                              vindle::MouseButton::Left);
        }
        return heard;
    }
    // For Release, event.index picks the type: indexes 0 and 2 send "click", 1 and 3 send
    // "doubleClick" if the object has double clicks enabled. "doubleClick" replaces "click"; the
    // two are not both sent.
    std::string_view type = mouse_type(event.kind);
    if (type.empty()) return false;
    // The second click of a run is a double click where the object asks for one.
    if (event.kind == K::Release && event.index % 2 == 1)
        if (const InteractiveObjectBase* base = target->interactive_base();
            base != nullptr && base->double_click_enabled)
            type = "doubleClick";
    // Only the wheel carries an amount; the other kinds send 0.
    const int32_t delta = event.kind == K::MouseWheel ? wheel_delta(event.wheel) : 0;
    return send(context, activation, target, type, DisplayObject{}, delta, true, button_of(event.kind));
}

// Sends one keyboard event to `target`, which must have a script object. `type` is passed through
// unchanged, so the caller decides between key down and key up.
void dispatch_keyboard(UpdateContext& context, DisplayObject target, std::string_view type,
                       uint32_t char_code, KeyCode key_code, KeyLocation location, bool ctrl, bool alt,
                       bool shift) {
    Object object = events::display_script_object(target);
    if (!object || context.avm2 == nullptr) return;
    Activation activation = stage_activation(context);
    input_events::KeyboardFields fields;
    fields.type = type;
    fields.char_code = char_code;
    fields.key_code = key_code.value;
    fields.location = location;
    // The modifiers come from the caller's arguments, not from held_modifiers as they do for
    // touch. `ctrl` fills both the first and the fourth field, and the last is always false.
    fields.modifiers = input_events::Modifiers{ctrl, alt, shift, ctrl, false};
    Object event = input_events::keyboard_event(activation, fields);
    Avm2::dispatch_event(context, event, object);
}

// Tells the stage object about a change of full-screen state. Nothing is sent before
// ensure_stage_object has attached that object.
void dispatch_fullscreen(UpdateContext& context, bool full_screen) {
    if (!context.stage || context.avm2 == nullptr) return;
    Object object = Object::from_gc_object(context.stage->avm2_object());
    if (!object) return;
    Activation activation = stage_activation(context);
    const bool interactive = context.stage->display_state() == StageDisplayState::FullScreenInteractive;
    // The interactive flag is true only when entering full screen while the display state is the
    // interactive one. On leaving it is false, whatever state the stage still reports.
    Object event =
        input_events::full_screen_event(activation, "fullScreen", full_screen, full_screen && interactive);
    Avm2::dispatch_event(context, event, object);
}

// For stage notices that need no data beyond their type, such as "resize". Like the full-screen
// notice, it is dropped while the stage has no script object.
void dispatch_stage_event(UpdateContext& context, std::string_view type) {
    if (!context.stage || context.avm2 == nullptr) return;
    Object object = Object::from_gc_object(context.stage->avm2_object());
    if (!object) return;
    Activation activation = stage_activation(context);
    Avm2::dispatch_event(context, EventObject::bare_event(activation, type, false), object);
}

// Creates the stage's script object once. A stage that already has one is left alone, so calling
// this again does no harm.
void ensure_stage_object(UpdateContext& context, display_object::Stage& stage) {
    if (stage.avm2_object() || context.avm2 == nullptr) return;
    Activation activation = stage_activation(context);
    ClassObject cls = activation.avm2().classes().stage;
    // Without the class nothing is attached, so a later call can still create the object.
    if (!cls) return;
    Object made = StageObject::for_display_object(context.gc(), gc::Gc<gc::Object>(stage.handle().gc()), cls);
    // The object is attached before its constructor runs. Script started by the constructor can
    // then find the stage object, and a nested call to this function returns at once instead of
    // making a second one.
    stage.set_avm2_object(context.gc(), made.gc_object());
    globals::flash::display::stage3d::make_stage_layers(activation, stage);
    // A constructor error is reported but not undone: the stage keeps the object and its layers.
    if (auto r = cls.call_init(activation, Value::object(made), {}); !r)
        Avm2::uncaught_error(activation, std::move(r).error(),
                             "Error running AVM2 construction for the stage");
}

namespace {

// Looks the name up in the public namespace for the root movie's API version. Reading a property
// can run a script getter, so the result may be an error the caller must handle.
Result<Value> read_public(Activation& activation, Object object, std::string_view name) {
    Avm2& avm2 = activation.avm2();
    Multiname property = Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                              common::AvmString::new_utf8(activation.gc(), name));
    return get_property(activation, Value::object(object), property);
}

Object context_menu_event(Activation& activation, std::string_view type, DisplayObject mouse_target,
                          DisplayObject owner) {
    return input_events::context_menu_event(
        activation, input_events::ContextMenuFields{type, false, false, mouse_target, owner});
}

}  // namespace

// Finds the AS3 menu that applies to `target` and lets it add its items to `state`. When no menu
// is found, `state` and `builtins` stay untouched.
void add_context_menu_items(UpdateContext& context, DisplayObject target, ContextMenuState& state,
                            ContextMenuBuiltInItems& builtins) {
    if (context.avm2 == nullptr || !target) return;
    Activation activation = stage_activation(context);
    // The menu: the target's own, else the nearest parent's.
    Object menu;
    DisplayObject owner;
    // The walk ends as soon as a menu is found, so the nearest one wins. If C has no menu and its
    // parent B has one, the menu is B's, `owner` is B and `target` remains C.
    for (DisplayObject o = target; o && !menu; o = o->parent()) {
        Object object = events::display_script_object(o);
        // The stage's own contextMenu is never read, and parents without a script object are
        // passed over.
        if (!object || is_stage(o)) continue;
        auto value = read_public(activation, object, "contextMenu");
        // An error while reading ends the whole search. It is reported, and no parent further up
        // is tried.
        if (!value) {
            Avm2::uncaught_error(activation, std::move(value).error(), "Error reading the context menu");
            return;
        }
        // A value that is not an object counts as no menu, and the walk goes on to the parent.
        if (value->is_object()) {
            menu = value->as_object();
            owner = o;
        }
    }
    if (!menu) return;
    context_menu_items::add_items(activation, menu, target, owner, state, builtins);
}

// Runs the choice of one menu item. `target` is the object the menu was opened on and `owner` the
// one that held the menu, as in add_context_menu_items.
void run_context_menu_item(UpdateContext& context, DisplayObject target, gc::Gc<gc::Object> item,
                           gc::Gc<gc::Object> owner) {
    Object it = Object::from_gc_object(item);
    if (context.avm2 == nullptr || !it) return;
    Activation activation = stage_activation(context);
    // `owner` arrives as a plain object pointer and the cast does not check its type, so it must
    // be a display object. Null is allowed and gives an empty owner.
    DisplayObject owner_object =
        owner ? DisplayObject(gc::static_gc_cast<TDisplayObject>(owner)) : DisplayObject();
    context_menu_items::select_item(activation, it, target, owner_object);
}

touch::TouchScriptHooks& touch_hooks() {
    static TouchHooks hooks;
    return hooks;
}

}  // namespace vindle::avm2::input_delivery
