// The natives of flash.display.Bitmap built so far: its instance allocator.

#include "core/display_object/bitmap.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::display::bitmap {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::Instantiator;

// A bitmap of the running code's movie showing a new, empty BitmapData that
// has no script object; the constructor's init replaces it when given one.
// Classes linked to image symbols are not looked up here yet.
Result<Object> bitmap_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &bitmap_allocator,
                    "A Bitmap subclass should have Bitmap in superclass chain");
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    vindle::bitmap::BitmapData data = vindle::bitmap::BitmapData::create(mc, 0, 0, true, 0);
    auto shown = vindle::display_object::Bitmap::create_with_data(mc, 0, data, false);
    shown->base().set_movie(mc, caller_movie(*context));
    DisplayObject object(shown);
    Object made = make_stage_object(activation, object, class_object);
    shown->set_avm2_object(mc, made.gc_object());

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

}  // namespace vindle::avm2::globals::flash::display::bitmap
