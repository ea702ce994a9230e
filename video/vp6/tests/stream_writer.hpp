#pragma once
// Test tooling: writes small VP6 streams (key frames and inter frames, with or
// without alpha). The decoder itself models the decoding state: it runs each new
// frame with choosers that pick every arithmetic-coded decision (the header's
// fields as asked, the rest at random with the decision's own probability), and
// the recorded decisions are then encoded with a boolean encoder. The result is
// a stream whose every decision is meaningful to any VP6 decoder.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "video/vp6/vp6_decoder.hpp"

namespace vindle::vp6::testing {

class BoolEncoder {
public:
    void put(bool bit, uint8_t prob);
    void put_bits(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) put((value >> i) & 1, 128);
    }
    std::vector<uint8_t> finish();

private:
    void add_one();
    std::vector<uint8_t> out_;
    uint32_t range_ = 255;
    uint32_t bottom_ = 0;
    int bit_count_ = 24;
};

class RecordingChooser final : public BoolChooser {
public:
    std::vector<bool> forced;
    std::vector<std::pair<uint8_t, bool>> log;
    std::mt19937 rng;
    bool choose(uint8_t p) override;
};

struct FrameOptions {
    bool key = true;
    uint8_t quant = 20;
    uint8_t mb_w = 4, mb_h = 3;      // key frames
    bool golden = false;             // inter frames: the colour picture becomes golden
    bool alpha_golden = false;       // inter frames with alpha
    bool filter_autoselect = false;  // key frames: automatic filter choice
    bool bicubic = false;            // key frames without automatic choice
    uint8_t filter_set = 6;
    bool loop_filter = true;  // inter frames: filter reference block edges
};

class StreamWriter {
public:
    StreamWriter(bool alpha, uint16_t width, uint16_t height, uint32_t seed);
    // The next frame's bytes (as stored in a SWF frame tag: with the 3-byte alpha
    // offset for alpha streams); nullopt when no seed gave a decodable frame.
    std::optional<std::vector<uint8_t>> frame(const FrameOptions& options);
    const std::vector<std::vector<uint8_t>>& frames() const { return frames_; }

private:
    void replay();
    bool alpha_;
    uint16_t width_, height_;
    uint32_t seed_;
    std::optional<video::Vp6Decoder> model_;
    std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace vindle::vp6::testing
