/*
 * Carries Sound, SoundChannel and SoundTransform objects between scripts and the audio manager. A
 * play asked for before its sound has data waits in the Sound's queue with its channel;
 * `set_sound` stores the handle and hands each waiting play to `play_queued`, which starts an
 * instance and ties it to that channel. Transforms cross over as whole percentages in one
 * direction and as fractions in the other. ID3 tags are read into an ID3Info object whose track
 * and year are first normalised as numbers.
 */
#include "core/avm2/object/sound_object.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "audio/id3.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"

namespace vindle::avm2 {

namespace {

std::shared_ptr<spdlog::logger> media_log() { return logger("vindle_core::avm2"); }

// The NaN and range tests must precede the cast, which is undefined for values an int32 cannot
// hold. Truncation works on the binary product: 0.29 * 100 is slightly below 29 and gives 28.
int32_t percent(double v) {
    if (std::isnan(v)) return 0;
    const double p = std::trunc(v * 100.0);
    if (p >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (p <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(p);
}

// The tag's text of the first frame called `id`; none when that frame is no
// text frame.
std::optional<std::string_view> first_text(const std::vector<audio::Id3Frame>& frames, std::string_view id) {
    // The view points into the frame's own text, so it is valid only while `frames` lives.
    for (const audio::Id3Frame& f : frames) {
        if (f.id != id) continue;
        if (f.kind != audio::Id3Frame::Kind::Text) return std::nullopt;
        return std::string_view(f.text);
    }
    return std::nullopt;
}

// The track number: the text up to a NUL or "/", read as an unsigned 32-bit
// decimal with one optional "+".
std::optional<std::string> track_text(std::string_view text) {
    // The explicit length 2 keeps the leading NUL in the search set. "3/12" is cut to "3"; with no
    // separator the whole text stays.
    const size_t end = text.find_first_of(std::string_view("\0/", 2));
    std::string_view digits = text.substr(0, end);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    uint32_t n = 0;
    // `from_chars` takes no "+", hence the removal above. Parsing must reach the end, so "3a"
    // gives none, as does 4294967296, which overflows; "007" becomes "7".
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return std::to_string(n);
}

// The year: leading zeros dropped, then a signed 32-bit decimal with an
// optional sign.
std::optional<std::string> year_text(std::string_view text) {
    while (!text.empty() && text.front() == '0') text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A text of zeros only, such as "0000", is empty by now and gives none, as does a lone sign.
    if (text.empty()) return std::nullopt;
    // The wider type lets the magnitude 2147483648 be parsed, so that -2147483648 passes the range
    // check after negation.
    int64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (negative) n = -n;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return std::to_string(n);
}

}  // namespace

void SoundObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    // A queued play refers to its channel, so the channel must stay alive until the sound's data
    // arrives.
    for (const QueuedPlay& q : queued) q.channel.trace(t);
    id3.trace(t);
}

void SoundChannelObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    if (creator_movie) t.visit(creator_movie);
}

Result<avm2::Object> sound_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<SoundObjectData>(parts.cls, parts.proto, parts.vtable));
}

namespace {

// The channel remembers the movie whose code is running; none for a channel
// made outside any movie's code.
void record_creator_movie(Activation& activation, SoundChannelObjectData& channel) {
    // Both ways of making a channel, the allocator and `new_channel`, go through here.
    if (activation.context == nullptr) return;
    if (const common::SwfMovie& movie = activation.context->caller_movie) {
        activation.gc().barrier(movie.repr().get());
        channel.creator_movie = gc::Gc<gc::Object>(movie.repr());
    }
}

}  // namespace

Result<avm2::Object> sound_channel_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    auto d = activation.gc().alloc<SoundChannelObjectData>(parts.cls, parts.proto, parts.vtable);
    record_creator_movie(activation, *d);
    return avm2::Object(d);
}

Result<avm2::Object> sound_transform_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(
        activation.gc().alloc<SoundTransformObjectData>(parts.cls, parts.proto, parts.vtable));
}

namespace sound_object {

// Fractions of a percent are lost: 0.125 becomes 12, and `to_script` turns that back into 0.12.
SoundTransform to_engine(const SoundTransformObjectData& t) {
    SoundTransform e;
    e.volume = percent(t.volume);
    e.left_to_left = percent(t.left_to_left);
    e.left_to_right = percent(t.left_to_right);
    e.right_to_left = percent(t.right_to_left);
    e.right_to_right = percent(t.right_to_right);
    return e;
}

avm2::Object to_script(Activation& activation, const SoundTransform& t) {
    // The constructor runs without arguments and the five fields are then overwritten, so its
    // defaults do not show.
    auto made = activation.avm2().classes().sound_transform.construct_with_args(activation, {});
    if (!made || !made->is_object()) fatal("a SoundTransform could not be constructed");
    avm2::Object object = made->as_object();
    auto* d = object.as<SoundTransformObjectData>();
    if (d == nullptr) fatal("SoundTransform made an object of another kind");
    d->volume = t.volume / 100.0;
    d->left_to_left = t.left_to_left / 100.0;
    d->left_to_right = t.left_to_right / 100.0;
    d->right_to_left = t.right_to_left / 100.0;
    d->right_to_right = t.right_to_right / 100.0;
    return object;
}

// Does the allocator's steps for the system class SoundChannel itself, with no error for the
// caller to handle.
avm2::Object new_channel(Activation& activation) {
    auto parts = script_object::instance_parts(activation.avm2().classes().sound_channel);
    auto d = activation.gc().alloc<SoundChannelObjectData>(parts.cls, parts.proto, parts.vtable);
    record_creator_movie(activation, *d);
    return avm2::Object(d);
}

void dispatch_progress(Activation& activation, avm2::Object sound, uint64_t loaded, uint64_t total) {
    if (activation.context == nullptr) return;
    Value args[] = {Value::string(common::AvmString(activation.strings().intern_static("progress"))),
                    Value::boolean(false), Value::boolean(false), Value::number(static_cast<double>(loaded)),
                    Value::number(static_cast<double>(total))};
    avm2::Object event =
        EventObject::from_class_and_args(activation, activation.avm2().classes().progress_event, args);
    Avm2::dispatch_event(*activation.context, event, sound);
}

// Does nothing while the manager's transforms are unchanged, so it can be called after any step
// that may have changed them.
void reapply_transforms(UpdateContext& context) {
    if (context.audio_manager != nullptr && context.audio_manager->transforms_dirty())
        context.audio_manager->resend_transforms(context);
}

// False comes only from a start beyond the sound's end. Without a context or an audio manager the
// result is true and the channel simply never gets an instance.
bool play_queued(Activation& activation, QueuedPlay& play, SoundHandle handle) {
    UpdateContext* context = activation.context;
    if (context == nullptr || context->audio_manager == nullptr) return true;
    // A start of 5000 ms in a 4000 ms sound is refused, one of exactly 4000 ms is not. If the
    // backend knows no duration, the check is skipped.
    if (context->audio != nullptr) {
        if (auto duration = context->audio->get_sound_duration(handle);
            duration && *duration < play.position) {
            media_log()->error("Sound.play: position={} is greater than duration={}", play.position,
                               *duration);
            return false;
        }
    }
    AudioManager& manager = *context->audio_manager;
    auto instance = manager.start_sound(*context, handle, play.sound_info, DisplayObject(),
                                        gc::Gc<gc::Object>(), play.sound_transform);
    if (!instance) return true;  // the engine plays its maximum: the channel stays silent
    auto* channel = play.channel.as<SoundChannelObjectData>();
    if (channel == nullptr) fatal("a queued play without its SoundChannel");
    if (channel->instance) fatal("a SoundChannel started twice");
    // A transform set on the channel while it waited replaces the one passed to `start_sound`.
    // Marking the transforms dirty makes the resend take place at once.
    if (channel->pending_transform) {
        manager.set_instance_transform(*instance, *channel->pending_transform);
        manager.set_transforms_dirty();
        reapply_transforms(*context);
    }
    // Read after the pending transform was applied, so the channel's copy includes it, and before
    // a stop that may remove the record.
    const SoundInstance* record = manager.find(*instance);
    channel->transform = record != nullptr ? record->transform : SoundTransform{};
    // A stop asked for while waiting takes effect only now, when there is an instance to stop. The
    // channel still records the handle, so it counts as started.
    if (channel->should_stop) manager.stop_sound(*context, *instance);
    channel->instance = *instance;
    // Looked up again because the stop above may have removed the instance; only one that still
    // exists is linked to its channel.
    if (manager.find(*instance) != nullptr)
        manager.set_avm2_object(activation.gc(), *instance, play.channel.gc_object());
    return true;
}

void set_sound(Activation& activation, avm2::Object sound, SoundHandle handle) {
    auto* s = sound.as<SoundObjectData>();
    if (s == nullptr) fatal("set_sound on an object that is no Sound");
    if (s->handle) fatal("a Sound got its data twice");
    // The queue is emptied and the handle set before the first play starts, so the object already
    // counts as loaded while they run.
    std::vector<QueuedPlay> plays = std::move(s->queued);
    s->queued.clear();
    s->handle = handle;
    s->stage = SoundLoadStage::Finished;
    // A refused play has only been logged; the ones after it still start.
    for (QueuedPlay& play : plays) (void)play_queued(activation, play, handle);
}

void read_and_call_id3_event(Activation& activation, avm2::Object sound, std::span<const uint8_t> bytes) {
    auto* s = sound.as<SoundObjectData>();
    if (s == nullptr) return;
    // Made even when no tag is found, so `id3` is then an ID3Info with its initial values and no
    // event follows.
    auto made = activation.avm2().classes().id3_info.construct_with_args(activation, {});
    if (!made || !made->is_object()) fatal("an ID3Info could not be constructed");
    avm2::Object id3 = made->as_object();
    const auto tag = audio::read_id3v2(bytes);
    if (tag) {
        namespace slots = layout::flash::media::id3info;
        // A missing text leaves the slot as the constructor set it.
        auto put = [&](layout::SlotId slot, std::optional<std::string_view> text) {
            if (!text) return;
            (void)id3.set_slot(
                slot.index(), Value::string(common::AvmString::new_utf8(activation.gc(), *text)), activation);
        };
        put(slots::album, first_text(*tag, "TALB"));
        put(slots::artist, first_text(*tag, "TPE1"));
        put(slots::genre, first_text(*tag, "TCON"));
        put(slots::song_name, first_text(*tag, "TIT2"));
        // Comments are picked by frame kind, not by id, and the first one wins.
        for (const audio::Id3Frame& f : *tag) {
            if (f.kind != audio::Id3Frame::Kind::Comment) continue;
            put(slots::comment, std::string_view(f.text));
            break;
        }
        if (auto t = first_text(*tag, "TRCK")) {
            auto n = track_text(*t);
            // A track or year that does not parse is left out rather than stored as raw text.
            if (n) put(slots::track, std::string_view(*n));
        }
        if (auto t = first_text(*tag, "TYER")) {
            auto n = year_text(*t);
            if (n) put(slots::year, std::string_view(*n));
        }
    }
    activation.gc().barrier(id3.gc_object().get());
    // Stored before the dispatch, so an "id3" listener already finds the new object on the sound.
    s->id3 = id3;
    if (tag && activation.context != nullptr) {
        avm2::Object event = EventObject::bare_event(activation, "id3", false);
        Avm2::dispatch_event(*activation.context, event, sound);
    }
}

}  // namespace sound_object

}  // namespace vindle::avm2
