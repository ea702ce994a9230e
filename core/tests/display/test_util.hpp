#pragma once
// Helpers of the display-tree tests: an arena whose root keeps a list of objects,
// a plain container kind, and shapes built by hand.

#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/display_object/graphic.hpp"
#include "gc/gc.hpp"
#include "swf/shape.hpp"

namespace vindle::test {

struct TestRoot final : gc::Object {
    std::vector<DisplayObject> kept;
    void trace(gc::Tracer& t) const override {
        for (const DisplayObject& o : kept) t.visit(o.gc());
    }
    void keep(gc::Mutation& mc, DisplayObject o) {
        kept.push_back(o);
        mc.write_barrier(this);
    }
};

inline gc::Arena<TestRoot> make_arena() {
    return gc::Arena<TestRoot>([](gc::Mutation& mc) { return mc.alloc<TestRoot>(); });
}

// A container with nothing of its own (takes the LoaderDisplay kind, a container kind).
class TestSprite final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::LoaderDisplay;
    TestSprite() : TDisplayObject(KIND) {}
    ChildContainer* raw_container() override { return &children_; }

    static gc::Gc<TestSprite> make(gc::Mutation& mc, const Matrix& m = Matrix::identity()) {
        auto s = mc.alloc<TestSprite>();
        s->base().transform.matrix = m;
        return s;
    }

private:
    ChildContainer children_;
};

inline Twips px(double p) { return Twips(static_cast<int32_t>(p * 20)); }

// A filled axis-aligned rectangle from (x, y), w by h pixels, as shape records.
inline swf::Shape rect_shape(double x, double y, double w, double h,
                             swf::Color color = swf::Color{255, 0, 0, 255}) {
    swf::Shape s;
    s.version = 3;
    s.shape_bounds = {px(x), px(x + w), px(y), px(y + h)};
    s.edge_bounds = s.shape_bounds;
    s.styles.fill_styles.push_back(swf::FillStyle(color));
    swf::StyleChangeData sc;
    sc.move_to = swf::Point<Twips>{px(x), px(y)};
    sc.fill_style_1 = 1;
    s.shape.push_back(sc);
    s.shape.push_back(swf::StraightEdge{{px(w), Twips(0)}});
    s.shape.push_back(swf::StraightEdge{{Twips(0), px(h)}});
    s.shape.push_back(swf::StraightEdge{{px(-w), Twips(0)}});
    s.shape.push_back(swf::StraightEdge{{Twips(0), px(-h)}});
    return s;
}

inline gc::Gc<display_object::Graphic> rect_graphic(gc::Mutation& mc, double x, double y, double w,
                                                    double h) {
    auto shared = std::make_shared<GraphicShared>(1, CompactShape(rect_shape(x, y, w, h)));
    return display_object::Graphic::from_shared(mc, shared);
}

}  // namespace vindle::test
