// Bitmap statistics: origins, reuse after idle gaps, peak sampling, the walk
// over nested command lists and the report, with the clock driven here.

#include "render/software/bitmap_stats.hpp"

#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

using namespace bitmap_stats;

// Switches statistics on for one test. The destructor also runs when a failed ASSERT leaves the
// test early, so the setting doesn't leak into the next one.
struct StatsOn {
    StatsOn() { set_on_for_test(1); }
    ~StatsOn() { set_on_for_test(-1); }
};

// Reads an origin's three counters at one moment. They are shared by the process and keep what
// earlier tests added, so tests compare two readings through `minus`.
std::array<uint64_t, 3> reuses(Origin o) {
    const auto& r = REUSES[static_cast<size_t>(o)];
    return {r[0].load(), r[1].load(), r[2].load()};
}
std::array<uint64_t, 3> reuse_bytes(Origin o) {
    const auto& r = REUSE_BYTES[static_cast<size_t>(o)];
    return {r[0].load(), r[1].load(), r[2].load()};
}
// The values are unsigned, so `a` must be the later reading.
std::array<uint64_t, 3> minus(std::array<uint64_t, 3> a, std::array<uint64_t, 3> b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// With statistics off, a drawn frame must leave the bitmap's last use at 0 and move neither the
// frame counter nor the reuse counts.
TEST(BitmapStats, OffKeepsLastUseAndTotalsStill) {
    set_on_for_test(0);
    auto backend = std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{8, 8, 1.0},
                                                           options(false, false, 1));
    auto bm = checker(*backend, 4, 4);
    const auto frames = FRAMES.load();
    const auto before = reuses(Origin::Runtime);
    CommandList list;
    add_bitmap(list, bm, at(0, 0));
    backend->submit_frame(Color{0, 0, 0, 255}, std::move(list), {});
    backend->wait();
    EXPECT_EQ(as_soft(bm).last_use.load(), 0u);
    EXPECT_EQ(FRAMES.load(), frames);
    EXPECT_EQ(reuses(Origin::Runtime), before);
    set_on_for_test(-1);
}

// Each step's gap is its time less the previous one, in milliseconds. The columns are cumulative:
// a gap counts in each one whose limit it passes, so 61 s adds to all three, 10.001 s to two and
// 2.5 s to one, while 1.999 s adds to none.
TEST(BitmapStats, IdleGapsCountTheirColumns) {
    StatsOn on;
    auto bm = std::make_shared<SoftBitmap>(*raster::Surface::make(10, 10), 10, 10, Origin::Text);
    const struct {
        uint64_t at;
        std::array<uint64_t, 3> added;
    } steps[] = {
        {1000, {0, 0, 0}},   // first use after start: 1 s gap
        {3500, {1, 0, 0}},   // 2.5 s
        {5499, {0, 0, 0}},   // 1.999 s
        {15500, {1, 1, 0}},  // 10.001 s
        {76500, {1, 1, 1}},  // 61 s
        {76000, {0, 0, 0}},  // the clock going back counts as no gap
    };
    for (const auto& s : steps) {
        // Fresh readings for each step make the differences show this step alone.
        const auto r0 = reuses(Origin::Text), b0 = reuse_bytes(Origin::Text);
        note_use(*bm, s.at);
        EXPECT_EQ(minus(reuses(Origin::Text), r0), s.added) << s.at;
        const uint64_t b = 400;  // a 10x10 surface
        EXPECT_EQ(minus(reuse_bytes(Origin::Text), b0),
                  (std::array<uint64_t, 3>{s.added[0] * b, s.added[1] * b, s.added[2] * b}))
            << s.at;
        // The time is stored even when it is earlier than the last one, so the next gap is
        // measured from there.
        EXPECT_EQ(bm->last_use.load(), s.at);
    }
}

// Puts four bitmaps where a walk over the top-level commands alone would miss them: in a blend's
// nested list, in a mask, in the fill of a masked shape and as the target of a cache entry.
TEST(BitmapStats, CommandsWalkNestedListsAndBitmapFills) {
    StatsOn on;
    auto backend = std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{8, 8, 1.0},
                                                           options(false, false, 1));
    auto in_blend = checker(*backend, 4, 4);
    auto in_mask = checker(*backend, 4, 4);
    auto filled = checker(*backend, 4, 4);
    auto entry_bitmap = backend->create_empty_texture(4, 4);
    ASSERT_TRUE(entry_bitmap.has_value());
    Styles styles;
    Bitmaps known;
    // Registration looks the fill's id 7 up here, which ties the shape to `filled`.
    known.known.emplace_back(7, filled);
    swf::FillStyle::Bitmap fill;
    fill.id = 7;
    render::DistilledShape shape;
    shape.paths.emplace_back(render::FillPath{styles.fill(swf::FillStyle(fill)), rect_path(0, 0, 4, 4)});
    auto shape_handle = backend->register_shape(std::move(shape), known);

    CommandList nested;
    add_bitmap(nested, in_blend, at(0, 0));
    CommandList maskee, mask;
    add_shape(maskee, shape_handle, at(0, 0));
    add_bitmap(mask, in_mask, at(0, 0));
    CommandList list;
    list.blend(std::move(nested), render::RenderBlendMode::builtin(swf::BlendMode::Multiply),
               render::TwipsRect{});
    list.render_alpha_mask(std::move(maskee), std::move(mask));
    std::vector<render::BitmapCacheEntry> entries;
    entries.push_back(render::BitmapCacheEntry{CommandList{}, {}, *entry_bitmap});
    touch_frame_at(list, entries, 123456);
    // All four must carry exactly the time passed in, which a real clock reading would be unlikely
    // to match.
    for (const auto* h : {&in_blend, &in_mask, &filled, &*entry_bitmap})
        EXPECT_EQ(as_soft(*h).last_use.load(), 123456u) << h->debug_text();
}

// Frames are sampled when the counter is a multiple of 8 before they are noted. The first frame
// here is such a one and sees the 360,000 bytes. Frames two to eight pass unsampled, and the ninth
// sees the larger bitmap as well.
TEST(BitmapStats, EveryEighthFrameIsSampled) {
    StatsOn on;
    auto backend = std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{8, 8, 1.0},
                                                           options(false, false, 1));
    // Line the frame counter up so that the next frame is a sampled one.
    while (FRAMES.load() % 8 != 0) touch_frame_at(CommandList{}, {}, 0);
    auto big = checker(*backend, 300, 300);  // 360,000 bytes of Runtime pixels
    auto cache = backend->create_empty_texture(500, 500);
    ASSERT_TRUE(cache.has_value());
    (void)as_soft(*cache).surface();  // 1,000,000 bytes, then let go: 0
    // A bitmap that was let go holds no pixels in memory, so it must add nothing to a sample.
    ASSERT_TRUE(as_soft(*cache).let_go());
    const auto peak = PEAK[static_cast<size_t>(Origin::Runtime)].load();
    touch_frame_at(CommandList{}, {}, 0);  // sampled
    // A lower bound, as the peaks are shared by the process and an earlier test may have raised
    // them.
    EXPECT_GE(PEAK[static_cast<size_t>(Origin::Runtime)].load(), 360000u);
    EXPECT_GE(PEAK_TOTAL.load(), 360000u);
    // A sample may raise a peak but must not lower it.
    EXPECT_GE(PEAK[static_cast<size_t>(Origin::Runtime)].load(), peak);
    // A bigger bitmap appears; frames 2 to 8 do not see it, the ninth does.
    auto bigger = checker(*backend, 1000, 1000);
    const auto after_first = PEAK[static_cast<size_t>(Origin::Runtime)].load();
    for (int i = 2; i <= 8; ++i) touch_frame_at(CommandList{}, {}, 0);
    EXPECT_EQ(PEAK[static_cast<size_t>(Origin::Runtime)].load(), after_first);
    touch_frame_at(CommandList{}, {}, 0);
    // Both Runtime bitmaps are still alive: 360,000 + 4,000,000 bytes. Dropping `big` earlier
    // would make this fail.
    EXPECT_GE(PEAK[static_cast<size_t>(Origin::Runtime)].load(), 4360000u);
    EXPECT_EQ(as_soft(*cache).ram_bytes(), 0u);
    (void)big;
    (void)bigger;
}

// Checks that uses are noted on the real paths, by a submitted frame and by a direct call to
// `surface`, with no time passed in by the test.
TEST(BitmapStats, SubmittedFramesAndSurfacesNoteUses) {
    StatsOn on;
    auto backend = std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{8, 8, 1.0},
                                                           options(false, false, 1));
    auto bm = checker(*backend, 4, 4);
    as_soft(bm).last_use.store(~uint64_t{0});  // so that a note shows as a change
    const auto frames = FRAMES.load();
    CommandList list;
    add_bitmap(list, bm, at(0, 0));
    backend->submit_frame(Color{0, 0, 0, 255}, std::move(list), {});
    backend->wait();
    // One submit counts as one frame.
    EXPECT_EQ(FRAMES.load(), frames + 1);
    EXPECT_NE(as_soft(bm).last_use.load(), ~uint64_t{0});
    // Set back so that the next check can't pass on the note left by the frame.
    as_soft(bm).last_use.store(~uint64_t{0});
    (void)as_soft(bm).surface();
    EXPECT_NE(as_soft(bm).last_use.load(), ~uint64_t{0});
}

TEST(BitmapStats, ReportHasOneLinePerOrigin) {
    const auto lines = report_lines();
    // Ends the test here on a wrong count, since the loop below indexes four lines.
    ASSERT_EQ(lines.size(), 4u);
    const char* names[] = {"Swf", "Runtime", "Cache", "Text"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(lines[i].find(std::string(names[i]) + " bitmaps"), std::string::npos);
}

}  // namespace
}  // namespace vindle::render_software::test
