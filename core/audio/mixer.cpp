/*
 * Turns registered sounds and packet streams into one saturated stereo signal. Registration
 * decodes a sound into a shared frame buffer; starting a sound or stream builds an Instance and
 * puts it in a slot of the State that mixer and proxy share. State::mix walks the active instances
 * chunk by chunk: each pulls source frames, resamples them, applies its envelope and stereo matrix
 * and adds the result to a common accumulator, which is then scaled, clamped, recorded in the
 * history and handed to the caller's sink. Control calls find an instance by slot and version
 * under the same lock, so a handle to a finished instance finds nothing.
 */
#include "core/audio/mixer.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/movie/buffer.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle {

audio::Format to_audio_format(const swf::SoundFormat& f) {
    // The compression is cast by its number, so both enums must give a codec the same value;
    // to_backend_error relies on this in the other direction.
    return audio::Format{static_cast<audio::Codec>(f.compression), f.sample_rate, f.is_16_bit, f.is_stereo};
}

AudioDecoderError to_backend_error(const audio::Error& e) {
    switch (e.kind) {
        case audio::Error::Kind::Mp3: return AudioDecoderError::mp3(e.detail);
        case audio::Error::Kind::Aac: return AudioDecoderError::aac(e.detail);
        case audio::Error::Kind::Adpcm: return AudioDecoderError::adpcm(e.detail);
        case audio::Error::Kind::UnhandledCompression:
            return AudioDecoderError::unhandled_compression(static_cast<AudioCompression>(e.codec));
    }
    // Reached only when `kind` holds a value the switch does not name; the codec is then reported
    // as unhandled.
    return AudioDecoderError::unhandled_compression(static_cast<AudioCompression>(e.codec));
}

namespace {

std::shared_ptr<spdlog::logger> audio_log() {
    // Looked up once, on first use, and kept: a logger registered under this name later is not
    // picked up.
    static auto log = [] {
        auto l = spdlog::get("vindle_core::backend::audio");
        return l ? l : spdlog::default_logger();
    }();
    return log;
}

// Rates are counted in half-hertz so that one such as 5512.5 Hz is still a whole number (11025);
// 44,100 Hz is 88200.
constexpr uint32_t RATE_44K_HALF_HZ = 88200;
// Frames mixed per pass. It fixes the size of `acc`, so a device buffer of whatever length needs
// no allocation.
constexpr size_t MIX_CHUNK = 256;

struct RegisteredSound {
    // Shared with the instances that play it and never changed after registration, so playback
    // does not depend on where `sounds` keeps this entry.
    std::shared_ptr<const std::vector<audio::Frame>> frames;
    uint32_t rate_half_hz = RATE_44K_HALF_HZ;
    uint32_t size = 0;
    double duration_ms = 0;
};

// One playing sound or stream. An event sound has `frames` and no decoder, a stream has `decoder`
// and `packets` and no frames; pull() hides the difference from the resampler. The object stays in
// its slot after it ends, because `version` must survive for the next user of the slot.
struct Instance {
    uint32_t version = 0;
    bool active = false;
    // Event sounds.
    std::shared_ptr<const std::vector<audio::Frame>> frames;
    size_t cursor = 0, start = 0, end = 0;
    uint32_t loops_left = 1;
    // Streams.
    std::unique_ptr<audio::Decoder> decoder;
    std::unique_ptr<PacketSource> packets;
    std::vector<uint8_t> packet;
    std::vector<audio::Frame> decoded;
    size_t decoded_pos = 0;
    uint64_t stream_frames = 0;
    // Resampler: `prev` and `next` source frames, phase `frac` of `out_rate`.
    uint32_t src_rate = RATE_44K_HALF_HZ;
    // Kept below the output rate between frames. As an integer it gathers no rounding error,
    // however long the instance plays.
    uint64_t frac = 0;
    audio::Frame prev{}, next{};
    bool primed = false, source_done = false;
    // Where `next` and `prev` came from: the sound's frame index (events) or the
    // count of stream frames before them; `prev` is what plays now.
    uint64_t next_pos = 0, prev_pos = 0;
    // Envelope over elapsed time in 44.1 kHz units.
    std::vector<swf::SoundEnvelopePoint> envelope;
    uint64_t elapsed_out = 0;
    StereoMix mix;
    float peak_l = 0, peak_r = 0;

    // Fetches the next source frame into `f` and notes its position in `next_pos`; false means the
    // source has ended, and both are then left as they were.
    bool pull(audio::Frame& f) {
        if (frames) {
            while (cursor >= end) {
                // `loops_left` counts the pass now playing: with 3 loops over frames 10 to 20 the
                // range is replayed twice, 30 frames in all. An empty or reversed range must stop
                // here, since rewinding it would loop without yielding a frame.
                if (loops_left <= 1 || start >= end) return false;
                --loops_left;
                cursor = start;
            }
            next_pos = cursor;
            f = (*frames)[cursor++];
            return true;
        }
        // Repeats because a packet may decode to no frames at all; the next packet is then tried.
        while (decoded_pos >= decoded.size()) {
            if (!packets || !decoder) return false;
            decoded.clear();
            decoded_pos = 0;
            if (!packets->next(packet)) return false;
            auto r = decoder->decode(packet, decoded);
            // Frames decoded before the error are still played. Dropping the packet source makes
            // the next refill return false, which ends the stream after them.
            if (!r) {
                audio_log()->warn("Stream sound ended: {}", audio::to_string(r.error()));
                packets.reset();
                if (decoded.empty()) return false;
            }
            // Read again after each packet, so a rate that differs from the one given at start
            // takes effect in the resampler and in position_ms().
            src_rate = decoder->rate_half_hz();
        }
        f = decoded[decoded_pos++];
        next_pos = stream_frames++;
        return true;
    }

    // Level of one channel at `pos44`, as a factor. Between points at 0 with level 0 and at 100
    // with level 1, position 25 gives 0.25. The first point whose sample lies beyond the position
    // ends the search, so the points are expected in ascending order.
    double envelope_level(bool right, uint64_t pos44) const {
        const auto level = [&](const swf::SoundEnvelopePoint& p) {
            return static_cast<double>(right ? p.right_volume : p.left_volume);
        };
        if (envelope.empty()) return 1.0;
        if (pos44 <= envelope.front().sample) return level(envelope.front());
        for (size_t i = 1; i < envelope.size(); ++i) {
            const auto& a = envelope[i - 1];
            const auto& b = envelope[i];
            if (pos44 < b.sample) {
                if (b.sample <= a.sample) return level(b);
                const double t =
                    static_cast<double>(pos44 - a.sample) / static_cast<double>(b.sample - a.sample);
                return level(a) + (level(b) - level(a)) * t;
            }
        }
        return level(envelope.back());
    }

    // Renders up to `n` output frames, adding them into `acc` (stereo doubles);
    // clears `active` when the source runs out.
    void render(double* acc, size_t n, uint32_t out_rate) {
        // The resampler needs two frames before it can interpolate, so both are pulled on the
        // first render. A source with no frames ends here without output; one with a single frame
        // holds it as both ends.
        if (!primed) {
            primed = true;
            if (!pull(prev)) {
                active = false;
                return;
            }
            prev_pos = next_pos;
            if (!pull(next)) {
                next = prev;
                source_done = true;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(frac) / out_rate;
            double l = prev.left + (next.left - prev.left) * t;
            double r = prev.right + (next.right - prev.right) * t;
            if (!envelope.empty()) {
                // `elapsed_out` counts output frames and `out_rate` is in half-hertz, so at 48,000
                // Hz output frame 48,000 maps to 48000 * 88200 / 96000 = 44,100.
                const uint64_t pos44 = elapsed_out * RATE_44K_HALF_HZ / out_rate;
                l *= envelope_level(false, pos44);
                r *= envelope_level(true, pos44);
            }
            const double ol = l * mix.left_to_left + r * mix.right_to_left;
            const double orr = l * mix.left_to_right + r * mix.right_to_right;
            // Adds rather than assigns, since other instances share the buffer. Nothing is clamped
            // yet: loud instances may exceed the 16-bit range here and still cancel each other
            // out.
            acc[2 * i] += ol;
            acc[2 * i + 1] += orr;
            // Peaks are taken after the instance's own matrix but before the master volume, so
            // they do not follow set_volume.
            peak_l = std::max(peak_l, static_cast<float>(std::fabs(ol) / 32768.0));
            peak_r = std::max(peak_r, static_cast<float>(std::fabs(orr) / 32768.0));
            ++elapsed_out;
            frac += src_rate;
            // Steps the source as often as the phase requires. A 22,050 Hz sound at 44,100 Hz
            // output adds 44100 against 88200 and advances every second frame; a 44,100 Hz sound
            // at 22,050 Hz output advances two frames each time.
            while (frac >= out_rate) {
                frac -= out_rate;
                // The last source frame has `next` equal to `prev` and is held for its full
                // length; only when the phase passes it does the instance end. The rest of the
                // chunk gets nothing from it.
                if (source_done) {
                    active = false;
                    return;
                }
                prev = next;
                prev_pos = next_pos;
                if (!pull(next)) {
                    next = prev;
                    source_done = true;
                }
            }
        }
    }

    // The rate is in half-hertz, hence 2000: frame 22,050 at 88200 is 500 ms. For event sounds the
    // position is an index into the sound, so it jumps back with each loop.
    double position_ms() const { return static_cast<double>(prev_pos) * 2000.0 / src_rate; }
};

}  // namespace

// State shared by mixer and proxy. `lock` guards the volume, sounds, instances and history;
// `channels` and `out_rate` are set in the AudioMixer constructor and afterwards read without it.
struct AudioMixerProxy::State {
    std::mutex lock;
    uint8_t channels = 2;
    uint32_t out_rate = 44100;  // in Hz; the resampler counts in half-hertz
    float volume = 1.0f;
    std::vector<RegisteredSound> sounds;
    std::vector<Instance> instances;
    std::array<StereoFrame, MIXER_HISTORY_FRAMES> history{};
    size_t history_pos = 0;  // next slot to write
    std::array<double, 2 * MIX_CHUNK> acc{};

    // Call with the lock held, and use the pointer only while holding it, because add() may move
    // the instances. Version 0 is never issued, so a zeroed handle matches nothing.
    Instance* find(SoundInstanceHandle h) {
        if (h.version == 0 || h.slot >= instances.size()) return nullptr;
        Instance& i = instances[h.slot];
        return i.version == h.version && i.active ? &i : nullptr;
    }
    // Sounds are only ever appended, so a slot keeps its meaning and version 1 suits them all. The
    // pointer is valid only under the lock, as a later registration may reallocate the vector.
    const RegisteredSound* sound(SoundHandle h) const {
        if (h.version != 1 || h.slot >= sounds.size()) return nullptr;
        return &sounds[h.slot];
    }
    // Puts the instance in the first inactive slot, or a new one, and returns its handle; the
    // caller must hold the lock. Since finished slots are reused first, the limit means 4096
    // instances active at once.
    AudioResult<SoundInstanceHandle> add(Instance inst) {
        size_t slot = 0;
        while (slot < instances.size() && instances[slot].active) ++slot;
        if (slot == instances.size()) {
            if (instances.size() >= 4096) return std::unexpected(AudioDecoderError::too_many_sounds());
            instances.emplace_back();
        }
        // Each reuse of a slot raises its version, which invalidates older handles to it. At the
        // maximum it wraps to 1, skipping the reserved 0.
        const uint32_t version =
            instances[slot].version == std::numeric_limits<uint32_t>::max() ? 1 : instances[slot].version + 1;
        inst.version = version;
        inst.active = true;
        instances[slot] = std::move(inst);
        return SoundInstanceHandle{static_cast<uint32_t>(slot), version};
    }

    // Mixes `frames` output frames into `sink(frame index, left, right)` values
    // already saturated to the 16-bit range.
    template <class Sink>
    void mix(size_t frames, Sink&& sink) {
        // Held while `sink` runs as well; the mutex is not recursive, so a sink must not call back
        // into the mixer.
        std::lock_guard guard(lock);
        // Reset per call, so get_sound_peak reports the loudest output frame of the latest mix
        // call, not of the whole playback.
        for (Instance& i : instances) i.peak_l = i.peak_r = 0;
        const uint32_t rate_hh = out_rate * 2;
        size_t done = 0;
        while (done < frames) {
            const size_t n = std::min(MIX_CHUNK, frames - done);
            std::fill(acc.begin(), acc.begin() + static_cast<long>(2 * n), 0.0);
            for (Instance& i : instances)
                if (i.active) i.render(acc.data(), n, rate_hh);
            for (size_t k = 0; k < n; ++k) {
                // Rounded and clamped before the cast to int16_t, as converting an out-of-range
                // double would be undefined: a sum of 40000 becomes 32767.
                const double l = std::clamp(std::nearbyint(acc[2 * k] * volume), -32768.0, 32767.0);
                const double r = std::clamp(std::nearbyint(acc[2 * k + 1] * volume), -32768.0, 32767.0);
                // The history keeps what was sent out, after volume and clamping, scaled to -1 up
                // to just under 1.
                history[history_pos] = {static_cast<float>(l / 32768.0), static_cast<float>(r / 32768.0)};
                history_pos = (history_pos + 1) % MIXER_HISTORY_FRAMES;
                sink(done + k, static_cast<int16_t>(l), static_cast<int16_t>(r));
            }
            done += n;
        }
        // Finished streams let go of their decoder at once.
        for (Instance& i : instances) {
            // An instance that ended by itself holds either a decoder or frames, so this test
            // covers both kinds. The slot and its version remain for add().
            if (!i.active && (i.decoder || i.frames)) {
                i.decoder.reset();
                i.packets.reset();
                i.frames.reset();
            }
        }
    }
};

void AudioMixerProxy::mix(std::span<int16_t> out) {
    const size_t ch = state_->channels;
    // Samples left over when the buffer is not a whole number of frames are not written. Channels
    // beyond the first two get silence.
    state_->mix(out.size() / ch, [&](size_t f, int16_t l, int16_t r) {
        out[f * ch] = l;
        if (ch >= 2) {
            out[f * ch + 1] = r;
            for (size_t c = 2; c < ch; ++c) out[f * ch + c] = 0;
        }
    });
}

void AudioMixerProxy::mix(std::span<float> out) {
    const size_t ch = state_->channels;
    state_->mix(out.size() / ch, [&](size_t f, int16_t l, int16_t r) {
        // The float output is made from the 16-bit values, so both overloads give the same signal
        // at the same resolution.
        out[f * ch] = static_cast<float>(l) / 32768.0f;
        if (ch >= 2) {
            out[f * ch + 1] = static_cast<float>(r) / 32768.0f;
            for (size_t c = 2; c < ch; ++c) out[f * ch + c] = 0;
        }
    });
}

AudioMixer::AudioMixer(uint8_t num_output_channels, uint32_t output_sample_rate)
    : state_(std::make_shared<AudioMixerProxy::State>()) {
    // At least one channel and 1 Hz, because mix divides by the channel count and the resampler by
    // the rate.
    state_->channels = std::max<uint8_t>(num_output_channels, 1);
    state_->out_rate = std::max<uint32_t>(output_sample_rate, 1);
    // The proxy holds its own reference to the state, so a device callback may go on mixing after
    // the mixer is destroyed. The private constructor rules out make_shared.
    proxy_ = std::shared_ptr<AudioMixerProxy>(new AudioMixerProxy(state_));
}

AudioMixer::~AudioMixer() = default;

uint8_t AudioMixer::num_output_channels() const { return state_->channels; }
uint32_t AudioMixer::output_sample_rate() const { return state_->out_rate; }
std::shared_ptr<AudioMixerProxy> AudioMixer::proxy() const { return proxy_; }

namespace {

AudioResult<SoundHandle> add_sound(AudioMixerProxy::State& s, audio::DecodedSound decoded, size_t size) {
    RegisteredSound r;
    // A rate of zero would divide by zero in the duration here and in position_ms() later.
    r.rate_half_hz = decoded.rate_half_hz == 0 ? RATE_44K_HALF_HZ : decoded.rate_half_hz;
    // Must be worked out before the frames are moved away below. 44,100 frames at 88200 half-hertz
    // give 1000 ms.
    r.duration_ms = static_cast<double>(decoded.frames.size()) * 2000.0 / r.rate_half_hz;
    r.size = size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(size);
    r.frames = std::make_shared<const std::vector<audio::Frame>>(std::move(decoded.frames));
    std::lock_guard guard(s.lock);
    if (s.sounds.size() >= std::numeric_limits<uint32_t>::max())
        return std::unexpected(AudioDecoderError::too_many_sounds());
    s.sounds.push_back(std::move(r));
    return SoundHandle{static_cast<uint32_t>(s.sounds.size() - 1), 1};
}

}  // namespace

AudioResult<SoundHandle> AudioMixer::register_sound(const swf::Sound& sound) {
    const audio::Format format = to_audio_format(sound.format);
    auto decoded = audio::decode_sound(format, sound.data, true, MAX_SOUND_FRAMES);
    if (!decoded) return std::unexpected(to_backend_error(decoded.error()));
    // The stated sample count trims what the codec pads (never grows anything).
    if (format.codec != audio::Codec::Mp3 && sound.num_samples > 0 &&
        sound.num_samples < decoded->frames.size())
        decoded->frames.resize(sound.num_samples);
    return add_sound(*state_, std::move(*decoded), sound.data.size());
}

AudioResult<SoundHandle> AudioMixer::register_mp3(std::span<const uint8_t> data) {
    // A file with no bytes holds no MP3 frame: it is no more a sound than a file of other data.
    if (data.empty()) return std::unexpected(AudioDecoderError::mp3("no MP3 frame in an empty file"));
    auto decoded = audio::decode_sound(audio::Format{audio::Codec::Mp3, 44100, true, true}, data, false,
                                       MAX_SOUND_FRAMES);
    if (!decoded) return std::unexpected(to_backend_error(decoded.error()));
    return add_sound(*state_, std::move(*decoded), data.size());
}

std::optional<double> AudioMixer::get_sound_duration(SoundHandle sound) {
    std::lock_guard guard(state_->lock);
    const RegisteredSound* r = state_->sound(sound);
    if (!r) return std::nullopt;
    return r->duration_ms;
}

std::optional<uint32_t> AudioMixer::get_sound_size(SoundHandle sound) {
    std::lock_guard guard(state_->lock);
    const RegisteredSound* r = state_->sound(sound);
    if (!r) return std::nullopt;
    return r->size;
}

AudioResult<SoundInstanceHandle> AudioMixer::start_sound(SoundHandle sound, const swf::SoundInfo& info,
                                                         const StereoMix& mix) {
    std::lock_guard guard(state_->lock);
    const RegisteredSound* r = state_->sound(sound);
    if (!r) return std::unexpected(AudioDecoderError::sound_not_registered());
    Instance inst;
    inst.frames = r->frames;
    inst.src_rate = r->rate_half_hz;
    const size_t count = r->frames->size();
    // Converts a point in 44.1 kHz units to a frame index of this sound: 44,100 in a 22,050 Hz
    // sound becomes 22,050. The product needs 64 bits, and the cap at the frame count keeps pull()
    // from reading past the end.
    const auto to_source = [&](uint32_t sample44) {
        return static_cast<size_t>(
            std::min<uint64_t>(uint64_t{sample44} * r->rate_half_hz / RATE_44K_HALF_HZ, count));
    };
    inst.start = info.in_sample ? to_source(*info.in_sample) : 0;
    inst.end = info.out_sample ? to_source(*info.out_sample) : count;
    inst.cursor = inst.start;
    // A loop count of zero still means one pass.
    inst.loops_left = std::max<uint32_t>(info.num_loops, 1);
    if (info.envelope) inst.envelope = *info.envelope;
    inst.mix = mix;
    return state_->add(std::move(inst));
}

namespace {

class SwfPackets final : public PacketSource {
public:
    // Reads through the member `slice_`, not the parameter, since the view must refer to the copy
    // this object keeps. Members are initialised in declaration order, so `slice_`, `data_` and
    // `packets_` must stay in that sequence.
    SwfPackets(const common::SwfSlice& slice, audio::Codec codec)
        : slice_(slice), data_(slice_.data()), packets_(data_, codec) {}
    bool next(std::vector<uint8_t>& out) override {
        auto p = packets_.next();
        if (!p) return false;
        out.assign(p->begin(), p->end());
        return true;
    }

private:
    common::SwfSlice slice_;  // keeps the movie's bytes alive
    std::span<const uint8_t> data_;
    audio::SwfStreamPackets packets_;
};

class SubstreamPackets final : public PacketSource {
public:
    explicit SubstreamPackets(const common::Substream& s) : stream_(s) {}
    bool next(std::vector<uint8_t>& out) override {
        // Chunks are only ever appended: the one wanted is read alone.
        if (index_ >= stream_.num_chunks()) return false;
        const auto data = stream_.chunk(index_++).data();
        out.assign(data.bytes().begin(), data.bytes().end());
        return true;
    }

private:
    common::Substream stream_;
    size_t index_ = 0;
};

}  // namespace

AudioResult<SoundInstanceHandle> AudioMixer::start_packets(std::unique_ptr<PacketSource> packets,
                                                           const audio::Format& format,
                                                           std::span<const uint8_t> aac_config,
                                                           const StereoMix& mix) {
    // The decoder is created before the lock is taken, so a slow setup or a failure does not hold
    // up the device callback.
    auto decoder = audio::make_decoder(format, aac_config);
    if (!decoder) return std::unexpected(to_backend_error(decoder.error()));
    Instance inst;
    inst.src_rate = (*decoder)->rate_half_hz();
    inst.decoder = std::move(*decoder);
    inst.packets = std::move(packets);
    // Reserved here so that packets and frames of ordinary size do not make the buffers grow
    // during mixing.
    inst.packet.reserve(4096);
    inst.decoded.reserve(8192);
    inst.mix = mix;
    std::lock_guard guard(state_->lock);
    return state_->add(std::move(inst));
}

AudioResult<SoundInstanceHandle> AudioMixer::start_stream(const common::SwfSlice& stream,
                                                          const swf::SoundStreamHead& head,
                                                          const StereoMix& mix) {
    const audio::Format format = to_audio_format(head.stream_format);
    return start_packets(std::make_unique<SwfPackets>(stream, format.codec), format, {}, mix);
}

AudioResult<SoundInstanceHandle> AudioMixer::start_substream(
    const common::Substream& stream, const StreamFormat& format,
    const std::optional<std::vector<uint8_t>>& aac_config) {
    std::span<const uint8_t> config;
    // A view of the caller's vector, not a copy; it stays empty when there is no configuration.
    if (aac_config) config = *aac_config;
    return start_packets(std::make_unique<SubstreamPackets>(stream), to_audio_format(format), config, {});
}

void AudioMixer::stop_sound(SoundInstanceHandle instance) {
    std::lock_guard guard(state_->lock);
    // find() returns active instances only, so stopping a finished or stale handle does nothing,
    // even if its slot now plays something else.
    if (Instance* i = state_->find(instance)) {
        i->active = false;
        i->decoder.reset();
        i->packets.reset();
        i->frames.reset();
    }
}

void AudioMixer::stop_all_sounds() {
    std::lock_guard guard(state_->lock);
    for (Instance& i : state_->instances) {
        i.active = false;
        i.decoder.reset();
        i.packets.reset();
        i.frames.reset();
    }
}

bool AudioMixer::is_sound_playing(SoundInstanceHandle instance) {
    std::lock_guard guard(state_->lock);
    return state_->find(instance) != nullptr;
}

bool AudioMixer::has_sounds() {
    std::lock_guard guard(state_->lock);
    return std::any_of(state_->instances.begin(), state_->instances.end(),
                       [](const Instance& i) { return i.active; });
}

std::optional<double> AudioMixer::get_sound_position(SoundInstanceHandle instance) {
    std::lock_guard guard(state_->lock);
    const Instance* i = state_->find(instance);
    if (!i) return std::nullopt;
    return i->position_ms();
}

std::optional<std::pair<float, float>> AudioMixer::get_sound_peak(SoundInstanceHandle instance) {
    std::lock_guard guard(state_->lock);
    const Instance* i = state_->find(instance);
    if (!i) return std::nullopt;
    return std::pair{i->peak_l, i->peak_r};
}

void AudioMixer::set_sound_transform(SoundInstanceHandle instance, const StereoMix& mix) {
    std::lock_guard guard(state_->lock);
    if (Instance* i = state_->find(instance)) i->mix = mix;
}

void AudioMixer::set_volume(float volume) {
    std::lock_guard guard(state_->lock);
    // std::clamp would let NaN through to every output sample, so a volume that is not finite
    // counts as full.
    state_->volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

SampleHistory AudioMixer::get_sample_history() {
    std::lock_guard guard(state_->lock);
    SampleHistory out{};
    // The newest SAMPLE_HISTORY_FRAMES frames end just before history_pos.
    size_t p = (state_->history_pos + MIXER_HISTORY_FRAMES - SAMPLE_HISTORY_FRAMES) % MIXER_HISTORY_FRAMES;
    for (size_t k = 0; k < SAMPLE_HISTORY_FRAMES; ++k) {
        out[k] = state_->history[p];
        p = (p + 1) % MIXER_HISTORY_FRAMES;
    }
    return out;
}

}  // namespace vindle
