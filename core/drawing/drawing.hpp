#pragma once
// `Drawing`: the vector content made through the Graphics API of both script
// engines (and glyph outlines). Fills and strokes are kept as path commands in the
// order the script gave them; the bounds grow with every command; the renderer's
// shape is made on demand and kept until the next change.

#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "render/bitmap/bitmap.hpp"
#include "render/handles.hpp"
#include "render/matrix.hpp"
#include "render/nine_slice.hpp"
#include "render/shape.hpp"
#include "swf/shape.hpp"

namespace vindle {

struct RenderContext;

struct DrawingFill {
    swf::FillStyle style;
    render::FillRule rule = render::FillRule::EvenOdd;
    std::vector<render::DrawCommand> commands;
};

struct DrawingLine {
    swf::LineStyle style;
    std::vector<render::DrawCommand> commands;
    bool is_closed = false;  // the stroke ends where it began
};

using DrawingPath = std::variant<DrawingFill, DrawingLine>;

// The one-entry cache of nine-slice drawing: the slice, the shape matrix, the
// drawing scale and the renderer's shape made for them.
struct SlicedShapeEntry {
    render::NineSlice slice;
    render::Matrix matrix;
    float drawing_scale = 1.0f;
    render::ShapeHandle handle;
};

class Drawing final : public render::BitmapSource {
public:
    // Compiled once in drawing.cpp: defined here, every file reading this header
    // would instantiate the copies of the path variants.
    Drawing();
    // A deep copy; the cached renderer shapes and the bitmaps' handles are shared.
    Drawing(const Drawing&);
    Drawing& operator=(const Drawing&);
    ~Drawing() override;
    Drawing clone() const;

    // Ends the current fill and starts another (or none).
    void new_fill(std::optional<swf::FillStyle> fill, std::optional<render::FillRule> rule = std::nullopt);
    // Ends the current stroke and starts another (or none).
    void set_line_style(std::optional<swf::LineStyle> style);
    // Gives the current stroke a fill (gradient or bitmap stroke); ignored without one.
    void set_line_fill_style(swf::FillStyle fill);
    // Adds one command to the current fill and stroke.
    void draw_command(const render::DrawCommand& command);
    // Closes the current fill's sub-path.
    void close_path();
    // Graphics.clear: everything but the default winding rule goes.
    void clear();

    // Whether `point` (the drawing's space) hits a fill, or a stroke at the width it
    // has under `local_matrix`.
    bool hit_test(render::TwipsPoint point, const render::Matrix& local_matrix) const;
    // The render-model shape of the content; its styles point into this drawing.
    render::DistilledShape distilled() const;
    // The renderer's shape for the content, registered on first need after a
    // change; none for an empty drawing.
    std::optional<render::ShapeHandle> register_or_replace(render::RenderBackend& renderer);
    // Records the content under the context's current transform.
    void render(RenderContext& context);

    // Bitmap fills and strokes address `bitmaps` by index.
    std::optional<render::BitmapSize> bitmap_size(uint16_t id) const override;
    std::optional<render::BitmapHandle> bitmap_handle(uint16_t id, render::RenderBackend& renderer) override;
    void add_bitmap(render::BitmapInfo info);
    // The id a bitmap fill or stroke of `info` uses: the entry that already holds
    // the same bitmap at the same size, else a new entry. None, with a warning,
    // when a new entry would need an id past the 16-bit range.
    std::optional<uint16_t> bitmap_fill_entry(render::BitmapInfo info);
    const std::vector<render::BitmapInfo>& bitmaps() const { return bitmaps_; }

    const render::TwipsRect& shape_bounds() const { return shape_bounds_; }
    const render::TwipsRect& edge_bounds() const { return edge_bounds_; }
    const std::vector<DrawingPath>& paths() const { return paths_; }
    bool is_empty() const { return is_empty_; }
    // The style of the fill being drawn; none between fills.
    std::optional<swf::FillStyle> current_fill_style() const;
    render::TwipsPoint cursor() const { return cursor_; }
    render::FillRule default_winding_rule() const { return default_winding_rule_; }
    void set_default_winding_rule(render::FillRule r) { default_winding_rule_ = r; }

    // The cached shapes (dropped by every change).
    const std::optional<render::ShapeHandle>& render_handle() const { return render_handle_; }
    std::optional<SlicedShapeEntry>& sliced_handle() { return sliced_handle_; }

private:
    void changed();
    void stretch(const render::DrawCommand& command);

    std::optional<render::ShapeHandle> render_handle_;
    std::optional<SlicedShapeEntry> sliced_handle_;
    render::TwipsRect shape_bounds_ = render::invalid_rectangle();
    render::TwipsRect edge_bounds_ = render::invalid_rectangle();
    std::vector<DrawingPath> paths_;
    std::vector<render::BitmapInfo> bitmaps_;
    std::optional<DrawingFill> current_fill_;
    std::optional<DrawingLine> current_line_;
    std::vector<DrawingLine> pending_lines_;
    render::TwipsPoint cursor_{};
    render::TwipsPoint fill_start_{};
    render::FillRule default_winding_rule_ = render::FillRule::EvenOdd;
    bool is_empty_ = true;
};

// `bounds` grown by `command` drawn from `start` with a stroke of `width` twips.
render::TwipsRect stretch_bounds(const render::TwipsRect& bounds, const render::DrawCommand& command,
                                 swf::Twips width, render::TwipsPoint start);

}  // namespace vindle
