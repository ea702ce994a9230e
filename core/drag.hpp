#pragma once
// The player's drag state: at most one display object follows the mouse at a
// time. Script starts and stops a drag (either engine); the player owns the
// state (in its arena root) and moves the object with `update_drag`.

#include <cstdint>
#include <optional>

#include "core/display_object/display_object.hpp"
#include "gc/gc.hpp"
#include "render/matrix.hpp"

namespace vindle {

struct UpdateContext;

struct DragObject {
    // The dragged object.
    DisplayObject display_object;
    // The stage position of the mouse (twips) that corresponds to the object's
    // current position; the mouse position when the drag started.
    render::TwipsPoint offset{};
    // Ordered bounds in twips (x_min <= x_max, y_min <= y_max), or the invalid
    // rectangle (every field 0x7FFFFFF) for an unconstrained drag.
    render::TwipsRect constraint = render::invalid_rectangle();
    bool lock_center = false;

    void trace(gc::Tracer& t) const { t.visit(display_object.gc()); }
};

// The drag's constraint from script bounds in pixels (left, top, right, bottom):
// each multiplied by 20 to twips (NaN and infinities give 0, the rest truncated
// and saturated to 32 bits), then ordered so the minimum comes first.
render::TwipsRect drag_constraint_from_pixels(double left, double top, double right, double bottom);

// Moves the dragged object to the mouse: keeps the grab point (or centres the
// object with lock-centre), holds it inside the constraint, and moves the offset
// by the travel applied. Ends a drag whose AVM1 object has been removed. Nothing
// without a drag. (The drop target of a dragged clip is picked by the input code.)
void update_drag(UpdateContext& context);

// Replaces the player's drag state (none without a player behind the context).
void start_drag(UpdateContext& context, DragObject drag);
// `update_drag` once more, then no drag.
void stop_drag(UpdateContext& context);

}  // namespace vindle
