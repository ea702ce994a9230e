/*
 * Keeps a list of sound records in step with the audio backend. A start asks the backend first and
 * stores a record only on success; a stop tells the backend and drops the record; the per-frame
 * update finds sounds that ended by themselves and reports them to scripts. Mixes are computed
 * from the record, its display object's ancestors and the global transform, so a change to a
 * display object just sets a flag and the next update sends every mix again. Removal moves the
 * last record into the gap, so list order is not start order.
 */
#include "core/audio/audio_manager.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/context.hpp"
#include "core/display_object/display_path.hpp"
#include "core/library.hpp"
#include "core/script/audio_hooks.hpp"

namespace vindle {

namespace {

int32_t saturate_i32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// a*b + c*d, each product in 64 bits (saturating), divided by 100.
int32_t mul_add_pct(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Two products of -2^31 by -2^31 add up to 2^63, one more than int64_t can hold, hence the
    // 128-bit sum. It is divided once, toward zero: 50*1 + 50*1 gives 1, where dividing each
    // product first would give 0.
    const __int128 s = static_cast<__int128>(a) * b + static_cast<__int128>(c) * d;
    const __int128 q = s / 100;
    if (q > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (q < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(q);
}

std::shared_ptr<spdlog::logger> manager_log() {
    // Looked up on the first call and kept for the life of the process; a logger registered under
    // that name later is not picked up.
    static auto log = [] {
        auto l = spdlog::get("vindle_core::backend::audio");
        return l ? l : spdlog::default_logger();
    }();
    return log;
}

}  // namespace

SoundTransform combine_sound_transforms(const SoundTransform& o, const SoundTransform& i) {
    // Outputs: L = in_L*ll + in_R*rl, R = in_L*lr + in_R*rr; `o` after `i`.
    SoundTransform r;
    // Two volumes of 50 give 2500 / 100 = 25. The product of two 32-bit values fits in 64 bits.
    r.volume = saturate_i32(static_cast<int64_t>(o.volume) * i.volume / 100);
    // A matrix product: left input reaches left output straight through both transforms, or
    // crosses to the right in `i` and back in `o`. Two channel swaps (0 straight, 100 crossed)
    // thus give 0*0 + 100*100, or 100 after the division, and cancel out. Swapping `o` and `i`
    // changes the result in general.
    r.left_to_left = mul_add_pct(o.left_to_left, i.left_to_left, o.right_to_left, i.left_to_right);
    r.right_to_left = mul_add_pct(o.left_to_left, i.right_to_left, o.right_to_left, i.right_to_right);
    r.left_to_right = mul_add_pct(o.left_to_right, i.left_to_left, o.right_to_right, i.left_to_right);
    r.right_to_right = mul_add_pct(o.left_to_right, i.right_to_left, o.right_to_right, i.right_to_right);
    return r;
}

StereoMix to_stereo_mix(const SoundTransform& t) {
    // Nothing is clamped: volume 200 with a factor of 100 gives 2.0. The values below are
    // positional, with left_to_right second, unlike the order used in combine_sound_transforms.
    const double v = static_cast<double>(t.volume) / 100.0;
    return StereoMix{
        static_cast<float>(t.left_to_left / 100.0 * v), static_cast<float>(t.left_to_right / 100.0 * v),
        static_cast<float>(t.right_to_left / 100.0 * v), static_cast<float>(t.right_to_right / 100.0 * v)};
}

void set_display_object_sound_transform(UpdateContext& context, DisplayObject object,
                                        const SoundTransform& transform) {
    if (!object) return;
    object->base().sound_transform = transform;
    // Sounds owned by descendants are affected too, since their mixes pass through this object.
    // Marking everything avoids searching for them.
    if (context.audio_manager != nullptr) context.audio_manager->set_transforms_dirty();
}

// The records hold collected objects that may have no other owner while a sound plays. A new
// collected reference in SoundInstance needs a visit here and a barrier in push.
void AudioManager::trace(gc::Tracer& t) const {
    for (const SoundInstance& s : sounds_) {
        if (s.display_object) t.visit(s.display_object.gc());
        if (s.avm1_object) t.visit(s.avm1_object);
        if (s.avm2_object) t.visit(s.avm2_object);
    }
}

void AudioManager::push(gc::Mutation& mc, SoundInstance s) {
    // The collector is told of each non-null reference before the list takes it. The three start
    // functions all add their records through here.
    if (s.display_object) mc.barrier(s.display_object.get());
    if (s.avm1_object) mc.barrier(s.avm1_object.get());
    if (s.avm2_object) mc.barrier(s.avm2_object.get());
    sounds_.push_back(std::move(s));
}

StereoMix AudioManager::transform_for_sound(const UpdateContext& context, const SoundInstance& sound) const {
    // Goes from the inside out, because the order of combining matters. With volumes 50 on the
    // sound, 50 on its clip and 100 elsewhere, t goes 50, 25, 25. A sound without a display object
    // gets just its own and the global transform.
    SoundTransform t = sound.transform;
    for (DisplayObject o = sound.display_object; o; o = o->base().parent())
        t = combine_sound_transforms(o->base().sound_transform, t);
    if (context.global_sound_transform != nullptr)
        t = combine_sound_transforms(*context.global_sound_transform, t);
    return to_stereo_mix(t);
}

std::optional<SoundInstanceHandle> AudioManager::start_sound(UpdateContext& context, SoundHandle sound,
                                                             const swf::SoundInfo& info, DisplayObject object,
                                                             gc::Gc<gc::Object> avm1_object,
                                                             std::optional<SoundTransform> transform) {
    // Checked before the backend is asked, so a full list never leaves a sound playing without a
    // record.
    if (sounds_.size() >= MAX_SOUNDS || context.audio == nullptr) return std::nullopt;
    SoundInstance rec;
    rec.sound = sound;
    rec.display_object = object;
    rec.avm1_object = avm1_object;
    rec.transform = transform.value_or(SoundTransform{});
    // The record must already have its owner and transform, which the mix is computed from. Its
    // instance handle is known only after the start and is not read here.
    auto started = context.audio->start_sound_transformed(sound, info, transform_for_sound(context, rec));
    if (!started) {
        manager_log()->warn("Cannot start sound: {}", to_string(started.error()));
        return std::nullopt;
    }
    rec.instance = *started;
    push(context.gc(), std::move(rec));
    return *started;
}

void AudioManager::perform_sound_event(DisplayObject object, UpdateContext& context, uint16_t character_id,
                                       const swf::SoundInfo& info) {
    if (context.library == nullptr || !object) return;
    // The character id is looked up in the library of the object's own movie, so equal ids in
    // different movies do not mix.
    auto lib = context.library->library_for_movie(object->movie());
    if (!lib) return;
    auto handle = lib->sound(character_id);
    if (!handle) return;
    switch (info.event) {
        case swf::SoundEvent::Event:
            start_sound(context, *handle, info, object, nullptr, std::nullopt);
            break;
        case swf::SoundEvent::Start:
            // Looks at every playing instance of the handle, whichever object owns it.
            if (!is_sound_playing_with_handle(*handle))
                start_sound(context, *handle, info, object, nullptr, std::nullopt);
            break;
        case swf::SoundEvent::Stop: stop_sounds_with_handle(context, *handle); break;
    }
}

std::optional<SoundInstanceHandle> AudioManager::start_stream(UpdateContext& context, DisplayObject clip,
                                                              uint16_t frame, const common::SwfSlice& stream,
                                                              const swf::SoundStreamHead& head) {
    if (sounds_.size() >= MAX_SOUNDS || context.audio == nullptr) return std::nullopt;
    SoundInstance rec;
    // `sound` stays empty, and an empty optional equals no handle, so the functions that work by
    // sound handle pass over streams.
    rec.display_object = clip;
    rec.stream_start_frame = frame;
    auto started = context.audio->start_stream(stream, head, transform_for_sound(context, rec));
    if (!started) return std::nullopt;
    rec.instance = *started;
    push(context.gc(), std::move(rec));
    return *started;
}

AudioResult<SoundInstanceHandle> AudioManager::start_substream(
    UpdateContext& context, DisplayObject clip, const common::Substream& stream, const StreamFormat& format,
    const std::optional<std::vector<uint8_t>>& aac_config) {
    if (sounds_.size() >= MAX_SOUNDS) return std::unexpected(AudioDecoderError::too_many_sounds());
    if (context.audio == nullptr) return std::unexpected(AudioDecoderError::sound_not_registered());
    auto started = context.audio->start_substream(stream, format, aac_config);
    if (!started) return started;
    SoundInstance rec;
    rec.display_object = clip;
    rec.instance = *started;
    // The backend's start call takes no mix, so it is sent here instead of waiting for the next
    // update.
    context.audio->set_sound_transform(*started, transform_for_sound(context, rec));
    push(context.gc(), std::move(rec));
    return started;
}

bool AudioManager::is_sound_playing(SoundInstanceHandle instance) const {
    return std::any_of(sounds_.begin(), sounds_.end(),
                       [&](const SoundInstance& s) { return s.instance == instance; });
}

bool AudioManager::is_sound_playing_with_handle(SoundHandle sound) const {
    return std::any_of(sounds_.begin(), sounds_.end(),
                       [&](const SoundInstance& s) { return s.sound == sound; });
}

// The pointer is into the list: use it before any start, stop or update, since a removal can put
// another record in the same slot.
const SoundInstance* AudioManager::find(SoundInstanceHandle instance) const {
    for (const SoundInstance& s : sounds_)
        if (s.instance == instance) return &s;
    return nullptr;
}

// Changes the record alone and does not mark transforms dirty. To have it heard, the caller must
// also call set_transforms_dirty or resend_transforms.
bool AudioManager::set_instance_transform(SoundInstanceHandle instance, const SoundTransform& transform) {
    for (SoundInstance& s : sounds_) {
        if (s.instance != instance) continue;
        s.transform = transform;
        return true;
    }
    return false;
}

void AudioManager::set_avm2_object(gc::Mutation& mc, SoundInstanceHandle instance,
                                   gc::Gc<gc::Object> channel) {
    for (SoundInstance& s : sounds_) {
        if (s.instance != instance) continue;
        // The record is already in the list, so this store needs its own barrier. A null channel
        // skips it and detaches the record from its script object.
        if (channel) mc.barrier(channel.get());
        s.avm2_object = channel;
        return;
    }
}

void AudioManager::stop_sound(UpdateContext& context, SoundInstanceHandle instance) {
    // The backend is told even when no record matches.
    if (context.audio) context.audio->stop_sound(instance);
    for (size_t i = 0; i < sounds_.size(); ++i) {
        if (sounds_[i].instance != instance) continue;
        sounds_[i] = std::move(sounds_.back());
        sounds_.pop_back();
        return;
    }
}

void AudioManager::stop_sounds_with_handle(UpdateContext& context, SoundHandle sound) {
    // Runs from the back so that the record moved into slot i has already been looked at. Stopping
    // X in [X, Y, X] drops index 2, keeps Y, then moves Y to index 0 and leaves [Y].
    for (size_t i = sounds_.size(); i-- > 0;) {
        if (sounds_[i].sound != sound) continue;
        if (context.audio) context.audio->stop_sound(sounds_[i].instance);
        sounds_[i] = std::move(sounds_.back());
        sounds_.pop_back();
    }
}

void AudioManager::stop_sounds_with_display_object(UpdateContext& context, DisplayObject object) {
    // Sounds without an owner are not the null object's: they stay.
    if (!object) return;
    // An object that took another's place (same movie, same path) owns that one's
    // sounds as well; the path is made only when another object of the movie plays.
    const common::SwfMovie movie = object->movie();
    std::optional<wstr::WString> path;
    auto same_place = [&](DisplayObject owner) {
        // A null movie matches nothing, so then only the very same object counts as the owner.
        if (!owner || !movie || !(owner->movie() == movie)) return false;
        if (!path) path = display_path(object);
        return display_path(owner) == *path;
    };
    for (size_t i = sounds_.size(); i-- > 0;) {
        // Held by value, because the slot is overwritten below.
        const DisplayObject owner = sounds_[i].display_object;
        // Identity is tested first, so an object's own sounds need no path comparison.
        if (!(owner == object) && !same_place(owner)) continue;
        if (context.audio) context.audio->stop_sound(sounds_[i].instance);
        sounds_[i] = std::move(sounds_.back());
        sounds_.pop_back();
    }
}

void AudioManager::stop_all_sounds(UpdateContext& context) {
    // With the records gone, the next update finds nothing to report: sounds stopped this way send
    // no completion to scripts.
    sounds_.clear();
    if (context.audio) context.audio->stop_all_sounds();
}

// Like set_instance_transform, this leaves the backend's mixes as they are until the transforms
// are sent again.
bool AudioManager::set_transform_of_sounds_with_handle(SoundHandle sound, const SoundTransform& transform) {
    bool any = false;
    for (SoundInstance& s : sounds_) {
        if (s.sound != sound) continue;
        s.transform = transform;
        any = true;
    }
    return any;
}

void AudioManager::resend_transforms(UpdateContext& context) {
    // Cleared even without a backend, whereas update_sounds returns first in that case and keeps
    // the mark.
    transforms_dirty_ = false;
    if (context.audio == nullptr) return;
    for (const SoundInstance& s : sounds_)
        context.audio->set_sound_transform(s.instance, transform_for_sound(context, s));
}

void AudioManager::update_sounds(UpdateContext& context) {
    if (context.audio == nullptr) return;
    AudioBackend& audio = *context.audio;
    if (transforms_dirty_) {
        transforms_dirty_ = false;
        for (const SoundInstance& s : sounds_)
            audio.set_sound_transform(s.instance, transform_for_sound(context, s));
    }
    std::vector<size_t> ended;
    for (size_t i = 0; i < sounds_.size(); ++i) {
        const SoundInstance& s = sounds_[i];
        if (audio.is_sound_playing(s.instance)) {
            if (s.avm1_object && context.audio_hooks) {
                if (auto pos = audio.get_sound_position(s.instance)) {
                    // Rounded and held to the uint32_t range, since converting a double outside it
                    // is undefined: 1234.6 becomes 1235, and a negative position 0.
                    const double ms = std::clamp(std::round(*pos), 0.0, 4294967295.0);
                    context.audio_hooks->avm1_set_sound_position(context, s.avm1_object,
                                                                 static_cast<uint32_t>(ms));
                }
            }
            continue;
        }
        // Only the index is noted, so the list stays unchanged during the scan.
        ended.push_back(i);
    }
    if (ended.empty()) return;
    // Reported in list order, then removed from the back so earlier indices hold.
    std::vector<SoundInstance> done;
    done.reserve(ended.size());
    // Copied out because the hooks below receive the context, through which the list can change.
    // By then the ended records are gone from it and the loop walks its own copy.
    for (size_t i : ended) done.push_back(sounds_[i]);
    // With indices 1 and 3 ended in [a, b, c, d, e], e first replaces d, giving [a, b, c, e], then
    // replaces b, giving [a, e, c]. From the front, the move into slot 1 would shorten the list
    // before index 3 was used.
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
        sounds_[*it] = std::move(sounds_.back());
        sounds_.pop_back();
    }
    // Tested after the removal, so ended sounds free their places even when there are no hooks.
    if (context.audio_hooks == nullptr) return;
    for (const SoundInstance& s : done) {
        if (s.avm1_object) {
            // Stays 0 when the record has no sound handle or the backend knows no duration.
            double duration = 0;
            if (s.sound)
                if (auto d = audio.get_sound_duration(*s.sound)) duration = *d;
            const double ms = std::clamp(std::round(duration), 0.0, 4294967295.0);
            // The position is set to the full duration before completion is queued, so it already
            // shows the end when the completion is handled.
            context.audio_hooks->avm1_set_sound_position(context, s.avm1_object, static_cast<uint32_t>(ms));
            context.audio_hooks->avm1_queue_sound_complete(context, s.avm1_object);
        }
        if (s.avm2_object) context.audio_hooks->avm2_sound_complete(context, s.avm2_object);
    }
}

}  // namespace vindle
