// The player wrapper: the active player headless, playing a movie through the
// desktop backends, load failures, fscommand and the mock ExternalInterface
// (the host's calls, video decoders, gamepads, the recent list and labels are in
// active_player_host_test.cpp, the controller's panes in
// player_controller_test.cpp).

#include "desktop/tests/active_player_test_util.hpp"
#include "render/software/backend.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::desktop {
namespace {

// Loads the sample in the background while the loop turns, then steps it by hand and looks for
// drawn content in the pixels.
TEST(ActivePlayer, PlaysTheSampleThroughTheDesktopBackends) {
    PlayerFixture f;
    ActivePlayer player(f.inputs(f.sample()));
    EXPECT_FALSE(player.label());
    std::optional<StageRect> stage;
    // Polls up to 2000 times with a sleep of at least 1 ms between turns, so a header that never
    // arrives fails the test after some two seconds or more instead of hanging it.
    for (int i = 0; i < 2000 && !stage; ++i) {
        for (auto& e : f.loop.turn())
            if (e.kind == VindleEventKind::MovieHeaderLoaded) stage = e.stage;
        if (!stage) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stage);
    // Stage bounds are in twips, 20 to a pixel: 550 pixels are 11000 and 400 pixels are 8000.
    EXPECT_EQ(stage->x_max - stage->x_min, 550 * 20);
    EXPECT_EQ(stage->y_max - stage->y_min, 400 * 20);
    // The movie's folder (not a user folder) is readable.
    EXPECT_TRUE(
        player.allow_list()->is_path_allowed(fs::path(VINDLE_SOURCE_DIR) / "examples/make-sample.py"));
    // Only the software backend offers the frame's pixels to read, so any other renderer stops the
    // test here.
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(player.renderer());
    ASSERT_NE(software, nullptr);
    size_t coloured = 0;
    for (int frame = 0; frame < 12; ++frame) {
        f.loop.turn();
        auto p = player.lock();
        // Advances by the length of one frame in milliseconds, 40 at 25 frames a second. The floor
        // of 1.0 avoids a division by zero and limits a step to 1000 ms.
        p->tick(1000.0 / std::max(1.0, p->frame_rate()));
        p->render_at(0.0);
    }
    // Has to come before the frame is looked at; the pixels are then read under the frame's own
    // lock.
    software->wait();
    {
        const auto& frame = software->frame();
        std::lock_guard lock(frame->lock);
        EXPECT_EQ(frame->width, 550u);
        // Counts pixels whose red or green differs from the first pixel's, four bytes to a pixel.
        // A frame of one flat colour gives zero, so more than 1000 shows that something was drawn.
        for (size_t i = 0; i + 3 < frame->pixels.size(); i += 4)
            if (frame->pixels[i] != frame->pixels[0] || frame->pixels[i + 1] != frame->pixels[1]) ++coloured;
    }
    EXPECT_GT(coloured, 1000u);
}

// The file is never written, so the load must fail after the player has been made, and the failure
// arrives as loop events.
TEST(ActivePlayer, AMissingMovieAsksForTheLoadErrorDialog) {
    PlayerFixture f;
    ActivePlayer player(f.inputs(*url::Url::parse("file://" + (f.t.path / "missing.swf").string())));
    bool dialog = false, redraw = false;
    for (int i = 0; i < 2000 && !dialog; ++i) {
        for (auto& e : f.loop.turn()) {
            // Redraws are noted only until the dialog request turns up, so one must come in the
            // same turn or an earlier one.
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
    // Builds the action record byte by byte: the code, a 16-bit length, then two strings that each
    // end in a zero.
    tests::Bytes action{0x83};
    // The length covers both strings with their terminators: 14 characters plus 2 gives 16, stored
    // low byte first as 0x10, 0x00.
    const uint16_t length = uint16_t(url.size() + 2);
    action.push_back(uint8_t(length & 0xff));
    action.push_back(uint8_t(length >> 8));
    action.insert(action.end(), url.begin(), url.end());
    // Ends the address; the zero after it is the whole of the second, empty string.
    action.push_back(0);
    action.push_back(0);
    action.push_back(0);  // end of actions
    const auto movie =
        tests::swf_file(6, tests::concat({tests::tag(12, action), tests::show_frame(), tests::end_tag()}));
    const fs::path file = f.t.path / "quit.swf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the player opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    ActivePlayer player(f.inputs(*url::Url::parse("file://" + file.string())));
    bool quit = false;
    for (int i = 0; i < 2000 && !quit; ++i) {
        // Keeps an Exit already seen when other events follow it in the same turn.
        for (auto& e : f.loop.turn()) quit = quit || e.kind == VindleEventKind::Exit;
        // The command sits in the movie's frame actions, so the movie has to be ticked for it to
        // run.
        player.lock()->tick(100.0);
        if (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(quit);
}

// Each case breaks one thing before the player is made. The constructor must still give a player
// that lives through a turn of the loop, with the failure logged exactly once.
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
             // "file" is a plain file, so no folder can be created beneath it, whatever rights the
             // test runs with.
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
             // The table header lacks its closing bracket, which is a TOML syntax error. The movie
             // address then names the folder that holds this file.
             write_file(f.t.path / "b/vindle-bundle.toml", "[bundle\n");
             in.movie_url = *url::Url::parse("file://" + (f.t.path / "b").string());
         },
         "Couldn't open bundle at"},
    };
    // A new fixture and new inputs for each case, so that what one case changes doesn't reach the
    // next.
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
        // Checked after the player is gone and VINDLE_REPLAY is unset. EXPECT lets the remaining
        // cases run when one fails.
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
    // The same movie runs under both settings, so the option alone accounts for the different
    // traces.
    for (const bool mock : {false, true}) {
        LogCapture logs;
        auto in = f.inputs(file_url(movie));
        if (mock) {
            in.options.player_options.mock_external_interface = true;
            in.options.player_options.spoof_url = *url::Url::parse("https://example.org/page.html");
        }
        ActivePlayer player(std::move(in));
        // The host's view is checked before the movie is played; the "available" trace below
        // checks the script's view of the same thing.
        EXPECT_EQ(player.lock()->external_interface().available(), mock);
        play_until(f.loop, {&player}, [&] { return logs.count("done") > 0; });
        ASSERT_EQ(logs.count("done"), 1u) << logs.text();
        if (mock) {
            EXPECT_EQ(logs.count("available true"), 1u) << logs.text();
            EXPECT_EQ(logs.count("href https://example.org/page.html"), 1u) << logs.text();
            // The extra argument makes this a different call from the plain address query, and the
            // mock answers it with null.
            EXPECT_EQ(logs.count("two null"), 1u) << logs.text();
            // The movie makes two calls but one message is expected: the address query is answered
            // without it.
            EXPECT_EQ(logs.count("Trying to call eval with ExternalInterface"), 1u) << logs.text();
        } else {
            EXPECT_EQ(logs.count("available false"), 1u) << logs.text();
            EXPECT_EQ(logs.count("Trying to call"), 0u) << logs.text();
        }
    }
}

}  // namespace
}  // namespace vindle::desktop
