#include "core/display_object/bitmap.hpp"

namespace vindle::display_object {

Bitmap::Bitmap(uint16_t id, uint16_t width, uint16_t height, bool smoothing, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), id_(id), width_(width), height_(height), smoothing_(smoothing) {}

gc::Gc<Bitmap> Bitmap::create(gc::Mutation& mc, uint16_t id, uint16_t width, uint16_t height, bool smoothing) {
    return mc.alloc<Bitmap>(id, width, height, smoothing, DisplayObjectBase{});
}

void Bitmap::set_smoothing(bool s) {
    if (smoothing_ == s) return;
    smoothing_ = s;
    invalidate_cached_bitmap();
}

void Bitmap::set_bitmap(std::optional<render::BitmapHandle> handle, uint16_t width, uint16_t height) {
    handle_ = std::move(handle);
    width_ = width;
    height_ = height;
    invalidate_cached_bitmap();
}

TwipsRect Bitmap::self_bounds(BoundsMode) const {
    return TwipsRect{Twips(0), Twips(int32_t{width_} * 20), Twips(0), Twips(int32_t{height_} * 20)};
}

bool Bitmap::hit_test_self(TwipsPoint local, const Matrix&) const {
    return local.x >= Twips(0) && local.y >= Twips(0) && local.x < Twips(int32_t{width_} * 20) &&
           local.y < Twips(int32_t{height_} * 20);
}

DisplayObject Bitmap::instantiate(gc::Mutation& mc) const {
    gc::Gc<Bitmap> b = mc.alloc<Bitmap>(id_, width_, height_, smoothing_, base_.copy_for_instance());
    b->pixel_snapping_ = pixel_snapping_;
    b->handle_ = handle_;
    b->set_name(mc, name());
    b->base().copy_movie_from(mc, base_);
    return b;
}

}  // namespace vindle::display_object
