#pragma once
// The video backend of hosts that have the OpenH264 library: H.264 streams are
// decoded here through it, every other codec by an inner software backend.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "video/external/h264_decoder.hpp"
#include "video/external/openh264.hpp"
#include "video/software/backend.hpp"

namespace vindle::video {

class ExternalVideoBackend final : public VideoBackend {
public:
    // Without a library, H.264 streams are refused ("No H.264 decoder available"); `unavailable`, when
    // given, says why there is none and is added to that text in parentheses. A host whose library
    // failed to load thus says so once a movie carries H.264, and not for every movie it plays.
    explicit ExternalVideoBackend(std::optional<OpenH264Codec> openh264, std::string unavailable = {});

    std::expected<VideoStreamHandle, Error> register_video_stream(uint32_t num_frames,
                                                                  std::pair<uint16_t, uint16_t> size,
                                                                  VideoCodec codec,
                                                                  VideoDeblocking deblocking) override;
    std::expected<void, Error> configure_video_stream_decoder(
        VideoStreamHandle stream, std::span<const uint8_t> configuration) override;
    std::expected<FrameDependency, Error> preload_video_stream_frame(VideoStreamHandle stream,
                                                                     EncodedFrame frame) override;
    std::expected<render::BitmapInfo, Error> decode_video_stream_frame(
        VideoStreamHandle stream, EncodedFrame frame, render::RenderBackend& renderer) override;

private:
    struct VideoStream {
        std::unique_ptr<VideoDecoder> decoder;
        std::optional<render::BitmapHandle> bitmap;
    };
    // A stream decoded here, or the inner backend's handle of a stream it decodes.
    using ProxyOrStream = std::variant<VideoStream, VideoStreamHandle>;

    SlotMap<ProxyOrStream> streams_;
    SoftwareVideoBackend software_;
    std::optional<OpenH264Codec> openh264_;
    std::string unavailable_;
};

}  // namespace vindle::video
