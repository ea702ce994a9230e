#pragma once
// The video backend: the player registers every video stream with it and hands
// it each encoded frame; the backend owns a decoder per stream and turns each
// decoded picture into (or writes it over) the stream's renderer bitmap.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "render/backend.hpp"
#include "render/bitmap/bitmap.hpp"
#include "video/video.hpp"

namespace vindle::video {

class VideoBackend {
public:
    virtual ~VideoBackend() = default;

    // The frame count is accepted and used by no backend.
    virtual std::expected<VideoStreamHandle, Error> register_video_stream(uint32_t num_frames,
                                                                          std::pair<uint16_t, uint16_t> size,
                                                                          VideoCodec codec,
                                                                          VideoDeblocking deblocking) = 0;
    // Out-of-band decoder set-up (the AVC decoder configuration record for H.264).
    virtual std::expected<void, Error> configure_video_stream_decoder(
        VideoStreamHandle stream, std::span<const uint8_t> configuration) = 0;
    // Never changes what later decodes produce.
    virtual std::expected<FrameDependency, Error> preload_video_stream_frame(VideoStreamHandle stream,
                                                                             EncodedFrame frame) = 0;
    // Frames of a stream are decoded in order.
    virtual std::expected<render::BitmapInfo, Error> decode_video_stream_frame(
        VideoStreamHandle stream, EncodedFrame frame, render::RenderBackend& renderer) = 0;
};

// No decoding at all: streams of any codec register, preloads answer None and
// decodes DecodingNotSupported.
class NullVideoBackend final : public VideoBackend {
public:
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
    struct Empty {};
    SlotMap<Empty> streams_;
};

// The built-in decoders: H.263 (Sorenson), Screen Video, VP6 and VP6 with alpha.
class SoftwareVideoBackend final : public VideoBackend {
public:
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
    SlotMap<VideoStream> streams_;
};

// Writes one decoded picture into a stream's bitmap: over the existing bitmap
// unless it is absent or lost, else into a newly registered one (which then
// replaces it). Shared with the backends that own streams of their own.
std::expected<render::BitmapInfo, Error> write_stream_bitmap(std::optional<render::BitmapHandle>& bitmap,
                                                             const DecodedFrame& picture,
                                                             render::RenderBackend& renderer);

}  // namespace vindle::video
