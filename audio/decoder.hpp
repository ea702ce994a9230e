#pragma once
// Sound decoders: every SWF and FLV sound codec to 16-bit stereo frames at the
// sound's own rate. A decoder takes the codec's packets one at a time (a whole
// DefineSound body, one SoundStreamBlock, one FLV audio tag) and appends the
// frames it yields; mono sounds come out with the same value on both sides.
//
//     auto d = audio::make_decoder(format);           // UnhandledCompression for Speex
//     std::vector<audio::Frame> out;
//     if (!(*d)->decode(packet, out)) ...             // the sound ends there
//
// Decoders never size a buffer from a count or header in the input: output
// grows with what was really decoded, and the callers cap it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vindle::audio {

// One output frame: left and right.
struct Frame {
    int16_t left = 0;
    int16_t right = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// The SWF and FLV sound format numbers; 9 has none.
enum class Codec : uint8_t {
    PcmPlatformEndian = 0,  // read as little endian
    Adpcm = 1,
    Mp3 = 2,
    PcmLittleEndian = 3,
    Nellymoser16Khz = 4,
    Nellymoser8Khz = 5,
    Nellymoser = 6,
    G711ALaw = 7,
    G711MuLaw = 8,
    Aac = 10,
    Speex = 11,
};

struct Format {
    Codec codec = Codec::PcmLittleEndian;
    // The rate the container states, in Hz; 5512 stands for 5512.5 Hz. MP3 and
    // AAC take theirs from the stream, Nellymoser 8/16 kHz from the codec.
    uint32_t sample_rate = 44100;
    bool is_16_bit = true;
    bool is_stereo = false;
};

struct Error {
    enum class Kind : uint8_t { Mp3, Aac, Adpcm, UnhandledCompression };
    Kind kind = Kind::UnhandledCompression;
    std::string detail;  // decoder's words (empty for UnhandledCompression)
    Codec codec = Codec::PcmLittleEndian;
    friend bool operator==(const Error&, const Error&) = default;
};
std::string to_string(const Error& e);
std::string_view codec_name(Codec c);

// A rate as an exact fraction of two: 5512.5 Hz is 11025 half-hertz.
uint32_t rate_in_half_hz(const Format& f);

class Decoder {
public:
    virtual ~Decoder() = default;
    // Decodes one packet and appends its frames to `out`. An error ends the
    // sound; frames decoded before it stay in `out`.
    virtual std::expected<void, Error> decode(std::span<const uint8_t> packet, std::vector<Frame>& out) = 0;
    // Codec set-up bytes met inside a stream (an FLV AAC sequence header); other
    // codecs ignore them.
    virtual std::expected<void, Error> configure(std::span<const uint8_t>) { return {}; }
    // The output rate in half-hertz; MP3 and AAC know it after their first frame
    // (before that, the container's rate).
    virtual uint32_t rate_half_hz() const = 0;

    // Decoding stops once `out` holds this many frames (the per-sound cap,
    // enforced while decoding so that one large packet cannot exceed it).
    void limit_output(size_t frames) { max_output_ = frames; }

protected:
    size_t max_output_ = SIZE_MAX;
};

// A decoder for the format. AAC needs its AudioSpecificConfig bytes, given
// here or later through `configure`; packets before them are an error. Speex, and numbers without a codec,
// give UnhandledCompression.
std::expected<std::unique_ptr<Decoder>, Error> make_decoder(const Format& format,
                                                            std::span<const uint8_t> aac_config = {});

// A whole sound decoded at once.
struct DecodedSound {
    std::vector<Frame> frames;
    uint32_t rate_half_hz = 88200;
    bool is_stereo = false;
};

// Decodes a DefineSound body or an MP3 file. `swf_mp3_header` skips the two
// bytes of seek samples a DefineSound's MP3 data starts with. Output stops at
// `max_frames`. An error in a later packet keeps what came before it; an error
// before any frame is the result.
std::expected<DecodedSound, Error> decode_sound(const Format& format, std::span<const uint8_t> data,
                                                bool swf_mp3_header, size_t max_frames);

// Packets of a stream.
//
// The SoundStreamBlock bodies of a run of SWF tags (tag headers parsed here):
// `tags` starts at a tag header; walking stops at the end, at a truncated tag
// or at an End tag. MP3 blocks lose their four leading bytes (sample count and
// seek samples).
class SwfStreamPackets {
public:
    SwfStreamPackets(std::span<const uint8_t> tags, Codec codec) : tags_(tags), codec_(codec) {}
    // The next block's payload, or nothing at the end.
    std::optional<std::span<const uint8_t>> next();

private:
    std::span<const uint8_t> tags_;
    size_t pos_ = 0;
    Codec codec_;
};

// One FLV audio tag body split into its parts: the payload after the format
// byte (and after the AAC packet type), and whether it is an AAC sequence
// header. Nothing for an empty body or an AAC body without packet type.
struct FlvAudioPacket {
    std::span<const uint8_t> payload;
    bool is_aac_config = false;
};
std::optional<FlvAudioPacket> split_flv_audio_tag(std::span<const uint8_t> body);

// The G.711 expansions, exposed for tests and benchmarks.
int16_t alaw_to_linear(uint8_t v);
int16_t mulaw_to_linear(uint8_t v);

}  // namespace vindle::audio
