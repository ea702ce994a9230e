// AAC through libfaad: the AudioSpecificConfig opens the decoder, then every
// packet is one raw access unit. Output is 16-bit, down-mixed to stereo.
#include <neaacdec.h>

#include <limits>

#include "audio/codecs.hpp"

namespace vindle::audio {
namespace {

Error aac_error(std::string detail) { return Error{Error::Kind::Aac, std::move(detail), Codec::Aac}; }

class AacDecoder final : public Decoder {
public:
    explicit AacDecoder(uint32_t rate) : rate_(rate) {
        handle_ = NeAACDecOpen();
        // The configuration belongs to the handle, so it is changed in place and then applied,
        // before NeAACDecInit2 runs in configure.
        NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(handle_);
        cfg->outputFormat = FAAD_FMT_16BIT;
        cfg->downMatrix = 1;
        // Stops libfaad from doubling the output rate of low-rate streams that do not signal SBR.
        cfg->dontUpSampleImplicitSBR = 1;
        NeAACDecSetConfiguration(handle_, cfg);
    }
    ~AacDecoder() override { NeAACDecClose(handle_); }

    std::expected<void, Error> configure(std::span<const uint8_t> config) override {
        // The upper bound matters where unsigned long is narrower than size_t, since the cast
        // below would cut the length.
        if (config.size() < 2 || config.size() > std::numeric_limits<unsigned long>::max())
            return std::unexpected(aac_error("invalid AudioSpecificConfig"));
        unsigned long rate = 0;
        unsigned char channels = 0;
        if (NeAACDecInit2(handle_, const_cast<unsigned char*>(config.data()),
                          static_cast<unsigned long>(config.size()), &rate, &channels) < 0)
            return std::unexpected(aac_error("invalid AudioSpecificConfig"));
        // Stored in half hertz, so 44100 becomes 88200. A rate outside the range leaves the one
        // from the format in place.
        if (rate > 0 && rate <= 192000) rate_ = static_cast<uint32_t>(rate) * 2;
        configured_ = true;
        return {};
    }

    std::expected<void, Error> decode(std::span<const uint8_t> p, std::vector<Frame>& out) override {
        if (!configured_) return std::unexpected(aac_error("no AudioSpecificConfig"));
        if (p.empty()) return {};
        NeAACDecFrameInfo info{};
        void* samples = NeAACDecDecode(handle_, &info, const_cast<unsigned char*>(p.data()),
                                       static_cast<unsigned long>(p.size()));
        if (info.error != 0) return std::unexpected(aac_error(NeAACDecGetErrorMessage(info.error)));
        // A packet may yield no sound without being an error. The channel test also guards the
        // division below.
        if (samples == nullptr || info.channels == 0) return {};
        // The rate of the decoded frame wins over the configured one, since SBR can change it.
        if (info.samplerate > 0 && info.samplerate <= 192000)
            rate_ = static_cast<uint32_t>(info.samplerate) * 2;
        const auto* s = static_cast<const int16_t*>(samples);
        const size_t ch = info.channels;
        // libfaad counts samples over all channels, so 2048 stereo samples are 1024 frames. Mono
        // is copied to both sides.
        const size_t n = info.samples / ch;
        for (size_t i = 0; i < n; ++i) out.push_back({s[i * ch], ch >= 2 ? s[i * ch + 1] : s[i * ch]});
        return {};
    }
    uint32_t rate_half_hz() const override { return rate_; }

private:
    NeAACDecHandle handle_;
    uint32_t rate_;
    bool configured_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, Error> make_aac_decoder(const Format& format,
                                                                std::span<const uint8_t> aac_config) {
    auto d = std::make_unique<AacDecoder>(rate_in_half_hz(format));
    // Without a configuration the decoder is still returned, but decode fails until configure has
    // succeeded.
    if (!aac_config.empty()) {
        auto r = d->configure(aac_config);
        if (!r) return std::unexpected(r.error());
    }
    return d;
}

}  // namespace vindle::audio
