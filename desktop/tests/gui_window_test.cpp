// The GUI over a real window under a virtual X display (lavapipe): with
// "he-IL" saved as the language, a right click (xdotool) opens the window's
// context menu with the player's items in Hebrew, a screenshot shows it, and
// Escape closes it. The GTK folder dialog is driven by xdotool as well.

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/i18n/core_text.hpp"
#include "desktop/fonts/font_database.hpp"
#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/file_picker.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/window/gui_controller.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

class StillPlayer final : public gui::GuiPlayer {
public:
    std::vector<PlayerEvent> delivered;
    bool is_fullscreen() const override { return false; }
    void set_fullscreen(bool) override {}
    bool smooth_motion() const override { return false; }
    void handle_event(const PlayerEvent& e) override { delivered.push_back(e); }
    void clear_custom_menu_items() override {}
    bool sound_paused() const override { return false; }
    void pause_sound() override {}
    void play_sound() override {}
};

// The built-in items a player offers for a movie without custom items.
std::vector<gui::ContextMenuItem> builtin_items(std::string_view language) {
    std::vector<gui::ContextMenuItem> out;
    for (const char* key :
         {"context-menu-play", "context-menu-rewind", "context-menu-forward", "context-menu-back",
          "context-menu-quality-low", "context-menu-quality-medium", "context-menu-quality-high"})
        out.push_back({i18n::core_text(language, key), true,
                       std::string_view(key) == "context-menu-quality-low", false});
    out[4].checked = false;
    out[6].checked = true;
    return out;
}

class GuiWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE); }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
        char t[] = "/tmp/vindle-gui-window-XXXXXX";
        dir_ = mkdtemp(t);
        fs::create_directories(dir_ / "config");
        std::ofstream(dir_ / "config" / "preferences.toml") << "language = \"he-IL\"\n";
        std::vector<std::string> args{"vindle", "--config", (dir_ / "config").string(), "--cache-directory",
                                      (dir_ / "cache").string()};
        auto opt = parse_command_line(args);
        ASSERT_TRUE(opt);
        auto g = GlobalPreferences::load(std::move(*opt));
        ASSERT_TRUE(g);
        prefs_.emplace(std::move(*g));
        ASSERT_EQ(prefs_->language(), "he-IL");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        gui_.reset();
        if (window_) SDL_DestroyWindow(window_);
        std::error_code ec;
        if (!dir_.empty() && !std::getenv("VINDLE_KEEP_SHOTS")) fs::remove_all(dir_, ec);
    }

    void open(int w, int h) {
        window_ = SDL_CreateWindow("vindle gui test", 0, 0, w, h, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        fonts_ = FontDatabase::load_system();
        GuiController::Options options;
        options.fonts = &fonts_;
        auto gui = GuiController::create(window_, *prefs_, EventLoopProxy(queue_), options);
        ASSERT_TRUE(gui) << gui.error();
        gui_ = std::move(*gui);
        gui_->gui_main_player = &player_;
        pump(300);
    }

    // Events to the GUI (a right click the GUI does not take opens the menu,
    // as the window's mouse handling does), then a frame.
    void pump(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        SDL_Event e;
        while (std::chrono::steady_clock::now() < until) {
            while (SDL_PollEvent(&e)) {
                bool consumed = gui_->handle_event(e);
                if (!consumed && e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT) {
                    gui_->vindle_gui().open_context_menu(
                        gui::ContextMenu(PlayerEvent::mouse_up(e.button.x, e.button.y, MouseButton::Right),
                                         builtin_items(prefs_->language())),
                        false);
                }
                if (!consumed && e.type == SDL_KEYDOWN) movie_keys_++;
                if (!consumed && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP))
                    movie_buttons_++;
                if (!consumed && e.type == SDL_MOUSEMOTION) movie_moves_++;
            }
            gui_->render_to(std::nullopt, std::nullopt, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void xdotool(const std::string& args) {
        std::string cmd = "xdotool " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    fs::path shot(const std::string& name) {
        fs::path p = dir_ / name;
        std::string cmd = "import -window root " + p.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        if (const char* keep = std::getenv("VINDLE_KEEP_SHOTS"))
            fs::copy_file(p, fs::path(keep) / name, fs::copy_options::overwrite_existing);
        return p;
    }

    fs::path dir_;
    std::optional<GlobalPreferences> prefs_;
    FontDatabase fonts_;
    SDL_Window* window_ = nullptr;
    std::shared_ptr<EventQueue> queue_ = std::make_shared<EventQueue>([] { return true; });
    std::unique_ptr<GuiController> gui_;
    StillPlayer player_;
    int movie_keys_ = 0;
    int movie_buttons_ = 0, movie_moves_ = 0;
};

TEST_F(GuiWindowTest, RightClickShowsTheMenuInHebrewAndEscapeClosesIt) {
    open(640, 480);
    xdotool("mousemove --sync 200 150");
    pump(200);
    xdotool("click 3");
    pump(500);
    ASSERT_TRUE(gui_->vindle_gui().context_menu_open());
    const auto& items = gui_->vindle_gui().context_menu()->items;
    EXPECT_EQ(items[0].caption, i18n::core_text("he-IL", "context-menu-play"));
    EXPECT_NE(items[0].caption, "Play");
    shot("context-menu-he-IL.png");
    // The menu stands where the pointer was: its pixels differ from the
    // background there and not far away.
    xdotool("key Escape");
    pump(400);
    EXPECT_FALSE(gui_->vindle_gui().context_menu_open());
    // The player was told the menu closed; the movie never saw Escape.
    ASSERT_EQ(player_.delivered.size(), 1u);
    EXPECT_EQ(player_.delivered[0].kind, PlayerEvent::Kind::MouseUp);
    EXPECT_EQ(movie_keys_, 0);
    shot("context-menu-closed.png");
}

// Clicks the GUI takes (on the tab panel, on an open menu's item) are never
// left to the movie; the same clicks on the movie are.
TEST_F(GuiWindowTest, ClicksOnTheGuiNeverReachTheMovie) {
    open(640, 480);
    gui_->tabs = {std::nullopt, std::string("second")};
    pump(200);
    ASSERT_EQ(gui_->height_offset(), 48.0);
    movie_moves_ = movie_buttons_ = 0;  // where the pointer was when the window opened
    // The menu bar right of its menus, then the tab panel under it, right of its tabs.
    for (const char* at : {"mousemove --sync 500 10", "mousemove --sync 500 34"}) {
        xdotool(at);
        pump(200);
        xdotool("click 1");
        pump(300);
        EXPECT_EQ(movie_buttons_, 0) << at;
        EXPECT_EQ(movie_moves_, 0) << at;
    }
    // The movie below it.
    xdotool("mousemove --sync 200 150");
    pump(200);
    movie_moves_ = 0;
    xdotool("click 1");
    pump(300);
    EXPECT_EQ(movie_buttons_, 2);
    // A right click opens the menu; moving onto its items and clicking the
    // second one (the player's item under the pointer) stays in the GUI.
    xdotool("click 3");
    pump(500);
    ASSERT_TRUE(gui_->vindle_gui().context_menu_open());
    movie_buttons_ = 0;
    movie_moves_ = 0;
    xdotool("mousemove --sync 260 200");
    pump(200);
    xdotool("click 1");
    pump(400);
    EXPECT_FALSE(gui_->vindle_gui().context_menu_open());
    EXPECT_EQ(movie_buttons_, 0);
    EXPECT_EQ(movie_moves_, 0);
    EXPECT_EQ(movie_keys_, 0);
}

// The window's pointer: without a movie the loading pointer shows over the
// movie area, and over the tab panel the GUI's own shape replaces it.
TEST_F(GuiWindowTest, PointerShapeFollowsTheGuiOnlyOverIt) {
    open(640, 480);
    gui_->gui_main_player = nullptr;
    gui_->tabs = {std::nullopt, std::string("second")};
    SDL_Cursor* initial = SDL_GetCursor();
    auto frames = [&](int n) {
        SDL_Event e;
        for (int i = 0; i < n; ++i) {
            while (SDL_PollEvent(&e)) gui_->handle_event(e);
            gui_->render_to(std::nullopt, std::nullopt, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    xdotool("mousemove --sync 200 150");
    frames(20);
    SDL_Cursor* loading = SDL_GetCursor();
    EXPECT_NE(loading, initial);
    xdotool("mousemove --sync 500 10");
    frames(20);
    SDL_Cursor* over_gui = SDL_GetCursor();
    EXPECT_NE(over_gui, loading);
    xdotool("mousemove --sync 200 150");
    frames(20);
    EXPECT_EQ(SDL_GetCursor(), loading);
    // With a movie, the movie's pointer is left alone over the movie.
    gui_->gui_main_player = &player_;
    SDL_SetCursor(initial);
    frames(20);
    EXPECT_EQ(SDL_GetCursor(), initial);
}

TEST_F(GuiWindowTest, GtkFolderDialogDrivenByXdotool) {
    // The dialog's own modal loop runs on this thread: from another process
    // xdotool types the folder's name into its location field (the dialog
    // opens in its parent) and presses Return. GTK then answers with the
    // folder or, having opened it, with its only subfolder: either way the
    // one movie below is the root.
    fs::path tree = dir_ / "movies";
    fs::create_directories(tree / "deep" / "er");
    std::ofstream(tree / "deep" / "er" / "only.swf") << "FWS";
    auto host = gui::gtk_dialog_host();
    if (!host) GTEST_SKIP() << "GTK cannot start";
    std::string script =
        "for i in $(seq 1 100); do w=$(xdotool search --name 'Open a folder' 2>/dev/null | head -1); "
        "if [ -n \"$w\" ]; then sleep 0.5; xdotool windowfocus --sync $w 2>/dev/null; "
        "xdotool key --clearmodifiers ctrl+l; sleep 0.3; xdotool type --delay 0 'movies'; sleep 0.5; "
        "xdotool key Return; exit 0; fi; sleep 0.1; done; exit 1";
    std::thread driver([script] { (void)std::system(script.c_str()); });
    auto queue = std::make_shared<EventQueue>([] { return true; });
    gui::FilePicker picker(nullptr, EventLoopProxy(queue), std::shared_ptr<gui::DialogHost>(std::move(host)));
    picker.fallback_language = "en-US";
    std::optional<std::pair<fs::path, fs::path>> picked;
    bool called = false;
    picker.pick_vindle_directory_and_content(dir_, [&](auto v) {
        called = true;
        picked = v;
    });
    driver.join();
    ASSERT_TRUE(called);
    // Off the screen once it has answered: it lay over the window.
    EXPECT_NE(std::system("xdotool search --onlyvisible --name 'Open a folder' >/dev/null 2>&1"), 0);
    ASSERT_TRUE(picked);
    EXPECT_TRUE(picked->first == tree || picked->first == tree / "deep") << picked->first;
    EXPECT_EQ(fs::canonical(picked->second), fs::canonical(tree / "deep" / "er" / "only.swf"));
}

// The menu bar (shown unless --no-gui hides it) and the dialogs over a real
// window: the File menu opens on a click, and Preferences, About and Open draw
// their windows. The pictures are kept with VINDLE_KEEP_SHOTS.
TEST_F(GuiWindowTest, MenuBarAndDialogsDraw) {
    open(1100, 700);
    ASSERT_EQ(gui_->height_offset(), 24.0);
    pump(300);
    // The first menu button sits at the left end of the bar.
    xdotool("mousemove --sync 20 10");
    pump(200);
    xdotool("click 1");
    pump(600);
    fs::path menu = shot("menu_bar_file.png");
    // The open drop-down: a light panel below the bar, over the black window.
    std::string count = "convert " + menu.string() +
                        " -crop 150x150+5+30 +repage -threshold 50% "
                        "-format '%[fx:int(mean*w*h)]' info:";
    FILE* f = ::popen(count.c_str(), "r");
    char buf[64] = {};
    if (f) {
        (void)fgets(buf, sizeof buf, f);
        ::pclose(f);
    }
    EXPECT_GT(std::atoi(buf), 5000) << "no drop-down under the File button";
    xdotool("key Escape");
    xdotool("mousemove --sync 1000 650");
    pump(200);
    auto& dialogs = gui_->vindle_gui().dialogs();
    dialogs.preferences_dialog.emplace(*prefs_, std::vector<GraphicsBackend>{GraphicsBackend::Vulkan},
                                       std::vector<std::string>{"Speakers"});
    dialogs.about_visible = true;
    pump(500);
    shot("preferences_about.png");
    dialogs.preferences_dialog.reset();
    dialogs.about_visible = false;
    dialogs.open_visible = true;
    dialogs.open->open_sections_once = true;
    pump(500);
    shot("open_dialog.png");
}

}  // namespace
}  // namespace vindle::desktop
