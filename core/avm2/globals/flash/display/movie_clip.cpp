// The natives of flash.display.MovieClip: the timeline position, playback,
// gotos by number, numeric text or label, and the FrameLabel and Scene objects
// that describe the timeline.

#include <cmath>
#include <optional>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/number_parse.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"

namespace vindle::avm2::globals::flash::display::movie_clip {

using vindle::MovieClipFlags;
using vindle::Scene;
using Clip = gc::Gc<vindle::display_object::MovieClip>;

namespace {

// The handle comes back empty when the receiver is not a movie clip, so the natives below test it
// before they touch the clip.
Clip clip_of(const Value& receiver) { return display_of(receiver).as<vindle::display_object::MovieClip>(); }

// The scene the current frame lies in: the greatest start not after it (the
// later one of equal starts).
std::optional<Scene> current_scene(const vindle::display_object::MovieClip& clip) {
    // With scenes starting at 1, 10 and 20 and the clip on frame 15, the scene at 1 is taken
    // first, the one at 10 replaces it and the one at 20 is passed over. The list may be in any
    // order. A scene's length is not looked at, so a frame past its last one still counts as
    // inside it. The result is empty when no scene starts at or before the current frame.
    std::optional<Scene> found;
    for (const Scene& s : clip.shared()->scenes)
        if (s.start <= clip.current_frame() && (!found || s.start >= found->start)) found = s;
    return found;
}

// Stands in for a timeline without scenes: a nameless scene that begins at frame 1 and covers the
// whole clip, so that label and scene objects can still be built.
Scene default_scene(const vindle::display_object::MovieClip& clip) {
    return Scene{wstr::WString(), 1, clip.total_frames()};
}

Value string_value(Activation& activation, wstr::WStr text) {
    return Value::string(common::AvmString::make(activation.gc(), text));
}

// Builds the FrameLabel objects of one scene in the order labels_in_range yields them. An error
// from the constructor ends the call, and the labels made so far are dropped.
Result<Value> labels_array(Activation& activation, const vindle::display_object::MovieClip& clip,
                           const Scene& scene) {
    // One past the last frame of the scene: start 1 and length 10 give 11. The sum is formed in 32
    // bits and clamped before it is narrowed, so 60000 + 10000 becomes 65535 instead of wrapping
    // to 4464.
    const uint32_t end = uint32_t{scene.start} + scene.length;
    std::vector<Value> labels;
    for (const auto& [name, frame] : vindle::display_object::labels_in_range(
             clip, scene.start, static_cast<uint16_t>(std::min<uint32_t>(end, 65535)))) {
        // Script sees frame numbers that count from 1 within the scene: in a scene that starts at
        // 10, a label on clip frame 12 is reported as frame 3.
        const Value args[] = {string_value(activation, name.as_wstr()),
                              Value::integer(static_cast<int32_t>(frame) - scene.start + 1)};
        auto made = activation.avm2().classes().frame_label.construct_with_args(activation, args);
        if (!made) return fail(std::move(made).error());
        labels.push_back(*made);
    }
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(labels)));
}

// The label array has to exist first because it is a constructor argument. The arguments go by
// position: name, labels, number of frames.
Result<Value> scene_object(Activation& activation, const vindle::display_object::MovieClip& clip,
                           const Scene& scene) {
    auto labels = labels_array(activation, clip, scene);
    if (!labels) return labels;
    const Value args[] = {string_value(activation, scene.name.as_wstr()), *labels,
                          Value::integer(scene.length)};
    return activation.avm2().classes().scene.construct_with_args(activation, args);
}

// The goto shared by gotoAndPlay and gotoAndStop.
Result<void> goto_frame(Activation& activation, vindle::display_object::MovieClip& clip, const Value& frame,
                        const Value& scene_value, bool play) {
    // Numeric targets count from the start of a scene, so this holds the number of frames before
    // it. A scene starting at 10 gives 9, and frame 3 of it becomes clip frame 12. It stays 0 when
    // the scene name is not found, and a start of 0 is kept from wrapping to 65535.
    uint16_t offset = 0;
    std::optional<common::AvmString> scene_name;
    if (scene_value.is_string()) {
        // Kept beyond the offset lookup because a label target must later be checked against this
        // scene. A scene argument that is not a string selects the scene being played and leaves
        // this empty.
        scene_name = scene_value.as_string();
        if (auto start = vindle::display_object::scene_label_to_number(clip, scene_name->as_wstr()))
            offset = *start > 0 ? static_cast<uint16_t>(*start - 1) : 0;
    } else if (auto scene = current_scene(clip)) {
        if (auto start = vindle::display_object::scene_label_to_number(clip, scene->name.as_wstr()))
            offset = *start > 0 ? static_cast<uint16_t>(*start - 1) : 0;
    }

    // Held in 64 bits so that adding the offset to the largest 32-bit frame number cannot
    // overflow.
    int64_t target = 0;
    const double d = frame.is_number() ? frame.as_f64() : NAN;
    // Integers and whole Numbers from -2^28 to 2^28 - 1 are used directly, so 3.0 acts like 3.
    // Other values, such as 2.5 or a whole Number beyond that range, go through their text form
    // below.
    if (frame.kind() == Value::Kind::Integer) {
        target = int64_t{frame.as_integer()} + offset;
    } else if (frame.kind() == Value::Kind::Number && std::trunc(d) == d && d >= -268435456.0 &&
               d <= 268435455.0) {
        target = static_cast<int64_t>(d) + offset;
    } else {
        auto text = frame.coerce_to_string(activation);
        if (!text) return fail(std::move(text).error());
        // Text that parses as a decimal integer is a frame number and gets the scene offset, so
        // "5" leads to the same frame as 5. The label lookup is reached only when the parse gives
        // NaN.
        const double whole = string_to_int(text->as_wstr(), 10, true);
        if (!std::isnan(whole)) {
            target = std::min<int64_t>(static_cast<int64_t>(whole) + offset, INT32_MAX);
        } else {
            const std::string label = text->to_utf8();
            // With a scene named by the caller, a label outside that scene is an error even if the
            // clip has it elsewhere. Without one, the label may lie anywhere in the clip.
            if (scene_name && !vindle::display_object::frame_exists_within_scene(clip, text->as_wstr(),
                                                                                 scene_name->as_wstr()))
                return fail(make_error_2109(activation, label, scene_name->to_utf8()));
            if (auto at = vindle::display_object::frame_label_to_number(clip, text->as_wstr())) {
                // A label resolves to a frame of the whole clip, so the scene offset must not be
                // added.
                target = *at;
            } else {
                // The version of the calling movie decides what an unknown label does: from 11 on
                // it throws error 2109, while below that, or with no movie to ask, the target
                // becomes 0 and is settled by the two checks that follow.
                const common::SwfMovie movie =
                    activation.context != nullptr ? caller_movie(*activation.context) : common::SwfMovie();
                if (movie && movie->version() >= 11) return fail(make_error_2109(activation, label, label));
                target = 0;
            }
        }
    }
    // This must come before the clamp, which would turn 0 into 1. During a frame script a target
    // of exactly 0 leaves the clip where it is; at other times it leads to frame 1, as negative
    // targets do in both cases.
    if (target == 0 && clip.has_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT)) return {};
    if (target < 2) target = 1;
    if (activation.context == nullptr) return {};
    // Just the low 16 bits of the target are passed on, so 65538 ends up as frame 2.
    vindle::display_object::goto_frame(clip, *activation.context,
                                       static_cast<uint16_t>(static_cast<uint64_t>(target) & 0xFFFF), play);
    return {};
}

}  // namespace

Result<Value> get_current_frame(Activation&, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // The reverse of the offset used by gotos: on clip frame 12, in a scene that starts at 10, the
    // answer is 3. Without a scene the clip's own frame number is returned.
    if (auto scene = current_scene(*clip))
        return Value::integer(static_cast<uint16_t>(clip->current_frame() - scene->start + 1));
    return Value::integer(clip->current_frame());
}

Result<Value> get_current_frame_label(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // Looks for a label on exactly the current frame. The loop runs to the end of the list, so the
    // last of several labels on that frame wins, and a frame without one gives null.
    const wstr::WString* found = nullptr;
    for (const auto& [frame, name] : clip->shared()->frame_label_list)
        if (frame == clip->current_frame()) found = &name;
    return found != nullptr ? string_value(activation, found->as_wstr()) : Value::null();
}

Result<Value> get_current_label(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // Finds the nearest label at or before the current frame: with labels on 1, 8 and 20, frame 10
    // gives the one on 8. The search covers the whole clip, so the label can belong to an earlier
    // scene.
    const wstr::WString* found = nullptr;
    uint16_t best = 0;
    for (const auto& [frame, name] : clip->shared()->frame_label_list) {
        if (frame > clip->current_frame()) continue;
        // The comparison includes equality so that the later of two labels on the same frame wins.
        // Tracking the best frame also means that the list need not be sorted.
        if (found == nullptr || frame >= best) {
            found = &name;
            best = frame;
        }
    }
    return found != nullptr ? string_value(activation, found->as_wstr()) : Value::null();
}

Result<Value> get_current_labels(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return labels_array(activation, *clip, current_scene(*clip).value_or(default_scene(*clip)));
}

Result<Value> get_current_scene(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return scene_object(activation, *clip, current_scene(*clip).value_or(default_scene(*clip)));
}

Result<Value> get_scenes(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // The result has at least one element, because a clip without scenes is described by the
    // default scene. Each Scene object gets a label array of its own.
    std::vector<Scene> list = vindle::display_object::scenes(*clip);
    if (list.empty()) list.push_back(default_scene(*clip));
    std::vector<Value> made;
    for (const Scene& s : list) {
        auto scene = scene_object(activation, *clip, s);
        if (!scene) return scene;
        made.push_back(*scene);
    }
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(made)));
}

Result<Value> get_frames_loaded(Activation&, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // The frame preload_frame points at is not counted as loaded. In a clip of 10 frames, a value
    // of 4 gives 3, and 12 gives 11, which the next line caps at 10.
    const int32_t loaded = static_cast<int32_t>(clip->shared()->preload_frame) - 1;
    return Value::integer(std::min<int32_t>(loaded, clip->total_frames()));
}

Result<Value> get_total_frames(Activation&, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return Value::integer(clip->total_frames());
}

Result<Value> get_is_playing(Activation&, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // Having the playing state is not enough: script must also have started the clip, through play
    // or gotoAndPlay, which set the second flag for clips of two or more frames.
    return Value::boolean(clip->playing() && clip->has_flag(MovieClipFlags::PROGRAMMATICALLY_PLAYED));
}

Result<Value> get_enabled(Activation&, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return Value::boolean(clip->enabled);
}

Result<Value> set_enabled(Activation&, Value receiver, std::span<const Value> args) {
    if (Clip clip = clip_of(receiver)) clip->enabled = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> play(Activation&, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // Only flags change here; the position stays as it is. A clip with a single frame gets the
    // playing flag but not the second one, so this call alone does not make isPlaying true for it.
    clip->set_flag(MovieClipFlags::PLAYING, true);
    if (clip->total_frames() >= 2) clip->set_flag(MovieClipFlags::PROGRAMMATICALLY_PLAYED, true);
    return Value::undefined();
}

Result<Value> stop(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (clip && activation.context != nullptr) clip->stop(*activation.context);
    return Value::undefined();
}

Result<Value> next_frame(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (clip && activation.context != nullptr) vindle::display_object::next_frame(*clip, *activation.context);
    return Value::undefined();
}

Result<Value> prev_frame(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (clip && activation.context != nullptr) vindle::display_object::prev_frame(*clip, *activation.context);
    return Value::undefined();
}

Result<Value> next_scene(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip || activation.context == nullptr) return Value::undefined();
    // Picks the smallest start beyond the current frame: with scenes at 1, 10 and 20, frame 12
    // leads to 20.
    std::optional<uint16_t> target;
    for (const Scene& s : clip->shared()->scenes)
        if (s.start > clip->current_frame() && (!target || s.start < *target)) target = s.start;
    // In the last scene there is nothing further on, so playback restarts at the beginning of that
    // scene. If the clip lies in no scene either, the call does nothing.
    if (!target)
        if (auto scene = current_scene(*clip)) target = scene->start;
    if (target) vindle::display_object::goto_frame(*clip, *activation.context, *target, true);
    return Value::undefined();
}

Result<Value> prev_scene(Activation& activation, Value receiver, std::span<const Value>) {
    Clip clip = clip_of(receiver);
    if (!clip || activation.context == nullptr) return Value::undefined();
    const std::optional<Scene> here = current_scene(*clip);
    // The search compares with the start of the current scene, not with the current frame. On
    // frame 25 of a scene that starts at 20, comparing with 25 would find 20 again; comparing with
    // 20 finds the scene before it.
    const uint16_t before = here ? here->start : clip->current_frame();
    std::optional<uint16_t> target;
    for (const Scene& s : clip->shared()->scenes)
        if (s.start < before && (!target || s.start >= *target)) target = s.start;
    // The first scene has no predecessor, so the call returns to its own start.
    if (!target && here) target = here->start;
    if (target) vindle::display_object::goto_frame(*clip, *activation.context, *target, true);
    return Value::undefined();
}

Result<Value> goto_and_play(Activation& activation, Value receiver, std::span<const Value> args) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // Set before the goto, so the flag stays set even if the goto then fails, for example on an
    // unknown label.
    if (clip->total_frames() >= 2) clip->set_flag(MovieClipFlags::PROGRAMMATICALLY_PLAYED, true);
    if (auto r = goto_frame(activation, *clip, arg(args, 0), arg(args, 1), true); !r)
        return fail(std::move(r).error());
    return Value::undefined();
}

Result<Value> goto_and_stop(Activation& activation, Value receiver, std::span<const Value> args) {
    Clip clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    // Unlike gotoAndPlay, this leaves the flag for playback started by script untouched.
    if (auto r = goto_frame(activation, *clip, arg(args, 0), arg(args, 1), false); !r)
        return fail(std::move(r).error());
    return Value::undefined();
}

// addFrameScript(frame1, script1, frame2, script2, ...): frame indices count
// from 0; an object stores the script of that frame, anything else removes it.
Result<Value> add_frame_script(Activation& activation, Value receiver, std::span<const Value> args) {
    // The arguments must form at least one complete pair. This is tested before the receiver, so a
    // bad count throws even when the receiver is no movie clip.
    if (args.empty() || args.size() % 2 != 0)
        return fail(make_error_2001(activation, static_cast<uint32_t>(args.size())));
    Clip clip = clip_of(receiver);
    if (!clip) {
        logger("vindle_core::avm2")->error("Attempted to add frame scripts to non-MovieClip this!");
        return Value::undefined();
    }
    gc::Mutation& mc = activation.gc();
    // Pairs take effect one at a time. If converting a later index throws, the scripts of the
    // earlier pairs stay registered.
    for (size_t i = 0; i < args.size(); i += 2) {
        const Value& index_value = args[i];
        uint32_t index = 0;
        if (index_value.kind() == Value::Kind::Integer) {
            index = static_cast<uint32_t>(index_value.as_integer());
        } else {
            index = VINDLE_TRY(index_value.coerce_to_u32(activation));
        }
        // Index -1 (or 2^32 - 1) gives frame 0, which never runs.
        const auto frame = static_cast<uint16_t>(index + 1);
        vindle::mark_construct_pending_up(vindle::DisplayObject(clip));
        const Value& script = args[i + 1];
        if (!script.is_object()) {
            clip->set_frame_script(mc, frame, nullptr);
            continue;
        }
        clip->set_frame_script(mc, frame, script.as_object().gc_object());
        // A script for another frame needs nothing more than being stored. One for the frame the
        // clip is on now needs the extra step below, since the clip has already arrived there.
        if (frame != clip->current_frame()) continue;
        UpdateContext* context = activation.context;
        if (context != nullptr && context->frame_phase != nullptr &&
            *context->frame_phase == vindle::FramePhase::FrameScripts &&
            context->frame_script_queue != nullptr) {
            // While the frame-script phase is under way the clip is put on its queue at once, so
            // that the script just added can still run in this phase.
            context->frame_script_queue->push(mc, clip);
        } else {
            // The new script runs at the next frame-script phase.
            clip->last_script_frame.reset();
        }
    }
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::movie_clip
