#pragma once
// The player's list of playing sounds: which display object or script object
// owns each instance, the transform each plays with, and the per-frame upkeep
// that reports finished sounds to scripts.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/display_object/display_object.hpp"
#include "gc/gc.hpp"
#include "swf/sound.hpp"

namespace vindle {

struct UpdateContext;
namespace common {
class SwfSlice;
class Substream;
}  // namespace common

struct SoundInstance {
    std::optional<SoundHandle> sound;
    SoundInstanceHandle instance;
    DisplayObject display_object;                // may be null
    gc::Gc<gc::Object> avm1_object;              // the AVM1 Sound that started it, may be null
    gc::Gc<gc::Object> avm2_object;              // the AS3 SoundChannel, may be null
    SoundTransform transform;                    // the instance's own
    std::optional<uint16_t> stream_start_frame;  // for a clip's stream
};

// Combines two transforms: `outer` applied after `inner`; percentages
// multiplied in 64 bits, each product divided by 100, saturated to 32 bits.
SoundTransform combine_sound_transforms(const SoundTransform& outer, const SoundTransform& inner);
// The mix a transform gives: each factor its percentage times the volume / 10000.
StereoMix to_stereo_mix(const SoundTransform& t);

// Sets a display object's own sound transform; the playing sounds get their
// new mixes at the next per-frame update.
void set_display_object_sound_transform(UpdateContext& context, DisplayObject object,
                                        const SoundTransform& transform);

class AudioManager {
public:
    static constexpr size_t MAX_SOUNDS = 32;

    AudioManager() { sounds_.reserve(MAX_SOUNDS); }
    void trace(gc::Tracer& t) const;

    const std::vector<SoundInstance>& sounds() const { return sounds_; }
    int32_t stream_buffer_time() const { return stream_buffer_time_; }
    void set_stream_buffer_time(int32_t t) { stream_buffer_time_ = t; }
    bool transforms_dirty() const { return transforms_dirty_; }
    void set_transforms_dirty() { transforms_dirty_ = true; }

    // Starts a registered sound owned by `object` and/or an AVM1 Sound, with its
    // own transform; nothing when 32 sounds play or the backend refuses (logged
    // as "Cannot start sound: {}").
    std::optional<SoundInstanceHandle> start_sound(UpdateContext& context, SoundHandle sound,
                                                   const swf::SoundInfo& info, DisplayObject object,
                                                   gc::Gc<gc::Object> avm1_object,
                                                   std::optional<SoundTransform> transform);
    // The StartSound of a timeline or a button: Event plays, Start plays unless
    // the sound already plays, Stop stops every instance of it. Unknown ids do nothing.
    void perform_sound_event(DisplayObject object, UpdateContext& context, uint16_t character_id,
                             const swf::SoundInfo& info);
    // A clip's stream from `stream`; nothing when 32 sounds play or the backend refuses.
    std::optional<SoundInstanceHandle> start_stream(UpdateContext& context, DisplayObject clip,
                                                    uint16_t frame, const common::SwfSlice& stream,
                                                    const swf::SoundStreamHead& head);
    // A net stream's audio under `clip`: "Too many sounds are playing" when 32
    // play; the entry has no sound handle and the default transform, and the
    // clip's and the global transforms are applied at once.
    AudioResult<SoundInstanceHandle> start_substream(UpdateContext& context, DisplayObject clip,
                                                     const common::Substream& stream,
                                                     const StreamFormat& format,
                                                     const std::optional<std::vector<uint8_t>>& aac_config);
    // Own transform × the object's and each ancestor's × the global one.
    StereoMix transform_for_sound(const UpdateContext& context, const SoundInstance& sound) const;

    bool is_sound_playing(SoundInstanceHandle instance) const;
    // The record of `instance`; null when none has it (it ended or was stopped).
    const SoundInstance* find(SoundInstanceHandle instance) const;
    // Gives the record of `instance` its own transform; false when none has it.
    // The new mix reaches the backend once transforms are re-sent.
    bool set_instance_transform(SoundInstanceHandle instance, const SoundTransform& transform);
    // Names the AS3 SoundChannel that hears the instance's end.
    void set_avm2_object(gc::Mutation& mc, SoundInstanceHandle instance, gc::Gc<gc::Object> channel);
    bool is_sound_playing_with_handle(SoundHandle sound) const;
    // Stops one instance and swap-removes its record.
    void stop_sound(UpdateContext& context, SoundInstanceHandle instance);
    void stop_sounds_with_handle(UpdateContext& context, SoundHandle sound);
    // Stops and drops the sounds `object` owns, and those of any other object of
    // its movie at the same display path (one that stood where it stands).
    void stop_sounds_with_display_object(UpdateContext& context, DisplayObject object);
    void stop_all_sounds(UpdateContext& context);
    // Gives every playing instance of `sound` `transform` as its own; false
    // when none plays.
    bool set_transform_of_sounds_with_handle(SoundHandle sound, const SoundTransform& transform);
    // Sends every playing instance's combined transform to the backend now.
    void resend_transforms(UpdateContext& context);

    // The per-frame upkeep: re-sends transforms when marked, updates AVM1
    // positions, reports and drops finished instances (in list order).
    void update_sounds(UpdateContext& context);

private:
    void push(gc::Mutation& mc, SoundInstance s);
    std::vector<SoundInstance> sounds_;
    int32_t stream_buffer_time_ = 5;
    bool transforms_dirty_ = false;
};

}  // namespace vindle
