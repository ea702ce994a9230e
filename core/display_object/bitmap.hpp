#pragma once
// `display_object::Bitmap`: a display object that shows a bitmap at its pixel
// size, one pixel to twenty twips.
//
// The pixels come from the script-visible bitmap data of the drawing subsystem;
// until that is attached, the object knows only its renderer handle and size.

#include <cstdint>
#include <optional>

#include "core/display_object/display_object.hpp"
#include "render/handles.hpp"

namespace vindle {

enum class PixelSnapping : uint8_t { Never = 0, Always = 1, Auto = 2 };

namespace display_object {

class Bitmap final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Bitmap;

    static gc::Gc<Bitmap> create(gc::Mutation& mc, uint16_t id, uint16_t width, uint16_t height, bool smoothing);
    Bitmap(uint16_t id, uint16_t width, uint16_t height, bool smoothing, DisplayObjectBase base);

    uint16_t id() const override { return id_; }
    uint16_t width_px() const { return width_; }
    uint16_t height_px() const { return height_; }
    bool smoothing() const { return smoothing_; }
    void set_smoothing(bool s);
    PixelSnapping pixel_snapping() const { return pixel_snapping_; }
    void set_pixel_snapping(PixelSnapping p) { pixel_snapping_ = p; }
    const std::optional<render::BitmapHandle>& handle() const { return handle_; }
    // Shows another bitmap: the size follows it and the cached bitmaps are redrawn.
    void set_bitmap(std::optional<render::BitmapHandle> handle, uint16_t width, uint16_t height);

    TwipsRect self_bounds(BoundsMode mode) const override;
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    DisplayObject instantiate(gc::Mutation& mc) const override;
    void render_self(RenderContext& context) override;

private:
    uint16_t id_;
    uint16_t width_;
    uint16_t height_;
    bool smoothing_;
    PixelSnapping pixel_snapping_ = PixelSnapping::Auto;
    std::optional<render::BitmapHandle> handle_;
};

}  // namespace display_object
}  // namespace vindle
