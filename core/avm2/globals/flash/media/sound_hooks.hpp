#pragma once
// The AS3 side of the audio manager's and the sound loader's calls into the
// script engines: "soundComplete" at channels, the stages and events of
// Sound loads. Each player's engine keeps one and puts it in front of the
// hooks installed before (AVM1's), which keep the AVM1 calls.

#include "core/script/audio_hooks.hpp"

namespace vindle::avm2::globals::flash::media {

class Avm2AudioHooks final : public audio_manager::AudioScriptHooks {
public:
    audio_manager::AudioScriptHooks* inner = nullptr;

    void avm1_set_sound_position(UpdateContext& c, gc::Gc<gc::Object> sound, uint32_t position) override;
    void avm1_queue_sound_complete(UpdateContext& c, gc::Gc<gc::Object> sound) override;
    std::optional<ExternalSound> avm1_external_sound(UpdateContext& c, gc::Gc<gc::Object> sound) override;
    void avm1_set_loading(UpdateContext& c, gc::Gc<gc::Object> sound, bool loading) override;
    void avm1_set_sound(UpdateContext& c, gc::Gc<gc::Object> sound, SoundHandle handle) override;
    void avm1_set_duration(UpdateContext& c, gc::Gc<gc::Object> sound, std::optional<uint32_t> d) override;
    bool avm1_fill_id3(UpdateContext& c, gc::Gc<gc::Object> sound,
                       const std::vector<audio::Id3Frame>& frames) override;
    void avm1_call_method(UpdateContext& c, gc::Gc<gc::Object> sound, std::string_view method,
                          bool argument) override;
    std::optional<std::string> avm1_start(UpdateContext& c, gc::Gc<gc::Object> sound) override;

    void avm2_sound_complete(UpdateContext& c, gc::Gc<gc::Object> channel) override;
    uint8_t avm2_sound_load_state(UpdateContext& c, gc::Gc<gc::Object> sound) override;
    void avm2_set_sound(UpdateContext& c, gc::Gc<gc::Object> sound, SoundHandle handle) override;
    void avm2_dispatch_open(UpdateContext& c, gc::Gc<gc::Object> sound) override;
    void avm2_dispatch_progress(UpdateContext& c, gc::Gc<gc::Object> sound, uint64_t loaded,
                                uint64_t total) override;
    void avm2_read_and_call_id3_event(UpdateContext& c, gc::Gc<gc::Object> sound,
                                      std::span<const uint8_t> bytes) override;
    void avm2_dispatch_complete(UpdateContext& c, gc::Gc<gc::Object> sound) override;
    void avm2_dispatch_io_error(UpdateContext& c, gc::Gc<gc::Object> sound, std::string_view text,
                                int32_t id) override;
};

}  // namespace vindle::avm2::globals::flash::media
