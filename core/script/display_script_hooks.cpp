/*
 * Keeps one process-wide pointer per script engine and runs the construction, naming and removal
 * steps of display objects through them. A leaf is built by the AS3 hooks and, only on success,
 * passed on to the completion step, which sends the added events and then sets the parent's
 * property. The added and removed events go through the context's own hooks, so they do not depend
 * on the installed pointers.
 */
#include "core/script/display_script_hooks.hpp"

#include "core/context.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::display_object {

namespace {
// The function-local static starts as null, so reading the slot before an engine installs itself
// is well defined.
Avm2DisplayHooks*& avm2_slot() {
    static Avm2DisplayHooks* hooks = nullptr;
    return hooks;
}
Avm1StageHooks*& avm1_stage_slot() {
    static Avm1StageHooks* hooks = nullptr;
    return hooks;
}
}  // namespace

void set_avm2_display_hooks(Avm2DisplayHooks* hooks) { avm2_slot() = hooks; }
Avm2DisplayHooks* avm2_display_hooks() { return avm2_slot(); }
void set_avm1_stage_hooks(Avm1StageHooks* hooks) { avm1_stage_slot() = hooks; }
Avm1StageHooks* avm1_stage_hooks() { return avm1_stage_slot(); }

void on_construction_complete(UpdateContext& context, DisplayObject object) {
    if (!object) return;
    // Set before the early return below, so objects without a parent and script-created ones are
    // marked too.
    object->base().set_flag(DisplayObjectFlags::CONSTRUCTION_DONE, true);
    const DisplayObject parent = object->parent();
    if (!parent || object->base().has(DisplayObjectFlags::CREATED_BY_SCRIPT)) return;
    context.display_object_hooks().dispatch_added(context.gc(), object, object->is_on_stage());
    if (Avm2DisplayHooks* hooks = avm2_display_hooks()) hooks->set_named_property(context, parent, object);
}

void construct_leaf_object(UpdateContext& context, DisplayObject object, gc::Gc<gc::Object> linked_class) {
    Avm2DisplayHooks* hooks = avm2_display_hooks();
    if (hooks == nullptr) return;  // no AS3 engine: nothing to construct
    // On failure the completion is skipped, so this call neither marks the object done nor
    // announces it.
    if (!hooks->construct_leaf_object(context, object, linked_class)) return;
    on_construction_complete(context, object);
}

void name_as3_leaf(UpdateContext& context, TDisplayObject& object) {
    // An existing name is kept and uses up no number.
    if (object.name() || context.instance_counter == nullptr || !object.is_avm2_object()) return;
    gc::Mutation& mc = context.gc();
    int32_t& counter = *context.instance_counter;
    object.set_name(mc, common::AvmString::new_utf8(mc, "instance" + std::to_string(counter)));
    // Adding as unsigned makes the counter wrap from 2147483647 to -2147483648 instead of
    // overflowing a signed integer, which is undefined.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

Drawing* as_drawing(DisplayObject object) {
    if (auto g = object.as<Graphic>()) return &g->drawing_mut();
    if (auto clip = object.as<MovieClip>()) return &clip->drawing_mut();
    return nullptr;
}

void dispatch_removed_event(UpdateContext& context, DisplayObject object) {
    if (!object) return;
    // The stage state is read at this moment, so call this while the object is still attached.
    context.display_object_hooks().dispatch_removed(context.gc(), object, object->is_on_stage());
}

}  // namespace vindle::display_object
