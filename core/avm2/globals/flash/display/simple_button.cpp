// The natives of flash.display.SimpleButton built so far: its instance
// allocator.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/display_object/avm2_button.hpp"
#include "swf/button.hpp"

namespace vindle::avm2::globals::flash::display::simple_button {

using vindle::DisplayObject;

// A button of the root movie with no states, named "instanceN" when it has no
// name. No construction step runs here: the constructor's init runs it after
// the states are set. Classes linked to button symbols are not looked up here
// yet.
Result<Object> simple_button_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &simple_button_allocator,
                    "A SimpleButton subclass should have SimpleButton in superclass chain");
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    auto button = vindle::display_object::Avm2Button::from_swf_tag(mc, swf::Button{}, root_movie(*context));
    DisplayObject object(button);
    name_if_unnamed(*context, object);
    Object made = make_stage_object(activation, object, class_object);
    button->set_avm2_object(mc, made.gc_object());
    return made;
}

}  // namespace vindle::avm2::globals::flash::display::simple_button
