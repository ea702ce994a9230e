#pragma once
// The VideoDecoder of SWF codecs 4 (VP6) and 5 (VP6 with alpha).

#include <string>
#include <vector>

#include "video/video.hpp"
#include "video/vp6/vp56_decoder.hpp"

namespace vindle::video {

struct Vp6Error {
    enum class Kind : uint8_t { DecoderError, UnexpectedSkipFrame } kind;
    vp6::DecoderError error = vp6::DecoderError::Bug;
};
std::string to_string(const Vp6Error& e);
// "DecoderError(ShortData)" or "UnexpectedSkipFrame".
std::string debug_text(const Vp6Error& e);

class Vp6Decoder final : public VideoDecoder {
public:
    Vp6Decoder(bool with_alpha, uint16_t width, uint16_t height);

    std::expected<FrameDependency, Error> preload_frame(EncodedFrame frame) override;
    std::expected<void, Error> decode_frame_dyn(EncodedFrame frame, FrameSink sink) override;

    // Test hook for the stream writer of the tests: the choosers that pick the
    // decisions of the colour and alpha arithmetic decoders instead of decoding
    // them (not used by the first-frame set-up).
    void set_test_choosers(vp6::BoolChooser* colour, vp6::BoolChooser* alpha) {
        chooser_ = colour;
        alpha_chooser_ = alpha;
    }

private:
    std::expected<void, vp6::DecoderError> decode(std::span<const uint8_t> data);
    void output(const vp6::VideoBuffer& pic);

    bool with_alpha_;
    uint16_t bounds_w_, bounds_h_;
    vp6::VP56Decoder decoder_;
    vp6::VideoBufferPool pool_;
    vp6::VP6BR parser_;
    std::vector<uint8_t> output_;
    bool init_called_ = false;
    vp6::BufferRef last_frame_;
    vp6::BoolChooser* chooser_ = nullptr;
    vp6::BoolChooser* alpha_chooser_ = nullptr;
};

}  // namespace vindle::video
