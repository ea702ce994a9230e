#pragma once
// Small pieces shared by the drawing of several kinds.

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "core/library.hpp"
#include "render/handles.hpp"

namespace vindle {

// The object's movie's library; a movie without one is a broken invariant.
gc::Gc<MovieLibrary> library_of(const RenderContext& context, const TDisplayObject& object);

// Appends RenderShape with the current top transform (dropped by the command
// list while two or more masks are being drawn).
void append_shape(RenderContext& context, render::ShapeHandle handle);

}  // namespace vindle
