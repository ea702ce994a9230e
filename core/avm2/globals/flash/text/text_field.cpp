// The natives of flash.text.TextField built so far: its instance allocator.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::text::text_field {

using flash::display::caller_movie;
using flash::display::make_stage_object;
using vindle::DisplayObject;
using vindle::Instantiator;

// A dynamic, single-line, selectable plain-text field of 100 x 100 pixels at
// the origin, of the running code's movie, 12-pixel black text, no border or
// background.
Result<Object> text_field_allocator(Activation& activation, ClassObject class_object) {
    UpdateContext* context = activation.context;
    if (context == nullptr || context->library == nullptr)
        return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    html::LibraryLayoutContext layout = vindle::display_object::update_layout_context(*context);
    auto field = vindle::display_object::EditText::make(*context, layout, caller_movie(*context), 0.0, 0.0,
                                                        100.0, 100.0);
    DisplayObject object(field);
    Object made = make_stage_object(activation, object, class_object);
    field->set_avm2_object(mc, made.gc_object());

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->construct_frame(*context);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

}  // namespace vindle::avm2::globals::flash::text::text_field
