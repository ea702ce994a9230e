/*
 * Decodes VP6 frames. VP6BR::parse_header reads the frame header, then decode_planes updates the
 * probability models and goes through the macroblocks in raster order. For each it reads type and
 * vectors, predicts from the last or golden picture with mc_block, then reads six blocks of
 * coefficients, predicts their DC, transforms them and writes or adds the result. Models, vectors
 * and neighbour state live in members sized by set_dimensions, which must run first. The order of
 * reads matters: one skipped or moved puts the arithmetic decoder out of step for the rest of the
 * frame.
 */
#include "video/vp6/vp56_decoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vindle::vp6 {

namespace {
#include "video/vp6/tables.inc"

// Groups the types by the picture they predict from: 0 for none, 1 for last, 2 for golden. DC
// prediction compares these values between neighbours, and the marker 42 used there matches none
// of them.
inline int ref_kind(Vp6MbType t) {
    const int n = static_cast<int>(t);
    return n == 0 ? 0 : (n <= 5 ? 1 : 2);
}
inline uint8_t clamp_u8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int16_t wrap16(int32_t v) { return static_cast<int16_t>(v); }

// Counts from node probabilities down a fixed tree into symbol weights.
struct TreeNode {
    int8_t child[2];  // >= 0: node index; < 0: -(symbol + 1)
};
// A node's index is also the index of its probability, as in decode_block_bc and expand_bc. Symbol
// 0 is a zero, 1 to 4 are plain values, 5 to 10 categories, and 11 (written -12) is the end of the
// block.
constexpr TreeNode TOKEN_TREE[11] = {{{1, 2}}, {{-12, -1}}, {{-2, 3}}, {{4, 6}},   {{-3, 5}},   {{-4, -5}},
                                     {{7, 8}}, {{-6, -7}},  {{9, 10}}, {{-8, -9}}, {{-10, -11}}};
// Symbols 0 to 7 are the run itself; symbol 8 (written -9) says that six more bits follow. The
// shape is that of zero_run_bc.
constexpr TreeNode ZERO_RUN_TREE[8] = {{{1, 4}},  {{2, 3}}, {{-1, -2}}, {{-3, -4}},
                                       {{5, -9}}, {{6, 7}}, {{-5, -6}}, {{-7, -8}}};

void tree_weights(const TreeNode* tree, const uint8_t* probs, uint8_t* weights, int node, int count) {
    // Splits count between the branches in proportion to p: 256 with p = 128 gives 128 and 127.
    // The lower limit of 1 keeps a rare symbol from weight 0, and the cap of 255 makes a leaf fit
    // its byte.
    const int p = probs[node];
    const int c0 = std::max(1, (count * p) >> 8);
    const int c1 = std::max(1, (count * (255 - p)) >> 8);
    for (int b = 0; b < 2; ++b) {
        const int c = b == 0 ? c0 : c1;
        const int ch = tree[node].child[b];
        if (ch < 0) {
            weights[-ch - 1] = static_cast<uint8_t>(std::min(c, 255));
        } else {
            tree_weights(tree, probs, weights, ch, c);
        }
    }
}

// Turns the bool-coder probabilities into Huffman tables, so it has to run after the frame's model
// updates. The trees reach all their symbols, 12 and 9, so the shared w is fully overwritten
// before each build.
void rebuild_huffman(ModelSet& m) {
    uint8_t w[12];
    for (int pt = 0; pt < 2; ++pt) {
        tree_weights(TOKEN_TREE, m.coeff_models[pt].dc_probs, w, 0, 256);
        m.huff.dc[pt].build(w, 12);
        for (int ctx = 0; ctx < 3; ++ctx)
            for (int g = 0; g < 6; ++g) {
                tree_weights(TOKEN_TREE, m.coeff_models[pt].ac_probs[ctx][g], w, 0, 256);
                m.huff.ac[pt][ctx][g].build(w, 12);
            }
    }
    for (int g = 0; g < 2; ++g) {
        tree_weights(ZERO_RUN_TREE, m.zero_run_probs[g], w, 0, 256);
        m.huff.zero_run[g].build(w, 9);
    }
}

}  // namespace

const char* debug_name(DecoderError e) {
    // Indexed by the enumerator's value, so the names must stay in the order of the enum.
    static constexpr const char* names[] = {"NoFrame",          "AllocError",     "TryAgain",
                                            "InvalidData",      "ChecksumError",  "ShortData",
                                            "MissingReference", "NotImplemented", "Bug"};
    return names[static_cast<size_t>(e)];
}

// ---- Huffman tables ----

void VP6Huff::build(const uint8_t* weights, size_t n) {
    struct Node {
        uint16_t weight;
        uint8_t sym;  // 255 for inner nodes
        uint8_t child[2];
    };
    Node nodes[24];
    uint8_t order[24];
    size_t len = 0;
    for (size_t s = n; s-- > 0;) {
        nodes[s] = Node{weights[s], static_cast<uint8_t>(s), {0, 0}};
        // order is kept sorted by rising weight. A leaf goes behind equal weights, so the higher
        // symbol stands first, while a sum further down goes in front of equal weights. The codes
        // depend on both tie rules, and a change to either would no longer match the streams.
        size_t at = 0;
        while (at < len && nodes[order[at]].weight <= nodes[s].weight) ++at;
        std::memmove(order + at + 1, order + at, len - at);
        order[at] = static_cast<uint8_t>(s);
        ++len;
    }
    size_t next = n;
    for (size_t i = 0; i + 1 < n; ++i) {
        // Entries 2i and 2i + 1 are the two lightest not yet joined; used entries stay in the
        // list. With weights 1, 2, 4 the first sum 3 lands before 4, and the root becomes 7.
        const uint8_t a = order[2 * i], b = order[2 * i + 1];
        const uint16_t sum = static_cast<uint16_t>(nodes[a].weight + nodes[b].weight);
        nodes[next] = Node{sum, 255, {a, b}};
        size_t at = 2 * i + 2;
        while (at < len && nodes[order[at]].weight < sum) ++at;
        std::memmove(order + at + 1, order + at, len - at);
        order[at] = static_cast<uint8_t>(next);
        ++len;
        ++next;
    }
    count = n;
    // Walk from the root (the last entry).
    struct Item {
        uint8_t node;
        uint16_t code;
        uint8_t depth;
    };
    Item stack[24];
    size_t sp = 0;
    // After n - 1 joins the root is last in order. A code grows by one bit a level, 0 for child 0
    // and 1 for child 1; the node array limits n to 12, which keeps codes within 11 bits.
    stack[sp++] = Item{order[len - 1], 0, 0};
    while (sp > 0) {
        const Item it = stack[--sp];
        const Node& nd = nodes[it.node];
        if (nd.sym != 255) {
            codes[nd.sym] = it.code;
            bits[nd.sym] = it.depth;
        } else {
            stack[sp++] =
                Item{nd.child[1], static_cast<uint16_t>(it.code * 2 + 1), static_cast<uint8_t>(it.depth + 1)};
            stack[sp++] =
                Item{nd.child[0], static_cast<uint16_t>(it.code * 2), static_cast<uint8_t>(it.depth + 1)};
        }
    }
}

// ---- Header ----

std::expected<FrameHeader, DecoderError> VP6BR::parse_header(std::span<const uint8_t> data, BoolCoder& bc) {
    BitReader br(data);
    FrameHeader h;
#define BR_READ(var, n)                              \
    uint32_t var;                                    \
    {                                                \
        auto r_ = br.read(n);                        \
        if (!r_) return std::unexpected(r_.error()); \
        var = *r_;                                   \
    }
    BR_READ(frame_type, 1);
    BR_READ(quant, 6);
    BR_READ(multi, 1);
    h.is_intra = frame_type == 0;
    h.quant = static_cast<uint8_t>(quant);
    // Held in locals until the header has passed its checks, so a rejected frame leaves these
    // three members as they were. Inter frames take their values from them.
    uint8_t version = this->version, profile = this->profile;
    bool interlaced = this->interlaced;
    if (h.is_intra) {
        BR_READ(v, 5);
        BR_READ(p, 2);
        BR_READ(il, 1);
        if (v < 6 || v > 8) return std::unexpected(DecoderError::InvalidData);
        if (p != 0 && p != 3) return std::unexpected(DecoderError::InvalidData);
        version = static_cast<uint8_t>(v);
        profile = static_cast<uint8_t>(p);
        interlaced = il != 0;
    }
    // A second partition is announced by the bit or implied by profile 0. Its offset counts from
    // the start of the frame data, as decode_planes uses it: a key frame needs 7 or more, an inter
    // frame 3 or more.
    if (multi || profile == 0) {
        BR_READ(off, 16);
        if (off <= (h.is_intra ? 6u : 2u)) return std::unexpected(DecoderError::InvalidData);
        h.coeff_offset = static_cast<uint16_t>(off);
        h.multistream = true;
    }
#undef BR_READ
    // bc was created over the whole frame, so it has to jump over the plain part: one byte for an
    // inter frame, two for a key frame, and two more with an offset.
    bc.skip_bytes(br.tell() / 8);
    h.version = version;
    h.profile = profile;
    h.interlaced = interlaced;
    if (h.is_intra) {
        h.mb_h = static_cast<uint8_t>(bc.read_bits(8));
        h.mb_w = static_cast<uint8_t>(bc.read_bits(8));
        h.disp_h = static_cast<uint8_t>(bc.read_bits(8));
        h.disp_w = static_cast<uint8_t>(bc.read_bits(8));
        h.scale = static_cast<uint8_t>(bc.read_bits(2));
        if (h.mb_h == 0 || h.mb_w == 0) return std::unexpected(DecoderError::InvalidData);
        h.is_golden = true;
    } else {
        h.is_golden = bc.read_bool();
        if (profile == 3) {
            h.loop_filter = bc.read_bool();
            if (h.loop_filter) {
                if (bc.read_bool()) return std::unexpected(DecoderError::InvalidData);
            }
            if (version == 8) filter_info = bc.read_bool();
        }
    }
    // An inter frame without filter data keeps the choice made by an earlier frame, which is why
    // these are members rather than header fields.
    if (profile == 3 && (h.is_intra || filter_info)) {
        if (bc.read_bool()) {
            filter_autoselect = true;
            // Versions 6 and 7 store the threshold in units of 32: 19 means 608 there and 19 in
            // version 8.
            variance_threshold = static_cast<uint16_t>(bc.read_bits(5) << (version == 8 ? 0 : 5));
            mv_threshold = static_cast<uint8_t>(bc.read_bits(3));
        } else {
            filter_autoselect = false;
            bicubic_flag = bc.read_bool();
        }
        filter_set = version == 8 ? bc.read_bits(4) : 16;
    }
    h.use_huffman = bc.read_bool();
    this->version = version;
    this->profile = profile;
    this->interlaced = interlaced;
    return h;
}

// ---- Models ----

namespace {
// Coefficients are stored column-major: the place of row-major position p.
constexpr uint8_t transposed(uint8_t p) { return static_cast<uint8_t>((p & 7) * 8 + (p >> 3)); }
}  // namespace

// scan starts as the identity, so zigzag_scan is the plain zigzag order, turned for column-major
// storage: position 1 (row 0, column 1) becomes 8. decode_coeff_models changes both when the
// stream sends new bands.
void reset_scan(ModelSet& m, bool interlaced) {
    std::memcpy(m.coef_bands, DEFAULT_BANDS[interlaced ? 1 : 0], 64);
    for (int i = 0; i < 64; ++i) {
        m.scan[i] = static_cast<uint8_t>(i);
        m.zigzag_scan[i] = transposed(ZIGZAG[i]);
    }
}

void reset_mode_models(ModelSet& m) { std::memcpy(m.mode_stats, DEFAULT_MODE_STATS, sizeof m.mode_stats); }

// Resets what a key frame starts from. The coefficient probabilities are not set here because
// decode_coeff_models gives each of them a value on a key frame.
void set_default_models(ModelSet& m, bool interlaced) {
    for (int c = 0; c < 2; ++c) {
        m.mv_models[c].long_prob = DEFAULT_MV_LONG[c];
        m.mv_models[c].sign_prob = DEFAULT_MV_SIGN[c];
        std::memcpy(m.mv_models[c].tree_probs, DEFAULT_MV_TREE[c], 7);
        std::memcpy(m.mv_models[c].raw_probs, DEFAULT_MV_RAW[c], 8);
    }
    std::memcpy(m.zero_run_probs, DEFAULT_ZERO_RUN, sizeof m.zero_run_probs);
    reset_scan(m, interlaced);
    reset_mode_models(m);
}

void derive_mode_probs(ModelSet& m) {
    for (int ctx = 0; ctx < 3; ++ctx) {
        for (int p = 0; p < 10; ++p) {
            int w[10];
            // w[i] weighs a switch to mode i. The previous mode gets 0, since staying with it is
            // coded by out[9] before the tree is entered.
            for (int i = 0; i < 10; ++i) w[i] = i == p ? 0 : 100 * m.mode_stats[ctx][i][1];
            int total = 1;
            for (int i = 0; i < 10; ++i) total += w[i];
            uint8_t* out = m.mode_probs[ctx][p];
            // The denominators exceed their numerators by at least 1, so there is no division by
            // zero and the result stays within 1 to 255: 300 of 401 gives 1 + 190 = 191.
            auto prob = [](int num, int den) { return static_cast<uint8_t>(1 + 255 * num / den); };
            // out[0] to out[8] are numbered by the nodes that decode_mb_type walks; each weighs
            // the modes on its 0 side against those on both sides.
            out[0] = prob(w[0] + w[2] + w[3] + w[4], total);
            out[1] = prob(w[0] + w[2], 1 + w[0] + w[2] + w[3] + w[4]);
            out[2] = prob(w[1] + w[7], 1 + w[1] + w[7] + w[5] + w[6] + w[8] + w[9]);
            out[3] = prob(w[0], 1 + w[0] + w[2]);
            out[4] = prob(w[3], 1 + w[3] + w[4]);
            out[5] = prob(w[1], 1 + w[1] + w[7]);
            out[6] = prob(w[5] + w[6], 1 + w[5] + w[6] + w[8] + w[9]);
            out[7] = prob(w[5], 1 + w[5] + w[6]);
            out[8] = prob(w[8], 1 + w[8] + w[9]);
            const int s = m.mode_stats[ctx][p][0], t = m.mode_stats[ctx][p][1];
            // The chance of leaving the previous mode: statistics of 30 for staying and 9 for
            // changing give 255 - 191 = 64, and 0 for staying gives 255.
            out[9] = static_cast<uint8_t>(255 - 255 * s / (1 + s + t));
        }
    }
}

// Updates the mode statistics of the three contexts: first an optional switch to a predefined
// table, then optional steps on single entries. derive_mode_probs runs last, even without changes,
// because key frames reset the statistics but not the derived probabilities.
std::expected<void, DecoderError> decode_mode_models(ModelSet& m, BoolCoder& bc) {
    for (int ctx = 0; ctx < 3; ++ctx) {
        if (bc.read_prob(174)) {
            const uint32_t idx = bc.read_bits(4);
            std::memcpy(m.mode_stats[ctx], PREDEFINED_MODE_STATS[ctx][idx], sizeof m.mode_stats[ctx]);
        }
        if (bc.read_prob(254)) {
            for (int e = 0; e < 20; ++e) {
                if (!bc.read_prob(205)) continue;
                const bool negative = bc.read_bool();
                int v;
                if (!bc.read_prob(171)) {
                    v = bc.read_prob(83) ? 1 : 2;
                } else if (!bc.read_prob(199)) {
                    if (!bc.read_prob(140)) {
                        if (!bc.read_prob(125)) {
                            v = bc.read_prob(104) ? 5 : 6;
                        } else {
                            v = 4;
                        }
                    } else {
                        v = 3;
                    }
                } else {
                    v = static_cast<int>(bc.read_bits(7));
                    if (v >= 64) return std::unexpected(DecoderError::InvalidData);
                }
                const int delta = 4 * v;
                uint8_t& entry = m.mode_stats[ctx][e / 2][e % 2];
                const int nv = negative ? entry - delta : entry + delta;
                // Entries are bytes: 4 lowered by 8 would give -4, which is refused instead of
                // wrapping.
                if (nv < 0 || nv > 255) return std::unexpected(DecoderError::InvalidData);
                entry = static_cast<uint8_t>(nv);
            }
        }
    }
    derive_mode_probs(m);
    return {};
}

// Three passes, each over both vector components, in the order of the stream; joining the loops
// would read flags in the wrong places. A clear flag keeps the old probability.
void decode_mv_models(ModelSet& m, BoolCoder& bc) {
    for (int c = 0; c < 2; ++c) {
        if (bc.read_prob(UPDATE_MV_LONG[c])) m.mv_models[c].long_prob = bc.read_probability();
        if (bc.read_prob(UPDATE_MV_SIGN[c])) m.mv_models[c].sign_prob = bc.read_probability();
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 7; ++i)
            if (bc.read_prob(UPDATE_MV_TREE[c][i])) m.mv_models[c].tree_probs[i] = bc.read_probability();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            if (bc.read_prob(UPDATE_MV_RAW[c][i])) m.mv_models[c].raw_probs[i] = bc.read_probability();
}

void decode_coeff_models(ModelSet& m, BoolCoder& bc, bool /*interlaced*/, bool is_intra) {
    // def holds the last value sent for each node, 128 before the first. On a key frame a node
    // without an update takes it, across plane types and on into the AC tables: node 3 sent as 90
    // for luma DC also becomes 90 for chroma DC. On an inter frame the stored value stays.
    uint8_t def[11];
    std::memset(def, 128, sizeof def);
    for (int pt = 0; pt < 2; ++pt) {
        for (int node = 0; node < 11; ++node) {
            if (bc.read_prob(UPDATE_DC[pt][node])) {
                def[node] = bc.read_probability();
                m.coeff_models[pt].dc_probs[node] = def[node];
            } else if (is_intra) {
                m.coeff_models[pt].dc_probs[node] = def[node];
            }
        }
    }
    // A 0 keeps the current order (key frames have already reset it to the
    // default); a 1 brings new bands.
    if (bc.read_bool()) {
        for (int pos = 1; pos < 64; ++pos)
            if (bc.read_prob(UPDATE_BANDS[pos])) m.coef_bands[pos] = static_cast<uint8_t>(bc.read_bits(4));
        // Sorts positions 1 to 63 by band, and by position within a band; DC keeps place 0. Bands
        // that were not sent keep their value from reset_scan or an earlier frame.
        int k = 1;
        for (int band = 0; band < 16; ++band)
            for (int pos = 1; pos < 64; ++pos)
                if (m.coef_bands[pos] == band) m.scan[k++] = static_cast<uint8_t>(pos);
        for (int i = 1; i < 64; ++i) m.zigzag_scan[i] = transposed(ZIGZAG[m.scan[i]]);
    }
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 14; ++i)
            if (bc.read_prob(UPDATE_ZERO_RUN[g][i])) m.zero_run_probs[g][i] = bc.read_probability();
    for (int ctx = 0; ctx < 3; ++ctx)
        for (int pt = 0; pt < 2; ++pt)
            for (int g = 0; g < 6; ++g)
                for (int node = 0; node < 11; ++node) {
                    if (bc.read_prob(UPDATE_AC[ctx][pt][g][node])) {
                        def[node] = bc.read_probability();
                        m.coeff_models[pt].ac_probs[ctx][g][node] = def[node];
                    } else if (is_intra) {
                        m.coeff_models[pt].ac_probs[ctx][g][node] = def[node];
                    }
                }
    // Derives the DC probabilities used by decode_block_bc, one row for each count of neighbours
    // with a nonzero DC. It comes after the DC updates because it reads them. Nodes from 5 up have
    // no entry here and are read from dc_probs.
    for (int pt = 0; pt < 2; ++pt)
        for (int ctx = 0; ctx < 3; ++ctx)
            for (int node = 0; node < 5; ++node) {
                const int v = ((m.coeff_models[pt].dc_probs[node] * DC_CTX_A[ctx][node] + 128) >> 8) +
                              DC_CTX_B[ctx][node];
                m.coeff_models[pt].dc_ctx_probs[ctx][node] = static_cast<uint8_t>(std::clamp(v, 1, 255));
            }
}

int16_t decode_mv(BoolCoder& bc, const MvComponentModel& model) {
    int v;
    if (!bc.read_prob(model.long_prob)) {
        const uint8_t* t = model.tree_probs;
        if (!bc.read_prob(t[0])) {
            v = bc.read_prob(t[1]) ? (bc.read_prob(t[3]) ? 3 : 2) : (bc.read_prob(t[2]) ? 1 : 0);
        } else {
            v = bc.read_prob(t[4]) ? (bc.read_prob(t[6]) ? 7 : 6) : (bc.read_prob(t[5]) ? 5 : 4);
        }
        if (v == 0) return 0;
    } else {
        v = 0;
        for (int b = 0; b < 3; ++b) v |= (bc.read_prob(model.raw_probs[b]) ? 1 : 0) << b;
        // Bit 3 is left for last because it is implied when bits 4 to 7 are clear: a value below 8
        // would have used the short form. Low bits 101 alone thus give 5 + 8 = 13.
        for (int b = 7; b >= 4; --b) v |= (bc.read_prob(model.raw_probs[b]) ? 1 : 0) << b;
        if (!(v & 0xF0)) {
            v |= 8;
        } else {
            v |= (bc.read_prob(model.raw_probs[3]) ? 1 : 0) << 3;
        }
    }
    if (bc.read_prob(model.sign_prob)) v = -v;
    return static_cast<int16_t>(v);
}

Vp6MbType decode_mb_type(const ModelSet& m, BoolCoder& bc, int context, Vp6MbType prev) {
    // The row is picked by the context and the previous type; p[9] decides first whether that type
    // is repeated, and the remaining nodes form the tree weighed in derive_mode_probs.
    const uint8_t* p = m.mode_probs[context][MODE_INDEX_OF_TYPE[static_cast<int>(prev)]];
    if (bc.read_prob(p[9])) return prev;
    int mode;
    if (!bc.read_prob(p[0])) {
        if (!bc.read_prob(p[1])) {
            mode = bc.read_prob(p[3]) ? 2 : 0;
        } else {
            mode = bc.read_prob(p[4]) ? 4 : 3;
        }
    } else if (!bc.read_prob(p[2])) {
        mode = bc.read_prob(p[5]) ? 7 : 1;
    } else if (!bc.read_prob(p[6])) {
        mode = bc.read_prob(p[7]) ? 6 : 5;
    } else {
        mode = bc.read_prob(p[8]) ? 9 : 8;
    }
    return TYPE_OF_MODE_INDEX[mode];
}

// ---- Transform and filters ----

namespace {
// Factors in units of 1/65536, matched by the shift in M: C4 scales by about 0.7071.
constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;
// 32-bit product, wrapping as the format's reference arithmetic does, then an arithmetic shift.
inline int32_t M(int32_t c, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(c) * static_cast<uint32_t>(v)) >> 16;
}

template <class In>
inline void idct_1d(const In* s, size_t in_stride, int32_t* d, size_t out_stride, int32_t bias, int shift,
                    bool wrap_sum) {
    // One 8-point inverse transform. Inputs 1, 3, 5 and 7 form the odd half (A to D), the others
    // the even half (E to H), and output pairs are sums and differences of the two. The products
    // are truncated one by one, so rearranging the arithmetic can change the low bits.
    const int32_t s0 = s[0], s1 = s[in_stride], s2 = s[2 * in_stride], s3 = s[3 * in_stride],
                  s4 = s[4 * in_stride], s5 = s[5 * in_stride], s6 = s[6 * in_stride], s7 = s[7 * in_stride];
    const int32_t A = M(C1, s1) + M(C7, s7);
    const int32_t B = M(C7, s1) - M(C1, s7);
    const int32_t C = M(C3, s3) + M(C5, s5);
    const int32_t D = M(C3, s5) - M(C5, s3);
    const int32_t A1 = M(C4, A - C);
    const int32_t B1 = M(C4, B - D);
    const int32_t Cs = A + C, Ds = B + D;
    const int32_t sum = wrap_sum ? wrap16(s0 + s4) : s0 + s4;
    const int32_t dif = wrap_sum ? wrap16(s0 - s4) : s0 - s4;
    const int32_t E = M(C4, sum) + bias;
    const int32_t F = M(C4, dif) + bias;
    const int32_t G = M(C2, s2) + M(C6, s6);
    const int32_t H = M(C6, s2) - M(C2, s6);
    const int32_t E1 = E - G, Gs = E + G, A2 = F + A1, F1 = F - A1, B2 = B1 - H, Hs = B1 + H;
    d[0] = (Gs + Cs) >> shift;
    d[7 * out_stride] = (Gs - Cs) >> shift;
    d[out_stride] = (A2 + Hs) >> shift;
    d[2 * out_stride] = (A2 - Hs) >> shift;
    d[3 * out_stride] = (E1 + Ds) >> shift;
    d[4 * out_stride] = (E1 - Ds) >> shift;
    d[5 * out_stride] = (F1 + B2) >> shift;
    d[6 * out_stride] = (F1 - B2) >> shift;
}
}  // namespace

namespace {
void idct_rows(const int16_t block[64], int32_t tmp[64]) {
    for (int r = 0; r < 8; ++r) {
        const int16_t* row = block + 8 * r;
        if ((row[0] | row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            for (int k = 0; k < 8; ++k) tmp[8 * r + k] = 0;  // an empty row transforms to zeros
            continue;
        }
        idct_1d(row, 1, tmp + 8 * r, 1, 0, 0, true);
    }
}
}  // namespace

void vp_idct(int16_t block[64]) {
    if (vp_idct_full(block)) return;
    // `block` holds the coefficients column-major; the row pass runs in SIMD
    // lanes, the column pass reads each of its results as one row of `rows_t`.
    alignas(32) int32_t rows_t[64];
    vp_idct_rows_t(block, rows_t);
    int32_t out[64];
    // rows_t + 8 * c holds column c of the row pass's output, so a stride of 1 reads down that
    // column. Writing with stride 8 leaves the block row-major, as put_block and add_block expect.
    // The 8 and the shift by 4 round the result.
    for (int c = 0; c < 8; ++c) idct_1d(rows_t + 8 * c, 1, out + c, 8, 8, 4, false);
    for (int i = 0; i < 64; ++i) block[i] = wrap16(out[i]);
}

void vp_idct_scalar(int16_t block[64]) {
    int32_t tmp[64];
    idct_rows(block, tmp);
    int32_t out[64];
    for (int c = 0; c < 8; ++c) idct_1d(tmp + c, 8, out + c, 8, 8, 4, false);
    for (int i = 0; i < 64; ++i) block[i] = wrap16(out[i]);
}

// Softens the edge between p[-step] and p[0] along 12 pixels, the side of mc_block's window. step
// crosses the edge and stride runs along it.
void vp31_loop_filter(uint8_t* p, ptrdiff_t step, ptrdiff_t stride, int strength) {
    for (int k = 0; k < 12; ++k, p += stride) {
        const int a = p[-2 * step], b = p[-step], c = p[0], d = p[step];
        int f = wrap16((a - d + 3 * (c - b) + 4)) >> 3;
        const int af = std::abs(f);
        // Small corrections are applied in full, middle ones shrink the larger they get, and from
        // 2 * strength on nothing is changed. At strength 10, f = 7 stays 7, 13 becomes 7 and 20
        // is skipped.
        if (af >= 2 * strength) continue;
        if (af >= strength) f = f > 0 ? 2 * strength - f : -2 * strength - f;
        if (f != 0) {
            p[-step] = clamp_u8(b + f);
            p[0] = clamp_u8(c - f);
        }
    }
}

// ---- The decoder ----

VP56Decoder::VP56Decoder(bool /*has_alpha*/) {}

// Sizes the state by whole macroblocks, 318 pixels giving 20. Luma and alpha need two entries a
// macroblock, chroma one; the two extra entries in the DC and reference rows let their index start
// at 1.
void VP56Decoder::set_dimensions(size_t width, size_t height) {
    width_ = width;
    height_ = height;
    mb_w_ = (width + 15) >> 4;
    mb_h_ = (height + 15) >> 4;
    mb_info_.assign(mb_w_ * mb_h_, MacroblockInfo{});
    nz_above_[0].assign(2 * mb_w_, 0);
    nz_above_[1].assign(mb_w_, 0);
    nz_above_[2].assign(mb_w_, 0);
    nz_above_[3].assign(2 * mb_w_, 0);
    dc_above_[0].assign(2 * mb_w_ + 2, 0);
    dc_above_[1].assign(mb_w_ + 2, 0);
    dc_above_[2].assign(mb_w_ + 2, 0);
    ref_above_y_.assign(2 * mb_w_ + 2, 42);
    ref_above_c_.assign(mb_w_ + 2, 42);
    ref_above_c_[0] = 0;
}

// Searches twelve neighbouring places in the order of MV_CANDIDATES for vectors of the same
// reference kind. Zero vectors do not count. nearest is the first hit and near the first that
// differs from it; a missing one stays at its default.
VP56Decoder::MvPrediction VP56Decoder::find_mv_pred(int kind) const {
    MvPrediction r;
    for (int i = 0; i < 12; ++i) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(mb_y_) + MV_CANDIDATES[i][0];
        const ptrdiff_t col = static_cast<ptrdiff_t>(mb_x_) + MV_CANDIDATES[i][1];
        if (row < 0 || col < 0 || col >= static_cast<ptrdiff_t>(mb_w_) ||
            row >= static_cast<ptrdiff_t>(mb_h_))
            continue;
        const MacroblockInfo& info = mb_info_[static_cast<size_t>(row) * mb_w_ + static_cast<size_t>(col)];
        if (ref_kind(info.mb_type) != kind) continue;
        if (info.mv == Vp6MotionVector{}) continue;
        if (r.count == 0) {
            r.nearest = info.mv;
            r.count = 1;
            // pred, the base for coded differences, is taken from the first two candidates alone.
            // If the first hit is candidate 3, nearest is set but pred is not.
            if (i < 2) r.pred = info.mv;
        } else if (info.mv != r.nearest) {
            r.near = info.mv;
            r.count = 2;
            break;
        }
    }
    return r;
}

// Adds a DC prediction from the left and upper blocks of the same reference kind and keeps the sum
// for later blocks. It works on unscaled values and multiplies by the quantiser at the end, so it
// must follow the coefficient reader and precede the transform, for blocks 0 to 5 in order.
void VP56Decoder::predict_dc(Vp6MbType type, int block) {
    const int r = ref_kind(type);
    const int p = block < 4 ? 0 : block - 3;
    const size_t e = block < 4 ? y_index_ + (block & 1) : c_index_;
    int count = 0;
    int32_t sum = 0;
    // Left neighbour.
    if (block == 1 || block == 3) {
        // The left block belongs to the same macroblock, so its kind needs no check; left_ref_
        // still describes the macroblock before.
        sum += left_dc_y_[block >> 1];
        ++count;
    } else if (left_ref_ == r) {
        sum += block < 4 ? left_dc_y_[block >> 1] : (block == 4 ? left_dc_u_ : left_dc_v_);
        ++count;
    }
    // Above neighbour.
    const uint8_t above_ref = block < 4 ? ref_above_y_[e] : ref_above_c_[e];
    if (above_ref == r) {
        sum += dc_above_[p][e];
        ++count;
    }
    int16_t pred;
    if (count == 2) {
        // The division rounds toward zero, which a shift would not: 5 and -8 give -1.
        pred = static_cast<int16_t>(wrap16(sum) / 2);
    } else if (count == 1) {
        pred = wrap16(sum);
    } else {
        pred = last_dc_[r][p];
    }
    const int16_t d = wrap16(coeffs_[block][0] + pred);
    dc_above_[p][e] = d;
    if (block < 4) {
        ref_above_y_[e] = static_cast<uint8_t>(r);
        left_dc_y_[block >> 1] = d;
    } else if (block == 4) {
        left_dc_u_ = d;
    } else {
        // The chroma kinds are recorded with the last block. Done at block 4, block 5 would
        // compare with its own macroblock instead of the neighbours.
        ref_above_c_[e] = static_cast<uint8_t>(r);
        left_dc_v_ = d;
        left_ref_ = static_cast<uint8_t>(r);
    }
    last_dc_[r][p] = d;
    coeffs_[block][0] = wrap16(int32_t{d} * dc_quant_);
}

// Predicts one 8 x 8 block. It copies a 12 x 12 window that starts two pixels above and left of
// the block, filters the old block edges inside the copy, and interpolates from there, so the
// reference picture itself is not changed.
void VP56Decoder::mc_block(const VP6BR& parser, VideoBuffer& dst, const VideoBuffer& src, int plane, size_t x,
                           size_t y, Vp6MotionVector mv, bool loop_filter) {
    const bool chroma = plane == 1 || plane == 2;
    const int mx = mv.x, my = mv.y;
    int sx, sy, fx, fy, qx, qy;
    if (!chroma) {
        // Luma vectors are in quarter pixels, and doubling the fraction puts both plane kinds on
        // eighths. sx rounds down and qx toward zero: mx = -3 gives sx = -1, fx = 2 and qx = 0.
        sx = mx >> 2;
        sy = my >> 2;
        fx = (mx & 3) * 2;
        fy = (my & 3) * 2;
        qx = mx / 4;
        qy = my / 4;
    } else {
        sx = mx >> 3;
        sy = my >> 3;
        fx = mx & 7;
        fy = my & 7;
        qx = mx / 8;
        qy = my / 8;
    }
    const ptrdiff_t pw = static_cast<ptrdiff_t>(src.strides[plane]);
    const ptrdiff_t ph = static_cast<ptrdiff_t>(src.heights[plane]);
    const uint8_t* sp = src.data.data() + src.offsets[plane];
    const ptrdiff_t x0 = static_cast<ptrdiff_t>(x) + sx - 2, y0 = static_cast<ptrdiff_t>(y) + sy - 2;
    uint8_t* w = mc_buf_;
    if (x0 >= 0 && y0 >= 0 && x0 + 12 <= pw && y0 + 12 <= ph) {
        for (int r = 0; r < 12; ++r) std::memcpy(w + 16 * r, sp + (y0 + r) * pw + x0, 12);
    } else {
        for (int r = 0; r < 12; ++r) {
            // Outside the plane the nearest edge pixel is repeated, so vectors may point beyond
            // the picture.
            const ptrdiff_t yy = std::clamp<ptrdiff_t>(y0 + r, 0, ph - 1);
            for (int c = 0; c < 12; ++c) {
                const ptrdiff_t xx = std::clamp<ptrdiff_t>(x0 + c, 0, pw - 1);
                w[16 * r + c] = sp[yy * pw + xx];
            }
        }
    }
    // The block starts at window column 2, so the next 8-pixel edge of the reference is at 2 + 8 -
    // (sx & 7): sx = 3 gives column 7. A move by a multiple of 8 whole pixels gets no filtering.
    if (loop_filter && (qx & 7)) vp31_loop_filter(w + (10 - (sx & 7)), 1, 16, loop_strength_);
    if (loop_filter && (qy & 7)) vp31_loop_filter(w + 16 * (10 - (sy & 7)), 16, 1, loop_strength_);

    const size_t stride = dst.strides[plane];
    uint8_t* out = dst.data.data() + dst.offsets[plane] + y * stride + x;
    if (fx == 0 && fy == 0) {
        for (int r = 0; r < 8; ++r) std::memcpy(out + r * stride, w + 16 * (r + 2) + 2, 8);
        return;
    }
    bool bicubic = false;
    if (!chroma) {
        if (parser.profile != 3) {
            bicubic = parser.bicubic_flag;
        } else if (parser.filter_autoselect) {
            // A threshold of 5 allows 64 quarter pixels, 16 whole ones; longer vectors stay
            // bilinear.
            const int limit = 1 << (parser.mv_threshold + 1);
            if (std::abs(mx) <= limit && std::abs(my) <= limit) {
                const int r0 = my < 0 ? 3 : 2, c0 = mx < 0 ? 3 : 2;
                int32_t sum = 0, sq = 0;
                for (int r = 0; r < 8; r += 2)
                    for (int c = 0; c < 8; c += 2) {
                        const int v = w[16 * (r0 + r) + c0 + c];
                        sum += v;
                        sq += v * v;
                    }
                // Variance of 16 samples, taken at every second pixel both ways: eight at 0 and
                // eight at 100 give (1280000 - 640000) >> 8 = 2500. Flat areas stay below the
                // threshold and are left to the bilinear filter.
                const uint16_t variance = static_cast<uint16_t>((16 * sq - sum * sum) >> 8);
                bicubic = variance >= parser.variance_threshold;
            }
        } else {
            bicubic = parser.bicubic_flag;
        }
    }
    if (!bicubic) {
        if (fy == 0) {
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    out[r * stride + c] = static_cast<uint8_t>(
                        ((8 - fx) * w[16 * (r + 2) + c + 2] + fx * w[16 * (r + 2) + c + 3] + 4) >> 3);
        } else if (fx == 0) {
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    out[r * stride + c] = static_cast<uint8_t>(
                        ((8 - fy) * w[16 * (r + 2) + c + 2] + fy * w[16 * (r + 3) + c + 2] + 4) >> 3);
        } else {
            // Nine rows, because the vertical step mixes each row with the one below. Both passes
            // round on their own, so one combined formula could differ in the last bit.
            int h[9][8];
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 8; ++c)
                    h[r][c] = ((8 - fx) * w[16 * (r + 2) + c + 2] + fx * w[16 * (r + 2) + c + 3] + 4) >> 3;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    out[r * stride + c] =
                        static_cast<uint8_t>(((8 - fy) * h[r][c] + fy * h[r + 1][c] + 4) >> 3);
        }
        return;
    }
    const size_t set = std::min<size_t>(parser.filter_set, 16);
    const int16_t* tx = BICUBIC[set][fx];
    const int16_t* ty = BICUBIC[set][fy];
    auto tap = [](const int16_t* t, int a, int b, int c, int d) {
        return clamp_u8((t[0] * a + t[1] * b + t[2] * c + t[3] * d + 64) >> 7);
    };
    if (fy == 0) {
        for (int r = 0; r < 8; ++r) {
            const uint8_t* row = w + 16 * (r + 2);
            for (int c = 0; c < 8; ++c)
                out[r * stride + c] = tap(tx, row[c + 1], row[c + 2], row[c + 3], row[c + 4]);
        }
    } else if (fx == 0) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * stride + c] = tap(ty, w[16 * (r + 1) + c + 2], w[16 * (r + 2) + c + 2],
                                          w[16 * (r + 3) + c + 2], w[16 * (r + 4) + c + 2]);
    } else {
        // The vertical taps need one row above and two below the block, hence 11 rows starting at
        // window row 1. The first pass is already clamped to bytes, so the passes cannot simply be
        // exchanged.
        uint8_t h[11][8];
        for (int r = 0; r < 11; ++r) {
            const uint8_t* row = w + 16 * (r + 1);
            for (int c = 0; c < 8; ++c) h[r][c] = tap(tx, row[c + 1], row[c + 2], row[c + 3], row[c + 4]);
        }
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * stride + c] = tap(ty, h[r][c], h[r + 1][c], h[r + 2][c], h[r + 3][c]);
    }
}

// ---- Coefficient tokens ----

namespace {

// Token tree from node 2 (for tokens 1..10); gives the token (1..4) or 5 for "category".
inline int token_from_node2(BoolCoder& bc, const uint8_t* probs, uint8_t prob5) {
    // prob5 comes separately because the context rows for DC end at node 4.
    if (!bc.read_prob(probs[2])) return 1;
    if (bc.read_prob(probs[3])) return 5;  // category marker
    if (!bc.read_prob(probs[4])) return 2;
    return bc.read_prob(prob5) ? 4 : 3;
}

inline int expand_bc(BoolCoder& bc, const uint8_t* probs, int token) {
    if (token == 0) return 0;
    int mag;
    if (token < 5) {
        mag = token;
    } else {
        int cat;
        if (!bc.read_prob(probs[6])) {
            cat = bc.read_prob(probs[7]) ? 1 : 0;
        } else if (!bc.read_prob(probs[8])) {
            cat = bc.read_prob(probs[9]) ? 3 : 2;
        } else {
            cat = bc.read_prob(probs[10]) ? 5 : 4;
        }
        int v = 0;
        for (const uint8_t* p = CAT_PROBS[cat]; *p != 128; ++p) v = (v << 1) | (bc.read_prob(*p) ? 1 : 0);
        mag = CAT_BASE[cat] + v;
    }
    return bc.read_bool() ? -mag : mag;
}

// Gives the number of further zeros after a zero token: 0 to 7 from the tree, or 8 plus six bits
// sent lowest first, up to 71. Bits 0 and 2 set give 8 + 5 = 13.
inline int zero_run_bc(BoolCoder& bc, const uint8_t* p) {
    if (!bc.read_prob(p[0])) {
        if (!bc.read_prob(p[1])) return bc.read_prob(p[2]) ? 1 : 0;
        return bc.read_prob(p[3]) ? 3 : 2;
    }
    if (bc.read_prob(p[4])) {
        int v = 0;
        for (int k = 0; k < 6; ++k) v |= (bc.read_prob(p[8 + k]) ? 1 : 0) << k;
        return 8 + v;
    }
    if (!bc.read_prob(p[5])) return bc.read_prob(p[6]) ? 5 : 4;
    return bc.read_prob(p[7]) ? 7 : 6;
}

std::expected<int, DecoderError> run_length_huff(BitReader& br) {
    // A prefix code for runs of blocks: 0 and 1 take two bits, 10 leads to 2 to 5, 110 to 6 to 9,
    // and 111 to 10 to 73. The bits 111 000101 give 15.
    auto v = br.read(2);
    if (!v) return std::unexpected(v.error());
    if (*v < 2) return static_cast<int>(*v);
    if (*v == 2) {
        auto x = br.read(2);
        if (!x) return std::unexpected(x.error());
        return 2 + static_cast<int>(*x);
    }
    auto b = br.read(1);
    if (!b) return std::unexpected(b.error());
    if (*b == 0) {
        auto x = br.read(2);
        if (!x) return std::unexpected(x.error());
        return 6 + static_cast<int>(*x);
    }
    auto x = br.read(6);
    if (!x) return std::unexpected(x.error());
    return 10 + static_cast<int>(*x);
}

// Marks the end of a block. It must differ from 0, which is an ordinary token value here.
constexpr int HUFF_EOB = 1 << 20;

std::expected<int, DecoderError> token_huff(BitReader& br, const VP6Huff& table) {
    auto s = br.read_huff(table);
    if (!s) return std::unexpected(s.error());
    const int sym = *s;
    if (sym == 0) return 0;
    if (sym == 11) return HUFF_EOB;
    // Symbols 1 to 4 are the magnitude itself, 5 to 10 add plain extra bits to a category base.
    // The sign follows as one more bit.
    int mag = sym;
    if (sym >= 5) {
        const int cat = sym - 5;
        auto extra = br.read(CAT_BITS[cat]);
        if (!extra) return std::unexpected(extra.error());
        mag = CAT_BASE[cat] + static_cast<int>(*extra);
    }
    auto sign = br.read(1);
    if (!sign) return std::unexpected(sign.error());
    return *sign ? -mag : mag;
}

}  // namespace

std::expected<void, DecoderError> VP56Decoder::decode_block_bc(BoolCoder& bc, int16_t* coeffs, int pt) {
    const PlaneCoeffModel& model = cur_->coeff_models[pt];
    const int ctx = left_nz_[ctx_index_] + above_nz_;
    // DC: may be zero, never end of block.
    int token;
    if (!bc.read_prob(model.dc_ctx_probs[ctx][0])) {
        token = 0;
    } else {
        token = token_from_node2(bc, model.dc_ctx_probs[ctx], model.dc_probs[5]);
    }
    const int dc = expand_bc(bc, model.dc_probs, token);
    coeffs[0] = static_cast<int16_t>(dc);
    int prev = dc;
    size_t i = 1;
    while (i < 64) {
        const uint8_t* probs = model.ac_probs[std::min(std::abs(prev), 2)][COEFF_GROUP[i]];
        int tok;
        // A zero token brings its run length with it, so the next token cannot be another zero or
        // an end, and nodes 0 and 1 are not in the stream. At i = 1 the previous value is the DC,
        // which has no run, so they are read.
        if (prev != 0 || i == 1) {
            if (!bc.read_prob(probs[0])) {
                if (!bc.read_prob(probs[1])) break;  // end of block
                tok = 0;
            } else {
                tok = token_from_node2(bc, probs, probs[5]);
            }
        } else {
            tok = token_from_node2(bc, probs, probs[5]);
        }
        const int v = expand_bc(bc, probs, tok);
        // AC values are scaled here, DC in predict_dc after prediction.
        coeffs[cur_->zigzag_scan[i]] = wrap16(int32_t{ac_quant_} * v);
        size_t next = i + 1;
        if (tok == 0) next += static_cast<size_t>(zero_run_bc(bc, cur_->zero_run_probs[i < 6 ? 0 : 1]));
        // Position 64 is a regular end; a run that goes past it is an error. From i = 4 a run of 2
        // leads to 7.
        if (next > 64) return std::unexpected(DecoderError::InvalidData);
        i = next;
        prev = v;
    }
    // Neighbours see the DC as sent, before predict_dc adds to it.
    left_nz_[ctx_index_] = above_nz_ = coeffs[0] != 0 ? 1 : 0;
    // i is at least 1 here, so blocks from this reader take the full transform.
    last_index_[ctx_index_] = i;
    return {};
}

std::expected<void, DecoderError> VP56Decoder::decode_block_huff(BitReader& br, int16_t* coeffs, int pt) {
    const HuffModels& huff = cur_->huff;
    int dc = 0;
    // Counts blocks of this plane type whose DC is a zero covered by an earlier run; no token is
    // read for them.
    if (dc_zero_run_[pt] > 0) {
        --dc_zero_run_[pt];
    } else {
        auto t = token_huff(br, huff.dc[pt]);
        if (!t) return std::unexpected(t.error());
        if (*t == HUFF_EOB) {
            last_index_[ctx_index_] = 0;  // no coefficients at all
            return {};
        }
        dc = *t;
        coeffs[0] = static_cast<int16_t>(dc);
        if (dc == 0) {
            auto run = run_length_huff(br);
            if (!run) return std::unexpected(run.error());
            dc_zero_run_[pt] = static_cast<size_t>(*run);
        }
    }
    // Checked after the DC, since such a run covers the AC part alone.
    if (eob_run_[pt] > 0) {
        --eob_run_[pt];
        last_index_[ctx_index_] = 0;
        return {};
    }
    int prev = dc;
    size_t i = 1;
    while (i < 64) {
        const VP6Huff& table = huff.ac[pt][std::min(std::abs(prev), 2)][std::min<int>(COEFF_GROUP[i], 3)];
        auto t = token_huff(br, table);
        if (!t) return std::unexpected(t.error());
        if (*t == HUFF_EOB) {
            // An end at the first AC place also tells how many following blocks of this plane type
            // have no AC.
            if (i == 1) {
                auto run = run_length_huff(br);
                if (!run) return std::unexpected(run.error());
                eob_run_[pt] = static_cast<size_t>(*run);
            }
            break;
        }
        const int v = *t;
        coeffs[cur_->zigzag_scan[i]] = wrap16(int32_t{ac_quant_} * v);
        size_t next = i + 1;
        if (v == 0) {
            auto sym = br.read_huff(huff.zero_run[i > 5 ? 1 : 0]);
            if (!sym) return std::unexpected(sym.error());
            if (*sym < 8) {
                next += *sym;
            } else {
                auto extra = br.read(6);
                if (!extra) return std::unexpected(extra.error());
                next = i + 9 + *extra;
            }
        }
        if (next > 64) return std::unexpected(DecoderError::InvalidData);
        i = next;
        prev = v;
    }
    last_index_[ctx_index_] = i;
    return {};
}

// ---- Picture pass ----

namespace {

void put_block(const int16_t* res, uint8_t* dst, size_t stride) {
    // Intra blocks have no prediction under them, so the values are centred on 128.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) dst[r * stride + c] = clamp_u8(res[r * 8 + c] + 128);
}
void add_block(const int16_t* res, uint8_t* dst, size_t stride) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) dst[r * stride + c] = clamp_u8(dst[r * stride + c] + res[r * 8 + c]);
}
// What the full transform gives for a block with DC alone, in all 64 places: 400 becomes 282, then
// 199, and (199 + 8) >> 4 is 12.
int16_t dc_only_value(int16_t dc) { return wrap16((M(C4, M(C4, dc)) + 8) >> 4); }

}  // namespace

std::expected<void, DecoderError> VP56Decoder::decode_planes(const VP6BR& parser, VideoBuffer& dframe,
                                                             BoolCoder& bc, const FrameHeader& hdr,
                                                             std::span<const uint8_t> data, bool alpha) {
    cur_ = &models;
    // 1. Coefficient source.
    std::optional<BoolCoder> coeff_bc;
    std::optional<BitReader> coeff_br;
    if (hdr.multistream) {
        if (hdr.coeff_offset > data.size()) return std::unexpected(DecoderError::ShortData);
        auto part = data.subspan(hdr.coeff_offset);
        if (hdr.use_huffman) {
            coeff_br.emplace(part);
        } else {
            auto c = BoolCoder::create(part);
            if (!c) return std::unexpected(c.error());
            coeff_bc.emplace(*c);
        }
    }
    // Without a second partition the tokens come from bc itself, mixed with types and vectors
    // macroblock by macroblock.
    BoolCoder& tokens = coeff_bc ? *coeff_bc : bc;

    // 2. Models.
    if (hdr.is_intra) {
        set_default_models(models, parser.interlaced);
    } else {
        auto r = decode_mode_models(models, bc);
        if (!r) return std::unexpected(r.error());
        decode_mv_models(models, bc);
    }
    decode_coeff_models(models, bc, parser.interlaced, hdr.is_intra);
    // 3. Huffman tables.
    if (hdr.use_huffman) rebuild_huffman(models);
    // 4. Interlacing.
    uint8_t il_prob = 0;
    if (hdr.interlaced) il_prob = static_cast<uint8_t>(bc.read_bits(8));

    // 5. Picture start.
    std::memset(left_nz_, 0, sizeof left_nz_);
    std::fill(std::begin(last_index_), std::end(last_index_), 0);
    dc_zero_run_[0] = dc_zero_run_[1] = eob_run_[0] = eob_run_[1] = 0;
    dc_quant_ = static_cast<int16_t>(4 * DC_QUANT[hdr.quant & 63]);
    ac_quant_ = static_cast<int16_t>(4 * AC_QUANT[hdr.quant & 63]);
    loop_strength_ = LOOP_STRENGTH[hdr.quant & 63];
    Vp6MbType prev_type = Vp6MbType::InterNoMv;
    for (auto& row : nz_above_) std::fill(row.begin(), row.end(), 0);
    std::memset(last_dc_, 0, sizeof last_dc_);
    // Intra chroma without a usable neighbour starts from 128, luma from 0.
    last_dc_[0][1] = last_dc_[0][2] = 128;
    // Clearing the kinds is enough: dc_above_ may hold values of the previous picture, but with 42
    // beside them they are not read.
    std::fill(ref_above_y_.begin() + 1, ref_above_y_.end(), 42);
    std::fill(ref_above_c_.begin() + 1, ref_above_c_.end(), 42);
    y_index_ = c_index_ = 1;
    left_dc_y_[0] = left_dc_y_[1] = left_dc_u_ = left_dc_v_ = 0;
    left_ref_ = 42;
    bool il_block = false;

    const int luma_plane = alpha ? 3 : 0;
    std::vector<uint8_t>& luma_nz = nz_above_[alpha ? 3 : 0];

    for (mb_y_ = 0; mb_y_ < mb_h_; ++mb_y_) {
        std::memset(left_nz_, 0, sizeof left_nz_);
        std::fill(std::begin(last_index_), std::end(last_index_), 24);
        for (mb_x_ = 0; mb_x_ < mb_w_; ++mb_x_) {
            // The block readers store just the positions they meet, so the rest must be zero
            // beforehand.
            std::memset(coeffs_, 0, sizeof coeffs_);
            if (hdr.interlaced) {
                uint8_t q = il_prob;
                // Leans towards repeating the last choice: with il_prob 200 the probability of a 0
                // is 228 after a plain macroblock and 100 after an interlaced one. The first in a
                // row uses 200 itself.
                if (mb_x_ != 0)
                    q = il_block ? static_cast<uint8_t>(il_prob - (il_prob >> 1))
                                 : static_cast<uint8_t>(il_prob + ((256 - il_prob) >> 1));
                il_block = bc.read_prob(q);
            }
            // Type and vectors.
            Vp6MbType type = Vp6MbType::Intra;
            Vp6MotionVector mv{};
            Vp6MotionVector block_mv[4]{};
            if (!hdr.is_intra) {
                const MvPrediction pred = find_mv_pred(1);
                // Two vectors found give context 0, none gives 1, one gives 2.
                const int context = (pred.count + 1) % 3;
                type = decode_mb_type(models, bc, context, prev_type);
                prev_type = type;
                auto delta = [&](Vp6MotionVector base) {
                    const int16_t dx = decode_mv(bc, models.mv_models[0]);
                    const int16_t dy = decode_mv(bc, models.mv_models[1]);
                    return Vp6MotionVector{wrap16(base.x + dx), wrap16(base.y + dy)};
                };
                switch (type) {
                    case Vp6MbType::Intra:
                    case Vp6MbType::InterNoMv:
                    case Vp6MbType::GoldenNoMv: break;
                    case Vp6MbType::InterNearest: mv = pred.nearest; break;
                    case Vp6MbType::InterNear: mv = pred.near; break;
                    case Vp6MbType::InterDeltaMv: mv = delta(pred.pred); break;
                    case Vp6MbType::GoldenNearest: mv = find_mv_pred(2).nearest; break;
                    case Vp6MbType::GoldenNear: mv = find_mv_pred(2).near; break;
                    case Vp6MbType::GoldenDeltaMv: mv = delta(find_mv_pred(2).pred); break;
                    case Vp6MbType::InterFourMv: {
                        uint32_t codes[4];
                        for (auto& c : codes) c = bc.read_bits(2);
                        for (int b = 0; b < 4; ++b) {
                            switch (codes[b]) {
                                case 0: block_mv[b] = {}; break;
                                case 1: block_mv[b] = delta(pred.pred); break;
                                case 2: block_mv[b] = pred.nearest; break;
                                default: block_mv[b] = pred.near; break;
                            }
                        }
                        // The last block's vector stands for the macroblock when later ones look
                        // for candidates.
                        mv = block_mv[3];
                        break;
                    }
                }
            }
            // Stored for intra types too, so that find_mv_pred does not meet an entry of the
            // previous picture here.
            mb_info_[mb_y_ * mb_w_ + mb_x_] = MacroblockInfo{mv, type};

            // Prediction.
            const int kind = ref_kind(type);
            if (kind != 0) {
                const BufferRef& ref = kind == 1 ? last : golden;
                if (!ref) return std::unexpected(DecoderError::MissingReference);
                const VideoBuffer& src = *ref;
                const size_t x = 16 * mb_x_, y = 16 * mb_y_;
                const bool four = type == Vp6MbType::InterFourMv;
                for (int b = 0; b < 4; ++b)
                    mc_block(parser, dframe, src, luma_plane, x + 8 * (b & 1), y + 8 * (b >> 1),
                             four ? block_mv[b] : mv, hdr.loop_filter);
                if (!alpha) {
                    Vp6MotionVector cmv = mv;
                    if (four) {
                        const int16_t sx =
                            wrap16(block_mv[0].x + block_mv[1].x + block_mv[2].x + block_mv[3].x);
                        const int16_t sy =
                            wrap16(block_mv[0].y + block_mv[1].y + block_mv[2].y + block_mv[3].y);
                        // The average of the four vectors, rounded to nearest (halves away
                        // from zero), as the format's encoders predict chroma.
                        auto rs = [](int a) {
                            // Sums of 6 and -6 give 2 and -2, while -5 gives -1.
                            return static_cast<int16_t>(a > 0 ? (a + 2) >> 2 : (a + 1) >> 2);
                        };
                        cmv = Vp6MotionVector{rs(sx), rs(sy)};
                    }
                    // Chroma planes have half the size, so the same number that counts quarter
                    // pixels in luma counts eighths here.
                    mc_block(parser, dframe, src, 1, 8 * mb_x_, 8 * mb_y_, cmv, hdr.loop_filter);
                    mc_block(parser, dframe, src, 2, 8 * mb_x_, 8 * mb_y_, cmv, hdr.loop_filter);
                }
            }

            // Blocks.
            for (int b = 0; b < 6; ++b) {
                int plane;
                uint8_t* nz;
                int pt;
                if (b < 4) {
                    plane = luma_plane;
                    ctx_index_ = b >> 1;
                    nz = &luma_nz[2 * mb_x_ + (b & 1)];
                    pt = 0;
                } else {
                    plane = b - 3;
                    ctx_index_ = b - 2;
                    nz = &nz_above_[b - 3][mb_x_];
                    pt = 1;
                }
                above_nz_ = *nz;
                auto res = coeff_br ? decode_block_huff(*coeff_br, coeffs_[b], pt)
                                    : decode_block_bc(tokens, coeffs_[b], pt);
                if (!res) return std::unexpected(res.error());
                *nz = above_nz_;
                predict_dc(type, b);
                // An alpha pass has chroma blocks in its stream; they are read to stay in step and
                // then dropped.
                if (alpha && b >= 4) continue;
                const size_t stride = dframe.strides[plane];
                uint8_t* base = dframe.data.data() + dframe.offsets[plane];
                int16_t* blk = coeffs_[b];
                if (b < 4 && il_block) {
                    vp_idct(blk);
                    // Blocks 0 and 1 fill the even lines of the macroblock, 2 and 3 the odd ones,
                    // hence the doubled stride.
                    uint8_t* dst0 = base + (16 * mb_y_ + (b >> 1)) * stride + 16 * mb_x_ + 8 * (b & 1);
                    if (type == Vp6MbType::Intra) {
                        put_block(blk, dst0, 2 * stride);
                    } else {
                        add_block(blk, dst0, 2 * stride);
                    }
                    continue;
                }
                const size_t bx = b < 4 ? 2 * mb_x_ + (b & 1) : mb_x_;
                const size_t by = b < 4 ? 2 * mb_y_ + (b >> 1) : mb_y_;
                uint8_t* dst = base + 8 * by * stride + 8 * bx;
                // 0 comes from the Huffman reader for blocks without AC, where the constant fill
                // equals the full transform.
                if (last_index_[ctx_index_] != 0) {
                    vp_idct(blk);
                } else {
                    const int16_t v = dc_only_value(blk[0]);
                    for (int k = 0; k < 64; ++k) blk[k] = v;
                }
                if (type == Vp6MbType::Intra) {
                    put_block(blk, dst, stride);
                } else {
                    add_block(blk, dst, stride);
                }
            }
            y_index_ += 2;
            c_index_ += 1;
        }
        // Column indices and left neighbours start afresh in each row; the arrays describing the
        // row above stay.
        y_index_ = c_index_ = 1;
        left_dc_y_[0] = left_dc_y_[1] = left_dc_u_ = left_dc_v_ = 0;
        left_ref_ = 42;
    }
    return {};
}

}  // namespace vindle::vp6
