// The active player headless, from the host's side: calls into the movie's
// callbacks in both engines, the video decoders and OpenH264, gamepad mapping,
// the recent list, labels and the player lock.

#include "desktop/shell/openh264_preload.hpp"
#include "desktop/tests/active_player_test_util.hpp"

namespace vindle::desktop {
namespace {

// The host calls the callbacks a movie registered, in either engine, through
// the window's player with the mock interface: the arguments reach the script
// converted, the script's answer comes back in host form, an unknown name gives
// nothing, a failing callback answers Undefined (its error logged), and a
// callback replaced by the movie answers in its new form.
TEST(ActivePlayer, HostCallsTheMoviesCallbacksInBothEngines) {
    using V = external::Value;
    PlayerFixture f;
    // The second argument of addCallback becomes "this" inside the AVM1 function, which is how
    // "add" can trace the name "T".
    const fs::path avm1 =
        compile_js(f.t.path, "callbacks1",
                   "var E = flash.external.ExternalInterface; var o = {name: \"T\"};\n"
                   "E.addCallback(\"add\", o, function (a, b) { trace(\"add \" + this.name + \" \" + a + "
                   "\" \" + b); return {sum: a + b, list: [a, b]}; });\n"
                   "E.addCallback(\"fail\", null, function () { throw \"boom\"; });\n"
                   "E.addCallback(\"swap\", null, function () { E.addCallback(\"add\", null, function () "
                   "{ return \"replaced\"; }); return null; });\n"
                   "trace(\"ready\");\n");
    // Stays empty when haxe can't be run; the AVM1 movie is then tested alone and the test reports
    // itself as skipped at its end.
    std::optional<fs::path> avm2;
    if (std::system("haxe -version >/dev/null 2>&1") == 0) {
        write_file(
            f.t.path / "Callbacks.hx",
            "import flash.external.ExternalInterface;\n"
            "class Callbacks {\n"
            "    static function main() {\n"
            "        var name = \"T\";\n"
            "        ExternalInterface.addCallback(\"add\", function(a:Dynamic, b:Dynamic):Dynamic {\n"
            "            trace(\"add \" + name + \" \" + a + \" \" + b);\n"
            "            return {sum: a + b, list: [a, b]};\n"
            "        });\n"
            "        ExternalInterface.addCallback(\"fail\", function():Dynamic { throw \"boom\"; });\n"
            "        ExternalInterface.addCallback(\"swap\", function():Dynamic {\n"
            "            ExternalInterface.addCallback(\"add\", function():Dynamic { return \"replaced\"; "
            "});\n"
            "            return null;\n"
            "        });\n"
            "        trace(\"ready\");\n"
            "    }\n"
            "}\n");
        const fs::path out = f.t.path / "callbacks2.swf";
        // With native_trace, Haxe's trace goes to the player's own trace output, where the log
        // counts below can find it, and not to a text field on the stage.
        const std::string command =
            fmt::format("haxe -cp '{}' -main Callbacks -swf '{}' -swf-version 17 -D native_trace",
                        f.t.path.string(), out.string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        avm2 = out;
    }
    std::vector<fs::path> movies{avm1};
    if (avm2) movies.push_back(*avm2);
    for (const fs::path& movie : movies) {
        SCOPED_TRACE(movie.filename().string());
        // A new capture for each movie, so that the counts of exactly one below start again from
        // zero.
        LogCapture logs;
        auto in = f.inputs(file_url(movie));
        in.options.player_options.mock_external_interface = true;
        ActivePlayer player(std::move(in));
        // The movie traces "ready" after its last addCallback, so waiting for it means that the
        // three callbacks are registered before the host calls one.
        play_until(f.loop, {&player}, [&] { return logs.count("ready") > 0; });
        ASSERT_EQ(logs.count("ready"), 1u) << logs.text();
        const V args[] = {V::from_number(2), V::from_number(3)};
        const std::optional<V> sum = player.lock()->call_external_callback("add", args);
        ASSERT_TRUE(sum) << logs.text();
        // The arguments 2 and 3 come back as the sum 5 and as a list in their given order. The
        // text has "list" before "sum" although both scripts write "sum" first.
        EXPECT_EQ(external::debug_string(*sum),
                  "Object({\"list\": List([Number(2.0), Number(3.0)]), \"sum\": "
                  "Number(5.0)})");
        // "T" comes from "this" in the AVM1 movie and from a captured local variable in the Haxe
        // one.
        EXPECT_EQ(logs.count("add T 2 3"), 1u) << logs.text();
        // Names compare exactly.
        EXPECT_FALSE(player.lock()->call_external_callback("Add", args));
        EXPECT_FALSE(player.lock()->call_external_callback("missing", {}));
        // A callback that throws still yields a value, of kind Undefined, while an unknown name
        // yields an empty optional. The two assertions keep these outcomes apart.
        const std::optional<V> failed = player.lock()->call_external_callback("fail", {});
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind, V::Kind::Undefined);
        EXPECT_GE(logs.count("boom"), 1u) << logs.text();
        // "swap" registers a new "add" while it is itself being called from the host. Its own
        // answer is the script's null, which must arrive as Null and not as Undefined.
        const std::optional<V> swapped = player.lock()->call_external_callback("swap", {});
        ASSERT_TRUE(swapped);
        EXPECT_EQ(swapped->kind, V::Kind::Null);
        // The same arguments go to the new "add", which takes none and must still answer.
        const std::optional<V> replaced = player.lock()->call_external_callback("add", args);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(external::debug_string(*replaced), "String(\"replaced\")");
    }
    // Skips only after the loop, so the AVM1 checks have run by then and their failures still
    // count.
    if (!avm2) GTEST_SKIP() << "haxe is not installed: only the AVM1 movie was run";
}

// With OpenH264 off nothing loads it; on, the player is made all the same, and a
// library that failed to load is not reported while no movie carries H.264
// (loading happens once per process).
TEST(ActivePlayer, VideoBackendFollowsTheOpenH264Preference) {
    PlayerFixture f;
    // The loader below writes to this vector by reference, so it must be replaced before the
    // vector goes out of scope; the last line of the test does that.
    std::vector<fs::path> loads;
    openh264::set_loader_for_tests([&](const fs::path& folder) {
        loads.push_back(folder);
        return openh264::Loaded{std::nullopt, "no library here"};
    });
    write_file(f.t.path / "config/preferences.toml", "enable_openh264 = false\n");
    {
        LogCapture logs;
        ActivePlayer player(f.inputs(f.sample()));
        EXPECT_TRUE(loads.empty());
        EXPECT_EQ(logs.count("Failed to load OpenH264"), 0u);
    }
    write_file(f.t.path / "config/preferences.toml", "enable_openh264 = true\n");
    // Two players one after the other in the same process: the second must reuse the first one's
    // failed result, which the single entry in "loads" confirms afterwards.
    for (int i = 0; i < 2; ++i) {
        LogCapture logs;
        ActivePlayer player(f.inputs(f.sample()));
        int turns = 0;
        // The condition turns true on its 21st check, which gives the sample some turns in which
        // an unwanted report could appear.
        play_until(f.loop, {&player}, [&] { return ++turns > 20; });
        EXPECT_EQ(logs.count("[error]"), 0u) << logs.text();
        EXPECT_EQ(logs.count("OpenH264"), 0u) << logs.text();
    }
    ASSERT_EQ(loads.size(), 1u);
    // The same "video" subfolder of the cache directory that run hands to the preload.
    EXPECT_EQ(loads[0], f.t.path / "cache/video");
    openh264::set_loader_for_tests({});
}

// Without OpenH264, an ffmpeg-made H.264 FLV played through a NetStream gives one
// error line, saying why there is no decoder, and not one line a frame.
TEST(ActivePlayer, AnH264StreamWithoutOpenH264GivesOneErrorLine) {
    // The status of a pipeline is that of its last command, so grep decides: the test is skipped
    // both when ffmpeg is missing and when it lacks the encoder.
    if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0)
        GTEST_SKIP() << "ffmpeg has no libx264 encoder";
    PlayerFixture f;
    // The text given here must come back inside the error line that the end of the test looks for.
    openh264::set_loader_for_tests([](const fs::path&) {
        return openh264::Loaded{std::nullopt, "no library here"};
    });
    write_file(f.t.path / "config/preferences.toml", "enable_openh264 = true\n");
    const fs::path flv = f.t.path / "h264.flv";
    // Two seconds at 10 frames a second make 20 frames, enough to tell one error for the stream
    // from one error a frame.
    const std::string make = fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v libx264 "
        "-pix_fmt yuv420p -f flv '{}'",
        flv.string());
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // The script traces each status code, and those traces are what the test waits for and counts.
    const fs::path movie = compile_js(f.t.path, "h264",
                                      "var ns = new NetStream(null);\n"
                                      "ns.onStatus = function (info) { trace(info.code); };\n"
                                      "ns.play(\"file://" +
                                          flv.string() + "\");\n");
    // Declared outside the block so that it outlives the player; the counts after the block also
    // cover what is logged while the player is destroyed.
    LogCapture logs;
    {
        ActivePlayer player(f.inputs(file_url(movie)));
        // Stop is awaited, not just Start, so the stream has run to its end before errors are
        // counted.
        play_until(f.loop, {&player}, [&] { return logs.count("NetStream.Play.Stop") > 0; });
        ASSERT_EQ(logs.count("NetStream.Play.Start"), 1u) << logs.text();
        ASSERT_EQ(logs.count("NetStream.Play.Stop"), 1u) << logs.text();
    }
    // Counts the error lines of the whole run, so an unrelated error fails the test too; the next
    // check pins the wording.
    EXPECT_EQ(logs.count("[error]"), 1u) << logs.text();
    EXPECT_EQ(logs.count("No H.264 decoder available (Failed to load OpenH264: no library here)"), 1u)
        << logs.text();
    // An empty function takes the failing loader out again, so that it doesn't stay set for later
    // tests in this process.
    openh264::set_loader_for_tests({});
}

// The gamepad button mapping of the command line reaches the player's input.
TEST(ActivePlayer, GamepadMappingReachesThePlayer) {
    PlayerFixture f;
    auto in = f.inputs(f.sample());
    // Only South is mapped. Its press must come out as a key press of Space, while North, without
    // a mapping, must give no event at all.
    in.options.gamepad_button_mapping[GamepadButton::South] = vindle::KeyCode::SPACE.value;
    ActivePlayer player(std::move(in));
    // Holds the player's lock until the test ends; a second lock() in that time would end the
    // process.
    auto p = player.lock();
    auto e = p->input().process(PlayerEvent::gamepad(GamepadButton::South, true));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, PlayerEvent::Kind::KeyDown);
    EXPECT_EQ(e->key_code, vindle::KeyCode::SPACE);
    EXPECT_FALSE(p->input().process(PlayerEvent::gamepad(GamepadButton::North, true)));
}

// Two players of the same movie must leave one entry, not two, and a player in a companion role
// must leave none.
TEST(ActivePlayer, OnlyTheMainMovieGoesToTheRecentList) {
    PlayerFixture f;
    const fs::path recents = f.t.path / "config/recents.toml";
    auto count = [&](const std::string& url) {
        std::ifstream in(recents);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        size_t n = 0;
        // Counts each place where the address occurs in the file, resuming one character after the
        // last match.
        for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + 1)) ++n;
        return n;
    };
    { ActivePlayer a(f.inputs(f.sample())); }
    { ActivePlayer b(f.inputs(f.sample())); }
    EXPECT_EQ(count(f.sample().as_str()), 1u);
    const auto other = *url::Url::parse("file://" + (f.t.path / "other.swf").string());
    { ActivePlayer c(f.inputs(other, MovieRole::FirstCompanion)); }
    EXPECT_EQ(count(other.as_str()), 0u);
}

// A title wins in every role. Without one the main movie has no label, and a companion takes its
// file name without the last extension: "log.view.swf" gives "log.view". The name ".swf" stays
// whole, since cutting it would leave nothing.
TEST(ActivePlayer, Labels) {
    struct Case {
        std::optional<std::string> title;
        MovieRole role;
        std::string name;
        std::optional<std::string> label;
    };
    const std::vector<Case> cases{
        {"Demo", MovieRole::Main, "a.swf", "Demo"},
        {std::nullopt, MovieRole::Main, "a.swf", std::nullopt},
        {std::nullopt, MovieRole::FirstCompanion, "log.view.swf", "log.view"},
        {std::nullopt, MovieRole::OtherCompanion, ".swf", ".swf"},
        {std::nullopt, MovieRole::OtherCompanion, "plain", "plain"},
        {"T", MovieRole::OtherCompanion, "x.swf", "T"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivePlayer::label_for(c.title, c.role, c.name), c.label) << c.name;
}

// The second lock() comes while "a" still holds the first. EXPECT_DEATH runs the block in a child
// process and matches the text against its stderr, so the player in this process is never locked
// twice.
TEST(ActivePlayerDeath, AHeldLockEndsTheProcess) {
    PlayerFixture f;
    ActivePlayer player(f.inputs(f.sample()));
    EXPECT_DEATH(
        {
            auto a = player.lock();
            auto b = player.lock();
        },
        "Player lock must be available");
}

}  // namespace
}  // namespace vindle::desktop
