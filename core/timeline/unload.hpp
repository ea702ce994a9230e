#pragma once
// Unloading a clip and replacing the movie behind it: the AVM1 unload of a clip
// and its subtree, the unload that keeps the clip in its place, the replacement of
// a clip's movie with its state reset to that of a freshly loaded root, and the
// work of AVM1 `unloadMovie` once its deferred task runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/display_object/movie_clip.hpp"

namespace vindle::display_object {

// An empty movie: that SWF version and URL, an empty stage, frame rate 1, no
// frames; its sandbox type is the one of "file:///".
common::SwfMovie empty_movie(gc::Mutation& mc, uint8_t version, std::string url);

// The AVM1 unload of the clip and its subtree: children first, masks let go,
// focus dropped, the stream sound stopped, the Unload event dispatched (unless it
// was queued already), then the clip is marked removed.
void avm1_unload(MovieClip& clip, UpdateContext& context,
                 DisplayObjectHooks& hooks = DisplayObjectHooks::none());

// Unloads the clip's contents and keeps the clip where it is. `run_queued_actions` runs
// the queued actions (so the children's Unload handlers run before the clip's
// own unload); while it runs the clip sits at depth -d - 1 of its parent clip, and
// it goes back to d only when nothing took that depth meanwhile.
void avm1_unload_in_place(MovieClip& clip, UpdateContext& context,
                          const std::function<void(UpdateContext&)>& run_queued_actions,
                          DisplayObjectHooks& hooks = DisplayObjectHooks::none());

// Gives the clip a new movie (an empty one of the clip's SWF version when none is
// given) and resets it to a freshly loaded root of it: no children, frame 0,
// playing, preload from the first tag. The clip keeps its script objects, name,
// depth, parent, transform and clip-event handlers. The clip's definition must
// not have a loader info.
void replace_with_movie(MovieClip& clip, UpdateContext& context, std::optional<common::SwfMovie> movie,
                        bool is_root, gc::Gc<gc::Object> loader_info);

// Deletes every own property (hidden ones included) of the clip's AVM1 object, as
// AVM1 code of the clip's movie's version would; those that refuse stay. Nothing
// for a clip without an AVM1 object.
void avm1_clear_properties(MovieClip& clip, UpdateContext& context);

// Gives a clip that shows an AVM1 movie inside an AS3 movie its AS3 object (of the
// AVM1Movie class; none without an engine) and, without a parent, a place on the
// orphan list.
void set_avm1movie(MovieClip& clip, UpdateContext& context);

// The deferred work of AVM1 `unloadMovie`: a clip neither removed nor pending
// removal is unloaded in place and given an empty movie (with its parent clip's
// version and URL when it has one); then the queued actions run.
void run_avm1_unload_movie(MovieClip& clip, UpdateContext& context,
                           const std::function<void(UpdateContext&)>& run_queued_actions,
                           DisplayObjectHooks& hooks = DisplayObjectHooks::none());

// AVM1 `unloadMovie`: the clip is kept alive as a dynamic root and a task that
// runs `run_avm1_unload_movie` in an update of its own (then a collection step)
// goes to the navigator; the clip keeps showing its content until the host runs
// the task. Inside a running player only (a dead player is a broken invariant).
void avm1_unload_movie(MovieClip& clip, UpdateContext& context);

}  // namespace vindle::display_object
