#pragma once
// The script engines' side of playing sounds: AVM1 Sound objects learn their
// position and hear "onSoundComplete"; AS3 sound channels hear "soundComplete".
// The audio manager reaches them through `UpdateContext::audio_hooks`; a null
// pointer means no engine is linked in and nothing is reported.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/id3.hpp"
#include "core/backend/audio.hpp"
#include "gc/gc.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::audio_manager {

class AudioScriptHooks {
public:
    virtual ~AudioScriptHooks() = default;
    // Sets the AVM1 Sound object's position in milliseconds.
    virtual void avm1_set_sound_position(UpdateContext& context, gc::Gc<gc::Object> sound,
                                         uint32_t position) = 0;
    // Queues a call of the Sound object's "onSoundComplete" method.
    virtual void avm1_queue_sound_complete(UpdateContext& context, gc::Gc<gc::Object> sound) = 0;
    // Dispatches "soundComplete" at the AS3 SoundChannel.
    virtual void avm2_sound_complete(UpdateContext& context, gc::Gc<gc::Object> channel) = 0;

    // ---- AVM1 Sound loads (Sound.loadSound)
    // The Sound object's external-sound record; nothing when the object is not
    // a Sound or has no record (the load's caller broke an invariant).
    struct ExternalSound {
        uint32_t load_number = 0;
        bool start_when_loaded = false;
    };
    virtual std::optional<ExternalSound> avm1_external_sound(UpdateContext& context,
                                                             gc::Gc<gc::Object> sound) = 0;
    virtual void avm1_set_loading(UpdateContext& context, gc::Gc<gc::Object> sound, bool loading) = 0;
    // Sound::set_sound.
    virtual void avm1_set_sound(UpdateContext& context, gc::Gc<gc::Object> sound, SoundHandle handle) = 0;
    // The duration in milliseconds, or none.
    virtual void avm1_set_duration(UpdateContext& context, gc::Gc<gc::Object> sound,
                                   std::optional<uint32_t> duration) = 0;
    // Builds the "id3" object from the frames (texts as strings, comments
    // collected into arrays, the extra names of `id3_extra_property`), sets it
    // when the Sound has none yet, in an activation named "[Loader]"; false
    // when an AVM1 error was raised on the way.
    virtual bool avm1_fill_id3(UpdateContext& context, gc::Gc<gc::Object> sound,
                               const std::vector<audio::Id3Frame>& frames) = 0;
    // Calls `method` ("onLoad", "onID3") with one boolean; errors are ignored.
    virtual void avm1_call_method(UpdateContext& context, gc::Gc<gc::Object> sound, std::string_view method,
                                  bool argument) = 0;
    // Sound.start() without arguments; the error's text when it raised one.
    virtual std::optional<std::string> avm1_start(UpdateContext& context, gc::Gc<gc::Object> sound) = 0;

    // ---- AS3 Sound loads (Sound.load)
    // 0 nothing loaded, 1 load started, 2 sound data present.
    virtual uint8_t avm2_sound_load_state(UpdateContext& context, gc::Gc<gc::Object> sound) = 0;
    // SoundObject::set_sound: stores the handle, moves to state 2, starts queued plays.
    virtual void avm2_set_sound(UpdateContext& context, gc::Gc<gc::Object> sound, SoundHandle handle) = 0;
    virtual void avm2_dispatch_open(UpdateContext& context, gc::Gc<gc::Object> sound) = 0;
    virtual void avm2_dispatch_progress(UpdateContext& context, gc::Gc<gc::Object> sound, uint64_t loaded,
                                        uint64_t total) = 0;
    // SoundObject::read_and_call_id3_event.
    virtual void avm2_read_and_call_id3_event(UpdateContext& context, gc::Gc<gc::Object> sound,
                                              std::span<const uint8_t> bytes) = 0;
    virtual void avm2_dispatch_complete(UpdateContext& context, gc::Gc<gc::Object> sound) = 0;
    // IOErrorEvent("ioError", false, false, text, id).
    virtual void avm2_dispatch_io_error(UpdateContext& context, gc::Gc<gc::Object> sound,
                                        std::string_view text, int32_t id) = 0;
};

// The AVM1 property an ID3 frame also fills ("TIT2" -> "songname"), or empty.
std::string_view id3_extra_property(std::string_view frame_id);

}  // namespace vindle::audio_manager
