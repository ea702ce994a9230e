/*
 * Turns H.264 streams in AVC form into packed I420 pictures through the library's decoder object.
 * `configure_decoder` has to come first: it stores the NAL prefix length in `length_size_` and
 * feeds the two parameter sets to the library, and the frame methods refuse their input while that
 * length is 0. `decode_frame_dyn` rewrites a frame with `to_annex_b`, decodes it and hands the
 * picture to the sink. `buffer_` serves twice in that call, first as the library's input and then
 * as the finished picture.
 */
#include "video/external/h264_decoder.hpp"

#include <wels/codec_api.h>

#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"

namespace vindle::video {

namespace {

constexpr uint8_t START_CODE_4[] = {0, 0, 0, 1};
constexpr uint8_t START_CODE_3[] = {0, 0, 1};
constexpr int OUTPUT_READY = 1;

// `OpenH264Codec::load` keeps a failed lookup as text for its symbol, so a missing decoder
// function shows up here, at first use, with the loader's own message.
std::expected<void*, Error> entry_point(const OpenH264Codec& library, OpenH264Symbol which) {
    auto address = library.library().symbol(which);
    if (!address)
        return std::unexpected(
            h264_error(fmt::format("OpenH264 has no {}: {}", symbol_name(which), address.error())));
    return *address;
}

}  // namespace

Error h264_error(std::string text) { return Error::decoder(H264Error{std::move(text)}); }

// A record with a 10-byte SPS and a 4-byte PPS is 25 bytes long: the SPS takes bytes 8 to 17, byte
// 18 is the PPS count, 19 and 20 its length, 21 to 24 the PPS. The returned spans point into
// `record` and are valid only as long as its bytes are.
std::expected<AvcConfiguration, Error> parse_avc_configuration(std::span<const uint8_t> record,
                                                               uint8_t& length_size) {
    const auto truncated = [] { return std::unexpected(h264_error("Truncated configuration record")); };
    if (record.empty()) return truncated();
    if (record[0] != 1) return std::unexpected(h264_error("Invalid configuration version"));
    if (record.size() < 5) return truncated();
    // The two bits hold the length minus one, so 3 means four-byte prefixes. The result is never
    // 0, which leaves 0 free to mean "not configured".
    length_size = static_cast<uint8_t>((record[4] & 3) + 1);
    if (record.size() < 6) return truncated();
    if ((record[5] & 0x1F) != 1) return std::unexpected(h264_error("More than one SPS is not supported"));
    if (record.size() < 8) return truncated();
    const size_t sps_len = size_t{record[6]} << 8 | record[7];
    // The extra 1 is the PPS count byte behind the SPS. Here and below the known part is
    // subtracted from the size, after a check that it fits, so no subtraction wraps.
    if (record.size() - 8 < sps_len + 1) return truncated();
    auto sps = record.subspan(8, sps_len);
    const size_t at = 8 + sps_len;
    if (record[at] != 1) return std::unexpected(h264_error("More than one PPS is not supported"));
    if (record.size() - at - 1 < 2) return truncated();
    const size_t pps_len = size_t{record[at + 1]} << 8 | record[at + 2];
    if (record.size() - at - 3 < pps_len) return truncated();
    return AvcConfiguration{length_size, sps, record.subspan(at + 3, pps_len)};
}

std::expected<void, Error> to_annex_b(std::span<const uint8_t> frame, uint8_t length_size,
                                      std::vector<uint8_t>& out) {
    out.clear();
    size_t pos = 0;
    // With four-byte prefixes, 00 00 00 02 65 88 becomes 00 00 01 65 88. An empty frame gives an
    // empty `out` and succeeds; after an error `out` still holds the units converted before it.
    // `length_size` must be at least 1, since `pos` would not move past an empty prefix.
    while (pos < frame.size()) {
        if (frame.size() - pos < length_size)
            return std::unexpected(h264_error("NAL unit length runs past the end of the frame"));
        size_t len = 0;
        for (uint8_t i = 0; i < length_size; ++i) len = len << 8 | frame[pos + i];
        pos += length_size;
        // Compared with the bytes left, not as `pos + len`, so a huge length cannot overflow the
        // sum.
        if (frame.size() - pos < len)
            return std::unexpected(h264_error("NAL unit runs past the end of the frame"));
        out.insert(out.end(), std::begin(START_CODE_3), std::end(START_CODE_3));
        out.insert(out.end(), frame.begin() + static_cast<ptrdiff_t>(pos),
                   frame.begin() + static_cast<ptrdiff_t>(pos + len));
        pos += len;
    }
    return {};
}

std::expected<std::unique_ptr<H264Decoder>, Error> H264Decoder::make(OpenH264Codec library) {
    void* create = VINDLE_TRY(entry_point(library, OpenH264Symbol::WelsCreateDecoder));
    ISVCDecoder* decoder = nullptr;
    // The loader yields untyped addresses; the cast gives this one the signature of the library's
    // C entry point.
    reinterpret_cast<long (*)(ISVCDecoder**)>(create)(&decoder);
    // The return code says nothing the null check does not.
    if (!decoder) return std::unexpected(h264_error("OpenH264 could not make a decoder"));
    SDecodingParam param;
    std::memset(&param, 0, sizeof param);
    decoder->Initialize(&param);
    return std::unique_ptr<H264Decoder>(new H264Decoder(std::move(library), decoder));
}

// `library_` is destroyed after this body, so the decoder's code is still mapped during both
// calls. The order matters: the object is shut down first and then given back to the library that
// made it.
H264Decoder::~H264Decoder() {
    decoder_->Uninitialize();
    auto destroy = library_.library().symbol(OpenH264Symbol::WelsDestroyDecoder);
    if (destroy) {
        reinterpret_cast<void (*)(ISVCDecoder*)>(*destroy)(decoder_);
    } else {
        vindle::logger("vindle_video::openh264")
            ->warn("OpenH264 has no WelsDestroyDecoder ({}); the decoder object is left behind",
                   destroy.error());
    }
}

std::expected<void, Error> H264Decoder::configure_decoder(std::span<const uint8_t> configuration) {
    // The member itself is passed as the output, so a record refused after its fifth byte still
    // sets the prefix length, and later frames are then accepted for decoding.
    const AvcConfiguration record = VINDLE_TRY(parse_avc_configuration(configuration, length_size_));
    buffer_.clear();
    // Both sets go to the library as one Annex B stream, the SPS first because the PPS refers to
    // it.
    buffer_.insert(buffer_.end(), std::begin(START_CODE_4), std::end(START_CODE_4));
    buffer_.insert(buffer_.end(), record.sps.begin(), record.sps.end());
    buffer_.insert(buffer_.end(), std::begin(START_CODE_4), std::end(START_CODE_4));
    buffer_.insert(buffer_.end(), record.pps.begin(), record.pps.end());
    unsigned char* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    decoder_->DecodeFrameNoDelay(buffer_.data(), static_cast<int>(buffer_.size()), planes, &info);
    return {};
}

std::expected<FrameDependency, Error> H264Decoder::preload_frame(EncodedFrame frame) {
    if (length_size_ == 0) return std::unexpected(h264_error("Decoder not configured"));
    // One byte must follow the prefix: with four-byte prefixes the shortest accepted frame has
    // five bytes, and index 4 is the NAL header.
    if (frame.data.size() <= length_size_)
        return std::unexpected(h264_error("Frame too short for a NAL unit header"));
    const uint8_t nal_type = frame.data[length_size_] & 0x1F;
    // Type 5 is an IDR slice, which needs no earlier frame: header 0x65 gives 5, 0x41 gives 1.
    // Just the first unit is looked at, and the library is not called.
    return nal_type == 5 ? FrameDependency::None : FrameDependency::Past;
}

std::expected<void, Error> H264Decoder::decode_frame_dyn(EncodedFrame frame, FrameSink sink) {
    if (length_size_ == 0) return std::unexpected(h264_error("Decoder not configured"));
    VINDLE_TRY_VOID(to_annex_b(frame.data, length_size_, buffer_));
    // The library takes the length as an `int`, so a larger size would be cut by the cast below.
    if (buffer_.size() > INT_MAX) return std::unexpected(h264_error("Frame too large"));

    unsigned char* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(buffer_.data(), static_cast<int>(buffer_.size()), planes, &info);
    if (state != 0)
        return std::unexpected(
            h264_error(fmt::format("Decoding failed with status code: {}", static_cast<int>(state))));
    // A frame that decodes without yielding a picture gets its own error, so callers can tell it
    // from a failed decode.
    if (info.iBufferStatus != OUTPUT_READY) return std::unexpected(Error::no_output_frame());
    const SSysMEMBuffer& pic = info.UsrData.sSystemBuffer;
    if (pic.iFormat != videoFormatI420)
        return std::unexpected(h264_error(fmt::format("Unexpected output format: {}", pic.iFormat)));

    // The library's answer is checked before a byte of it is read.
    if (pic.iWidth <= 0 || pic.iHeight <= 0 || pic.iStride[0] < pic.iWidth || !planes[0] || !planes[1] ||
        !planes[2] || pic.iStride[1] < (pic.iWidth + 1) / 2)
        return std::unexpected(h264_error("OpenH264 gave an invalid picture"));
    const auto w = static_cast<size_t>(pic.iWidth), h = static_cast<size_t>(pic.iHeight);
    // Chroma sizes round up: a 5x3 picture has 3x2 chroma planes and takes 15 + 2 * 6 = 27 bytes.
    const auto cw = (w + 1) / 2, ch = (h + 1) / 2;
    const auto luma_stride = static_cast<size_t>(pic.iStride[0]);
    const auto chroma_stride = static_cast<size_t>(pic.iStride[1]);
    // The library has consumed its input by now and the planes are its own memory, so the buffer
    // can be reused for the picture.
    buffer_.clear();
    buffer_.reserve(w * h + 2 * cw * ch);
    // Rows are copied one at a time to drop the padding between the width and the stride.
    for (size_t y = 0; y < h; ++y)
        buffer_.insert(buffer_.end(), planes[0] + y * luma_stride, planes[0] + y * luma_stride + w);
    for (int p = 1; p <= 2; ++p)
        for (size_t y = 0; y < ch; ++y)
            buffer_.insert(buffer_.end(), planes[p] + y * chroma_stride, planes[p] + y * chroma_stride + cw);
    // The sink is called once, and only on success; each error above returns before it.
    sink(DecodedFrame{static_cast<uint32_t>(w), static_cast<uint32_t>(h), PictureFormat::Yuv420p, buffer_});
    return {};
}

}  // namespace vindle::video
