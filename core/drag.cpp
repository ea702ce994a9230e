// The player's drag: the start and stop used by both engines' scripts and the
// per-update move of the dragged object.
#include "core/drag.hpp"

#include "core/display_object/movie_clip.hpp"
#include "core/picking/mouse_state.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "core/context.hpp"

namespace vindle {

namespace {

// An infinite bound becomes 0 here, because the finite test comes before the saturation and not
// after it. A bound of 1.5 pixels gives 30 twips.
int32_t pixels_to_twips(double px) {
    if (!std::isfinite(px)) return 0;
    return saturating_i32(px * 20.0);
}

// The linear part of `m` applied to a twips vector, each result rounded.
render::TwipsPoint map_linear(const render::Matrix& m, int32_t dx, int32_t dy) {
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    return {swf::Twips(render::round_to_twips(m.a * fx + m.c * fy)),
            swf::Twips(render::round_to_twips(m.b * fx + m.d * fy))};
}

// The difference is taken in unsigned arithmetic because signed overflow is undefined in C++.
// Coordinates too far apart wrap instead: 2147483647 minus -1 comes out as -2147483648.
int32_t wrap_sub(swf::Twips a, swf::Twips b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a.get()) - static_cast<uint32_t>(b.get()));
}

}  // namespace

// Each axis is ordered by itself, so script may pass the edges in either order: left 100 and right
// 50 give x_min 1000 and x_max 2000.
render::TwipsRect drag_constraint_from_pixels(double left, double top, double right, double bottom) {
    const int32_t l = pixels_to_twips(left);
    const int32_t t = pixels_to_twips(top);
    const int32_t r = pixels_to_twips(right);
    const int32_t b = pixels_to_twips(bottom);
    return {swf::Twips(std::min(l, r)), swf::Twips(std::max(l, r)), swf::Twips(std::min(t, b)),
            swf::Twips(std::max(t, b))};
}

void start_drag(UpdateContext& context, DragObject drag) {
    if (context.drag_object == nullptr) return;
    // The state lives in the player's arena root: the object is stored with a barrier.
    if (drag.display_object) context.gc().barrier(drag.display_object.gc().get());
    *context.drag_object = std::move(drag);
}

void stop_drag(UpdateContext& context) {
    if (context.drag_object == nullptr) return;
    // The last move must come before the reset, since without a drag there is nothing left to
    // move. If it ended the drag itself, the second reset does nothing.
    update_drag(context);
    context.drag_object->reset();
}

void update_drag(UpdateContext& context) {
    if (context.drag_object == nullptr || !*context.drag_object) return;
    // The drop-target pick below may come back here.
    if (context.mouse_data != nullptr && context.mouse_data->picking_drop_target) return;
    // A reference, so that the new offset stored further down is kept for the next update.
    DragObject& drag = **context.drag_object;
    const DisplayObject object = drag.display_object;
    if (!object) {
        context.drag_object->reset();
        return;
    }
    if (!object->is_avm2_object() && object->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
        context.drag_object->reset();
        return;
    }
    const render::TwipsPoint mouse =
        context.mouse_position ? render::TwipsPoint{context.mouse_position->x, context.mouse_position->y}
                               : render::TwipsPoint{};
    const DisplayObject parent = object->parent();
    const render::Matrix m = parent ? parent->local_to_global_matrix() : render::Matrix::identity();
    // A parent matrix without an inverse, such as one scaled to zero, falls back to identity, and
    // the mouse is then taken as if in parent space.
    render::Matrix inv = m.inverse().value_or(render::Matrix::identity());

    render::TwipsPoint pos;
    const render::TwipsPoint start{object->x(), object->y()};
    if (drag.lock_center) {
        // The whole inverse applies, translation included, because the mouse is a position here;
        // the stored offset plays no part.
        pos = inv * mouse;
    } else {
        // Travel is a vector, so only the linear part of the inverse applies. Under a parent
        // scaled by 2, a mouse travel of 200 twips moves the object by 100.
        const render::TwipsPoint travel =
            map_linear(inv, wrap_sub(mouse.x, drag.offset.x), wrap_sub(mouse.y, drag.offset.y));
        pos = {start.x + travel.x, start.y + travel.y};
    }
    if (!render::is_invalid(drag.constraint)) {
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires.
        pos.x = swf::Twips(std::clamp(pos.x.get(), drag.constraint.x_min.get(),
                                      std::max(drag.constraint.x_min.get(), drag.constraint.x_max.get())));
        pos.y = swf::Twips(std::clamp(pos.y.get(), drag.constraint.y_min.get(),
                                      std::max(drag.constraint.y_min.get(), drag.constraint.y_max.get())));
    }
    // The offset advances by the travel applied, not by the mouse's. With an identity parent,
    // offset 1000, mouse 1500, object at 0 and x_max 300, the object stops at 300 and the offset
    // becomes 1300. The object then leaves the edge only once the mouse comes back past 1300.
    if (!drag.lock_center) {
        const render::TwipsPoint moved = map_linear(m, wrap_sub(pos.x, start.x), wrap_sub(pos.y, start.y));
        drag.offset = {drag.offset.x + moved.x, drag.offset.y + moved.y};
    }
    gc::Mutation& mc = context.gc();
    object->set_x(mc, pos.x);
    object->set_y(mc, pos.y);

    // A dragged clip learns what lies under the mouse (`_droptarget`), itself
    // hidden so that it does not find itself.
    if (auto clip = object.as<display_object::MovieClip>(); clip && context.mouse_data != nullptr) {
        const bool was_visible = object->visible();
        object->set_visible(mc, false, context.display_object_hooks());
        // The flag must be up for exactly the length of the pick: it makes a nested `update_drag`
        // return at once, and left set it would stop later moves.
        context.mouse_data->picking_drop_target = true;
        DisplayObject target = display_object::run_mouse_pick_at(context, mouse, false);
        context.mouse_data->picking_drop_target = false;
        clip->set_drop_target(mc, target);
        object->set_visible(mc, was_visible, context.display_object_hooks());
    }
}

}  // namespace vindle
