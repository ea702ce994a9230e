#pragma once
// `display_object::Bitmap`: a display object that shows a bitmap at its pixel
// size, one pixel to twenty twips.
//
// The pixels are a `BitmapData` (shared with scripts that hold it); the object
// registers itself with the data so that pixel changes redraw the caches that
// show it. Without data it draws nothing.

#include <cstdint>
#include <optional>

#include "core/bitmap/bitmap_data.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle {

enum class PixelSnapping : uint8_t { Never = 0, Always = 1, Auto = 2 };

namespace display_object {

class Bitmap final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Bitmap;

    // An object of the given pixel size without pixels yet.
    static gc::Gc<Bitmap> create(gc::Mutation& mc, uint16_t id, uint16_t width, uint16_t height,
                                 bool smoothing);
    // An object showing `data` at its pixel size.
    static gc::Gc<Bitmap> create_with_data(gc::Mutation& mc, uint16_t id, bitmap::BitmapData data,
                                           bool smoothing);
    Bitmap(uint16_t id, uint16_t width, uint16_t height, bool smoothing, DisplayObjectBase base);

    uint16_t id() const override { return id_; }
    uint16_t width_px() const { return width_; }
    uint16_t height_px() const { return height_; }
    bool smoothing() const { return smoothing_; }
    void set_smoothing(bool s);
    PixelSnapping pixel_snapping() const { return pixel_snapping_; }
    void set_pixel_snapping(PixelSnapping p) { pixel_snapping_ = p; }
    // The pixels shown, or an empty handle.
    bitmap::BitmapData bitmap_data() const { return bitmap::BitmapData(bitmap_data_.get()); }
    // Shows other pixels (or none): the size follows them and the cached bitmaps are
    // redrawn.
    void set_bitmap_data(gc::Mutation& mc, bitmap::BitmapData data);
    // The AS3 object (a flash.display.Bitmap): made by script, or by the
    // construct step of a bitmap the timeline of an AS3 movie placed; null before.
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    // The class a symbol-class link gave the bitmap's character: a subclass of
    // Bitmap or of BitmapData (null: neither).
    gc::Gc<gc::Object> avm2_class() const { return avm2_class_.get(); }
    void set_avm2_class(gc::Mutation& mc, gc::Gc<gc::Object> c) { avm2_class_.set(mc, c); }
    // A bitmap the timeline of an AS3 movie placed is named as `name_as3_leaf` says.
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    // A timeline bitmap of an AS3 movie gets its object here.
    void construct_frame(UpdateContext& context) override;

    void trace(gc::Tracer& t) const override;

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
    gc::Member<bitmap::BitmapDataCell> bitmap_data_;
    gc::Member<gc::Object> avm2_object_;
    gc::Member<gc::Object> avm2_class_;
};

}  // namespace display_object
}  // namespace vindle
