#pragma once
// The path drawing layer: executes a command list into a Surface with the
// second CPU rasteriser (AGG, render/software/raster/paint.hpp). A stack of
// layers, each with its coverage masks and its mask state; alpha masks and
// blends draw their nested lists into layers of their own and composite them
// back.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/commands.hpp"
#include "render/software/raster/paint.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software {

struct Tally {
    uint32_t count = 0;
    uint64_t micros = 0;
    void add(uint64_t us) {
        ++count;
        micros += us;
    }
};

// What the path drawing layer did, gathered while VINDLE_SW_TRACE is set.
struct DrawStats {
    Tally fills, strokes, bitmaps, blends, masks, solid_fills, gradient_fills, bitmap_fills;
    uint32_t failed_fills = 0;
};

struct LayerState {
    enum class Kind : uint8_t { Idle, Collecting, Skipping };
    Kind kind = Kind::Idle;
    raster::CoverageMask mask;  // Collecting: the coverage being drawn
};

struct Layer {
    raster::Surface surface;
    std::vector<raster::CoverageMask> masks;  // the top one clips drawing into the layer
    LayerState state;
    std::array<int32_t, 2> origin{};  // the top-left pixel in target pixels
};

class Draw final : public render::CommandHandler {
public:
    Draw(raster::Surface target, tarnstrip::Warned& warned, DrawStats* stats, bool high_quality);

    // Executes the commands; afterwards the bottom layer's surface is the result.
    void run(render::CommandList commands);
    raster::Surface take_result() &&;

    // CommandHandler.
    void render_bitmap(render::BitmapHandle bitmap, const render::Transform& transform, bool smoothing,
                       render::PixelSnapping pixel_snapping, render::PixelRegion region) override;
    void render_stage3d(render::BitmapHandle bitmap, const render::Transform& transform) override;
    void render_shape(render::ShapeHandle shape, const render::Transform& transform) override;
    void render_alpha_mask(render::CommandList maskee_commands, render::CommandList mask_commands) override;
    void draw_rect(render::Color color, const render::Matrix& matrix) override;
    void draw_line(render::Color color, const render::Matrix& matrix) override;
    void draw_line_rect(render::Color color, const render::Matrix& matrix) override;
    void push_mask() override;
    void activate_mask() override;
    void deactivate_mask() override;
    void pop_mask() override;
    void blend(render::CommandList commands, render::RenderBlendMode mode, render::TwipsRect bounds) override;

    // The body of DrawLine (closed false) and DrawLineRect (closed true).
    void hairline(render::Color color, const render::Matrix& matrix, bool closed);
    // Logs once per Raster that a feature is not supported.
    void warn_once(std::string_view what);

    std::vector<Layer> layers;
    tarnstrip::Warned& warned;
    DrawStats* stats;
    bool high_quality;

private:
    Layer& top();
    // Logs once per Raster that nested commands were dropped, and why.
    void note_dropped(std::string_view why);
};

// The colour under a colour transform: unchanged when transparent, else each
// channel ((c * m) >> 8) + k saturated to 16 bits, then clamped to 0..255.
raster::Rgba color_transformed(render::Color color, const swf::ColorTransform& ct);

// The blend rectangle of a Blend's bounds (twips) in a layer at `origin` of
// w x h pixels: none when it is empty. `raw` receives the grown bounds.
std::optional<std::array<int32_t, 4>> blend_rect(const render::TwipsRect& bounds,
                                                 std::array<int32_t, 2> origin, uint32_t w, uint32_t h,
                                                 std::array<int32_t, 4>* raw = nullptr);

// Composites a blend layer per pixel for Subtract, Invert, Alpha and Erase.
void composite_per_pixel(raster::Surface& parent, const raster::Surface& layer, int32_t dx, int32_t dy,
                         swf::BlendMode mode, const raster::CoverageMask* mask);

}  // namespace vindle::render_software
