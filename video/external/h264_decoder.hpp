#pragma once
// H.264 through the OpenH264 library: the stream's AVC decoder configuration
// record gives the parameter sets and the size of the NAL length prefixes; each
// frame's length-prefixed NAL units are rewritten with start codes and decoded
// by the library into a planar YUV 4:2:0 picture.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "video/external/openh264.hpp"
#include "video/video.hpp"

class ISVCDecoder;

namespace vindle::video {

// The H.264 decoder's own errors: a plain text.
struct H264Error {
    std::string text;
};
inline const std::string& to_string(const H264Error& e) { return e.text; }
Error h264_error(std::string text);

// The parts of an AVC decoder configuration record the decoder uses.
struct AvcConfiguration {
    uint8_t length_size;  // 1 to 4
    std::span<const uint8_t> sps;
    std::span<const uint8_t> pps;
};
// The length size is read (from byte 4) before the parameter-set counts are
// checked; `length_size` receives it even when the record is then refused.
std::expected<AvcConfiguration, Error> parse_avc_configuration(std::span<const uint8_t> record,
                                                               uint8_t& length_size);

// Rewrites a frame of length-prefixed NAL units (prefixes of `length_size`
// bytes, big-endian) as an Annex B stream with three-byte start codes into `out`
// (cleared first). A prefix or unit that runs past the end is refused.
std::expected<void, Error> to_annex_b(std::span<const uint8_t> frame, uint8_t length_size,
                                      std::vector<uint8_t>& out);

class H264Decoder final : public VideoDecoder {
public:
    // Makes the library's decoder object and initialises it.
    static std::expected<std::unique_ptr<H264Decoder>, Error> make(OpenH264Codec library);
    ~H264Decoder() override;
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    std::expected<void, Error> configure_decoder(std::span<const uint8_t> configuration) override;
    std::expected<FrameDependency, Error> preload_frame(EncodedFrame frame) override;
    std::expected<void, Error> decode_frame_dyn(EncodedFrame frame, FrameSink sink) override;

    // 0 until a configuration record has arrived.
    uint8_t length_size() const { return length_size_; }

private:
    H264Decoder(OpenH264Codec library, ISVCDecoder* decoder)
        : library_(std::move(library)), decoder_(decoder) {}

    std::vector<uint8_t> buffer_;
    OpenH264Codec library_;
    ISVCDecoder* decoder_;
    uint8_t length_size_ = 0;
};

}  // namespace vindle::video
