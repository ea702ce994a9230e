// The natives of flash.display.Shape built so far: its instance allocator.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/display_object/graphic.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::display::shape {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::Instantiator;

// Always a new shape with an empty drawing of the root movie, whatever the
// class: Shape subclasses are never matched with library symbols.
Result<Object> shape_allocator(Activation& activation, ClassObject class_object) {
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    auto graphic = vindle::display_object::Graphic::empty(mc);
    graphic->base().set_movie(mc, root_movie(*context));
    DisplayObject object(graphic);
    Object made = make_stage_object(activation, object, class_object);
    graphic->set_avm2_object(mc, made.gc_object());

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->construct_frame(*context);
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

}  // namespace vindle::avm2::globals::flash::display::shape
