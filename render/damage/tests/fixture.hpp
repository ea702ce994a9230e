/*
 * Turns whole-pixel positions and sizes into render commands, and runs command lists through
 * TestSource to get the DrawnFrame a test examines. Positions travel in the matrix as twips, while
 * the sizes of shapes and bitmaps stay in their test handles; TestSource::leaf joins the two again
 * into pixel bounds. Identity comes from the handle, so a test that wants two draws to count as
 * the same object must reuse one handle. record() makes a new TestSource with default settings on
 * each call, so a test that needs another layer setting has to build its DrawnFrame itself.
 */
#pragma once
// Command lists for the damage tests: shapes, bitmaps and rectangles placed at
// whole pixels, with a bounds source that knows their sizes.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "render/commands.hpp"
#include "render/damage/damage.hpp"

namespace vindle::damage {

// Rectangles and decisions in test messages.
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.debug_text(); }
// googletest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of Rect and Redraw rather than in test.
inline void PrintTo(const Redraw& r, std::ostream* os) { *os << r.debug_text(); }

}  // namespace vindle::damage

namespace vindle::damage::test {

struct TestBitmap : render::BitmapHandleImpl {
    int32_t width, height;
    // TestSource::leaf copies this into the entry, so raising it makes the same bitmap count as
    // changed.
    uint64_t version = 1;
    TestBitmap(int32_t w, int32_t h) : width(w), height(h) {}
    std::string debug_text() const override { return "TestBitmap"; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return false; }
};

// Size in pixels before placement. Nothing but this size and the handle's identity tells one test
// shape from another.
struct TestShape : render::ShapeHandleImpl {
    int32_t width, height;
    TestShape(int32_t w, int32_t h) : width(w), height(h) {}
    std::string debug_text() const override { return "TestShape"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return true; }
};

// Only marks a blend as a shader blend. Parsing it aborts, so a test ends at once if the recording
// ever asks for the shader's contents.
struct TestShader : render::PixelBenderShaderImpl {
    std::string debug_text() const override { return "TestShader"; }
    const render::PixelBenderShader& parsed_shader() const override { std::abort(); }
};

// 20 twips make a pixel, so x = 3 is stored as 60. a and d scale the unit square and serve as
// width and height for rectangles and lines.
inline render::Matrix at(int32_t x, int32_t y, float a = 1.0f, float d = 1.0f) {
    return render::Matrix{a, 0.0f, 0.0f, d, swf::Twips(x * 20), swf::Twips(y * 20)};
}

inline render::Transform placed(int32_t x, int32_t y) {
    render::Transform t;
    t.matrix = at(x, y);
    return t;
}

// A filled rectangle of w × h pixels at (x, y): the matrix scales the unit square.
inline render::Command rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t shade = 0) {
    // shade becomes the red channel, so two rectangles can differ in colour alone; alpha stays
    // 255.
    return render::DrawRect{swf::Color{shade, 0, 0, 255},
                            at(x, y, static_cast<float>(w), static_cast<float>(h))};
}

// Each call makes a new handle with an identity of its own, even for equal sizes.
inline render::ShapeHandle shape(int32_t w, int32_t h) { return render::ShapeHandle::make<TestShape>(w, h); }

inline render::Command draw(const render::ShapeHandle& s, int32_t x, int32_t y) {
    return render::RenderShape{s, placed(x, y)};
}

inline render::BitmapHandle bitmap(int32_t w, int32_t h) {
    return render::BitmapHandle::make<TestBitmap>(w, h);
}

inline render::Command draw(const render::BitmapHandle& b, int32_t x, int32_t y) {
    // The handle must come from bitmap(): the cast to a reference throws std::bad_cast for any
    // other implementation. The region drawn is the whole bitmap.
    auto& tb = dynamic_cast<const TestBitmap&>(b.impl());
    return render::RenderBitmap{b, placed(x, y), false, render::PixelSnapping::Auto,
                                render::PixelRegion::for_whole_size(static_cast<uint32_t>(tb.width),
                                                                    static_cast<uint32_t>(tb.height))};
}

inline render::Command stage3d(const render::BitmapHandle& b, int32_t x, int32_t y) {
    return render::RenderStage3D{b, placed(x, y)};
}

inline render::CommandList list(std::initializer_list<render::Command> commands) {
    render::CommandList l;
    for (const render::Command& c : commands) l.commands.push_back(c);
    return l;
}

// Takes corner by corner in pixels, but TwipsRect lists both x values before both y values, hence
// the changed order.
inline render::TwipsRect twips(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {swf::Twips(x0 * 20), swf::Twips(x1 * 20), swf::Twips(y0 * 20), swf::Twips(y1 * 20)};
}

// The bounds default to 100 x 100 pixels whatever the children cover; the tests expect the
// recorded entry's bounds to follow the children instead.
inline render::Command blend(render::CommandList children, swf::BlendMode mode = swf::BlendMode::Multiply,
                             render::TwipsRect bounds = twips(0, 0, 100, 100)) {
    return render::Blend{std::move(children), render::RenderBlendMode::builtin(mode), bounds};
}

inline render::Command shader_blend(render::CommandList children) {
    return render::Blend{std::move(children),
                         render::RenderBlendMode::shader(render::PixelBenderShaderHandle::make<TestShader>()),
                         twips(0, 0, 100, 100)};
}

// The maskee comes first here, while masked() below takes the mask first.
inline render::Command alpha_mask(render::CommandList maskee, render::CommandList mask) {
    return render::RenderAlphaMask{std::move(maskee), std::move(mask)};
}

// Appends PushMask, mask, ActivateMask, maskee, DeactivateMask, unmask (the
// mask again), PopMask.
inline void masked(render::CommandList& to, std::initializer_list<render::Command> mask,
                   std::initializer_list<render::Command> maskee) {
    to.commands.push_back(render::PushMask{});
    for (const auto& c : mask) to.commands.push_back(c);
    to.commands.push_back(render::ActivateMask{});
    for (const auto& c : maskee) to.commands.push_back(c);
    to.commands.push_back(render::DeactivateMask{});
    // Repeats the mask as the unmask part, so the group adds 4 + 2 x mask + maskee commands: 7 for
    // one of each.
    for (const auto& c : mask) to.commands.push_back(c);
    to.commands.push_back(render::PopMask{});
}

// Bounds from the placement and the handle's size; one draw each, shapes with
// 6 indices per pixel row (any measure will do), a per-blend layer when asked.
class TestSource : public BoundsSource {
public:
    // Both settings are copied into every blend's result. Entries with different layers do not
    // compare as the same, so two recordings need equal settings for their blends to match.
    uint64_t blend_layer = 0;
    bool blend_without_layer = false;

    // The matrix scale gives the size of rectangles and lines only. Shapes, bitmaps and Stage3D
    // draws take their size from the handle, so a scale in their transform does not change the
    // bounds.
    Drawn leaf(const render::Command& c) override {
        Drawn d;
        d.work.draws = 1;
        if (auto r = std::get_if<render::DrawRect>(&c.value)) {
            d.bounds = box(r->matrix, static_cast<int32_t>(r->matrix.a), static_cast<int32_t>(r->matrix.d));
            d.work.draws = 1;
        } else if (auto l = std::get_if<render::DrawLine>(&c.value)) {
            d.bounds = box(l->matrix, static_cast<int32_t>(l->matrix.a), 1);
        } else if (auto lr = std::get_if<render::DrawLineRect>(&c.value)) {
            d.bounds =
                box(lr->matrix, static_cast<int32_t>(lr->matrix.a), static_cast<int32_t>(lr->matrix.d));
        } else if (auto s = std::get_if<render::RenderShape>(&c.value)) {
            auto& ts = dynamic_cast<const TestShape&>(s->shape.impl());
            d.bounds = box(s->transform.matrix, ts.width, ts.height);
            d.work.indices = static_cast<uint32_t>(6 * ts.height);
        } else if (auto b = std::get_if<render::RenderBitmap>(&c.value)) {
            auto& tb = dynamic_cast<const TestBitmap&>(b->bitmap.impl());
            d.bounds = box(b->transform.matrix, tb.width, tb.height);
            d.work.bitmap = true;
            d.version = tb.version;
        } else if (auto s3 = std::get_if<render::RenderStage3D>(&c.value)) {
            // Stage3D draws leave version and the bitmap flag at their defaults, although the
            // handle is a TestBitmap.
            auto& tb = dynamic_cast<const TestBitmap&>(s3->bitmap.impl());
            d.bounds = box(s3->transform.matrix, tb.width, tb.height);
        }
        return d;
    }

    BlendDrawn blend(const render::Blend& b, std::optional<Rect> children) override {
        // The base class works out the result first; only the layer settings and the blend's own
        // draw are then set. A blend with two children thus counts three draws.
        BlendDrawn d = BoundsSource::blend(b, children);
        d.layer = blend_layer;
        d.without_layer = blend_without_layer;
        d.extra.draws = 1;
        return d;
    }

private:
    static Rect box(const render::Matrix& m, int32_t w, int32_t h) {
        // Division drops any part of a pixel towards zero, which loses nothing here because at()
        // writes multiples of 20.
        int32_t x = m.tx.get() / 20, y = m.ty.get() / 20;
        return {x, y, x + w, y + h};
    }
};

inline DrawnFrame record(const render::CommandList& commands, uint32_t w = 1000, uint32_t h = 1000) {
    // The source lives only until the return, so the frame has to take all it needs from it while
    // it is being constructed.
    TestSource source;
    return DrawnFrame(commands, source, w, h, true);
}

}  // namespace vindle::damage::test
