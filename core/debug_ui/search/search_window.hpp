#pragma once
// The display-object picker ("Display Object Picker"): after "Start Searching"
// every GUI frame lists the display objects whose debug bounds hold the
// pointer, as a tree of found objects, each outlined on stage in its own
// palette colour; the next completed click freezes the list. Each row opens
// the object's window.
//
//     DisplayObjectSearchWindow picker;
//     picker.searching = true;
//     picker.search_at(context, stage_point);   // what one searching frame does
//     for (const DisplayObjectTree& root : picker.results) ...

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"
#include "render/matrix.hpp"
#include "swf/types.hpp"

namespace vindle::debug_ui {

// One found object and the found objects below it, in search order.
struct DisplayObjectTree {
    std::vector<DisplayObjectTree> children;
    DisplayObjectHandle object;
    std::array<float, 3> color;  // its palette entry
};

// The stage outline colour of a palette entry: each channel times 255,
// clamped and truncated, opaque.
swf::Color outline_color(const std::array<float, 3>& entry);

// A window point in twips: the GUI pointer (points) times the pixels per point,
// less the movie's vertical offset (physical pixels), in twips.
render::TwipsPoint window_point_in_twips(float x, float y, float pixels_per_point, double movie_offset);

// The window point through the inverse of the stage's view matrix; (0, 0) when
// the view matrix has no inverse.
render::TwipsPoint stage_point_of(const render::Matrix& view_matrix, render::TwipsPoint window_point);

// The matrix of `object` to stage space without its own scroll origin,
// multiplied from the stage down as the picker's walk multiplies it, so that
// the outlines round every corner as the walk does and an edge point is
// inside both or neither.
render::Matrix picker_matrix(DisplayObject object);
// The object's debug bounds in stage space under that matrix: its bounds,
// joined for interactive objects with their highlight bounds. The picker
// tests these and every debug outline draws them.
render::TwipsRect picker_bounds(DisplayObject object, const render::Matrix& to_stage);
render::TwipsRect picker_bounds(DisplayObject object);

struct DisplayObjectSearchWindow {
    std::vector<DisplayObjectTree> results;
    std::unordered_map<DisplayObjectHandle, swf::Color, HandleHash> highlights;
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    bool searching = false;
    bool include_hidden = false;
    bool only_mouse_enabled = false;

    // One GUI frame; false once the user closed the window.
    bool show(UpdateContext& context, Messages& messages, double movie_offset);

    // Replaces `results` and `highlights` by the objects under the stage point
    // (twips), searching every child of the stage in render order.
    void search_at(UpdateContext& context, render::TwipsPoint stage_point);

    // Searches `object` and its descendants for the point, appending found
    // trees to `out` and their colours to `highlights`.
    void create_result_tree(UpdateContext& context, int32_t x, int32_t y, DisplayObject object,
                            std::vector<DisplayObjectTree>& out);

private:
    // `create_result_tree` with the object's matrix to stage space given (a
    // child's is its parent's, with the parent's scroll origin, times its own).
    void walk(UpdateContext& context, int32_t x, int32_t y, DisplayObject object,
              const render::Matrix& to_stage, std::vector<DisplayObjectTree>& out);
};

}  // namespace vindle::debug_ui
