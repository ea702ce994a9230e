/*
 * Turns codec ids and errors into display text, computes how many bytes a picture needs, and
 * supplies the decoder interface's default set-up step. Error text is chosen by the error's kind,
 * and the frame number, codec or kept source error is read just for the kinds whose text uses it.
 */
#include "video/video.hpp"

#include <fmt/format.h>

namespace vindle::video {

std::string debug_name(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::None: return "None";
        case VideoCodec::H263: return "H263";
        case VideoCodec::ScreenVideo: return "ScreenVideo";
        case VideoCodec::Vp6: return "Vp6";
        case VideoCodec::Vp6WithAlpha: return "Vp6WithAlpha";
        case VideoCodec::ScreenVideoV2: return "ScreenVideoV2";
        case VideoCodec::H264: return "H264";
    }
    // Reached by values that are no enumerator, which a uint8_t enum can still hold: 1 gives
    // "Unknown(1)".
    return fmt::format("Unknown({})", static_cast<unsigned>(codec));
}

uint64_t picture_size(PictureFormat format, uint32_t width, uint32_t height) {
    // Widened first, so neither the products nor the + 1 below wrap at 32 bits.
    const uint64_t w = width, h = height;
    // Odd sizes round up. For 5 x 3, chroma is 3 * 2 = 6, so Yuv420p needs 15 + 12 = 27 bytes and
    // Yuva420p 42.
    const uint64_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    switch (format) {
        case PictureFormat::Rgb: return w * h * 3;
        case PictureFormat::Rgba: return w * h * 4;
        case PictureFormat::Yuv420p: return w * h + 2 * chroma;
        case PictureFormat::Yuva420p: return 2 * w * h + 2 * chroma;
    }
    return 0;
}

std::string to_string(const Error& error) {
    switch (error.kind()) {
        case ErrorKind::OmittedFrameSeek:
            return fmt::format("Attempted to seek to omitted frame {} without prior decoded frame",
                               error.frame());
        case ErrorKind::UnsupportedCodec:
            return fmt::format("Unsupported video codec type: {}", debug_name(error.codec()));
        case ErrorKind::StreamNotRegistered: return "Video stream is not registered";
        // The renderer's own text is left out here; it stays reachable through source().
        case ErrorKind::BitmapFailed: return "Couldn't create bitmap for video frame";
        case ErrorKind::DecodingNotSupported: return "Video decoding isn't supported";
        case ErrorKind::NoOutputFrame: return "Video decoder didn't produce an output frame";
        case ErrorKind::MultipleOutputFrames: return "Video decoder produced multiple output frames";
        case ErrorKind::Decoder: return error.source() ? error.source()->text() : std::string();
    }
    return {};
}

std::expected<void, Error> VideoDecoder::configure_decoder(std::span<const uint8_t>) { return {}; }

}  // namespace vindle::video
