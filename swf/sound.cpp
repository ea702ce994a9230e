/*
 * Decodes SWF sound records from a Reader, taking fields in stored order and passing the first
 * failed read up through VINDLE_TRY. One format-byte decoder serves both sound definitions and
 * stream heads, and read_sound_info supplies the playback settings for StartSound here and for
 * StartSound2 in tag.cpp. Sound data runs to the end of the reader, so callers pass a reader that
 * covers just one tag body.
 */
#include "swf/sound.hpp"

namespace vindle::swf {

std::string_view audio_compression_name(AudioCompression c) {
    switch (c) {
        case AudioCompression::UncompressedUnknownEndian: return "UncompressedUnknownEndian";
        case AudioCompression::Adpcm: return "Adpcm";
        case AudioCompression::Mp3: return "Mp3";
        case AudioCompression::Uncompressed: return "Uncompressed";
        case AudioCompression::Nellymoser16Khz: return "Nellymoser16Khz";
        case AudioCompression::Nellymoser8Khz: return "Nellymoser8Khz";
        case AudioCompression::Nellymoser: return "Nellymoser";
        case AudioCompression::G711ALawPCM: return "G711ALawPCM";
        case AudioCompression::G711MuLawPCM: return "G711MuLawPCM";
        case AudioCompression::Aac: return "Aac";
        case AudioCompression::Speex: return "Speex";
    }
    return "";
}

Result<SoundFormat> sound_format_from_u8(uint8_t b) {
    // For example, 0x2F gives compression 2 (Mp3), rate index 3 (44100 Hz), 16-bit and stereo.
    uint8_t c = b >> 4;
    // Must come before the cast, which would otherwise yield an AudioCompression without an
    // enumerator.
    if (c == 9 || c > 11) return std::unexpected(Error::invalid_data("Invalid audio format."));
    static constexpr uint16_t RATES[4] = {5512, 11025, 22050, 44100};
    return SoundFormat{static_cast<AudioCompression>(c), RATES[(b >> 2) & 3], (b & 0x02) != 0,
                       (b & 0x01) != 0};
}

Result<Sound> read_define_sound(Reader& r) {
    Sound s;
    s.id = VINDLE_TRY(r.read_u16());
    s.format = VINDLE_TRY(sound_format_from_u8(VINDLE_TRY(r.read_u8())));
    s.num_samples = VINDLE_TRY(r.read_u32());
    s.data = r.read_to_end();
    return s;
}

Result<SoundInfo> read_sound_info(Reader& r) {
    SoundInfo info;
    uint8_t flags = VINDLE_TRY(r.read_u8());
    // Bits 4-5 hold the sync mode; with both set, stop wins over start.
    switch ((flags >> 4) & 3) {
        case 1: info.event = SoundEvent::Start; break;
        case 2:
        case 3: info.event = SoundEvent::Stop; break;
        default: info.event = SoundEvent::Event; break;
    }
    // Optional fields follow in flag-bit order; an absent one keeps its default, which is 1 for
    // num_loops.
    if (flags & 0x01) info.in_sample = VINDLE_TRY(r.read_u32());
    if (flags & 0x02) info.out_sample = VINDLE_TRY(r.read_u32());
    if (flags & 0x04) info.num_loops = VINDLE_TRY(r.read_u16());
    // A set flag with a count of zero gives an empty envelope, which differs from no envelope.
    if (flags & 0x08) {
        uint8_t n = VINDLE_TRY(r.read_u8());
        std::vector<SoundEnvelopePoint> points;
        points.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            SoundEnvelopePoint p;
            p.sample = VINDLE_TRY(r.read_u32());
            // 32768 becomes 1.0, and 65535 just under 2.0.
            p.left_volume = static_cast<float>(VINDLE_TRY(r.read_u16())) / 32768.0f;
            p.right_volume = static_cast<float>(VINDLE_TRY(r.read_u16())) / 32768.0f;
            points.push_back(p);
        }
        info.envelope = std::move(points);
    }
    return info;
}

Result<StartSound> read_start_sound_1(Reader& r) {
    StartSound s;
    s.id = VINDLE_TRY(r.read_u16());
    s.sound_info = VINDLE_TRY(read_sound_info(r));
    return s;
}

Result<SoundStreamHead> read_sound_stream_head(Reader& r) {
    SoundStreamHead h;
    h.playback_format = VINDLE_TRY(sound_format_from_u8(VINDLE_TRY(r.read_u8())));
    h.stream_format = VINDLE_TRY(sound_format_from_u8(VINDLE_TRY(r.read_u8())));
    h.num_samples_per_block = VINDLE_TRY(r.read_u16());
    // An MP3 head that ends early is accepted with a latency of 0.
    if (h.stream_format.compression == AudioCompression::Mp3 && r.remaining() >= 2)
        h.latency_seek = VINDLE_TRY(r.read_i16());
    return h;
}

}  // namespace vindle::swf
