#pragma once
// The display-object window's Preview panel: a still snapshot of an object's
// own content, drawn in its local space (the top-left of its bounds at the
// snapshot's top-left pixel) through the player's renderer into an offscreen
// bitmap, shown as a GUI texture and offered for saving as a PNG file.
//
//     PreviewPanel panel;                               // kept by the window
//     show_preview(panel, context, object, messages);   // each GUI frame
//
// A snapshot is refused before anything is allocated when a side passes the
// largest texture the GUI can show or its pixels pass the pixel budget of
// bitmaps; the panel then shows a dimmed "too large" line.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/debug_ui/message.hpp"
#include "core/debug_ui/texture.hpp"
#include "render/quality.hpp"

namespace vindle::debug_ui {

struct SnapshotSize {
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 1.0;
    friend bool operator==(const SnapshotSize&, const SnapshotSize&) = default;
};

// One snapshot. The pixels are held once: the bitmap they were drawn into is
// not kept, and the GUI texture is uploaded from a passing copy.
struct RenderedPreview {
    std::optional<GuiTexture> texture;  // none where the host has no GUI textures
    std::vector<bitmap::Color> pixels;  // premultiplied R, G, B, A bytes, rows from the top
    uint32_t width = 0;
    uint32_t height = 0;

    std::span<const uint8_t> bytes() const {
        return {reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * sizeof(bitmap::Color)};
    }

    // The pixel size and scale of a snapshot of `object`; none when it has
    // nothing to draw. `max_size` is at least 1.
    static std::optional<SnapshotSize> size_and_scale_for(DisplayObject object, uint32_t max_size,
                                                          float scale);
    // Encodes the snapshot as PNG (straight alpha) and appends the save request,
    // named after the object's address; a failed encoding is logged.
    static void save_as_png(const RenderedPreview& snapshot, DisplayObject object, Messages& messages);
};

// The panel's settings and last snapshot, held by the display-object window.
struct PreviewPanel {
    std::optional<RenderedPreview> preview;
    float preview_scale = 1.0f;
    uint32_t preview_max_size = 4096;
    std::optional<render::StageQuality> preview_quality;  // none: the stage's quality
};

enum class SnapshotError : uint8_t { NoBounds, TooLarge, DrawFailed };

// Whether a snapshot of that size may be made: each side within the largest
// texture side (none: no limit of the host's) and its bytes within what the
// pixel budget of bitmaps has left.
bool snapshot_fits(uint32_t width, uint32_t height, std::optional<uint32_t> max_texture_side);

// The "Render" click: draws the snapshot with the panel's settings.
std::expected<RenderedPreview, SnapshotError> render_snapshot(UpdateContext& context, DisplayObject object,
                                                              const PreviewPanel& panel);

// Draws the panel.
void show_preview(PreviewPanel& panel, UpdateContext& context, DisplayObject object, Messages& messages);

}  // namespace vindle::debug_ui
