/*
 * Delivers clip events either to one object or to the whole display tree. The single form picks
 * the handler by the object's kind, and the tree form walks from the stage downwards and calls the
 * single form for each clip and AVM1 button. The result only reports whether something took the
 * event; it does not stop the walk.
 */
#include "core/picking/button_pointer.hpp"

#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::display_object {

bool dispatch_pointer_event(UpdateContext& context, DisplayObject target, ClipEvent event) {
    if (!target) return false;
    if (auto button = target.as<Avm1Button>()) return button->handle_clip_event(context, event);
    // The AS3 button's look and sounds; its AS3 events are the input dispatch's.
    if (auto button = target.as<Avm2Button>()) return button->handle_clip_event(context, event);
    if (auto clip = target.as<MovieClip>()) return event_dispatch(*clip, context, event);
    if (auto field = target.as<EditText>()) return field->event_dispatch(context, event);
    return false;
}

namespace {

bool propagate_into(UpdateContext& context, DisplayObject object, ClipEvent event, int depth) {
    // A removed object ends the walk for its whole subtree, not just for itself.
    if (!object || object->base().has(DisplayObjectFlags::AVM1_REMOVED)) return false;
    bool handled = false;
    // Nesting is bounded by what a movie can build; the walk stops well before
    // the stack is at risk.
    if (ChildContainer* children = object->raw_container(); children != nullptr && depth < 256) {
        auto list = children->render_list();
        // The recursive call stands left of the || so that it runs even when handled is already
        // true; swapped, the first taker would keep the event from the remaining children.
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

}  // namespace vindle::display_object
