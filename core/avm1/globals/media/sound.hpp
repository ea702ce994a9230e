#pragma once
// The AVM1 media classes: `Sound` over the player's AudioManager (library
// sounds, loaded MP3 files, volume, pan and mix of a clip, of one loaded sound
// or of the whole player), and the placeholders `Camera`, `Microphone` and
// `PrintJob`, whose members only record that a movie reached them.

#include <cstdint>
#include <optional>
#include <span>

#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/backend/audio.hpp"

namespace vindle::audio_manager {
class AudioScriptHooks;
}

namespace vindle::avm1 {

namespace sound {

// What `loadSound` made: the transform of the loaded sound, the load's number
// and its flags.
struct ExternalSound {
    SoundTransform transform;
    uint32_t generation = 0;
    bool streaming = false;
    bool start_when_loaded = false;
    bool loading = true;
};

// The payload of a Sound script object.
class SoundObject final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override {
        if (owner) t.visit(owner.repr());
    }
    std::optional<SoundHandle> sound;
    std::optional<SoundInstanceHandle> instance;
    AvmString owner;  // the owner path; null when the Sound has none
    std::optional<uint32_t> duration;
    std::optional<ExternalSound> external;
    uint32_t position = 0;
};

// The largest local file `loadSound` reads.
inline constexpr uint64_t MAX_LOCAL_SOUND_BYTES = 256ull << 20;

std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The payload of an object, or null.
SoundObject* of(Object o);
// Attaches a registered sound; gives the object its `position` and `duration`
// properties unless it (or its prototypes) has both.
void set_sound(Activation& a, Object self, SoundHandle handle);
// The engine's side of playing and loaded sounds (positions, onSoundComplete,
// the completion of loadSound).
audio_manager::AudioScriptHooks& hooks();

}  // namespace sound

namespace camera {
std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
// The ASnative 2102 dispatcher: 0..5 the prototype methods, 200 `get`, 201 `names`.
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
// `names` of Camera and Microphone: a new array made by the caller's `Array` class.
Result<Value> empty_names(Activation& a);
}  // namespace camera

namespace microphone {
std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
}  // namespace microphone

namespace print_job {
std::span<const Declaration> proto_declarations();
}  // namespace print_job

}  // namespace vindle::avm1
