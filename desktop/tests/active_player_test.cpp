// The player wrapper: the active player headless and the controller's panes.

#include "desktop/tests/player_test_util.hpp"

namespace vindle::desktop {
namespace {

struct PlayerFixture {
    TempDir t;
    Loop loop;
    ActivePlayerInputs inputs(const url::Url& movie, MovieRole role = MovieRole::Main) {
        auto prefs = preferences(t.path / "config");
        ActivePlayerInputs in{.options = LaunchOptions::from(prefs, std::nullopt),
                              .event_loop = loop.proxy(),
                              .movie_url = movie,
                              .font_database = std::make_shared<FontDatabase>(),
                              .preferences = prefs,
                              .role = role,
                              .width = 550,
                              .height = 400,
                              .audio_output = {},
                              .runtime = nullptr};
        in.options.save_directory = t.path / "saves";
        in.options.cache_directory = t.path / "cache";
        in.switches.raster_thread = false;
        return in;
    }
    url::Url sample() const {
        return *url::Url::parse("file://" +
                                fs::canonical(fs::path(VINDLE_SOURCE_DIR) / "examples/sample.swf").string());
    }
};

url::Url file_url(const fs::path& path) { return *url::Url::parse("file://" + path.string()); }

// An AVM1 movie (version 8) made from a script of js2avm1's JavaScript subset.
fs::path compile_js(const fs::path& dir, const std::string& name, const std::string& source) {
    write_file(dir / (name + ".js"), source);
    const fs::path out = dir / (name + ".swf");
    const std::string command = fmt::format("python3 '{}/tests/tools/js2avm1' '{}' --swf 8 -o '{}'",
                                            VINDLE_SOURCE_DIR, (dir / (name + ".js")).string(), out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// Runs loop turns and ticks the players until `done` holds (at most ~4 s).
void play_until(Loop& loop, const std::vector<const ActivePlayer*>& players,
                const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        loop.turn();
        for (const ActivePlayer* p : players) p->lock()->tick(50.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(ActivePlayer, PlaysTheSampleThroughTheDesktopBackends) {
    PlayerFixture f;
    ActivePlayer player(f.inputs(f.sample()));
    EXPECT_FALSE(player.label());
    std::optional<StageRect> stage;
    for (int i = 0; i < 2000 && !stage; ++i) {
        for (auto& e : f.loop.turn())
            if (e.kind == VindleEventKind::MovieHeaderLoaded) stage = e.stage;
        if (!stage) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->x_max - stage->x_min, 550 * 20);
    EXPECT_EQ(stage->y_max - stage->y_min, 400 * 20);
    // The movie's folder (not a user folder) is readable.
    EXPECT_TRUE(
        player.allow_list()->is_path_allowed(fs::path(VINDLE_SOURCE_DIR) / "examples/make-sample.py"));
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(player.renderer());
    ASSERT_NE(software, nullptr);
    size_t coloured = 0;
    for (int frame = 0; frame < 12; ++frame) {
        f.loop.turn();
        auto p = player.lock();
        p->tick(1000.0 / std::max(1.0, p->frame_rate()));
        p->render_at(0.0);
    }
    software->wait();
    {
        const auto& frame = software->frame();
        std::lock_guard lock(frame->lock);
        EXPECT_EQ(frame->width, 550u);
        for (size_t i = 0; i + 3 < frame->pixels.size(); i += 4)
            if (frame->pixels[i] != frame->pixels[0] || frame->pixels[i + 1] != frame->pixels[1]) ++coloured;
    }
    EXPECT_GT(coloured, 1000u);
}

TEST(ActivePlayer, AMissingMovieAsksForTheLoadErrorDialog) {
    PlayerFixture f;
    ActivePlayer player(f.inputs(*url::Url::parse("file://" + (f.t.path / "missing.swf").string())));
    bool dialog = false, redraw = false;
    for (int i = 0; i < 2000 && !dialog; ++i) {
        for (auto& e : f.loop.turn()) {
            if (e.kind == VindleEventKind::RequestRedraw) redraw = true;
            if (auto d = dialog_of(e)) dialog = d->kind == DialogRequest::Kind::RootMovieLoadError;
        }
        if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(redraw);
}

TEST(ActivePlayer, FscommandQuitReachesTheLoop) {
    PlayerFixture f;
    // One frame whose action is getURL("FSCommand:quit", "").
    const std::string url = "FSCommand:quit";
    tests::Bytes action{0x83};
    const uint16_t length = uint16_t(url.size() + 2);
    action.push_back(uint8_t(length & 0xff));
    action.push_back(uint8_t(length >> 8));
    action.insert(action.end(), url.begin(), url.end());
    action.push_back(0);
    action.push_back(0);
    action.push_back(0);  // end of actions
    const auto movie =
        tests::swf_file(6, tests::concat({tests::tag(12, action), tests::show_frame(), tests::end_tag()}));
    const fs::path file = f.t.path / "quit.swf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    ActivePlayer player(f.inputs(*url::Url::parse("file://" + file.string())));
    bool quit = false;
    for (int i = 0; i < 2000 && !quit; ++i) {
        for (auto& e : f.loop.turn()) quit = quit || e.kind == VindleEventKind::Exit;
        player.lock()->tick(100.0);
        if (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(quit);
}

TEST(ActivePlayer, FailuresThatLeaveAPlayer) {
    struct Case {
        const char* what;
        std::function<void(PlayerFixture&, ActivePlayerInputs&)> arrange;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"no audio device",
         [](PlayerFixture&, ActivePlayerInputs& in) {
             in.audio_output = [](const std::optional<std::string>&)
                 -> std::expected<std::unique_ptr<AudioBackend>, std::string> {
                 return std::unexpected(std::string("no device"));
             };
         },
         "Unable to create audio device: no device"},
        {"storage folder under a file",
         [](PlayerFixture& f, ActivePlayerInputs& in) {
             write_file(f.t.path / "file", "x");
             in.options.save_directory = f.t.path / "file/saves";
         },
         "Unable to create storage dir"},
        {"unreadable recording",
         [](PlayerFixture& f, ActivePlayerInputs&) {
             ::setenv("VINDLE_REPLAY", (f.t.path / "no-recording").c_str(), 1);
         },
         "Couldn't load the recording"},
        {"an unusable proxy",
         [](PlayerFixture&, ActivePlayerInputs& in) {
             in.options.proxy = *url::Url::parse("ftp://proxy.example/");
         },
         "Couldn't configure proxy ftp://proxy.example/: unknown proxy scheme"},
        {"a bundle that does not parse",
         [](PlayerFixture& f, ActivePlayerInputs& in) {
             write_file(f.t.path / "b/vindle-bundle.toml", "[bundle\n");
             in.movie_url = *url::Url::parse("file://" + (f.t.path / "b").string());
         },
         "Couldn't open bundle at"},
    };
    for (const auto& c : cases) {
        PlayerFixture f;
        auto in = f.inputs(f.sample());
        c.arrange(f, in);
        LogCapture logs;
        {
            ActivePlayer player(std::move(in));
            f.loop.turn();
        }
        ::unsetenv("VINDLE_REPLAY");
        EXPECT_EQ(logs.count(c.logged), 1u) << c.what << "\n" << logs.text();
    }
}

// The mock ExternalInterface only when the options ask for it; the movie asks
// for the page's address and is told the spoofed URL.
TEST(ActivePlayer, MockExternalInterfaceOnlyWhenAsked) {
    PlayerFixture f;
    const fs::path movie = compile_js(f.t.path, "ext",
                                      "var E = flash.external.ExternalInterface;\n"
                                      "trace(\"available \" + E.available);\n"
                                      "trace(\"href \" + E.call(\"eval\", \"window.location.href\"));\n"
                                      "trace(\"two \" + E.call(\"eval\", \"window.location.href\", 1));\n"
                                      "trace(\"done\");\n");
    for (const bool mock : {false, true}) {
        LogCapture logs;
        auto in = f.inputs(file_url(movie));
        if (mock) {
            in.options.player_options.mock_external_interface = true;
            in.options.player_options.spoof_url = *url::Url::parse("https://example.org/page.html");
        }
        ActivePlayer player(std::move(in));
        EXPECT_EQ(player.lock()->external_interface().available(), mock);
        play_until(f.loop, {&player}, [&] { return logs.count("done") > 0; });
        ASSERT_EQ(logs.count("done"), 1u) << logs.text();
        if (mock) {
            EXPECT_EQ(logs.count("available true"), 1u) << logs.text();
            EXPECT_EQ(logs.count("href https://example.org/page.html"), 1u) << logs.text();
            EXPECT_EQ(logs.count("two null"), 1u) << logs.text();
            EXPECT_EQ(logs.count("Trying to call eval with ExternalInterface"), 1u) << logs.text();
        } else {
            EXPECT_EQ(logs.count("available false"), 1u) << logs.text();
            EXPECT_EQ(logs.count("Trying to call"), 0u) << logs.text();
        }
    }
}

// The host calls the callbacks a movie registered, in either engine, through
// the window's player with the mock interface: the arguments reach the script
// converted, the script's answer comes back in host form, an unknown name gives
// nothing, a failing callback answers Undefined (its error logged), and a
// callback replaced by the movie answers in its new form.
TEST(ActivePlayer, HostCallsTheMoviesCallbacksInBothEngines) {
    using V = external::Value;
    PlayerFixture f;
    const fs::path avm1 =
        compile_js(f.t.path, "callbacks1",
                   "var E = flash.external.ExternalInterface; var o = {name: \"T\"};\n"
                   "E.addCallback(\"add\", o, function (a, b) { trace(\"add \" + this.name + \" \" + a + "
                   "\" \" + b); return {sum: a + b, list: [a, b]}; });\n"
                   "E.addCallback(\"fail\", null, function () { throw \"boom\"; });\n"
                   "E.addCallback(\"swap\", null, function () { E.addCallback(\"add\", null, function () "
                   "{ return \"replaced\"; }); return null; });\n"
                   "trace(\"ready\");\n");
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
        LogCapture logs;
        auto in = f.inputs(file_url(movie));
        in.options.player_options.mock_external_interface = true;
        ActivePlayer player(std::move(in));
        play_until(f.loop, {&player}, [&] { return logs.count("ready") > 0; });
        ASSERT_EQ(logs.count("ready"), 1u) << logs.text();
        const V args[] = {V::from_number(2), V::from_number(3)};
        const std::optional<V> sum = player.lock()->call_external_callback("add", args);
        ASSERT_TRUE(sum) << logs.text();
        EXPECT_EQ(external::debug_string(*sum),
                  "Object({\"list\": List([Number(2.0), Number(3.0)]), \"sum\": "
                  "Number(5.0)})");
        EXPECT_EQ(logs.count("add T 2 3"), 1u) << logs.text();
        // Names compare exactly.
        EXPECT_FALSE(player.lock()->call_external_callback("Add", args));
        EXPECT_FALSE(player.lock()->call_external_callback("missing", {}));
        const std::optional<V> failed = player.lock()->call_external_callback("fail", {});
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind, V::Kind::Undefined);
        EXPECT_GE(logs.count("boom"), 1u) << logs.text();
        const std::optional<V> swapped = player.lock()->call_external_callback("swap", {});
        ASSERT_TRUE(swapped);
        EXPECT_EQ(swapped->kind, V::Kind::Null);
        const std::optional<V> replaced = player.lock()->call_external_callback("add", args);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(external::debug_string(*replaced), "String(\"replaced\")");
    }
    if (!avm2) GTEST_SKIP() << "haxe is not installed: only the AVM1 movie was run";
}

// With OpenH264 off nothing loads it; on, the player is made all the same, and a
// library that failed to load is not reported while no movie carries H.264
// (loading happens once per process).
TEST(ActivePlayer, VideoBackendFollowsTheOpenH264Preference) {
    PlayerFixture f;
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
    for (int i = 0; i < 2; ++i) {
        LogCapture logs;
        ActivePlayer player(f.inputs(f.sample()));
        int turns = 0;
        play_until(f.loop, {&player}, [&] { return ++turns > 20; });
        EXPECT_EQ(logs.count("[error]"), 0u) << logs.text();
        EXPECT_EQ(logs.count("OpenH264"), 0u) << logs.text();
    }
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], f.t.path / "cache/video");
    openh264::set_loader_for_tests({});
}

// Without OpenH264, an ffmpeg-made H.264 FLV played through a NetStream gives one
// error line, saying why there is no decoder, and not one line a frame.
TEST(ActivePlayer, AnH264StreamWithoutOpenH264GivesOneErrorLine) {
    if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0)
        GTEST_SKIP() << "ffmpeg has no libx264 encoder";
    PlayerFixture f;
    openh264::set_loader_for_tests([](const fs::path&) {
        return openh264::Loaded{std::nullopt, "no library here"};
    });
    write_file(f.t.path / "config/preferences.toml", "enable_openh264 = true\n");
    const fs::path flv = f.t.path / "h264.flv";
    const std::string make = fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v libx264 "
        "-pix_fmt yuv420p -f flv '{}'",
        flv.string());
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const fs::path movie = compile_js(f.t.path, "h264",
                                      "var ns = new NetStream(null);\n"
                                      "ns.onStatus = function (info) { trace(info.code); };\n"
                                      "ns.play(\"file://" +
                                          flv.string() + "\");\n");
    LogCapture logs;
    {
        ActivePlayer player(f.inputs(file_url(movie)));
        play_until(f.loop, {&player}, [&] { return logs.count("NetStream.Play.Stop") > 0; });
        ASSERT_EQ(logs.count("NetStream.Play.Start"), 1u) << logs.text();
        ASSERT_EQ(logs.count("NetStream.Play.Stop"), 1u) << logs.text();
    }
    EXPECT_EQ(logs.count("[error]"), 1u) << logs.text();
    EXPECT_EQ(logs.count("No H.264 decoder available (Failed to load OpenH264: no library here)"), 1u)
        << logs.text();
    openh264::set_loader_for_tests({});
}

// The gamepad button mapping of the command line reaches the player's input.
TEST(ActivePlayer, GamepadMappingReachesThePlayer) {
    PlayerFixture f;
    auto in = f.inputs(f.sample());
    in.options.gamepad_button_mapping[GamepadButton::South] = vindle::KeyCode::SPACE.value;
    ActivePlayer player(std::move(in));
    auto p = player.lock();
    auto e = p->input().process(PlayerEvent::gamepad(GamepadButton::South, true));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, PlayerEvent::Kind::KeyDown);
    EXPECT_EQ(e->key_code, vindle::KeyCode::SPACE);
    EXPECT_FALSE(p->input().process(PlayerEvent::gamepad(GamepadButton::North, true)));
}

TEST(ActivePlayer, OnlyTheMainMovieGoesToTheRecentList) {
    PlayerFixture f;
    const fs::path recents = f.t.path / "config/recents.toml";
    auto count = [&](const std::string& url) {
        std::ifstream in(recents);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        size_t n = 0;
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

// ---- controller

struct ControllerFixture {
    PlayerFixture f;
    std::vector<std::pair<uint64_t, PlayerEvent::Kind>> delivered;
    std::map<const Player*, uint64_t> ids;
    // What the factory was given, player by player.
    std::vector<std::pair<LaunchOptions, std::shared_ptr<BusState>>> made;
    PlayerController controller{[this](const LaunchOptions& options, const url::Url& url, MovieRole role,
                                       const std::shared_ptr<BusState>& bus) {
                                    auto in = f.inputs(url, role);
                                    in.options = options;
                                    in.companion_bus = bus;
                                    made.emplace_back(options, bus);
                                    ActivePlayer p(std::move(in));
                                    ids[&*p.lock()] = p.id().value;
                                    return p;
                                },
                                [this](Player& p, const PlayerEvent& e) {
                                    delivered.emplace_back(ids[&p], e.kind);
                                    return true;
                                }};
    LaunchOptions options(bool beside, size_t companions) {
        auto o = f.inputs(f.sample()).options;
        o.companion_beside = beside;
        for (size_t i = 0; i < companions; ++i) o.companions.push_back({f.sample(), std::nullopt});
        return o;
    }
    uint64_t id(size_t i) { return controller.players()[i].id().value; }
    ~ControllerFixture() { controller.reset(); }
};

TEST(PlayerController, NoMovieDropsEverything) {
    ControllerFixture c;
    EXPECT_FALSE(c.controller.handle_pane_event(Pane::Main, {}));
    EXPECT_FALSE(c.controller.handle_pane_event(Pane::Side, {}));
    c.controller.send_to_all({}, {});
    EXPECT_TRUE(c.delivered.empty());
}

TEST(PlayerController, PlacementTable) {
    using M = SideMode;
    using P = Placement;
    const std::vector<std::tuple<std::optional<SidePane>, P>> cases{
        {std::nullopt, P::Hidden},
        {SidePane{true, M::Hidden, M::Hidden}, P::Hidden},
        {SidePane{false, M::Beside, M::Hidden}, P::Beside},
        {SidePane{true, M::Window, M::Hidden}, P::OwnWindow},
        {SidePane{false, M::Window, M::Hidden}, P::Beside},
    };
    for (const auto& [side, placement] : cases) EXPECT_EQ(placement_of(side), placement);
}

// The movie's page scripts move the companion; showing it records where, and
// the main window keeps room beside its movie unless the companion was last
// shown in a window of its own (and may have one).
TEST(PlayerController, PageScriptsMoveTheCompanion) {
    using M = SideMode;
    struct Case {
        M mode, last_shown;
        bool own_window_allowed;
        const char* script;
        bool accepted;
        M mode_after, last_after;
        bool room_after;
    } cases[] = {
        // Never shown: room is kept.
        {M::Hidden, M::Hidden, true, "hideLog()", true, M::Hidden, M::Hidden, true},
        {M::Hidden, M::Hidden, true, "toggleSbS()", true, M::Beside, M::Beside, true},
        {M::Hidden, M::Hidden, true, "toggleEx()", true, M::Window, M::Window, false},
        {M::Hidden, M::Hidden, true, "toggleView()", true, M::Hidden, M::Hidden, true},
        {M::Beside, M::Beside, true, "toggleSbS()", true, M::Hidden, M::Beside, true},
        {M::Beside, M::Beside, true, "toggleEx()", true, M::Window, M::Window, false},
        {M::Beside, M::Beside, true, "toggleView() ;", true, M::Window, M::Window, false},
        {M::Window, M::Window, true, "toggleView()", true, M::Beside, M::Beside, true},
        {M::Window, M::Window, true, "toggleEx()", true, M::Hidden, M::Window, false},
        {M::Window, M::Window, true, "hideLog()", true, M::Hidden, M::Window, false},
        {M::Window, M::Window, true, "toggleSbS()", true, M::Beside, M::Beside, true},
        // After a window could not be opened, room stays kept.
        {M::Window, M::Window, false, "toggleEx()", true, M::Hidden, M::Window, true},
        {M::Beside, M::Beside, true, "alert(1)", false, M::Beside, M::Beside, true},
        {M::Beside, M::Beside, true, "toggleSbS", false, M::Beside, M::Beside, true},
    };
    for (const auto& c : cases) {
        SidePane side{c.own_window_allowed, c.mode, c.last_shown};
        EXPECT_EQ(run_side_script(side, c.script), c.accepted) << c.script;
        EXPECT_EQ(side.mode, c.mode_after) << c.script << " from " << int(c.mode);
        EXPECT_EQ(side.last_shown, c.last_after) << c.script << " from " << int(c.mode);
        EXPECT_EQ(keeps_side_room(side), c.room_after) << c.script << " from " << int(c.mode);
    }
    EXPECT_FALSE(keeps_side_room(std::nullopt));
}

TEST(PlayerController, HiddenCompanionPanesAndPointer) {
    ControllerFixture c;
    c.controller.create(c.options(true, 1), c.f.sample());
    ASSERT_EQ(c.controller.players().size(), 2u);
    EXPECT_EQ(c.controller.placement(), Placement::Hidden);
    EXPECT_FALSE(c.controller.pane(Pane::Side));
    EXPECT_TRUE(c.controller.side_player());
    c.controller.set_pointer(Pane::Side);
    EXPECT_EQ(c.controller.pointer(), Pane::Main);
    c.controller.set_pointer(Pane::Main);
    EXPECT_TRUE(c.delivered.empty());
    c.controller.hide_side();
    EXPECT_TRUE(c.delivered.empty());

    using K = PlayerEvent::Kind;
    c.controller.side()->mode = SideMode::Beside;
    c.controller.side_moved(Placement::Hidden);
    c.controller.set_pointer(Pane::Side);
    EXPECT_EQ(c.delivered, (decltype(c.delivered){{c.id(0), K::MouseLeave}}));
    c.delivered.clear();
    // Focus to the side, then the companion moves to its own window.
    c.controller.set_window_focus(true);
    EXPECT_EQ(c.delivered, (decltype(c.delivered){{c.id(0), K::FocusLost}, {c.id(1), K::FocusGained}}));
    c.delivered.clear();
    const Placement old = c.controller.placement();
    c.controller.side()->mode = SideMode::Window;
    c.controller.side_moved(old);
    EXPECT_EQ(c.delivered,
              (decltype(c.delivered){
                  {c.id(1), K::MouseLeave}, {c.id(1), K::FocusLost}, {c.id(0), K::FocusGained}}));
    EXPECT_EQ(c.controller.pointer(), Pane::Main);
    EXPECT_EQ(c.controller.menu_pane(), Pane::Main);
    EXPECT_EQ(c.controller.focused(), Pane::Main);
}

TEST(PlayerController, SuspendedPlayersGetNoPaneEvents) {
    ControllerFixture c;
    c.controller.create(c.options(false, 0), c.f.sample());
    c.controller.players()[0].lock()->set_run_state(RunState::Suspended);
    EXPECT_FALSE(c.controller.handle_pane_event(Pane::Main, PlayerEvent::of(PlayerEvent::Kind::FocusGained)));
    c.controller.players()[0].lock()->set_run_state(RunState::StepOnce);
    EXPECT_TRUE(c.controller.handle_pane_event(Pane::Main, PlayerEvent::of(PlayerEvent::Kind::FocusGained)));
    c.controller.reset();
    EXPECT_FALSE(c.controller.pane(Pane::Main));
}

// The companions of a movie get their own options (the query of their URL as
// parameters, their name as title, no base or spoofed URL, no companions) and
// share one LocalConnection bus with the main movie: a message the main movie
// sends reaches the companion. A movie without companions gets no shared bus.
TEST(PlayerController, CompanionsShareABusAndHaveTheirOwnOptions) {
    ControllerFixture c;
    const fs::path sender =
        compile_js(c.f.t.path, "sender",
                   "var lc = new LocalConnection();\n"
                   "this.onEnterFrame = function() { lc.send(\"_d40\", \"hello\", \"from main\"); };\n");
    const fs::path receiver = compile_js(c.f.t.path, "receiver",
                                         "var lc = new LocalConnection();\n"
                                         "lc.hello = function(s) { trace(\"heard \" + s); };\n"
                                         "trace(\"connected \" + lc.connect(\"_d40\"));\n");
    LaunchOptions o = c.options(false, 0);
    o.player_options.parameters = {{"main", "1"}};
    o.player_options.base_url = *url::Url::parse("https://example.org/");
    o.player_options.spoof_url = *url::Url::parse("https://example.org/page.html");
    o.title = "Main";
    o.companions.push_back({*url::Url::parse(file_url(receiver).as_str() + "?a=1&b=x%20y"), "Log"});

    LogCapture logs;
    c.controller.create(o, file_url(sender));
    ASSERT_EQ(c.made.size(), 2u);
    ASSERT_NE(c.made[0].second, nullptr);
    EXPECT_EQ(c.made[0].second, c.made[1].second);
    const LaunchOptions& main = c.made[0].first;
    const LaunchOptions& companion = c.made[1].first;
    EXPECT_EQ(main.title, "Main");
    EXPECT_EQ(main.player_options.parameters.size(), 1u);
    EXPECT_EQ(companion.title, "Log");
    EXPECT_EQ(companion.player_options.parameters,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x y"}}));
    EXPECT_FALSE(companion.player_options.base_url);
    EXPECT_FALSE(companion.player_options.spoof_url);
    EXPECT_TRUE(companion.companions.empty());

    std::vector<const ActivePlayer*> players;
    for (const auto& p : c.controller.players()) players.push_back(&p);
    play_until(c.f.loop, players, [&] { return logs.count("heard from main") > 0; });
    EXPECT_EQ(logs.count("connected true"), 1u) << logs.text();
    EXPECT_GE(logs.count("heard from main"), 1u) << logs.text();

    c.made.clear();
    c.controller.create(c.options(false, 0), file_url(sender));
    ASSERT_EQ(c.made.size(), 1u);
    EXPECT_EQ(c.made[0].second, nullptr);
}

// A chosen movie tab goes into the main pane: the old player gets MouseLeave
// and FocusLost, the new one FocusGained; the tab shown, an index past the
// players and a movie with a side pane change nothing.
TEST(PlayerController, SelectingATab) {
    ControllerFixture c;
    c.controller.create(c.options(false, 2), c.f.sample());
    ASSERT_EQ(c.controller.players().size(), 3u);
    using K = PlayerEvent::Kind;
    struct Case {
        size_t index;
        bool changed;
        size_t tab_after;
    } cases[] = {{0, false, 0}, {3, false, 0}, {2, true, 2}, {2, false, 2}, {0, true, 0}};
    size_t shown = 0;
    for (const auto& t : cases) {
        c.delivered.clear();
        EXPECT_EQ(c.controller.select_tab(t.index), t.changed) << t.index;
        EXPECT_EQ(c.controller.main_tab(), t.tab_after);
        if (t.changed) {
            EXPECT_EQ(c.delivered, (std::vector<std::pair<uint64_t, K>>{{c.id(shown), K::MouseLeave},
                                                                        {c.id(shown), K::FocusLost},
                                                                        {c.id(t.index), K::FocusGained}}));
            shown = t.index;
        } else {
            EXPECT_TRUE(c.delivered.empty());
        }
    }
    c.controller.create(c.options(true, 2), c.f.sample());
    c.delivered.clear();
    EXPECT_FALSE(c.controller.select_tab(2));
    EXPECT_EQ(c.controller.main_tab(), 0u);
    EXPECT_TRUE(c.delivered.empty());
}

}  // namespace
}  // namespace vindle::desktop
