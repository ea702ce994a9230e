#include "render/pixel_bender/parser.hpp"

#include "base/log.hpp"

namespace vindle::pixel_bender {

std::expected<uint8_t, PixelBenderParsingError> ByteCodeReader::read_u8() {
    if (pos >= bytes.size()) {
        pos = bytes.size();
        return std::unexpected(PixelBenderParsingError::unexpected_end());
    }
    return bytes[pos++];
}

PixelBenderReg read_dst_reg(uint16_t reg, uint8_t mask) {
    PixelBenderReg out;
    out.index = reg & 0x7FFFu;
    out.kind = (reg & 0x8000u) ? PixelBenderRegKind::Int : PixelBenderRegKind::Float;
    if (mask & 8) out.channels.push_back(PixelBenderRegChannel::R);
    if (mask & 4) out.channels.push_back(PixelBenderRegChannel::G);
    if (mask & 2) out.channels.push_back(PixelBenderRegChannel::B);
    if (mask & 1) out.channels.push_back(PixelBenderRegChannel::A);
    return out;
}

std::expected<std::string, PixelBenderParsingError> read_string(ByteCodeReader& reader) {
    std::string out;
    for (;;) {
        auto byte = reader.read_u8();
        if (!byte) return std::unexpected(byte.error());
        const uint8_t b = *byte;
        if (b == 0) return out;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

void apply_metadata(PixelBenderShader& shader, std::vector<PixelBenderMetadata>& pending) {
    std::vector<PixelBenderMetadata> taken = std::move(pending);
    pending.clear();
    if (shader.params.empty()) {
        shader.metadata = std::move(taken);
        return;
    }
    if (auto* normal = std::get_if<PixelBenderNormalParam>(&shader.params.back())) {
        normal->metadata = std::move(taken);
        return;
    }
    if (!taken.empty()) {
        vindle::logger("vindle_render::pixel_bender")
            ->warn("Dropping {} metadata record(s) after the image input \"{}\"", taken.size(),
                   std::get<PixelBenderTextureParam>(shader.params.back()).name);
    }
}

}  // namespace vindle::pixel_bender
