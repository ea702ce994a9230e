/*
 * Turns the pointer's position and button changes into an ordered list of clip events, then
 * delivers them. One update picks the object under the pointer, compares it with the hover and
 * presses kept weakly in `MouseData`, and queues roll, drag, press and release events. The new
 * state is stored before the first event goes out, so handlers run against finished bookkeeping.
 * The helpers for menu tracking, timeline equality and cursors serve that update, which also moves
 * keyboard focus on a left press and hands the host a cursor when it changes.
 */
#include "core/picking/mouse_state.hpp"

#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/drag.hpp"
#include "core/focus_tracker.hpp"
#include "core/picking/button_pointer.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/script/avm1_clip_hooks.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"

namespace vindle::display_object {

namespace {

using K = ClipEventKind;

// Null gives false, so `!is_avm1(o)` alone does not prove an AVM2 object: it also holds for no
// object.
bool is_avm1(DisplayObject o) { return o && !o->is_avm2_object(); }
bool mouse_state_removed(DisplayObject o) { return o && o->base().has(DisplayObjectFlags::AVM1_REMOVED); }
bool same(DisplayObject a, DisplayObject b) { return a == b; }

// Without a stage the answer is false, but a stage that has no root clip yet counts as AVM1.
bool stage_is_avm1(UpdateContext& context) {
    if (!context.stage) return false;
    DisplayObject root = context.stage->root_clip();
    return root ? is_avm1(root) : true;
}

bool is_button_like(UpdateContext& context, DisplayObject o) {
    if (!o) return false;
    if (o.as<Avm1Button>() || o.as<Avm2Button>()) return true;
    if (auto clip = o.as<MovieClip>()) return is_button_mode(*clip, context);
    return false;
}

bool is_interactive(DisplayObject o) { return o && o->interactive_base() != nullptr; }

// The look an object shows after a long press: a button's state, a button-mode
// clip's frame.
void set_look(UpdateContext& context, DisplayObject o, bool over) {
    if (auto b = o.as<Avm1Button>())
        b->set_state(context, over ? ButtonState::Over : ButtonState::Up);
    else if (auto b2 = o.as<Avm2Button>())
        b2->set_state(context, over ? ButtonState::Over : ButtonState::Up);
    else if (auto clip = o.as<MovieClip>()) {
        // A clip outside button mode keeps its frame even if it has "_over" or "_up" labels; a
        // button-mode clip that lacks the label keeps its frame too.
        if (!is_button_mode(*clip, context)) return;
        if (auto frame = frame_label_to_number(*clip, wstr::WString::from_utf8(over ? "_over" : "_up")))
            goto_frame(*clip, context, *frame, false);
    }
}

ClipEvent event_of(K kind, uint32_t index = 0) {
    ClipEvent e{kind};
    e.index = index;
    return e;
}

// A roll event with the object the pointer came from (over) or went to (out).
ClipEvent roll_event(K kind, DisplayObject related) {
    ClipEvent e{kind};
    e.related = related;
    return e;
}

}  // namespace

// The render list is walked from its end, so the level drawn last is asked first and the first
// accepted hit wins. A level that misses never blocks the ones beneath it.
DisplayObject run_mouse_pick_at(UpdateContext& context, render::TwipsPoint point, bool require_button_mode) {
    if (!context.stage) return {};
    auto list = context.stage->raw_container()->render_list();
    const bool mouse_children = context.stage->raw_container()->mouse_children;
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        const DisplayObject& level = *it;
        if (!is_interactive(level)) continue;
        if (is_avm1(level)) {
            DisplayObject found;
            if (auto clip = level.as<MovieClip>())
                found = mouse_pick_avm1(*clip, context, point, require_button_mode);
            else if (auto button = level.as<Avm1Button>())
                found = button->mouse_pick_avm1(context, point, require_button_mode);
            if (found) return found;
            continue;
        }
        Avm2MousePick pick;
        if (auto clip = level.as<MovieClip>())
            pick = mouse_pick_avm2(*clip, context, point, require_button_mode);
        else if (auto loader = level.as<LoaderDisplay>())
            pick = loader->mouse_pick_avm2(context, point, require_button_mode);
        // Anything but a hit with a target passes the search on to the next level down.
        if (pick.kind != Avm2MousePick::Kind::Hit || !pick.target) continue;
        // The stage's `mouse_children` is tested only here, after the AVM1 branch, so it discards
        // AVM2 hits and leaves AVM1 levels pickable.
        if (!mouse_children || pick.target.as<Stage>()) continue;
        if (auto clip = pick.target.as<MovieClip>(); clip && clip->is_root())
            continue;  // a loaded movie's root
        return pick.target;
    }
    return {};
}

// An AVM1 button answers for itself. For a clip the script property is read through the hooks, so
// a clip without hooks or a script object, or with the property unset, is not a menu item. The
// value is turned into a boolean by the rules of the clip's own SWF version.
bool tracks_as_menu(UpdateContext& context, DisplayObject object) {
    if (!object) return false;
    if (auto button = object.as<Avm1Button>()) return button->tracks_as_menu();
    auto clip = object.as<MovieClip>();
    if (!clip || clip->is_avm2() || context.avm1_clip_hooks == nullptr || !clip->avm1_object()) return false;
    const uint8_t version = clip->base().swf_version();
    auto v = context.avm1_clip_hooks->get_property(context, *clip, wstr::WString::from_utf8("trackAsMenu"),
                                                   "[Track As Menu]", version);
    if (!v) return false;
    return avm1_value_to_bool(*v, version, *context.avm1_clip_hooks);
}

bool check_display_object_equality(DisplayObject a, DisplayObject b) {
    // Each level compares the objects, then their parents; the walk ends at the stage.
    for (int guard = 0; guard < 4096; ++guard) {
        // Two nulls are equal, one null is not. After the first round neither side can be null,
        // because the parents are tested before the loop repeats.
        if (!a || !b) return !a && !b;
        if (a == b) return true;
        // An AVM2 object that the timeline did not place can equal only itself, which the identity
        // test above has already settled.
        for (DisplayObject o : {a, b})
            if (o->is_avm2_object() && !o->base().has(DisplayObjectFlags::PLACED_BY_TIMELINE)) return false;
        // Example: a timeline drops a clip with id 12 at depth 5 and places id 12 at depth 5
        // again. The pointers differ, but depth, id, kind and movie agree, so the parents decide.
        if (a->depth() != b->depth() || a->id() != b->id() || a.kind() != b.kind() ||
            !(a->movie() == b->movie()))
            return false;
        DisplayObject pa = a->parent();
        DisplayObject pb = b->parent();
        // Both chains must end at the same height; if one object has a parent left and the other
        // has none, they are nested differently.
        if (!pa || !pb) return !pa && !pb;
        // A shared parent settles it early, which is the usual case for a child re-created in the
        // same clip.
        if (pa == pb) return true;
        a = pa;
        b = pb;
    }
    // Reached only after 4096 matching levels; the bound keeps the walk finite, and chains that
    // deep count as different.
    return false;
}

// `container` itself is not compared. Each child is tested before its own descendants, and those
// before the next sibling. A null target matches nothing, so the result is then null.
DisplayObject find_first_character_instance(DisplayObject container, DisplayObject target) {
    if (!container) return {};
    ChildContainer* children = container->raw_container();
    if (children == nullptr) return {};
    auto list = children->render_list();
    for (const DisplayObject& child : *list) {
        if (check_display_object_equality(child, target)) return child;
        if (DisplayObject found = find_first_character_instance(child, target)) return found;
    }
    return {};
}

MouseCursor mouse_cursor_of(UpdateContext& context, DisplayObject object) {
    if (!object) return MouseCursor::Arrow;
    if (auto b = object.as<Avm1Button>()) return b->mouse_cursor(context);
    if (auto b = object.as<Avm2Button>()) return b->mouse_cursor();
    if (auto clip = object.as<MovieClip>())
        return clip->use_hand_cursor && is_button_mode(*clip, context) ? MouseCursor::Hand
                                                                       : MouseCursor::Arrow;
    if (auto field = object.as<EditText>()) {
        // A link shows the hand even in a field that is not selectable, because it is tested
        // first. Without a known mouse position the link test is skipped.
        if (context.mouse_position != nullptr &&
            field->is_link_at(TwipsPoint{context.mouse_position->x, context.mouse_position->y}))
            return MouseCursor::Hand;
        return field->has_flag(EditTextFlag::NO_SELECT) ? MouseCursor::Arrow : MouseCursor::IBeam;
    }
    return MouseCursor::Arrow;
}

bool update_mouse_state(UpdateContext& context, MouseData& data, CursorState& cursor, const MouseUpdate& in,
                        bool& handled) {
    gc::Mutation& mc = context.gc();
    DisplayObject stage = context.stage ? context.stage->handle() : DisplayObject{};
    std::vector<std::pair<DisplayObject, ClipEvent>> events;
    // Null targets are dropped here, so callers may pass an empty old or new hover, and the
    // delivery loop can dereference each target it gets.
    auto send = [&](DisplayObject target, ClipEvent e) {
        if (target) events.emplace_back(target, e);
    };
    const bool left_changed = in.changed.has(MouseButton::Left);
    const bool left_down = in.down.has(MouseButton::Left);
    MouseCursor new_cursor = cursor.shown;
    bool needs_check = cursor.needs_check;

    // 1. The pick, on every call.
    DisplayObject new_hover =
        in.mouse_in_stage ? run_mouse_pick_at(context, in.position, true) : DisplayObject{};
    // 2. The move, to the object under the pointer.
    if (in.moved) send(new_hover ? new_hover : stage, event_of(K::MouseMoveInside));

    // 3. Objects an AVM1 unload removed; a re-created one is found again.
    DisplayObject old_hover = data.hovered.upgrade(mc);
    // Kept apart from `old_hover`, which the unload handling below may clear or replace; the
    // stillness test in step 5 needs the object as it was on entry.
    const DisplayObject hover_at_start = old_hover;
    bool restored = false;
    if (is_avm1(old_hover) && mouse_state_removed(old_hover)) {
        DisplayObject gone = old_hover;
        old_hover = {};
        // If the pick is the re-created twin of the removed object, the twin takes over as the old
        // hover. Old and new are then equal, so replacing the instance sends no roll out and roll
        // over.
        if (new_hover && check_display_object_equality(new_hover, gone)) {
            old_hover = new_hover;
            restored = true;
        }
    }
    DisplayObject pressed_left = data.pressed[0].upgrade(mc);
    if (is_avm1(pressed_left) && mouse_state_removed(pressed_left)) {
        DisplayObject level0 = context.stage ? context.stage->root_clip() : DisplayObject{};
        // The held object is searched for from the root clip down, not under the pointer, since
        // the pointer may have been dragged away from it. With no interactive match the press is
        // forgotten.
        DisplayObject again = find_first_character_instance(level0, pressed_left);
        pressed_left = is_interactive(again) ? again : DisplayObject{};
    }

    // 4. Cursor bookkeeping.
    if (new_cursor == MouseCursor::Arrow) {
        needs_check = false;
    } else if (old_hover || pressed_left) {
        // Asks for another look after a left press or release. Example: a click on a hand-cursor
        // button removes it; this update sets the check, and the next one, finding neither hover
        // nor press, falls back to the arrow without waiting for a move.
        needs_check = left_changed;
    } else if (needs_check) {
        new_cursor = MouseCursor::Arrow;
        needs_check = false;
    } else {
        needs_check = false;
        if (!left_down && (in.moved || left_changed)) new_cursor = MouseCursor::Arrow;
    }

    // 5. The hover change.
    const bool still = !in.moved && in.changed.bits == 0 && hover_at_start && hover_at_start->visible();
    // With no move, no button change and a hover that is still visible, the old hover stays and
    // the fresh pick is not taken over. An empty or hidden hover does take the pick.
    DisplayObject hovered = old_hover;
    if (!still && !restored) {
        if (!same(old_hover, new_hover)) {
            if (!left_down) {
                send(old_hover, roll_event(K::RollOut, new_hover));
                send(new_hover, roll_event(K::RollOver, old_hover));
            } else {
                // A press that hit no object counts as a menu press, so dragging from empty stage
                // onto a menu item can still activate it.
                const bool menu = !pressed_left || tracks_as_menu(context, pressed_left);
                // Holds back the pressed object's DragOver until the object being left has had its
                // RollOut or DragOut.
                std::optional<std::pair<DisplayObject, ClipEvent>> held_over;
                if (pressed_left && same(pressed_left, old_hover))
                    send(old_hover, ClipEvent{K::DragOut});
                else if (pressed_left && same(pressed_left, new_hover))
                    held_over.emplace(new_hover, ClipEvent{K::DragOver});
                const bool dragging = context.drag_object != nullptr && context.drag_object->has_value();
                const bool stage_avm1 = stage_is_avm1(context);
                // While an AVM1 movie drags an object, only the pressed object hears DragOut and
                // DragOver; the other objects passed over hear nothing.
                const bool skip = dragging && stage_avm1;
                if (!skip) {
                    if (!stage_avm1) send(old_hover, roll_event(K::RollOut, new_hover));
                    // The pressed object is excluded because it has had its DragOut above; without
                    // that test it would get two.
                    if (old_hover && !same(old_hover, pressed_left) && is_avm1(old_hover) && menu &&
                        tracks_as_menu(context, old_hover))
                        send(old_hover, ClipEvent{K::DragOut});
                }
                if (held_over) events.push_back(*held_over);
                if (!skip) {
                    if (!stage_avm1) send(new_hover, roll_event(K::RollOver, old_hover));
                    if (new_hover && !same(new_hover, pressed_left) && is_avm1(new_hover) && menu &&
                        tracks_as_menu(context, new_hover))
                        send(new_hover, ClipEvent{K::DragOver});
                }
            }
        }
        hovered = new_hover;
    }

    // 6. The cursor follows the hover.
    if (in.moved && !data.cursor_override) new_cursor = mouse_cursor_of(context, hovered);

    // 7. The buttons, left, middle, right.
    struct ButtonKinds {
        MouseButton button;
        size_t slot;
        K press, up_inside, release, release_outside;
    };
    // The slots follow `MouseData::pressed` (left, right, middle) while the rows run left, middle,
    // right, hence slot 2 before slot 1.
    const ButtonKinds buttons[] = {
        {MouseButton::Left, 0, K::Press, K::MouseUpInside, K::Release, K::ReleaseOutside},
        {MouseButton::Middle, 2, K::MiddlePress, K::MiddleMouseUpInside, K::MiddleRelease,
         K::MiddleReleaseOutside},
        {MouseButton::Right, 1, K::RightPress, K::RightMouseUpInside, K::RightRelease,
         K::RightReleaseOutside},
    };
    std::array<DisplayObject, 3> pressed{pressed_left, data.pressed[1].upgrade(mc),
                                         data.pressed[2].upgrade(mc)};
    for (const ButtonKinds& b : buttons) {
        if (!in.changed.has(b.button)) continue;
        const bool left = b.button == MouseButton::Left;
        const uint32_t index = left ? in.click_index : 0;
        DisplayObject& slot = pressed[b.slot];
        if (in.down.has(b.button)) {
            if (hovered) {
                send(hovered, event_of(b.press, index));
                slot = hovered;
            } else {
                // No slot is filled here; the release code reads an empty slot as a press that
                // landed on the stage.
                send(stage, event_of(b.press, index));
            }
            continue;
        }
        // Goes to whatever is under the pointer now, wherever the press began; the release events
        // below go by the pressed object instead.
        send(hovered ? hovered : stage, event_of(b.up_inside));
        // A long press ends without Release or ReleaseOutside. Under the pointer, an AVM1 object
        // gets a roll out and over, while others have their look set directly; a slot no longer
        // hovered is set to its up look.
        if (left && in.touch == TouchMarker::LongPress) {
            if (slot) {
                if (same(slot, hovered)) {
                    if (is_avm1(slot)) {
                        logger("vindle_core::input")
                            ->info(
                                "touch: a long press let go as a hover rolls its AVM1 object out and over "
                                "again");
                        send(slot, roll_event(K::RollOut, slot));
                        send(slot, roll_event(K::RollOver, slot));
                    } else {
                        set_look(context, slot, true);
                    }
                } else {
                    set_look(context, slot, false);
                }
            }
            slot = {};
            continue;
        }
        // Stays false for a cancelled touch, so that release counts as outside even right above
        // the pressed object. Otherwise it is inside when both press and hover are empty, or when
        // they are the same object, a re-created AVM1 twin included.
        bool inside = false;
        if (in.touch == TouchMarker::None) {
            if (!slot && !hovered)
                inside = true;
            else if (slot && hovered &&
                     (same(slot, hovered) || (is_avm1(slot) && check_display_object_equality(slot, hovered))))
                inside = true;
        }
        if (inside) {
            send(slot ? slot : stage, event_of(b.release, index));
            if (left && slot) new_cursor = mouse_cursor_of(context, slot);
        } else if (!left) {
            send(slot ? slot : stage, event_of(b.release_outside));
        } else {
            // Example: press menu item A, drag to menu item B, let go. B gets the Release and A
            // gets nothing. Let go elsewhere, A still gets no ReleaseOutside; only a press that
            // began on the stage reports one.
            const bool menu_test =
                (slot && is_avm1(slot) && tracks_as_menu(context, slot)) || (!slot && stage_is_avm1(context));
            bool done = false;
            if (menu_test && hovered && is_avm1(hovered) && tracks_as_menu(context, hovered)) {
                new_cursor = mouse_cursor_of(context, hovered);
                send(hovered, event_of(K::Release, index));
                done = true;
            } else if (menu_test) {
                if (!slot) send(stage, event_of(K::ReleaseOutside));
            } else {
                send(slot ? slot : stage, event_of(K::ReleaseOutside));
            }
            if (!done) {
                if (hovered) {
                    new_cursor = mouse_cursor_of(context, hovered);
                    // On an AVM1 stage no RollOver is sent while the left button is held, so the
                    // object under the pointer learns of it here, on the release.
                    if (is_avm1(hovered)) send(hovered, roll_event(K::RollOver, old_hover));
                } else {
                    new_cursor = MouseCursor::Arrow;
                }
            }
        }
        slot = {};
    }
    // Dragging with the primary button held on a text field selects.
    if (in.moved && left_down && !left_changed)
        if (auto field = pressed[0].as<EditText>()) field->handle_drag_move(context);
    // Must come before delivery: handlers may run script, and they should meet the new hover and
    // presses, not those of the last update.
    data.hovered = hovered ? DisplayObjectWeak(hovered) : DisplayObjectWeak();
    for (size_t i = 0; i < 3; ++i)
        data.pressed[i] = pressed[i] ? DisplayObjectWeak(pressed[i]) : DisplayObjectWeak();

    // 8. Delivery, in order.
    bool redraw = false;
    for (const auto& [target, event] : events) {
        switch (event.kind) {
            case K::DragOut:
            case K::DragOver:
            case K::KeyPress:
            case K::Press:
            case K::RollOut:
            case K::RollOver:
            case K::Release:
            case K::ReleaseOutside:
                // Decided before the removal test below, so a button event whose target has just
                // been unloaded still asks for a redraw.
                if (is_button_like(context, target)) redraw = true;
                break;
            default: break;
        }
        // A handler earlier in the list may have unloaded this target; it then gets neither the
        // event nor the focus change.
        if (mouse_state_removed(target)) continue;
        const InteractiveObjectBase* base = target->interactive_base();
        // A target with the mouse disabled skips only this dispatch; the focus step and the AS3
        // events below still run for it.
        if (base != nullptr && base->mouse_enabled && dispatch_pointer_event(context, target, event))
            handled = true;
        // A left press on an object moves keyboard focus once the object has
        // handled it: to it when it can take focus by mouse, else away from a
        // holder that could. An AS3 listener of "mouseFocusChange" may keep the
        // focus where it is.
        if (event.kind == K::Press && target->kind() != DisplayObjectKind::Stage &&
            context.focus_tracker != nullptr) {
            FocusTracker& focus = *context.focus_tracker;
            const DisplayObject holder = focus.get(mc);
            const bool focusable = FocusTracker::is_focusable_by_mouse(context, target);
            // An AVM2 target that cannot take focus clears it, whoever holds it. An AVM1 target
            // that cannot takes it away only from a holder focusable by mouse.
            if (!is_avm1(target) || focusable) {
                if (holder == target) {
                    focus.set_internal(context, target, false);  // only opens or closes the keyboard
                } else if (!focus.dispatch_focus_change_event(context, "mouseFocusChange", holder, target,
                                                              std::nullopt)) {
                    focus.set_internal(context, focusable ? target : DisplayObject{}, false);
                }
            } else if (holder && FocusTracker::is_focusable_by_mouse(context, holder) &&
                       !focus.dispatch_focus_change_event(context, "mouseFocusChange", holder,
                                                          DisplayObject{}, std::nullopt)) {
                focus.set_internal(context, DisplayObject{}, false);
            }
        }
        // The AS3 mouse events the clip event stands for.
        if (Avm2DisplayHooks* hooks = avm2_display_hooks();
            hooks != nullptr && hooks->event_dispatch_to_avm2(context, target, event))
            handled = true;
    }

    // 9. The queued actions run when the caller's update ends.

    // 10. The cursor.
    const MouseCursor want = data.cursor_override.value_or(new_cursor);
    // A script's fixed cursor wins over the computed one. The host is called only on a change, and
    // `shown` is updated even without a UI backend.
    if (want != cursor.shown) {
        cursor.shown = want;
        if (context.ui != nullptr) context.ui->set_mouse_cursor(want);
    }
    cursor.needs_check = needs_check;
    return redraw;
}

}  // namespace vindle::display_object
