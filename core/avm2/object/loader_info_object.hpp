#pragma once
// `LoaderInfoObject`: the object kind of flash.display.LoaderInfo, as far as
// the uncaught-error path needs it: its load state (not yet loaded, with the
// loader's display object and the stage mark; or loaded, with the root display
// object), its movie, its optional AS3 Loader and its `uncaughtErrorEvents`
// dispatcher. Every one made is remembered, weakly, in the runtime's list.

#include <optional>

#include "core/avm2/object/script_object.hpp"
#include "core/display_object/display_object.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle::avm2 {

enum class LoaderStream : uint8_t { NotYetLoaded, Loaded };

class LoaderInfoObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::LoaderInfoObject;
    LoaderInfoObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                         common::SwfMovie movie)
        : ScriptObjectData(KIND, cls, proto, vtable), movie_(movie) {}
    void trace(gc::Tracer& t) const override;

    LoaderStream state() const { return state_; }
    const common::SwfMovie& movie() const { return movie_; }
    // Not yet loaded: the loader's display object (none for the root's and the
    // stage's). Loaded: the root display object.
    vindle::DisplayObject display_object() const { return display_object_; }
    bool is_stage() const { return is_stage_; }
    // The AS3 Loader object that loads this one; null for the root's and the stage's.
    avm2::Object loader() const { return loader_; }
    avm2::Object uncaught_error_events() const { return uncaught_error_events_; }

    // Whether the object stands for `movie`: loaded with it, or not yet
    // loaded with it and without the stage mark.
    bool belongs_to(const common::SwfMovie& movie) const;

    // Callers pass the object through the write barrier first (these do it).
    void set_loaded(gc::Mutation& mc, vindle::DisplayObject root);
    void set_loader(gc::Mutation& mc, avm2::Object loader);

private:
    friend class LoaderInfoObject;
    common::SwfMovie movie_;
    LoaderStream state_ = LoaderStream::NotYetLoaded;
    vindle::DisplayObject display_object_;
    bool is_stage_ = false;
    avm2::Object loader_;
    avm2::Object uncaught_error_events_;
};

class LoaderInfoObject {
public:
    // A LoaderInfo of `movie` that is not loaded yet, with its own
    // UncaughtErrorEvents, appended to the runtime's LoaderInfo list.
    static avm2::Object not_yet_loaded(Activation& activation, common::SwfMovie movie,
                                       vindle::DisplayObject loader_display, avm2::Object loader,
                                       bool is_stage);
};

}  // namespace vindle::avm2
