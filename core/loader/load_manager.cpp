/*
 * Stores load records in reusable slots and clears them in two sweeps: movie_clip_on_load retires
 * failed loads and succeeded AVM1 loads, while run_exit_frame retires a load once its clip's
 * "complete" event has gone out. Both sweeps walk a snapshot of handles taken beforehand, so
 * removing a record does not disturb the walk. Records hold garbage-collected pointers, which
 * trace reports during marking and add_loader shades on insertion; a new pointer field needs both.
 */
#include "core/loader/load_manager.hpp"

#include <limits>

#include "base/fatal.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/script/loader_hooks.hpp"

namespace vindle {

// ---- Avm1TargetPath ----------------------------------------------------------

Avm1TargetPath Avm1TargetPath::of(DisplayObject object) {
    Avm1TargetPath path;
    DisplayObject current = object;
    for (;;) {
        // A null object has no parent here, so it gives a null root and no names.
        DisplayObject parent = current ? current->parent() : DisplayObject();
        // Levels are the stage's children: the path starts at the level.
        if (!parent || parent.kind() == DisplayObjectKind::Stage) break;
        // A clip's own movie (the one a load may have replaced).
        const auto parent_clip = parent.as<display_object::MovieClip>();
        const common::SwfMovie parent_movie = parent_clip ? parent_clip->movie() : parent->movie();
        // Stopping before the step up makes the topmost clip below the AS3 movie the root.
        if (parent_movie && parent_movie->is_action_script_3()) break;
        // Only clips below the root get here, so the root's own name is never recorded. For level
        // > a > b the loop pushes b, then a; the reversal below gives a, b with the level as root.
        path.names.push_back(current->name());
        current = parent;
    }
    path.root = current;
    std::reverse(path.names.begin(), path.names.end());
    return path;
}

void Avm1TargetPath::trace(gc::Tracer& t) const {
    t.visit(root.gc());
    for (const auto& n : names)
        if (n) t.visit(n->repr());
}

void LoaderScriptContext::trace(gc::Tracer& t) const {
    if (const Avm1* a = std::get_if<Avm1>(&value)) {
        t.visit(a->calling_clip.gc());
        t.visit(a->broadcaster);
    } else {
        // With two alternatives, not being Avm1 means Avm2; a third one would make this std::get
        // throw.
        const Avm2& b = std::get<Avm2>(value);
        t.visit(b.context);
        t.visit(b.loader_info);
        t.visit(b.default_domain);
    }
}

void MovieLoader::trace(gc::Tracer& t) const {
    t.visit(target_clip.gc());
    if (avm1_target_path) avm1_target_path->trace(t);
    script_context.trace(t);
    t.visit(movie.repr());
}

// ---- LoadManager -------------------------------------------------------------

LoaderHandle LoadManager::add_loader(gc::Mutation& mc, MovieLoader loader) {
    // The record joins an object that may already be marked: shade what it holds.
    mc.barrier(loader.target_clip.get());
    if (loader.avm1_target_path) {
        mc.barrier(loader.avm1_target_path->root.get());
        for (const auto& n : loader.avm1_target_path->names)
            if (n) mc.barrier(n->repr().get());
    }
    if (const auto* a = std::get_if<LoaderScriptContext::Avm1>(&loader.script_context.value)) {
        mc.barrier(a->calling_clip.get());
        mc.barrier(a->broadcaster.get());
    } else {
        const auto& b = std::get<LoaderScriptContext::Avm2>(loader.script_context.value);
        mc.barrier(b.context.get());
        mc.barrier(b.loader_info.get());
        mc.barrier(b.default_domain.get());
    }
    mc.barrier(loader.movie.repr().get());

    uint32_t index;
    // A freed slot already had its version raised by remove, so it can be reused as it is.
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        if (slots_.size() >= std::numeric_limits<uint32_t>::max() - 1u) fatal("LoadManager is full");
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    // Taken only after the slot exists, since emplace_back may move the vector's storage.
    Slot& slot = slots_[index];
    // The very first record gets {0, 0}, which equals a default LoaderHandle, so a default handle
    // cannot stand for "no load".
    const LoaderHandle handle{index, slot.version};
    loader.loader_handle = handle;
    slot.loader.emplace(std::move(loader));
    ++live_;
    return handle;
}

// The pointer goes stale when the record is removed or when add_loader grows the slots; keep the
// handle across such calls and look it up again.
MovieLoader* LoadManager::get(LoaderHandle handle) {
    if (handle.index >= slots_.size()) return nullptr;
    Slot& slot = slots_[handle.index];
    if (slot.version != handle.version || !slot.loader) return nullptr;
    return &*slot.loader;
}

const MovieLoader* LoadManager::get(LoaderHandle handle) const {
    return const_cast<LoadManager*>(this)->get(handle);
}

// Removing handle {3, 0} leaves slot 3 at version 1, so its next record gets {3, 1} and a second
// removal of {3, 0} returns false.
bool LoadManager::remove(LoaderHandle handle) {
    if (get(handle) == nullptr) return false;
    Slot& slot = slots_[handle.index];
    slot.loader.reset();
    ++slot.version;  // the old handle never finds the slot's next record
    free_.push_back(handle.index);
    --live_;
    return true;
}

// Slot order is not the order of insertion, because new records fill freed slots first.
std::vector<LoaderHandle> LoadManager::handles() const {
    std::vector<LoaderHandle> out;
    out.reserve(live_);
    for (uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].loader) out.push_back(LoaderHandle{i, slots_[i].version});
    return out;
}

bool movie_loader_finished(const MovieLoader& loader) {
    switch (loader.status) {
        case LoadStatus::Pending:
        case LoadStatus::Preloading: return false;
        case LoadStatus::Failed: return true;
        // A succeeded AS3 load stays until run_exit_frame has seen its "complete" event go out.
        case LoadStatus::Succeeded: return loader.script_context.is_avm1();
    }
    return false;
}

void LoadManager::movie_clip_on_load(UpdateContext& context) {
    std::vector<LoaderHandle> live = handles();
    std::vector<LoaderHandle> finished;
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        MovieLoader* loader = get(*it);
        // Removal waits until after the loop, so a handle from the snapshot that no longer
        // resolves is a broken invariant.
        if (loader == nullptr) fatal("valid key");
        if (!movie_loader_finished(*loader)) continue;
        if (loader->status == LoadStatus::Succeeded) {
            // Cannot throw: a succeeded load counts as finished only when its context is AVM1.
            const auto& avm1 = std::get<LoaderScriptContext::Avm1>(loader->script_context.value);
            // Without a broadcaster or an action queue nothing is announced, but the record is
            // still removed.
            if (avm1.broadcaster && context.action_queue != nullptr) {
                // broadcastMessage("onLoadInit", target) at the lowest level.
                gc::Mutation& mc = context.gc();
                auto target = loader->target_clip.as<display_object::MovieClip>();
                gc::Gc<gc::Object> target_object = target ? target->avm1_object() : nullptr;
                ActionTypes<PlayerActionTypes>::Method call{
                    avm1.broadcaster,
                    common::AvmString::new_utf8(mc, "broadcastMessage"),
                    {common::AvmString::new_utf8(mc, "onLoadInit").repr(), target_object}};
                // The call carries the broadcaster and the target object itself, so it does not
                // need the record removed below.
                context.action_queue->queue_action(mc, loader->target_clip, std::move(call), false);
            }
        }
        finished.push_back(*it);
    }
    for (const LoaderHandle& h : finished) remove(h);
}

void LoadManager::run_exit_frame(UpdateContext& context) {
    // The LoaderInfo "init" and "complete" events belong to AS3 movies; they go
    // through the AVM2 engine.
    loader::LoaderScriptHooks* hooks = loader::avm2_hooks(context.loader_hooks);
    // AS3 records stay in place while there is no AVM2 engine to fire their events.
    if (hooks == nullptr) return;
    // Fires the events of a constructed clip whose definition holds a LoaderInfo;
    // true when "complete" went out.
    const auto fire = [&](DisplayObject object) {
        auto clip = object ? object.as<display_object::MovieClip>() : nullptr;
        if (!clip || !clip->has_flag(MovieClipFlags::INITIALIZED) ||
            clip->has_flag(MovieClipFlags::CONSTRUCTION_FAILED))
            return false;
        const gc::Gc<gc::Object> loader_info = clip->shared()->loader_info.get();
        return loader_info && hooks->avm2_fire_init_and_complete_events(context, loader_info);
    };
    if (context.stage) {
        // The stage's first child is handled apart from the records, so the result of fire is
        // dropped: there is no handle to remove here.
        if (const ChildContainer* children = DisplayObject(context.stage)->raw_container();
            children != nullptr && children->num_children() > 0)
            (void)fire(children->child_at_index(0));
    }
    for (const LoaderHandle& handle : handles()) {
        const MovieLoader* record = get(handle);
        // Firing events for an earlier handle may have removed this record, so a miss is skipped
        // here rather than fatal.
        if (record == nullptr) continue;
        // The record is not touched after fire, which could have moved or removed it; a false
        // result keeps it for a later frame.
        if (fire(record->target_clip)) remove(handle);
    }
}

void LoadManager::trace(gc::Tracer& t) const {
    for (const Slot& s : slots_)
        if (s.loader) s.loader->trace(t);
}

}  // namespace vindle
