// The natives of flash.media.SoundChannel, SoundTransform and SoundMixer:
// a channel before and after its instance started, the script form of the
// engine's sound transforms, and the mixer's global transform, buffer time,
// stopAll and computeSpectrum.

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include <kiss_fftr.h>

#include "base/fatal.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/media/sound_spectrum.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/sound_object.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::media {

namespace {

// Gives script three levels of sound state: the numbers of a SoundTransform, one channel's
// transform, position and peaks, and the settings of the whole mixer. A channel can exist before
// its sound starts, so setting its transform or stopping it depends on `instance`: without one the
// request is parked in the channel object, with one it goes to the audio manager. A transform that
// reaches a known instance or the mixer is followed by a reapply, so that it takes effect on
// sounds already playing. computeSpectrum turns the backend's sample history into packed floats,
// with an optional FFT whose plan is shared by the process.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// A wrong receiver is treated as a broken precondition and not as a script error: fatal must not
// return, since the pointer is dereferenced right after. channel_of returns null instead, and its
// callers answer undefined.
SoundTransformObjectData& transform_of(const Value& receiver) {
    auto* t = receiver.is_object() ? receiver.as_object().as<SoundTransformObjectData>() : nullptr;
    if (t == nullptr) fatal("a SoundTransform native on an object that is no SoundTransform");
    return *t;
}

SoundChannelObjectData* channel_of(const Value& receiver) {
    return receiver.is_object() ? receiver.as_object().as<SoundChannelObjectData>() : nullptr;
}

// The plain setters share this through a pointer to the member. A failing conversion returns
// before the assignment, so the old value stays; what converts is stored as it is, with no
// clamping.
Result<Value> set_number(Activation& activation, const Value& receiver, std::span<const Value> args,
                         double SoundTransformObjectData::*field) {
    transform_of(receiver).*field = VINDLE_TRY(arg(args, 0).coerce_to_number(activation));
    return Value::undefined();
}

}  // namespace

namespace sound_transform {

Result<Value> get_left_to_left(Activation&, Value receiver, std::span<const Value>) {
    return Value::number(transform_of(receiver).left_to_left);
}
Result<Value> set_left_to_left(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_number(activation, receiver, args, &SoundTransformObjectData::left_to_left);
}
Result<Value> get_left_to_right(Activation&, Value receiver, std::span<const Value>) {
    return Value::number(transform_of(receiver).left_to_right);
}
Result<Value> set_left_to_right(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_number(activation, receiver, args, &SoundTransformObjectData::left_to_right);
}
Result<Value> get_right_to_left(Activation&, Value receiver, std::span<const Value>) {
    return Value::number(transform_of(receiver).right_to_left);
}
Result<Value> set_right_to_left(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_number(activation, receiver, args, &SoundTransformObjectData::right_to_left);
}
Result<Value> get_right_to_right(Activation&, Value receiver, std::span<const Value>) {
    return Value::number(transform_of(receiver).right_to_right);
}
Result<Value> set_right_to_right(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_number(activation, receiver, args, &SoundTransformObjectData::right_to_right);
}
Result<Value> get_volume(Activation&, Value receiver, std::span<const Value>) {
    return Value::number(transform_of(receiver).volume);
}
Result<Value> set_volume(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_number(activation, receiver, args, &SoundTransformObjectData::volume);
}

// Pan is not stored but worked out from left_to_left, undoing set_pan: a gain of 0.5 gives 1 -
// 0.25 = 0.75. right_to_right plays no part, and any cross gain makes the answer 0.
Result<Value> get_pan(Activation&, Value receiver, std::span<const Value>) {
    const SoundTransformObjectData& t = transform_of(receiver);
    if (t.left_to_right != 0 || t.right_to_left != 0) return Value::number(0);
    return Value::number(1 - t.left_to_left * t.left_to_left);
}

Result<Value> set_pan(Activation& activation, Value receiver, std::span<const Value> args) {
    const double pan = VINDLE_TRY(arg(args, 0).coerce_to_number(activation));
    SoundTransformObjectData& t = transform_of(receiver);
    // The squares of the two gains add up to 2, so the total power stays the same as the sound
    // moves. A pan of 0.75 gives 0.5 on the left and about 1.32 on the right.
    t.left_to_left = std::sqrt(1 - pan);
    t.right_to_right = std::sqrt(1 + pan);
    // Setting a pan discards any cross mix. It also has to, for get_pan to return the value: with
    // a cross gain left over it would answer 0.
    t.left_to_right = 0;
    t.right_to_left = 0;
    return Value::undefined();
}

}  // namespace sound_transform

namespace sound_channel {

Result<Value> get_left_peak(Activation& activation, Value receiver, std::span<const Value>) {
    SoundChannelObjectData* c = channel_of(receiver);
    // A channel whose sound has not started has no peak and reads as undefined, not 0; the same
    // goes for an instance the backend gives no peak for.
    if (c == nullptr || !c->instance || activation.context == nullptr || activation.context->audio == nullptr)
        return Value::undefined();
    auto peak = activation.context->audio->get_sound_peak(*c->instance);
    return peak ? Value::number(peak->first) : Value::undefined();
}

Result<Value> get_right_peak(Activation& activation, Value receiver, std::span<const Value>) {
    SoundChannelObjectData* c = channel_of(receiver);
    if (c == nullptr || !c->instance || activation.context == nullptr || activation.context->audio == nullptr)
        return Value::undefined();
    auto peak = activation.context->audio->get_sound_peak(*c->instance);
    return peak ? Value::number(peak->second) : Value::undefined();
}

Result<Value> get_position(Activation& activation, Value receiver, std::span<const Value>) {
    SoundChannelObjectData* c = channel_of(receiver);
    if (c == nullptr) return Value::undefined();
    // The last position the backend reported is kept in the channel, so once it stops reporting
    // one, script goes on reading the latest value seen by this getter.
    if (c->instance && activation.context != nullptr && activation.context->audio != nullptr)
        if (auto p = activation.context->audio->get_sound_position(*c->instance)) c->position = *p;
    return Value::number(c->position);
}

Result<Value> get_sound_transform(Activation& activation, Value receiver, std::span<const Value>) {
    SoundChannelObjectData* c = channel_of(receiver);
    if (c == nullptr) return Value::undefined();
    SoundTransform t;
    // The audio manager's record comes first, then the channel's own copy if the manager has no
    // such instance. Before the start the parked transform is used, and failing that a default
    // one.
    if (c->instance) {
        t = c->transform;
        if (activation.context != nullptr && activation.context->audio_manager != nullptr)
            if (const SoundInstance* record = activation.context->audio_manager->find(*c->instance))
                t = record->transform;
    } else if (c->pending_transform) {
        t = *c->pending_transform;
    }
    // The script object is built from a local copy, so changing its fields does nothing to the
    // channel until script assigns the object back.
    return Value::object(sound_object::to_script(activation, t));
}

Result<Value> set_sound_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    SoundChannelObjectData* c = channel_of(receiver);
    if (c == nullptr) return Value::undefined();
    const Value value = arg(args, 0);
    if (value.is_nullish()) return fail(make_error_2007(activation, "soundChannel"));
    auto* given = value.is_object() ? value.as_object().as<SoundTransformObjectData>() : nullptr;
    // Null is a script error, but an object of another class is a broken precondition and ends in
    // fatal.
    if (given == nullptr) fatal("SoundChannel.soundTransform given an object that is no SoundTransform");
    const SoundTransform t = sound_object::to_engine(*given);
    // Parked until the sound starts. A second assignment replaces the first, so the last one
    // before the start counts.
    if (!c->instance) {
        c->pending_transform = t;
        return Value::undefined();
    }
    // Stored even if the manager turns out not to know the instance, so that the getter can still
    // return what was set.
    c->transform = t;
    UpdateContext* context = activation.context;
    // The recalculation runs only if the manager took the transform for this instance; otherwise
    // nothing audible has changed.
    if (context != nullptr && context->audio_manager != nullptr &&
        context->audio_manager->set_instance_transform(*c->instance, t)) {
        context->audio_manager->set_transforms_dirty();
        sound_object::reapply_transforms(*context);
    }
    return Value::undefined();
}

Result<Value> stop(Activation& activation, Value receiver, std::span<const Value>) {
    SoundChannelObjectData* c = channel_of(receiver);
    if (c == nullptr) return Value::undefined();
    // There is nothing to stop yet, so the request is left as a flag. None of these natives clears
    // it, so it still stands when the sound becomes ready.
    if (!c->instance) {
        c->should_stop = true;
        return Value::undefined();
    }
    UpdateContext* context = activation.context;
    // The manager is asked for the instance first, which makes stopping one it does not know do
    // nothing.
    if (context != nullptr && context->audio_manager != nullptr &&
        context->audio_manager->find(*c->instance) != nullptr)
        context->audio_manager->stop_sound(*context, *c->instance);
    return Value::undefined();
}

}  // namespace sound_channel

namespace sound_mixer {

Result<Value> get_sound_transform(Activation& activation, Value, std::span<const Value>) {
    SoundTransform t;
    if (activation.context != nullptr && activation.context->global_sound_transform != nullptr)
        t = *activation.context->global_sound_transform;
    return Value::object(sound_object::to_script(activation, t));
}

Result<Value> set_sound_transform(Activation& activation, Value, std::span<const Value> args) {
    const Value value = arg(args, 0);
    if (value.is_nullish()) return fail(make_error_2007(activation, "sndTransform"));
    auto* given = value.is_object() ? value.as_object().as<SoundTransformObjectData>() : nullptr;
    if (given == nullptr) fatal("SoundMixer.soundTransform given an object that is no SoundTransform");
    if (UpdateContext* context = activation.context) {
        // The new value has to be in the context before the reapply, or playing sounds would be
        // worked out from the old one. Without a context the argument is still checked, then
        // dropped.
        context->set_global_sound_transform(sound_object::to_engine(*given));
        sound_object::reapply_transforms(*context);
    }
    return Value::undefined();
}

Result<Value> get_buffer_time(Activation& activation, Value, std::span<const Value>) {
    if (activation.context == nullptr || activation.context->audio_manager == nullptr)
        return Value::integer(5);
    return Value::integer(activation.context->audio_manager->stream_buffer_time());
}

Result<Value> set_buffer_time(Activation& activation, Value, std::span<const Value> args) {
    // The conversion runs even without an audio manager, so its errors still reach script. The
    // value is then kept nowhere, and the getter goes on answering 5.
    const int32_t t = VINDLE_TRY(arg(args, 0).coerce_to_i32(activation));
    if (activation.context != nullptr && activation.context->audio_manager != nullptr)
        activation.context->audio_manager->set_stream_buffer_time(t);
    return Value::undefined();
}

Result<Value> stop_all(Activation& activation, Value, std::span<const Value>) {
    if (UpdateContext* context = activation.context; context != nullptr && context->audio_manager != nullptr)
        context->audio_manager->stop_all_sounds(*context);
    return Value::undefined();
}

Result<Value> are_sounds_inaccessible(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.media.SoundMixer", "areSoundsInaccessible");
    return Value::boolean(false);
}

Result<Value> compute_spectrum(Activation& activation, Value, std::span<const Value> args) {
    const Value target = arg(args, 0);
    if (target.is_nullish()) return fail(make_error_2007(activation, "sound"));
    auto* bytes = target.is_object() ? target.as_object().as<ByteArrayObjectData>() : nullptr;
    if (bytes == nullptr) return fail(make_error_2007(activation, "sound"));
    auto storage = bytes->storage_mut();
    // Starts as all zeros, so without an audio backend the result is silence in both modes.
    SampleHistory history{};
    if (activation.context != nullptr && activation.context->audio != nullptr)
        history = activation.context->audio->get_sample_history();
    const bool fft_mode = arg(args, 1).coerce_to_boolean();
    const uint32_t stretch = VINDLE_TRY(arg(args, 2).coerce_to_u32(activation));
    // The floats are written in the byte order the target array is set to, so that script reading
    // floats from it gets the values back.
    const std::array<uint8_t, SPECTRUM_BYTES> out =
        spectrum_bytes(history, fft_mode, stretch, storage->endian() == common::Endian::Little);
    // The array's earlier content and length are replaced, whatever they were. The position goes
    // back to 0 so that script can read from the start.
    if (auto sized = storage->set_length(SPECTRUM_BYTES); !sized) return fail(make_error_1000(activation));
    (void)storage->write_at(out, 0);
    storage->set_position(0);
    return Value::undefined();
}

}  // namespace sound_mixer

namespace {

// One plan for every call and every player, made on first use; kiss_fftr
// keeps its scratch in the plan, so the transforms themselves take turns.
struct SpectrumPlan {
    // The 0 asks for a forward transform, and the two null arguments make kiss_fftr allocate the
    // plan itself.
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(SPECTRUM_FFT_SIZE), 0, nullptr, nullptr);
    std::mutex mutex;
};

SpectrumPlan& plan() {
    // A local static is initialised once even if two threads arrive together. Held by pointer, the
    // plan is not destroyed at exit, when another thread might still be using it.
    static SpectrumPlan* p = new SpectrumPlan;  // lives until the process ends
    return *p;
}

// max(ln |bin|, 0) / 4 from the squared magnitude: ln |z| = ln |z|^2 / 2, and a
// bin below 1 gives 0 without a logarithm (most bins of a quiet history).
// The logarithm is taken in single precision, the precision of the result.
float clamped_log(kiss_fft_cpx bin) {
    const double r = bin.r, i = bin.i;
    const double squared = r * r + i * i;  // exact: float products fit a double
    if (!(squared > 1.0)) return 0.0f;     // also NaN
    if (squared > 1e38) return static_cast<float>(std::log(squared) * 0.125);  // past float's range
    // The factor 0.125 is the half that undoes the squaring times the quarter of the scale. A bin
    // of 3 + 4i has the square 25, and ln 25 / 8 is about 0.402, the same as ln 5 / 4.
    return std::log(static_cast<float>(squared)) * 0.125f;
}

}  // namespace

// `history` is taken by value because it doubles as work space: the bins replace the samples, and
// a stretch of 0 then packs the entries together. The caller's samples are left alone.
std::array<uint8_t, SPECTRUM_BYTES> spectrum_bytes(SampleHistory history, bool fft_mode, uint32_t stretch,
                                                   bool little_endian) {
    if (fft_mode) {
        // Both arrays start zeroed and the loop fills the first 512 entries, so whatever the
        // transform reads beyond them is zero padding.
        std::array<kiss_fft_scalar, SPECTRUM_FFT_SIZE> left{}, right{};
        for (size_t i = 0; i < 512; ++i) {
            left[i] = history[i][0];
            right[i] = history[i][1];
        }
        std::array<kiss_fft_cpx, SPECTRUM_FFT_SIZE / 2 + 1> left_bins, right_bins;
        {
            // One lock covers both transforms, since they use the same scratch. The bins land in
            // local arrays, so the logarithms can run after it is released.
            SpectrumPlan& p = plan();
            std::lock_guard lock(p.mutex);
            kiss_fftr(p.cfg, left.data(), left_bins.data());
            kiss_fftr(p.cfg, right.data(), right_bins.data());
        }
        // Each bin's magnitude, so that a tone's bins do not come and go with
        // its phase. A stretch of 0 reads only every second entry: only those
        // are computed.
        const size_t step = stretch == 0 ? 2 : 1;
        // With a step of 2 the odd entries keep their raw samples. That does no harm, because the
        // packing for a stretch of 0 reads only entries 0, 2, 4 up to 510.
        for (size_t k = 0; k < 512; k += step) {
            history[k][0] = clamped_log(left_bins[k]);
            history[k][1] = clamped_log(right_bins[k]);
        }
    }
    // Packing in place works because it goes upwards: entry j is read from 2 * j, which is never
    // below j, so no entry is overwritten before it is read.
    if (stretch == 0)
        for (size_t j = 0; j < 256; ++j) history[j] = history[2 * j];
    // A stretch of 0 wraps around and becomes -1 as signed. Stretches 0, 1 and 2 therefore all
    // write each value once, while 5 writes it 4 times.
    const int32_t s = static_cast<int32_t>(stretch - 1);
    const uint32_t repeat = s >= 2 ? static_cast<uint32_t>(s) : 1;
    std::array<uint8_t, SPECTRUM_BYTES> out{};
    auto put = [&](size_t at, float f) {
        uint32_t bits = std::bit_cast<uint32_t>(f);
        // The bytes are swapped only when the machine's order differs from the one asked for.
        if ((std::endian::native == std::endian::little) != little_endian) bits = std::byteswap(bits);
        std::memcpy(out.data() + at, &bits, 4);
    };
    for (int channel = 0; channel < 2; ++channel) {
        // The left channel takes the first half of the output and the right channel the second;
        // they are not interleaved.
        size_t at = channel == 0 ? 0 : SPECTRUM_BYTES / 2;
        const size_t end = at + SPECTRUM_BYTES / 2;
        for (size_t j = 0; j < 256 && at < end; ++j) {
            const float v = channel == 0 ? history[j][0] : history[j][1];
            // At a repeat of 4 each value takes 16 bytes, so fewer entries fit and the later ones
            // are left out. The test against `end` in both loops keeps a huge repeat inside the
            // channel's half.
            for (uint32_t r = 0; r < repeat && at < end; ++r, at += 4) put(at, v);
        }
    }
    return out;
}

}  // namespace vindle::avm2::globals::flash::media
