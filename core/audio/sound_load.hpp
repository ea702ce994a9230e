#pragma once
// Sound loads: an MP3 file fetched whole into an AVM1 Sound (loadSound) or an
// AS3 Sound (load), registered with the audio backend, its ID3 tag exposed and
// the outcome reported to the script through the audio script hooks.

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/loader/asset_load.hpp"
#include "core/loader/error.hpp"
#include "gc/gc.hpp"

namespace vindle {

// The sounds registered for script Sound objects, each with its object.
class ScriptSounds {
public:
    void add(gc::Mutation& mc, gc::Gc<gc::Object> sound, SoundHandle handle) {
        if (sound) mc.barrier(sound.get());
        sounds_.emplace_back(sound, handle);
    }
    const std::vector<std::pair<gc::Gc<gc::Object>, SoundHandle>>& sounds() const { return sounds_; }
    void trace(gc::Tracer& t) const {
        for (const auto& s : sounds_)
            if (s.first) t.visit(s.first);
    }

private:
    std::vector<std::pair<gc::Gc<gc::Object>, SoundHandle>> sounds_;
};

// The future of Sound.loadSound for a URL that is not a local file.
LoadTask load_sound_avm1(SharedPlayerRef player, Request request, gc::DynamicRoot<gc::Object> sound,
                         uint32_t load_number);
// What the AVM1 load does with the response (also called at once by
// loadSound for local files).
std::expected<void, loader::Error> load_sound_avm1_data(
    UpdateContext& context, gc::Gc<gc::Object> sound,
    const std::expected<FullResponse, FullResponseError>& response, uint32_t load_number);
// The future of the AS3 Sound.load.
LoadTask load_sound_avm2(SharedPlayerRef player, Request request, gc::DynamicRoot<gc::Object> sound);
// What the AS3 load does with the response, inside the update.
std::expected<void, loader::Error> load_sound_avm2_data(
    UpdateContext& context, gc::Gc<gc::Object> sound,
    const std::expected<FullResponse, FullResponseError>& response);

}  // namespace vindle
