/*
 * Decodes one encoded frame at a time through an H263State and hands the resulting planes to a
 * sink, smoothed at block edges when asked. preload_frame reads just the header and tells whether
 * the frame depends on earlier ones; it leaves the state as it was, while decode_frame_dyn
 * advances it, so frames must be decoded in stream order. Failures of the parser and of this layer
 * are both folded into H263Error and then into the general Error.
 */
#include "video/h263/h263_decoder.hpp"

#include <fmt/format.h>

#include "video/h263/deblock.hpp"
#include "video/h263/parser.hpp"

namespace vindle::video {

std::string to_string(const H263Error& e) {
    switch (e.kind) {
        case H263ErrorKind::NoPictureInVideoStream: return "Picture wasn't found in the video stream";
        case H263ErrorKind::DecoderError: return "Decoder error";
        case H263ErrorKind::InvalidPictureType:
            return fmt::format("Invalid picture type code: {}", h263::debug_name(e.picture_type));
        case H263ErrorKind::MissingWidthHeight: return "Picture is missing width and height details";
    }
    return {};
}

// Unlike to_string, this text names the parser's own error for DecoderError.
std::string debug_text(const H263Error& e) {
    switch (e.kind) {
        case H263ErrorKind::NoPictureInVideoStream: return "NoPictureInVideoStream";
        case H263ErrorKind::DecoderError:
            return fmt::format("DecoderError({})", h263::debug_name(e.decoder_error));
        case H263ErrorKind::InvalidPictureType:
            return fmt::format("InvalidPictureType({})", h263::debug_name(e.picture_type));
        case H263ErrorKind::MissingWidthHeight: return "MissingWidthHeight";
    }
    return {};
}

namespace {
Error wrap(H263Error e) { return Error::decoder(e); }
// A parser error keeps its value in `decoder_error`, so debug_text can still name it.
Error wrap(h263::Error e) { return Error::decoder(H263Error{H263ErrorKind::DecoderError, e, {}}); }
}  // namespace

H263Decoder::H263Decoder(VideoDeblocking deblocking)
    : state_(h263::DecoderOption::SORENSON_SPARK_BITSTREAM), deblocking_(deblocking) {}

std::expected<FrameDependency, Error> H263Decoder::preload_frame(EncodedFrame frame) {
    h263::H263Reader reader(frame.data);
    // No previous picture is passed, so the header is judged by itself and preloading frames ahead
    // of decoding does not disturb `state_`.
    auto picture = h263::decode_picture(reader, state_.decoder_options(), nullptr);
    if (!picture) return std::unexpected(wrap(picture.error()));
    if (!picture->has_value())
        return std::unexpected(wrap(H263Error{H263ErrorKind::NoPictureInVideoStream, {}, {}}));
    const auto type = (*picture)->picture_type;
    switch (type.kind) {
        case h263::PictureTypeKind::IFrame: return FrameDependency::None;
        case h263::PictureTypeKind::PFrame:
        case h263::PictureTypeKind::DisposablePFrame: return FrameDependency::Past;
        default: return std::unexpected(wrap(H263Error{H263ErrorKind::InvalidPictureType, {}, type}));
    }
}

std::expected<void, Error> H263Decoder::decode_frame_dyn(EncodedFrame frame, FrameSink sink) {
    h263::H263Reader reader(frame.data);
    auto done = state_.decode_next_picture(reader);
    if (!done) return std::unexpected(wrap(done.error()));
    const h263::DecodedPicture* pic = state_.get_last_picture();
    if (!pic) return std::unexpected(wrap(h263::Error::InternalDecoderError));
    const auto size = pic->format.size();
    if (!size) return std::unexpected(wrap(H263Error{H263ErrorKind::MissingWidthHeight, {}, {}}));
    const uint32_t width = size->first, height = size->second;

    // Value 0 follows the picture's own USE_DEBLOCKER flag, 2 filters every picture and other
    // values filter none.
    const uint8_t mode = static_cast<uint8_t>(deblocking_);
    const bool filter =
        mode == 2 || (mode == 0 && (pic->picture.options & h263::PictureOption::USE_DEBLOCKER));
    if (!filter) {
        // The picture's planes lie back to back in the Yuv420p layout already.
        sink(DecodedFrame{width, height, PictureFormat::Yuv420p, pic->samples});
        return {};
    }
    // The filter writes to `buffer_` and leaves the decoded picture alone, because later pictures
    // predict from its unfiltered samples. Clearing keeps the capacity, and the planes are
    // appended in Y, Cb, Cr order to form the Yuv420p layout.
    buffer_.clear();
    buffer_.reserve(pic->samples.size());
    const uint8_t strength = h263_deblock::strength_for_quantizer(pic->picture.quantizer);
    h263_deblock::deblock_into(pic->luma(), width, strength, buffer_);
    h263_deblock::deblock_into(pic->chroma_b(), pic->chroma_samples_per_row, strength, buffer_);
    h263_deblock::deblock_into(pic->chroma_r(), pic->chroma_samples_per_row, strength, buffer_);
    // The planes have the picture's exact size, so the byte count always agrees
    // with the Yuv420p size.
    sink(DecodedFrame{width, height, PictureFormat::Yuv420p, buffer_});
    return {};
}

}  // namespace vindle::video
