#pragma once
// The Stage3D object kinds: a Stage3D layer of the stage, the Context3D it
// made, and the buffers, textures and programs a context made. Each resource
// object keeps the context object that made it alive; the renderer's handles
// are released with the objects.

#include <cstdint>
#include <memory>
#include <utility>

#include "base/fatal.hpp"
#include "core/avm2/object/script_object.hpp"
#include "render/stage3d.hpp"

namespace vindle::render {
class Context3D;
}

namespace vindle::avm2 {

// Where a layer's context request stands.
enum class Context3DState : uint8_t { NoContext, Requested, Created };

class Stage3DObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::Stage3DObject;
    Stage3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;

    Context3DState state() const { return state_; }
    // Requested: the profile to make the context with.
    render::Context3DProfile requested_profile() const { return profile_; }
    // Created: the context object; null in the other states.
    avm2::Object context3d() const { return state_ == Context3DState::Created ? context3d_ : avm2::Object(); }

    void set_requested(render::Context3DProfile profile) {
        state_ = Context3DState::Requested;
        profile_ = profile;
        context3d_ = avm2::Object();
    }
    void set_no_context() {
        state_ = Context3DState::NoContext;
        context3d_ = avm2::Object();
    }
    void set_created(gc::Mutation& mc, avm2::Object context);

    bool visible = true;
    double x = 0;
    double y = 0;

private:
    Context3DState state_ = Context3DState::NoContext;
    render::Context3DProfile profile_ = render::Context3DProfile::Baseline;
    avm2::Object context3d_;
};

class Context3DObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::Context3DObject;
    Context3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                        std::unique_ptr<render::Context3D> render_context, avm2::Object stage3d);
    ~Context3DObjectData() override;
    void trace(gc::Tracer& t) const override;

    avm2::Object stage3d() const { return stage3d_; }

    // Runs `f` on the renderer context (the caller includes render/backend.hpp), taken out of its slot for
    // the length of the call; the slot holds it again before anything else happens. (`Context` names the
    // type only where the caller has it complete.)
    template <class F, class Context = render::Context3D>
    decltype(auto) with_context(F&& f) {
        std::unique_ptr<Context> taken = std::move(render_context_);
        if (!taken) fatal("Context3D is missing or already in use");
        struct PutBack {
            std::unique_ptr<Context>& slot;
            std::unique_ptr<Context>& taken;
            ~PutBack() { slot = std::move(taken); }
        } put_back{render_context_, taken};
        return std::forward<F>(f)(*taken);
    }
    // The renderer context for reading, without taking it out (the stage's drawing).
    const render::Context3D* peek_context() const { return render_context_.get(); }

private:
    std::unique_ptr<render::Context3D> render_context_;
    avm2::Object stage3d_;
};

// The common part of the resource kinds: the context object that made them.
class Stage3DResourceData : public ScriptObjectData {
public:
    Stage3DResourceData(ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                        avm2::Object context3d)
        : ScriptObjectData(kind, cls, proto, vtable), context3d_(context3d) {}
    void trace(gc::Tracer& t) const override;
    avm2::Object context3d() const { return context3d_; }
    Context3DObjectData* context_data() const { return context3d_.as<Context3DObjectData>(); }

private:
    avm2::Object context3d_;
};

class IndexBuffer3DObjectData final : public Stage3DResourceData {
public:
    static constexpr ObjectKind KIND = ObjectKind::IndexBuffer3DObject;
    IndexBuffer3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                            avm2::Object context3d, std::unique_ptr<render::IndexBuffer> handle)
        : Stage3DResourceData(KIND, cls, proto, vtable, context3d), handle(std::move(handle)) {}
    std::unique_ptr<render::IndexBuffer> handle;
    // The index count drawTriangles uses by default: set by uploadFromVector only.
    uint32_t count = 0;
};

class VertexBuffer3DObjectData final : public Stage3DResourceData {
public:
    static constexpr ObjectKind KIND = ObjectKind::VertexBuffer3DObject;
    VertexBuffer3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                             avm2::Object context3d, std::shared_ptr<render::VertexBuffer> handle,
                             uint8_t values_per_vertex)
        : Stage3DResourceData(KIND, cls, proto, vtable, context3d),
          handle(std::move(handle)),
          values_per_vertex(values_per_vertex) {}
    std::shared_ptr<render::VertexBuffer> handle;
    uint8_t values_per_vertex = 0;  // 1 to 64
};

class TextureObjectData final : public Stage3DResourceData {
public:
    static constexpr ObjectKind KIND = ObjectKind::TextureObject;
    TextureObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                      avm2::Object context3d, std::shared_ptr<render::Texture> handle,
                      render::Context3DTextureFormat format)
        : Stage3DResourceData(KIND, cls, proto, vtable, context3d),
          handle(std::move(handle)),
          format(format) {}
    std::shared_ptr<render::Texture> handle;
    render::Context3DTextureFormat format;
};

class Program3DObjectData final : public Stage3DResourceData {
public:
    static constexpr ObjectKind KIND = ObjectKind::Program3DObject;
    Program3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                        avm2::Object context3d)
        : Stage3DResourceData(KIND, cls, proto, vtable, context3d) {}
    render::ShaderModuleCell cell;
};

class Stage3DObject {
public:
    // A new flash.display.Stage3D without a context, visible, at (0, 0); no
    // initializer runs.
    static avm2::Object create(Activation& activation);
};

class Context3DObject {
public:
    // A new flash.display3D.Context3D holding `render_context`, made by `stage3d`.
    static avm2::Object create(Activation& activation, std::unique_ptr<render::Context3D> render_context,
                               avm2::Object stage3d);
};

// The resources, made directly as instances of their system classes.
namespace stage3d_objects {
avm2::Object index_buffer(Activation& activation, avm2::Object context3d,
                          std::unique_ptr<render::IndexBuffer> handle);
avm2::Object vertex_buffer(Activation& activation, avm2::Object context3d,
                           std::shared_ptr<render::VertexBuffer> handle, uint8_t values_per_vertex);
// `class_object`: Texture, CubeTexture or RectangleTexture.
avm2::Object texture(Activation& activation, avm2::Object context3d, std::shared_ptr<render::Texture> handle,
                     render::Context3DTextureFormat format, ClassObject class_object);
avm2::Object program(Activation& activation, avm2::Object context3d);
}  // namespace stage3d_objects

}  // namespace vindle::avm2
