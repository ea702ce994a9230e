/*
 * Reads an audio tag body: one header byte of packed fields, then sound data kept as a view of the
 * cursor's bytes. AAC has a second byte giving the packet type.
 */
#include "flv/sound.hpp"

namespace vindle::flv {

std::expected<AudioData, Error> AudioData::parse(Cursor& cursor, uint32_t size) {
    if (auto ok = cursor.check_position(); !ok) return std::unexpected(ok.error());
    if (cursor.available() == 0) return std::unexpected(Error::of(ErrorKind::EndOfData));
    // Peeked, not taken, so an unknown format or a zero size leaves the cursor where it was. Later
    // errors find it past the body.
    const uint8_t head = cursor.data[static_cast<size_t>(cursor.pos)];
    const uint8_t format = head >> 4;
    if (format == 9 || format == 12 || format == 13)
        return std::unexpected(Error::of(ErrorKind::UnknownAudioFormatType, format));
    if (size == 0) return std::unexpected(Error::of(ErrorKind::ShortAudioBlock));
    auto body = cursor.take(size);
    if (!body) return std::unexpected(body.error());

    // For a head of 0xAF this gives format 10, rate 3, size 1 and type 1.
    AudioData out{static_cast<SoundFormat>(format),
                  static_cast<SoundRate>((head >> 2) & 3),
                  static_cast<SoundSize>((head >> 1) & 1),
                  static_cast<SoundType>(head & 1),
                  {}};
    if (out.format == SoundFormat::Aac) {
        // Guards the read of byte 1; a size of 2 leaves an empty payload.
        if (size == 1) return std::unexpected(Error::of(ErrorKind::ShortAudioBlock));
        const uint8_t packet_type = (*body)[1];
        auto rest = body->subspan(2);
        if (packet_type == 0)
            out.data.value = AudioDataType::AacSequenceHeader{rest};
        else if (packet_type == 1)
            out.data.value = AudioDataType::AacRaw{rest};
        else
            return std::unexpected(Error::of(ErrorKind::UnknownAacPacketType, packet_type));
    } else {
        out.data.value = AudioDataType::Raw{body->subspan(1)};
    }
    return out;
}

}  // namespace vindle::flv
