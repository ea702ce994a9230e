#include "core/avm2/object/bitmap_data_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

void BitmapDataObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(data_);
}

avm2::Object BitmapDataObject::from_bitmap_data_and_class(Activation& activation, bitmap::BitmapData data,
                                                          ClassObject class_object) {
    gc::Mutation& mc = activation.gc();
    auto parts = script_object::instance_parts(class_object);
    auto made = mc.alloc<BitmapDataObjectData>(parts.cls, parts.proto, parts.vtable, data);
    if (data) data.set_avm2_object(mc, gc::Gc<gc::Object>(made));
    return avm2::Object(made);
}

}  // namespace vindle::avm2
