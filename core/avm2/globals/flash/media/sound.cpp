// The natives of flash.media.Sound: binding to a library sound, play (queued
// while the data has not arrived), URL and byte-array loads, the ID3 object
// and the stubbed members.

#include <cmath>
#include <limits>
#include <string>

#include "base/log.hpp"
#include "core/audio/sound_load.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/sound_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/library.hpp"

namespace vindle::avm2::globals::flash::media::sound {

namespace {

// Takes a Sound object from having no data to holding an audio handle, and answers script reads
// from that handle through the audio backend. The handle comes from the class's library symbol in
// init, from the future that load spawns, or from MP3 bytes registered on the spot. With a handle
// play starts at once; without one it leaves a QueuedPlay in the object. The load stage limits
// what may follow: load demands Fresh, and the byte-array loaders do nothing once it is Finished.
// Where the receiver is read, one that is no Sound gives zero, null or undefined, not a script
// error.
constexpr std::string_view CLASS_NAME = "flash.media.Sound";

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

SoundObjectData* self_of(const Value& receiver) {
    if (!receiver.is_object()) return nullptr;
    return receiver.as_object().as<SoundObjectData>();
}

// Empty without a handle or an audio backend, or when the backend knows no size. Both byte getters
// turn that into 0 and otherwise give the same number, so script sees no partial progress through
// them.
std::optional<uint32_t> sound_size(Activation& activation, const SoundObjectData& s) {
    if (!s.handle || activation.context == nullptr || activation.context->audio == nullptr)
        return std::nullopt;
    return activation.context->audio->get_sound_size(*s.handle);
}

}  // namespace

Result<Value> init(Activation& activation, Value receiver, std::span<const Value>) {
    SoundObjectData* s = self_of(receiver);
    UpdateContext* context = activation.context;
    if (s == nullptr || context == nullptr || context->library == nullptr) return Value::undefined();
    const ClassData* cls = receiver.as_object().instance_class().get();
    // The symbol belongs to the receiver's own class. A class without one is an ordinary Sound: it
    // stays without a handle here, and a later load can supply it.
    std::optional<Avm2::ClassSymbol> link = Avm2::class_symbol(activation, cls);
    if (!link) return Value::undefined();
    auto character =
        context->library->library_for_movie_mut(activation.gc(), link->movie)->character_by_id(link->id);
    // A symbol whose character is missing and one whose character is no sound end the same way, in
    // a warning. Construction still succeeds, leaving a Sound without a handle.
    std::optional<SoundHandle> handle = character ? character->sound_handle() : std::nullopt;
    if (!handle) {
        logger("vindle_core::avm2")
            ->warn(
                "Attempted to construct subclass of Sound, {}, which is associated with non-Sound character "
                "{}",
                cls->name.to_qualified_name_no_mc(), link->id);
        return Value::undefined();
    }
    sound_object::set_sound(activation, receiver.as_object(), *handle);
    return Value::undefined();
}

Result<Value> get_bytes_loaded(Activation& activation, Value receiver, std::span<const Value>) {
    record_stub(activation, CLASS_NAME, "bytesLoaded (getter)");
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr) return Value::integer(0);
    auto size = sound_size(activation, *s);
    return size ? Value::from_u32(*size) : Value::integer(0);
}

Result<Value> get_bytes_total(Activation& activation, Value receiver, std::span<const Value>) {
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr) return Value::integer(0);
    auto size = sound_size(activation, *s);
    return size ? Value::from_u32(*size) : Value::integer(0);
}

Result<Value> get_is_buffering(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, CLASS_NAME, "isBuffering (getter)");
    return Value::boolean(false);
}

Result<Value> get_is_url_inaccessible(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, CLASS_NAME, "isURLInaccessible (getter)");
    return Value::boolean(false);
}

Result<Value> get_url(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, CLASS_NAME, "url (getter)");
    return Value::null();
}

Result<Value> get_length(Activation& activation, Value receiver, std::span<const Value>) {
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr || !s->handle || activation.context == nullptr || activation.context->audio == nullptr)
        return Value::integer(0);
    auto duration = activation.context->audio->get_sound_duration(*s->handle);
    return duration ? Value::number(*duration) : Value::integer(0);
}

Result<Value> get_id3(Activation&, Value receiver, std::span<const Value>) {
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr || !s->id3) return Value::null();
    return Value::object(s->id3);
}

Result<Value> play(Activation& activation, Value receiver, std::span<const Value> args) {
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr) return Value::null();
    // Both conversions can run script and fail, so they come before a channel is made or the queue
    // is touched.
    const double position = VINDLE_TRY(arg(args, 0).coerce_to_number(activation));
    const uint32_t loops = VINDLE_TRY(arg(args, 1).coerce_to_u32(activation));
    QueuedPlay q;
    q.position = position;
    // The count is tested as signed, so 0, 1 and a script value of -1 (0xffffffff) all play once.
    // From 2 up the low 16 bits are kept: 65538 plays as 2.
    q.sound_info.num_loops = static_cast<int32_t>(loops) < 2 ? 1 : static_cast<uint16_t>(loops & 0xffff);
    if (position > 0) {
        // Milliseconds become a sample index at 44100 per second: 1500 gives 66150. The clamp
        // keeps the cast to 32 bits defined for huge or infinite positions; NaN fails the test
        // above and leaves the start unset.
        const double sample = std::clamp(position / 1000.0 * 44100.0, 0.0, 4294967295.0);
        q.sound_info.in_sample = static_cast<uint32_t>(sample);
    }
    // An argument of another kind is ignored without an error, and the play keeps its default
    // transform.
    if (Value t = arg(args, 2); t.is_object())
        if (auto* transform = t.as_object().as<SoundTransformObjectData>())
            q.sound_transform = sound_object::to_engine(*transform);
    // The channel is made before it is known whether the sound can start, since a queued play also
    // has to hand script a channel to hold. If the start fails or the queue is full, script gets
    // null and this channel is dropped.
    q.channel = sound_object::new_channel(activation);
    if (s->handle) {
        if (!sound_object::play_queued(activation, q, *s->handle)) return Value::null();
        return Value::object(q.channel);
    }
    if (s->queued.size() >= SoundObjectData::MAX_QUEUED_PLAYS) {
        logger("vindle_core::avm2")->warn("Sound.play: too many unloaded sounds queued");
        return Value::null();
    }
    // The queue is part of a collected object, so the collector is told of the channel before a
    // reference to it is stored there.
    activation.gc().barrier(q.channel.gc_object().get());
    // Copied out first, because `q` is moved from on the next line and must not be read for the
    // return value.
    avm2::Object channel = q.channel;
    s->queued.push_back(std::move(q));
    return Value::object(channel);
}

Result<Value> load(Activation& activation, Value receiver, std::span<const Value> args) {
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr) return Value::undefined();
    // One object takes one load: no path in these natives sets the stage back to Fresh, so a
    // second call fails with error 2037 even if the first is still running.
    if (s->stage != SoundLoadStage::Fresh)
        return fail(make_error_no_args_runtime(activation, 2037, static_cast<ErrorBuilderFn>(avm2::error)));
    const Value request = arg(args, 0);
    // Returning before the stage changes keeps the sound Fresh, so a null request does not use up
    // its one load. The same holds if the URL conversion below fails.
    if (request.is_nullish()) return Value::undefined();
    // The URL is the request's first slot; nothing else of the request is used.
    const Value url_value = request.as_object().get_slot(layout::flash::net::url_request::_url.index());
    const std::string url = url_value.is_null()
                                ? std::string("null")
                                : VINDLE_TRY(url_value.coerce_to_string(activation)).to_utf8();
    if (!arg(args, 1).is_nullish()) record_stub(activation, CLASS_NAME, "load with context");
    UpdateContext* context = activation.context;
    // Without a navigator nothing is fetched, yet the stage moves on, so a second load is refused
    // just as it would be with one.
    if (context == nullptr || context->navigator == nullptr) {
        s->stage = SoundLoadStage::Loading;
        return Value::undefined();
    }
    // The future can finish after this call has returned, so it is given a stashed reference to
    // the sound object and not the raw pointer `s`.
    gc::Gc<gc::Object> self = receiver.as_object().gc_object();
    context->navigator->spawn_future(
        load_sound_avm2(context->player_handle(), Request::get(url), activation.gc().stash(self)));
    s->stage = SoundLoadStage::Loading;
    return Value::undefined();
}

Result<Value> load_compressed_data_from_byte_array(Activation& activation, Value receiver,
                                                   std::span<const Value> args) {
    SoundObjectData* s = self_of(receiver);
    // This test comes before the arguments are looked at, so on a finished sound even null bytes
    // raise no error.
    if (s == nullptr || s->stage == SoundLoadStage::Finished) return Value::undefined();
    const Value bytes_value = arg(args, 0);
    if (bytes_value.is_nullish()) return fail(make_error_2007(activation, "bytes"));
    // The count is converted before the type of `bytes` is checked, so a failing conversion is
    // reported ahead of error 2007.
    const uint32_t n = VINDLE_TRY(arg(args, 1).coerce_to_u32(activation));
    auto* bytes = bytes_value.is_object() ? bytes_value.as_object().as<ByteArrayObjectData>() : nullptr;
    if (bytes == nullptr) return fail(make_error_2007(activation, "bytes"));
    UpdateContext* context = activation.context;
    std::vector<uint8_t> data;
    {
        // The storage is held only inside this block. The events sent further down run listeners
        // that may use the same byte array, so the data is copied out and the storage released
        // first.
        auto storage = bytes->storage_mut();
        const size_t p = storage->position();
        const size_t length = storage->len();
        // Testing the position first keeps the subtraction from wrapping, and no sum can overflow.
        // With position 6, length 10 and n = 5, 4 bytes remain, so the call fails with error 2084
        // and the position stays at 6.
        if (p > length || length - p < n)
            return fail(make_error_no_args_runtime(activation, 2084,
                                                   static_cast<ErrorBuilderFn>(avm2::argument_error)));
        // The bytes count as consumed from here on, even if the backend rejects them below.
        storage->set_position(p + n);
        auto all = storage->bytes();
        data.assign(all.begin() + static_cast<ptrdiff_t>(p), all.begin() + static_cast<ptrdiff_t>(p + n));
    }
    if (context == nullptr || context->audio == nullptr) return Value::undefined();
    // Registration comes before the events, so data the backend refuses raises an error without a
    // listener having heard of progress.
    auto handle = context->audio->register_mp3(data);
    if (!handle)
        return fail(Error::host("Failed to register sound from bytearray: " + to_string(handle.error())));
    avm2::Object self = receiver.as_object();
    sound_object::dispatch_progress(activation, self, n, n);
    sound_object::read_and_call_id3_event(activation, self, data);
    activation.gc().report_external_bytes(n);
    // The handle is put on record before the check below, so it is recorded even when a listener's
    // own load wins and this handle is not set.
    if (context->script_sounds != nullptr)
        context->script_sounds->add(activation.gc(), self.gc_object(), *handle);
    // A listener may have loaded the sound meanwhile.
    if (SoundObjectData* again = self_of(receiver); again != nullptr && !again->handle)
        sound_object::set_sound(activation, self, *handle);
    return Value::undefined();
}

Result<Value> load_pcm_from_byte_array(Activation& activation, Value receiver, std::span<const Value>) {
    SoundObjectData* s = self_of(receiver);
    if (s == nullptr || s->stage == SoundLoadStage::Finished) return Value::undefined();
    // The stage changes although no samples are read: a later load then fails with error 2037, and
    // both byte-array loaders return without doing anything.
    s->stage = SoundLoadStage::Finished;
    record_stub(activation, CLASS_NAME, "loadPCMFromByteArray");
    return Value::undefined();
}

Result<Value> extract(Activation& activation, Value, std::span<const Value> args) {
    record_stub(activation, CLASS_NAME, "extract");
    const Value target = arg(args, 0);
    auto* bytes = target.is_object() ? target.as_object().as<ByteArrayObjectData>() : nullptr;
    if (bytes == nullptr) return Value::undefined();
    const double length = VINDLE_TRY(arg(args, 1).coerce_to_number(activation));
    // A fractional length is rounded up, 2.5 to 3; NaN and negative lengths count as 0.
    const double k = std::isnan(length) || length < 0 ? 0.0 : std::ceil(length);
    const double position = static_cast<double>(bytes->storage()->position());
    // The end has to fit in 32 bits. This also stops an infinite length before the cast to size_t,
    // which would be undefined for it.
    if (position + k > 4294967295.0) return fail(make_error_2006(activation, true));
    const size_t count = static_cast<size_t>(k);
    auto storage = bytes->storage_mut();
    const size_t at = storage->position();
    const size_t old_length = storage->len();
    // The old length was read before growing, because the overwrite below depends on it. With
    // position 2, length 10 and a count of 12, the array grows to 14, the 8 old bytes from 2 to 9
    // are zeroed, and the position ends at 14.
    if (at + count > old_length) {
        if (auto grown = storage->set_length(at + count); !grown) return fail(make_error_1000(activation));
    }
    // Bytes that were there already are overwritten with zeros too.
    if (at < old_length) {
        const std::vector<uint8_t> zeros(std::min(old_length, at + count) - at, 0);
        (void)storage->write_at(zeros, at);
    }
    storage->set_position(at + count);
    return Value::undefined();
}

Result<Value> close(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, CLASS_NAME, "close");
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::media::sound
