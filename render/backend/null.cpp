/*
 * Answers every call with a fixed result and looks at none of the arguments. Registrations succeed
 * with a null handle, drawing calls return no sync handle, and Context3D, Pixel Bender and
 * read-back requests get an Unimplemented error. Arguments taken by value are destroyed when the
 * call ends, so no shape, bitmap or command list is kept.
 */
#include "render/backend/null.hpp"

namespace vindle::render {

ShapeHandle NullRenderer::register_shape(DistilledShape, BitmapSource&) {
    return ShapeHandle::make<NullShapeHandle>();
}

ShapeHandle NullRenderer::register_shape_with_scale(DistilledShape, BitmapSource&, float) {
    return ShapeHandle::make<NullShapeHandle>();
}

std::unique_ptr<SyncHandle> NullRenderer::render_offscreen(BitmapHandle, CommandList, StageQuality,
                                                           PixelRegion) {
    // No sync handle ever comes from this renderer, which is why resolve_sync_handle has nothing
    // it could resolve.
    return nullptr;
}

std::unique_ptr<SyncHandle> NullRenderer::apply_filter(BitmapHandle, std::pair<uint32_t, uint32_t>,
                                                       std::pair<uint32_t, uint32_t>, BitmapHandle,
                                                       std::pair<int32_t, int32_t>, Filter) {
    return nullptr;
}

void NullRenderer::submit_frame(Color, CommandList, std::vector<BitmapCacheEntry>) {}

std::expected<BitmapHandle, Error> NullRenderer::create_empty_texture(uint32_t, uint32_t) {
    return BitmapHandle::make<NullBitmapHandle>();
}

std::expected<BitmapHandle, Error> NullRenderer::register_bitmap(Bitmap) {
    // Reports success, so BitmapAtlas::handle_unsynced stores the handle and does not register its
    // bitmap again.
    return BitmapHandle::make<NullBitmapHandle>();
}

std::expected<BitmapHandle, Error> NullRenderer::register_text_bitmap(Bitmap) {
    return BitmapHandle::make<NullBitmapHandle>();
}

std::expected<BitmapHandle, Error> NullRenderer::register_bitmap_drawn_only(Bitmap) {
    return BitmapHandle::make<NullBitmapHandle>();
}

std::expected<void, Error> NullRenderer::update_texture(const BitmapHandle&, Bitmap, PixelRegion) {
    // Success without a copy: BitmapAtlas::sync then treats its changed rectangle as uploaded and
    // does not retry.
    return {};
}

std::expected<std::unique_ptr<Context3D>, Error> NullRenderer::create_context3d(Context3DProfile) {
    return std::unexpected(Error::unimplemented("createContext3D"));
}

std::expected<PixelBenderShaderHandle, Error> NullRenderer::compile_pixelbender_shader(PixelBenderShaderPtr) {
    return std::unexpected(Error::unimplemented("Pixel bender shader compilation"));
}

std::expected<PixelBenderOutput, Error> NullRenderer::run_pixelbender_shader(
    PixelBenderShaderHandle, const std::vector<PixelBenderShaderArgument>&, const PixelBenderTarget&) {
    return std::unexpected(Error::unimplemented("Pixel bender shader"));
}

std::expected<void, Error> NullRenderer::resolve_sync_handle(std::unique_ptr<SyncHandle>, SyncCallback) {
    // The callback is dropped without being called; a caller waiting for pixels has to act on the
    // error instead.
    return std::unexpected(Error::unimplemented("Sync handle resolution"));
}

}  // namespace vindle::render
