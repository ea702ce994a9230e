#pragma once
// The VP6 decoder proper: frame header, probability models, and the picture
// pass that decodes one coded picture (colour or alpha) into a VideoBuffer.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "video/vp6/buffers.hpp"
#include "video/vp6/entropy.hpp"

namespace vindle::vp6 {

struct FrameHeader {
    uint16_t coeff_offset = 0;
    uint8_t quant = 0;
    uint8_t version = 0;
    uint8_t profile = 0;
    uint8_t mb_w = 0, mb_h = 0;
    uint8_t disp_w = 0, disp_h = 0;
    uint8_t scale = 0;
    bool is_intra = false;
    bool is_golden = false;
    bool multistream = false;
    bool use_huffman = false;
    bool interlaced = false;
    // Advanced-profile inter frames say whether motion compensation filters the
    // block edges of the reference; every other frame filters them.
    bool loop_filter = true;
};

struct MvComponentModel {
    uint8_t long_prob = 0;
    uint8_t sign_prob = 0;
    uint8_t tree_probs[7] = {};
    uint8_t raw_probs[8] = {};
};

struct PlaneCoeffModel {
    uint8_t dc_probs[11] = {};
    uint8_t dc_ctx_probs[3][5] = {};
    uint8_t ac_probs[3][6][11] = {};
};

struct HuffModels {
    VP6Huff dc[2];
    VP6Huff ac[2][3][6];
    VP6Huff zero_run[2];
};

struct ModelSet {
    uint8_t coef_bands[64] = {};
    uint8_t scan[64] = {};
    uint8_t zigzag_scan[64] = {};  // scan position -> place in the column-major coefficient block
    uint8_t zero_run_probs[2][14] = {};
    MvComponentModel mv_models[2];
    PlaneCoeffModel coeff_models[2];
    HuffModels huff;
    uint8_t mode_stats[3][10][2] = {};
    uint8_t mode_probs[3][10][10] = {};
};

enum class Vp6MbType : uint8_t {
    Intra = 0,
    InterNoMv = 1,
    InterDeltaMv = 2,
    InterNearest = 3,
    InterNear = 4,
    InterFourMv = 5,
    GoldenNoMv = 6,
    GoldenDeltaMv = 7,
    GoldenNearest = 8,
    GoldenNear = 9,
};

struct Vp6MotionVector {
    int16_t x = 0, y = 0;
    friend bool operator==(const Vp6MotionVector&, const Vp6MotionVector&) = default;
};

struct MacroblockInfo {
    Vp6MotionVector mv;
    Vp6MbType mb_type = Vp6MbType::Intra;
};

// Parser state kept between frames of a stream (shared by colour and alpha).
struct VP6BR {
    size_t filter_set = 0;
    uint16_t variance_threshold = 0;
    uint8_t version = 0;
    uint8_t profile = 0;
    uint8_t mv_threshold = 0;
    bool interlaced = false;
    bool filter_info = false;
    bool filter_autoselect = false;
    bool bicubic_flag = false;

    // `data` is the stream's bytes from its first byte; `bc` an arithmetic
    // decoder over the same bytes.
    std::expected<FrameHeader, DecoderError> parse_header(std::span<const uint8_t> data, BoolCoder& bc);
};

// Model helpers (exposed for tests).
void reset_scan(ModelSet& models, bool interlaced);
void reset_mode_models(ModelSet& models);
void derive_mode_probs(ModelSet& models);
std::expected<void, DecoderError> decode_mode_models(ModelSet& models, BoolCoder& bc);
void decode_mv_models(ModelSet& models, BoolCoder& bc);
void decode_coeff_models(ModelSet& models, BoolCoder& bc, bool interlaced, bool is_intra);
int16_t decode_mv(BoolCoder& bc, const MvComponentModel& model);
Vp6MbType decode_mb_type(const ModelSet& models, BoolCoder& bc, int context, Vp6MbType prev);
void set_default_models(ModelSet& models, bool interlaced);
// The inverse transform of a block in place. vp_idct takes the coefficients
// column-major (`block[u * 8 + v]`: row v, column u), as the decoder stores them,
// and runs its row pass in SIMD lanes chosen at run time; vp_idct_scalar is the
// reference over row-major coefficients. Both leave the residual row-major.
void vp_idct(int16_t block[64]);
void vp_idct_scalar(int16_t block[64]);
// The row pass alone (SIMD): `rows_t[j * 8 + r]` is output j of row r.
void vp_idct_rows_t(const int16_t coeffs_t[64], int32_t rows_t[64]);
// vp_idct wholly in SIMD lanes where the processor's vectors hold eight 32-bit
// lanes; false (block untouched) otherwise.
bool vp_idct_full(int16_t block[64]);
void vp31_loop_filter(uint8_t* data, ptrdiff_t step, ptrdiff_t stride, int strength);

class VP56Decoder {
public:
    // `has_alpha`: the stream carries an alpha stream (the pictures it decodes
    // into then have an alpha plane; the pass itself needs nothing more).
    explicit VP56Decoder(bool has_alpha);

    void set_dimensions(size_t width, size_t height);
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t mb_w() const { return mb_w_; }
    size_t mb_h() const { return mb_h_; }

    // Decodes one pass (colour, or alpha when `alpha`) into `dframe`.
    std::expected<void, DecoderError> decode_planes(const VP6BR& parser, VideoBuffer& dframe, BoolCoder& bc,
                                                    const FrameHeader& hdr, std::span<const uint8_t> data,
                                                    bool alpha);

    BufferRef last;
    BufferRef golden;
    ModelSet models;
    ModelSet alpha_models;

private:
    struct MvPrediction {
        int count = 0;
        Vp6MotionVector nearest, near, pred;
    };
    MvPrediction find_mv_pred(int ref_kind) const;
    void predict_dc(Vp6MbType type, int block);
    void mc_block(const VP6BR& parser, VideoBuffer& dst, const VideoBuffer& src, int plane, size_t x,
                  size_t y, Vp6MotionVector mv, bool loop_filter);
    std::expected<void, DecoderError> decode_block_bc(BoolCoder& bc, int16_t* coeffs, int pt);
    std::expected<void, DecoderError> decode_block_huff(BitReader& br, int16_t* coeffs, int pt);

    size_t width_ = 0, height_ = 0, mb_w_ = 0, mb_h_ = 0;
    std::vector<MacroblockInfo> mb_info_;
    std::vector<uint8_t> nz_above_[4];
    std::vector<int16_t> dc_above_[3];
    std::vector<uint8_t> ref_above_y_, ref_above_c_;
    alignas(16) int16_t coeffs_[6][64] = {};
    uint8_t mc_buf_[16 * 12] = {};

    // Per-pass state.
    ModelSet* cur_ = nullptr;
    uint8_t left_nz_[4] = {};
    size_t last_index_[4] = {};
    size_t dc_zero_run_[2] = {}, eob_run_[2] = {};
    size_t mb_x_ = 0, mb_y_ = 0;
    int ctx_index_ = 0;
    int16_t dc_quant_ = 0, ac_quant_ = 0;
    uint8_t above_nz_ = 0;
    uint16_t loop_strength_ = 0;
    size_t y_index_ = 1, c_index_ = 1;
    int16_t left_dc_y_[2] = {}, left_dc_u_ = 0, left_dc_v_ = 0;
    uint8_t left_ref_ = 42;
    int16_t last_dc_[3][3] = {};
};

}  // namespace vindle::vp6
