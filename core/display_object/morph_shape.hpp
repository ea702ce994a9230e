#pragma once
// Morph shapes: a start and an end shape drawn at any ratio between them. The
// shape at a ratio (a frame) is made on first use and cached in the shared
// definition, with the renderer's handle of it once drawing registered one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/display_object/display_object.hpp"
#include "render/handles.hpp"
#include "swf/morph_shape.hpp"
#include "swf/shape.hpp"

namespace vindle {

// The morph's shape at one ratio.
struct MorphFrame {
    swf::Shape shape;
    TwipsRect bounds{};
    std::optional<render::ShapeHandle> shape_handle;
    bool used = true;
    uint64_t bitmap_epoch = 0;  // the library's bitmap epoch when the handle was made
};

// The shape between `start` (ratio 0) and `end` (ratio 65535): every position,
// width, colour, gradient and matrix of the start and end versions is
// interpolated at t = ratio / 65535 and rounded to the nearest unit. A straight
// edge paired with a curve is taken as a curve with its control point halfway.
// Where the two versions do not pair up (a malformed tag: more edges on one side,
// different fill kinds), the start version's records and styles stand in for the
// missing side, so any input gives a shape.
swf::Shape interpolate_morph(const swf::DefineMorphShape& morph, uint16_t ratio);

class MorphShapeShared {
public:
    MorphShapeShared(uint16_t id, swf::DefineMorphShape morph) : id_(id), morph_(std::move(morph)) {}

    uint16_t id() const { return id_; }
    const swf::DefineMorphShape& morph() const { return morph_; }
    // The frame at `ratio`, made and cached on first use; marks it used.
    MorphFrame& get_frame(uint16_t ratio);
    size_t cached_frames() const { return frames_.size(); }
    // Drops the frames not used since the previous call (with their handles);
    // clears the marks of the others.
    void release_unused_frames();

private:
    uint16_t id_;
    swf::DefineMorphShape morph_;
    std::map<uint16_t, MorphFrame> frames_;
};

namespace display_object {

class MorphShape final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::MorphShape;

    static gc::Gc<MorphShape> from_shared(gc::Mutation& mc, std::shared_ptr<MorphShapeShared> shared);
    MorphShape(std::shared_ptr<MorphShapeShared> shared, DisplayObjectBase base);

    uint16_t id() const override { return shared_->id(); }
    const std::shared_ptr<MorphShapeShared>& shared() const { return shared_; }
    uint16_t ratio() const { return base_.ratio; }
    void set_ratio(uint16_t r);
    // The frame at the current ratio.
    MorphFrame& frame() const { return shared_->get_frame(base_.ratio); }

    TwipsRect self_bounds(BoundsMode mode) const override;
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    DisplayObject instantiate(gc::Mutation& mc) const override;
    void apply_place_object(gc::Mutation& mc, const swf::PlaceObject& place) override;
    void replace_with(gc::Mutation& mc, DisplayObject definition) override;
    void render_self(RenderContext& context) override;
    void trace(gc::Tracer& t) const override;

    // The AS3 object (flash.display.MorphShape) a morph shape of an AS3 movie
    // gets in its construct step; null before.
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    void construct_frame(UpdateContext& context) override;

private:
    std::shared_ptr<MorphShapeShared> shared_;
    gc::Member<gc::Object> avm2_object_;
};

}  // namespace display_object
}  // namespace vindle
