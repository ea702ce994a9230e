#include "core/avm2/object/loader_info_object.hpp"

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2 {

void LoaderInfoObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(movie_.repr());
    t.visit(display_object_.gc());
    loader_.trace(t);
    uncaught_error_events_.trace(t);
}

bool LoaderInfoObjectData::belongs_to(const common::SwfMovie& movie) const {
    if (!movie || movie_.repr() != movie.repr()) return false;
    return state_ == LoaderStream::Loaded || !is_stage_;
}

void LoaderInfoObjectData::set_loaded(gc::Mutation& mc, vindle::DisplayObject root) {
    mc.write_barrier(this);
    state_ = LoaderStream::Loaded;
    display_object_ = root;
}

void LoaderInfoObjectData::set_loader(gc::Mutation& mc, avm2::Object loader) {
    mc.write_barrier(this);
    loader_ = loader;
}

avm2::Object LoaderInfoObject::not_yet_loaded(Activation& activation, common::SwfMovie movie,
                                              vindle::DisplayObject loader_display, avm2::Object loader,
                                              bool is_stage) {
    Avm2& avm2 = activation.avm2();
    const ClassObject& cls = avm2.classes().loader_info;
    if (!cls->prototype()) fatal("The LoaderInfo class without a prototype");
    auto parts = script_object::instance_parts(cls);
    gc::Mutation& mc = activation.gc();
    auto data = mc.alloc<LoaderInfoObjectData>(parts.cls, parts.proto, parts.vtable, movie);
    data->display_object_ = loader_display;
    data->is_stage_ = is_stage;
    data->loader_ = loader;
    // Its UncaughtErrorEvents: made as `new` makes it (no arguments).
    auto events = avm2.classes().uncaught_error_events.construct_with_args(activation, {});
    if (!events || !events->is_object()) fatal("UncaughtErrorEvents could not be made");
    data->uncaught_error_events_ = events->as_object();
    avm2::Object made(data);
    avm2.loader_info_list.push_back(WeakObject(made));
    return made;
}

}  // namespace vindle::avm2
