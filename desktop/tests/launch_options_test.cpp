/*
 * Checks how command-line arguments, the saved preferences.toml and the defaults combine into
 * GlobalPreferences, and how LaunchOptions is derived from them. A test makes a temporary
 * ConfigDir, writes a preferences file if it needs one, then calls load(), which runs the real
 * parser and reads that folder. The file has to be written before load(); a later edit is seen
 * only after a reload.
 */
#include "desktop/settings/launch_options.hpp"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

// Names a folder without creating it, so a test can watch the first run make it. Pass it by
// reference: a copy's destructor would delete the same folder.
class ConfigDir {
public:
    ConfigDir() {
        static int n = 0;
        path_ = fs::temp_directory_path() / fmt::format("vindle-launch-{}-{}", getpid(), n++) / "config";
    }
    // Removes the numbered parent too, not just config inside it. A folder that was never created
    // is no error.
    ~ConfigDir() { fs::remove_all(path_.parent_path()); }
    const fs::path& path() const { return path_; }
    // Replaces the whole file. The stream is a temporary, so the text is flushed and closed when
    // the statement ends and a load right after sees it.
    void write(std::string_view name, std::string_view text) const {
        fs::create_directories(path_);
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

private:
    fs::path path_;
};

// Puts the program name in front and the test's folder at the end, so callers list only the
// arguments they are testing.
GlobalPreferences load(const ConfigDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "vindle");
    args.push_back("--config");
    args.push_back(dir.path().string());
    auto opt = parse_command_line(args);
    EXPECT_TRUE(opt) << opt.error().text;
    auto g = GlobalPreferences::load(std::move(*opt));
    EXPECT_TRUE(g) << (g ? "" : std::string(g.error().to_string()));
    return std::move(*g);
}

TEST(LaunchOptions, ParametersSplitAtTheFirstEquals) {
    ConfigDir dir;
    auto g = load(dir, {"-P", "a=b=c", "-P", "flag", "-P", "=x"});
    auto o = LaunchOptions::from(g, std::nullopt);
    using P = std::vector<std::pair<std::string, std::string>>;
    // "a=b=c" gives a and "b=c", an argument without an equals sign gets an empty value, and "=x"
    // keeps its empty name.
    EXPECT_EQ(o.player_options.parameters, (P{{"a", "b=c"}, {"flag", ""}, {"", "x"}}));
}

TEST(LaunchOptions, FlagsSetOnlyWhenGivenAndMappingsKeepTheLast) {
    ConfigDir dir;
    auto g =
        load(dir, {"-B", "start=a", "-B", "START=b", "--socket-allow", "h:1", "--socket-allow", "h:1",
                   "--no-avm2-optimizer", "--force-scale", "--quality", "low", "--tcp-connections", "deny"});
    auto o = LaunchOptions::from(g, std::nullopt);
    EXPECT_FALSE(o.player_options.force_align);
    EXPECT_EQ(o.player_options.force_scale_mode, true);
    EXPECT_EQ(o.gamepad_button_mapping.size(), 1u);
    // Button names ignore case, so START=b replaces start=a; the letter b is stored as 66, the
    // code of capital B.
    EXPECT_EQ(o.gamepad_button_mapping.at(GamepadButton::Start), 66u);
    EXPECT_EQ(o.socket_allow.size(), 1u);
    EXPECT_FALSE(o.avm2_optimizer_enabled);
    EXPECT_EQ(o.player_options.quality, render::StageQuality::Low);
    EXPECT_EQ(o.tcp_connections, SocketMode::Deny);
    EXPECT_TRUE(o.companions.empty());
}

TEST(LaunchOptions, SavedSwitchesAndThePartialRedrawSwitch) {
    ConfigDir dir;
    dir.write("preferences.toml", "partial_redraw = true\nauto_scale = false\nframe_interpolation = false\n");
    auto g = load(dir, {});
    // The second argument wins over the saved value when given: false beats the file's true, and
    // nullopt leaves the file's choice standing.
    EXPECT_FALSE(LaunchOptions::from(g, false).partial_redraw);
    EXPECT_TRUE(LaunchOptions::from(g, std::nullopt).partial_redraw);
    auto o = LaunchOptions::from(g, std::nullopt);
    EXPECT_FALSE(o.auto_scale);
    EXPECT_EQ(o.frame_interpolation, false);
}

TEST(GlobalPreferences, FirstRunCreatesTheDirectoryAndWritesNothing) {
    ConfigDir dir;
    auto g = load(dir, {});
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(g.graphics_power_preference(), PowerPreference::High);
    EXPECT_EQ(g.bookmarks_document().to_string(), "");
}

TEST(GlobalPreferences, CommandLineFirstThenFileThenDefault) {
    ConfigDir dir;
    dir.write("preferences.toml",
              "max_render_rate = \"120\"\nvolume = 0.5\n[storage]\nbackend = \"memory\"\n");
    // Rate and volume are in both places and the command line wins; the storage backend is only in
    // the file, and the graphics backend in neither, so it falls to its default.
    auto g = load(dir, {"--max-render-rate", "60", "--volume", "0.3"});
    EXPECT_EQ(g.max_render_rate(), MaxRenderRate::Fps60);
    EXPECT_EQ(g.preferred_volume(), 0.3f);
    EXPECT_EQ(g.storage_backend(), StorageBackend::Memory);
    EXPECT_EQ(g.graphics_backends(), GraphicsBackend::Default);
    // Moving the volume slider still saves to the file; the option is never written.
    ASSERT_TRUE(g.write_preferences([](PreferencesWriter& w) { w.set_volume(0.75f); }));
    std::ifstream in(dir.path() / "preferences.toml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole text is compared: only the volume changes, while the rate stays at the file's 120,
    // not the 60 given for this run, and the order of keys is kept.
    EXPECT_EQ(text, "max_render_rate = \"120\"\nvolume = 0.75\n[storage]\nbackend = \"memory\"\n");
    // The volume option still outranks the value just saved.
    EXPECT_EQ(g.preferred_volume(), 0.3f);
}

TEST(GlobalPreferences, ReadFailuresStopTheLoad) {
    ConfigDir dir;
    // A directory in the file's place exists but cannot be read as a file. A missing file, by
    // contrast, loads as a first run.
    fs::create_directories(dir.path() / "preferences.toml");
    auto opt = parse_command_line(std::vector<std::string>{"vindle", "--config", dir.path().string()});
    auto g = GlobalPreferences::load(std::move(*opt));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().to_string(), "Failed to read saved preferences");
}

TEST(GlobalPreferences, SizesAreFoundWithoutQueryAndFragment) {
    ConfigDir dir;
    dir.write("preferences.toml",
              "[movie_sizes]\n\"https://a.example/m.swf\" = { width = 640, height = 480 }\n");
    auto g = load(dir, {});
    // The saved key has no query or fragment, so the lookup must drop "?level=2#x" to find it. The
    // window size is kept apart and stays empty.
    auto s = g.movie_sizes(url::Url::parse("https://a.example/m.swf?level=2#x").value());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 640.0);
    EXPECT_FALSE(g.window_size(url::Url::parse("https://a.example/m.swf").value()));
}

TEST(GlobalPreferences, ReloadSavedChoiceSeesTheLaunchersEdit) {
    ConfigDir dir;
    dir.write("preferences.toml", "frame_interpolation = true\n");
    auto g = load(dir, {});
    GlobalPreferences copy = g;
    EXPECT_EQ(copy.reload_saved_choice().first, true);
    // This writes the file directly, behind the loaded preferences, so the new values show only
    // after reload_saved_choice(), which returns frame interpolation first and auto scale second.
    dir.write("preferences.toml", "frame_interpolation = false\nauto_scale = false\n");
    auto [smooth, lower] = g.reload_saved_choice();
    EXPECT_EQ(smooth, false);
    EXPECT_FALSE(lower);
    EXPECT_EQ(copy.frame_interpolation(), false);  // copies share the document
}

TEST(GlobalPreferences, ThemeChangesReachListeners) {
    ConfigDir dir;
    auto g = load(dir, {});
    ASSERT_TRUE(
        g.write_preferences([](PreferencesWriter& w) { w.set_theme_preference(ThemePreference::Dark); }));
    EXPECT_FALSE(g.theme_channel().try_receive());  // no listener yet: dropped
    g.theme_channel().subscribe();
    ASSERT_TRUE(
        g.write_preferences([](PreferencesWriter& w) { w.set_theme_preference(ThemePreference::Light); }));
    // Light comes out first, which also shows that the earlier Dark was not held back for the new
    // listener.
    EXPECT_EQ(g.theme_channel().try_receive(), ThemePreference::Light);
}

}  // namespace
}  // namespace vindle::desktop
