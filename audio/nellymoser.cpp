// Nellymoser through libavcodec's decoder, fed whole 64-byte blocks (256
// samples each, mono); its float output becomes 16-bit samples as ffmpeg
// itself converts them (scaled by 32768, rounded to nearest, clipped).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/codecs.hpp"

namespace vindle::audio {
namespace {

constexpr size_t BLOCK_BYTES = 64;
constexpr size_t BLOCK_FRAMES = 256;
// Blocks handed to the library at once, so that the output cap holds while a
// long DefineSound body decodes.
constexpr size_t BLOCKS_PER_CALL = 64;

// The sound errors have no Nellymoser kind: a library failure (which whole
// blocks never cause short of memory) leaves the codec unhandled, with the
// library's words kept in the detail.
Error nellymoser_error(int code, Codec codec) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return Error{Error::Kind::UnhandledCompression, text, codec};
}

int16_t to_s16(float v) {
    if (std::isnan(v)) return 0;
    const float scaled = v * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrintf(scaled));
}

class NellymoserDecoder final : public Decoder {
public:
    NellymoserDecoder(AVCodecContext* context, AVPacket* packet, AVFrame* frame, Codec codec, uint32_t rate)
        : context_(context), packet_(packet), frame_(frame), codec_(codec), rate_(rate) {}
    ~NellymoserDecoder() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }

    std::expected<void, Error> decode(std::span<const uint8_t> p, std::vector<Frame>& out) override {
        // A trailing partial block carries no whole block of samples: dropped.
        size_t blocks = p.size() / BLOCK_BYTES;
        const uint8_t* at = p.data();
        while (blocks > 0 && out.size() < max_output_) {
            const size_t n = std::min(blocks, BLOCKS_PER_CALL);
            if (int r = av_new_packet(packet_, static_cast<int>(n * BLOCK_BYTES)); r < 0)
                return std::unexpected(nellymoser_error(r, codec_));
            std::copy_n(at, n * BLOCK_BYTES, packet_->data);
            const int sent = avcodec_send_packet(context_, packet_);
            av_packet_unref(packet_);
            if (sent < 0) return std::unexpected(nellymoser_error(sent, codec_));
            for (;;) {
                const int r = avcodec_receive_frame(context_, frame_);
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
                if (r < 0) return std::unexpected(nellymoser_error(r, codec_));
                if (frame_->format == AV_SAMPLE_FMT_FLT && frame_->data[0] != nullptr) {
                    const auto* s = reinterpret_cast<const float*>(frame_->data[0]);
                    const size_t count = std::min(static_cast<size_t>(std::max(frame_->nb_samples, 0)),
                                                  max_output_ > out.size() ? max_output_ - out.size() : 0);
                    for (size_t i = 0; i < count; ++i) {
                        const int16_t v = to_s16(s[i]);
                        out.push_back({v, v});
                    }
                }
                av_frame_unref(frame_);
            }
            at += n * BLOCK_BYTES;
            blocks -= n;
        }
        return {};
    }
    uint32_t rate_half_hz() const override { return rate_; }

private:
    AVCodecContext* context_;
    AVPacket* packet_;
    AVFrame* frame_;
    Codec codec_;
    uint32_t rate_;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, Error> make_nellymoser_decoder(const Format& format) {
    static std::once_flag once;
    // The library's messages (a warning per odd packet) would go to standard error.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
    const Error unhandled{Error::Kind::UnhandledCompression, {}, format.codec};
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
    if (codec == nullptr) return std::unexpected(unhandled);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto fail = [&](Error e) -> std::expected<std::unique_ptr<Decoder>, Error> {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        return std::unexpected(std::move(e));
    };
    if (context == nullptr || packet == nullptr || frame == nullptr) return fail(unhandled);
    // Nellymoser is mono whatever the container says.
    const uint32_t rate = rate_in_half_hz(format);
    context->sample_rate = static_cast<int>(std::max<uint32_t>(rate / 2, 1));
    av_channel_layout_uninit(&context->ch_layout);
    av_channel_layout_default(&context->ch_layout, 1);
    if (int r = avcodec_open2(context, codec, nullptr); r < 0) return fail(nellymoser_error(r, format.codec));
    return std::make_unique<NellymoserDecoder>(context, packet, frame, format.codec, rate);
}

}  // namespace vindle::audio
