// The window's GPU side under a virtual X display on Mesa's software Vulkan,
// with the validation layer on: a movie view holding a known picture is drawn
// into the window, and a screenshot of the screen shows it at its pane.

#include <SDL.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "desktop/diagnostics/crash.hpp"
#include "desktop/fonts/font_database.hpp"
#include "desktop/gui/theme.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/tests/headless_play.hpp"
#include "desktop/window/gui_controller.hpp"
#include "desktop/window/side_window.hpp"
#include "render/gpu/backend/render_backend.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

struct Messages {
    std::mutex mu;
    std::vector<std::string> errors;
    vgpu::MessageCallback callback() {
        return [this](vgpu::MessageSeverity s, std::string_view text) {
            if (s != vgpu::MessageSeverity::Error) return;
            std::lock_guard lock(mu);
            errors.emplace_back(text);
        };
    }
};

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // lavapipe stays loaded when an instance goes, so that what it keeps for
        // the process is still known as its own to the leak checker.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        setenv("VINDLE_GPU_VALIDATION", "1", 1);
        char t[] = "/tmp/vindle-window-XXXXXX";
        dir_ = mkdtemp(t);
        std::vector<std::string> args{"vindle", "--config", (dir_ / "config").string(), "--cache-directory",
                                      (dir_ / "cache").string()};
        auto opt = parse_command_line(args);
        ASSERT_TRUE(opt);
        auto g = GlobalPreferences::load(std::move(*opt));
        ASSERT_TRUE(g);
        prefs_.emplace(std::move(*g));
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        gui_.reset();
        if (window_) SDL_DestroyWindow(window_);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
        {
            std::lock_guard lock(messages_.mu);
            for (auto& e : messages_.errors) ADD_FAILURE() << "GPU message: " << e;
        }
    }

    void open(int w, int h, std::optional<vgpu::TextureFormat> format = std::nullopt,
              const FontDatabase* fonts = nullptr) {
        window_ = SDL_CreateWindow("window test", 0, 0, w, h, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        pump();
        GuiController::Options options;
        options.graphics.surface_format = format;
        options.graphics.on_message = messages_.callback();
        options.fonts = fonts;
        auto gui = GuiController::create(window_, *prefs_, EventLoopProxy(), options);
        ASSERT_TRUE(gui) << gui.error();
        gui_ = std::move(*gui);
        // The window shows the menu bar unless --no-gui hides it; these pictures are of the
        // movie panes alone (the tests of the bar show it again).
        EXPECT_EQ(gui_->height_offset(), 24.0);
        gui_->set_menu_hidden(true);
        gui_->update_movie_view_resolution();
    }

    void pump(int ms = 150) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        SDL_Event e;
        while (std::chrono::steady_clock::now() < until) {
            while (SDL_PollEvent(&e))
                if (gui_) gui_->handle_event(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The screen's pixels (RGB) at the place of a window (the main one by default).
    std::vector<uint8_t> screenshot(int w, int h, SDL_Window* of = nullptr) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(of ? of : window_, &x, &y);
        fs::path shot = dir_ / "shot.rgb";
        std::string cmd = "import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                          std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:" + shot.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(shot, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::optional<GlobalPreferences> prefs_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<GuiController> gui_;
    Messages messages_;
};

std::vector<uint8_t> known_picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            q[0] = uint8_t(x * 255 / (w - 1));
            q[1] = uint8_t(y * 255 / (h - 1));
            q[2] = uint8_t((x ^ y) & 0xff);
            q[3] = 255;
        }
    return p;
}

int worst_difference(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& rgba, uint32_t w,
                     uint32_t h) {
    if (rgb.size() != size_t(w) * h * 3) return 1000;
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(rgb[i * 3 + c]) - int(rgba[i * 4 + c])));
    return worst;
}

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

void lose(GuiController& gui) {
    auto& device = gui.descriptors()->device;
    device.inject_device_loss(vgpu::DeviceLossCause::Hang);
    device.poll(false);
}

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
    // The fatal box waits for an answer: No.
    std::string answer =
        "for i in $(seq 1 300); do "
        "w=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Kelmo Games Launcher\": "
        ".*/\\1/p' | head -1); "
        "if [ -n \"$w\" ]; then sleep 0.3; xdotool windowfocus $w 2>/dev/null; xdotool key --clearmodifiers "
        "Escape; exit 0; fi; sleep 0.1; done; exit 1";
    int answered = std::system(answer.c_str());
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(answered, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 70);
}

struct FakePlayers : GuiPlayers {
    struct Made {
        std::string url;
        uint8_t role;
        uint32_t bus;
        std::vector<std::pair<std::string, std::string>> parameters;
    };
    std::vector<Made> made;
    int closed = 0;
    std::optional<std::array<uint8_t, 3>> letterbox;
    std::optional<bool> settled_beside;
    float volume = -1;
    void close_all() override {
        ++closed;
        made.clear();
    }
    bool create(const LaunchOptions& o, const frontend_utils::ContentDescriptor& c, uint8_t role,
                uint32_t bus) override {
        made.push_back({std::string(c.url.as_str()), role, bus, o.player_options.parameters});
        return true;
    }
    size_t count() const override { return made.size(); }
    void set_letterbox_color(uint8_t r, uint8_t g, uint8_t b) override { letterbox = std::array{r, g, b}; }
    void set_volume(float v) override { volume = v; }
    void settle(bool beside) override { settled_beside = beside; }
};

TEST_F(WindowTest, CreateMovieWithCompanionsBesideAndAsTabs) {
    open(200, 150);
    gui_->set_menu_hidden(false);
    FakePlayers players;
    LaunchOptions options;
    options.companions = {{*url::Url::parse("file:///g/side.swf?a=1&b=x%20y"), "Side"},
                          {*url::Url::parse("file:///g/tab.swf"), std::nullopt}};
    options.companion_beside = true;
    frontend_utils::ContentDescriptor main{*url::Url::parse("file:///g/main.swf"), std::nullopt};
    gui_->create_movie(players, options, main);
    ASSERT_EQ(players.made.size(), 3u);
    EXPECT_EQ(players.made[0].role, 0);
    EXPECT_EQ(players.made[1].role, 1);  // the first companion beside the main movie
    EXPECT_EQ(players.made[2].role, 2);  // the second one as a tab
    EXPECT_EQ(players.made[1].parameters,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x y"}}));
    EXPECT_EQ(players.made[0].bus, players.made[2].bus);
    EXPECT_NE(players.made[0].bus, 0u);
    EXPECT_EQ(players.letterbox, (std::array<uint8_t, 3>{83, 0, 0}));
    EXPECT_EQ(players.settled_beside, true);
    EXPECT_NEAR(gui_->clear_color[0], 83.0 / 255.0, 1e-9);  // a non-sRGB surface
    EXPECT_TRUE(gui_->tabs.empty());                        // no tab bar beside
    EXPECT_EQ(gui_->height_offset(), 24.0);                 // the menu bar alone
    // Without beside mode the companions are tabs, in a 24-pixel tab bar under the menu bar.
    options.companion_beside = false;
    gui_->create_movie(players, options, main);
    EXPECT_EQ(players.closed, 2);
    EXPECT_EQ(players.made[1].role, 2);
    EXPECT_EQ(gui_->tabs.size(), 3u);
    EXPECT_EQ(gui_->height_offset(), 48.0);
    EXPECT_EQ(gui_->clear_color, (std::array<double, 4>{0, 0, 0, 1}));
    EXPECT_TRUE(gui_->render_to(std::nullopt, std::nullopt, false));
    gui_->close_movie(players);
    EXPECT_TRUE(gui_->tabs.empty());
    EXPECT_EQ(gui_->height_offset(), 24.0);
    EXPECT_FALSE(gui_->pane_viewports[0]);
}

// The renderer notice darkens a box at the centre of the movie with white
// text in it, and is gone once its time is over.
TEST_F(WindowTest, RendererNoticeShowsOverTheMovieThenGoes) {
    const uint32_t W = 320, H = 240;
    auto fonts = FontDatabase::load_system();  // the label's ellipsis is in the system faces
    open(W, H, std::nullopt, &fonts);
    auto view = gui_->create_movie_view(W, H);
    std::vector<uint8_t> grey(size_t(W) * H * 4, 128);
    for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
    ASSERT_TRUE(view.show_pixels(gui_->descriptors()->queue, W, H, grey, W * 4));
    gui_->pane_viewports[0] = PaneViewport{0.0, 1.0, W, H};
    gui_->notice_start = std::chrono::steady_clock::now();
    gui_->notice_just_started = true;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gui_->render_to(view, std::nullopt, false));
        pump(50);
    }
    gui_->descriptors()->device.poll(true);
    pump(200);
    auto shot = screenshot(W, H);
    if (const char* keep = std::getenv("VINDLE_WINDOW_TEST_SHOTS")) {
        std::ofstream(fs::path(keep) / "renderer_notice.rgb", std::ios::binary)
            .write(reinterpret_cast<const char*>(shot.data()), std::streamsize(shot.size()));
    }
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    auto at = [&](uint32_t x, uint32_t y) { return int(shot[(size_t(y) * W + x) * 3]); };
    EXPECT_TRUE(gui_->notice_end.has_value());  // ended at the first present after the change
    // Corners keep the movie; the box's padding is the movie under black at 150/255.
    EXPECT_NEAR(at(2, 2), 128, 1);
    EXPECT_NEAR(at(W - 3, H - 3), 128, 1);
    EXPECT_NEAR(at(W / 2, H / 2 - 13), 128 * (255 - 150) / 255, 3);
    int white = 0, box_left = int(W), box_right = 0;
    for (uint32_t y = H / 2 - 8; y < H / 2 + 8; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            if (at(x, y) > 200) white++;
            if (at(x, y) < 100)
                box_left = std::min(box_left, int(x)), box_right = std::max(box_right, int(x));
        }
    EXPECT_GT(white, 30);
    EXPECT_NEAR((box_left + box_right) / 2.0, W / 2.0, 2);
    // Over: the next frame shows the movie alone and the notice is idle.
    gui_->notice_start = std::chrono::steady_clock::now() - std::chrono::seconds(11);
    gui_->notice_end.reset();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(gui_->render_to(view, std::nullopt, false));
        pump(50);
    }
    gui_->descriptors()->device.poll(true);
    pump(200);
    EXPECT_FALSE(gui_->notice_start.has_value());
    shot = screenshot(W, H);
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    EXPECT_NEAR(at(W / 2, H / 2 - 13), 128, 1);
}

// With VINDLE_SHOW_REDRAW_REGIONS=1 (its own test run): a pane redrawn whole
// is outlined in yellow, listed regions in red, scaled into the pane.
TEST_F(WindowTest, RedrawRegionsOverlayOutlinesWhatWasRedrawn) {
    const char* shown = std::getenv("VINDLE_SHOW_REDRAW_REGIONS");
    if (shown == nullptr || std::string(shown) != "1") GTEST_SKIP() << "run by desktop.window_redraw_regions";
    const uint32_t W = 320, H = 240;
    open(W, H);
    auto view = gui_->create_movie_view(W / 2, H);
    auto side = gui_->create_movie_view(W / 2, H);
    std::vector<uint8_t> grey(size_t(W / 2) * H * 4, 128);
    for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
    ASSERT_TRUE(view.show_pixels(gui_->descriptors()->queue, W / 2, H, grey, W / 2 * 4));
    ASSERT_TRUE(side.show_pixels(gui_->descriptors()->queue, W / 2, H, grey, W / 2 * 4));
    gui_->pane_viewports[0] = PaneViewport{0.0, 0.5, W / 2, H};
    gui_->pane_viewports[1] = PaneViewport{0.5, 1.0, W / 2, H};
    gui_->pane_redraw_regions[0] = render::RedrawRegions{{}, 1, true};
    // The side movie is 160x240 pixels in a pane of the same size: a region from (40, 60) to (80, 100).
    gui_->pane_redraw_regions[1] = render::RedrawRegions{{{40, 60, 80, 100}}, 2, true};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gui_->render_to(view, side, false));
        pump(50);
    }
    gui_->descriptors()->device.poll(true);
    pump(200);
    auto shot = screenshot(W, H);
    if (const char* keep = std::getenv("VINDLE_WINDOW_TEST_SHOTS")) {
        std::ofstream(fs::path(keep) / "redraw_regions.rgb", std::ios::binary)
            .write(reinterpret_cast<const char*>(shot.data()), std::streamsize(shot.size()));
    }
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    auto px = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &shot[(size_t(y) * W + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    using C = std::array<int, 3>;
    EXPECT_EQ(px(0, H / 2), (C{255, 255, 0}));  // the main pane's left edge
    EXPECT_EQ(px(W / 4, H / 2), (C{128, 128, 128}));
    EXPECT_EQ(px(W / 2 + 60, 60), (C{255, 0, 0}));  // the region's top edge in the side pane
    EXPECT_EQ(px(W / 2 + 60, 80), (C{128, 128, 128}));
    EXPECT_EQ(px(W / 2 + 100, 130), (C{128, 128, 128}));
}

// What the side window's context menu tells its player.
class MenuPlayer final : public gui::GuiPlayer {
public:
    bool is_fullscreen() const override { return false; }
    void set_fullscreen(bool) override {}
    bool smooth_motion() const override { return false; }
    void handle_event(const PlayerEvent& event) override { events.push_back(event); }
    void clear_custom_menu_items() override { ++cleared; }
    bool sound_paused() const override { return false; }
    void pause_sound() override {}
    void play_sound() override {}
    std::vector<PlayerEvent> events;
    int cleared = 0;
};

TEST_F(WindowTest, SideWindowDrawsItsMoviesPictureAndItsOwnMenu) {
    open(400, 300);
    auto made = SideWindow::open(window_, *gui_);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<SideWindow> side = std::move(*made);
    pump();
    const auto [W, H] = side->size();
    ASSERT_EQ(side->size(), (Size{500, 700}));
    EXPECT_FALSE(side->surface_failing());
    // Beside the main window, on its right.
    int mx = 0, my = 0, sx = 0, sy = 0;
    SDL_GetWindowPosition(window_, &mx, &my);
    SDL_GetWindowPosition(side->window(), &sx, &sy);
    EXPECT_EQ(sx, mx + 400);

    auto shot_of_side = [&] {
        side->descriptors()->device.poll(true);
        pump(200);
        return screenshot(int(W), int(H), side->window());
    };
    // Without a picture: the dark red clear colour.
    SideWindow::Frame frame;
    EXPECT_TRUE(side->render(frame));
    auto shot = shot_of_side();
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    EXPECT_NEAR(shot[(size_t(H / 2) * W + W / 2) * 3], 83, 1);
    EXPECT_EQ(shot[(size_t(H / 2) * W + W / 2) * 3 + 1], 0);

    // The picture fills the window.
    auto view = side->create_movie_view(W, H);
    auto picture = known_picture(W, H);
    ASSERT_TRUE(view.show_pixels(side->descriptors()->queue, W, H, picture, W * 4));
    frame.view = &view;
    EXPECT_TRUE(side->render(frame));
    EXPECT_LE(worst_difference(shot_of_side(), picture, W, H), 1);

    // A zero size configures nothing; the next size does.
    EXPECT_FALSE(side->resized(Size{0, 0}));
    EXPECT_TRUE(side->zero_size());
    EXPECT_TRUE(side->resized(Size{W, H}));

    // A menu in the window's own GUI, drawn over the picture at the top left.
    MenuPlayer player;
    frame.player = &player;
    std::vector<ContextMenuItem> items(1);
    items[0].caption = "Side item";
    items[0].enabled = true;
    gui::ContextMenu menu(PlayerEvent::of(PlayerEvent::Kind::MouseLeave), items);
    menu.position = gui::ContextMenuPosition{0, 0};
    side->open_context_menu(std::move(menu));
    EXPECT_TRUE(side->redraw_wanted);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(side->render(frame));
    shot = shot_of_side();
    EXPECT_GT(worst_difference(shot, picture, W, H), 40);
    int changed = 0;
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(shot[(size_t(y) * W + x) * 3 + c]) -
                             int(picture[(size_t(y) * W + x) * 4 + c])) > 8)
                    ++changed, c = 3;
    EXPECT_GT(changed, 1000) << "the menu's top left corner";
    // Closing it hands the player its close event and forgets the movie's items.
    side->redraw_wanted = false;
    side->close_context_menu(&player);
    EXPECT_FALSE(side->context_menu_open());
    EXPECT_TRUE(side->redraw_wanted);
    ASSERT_EQ(player.events.size(), 1u);
    EXPECT_EQ(player.events[0].kind, PlayerEvent::Kind::MouseLeave);
    EXPECT_EQ(player.cleared, 1);
    side->close_context_menu(&player);  // nothing open: nothing happens
    EXPECT_EQ(player.events.size(), 1u);
    EXPECT_TRUE(side->render(frame));
    EXPECT_LE(worst_difference(shot_of_side(), picture, W, H), 1);
    // Without a menu, the window's GUI takes no event.
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = side->id();
    click.button.button = SDL_BUTTON_LEFT;
    EXPECT_FALSE(side->gui_event(click));

    // A lost device replaced: the window's renderers and GUI follow the new
    // one, and its picture is drawn there.
    setenv("VINDLE_GPU_REPLACE_LIMIT", "0", 1);
    lose(*gui_);
    ASSERT_TRUE(gui_->replace_lost_device(std::span<MovieShell* const>()));
    EXPECT_NE(side->descriptors(), gui_->descriptors());
    side->renew(*gui_);
    EXPECT_EQ(side->descriptors(), gui_->descriptors());
    EXPECT_EQ(side->renewals, 1u);
    auto fresh = side->create_movie_view(W, H);
    ASSERT_TRUE(fresh.show_pixels(side->descriptors()->queue, W, H, picture, W * 4));
    frame.view = &fresh;
    EXPECT_TRUE(side->render(frame));
    EXPECT_LE(worst_difference(shot_of_side(), picture, W, H), 1);
    unsetenv("VINDLE_GPU_REPLACE_LIMIT");
    side.reset();
}

TEST_F(WindowTest, TabKeysGoToTheMovie) {
    open(200, 150);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_TAB;
    EXPECT_FALSE(gui_->handle_event(e));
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
