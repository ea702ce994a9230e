// The theme preference against the system's theme, and the settings portal
// over D-Bus (a fake portal on a private session bus when one is there).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/gui/theme.hpp"

namespace vindle::desktop {
namespace {

struct Recorder {
    std::vector<bool> applied;
    std::optional<SystemTheme> system = SystemTheme::Light;
    ThemeController make() {
        return ThemeController([this](bool dark) { applied.push_back(dark); }, [this] { return system; });
    }
};

TEST(Theme, AnExplicitChoiceIgnoresTheSystem) {
    Recorder r;
    auto c = r.make();
    c.set_theme_preference(ThemePreference::Dark);
    EXPECT_EQ(r.applied, std::vector<bool>{true});
    c.system_theme_changed(SystemTheme::Light);
    c.system_theme_changed(SystemTheme::Dark);
    EXPECT_EQ(r.applied, std::vector<bool>{true});
    EXPECT_EQ(c.dark(), true);
}

TEST(Theme, SystemFollowsItsChanges) {
    Recorder r;
    auto c = r.make();
    c.set_theme_preference(ThemePreference::System);
    c.system_theme_changed(SystemTheme::Dark);
    EXPECT_EQ(r.applied, (std::vector<bool>{false, true}));
    // Dark, then System on a light system: light.
    c.set_theme_preference(ThemePreference::Dark);
    r.system = SystemTheme::Light;
    c.set_theme_preference(ThemePreference::System);
    EXPECT_EQ(r.applied.back(), false);
    EXPECT_EQ(c.preference(), ThemePreference::System);
}

TEST(Theme, AnUnreadableSystemThemeChangesNothing) {
    Recorder r;
    auto c = r.make();
    c.set_theme_preference(ThemePreference::Dark);
    r.system.reset();
    c.set_theme_preference(ThemePreference::System);
    EXPECT_EQ(r.applied, std::vector<bool>{true});
    EXPECT_EQ(c.preference(), ThemePreference::Dark);
}

// The portal, read and watched on a private session bus.
TEST(Portal, ReadsAndWatchesTheColourScheme) {
    if (!std::getenv("VINDLE_FAKE_PORTAL_BUS"))
        GTEST_SKIP() << "run under dbus-run-session by desktop.portal";
    namespace fs = std::filesystem;
    char t[] = "/tmp/vindle-portal-XXXXXX";
    fs::path dir = mkdtemp(t);
    fs::path scheme = dir / "scheme";
    std::ofstream(scheme) << "1";
    // Without a portal the theme is unknown.
    EXPECT_EQ(read_portal_theme(), std::nullopt);
    pid_t portal = fork();
    ASSERT_GE(portal, 0);
    if (portal == 0) {
        // Debian's interpreter (the one with GObject's bindings) named by its path: started
        // as plain "python3", it looks for its home through PATH, and takes that of another
        // python3 found first there (a virtual environment's, a version manager's).
        execl("/usr/bin/python3", "/usr/bin/python3", VINDLE_TEST_FIXTURES "/fake_portal.py", scheme.c_str(),
              (char*)nullptr);
        _exit(127);
    }
    std::optional<SystemTheme> read;
    for (int i = 0; i < 100 && !read; ++i) {
        read = read_portal_theme();
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read, SystemTheme::Dark);
    std::atomic<int> seen{-1};
    {
        PortalThemeWatcher watcher([&](SystemTheme t) { seen = t == SystemTheme::Dark ? 1 : 2; });
        EXPECT_TRUE(watcher.watching());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream(scheme) << "2";
        for (int i = 0; i < 100 && seen != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(seen.load(), 2);
        EXPECT_EQ(read_portal_theme(), SystemTheme::Light);
    }
    kill(portal, SIGTERM);
    waitpid(portal, nullptr, 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vindle::desktop
