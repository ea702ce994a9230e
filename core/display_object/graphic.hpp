#pragma once
// Shapes: `Graphic`, the display object of a DefineShape (or of a script-made
// Shape), over a shared definition that keeps the shape as its tag bytes
// (`CompactShape`) and the tessellations drawing made of it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/drawing/drawing.hpp"
#include "render/handles.hpp"
#include "swf/shape.hpp"

namespace vindle {

// A library shape kept as the bytes of its tag and parsed on demand. The parsed
// form is dropped again by the library's release of unused render data when it
// was not used since the previous release (the tag bytes stay).
class CompactShape {
public:
    // From the body of a DefineShape tag (read with `swf_version` and the tag's
    // shape version); `owner` keeps the bytes alive. The header fields are taken
    // from `parsed`, which is kept as the first parsed form.
    CompactShape(std::shared_ptr<const void> owner, std::span<const uint8_t> tag_bytes, uint8_t swf_version,
                 swf::Shape parsed);
    // A shape with no tag bytes (made by a script or a test): its parsed form stays.
    explicit CompactShape(swf::Shape parsed);

    uint16_t id() const { return id_; }
    const TwipsRect& bounds() const { return bounds_; }
    const TwipsRect& edge_bounds() const { return edge_bounds_; }
    bool has_records() const { return has_records_; }
    uint8_t shape_version() const { return shape_version_; }
    bool has_tag_bytes() const { return !tag_bytes_.empty(); }

    // The parsed shape (parsed now when it was dropped); marks it used.
    const swf::Shape& get() const;
    // Whether the parsed form is held now.
    bool is_parsed() const { return parsed_.has_value(); }
    // Drops the parsed form unless it was used since the last call or there are
    // no tag bytes to parse again; clears the mark either way.
    void release_if_unused();

private:
    std::shared_ptr<const void> owner_;
    std::span<const uint8_t> tag_bytes_;
    uint8_t swf_version_ = 0;
    uint8_t shape_version_ = 1;
    uint16_t id_ = 0;
    TwipsRect bounds_{};
    TwipsRect edge_bounds_{};
    bool has_records_ = false;
    mutable std::optional<swf::Shape> parsed_;
    mutable bool used_ = false;
};

// The tessellations of one library shape at up to four scales, shared by every
// instance. Drawing fills and picks entries; the library's release of unused
// render data keeps only the entries used since the previous release.
class TessellationCache {
public:
    static constexpr size_t CAPACITY = 4;
    struct Entry {
        float scale = 1.0f;
        render::ShapeHandle handle;
        bool used = true;
    };

    std::span<Entry> entries() { return entries_; }
    std::span<const Entry> entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    // Appends an entry (used); with four, the oldest is released first.
    void insert(float scale, render::ShapeHandle handle);
    // Moves entry i to the end (the most recently chosen).
    void move_to_end(size_t i);
    void clear() { entries_.clear(); }
    // Keeps, in order, the entries marked used, clearing their marks.
    void release_unused();

    // One lookup at a time holds the cache; a second borrow while one is held is
    // a broken invariant.
    class Borrow {
    public:
        explicit Borrow(TessellationCache& cache);
        ~Borrow() { cache_.borrowed_ = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        TessellationCache* operator->() const { return &cache_; }

    private:
        TessellationCache& cache_;
    };

    // The library's bitmap epoch when the entries were made: entries of a shape
    // with bitmap fills are dropped when a bitmap of the library was freed since.
    uint64_t bitmap_epoch = 0;

private:
    std::vector<Entry> entries_;
    bool borrowed_ = false;
};

// Whether any fill or line of the shape is drawn with a bitmap.
bool uses_bitmap_fills(const swf::Shape& shape);

// The definition shared by all instances of one shape character.
struct GraphicShared {
    uint16_t id = 0;
    CompactShape shape;
    TessellationCache tessellations;
    std::optional<bool> bitmap_fills;  // uses_bitmap_fills of the shape, once known

    GraphicShared(uint16_t id_, CompactShape s) : id(id_), shape(std::move(s)) {}
};

namespace display_object {

class Graphic final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Graphic;

    // The prototype of a library shape.
    static gc::Gc<Graphic> from_shared(gc::Mutation& mc, std::shared_ptr<GraphicShared> shared);
    // An empty shape made by a script (a Shape with no drawing yet).
    static gc::Gc<Graphic> empty(gc::Mutation& mc);

    Graphic(std::shared_ptr<GraphicShared> shared, DisplayObjectBase base);
    void trace(gc::Tracer& t) const override;

    uint16_t id() const override { return shared_->id; }
    const std::shared_ptr<GraphicShared>& shared() const { return shared_; }

    TwipsRect self_bounds(BoundsMode mode) const override;
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    DisplayObject instantiate(gc::Mutation& mc) const override;
    void replace_with(gc::Mutation& mc, DisplayObject definition) override;

    // ---- drawing ----
    void render_self(RenderContext& context) override;
    Drawing* drawing() const override { return drawing_.get(); }
    // The script drawing, made empty on first use (Graphics of a Shape).
    Drawing& drawing_mut();
    // The library shape's renderer handle for the current drawing scale, from the
    // shared tessellation cache (registered on a miss).
    std::optional<render::ShapeHandle> get_or_retessellate_handle(RenderContext& context);
    // Draws the shape cut by a scaling grid (`shape_matrix`: the shape's matrix
    // inside the sliced object).
    void render_sliced(RenderContext& context, const render::NineSlice& slice, const Matrix& shape_matrix);

    // The AS3 object: made by script (flash.display.Shape), or in the construct
    // step of a shape the timeline of an AS3 movie placed; null before.
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    // The class a symbol-class link gave the shape's character (null: Shape).
    gc::Gc<gc::Object> avm2_class() const { return avm2_class_.get(); }
    void set_avm2_class(gc::Mutation& mc, gc::Gc<gc::Object> c) { avm2_class_.set(mc, c); }
    // A shape of an AS3 movie is named as `name_as3_leaf` says.
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    // A timeline shape of an AS3 movie gets its object here.
    void construct_frame(UpdateContext& context) override;

private:
    std::shared_ptr<GraphicShared> shared_;
    std::unique_ptr<Drawing> drawing_;
    std::optional<SlicedShapeEntry> sliced_;
    gc::Member<gc::Object> avm2_object_;
    gc::Member<gc::Object> avm2_class_;
};

}  // namespace display_object
}  // namespace vindle
