/*
 * Shows the pixels of a shared `BitmapData` at twenty twips per pixel and keeps the object's size
 * in step with them. `set_bitmap_data` ties things together: it moves this object's registration
 * from the old data to the new, takes over the pixel size and invalidates the caches. Bounds and
 * hit tests read just the stored size. Instances share the pixels of their prototype, and
 * `construct_frame` gives a timeline instance its script object.
 */
#include "core/display_object/bitmap.hpp"

#include <algorithm>

#include "core/script/display_script_hooks.hpp"

namespace vindle::display_object {

namespace {
// Clamps instead of wrapping: a width of 70000 becomes 65535, where a bare cast would give 4464.
uint16_t size_u16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, UINT16_MAX)); }
}  // namespace

Bitmap::Bitmap(uint16_t id, uint16_t width, uint16_t height, bool smoothing, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), id_(id), width_(width), height_(height), smoothing_(smoothing) {}

gc::Gc<Bitmap> Bitmap::create(gc::Mutation& mc, uint16_t id, uint16_t width, uint16_t height,
                              bool smoothing) {
    return mc.alloc<Bitmap>(id, width, height, smoothing, DisplayObjectBase{});
}

gc::Gc<Bitmap> Bitmap::create_with_data(gc::Mutation& mc, uint16_t id, bitmap::BitmapData data,
                                        bool smoothing) {
    gc::Gc<Bitmap> b = create(mc, id, 0, 0, smoothing);
    b->set_bitmap_data(mc, data);
    return b;
}

void Bitmap::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(bitmap_data_);
    t.visit(avm2_object_);
    t.visit(avm2_class_);
}

void Bitmap::set_smoothing(bool s) {
    if (smoothing_ == s) return;
    smoothing_ = s;
    invalidate_cached_bitmap();
}

void Bitmap::set_bitmap_data(gc::Mutation& mc, bitmap::BitmapData data) {
    const DisplayObject self(gc::Gc<Bitmap>::from_raw(this));
    if (bitmap::BitmapData old = bitmap_data(); old && old != data) old.remove_display_object(self);
    if (data) {
        data.add_display_object(mc, self);
        bitmap_data_.set(mc, data.gc());
        width_ = size_u16(data.width());
        height_ = size_u16(data.height());
    } else {
        bitmap_data_.clear();
        width_ = 0;
        height_ = 0;
    }
    invalidate_cached_bitmap();
}

TwipsRect Bitmap::self_bounds(BoundsMode) const {
    return TwipsRect{Twips(0), Twips(int32_t{width_} * 20), Twips(0), Twips(int32_t{height_} * 20)};
}

// The far edges are outside: ten pixels of width take x from 0 to 199 twips.
bool Bitmap::hit_test_self(TwipsPoint local, const Matrix&) const {
    return local.x >= Twips(0) && local.y >= Twips(0) && local.x < Twips(int32_t{width_} * 20) &&
           local.y < Twips(int32_t{height_} * 20);
}

DisplayObject Bitmap::instantiate(gc::Mutation& mc) const {
    // The script object is not copied, so `construct_frame` can make one for each instance. The
    // new object must register with the shared data itself, or pixel changes would not reach its
    // caches.
    gc::Gc<Bitmap> b = mc.alloc<Bitmap>(id_, width_, height_, smoothing_, base_.copy_for_instance());
    b->pixel_snapping_ = pixel_snapping_;
    if (bitmap::BitmapData data = bitmap_data()) {
        data.add_display_object(mc, DisplayObject(b));
        b->bitmap_data_.set(mc, data.gc());
    }
    b->set_name(mc, name());
    b->base().copy_movie_from(mc, base_);
    b->avm2_class_.set(mc, avm2_class_.get());
    return b;
}

void Bitmap::post_instantiation(UpdateContext& context, Instantiator by, bool) {
    // Bitmaps made by script keep the name their allocator gives them.
    if (by == Instantiator::Movie) name_as3_leaf(context, *this);
}

void Bitmap::construct_frame(UpdateContext& context) {
    if (avm2_object_.get() || !is_avm2_object()) return;
    construct_leaf_object(context, handle(), avm2_class_.get());
}

}  // namespace vindle::display_object
