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
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/backend/navigator.hpp"
#include "core/display_object/display_object.hpp"
#include "core/loader/error.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "core/timeline/tag_utils.hpp"
#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;
class SharedPlayer;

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

using LoadResult = std::expected<void, loader::Error>;

struct MovieLoader {
    DisplayObject target_clip;
    std::optional<Avm1TargetPath> avm1_target_path;
    LoaderScriptContext script_context;
    std::optional<LoaderHandle> loader_handle;
    common::SwfMovie movie;  // null until the data is installed
    LoadStatus status = LoadStatus::Pending;

    void trace(gc::Tracer& t) const;

    // ---- the reports of a load (movie_loader_events.cpp). Each looks the record
    // up by `handle`: a record that is gone gives Cancelled and changes nothing.

    // "onLoadProgress" (AVM1, with a broadcaster) or a "progress" event (AS3).
    static LoadResult movie_loader_progress(LoaderHandle handle, UpdateContext& context, uint64_t loaded,
                                            uint64_t total);
    // The content is in place: status Succeeded, "onLoadComplete" (AVM1) or the
    // content added to the Loader (AS3). `content` is the loaded root clip or
    // image; null for a replaced root movie.
    static LoadResult movie_loader_complete(LoaderHandle handle, UpdateContext& context,
                                            DisplayObject content, uint16_t status);
    // The load failed: status Failed, the target clip shows the error movie for
    // `url`, then "httpStatus" and "ioError" (AS3) or "onLoadError" (AVM1).
    static LoadResult movie_loader_error(LoaderHandle handle, UpdateContext& context,
                                         std::string_view message, uint16_t status, bool redirected,
                                         const std::string& url, bool never_completed);
    // One budgeted preload step of the loaded movie with its progress report, and
    // the completion report once it is fully preloaded; true when finished.
    static std::expected<bool, loader::Error> preload_tick(LoaderHandle handle, UpdateContext& context,
                                                           tag_utils::PreloadBudget& budget, uint16_t status);

    // ---- the load itself (movie_loader.cpp)
    // The task of one load into a clip: resolves and fetches the URL, puts the
    // loading movie into the target, downloads the body and installs it (or
    // replaces the root movie), reporting a failure to the scripts. It locks the
    // player only for short updates.
    static LoadTask movie_loader(std::shared_ptr<SharedPlayer> player, LoaderHandle handle, Request request,
                                 std::optional<std::string> loader_url);
    // Finds an AVM1 target again by its path when it was removed, renamed or
    // replaced meanwhile, and makes it the record's target. Not found: the load is
    // dropped (record removed, a warning naming `url`) and false returned.
    static bool bind_avm1_target(UpdateContext& context, LoaderHandle handle, const std::string& url);

    // ---- installing what arrived (movie_loader_data.cpp)
    // Turns the bytes of a finished load into content for the record's target: a
    // movie (preloaded from here on), an image, or, for data of no known kind,
    // the error movie (AVM1) or an error event (AS3). `decompressed` is the movie
    // a background decompression made of `data`, when there is one.
    static LoadResult movie_loader_data(LoaderHandle handle, UpdateContext& context,
                                        std::span<const uint8_t> data,
                                        std::optional<common::SwfBuf> decompressed, std::string url,
                                        uint16_t status, bool redirected,
                                        std::optional<std::string> loader_url);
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

    // Starts a load of `request` into `target`: makes the record and gives the
    // load's task, which the caller hands to NavigatorBackend::spawn_future. An
    // AVM1 load into the root clip of an AS3 movie is ignored (no record; the task
    // succeeds at once). `loader_url` is the URL of the movie that asked.
    LoadTask load_movie_into_clip(gc::Mutation& mc, std::shared_ptr<SharedPlayer> player,
                                  DisplayObject target, Request request,
                                  std::optional<std::string> loader_url, LoaderScriptContext script_context);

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
