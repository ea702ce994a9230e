// Frame advance of a timeline: choosing the next frame, walking its control tags
// (display-list tags, actions, background colour), the AS3 frame phases, the
// AVM1 frame step, and the goto that rebuilds the children for a target frame
// (the timeline's own loop back to frame 1 uses it).

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/movie/xml.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle {

namespace {

// Moves a clip along its tag stream from tag_stream_pos, which between calls stands at the start
// of the next frame's tags. For AS3 clips enter_frame walks the frame, queues its display tags and
// applies removals before placements; construct_frame then makes the objects, and
// run_local_frame_scripts runs the script and after it a queued goto. AVM1 clips use
// run_avm1_frame_step and apply display tags during the walk. run_goto folds the tags up to the
// target into one record per depth and applies them around a re-run of the target frame's other
// tags.
constexpr std::string_view MOVIE_CLIP_FRAME_LOG_TARGET = "vindle_core::display_object::movie_clip";
std::shared_ptr<spdlog::logger> timeline_log() { return logger(MOVIE_CLIP_FRAME_LOG_TARGET); }

using display_object::MovieClip;
using swf::TagCode;

// Walks tags from the reader's position. `f(body, code)` handles each known tag
// and returns false to end the walk after it (the ShowFrame of a frame walk);
// tag errors are logged and the walk goes on. A header cut short ends the walk
// silently; a body longer than the data is logged and the reader moved to its end.
// FreeCharacter tags go to `on_free(id)`.
template <class F, class G = void (*)(uint16_t)>
void walk_tags(
    swf::Reader& reader, F&& f, G&& on_free = [](uint16_t) {}) {
    // A tag header takes at least two bytes, so a single byte left over ends the walk.
    while (reader.remaining() >= 2) {
        auto header = tag_utils::read_tag_header(reader);
        if (!header) return;
        const auto [number, length] = *header;
        // This test is why read_slice below can be dereferenced unchecked. A tag that claims 50
        // bytes with 20 left does not reach the handler.
        if (length > reader.remaining()) {
            timeline_log()->error("Unexpected EOF when reading tag");
            (void)reader.read_to_end();
            return;
        }
        // The handler gets a reader of its own, while the outer one already stands behind the
        // body. A handler that reads 3 of 10 bytes, or fails halfway, does not shift the next tag.
        swf::Reader body = reader.sub_reader(*reader.read_slice(length));
        const std::optional<TagCode> code = swf::tag_code_from_u16(number);
        // FreeCharacter has no TagCode, so it is caught by its number before the unknown-tag
        // warning.
        if (!code && number == tag_utils::FREE_CHARACTER_TAG) {
            if (auto id = tag_utils::free_character_id(body.get_ref())) on_free(*id);
            continue;
        }
        if (!code) {
            timeline_log()->warn("Unknown tag code: {}", number);
            continue;
        }
        tag_utils::Result<bool> r = f(body, *code);
        if (!r) {
            timeline_log()->error("Error running definition tag: {}, got {}", swf::tag_code_name(*code),
                                  r.error().to_string());
            continue;
        }
        // The reader is past this tag already, so after a ShowFrame its position is the start of
        // the next frame.
        if (!*r) return;
    }
}

// Callers use the result both as the test for a placement tag and as the version for the decoder.
std::optional<uint8_t> place_version(TagCode code) {
    switch (code) {
        case TagCode::PlaceObject: return 1;
        case TagCode::PlaceObject2: return 2;
        case TagCode::PlaceObject3: return 3;
        case TagCode::PlaceObject4: return 4;
        default: return std::nullopt;
    }
}

std::optional<uint8_t> remove_version(TagCode code) {
    switch (code) {
        case TagCode::RemoveObject: return 1;
        case TagCode::RemoveObject2: return 2;
        default: return std::nullopt;
    }
}

// run_goto needs the record itself, not its effect, because it merges records before it touches a
// child.
tag_utils::Result<swf::PlaceObject> decode_place(swf::Reader& r, uint8_t version) {
    auto place = version == 1 ? swf::read_place_object(r) : swf::read_place_object_2_or_3(r, version);
    if (!place) return std::unexpected(tag_utils::Error(std::move(place).error()));
    return std::move(*place);
}

// On a rewind these kinds stay when the ratio agrees, even if the character id differs, so a
// nested clip carries on instead of being made anew.
bool kept_by_ratio_only(DisplayObjectKind k) {
    return k == DisplayObjectKind::MovieClip || k == DisplayObjectKind::LoaderDisplay ||
           k == DisplayObjectKind::Stage;
}

}  // namespace

// ---------------------------------------------------------------------------
// GotoPlaceObject

GotoPlaceObject::GotoPlaceObject(swf::PlaceObject p, uint16_t frame_, uint64_t index_, uint64_t tag_start_,
                                 uint64_t tag_length_, bool is_rewind)
    : place(std::move(p)), frame(frame_), index(index_), tag_start(tag_start_), tag_length(tag_length_) {
    // A child kept through a rewind may still carry values from a later frame, so a Place record
    // states the defaults for what its tag left out. With ratio filled in as 0, a child now at
    // ratio 40 no longer matches and is replaced. On a forward goto the gaps stay, and existing
    // children change just where a tag said so.
    if (is_rewind && place.action.kind == swf::PlaceObjectAction::Kind::Place) {
        if (!place.matrix) place.matrix = swf::Matrix::identity();
        if (!place.color_transform) place.color_transform = swf::ColorTransform::identity();
        if (!place.ratio) place.ratio = 0;
        if (!place.blend_mode) place.blend_mode = swf::BlendMode::Normal;
        if (!place.is_bitmap_cached) place.is_bitmap_cached = false;
        if (!place.background_color) place.background_color = swf::Color{0, 0, 0, 0};
        if (!place.filters) place.filters = std::vector<swf::Filter>{};
    }
}

// Lays a later tag of the same depth over this record. Place 7 in frame 2 and a Modify with a
// matrix in frame 4 stay Place 7, frame 2, with the new matrix; a Replace in frame 4 would take
// over both action and frame. The index and the tag range remain those of the first tag.
void GotoPlaceObject::merge(const swf::PlaceObject& later, uint16_t later_frame) {
    if (later.action.kind != swf::PlaceObjectAction::Kind::Modify) {
        place.action = later.action;
        frame = later_frame;
    }
    if (later.matrix) place.matrix = later.matrix;
    if (later.color_transform) place.color_transform = later.color_transform;
    if (later.ratio) place.ratio = later.ratio;
    if (later.blend_mode) place.blend_mode = later.blend_mode;
    if (later.is_bitmap_cached) place.is_bitmap_cached = later.is_bitmap_cached;
    if (later.is_visible) place.is_visible = later.is_visible;
    if (later.background_color) place.background_color = later.background_color;
    if (later.filters) place.filters = later.filters;
}

namespace display_object {

// ---------------------------------------------------------------------------
// Queued AS3 tags

void MovieClip::apply_queued_tag(UpdateContext& context, const QueuedTag& tag) {
    std::span<const uint8_t> all = shared_->swf().data();
    // Written as a subtraction so that start plus length cannot overflow. With 100 bytes, start 90
    // and length 20 are turned away because 20 is more than the 10 left.
    if (tag.tag_start > all.size() || tag.tag_length > all.size() - tag.tag_start) return;
    swf::Reader r(all.subspan(tag.tag_start, tag.tag_length), shared_->swf_version());
    tag_utils::Result<void> result = tag.tag_type.kind == QueuedTagAction::Kind::Place
                                         ? place_object(context, r, tag.tag_type.version)
                                         : remove_object(context, r, tag.tag_type.version);
    // The error ends here, so the other tags taken from the queue still run.
    if (!result)
        timeline_log()->error("Error running queued tag: {}, got {}", debug_string(tag.tag_type),
                              result.error().to_string());
}

void MovieClip::unqueue_removals(UpdateContext& context) {
    // The tags are gathered first and run afterwards, so nothing they do can disturb the loop over
    // queued_tags_.
    std::vector<QueuedTag> taken;
    for (auto it = queued_tags_.begin(); it != queued_tags_.end();) {
        if (auto t = it->second.unqueue_remove()) taken.push_back(*t);
        // A depth with nothing left to do loses its entry; one with a pending add stays for
        // unqueue_placements.
        it = it->second.is_none() ? queued_tags_.erase(it) : std::next(it);
    }
    // Brings the tags back into file order, whatever their depths: a tag at offset 120 for depth 5
    // runs before one at 300 for depth 1.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const QueuedTag& a, const QueuedTag& b) { return a.tag_start < b.tag_start; });
    for (const QueuedTag& t : taken) apply_queued_tag(context, t);
}

// Works like unqueue_removals, for the adds. Running a tag here can create a child and walk that
// child's first frame before the next tag is applied.
void MovieClip::unqueue_placements(UpdateContext& context) {
    std::vector<QueuedTag> taken;
    for (auto it = queued_tags_.begin(); it != queued_tags_.end();) {
        if (auto t = it->second.unqueue_add()) taken.push_back(*t);
        it = it->second.is_none() ? queued_tags_.erase(it) : std::next(it);
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [](const QueuedTag& a, const QueuedTag& b) { return a.tag_start < b.tag_start; });
    for (const QueuedTag& t : taken) apply_queued_tag(context, t);
}

// ---------------------------------------------------------------------------
// Frame advance

void MovieClip::stop(UpdateContext& context) {
    set_flag(MovieClipFlags::PLAYING, false);
    // The clip lets go of the stream before stop_sound is called, and does so even without an
    // audio manager.
    if (auto stream = std::exchange(audio_stream, std::nullopt)) {
        if (context.audio_manager != nullptr) context.audio_manager->stop_sound(context, *stream);
    }
}

void MovieClip::run_frame_internal(UpdateContext& context, bool run_display_actions, bool run_sounds,
                                   bool is_action_script_3) {
    gc::Mutation& mc = context.gc();
    MovieClipShared& shared = *shared_;
    const uint16_t loaded = shared.frames_loaded();
    const uint16_t cur = current_frame_;
    bool advanced = false;
    if (cur < loaded || !shared.preload_finished()) {
        // Computed in 32 bits: after frame 65535 the next is 65536, which is greater than any
        // loaded count, instead of wrapping to 0.
        const uint32_t next = uint32_t{cur} + 1;
        // The next frame has not arrived yet. Nothing has changed so far, so the clip tries again
        // on its next call.
        if (next > loaded) return;
        // AVM1 clips stand on the new frame while its tags run. AS3 clips keep the old number
        // until the end of this function.
        if (!is_action_script_3) current_frame_ = static_cast<uint16_t>(next);
        advanced = true;
    } else if (loaded >= 2 && shared.end_tag_seen) {
        // The loop goes through run_goto, which walks frame 1 by calling this function again, so
        // there is nothing left to do here.
        run_goto(context, 1, true);
        return;
    } else {
        // Reached at the end of a clip with a single frame, or without an end tag. The walk below
        // still reads what is left of the stream, but the frame number stays.
        stop(context);
    }

    const common::SwfSlice& slice = shared.swf();
    const size_t frame_start = static_cast<size_t>(std::min<uint64_t>(tag_stream_pos, slice.len()));
    swf::Reader reader = slice.read_from(frame_start);
    const bool is_as3_file = movie() && movie()->is_action_script_3();
    walk_tags(
        reader,
        [&](swf::Reader& body, TagCode code) -> tag_utils::Result<bool> {
            if (code == TagCode::ShowFrame) return false;
            if (auto v = place_version(code)) {
                // run_goto passes false because it has collected these tags and applies them
                // itself; running them here would place the children twice.
                if (!run_display_actions) return true;
                // AS3 tags wait in the queue for the removal and placement steps of the frame;
                // AVM1 tags take effect in tag order.
                VINDLE_TRY_VOID(is_action_script_3 ? queue_place_object(body, *v)
                                                   : place_object(context, body, *v));
                return true;
            }
            if (auto v = remove_version(code)) {
                if (!run_display_actions) return true;
                VINDLE_TRY_VOID(is_action_script_3 ? queue_remove_object(body, *v)
                                                   : remove_object(context, body, *v));
                return true;
            }
            switch (code) {
                case TagCode::SetBackgroundColor: {
                    // The three reads below are dereferenced unchecked and rely on this test.
                    if (body.remaining() < 3) return std::unexpected(tag_utils::Error::eof());
                    const uint8_t r = *body.read_u8(), g = *body.read_u8(), b = *body.read_u8();
                    // The first colour stays: a later tag, or a loop over the same one, changes
                    // nothing once the stage has a background.
                    if (context.stage && !context.stage->background_color())
                        context.stage->set_background_color(swf::Color{r, g, b, 255});
                    return true;
                }
                case TagCode::DoAction: {
                    if (is_as3_file) {
                        timeline_log()->warn("DoAction tag in AVM2 movie");
                        return true;
                    }
                    common::SwfSlice actions = slice.to_subslice(body.get_ref());
                    if (!actions.is_empty() && context.action_queue != nullptr) {
                        // The bytecode is queued and not run here, so the rest of the frame's tags
                        // are walked before it.
                        context.action_queue->queue_action(
                            mc, DisplayObject(handle()),
                            ActionTypes<PlayerActionTypes>::Normal{std::move(actions), "[MovieClip action]"},
                            false);
                    }
                    return true;
                }
                case TagCode::StartSound: {
                    // A goto to the frame the clip already stands on passes run_sounds as false
                    // and does not start the sound again.
                    if (!run_sounds || context.audio_manager == nullptr) return true;
                    auto start = swf::read_start_sound_1(body);
                    if (!start) return std::unexpected(tag_utils::Error(std::move(start).error()));
                    context.audio_manager->perform_sound_event(DisplayObject(handle()), context, start->id,
                                                               *start->sound_info);
                    return true;
                }
                case TagCode::SoundStreamBlock:
                    // A stream spans many blocks, so it is started by the first block met while
                    // none is running, and later blocks pass by.
                    if (run_sounds && has_flag(MovieClipFlags::PLAYING) && shared.audio_stream_head &&
                        !audio_stream && context.audio_manager != nullptr) {
                        // The stream runs from this frame's first tag to the end of the clip.
                        audio_stream = context.audio_manager->start_stream(
                            context, DisplayObject(handle()), current_frame_, slice.from_offset(frame_start),
                            *shared.audio_stream_head);
                    }
                    return true;
                default: VINDLE_TRY_VOID(define_at_frame(context, body, code)); return true;
            }
        },
        [&](uint16_t id) { free_character_at_frame(context, id); });

    // For an AS3 clip current_frame_ is still the frame before, so the tags of frame 1 are looked
    // up under key 0, the same key run_goto forms with current_frame_ - 1.
    auto abc = run_abc_and_symbol_tags(context, current_frame_);
    if (!abc) timeline_log()->error("Error running abc/symbol in frame: {}", abc.error().to_string());
    // Removals run at the end of the walk, while queued placements wait for enter_frame. A depth
    // that is both cleared and filled in one frame is therefore free when its new child comes.
    unqueue_removals(context);
    // The walk stopped just behind the ShowFrame, so this is where the next frame starts.
    tag_stream_pos = slice.len() - reader.remaining();
    // Forgetting a finished stream lets a later SoundStreamBlock start a new one.
    if (audio_stream && context.audio_manager != nullptr &&
        !context.audio_manager->is_sound_playing(*audio_stream))
        audio_stream.reset();
    // Skipped when the clip was stopped at its end, since no frame was gained.
    if (is_action_script_3 && advanced) current_frame_ = static_cast<uint16_t>(current_frame_ + 1);
    script_frame = current_frame_;
    // A change of frame clears the memory of the last script, so coming back to that frame runs it
    // again. While the clip stays on the frame the memory stays too, and the script runs once.
    if (last_script_frame != current_frame_) last_script_frame.reset();
}

// Visits the children from last to first and before the clip itself advances, so children placed
// in this frame are not visited by this loop.
void MovieClip::enter_frame(UpdateContext& context) {
    auto list = children_.render_list();
    const bool skip = base_.has(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME);
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        // The mark is passed on before the child is entered, so the whole subtree sits out this
        // one pass.
        if (skip) (*it)->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
        (*it)->enter_frame(context);
    }
    if (skip) {
        base_.set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, false);
        return;
    }
    // AVM1 clips take their frame from run_avm1_frame_step; for them this call just reaches the
    // children.
    if (!is_avm2()) return;
    if (playing()) {
        const uint16_t before = current_frame_;
        run_frame_internal(context, true, true, true);
        // LOOPED is tested as well, because a loop can end on the frame number it started from.
        if (current_frame_ != before || has_flag(MovieClipFlags::LOOPED)) mark_construct_pending_up(handle());
    }
    // Outside the playing test, so adds still in the queue are applied to a stopped clip too.
    unqueue_placements(context);
}

void MovieClip::construct_frame(UpdateContext& context) {
    if (!is_avm2()) return;
    // Waits for the first frame to load; a clip declared with no frames has none to wait for and
    // goes ahead.
    if (shared_->frames_loaded() >= 1 || shared_->total_frames() == 0) {
        // The AS3 objects of clips are made by the AVM2 engine; without one the
        // clip goes on as a constructed clip without an object, so that its
        // children are still visited.
        Avm2DisplayHooks* hooks = context.avm2 != nullptr ? avm2_display_hooks() : nullptr;
        const bool constructed = avm2_object() || hooks == nullptr;
        if (!constructed) {
            construct_as_avm2_object(context, *hooks);
        } else {
            set_flag(MovieClipFlags::LOOPED, false);
            // A script-created clip that is not yet INITIALIZED keeps its children out of the walk
            // while an AS3 engine is present. A timeline-made clip visits them regardless.
            if (has_flag(MovieClipFlags::INITIALIZED) || !base_.has(DisplayObjectFlags::CREATED_BY_SCRIPT) ||
                context.avm2 == nullptr) {
                auto list = children_.render_list();
                for (const DisplayObject& child : *list) {
                    // Branches without a construct mark are left out, which is why new placements
                    // and gotos mark the path up from the clip.
                    if (!child->base().has(DisplayObjectFlags::CONSTRUCT_PENDING) &&
                        !child->base().has(DisplayObjectFlags::SECOND_CONSTRUCT_MARK))
                        continue;
                    auto child_clip = child.as<MovieClip>();
                    // Children that are not clips count as having no object here, so the two tests
                    // below apply to them as well.
                    const bool has_object = child_clip && child_clip->avm2_object();
                    if (!has_object && context.avm2 != nullptr) {
                        if (has_flag(MovieClipFlags::CONSTRUCTING_CHILDREN)) continue;
                        if (child->base().has(DisplayObjectFlags::UNDER_PARENT_WITHOUT_OBJECT2)) continue;
                    }
                    child->construct_frame(context);
                }
            }
        }
    }
    // Refreshed in the construct phase alone. run_local_frame_scripts also calls this function,
    // and then the has_frame_script it clears before running a script is not set again.
    if (context.frame_phase != nullptr && *context.frame_phase == FramePhase::Construct)
        has_frame_script = static_cast<bool>(frame_script(current_frame_));
}

void MovieClip::construct_as_avm2_object(UpdateContext& context, Avm2DisplayHooks& hooks) {
    gc::Gc<gc::Object> object = hooks.allocate_clip_object(context, *this);
    // No flag has been set yet, so the next construct_frame makes another attempt.
    if (!object) return;
    // Attached before the constructor runs: if that leads back into construct_frame, the clip
    // counts as constructed and is not allocated a second time.
    set_avm2_object(context.gc(), object);
    // A clip without a parent keeps running its frames from the orphan list.
    if (!parent() && context.orphan_manager != nullptr)
        context.orphan_manager->add_orphan_obj(context.gc(), DisplayObject(handle()));
    set_flag(MovieClipFlags::LOOPED, false);
    // A failed constructor is noted, but the completion steps still run and the clip ends up
    // INITIALIZED.
    if (!hooks.construct_clip_object(context, *this)) set_flag(MovieClipFlags::CONSTRUCTION_FAILED, true);
    on_construction_complete(context, DisplayObject(handle()));
    // The clip's AS3 construction is over: the loaders may send its LoaderInfo's events.
    set_flag(MovieClipFlags::INITIALIZED, true);
}

void MovieClip::run_local_frame_scripts(UpdateContext& context) {
    Avm2DisplayHooks* hooks = avm2_display_hooks();
    if (avm2_object() && has_frame_script && !has_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT) &&
        hooks != nullptr && context.avm2 != nullptr) {
        // Copied because the script may move the clip, while the checks and last_script_frame must
        // speak of the frame that was started.
        const uint16_t frame = script_frame;
        if (gc::Gc<gc::Object> script = frame_script(frame); script && last_script_frame != frame) {
            if (shared_->swf_version() <= 9) {
                // Old movies see the objects of every timeline child in their frame script.
                auto list = children_.render_list();
                for (const DisplayObject& child : *list) {
                    auto child_clip = child.as<MovieClip>();
                    if (child_clip && !child_clip->avm2_object() &&
                        !child->base().has(DisplayObjectFlags::UNDER_PARENT_WITHOUT_OBJECT2) &&
                        child_clip->is_avm2()) {
                        construct_frame(context);
                        break;
                    }
                }
            }
            // Both marks are set before the script is called, so a nested call during the script
            // does not start it again.
            last_script_frame = frame;
            has_frame_script = false;
            set_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT, true);
            // A script that fails stops its clip.
            if (!hooks->run_frame_script(context, *this, script)) stop(context);
            set_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT, false);
        }
    }
    if (!queued_goto_play) return;
    const bool play = *queued_goto_play;
    // Cleared before the goto is carried out, so that code run by the goto does not find the same
    // request again.
    queued_goto_play.reset();
    if (play) {
        set_flag(MovieClipFlags::PLAYING, true);
    } else {
        stop(context);
    }
    // The play or stop part has been applied by now, so a goto to the present frame changes that
    // state and rebuilds nothing.
    if (queued_goto_frame == current_frame_) return;
    run_goto(context, queued_goto_frame, false);
    // For these versions the children of the new frame are constructed at once and do not wait for
    // the next construct phase.
    if (shared_->swf_version() <= 9) construct_frame(context);
}

tag_utils::Result<void> MovieClip::run_abc_and_symbol_tags(UpdateContext& context, uint16_t frame_key) {
    auto& eager = shared_->eager_tags;
    auto it = eager.find(frame_key);
    if (it == eager.end()) return {};
    // The tags are moved out and their entry erased before any code runs. A frame's tags therefore
    // run once, and looping or rewinding over the frame finds nothing.
    EagerTags tags = std::move(it->second);
    eager.erase(it);
    if (eager.empty()) eager = {};
    // Without the AS3 engine the bytecode is still checked, so that a broken
    // DoAbc2 reads the same whether or not the code can run.
    Avm2DisplayHooks* hooks = avm2_display_hooks();
    std::vector<gc::Gc<gc::Object>> eager_scripts;
    for (const EagerTags::BytecodeTag& t : tags.bytecode_tags) {
        std::span<const uint8_t> code = t.body.data();
        std::optional<std::string> name;
        uint32_t flags = 0;
        if (t.code == TagCode::DoAbc2) {
            swf::Reader r(t.body.data(), shared_->swf_version());
            // A DoAbc2 body opens with four bytes of flags followed by a name, so a body of four
            // bytes or fewer cannot be complete.
            if (r.remaining() <= 4) return std::unexpected(tag_utils::Error::eof());
            // The lowest bit is kept and the others dropped: 3 becomes 1 and 2 becomes 0.
            flags = *r.read_u32() & 1u;
            auto raw = r.read_str();
            if (!raw) return std::unexpected(tag_utils::Error(raw.error()));
            name = common::decode(*raw, common::encoding_for_swf_version(shared_->swf_version()))
                       .view()
                       .to_utf8();
            // What follows flags and name is the bytecode; in the other tag the body is bytecode
            // from its first byte.
            code = r.get_ref();
        } else if (code.empty()) {
            continue;
        }
        if (hooks == nullptr || context.avm2 == nullptr) continue;
        // A null result adds nothing to the list of scripts to run below.
        if (gc::Gc<gc::Object> script = hooks->load_abc(context, *this, code, std::move(name), flags))
            eager_scripts.push_back(script);
    }
    // Only an AS3 movie has an application domain to look the classes up in:
    // the SymbolClass records of an AVM1 movie are kept at preload but bind
    // nothing.
    if (hooks != nullptr && context.avm2 != nullptr && is_avm2()) {
        // Classes are bound to their characters before the scripts run, so a script that creates
        // such a class finds the binding.
        for (const EagerTags::SymbolClass& s : tags.symbol_classes)
            hooks->bind_symbol_class(context, *this, s.class_name, s.id);
        for (const gc::Gc<gc::Object>& script : eager_scripts)
            hooks->run_eager_script(context, *this, script);
    }
    return {};
}

// Reads the stream again from its start with a local reader and frame count, so the clip's own
// position and frame do not move.
std::vector<common::SwfSlice> MovieClip::actions_on_frame(uint16_t frame) const {
    std::vector<common::SwfSlice> out;
    if (frame == 0 || frame > total_frames()) return out;
    const common::SwfSlice& slice = shared_->swf();
    swf::Reader reader = slice.read_from(0);
    uint16_t at = 1;
    walk_tags(reader, [&](swf::Reader& body, TagCode code) -> tag_utils::Result<bool> {
        if (code == TagCode::ShowFrame) {
            ++at;
            // For frame 2 the first ShowFrame makes the count 2 and the walk goes on; the second
            // makes it 3 and ends it.
            return at <= frame;
        }
        if (code == TagCode::DoAction && at == frame) {
            common::SwfSlice actions = slice.to_subslice(body.get_ref());
            if (!actions.is_empty()) out.push_back(std::move(actions));
        }
        return true;
    });
    return out;
}

void MovieClip::run_avm1_frame_step(UpdateContext& context) {
    if (is_avm2()) return;
    // The Load clip event once, EnterFrame every frame after.
    if (has_flag(MovieClipFlags::INITIALIZED)) {
        event_dispatch(*this, context, ClipEvent{ClipEventKind::EnterFrame});
    } else {
        event_dispatch(*this, context, ClipEvent{ClipEventKind::Load});
        set_flag(MovieClipFlags::INITIALIZED, true);
    }
    // Tested after the event was sent. A stopped clip still gets its EnterFrame event but walks no
    // frame.
    if (playing()) run_frame_internal(context, true, true, false);
}

// ---------------------------------------------------------------------------
// Goto

void MovieClip::run_goto(UpdateContext& context, uint16_t frame, bool is_implicit) {
    gc::Mutation& mc = context.gc();
    // Only the AS3 construct phase reads the mark, and it never enters an AVM1
    // clip: a looping AVM1 clip need not walk up on every loop.
    if (is_avm2()) mark_construct_pending_up(handle());
    const uint16_t from_frame = current_frame_;
    const uint16_t next_of_current =
        current_frame_ == 65535 ? 65535 : static_cast<uint16_t>(current_frame_ + 1);
    const bool is_jump = !is_implicit && frame != next_of_current;
    // A skip left over from before would hold back the frame the goto leads to.
    base_.set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, false);
    // With no stream held, the SoundStreamBlock of the target frame can start one from there.
    audio_stream.reset();

    // Tags can only be read forward, so a target at or before the present frame starts from the
    // first byte. From frame 5, targets 3 and 5 walk from the start, while 8 goes on from
    // tag_stream_pos.
    const bool is_rewind = frame <= current_frame_;
    if (is_rewind) {
        tag_stream_pos = 0;
        current_frame_ = 0;
    }
    // LOOPED is still set when no construct pass came since the last loop. Tags queued back then
    // are dropped, or they would meet the new loop's tags at the same depths. The flag is set
    // after this test, so a first loop keeps its queue.
    if (has_flag(MovieClipFlags::LOOPED)) queued_tags_.clear();
    if (is_implicit) set_flag(MovieClipFlags::LOOPED, true);

    const common::SwfSlice& slice = shared_->swf();
    swf::Reader reader =
        slice.read_from(static_cast<size_t>(std::min<uint64_t>(tag_stream_pos, slice.len())));
    // Before preload has reached a frame, the count is 0 and the walk below does not start.
    const uint16_t loaded = shared_->preload_frame == 0 ? 0 : shared_->frames_loaded();
    const uint16_t last = std::min(frame, loaded);
    std::vector<GotoPlaceObject> records;
    records.reserve(4);
    uint64_t counter = 0;
    // Ends up as the start of the last frame walked, which is where the target frame is read a
    // second time.
    uint64_t frame_pos = tag_stream_pos;
    auto position = [&] { return static_cast<uint64_t>(slice.len() - reader.remaining()); };
    // There is at most one record per depth, because later tags are merged into the one found
    // here.
    auto record_at = [&](int32_t depth) {
        return std::find_if(records.begin(), records.end(),
                            [&](const GotoPlaceObject& g) { return g.place.depth == depth; });
    };

    while (current_frame_ < last && !reader.empty()) {
        // Counted up before the tags are read, so a record carries the number of the frame it
        // appears in.
        current_frame_ = static_cast<uint16_t>(current_frame_ + 1);
        frame_pos = position();
        walk_tags(
            reader,
            [&](swf::Reader& body, TagCode code) -> tag_utils::Result<bool> {
                if (code == TagCode::ShowFrame) return false;
                if (auto v = place_version(code)) {
                    std::span<const uint8_t> view = body.get_ref();
                    swf::PlaceObject place = VINDLE_TRY(decode_place(body, *v));
                    ++counter;
                    if (auto it = record_at(place.depth); it != records.end()) {
                        it->merge(place, current_frame_);
                    } else {
                        // The view was taken before decoding, so the record knows the tag's full
                        // byte range and can be queued like a tag met in a normal frame.
                        records.emplace_back(std::move(place), current_frame_, counter,
                                             offset_in_definition(view), view.size(), is_rewind);
                    }
                    return true;
                }
                if (auto v = remove_version(code)) {
                    if (*v == 1) {
                        auto id = body.read_u16();
                        if (!id) return std::unexpected(tag_utils::Error(id.error()));
                    }
                    auto depth = body.read_u16();
                    if (!depth) return std::unexpected(tag_utils::Error(depth.error()));
                    // A depth placed and removed within the walk leaves no record and no child is
                    // made for it. Moving the last record into the gap breaks the order, which the
                    // sort further down restores.
                    if (auto it = record_at(*depth); it != records.end()) {
                        if (it + 1 != records.end()) *it = std::move(records.back());
                        records.pop_back();
                    }
                    // Going forward, the present children are valid up to here and a removal
                    // applies to them. On a rewind they belong to a later state and are compared
                    // with the records after the walk.
                    if (!is_rewind) {
                        if (DisplayObject child = children_.child_by_depth(*depth)) {
                            const uint16_t walked = current_frame_;
                            // While the child is removed the clip shows the frame it came from, so
                            // code reached by the removal does not see a frame in the middle of
                            // the walk.
                            current_frame_ = from_frame;
                            remove_child_by_timeline(context, child);
                            current_frame_ = walked;
                        }
                    }
                    return true;
                }
                VINDLE_TRY_VOID(define_at_frame(context, body, code));
                return true;
            },
            [&](uint16_t id) { free_character_at_frame(context, id); });
        auto abc = run_abc_and_symbol_tags(context, static_cast<uint16_t>(current_frame_ - 1));
        if (!abc) timeline_log()->error("Error running abc/symbols in goto: {}", abc.error().to_string());
    }
    tag_stream_pos = position();

    if (is_rewind) {
        const bool avm2 = is_avm2();
        // Collected first and removed after the loop, because removal changes the child list.
        std::vector<DisplayObject> dropped;
        for (const DisplayObject& child : *children_.render_list()) {
            const DisplayObjectBase& b = child->base();
            if (b.has(DisplayObjectFlags::PENDING_AVM1_REMOVAL)) continue;
            // Decides which children are compared with the records at all. On an AS3 rewind to
            // frame 3, an ordinary child placed in frame 2 stays without a test, while one from
            // frame 5 is tested. For AVM1, depths below AVM_DEPTH_BIAS are tested.
            const bool candidate =
                avm2 ? (child.kind() == DisplayObjectKind::MorphShape ||
                        b.has(DisplayObjectFlags::PLACED_BY_SCRIPT) || b.place_frame > frame)
                     : (child.kind() == DisplayObjectKind::MorphShape || b.depth < AVM_DEPTH_BIAS);
            if (!candidate) continue;
            auto it = record_at(b.depth);
            // The target frame has nothing at this depth.
            if (it == records.end()) {
                dropped.push_back(child);
                continue;
            }
            // The depth is in use in the target frame, but this child came from a script, so the
            // record makes a fresh one.
            if (b.has(DisplayObjectFlags::PLACED_BY_AVM1_SCRIPT) && b.depth < AVM_DEPTH_BIAS &&
                !child->is_avm2_object()) {
                dropped.push_back(child);
                continue;
            }
            const swf::PlaceObject& p = it->place;
            const bool same_character =
                p.action.kind != swf::PlaceObjectAction::Kind::Modify && p.action.id == child->id();
            // A value the record does not give counts as a match; the clip depth follows the same
            // rule.
            const bool same_ratio = !p.ratio || *p.ratio == b.ratio;
            const bool same_clip_depth = !p.clip_depth || int32_t{*p.clip_depth} == b.clip_depth;
            bool keep = false;
            switch (child.kind()) {
                case DisplayObjectKind::Bitmap:
                case DisplayObjectKind::Avm1Button:
                case DisplayObjectKind::Avm2Button:
                case DisplayObjectKind::EditText:
                case DisplayObjectKind::Video: keep = same_character && same_ratio && same_clip_depth; break;
                case DisplayObjectKind::Graphic:
                case DisplayObjectKind::MorphShape:
                case DisplayObjectKind::Text:
                    // These kinds must also stand where the record puts them. The colour transform
                    // is compared once the matrix agrees, and a record without a matrix skips
                    // both.
                    keep = same_character && same_ratio && same_clip_depth &&
                           (!p.matrix ||
                            (Matrix::from_swf(*p.matrix) == child->matrix() &&
                             (!p.color_transform || *p.color_transform == child->color_transform())));
                    break;
                // A kind that is neither listed above nor in kept_by_ratio_only is dropped.
                default: keep = kept_by_ratio_only(child.kind()) && same_ratio; break;
            }
            if (!keep) dropped.push_back(child);
        }
        for (const DisplayObject& child : dropped) remove_child_by_timeline(context, child);
    }

    // Records are made in tag order; only a removal (which moves the last record
    // into the freed place) leaves them out of order.
    const auto by_index = [](const GotoPlaceObject& a, const GotoPlaceObject& b) {
        return a.index < b.index;
    };
    if (!std::is_sorted(records.begin(), records.end(), by_index))
        std::stable_sort(records.begin(), records.end(), by_index);
    auto apply = [&](const GotoPlaceObject& g) {
        const int32_t d = g.place.depth;
        DisplayObject child = children_.child_by_depth(d);
        // In an AS3 loop the new child is not made here: its tag joins the queue, and
        // unqueue_placements at the end of enter_frame places it like one from a normal frame.
        if (is_avm2() && is_implicit && !child) {
            queued_tags_[d].queue_add(
                QueuedTag{{QueuedTagAction::Kind::Place, g.place.version}, g.tag_start, g.tag_length});
            return;
        }
        const auto kind = g.place.action.kind;
        if (child && !is_rewind) {
            if (kind == swf::PlaceObjectAction::Kind::Place) {
                if (instantiate_child(context, g.place.action.id, d, g.place))
                    base_.timeline_rewritten = true;
            } else if (kind == swf::PlaceObjectAction::Kind::Replace) {
                if (child.kind() == DisplayObjectKind::Graphic ||
                    child.kind() == DisplayObjectKind::MorphShape ||
                    child.kind() == DisplayObjectKind::Text) {
                    auto lib = context.library ? context.library->library_for_movie(movie()) : nullptr;
                    auto c = lib ? lib->character_by_id(g.place.action.id) : std::nullopt;
                    if (c && c->display_object()) child->replace_with(mc, c->display_object());
                }
                child->apply_place_object(mc, g.place);
                child->base().place_frame = g.frame;
            } else {
                child->apply_place_object(mc, g.place);
            }
        } else if (child) {
            // A child that survived a rewind takes on the record's attributes and keeps its
            // character, its place_frame and its running state.
            child->apply_place_object(mc, g.place);
        } else if (kind != swf::PlaceObjectAction::Kind::Modify) {
            if (DisplayObject placed = instantiate_child(context, g.place.action.id, d, g.place)) {
                // instantiate_child stamps the clip's current frame, which is the target. After a
                // goto to 10, a child from frame 4 must say 4, or a later rewind to 6 would test
                // it as if it came after frame 6.
                placed->base().place_frame = g.frame;
                // Children that appear through a goto have no motion to blend from.
                base_.timeline_rewritten = true;
            }
        } else {
            timeline_log()->error("Unexpected PlaceObject during goto: {}", swf::debug_string(g.place));
        }
    };
    // Children from earlier frames exist before the target frame's own tags run; those of the
    // target frame follow in the second loop.
    for (const GotoPlaceObject& g : records)
        if (g.frame < frame) apply(g);
    if (current_frame_ == frame && frame > 0) {
        // The target frame is replayed by stepping back one: for frame 5 the counter goes to 4 and
        // the stream to that frame's first tag. run_frame_internal then sees a loaded next frame
        // and advances, so it cannot take its loop branch and call back here.
        current_frame_ = static_cast<uint16_t>(frame - 1);
        tag_stream_pos = frame_pos;
        run_frame_internal(context, false, frame != from_frame, is_avm2());
        // AS3 mode leaves the counter to the end of the walk; make sure it stands on the target.
        current_frame_ = frame;
    } else {
        // The target is not loaded, or is 0: a goto to 12 with 8 frames loaded ends on 8. The
        // records were applied in the loop above, as their frames lie below 12.
        current_frame_ = std::min(frame, loaded);
    }
    // Comes after the replay, so the target frame's DoAction is queued before the children placed
    // by that frame run their own first frame.
    for (const GotoPlaceObject& g : records)
        if (g.frame >= frame) apply(g);
    (void)is_jump;  // in-between frames are reset by frame interpolation, which is drawn elsewhere
    // What was remembered before the goto no longer describes the children, so it is forgotten.
    base_.timeline_jump_memo = TimelineJumpMemo::Unknown;
}

}  // namespace display_object
}  // namespace vindle
