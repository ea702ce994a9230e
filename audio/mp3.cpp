// MP3 through libmpg123, fed packet by packet; output forced to signed 16 bits.
#include <mpg123.h>

#include <cstring>
#include <mutex>
#include <type_traits>

#include "audio/codecs.hpp"

namespace vindle::audio {
namespace {

Error mp3_error(std::string detail) { return Error{Error::Kind::Mp3, std::move(detail), Codec::Mp3}; }

// Owns the handle, which also holds the stream state between calls: bytes of an MPEG frame cut off
// at the end of one packet wait there until the next packet completes it.
class Mp3Decoder final : public Decoder {
public:
    Mp3Decoder(mpg123_handle* h, uint32_t rate) : handle_(h), rate_(rate), stereo_(false) {}
    ~Mp3Decoder() override { mpg123_delete(handle_); }

    std::expected<void, Error> decode(std::span<const uint8_t> p, std::vector<Frame>& out) override {
        // An empty packet is not fed, but the loop below still drains whatever the handle has
        // buffered.
        if (!p.empty() && mpg123_feed(handle_, p.data(), p.size()) != MPG123_OK)
            return std::unexpected(mp3_error(mpg123_strerror(handle_)));
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int r = mpg123_decode_frame(handle_, &num, &audio, &bytes);
            // Reported before the first samples and again when the stream changes format; it
            // brings no audio, so the loop goes on to the next call.
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_, &rate, &channels, &encoding);
                // Hertz to half-hertz: 44100 becomes 88200. A rate outside the range leaves the
                // previous one in place.
                if (rate > 0 && rate <= 96000) rate_ = static_cast<uint32_t>(rate) * 2;
                stereo_ = channels == 2;
                continue;
            }
            // Running out of input is the normal end of a packet, not an error.
            if (r == MPG123_NEED_MORE || r == MPG123_DONE) return {};
            if (r != MPG123_OK) return std::unexpected(mp3_error(mpg123_plain_strerror(r)));
            // Tested before each append; at the cap, the frame just decoded is dropped and the
            // call still succeeds.
            if (out.size() >= max_output_) return {};
            const auto* s = reinterpret_cast<const int16_t*>(audio);
            if (stereo_) {
                // Interleaved pairs have the layout of frames.
                static_assert(sizeof(Frame) == 4 && std::is_standard_layout_v<Frame>);
                // Four bytes make one stereo frame: 4608 bytes give 1152 frames. In mono, 2304
                // bytes give as many.
                const size_t n = bytes / 4;
                const size_t at = out.size();
                out.resize(at + n);
                std::memcpy(out.data() + at, audio, n * sizeof(Frame));
            } else {
                const size_t n = bytes / 2;
                for (size_t i = 0; i < n; ++i) out.push_back({s[i], s[i]});
            }
        }
    }
    uint32_t rate_half_hz() const override { return rate_; }

private:
    mpg123_handle* handle_;
    uint32_t rate_;
    bool stereo_;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, Error> make_mp3_decoder(const Format& format) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (h == nullptr) return std::unexpected(mp3_error(mpg123_plain_strerror(err)));
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Any rate, mono or stereo, always signed 16 bits.
    mpg123_format_none(h);
    // With the format table cleared, each rate is added back with 16-bit output only; `decode`
    // relies on this when it reads the audio bytes as int16_t.
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h) != MPG123_OK) {
        // The message is read from the handle, so it has to be copied before the delete.
        Error e = mp3_error(mpg123_strerror(h));
        mpg123_delete(h);
        return std::unexpected(e);
    }
    // The decoder takes over the handle and deletes it. The container's rate stands until the
    // stream reports its own.
    return std::make_unique<Mp3Decoder>(h, rate_in_half_hz(format));
}

}  // namespace vindle::audio
