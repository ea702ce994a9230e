// The natives of flash.display.Sprite built so far: its instance allocator,
// which MovieClip and every subclass share.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::display::sprite {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::Instantiator;

// A fresh, empty clip of the running code's movie, made ready before the
// constructor runs: linked to its script object, kept running frames on the
// orphan list while it has no parent, and through its first frame. Classes
// linked to library symbols are not looked up here yet: every Sprite, MovieClip
// and subclass starts as an empty clip. Without a player (the engine alone)
// the object is a plain one, which the display natives treat as not backed by
// a display object.
Result<Object> sprite_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &sprite_allocator,
                    "A Sprite subclass should have Sprite in superclass chain");
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    auto clip = vindle::display_object::MovieClip::create(mc, caller_movie(*context));
    DisplayObject object(clip);
    Object made = make_stage_object(activation, object, class_object);
    clip->set_avm2_object(mc, made.gc_object());
    if (!object->parent() && context->orphan_manager != nullptr)
        context->orphan_manager->add_orphan_obj(mc, object);

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->enter_frame(*context);
    object->construct_frame(*context);
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

}  // namespace vindle::avm2::globals::flash::display::sprite
