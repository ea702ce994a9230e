/*
 * Checks how a list of filters is applied to a pixel buffer, and the arithmetic and threading
 * beneath it. Most expected images come from the reference helpers or from calling a single filter
 * step directly, and are then compared with what apply() leaves in the buffer. Several tests
 * change state shared by the process, such as an environment variable, the statistics switch or
 * the worker budget. They put it back at the end or through a guard, so that later tests start
 * from the same place.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "render/software/engine.hpp"
#include "render/software/filters/steps.hpp"
#include "render/software/raster/surface.hpp"
#include "render/software/stages.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::render_software::filters {
namespace {

using ref::Image;
using ref::Rgba;

// A shader that can be named but not run: parsed_shader() aborts, so a test would crash if apply()
// tried to look inside it.
class TestShader final : public render::PixelBenderShaderImpl {
public:
    std::string debug_text() const override { return "TestShader"; }
    const render::PixelBenderShader& parsed_shader() const override { std::abort(); }
};

Filter shader_filter() {
    return Filter::make<FilterKind::ShaderFilter>(
        render::ShaderFilter(0, 0, 0, 0, nullptr, render::PixelBenderShaderHandle::make<TestShader>(), {}));
}

TEST(Apply, EmptyListChangesNothing) {
    Image img = ref::noise(16, 16, 1);
    const auto before = img.px;
    EXPECT_TRUE(filters::apply(img.target(), std::span<const Filter>{}).empty());
    EXPECT_TRUE(ref::same(img.px, before));
}

// A shader at either end must not keep the glow between them from running. The names come back one
// per skipped entry, so two shaders give "Shader" twice.
TEST(Apply, ShaderFiltersAreNamedAndTheRestRuns) {
    std::vector<Filter> list;
    list.push_back(shader_filter());
    list.push_back(ref::make<FilterKind::GlowFilter>(ref::glow_rec({255, 0, 0, 255}, 4, 4, 256, 0x21)));
    list.push_back(shader_filter());
    Image img = ref::noise(30, 30, 2, 10, 10, 20, 20);
    Image expected = img;
    glow(blur_simd::level(), expected.target(), *list[1].get<FilterKind::GlowFilter>(), 0, 0);
    const auto skipped = filters::apply(img.target(), list);
    EXPECT_EQ(skipped, (std::vector<std::string_view>{"Shader", "Shader"}));
    EXPECT_TRUE(ref::same(img.px, expected.px));
}

TEST(Apply, FiltersRunInOrderOnTheirPredecessorsOutput) {
    // Four rows of five: red takes the input's blue (the 1 in column 2), green stays, blue takes
    // red, alpha stays.
    const std::array<float, 20> swap_rb{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    std::vector<Filter> list{ref::blur_filter(3, 3, 1),
                             ref::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{swap_rb})};
    Image img = ref::noise(20, 20, 3, 5, 5, 15, 15);
    Image expected = img;
    // The expected image is built with SimdLevel::None, so apply() must match the plain code
    // whichever level it picks.
    blur_step(SimdLevel::None, expected.target(), ref::blur_rec(3, 3, 1));
    color_matrix_at(SimdLevel::None, swap_rb, expected.target());
    filters::apply(img.target(), list);
    EXPECT_TRUE(ref::same(img.px, expected.px));
}

// A zero width must return without work, and 10 bytes can't hold the 4 × 4 × 4 = 64 that the
// second target claims.
TEST(Apply, DegenerateBuffersAreLeftAlone) {
    std::vector<Filter> list{ref::blur_filter(5, 5, 2),
                             ref::make<FilterKind::GlowFilter>(ref::glow_rec({1, 2, 3, 255}, 3, 3, 256, 1))};
    std::vector<uint8_t> none;
    EXPECT_TRUE(filters::apply(Target{none, 0, 10}, list).empty());
    std::vector<uint8_t> short_buffer(10, 255);
    filters::apply(Target{short_buffer, 4, 4}, list);  // fewer bytes than 4 x 4 pixels: nothing is read
    EXPECT_EQ(short_buffer, std::vector<uint8_t>(10, 255));
}

TEST(Apply, SurfaceEntryPoint) {
    auto surface = raster::Surface::make(12, 9);
    ASSERT_TRUE(surface.has_value());
    // Sets one alpha byte, at column 6 of row 4. A blur 3 wide and 1 high with one pass spreads it
    // over three columns, so column 5 gets 255 / 3 = 85.
    surface->pixels()[(4 * 12 + 6) * 4 + 3] = 255;
    const Filter f = ref::blur_filter(3, 1, 1);
    filters::apply(*surface, std::span<const Filter>(&f, 1));
    EXPECT_EQ(surface->pixels()[(4 * 12 + 5) * 4 + 3], 85);
    EXPECT_FALSE(raster::Surface::make(0, 5).has_value());
    // At 4 bytes a pixel, 0x20000000 pixels make a row of 2^31 bytes, one more than a signed
    // 32-bit integer holds; 0x1FFFFFFF stays 4 bytes below 2^31.
    EXPECT_FALSE(raster::Surface::make(0x20000000, 1).has_value());
    EXPECT_TRUE(raster::Surface::valid_size(0x1FFFFFFF, 1));
}

TEST(Apply, StatisticsPerKind) {
    stages::ON = true;
    // The counters run on across tests, so the test compares differences. The image has 10 × 7 =
    // 70 pixels; OtherFilter also grows by 70 and not 140, which shows that the skipped shader
    // isn't counted.
    const auto blur_px = stages::PIXELS[0][static_cast<size_t>(stages::Stage::Blur)].load();
    const auto other_px = stages::PIXELS[0][static_cast<size_t>(stages::Stage::OtherFilter)].load();
    std::vector<Filter> list;
    list.push_back(ref::blur_filter(3, 3, 1));
    list.push_back(shader_filter());
    list.push_back(
        ref::make<FilterKind::ConvolutionFilter>(swf::ConvolutionFilter{1, 1, {1.0f}, 1, 0, {}, {}}));
    Image img = ref::noise(10, 7, 4);
    filters::apply(img.target(), list);
    EXPECT_EQ(stages::PIXELS[0][static_cast<size_t>(stages::Stage::Blur)].load(), blur_px + 70);
    EXPECT_EQ(stages::PIXELS[0][static_cast<size_t>(stages::Stage::OtherFilter)].load(), other_px + 70);
    stages::ON = false;
}

TEST(Arithmetic, ContentBoxAndRegion) {
    Image img = ref::blank(20, 10);
    EXPECT_FALSE(content_box(img.target()).has_value());
    img.at(3, 2)[3] = 1;
    img.at(15, 6)[3] = 200;
    img.at(9, 8)[3] = 7;
    const auto box = content_box(img.target());
    ASSERT_TRUE(box.has_value());
    // The box is half open: the last pixels, at x = 15 and y = 8, give 16 and 9. An alpha of 1 is
    // enough to count as content.
    EXPECT_EQ(*box, (Rect{3, 2, 16, 9}));
    // Grown by 4 and 5, the left and top stop at 0 and the bottom, 9 + 5 = 14, stops at the height
    // of 10.
    EXPECT_EQ(grow_region(*box, 4, 5, 20, 10), (Rect{0, 0, 20, 10}));
    EXPECT_EQ(grow_region(*box, 2, 1, 20, 10), (Rect{1, 1, 18, 10}));
    // 3937 is 31 × 127, and 127 is (255 - 1) / 2. The reaches below fit the same half of size less
    // one, rounded up: 0, 0.5 and 1.5 give 0, 1 and 2.
    EXPECT_EQ(margin(31, 255.0f), 3937u);
    EXPECT_EQ(reach(1.0f), 0u);
    EXPECT_EQ(reach(2.0f), 1u);
    EXPECT_EQ(reach(4.0f), 2u);
}

// Values sit at pixel centres, so sampling at i + 0.5 returns them exactly. Outside the plane
// counts as 0: at x = 0.25 the result is 0.75 × 1 + 0.25 × 0.
TEST(Arithmetic, Sample) {
    const std::vector<float> plane{1, 2, 3, 4, 5, 6};  // 3 x 2
    for (size_t j = 0; j < 2; ++j)
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sample(plane, 3, 2, i + 0.5f, j + 0.5f), plane[j * 3 + i]);
    EXPECT_EQ(sample(plane, 3, 2, 0.25f, 0.5f), 0.75f);  // left of column 0: blends with 0
    EXPECT_EQ(sample(plane, 3, 2, 1.0f, 1.0f), 3.0f);    // between 1, 2, 4, 5
    EXPECT_EQ(sample(plane, 3, 2, -5.0f, 0.5f), 0.0f);
}

// A plain number, with or without a plus sign, is taken, and 0 is raised to 1. A minus sign, a
// trailing space, letters, no text or a number beyond 64 bits all lead to the fallback. The
// changing results also show that the variable is read again on each call.
TEST(Threads, FilterThreadsSwitch) {
    const uint64_t fallback = std::max<uint64_t>(engine::raster_threads(), 1);
    struct Case {
        const char* text;
        uint64_t expected;
    } cases[] = {{"0", 1},       {"+3", 3},        {"12", 12},      {"-1", fallback},
                 {"", fallback}, {"3 ", fallback}, {"x", fallback}, {"99999999999999999999", fallback}};
    for (const auto& c : cases) {
        ref::EnvGuard env("VINDLE_FILTER_THREADS", c.text);
        EXPECT_EQ(filter_threads(), c.expected) << '"' << c.text << '"';
    }
    ref::EnvGuard unset("VINDLE_FILTER_THREADS", nullptr);
    EXPECT_EQ(filter_threads(), fallback);
}

TEST(Threads, RowChunks) {
    // The results fit rows / (4 × workers) with a floor of 16 and a cap at the row count: 100 / 16
    // is raised to 16, 1000 / 8 is 125, and 10 rows stay one chunk. Zero rows still give 1, never
    // a chunk of 0.
    EXPECT_EQ(rows_per_chunk(100, 4), 16u);
    EXPECT_EQ(rows_per_chunk(1000, 2), 125u);
    EXPECT_EQ(rows_per_chunk(10, 1), 10u);
    EXPECT_EQ(rows_per_chunk(0, 1), 1u);
    std::mutex m;
    std::map<size_t, std::pair<size_t, size_t>> seen;
    // 100 rows in chunks of 16 make six full ones and a last one of 4. The callback may run on
    // several threads at once, hence the lock around the map.
    for_row_chunks(100, 4, [&](size_t k, size_t first, size_t count) {
        std::lock_guard lock(m);
        seen[k] = {first, count};
    });
    ASSERT_EQ(seen.size(), 7u);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(seen[k], (std::pair<size_t, size_t>{k * 16, 16}));
    EXPECT_EQ(seen[6], (std::pair<size_t, size_t>{96, 4}));
}

TEST(Threads, ChunksRunOnTheNamedPool) {
    ref::EnvGuard env("VINDLE_FILTER_THREADS", "4");
    ASSERT_NE(filter_pool(), nullptr);
    std::mutex m;
    std::set<std::string> names;
    std::vector<int> runs(16, 0);
    each_in_parallel(16, 4, [&](size_t i) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        // The pause gives pool threads time to pick up work; without it one thread might finish
        // all 16 jobs before another wakes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(m);
        names.insert(name);
        ++runs[i];
    });
    EXPECT_EQ(runs, std::vector<int>(16, 1));
    bool pool_thread = false;
    for (const auto& n : names) pool_thread |= n.rfind("raster-filter-", 0) == 0;
    EXPECT_TRUE(pool_thread);
    // One worker: in order on the calling thread.
    std::vector<size_t> order;
    // push_back without a lock is sound just because a single worker stays on the calling thread.
    each_in_parallel(5, 1, [&](size_t i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(Threads, WorkerReservationFollowsTheBudget) {
    ref::EnvGuard env("VINDLE_FILTER_THREADS", "8");
    auto& b = budget::BUDGET;
    // The budget is shared by the process, so its fields are saved here and written back at the
    // end.
    const uint8_t was_set_up = b.set_up.load();
    const uint64_t was_total = b.total.load();
    const uint8_t was_mode = b.mode.load();
    b.set_up = 0;
    // 255 × 257 is 65535 pixels, one short of the 65536 at which more than one worker is used.
    EXPECT_EQ(Workers(255 * 257).count(), 1u);
    EXPECT_EQ(Workers(256 * 256).count(), 8u);
    b.total = 3;
    b.mode = 0;
    b.set_up = 1;
    {
        // Both objects must live at the same time: a holds all 3 extra workers, so the second gets
        // just the calling thread. Leaving the block gives them back, as the check after it shows.
        Workers a(1 << 20);
        EXPECT_EQ(a.count(), 4u);  // 3 extra workers granted
        EXPECT_EQ(b.in_use.load(), 3u);
        Workers none(1 << 20);
        EXPECT_EQ(none.count(), 1u);  // budget fully in use
    }
    EXPECT_EQ(b.in_use.load(), 0u);
    b.mode = 1;
    EXPECT_EQ(Workers(1 << 20).count(), 3u);  // total less one
    // A blur with the budget fully in use still completes with one worker.
    b.in_use = 3;
    Image img = ref::noise(300, 300, 5);
    Image expected = img;
    ref::blur_rgba(expected, 5, 5, 2);
    const Filter f = ref::blur_filter(5, 5, 2);
    filters::apply(img.target(), std::span<const Filter>(&f, 1));
    EXPECT_TRUE(ref::same(img.px, expected.px));
    EXPECT_EQ(b.in_use.load(), 3u);
    b.in_use = 0;
    b.set_up = was_set_up;
    b.total = was_total;
    b.mode = was_mode;
}

}  // namespace
}  // namespace vindle::render_software::filters
