// The natives of flash.display.Shape: its instance allocator and its drawing.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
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

// The Graphics object of the shape, made on the first read and kept in the
// private slot.
Result<Value> get_graphics(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Object self = receiver.as_object();
    const uint32_t slot = layout::flash::display::shape::_graphics.index();
    const Value stored = self.get_slot(slot);
    if (!stored.is_nullish()) return stored;
    Object graphics = StageObject::graphics(activation.gc(), gc::Gc<gc::Object>(o.gc()),
                                            activation.avm2().classes().graphics);
    if (auto set = self.set_slot(slot, Value::object(graphics), activation); !set)
        return fail(std::move(set).error());
    return Value::object(graphics);
}

}  // namespace vindle::avm2::globals::flash::display::shape
