// The window's GPU side under a virtual X display on Mesa's software Vulkan,
// with the validation layer on: a movie view holding a known picture is drawn
// into the window, and a screenshot of the screen shows it at its pane.
// (companions, the renderer notice, the redraw-regions overlay, the side window
// and tab keys are in window_gui_test.cpp).

#include <csignal>

#include "desktop/tests/window_test_util.hpp"

namespace vindle::desktop {
namespace {

TEST_F(WindowTest, ShowsTheMovieViewsPicture) {
    const uint32_t W = 320, H = 240;
    open(W, H);
    ASSERT_EQ(gui_->size(), (std::pair{W, H}));
    EXPECT_EQ(gui_->surface_format(), vgpu::TextureFormat::Bgra8Unorm);
    // The view is twice the picture: the picture fills its drawn share.
    auto view = gui_->create_movie_view(2 * W, 2 * H);
    auto picture = known_picture(W, H);
    ASSERT_TRUE(view.show_pixels(gui_->descriptors()->queue, W, H, picture, W * 4));
    EXPECT_EQ(view.drawn_share(), (std::pair{0.5f, 0.5f}));
    gui_->pane_viewports[0] = PaneViewport{0.0, 1.0, W, H};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gui_->render_to(view, std::nullopt, false));
        pump(50);
    }
    gui_->descriptors()->device.poll(true);
    pump(200);
    auto shot = screenshot(W, H);
    EXPECT_LE(worst_difference(shot, picture, W, H), 1);
    EXPECT_EQ(gui_->frames_submitted, 3u);
    EXPECT_EQ(gui_->frames_not_drawn, 0u);
    EXPECT_EQ(gui_->frames_finished->load(), 3u);
}

// The GPU's multisampling fit is told the machine's memory (the kernel's
// MemTotal) and the virtual display's size.
TEST_F(WindowTest, TellsTheGpuTheMemoryAndTheScreen) {
    open(320, 240);
    auto figures = gui_->descriptors()->frontend_figures();
    ASSERT_TRUE(figures);
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    while (meminfo >> key >> kib && key != "MemTotal:") meminfo.ignore(1 << 20, '\n');
    ASSERT_EQ(key, "MemTotal:");
    ASSERT_TRUE(figures->machine_memory);
    EXPECT_EQ(*figures->machine_memory, kib * 1024);
    EXPECT_EQ(figures->screen, (std::pair<uint32_t, uint32_t>{1280, 720}));
}

TEST(LargestScreen, ByAreaTheFirstOfEqualOnes) {
    using P = std::pair<int, int>;
    using R = std::optional<std::pair<uint32_t, uint32_t>>;
    const std::vector<std::pair<std::vector<P>, R>> cases{
        {{}, std::nullopt},
        {{{1920, 1080}}, std::pair{1920u, 1080u}},
        {{{1280, 720}, {3840, 2160}, {2560, 1440}}, std::pair{3840u, 2160u}},
        {{{1080, 1920}, {1920, 1080}}, std::pair{1080u, 1920u}},
        {{{0, 1080}, {-5, 10}, {800, 600}}, std::pair{800u, 600u}},
        {{{0, 0}}, std::nullopt},
    };
    for (const auto& [screens, best] : cases) EXPECT_EQ(largest_screen(screens), best) << screens.size();
}

TEST_F(WindowTest, ClearsWhereNoMovieIsAndShowsTheSidePane) {
    const uint32_t W = 320, H = 160;
    open(W, H);
    auto left = gui_->create_movie_view(W / 2, H);
    auto right = gui_->create_movie_view(W / 2, H);
    std::vector<uint8_t> red(W / 2 * H * 4), blue(W / 2 * H * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255, red[i + 3] = 255;
        blue[i + 2] = 255, blue[i + 3] = 255;
    }
    ASSERT_TRUE(left.show_pixels(gui_->descriptors()->queue, W / 2, H, red, W / 2 * 4));
    ASSERT_TRUE(right.show_pixels(gui_->descriptors()->queue, W / 2, H, blue, W / 2 * 4));
    gui_->pane_viewports[0] = PaneViewport{0.0, 0.5, W / 2, H};
    gui_->pane_viewports[1] = PaneViewport{0.5, 1.0, W / 2, H};
    EXPECT_TRUE(gui_->render_to(left, right, false));
    gui_->descriptors()->device.poll(true);
    pump(200);
    auto shot = screenshot(W, H);
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &shot[(size_t(y) * W + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(10, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(W - 10, H - 10), (std::array<int, 3>{0, 0, 255}));
    // Without movies the window shows the clear colour, opaque black.
    EXPECT_TRUE(gui_->render_to(std::nullopt, std::nullopt, true));
    gui_->descriptors()->device.poll(true);
    pump(200);
    shot = screenshot(W, H);
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    EXPECT_EQ(at(W / 2, H / 2), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(WindowTest, AnSrgbSurfaceRoundTripsMidGrey) {
    const uint32_t W = 128, H = 96;
    open(W, H, vgpu::TextureFormat::Bgra8UnormSrgb);
    EXPECT_EQ(gui_->surface_format(), vgpu::TextureFormat::Bgra8UnormSrgb);
    EXPECT_TRUE(gui_->movie_view_renderer()->srgb_framebuffer);
    auto view = gui_->create_movie_view(W, H);
    std::vector<uint8_t> grey(W * H * 4, 128);
    for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
    ASSERT_TRUE(view.show_pixels(gui_->descriptors()->queue, W, H, grey, W * 4));
    EXPECT_TRUE(gui_->render_to(view, std::nullopt, false));
    gui_->descriptors()->device.poll(true);
    pump(200);
    auto shot = screenshot(W, H);
    EXPECT_LE(worst_difference(shot, grey, W, H), 1);
}

TEST_F(WindowTest, ResizesAndSkipsNothing) {
    open(200, 150);
    SDL_SetWindowSize(window_, 300, 200);
    pump(300);
    EXPECT_EQ(gui_->size(), (std::pair{300u, 200u}));
    EXPECT_TRUE(gui_->render_to(std::nullopt, std::nullopt, false));
    // A minimised window's zero size changes nothing.
    gui_->resize(0, 0);
    EXPECT_EQ(gui_->size(), (std::pair{300u, 200u}));
    EXPECT_TRUE(gui_->render_to(std::nullopt, std::nullopt, false));
    EXPECT_EQ(gui_->frames_not_drawn, 0u);
    // The position in the movie follows the pane and its movie size, below the
    // 24-pixel menu bar; without the bar the movie starts at the top.
    gui_->pane_viewports[0] = PaneViewport{0.5, 1.0, 300, 400};
    gui_->set_menu_hidden(false);
    EXPECT_EQ(gui_->height_offset(), 24.0);
    auto [mx, my] = gui_->window_to_movie_position(0, {225.0, 100.0});
    EXPECT_DOUBLE_EQ(mx, 150.0);
    EXPECT_DOUBLE_EQ(my, (100.0 - 24.0) * 400.0 / (200.0 - 24.0));
    gui_->set_menu_hidden(true);
    EXPECT_EQ(gui_->height_offset(), 0.0);
    std::tie(mx, my) = gui_->window_to_movie_position(0, {225.0, 100.0});
    EXPECT_DOUBLE_EQ(my, 200.0);
    // No settings portal here: the system reads as light.
    EXPECT_EQ(gui_->theme()->dark(), false);
}

// A player's drawing side, as loss recovery sees it.
struct FakeShell : MovieShell {
    std::optional<MovieView> view;
    std::shared_ptr<render::gpu::Descriptors> descriptors;
    int let_go = 0;
    void let_go_of_lost_device() override { ++let_go; }
    std::pair<uint32_t, uint32_t> target_size() const override { return view->size(); }
    void replace_device(const std::shared_ptr<render::gpu::Descriptors>& d, MovieView v) override {
        descriptors = d;
        view = v;
    }
};

TEST_F(WindowTest, ReplacesALostDeviceAndDrawsAgain) {
    setenv("VINDLE_GPU_REPLACE_LIMIT", "0", 1);
    const uint32_t W = 200, H = 120;
    open(W, H);
    FakeShell shell;
    shell.view = gui_->create_movie_view(W, H);
    auto old = gui_->descriptors();
    for (int loss = 0; loss < 3; ++loss) {
        lose(*gui_);
        ASSERT_TRUE(gui_->device_lost());
        MovieShell* shells[] = {&shell};
        ASSERT_TRUE(gui_->replace_lost_device(shells)) << loss;
        EXPECT_FALSE(gui_->device_lost());
        EXPECT_NE(gui_->descriptors(), old);
        EXPECT_EQ(shell.descriptors, gui_->descriptors());
        EXPECT_EQ(shell.view->size(), (std::pair{W, H}));
        EXPECT_EQ(gui_->frames_submitted, 0u);
        old = gui_->descriptors();
    }
    EXPECT_EQ(shell.let_go, 3);
    EXPECT_EQ(gui_->recovery.replacements, 3u);
    // The new device draws the picture into the window.
    auto picture = known_picture(W, H);
    ASSERT_TRUE(shell.view->show_pixels(gui_->descriptors()->queue, W, H, picture, W * 4));
    EXPECT_TRUE(gui_->render_to(shell.view, std::nullopt, false));
    gui_->descriptors()->device.poll(true);
    pump(200);
    EXPECT_LE(worst_difference(screenshot(W, H), picture, W, H), 1);
    unsetenv("VINDLE_GPU_REPLACE_LIMIT");
}

// The view a player's renderer draws into (the GPU renderer's target, the
// hybrid renderer's shown view).
std::optional<MovieView> player_view(render::RenderBackend& renderer) {
    if (auto* gpu = dynamic_cast<render::gpu::GpuRenderBackend<MovieView>*>(&renderer)) return gpu->target();
    return shown_view(renderer);
}

// The players' renderers move to the replaced device: the sample's frame drawn
// after the replacement, into a view of the new device, shows in the window
// as it did before the loss.
TEST_F(WindowTest, PlayersDrawIntoTheReplacedDevicesViews) {
    setenv("VINDLE_GPU_REPLACE_LIMIT", "0", 1);
    const uint32_t W = 550, H = 400;
    GuiController* gui = nullptr;
    RendererFactory factory = RendererFactory::software_only();
    factory.gpu = [&gui](const RendererRequest& request)
        -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        return std::make_unique<render::gpu::GpuRenderBackend<MovieView>>(
            gui->descriptors(), gui->create_movie_view(request.viewport.width, request.viewport.height),
            request.viewport);
    };
    factory.hybrid_window = [&gui]() -> std::optional<HybridWindow> {
        HybridWindow window;
        window.descriptors = gui->descriptors();
        window.make_view = [g = gui](uint32_t w, uint32_t h) { return g->create_movie_view(w, h); };
        return window;
    };
    auto shot_of = [&](const MovieView& view) {
        EXPECT_TRUE(gui_->render_to(view, std::nullopt, false));
        gui_->descriptors()->device.poll(true);
        pump(200);
        return screenshot(int(W), int(H));
    };
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU renderer" : "hybrid renderer");
        // A window of its own, which no earlier replacement's notice covers.
        gui_.reset();
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        open(int(W), int(H));
        gui = gui_.get();
        gui_->pane_viewports[0] = PaneViewport{0.0, 1.0, W, H};
        RendererSwitches switches;
        switches.gpu = gpu;
        testing::HeadlessPlay play(dir_ / (gpu ? "gpu" : "hybrid"), switches, factory);
        ASSERT_TRUE(play.load());
        for (int f = 0; f < 12; ++f) play.frame();
        // The last frame drawn again (no tick), so that the hybrid renderer
        // shows it rather than the one before.
        auto draw_again = [&] {
            auto p = play.active().lock();
            for (int i = 0; i < 2; ++i) {
                p->set_needs_render();
                p->render_at(0.0);
            }
        };
        draw_again();
        auto before_view = player_view(*play.renderer());
        ASSERT_TRUE(before_view);
        const auto before = shot_of(*before_view);
        ASSERT_EQ(before.size(), size_t(W) * H * 3);
        size_t lit = 0;
        for (uint8_t c : before) lit += c > 16;
        ASSERT_GT(lit, before.size() / 10) << "the movie shows before the loss";

        auto old = gui_->descriptors();
        lose(*gui_);
        auto shell = play.active().movie_shell();
        MovieShell* shells[] = {shell.get()};
        ASSERT_TRUE(gui_->replace_lost_device(shells));
        ASSERT_NE(gui_->descriptors(), old);
        old.reset();
        auto after_view = player_view(*play.renderer());
        ASSERT_TRUE(after_view);
        EXPECT_FALSE(after_view->same_as(*before_view)) << "a new view on the new device";
        EXPECT_EQ(after_view->size(), before_view->size());
        before_view.reset();
        // The same frame drawn again (no tick): the replacement asked for it.
        EXPECT_TRUE(play.active().lock()->needs_render());
        draw_again();
        after_view = player_view(*play.renderer());
        ASSERT_TRUE(after_view);
        const auto after = shot_of(*after_view);
        ASSERT_EQ(after.size(), before.size());
        int worst = 0;
        for (size_t i = 0; i < after.size(); ++i)
            worst = std::max(worst, std::abs(int(after[i]) - int(before[i])));
        EXPECT_LE(worst, 2) << "the frame drawn on the new device equals the one before the loss";
        // The player goes before its window.
        gui_->descriptors()->device.poll(true);
    }
    unsetenv("VINDLE_GPU_REPLACE_LIMIT");
}

// Run as a child process by the test below: one replacement within a minute
// reaches the limit of 1.
TEST_F(WindowTest, GivingUpChild) {
    if (!std::getenv("VINDLE_WINDOW_TEST_CHILD")) GTEST_SKIP() << "run by GivingUpEndsWithStatus70";
    setenv("VINDLE_GPU_REPLACE_LIMIT", "1", 1);
    crash::install();  // this thread shows the fatal box
    open(160, 100);
    lose(*gui_);
    gui_->replace_lost_device({});
    ADD_FAILURE() << "replace_lost_device returned";
}

TEST_F(WindowTest, GivingUpEndsWithStatus70) {
    if (std::getenv("VINDLE_WINDOW_TEST_CHILD")) GTEST_SKIP();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VINDLE_WINDOW_TEST_CHILD", "1", 1);
        setenv("HOME", dir_.c_str(), 1);
        execl(self.c_str(), self.c_str(), "--gtest_filter=WindowTest.GivingUpChild", (char*)nullptr);
        _exit(127);
    }
    // The fatal box waits for an answer: No. A key that comes before the box
    // has the focus is lost, so it is pressed again while the box is shown
    // and the child runs; a child still running after a minute and a half is
    // ended, so that the test fails instead of waiting for ever.
    const std::string press =
        "for w in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Kelmo Games "
        "Launcher\": "
        ".*/\\1/p'); do xwininfo -id $w 2>/dev/null | grep -q 'Map State: IsViewable' || continue; "
        "xdotool windowfocus $w 2>/dev/null; xdotool key --clearmodifiers Escape; exit 0; done; exit 1";
    int status = 0;
    bool ended = false, answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!(ended = waitpid(child, &status, WNOHANG) == child) &&
           std::chrono::steady_clock::now() < deadline) {
        const bool pressed = std::system(press.c_str()) == 0;
        answered = answered || pressed;
        std::this_thread::sleep_for(pressed ? std::chrono::seconds(1) : std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child still ran a minute and a half after it started";
    }
    EXPECT_TRUE(answered) << "no fatal box was shown";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 70);
}

}  // namespace
}  // namespace vindle::desktop

// LeakSanitizer: lavapipe's own libraries (the driver and the LLVM it compiles
// with) keep allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n"
           "leak:libLLVM-15.so\n"
           "leak:libdbus-1.so\n";
}
