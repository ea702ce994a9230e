#pragma once
// `LoaderInfoObject`: the object kind of flash.display.LoaderInfo. It records
// the load state of one movie or image: not yet loaded (a movie, the movie
// being loaded or a placeholder, and an optional content root) or loaded (the
// movie and its root), the AS3 Loader that owns it (none for the root movie's
// and the stage's), its two dispatchers, what kind of data arrived, the HTTP
// details of the load and which load events went out. Every one made is
// remembered, weakly, in the runtime's list.

#include <cstdint>
#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/display_object/display_object.hpp"
#include "core/loader/content_type.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle {
struct UpdateContext;
}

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
    // The root of the content (a clip or a bitmap); none while nothing arrived.
    vindle::DisplayObject display_object() const { return display_object_; }
    vindle::DisplayObject root() const { return display_object_; }
    // The mark of the stage's own LoaderInfo while it is not yet loaded: the
    // searches for the LoaderInfo of a movie pass over it.
    bool is_stage() const { return is_stage_; }
    // The AS3 Loader object that loads this one; null for the root's and the stage's.
    avm2::Object loader() const { return loader_; }
    avm2::Object shared_events() const { return shared_events_; }
    avm2::Object uncaught_error_events() const { return uncaught_error_events_; }

    bool init_event_fired() const { return init_event_fired_; }
    bool complete_event_fired() const { return complete_event_fired_; }
    ContentType content_type() const { return content_type_; }
    bool content_exposed() const { return content_exposed_; }
    bool errored() const { return errored_; }
    uint16_t http_status() const { return http_status_; }
    bool redirected() const { return redirected_; }

    // Whether the object stands for `movie`: loaded with it, or not yet
    // loaded with it and without the stage mark.
    bool belongs_to(const common::SwfMovie& movie) const;

    // The setters pass the object through the write barrier themselves.
    void set_loaded(gc::Mutation& mc, vindle::DisplayObject root);
    void set_loaded(gc::Mutation& mc, common::SwfMovie movie, vindle::DisplayObject root);
    void set_not_yet_loaded(gc::Mutation& mc, common::SwfMovie movie, vindle::DisplayObject root,
                            bool is_stage);
    void set_loader(gc::Mutation& mc, avm2::Object loader);
    void set_content_type(ContentType type) { content_type_ = type; }
    void set_http_status(uint16_t status, bool redirected) {
        http_status_ = status;
        redirected_ = redirected;
    }
    void set_errored(bool errored) { errored_ = errored; }
    void expose_content() { content_exposed_ = true; }

private:
    friend class LoaderInfoObject;
    common::SwfMovie movie_;
    LoaderStream state_ = LoaderStream::NotYetLoaded;
    vindle::DisplayObject display_object_;
    bool is_stage_ = false;
    bool init_event_fired_ = false;
    bool complete_event_fired_ = false;
    bool content_exposed_ = false;
    bool errored_ = false;
    bool redirected_ = false;
    ContentType content_type_ = ContentType::Unknown;
    uint16_t http_status_ = 0;
    avm2::Object loader_;
    avm2::Object shared_events_;
    avm2::Object uncaught_error_events_;
};

class LoaderInfoObject {
public:
    // A LoaderInfo of `movie` that is not loaded yet, with `root` as its content
    // root (may be none), its own EventDispatcher and UncaughtErrorEvents,
    // appended to the runtime's LoaderInfo list. An error of either
    // dispatcher's construction is the result.
    static Result<avm2::Object> make(Activation& activation, common::SwfMovie movie,
                                     vindle::DisplayObject root, avm2::Object loader, bool is_stage);
    // The same for the player's own LoaderInfo objects, whose dispatchers the
    // built-in classes always make.
    static avm2::Object not_yet_loaded(Activation& activation, common::SwfMovie movie,
                                       vindle::DisplayObject root, avm2::Object loader, bool is_stage);

    // The record of a LoaderInfo object; null for any other value.
    static LoaderInfoObjectData* data_of(const Value& value);

    // Dispatches the load events that are due ("init" once; "httpStatus" and
    // "complete" once the content is loaded whole); true once "complete" went out.
    static bool fire_init_and_complete_events(UpdateContext& context, avm2::Object loader_info);
    // Throws the Loader's content away: "unload" when there was content, the
    // state back to a placeholder, the content root removed from the Loader.
    static void unload(UpdateContext& context, avm2::Object loader_info);
    // Stops the content and what still runs for its movie (clips, sounds,
    // timers, stage listeners of its code), then unloads.
    static void unload_and_stop(UpdateContext& context, avm2::Object loader_info);
    // Stops one display subtree: clips stop, frame and activation listeners go,
    // nested Loaders unload and stop.
    static void stop_content(UpdateContext& context, vindle::DisplayObject object);

    // An empty placeholder movie of the root movie's version with the URL "file:///".
    static common::SwfMovie empty_movie(UpdateContext& context);
};

}  // namespace vindle::avm2
