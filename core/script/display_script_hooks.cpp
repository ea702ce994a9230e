#include "core/script/display_script_hooks.hpp"

#include "core/context.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::display_object {

namespace {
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
    object->base().set_flag(DisplayObjectFlags::CONSTRUCTION_DONE, true);
    const DisplayObject parent = object->parent();
    if (!parent || object->base().has(DisplayObjectFlags::CREATED_BY_SCRIPT)) return;
    context.display_object_hooks().dispatch_added(context.gc(), object, object->is_on_stage());
    if (Avm2DisplayHooks* hooks = avm2_display_hooks()) hooks->set_named_property(context, parent, object);
}

Drawing* as_drawing(DisplayObject object) {
    if (auto g = object.as<Graphic>()) return &g->drawing_mut();
    if (auto clip = object.as<MovieClip>()) return &clip->drawing_mut();
    return nullptr;
}

void dispatch_removed_event(UpdateContext& context, DisplayObject object) {
    if (!object) return;
    context.display_object_hooks().dispatch_removed(context.gc(), object, object->is_on_stage());
}

}  // namespace vindle::display_object
