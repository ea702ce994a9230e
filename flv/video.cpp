/*
 * Decodes the body of a video tag into a VideoData. The first byte gives frame type and codec, and
 * both are checked before the body is taken from the cursor. Command frames are then split off,
 * and for the others the codec picks the layout of the remaining bytes, which are handed out as
 * views and not copied.
 */
#include "flv/video.hpp"

namespace vindle::flv {

std::expected<VideoData, Error> VideoData::parse(Cursor& cursor, uint32_t size) {
    if (auto ok = cursor.check_position(); !ok) return std::unexpected(ok.error());
    if (cursor.available() == 0) return std::unexpected(Error::of(ErrorKind::EndOfData));
    const uint8_t head = cursor.data[static_cast<size_t>(cursor.pos)];
    const uint8_t frame_type = head >> 4;
    const uint8_t codec = head & 0x0F;
    if (frame_type < 1 || frame_type > 5)
        return std::unexpected(Error::of(ErrorKind::UnknownVideoFrameType, frame_type));
    if (codec < 1 || codec > 7) return std::unexpected(Error::of(ErrorKind::UnknownVideoCodec, codec));
    // Checked after the two codes, so a body of size 0 with a bad codec reports the codec.
    if (size == 0) return std::unexpected(Error::of(ErrorKind::ShortVideoBlock));
    auto body = cursor.take(size);
    if (!body) return std::unexpected(body.error());

    VideoData out{static_cast<FrameType>(frame_type), static_cast<CodecId>(codec), {}};
    const auto& b = *body;
    // Comes before the codec switch: 0x52 is a command even though its low nibble names codec 2.
    if (out.frame_type == FrameType::CommandFrame) {
        if (size == 1) return std::unexpected(Error::of(ErrorKind::ShortVideoBlock));
        if (b[1] > 1) return std::unexpected(Error::of(ErrorKind::UnknownVideoCommandType, b[1]));
        out.data.value = VideoPacket::Command{static_cast<CommandFrame>(b[1])};
        return out;
    }
    switch (out.codec_id) {
        case CodecId::On2Vp6:
        case CodecId::On2Vp6Alpha:
            if (size == 1) return std::unexpected(Error::of(ErrorKind::ShortVideoBlock));
            out.data.value = VideoPacket::Vp6Data{static_cast<uint8_t>(b[1] >> 4),
                                                  static_cast<uint8_t>(b[1] & 0x0F), b.subspan(2)};
            return out;
        case CodecId::Avc: {
            // One byte of codes, one of packet type and three of offset; the end-of-sequence
            // packet needs them too.
            if (size < 5) return std::unexpected(Error::of(ErrorKind::ShortVideoBlock));
            auto rest = b.subspan(5);
            switch (b[1]) {
                case 0: out.data.value = VideoPacket::AvcSequenceHeader{rest}; return out;
                case 1: {
                    // 0xFFFFFE becomes 0xFFFFFE00 after the left shift, and the signed right shift
                    // gives -2; 0x000010 gives 16.
                    uint32_t raw = (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 8) | b[4];
                    // Sign-extend the 24-bit offset.
                    int32_t offset = static_cast<int32_t>(raw << 8) >> 8;
                    out.data.value = VideoPacket::AvcNalu{offset, rest};
                    return out;
                }
                case 2: out.data.value = VideoPacket::AvcEndOfSequence{}; return out;
                default: return std::unexpected(Error::of(ErrorKind::UnknownAvcPacketType, b[1]));
            }
        }
        default: out.data.value = VideoPacket::Data{b.subspan(1)}; return out;
    }
}

}  // namespace vindle::flv
