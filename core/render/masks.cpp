/*
 * Records a container's children and an object's masked content into the context's command list.
 * Masked content sits between two drawings of the same mask, one that sets it up and one that
 * takes it down, so each `begin_mask` needs a matching `end_mask`, innermost first. The child walk
 * derives these pairs from clip depths, while `apply_standard_mask_and_scroll` derives them from
 * the object's masker and scroll rect. The remaining functions decide what may be left out and
 * keep the invalidation marks below undrawn objects from lingering.
 */
#include "core/render/masks.hpp"

#include <vector>

#include "core/display_object/avm2_button.hpp"
#include "core/display_object/stage.hpp"
#include "core/drawing/drawing.hpp"
#include "core/render/interpolation.hpp"
#include "core/render/render_base.hpp"

namespace vindle {

// The command list counts the masks in progress: its push and deactivate add one
// and record only at the outermost level; activate and pop take one away.
void begin_mask(RenderContext& context, const std::function<void(RenderContext&)>& draw_mask) {
    // What is recorded between push and activate is the mask's shape; what follows, up to
    // `end_mask`, is the content it clips.
    context.commands.push_mask();
    draw_mask(context);
    context.commands.activate_mask();
}

void end_mask(RenderContext& context, const std::function<void(RenderContext&)>& draw_mask) {
    // The mask is drawn a second time before the pop, so `draw_mask` must reproduce what
    // `begin_mask` drew, under the same transform stack.
    context.commands.deactivate_mask();
    draw_mask(context);
    context.commands.pop_mask();
}

bool prepare_child_for_render(DisplayObject child) {
    DisplayObjectBase& b = child->base();
    // The mark is read before it is cleared, because callers use the old value to decide whether
    // to clean up below the child.
    const bool was_invalidated = b.has(DisplayObjectFlags::CACHE_INVALIDATED);
    b.set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
    // A new scroll rect waits in `next_scroll_rect` and takes effect here, so the child must pass
    // through this function before its scroll rect is used for drawing.
    if (b.has(DisplayObjectFlags::HAS_SCROLL_RECT) && b.next_scroll_rect) b.scroll_rect = *b.next_scroll_rect;
    return was_invalidated;
}

// Refusing an empty clip or button matters: as a mask it would hide everything up to its clip
// depth, whereas as an ordinary child it simply draws nothing.
bool allow_as_mask(DisplayObject object) {
    switch (object.kind()) {
        case DisplayObjectKind::Avm1Button:
            return object->raw_container() != nullptr && object->raw_container()->num_children() > 0;
        case DisplayObjectKind::Avm2Button: return object.as<display_object::Avm2Button>()->allow_as_mask();
        case DisplayObjectKind::EditText: return false;
        case DisplayObjectKind::MovieClip:
            return object->raw_container()->num_children() > 0 || object->drawing() != nullptr;
        default: return true;
    }
}

void clear_invalidation_below(DisplayObject object) {
    // An explicit stack: deep trees must not deepen the native stack.
    std::vector<DisplayObject> pending{object};
    while (!pending.empty()) {
        DisplayObject o = pending.back();
        pending.pop_back();
        if (auto button = o.as<display_object::Avm2Button>()) {
            // A button's only child is the object of its current state.
            DisplayObject state = button->current_child();
            if (state && state->base().has(DisplayObjectFlags::CACHE_INVALIDATED)) {
                state->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
                pending.push_back(state);
            }
            continue;
        }
        const ChildContainer* c = o->raw_container();
        if (c == nullptr) continue;
        auto list = c->render_list();
        for (const DisplayObject& child : *list) {
            // Clearing the mark before pushing means a child is queued once. Marks beneath an
            // unmarked child are not reached and stay set.
            if (child->base().has(DisplayObjectFlags::CACHE_INVALIDATED)) {
                child->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
                pending.push_back(child);
            }
        }
    }
}

bool leaf_is_off_screen(DisplayObject object, const RenderContext& context) {
    if (context.is_offscreen || !context.stage) return false;
    const display_object::Stage& stage = *context.stage;
    const TwipsRect& v = stage.visible_area();
    // With a scroll rect the test uses global stage coordinates and no margin. Bounds that merely
    // touch the visible edge still count as on screen.
    if (object->scroll_rect()) {
        const TwipsRect b =
            object->bounds_with_transform(object->local_to_global_matrix_without_own_scroll_rect());
        if (render::is_invalid(b)) return true;
        return b.x_min > v.x_max || b.x_max < v.x_min || b.y_min > v.y_max || b.y_max < v.y_min;
    }
    // The visible area is carried through the view and stage matrices so that it can be compared
    // with bounds under the context's transform.
    const TwipsRect r = (stage.view_matrix() * stage.matrix()) * v;
    TwipsRect own = object->self_bounds(BoundsMode::Engine);
    if (render::is_invalid(own)) return true;
    const TwipsRect b = context.transform().matrix * own;
    // The margin is 40 twips, or 2 pixels, on each side. A leaf starting 30 twips beyond the right
    // edge is still drawn.
    const int32_t m = 40;
    return b.x_min.get() > r.x_max.get() + m || b.x_max.get() < r.x_min.get() - m ||
           b.y_min.get() > r.y_max.get() + m || b.y_max.get() < r.y_min.get() - m;
}

void render_children_with(DisplayObject container, RenderContext& context) {
    render_children_with_drawer(container, context, [](DisplayObject child, RenderContext& ctx) {
        render_with_options(child, ctx, RenderOptions::all());
    });
}

// A mask at depth 1 with clip depth 5 clips the children at depths 2 to 5, and the first child
// deeper than 5 closes it. This relies on the render list being in depth order.
void render_children_with_drawer(DisplayObject container, RenderContext& context, const ChildDrawer& draw) {
    const ChildContainer* children = container->raw_container();
    if (children == nullptr) return;
    auto list = children->render_list();

    struct MaskEntry {
        // The clip depth of the enclosing mask, restored when this one closes; 0 means no mask was
        // open.
        int32_t saved_clip_depth;
        DisplayObject mask;
    };
    std::vector<MaskEntry> masks;
    int32_t clip_depth = 0;
    // The closure holds `draw` by reference, so it must not outlive this call.
    auto draw_mask_of = [&draw](DisplayObject mask) {
        return [mask, &draw](RenderContext& ctx) { draw(mask, ctx); };
    };

    for (const DisplayObject& child : *list) {
        const bool was_invalidated = prepare_child_for_render(child);
        // One child can end several masks. With clip depths 10 and 5 open, a child at depth 12
        // closes the inner mask, gets 10 back, and closes that as well.
        while (clip_depth > 0 && clip_depth < child->depth()) {
            MaskEntry e = masks.back();
            masks.pop_back();
            end_mask(context, draw_mask_of(e.mask));
            clip_depth = e.saved_clip_depth;
        }
        if (child->base().clip_depth > 0 && allow_as_mask(child)) {
            masks.push_back({clip_depth, child});
            clip_depth = child->base().clip_depth;
            begin_mask(context, draw_mask_of(child));
        } else {
            // Hidden children are skipped in ordinary drawing but still drawn while a mask's shape
            // is being recorded, when the count is above zero.
            if (!child->visible() && context.commands.maskers_in_progress == 0) {
                // The subtree is not going to be walked, so its marks have to be cleared here or
                // they would remain set.
                if (was_invalidated) clear_invalidation_below(child);
                continue;
            }
            draw(child, context);
        }
        if (was_invalidated && child->base().maskee()) clear_invalidation_below(child);
    }
    // Masks whose clip depth reaches past the last child are still open here and are closed
    // innermost first.
    while (!masks.empty()) {
        MaskEntry e = masks.back();
        masks.pop_back();
        end_mask(context, draw_mask_of(e.mask));
    }
}

void apply_standard_mask_and_scroll(DisplayObject object, RenderContext& context,
                                    const std::function<void(RenderContext&)>& content, bool in_local_space) {
    const std::optional<TwipsRect> scroll = object->scroll_rect();
    Matrix window{};
    if (scroll) {
        // The window is built from the transform before the scroll shift is pushed, so it stays in
        // place while the content moves beneath it. Its size is in pixels: a rect 4000 twips wide
        // gives w = 200.
        const Matrix& top = context.transform().matrix;
        const float w = static_cast<float>((scroll->x_max.get() - scroll->x_min.get()) / 20.0);
        const float h = static_cast<float>((scroll->y_max.get() - scroll->y_min.get()) / 20.0);
        window = Matrix{top.a * w, top.b * w, top.c * h, top.d * h, top.tx, top.ty};
        render::Transform shift;
        shift.matrix = Matrix::translate(-scroll->x_min, -scroll->y_min);
        context.transform_stack->push(shift);
    }

    const DisplayObject masker = object->base().masker();
    // Alpha masking needs a bitmap cache on both the object and its masker; otherwise the masker
    // clips by its shape.
    const bool alpha_mask = masker && object->base().bitmap_cache && masker->base().bitmap_cache;
    Matrix mask_matrix{};
    if (masker) {
        mask_matrix = drawn_local_to_global_matrix(masker, context.in_between);
        if (in_local_space) {
            // The object's transform is already on the stack, so its inverse cancels it and leaves
            // the masker in its own global place. `own` includes the object's scroll shift,
            // matching the shift pushed above.
            const Matrix own = drawn_local_to_global_matrix(object, context.in_between);
            const float det = own.a * own.d - own.b * own.c;
            std::optional<Matrix> inv;
            // An object squashed to nothing has no usable inverse, and the identity stands in for
            // it.
            if (std::abs(det) > 1.1920929e-7f) inv = own.inverse();
            mask_matrix = inv.value_or(Matrix::identity()) * mask_matrix;
        }
    }
    auto draw_stencil = [&](RenderContext& ctx) {
        render::Transform t;
        t.matrix = mask_matrix;
        ctx.transform_stack->push(t);
        ctx.nine_slice_matrix = mask_matrix;
        masker->render_self(ctx);
        ctx.nine_slice_matrix.reset();
        ctx.transform_stack->pop();
    };
    const swf::Color white{255, 255, 255, 255};
    auto draw_window = [&](RenderContext& ctx) { ctx.commands.draw_rect(white, window); };

    if (masker && !alpha_mask) begin_mask(context, draw_stencil);
    if (scroll) begin_mask(context, draw_window);

    if (alpha_mask) {
        // Content and mask are each recorded into a fresh list while the outer one is set aside,
        // and the outer list must be put back before anything else is recorded.
        render::CommandList outer = std::move(context.commands);
        context.commands = render::CommandList();
        content(context);
        render::CommandList maskee = std::move(context.commands);
        context.commands = render::CommandList();
        render::Transform t;
        t.matrix = mask_matrix;
        context.transform_stack->push(t);
        render_with_options(masker, context, RenderOptions::push_only());
        context.transform_stack->pop();
        render::CommandList mask = std::move(context.commands);
        context.commands = std::move(outer);
        // With more than one mask in progress in the outer list, both recorded lists are dropped
        // and neither content nor mask is drawn.
        if (context.commands.maskers_in_progress <= 1) {
            maskee.maskers_in_progress = 0;
            mask.maskers_in_progress = 0;
            context.commands.render_alpha_mask(std::move(maskee), std::move(mask));
        }
    } else {
        content(context);
    }

    // Masks close in the reverse of their opening order. The scroll shift is popped last because
    // the stencil was first drawn with it on the stack and must be redrawn in the same place.
    if (scroll) end_mask(context, draw_window);
    if (masker && !alpha_mask) end_mask(context, draw_stencil);
    if (scroll) context.transform_stack->pop();
}

// All children of one container are tested before any of them is entered, and the first other mode
// ends the walk. Visibility is not consulted, and an object without a container gives true.
bool blends_normally(DisplayObject container) {
    std::vector<DisplayObject> pending{container};
    while (!pending.empty()) {
        DisplayObject o = pending.back();
        pending.pop_back();
        const ChildContainer* c = o->raw_container();
        if (c == nullptr) continue;
        auto list = c->render_list();
        // Visit in order: children pushed in reverse so the first comes out first.
        for (const DisplayObject& child : *list)
            if (child->blend_mode() != BlendMode::Normal) return false;
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (is_container_kind(it->kind())) pending.push_back(*it);
    }
    return true;
}

}  // namespace vindle
