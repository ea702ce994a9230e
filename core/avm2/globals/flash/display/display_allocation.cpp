/*
 * Supports script-made display objects by finding the movie and class behind an allocation,
 * wrapping the display object for script and giving it a default name; the movies and the name
 * counter come from the update context.
 */
#include "core/avm2/globals/flash/display/display_allocation.hpp"

#include <string>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::display {

using vindle::DisplayObjectFlags;

common::SwfMovie caller_movie(const UpdateContext& context) {
    if (context.caller_movie) return context.caller_movie;
    return root_movie(context);
}

// Falls back to a default-constructed movie when the context has no root.
common::SwfMovie root_movie(const UpdateContext& context) {
    return context.root_swf != nullptr ? *context.root_swf : common::SwfMovie();
}

const ClassData& allocator_owner(ClassObject class_object, AllocatorFn allocator,
                                 std::string_view invariant) {
    for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c; c = c->superclass) {
        // Only the starting class can fail here, since the next test checks each parent before
        // moving up. If C extends B extends A and only A's parent has another allocator, A is
        // returned.
        if (c->allocator != allocator) break;
        if (!c->superclass || c->superclass->allocator != allocator) return *c;
    }
    vindle::fatal(invariant);
}

Object make_stage_object(Activation& activation, vindle::DisplayObject object, ClassObject class_object) {
    Object made = StageObject::for_display_object(activation.gc(), object.gc(), class_object);
    object->base().set_flag(DisplayObjectFlags::CREATED_BY_SCRIPT, true);
    object->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    return made;
}

void name_if_unnamed(UpdateContext& context, vindle::DisplayObject object) {
    if (object->name() || context.instance_counter == nullptr) return;
    // A counter of 7 gives "instance7" and becomes 8; objects already named use up no number.
    std::string name = "instance" + std::to_string(*context.instance_counter);
    *context.instance_counter += 1;
    object->set_name(context.gc(), common::AvmString::new_utf8(context.gc(), name));
}

}  // namespace vindle::avm2::globals::flash::display
