#pragma once
// `BitmapDataObject`: the script side of a BitmapData (flash.display.BitmapData
// and its subclasses). The object and the pixels point at each other: the
// object holds the pixels it stands for, the pixels their script object, so
// that a Bitmap showing them hands the same object back to scripts.

#include "core/avm2/object/script_object.hpp"
#include "core/bitmap/bitmap_data.hpp"

namespace vindle::avm2 {

class BitmapDataObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::BitmapDataObject;
    BitmapDataObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                         bitmap::BitmapData data)
        : ScriptObjectData(KIND, cls, proto, vtable), data_(data.gc()) {}
    void trace(gc::Tracer& t) const override;
    // The pixels; an empty handle for an object made before its pixels.
    bitmap::BitmapData bitmap_data() const { return bitmap::BitmapData(data_); }
    // The initializer's pixels in place of the placeholder.
    void set_bitmap_data(gc::Mutation& mc, bitmap::BitmapData data);

private:
    gc::Gc<bitmap::BitmapDataCell> data_;
};

class BitmapDataObject {
public:
    // A new object of `class_object` (BitmapData or a subclass) standing for
    // `data`, linked both ways. Its initializer does not run.
    static avm2::Object from_bitmap_data_and_class(Activation& activation, bitmap::BitmapData data,
                                                   ClassObject class_object);
    // The same with the BitmapData class itself.
    static avm2::Object from_bitmap_data(Activation& activation, bitmap::BitmapData data);
};

}  // namespace vindle::avm2
