#pragma once
// `MovieClip`: the display object that owns a timeline. One clip is two records:
// `MovieClipShared`, the definition shared by every instance of one symbol (tag
// bytes, frame count, labels, scenes, preload state, export name), and the
// instance data held by the clip itself (children, current frame, play state,
// script objects, flags).
//
// Preloading (movie_clip_preload.cpp), the display-list tags and the queued AS3
// tags (movie_clip_display_list.cpp) and frame advance with the loop back to
// frame 1 (movie_clip_frame.cpp) work on these records from their own files; this
// one fixes the records, the creation of an empty clip and the once-only set-up
// after creation (`post_instantiation`).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/display_object/display_object.hpp"
#include "core/drawing/drawing.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "core/timeline/tag_utils.hpp"
#include "swf/place_object.hpp"
#include "swf/read.hpp"
#include "swf/sound.hpp"
#include "wstr/ops.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

// A movie is an AVM2 movie when its ActionScript 3 bit is set and no AVM1 script
// loaded it; every other movie (the loaders' placeholders included) is AVM1.
bool is_avm2_movie(const common::SwfMovie& movie);

struct Scene {
    wstr::WString name;
    uint16_t start = 0;   // the first frame of the scene
    uint16_t length = 0;  // its frame count
};

// The DoABC, DoABC2 and SymbolClass tags of one frame, run eagerly.
struct EagerTags {
    struct BytecodeTag {
        swf::TagCode code = swf::TagCode::DoAbc;
        common::SwfSlice body;  // the whole tag body (a DoABC2's flags and name included)
    };
    struct SymbolClass {
        wstr::WString class_name;
        uint16_t id = 0;
    };
    std::vector<BytecodeTag> bytecode_tags;
    std::vector<SymbolClass> symbol_classes;
};

// Which display-list tag was queued, with its version: Place(1..4) or Remove(1, 2).
struct QueuedTagAction {
    enum class Kind : uint8_t { Place, Remove };
    Kind kind = Kind::Place;
    uint8_t version = 1;
    friend bool operator==(const QueuedTagAction&, const QueuedTagAction&) = default;
};

// A PlaceObject or RemoveObject tag of an AS3 clip waiting for its phase. The tag
// is decoded again from the definition bytes when it is applied.
struct QueuedTag {
    QueuedTagAction tag_type{};
    uint64_t tag_start = 0;   // offset of the body within the definition bytes
    uint64_t tag_length = 0;  // length of the body (the tag is re-read within it)
    friend bool operator==(const QueuedTag&, const QueuedTag&) = default;
};
// "Place(2)"; "QueuedTag { tag_type: Place(2), tag_start: 17 }".
std::string debug_string(const QueuedTagAction& a);
std::string debug_string(const QueuedTag& t);

// One AVM1 onClipEvent handler of a clip, from the PlaceObject that placed it.
struct ClipEventHandler {
    uint32_t events = 0;   // ClipEventFlag bits
    uint8_t key_code = 0;  // a ButtonKeyCode for KeyPress handlers; 0 for none
    common::SwfSlice action_data;
};

// The button key code of a CLIPACTIONRECORD or button condition: the special
// keys 1 to 6, 8, 13 to 19 and the printable characters 32 to 126; 0 (none) for
// every other value.
uint8_t button_key_code_from_u8(uint8_t code);

// The handlers of a PlaceObject's clip actions: each record's events limited to
// the record's all-events field, its key code for KeyPress, its action bytes as a
// slice of `movie_data` (empty when they do not lie inside it).
std::vector<ClipEventHandler> clip_event_handlers_from(const swf::ClipActions& actions,
                                                       const common::SwfSlice& movie_data);

// One merged placement of a depth during a goto: the fields of the PlaceObject
// tags of that depth between the start and the target, merged in tag order.
struct GotoPlaceObject {
    swf::PlaceObject place;  // `version`: of the first tag merged
    uint16_t frame = 0;      // the frame of the last tag that set the action
    uint64_t index = 0;      // running number of the first tag merged; the order of application
    uint64_t tag_start = 0;  // offset of the first tag's body within the definition bytes
    uint64_t tag_length = 0;

    // The first PlaceObject of a depth; when rewinding, a Place gets the neutral
    // values of every field it leaves out.
    GotoPlaceObject(swf::PlaceObject p, uint16_t frame, uint64_t index, uint64_t tag_start,
                    uint64_t tag_length, bool is_rewind);
    // A later PlaceObject of the same depth.
    void merge(const swf::PlaceObject& later, uint16_t later_frame);
};

// The queued tags of one depth: None, Add, Remove or RemoveThenAdd.
class QueuedTagList {
public:
    enum class State : uint8_t { None, Add, Remove, RemoveThenAdd };

    State state() const { return state_; }
    const std::optional<QueuedTag>& add_tag() const { return add_; }
    const std::optional<QueuedTag>& remove_tag() const { return remove_; }
    bool is_none() const { return state_ == State::None; }

    // A placement: a second placement at a depth that holds one is ignored with
    // the warning "Ignoring queued tag {:?} at same depth as {:?}".
    void queue_add(const QueuedTag& tag);
    // A removal: it cancels a pending placement.
    void queue_remove(const QueuedTag& tag);
    // Takes the removal (Remove becomes None, RemoveThenAdd becomes Add).
    std::optional<QueuedTag> unqueue_remove();
    // Takes the placement (Add becomes None, RemoveThenAdd becomes Remove).
    std::optional<QueuedTag> unqueue_add();

private:
    State state_ = State::None;
    std::optional<QueuedTag> remove_;
    std::optional<QueuedTag> add_;
};

// The deepest DefineSprite nesting preloaded; a DefineSprite that would be deeper
// is reported as malformed and skipped with everything inside it.
inline constexpr uint16_t MAX_SPRITE_NESTING = 256;

// The definition of one clip symbol (or of one empty clip).
class MovieClipShared final : public gc::Object {
public:
    MovieClipShared(gc::Mutation& mc, common::SwfMovie movie, common::SwfSlice swf, uint16_t id,
                    uint16_t total_frames);

    void trace(gc::Tracer& t) const override;

    common::SwfMovie movie() const { return common::SwfMovie(movie_.get()); }
    const common::SwfSlice& swf() const { return swf_; }
    uint8_t swf_version() const { return swf_version_; }
    uint16_t id() const { return id_; }
    uint16_t total_frames() const { return total_frames_; }
    // The frames preloaded so far.
    uint16_t frames_loaded() const {
        return preload_frame > 0 ? static_cast<uint16_t>(preload_frame - 1) : 0;
    }
    bool preload_finished() const { return preload_pos == PRELOAD_DONE; }

    std::optional<common::AvmString> export_name() const {
        if (!export_name_) return std::nullopt;
        return common::AvmString(export_name_.get());
    }
    void set_export_name(gc::Mutation& mc, common::AvmString name) { export_name_.set(mc, name.repr()); }
    gc::Gc<display_object::MovieClip> importer() const;
    void set_importer(gc::Mutation& mc, gc::Gc<display_object::MovieClip> clip);

    // The definition group: labels, scenes, the stream-sound head and the eager tags.
    std::vector<std::pair<uint16_t, wstr::WString>> frame_label_list;
    std::vector<Scene> scenes;
    std::optional<swf::SoundStreamHead> audio_stream_head;
    std::unordered_map<wstr::WString, uint16_t, wstr::WStrHash, wstr::WStrEqual> frame_labels;
    std::unordered_map<wstr::WString, Scene, wstr::WStrHash, wstr::WStrEqual> scene_labels;
    std::map<uint16_t, EagerTags> eager_tags;

    // Preload state.
    static constexpr uint64_t PRELOAD_DONE = ~uint64_t{0};
    uint64_t preload_pos = 0;
    bool preload_sprite_pending = false;  // a nested DefineSprite whose preload is unfinished
    uint16_t preload_sprite_id = 0;
    // How many DefineSprite tags enclose this definition (0 for a movie's root
    // stream). Preloading recurses once per level, so the depth is bounded by
    // MAX_SPRITE_NESTING, and a pending nested preload is resumed only into a
    // deeper definition.
    uint16_t sprite_nesting = 0;
    // One more than the frames preloaded: up to 65,536 once a clip of 65,535
    // frames has loaded them all.
    uint32_t preload_frame = 1;
    bool waiting_for_imports = false;
    bool end_tag_seen = false;

    // The script-side records (the AS3 class bound by SymbolClass and the LoaderInfo
    // of the movie whose root this clip is), kept as the engines' objects.
    gc::Member<gc::Object> avm2_class;
    gc::Member<gc::Object> loader_info;

private:
    gc::Member<common::SwfMovieRepr> movie_;
    common::SwfSlice swf_;
    uint8_t swf_version_;
    gc::Member<common::AvmStringRepr> export_name_;
    gc::Member<TDisplayObject> importer_;
    uint16_t id_;
    uint16_t total_frames_;
};

// The clip flags.
struct MovieClipFlags {
    static constexpr uint8_t INITIALIZED = 0x01;
    static constexpr uint8_t PLAYING = 0x02;
    static constexpr uint8_t PROGRAMMATICALLY_PLAYED = 0x04;
    static constexpr uint8_t RUNNING_FRAME_SCRIPT = 0x08;
    static constexpr uint8_t LOOPED = 0x10;
    static constexpr uint8_t CONSTRUCTING_CHILDREN = 0x20;
    static constexpr uint8_t POST_INSTANTIATED = 0x40;
    static constexpr uint8_t CONSTRUCTION_FAILED = 0x80;
};

namespace display_object {

class Avm2DisplayHooks;

class MovieClip final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::MovieClip;

    // An empty, stopped clip of `movie`: one frame, counted as loaded, no tags.
    static gc::Gc<MovieClip> create(gc::Mutation& mc, common::SwfMovie movie);
    // A fresh instance over a definition.
    static gc::Gc<MovieClip> new_with_data(gc::Mutation& mc, gc::Gc<MovieClipShared> shared);

    MovieClip(gc::Mutation& mc, gc::Gc<MovieClipShared> shared, DisplayObjectBase base);

    void trace(gc::Tracer& t) const override;

    uint16_t id() const override { return shared_->id(); }
    ChildContainer* raw_container() override { return &children_; }
    InteractiveObjectBase* interactive_base() override { return &interactive_; }
    DisplayObject instantiate(gc::Mutation& mc) const override;
    void set_default_root_name(gc::Mutation& mc) override;

    // Once only: names an unnamed clip "instance<N>" from the player's counter;
    // stops there for an AVM2 movie; otherwise hands the AVM1 set-up (script
    // object, registered class, clip events, init object, text-field bindings)
    // to the AVM1 engine's hooks.
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    void post_instantiation(UpdateContext& context, gc::Gc<gc::Object> init_object, Instantiator by,
                            bool run_frame, DisplayObjectHooks& hooks);

    // ---- preload (movie_clip_preload.cpp)
    // Reads the definition tags of the clip's tag stream from where the last call
    // stopped, within `budget`: characters, labels, scenes, per-frame AS3 tags,
    // the stream-sound head; nested DefineSprites are preloaded with the same
    // budget. True when the stream is completely preloaded.
    bool preload(UpdateContext& context, tag_utils::PreloadBudget& budget);
    // While a frame runs: a character definition tag (which takes effect now when
    // the movie frees its id with FreeCharacter) and a FreeCharacter tag.
    tag_utils::Result<void> define_at_frame(UpdateContext& context, swf::Reader& body, swf::TagCode code);
    void free_character_at_frame(UpdateContext& context, uint16_t id);
    // Load progress in bytes of the compressed file, as loaders report it.
    uint32_t compressed_loaded_bytes() const;
    uint32_t compressed_total_bytes() const;

    // ---- display-list tags (movie_clip_display_list.cpp)
    // Apply a PlaceObject (version 1 to 4) or RemoveObject (1, 2) body at once.
    tag_utils::Result<void> place_object(UpdateContext& context, swf::Reader& reader, uint8_t version);
    tag_utils::Result<void> remove_object(UpdateContext& context, swf::Reader& reader, uint8_t version);
    // AS3 clips: record the tag for its depth, to be applied in its phase.
    tag_utils::Result<void> queue_place_object(swf::Reader& reader, uint8_t version);
    tag_utils::Result<void> queue_remove_object(swf::Reader& reader, uint8_t version);
    // A new child from the library at `depth`, with everything a timeline-placed
    // object needs; null when the depth is taken or the character unknown.
    DisplayObject instantiate_child(UpdateContext& context, uint16_t id, int32_t depth,
                                    const swf::PlaceObject& place_object);
    // Stores the AVM1 clip-event handlers and the union of their events; a second
    // call is a broken invariant ("Clip event handlers already initialized").
    void init_clip_event_handlers(uint32_t event_flags, std::vector<ClipEventHandler> handlers);
    const std::optional<std::vector<ClipEventHandler>>& clip_event_handlers() const {
        return clip_event_handlers_;
    }

    // The queued tags by depth.
    const std::map<int32_t, QueuedTagList>& queued_tags() const { return queued_tags_; }
    void clear_queued_tags() { queued_tags_.clear(); }

    // ---- frames (movie_clip_frame.cpp)
    // Decides the next frame, walks its control tags and applies them (display
    // actions and sounds when asked; AS3 mode queues the display-list tags and
    // advances the frame counter at the end).
    void run_frame_internal(UpdateContext& context, bool run_display_actions, bool run_sounds,
                            bool is_action_script_3);
    // The AS3 enter-frame phase: children first (topmost first), then the clip
    // advances and its queued placements are applied.
    void enter_frame(UpdateContext& context) override;
    // The AS3 construct phase.
    void construct_frame(UpdateContext& context) override;
    // The AS3 frame-script phase of this clip.
    void run_local_frame_scripts(UpdateContext& context);
    // Loads the frame's AS3 bytecode and binds its symbol classes (key: frame - 1).
    tag_utils::Result<void> run_abc_and_symbol_tags(UpdateContext& context, uint16_t frame_key);
    // The DoAction bodies of `frame` (for AVM1 `call`).
    std::vector<common::SwfSlice> actions_on_frame(uint16_t frame) const;
    // Stops the timeline and its stream sound.
    void stop(UpdateContext& context);
    // The AVM1 frame step: Load (first time) or EnterFrame, then the next frame
    // while playing. Only for clips of AVM1 movies.
    void run_avm1_frame_step(UpdateContext& context);
    // Moves the timeline to `frame` at once, rebuilding the children the target
    // frame requires; `is_implicit` for the timeline's own loop back to frame 1.
    void run_goto(UpdateContext& context, uint16_t frame, bool is_implicit);

    // ---- drawing and perspective (movie_clip.cpp)
    // The vector drawing made by script, when there is one.
    Drawing* drawing() const override { return drawing_.get(); }
    // The drawing for writing: the cached bitmaps of the clip and its ancestors are
    // marked for redraw first; an empty drawing is made on first use.
    Drawing& drawing_mut();
    // The drawing's bounds (edges without strokes for script edge bounds).
    TwipsRect self_bounds(BoundsMode mode) const override;
    // The drawing hit at a local point.
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    // Stores the perspective projection; none on a root becomes a field of view of
    // 55 degrees centred on the movie's stage. A change marks the parent's cached
    // bitmaps (and theirs above) for redraw.
    void set_perspective_projection(std::optional<render::PerspectiveProjection> projection);
    const std::optional<render::PerspectiveProjection>& perspective_projection() const {
        return base_.transform.perspective_projection;
    }

    gc::Gc<MovieClipShared> shared() const { return shared_.get(); }
    // A new definition brings its movie: the base's movie follows, so every
    // question about the object's movie (version, AS3 or not) sees the new one.
    void set_shared(gc::Mutation& mc, gc::Gc<MovieClipShared> s) {
        shared_.set(mc, s);
        base_.set_movie(mc, s->movie());
    }
    common::SwfMovie movie() const { return shared_->movie(); }
    bool is_avm2() const { return is_avm2_movie(movie()); }

    uint16_t current_frame() const { return current_frame_; }
    void set_current_frame(uint16_t f) { current_frame_ = f; }
    uint16_t total_frames() const { return shared_->total_frames(); }
    uint16_t frames_loaded() const { return shared_->frames_loaded(); }
    uint8_t flags() const { return flags_; }
    bool has_flag(uint8_t f) const { return (flags_ & f) != 0; }
    void set_flag(uint8_t f, bool on) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
    bool playing() const { return has_flag(MovieClipFlags::PLAYING); }

    // The link of the player's AVM1 execution list, and whether the clip is on it
    // (the last clip of the list has no link, so the link alone cannot tell).
    gc::Gc<MovieClip> next_avm1_clip() const;
    void set_next_avm1_clip(gc::Mutation& mc, gc::Gc<MovieClip> next);
    bool in_avm1_exec_list() const { return in_avm1_exec_list_; }
    void set_in_avm1_exec_list(bool on) { in_avm1_exec_list_ = on; }

    // The engines' script objects.
    gc::Gc<gc::Object> avm1_object() const { return avm1_object_.get(); }
    void set_avm1_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm1_object_.set(mc, o); }
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    DisplayObject drop_target() const { return DisplayObject(drop_target_.get()); }
    void set_drop_target(gc::Mutation& mc, DisplayObject o) { drop_target_.set(mc, o.gc()); }
    DisplayObject hit_area() const { return DisplayObject(hit_area_.get()); }
    // The net stream whose audio plays through this clip (MovieClip.attachAudio), or null.
    gc::Gc<gc::Object> audio_source() const { return audio_source_.get(); }
    void set_audio_source(gc::Mutation& mc, gc::Gc<gc::Object> s) { audio_source_.set(mc, s); }
    void set_hit_area(gc::Mutation& mc, DisplayObject o) { hit_area_.set(mc, o.gc()); }
    // The AS3 frame scripts registered with addFrameScript, by frame number
    // (frame 0 never runs). Null: no script for that frame.
    gc::Gc<gc::Object> frame_script(uint16_t frame) const {
        return frame < frame_scripts_.size() ? frame_scripts_[frame].get() : gc::Gc<gc::Object>();
    }
    // Stores (or, with null, removes) the script of `frame`; storing grows the table.
    void set_frame_script(gc::Mutation& mc, uint16_t frame, gc::Gc<gc::Object> script);
    // Whether the script of `script_frame` is registered and has not run on this visit.
    bool frame_script_due() const { return frame_script(script_frame) && last_script_frame != script_frame; }

    // Instance fields used by the timeline.
    uint64_t tag_stream_pos = 0;
    std::optional<SoundInstanceHandle> audio_stream;
    uint32_t clip_event_flags = 0;
    std::optional<uint16_t> last_script_frame;
    uint16_t script_frame = 0;
    uint16_t queued_goto_frame = 0;
    std::optional<bool> queued_goto_play;
    bool has_frame_script = false;
    bool button_mode = false;
    bool enabled = true;
    bool use_hand_cursor = true;

private:
    gc::Member<MovieClipShared> shared_;
    ChildContainer children_;
    InteractiveObjectBase interactive_;
    uint16_t current_frame_ = 0;
    uint8_t flags_ = 0;
    bool in_avm1_exec_list_ = false;
    // A timeline placement of this clip was refused because the update's placement
    // budget was spent: its timeline places nothing more (see instantiate_child).
    bool timeline_placements_refused_ = false;
    gc::Member<gc::Object> avm1_object_;
    gc::Member<gc::Object> avm2_object_;
    gc::Member<TDisplayObject> drop_target_;
    gc::Member<TDisplayObject> hit_area_;
    gc::Member<gc::Object> audio_source_;
    std::vector<gc::Member<gc::Object>> frame_scripts_;
    gc::Member<TDisplayObject> next_avm1_clip_;
    std::map<int32_t, QueuedTagList> queued_tags_;
    std::optional<std::vector<ClipEventHandler>> clip_event_handlers_;
    std::unique_ptr<Drawing> drawing_;

    // The offset of a view into the definition's bytes.
    uint64_t offset_in_definition(std::span<const uint8_t> view) const;
    // Applies one queued tag; errors are logged.
    void apply_queued_tag(UpdateContext& context, const QueuedTag& tag);
    // Applies the queued removals (sorted by tag position).
    void unqueue_removals(UpdateContext& context);
    void unqueue_placements(UpdateContext& context);
    // Removes a child as a RemoveObject does.
    void remove_child_by_timeline(UpdateContext& context, DisplayObject child);
    // The construct step of a clip without an AS3 object: the engine makes it,
    // runs its constructor (a throw marks CONSTRUCTION_FAILED) and the
    // construction completes.
    void construct_as_avm2_object(UpdateContext& context, Avm2DisplayHooks& hooks);
};

}  // namespace display_object
}  // namespace vindle
