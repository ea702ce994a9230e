/*
 * Routes video streams by codec: H.264 goes to a decoder this class makes from an OpenH264 codec,
 * and other codecs go to the software backend it holds. Registration stores either the stream
 * itself or the software backend's handle in one table, and returns that table's handle.
 * Configuring, preloading and decoding look the handle up there first, fail if it is not
 * registered, then branch on which kind of entry they find.
 */
#include "video/external/backend.hpp"

#include "base/expected.hpp"

namespace vindle::video {

ExternalVideoBackend::ExternalVideoBackend(std::optional<OpenH264Codec> openh264, std::string unavailable)
    : openh264_(std::move(openh264)), unavailable_(std::move(unavailable)) {}

std::expected<VideoStreamHandle, Error> ExternalVideoBackend::register_video_stream(
    uint32_t, std::pair<uint16_t, uint16_t> size, VideoCodec codec, VideoDeblocking deblocking) {
    std::optional<VideoStreamHandle> handle;
    if (codec == VideoCodec::H264) {
        // Without a codec only H.264 registration fails; other codecs still work. A reason of "not
        // found" would give "No H.264 decoder available (not found)".
        if (!openh264_) {
            if (unavailable_.empty()) return std::unexpected(h264_error("No H.264 decoder available"));
            return std::unexpected(h264_error("No H.264 decoder available (" + unavailable_ + ")"));
        }
        auto decoder = VINDLE_TRY(H264Decoder::make(*openh264_));
        // The bitmap starts out empty and is handed to write_stream_bitmap when a frame is
        // decoded. Size and deblocking play no part on this path.
        handle = streams_.insert(VideoStream{std::move(decoder), std::nullopt});
    } else {
        // This handle is valid only inside software_. Callers get the one from streams_ instead,
        // so the two must not be mixed up.
        const VideoStreamHandle inner =
            VINDLE_TRY(software_.register_video_stream(0, size, codec, deblocking));
        handle = streams_.insert(inner);
    }
    if (!handle) return std::unexpected(Error::unsupported_codec(codec));
    return *handle;
}

std::expected<void, Error> ExternalVideoBackend::configure_video_stream_decoder(
    VideoStreamHandle stream, std::span<const uint8_t> configuration) {
    ProxyOrStream* s = streams_.get(stream);
    if (!s) return std::unexpected(Error::stream_not_registered());
    // The software decoders take no configuration: proxied streams are not asked.
    if (auto* own = std::get_if<VideoStream>(s)) return own->decoder->configure_decoder(configuration);
    return {};
}

std::expected<FrameDependency, Error> ExternalVideoBackend::preload_video_stream_frame(
    VideoStreamHandle stream, EncodedFrame frame) {
    ProxyOrStream* s = streams_.get(stream);
    if (!s) return std::unexpected(Error::stream_not_registered());
    if (auto* own = std::get_if<VideoStream>(s)) return own->decoder->preload_frame(frame);
    // Pass on the stored inner handle, not `stream`, which software_ did not issue.
    return software_.preload_video_stream_frame(std::get<VideoStreamHandle>(*s), frame);
}

std::expected<render::BitmapInfo, Error> ExternalVideoBackend::decode_video_stream_frame(
    VideoStreamHandle stream, EncodedFrame frame, render::RenderBackend& renderer) {
    ProxyOrStream* s = streams_.get(stream);
    if (!s) return std::unexpected(Error::stream_not_registered());
    if (auto* own = std::get_if<VideoStream>(s)) {
        // As for software streams, a bitmap the renderer has lost is made anew
        // rather than written over.
        return decode_frame(*own->decoder, frame, [&](const DecodedFrame& picture) {
            return write_stream_bitmap(own->bitmap, picture, renderer);
        });
    }
    return software_.decode_video_stream_frame(std::get<VideoStreamHandle>(*s), frame, renderer);
}

}  // namespace vindle::video
