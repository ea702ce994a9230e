// The natives of flash.display.Loader built so far: its instance allocator.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::display::loader {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;

// The loader's display object, a container of the root movie kept on the
// orphan list while it has no parent and named "instanceN". The content
// LoaderInfo is not made yet: `_contentLoaderInfo` stays null until the
// LoaderInfo object kind exists.
Result<Object> loader_allocator(Activation& activation, ClassObject class_object) {
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    auto display = vindle::display_object::LoaderDisplay::create(mc, root_movie(*context));
    DisplayObject object(display);
    object->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    if (context->orphan_manager != nullptr) context->orphan_manager->add_orphan_obj(mc, object);
    Object made = make_stage_object(activation, object, class_object);
    display->set_avm2_object(mc, made.gc_object());
    name_if_unnamed(*context, object);

    object->enter_frame(*context);
    object->construct_frame(*context);
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

}  // namespace vindle::avm2::globals::flash::display::loader
