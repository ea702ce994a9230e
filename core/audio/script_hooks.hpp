#pragma once
// The script engines' side of playing sounds: AVM1 Sound objects learn their
// position and hear "onSoundComplete"; AS3 sound channels hear "soundComplete".
// The audio manager reaches them through `UpdateContext::audio_hooks`; a null
// pointer means no engine is linked in and nothing is reported.

#include <cstdint>

#include "gc/gc.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::audio_manager {

class AudioScriptHooks {
public:
    virtual ~AudioScriptHooks() = default;
    // Sets the AVM1 Sound object's position in milliseconds.
    virtual void avm1_set_sound_position(UpdateContext& context, gc::Gc<gc::Object> sound, uint32_t position) = 0;
    // Queues a call of the Sound object's "onSoundComplete" method.
    virtual void avm1_queue_sound_complete(UpdateContext& context, gc::Gc<gc::Object> sound) = 0;
    // Dispatches "soundComplete" at the AS3 SoundChannel.
    virtual void avm2_sound_complete(UpdateContext& context, gc::Gc<gc::Object> channel) = 0;
};

}  // namespace vindle::audio_manager
