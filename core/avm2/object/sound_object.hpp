#pragma once
// The script side of sounds: `SoundObject` (a Sound: loading stage, the plays
// asked for before its data arrived, its handle, its ID3 object),
// `SoundChannelObject` (one play: before and after its instance started) and
// `SoundTransformObject` (five Numbers, 1.0 = 100 %), with the conversion
// between a script SoundTransform and the engine's percentages.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/avm2/object/script_object.hpp"
#include "core/backend/audio.hpp"
#include "swf/sound.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm2 {

enum class SoundLoadStage : uint8_t { Fresh = 0, Loading = 1, Finished = 2 };

// One Sound.play request, kept while the sound has no data.
struct QueuedPlay {
    swf::SoundInfo sound_info;
    std::optional<SoundTransform> sound_transform;
    avm2::Object channel;  // the SoundChannel play handed out
    double position = 0;   // the requested start, in milliseconds
};

class SoundObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::SoundObject;
    static constexpr size_t MAX_QUEUED_PLAYS = 32;
    SoundObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;

    SoundLoadStage stage = SoundLoadStage::Fresh;
    // Set once the sound has its data; until then plays queue.
    std::optional<SoundHandle> handle;
    std::vector<QueuedPlay> queued;  // callers pass the object through the write barrier first
    avm2::Object id3;                // the ID3Info, or null
};

class SoundChannelObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::SoundChannelObject;
    SoundChannelObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;

    // Before the sound started: the transform and the stop asked for meanwhile.
    std::optional<SoundTransform> pending_transform;
    bool should_stop = false;
    // Once started: the instance and the channel's copy of its transform.
    std::optional<SoundInstanceHandle> instance;
    SoundTransform transform;
    double position = 0;  // the last position the backend reported, in milliseconds
    // The movie of the script that made the channel, kept alive with it.
    gc::Gc<gc::Object> creator_movie;
};

class SoundTransformObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::SoundTransformObject;
    SoundTransformObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}

    double left_to_left = 0;
    double left_to_right = 0;
    double right_to_left = 0;
    double right_to_right = 0;
    double volume = 0;
};

Result<avm2::Object> sound_allocator(Activation& activation, ClassObject class_object);
Result<avm2::Object> sound_channel_allocator(Activation& activation, ClassObject class_object);
Result<avm2::Object> sound_transform_allocator(Activation& activation, ClassObject class_object);

namespace sound_object {

// Each Number times 100, truncated and saturated to 32 bits; NaN gives 0.
SoundTransform to_engine(const SoundTransformObjectData& t);
// A new flash.media.SoundTransform holding `t`'s percentages / 100.
avm2::Object to_script(Activation& activation, const SoundTransform& t);

// A SoundChannel made without running its constructors.
avm2::Object new_channel(Activation& activation);

// Starts one play on a loaded sound; false when play should hand back null.
bool play_queued(Activation& activation, QueuedPlay& play, SoundHandle handle);
// Gives the sound its data and starts the plays queued meanwhile, in order.
void set_sound(Activation& activation, avm2::Object sound, SoundHandle handle);
// Fills a new ID3Info from the tag at the start of `bytes`, stores it, and
// dispatches "id3" when a tag was read.
void read_and_call_id3_event(Activation& activation, avm2::Object sound, std::span<const uint8_t> bytes);

// Dispatches ProgressEvent "progress" (not bubbling) with the byte counts.
void dispatch_progress(Activation& activation, avm2::Object sound, uint64_t loaded, uint64_t total);

// The engine's transforms changed: every playing instance gets its new mix.
void reapply_transforms(UpdateContext& context);

}  // namespace sound_object

}  // namespace vindle::avm2
