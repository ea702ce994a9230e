#include "core/picking/button_pointer.hpp"

#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::display_object {

DisplayObject pick_button_at(UpdateContext& context, TwipsPoint point) {
    if (!context.stage) return {};
    auto list = context.stage->raw_container()->render_list();
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        const DisplayObject& level = *it;
        if (auto clip = level.as<MovieClip>()) {
            if (!clip->is_avm2()) {
                if (DisplayObject found = mouse_pick_avm1(*clip, context, point, true)) return found;
                continue;
            }
            Avm2MousePick pick = mouse_pick_avm2(*clip, context, point, true);
            if (pick.kind == Avm2MousePick::Kind::Hit && pick.target != level) return pick.target;
        } else if (auto button = level.as<Avm1Button>()) {
            if (DisplayObject found = button->mouse_pick_avm1(context, point, true)) return found;
        }
    }
    return {};
}

bool dispatch_pointer_event(UpdateContext& context, DisplayObject target, ClipEvent event) {
    if (!target) return false;
    if (auto button = target.as<Avm1Button>()) return button->handle_clip_event(context, event);
    if (auto button = target.as<Avm2Button>()) {
        // The AS3 button's look; its events are the AS3 engine's.
        if (!button->enabled) return false;
        if (auto t = button_transition(event.kind, button->track_as_menu)) button->set_state(context, t->state);
        return false;
    }
    if (auto clip = target.as<MovieClip>()) return event_dispatch(*clip, context, event);
    if (auto field = target.as<EditText>()) return field->event_dispatch(context, event);
    return false;
}

namespace {

bool propagate_into(UpdateContext& context, DisplayObject object, ClipEvent event, int depth) {
    if (!object || object->base().has(DisplayObjectFlags::AVM1_REMOVED)) return false;
    bool handled = false;
    // Nesting is bounded by what a movie can build; the walk stops well before
    // the stack is at risk.
    if (ChildContainer* children = object->raw_container(); children != nullptr && depth < 256) {
        auto list = children->render_list();
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            handled = propagate_into(context, *it, event, depth + 1) || handled;
    }
    if (object.as<MovieClip>() || object.as<Avm1Button>())
        handled = dispatch_pointer_event(context, object, event) || handled;
    return handled;
}

}  // namespace

bool propagate_clip_event(UpdateContext& context, ClipEvent event) {
    if (!context.stage) return false;
    bool handled = false;
    auto list = context.stage->raw_container()->render_list();
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        handled = propagate_into(context, *it, event, 0) || handled;
    return handled;
}

int ButtonPointer::update(UpdateContext& context, TwipsPoint point, bool down, bool inside) {
    gc::Mutation& mc = context.gc();
    int sent = 0;
    auto send = [&](DisplayObject target, ClipEventKind kind) {
        if (!target) return;
        dispatch_pointer_event(context, target, ClipEvent{kind});
        ++sent;
    };
    DisplayObject old_hover = hovered_.upgrade(mc);
    DisplayObject pressed = pressed_.upgrade(mc);
    // Objects an AVM1 unload removed take no more events.
    if (old_hover && old_hover->base().has(DisplayObjectFlags::AVM1_REMOVED)) old_hover = {};
    if (pressed && pressed->base().has(DisplayObjectFlags::AVM1_REMOVED)) pressed = {};
    DisplayObject now = inside ? pick_button_at(context, point) : DisplayObject{};

    if (!down_) {
        // Up: roll out and over, then a press.
        if (!(old_hover == now)) {
            send(old_hover, ClipEventKind::RollOut);
            send(now, ClipEventKind::RollOver);
        }
        if (down && now) {
            send(now, ClipEventKind::Press);
            pressed = now;
        }
    } else if (down) {
        // Dragging: the pressed object hears the pointer leave and come back.
        if (pressed) {
            if (old_hover == pressed && !(now == pressed)) send(pressed, ClipEventKind::DragOut);
            else if (!(old_hover == pressed) && now == pressed) send(pressed, ClipEventKind::DragOver);
        }
    } else {
        // Release: inside or outside the pressed object.
        if (pressed) {
            if (now == pressed) {
                send(pressed, ClipEventKind::Release);
            } else {
                send(pressed, ClipEventKind::ReleaseOutside);
                send(now, ClipEventKind::RollOver);
            }
        } else if (!(old_hover == now)) {
            send(old_hover, ClipEventKind::RollOut);
            send(now, ClipEventKind::RollOver);
        }
        pressed = {};
    }
    hovered_ = now ? DisplayObjectWeak(now) : DisplayObjectWeak();
    pressed_ = pressed ? DisplayObjectWeak(pressed) : DisplayObjectWeak();
    down_ = down;
    return sent;
}

}  // namespace vindle::display_object
