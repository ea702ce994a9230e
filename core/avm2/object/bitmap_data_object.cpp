/*
 * Creates script objects for bitmap pixels, links the two in both directions and lets the
 * collector reach the pixels from the object.
 */
#include "core/avm2/object/bitmap_data_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

void BitmapDataObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(data_);
}

void BitmapDataObjectData::set_bitmap_data(gc::Mutation& mc, bitmap::BitmapData data) {
    data_ = data.gc();
    // The collector must learn of a reference stored into an existing object, or it could miss the
    // new pixels. The pixels' link back is not set here.
    mc.write_barrier(this);
}

avm2::Object BitmapDataObject::from_bitmap_data_and_class(Activation& activation, bitmap::BitmapData data,
                                                          ClassObject class_object) {
    gc::Mutation& mc = activation.gc();
    auto parts = script_object::instance_parts(class_object);
    auto made = mc.alloc<BitmapDataObjectData>(parts.cls, parts.proto, parts.vtable, data);
    // An empty handle has no pixels to link back.
    if (data) data.set_avm2_object(mc, gc::Gc<gc::Object>(made));
    return avm2::Object(made);
}

avm2::Object BitmapDataObject::from_bitmap_data(Activation& activation, bitmap::BitmapData data) {
    return from_bitmap_data_and_class(activation, data, activation.avm2().classes().bitmap_data);
}

}  // namespace vindle::avm2
