/*
 * Checks how preference text turns into values, warnings and a kept document, and how edits travel
 * back to disk. read_preferences returns a holder, which pairs the values with the TOML document
 * they came from; a PreferencesWriter built on that holder changes both sides together. The first
 * tests stay in memory, while the later ones use a temporary directory to cover write_if_changed,
 * write_preferences and reload_if_changed, including edits by other processes, broken files and
 * locking. Expected texts are compared whole, so key order, blank lines and comments count as
 * behaviour.
 */
#include "desktop/settings/preferences.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the warnings, so comparing the result with a vector checks wording, count and
// order at once.
std::vector<std::string> warning_texts(const PreferencesRead& r) {
    std::vector<std::string> out;
    for (const auto& w : r.warnings) out.push_back(w.to_string());
    return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing file shows up as a failed comparison and not as an exception.
std::string preferences_read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Overwrites the file in place and takes no lock, much as an editor would. The stream closes on
// return, so the next read sees the full text.
void preferences_write_file(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Gives a test its own directory and removes it with all its contents at scope end, including lock
// files and kept copies. Tests declare it first so that it outlives whatever uses its paths.
class PreferencesTempDir {
public:
    PreferencesTempDir() {
        // The process id separates test processes running at once; the counter separates
        // directories within one process, so process 4242 gets endings 4242-0, 4242-1 and so on.
        static int n = 0;
        path_ = fs::temp_directory_path() / fmt::format("vindle-prefs-{}-{}", getpid(), n++);
        fs::create_directories(path_);
    }
    ~PreferencesTempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(Preferences, EmptyFileGivesDefaults) {
    auto r = read_preferences("");
    EXPECT_TRUE(r.warnings.empty());
    const auto& p = r.holder.value;
    EXPECT_EQ(p.graphics_backend, GraphicsBackend::Default);
    EXPECT_EQ(p.graphics_power_preference, PowerPreference::High);
    EXPECT_EQ(p.volume, 1.0f);
    EXPECT_TRUE(p.auto_scale);
    EXPECT_EQ(p.recent_limit, 10u);
    // The default language depends on the machine, so it is compared with system_language() and
    // not with a fixed tag.
    EXPECT_EQ(p.language, system_language());
}

TEST(Preferences, InvalidTomlGivesDefaultsAndOneWarning) {
    // The first line is valid alone, but one syntax error discards the whole text: volume ends as
    // 1.0, not 0.5.
    auto r = read_preferences("volume = 0.5\nvolume = [");
    ASSERT_EQ(r.warnings.size(), 1u);
    // Just the prefix is fixed; the rest of the message comes from the parser.
    EXPECT_TRUE(r.warnings[0].to_string().starts_with("Invalid TOML: "));
    EXPECT_EQ(r.holder.value.volume, 1.0f);
    // The broken text is not carried in the holder, so a later save starts from an empty document.
    EXPECT_EQ(r.holder.document.to_string(), "");
}

TEST(Preferences, WarningsAndValues) {
    struct Case {
        const char* text;
        std::vector<std::string> warnings;
        // A null check means the row cares only about its warnings and the unchanged document.
        std::function<void(const SavedGlobalPreferences&)> check;
    };
    // A wrong type or unknown word warns and leaves the default, while a volume outside 0 to 1 is
    // clamped silently: 1.5 gives 1.0 and -0.5 gives 0.0. Types are strict for volume, so the
    // integer 1 is refused. A recent_limit of -1 wraps to UINT64_MAX when taken as unsigned. Names
    // are case-sensitive, so "Disk" is refused where "memory" is accepted. Unknown keys and tables
    // pass without a warning.
    const Case cases[] = {
        {"volume = 1",
         {"Invalid volume: expected float but found integer"},
         [](const auto& p) { EXPECT_EQ(p.volume, 1.0f); }},
        {"volume = 1.5", {}, [](const auto& p) { EXPECT_EQ(p.volume, 1.0f); }},
        {"volume = -0.5", {}, [](const auto& p) { EXPECT_EQ(p.volume, 0.0f); }},
        {"volume = 0.25", {}, [](const auto& p) { EXPECT_EQ(p.volume, 0.25f); }},
        {"mute = \"true\"",
         {"Invalid mute: expected boolean but found string"},
         [](const auto& p) { EXPECT_FALSE(p.mute); }},
        {"log = \"x\"", {"Invalid log: expected table but found string"}, nullptr},
        {"[storage]\nbackend = \"Disk\"", {"Invalid storage.backend: unsupported value \"Disk\""}, nullptr},
        {"storage = { backend = \"memory\" }",
         {},
         [](const auto& p) { EXPECT_EQ(p.storage_backend, StorageBackend::Memory); }},
        {"recent_limit = -1", {}, [](const auto& p) { EXPECT_EQ(p.recent_limit, UINT64_MAX); }},
        {"recent_limit = 1.0", {"Invalid recent_limit: expected integer but found float"}, nullptr},
        {"max_render_rate = \"display\"",
         {"Invalid max_render_rate: unsupported value \"display\""},
         [](const auto& p) { EXPECT_EQ(p.max_render_rate, MaxRenderRate::Display); }},
        {"max_render_rate = \"144\"",
         {},
         [](const auto& p) { EXPECT_EQ(p.max_render_rate, MaxRenderRate::Fps144); }},
        {"theme = \"system\"\ngamemode = \"default\"\nopen_url_mode = \"confirm\"",
         {"Invalid theme: unsupported value \"system\"", "Invalid gamemode: unsupported value \"default\"",
          "Invalid open_url_mode: unsupported value \"confirm\""},
         [](const auto& p) {
             // The refused words name the defaults themselves: these settings express a default by
             // leaving the key out, so spelling it is an error even though the value comes out the
             // same.
             EXPECT_EQ(p.theme, ThemePreference::System);
             EXPECT_EQ(p.gamemode, GameModePreference::Default);
             EXPECT_EQ(p.open_url_mode, OpenUrlMode::Confirm);
         }},
        {"graphics_backend = \"default\"", {}, nullptr},
        {"graphics_backend = \"Metal\"",
         {"Invalid graphics_backend: unsupported value \"Metal\""},
         [](const auto& p) { EXPECT_EQ(p.graphics_backend, GraphicsBackend::Default); }},
        {"language = \"x\"",
         {"Invalid language: unsupported value \"x\""},
         [](const auto& p) { EXPECT_EQ(p.language, system_language()); }},
        {"language = \"zh_tw\"", {}, [](const auto& p) { EXPECT_EQ(p.language, "zh-TW"); }},
        {"device_font_renderer = \"freetype\"\nframe_interpolation = false",
         {},
         [](const auto& p) {
             EXPECT_EQ(p.device_font_renderer, DeviceFontRenderer::Freetype);
             EXPECT_EQ(p.frame_interpolation, false);
         }},
        {"device_font_renderer = \"x\"",
         {"Invalid device_font_renderer: unsupported value \"x\""},
         [](const auto& p) { EXPECT_FALSE(p.device_font_renderer); }},
        {"[ime]\nenabled = 1",
         {"Invalid ime.enabled: expected boolean but found integer"},
         [](const auto& p) { EXPECT_FALSE(p.ime_enabled); }},
        {"[movie_sizes]\na = { width = 0, height = 1 }\nb = { width = -1, height = 1 }\nc = { width = nan, "
         "height = 1 }\n"
         "d = { width = inf, height = 1 }\ne = { width = \"1\", height = 1 }\nf = 3\n"
         "g = { width = 800, height = 600.5, side_width = 300 }\n",
         {"Invalid movie_sizes: unsupported value \"a\"", "Invalid movie_sizes: unsupported value \"b\"",
          "Invalid movie_sizes: unsupported value \"c\"", "Invalid movie_sizes: unsupported value \"d\"",
          "Invalid movie_sizes: unsupported value \"e\"", "Invalid movie_sizes: unsupported value \"f\""},
         [](const auto& p) {
             // Bad entries are dropped one by one and g survives. Were the count wrong, ASSERT
             // would leave just this lambda, before the index below, and the remaining cases would
             // still run.
             ASSERT_EQ(p.movie_sizes.size(), 1u);
             // A side_width without a side_height is not enough for a side size, so the pair stays
             // empty and no warning is given.
             EXPECT_EQ(p.movie_sizes[0].second, (MovieSizes{800, 600.5, std::nullopt}));
         }},
        {"[window_sizes]\na = { maximized = true }\nb = { maximized = false }\nc = { width = 1, height = 2, "
         "maximized = 1 }",
         {"Invalid window_sizes: unsupported value \"b\""},
         [](const auto& p) {
             // An entry needs a size or maximized = true to be worth keeping. That admits a and c
             // but not b, and the integer maximized in c counts as false without a warning.
             ASSERT_EQ(p.window_sizes.size(), 2u);
             EXPECT_EQ(p.window_sizes[0].second, (SavedWindowSize{std::nullopt, true}));
             EXPECT_EQ(p.window_sizes[1].second, (SavedWindowSize{std::pair{1.0, 2.0}, false}));
         }},
        {"future_setting = 3\n[future]\nx = 1", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_preferences(c.text);
        EXPECT_EQ(warning_texts(r), c.warnings);
        // Calling an empty std::function throws, hence the test for rows with no check.
        if (c.check) c.check(r.holder.value);
        // Reading must not alter the document: refused values and unknown keys stay in it word for
        // word, so settings from a newer program survive.
        EXPECT_EQ(r.holder.document.to_string(), c.text);
    }
}

TEST(Preferences, OnlyTheLast16SizesStay) {
    // Entries m0 to m19 make 20; dropping the first four leaves m4 at the front. Position in the
    // table stands for age, and trimming is not reported as a warning.
    std::string text = "[movie_sizes]\n";
    for (int i = 0; i < 20; ++i) text += fmt::format("m{} = {{ width = 1, height = 1 }}\n", i);
    auto r = read_preferences(text);
    ASSERT_EQ(r.holder.value.movie_sizes.size(), 16u);
    EXPECT_EQ(r.holder.value.movie_sizes.front().first, "m4");
    EXPECT_TRUE(r.warnings.empty());
}

struct WriteCase {
    const char* name;
    const char* before;
    std::function<void(PreferencesWriter&)> edit;
    const char* after;
};

TEST(Preferences, WritersEditInPlace) {
    // Rows compare the full text after the edit. The volume row expects 0.699999988079071 because
    // 0.7f is a float, and widening it to double exposes its rounding.
    const WriteCase cases[] = {
        {"display removes the key", "a = 1\nmax_render_rate = \"60\"\nb = 2\n",
         [](auto& w) { w.set_max_render_rate(MaxRenderRate::Display); }, "a = 1\nb = 2\n"},
        {"a new key goes above the first section",
         "mute = true\n\n[log]\nfilename_pattern = \"single_file\"\n",
         [](auto& w) { w.set_max_render_rate(MaxRenderRate::Fps120); },
         "mute = true\nmax_render_rate = \"120\"\n\n[log]\nfilename_pattern = \"single_file\"\n"},
        {"comment above stays, comment after goes", "# how loud\nvolume = 0.5 # half\nnewer = \"kept\"\n",
         [](auto& w) { w.set_volume(0.7f); }, "# how loud\nvolume = 0.699999988079071\nnewer = \"kept\"\n"},
        {"tables are made when needed", "",
         [](auto& w) {
             w.set_storage_backend(StorageBackend::Memory);
             w.set_ime_enabled(true);
             // Clearing the value removes the key but leaves its table, hence the bare [ime]
             // header in the expected text.
             w.set_ime_enabled(std::nullopt);
         },
         "[storage]\nbackend = \"memory\"\n\n[ime]\n"},
        {"defaults stored by omission",
         "theme = \"dark\"\ngamemode = \"on\"\nopen_url_mode = \"deny\"\ndevice_font_renderer = "
         "\"embedded\"\n",
         [](auto& w) {
             w.set_theme_preference(ThemePreference::System);
             w.set_gamemode_preference(GameModePreference::Default);
             w.set_open_url_mode(OpenUrlMode::Confirm);
             w.set_device_font_renderer(std::nullopt);
             // Unlike the four settings above, this one writes its default out, and the reader
             // accepts "default" for it.
             w.set_graphics_backend(GraphicsBackend::Default);
         },
         "graphics_backend = \"default\"\n"},
        {"movie sizes move to the end",
         "[movie_sizes]\n\"file:///a.swf\" = { width = 1, height = 2 }\nb = { width = 3, height = 4 }\n",
         [](auto& w) {
             // A replaced entry moves behind b instead of keeping its place, because the order in
             // the table decides which entry is dropped first at the limit.
             w.set_movie_sizes("file:///a.swf", MovieSizes{5, 6, std::pair{7.0, 8.0}});
         },
         "[movie_sizes]\nb = { width = 3, height = 4 }\n\"file:///a.swf\" = { width = 5.0, height = 6.0, "
         "side_width = 7.0, side_height = 8.0 }\n"},
        {"window sizes never write maximized false", "",
         [](auto& w) {
             w.set_window_size("k", SavedWindowSize{std::pair{1.0, 2.0}, false});
             w.set_window_size("m", SavedWindowSize{std::nullopt, true});
         },
         "[window_sizes]\nk = { width = 1.0, height = 2.0 }\nm = { maximized = true }\n"},
        {"refused entries leave the table on the next save",
         "[movie_sizes]\nbad = { width = 0, height = 1 }\n",
         [](auto& w) {
             // The reader left bad out of the values, and saving a size brings the table in line
             // with the values, so bad disappears although this edit does not mention it.
             w.set_movie_sizes("x", MovieSizes{1, 1, std::nullopt});
         },
         "[movie_sizes]\nx = { width = 1.0, height = 1.0 }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_preferences(c.before);
        // The writer refers to the holder and is still alive when the document is compared below,
        // so each setter has to finish its edit at once and not on destruction.
        PreferencesWriter w(r.holder);
        c.edit(w);
        EXPECT_EQ(r.holder.document.to_string(), c.after);
        // The values and the document agree.
        auto again = read_preferences(r.holder.document.to_string());
        EXPECT_EQ(again.holder.value.movie_sizes, r.holder.value.movie_sizes);
        EXPECT_EQ(again.holder.value.volume, r.holder.value.volume);
        EXPECT_EQ(again.holder.value.max_render_rate, r.holder.value.max_render_rate);
    }
}

TEST(Preferences, SeventeenthMoviePushesTheOldestOut) {
    auto r = read_preferences("");
    PreferencesWriter w(r.holder);
    // Adding m0 to m16 makes 17 entries, one over the limit, so m0 goes and m1 becomes the oldest.
    for (int i = 0; i < 17; ++i) w.set_movie_sizes(fmt::format("m{}", i), MovieSizes{1, 1, std::nullopt});
    EXPECT_EQ(r.holder.value.movie_sizes.size(), 16u);
    EXPECT_EQ(r.holder.value.movie_sizes.front().first, "m1");
    // The document is checked as well as the values, since trimming the values alone would let the
    // saved table keep growing.
    EXPECT_EQ(r.holder.document.root().get("movie_sizes")->as_table()->size(), 16u);
    EXPECT_FALSE(r.holder.document.root().get("movie_sizes")->as_table()->contains("m0"));
}

TEST(Preferences, WriteIfChangedLeavesEqualFilesAlone) {
    PreferencesTempDir dir;
    fs::path file = dir.path() / "preferences.toml";
    ASSERT_TRUE(write_if_changed(file, "a = 1\n"));
    EXPECT_EQ(preferences_read_file(file), "a = 1\n");
    struct stat before {};
    ::stat(file.c_str(), &before);
    // Replacing a file by renaming another over it changes the inode, while rewriting it in place
    // changes the modification time. Checking both rules out either kind of write.
    ino_t inode = before.st_ino;
    ASSERT_TRUE(write_if_changed(file, "a = 1\n"));
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ino, inode);  // not replaced
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A single entry shows that the first write left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Preferences, WriteIfChangedFallsBackToTheFileItself) {
    PreferencesTempDir dir;
    fs::path file = dir.path() / "preferences.toml";
    preferences_write_file(file, "old\n");
    // The temporary file cannot be made: its name is taken by a directory.
    fs::create_directory(file.string() + fmt::format(".{}.tmp", getpid()));
    // The fallback is reached only while the directory name above matches the temporary name that
    // write_if_changed builds from the path and process id. Change both together, or the ordinary
    // route will satisfy these checks.
    ASSERT_TRUE(write_if_changed(file, "new = 1\n"));
    EXPECT_EQ(preferences_read_file(file), "new = 1\n");
    // Neither way works: the error reaches the caller.
    EXPECT_FALSE(write_if_changed(dir.path() / "missing" / "preferences.toml", "x"));
}

TEST(Preferences, ReloadPicksUpOtherProcessesEdits) {
    PreferencesTempDir dir;
    fs::path file = dir.path() / "preferences.toml";
    preferences_write_file(file, "# mine\nvolume = 0.5\n");
    auto r = read_preferences(preferences_read_file(file));
    auto& holder = r.holder;
    // The launcher switches auto_scale off while the player runs; then the player
    // changes the volume: both survive.
    preferences_write_file(file, "# mine\nvolume = 0.5\nauto_scale = false\n");
    // The holder still has the text from before the outside edit. write_preferences therefore has
    // to take in the file's current content before applying the callback, or auto_scale = false
    // would be lost.
    ASSERT_TRUE(write_preferences(holder, file, [](PreferencesWriter& w) { w.set_volume(0.25f); }));
    EXPECT_EQ(preferences_read_file(file), "# mine\nvolume = 0.25\nauto_scale = false\n");
    EXPECT_FALSE(holder.value.auto_scale);
    // An unreadable file changes nothing.
    reload_if_changed(holder, dir.path() / "missing.toml");
    EXPECT_EQ(holder.value.volume, 0.25f);
}

TEST(Preferences, SecondProcessEditsBetweenOurWritesSurvive) {
    // Debian's Python, where python3-tomlkit installs.
    std::string py = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // A non-zero exit means the import failed or Python could not start; either way the test is
    // skipped, not failed.
    if (std::system((py + " -c 'import tomlkit' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "python3-tomlkit is missing";
    PreferencesTempDir dir;
    fs::path file = dir.path() / "preferences.toml";
    auto r = read_preferences("");
    // The file does not exist yet, so this also covers the first save creating it.
    ASSERT_TRUE(write_preferences(r.holder, file, [](PreferencesWriter& w) { w.set_mute(true); }));
    std::string cmd = fmt::format(
        "{} -c \"import tomlkit,sys; p=sys.argv[1]; d=tomlkit.parse(open(p).read()); "
        "d['frame_interpolation']=False; "
        "open(p,'w').write(tomlkit.dumps(d))\" '{}'",
        py, file.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(write_preferences(r.holder, file, [](PreferencesWriter& w) { w.set_volume(0.7f); }));
    // The doubled braces are fmt escapes for a Python dict. The whole dict is compared, so a lost
    // or extra key fails, and a separate TOML parser confirms that the output is valid.
    std::string check = fmt::format(
        "{} -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
        "sys.exit(0 if d=={{'mute': True, 'frame_interpolation': False, 'volume': 0.699999988079071}} else "
        "1)\" '{}'",
        py, file.string());
    EXPECT_EQ(std::system(check.c_str()), 0) << preferences_read_file(file);
}

TEST(Preferences, InvalidFileIsKeptBeforeItIsOverwritten) {
    PreferencesTempDir dir;
    fs::path file = dir.path() / "preferences.toml";
    preferences_write_file(file, "volume = [oops\n");
    auto r = read_preferences(preferences_read_file(file));
    ASSERT_EQ(r.warnings.size(), 1u);
    // The holder came from invalid text and has an empty document, so this save replaces
    // everything the user had typed; the old bytes must first be copied to the .invalid file.
    ASSERT_TRUE(write_preferences(r.holder, file, [](PreferencesWriter& w) { w.set_mute(true); }));
    EXPECT_EQ(preferences_read_file(file), "mute = true\n");
    EXPECT_EQ(preferences_read_file(file.string() + ".invalid"), "volume = [oops\n");
}

TEST(Preferences, WritesWaitForTheLock) {
    PreferencesTempDir dir;
    fs::path file = dir.path() / "preferences.toml";
    // flock locks belong to the open file description, so this descriptor blocks the writer's own
    // open even within one process. The .lock name has to match the one write_preferences uses.
    int fd = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto r = read_preferences("");
    // Shared between two threads, hence atomic. It and r are captured by reference, so the thread
    // must be joined before they go out of scope.
    std::atomic<bool> done = false;
    std::thread writer([&] {
        (void)write_preferences(r.holder, file, [](PreferencesWriter& w) { w.set_mute(true); });
        done = true;
    });
    // Gives the thread time to reach the lock. A slow start weakens the check but cannot make it
    // fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // From here to the join the checks are EXPECT: an ASSERT would return with the thread still
    // joinable, and its destructor would end the program.
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(fs::exists(file));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    writer.join();
    EXPECT_EQ(preferences_read_file(file), "mute = true\n");
}

TEST(Preferences, LanguageIdentifiers) {
    EXPECT_EQ(parse_language_identifier("en-US"), "en-US");
    // Underscores become hyphens and each part gets its usual case: lower for the language,
    // capitalised for the script, upper for the region.
    EXPECT_EQ(parse_language_identifier("ZH_hant_tw"), "zh-Hant-TW");
    EXPECT_EQ(parse_language_identifier("es-419"), "es-419");
    // A single letter is too short for a language, and "en-" further down fails on its empty last
    // part.
    EXPECT_FALSE(parse_language_identifier("x"));
    EXPECT_FALSE(parse_language_identifier(""));
    EXPECT_FALSE(parse_language_identifier("en-"));
    EXPECT_FALSE(parse_language_identifier("C"));
    // The query and fragment are dropped, so addresses that differ only in those share one key.
    EXPECT_EQ(movie_key(url::Url::parse("https://a.example/m.swf?x=1#f").value()), "https://a.example/m.swf");
}

}  // namespace
}  // namespace vindle::desktop
