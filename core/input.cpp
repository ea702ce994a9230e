// The host's input reaching the movie: the keyboard and button memory, and the
// dispatch of keys, text, pointer and wheel events to clips, buttons, the
// `Key` and `Mouse` listeners and the objects under the pointer.

#include "core/input.hpp"

#include "base/log.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/picking/button_pointer.hpp"
#include "core/player.hpp"
#include "core/script/avm1_clip_hooks.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle {

// ---- InputManager

InputManager::InputManager(Clock clock) : clock_(std::move(clock)) {
    // process calls the clock without a check on each MouseDown, so an empty one has to be
    // replaced here.
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

// The erase reports whether the code was in the set, so one line flips the state either way. A
// first press inserts the code, repeats while it is held are ignored because it is in keys_down_,
// the release changes nothing here, and the next press erases it again.
void InputManager::toggle_key(KeyCode code) {
    if (code.value == 0 || keys_down_.contains(code.value)) return;
    if (!keys_toggled_.erase(code.value)) keys_toggled_.insert(code.value);
}

// Buttons share keys_down_ with the keyboard under their own key codes, so is_key_down answers for
// a mouse button as well. handle_input_event calls this before and after process to learn which
// buttons the event changed.
MouseButtons InputManager::get_mouse_down_buttons() const {
    MouseButtons b;
    b.set(MouseButton::Left, keys_down_.contains(KeyCode::MOUSE_LEFT.value));
    b.set(MouseButton::Right, keys_down_.contains(KeyCode::MOUSE_RIGHT.value));
    b.set(MouseButton::Middle, keys_down_.contains(KeyCode::MOUSE_MIDDLE.value));
    return b;
}

// Each release is a copy of the stored press with only its kind changed, so its code and location
// still match the entry in pressed_keys_ and process will accept it. Nothing is cleared here: the
// keys stay held until the caller sends these events through process. Mouse buttons are not
// included, since only KeyDown events enter pressed_keys_.
std::vector<PlayerEvent> InputManager::held_key_releases() const {
    std::vector<PlayerEvent> out;
    for (const auto& [position, down] : pressed_keys_) {
        PlayerEvent up = down;
        up.kind = PlayerEvent::Kind::KeyUp;
        out.push_back(up);
    }
    return out;
}

// The key memory is brought up to date before the event is dispatched, so a script that asks for
// key state from its handler sees the state after this event. Callers must dispatch the returned
// event and not their own, because a MouseDown gains its click index here and a controller button
// comes back as a key event.
std::optional<PlayerEvent> InputManager::process(const PlayerEvent& event) {
    using K = PlayerEvent::Kind;
    auto character = [](const PlayerEvent& e) -> std::optional<char32_t> {
        if (e.character == 0) return std::nullopt;
        return e.character;
    };
    switch (event.kind) {
        case K::KeyDown: {
            // An auto-repeated press overwrites the entry of the same code and location, so a key
            // held for a long time still has one entry and gets one release when focus is lost.
            pressed_keys_[position_of(event)] = event;
            last_char_ = character(event);
            // Toggled before it is down: only the first press of a held key counts.
            toggle_key(event.key_code);
            last_key_ = event.key_code;
            // Code 0 stands for no known key: it is remembered as the last key, but never enters
            // keys_down_, where unrelated keys would share one entry.
            if (event.key_code.value != 0) keys_down_.insert(event.key_code.value);
            return event;
        }
        case K::KeyUp: {
            // A key released that was never pressed (held while the window took
            // focus) is dropped.
            if (pressed_keys_.erase(position_of(event)) == 0) return std::nullopt;
            last_char_ = character(event);
            last_key_ = event.key_code;
            if (event.key_code.value != 0) keys_down_.erase(event.key_code.value);
            return event;
        }
        case K::MouseMove: return event;
        case K::MouseUp: {
            auto code = key_code_of(event.button);
            // A release of a button without a key code still replaces the last key, with UNKNOWN.
            // Unlike a key release, a button release is passed on even when no press was recorded.
            last_key_ = code.value_or(KeyCode::UNKNOWN);
            if (code) keys_down_.erase(code->value);
            return event;
        }
        case K::MouseDown: {
            PlayerEvent out = event;
            const auto now = clock_();
            uint32_t index = 0;
            // An index supplied by the host wins over the count made here. Otherwise a press is
            // compared with the press just before it, not with the first of the run: presses at 0,
            // 300 and 600 ms on one spot get the indexes 0, 1 and 2, although the third comes more
            // than 500 ms after the first.
            if (event.click_index) {
                index = *event.click_index;
            } else if (last_click_) {
                // The difference is taken in whichever direction is positive, since the system
                // clock can be set back between two presses and a negative gap would pass the
                // limit below.
                const auto apart =
                    now > last_click_->time ? now - last_click_->time : last_click_->time - now;
                // The squared distance must stay under 4, that is, less than 2 units in a straight
                // line. A shift of (1, 1) gives 2 and continues the run; a shift of (2, 0) gives
                // exactly 4 and starts again at index 0.
                const double dx = event.x - last_click_->x;
                const double dy = event.y - last_click_->y;
                if (apart < std::chrono::milliseconds(500) && dx * dx + dy * dy < 4.0)
                    index = last_click_->index + 1;
            }
            // Stored for host-counted presses too, so a later press without an index continues
            // from the host's number.
            last_click_ = Click{event.x, event.y, index, now};
            out.click_index = index;
            if (auto code = key_code_of(event.button)) {
                // The toggle has to come before the insert below, because toggle_key ignores a
                // code that is already down.
                toggle_key(*code);
                last_key_ = *code;
                keys_down_.insert(code->value);
            } else {
                last_key_ = KeyCode::UNKNOWN;
            }
            return out;
        }
        case K::MouseLeave:
        case K::MouseWheel:
        case K::TextInput:
        case K::TextControl:
        case K::Ime: return event;
        case K::GamepadButtonDown:
        case K::GamepadButtonUp: {
            // A mapped controller button becomes an ordinary key event, so everything after this
            // point, including the user-gesture check in handle_input_event, treats it as a key.
            // An unmapped button leaves the whole key memory as it was and is dropped.
            auto it = gamepad_mapping_.find(event.gamepad_button);
            if (it == gamepad_mapping_.end()) return std::nullopt;
            const KeyCode code = it->second;
            // A controller button types nothing, so the character of an earlier key must not
            // linger beside the new last key.
            last_char_.reset();
            const bool down = event.kind == K::GamepadButtonDown;
            if (down) toggle_key(code);
            last_key_ = code;
            if (code.value != 0) {
                if (down)
                    keys_down_.insert(code.value);
                else
                    keys_down_.erase(code.value);
            }
            return down ? PlayerEvent::key_down(code) : PlayerEvent::key_up(code);
        }
        // These kinds carry no key or pointer state to remember. handle_event deals with them
        // itself and does not send them here.
        case K::FocusGained:
        case K::FocusLost:
        case K::Touch:
        case K::GameInputDeviceAdded:
        case K::GameInputDeviceRemoved:
        case K::GameInputControlChanged: break;
    }
    return std::nullopt;
}

// ---- Player

namespace {

using display_object::ClipEvent;
using display_object::ClipEventKind;

// The button key code of a key press or a typed character.
std::optional<ButtonKeyCode> button_key_code_of(const PlayerEvent& e) {
    // Printable characters count only as TextInput and the editing and navigation keys only as
    // KeyDown, so one keystroke that arrives as both events gives one button key. Typing "a" gives
    // nothing for its KeyDown, whose code 65 is not listed below, and 0x61 for its text event.
    if (e.kind == PlayerEvent::Kind::TextInput) {
        if (e.character >= 0x20 && e.character <= 0x7E)
            return ButtonKeyCode::from_u8(static_cast<uint8_t>(e.character));
        return std::nullopt;
    }
    if (e.kind != PlayerEvent::Kind::KeyDown) return std::nullopt;
    switch (e.key_code.value) {
        case 8: return ButtonKeyCode::BACKSPACE;
        case 9: return ButtonKeyCode::TAB;
        case 13: return ButtonKeyCode::ENTER;
        case 27: return ButtonKeyCode::ESCAPE;
        case 33: return ButtonKeyCode::PAGE_UP;
        case 34: return ButtonKeyCode::PAGE_DOWN;
        case 35: return ButtonKeyCode::END;
        case 36: return ButtonKeyCode::HOME;
        case 37: return ButtonKeyCode::LEFT;
        case 38: return ButtonKeyCode::UP;
        case 39: return ButtonKeyCode::RIGHT;
        case 40: return ButtonKeyCode::DOWN;
        case 45: return ButtonKeyCode::INSERT;
        case 46: return ButtonKeyCode::DELETE;
        default: return std::nullopt;
    }
}

// The clip event every clip hears and the listener broadcast of an event.
struct ClipAndBroadcast {
    std::optional<ClipEventKind> clip_event;
    std::string_view broadcaster;  // empty: none
    std::string_view method;
};

// Left button events reach both the clips and the "Mouse" listeners, right and middle ones the
// clips alone, and an unknown button neither. The wheel has no clip event here because
// handle_input_event sends it to the object under the pointer later. Kinds that fall to the
// default give an empty result, which the caller reads as nothing to send.
ClipAndBroadcast clip_and_broadcast_of(const PlayerEvent& e) {
    using K = PlayerEvent::Kind;
    auto by_button = [&](ClipEventKind left, ClipEventKind right, ClipEventKind middle,
                         std::string_view method) -> ClipAndBroadcast {
        switch (e.button) {
            case MouseButton::Left: return {left, "Mouse", method};
            case MouseButton::Right: return {right, {}, {}};
            case MouseButton::Middle: return {middle, {}, {}};
            case MouseButton::Unknown: break;
        }
        return {};
    };
    switch (e.kind) {
        case K::KeyDown: return {ClipEventKind::KeyDown, "Key", "onKeyDown"};
        case K::KeyUp: return {ClipEventKind::KeyUp, "Key", "onKeyUp"};
        case K::MouseMove: return {ClipEventKind::MouseMove, "Mouse", "onMouseMove"};
        case K::MouseUp:
            return by_button(ClipEventKind::MouseUp, ClipEventKind::RightMouseUp,
                             ClipEventKind::MiddleMouseUp, "onMouseUp");
        case K::MouseDown:
            return by_button(ClipEventKind::MouseDown, ClipEventKind::RightMouseDown,
                             ClipEventKind::MiddleMouseDown, "onMouseDown");
        case K::MouseWheel: return {std::nullopt, "Mouse", "onMouseWheel"};
        default: return {};
    }
}

// Whether some AVM1 clip could hear a mouse move: a level that is not an AS3 movie.
bool has_avm1_level(UpdateContext& context) {
    if (!context.stage) return false;
    auto list = context.stage->raw_container()->render_list();
    for (const DisplayObject& level : *list) {
        if (auto clip = level.as<display_object::MovieClip>(); clip && !clip->is_avm2()) return true;
        if (level.as<display_object::Avm1Button>()) return true;
    }
    return false;
}

// Without a stage nothing can hear the input, so the answer is no; a stage that has no interactive
// part counts as enabled.
bool stage_mouse_enabled(UpdateContext& context) {
    if (!context.stage) return false;
    auto* base = context.stage->interactive_base();
    return base == nullptr || base->mouse_enabled;
}

}  // namespace

bool Player::handle_event(const PlayerEvent& event) {
    // A renderer that budgets its cores leaves one to the input meanwhile.
    struct InputMark {
        render::RenderBackend& renderer;
        bool before;
        explicit InputMark(render::RenderBackend& r) : renderer(r), before(r.set_input_in_progress(true)) {}
        ~InputMark() { renderer.set_input_in_progress(before); }
    } mark(*renderer_);
    using K = PlayerEvent::Kind;
    switch (event.kind) {
        case K::GameInputDeviceAdded:
        case K::GameInputDeviceRemoved: {
            // Scripts may react to a device coming or going, so their queued actions run at once.
            // The drag is updated after them, as they may have moved the dragged object.
            update([&](UpdateContext& context) {
                if (event.kind == K::GameInputDeviceRemoved)
                    game_input::device_removed(context, game_input_, event.device_index);
                else if (event.device)
                    game_input::device_added(context, game_input_, *event.device);
                run_actions(context);
                update_drag(context);
            });
            return true;
        }
        case K::GameInputControlChanged:
            game_input::control_changed(game_input_, event.device_index, event.control_index,
                                        event.control_value);
            return true;
        case K::FocusGained: return true;
        case K::Touch: return handle_touch_event(event);
        case K::MouseDown:
        case K::MouseWheel:
            // The host's own press or wheel stops a coasting fling.
            stop_fling();
            return handle_input_event(event);
        case K::FocusLost: {
            // Keys held while the window loses focus are let go now: their real
            // release goes to another window.
            const std::vector<PlayerEvent> releases = input_.held_key_releases();
            if (!releases.empty())
                logger("vindle_core::player")->info("focus lost: releasing {} held keys", releases.size());
            for (const PlayerEvent& up : releases) handle_input_event(up);
            update([&](UpdateContext& context) {
                focus_tracker_.set_internal(context, DisplayObject{}, false);
            });
            return true;
        }
        default: return handle_input_event(event);
    }
}

// Works in two passes. The first sends the event to the AS3 keyboard target, the clips, the
// listeners, the button keys and the focused text field, then runs the queued actions. The second,
// for pointer and wheel events, updates the pointer state and dispatches to the object under it.
// The result is true when some handler in either pass took the event.
bool Player::handle_input_event(const PlayerEvent& host_event) {
    using K = PlayerEvent::Kind;
    const MouseButtons before = input_.get_mouse_down_buttons();
    const std::optional<PlayerEvent> processed = input_.process(host_event);
    if (!processed) return false;
    const PlayerEvent& event = *processed;
    const MouseButtons after = input_.get_mouse_down_buttons();
    // Holds the buttons this event itself pressed or released. A left press with nothing held
    // gives {} before and {Left} after, so changed is {Left}; a move gives an empty set even while
    // a button is held. The difference can only be taken here, since process has already
    // overwritten the earlier state.
    const MouseButtons changed = before ^ after;
    bool handled = false;
    // Stays 0 when there is no root clip, so the focus rectangle rules at the end then follow the
    // older movies.
    uint8_t root_version = 0;

    // Scripts may go full screen or write the clipboard only while a press, a
    // release or a key is handled.
    const bool user_gesture = event.kind == K::MouseDown || event.kind == K::MouseUp ||
                              event.kind == K::KeyDown || event.kind == K::KeyUp;
    mutate_with_update_context([&](UpdateContext& context) {
        context.user_input_active = user_gesture;
        gc::Mutation& mc = context.gc();
        const std::optional<ButtonKeyCode> button_key = button_key_code_of(event);
        focus_tracker_.set_shift_down(input_.is_key_down(KeyCode::SHIFT));
        // The AS3 keyboard event, at the focus or the stage.
        if ((event.kind == K::KeyDown || event.kind == K::KeyUp) &&
            focus_tracker_.script_hooks() != nullptr) {
            FocusScriptHooks& hooks = *focus_tracker_.script_hooks();
            // With no focused object the stage becomes the target, but it is accepted below only
            // if the root clip is an AS3 object.
            DisplayObject target = focus_tracker_.get(mc);
            if (!target && context.stage) target = context.stage->handle();
            // The stage hears keys in AS3 movies only (an AVM1 movie's stage has
            // no AS3 side).
            DisplayObject root = context.stage ? context.stage->root_clip() : DisplayObject();
            const bool as3_target =
                target && (target->is_avm2_object() ||
                           (target.kind() == DisplayObjectKind::Stage && root && root->is_avm2_object()));
            if (as3_target && hooks.has_as3_object(target))
                hooks.dispatch_keyboard(context, target, event.kind == K::KeyDown ? "keyDown" : "keyUp",
                                        static_cast<uint32_t>(event.character), event.key_code,
                                        event.location, input_.is_key_down(KeyCode::CONTROL),
                                        input_.is_key_down(KeyCode::ALT), input_.is_key_down(KeyCode::SHIFT));
        }
        // A mouse move is frequent and the walk visits the clips, so it is skipped when no level
        // could listen. The exception is an object in pressed[0] that is a text field: it still
        // gets its moves in a movie made only of AS3 levels.
        const ClipAndBroadcast cb = clip_and_broadcast_of(event);
        // Every clip hears the event; a mouse move only where an AVM1 clip may listen.
        if (cb.clip_event && stage_mouse_enabled(context) &&
            (*cb.clip_event != ClipEventKind::MouseMove || has_avm1_level(context) ||
             mouse_data_.pressed[0].upgrade(mc).as<display_object::EditText>())) {
            if (display_object::propagate_clip_event(context, ClipEvent{*cb.clip_event})) handled = true;
        }
        // The listeners run with the queued actions, on the level-0 clip.
        if (!cb.broadcaster.empty() && context.stage && context.action_queue != nullptr) {
            // Only queued here: the listeners are called by run_actions at the end of this pass,
            // after the clips, buttons and text field have had the event. They have no influence
            // on handled.
            if (DisplayObject level0 = context.stage->root_clip()) {
                ActionTypes<PlayerActionTypes>::NotifyListeners notify{
                    common::AvmString::new_utf8(mc, cb.broadcaster),
                    common::AvmString::new_utf8(mc, cb.method),
                    {}};
                if (event.kind == K::MouseWheel) {
                    const double lines = event.wheel.in_lines();
                    notify.number = lines == 0.0 ? 0.0 : lines;  // no negative zero
                }
                context.action_queue->queue_action(mc, level0, std::move(notify), false);
            }
        }
        // A key a button's key condition (or a clip's key-press handler) catches
        // goes no further.
        bool key_caught = false;
        // KeyPress is a second event beside the KeyDown sent above, and only this one can stop the
        // key. When it is caught, no text is typed and the focus does not move, so a handler that
        // catches Tab keeps the focus where it is.
        if (button_key && stage_mouse_enabled(context)) {
            ClipEvent press{ClipEventKind::KeyPress};
            press.key_code = button_key->value;
            if (display_object::propagate_clip_event(context, press)) key_caught = handled = true;
        }
        // Typed text, editing commands and compositions go to the focused text field.
        if (!key_caught &&
            (event.kind == K::TextInput || event.kind == K::TextControl || event.kind == K::Ime)) {
            if (auto field = focus_tracker_.get(mc).as<display_object::EditText>()) {
                if (event.kind == K::TextInput) {
                    // A character is one code point, while the field takes a string, so it is
                    // wrapped in a string of its own first.
                    wstr::WString typed;
                    typed.push_char(event.character);
                    field->text_input(context, typed.as_wstr());
                } else if (event.kind == K::TextControl) {
                    field->text_control_input(context, event.text_control);
                } else {
                    ime_input(context, *field, event);
                }
                context.set_needs_render();
            }
        }
        // Comes before the queued actions run, so the scripts started by this key already find the
        // new focus.
        if (!key_caught) move_focus_by_key(context, event);
        // Read before the actions run, because they may replace the root clip, and the focus
        // rectangle rules below belong to the movie that received the event.
        if (context.stage)
            if (DisplayObject root = context.stage->root_clip()) root_version = root->base().swf_version();
        run_actions(context);
    });

    switch (event.kind) {
        case K::MouseMove:
        case K::MouseUp:
        case K::MouseDown:
        case K::MouseLeave: {
            bool redraw = false;
            mouse_in_stage = event.kind != K::MouseLeave;
            pointer_seen_ = true;
            update([&](UpdateContext& context) {
                context.user_input_active = user_gesture;
                // Leaving the stage has no new position to compare, so it counts as movement and
                // the last known position is kept.
                bool moved = true;
                if (event.kind != K::MouseLeave) {
                    // The host's pixels become twips, 20 to a pixel, and are then taken back
                    // through the view matrix into stage coordinates. With a view scaled by 2, an
                    // x of 10 pixels becomes 200 twips and then 100 on the stage.
                    render::TwipsPoint at{swf::Twips(pixels_to_twips_saturating(event.x)),
                                          swf::Twips(pixels_to_twips_saturating(event.y))};
                    if (context.stage) at = context.stage->inverse_view_matrix() * at;
                    previous_mouse_position_ = mouse_position_;
                    mouse_position_ = MousePosition{at.x, at.y};
                    // A press or release at the place of the last event is not a movement. The old
                    // position must be saved before the new one is stored, or the two would always
                    // be equal.
                    moved = !(mouse_position_ == previous_mouse_position_);
                    // The drag goes first, so that the search for the object under the pointer
                    // sees the dragged clip at its new place.
                    update_drag(context);
                }
                redraw = update_mouse_state(context, changed, moved, handled);
            });
            // Only ever raised here: a redraw that was already due must not be cancelled by an
            // event that needs none.
            if (redraw) needs_render_ = true;
            break;
        }
        case K::MouseWheel: {
            mutate_with_update_context([&](UpdateContext& context) {
                // The wheel goes to the object found under the pointer by the last pointer update,
                // since a wheel event does not move the pointer. If that object is gone or there
                // was none, the stage takes it. A target already removed from an AVM1 movie gets
                // nothing.
                DisplayObject target = mouse_data_.hovered.upgrade(context.gc());
                if (!target && context.stage) target = context.stage->handle();
                if (!target || target->base().has(DisplayObjectFlags::AVM1_REMOVED)) return;
                ClipEvent wheel{ClipEventKind::MouseWheel};
                wheel.wheel = event.wheel;
                if (display_object::dispatch_pointer_event(context, target, wheel)) handled = true;
                // Both dispatches run whatever the first one returns, so the AS3 side hears the
                // wheel even if the target has already handled it.
                if (auto* hooks = display_object::avm2_display_hooks();
                    hooks != nullptr && hooks->event_dispatch_to_avm2(context, target, wheel))
                    handled = true;
            });
            break;
        }
        default: break;
    }
    // Mouse input hides the focus rectangle: a left press always, older movies
    // on any move and any left or right press and release.
    const bool left_or_right = event.button == MouseButton::Left || event.button == MouseButton::Right;
    bool hide = event.kind == K::MouseDown && event.button == MouseButton::Left;
    if (root_version < 9)
        hide = hide || event.kind == K::MouseMove ||
               ((event.kind == K::MouseDown || event.kind == K::MouseUp) && left_or_right);
    if (hide) focus_tracker_.hide_highlight();
    return handled;
}

// Each call discards the previous menu, so the indexes passed to run_context_menu_callback must
// come from the latest one. The returned reference is to the player's own state and is replaced by
// the next call.
const ContextMenuState& Player::prepare_context_menu(const ContextMenuBuiltInItems& selection) {
    context_menu_.emplace();
    update([&](UpdateContext& context) {
        DisplayObject target = mouse_data_.hovered.upgrade(context.gc());
        if (!target && context.stage) target = context.stage->root_clip();
        // Kept as a weak reference, so an open menu does not keep a removed object alive; it is
        // looked up again when an item is chosen.
        if (target) context_menu_->target = DisplayObjectWeak(target);
        // The movie's own items first; its menu may narrow the built-in ones.
        ContextMenuBuiltInItems builtins = selection;
        // The hooks receive the built-in selection by reference together with the menu, which is
        // why build_builtin_items has to come after both of them.
        if (context.avm1_clip_hooks != nullptr)
            context.avm1_clip_hooks->add_context_menu_items(context, target, *context_menu_, builtins);
        if (DisplayObject root = context.stage ? context.stage->root_clip() : DisplayObject();
            root && root->is_avm2_object())
            if (auto* hooks = display_object::avm2_display_hooks())
                hooks->add_context_menu_items(context, target, *context_menu_, builtins);
        context_menu_->build_builtin_items(builtins, context);
    });
    return *context_menu_;
}

void Player::run_context_menu_callback(size_t index) {
    if (!context_menu_) return;
    if (index >= context_menu_->callbacks.size()) {
        logger("vindle_core::player")
            ->warn("context menu: item {} chosen from a menu of {} items; ignored", index,
                   context_menu_->callbacks.size());
        return;
    }
    // Copied out of the list, because the callback may run scripts, and a menu prepared meanwhile
    // would destroy the entry a reference points to.
    const ContextMenuCallback callback = context_menu_->callbacks[index];
    update([&](UpdateContext& context) {
        if (callback.kind == ContextMenuCallback::Kind::Avm1) {
            gc::Mutation& mc = context.gc();
            run_context_menu_custom_callback(context, mc.fetch(callback.item), mc.fetch(callback.function));
            return;
        }
        if (callback.kind == ContextMenuCallback::Kind::Avm2) {
            gc::Mutation& mc = context.gc();
            DisplayObject target = context_menu_ ? context_menu_->target.upgrade(mc) : DisplayObject();
            if (auto* hooks = display_object::avm2_display_hooks())
                hooks->run_context_menu_item(context, target, mc.fetch(callback.item),
                                             mc.fetch(callback.function));
            return;
        }
        run_builtin_context_menu_callback(context, callback);
    });
}

void Player::run_context_menu_custom_callback(UpdateContext& context, gc::Gc<gc::Object> item,
                                              gc::Gc<gc::Object> function) {
    if (!context_menu_ || context.avm1_clip_hooks == nullptr) return;
    DisplayObject target = context_menu_->target.upgrade(context.gc());
    // The clicked object may have disappeared while the menu was open; the choice is then dropped
    // without running the script's function.
    if (!target) return;
    context.avm1_clip_hooks->run_context_menu_item(context, target, item, function);
}

void Player::move_focus_by_key(UpdateContext& context, const PlayerEvent& event) {
    using K = PlayerEvent::Kind;
    gc::Mutation& mc = context.gc();
    FocusTracker& focus = focus_tracker_;
    // Tab, and Shift+Tab backwards.
    if (event.kind == K::KeyDown && event.key_code == KeyCode::TAB)
        focus.cycle(context, input_.is_key_down(KeyCode::SHIFT));
    // Read after the Tab step, so it is the newly focused object when Tab has just moved the
    // focus. The keys below act only while the focus rectangle is showing, so plain mouse focus
    // leaves Enter, space and the arrows alone.
    DisplayObject focused = focus.get(mc);
    if (focus.highlight() != FocusHighlight::Visible || !focused) return;
    // Enter or space presses and releases the focused object.
    if ((event.kind == K::TextInput && event.character == U' ') ||
        (event.kind == K::KeyDown && event.key_code == KeyCode::RETURN)) {
        // Both halves of the click are sent at once, on the key going down; the key's own release
        // sends nothing more.
        display_object::dispatch_pointer_event(context, focused, ClipEvent{ClipEventKind::Press});
        display_object::dispatch_pointer_event(context, focused, ClipEvent{ClipEventKind::Release});
        return;
    }
    // The arrows move to the nearest object in their direction.
    if (event.kind != K::KeyDown) return;
    using D = NavigationOrdering::Direction;
    std::optional<D> direction;
    switch (event.key_code.value) {
        case 37: direction = D::Left; break;
        case 38: direction = D::Up; break;
        case 39: direction = D::Right; break;
        case 40: direction = D::Down; break;
        default: return;
    }
    // An object that gives no key does not lie in the wanted direction. Keys are pairs compared by
    // their first part and then by the second, so (0, 500) beats (1, 20). The comparison is
    // strict, so of two equal candidates the earlier one in tab order stays chosen.
    const NavigationOrdering ordering{FocusTracker::highlight_bounds(focused), *direction};
    DisplayObject best;
    std::optional<std::pair<int, int64_t>> best_key;
    for (const DisplayObject& candidate : FocusTracker::tab_candidates(context)) {
        if (candidate == focused) continue;
        auto key = ordering.key(FocusTracker::highlight_bounds(candidate));
        if (key && (!best_key || *key < *best_key)) {
            best_key = key;
            best = candidate;
        }
    }
    if (best) focus.set_by_key(context, best, event.key_code);
}

// Handles three cases in order: a commit inserts the final text, an empty composition ends the one
// in progress, and anything else replaces the composition shown in the field. The first two scroll
// to the caret at once.
void Player::ime_input(UpdateContext& context, display_object::EditText& field, const PlayerEvent& event) {
    if (event.ime_kind == PlayerEvent::ImeKind::Commit) {
        field.text_input(context, std::string_view(event.ime_text));
        field.scroll_to_caret(field.hscroll());
        return;
    }
    if (event.ime_text.empty()) {
        field.ensure_ime_finished(context);
        field.scroll_to_caret(field.hscroll());
        return;
    }
    // The caret goes where the range ends, counted in UTF-16 units of the
    // composition; an offset inside a character counts as its end.
    std::optional<size_t> caret;
    if (event.ime_cursor) {
        // Only the end of the range is used, as a byte offset into UTF-8. In "aé", which takes 3
        // bytes, offset 1 gives caret 1 and offset 3 gives caret 2. A character outside the basic
        // plane takes 4 bytes but adds 2 to the caret. An offset beyond the text gives its full
        // length.
        const size_t bytes = event.ime_cursor->second;
        const std::string_view text(event.ime_text);
        const bool on_boundary = bytes <= text.size() &&
                                 (bytes == text.size() || (static_cast<uint8_t>(text[bytes]) & 0xC0) != 0x80);
        caret = wstr::WString::from_utf8(on_boundary ? text.substr(0, bytes) : text).len();
    }
    // Without a selection or a composition there is nowhere to compose: the
    // composition starts at the end of the text.
    if (!field.selection() && !field.ime_data()) {
        // Start and end are equal, so this is a bare caret that selects nothing, and the
        // composition replaces no existing text.
        const size_t end = field.text().len();
        field.set_selection(TextSelection{end, end, std::chrono::system_clock::now()});
    }
    field.ime_preedit(context, event.ime_text, caret);
}

// Gathers what the pointer code needs from several members; changed and moved come from the caller
// because only it knows the state before the event. The click index is that of the last press, so
// the release that follows carries the same number. The result tells whether a redraw is needed,
// while handled is passed on by reference and keeps what the earlier pass found.
bool Player::update_mouse_state(UpdateContext& context, MouseButtons changed, bool moved, bool& handled) {
    mouse_state_stale_ = false;
    MouseUpdate in;
    in.position = render::TwipsPoint{mouse_position_.x, mouse_position_.y};
    in.mouse_in_stage = mouse_in_stage;
    in.changed = changed;
    in.down = input_.get_mouse_down_buttons();
    in.moved = moved;
    in.click_index = input_.last_click_index();
    in.touch = touch_marker_;
    return display_object::update_mouse_state(context, mouse_data_, cursor_, in, handled);
}

}  // namespace vindle
