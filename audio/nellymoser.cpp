// Nellymoser through libavcodec's decoder, fed whole 64-byte blocks (256
// samples each, mono); its float output becomes 16-bit samples as ffmpeg
// itself converts them (scaled by 32768, rounded to nearest, clipped).
//
// The two libraries are opened on the first Nellymoser sound, not linked: they
// bring some eighty others with them (every codec library ffmpeg was built
// with), whose loading and start-up cost every process that links them tens of
// milliseconds, and several times that under the sanitizers, although most
// movies never carry a Nellymoser sound.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "audio/codecs.hpp"
#include "base/log.hpp"

namespace vindle::audio {
namespace {

constexpr size_t BLOCK_BYTES = 64;
constexpr size_t BLOCK_FRAMES = 256;
// Blocks handed to the library at once, so that the output cap holds while a
// long DefineSound body decodes.
constexpr size_t BLOCKS_PER_CALL = 64;

// The library functions the decoder calls, found once; null when either
// library (of the major versions this was built against) cannot be opened.
struct Library {
    decltype(&::avcodec_find_decoder) find_decoder;
    decltype(&::avcodec_alloc_context3) alloc_context;
    decltype(&::avcodec_open2) open;
    decltype(&::avcodec_free_context) free_context;
    decltype(&::avcodec_send_packet) send_packet;
    decltype(&::avcodec_receive_frame) receive_frame;
    decltype(&::av_packet_alloc) packet_alloc;
    decltype(&::av_new_packet) new_packet;
    decltype(&::av_packet_unref) packet_unref;
    decltype(&::av_packet_free) packet_free;
    decltype(&::av_frame_alloc) frame_alloc;
    decltype(&::av_frame_unref) frame_unref;
    decltype(&::av_frame_free) frame_free;
    decltype(&::av_channel_layout_uninit) channel_layout_uninit;
    decltype(&::av_channel_layout_default) channel_layout_default;
    decltype(&::av_strerror) strerror;
};

const Library* library() {
    static const Library* loaded = []() -> const Library* {
        // Told once, with the loader's reason: without it every Nellymoser sound is
        // silent as an unhandled compression.
        auto open = [](const char* name) {
            void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* why = ::dlerror();
                logger("vindle_audio::nellymoser")
                    ->warn("Nellymoser sounds cannot be decoded: {}", why != nullptr ? why : name);
            }
            return handle;
        };
        void* codec = open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        if (codec == nullptr) return nullptr;
        void* util = open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        if (util == nullptr) return nullptr;
        static Library lib;
        decltype(&::av_log_set_level) log_set_level = nullptr;
        bool found = true;
        auto bind = [&found](void* from, auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(from, name));
            found = found && fn != nullptr;
        };
        bind(codec, lib.find_decoder, "avcodec_find_decoder");
        bind(codec, lib.alloc_context, "avcodec_alloc_context3");
        bind(codec, lib.open, "avcodec_open2");
        bind(codec, lib.free_context, "avcodec_free_context");
        bind(codec, lib.send_packet, "avcodec_send_packet");
        bind(codec, lib.receive_frame, "avcodec_receive_frame");
        bind(codec, lib.packet_alloc, "av_packet_alloc");
        bind(codec, lib.new_packet, "av_new_packet");
        bind(codec, lib.packet_unref, "av_packet_unref");
        bind(codec, lib.packet_free, "av_packet_free");
        bind(util, lib.frame_alloc, "av_frame_alloc");
        bind(util, lib.frame_unref, "av_frame_unref");
        bind(util, lib.frame_free, "av_frame_free");
        bind(util, lib.channel_layout_uninit, "av_channel_layout_uninit");
        bind(util, lib.channel_layout_default, "av_channel_layout_default");
        bind(util, lib.strerror, "av_strerror");
        bind(util, log_set_level, "av_log_set_level");
        if (!found) {
            logger("vindle_audio::nellymoser")
                ->warn("Nellymoser sounds cannot be decoded: libavcodec lacks a function it should have");
            return nullptr;
        }
        // The library's messages (a warning per odd packet) would go to standard error.
        log_set_level(AV_LOG_QUIET);
        return &lib;
    }();
    return loaded;
}

// The sound errors have no Nellymoser kind: a library failure (which whole
// blocks never cause short of memory) leaves the codec unhandled, with the
// library's words kept in the detail.
Error nellymoser_error(const Library& av, int code, Codec codec) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(code, text, sizeof text);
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
    NellymoserDecoder(const Library& av, AVCodecContext* context, AVPacket* packet, AVFrame* frame,
                      Codec codec, uint32_t rate)
        : av_(av), context_(context), packet_(packet), frame_(frame), codec_(codec), rate_(rate) {}
    ~NellymoserDecoder() override {
        av_.frame_free(&frame_);
        av_.packet_free(&packet_);
        av_.free_context(&context_);
    }

    std::expected<void, Error> decode(std::span<const uint8_t> p, std::vector<Frame>& out) override {
        // A trailing partial block carries no whole block of samples: dropped.
        size_t blocks = p.size() / BLOCK_BYTES;
        const uint8_t* at = p.data();
        while (blocks > 0 && out.size() < max_output_) {
            const size_t n = std::min(blocks, BLOCKS_PER_CALL);
            if (int r = av_.new_packet(packet_, static_cast<int>(n * BLOCK_BYTES)); r < 0)
                return std::unexpected(nellymoser_error(av_, r, codec_));
            std::copy_n(at, n * BLOCK_BYTES, packet_->data);
            const int sent = av_.send_packet(context_, packet_);
            av_.packet_unref(packet_);
            if (sent < 0) return std::unexpected(nellymoser_error(av_, sent, codec_));
            for (;;) {
                const int r = av_.receive_frame(context_, frame_);
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
                if (r < 0) return std::unexpected(nellymoser_error(av_, r, codec_));
                if (frame_->format == AV_SAMPLE_FMT_FLT && frame_->data[0] != nullptr) {
                    const auto* s = reinterpret_cast<const float*>(frame_->data[0]);
                    const size_t count = std::min(static_cast<size_t>(std::max(frame_->nb_samples, 0)),
                                                  max_output_ > out.size() ? max_output_ - out.size() : 0);
                    for (size_t i = 0; i < count; ++i) {
                        const int16_t v = to_s16(s[i]);
                        out.push_back({v, v});
                    }
                }
                av_.frame_unref(frame_);
            }
            at += n * BLOCK_BYTES;
            blocks -= n;
        }
        return {};
    }
    uint32_t rate_half_hz() const override { return rate_; }

private:
    const Library& av_;
    AVCodecContext* context_;
    AVPacket* packet_;
    AVFrame* frame_;
    Codec codec_;
    uint32_t rate_;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, Error> make_nellymoser_decoder(const Format& format) {
    const Error unhandled{Error::Kind::UnhandledCompression, {}, format.codec};
    const Library* lib = library();
    if (lib == nullptr) return std::unexpected(unhandled);
    const Library& av = *lib;
    const AVCodec* codec = av.find_decoder(AV_CODEC_ID_NELLYMOSER);
    if (codec == nullptr) return std::unexpected(unhandled);
    AVCodecContext* context = av.alloc_context(codec);
    AVPacket* packet = av.packet_alloc();
    AVFrame* frame = av.frame_alloc();
    auto fail = [&](Error e) -> std::expected<std::unique_ptr<Decoder>, Error> {
        av.frame_free(&frame);
        av.packet_free(&packet);
        av.free_context(&context);
        return std::unexpected(std::move(e));
    };
    if (context == nullptr || packet == nullptr || frame == nullptr) return fail(unhandled);
    // Nellymoser is mono whatever the container says.
    const uint32_t rate = rate_in_half_hz(format);
    context->sample_rate = static_cast<int>(std::max<uint32_t>(rate / 2, 1));
    av.channel_layout_uninit(&context->ch_layout);
    av.channel_layout_default(&context->ch_layout, 1);
    if (int r = av.open(context, codec, nullptr); r < 0) return fail(nellymoser_error(av, r, format.codec));
    return std::make_unique<NellymoserDecoder>(av, context, packet, frame, format.codec, rate);
}

}  // namespace vindle::audio
