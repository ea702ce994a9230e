/*
 * Loads external sounds for the script engines. Each coroutine fetches the whole response without
 * holding the player's lock, then enters a player update and passes the response to its data
 * function, which registers the body as an MP3 and reports the outcome through the audio script
 * hooks. The AVM1 path reports by method calls and drops results of superseded loads; the AVM2
 * path reports by dispatched events. In both, the sound is attached before script handlers hear of
 * it.
 */
#include "core/audio/sound_load.hpp"

#include <algorithm>
#include <cmath>

#include "audio/id3.hpp"
#include "base/debug_quote.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/player.hpp"
#include "core/script/audio_hooks.hpp"

namespace vindle {

namespace audio_manager {

// Exact, case-sensitive lookup: "TALB" gives "album". A frame id outside the table gives an empty
// view.
std::string_view id3_extra_property(std::string_view id) {
    static constexpr std::pair<std::string_view, std::string_view> TABLE[] = {
        {"COMM", "comment"}, {"TALB", "album"}, {"TCON", "genre"}, {"TIT2", "songname"},
        {"TPE1", "artist"},  {"TRCK", "track"}, {"TYER", "year"},
    };
    for (const auto& [frame, name] : TABLE)
        if (frame == id) return name;
    return {};
}

}  // namespace audio_manager

namespace {

std::optional<uint32_t> rounded_duration(std::optional<double> ms) {
    if (!ms || std::isnan(*ms)) return std::nullopt;
    // Clamped before the cast, because a double outside the uint32_t range would make it
    // undefined: 1499.6 becomes 1500, a negative length 0. NaN passes through clamp, so it is
    // turned away above.
    return static_cast<uint32_t>(std::clamp(std::round(*ms), 0.0, 4294967295.0));
}

}  // namespace

std::expected<void, loader::Error> load_sound_avm1_data(
    UpdateContext& context, gc::Gc<gc::Object> sound,
    const std::expected<FullResponse, FullResponseError>& response, uint32_t load_number) {
    audio_manager::AudioScriptHooks* hooks = context.audio_hooks;
    if (hooks == nullptr) return {};
    auto record = hooks->avm1_external_sound(context, sound);
    if (!record) fatal("Loaded sound should have external sound data");
    // A later loadSound superseded this one.
    if (record->load_number != load_number) return {};

    bool success = false;
    if (response && context.audio != nullptr) {
        // A failed fetch, absent audio backend or rejected body leaves `success` false and falls
        // through, so loading is still cleared and "onLoad" still called.
        if (auto handle = context.audio->register_mp3(response->body)) {
            context.gc().report_external_bytes(response->body.size());
            if (context.script_sounds != nullptr) context.script_sounds->add(context.gc(), sound, *handle);
            hooks->avm1_set_sound(context, sound, *handle);
            // The duration is 0 while "onID3" runs; the real one is set only after the tags were
            // handled, or at once when the body has none.
            hooks->avm1_set_duration(context, sound, 0);
            success = true;
            if (auto frames = audio::read_id3v2(response->body)) {
                if (hooks->avm1_fill_id3(context, sound, *frames)) {
                    hooks->avm1_call_method(context, sound, "onID3", true);
                } else {
                    success = false;  // the registered sound stays attached; the duration stays 0
                }
            }
            if (success)
                hooks->avm1_set_duration(context, sound,
                                         rounded_duration(context.audio->get_sound_duration(*handle)));
        }
    }
    // Cleared before "onLoad", so that the handler already sees the load as finished.
    hooks->avm1_set_loading(context, sound, false);
    hooks->avm1_call_method(context, sound, "onLoad", success);
    if (record->start_when_loaded) {
        if (auto error = hooks->avm1_start(context, sound))
            return std::unexpected(loader::Error(loader::Error::Avm1Error{*error}));
    }
    return {};
}

std::expected<void, loader::Error> load_sound_avm2_data(
    UpdateContext& context, gc::Gc<gc::Object> sound,
    const std::expected<FullResponse, FullResponseError>& response) {
    audio_manager::AudioScriptHooks* hooks = context.audio_hooks;
    if (hooks == nullptr) return {};
    if (hooks->avm2_sound_load_state(context, sound) == 2) return {};
    if (!response) {
        logger("vindle_core::loader")
            ->error("Error during AVM2 sound load of {}: {}", debug_quoted(response.error().url),
                    response.error().error.debug_string());
        // A failed fetch is reported to the script as an event and the load itself returns
        // success; a body that is no valid MP3 is instead returned as an InvalidSound error,
        // without an event.
        hooks->avm2_dispatch_io_error(context, sound, "Error #2032: Stream Error", 2032);
        return {};
    }
    if (context.audio == nullptr) return {};
    auto handle = context.audio->register_mp3(response->body);
    if (!handle) return std::unexpected(loader::Error(loader::Error::InvalidSound{handle.error()}));
    context.gc().report_external_bytes(response->body.size());
    if (context.script_sounds != nullptr) context.script_sounds->add(context.gc(), sound, *handle);
    // Set before the events, so their handlers find the sound in place. The order is open,
    // progress, ID3, complete.
    hooks->avm2_set_sound(context, sound, *handle);
    hooks->avm2_dispatch_open(context, sound);
    const uint64_t size = response->body.size();
    // The body arrives whole, so a single progress event gives its size as both loaded and total.
    hooks->avm2_dispatch_progress(context, sound, size, size);
    hooks->avm2_read_and_call_id3_event(context, sound, response->body);
    hooks->avm2_dispatch_complete(context, sound);
    return {};
}

LoadTask load_sound_avm1(SharedPlayerRef player, Request request, gc::DynamicRoot<gc::Object> sound,
                         uint32_t load_number) {
    // The lambda confines the player's lock to starting the fetch. Were it held across the
    // co_await, other users of the player would be blocked until the response arrived.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    std::expected<void, loader::Error> result;
    player->lock()->update([&](UpdateContext& context) {
        // The dynamic root keeps the sound alive while the coroutine is suspended; the plain
        // pointer is taken from it only here, inside the update.
        result = load_sound_avm1_data(context, sound.fetch(context.gc()), response, load_number);
    });
    co_return result;
}

LoadTask load_sound_avm2(SharedPlayerRef player, Request request, gc::DynamicRoot<gc::Object> sound) {
    // As for AVM1, the lock is released before the coroutine waits. No load number is passed, so
    // this path has no check for a superseded load.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    std::expected<void, loader::Error> result;
    player->lock()->update([&](UpdateContext& context) {
        result = load_sound_avm2_data(context, sound.fetch(context.gc()), response);
    });
    co_return result;
}

}  // namespace vindle
