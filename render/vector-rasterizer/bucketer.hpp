#pragma once
// The coarse stage: sorts the recorded scene into row bands of 4 pixel rows,
// with opaque fills that cover whole depth buckets drawn front to back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/vector-rasterizer/recorder.hpp"

namespace vindle::tarnstrip_cpu {

// Width of a depth bucket in pixels: a multiple of 4, at least 4. Process-wide;
// written once before the first frame by the software renderer.
extern uint16_t BUCKET_WIDTH;

struct Span {
    uint16_t x = 0, width = 0;
    bool operator==(const Span&) const = default;
    // "Span { x: 8, width: 120 }"
    std::string debug_text() const;
};

struct FillCmd {
    Span span;
    uint32_t alpha_idx = 0;  // offset of the first coverage byte + 1; 0: full coverage
    uint32_t attrs_idx = 0;
};

// 16 bytes: the kind, then a PushBuf's optional span or a fill command.
struct RenderCmd {
    enum class Kind : uint16_t { PaintFill = 0, PushBuf = 1, PopBuf = 2, LayerFill = 3 };
    Kind kind;
    uint16_t has_span = 0;  // PushBuf: whether fill.span is its span
    FillCmd fill;           // PaintFill, LayerFill; PushBuf: span only

    static RenderCmd push_buf() { return {Kind::PushBuf, 0, {}}; }
    static RenderCmd pop_buf() { return {Kind::PopBuf, 0, {}}; }
    static RenderCmd paint_fill(Span s, uint32_t alpha, uint32_t attrs) {
        return {Kind::PaintFill, 0, {s, alpha, attrs}};
    }
    static RenderCmd layer_fill(Span s, uint32_t alpha, uint32_t attrs) {
        return {Kind::LayerFill, 0, {s, alpha, attrs}};
    }
    std::optional<Span> push_span() const { return has_span ? std::optional<Span>(fill.span) : std::nullopt; }
};
static_assert(sizeof(RenderCmd) == 16);

struct PaintFillAttrs {
    Paint paint;
    BlendMode blend_mode;
    SharedMask mask;
    uint32_t draw_id = 0;
    uint8_t thread_idx = 0;
    uint16_t origin_x = 0, origin_y = 0;
};

struct LayerFillAttrs {
    BlendMode blend_mode;
    float opacity = 1.0f;
    SharedMask mask;
    uint32_t draw_id = 0;
    uint8_t thread_idx = 0;
};

struct BucketRange {
    uint16_t start = 0, end = 0;
    // "BucketRange { start: 1, end: 3 }"
    std::string debug_text() const;
};

struct DepthFill {
    BucketRange bucket_range;
    uint32_t attrs_idx = 0;
};

struct DepthState {
    std::optional<Span> bounds;
    uint32_t max_draw_id = 0;
    // "DepthState { bounds: Some(Span { x: 0, width: 16 }), max_draw_id: 4 }", "None" without bounds.
    std::string debug_text() const;
};

struct RowLayerState {
    size_t push_cmd_idx = 0;
    std::optional<Span> span;
};

struct RowState {
    std::vector<RenderCmd> render_cmds;
    std::vector<DepthFill> depth_cmds;
    DepthState depth;
    size_t layer_depth = 0;
    std::vector<RowLayerState> layer_stack;
};

struct ActiveLayer {
    SharedMask mask;
    BlendMode blend_mode;
    float opacity = 1.0f;
    std::optional<LayerClip> clip;
    Span span;
    std::vector<uint32_t> occupied_rows;
};

struct Region {
    uint8_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    size_t index = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Cuts a target of `target_w` × `target_h` pixels into bands (appended to `out`).
void make_regions(std::span<uint8_t> target, uint16_t target_w, uint16_t target_h, uint16_t width,
                  uint16_t height, uint16_t x_off, uint16_t y_off, size_t band_limit,
                  std::vector<Region>& out);

class CommandBucketer {
public:
    BBox viewport;
    std::vector<BBox> clip_bboxes;
    std::vector<RowState> rows;
    size_t live_rows = 0;
    std::vector<PaintFillAttrs> paint_fill_attrs;
    std::vector<LayerFillAttrs> layer_fill_attrs;
    std::vector<EncodedPaint> filter_paints;
    std::vector<ActiveLayer> active_layers;
    std::vector<std::vector<uint32_t>> occupied_rows_pool;
    std::vector<uint8_t> occupied_rows_bool_scratch;
    uint32_t next_draw_id = 1;
    bool borrowed = false;

    void reset(BBox bbox);
    void bucket_commands(std::span<const Node> nodes, std::span<const RecordedFill> fills,
                         std::span<const RecordedLayer> layers, std::span<const Strip> strips,
                         std::span<const EncodedPaint> encoded, const FilterContext& filters);

private:
    void push_fill(size_t row, uint16_t x, uint16_t width, uint32_t attrs_idx, bool opaque, uint32_t draw_id);
    void push_rect_bands(const RecordedFill& f, uint32_t attrs_idx, bool opaque, uint32_t draw_id);
    void push_layer(const RecordedLayer& layer);
    void close_layer(std::span<const Strip> strips);
    void open_layers_in(size_t row) {
        if (rows[row].layer_depth < active_layers.size()) open_pending_layers(row);
    }
    void open_pending_layers(size_t row);
    void widen_top(size_t row, Span s);
    // Walks strips pairwise against the current clip box; calls piece(row, span, alpha_idx)
    // and gap(row, span) for every strip piece and filled gap.
    template <class Piece, class Gap>
    void walk_strips(std::span<const Strip> strips, uint32_t start, uint32_t end, Piece&& piece, Gap&& gap);
};

}  // namespace vindle::tarnstrip_cpu
