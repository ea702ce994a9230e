/*
 * Declares a decoder that keeps an H263State between frames, since inter pictures predict from
 * earlier ones, and reports failures as an H263Error wrapped in the shared Error type.
 */
#pragma once
// The VideoDecoder of SWF video codec 2 (Sorenson Spark).

#include <string>
#include <vector>

#include "video/h263/h263_state.hpp"
#include "video/video.hpp"

namespace vindle::video {

enum class H263ErrorKind : uint8_t {
    NoPictureInVideoStream,
    DecoderError,
    InvalidPictureType,
    MissingWidthHeight
};

// `kind` decides which of the other two fields carries meaning.
struct H263Error {
    H263ErrorKind kind;
    h263::Error decoder_error = h263::Error::InternalDecoderError;  // DecoderError: the source
    h263::PictureTypeCode picture_type;                             // InvalidPictureType
};
std::string to_string(const H263Error& e);
// "DecoderError(UnhandledIoError)", "InvalidPictureType(Reserved(3))", ...
std::string debug_text(const H263Error& e);

class H263Decoder final : public VideoDecoder {
public:
    explicit H263Decoder(VideoDeblocking deblocking);

    std::expected<FrameDependency, Error> preload_frame(EncodedFrame frame) override;
    std::expected<void, Error> decode_frame_dyn(EncodedFrame frame, FrameSink sink) override;

private:
    h263::H263State state_;
    VideoDeblocking deblocking_;
    // Filtered planes of the latest deblocked frame; cleared, not freed, between frames.
    std::vector<uint8_t> buffer_;
};

}  // namespace vindle::video
