/*
 * Allocates the script objects of Stage3D and tells the garbage collector what they refer to. The
 * factories take class, prototype and vtable from a class object and allocate directly, moving a
 * renderer handle in where there is one, so the new object takes over the caller's hold on it. A
 * resource refers to its context, the context to its Stage3D, and a Stage3D in the Created state
 * back to its context, so one live buffer keeps the whole group alive. The renderer handles
 * themselves are not traced.
 */
#include "core/avm2/object/stage3d_objects.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "render/backend.hpp"

namespace vindle::avm2 {

void Stage3DObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    // The field is non-null only in Created: set_requested and set_no_context both clear it, so
    // skipping it in the other states loses no reference.
    if (state_ == Context3DState::Created) context3d_.trace(t);
}

void Stage3DObjectData::set_created(gc::Mutation& mc, avm2::Object context) {
    state_ = Context3DState::Created;
    context3d_ = context;
    // The Stage3D usually outlives many collections before its context arrives, so the collector
    // has to be told that an existing object gained a reference. The two setters in the header
    // store null and therefore need no Mutation.
    mc.write_barrier(this);
}

// Out of line: the context's type is complete only here.
Context3DObjectData::Context3DObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                                         std::unique_ptr<render::Context3D> render_context,
                                         avm2::Object stage3d)
    : ScriptObjectData(KIND, cls, proto, vtable),
      render_context_(std::move(render_context)),
      stage3d_(stage3d) {}

Context3DObjectData::~Context3DObjectData() = default;

void Context3DObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    stage3d_.trace(t);
}

// The buffer, texture and program kinds inherit this override unchanged. A garbage-collected
// reference added to one of them would need an override of its own that also calls this one.
void Stage3DResourceData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    context3d_.trace(t);
}

avm2::Object Stage3DObject::create(Activation& activation) {
    auto parts = script_object::instance_parts(activation.avm2().classes().stage3d);
    return avm2::Object(activation.gc().alloc<Stage3DObjectData>(parts.cls, parts.proto, parts.vtable));
}

avm2::Object Context3DObject::create(Activation& activation,
                                     std::unique_ptr<render::Context3D> render_context,
                                     avm2::Object stage3d) {
    auto parts = script_object::instance_parts(activation.avm2().classes().context3d);
    return avm2::Object(activation.gc().alloc<Context3DObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                   std::move(render_context), stage3d));
}

namespace stage3d_objects {

avm2::Object index_buffer(Activation& activation, avm2::Object context3d,
                          std::unique_ptr<render::IndexBuffer> handle) {
    auto parts = script_object::instance_parts(activation.avm2().classes().index_buffer3d);
    return avm2::Object(activation.gc().alloc<IndexBuffer3DObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                       context3d, std::move(handle)));
}

avm2::Object vertex_buffer(Activation& activation, avm2::Object context3d,
                           std::shared_ptr<render::VertexBuffer> handle, uint8_t values_per_vertex) {
    auto parts = script_object::instance_parts(activation.avm2().classes().vertex_buffer3d);
    return avm2::Object(activation.gc().alloc<VertexBuffer3DObjectData>(
        parts.cls, parts.proto, parts.vtable, context3d, std::move(handle), values_per_vertex));
}

// The caller passes the class object because several script classes share TextureObjectData; the
// other factories look up a fixed system class.
avm2::Object texture(Activation& activation, avm2::Object context3d, std::shared_ptr<render::Texture> handle,
                     render::Context3DTextureFormat format, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<TextureObjectData>(parts.cls, parts.proto, parts.vtable,
                                                                 context3d, std::move(handle), format));
}

avm2::Object program(Activation& activation, avm2::Object context3d) {
    auto parts = script_object::instance_parts(activation.avm2().classes().program3d);
    return avm2::Object(
        activation.gc().alloc<Program3DObjectData>(parts.cls, parts.proto, parts.vtable, context3d));
}

}  // namespace stage3d_objects
}  // namespace vindle::avm2
