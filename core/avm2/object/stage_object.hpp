#pragma once
// `StageObject`: the script side of a display object (and of the Graphics
// object of a shape or sprite). The display object is held as the bare GC
// object the display tree owns; the link never changes.

#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class StageObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::StageObject;
    StageObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                    gc::Gc<gc::Object> display_object)
        : ScriptObjectData(KIND, cls, proto, vtable), display_object_(display_object) {}
    void trace(gc::Tracer& t) const override;
    gc::Gc<gc::Object> display_object() const { return display_object_; }

private:
    gc::Gc<gc::Object> display_object_;
};

class StageObject {
public:
    static avm2::Object for_display_object(gc::Mutation& mc, gc::Gc<gc::Object> display_object,
                                           ClassObject class_object);
    // `graphics_class`: the class object of flash.display.Graphics.
    static avm2::Object graphics(gc::Mutation& mc, gc::Gc<gc::Object> display_object,
                                 ClassObject graphics_class);
};

}  // namespace vindle::avm2
