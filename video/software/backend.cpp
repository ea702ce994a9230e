/*
 * Keeps registered video streams in slot maps and turns encoded frames into renderer bitmaps.
 * Registration comes first: its handle is the key by which the software backend finds a stream's
 * decoder and bitmap on preload and decode. A decoded picture passes through a callback into
 * write_stream_bitmap, which refreshes the stream's bitmap from frame to frame. The null backend
 * hands out handles too, but its other methods do not look them up.
 */
#include "video/software/backend.hpp"

#include "video/h263/h263_decoder.hpp"
#include "video/software/screen_video.hpp"
#include "video/vp6/vp6_decoder.hpp"

namespace vindle::video {

// ---- NullVideoBackend ----

std::expected<VideoStreamHandle, Error> NullVideoBackend::register_video_stream(uint32_t,
                                                                                std::pair<uint16_t, uint16_t>,
                                                                                VideoCodec, VideoDeblocking) {
    // An empty entry is enough to obtain a distinct handle from the slot map; codec and size are
    // not kept.
    auto h = streams_.insert(Empty{});
    if (!h) return std::unexpected(Error::decoding_not_supported());
    return *h;
}

std::expected<void, Error> NullVideoBackend::configure_video_stream_decoder(VideoStreamHandle,
                                                                            std::span<const uint8_t>) {
    return {};
}

std::expected<FrameDependency, Error> NullVideoBackend::preload_video_stream_frame(VideoStreamHandle,
                                                                                   EncodedFrame) {
    return FrameDependency::None;
}

std::expected<render::BitmapInfo, Error> NullVideoBackend::decode_video_stream_frame(VideoStreamHandle,
                                                                                     EncodedFrame,
                                                                                     render::RenderBackend&) {
    return std::unexpected(Error::decoding_not_supported());
}

// ---- SoftwareVideoBackend ----

std::expected<VideoStreamHandle, Error> SoftwareVideoBackend::register_video_stream(
    uint32_t, std::pair<uint16_t, uint16_t> size, VideoCodec codec, VideoDeblocking deblocking) {
    // Stays null only until the switch: each case fills it and the default returns, so no stored
    // stream has a null decoder. Preload and decode rely on this and dereference it unchecked.
    std::unique_ptr<VideoDecoder> decoder;
    switch (codec) {
        case VideoCodec::H263: decoder = std::make_unique<H263Decoder>(deblocking); break;
        case VideoCodec::ScreenVideo: decoder = std::make_unique<ScreenVideoDecoder>(); break;
        case VideoCodec::Vp6: decoder = std::make_unique<Vp6Decoder>(false, size.first, size.second); break;
        case VideoCodec::Vp6WithAlpha:
            decoder = std::make_unique<Vp6Decoder>(true, size.first, size.second);
            break;
        default: return std::unexpected(Error::unsupported_codec(codec));
    }
    // The bitmap starts out absent, so the first decoded picture registers one.
    auto h = streams_.insert(VideoStream{std::move(decoder), std::nullopt});
    if (!h) return std::unexpected(Error::unsupported_codec(codec));
    return *h;
}

// Succeeds without looking at the handle or the data, so an unregistered stream gets no error
// here, unlike in preload and decode.
std::expected<void, Error> SoftwareVideoBackend::configure_video_stream_decoder(VideoStreamHandle,
                                                                                std::span<const uint8_t>) {
    return {};
}

std::expected<FrameDependency, Error> SoftwareVideoBackend::preload_video_stream_frame(
    VideoStreamHandle stream, EncodedFrame frame) {
    VideoStream* s = streams_.get(stream);
    if (!s) return std::unexpected(Error::stream_not_registered());
    return s->decoder->preload_frame(frame);
}

std::expected<render::BitmapInfo, Error> SoftwareVideoBackend::decode_video_stream_frame(
    VideoStreamHandle stream, EncodedFrame frame, render::RenderBackend& renderer) {
    VideoStream* s = streams_.get(stream);
    if (!s) return std::unexpected(Error::stream_not_registered());
    // The lambda captures locals by reference, so it is valid only while this call runs. Writing
    // through s->bitmap lets the next frame reuse the same bitmap.
    return decode_frame(*s->decoder, frame, [&](const DecodedFrame& picture) {
        return write_stream_bitmap(s->bitmap, picture, renderer);
    });
}

std::expected<render::BitmapInfo, Error> write_stream_bitmap(std::optional<render::BitmapHandle>& bitmap,
                                                             const DecodedFrame& picture,
                                                             render::RenderBackend& renderer) {
    // The format is converted by number, so the values of picture.format must match those of
    // render::BitmapFormat.
    auto view = render::Bitmap::view(picture.width, picture.height,
                                     static_cast<render::BitmapFormat>(picture.format), picture.data);
    if (bitmap && !bitmap->impl().is_lost()) {
        // The region spans the whole picture, for example 0, 0, 320, 240 for a 320 x 240 frame.
        // The handle does not change.
        auto r = renderer.update_texture(*bitmap, std::move(view),
                                         render::PixelRegion{0, 0, picture.width, picture.height});
        if (!r) return std::unexpected(Error::bitmap_failed(std::move(r).error()));
    } else {
        auto h = renderer.register_bitmap(std::move(view));
        if (!h) return std::unexpected(Error::bitmap_failed(std::move(h).error()));
        // Assigned only after registration succeeded, so a failure leaves the stream's previous
        // handle in place.
        bitmap = std::move(*h);
    }
    return render::BitmapInfo{*bitmap, picture.width, picture.height};
}

}  // namespace vindle::video
