/*
 * Cuts SWF tag data and FLV audio tag bodies into codec payloads without copying, so results point
 * into the input bytes. The SWF walker resumes where its last call stopped; an End tag or a
 * truncated one finishes it for good.
 */
#include "audio/decoder.hpp"

namespace vindle::audio {

namespace {
constexpr uint16_t TAG_END = 0;
constexpr uint16_t TAG_SOUND_STREAM_BLOCK = 19;
}  // namespace

std::optional<std::span<const uint8_t>> SwfStreamPackets::next() {
    while (tags_.size() - pos_ >= 2) {
        // Bytes c3 04 give 0x04c3: code 19, length 3.
        const uint16_t head = static_cast<uint16_t>(tags_[pos_] | (tags_[pos_ + 1] << 8));
        size_t p = pos_ + 2;
        uint64_t len = head & 0x3f;
        if (len == 0x3f) {
            if (tags_.size() - p < 4) break;
            len = uint64_t{tags_[p]} | (uint64_t{tags_[p + 1]} << 8) | (uint64_t{tags_[p + 2]} << 16) |
                  (uint64_t{tags_[p + 3]} << 24);
            p += 4;
        }
        // Compared with the bytes left, so a huge length cannot overflow a sum.
        if (len > tags_.size() - p) break;
        const uint16_t code = head >> 6;
        pos_ = p + static_cast<size_t>(len);
        if (code == TAG_END) break;
        if (code != TAG_SOUND_STREAM_BLOCK) continue;
        auto body = tags_.subspan(p, static_cast<size_t>(len));
        // Too short a block yields an empty packet, which does not end the stream.
        if (codec_ == Codec::Mp3) body = body.size() >= 4 ? body.subspan(4) : body.subspan(0, 0);
        return body;
    }
    pos_ = tags_.size();
    return std::nullopt;
}

std::optional<FlvAudioPacket> split_flv_audio_tag(std::span<const uint8_t> body) {
    if (body.empty()) return std::nullopt;
    const auto codec = static_cast<Codec>(body[0] >> 4);
    if (codec == Codec::Aac) {
        if (body.size() < 2) return std::nullopt;
        return FlvAudioPacket{body.subspan(2), body[1] == 0};
    }
    return FlvAudioPacket{body.subspan(1), false};
}

}  // namespace vindle::audio
