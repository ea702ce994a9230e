#pragma once
// Children in render order with clip-depth masks, an object's scroll rect and
// masker around its content, which objects may act as masks, culling of leaves
// far outside the stage, and the clearing of cache-invalidation marks below
// objects that are not drawn.

#include <functional>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle {

// Records the render list of a container (Stage, Avm1Button, MovieClip,
// LoaderDisplay), opening and closing clip-depth masks as the depths say.
void render_children_with(DisplayObject container, RenderContext& context);
// The same walk with every child (masks included) drawn by `draw` (sliced objects).
using ChildDrawer = std::function<void(DisplayObject, RenderContext&)>;
void render_children_with_drawer(DisplayObject container, RenderContext& context, const ChildDrawer& draw);

// Whether a child with a clip depth acts as a mask (otherwise it is drawn as an
// ordinary child).
bool allow_as_mask(DisplayObject object);

// Clears `cache_invalidated` on every marked child below the object, descending
// only through marked children. The object's own mark is left alone.
void clear_invalidation_below(DisplayObject object);

// Whether a leaf (bitmap, shape, text) lies wholly outside the visible stage and
// need not be drawn. Never in an offscreen context.
bool leaf_is_off_screen(DisplayObject object, const RenderContext& context);

// Records `content` inside the object's scroll-rect window and its masker.
// `in_local_space`: the object's own transform is on the transform stack.
void apply_standard_mask_and_scroll(DisplayObject object, RenderContext& context,
                                    const std::function<void(RenderContext&)>& content, bool in_local_space);

// Readies a child for drawing: clears its `cache_invalidated` mark and takes its
// scroll rect into use. Returns whether the mark was set.
bool prepare_child_for_render(DisplayObject child);

// Whether every object below the container (render lists, depth first; button
// states not visited) has the Normal blend mode. The container itself is not
// checked.
bool blends_normally(DisplayObject container);

// The two halves of drawing `mask` around some content: only the outermost mask
// level records the mask commands.
void begin_mask(RenderContext& context, const std::function<void(RenderContext&)>& draw_mask);
void end_mask(RenderContext& context, const std::function<void(RenderContext&)>& draw_mask);

}  // namespace vindle
