#pragma once
// The strip drawing layer: draws a command list into a render context of the
// strip rasterizer (tarnstrip_cpu), sized to one part of the frame (the whole
// frame, a band, an offscreen target or a blend layer).
//
// Typical use on a drawing thread:
//
//     Tarnstrip ts;                       // once per thread
//     Warned warned;                      // names of unsupported features already warned about
//     auto px = render_part(ts, warned, std::move(commands), x, y, w, h, clear, antialias);
//
// or, step by step: `new_part_context`, a `VDraw` over it, `std::move(list).execute(vdraw)`,
// `vdraw.take_context()`, `rasterize_into`.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "render/commands.hpp"
#include "render/software/raster/shape.hpp"
#include "render/software/strip/strip_cache.hpp"
#include "render/vector-rasterizer/render_context.hpp"

namespace vindle::render_software::tarnstrip {

using tarnstrip_cpu::RenderContext;
using tarnstrip_cpu::SharedPixmap;

// ---------------------------------------------------------------------------
// What the layer needs of a software bitmap. The backend's bitmap derives from
// `PaintBitmap` (and from render::BitmapHandleImpl); the layer finds it behind a
// BitmapHandle with a dynamic_cast.

using TintKey = std::array<uint32_t, 8>;  // bit patterns of 4 multipliers then 4 additive terms
struct Kept {
    SharedPixmap pixmap;  // owned by the bitmap, counted in TINTED_BYTES
};
struct ForFrame {
    std::weak_ptr<const tarnstrip_cpu::Pixmap> pixmap;  // FRAME_TINTS keeps it alive for the frame
};
using Tinted = std::variant<Kept, ForFrame>;

// The one tinted-copy slot of a bitmap, with its lock (the `tinted` lock).
struct TintSlot {
    std::mutex lock;
    std::optional<std::pair<TintKey, Tinted>> slot;
};

class PaintBitmap {
public:
    virtual ~PaintBitmap() = default;
    // The pixels as a shared strip pixmap (taking the bitmap's pixel lock while
    // it converts). Null when the bitmap cannot be drawn from (a side above 65,535).
    virtual SharedPixmap pixmap() = 0;
    // Width in the high 32 bits, height in the low 32 bits.
    virtual uint64_t dims() const = 0;
    virtual TintSlot& tinted() = 0;
};

// Bytes of all Kept tinted copies, and their budget.
inline std::atomic<uint64_t> TINTED_BYTES{0};
inline constexpr uint64_t TINTED_BUDGET = 16 * 1024 * 1024;

// Forgets the slot's copy (under its lock); a Kept copy leaves TINTED_BYTES
// with width × height × 4 bytes of `dims`.
void drop_tinted(TintSlot& slot, uint64_t dims);

// Tinted copies of the current frame that were not kept on their bitmap.
void frame_tints_push(SharedPixmap pixmap);
// Releases them; called by the raster worker when a frame's drawing ends.
void release_frame_tints();
size_t frame_tints_count();

// Whether big bitmaps with added colour are tinted pixel by pixel
// (VINDLE_TINT_TABLES=0), decided once per process.
bool tint_tables_off();
// Whether Screen and Add are blended exactly (VINDLE_EXACT_BLEND present), decided once.
bool is_manual_blend();

// ---------------------------------------------------------------------------

// Names of unsupported features already warned about (static texts only).
using Warned = std::set<std::string_view>;

// Logs the warning for `feature` unless the set already holds it.
void warn(Warned& warned, std::string_view feature);

// The per-thread state of the strip rasterizer: the image registry the
// rasterize step resolves image ids with, the render settings and the SIMD level.
class Tarnstrip {
public:
    Tarnstrip();
    tarnstrip_cpu::ImageRegistry images;
    tarnstrip_cpu::RenderSettings settings;
    uint8_t level;
};

// Double-precision copy of a path, segment by segment.
tarnstrip_cpu::BezPath bez(const raster::Path& path);

// Whether the list holds an Alpha or Erase blend, at any depth of nested blends.
bool has_alpha_or_erase(const render::CommandList& commands);

struct ClipRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const ClipRect&) const = default;
};

struct MaskIdle {};
struct MaskCollecting {
    tarnstrip_cpu::BezPath path;  // part pixels
};
struct MaskSkipping {};
using MaskState = std::variant<MaskIdle, MaskCollecting, MaskSkipping>;

class VDraw final : public render::CommandHandler {
public:
    VDraw(std::unique_ptr<RenderContext> context, Warned& warned, Tarnstrip& tarnstrip, int32_t origin_x,
          int32_t origin_y, uint32_t width, uint32_t height, bool high_quality, bool in_layer = false);

    std::unique_ptr<RenderContext> context;
    std::vector<ClipRect> clip_rects;
    MaskState mask = MaskIdle{};
    Warned& warned;
    Tarnstrip& tarnstrip;
    tarnstrip_cpu::RenderSettings settings;
    std::array<int32_t, 2> origin;
    std::array<uint32_t, 2> size;
    uint32_t mask_depth = 0;
    bool high_quality;
    bool in_layer;

    // Hands the context back to its owner for rasterizing.
    std::unique_ptr<RenderContext> take_context() { return std::move(context); }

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

    void hairline(render::Color color, const render::Matrix& matrix, bool closed);
    bool visible(const tarnstrip_cpu::Affine& transform, const std::array<float, 4>& bounds) const;
    // Sets the context's paint (and image tint) for a paint source under a colour
    // transform; answers the paint transform, or none when there is nothing to draw.
    std::optional<tarnstrip_cpu::Affine> set_paint(const PaintSource& source,
                                                   const swf::ColorTransform& color_transform);
    // The strip cache's verdict for one item of a shape; none when the draw cannot be kept.
    std::optional<std::pair<strip_cache::Key, strip_cache::Verdict>> kept(uint64_t shape, uint64_t item_index,
                                                                          const render::Matrix& matrix);

    // The command transform: the matrix with its translation in pixels, less the origin.
    tarnstrip_cpu::Affine command_transform(const render::Matrix& m) const;

private:
    void draw_shape(const ShapeData& shape, const render::Transform& transform);
    void replay_scratch();
    void plain_layer(render::CommandList commands, uint8_t compose, uint8_t mix);
    void offscreen_layer(render::CommandList commands);
    void exact_blend(render::CommandList commands, swf::BlendMode mode);
    std::unique_ptr<RenderContext> nested_context() const;
};

// The colour of a solid fill or gradient stop under a colour transform, as bytes
// (alpha 0 stays as it is).
swf::Color transform_color(swf::Color c, const swf::ColorTransform& ct);

// A context of w × h filled with `clear`, with hard edges when `antialias` is false.
std::unique_ptr<RenderContext> new_part_context(const Tarnstrip& tarnstrip, uint16_t width, uint16_t height,
                                                swf::Color clear, bool antialias);

// Rasterizes a finished context into `buffer` (width × height × 4 bytes,
// premultiplied RGBA8), zeroing it first when it is larger than the context.
// A layer left open stops the program.
void rasterize_into(RenderContext& context, Tarnstrip& tarnstrip, std::span<uint8_t> buffer, uint32_t width,
                    uint32_t height);

// Draws `commands` as the part (x, y, width, height) of the frame over `clear`
// and answers its pixels (width × height × 4 bytes); none when a side is 0 or
// above 65,535. The rasterize step is timed as the "rasterize" stage. `reuse`,
// a buffer of an earlier part handed back, holds the pixels when it is large
// enough: its bytes are all drawn over (the part's clear covers it), so it is
// neither allocated nor zeroed again.
std::optional<std::vector<uint8_t>> render_part(Tarnstrip& tarnstrip, Warned& warned,
                                                render::CommandList commands, int32_t x, int32_t y,
                                                uint32_t width, uint32_t height, swf::Color clear,
                                                bool antialias, std::vector<uint8_t> reuse = {});

// Draws `commands` as the part (x, y, width, height) of the frame over `clear`
// straight into the frame's pixels (`frame`, frame_width × frame_height × 4
// bytes) at the part's place, clipped to the frame: the same bytes as
// render_part's pasted there. False, with nothing drawn, when a side of the part
// is 0, a side of either is above 65,535, the part starts outside the frame or
// `frame` is too short. The rasterize step is timed as the "rasterize" stage.
bool render_part_into(Tarnstrip& tarnstrip, Warned& warned, render::CommandList commands, int32_t x,
                      int32_t y, uint32_t width, uint32_t height, swf::Color clear, bool antialias,
                      std::span<uint8_t> frame, uint32_t frame_width, uint32_t frame_height);

// Exact per-pixel blend of `source` over `backdrop` (premultiplied RGBA8, same
// layout) for Screen, Add, Subtract, Invert, Alpha and Erase; the result is
// written over the backdrop, over min(lengths) pixels.
void exact_blend_pixels(std::span<uint8_t> backdrop, std::span<const uint8_t> source, swf::BlendMode mode);

}  // namespace vindle::render_software::tarnstrip
