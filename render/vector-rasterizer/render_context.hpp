#pragma once
// The drawing front end of the strip rasterizer: holds the drawing state and
// hands device-space operations to its dispatcher. Nothing is drawn until the
// recording is rasterized.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/vector-rasterizer/dispatcher.hpp"

namespace vindle::tarnstrip_cpu {

struct RenderSettings {
    uint8_t level = LEVEL_SCALAR;  // 0 scalar, 1 SSE4.2, 2 AVX2
    uint16_t render_mode = 0;      // kept for the caller, not read here
};

class RenderContext {
public:
    // Drawing state, set freely between operations.
    PaintDesc paint = Color{0, 0, 0, 1};
    StrokeStyle stroke;
    Affine transform;
    Affine paint_transform;
    std::optional<Tint> tint;
    BlendMode blend_mode;
    FillRule fill_rule = FillRule::NonZero;
    SharedMask mask;
    SharedFilter filter;
    std::optional<uint8_t> aliasing_threshold;

    static std::unique_ptr<RenderContext> new_with(uint16_t width, uint16_t height, RenderSettings settings);

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    const RenderSettings& settings() const { return settings_; }
    SingleThreadedDispatcher& dispatcher() { return *dispatcher_; }
    std::vector<EncodedPaint>& encoded_paints() { return encoded_; }
    const std::vector<Affine>& root_transforms() const { return root_; }

    // compose 255: no blend mode given (source-over, normal).
    void push_layer(uint8_t compose, uint8_t mix, SharedMask mask, SharedFilter filter);
    void pop_layer();
    void fill_path(const BezPath& path);
    void fill_rect(double x0, double y0, double x1, double y1);
    void stroke_path(const BezPath& path);
    std::optional<Paint> encode_current_paint();
    // The caller's rasterization of the job: checks that every layer was
    // popped, then rasterizes into `target` (cleared first by the caller
    // when larger than the context).
    bool rasterize(RasterTarget target, const ImageResolver* resolver);

    RenderContext(uint16_t w, uint16_t h, RenderSettings s);

private:
    Affine effective() const;

    uint16_t width_, height_;
    RenderSettings settings_;
    std::unique_ptr<SingleThreadedDispatcher> dispatcher_;
    std::vector<EncodedPaint> encoded_;
    std::vector<Affine> root_;
    BezPath scratch_;
};

// The software renderer's table from image id to pixmap.
class ImageRegistry final : public ImageResolver {
public:
    void insert(uint32_t id, SharedPixmap pm);
    SharedPixmap resolve(uint32_t id) const override;

private:
    std::vector<std::pair<uint32_t, SharedPixmap>> entries_;
};

}  // namespace vindle::tarnstrip_cpu
