/*
 * Holds loaded content as child 0 and decides whether a mouse pick goes to something inside it, to
 * the loader or to the loader's parent. Picking first asks the content in the way its kind needs,
 * then adjusts that answer by the loader's own mouse settings.
 */
#include "core/display_object/loader_display.hpp"

#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::display_object {

gc::Gc<LoaderDisplay> LoaderDisplay::create(gc::Mutation& mc, const common::SwfMovie& movie) {
    auto l = mc.alloc<LoaderDisplay>(DisplayObjectBase());
    if (movie) l->base().set_movie(mc, movie);
    return l;
}

LoaderDisplay::LoaderDisplay(DisplayObjectBase base) : TDisplayObject(KIND, std::move(base)) {}

void LoaderDisplay::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(avm2_object_);
}

void LoaderDisplay::set_content(gc::Mutation& mc, DisplayObject content, DisplayObjectHooks& hooks) {
    // The old content leaves before the new one enters at index 0, so the removal hooks run first.
    // Going from A to B removes A and inserts B, A to A does nothing, and A to null only removes.
    if (DisplayObject old = this->content(); old && !(old == content)) remove_child(mc, handle(), old, hooks);
    if (content && !(this->content() == content)) insert_at_index(mc, handle(), content, 0, hooks);
}

bool LoaderDisplay::is_focusable_by_mouse(UpdateContext& context) const {
    return stage_is_avm2(context) && tab_enabled();
}

Avm2MousePick LoaderDisplay::mouse_pick_avm2(UpdateContext& context, TwipsPoint point,
                                             bool buttons_only) const {
    if (!visible()) return Avm2MousePick::miss();
    DisplayObject c = content();
    if (!c) return Avm2MousePick::miss();
    const bool enabled = interactive_.mouse_enabled;
    // The loader's own answer: itself when mouse-enabled, otherwise its parent gets the chance.
    auto own = [&] { return enabled ? Avm2MousePick::hit(handle()) : Avm2MousePick::pass_to_parent(); };
    Avm2MousePick pick;
    if (auto clip = c.as<MovieClip>()) {
        if (clip->is_avm2()) {
            pick = display_object::mouse_pick_avm2(*clip, context, point, buttons_only);
        } else {
            // The AVM1 pick returns an object or null, so it is converted to a hit or a miss for
            // the switch below.
            DisplayObject found = mouse_pick_avm1(*clip, context, point, buttons_only);
            pick = found ? Avm2MousePick::hit(found) : Avm2MousePick::miss();
        }
    } else if (!is_interactive_kind(c.kind())) {
        // A loaded image: the loader takes what hits it.
        pick = c->hit_test_shape(point, ShapeTestFlags{ShapeTestFlags::SKIP_HIDDEN})
                   ? Avm2MousePick::pass_to_parent()
                   : Avm2MousePick::miss();
    }
    switch (pick.kind) {
        case Avm2MousePick::Kind::Miss: return pick;
        case Avm2MousePick::Kind::PassToParent: return own();
        case Avm2MousePick::Kind::Hit:
            // With mouse children on, a hit on a button inside the clip is returned unchanged.
            // With them off, the same hit becomes the loader's, or passes to its parent if the
            // loader is mouse-disabled too.
            if (pick.target == c || !children_.mouse_children) return own();
            return pick;
    }
    return Avm2MousePick::miss();
}

}  // namespace vindle::display_object
