// Each kind's own content: the default for containers and clips, library shapes
// through the shared tessellation cache, morph frames and bitmaps.

#include <cmath>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/render/masks.hpp"
#include "core/render/nine_slice.hpp"
#include "core/render/render_base.hpp"
#include "core/render/render_util.hpp"
#include "render/backend.hpp"

namespace vindle {

// Measures how long the vector (1, 1) becomes, relative to its length. A uniform scale of 2 gives
// sqrt((4 + 4) / 2) = 2, and a pure rotation gives 1, so turning a shape does not call for a new
// tessellation.
float drawing_scale(const Matrix& m) {
    const float x = m.a + m.c;
    const float y = m.b + m.d;
    return std::sqrt((x * x + y * y) / 2.0f);
}

void append_shape(RenderContext& context, render::ShapeHandle handle) {
    // The command list itself drops what is recorded while two masks are drawn.
    context.commands.render_shape(std::move(handle), context.transform());
}

// Also stops the program when the context has no library or the object has no movie, so callers
// may use the result without a test.
gc::Gc<MovieLibrary> library_of(const RenderContext& context, const TDisplayObject& object) {
    gc::Gc<MovieLibrary> lib;
    const common::SwfMovie movie = object.movie();
    if (context.library != nullptr && movie) lib = context.library->library_for_movie(movie);
    if (!lib) fatal("Graphic's movie has a library");
    return lib;
}

void TDisplayObject::render_self(RenderContext& context) {
    const DisplayObject self = handle();
    switch (kind()) {
        case DisplayObjectKind::MovieClip:
        case DisplayObjectKind::Avm1Button: {
            // Taken out of the context rather than read, so that children drawn from here do not
            // slice themselves by their parent's matrix.
            const std::optional<Matrix> n = std::exchange(context.nine_slice_matrix, std::nullopt);
            if (n) {
                if (auto slice = nine_slice(self, *n)) {
                    render_sliced_container(self, context, *slice);
                    return;
                }
            }
            // The clip's own drawing comes first and therefore lies beneath its children.
            if (Drawing* d = drawing()) d->render(context);
            render_children_with(self, context);
            return;
        }
        default:
            // Other containers draw only their children; a leaf kind that does not override this
            // method draws nothing.
            if (raw_container() != nullptr) render_children_with(self, context);
            return;
    }
}

namespace display_object {

std::optional<render::ShapeHandle> Graphic::get_or_retessellate_handle(RenderContext& context) {
    const float s = drawing_scale(context.transform().matrix);
    TessellationCache::Borrow cache(shared_->tessellations);
    const common::SwfMovie own_movie = movie();
    // A bitmap freed (and perhaps defined again) since the entries were made: a
    // shape filled with bitmaps looks them up again.
    if (auto lib = context.library && own_movie ? context.library->library_for_movie(own_movie) : nullptr;
        lib && cache->bitmap_epoch != lib->bitmap_epoch()) {
        // The epoch is recorded even if the entries stay, so the test runs once per change.
        // Whether the shape uses bitmap fills is worked out on first need and remembered; without
        // such fills the tessellations remain valid.
        cache->bitmap_epoch = lib->bitmap_epoch();
        if (!shared_->bitmap_fills) shared_->bitmap_fills = uses_bitmap_fills(shared_->shape.get());
        if (*shared_->bitmap_fills) cache->clear();
    }
    // One handle that needs remaking discards all the entries, not just its own.
    for (const TessellationCache::Entry& e : cache->entries()) {
        if (e.handle->needs_remaking()) {
            cache->clear();
            break;
        }
    }
    std::optional<size_t> chosen;
    float best = 0.0f;
    auto entries = cache->entries();
    // Reuses the tessellation closest in scale, within a factor of two either way. For s = 1.5
    // with entries at 1 and 2 the ratios are 1.5 and 0.75, so the entry at 2 wins with a distance
    // of 0.25. A NaN ratio fails the range test and is skipped.
    for (size_t i = 0; i < entries.size(); ++i) {
        const float r = std::abs(s / entries[i].scale);
        if (!(r >= 0.5f && r <= 2.0f)) continue;
        const float dist = std::abs(r - 1.0f);
        if (!chosen || dist < best) {
            chosen = i;
            best = dist;
        }
    }
    if (chosen) {
        entries[*chosen].used = true;
        // Copied before the entry is moved, since its index no longer points to it afterwards.
        render::ShapeHandle h = entries[*chosen].handle;
        cache->move_to_end(*chosen);
        return h;
    }
    gc::Gc<MovieLibrary> lib = library_of(context, *this);
    if (context.renderer == nullptr) return std::nullopt;
    const swf::Shape& shape = shared_->shape.get();
    MovieLibrarySource source(lib);
    render::ShapeHandle h =
        context.renderer->register_shape_with_scale(render::DistilledShape::from(shape), source, s);
    // Used for this drawing but not stored, so the shape is registered again next time and can
    // pick up bitmaps that have become available.
    if (h->is_missing_bitmaps()) return h;
    logger("vindle_core::display_object")
        ->debug("Graphic id={} retessellated: new_scale={:.2f}, cache_size={}", shared_->id, s,
                cache->size());
    cache->insert(s, h);
    return h;
}

void Graphic::render_self(RenderContext& context) {
    if (leaf_is_off_screen(handle(), context)) return;
    const std::optional<Matrix> n = std::exchange(context.nine_slice_matrix, std::nullopt);
    if (n) {
        if (auto slice = nine_slice(handle(), *n)) {
            render::Transform t;
            // Divides the object's scale out again for the sliced drawing; the push is matched by
            // the pop before returning.
            t.matrix = inverse_scale(*slice);
            context.transform_stack->push(t);
            render_sliced(context, *slice, Matrix::identity());
            context.transform_stack->pop();
            return;
        }
    }
    if (drawing_) {
        drawing_->render(context);
        return;
    }
    if (!shared_->shape.has_records()) return;
    if (auto h = get_or_retessellate_handle(context)) append_shape(context, std::move(*h));
}

void MorphShape::render_self(RenderContext& context) {
    MorphFrame& frame = shared_->get_frame(base_.ratio);
    const common::SwfMovie own_movie = movie();
    gc::Gc<MovieLibrary> known =
        context.library && own_movie ? context.library->library_for_movie(own_movie) : nullptr;
    const uint64_t epoch = known ? known->bitmap_epoch() : 0;
    // The frame's handle is kept unless it lacks bitmaps, must be remade, or the bitmap epoch
    // changed and the frame uses bitmap fills. The fills are examined only when the epochs differ.
    const bool usable = frame.shape_handle && !(*frame.shape_handle)->is_missing_bitmaps() &&
                        !(*frame.shape_handle)->needs_remaking() &&
                        (frame.bitmap_epoch == epoch || !uses_bitmap_fills(frame.shape));
    if (!usable) {
        gc::Gc<MovieLibrary> lib = library_of(context, *this);
        if (context.renderer == nullptr) return;
        MovieLibrarySource source(lib);
        frame.shape_handle =
            context.renderer->register_shape(render::DistilledShape::from(frame.shape), source);
    }
    // Stored for a kept handle too, which spares the search for bitmap fills on the next drawing.
    frame.bitmap_epoch = epoch;
    append_shape(context, *frame.shape_handle);
}

void Bitmap::render_self(RenderContext& context) {
    if (leaf_is_off_screen(TDisplayObject::handle(), context)) return;
    if (bitmap::BitmapData data = bitmap_data()) data.render(context, smoothing_, pixel_snapping_);
}

}  // namespace display_object
}  // namespace vindle
