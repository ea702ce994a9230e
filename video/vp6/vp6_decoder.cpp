/*
 * Turns encoded packets into tightly packed YUV pictures, with an alpha plane when the stream has
 * one. A packet goes through decode, which parses the header, takes a picture from the pool, fills
 * its planes and then updates the reference pictures; output crops the result into one byte buffer
 * that goes to the sink. The first packet also sizes the pool and the plane decoder. An empty
 * packet after that repeats the last decoded picture. The parser, the models and the references
 * carry over between packets, so packets must arrive in stream order.
 */
#include "video/vp6/vp6_decoder.hpp"

#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::video {

using vp6::DecoderError;

std::string to_string(const Vp6Error& e) {
    if (e.kind == Vp6Error::Kind::UnexpectedSkipFrame) return "Unexpected skip frame";
    return fmt::format("Decoder error: {}", vp6::debug_name(e.error));
}

std::string debug_text(const Vp6Error& e) {
    if (e.kind == Vp6Error::Kind::UnexpectedSkipFrame) return "UnexpectedSkipFrame";
    return fmt::format("DecoderError({})", vp6::debug_name(e.error));
}

// The width and height given here are only the bounds output crops to; the coded size comes from
// the frame header.
Vp6Decoder::Vp6Decoder(bool with_alpha, uint16_t width, uint16_t height)
    : with_alpha_(with_alpha), bounds_w_(width), bounds_h_(height), decoder_(with_alpha) {}

// The top bit of the first frame byte marks a picture that needs earlier ones. With alpha that
// byte follows a three-byte length, hence index 3. A packet too short to hold it also depends on
// the past, since it repeats the previous picture.
std::expected<FrameDependency, Error> Vp6Decoder::preload_frame(EncodedFrame frame) {
    const size_t at = with_alpha_ ? 3 : 0;
    if (frame.data.size() <= at || (frame.data[at] & 0x80)) return FrameDependency::Past;
    return FrameDependency::None;
}

std::expected<void, Error> Vp6Decoder::decode_frame_dyn(EncodedFrame frame, FrameSink sink) {
    const std::span<const uint8_t> data = frame.data;
    const bool empty = data.empty() || (with_alpha_ && data.size() <= 3);
    // Before set-up an empty packet goes on to decode, which answers ShortData; afterwards it
    // shows last_frame_ again.
    if (init_called_ && empty) {
        if (!last_frame_)
            return std::unexpected(Error::decoder(Vp6Error{Vp6Error::Kind::UnexpectedSkipFrame}));
    } else {
        auto r = decode(data);
        if (!r) return std::unexpected(Error::decoder(Vp6Error{Vp6Error::Kind::DecoderError, r.error()}));
    }
    output(*last_frame_);
    const PictureFormat format = with_alpha_ ? PictureFormat::Yuva420p : PictureFormat::Yuv420p;
    sink(DecodedFrame{bounds_w_, bounds_h_, format, output_});
    return {};
}

std::expected<void, DecoderError> Vp6Decoder::decode(std::span<const uint8_t> data) {
    // Set-up parses the header with a temporary coder just to learn the size; the same header is
    // parsed again below for the real decode. init_called_ is set last, so a failure here makes
    // the next packet try again.
    if (!init_called_) {
        auto rest = with_alpha_ ? (data.size() >= 3 ? data.subspan(3) : std::span<const uint8_t>()) : data;
        if (rest.size() < 4) return std::unexpected(DecoderError::ShortData);
        auto bc = vp6::BoolCoder::create(rest);
        if (!bc) return std::unexpected(bc.error());
        auto hdr = parser_.parse_header(rest, *bc);
        if (!hdr) return std::unexpected(hdr.error());
        // The last, golden and current pictures can be held at once; merging a golden picture with
        // alpha needs a copy as well.
        pool_.set_total(with_alpha_ ? 4 : 3);
        const vp6::VideoInfo info{size_t{hdr->mb_w} * 16, size_t{hdr->mb_h} * 16, with_alpha_};
        if (!pool_.prealloc_video(info)) return std::unexpected(DecoderError::AllocError);
        decoder_.set_dimensions(info.width, info.height);
        init_called_ = true;
    }
    std::span<const uint8_t> colour;
    std::span<const uint8_t> colour_coder;
    std::span<const uint8_t> alpha_stream;
    if (!with_alpha_) {
        if (data.size() < 4) return std::unexpected(DecoderError::InvalidData);
        colour = colour_coder = data;
    } else {
        if (data.size() < 7) return std::unexpected(DecoderError::InvalidData);
        // Big-endian 24-bit length of the colour part: bytes 00 01 2C give 300. At least one byte
        // must remain after it for alpha.
        const size_t n = size_t{data[0]} << 16 | size_t{data[1]} << 8 | data[2];
        if (n == 0 || n >= data.size() - 3) return std::unexpected(DecoderError::InvalidData);
        colour = data.subspan(3, n);
        // The coder's span runs on to the end of the packet, while colour stops after n bytes and
        // bounds the offset check below.
        colour_coder = data.subspan(3);
        alpha_stream = data.subspan(3 + n);
    }
    auto bc = vp6::BoolCoder::create(colour_coder);
    if (!bc) return std::unexpected(bc.error());
    bc->set_chooser(chooser_);
    auto hdr = parser_.parse_header(colour, *bc);
    if (!hdr) return std::unexpected(hdr.error());
    if (hdr->coeff_offset >= colour.size()) return std::unexpected(DecoderError::InvalidData);
    // Only intra pictures may change the size; inter pictures keep the current one.
    if (hdr->is_intra && (hdr->mb_w != decoder_.mb_w() || hdr->mb_h != decoder_.mb_h()))
        decoder_.set_dimensions(size_t{hdr->mb_w} * 16, size_t{hdr->mb_h} * 16);

    const vp6::VideoInfo needed{decoder_.width(), decoder_.height(), with_alpha_};
    if (pool_.empty()) return std::unexpected(DecoderError::AllocError);
    vp6::BufferRef pic = pool_.get_free();
    if (!pic) return std::unexpected(DecoderError::AllocError);
    // A pooled picture of another size means the dimensions changed. The references are dropped
    // with the old pool, so an inter picture then fails with MissingReference.
    if (!(pic->info == needed)) {
        pic.reset();
        decoder_.last.reset();
        decoder_.golden.reset();
        pool_.clear();
        if (!pool_.prealloc_video(needed)) return std::unexpected(DecoderError::AllocError);
        pic = pool_.get_free();
        if (!pic) return std::unexpected(DecoderError::AllocError);
    }
    // last_frame_ is left alone, so if this picture fails, an empty packet can still repeat the
    // previous one.
    if (hdr->is_intra) {
        decoder_.last.reset();
        decoder_.golden.reset();
    } else if (!decoder_.last) {
        return std::unexpected(DecoderError::MissingReference);
    }
    auto planes = decoder_.decode_planes(parser_, *pic, *bc, *hdr, colour, false);
    if (!planes) return std::unexpected(planes.error());

    bool alpha_golden = false;
    if (with_alpha_) {
        auto abc = vp6::BoolCoder::create(alpha_stream);
        if (!abc) return std::unexpected(abc.error());
        abc->set_chooser(alpha_chooser_);
        // The same parser_ serves both passes, so the colour planes must be decoded before the
        // alpha header is parsed.
        auto ahdr = parser_.parse_header(alpha_stream, *abc);
        if (!ahdr) return std::unexpected(ahdr.error());
        if (ahdr->mb_w != hdr->mb_w || ahdr->mb_h != hdr->mb_h)
            return std::unexpected(DecoderError::InvalidData);
        // decode_planes works on the models member, so the alpha set is swapped in for this pass.
        // Swapping back before the error check keeps the two sets in place on failure.
        std::swap(decoder_.models, decoder_.alpha_models);
        auto ap = decoder_.decode_planes(parser_, *pic, *abc, *ahdr, alpha_stream, true);
        std::swap(decoder_.models, decoder_.alpha_models);
        if (!ap) return std::unexpected(ap.error());
        alpha_golden = ahdr->is_golden;
    }

    // Golden picture.
    if (!with_alpha_) {
        if (hdr->is_golden) decoder_.golden = pic;
    } else if (hdr->is_golden && alpha_golden) {
        decoder_.golden = pic;
    } else if (hdr->is_golden || alpha_golden) {
        const vp6::VideoBuffer& colour_from = hdr->is_golden ? *pic : *decoder_.golden;
        const vp6::VideoBuffer& alpha_from = hdr->is_golden ? *decoder_.golden : *pic;
        if (!decoder_.golden) return std::unexpected(DecoderError::Bug);
        // Merge into a copy, because pic must stay intact to become last. The copy brings the
        // colour planes and the memcpy replaces its alpha plane.
        vp6::BufferRef copy = pool_.get_copy(colour_from);
        if (!copy) return std::unexpected(DecoderError::AllocError);
        const size_t bytes = alpha_from.strides[3] * 16 * decoder_.mb_h();
        std::memcpy(copy->data.data() + copy->offsets[3], alpha_from.data.data() + alpha_from.offsets[3],
                    bytes);
        decoder_.golden = copy;
    }
    decoder_.last = pic;
    last_frame_ = pic;
    return {};
}

void Vp6Decoder::output(const vp6::VideoBuffer& pic) {
    const size_t W = pic.info.width, H = pic.info.height;
    const size_t w = bounds_w_, h = bounds_h_;
    if (W < w || H < h)
        logger("vindle_video::vp6")
            ->warn(
                "A VP6 video frame is smaller than the bounds of the stream it belongs in. This is not "
                "supported.");
    output_.clear();
    auto crop = [&](int plane, size_t t, size_t u) {
        const size_t R = pic.strides[plane];
        const size_t rows = std::min(u, pic.heights[plane]);
        const uint8_t* base = pic.data.data() + pic.offsets[plane];
        // Clamped to the stride, so a row never runs into the next one.
        const size_t take = t < R ? t : R;
        for (size_t r = 0; r < rows; ++r) output_.insert(output_.end(), base + r * R, base + r * R + take);
    };
    crop(0, w, h);
    // Chroma sizes round up: a width of 5 gives 5 - 2 = 3.
    crop(1, w - w / 2, h - h / 2);
    crop(2, w - w / 2, h - h / 2);
    if (with_alpha_) crop(3, w, h);
    const size_t expected =
        picture_size(with_alpha_ ? PictureFormat::Yuva420p : PictureFormat::Yuv420p, bounds_w_, bounds_h_);
    // The sink is promised the exact size for the bounds, so a short buffer is padded with zeros
    // and a long one cut.
    if (output_.size() != expected) {
        logger("vindle_video::vp6")
            ->warn("Incorrect bitmap data size, expected {} bytes, got {}", expected, output_.size());
        output_.resize(expected, 0);
    }
}

}  // namespace vindle::video
