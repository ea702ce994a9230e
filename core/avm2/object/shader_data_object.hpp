#pragma once
// `ShaderDataObject`: a flash.display.ShaderData, a dynamic script object that
// also keeps the handle of its kernel (compiled, or only parsed).

#include <optional>

#include "core/avm2/object/script_object.hpp"
#include "render/pixel_bender.hpp"

namespace vindle::avm2 {

class ShaderDataObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ShaderDataObject;
    ShaderDataObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}

    // A copy of the handle (none until the byte code was read).
    std::optional<render::PixelBenderShaderHandle> shader() const { return shader_; }
    void set_shader(render::PixelBenderShaderHandle handle) { shader_ = std::move(handle); }

private:
    std::optional<render::PixelBenderShaderHandle> shader_;
};

}  // namespace vindle::avm2
