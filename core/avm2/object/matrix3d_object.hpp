#pragma once
// `Matrix3DObject`: a flash.geom.Matrix3D, holding its sixteen numbers as the
// render model's 3D matrix.

#include "core/avm2/object/script_object.hpp"
#include "render/matrix.hpp"

namespace vindle::avm2 {

class Matrix3DObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::Matrix3DObject;
    Matrix3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                       const render::Matrix3D& matrix)
        : ScriptObjectData(KIND, cls, proto, vtable), matrix_(matrix) {}
    const render::Matrix3D& matrix() const { return matrix_; }
    void set_matrix(const render::Matrix3D& m) { matrix_ = m; }

private:
    render::Matrix3D matrix_;
};

class Matrix3DObject {
public:
    // A new flash.geom.Matrix3D holding `matrix`; its initializer does not run.
    static avm2::Object create(Activation& activation, const render::Matrix3D& matrix);
};

}  // namespace vindle::avm2
