#pragma once
// The plain script object, the default allocation of a class (its data grows
// with the object model: slots, dynamic properties, prototype).

#include "core/avm2/object.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class ClassData;

class ScriptObjectData : public TObject {
public:
    static constexpr ObjectKind KIND = ObjectKind::ScriptObject;
    explicit ScriptObjectData(gc::Gc<ClassData> cls) : cls_(cls) {}
    ObjectKind kind() const override { return KIND; }
    void trace(gc::Tracer& t) const override;
    gc::Gc<ClassData> instance_class() const override { return cls_; }

private:
    gc::Gc<ClassData> cls_;
};

}  // namespace vindle::avm2
