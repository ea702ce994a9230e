// The AS3 side of the audio manager's and the sound loader's calls into the
// script engines; the AVM1 side goes to the hooks installed before.

#include "core/avm2/globals/flash/media/sound_hooks.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/sound_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::media {

namespace {

// Forwards each AVM1 call to the hooks in `inner` and answers the AVM2 calls here, mostly by
// dispatching events at Sound and SoundChannel objects. `inner` is a plain pointer that may be
// null: void calls are then dropped, and the others return an empty optional or false. Of the AVM2
// calls, only the sound-complete one also reaches `inner`. The dispatching calls arrive from the
// host, so each checks its target and `c.avm2` first, then builds a player activation in the stage
// domain to create and send the event.
const SoundObjectData* sound_of(gc::Gc<gc::Object> o) {
    return o ? Object::from_gc_object(o).as<SoundObjectData>() : nullptr;
}

// Shared by the events that carry nothing but a type. A null target, a context without AVM2, or an
// object that is neither a Sound nor a SoundChannel makes it return silently, so callers need no
// checks of their own.
void dispatch_plain(UpdateContext& c, gc::Gc<gc::Object> target, std::string_view type) {
    // This test has to come before the activation is built, which reads `stage_domain` through
    // `c.avm2`.
    if (!target || c.avm2 == nullptr) return;
    Object object = Object::from_gc_object(target);
    if (object.as<SoundObjectData>() == nullptr && object.as<SoundChannelObjectData>() == nullptr) return;
    Activation activation = player_activation(c, c.avm2->stage_domain);
    Avm2::dispatch_event(c, EventObject::bare_event(activation, type, false), object);
}

}  // namespace

void Avm2AudioHooks::avm1_set_sound_position(UpdateContext& c, gc::Gc<gc::Object> sound, uint32_t position) {
    if (inner) inner->avm1_set_sound_position(c, sound, position);
}
void Avm2AudioHooks::avm1_queue_sound_complete(UpdateContext& c, gc::Gc<gc::Object> sound) {
    if (inner) inner->avm1_queue_sound_complete(c, sound);
}
std::optional<audio_manager::AudioScriptHooks::ExternalSound> Avm2AudioHooks::avm1_external_sound(
    UpdateContext& c, gc::Gc<gc::Object> sound) {
    // An empty optional is also the answer when there are no inner hooks, so a caller must be
    // ready for it.
    return inner ? inner->avm1_external_sound(c, sound) : std::nullopt;
}
void Avm2AudioHooks::avm1_set_loading(UpdateContext& c, gc::Gc<gc::Object> sound, bool loading) {
    if (inner) inner->avm1_set_loading(c, sound, loading);
}
void Avm2AudioHooks::avm1_set_sound(UpdateContext& c, gc::Gc<gc::Object> sound, SoundHandle handle) {
    if (inner) inner->avm1_set_sound(c, sound, handle);
}
void Avm2AudioHooks::avm1_set_duration(UpdateContext& c, gc::Gc<gc::Object> sound,
                                       std::optional<uint32_t> d) {
    if (inner) inner->avm1_set_duration(c, sound, d);
}
bool Avm2AudioHooks::avm1_fill_id3(UpdateContext& c, gc::Gc<gc::Object> sound,
                                   const std::vector<audio::Id3Frame>& frames) {
    return inner ? inner->avm1_fill_id3(c, sound, frames) : false;
}
void Avm2AudioHooks::avm1_call_method(UpdateContext& c, gc::Gc<gc::Object> sound, std::string_view method,
                                      bool argument) {
    if (inner) inner->avm1_call_method(c, sound, method, argument);
}
std::optional<std::string> Avm2AudioHooks::avm1_start(UpdateContext& c, gc::Gc<gc::Object> sound) {
    return inner ? inner->avm1_start(c, sound) : std::nullopt;
}

// The inner hooks run first, so their handling is done before any script listener on the channel
// runs.
void Avm2AudioHooks::avm2_sound_complete(UpdateContext& c, gc::Gc<gc::Object> channel) {
    if (inner) inner->avm2_sound_complete(c, channel);
    dispatch_plain(c, channel, "soundComplete");
}
// Gives the numeric value of the object's `stage`, or 0 for null and for objects that are not
// Sounds. Reordering the enumerators of `stage` would change the numbers that callers receive.
uint8_t Avm2AudioHooks::avm2_sound_load_state(UpdateContext&, gc::Gc<gc::Object> sound) {
    const SoundObjectData* s = sound_of(sound);
    return s != nullptr ? static_cast<uint8_t>(s->stage) : 0;
}
void Avm2AudioHooks::avm2_set_sound(UpdateContext& c, gc::Gc<gc::Object> sound, SoundHandle handle) {
    const SoundObjectData* s = sound_of(sound);
    // A Sound takes a handle once: if it already has one, the new handle is ignored and the first
    // stays in place.
    if (s == nullptr || s->handle || c.avm2 == nullptr) return;
    Activation activation = player_activation(c, c.avm2->stage_domain);
    sound_object::set_sound(activation, Object::from_gc_object(sound), handle);
}
void Avm2AudioHooks::avm2_dispatch_open(UpdateContext& c, gc::Gc<gc::Object> sound) {
    dispatch_plain(c, sound, "open");
}
void Avm2AudioHooks::avm2_dispatch_progress(UpdateContext& c, gc::Gc<gc::Object> sound, uint64_t loaded,
                                            uint64_t total) {
    // Unlike the plain events, this one accepts Sounds only; a SoundChannel passed here is
    // skipped.
    if (sound_of(sound) == nullptr || c.avm2 == nullptr) return;
    Activation activation = player_activation(c, c.avm2->stage_domain);
    sound_object::dispatch_progress(activation, Object::from_gc_object(sound), loaded, total);
}
void Avm2AudioHooks::avm2_read_and_call_id3_event(UpdateContext& c, gc::Gc<gc::Object> sound,
                                                  std::span<const uint8_t> bytes) {
    // When this check fails, the bytes are not parsed at all.
    if (sound_of(sound) == nullptr || c.avm2 == nullptr) return;
    Activation activation = player_activation(c, c.avm2->stage_domain);
    sound_object::read_and_call_id3_event(activation, Object::from_gc_object(sound), bytes);
}
void Avm2AudioHooks::avm2_dispatch_complete(UpdateContext& c, gc::Gc<gc::Object> sound) {
    dispatch_plain(c, sound, "complete");
}
void Avm2AudioHooks::avm2_dispatch_io_error(UpdateContext& c, gc::Gc<gc::Object> sound, std::string_view text,
                                            int32_t id) {
    if (sound_of(sound) == nullptr || c.avm2 == nullptr) return;
    Activation activation = player_activation(c, c.avm2->stage_domain);
    // The order follows the IOErrorEvent constructor: type, bubbles, cancelable, text, error id.
    // The two false values make the event neither bubble nor be cancelable.
    Value args[] = {Value::string(common::AvmString(activation.strings().intern_static("ioError"))),
                    Value::boolean(false), Value::boolean(false),
                    Value::string(common::AvmString::new_utf8(activation.gc(), text)), Value::integer(id)};
    Object event =
        EventObject::from_class_and_args(activation, activation.avm2().classes().io_error_event, args);
    Avm2::dispatch_event(c, event, Object::from_gc_object(sound));
}

}  // namespace vindle::avm2::globals::flash::media
