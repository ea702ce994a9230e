#pragma once
// What the allocators of the display classes (Sprite, Shape, Bitmap,
// SimpleButton, Loader, TextField, Video) share: the movie a new display object
// belongs to, the check that the class being constructed descends from the
// class that owns the allocator, and the script object made for the new
// display object before the class's constructor runs.

#include <string_view>

#include "core/avm2/class.hpp"
#include "core/avm2/object.hpp"
#include "core/display_object/display_object.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm2 {
class Activation;
class ClassObject;
}  // namespace vindle::avm2

namespace vindle::avm2::globals::flash::display {

// The movie of the running code, or the root movie when no code runs.
common::SwfMovie caller_movie(const UpdateContext& context);
// The player's root movie (an empty handle before one is set).
common::SwfMovie root_movie(const UpdateContext& context);

// The class of `class_object`'s chain that owns `allocator` (the highest one
// that has it); a chain without one is a broken invariant, reported with
// `invariant` ("A Sprite subclass should have Sprite in superclass chain").
const ClassData& allocator_owner(ClassObject class_object, AllocatorFn allocator, std::string_view invariant);

// The script object of `object` as an instance of `class_object`; the display
// object is marked as made by script, so that completing its construction
// sends no "added" events and leaves the parent's named property alone.
Object make_stage_object(Activation& activation, vindle::DisplayObject object, ClassObject class_object);

// Names an object that has no name yet "instance" followed by the player's
// instance counter, and counts it.
void name_if_unnamed(UpdateContext& context, vindle::DisplayObject object);

}  // namespace vindle::avm2::globals::flash::display
