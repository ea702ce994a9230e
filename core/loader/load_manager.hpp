#pragma once
// The movie loads in flight. Every load of a movie, an image or other data into a
// clip (AVM1 loadMovie, MovieClipLoader, levels, AS3 Loader) is one `MovieLoader`
// record in the player's `LoadManager`. Each step of a load looks its record up
// again by `LoaderHandle`; a handle whose record is gone means that the load was
// cancelled.
//
// The manager is a generational slot map: removing a record frees its slot, which
// a later insertion reuses under a new version, so the handle of a removed record
// never finds another one.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/avm_string/avm_string.hpp"
#include "core/common/tag_utils.hpp"
#include "core/display_object/display_object.hpp"
#include "core/loader/error.hpp"
#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;

struct LoaderHandle {
    uint32_t index = 0;
    uint32_t version = 0;
    friend bool operator==(const LoaderHandle&, const LoaderHandle&) = default;
};

enum class LoadStatus : uint8_t { Pending = 0, Preloading = 1, Succeeded = 2, Failed = 3 };

// The path by which an AVM1 load finds its target again: the root and the
// instance names from the root's child down to the target (absent for unnamed).
struct Avm1TargetPath {
    DisplayObject root;
    std::vector<std::optional<common::AvmString>> names;

    // The path of `object`: up through the parents while the parent's movie is not
    // an AS3 movie.
    static Avm1TargetPath of(DisplayObject object);
    void trace(gc::Tracer& t) const;
};

// Which script side hears about a load.
struct LoaderScriptContext {
    struct Avm1 {
        DisplayObject calling_clip;
        gc::Gc<gc::Object> broadcaster;  // the MovieClipLoader; null for loadMovie
    };
    struct Avm2 {
        gc::Gc<gc::Object> context;      // the loader context; null when absent
        gc::Gc<gc::Object> loader_info;  // the Loader's LoaderInfo
        gc::Gc<gc::Object> default_domain;
        std::optional<common::SandboxType> sandbox;  // byte loads only
    };
    std::variant<Avm1, Avm2> value;

    bool is_avm1() const { return std::holds_alternative<Avm1>(value); }
    void trace(gc::Tracer& t) const;
};

struct MovieLoader {
    DisplayObject target_clip;
    std::optional<Avm1TargetPath> avm1_target_path;
    LoaderScriptContext script_context;
    std::optional<LoaderHandle> loader_handle;
    common::SwfMovie movie;  // null until the data is installed
    LoadStatus status = LoadStatus::Pending;

    void trace(gc::Tracer& t) const;
};

class LoadManager {
public:
    // Inserts the record, writes its new handle into it and returns the handle. A
    // map of 2^32 - 1 slots is full; inserting then is a broken invariant.
    LoaderHandle add_loader(gc::Mutation& mc, MovieLoader loader);
    // The record while the handle is live, else null.
    MovieLoader* get(LoaderHandle handle);
    const MovieLoader* get(LoaderHandle handle) const;
    // Frees the slot; false when the handle was not live.
    bool remove(LoaderHandle handle);
    // The handles of the live records, in slot order.
    std::vector<LoaderHandle> handles() const;
    size_t size() const { return live_; }

    // Once per frame: visits the live records in reverse slot order and removes
    // the finished ones (failed; succeeded AVM1 loads, after queueing the
    // broadcaster's "onLoadInit" when there is one).
    void movie_clip_on_load(UpdateContext& context);
    // The loaders' share of the exit-frame phase: the root's and the records'
    // LoaderInfo "init"/"complete" events (AS3 movies, through the AVM2 engine).
    void run_exit_frame(UpdateContext& context);

    void trace(gc::Tracer& t) const;

private:
    struct Slot {
        uint32_t version = 0;
        std::optional<MovieLoader> loader;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

// The status of a finished load as the frame loop's sweep sees it: whether the
// record is finished and may be removed (queueing "onLoadInit" is the caller's).
bool movie_loader_finished(const MovieLoader& loader);

}  // namespace vindle
