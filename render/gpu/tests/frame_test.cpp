// The frame's recording and submissions: texture targets with their read-back
// copies, the drawing order and drawing of bitmap caches, early submissions
// after 100 cache drawings, the release wait, command scaling and the parts of
// a partial redraw drawn through scissors.

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "render/gpu/backend/frame.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/surface/target.hpp"
#include "render/gpu/tests/device_fixture.hpp"

namespace vindle::render::gpu {
namespace {

// ---- rules without a device

TEST(GpuFrameRules, DrawnParts) {
    // No scissors at all means one unrestricted part whose bits are all set, so it matches the
    // mask of any command that belongs to some part.
    EXPECT_EQ(drawn_parts(std::nullopt), (std::vector<DrawnPart>{{std::nullopt, 255}}));
    // An empty list of rectangles is a different case from no list: it gives no parts, and so
    // nothing is drawn.
    EXPECT_TRUE(drawn_parts(Scissors{}).empty());
    Scissors nine;
    // The rectangles are all different, so the loop below also proves that their order is kept.
    for (uint32_t i = 0; i < 9; ++i) nine.rects.push_back({i, 0, i + 1, 1});
    auto parts = drawn_parts(nine);
    ASSERT_EQ(parts.size(), 9u);
    // A part's bit lives in one byte, so the bits start again after eight: rectangle 8 gets the
    // same bit as rectangle 0.
    const uint8_t bits[9] = {1, 2, 4, 8, 16, 32, 64, 128, 1};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(parts[i].bit, bits[i]) << i;
        EXPECT_EQ(parts[i].scissor, nine.rects[i]) << i;
    }
}

// The limit is the larger of 32 MiB and an eighth of the texture memory. 512 MiB gives 64 MiB, at
// 256 MiB both figures meet at 32 MiB, and an amount of 0 falls back to 32 MiB.
TEST(GpuFrameRules, ReleaseWaitStartsAboveTheLargerFigure) {
    struct Case {
        uint64_t texture_memory, want;
    };
    for (const Case& c :
         {Case{1ull << 30, 128ull << 20}, Case{512ull << 20, 64ull << 20}, Case{256ull << 20, 32ull << 20},
          Case{64ull << 20, 32ull << 20}, Case{0, 32ull << 20}, Case{4ull << 30, 512ull << 20}})
        EXPECT_EQ(release_wait_bytes(c.texture_memory), c.want) << c.texture_memory;
}

// With the last argument true the size is rounded up to a power of two, so that nearby sizes share
// one name: 300 becomes 512, 512 stays and 513 becomes 1024. Size 0 is named like size 1. With
// false the size does not appear in the name.
TEST(GpuFrameRules, FilterScopeNames) {
    const Filter blur = Filter::make<FilterKind::BlurFilter>(swf::BlurFilter{});
    const Filter glow = Filter::make<FilterKind::GradientGlowFilter>(swf::GradientFilter{});
    EXPECT_EQ(filter_scope_name(glow, 300, false), "Gradient Glow");
    EXPECT_EQ(filter_scope_name(glow, 300, true), "Gradient Glow up to 512px");
    EXPECT_EQ(filter_scope_name(blur, 512, true), "Blur up to 512px");
    EXPECT_EQ(filter_scope_name(blur, 513, true), "Blur up to 1024px");
    EXPECT_EQ(filter_scope_name(blur, 1, true), "Blur up to 1px");
    EXPECT_EQ(filter_scope_name(blur, 0, true), "Blur up to 1px");
    EXPECT_EQ(
        filter_scope_name(Filter::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{}), 8, false),
        "Color Matrix");
}

// ---- with a device

class GpuFrameTest : public testing::GpuDeviceTest {
protected:
    static constexpr uint32_t W = 64, H = 48;
    // The backend draws on the fixture's device d rather than on one of its own. A test that marks
    // d as lost or changes its compiler or backend therefore affects the backends made here too.
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu(uint32_t w = W, uint32_t h = H) {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, w, h),
                                                                 ViewportDimensions{w, h, 1.0});
    }
    BitmapHandle texture(GpuRenderBackend<PictureTarget>& gpu, uint32_t w = 4, uint32_t h = 4) {
        auto t = gpu.create_empty_texture(w, h);
        EXPECT_TRUE(t.has_value());
        return *t;
    }
    // The tag is kept in the red of the clear colour, which travels with the entry. tags() can
    // then tell the entries apart after a reordering without comparing handles.
    static BitmapCacheEntry entry(BitmapHandle handle, uint8_t tag, CommandList commands = {}) {
        return BitmapCacheEntry{.commands = std::move(commands),
                                .filters = {},
                                .handle = std::move(handle),
                                .clear = Color{tag, 0, 0, 0}};
    }
    // Gives a list that shows h directly, inside a blend, or as the mask of an alpha mask. The
    // nested forms show whether the search for sampled caches goes down into inner lists. in_blend
    // wins if both flags are set.
    static CommandList samples(const BitmapHandle& h, bool in_blend = false, bool in_mask = false) {
        CommandList inner;
        inner.render_bitmap(h, Transform{}, false, PixelSnapping::Never, PixelRegion{0, 0, 4, 4});
        CommandList out;
        if (in_blend) {
            out.blend(std::move(inner), RenderBlendMode::builtin(swf::BlendMode::Multiply), TwipsRect{});
        } else if (in_mask) {
            // The maskee is a plain rectangle that samples nothing, so h is reachable only through
            // the mask, the second argument.
            CommandList maskee;
            maskee.draw_rect(Color{1, 2, 3, 255}, Matrix{});
            out.render_alpha_mask(std::move(maskee), std::move(inner));
        } else {
            out = std::move(inner);
        }
        return out;
    }
    static std::vector<uint8_t> tags(const std::vector<BitmapCacheEntry>& entries) {
        std::vector<uint8_t> out;
        for (const auto& e : entries) out.push_back(e.clear.r);
        return out;
    }
    // The frame's rows are tightly packed, so a pixel starts at (y * width + x) * 4. x and y have
    // to lie inside the frame; nothing checks them here.
    static std::array<uint8_t, 4> pixel(const FramePixels& px, uint32_t x, uint32_t y) {
        const uint8_t* p = px.rgba.data() + (size_t(y) * px.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// An entry's level is 0 if it samples no other entry, otherwise one above the highest level it
// samples. Sorting by level keeps the given order within a level. There are no levels when an
// entry samples a cache that is drawn at the same place in the list or later, and the list then
// stays as it was.
TEST_F(GpuFrameTest, CachesInDrawingOrder) {
    auto gpu = make_gpu();
    auto a = texture(*gpu), b = texture(*gpu), c = texture(*gpu);
    using Tags = std::vector<uint8_t>;
    EXPECT_TRUE(in_drawing_order({}).empty());
    // Nothing sampled: the order stays.
    EXPECT_EQ(tags(in_drawing_order({entry(a, 1), entry(b, 2), entry(c, 3)})), (Tags{1, 2, 3}));
    // B samples A: A, B with levels 0 and 1.
    {
        std::vector<BitmapCacheEntry> e;
        e.push_back(entry(a, 1));
        e.push_back(entry(b, 2, samples(a)));
        // The levels are read before the list is moved into in_drawing_order; afterwards e could
        // no longer be used.
        EXPECT_EQ(drawing_levels(e), (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(tags(in_drawing_order(std::move(e))), (Tags{1, 2}));
    }
    // A, B, C where B samples A (inside a blend) and C samples nothing: A, C, B.
    {
        std::vector<BitmapCacheEntry> e;
        e.push_back(entry(a, 1));
        e.push_back(entry(b, 2, samples(a, true)));
        e.push_back(entry(c, 3));
        EXPECT_EQ(drawing_levels(e), (std::vector<uint32_t>{0, 1, 0}));
        // A and C both have level 0 and keep their order, B follows with level 1, so the tags 1,
        // 2, 3 come out as 1, 3, 2.
        EXPECT_EQ(tags(in_drawing_order(std::move(e))), (Tags{1, 3, 2}));
    }
    // C samples B through an alpha mask, B samples A: three levels.
    {
        std::vector<BitmapCacheEntry> e;
        e.push_back(entry(c, 3, samples(b, false, true)));
        e.push_back(entry(a, 1));
        e.push_back(entry(b, 2, samples(a)));
        // C samples the later B: the given order stays.
        EXPECT_FALSE(drawing_levels(e).has_value());
        // Sorting by what is sampled would give 1, 2, 3; without levels the tags come back as they
        // went in.
        EXPECT_EQ(tags(in_drawing_order(std::move(e))), (Tags{3, 1, 2}));
    }
    // An entry sampling its own cache keeps the given order.
    {
        std::vector<BitmapCacheEntry> e;
        e.push_back(entry(b, 2));
        // A's own commands show A, so no order could draw it before it is sampled.
        e.push_back(entry(a, 1, samples(a)));
        EXPECT_EQ(tags(in_drawing_order(std::move(e))), (Tags{2, 1}));
    }
    // The last entry drawing into a cache is the one sampled: A drawn twice, B after the second.
    {
        std::vector<BitmapCacheEntry> e;
        e.push_back(entry(a, 1));
        e.push_back(entry(b, 2, samples(a)));
        e.push_back(entry(a, 4));
        // The second drawing of A at index 2 is the one that counts for B at index 1. It comes
        // later in the list, so there are no levels, although an earlier drawing of A exists.
        EXPECT_FALSE(drawing_levels(e).has_value());
    }
}

TEST_F(GpuFrameTest, ScaleCommands) {
    auto gpu = make_gpu();
    auto a = texture(*gpu);
    CommandList l;
    Transform t;
    t.matrix = Matrix{1.0f, 0.0f, 0.0f, 1.0f, Twips(30), Twips(-10)};
    t.color_transform.r_add = 7;
    l.render_bitmap(a, t, false, PixelSnapping::Never, PixelRegion{0, 0, 4, 4});
    // The translations sit at 2^30 and -2^30 twips, so that doubling the first one passes the end
    // of the 32-bit range.
    l.draw_rect(Color{1, 2, 3, 4}, Matrix{2.0f, 0.0f, 0.0f, 2.0f, Twips(1 << 30), Twips(-(1 << 30))});
    {
        CommandList inner;
        inner.draw_line(Color{}, Matrix{1.0f, 0.0f, 0.0f, 1.0f, Twips(5), Twips(5)});
        l.blend(std::move(inner), RenderBlendMode::builtin(swf::BlendMode::Add),
                TwipsRect{Twips(0), Twips(100), Twips(0), Twips(50)});
    }
    l.push_mask();
    // scale_commands changes the list in place, so the identity case works on a copy and l stays
    // untouched for the real scaling.
    CommandList same = l;
    scale_commands(same, Matrix{});
    {
        auto& b = std::get<RenderBitmap>(same.commands[0].value);
        EXPECT_EQ(b.transform.matrix, t.matrix);
        EXPECT_TRUE(b.smoothing);  // switched on even by the identity
    }
    scale_commands(l, Matrix{2.0f, 0.0f, 0.0f, 0.5f, Twips(3), Twips(4)});
    auto& b = std::get<RenderBitmap>(l.commands[0].value);
    // The scaling is applied after the command's own matrix: x is 30 * 2 + 3 = 63 and y is -10 *
    // 0.5 + 4 = -1.
    EXPECT_EQ(b.transform.matrix, (Matrix{2.0f, 0.0f, 0.0f, 0.5f, Twips(63), Twips(-1)}));
    // Only the geometry is scaled; the colour transform is carried along unchanged.
    EXPECT_EQ(b.transform.color_transform.r_add, 7);
    auto& r = std::get<DrawRect>(l.commands[1].value);
    // 2 * 2^30 reaches 2^31: the smallest 32-bit integer, then the translation wraps on.
    EXPECT_EQ(r.matrix.tx, Twips(INT32_MIN) + Twips(3));
    // The y translation stays in range when halved: -2^30 * 0.5 + 4 = -2^29 + 4.
    EXPECT_EQ(r.matrix.ty, Twips(-(1 << 29) + 4));
    EXPECT_EQ(r.matrix.a, 4.0f);
    auto& bl = std::get<Blend>(l.commands[2].value);
    // The scaling goes down into the blend's own list, where the line's 5 becomes 5 * 2 + 3 = 13.
    EXPECT_EQ(std::get<DrawLine>(bl.commands.commands[0].value).matrix.tx, Twips(13));
    // The blend's bounds have to follow its contents: 100 * 2 + 3 = 203 across and 50 * 0.5 + 4 =
    // 29 down.
    EXPECT_EQ(bl.bounds.x_max, Twips(203));
    EXPECT_EQ(bl.bounds.y_max, Twips(29));
    // A command without geometry passes through and keeps its place in the list.
    EXPECT_TRUE(std::holds_alternative<PushMask>(l.commands[3].value));
}

TEST_F(GpuFrameTest, TextureTargetCopiesItsRegionInTheSameSubmission) {
    auto gpu = make_gpu();
    auto& frame = *gpu->core().frame;
    struct Case {
        bool read_back;
        bool pooled;
        size_t buffers;
    };
    ReadbackPool pool = readback_buffer_pool();
    // buffers is the number of command buffers in the submission: one for the frame's work and,
    // when the target is to be read back, a second one for the copy. Taking the buffer from a pool
    // does not change the count.
    for (const Case& c : {Case{false, false, 1}, Case{true, false, 2}, Case{true, true, 2}}) {
        auto target = TextureTarget::make(*d, 8, 6, c.read_back, c.pooled ? &pool : nullptr);
        auto tf = target.get_next_texture();
        ASSERT_TRUE(tf);
        {
            // The pass draws nothing: opening it clears the target to opaque green, and the
            // closing brace ends it before the encoder is submitted.
            auto pass = frame.encoder.begin_render_pass(
                {.label = "Offscreen commands",
                 .color_attachments = {{.view = tf->view, .clear_value = {0.0, 1.0, 0.0, 1.0}}}});
        }
        const auto before = frame.submissions;
        // A value other than 0 is planted here so that the check after the submission can see it
        // being reset.
        frame.draws_since_submit = 5;
        frame.submit_for_target(*d, target, std::move(*tf));
        EXPECT_EQ(frame.submissions, before + 1);
        EXPECT_EQ(frame.last_submitted_buffers, c.buffers);
        EXPECT_EQ(frame.draws_since_submit, 0u);
        auto px = target.read(*d);
        // read() gives a value only for a target that was made with a read-back buffer.
        EXPECT_EQ(px.has_value(), c.read_back);
        if (px) {
            // The bytes come back without row padding: 8 * 6 pixels of 4 bytes are 192.
            ASSERT_EQ(px->size(), 8u * 6 * 4);
            for (size_t i = 0; i < px->size(); i += 4) EXPECT_EQ((*px)[i + 1], 255) << i;
        }
    }
    // The pooled buffer went back to its pool.
    EXPECT_EQ(pool.idle_count(), 1u);
    // A region of a given texture, through the target's own submit.
    auto big = TextureTarget::make(*d, 16, 16, false);
    // The region is given by two corners, from (2, 3) up to but not including (6, 5), which makes
    // it 4 by 2 pixels.
    TextureTarget region(big.texture(), {2, 3}, {6, 5});
    // The buffer is sized for the region, not for the 16 by 16 texture, and has to be in place
    // before submit() so that the copy has somewhere to go.
    region.set_owned_buffer(
        BufferDimensions::of(4, 2),
        d->device.create_buffer({.size = BufferDimensions::of(4, 2).bytes(),
                                 .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST}));
    auto tf = region.get_next_texture();
    auto enc = d->device.create_command_encoder();
    {
        auto pass = enc.begin_render_pass(
            {.color_attachments = {{.view = tf->view, .clear_value = {1.0, 0.0, 0.0, 1.0}}}});
    }
    auto cb = enc.finish();
    // This path uses its own encoder and the target's submit(), so the frame's encoder and its
    // counters play no part in it.
    region.submit(d->device, d->queue, std::span(&cb, 1), std::move(*tf));
    auto px = region.read(*d);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->size(), 4u * 2 * 4);
    EXPECT_EQ((*px)[0], 255);
}

TEST_F(GpuFrameTest, CachesAreDrawnBeforeTheFrameThatShowsThem) {
    auto gpu = make_gpu();
    auto a = texture(*gpu, 4, 4), b = texture(*gpu, 4, 4);
    CommandList red;
    red.draw_rect(Color{255, 0, 0, 255}, Matrix{4.0f, 0.0f, 0.0f, 4.0f, {}, {}});
    std::vector<BitmapCacheEntry> caches;
    // A is drawn (red) before B, which shows A over its blue clear.
    caches.push_back(entry(a, 0, std::move(red)));
    caches.push_back(entry(b, 0, samples(a)));
    // entry() sets clears with alpha 0, so the real colours are filled in afterwards: A starts
    // transparent and B starts opaque blue.
    caches[0].clear = Color{0, 0, 0, 0};
    caches[1].clear = Color{0, 0, 255, 255};
    CommandList frame;
    // B is 4 by 4 pixels and is shown ten times larger, so it covers x and y from 0 to 40 of the
    // 64 by 48 frame.
    frame.render_bitmap(b, Transform{Matrix{10.0f, 0.0f, 0.0f, 10.0f, {}, {}}}, false, PixelSnapping::Never,
                        PixelRegion{0, 0, 4, 4});
    gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(caches));
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_FALSE(gpu->take_dropped_frame());
    // (20, 20) lies inside B. It is red only if A was filled before B sampled it; drawn the other
    // way round, B's blue clear would not be covered by red.
    EXPECT_EQ(pixel(*gpu->last_frame(), 20, 20), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // (50, 40) lies outside the enlarged cache and shows the frame's white clear.
    EXPECT_EQ(pixel(*gpu->last_frame(), 50, 40), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(GpuFrameTest, EveryHundredCacheDrawingsSubmit) {
    auto gpu = make_gpu(8, 8);
    std::vector<BitmapHandle> handles;
    std::vector<BitmapCacheEntry> caches;
    // 250 drawings pass the limit twice: 101 and another 101 make 202, and the 48 left over do not
    // reach it a third time.
    for (int i = 0; i < 250; ++i) {
        handles.push_back(texture(*gpu, 1, 1));
        caches.push_back(entry(handles.back(), 0));
    }
    auto& frame = *gpu->core().frame;
    const auto before = frame.submissions;
    gpu->submit_frame(Color{0, 0, 0, 255}, {}, std::move(caches));
    // The 101st and the 202nd drawings submit; the frame's own submission goes through the target.
    EXPECT_EQ(frame.submissions, before + 2);
    // The 48 drawings counted since the second early submission are cleared by the frame's own
    // submission.
    EXPECT_EQ(frame.draws_since_submit, 0u);
    EXPECT_TRUE(gpu->last_frame());
    // The counter alone: the 101st job submits and starts again from 0.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(frame.count_draw(*d));
    EXPECT_TRUE(frame.count_draw(*d));
    EXPECT_EQ(frame.draws_since_submit, 0u);
}

TEST_F(GpuFrameTest, ReleaseWaitAboveAnEighthOfTheTextureMemory) {
    auto gpu = make_gpu(8, 8);
    auto a = texture(*gpu, 2, 2);
    auto& core = gpu->core();
    // A texture memory of 1 GiB sets the limit to 128 MiB, whatever the machine running the test
    // has.
    core.texture_memory = 1ull << 30;
    // Counts everything released so far as freed, so that the amounts added below are the only
    // ones outstanding.
    d->memory.raise_freed(d->memory.released());
    d->memory.add_released(100ull << 20);
    // The counter is shared and may already have moved, so the checks compare with its value at
    // this point.
    const auto waits = RELEASE_WAITS.load();
    // 100 MiB is above 32 MiB but not above 128 MiB: no wait.
    EXPECT_FALSE(core.wait_for_release());
    EXPECT_EQ(RELEASE_WAITS.load(), waits);
    // Brings the outstanding amount to 150 MiB, which is above the limit of 128 MiB.
    d->memory.add_released(50ull << 20);
    const auto submissions = core.frame->submissions;
    EXPECT_TRUE(core.wait_for_release());
    EXPECT_EQ(RELEASE_WAITS.load(), waits + 1);
    // The wait submits the frame's recorded work first, which shows as one more submission.
    EXPECT_EQ(core.frame->submissions, submissions + 1);
    // The wait ends once the GPU has done the work: the released bytes count as freed.
    EXPECT_EQ(d->memory.freed(), d->memory.released());
    // A second call finds nothing outstanding and returns at once, without a wait.
    EXPECT_FALSE(core.wait_for_release());
    // Inside a frame, after a cache drawing.
    d->memory.add_released(200ull << 20);
    gpu->submit_frame(Color{0, 0, 0, 255}, {}, [&] {
        std::vector<BitmapCacheEntry> e;
        e.push_back(entry(a, 0));
        return e;
    }());
    // The 200 MiB are above the limit again, and the frame with its one cache drawing waits
    // exactly once more.
    EXPECT_EQ(RELEASE_WAITS.load(), waits + 2);
    EXPECT_TRUE(gpu->last_frame());
}

TEST_F(GpuFrameTest, NinthScissorSharesBitZero) {
    constexpr uint32_t w = 90, h = 20;
    auto gpu = make_gpu(w, h);
    CommandList l;
    // draw_rect fills a unit square, so the scale is the size in pixels. Translations are in
    // twips, 20 to the pixel, which is why the band at y 15 is moved by 15 * 20.
    const Matrix whole{float(w), 0.0f, 0.0f, float(h), {}, {}};
    l.draw_rect(Color{255, 0, 0, 255}, whole);  // rectangle bit 0
    l.draw_rect(Color{0, 255, 0, 255}, whole);  // bit 1
    // Past the parts list: every part.
    l.draw_rect(Color{0, 0, 255, 255}, Matrix{float(w), 0.0f, 0.0f, 5.0f, {}, Twips(15 * 20)});
    Scissors s;
    // Nine columns of 10 pixels fill the 90 pixels of width without gaps or overlaps.
    for (uint32_t i = 0; i < 9; ++i) s.rects.push_back({i * 10, 0, i * 10 + 10, h});
    // parts holds one mask per command, by index. The first command goes to the rectangles with
    // bit 0, which are 0 and 8, and the second to rectangle 1. The third has no entry.
    s.parts = {0x01, 0x02};
    gpu->core().scissors = s;
    gpu->submit_frame(Color{255, 255, 255, 255}, std::move(l), {});
    ASSERT_TRUE(gpu->last_frame());
    const auto& px = *gpu->last_frame();
    using P = std::array<uint8_t, 4>;
    for (uint32_t i = 0; i < 9; ++i) {
        // Samples the middle of a column, away from its edges: at y 5 above the blue band and at y
        // 17 inside it, which spans y 15 to 20.
        const uint32_t x = i * 10 + 5;
        // Rectangles 2 to 7 have bits that neither red nor green asks for, so above the band they
        // show the white clear.
        P want = i == 0 || i == 8 ? P{255, 0, 0, 255} : i == 1 ? P{0, 255, 0, 255} : P{255, 255, 255, 255};
        EXPECT_EQ(pixel(px, x, 5), want) << "rectangle " << i;
        EXPECT_EQ(pixel(px, x, 17), (P{0, 0, 255, 255})) << "rectangle " << i;
    }
    // An empty list of rectangles draws nothing but the clear.
    gpu->core().scissors = Scissors{};
    CommandList again;
    again.draw_rect(Color{255, 0, 0, 255}, whole);
    gpu->submit_frame(Color{255, 255, 255, 255}, std::move(again), {});
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_EQ(pixel(*gpu->last_frame(), 5, 5), (P{255, 255, 255, 255}));
}

// ---- read-back through sync handles

TEST_F(GpuFrameTest, OffscreenRenderReadBackThroughItsSyncHandle) {
    using P = std::array<uint8_t, 4>;
    // Both qualities have to give the same pixels; the expectations below do not depend on q.
    for (StageQuality q : {StageQuality::Low, StageQuality::High}) {
        auto gpu = make_gpu(8, 8);
        std::vector<uint8_t> blue(16 * 8 * 4);
        // Bytes 2 and 3 of a pixel are blue and alpha, so the bitmap starts out opaque blue.
        for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
        auto h = gpu->register_bitmap(Bitmap(16, 8, BitmapFormat::Rgba, blue));
        ASSERT_TRUE(h);
        CommandList l;
        l.draw_rect(Color{255, 0, 0, 255}, Matrix{4.0f, 0.0f, 0.0f, 8.0f, {}, {}});
        // The bitmap shows itself moved right: its old (blue) pixels land at x 12..16.
        l.render_bitmap(*h, Transform{Matrix{1.0f, 0.0f, 0.0f, 1.0f, Twips(12 * 20), {}}}, false,
                        PixelSnapping::Never, PixelRegion{0, 0, 16, 8});
        // The region runs from (2, 1) to (14, 7), so 12 by 6 pixels are read back.
        auto sync = gpu->render_offscreen(*h, std::move(l), q, PixelRegion{2, 1, 14, 7});
        ASSERT_TRUE(sync);
        std::vector<uint8_t> got;
        uint32_t pitch = 0;
        // The bytes are copied out inside the callback, so the checks can run after the handle has
        // been resolved and its buffer is back in the pool.
        auto r =
            gpu->resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> rgba, uint32_t row_pitch) {
                got.assign(rgba.begin(), rgba.end());
                pitch = row_pitch;
            });
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(pitch, 256u);  // 12 pixels of 4 bytes, rows padded to 256
        ASSERT_GE(got.size(), size_t(pitch) * 6);
        // Region coordinates are offset by (2, 1) from the bitmap: at(5, 3) is the bitmap's pixel
        // (7, 4). Rows are pitch bytes apart, not 12 * 4.
        auto at = [&](uint32_t x, uint32_t y) {  // region coordinates
            const uint8_t* p = got.data() + size_t(y) * pitch + x * 4;
            return P{p[0], p[1], p[2], p[3]};
        };
        EXPECT_EQ(at(0, 0), (P{255, 0, 0, 255})) << int(q);   // x 2: the red rectangle
        EXPECT_EQ(at(5, 3), (P{0, 0, 255, 255})) << int(q);   // x 7: untouched blue
        EXPECT_EQ(at(11, 5), (P{0, 0, 255, 255})) << int(q);  // x 13: the old pixels drawn again
        EXPECT_EQ(static_cast<Texture&>(h->impl()).copy_count.load(), 1);
        // Read from the pool again: the buffer went back.
        EXPECT_EQ(gpu->core().readback_buffers->idle_count(), 1u);
    }
}

TEST_F(GpuFrameTest, SyncHandleKinds) {
    auto gpu = make_gpu(8, 8);
    auto& core = gpu->core();
    // Handles come in two kinds, depending on whether a submission index is given. With an index
    // the pixels were already copied along with the drawing; with nullopt resolving the handle has
    // to make the copy itself.
    auto h = texture(*gpu, 8, 8);
    // A target that copied its region in the same submission.
    auto target = TextureTarget::make(*d, 8, 8, true, core.readback_buffers.get());
    auto tf = target.get_next_texture();
    {
        auto pass = core.frame->encoder.begin_render_pass(
            {.color_attachments = {{.view = tf->view, .clear_value = {0.0, 0.0, 1.0, 1.0}}}});
    }
    // The returned index identifies the submission holding both the clear and the copy; the handle
    // keeps it to know what to wait for.
    const auto index = core.frame->submit_for_target(*d, target, std::move(*tf));
    auto sync = core.make_queue_sync_handle(std::move(target), index, h, PixelRegion{0, 0, 8, 8});
    EXPECT_EQ(static_cast<QueueSyncHandle&>(*sync).kind(), QueueSyncHandle::Kind::AlreadyCopied);
    // Taken after the drawing was submitted, so a rise during the resolve could only come from a
    // second copy.
    const auto submissions = core.frame->submissions;
    bool called = false;
    EXPECT_TRUE(core.resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> rgba, uint32_t pitch) {
        called = true;
        EXPECT_EQ(pitch, 256u);
        EXPECT_EQ(rgba[2], 255);
        EXPECT_EQ(rgba[0], 0);
    }));
    EXPECT_TRUE(called);
    EXPECT_EQ(core.frame->submissions, submissions);  // no further submission
    // Each NotCopied resolve counts a copy, saturating at 255.
    auto& t = static_cast<Texture&>(h.impl());
    // Starting at 254, the first resolve brings the count to 255 and the second has to leave it
    // there.
    t.copy_count.store(254);
    for (int i = 0; i < 2; ++i) {
        auto s = core.make_queue_sync_handle(TextureTarget(t.texture, {0, 0}, {8, 8}), std::nullopt, h,
                                             PixelRegion{0, 0, 8, 8});
        EXPECT_EQ(static_cast<QueueSyncHandle&>(*s).kind(), QueueSyncHandle::Kind::NotCopied);
        EXPECT_TRUE(core.resolve_sync_handle(std::move(s), [](std::span<const uint8_t>, uint32_t) {}));
    }
    EXPECT_EQ(t.copy_count.load(), 255);
    // A lost device: the callback is not called and the resolve is out of memory.
    auto s = core.make_queue_sync_handle(TextureTarget(t.texture, {0, 0}, {8, 8}), std::nullopt, h,
                                         PixelRegion{0, 0, 8, 8});
    // The handle above was made while the device still worked, so only the resolve meets the loss.
    d->shared->lost.set();
    called = false;
    auto r =
        core.resolve_sync_handle(std::move(s), [&](std::span<const uint8_t>, uint32_t) { called = true; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::OutOfMemory);
    EXPECT_FALSE(called);
    // Drawing offscreen on a lost device gives a null handle instead of one that fails later, so
    // callers have to test for it.
    EXPECT_EQ(gpu->render_offscreen(h, {}, StageQuality::High, PixelRegion{0, 0, 8, 8}), nullptr);
}

TEST_F(GpuFrameTest, CopyPipelineMadeOncePerSamplesAndFormat) {
    auto gpu = make_gpu(8, 8);
    std::vector<uint8_t> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    auto src = gpu->register_bitmap(Bitmap(4, 4, BitmapFormat::Rgba, green));
    ASSERT_TRUE(src);
    auto& source = static_cast<Texture&>(src->impl());
    // The globals belong to an 8 by 8 target, the size of both the multisampled texture and the
    // plain target.
    auto globals = gpu->core().layer_pool.get_globals(*d, 8, 8);
    auto ms = d->device.create_texture({.size = {8, 8, 1},
                                        .sample_count = 4,
                                        .format = vgpu::TextureFormat::Rgba8Unorm,
                                        .usage = vgpu::TEXTURE_RENDER_ATTACHMENT});
    auto target = TextureTarget::make(*d, 8, 8, true);
    auto enc = d->device.create_command_encoder();
    // The pipelines are kept on the device and some may exist already, so only the growth of the
    // count is compared.
    const size_t before = d->copy_pipeline_count();
    run_copy_pipeline(*d, vgpu::TextureFormat::Rgba8Unorm, ms.create_view(), source.texture.create_view(),
                      globals->bind_group, 4, enc);
    // The same call with the same format and sample count has to find the pipeline made by the
    // first one, so the two together add one.
    run_copy_pipeline(*d, vgpu::TextureFormat::Rgba8Unorm, ms.create_view(), source.texture.create_view(),
                      globals->bind_group, 4, enc);
    EXPECT_EQ(d->copy_pipeline_count(), before + 1);
    // One sample instead of four needs a pipeline of its own, although the format is the same.
    run_copy_pipeline(*d, vgpu::TextureFormat::Rgba8Unorm, target.texture().create_view(),
                      source.texture.create_view(), globals->bind_group, 1, enc);
    EXPECT_EQ(d->copy_pipeline_count(), before + 2);
    // The copy into the read-back buffer is recorded after the drawing in the same encoder.
    // Recorded earlier it would pick up the target's contents from before the draw.
    target.record_copy(enc);
    d->queue.submit(enc.finish());
    auto px = target.read(*d);
    ASSERT_TRUE(px);
    // The 4 x 4 source stretched over the 8 x 8 target.
    for (size_t i = 0; i < px->size(); i += 4) {
        EXPECT_EQ((*px)[i + 1], 255) << i;
        EXPECT_EQ((*px)[i], 0) << i;
    }
}

// ---- device loss and timing

TEST_F(GpuFrameTest, LostDeviceProbedAtMostOnceASecond) {
    auto gpu = make_gpu(8, 8);
    auto& core = gpu->core();
    using Clock = GpuBackendCore::Clock;
    Clock::time_point now{};
    // Time stands still unless the test moves now, so the spacing of the probes can be checked
    // without sleeping.
    core.clock = [&] { return now; };
    int probes = 0;
    // Replaces the probe by one that counts its calls and fails, so the device stays lost through
    // the loop.
    core.probe_device = [&]() -> std::expected<void, std::string> {
        probes++;
        return std::unexpected(std::string("no adapter"));
    };
    d->shared->lost.set();
    const auto changes = gpu->texture_changes();
    // Frames 0.4 s apart: probes at 0, 1.2 and 2.4 s.
    for (int i = 0; i <= 6; ++i) {
        // Frame 3 at 1.2 s is the first one a full second after the probe at 0. Frame 5 at 2.0 s
        // is only 0.8 s after that one, so the next probe falls to frame 6 at 2.4 s.
        now = Clock::time_point{} + std::chrono::milliseconds(400 * i);
        gpu->submit_frame(Color{0, 0, 0, 255}, {}, {});
        EXPECT_TRUE(gpu->take_dropped_frame()) << i;
    }
    EXPECT_EQ(probes, 3);
    // Each of the seven frames on the lost device raises the change count by one, whether it
    // probed or not.
    EXPECT_EQ(gpu->texture_changes(), changes + 7);
    // A clock that went backwards probes nothing.
    now = Clock::time_point{} + std::chrono::milliseconds(100);
    // The clock now reads 0.1 s while the last probe was at 2.4 s, so the time passed is negative
    // and does not count as a second.
    gpu->submit_frame(Color{0, 0, 0, 255}, {}, {});
    EXPECT_EQ(probes, 3);
    EXPECT_TRUE(gpu->take_dropped_frame());
    // The real probe opens an adapter and device of the same backend and lets them go.
    core.probe_device = nullptr;
    const auto attempts = core.replace_attempts;
    // Ten seconds are well past the last probe at 2.4 s, so this frame is due for one.
    now = Clock::time_point{} + std::chrono::seconds(10);
    gpu->submit_frame(Color{0, 0, 0, 255}, {}, {});
    EXPECT_EQ(core.replace_attempts, attempts + 1);
    EXPECT_TRUE(gpu->take_dropped_frame());
}

TEST_F(GpuFrameTest, FrameTimingWhenAsked) {
    ::setenv("VINDLE_GPU_TIMES", "", 1);
    // The environment variable is looked at while the backend is made: this one is made with it
    // set, the next one after it was removed.
    auto timed = make_gpu(8, 8);
    ::unsetenv("VINDLE_GPU_TIMES");
    auto untimed = make_gpu(8, 8);
    ASSERT_TRUE(timed->core().gpu_times.has_value());
    EXPECT_FALSE(untimed->core().gpu_times.has_value());
    ASSERT_TRUE(timed->core().profiler);
    for (int i = 0; i < 2; ++i) timed->submit_frame(Color{0, 0, 0, 255}, {}, {});
    EXPECT_EQ(timed->core().gpu_times->frames, 2u);
    EXPECT_EQ(timed->core().gpu_times->samples.size(), 2u);
    // started holds a value only while a frame is being timed, so between frames it has to be
    // empty.
    EXPECT_FALSE(timed->core().gpu_times->started.has_value());
}

// ---- command targets

TEST(GpuTargetStart, KnownOpaque) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A clear is known to be opaque when its alpha is at least 1, so 2.0 counts and 0.999 does
    // not. NaN fails the comparison and ends up on the cautious side.
    EXPECT_TRUE(TargetStart::clear({0, 0, 0, 1.0}).known_opaque());
    EXPECT_FALSE(TargetStart::clear({0, 0, 0, 0.999}).known_opaque());
    EXPECT_FALSE(TargetStart::clear({0, 0, 0, nan}).known_opaque());
    EXPECT_TRUE(TargetStart::clear_into({0, 0, 0, 2.0}, vgpu::Texture{}).known_opaque());
    // For drawing onto a texture the answer is the flag given by the caller; the texture, which
    // here is an empty handle, is not looked at. For a copy nothing is known, so the answer is
    // false.
    EXPECT_TRUE(TargetStart::draw_onto(true, vgpu::Texture{}).known_opaque());
    EXPECT_FALSE(TargetStart::draw_onto(false, vgpu::Texture{}).known_opaque());
    EXPECT_FALSE(TargetStart::copy_of(vgpu::Texture{}).known_opaque());
}

// Adds what is needed to check a whole texture: reading it back in one call and comparing all of
// its pixels with one colour.
class GpuCommandTargetTest : public GpuFrameTest {
protected:
    // The pixels of a texture, read back after the frame's recorded work.
    std::vector<uint8_t> pixels_of(GpuBackendCore& core, const vgpu::Texture& t) {
        auto size = t.size();
        TextureTarget target(t, {0, 0}, {size.width, size.height});
        const auto dims = BufferDimensions::of(size.width, size.height);
        // The target wraps a texture it did not make, so it is given a buffer of its own to copy
        // into.
        target.set_owned_buffer(
            dims, d->device.create_buffer(
                      {.size = dims.bytes(), .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST}));
        // Submitting through the frame puts the passes recorded so far on its encoder ahead of the
        // copy, so the bytes include them. It also means that each call ends the current
        // submission.
        core.frame->submit_for_target(*d, target, *target.get_next_texture());
        // A failed read gives an empty vector, which all() then rejects.
        return target.read(*d).value_or(std::vector<uint8_t>{});
    }
    static bool all(const std::vector<uint8_t>& px, std::array<uint8_t, 4> want) {
        // Without this an empty read-back would pass as a match, since the loop would find nothing
        // wrong.
        if (px.empty()) return false;
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] != want[0] || px[i + 1] != want[1] || px[i + 2] != want[2] || px[i + 3] != want[3])
                return false;
        return true;
    }
    BitmapHandle green(GpuRenderBackend<PictureTarget>& gpu) {
        std::vector<uint8_t> px(8 * 8 * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i + 1] = px[i + 3] = 255;
        return *gpu.register_bitmap(Bitmap(8, 8, BitmapFormat::Rgba, px));
    }
};

TEST_F(GpuCommandTargetTest, EmptyListWithAClearGivesTheClearColour) {
    auto gpu = make_gpu(8, 8);
    auto& core = gpu->core();
    for (uint32_t samples : {1u, 4u}) {
        auto ct =
            CommandTarget::new_at(*d, core.layer_pool, {0, 0}, {8, 8, 1}, vgpu::TextureFormat::Rgba8Unorm,
                                  samples, TargetStart::clear({0.0, 0.0, 1.0, 1.0}), core.frame->encoder);
        // With several samples there is a resolve buffer from the start, while the sample texture
        // itself is left until drawing needs it. With one sample the drawing goes straight into
        // the colour texture, which exists at once.
        EXPECT_EQ(ct.resolve_buffer().has_value(), samples > 1);
        EXPECT_EQ(ct.samples_allocated(), samples == 1);
        // The list is empty, but the pass still has to begin, because the clear happens only when
        // a pass opens.
        ASSERT_TRUE(core.draw_commands(ct, {}, std::nullopt));
        EXPECT_TRUE(ct.attached());
        // The target is given up here. With one sample or four, the texture that comes out has a
        // single sample and can be copied or sampled.
        auto color = std::move(ct).take_color_texture();
        EXPECT_EQ(color.texture.sample_count(), 1u);
        EXPECT_TRUE(all(pixels_of(core, color.texture), {0, 0, 255, 255})) << samples;
    }
}

TEST_F(GpuCommandTargetTest, DrawOntoWithNothingLeavesTheTexture) {
    auto gpu = make_gpu(8, 8);
    auto& core = gpu->core();
    auto h = green(*gpu);
    auto& t = static_cast<Texture&>(h.impl());
    auto ct = CommandTarget::new_at(*d, core.layer_pool, {0, 0}, {8, 8, 1}, vgpu::TextureFormat::Rgba8Unorm,
                                    1, TargetStart::draw_onto(false, t.texture), core.frame->encoder);
    // Unlike a clear, drawing onto existing contents asks for nothing when there are no commands,
    // so the texture is left alone.
    ASSERT_TRUE(core.draw_commands(ct, {}, std::nullopt));
    EXPECT_FALSE(ct.attached());  // no pass began
    EXPECT_TRUE(all(pixels_of(core, t.texture), {0, 255, 0, 255}));
}

TEST_F(GpuCommandTargetTest, MultisampledCopyHoldsTheCopyInBothBuffers) {
    auto gpu = make_gpu(8, 8);
    auto& core = gpu->core();
    auto h = green(*gpu);
    auto& t = static_cast<Texture&>(h.impl());
    auto ct = CommandTarget::new_at(*d, core.layer_pool, {0, 0}, {8, 8, 1}, vgpu::TextureFormat::Rgba8Unorm,
                                    4, TargetStart::copy_of(t.texture), core.frame->encoder);
    // Here the samples exist right away, because the copy has to be drawn into them before any
    // command.
    ASSERT_TRUE(ct.samples_allocated());
    ASSERT_TRUE(ct.resolve_buffer());
    // The samples have to be stored: a later pass loads them, and discarding them would lose the
    // copied picture.
    EXPECT_EQ(ct.sample_store(), vgpu::StoreOp::Store);
    EXPECT_TRUE(all(pixels_of(core, ct.resolve_buffer()->texture), {0, 255, 0, 255}));
    // The resolve buffer painted red, then a loading pass resolves the samples into it again.
    {
        // Overwrites the resolve buffer only. If it turns green again after the next pass, the
        // colour can have come only from the samples.
        auto pass = core.frame->encoder.begin_render_pass(
            {.color_attachments = {
                 {.view = ct.resolve_buffer()->view, .clear_value = {1.0, 0.0, 0.0, 1.0}}}});
    }
    { auto pass = core.frame->encoder.begin_render_pass({.color_attachments = {ct.color_attachments()}}); }
    EXPECT_TRUE(all(pixels_of(core, ct.resolve_buffer()->texture), {0, 255, 0, 255}));
    // Taking the colour gives the resolve buffer; the samples go back to the pool.
    const TextureKey samples_key{{8, 8, 1},
                                 vgpu::TextureFormat::Rgba8Unorm,
                                 vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_BINDING,
                                 4};
    // The pool is looked up by size, format, usage and sample count, so the key has to repeat
    // exactly what the samples were made with.
    const auto* pool = core.layer_pool.pool(samples_key);
    ASSERT_NE(pool, nullptr);
    const size_t idle = pool->idle_count();
    // Noted before the target is moved from, so that the texture taken out can be compared with it
    // afterwards.
    auto resolve_texture = ct.resolve_buffer()->texture;
    auto color = std::move(ct).take_color_texture();
    { [[maybe_unused]] auto gone = std::move(ct); }
    // Compares the implementation pointers: the very same texture is handed out, not a copy of it.
    EXPECT_EQ(color.texture.impl, resolve_texture.impl);
    EXPECT_EQ(pool->idle_count(), idle + 1);
}

TEST_F(GpuCommandTargetTest, DiscardedSamplesByBackend) {
    auto gpu = make_gpu(8, 8);
    auto& core = gpu->core();
    struct Case {
        vgpu::Backend backend;
        bool discard;
        vgpu::StoreOp store;
        vgpu::TextureUsages usage;
    };
    // The device is only relabelled to steer the choice of store operation and usage. The real
    // value is put back at the end, so that later work on d sees the backend it really runs on.
    const auto kept_backend = d->backend;
    for (const Case& c :
         {Case{vgpu::Backend::Vulkan, true, vgpu::StoreOp::Discard,
               vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_BINDING},
          Case{vgpu::Backend::Vulkan, false, vgpu::StoreOp::Store,
               vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_BINDING},
          Case{vgpu::Backend::Gl, true, vgpu::StoreOp::Store, vgpu::TEXTURE_RENDER_ATTACHMENT}}) {
        d->backend = c.backend;
        auto ct =
            CommandTarget::new_at(*d, core.layer_pool, {0, 0}, {8, 8, 1}, vgpu::TextureFormat::Rgba8Unorm, 4,
                                  TargetStart::clear({}), core.frame->encoder);
        // The discard wish is followed on Vulkan but not on Gl, where the samples are stored in
        // either case and are made without the binding usage.
        ct.allocate_samples(*d, core.layer_pool, c.discard);
        EXPECT_EQ(ct.sample_store(), c.store);
        EXPECT_EQ(ct.frame_buffer()->texture.usage(), c.usage);
    }
    d->backend = kept_backend;
}

// With per-pass timing on, a frame's passes are timed under their roles:
// the frame's chunk passes and the cache's drawing, filters and copy.
TEST_F(GpuFrameTest, PassesAreTimedByRole) {
    auto gpu = make_gpu();
    auto& core = gpu->core();
    core.profiler = std::make_unique<PassProfiler>(d->device, d->queue, true);
    // Without timestamps there would be no names to look for, so the test is skipped rather than
    // failed.
    if (!core.profiler->enabled()) GTEST_SKIP() << "no timestamps inside encoders here";
    core.gpu_passes.emplace();
    core.filter_atlas_on = false;
    core.cache_atlas_on = false;
    // The larger side of 300 is what puts the blur under "up to 512px", the next power of two.
    auto cache = texture(*gpu, 300, 200);
    for (int i = 0; i < 3; ++i) {
        CommandList l;
        // The mask shape is drawn once after push_mask and again between deactivate_mask and
        // pop_mask, with the masked content in between. This is what makes the frame's pass one
        // with a stencil, while the cache's single rectangle gets a stencilless one.
        l.push_mask();
        l.draw_rect(Color{0, 0, 0, 255}, Matrix{10.0f, 0.0f, 0.0f, 10.0f, {}, {}});
        l.activate_mask();
        l.draw_rect(Color{200, 0, 0, 255}, Matrix{20.0f, 0.0f, 0.0f, 20.0f, {}, {}});
        l.deactivate_mask();
        l.draw_rect(Color{0, 0, 0, 255}, Matrix{10.0f, 0.0f, 0.0f, 10.0f, {}, {}});
        l.pop_mask();
        CommandList inside;
        inside.draw_rect(Color{0, 200, 0, 255}, Matrix{30.0f, 0.0f, 0.0f, 30.0f, {}, {}});
        auto e = entry(cache, 0, std::move(inside));
        e.filters.push_back(Filter::make<FilterKind::BlurFilter>(swf::BlurFilter{}));
        std::vector<BitmapCacheEntry> caches;
        caches.push_back(std::move(e));
        // The list is passed as a copy, while the caches are moved, since an entry holds its own
        // command list.
        gpu->submit_frame(Color{255, 255, 255, 255}, l, std::move(caches));
        d->device.poll(true);
    }
    // A set, because the three frames produce the same names again and their order does not
    // matter.
    std::set<std::string> names;
    for (const auto& s : core.gpu_passes->series) names.insert(s.name);
    for (const char* want :
         {"gpu/Frame commands/Chunked draw calls (with stencil)", "gpu/Filters/Draw to CAB",
          "gpu/Filters/Draw to CAB/Chunked draw calls (Stencilless)", "gpu/Filters/Blur up to 512px",
          "gpu/Filters/Copy filtered to CAB"})
        EXPECT_TRUE(names.count(want)) << want << " among " << fmt::format("{}", fmt::join(names, ", "));
    // Inside a chunk pass each command is timed under its kind's name, where passes take timestamps.
    if (core.profiler->times_inside_passes()) {
        for (const char* want : {"gpu/Frame commands/Chunked draw calls (with stencil)/push mask",
                                 "gpu/Frame commands/Chunked draw calls (with stencil)/draw rect",
                                 "gpu/Frame commands/Chunked draw calls (with stencil)/pop mask"})
            EXPECT_TRUE(names.count(want)) << want << " among " << fmt::format("{}", fmt::join(names, ", "));
    }
}

// Draws whose pipeline is still being made in the background are skipped; the
// frame after is drawn whole, and the first frame that misses none again is
// reported as a dropped frame, once.
TEST_F(GpuFrameTest, MissedPipelinesStallAndReportOneDroppedFrame) {
    auto gpu = make_gpu();
    gpu->set_quality(StageQuality::Low);
    auto& compiler = *d->compiler;
    compiler.background_allowed = true;
    // Holding the compiler keeps requested pipelines unfinished, so the miss does not depend on
    // how fast this machine compiles.
    compiler.hold(true);
    auto bitmap = *gpu->register_bitmap(Bitmap(2, 2, BitmapFormat::Rgba, std::vector<uint8_t>(16, 255)));
    CommandList inner;
    // White pixels scaled to cover the corner: screening white over blue gives white, so the
    // corner tells whether the blend was drawn.
    inner.render_bitmap(bitmap, Transform{Matrix{16.0f, 0.0f, 0.0f, 16.0f, {}, {}}}, false,
                        PixelSnapping::Never, PixelRegion{0, 0, 2, 2});
    CommandList l;
    l.draw_rect(Color{0, 0, 255, 255}, Matrix{float(W), 0.0f, 0.0f, float(H), {}, {}});
    l.blend(inner, RenderBlendMode(swf::BlendMode::Screen),
            TwipsRect{Twips(0), Twips(320), Twips(0), Twips(320)});
    auto corner = [&] {
        return std::array<uint8_t, 4>{gpu->last_frame()->rgba[0], gpu->last_frame()->rgba[1],
                                      gpu->last_frame()->rgba[2], gpu->last_frame()->rgba[3]};
    };
    // The rectangle is drawn and the blend is left out, so the corner is blue. The frame still
    // counts as shown, and stalled remembers that something was missing.
    gpu->submit_frame(Color{0, 0, 0, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_EQ(corner(), (std::array<uint8_t, 4>{0, 0, 255, 255}))
        << "the screened bitmap waits for its pipeline";
    EXPECT_FALSE(gpu->take_dropped_frame());
    EXPECT_TRUE(gpu->core().stalled);
    // Reading the statistics clears them, so the next reading covers the second frame alone.
    gpu->take_redraw_stats();
    gpu->submit_frame(Color{0, 0, 0, 255}, l, {});
    EXPECT_EQ(gpu->take_redraw_stats().whole_new_setup, 1u) << "after a miss the frame is whole";
    EXPECT_FALSE(gpu->take_dropped_frame());
    compiler.hold(false);
    // Waits until the released pipelines are really made; otherwise the next frame could miss them
    // again.
    compiler.wait_idle();
    gpu->submit_frame(Color{0, 0, 0, 255}, l, {});
    EXPECT_EQ(corner(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // The report comes with the first complete frame rather than with the ones that missed draws,
    // and stalled is cleared along with it.
    EXPECT_TRUE(gpu->take_dropped_frame());
    EXPECT_FALSE(gpu->core().stalled);
    gpu->submit_frame(Color{0, 0, 0, 255}, l, {});
    // Taking the report used it up, and a frame that follows a complete one does not raise
    // another.
    EXPECT_FALSE(gpu->take_dropped_frame());
    EXPECT_FALSE(compiler.background_now) << "only while a frame is drawn";
}

}  // namespace
}  // namespace vindle::render::gpu
