/*
 * Implements a shape display object over a definition that its instances share, with the parsed
 * outline and the tessellations held as droppable caches. Bounds and hit tests use the instance's
 * own script drawing once there is one, and the shared shape otherwise. Reading the outline
 * through `get` marks it used; a release pass drops what was not marked since the previous pass
 * and clears the marks. Bounds, id and the has-records flag are copied out at construction, so
 * they can be answered without parsing again.
 */
#include "core/display_object/graphic.hpp"

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/script/display_script_hooks.hpp"
#include "render/shape_geometry.hpp"
#include "swf/read.hpp"

namespace vindle {

// Members initialise in declaration order and `parsed_` is declared last, so the header fields are
// read from `parsed` before it is moved away. Keep that order in the class. `used_` starts false,
// so a release before the first `get` already drops this first parsed form.
CompactShape::CompactShape(std::shared_ptr<const void> owner, std::span<const uint8_t> tag_bytes,
                           uint8_t swf_version, swf::Shape parsed)
    : owner_(std::move(owner)),
      tag_bytes_(tag_bytes),
      swf_version_(swf_version),
      shape_version_(parsed.version),
      id_(parsed.id),
      bounds_(parsed.shape_bounds),
      edge_bounds_(parsed.edge_bounds),
      has_records_(!parsed.shape.empty()),
      parsed_(std::move(parsed)) {}

CompactShape::CompactShape(swf::Shape parsed)
    : shape_version_(parsed.version),
      id_(parsed.id),
      bounds_(parsed.shape_bounds),
      edge_bounds_(parsed.edge_bounds),
      has_records_(!parsed.shape.empty()),
      parsed_(std::move(parsed)) {}

const swf::Shape& CompactShape::get() const {
    used_ = true;
    if (!parsed_) {
        swf::Reader r(tag_bytes_, swf_version_);
        auto shape = swf::read_define_shape(r, shape_version_);
        if (shape) {
            parsed_ = std::move(*shape);
        } else {
            // The bytes were read once when the shape was defined; a failure now
            // leaves an empty outline with the declared bounds.
            logger("vindle_core::display_object")->warn("Shape {} no longer parses; drawing nothing", id_);
            // Keeping the fallback in `parsed_` means later calls neither read the bytes nor warn
            // again until a release drops it.
            swf::Shape empty;
            empty.version = shape_version_;
            empty.id = id_;
            empty.shape_bounds = bounds_;
            empty.edge_bounds = edge_bounds_;
            parsed_ = std::move(empty);
        }
    }
    return *parsed_;
}

// After a `get`, the first release only clears the mark and a second one with no `get` between
// drops the outline. A reference returned by `get` must therefore not be held across releases.
void CompactShape::release_if_unused() {
    if (!used_ && has_tag_bytes()) parsed_.reset();
    used_ = false;
}

void TessellationCache::insert(float scale, render::ShapeHandle handle) {
    // The front entry is the one to go, which is the least recently chosen as long as callers use
    // `move_to_end` on a hit. Inserting scales 1, 2, 3, 4 and 5 in turn leaves 2, 3, 4 and 5.
    // Spans taken from `entries()` are invalid after this.
    if (entries_.size() == CAPACITY) entries_.erase(entries_.begin());
    entries_.push_back(Entry{scale, std::move(handle), true});
}

void TessellationCache::move_to_end(size_t i) {
    // Covers both the last entry, already in place, and an index past the end. Otherwise, with i =
    // 1, A B C D becomes A C D B.
    if (i + 1 >= entries_.size()) return;
    Entry e = std::move(entries_[i]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    entries_.push_back(std::move(e));
}

TessellationCache::Borrow::Borrow(TessellationCache& cache) : cache_(cache) {
    if (cache_.borrowed_) fatal("already borrowed: TessellationCache");
    cache_.borrowed_ = true;
}

void TessellationCache::release_unused() {
    // Erase before clearing: the other way round every entry would look unused and be dropped.
    std::erase_if(entries_, [](const Entry& e) { return !e.used; });
    for (Entry& e : entries_) e.used = false;
}

namespace {

bool styles_use_bitmaps(const swf::ShapeStyles& styles) {
    for (const swf::FillStyle& f : styles.fill_styles)
        if (f.get_if<swf::FillStyle::Bitmap>()) return true;
    for (const swf::LineStyle& l : styles.line_styles)
        if (l.fill_style.get_if<swf::FillStyle::Bitmap>()) return true;
    return false;
}

}  // namespace

bool uses_bitmap_fills(const swf::Shape& shape) {
    if (styles_use_bitmaps(shape.styles)) return true;
    for (const swf::ShapeRecord& r : shape.shape) {
        const auto* change = std::get_if<swf::StyleChangeData>(&r);
        // A style change record can bring in a new set of styles partway through the outline, so
        // checking the initial styles alone would miss bitmaps.
        if (change && change->new_styles && styles_use_bitmaps(**change->new_styles)) return true;
    }
    return false;
}

namespace display_object {

Graphic::Graphic(std::shared_ptr<GraphicShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(std::move(shared)) {}

void Graphic::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    // Both references must be visited, or the collector could free objects this shape still points
    // to.
    t.visit(avm2_object_);
    t.visit(avm2_class_);
}

gc::Gc<Graphic> Graphic::from_shared(gc::Mutation& mc, std::shared_ptr<GraphicShared> shared) {
    return mc.alloc<Graphic>(std::move(shared), DisplayObjectBase{});
}

// With no records, hit tests fail until a script drawing exists. With no tag bytes, a release
// never drops the parsed form.
gc::Gc<Graphic> Graphic::empty(gc::Mutation& mc) {
    swf::Shape shape;
    shape.shape_bounds = render::invalid_rectangle();
    shape.edge_bounds = render::invalid_rectangle();
    return from_shared(mc, std::make_shared<GraphicShared>(0, CompactShape(std::move(shape))));
}

TwipsRect Graphic::self_bounds(BoundsMode mode) const {
    if (drawing_) return mode == BoundsMode::ScriptEdges ? drawing_->edge_bounds() : drawing_->shape_bounds();
    return mode == BoundsMode::ScriptEdges ? shared_->shape.edge_bounds() : shared_->shape.bounds();
}

bool Graphic::hit_test_self(TwipsPoint local, const Matrix& to_global) const {
    if (drawing_)
        return rect_contains(drawing_->shape_bounds(), local) && drawing_->hit_test(local, to_global);
    const CompactShape& s = shared_->shape;
    // The cheap tests come first so that a miss does not parse the shape or mark it used.
    if (!s.has_records() || !rect_contains(s.bounds(), local)) return false;
    return render::shape_hit_test(s.get(), local, to_global);
}

Drawing& Graphic::drawing_mut() {
    // Script draws through here: what it draws must not be hidden by a
    // bitmap cached of the drawing before.
    invalidate_cached_bitmap();
    if (!drawing_) drawing_ = std::make_unique<Drawing>();
    return *drawing_;
}

// The new instance shares the definition and takes over the linked class, but not the script
// drawing or the AS3 object, which belong to one instance.
DisplayObject Graphic::instantiate(gc::Mutation& mc) const {
    gc::Gc<Graphic> g = mc.alloc<Graphic>(shared_, base_.copy_for_instance());
    g->set_name(mc, name());
    g->base().copy_movie_from(mc, base_);
    g->avm2_class_.set(mc, avm2_class_.get());
    return g;
}

void Graphic::post_instantiation(UpdateContext& context, Instantiator, bool) {
    name_as3_leaf(context, *this);
}

void Graphic::construct_frame(UpdateContext& context) {
    // An object that is already set, by script or by an earlier frame, is kept, so repeated calls
    // do not construct a second one.
    if (avm2_object_.get() || !is_avm2_object()) return;
    construct_leaf_object(context, handle(), avm2_class_.get());
}

void Graphic::replace_with(gc::Mutation&, DisplayObject definition) {
    if (auto other = definition.as<Graphic>()) {
        // Any other kind of definition is ignored. An existing script drawing stays and still
        // takes precedence over the new shape for bounds and hits.
        shared_ = other->shared_;
        invalidate_cached_bitmap();
    }
}

}  // namespace display_object
}  // namespace vindle
