#pragma once
// Shared set-up of the window tests (window_test.cpp and window_gui_test.cpp):
// a window under the virtual X display on Mesa's software Vulkan with the
// validation layer on, its screenshots, a known picture and device loss.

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

// Outside an anonymous namespace: GoogleTest takes the fixtures of one test
// suite in two files for one class only when they are the same class.
namespace vindle::desktop {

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

inline std::vector<uint8_t> known_picture(uint32_t w, uint32_t h) {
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

inline int worst_difference(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& rgba, uint32_t w,
                            uint32_t h) {
    if (rgb.size() != size_t(w) * h * 3) return 1000;
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(rgb[i * 3 + c]) - int(rgba[i * 4 + c])));
    return worst;
}

// Loses the window's GPU device as a hang would.
inline void lose(GuiController& gui) {
    auto& device = gui.descriptors()->device;
    device.inject_device_loss(vgpu::DeviceLossCause::Hang);
    device.poll(false);
}

}  // namespace vindle::desktop
