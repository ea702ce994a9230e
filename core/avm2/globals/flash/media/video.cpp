// The natives of flash.media.Video built so far: its instance allocator.

#include "core/display_object/video.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::media::video {

using flash::display::allocator_owner;
using flash::display::caller_movie;
using flash::display::make_stage_object;
using vindle::DisplayObject;
using vindle::Instantiator;

// A 0 x 0 video without a source, of the running code's movie; the
// constructor's init gives it its size. Classes linked to video symbols are
// not looked up here yet.
Result<Object> video_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &video_allocator, "A Video subclass should have Video in superclass chain");
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    auto shown = vindle::display_object::Video::create(mc, caller_movie(*context));
    DisplayObject object(shown);
    Object made = make_stage_object(activation, object, class_object);
    shown->set_avm2_object(mc, made.gc_object());

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->construct_frame(*context);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

}  // namespace vindle::avm2::globals::flash::media::video
