/*
 * Checks how drawing commands are recorded, compared, hashed and replayed. A small sample frame
 * with a bitmap, a masked shape, a rectangle and a nested blend serves most tests, and each one
 * changes a single detail to see which comparison notices. Equality and the weak comparison look
 * at the full content and at handle identity, while the hash leaves some fields out, so equal
 * hashes do not prove equal frames. Replaying sends the commands in order to a handler, which may
 * be a text recorder or another command list. Mask calls must come as push, activate, deactivate
 * and pop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/commands.hpp"
#include "test_handles.hpp"

using namespace vindle::render;
using vindle::swf::BlendMode;
using vindle::swf::Twips;

namespace {
struct TestShader : PixelBenderShaderImpl {
    std::string debug_text() const override { return "TestShader"; }
    // Aborts so that a test fails loudly if list code ever looks inside the shader; handling the
    // handle has to be enough.
    const PixelBenderShader& parsed_shader() const override { std::abort(); }
};

// The offset is in twips, 20 to a pixel, so moved(20) shifts by one pixel.
Transform moved(int32_t x) {
    Transform t;
    t.matrix = Matrix::translate(Twips(x), Twips(0));
    return t;
}

TwipsRect bounds() { return {Twips(0), Twips(100), Twips(0), Twips(100)}; }

// Records what a handler receives, as text.
struct Recorder : CommandHandler {
    std::vector<std::string> calls;
    void render_bitmap(BitmapHandle b, const Transform&, bool smoothing, PixelSnapping,
                       PixelRegion) override {
        // Only the handle and the smoothing flag are written down, so a replay that changed a
        // transform would not show in this text. The list comparison in the replay test covers
        // that.
        calls.push_back("bitmap " + b.debug_text() + (smoothing ? " smooth" : ""));
    }
    void render_stage3d(BitmapHandle, const Transform&) override { calls.push_back("stage3d"); }
    void render_shape(ShapeHandle s, const Transform&) override {
        calls.push_back("shape " + s.debug_text());
    }
    void render_alpha_mask(CommandList maskee, CommandList mask) override {
        // A nested list reaches the handler whole, not command by command, so its size is what
        // gets recorded.
        calls.push_back("alpha_mask " + std::to_string(maskee.size()) + " " + std::to_string(mask.size()));
    }
    void draw_rect(Color, const Matrix&) override { calls.push_back("draw_rect"); }
    void draw_line(Color, const Matrix&) override { calls.push_back("draw_line"); }
    void draw_line_rect(Color, const Matrix&) override { calls.push_back("draw_line_rect"); }
    void push_mask() override { calls.push_back("push_mask"); }
    void activate_mask() override { calls.push_back("activate_mask"); }
    void deactivate_mask() override { calls.push_back("deactivate_mask"); }
    void pop_mask() override { calls.push_back("pop_mask"); }
    void blend(CommandList c, RenderBlendMode m, TwipsRect) override {
        calls.push_back("blend " + std::to_string(c.size()) + " " + m.debug_text());
    }
};

// A small frame: a bitmap, a masked shape, a rectangle and a blend.
CommandList frame(const BitmapHandle& bitmap, const ShapeHandle& shape, const ShapeHandle& mask_shape) {
    // Ten commands at the top level. The mask shape is drawn twice with the same transform,
    // between push and activate and again between deactivate and pop. The shape also occurs inside
    // the blend's nested list, so comparing or walking frames has to descend into it.
    CommandList list;
    list.render_bitmap(bitmap, moved(20), true, PixelSnapping::Auto, {0, 0, 4, 4});
    list.push_mask();
    list.render_shape(mask_shape, moved(0));
    list.activate_mask();
    list.render_shape(shape, moved(40));
    list.deactivate_mask();
    list.render_shape(mask_shape, moved(0));
    list.pop_mask();
    list.draw_rect(Color{255, 0, 0, 255}, Matrix::scale(20, 20));
    CommandList nested;
    nested.render_shape(shape, moved(60));
    list.blend(nested, RenderBlendMode::builtin(BlendMode::Multiply), bounds());
    return list;
}
}  // namespace

TEST(CommandList, NestedMasksAreDropped) {
    auto shape = rtest::test_shape();
    CommandList list;
    list.push_mask();
    list.push_mask();
    // The depth counts each push, including the second one, which is not recorded. Without that
    // count the matching activate could not be told from the outer one.
    EXPECT_EQ(list.maskers_in_progress, 2u);
    const long before = shape.use_count();
    list.render_shape(shape, Transform{});
    list.draw_rect(Color{}, Matrix{});
    list.render_alpha_mask(CommandList{}, CommandList{});
    // Dropped commands must not keep their handles either, or a shape could stay alive through a
    // list that never draws it.
    EXPECT_EQ(shape.use_count(), before);
    list.activate_mask();
    // Each activate takes one level off the depth. Two calls bring it from 2 to 0 but leave a
    // single ActivateMask, and the shape after them is recorded again.
    list.activate_mask();
    list.render_shape(shape, Transform{});
    ASSERT_EQ(list.size(), 3u);
    // The numbers matter beyond this test: the kind index is part of the hashed bytes, so
    // renumbering the commands changes frame hashes.
    EXPECT_EQ(list.commands[0].kind_index(), 7u);  // PushMask
    EXPECT_EQ(list.commands[1].kind_index(), 8u);  // ActivateMask
    EXPECT_EQ(list.commands[2].kind_index(), 2u);  // RenderShape
    // At depth 1 (drawing a mask) commands are still recorded.
    CommandList one;
    one.push_mask();
    one.render_shape(shape, Transform{});
    EXPECT_EQ(one.size(), 2u);
    // deactivate / pop follow the same bracket.
    one.activate_mask();
    one.deactivate_mask();
    // The second deactivate and its pop form an inner bracket and leave no command. Of the five
    // calls from activate on, three are recorded, which takes the list from 2 to 5.
    one.deactivate_mask();
    one.pop_mask();
    one.pop_mask();
    EXPECT_EQ(one.size(), 5u);
    EXPECT_EQ(one.commands[3].kind_index(), 9u);
    EXPECT_EQ(one.commands[4].kind_index(), 10u);
}

TEST(CommandList, EqualAndDifferentFrames) {
    auto bitmap = rtest::test_bitmap();
    auto shape = rtest::test_shape();
    auto mask = rtest::test_shape();
    CommandList a = frame(bitmap, shape, mask);
    CommandList b = frame(bitmap, shape, mask);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    CommandList copy = a;
    EXPECT_EQ(copy, a);
    // A copy is allocated to the exact size, without the spare room that a vector grown by
    // push_back may have.
    EXPECT_EQ(copy.commands.capacity(), copy.commands.size());

    // Another shape object with the same look is a different frame.
    CommandList c = frame(bitmap, rtest::test_shape(), mask);
    EXPECT_FALSE(a == c);
    EXPECT_NE(a.hash(), c.hash());

    // A moved bitmap changes both equality and hash.
    CommandList d = frame(bitmap, shape, mask);
    // One twip, from 20 to 21, is enough: positions are compared exactly, without a tolerance.
    std::get<RenderBitmap>(d.commands[0].value).transform.matrix.tx = Twips(21);
    EXPECT_FALSE(a == d);
    EXPECT_NE(a.hash(), d.hash());

    // Fields outside the hash: smoothing, colour transform, blend mode, region.
    CommandList e = frame(bitmap, shape, mask);
    // A reference into the vector, valid only while no command is added to e.
    auto& rb = std::get<RenderBitmap>(e.commands[0].value);
    rb.smoothing = false;
    EXPECT_FALSE(a == e);
    // Unequal frames with equal hashes are expected here. A hash match may only suggest a repeat
    // and has to be confirmed by comparing the lists.
    EXPECT_EQ(a.hash(), e.hash());
    rb.smoothing = true;
    rb.transform.color_transform.r_add = 5;
    EXPECT_FALSE(a == e);
    EXPECT_EQ(a.hash(), e.hash());
    // The earlier change is undone first; otherwise the next inequality would come from it and say
    // nothing about the blend mode.
    rb.transform.color_transform.r_add = 0;
    std::get<Blend>(e.commands.back().value).mode = RenderBlendMode::builtin(BlendMode::Screen);
    EXPECT_FALSE(a == e);
    EXPECT_EQ(a.hash(), e.hash());
}

TEST(CommandList, HashBytes) {
    CommandList empty;
    // FNV-1a of eight zero bytes.
    uint64_t expect = FNV_OFFSET_BASIS;
    // XOR with a zero byte changes nothing, so each step is just the multiplication. The eight
    // bytes are the command count of 0 in 64 bits.
    for (int i = 0; i < 8; ++i) expect *= FNV_PRIME;
    EXPECT_EQ(empty.hash(), expect);

    // A DrawRect: count 1, kind 4, colour bytes, a b c d tx ty.
    CommandList one;
    one.draw_rect(Color{1, 2, 3, 4}, Matrix{1.0f, 0, 0, 1.0f, Twips(-1), Twips(2)});
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    // The matrix goes in as 32-bit words, lowest byte first: 0x3F800000 is the bit pattern of 1.0f
    // and 0xFFFFFFFF is -1 in two's complement. With 20 bytes before them, 44 bytes are hashed in
    // all.
    for (uint32_t w : {0x3F800000u, 0u, 0u, 0x3F800000u, 0xFFFFFFFFu, 2u})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    uint64_t h = FNV_OFFSET_BASIS;
    for (uint8_t byte : bytes) h = (h ^ byte) * FNV_PRIME;
    EXPECT_EQ(one.hash(), h);

    // -0.0 hashes like 0.0; NaN makes a DrawRect unequal to itself.
    CommandList neg;
    neg.draw_rect(Color{1, 2, 3, 4}, Matrix{1.0f, -0.0f, 0, 1.0f, Twips(-1), Twips(2)});
    // The two zeros compare equal but differ in their sign bit. Hashing the raw bits would give
    // equal lists different hashes and break the rule that equality implies the same hash.
    EXPECT_EQ(neg.hash(), one.hash());
    EXPECT_EQ(neg, one);
    CommandList nan;
    nan.draw_rect(Color{}, Matrix{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, Twips(0), Twips(0)});
    EXPECT_FALSE(nan == nan);
}

TEST(CommandList, Stage3DAndShaderBlendsNeverEqual) {
    auto bitmap = rtest::test_bitmap();
    CommandList s;
    s.render_stage3d(bitmap, Transform{});
    CommandList s2 = s;
    EXPECT_FALSE(s == s2);
    // The list is not even equal to itself, so code must not shortcut the comparison by address,
    // and a frame with such a command always counts as changed.
    EXPECT_FALSE(s == s);

    auto shader = PixelBenderShaderHandle::make<TestShader>();
    CommandList b;
    b.blend(CommandList{}, RenderBlendMode::shader(shader), bounds());
    EXPECT_FALSE(b == b);
    EXPECT_FALSE(WeakCommandList(b.commands).draws_same_as(b.commands));
    EXPECT_FALSE(WeakCommandList(s.commands).draws_same_as(s.commands));
}

TEST(CommandList, ForEachDrawnWalksNestedLists) {
    auto bitmap = rtest::test_bitmap("A");
    auto shape = rtest::test_shape();
    auto mask = rtest::test_shape();
    CommandList list = frame(bitmap, shape, mask);
    CommandList maskee, mask_list;
    // A Stage3D surface is reported through the bitmap callback, like any other bitmap.
    maskee.render_stage3d(rtest::test_bitmap("S"), Transform{});
    mask_list.render_shape(shape, Transform{});
    list.render_alpha_mask(maskee, mask_list);
    std::vector<std::string> seen;
    // The walk is depth first in recording order, and for an alpha mask the maskee comes before
    // the mask. A shape drawn twice is reported twice, so callers that want unique handles must
    // filter.
    list.for_each_drawn([&](const BitmapHandle& b) { seen.push_back(b.debug_text()); },
                        [&](const ShapeHandle& s) { seen.push_back(s == shape ? "shape" : "mask"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"BitmapHandle(A)", "mask", "shape", "mask", "shape",
                                              "BitmapHandle(S)", "shape"}));
}

TEST(CommandList, ExecuteReplaysInOrder) {
    auto bitmap = rtest::test_bitmap("B");
    auto shape = rtest::test_shape();
    CommandList list = frame(bitmap, shape, shape);
    Recorder r;
    list.execute(r);
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{
                  "bitmap BitmapHandle(B) smooth", "push_mask", "shape ShapeHandle(TestShape)",
                  "activate_mask", "shape ShapeHandle(TestShape)", "deactivate_mask",
                  "shape ShapeHandle(TestShape)", "pop_mask", "draw_rect", "blend 1 Builtin(Multiply)"}));
    // Replaying into another list records the same frame.
    CommandList replay;
    // A command list is itself a handler, so it can record a replay. It applies its mask depth
    // rule again, and the balanced bracket of the frame comes through unchanged.
    list.execute(replay);
    EXPECT_EQ(replay, list);
    EXPECT_EQ(replay.hash(), list.hash());
    // Handing the commands over releases them from the list.
    const long before = bitmap.use_count();
    Recorder r2;
    // On an rvalue the commands are moved out to the handler. The recorder keeps only text, so the
    // list's references to the bitmap end with the call.
    std::move(list).execute(r2);
    EXPECT_EQ(r2.calls.size(), 10u);
    // Only a drop is required and not an exact count, because the replay list and the local
    // variable still own the bitmap.
    EXPECT_LT(bitmap.use_count(), before);
}

TEST(WeakCommandList, DrawsSameAs) {
    auto bitmap = rtest::test_bitmap();
    auto shape = rtest::test_shape();
    auto mask = rtest::test_shape();
    CommandList a = frame(bitmap, shape, mask);
    // Read after the frame was built, so that the next comparison isolates what the weak list
    // adds.
    const long uses = bitmap.use_count();
    WeakCommandList weak(a.commands);
    EXPECT_EQ(bitmap.use_count(), uses);  // keeps nothing alive
    EXPECT_TRUE(weak.draws_same_as(frame(bitmap, shape, mask).commands));
    EXPECT_FALSE(weak.draws_same_as(frame(bitmap, rtest::test_shape(), mask).commands));
    CommandList smoother = frame(bitmap, shape, mask);
    // Smoothing, like the blend mode below, is absent from the hash, so the weak comparison has to
    // look at the fields themselves.
    std::get<RenderBitmap>(smoother.commands[0].value).smoothing = false;
    EXPECT_FALSE(weak.draws_same_as(smoother.commands));
    CommandList other_blend = frame(bitmap, shape, mask);
    std::get<Blend>(other_blend.commands.back().value).mode = RenderBlendMode::builtin(BlendMode::Add);
    EXPECT_FALSE(weak.draws_same_as(other_blend.commands));
    EXPECT_FALSE(weak.draws_same_as({}));
}

TEST(WeakCommandList, FreedBitmapMatchesNothing) {
    // Optional because the weak list can only be built inside the block, while it has to outlive
    // the strong list there.
    std::optional<WeakCommandList> weak;
    {
        CommandList a;
        a.render_bitmap(rtest::test_bitmap(), Transform{}, false, PixelSnapping::Never, {});
        // The strong list holds the only reference to its bitmap, so the end of this block frees
        // it.
        weak.emplace(a.commands);
    }
    // A new bitmap (possibly at the same address) is not the freed one.
    for (int i = 0; i < 4; ++i) {
        // Each pass frees its bitmap at the end, and several passes raise the chance that the
        // allocator hands out the old address again. A comparison by bare address could then
        // report a match.
        CommandList b;
        b.render_bitmap(rtest::test_bitmap(), Transform{}, false, PixelSnapping::Never, {});
        EXPECT_FALSE(weak->draws_same_as(b.commands));
    }
}

TEST(EmulateLine, HorizontalLine) {
    CommandList list;
    emulate_line_as_rect(list, Color{0, 0, 0, 255}, {Twips(0), Twips(0)}, {Twips(200), Twips(0)});
    ASSERT_EQ(list.size(), 1u);
    const auto& r = std::get<DrawRect>(list.commands[0].value);
    // The line is 200 twips long, which is 200 / 20 = 10 pixels, and the rectangle is stretched to
    // that length and is one pixel thick.
    EXPECT_EQ(r.matrix.a, 10.0f);
    EXPECT_EQ(r.matrix.b, 0.0f);
    EXPECT_EQ(r.matrix.c, 0.0f);
    // The sine term is negated, giving -0.0 at angle 0. The equality check above accepts either
    // zero, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(r.matrix.c));
    EXPECT_EQ(r.matrix.d, 1.0f);
    EXPECT_EQ(r.matrix.tx, Twips(10));
    EXPECT_EQ(r.matrix.ty, Twips(0));
    // A vertical line downwards: theta = 90 degrees.
    CommandList v;
    emulate_line_as_rect(v, Color{}, {Twips(100), Twips(100)}, {Twips(100), Twips(300)});
    const auto& vr = std::get<DrawRect>(v.commands[0].value);
    // The cosine of 90 degrees is not exactly 0 in floating point, and a check relative to the
    // value's size would be too strict next to zero, hence a fixed tolerance.
    EXPECT_NEAR(vr.matrix.a, 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(vr.matrix.b, 10.0f);
    EXPECT_FLOAT_EQ(vr.matrix.c, -1.0f);
    // Both lines fit the start point plus (10, 10) plus (0, -10) turned by the line's angle.
    // Turned by 90 degrees that last part is (10, 0), so 100 + 10 + 10 = 120 and 100 + 10 + 0 =
    // 110.
    EXPECT_EQ(vr.matrix.tx, Twips(120));
    EXPECT_EQ(vr.matrix.ty, Twips(110));
}

TEST(CommandList, DebugText) {
    CommandList list;
    list.push_mask();
    list.activate_mask();
    // The depth is back at 0 because activate took off the level that push had added.
    EXPECT_EQ(list.debug_text(),
              "CommandList { commands: [PushMask, ActivateMask], maskers_in_progress: 0 }");
}

TEST(WeakCommandList, NestedMasksAndRegions) {
    auto bitmap = rtest::test_bitmap();
    auto shape = rtest::test_shape();
    // Each call builds new lists around the same two handles, so frames from make differ in the
    // region's right edge and nothing else.
    auto make = [&](uint32_t region_max) {
        CommandList maskee, mask;
        maskee.render_bitmap(bitmap, Transform{}, true, PixelSnapping::Always, {0, 0, region_max, 4});
        mask.render_shape(shape, Transform{});
        CommandList list;
        list.render_alpha_mask(maskee, mask);
        return list;
    };
    CommandList a = make(4);
    WeakCommandList weak(a.commands);
    EXPECT_TRUE(weak.draws_same_as(make(4).commands));
    // The difference sits inside the maskee, so the weak comparison has to descend into the nested
    // lists of an alpha mask as well.
    EXPECT_FALSE(weak.draws_same_as(make(5).commands));
    EXPECT_EQ(a, make(4));
    EXPECT_FALSE(a == make(5));
    EXPECT_EQ(a.hash(), make(5).hash());  // regions are not hashed
}
