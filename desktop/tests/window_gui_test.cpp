// The window's GPU side under a virtual X display, with the GUI over it: movies
// with companions beside and as tabs, the renderer notice, the redraw-regions
// overlay, the side window with its own menu, and tab keys.

#include "desktop/tests/window_test_util.hpp"

namespace vindle::desktop {
namespace {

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

// On the software adapter a frame whose pane is copied is made of copies but
// for the rows where the menu bar's edge lies over the movie: it shows the
// pixels of the frame drawn as a whole window, in both themes, keeps the
// picture around the pane while only the movie changes and shows each new
// picture of the movie.
TEST_F(WindowTest, CopiedFramesShowWhatWholeFramesShow) {
    const uint32_t W = 320, H = 240;
    auto fonts = FontDatabase::load_system();
    open(W, H, std::nullopt, &fonts);
    if (gui_->descriptors()->info.device_type != vgpu::DeviceType::Cpu)
        GTEST_SKIP() << "the window copies around its panes on a software adapter only";
    gui_->set_menu_hidden(false);
    const uint32_t top = uint32_t(gui_->height_offset()), MH = H - top;
    gui_->pane_viewports[0] = PaneViewport{0.0, 1.0, W, MH};
    gui_->update_movie_view_resolution();
    auto view = gui_->create_cpu_movie_view(W, MH);
    const auto first = known_picture(W, MH);
    auto second = first;
    for (size_t i = 0; i < second.size(); ++i)
        if (i % 4 != 3) second[i] = uint8_t(255 - second[i]);
    auto frame_of = [&](MovieView& shown, uint32_t width, const std::vector<uint8_t>& picture, bool around) {
        gui_->copy_around = around;
        EXPECT_TRUE(shown.show_pixels(gui_->descriptors()->queue, width, MH, picture, width * 4));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(gui_->render_to(shown, std::nullopt, false));
            pump(30);
        }
        gui_->descriptors()->device.poll(true);
        pump(150);
        return screenshot(W, H);
    };
    auto frame = [&](const std::vector<uint8_t>& picture, bool around) {
        return frame_of(view, W, picture, around);
    };
    for (auto theme : {ThemePreference::Light, ThemePreference::Dark}) {
        SCOPED_TRACE(theme == ThemePreference::Light ? "light" : "dark");
        gui_->theme()->set_theme_preference(theme);
        frame(first, false);  // the GUI settles
        const auto whole = frame(first, false);
        const uint64_t copied = gui_->frames_all_copied;
        const auto made = frame(first, true);
        EXPECT_GT(gui_->frames_all_copied, copied) << "the frames were drawn whole";
        ASSERT_EQ(made.size(), size_t(W) * H * 3);
        EXPECT_TRUE(made == whole) << "pixels differ from the frame drawn whole";
        const uint64_t drawn = gui_->around_drawn;
        const auto next = frame(second, true);
        EXPECT_EQ(gui_->around_drawn, drawn) << "the picture around the pane was drawn again";
        const auto next_whole = frame(second, false);
        EXPECT_TRUE(next == next_whole) << "pixels differ from the frame drawn whole";
        // Below the bar's edge the window shows the movie's new picture alone.
        const std::vector<uint8_t> shown(next.begin() + long(top + 2) * W * 3, next.end());
        const std::vector<uint8_t> expected(second.begin() + long(W) * 4 * 2, second.end());
        EXPECT_LE(worst_difference(shown, expected, W, MH - 2), 1) << "the movie's new picture is not shown";
    }
    // A pane in the middle half: the window's sides come from the kept
    // picture, which follows the clear colour.
    gui_->pane_viewports[0] = PaneViewport{0.25, 0.75, W / 2, MH};
    gui_->update_movie_view_resolution();
    auto narrow = gui_->create_cpu_movie_view(W / 2, MH);
    const auto half = known_picture(W / 2, MH);
    for (const auto& colour : {std::array<double, 4>{0, 0, 0, 1}, std::array<double, 4>{0.2, 0.4, 0.6, 1}}) {
        SCOPED_TRACE(colour[0] == 0 ? "black" : "blue");
        gui_->clear_color = colour;
        const auto whole = frame_of(narrow, W / 2, half, false);
        const uint64_t copied = gui_->frames_all_copied;
        const auto made = frame_of(narrow, W / 2, half, true);
        EXPECT_GT(gui_->frames_all_copied, copied) << "the frames were drawn whole";
        EXPECT_TRUE(made == whole) << "pixels differ from the frame drawn whole";
    }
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
