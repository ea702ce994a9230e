/*
 * Builds VP6 frames by letting a real decoder choose their contents. frame() lays down the plain
 * header bytes and forced header bits, decodes a probe frame while two RecordingChoosers answer
 * the decoder's decisions, then codes the recorded decisions with BoolEncoder. An accepted frame
 * goes into frames_, and model_ has by then moved past it, so the two stay in step for the next
 * call. A failed attempt ends in replay(), which rebuilds model_ from frames_ before another seed
 * is tried.
 */
#include "video/vp6/tests/stream_writer.hpp"

namespace vindle::vp6::testing {

void BoolEncoder::add_one() {
    // Carries into bytes already written: 12 FF FF becomes 13 00 00.
    size_t i = out_.size();
    while (i > 0 && out_[i - 1] == 255) out_[--i] = 0;
    if (i > 0) ++out_[i - 1];
}

void BoolEncoder::put(bool bit, uint8_t prob) {
    // A false bit keeps the low split part of the range and a true bit the rest. From range 255
    // with prob 128 the split is 128, so true leaves 127, doubled once to 254.
    const uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
    if (bit) {
        bottom_ += split;
        range_ -= split;
    } else {
        range_ = split;
    }
    while (range_ < 128) {
        range_ <<= 1;
        // Bit 31 is about to leave the register; when set it is a carry out of the pending byte
        // and belongs to the bytes already in out_.
        if (bottom_ & (1u << 31)) add_one();
        bottom_ <<= 1;
        if (!--bit_count_) {
            out_.push_back(static_cast<uint8_t>(bottom_ >> 24));
            bottom_ &= (1u << 24) - 1;
            bit_count_ = 8;
        }
    }
}

std::vector<uint8_t> BoolEncoder::finish() {
    // Thirty-two even-odds zeros push the last real decisions out of bottom_; the code below
    // aligns the rest by bit_count_ bits.
    for (int i = 0; i < 32; ++i) put(false, 128);
    // Writes out what is left of the low end of the interval.
    int c = bit_count_;
    uint32_t v = bottom_;
    if (c < 32 && (v & (1u << (32 - c)))) add_one();
    v <<= c & 7;
    c >>= 3;
    while (--c >= 0) v <<= 8;
    for (int i = 0; i < 4; ++i) {
        out_.push_back(static_cast<uint8_t>(v >> 24));
        v <<= 8;
    }
    return out_;
}

bool RecordingChooser::choose(uint8_t p) {
    bool b;
    // log.size() counts the decisions so far, so the forced bits answer the first ones in order.
    if (log.size() < forced.size()) {
        b = forced[log.size()];
    } else {
        // Ones (the rarer, costlier branches of every tree) are taken less often than
        // the probability says, so that coefficients stay of a realistic size.
        b = (rng() & 255u) >= p && (rng() & 255u) >= p;
    }
    log.emplace_back(p, b);
    return b;
}

namespace {

void push_bits(std::vector<bool>& v, uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) v.push_back((value >> i) & 1);
}

// Plain header bytes and the forced bool-coded header decisions of one stream.
void header(const FrameOptions& o, std::vector<uint8_t>& plain, std::vector<bool>& forced) {
    if (o.key) {
        // quant must stay within 0 to 63: 64 << 1 would set the top bit and mark an inter frame.
        // The bits pushed below follow the read order of parse_header.
        plain = {static_cast<uint8_t>(o.quant << 1), static_cast<uint8_t>(8 << 3 | 3 << 1)};
        push_bits(forced, o.mb_h, 8);
        push_bits(forced, o.mb_w, 8);
        push_bits(forced, o.mb_h, 8);
        push_bits(forced, o.mb_w, 8);
        push_bits(forced, 0, 2);
        forced.push_back(o.filter_autoselect);
        if (o.filter_autoselect) {
            push_bits(forced, 9, 5);  // variance threshold
            push_bits(forced, 2, 3);  // vector length exponent
        } else {
            forced.push_back(o.bicubic);
        }
        push_bits(forced, o.filter_set, 4);
    } else {
        plain = {static_cast<uint8_t>(0x80 | o.quant << 1)};
        forced.push_back(o.golden);
        forced.push_back(o.loop_filter);
        // parse_header rejects a set bit here.
        if (o.loop_filter) forced.push_back(false);
        forced.push_back(false);  // no filter block
    }
    forced.push_back(false);  // no Huffman coding
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& plain,
                            const std::vector<std::pair<uint8_t, bool>>& log) {
    BoolEncoder e;
    for (auto [p, b] : log) e.put(b, p);
    std::vector<uint8_t> out = plain;
    auto coded = e.finish();
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

std::vector<uint8_t> join(bool alpha, const std::vector<uint8_t>& colour,
                          const std::vector<uint8_t>& alpha_stream) {
    if (!alpha) return colour;
    // Colour length, high byte first: 300 bytes give 00 01 2C.
    std::vector<uint8_t> f = {static_cast<uint8_t>(colour.size() >> 16),
                              static_cast<uint8_t>(colour.size() >> 8), static_cast<uint8_t>(colour.size())};
    f.insert(f.end(), colour.begin(), colour.end());
    f.insert(f.end(), alpha_stream.begin(), alpha_stream.end());
    return f;
}

}  // namespace

StreamWriter::StreamWriter(bool alpha, uint16_t width, uint16_t height, uint32_t seed)
    : alpha_(alpha), width_(width), height_(height), seed_(seed) {
    replay();
}

void StreamWriter::replay() {
    model_.emplace(alpha_, width_, height_);
    for (const auto& f : frames_)
        (void)model_->decode_frame_dyn(video::EncodedFrame{f}, [](const video::DecodedFrame&) {});
}

std::optional<std::vector<uint8_t>> StreamWriter::frame(const FrameOptions& options) {
    FrameOptions alpha_options = options;
    alpha_options.golden = options.alpha_golden;
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::vector<uint8_t> plain, alpha_plain;
        RecordingChooser colour, alpha;
        colour.rng.seed(seed_++);
        alpha.rng.seed(seed_++);
        header(options, plain, colour.forced);
        header(alpha_options, alpha_plain, alpha.forced);
        // A frame whose header alone is real (for the decoder's first-frame set-up).
        std::vector<std::pair<uint8_t, bool>> colour_header, alpha_header;
        for (bool b : colour.forced) colour_header.emplace_back(128, b);
        for (bool b : alpha.forced) alpha_header.emplace_back(128, b);
        const auto probe = join(alpha_, encode(plain, colour_header), encode(alpha_plain, alpha_header));
        model_->set_test_choosers(&colour, &alpha);
        auto r = model_->decode_frame_dyn(video::EncodedFrame{probe}, [](const video::DecodedFrame&) {});
        // The choosers are locals of this attempt, so the decoder must drop them before they go.
        model_->set_test_choosers(nullptr, nullptr);
        if (r) {
            auto f = join(alpha_, encode(plain, colour.log), encode(alpha_plain, alpha.log));
            frames_.push_back(f);
            return f;
        }
        replay();
    }
    return std::nullopt;
}

}  // namespace vindle::vp6::testing
