// The player wrapper: executor, renderer switches and the allow list (the
// navigator interface, fscommand, ExternalInterface and UI backend requests
// are in player_backends_test.cpp, file selection in file_selection_test.cpp,
// the active player in active_player_test.cpp and the controller's panes in
// player_controller_test.cpp).

#include "desktop/backends/path_allow_list.hpp"
#include "desktop/player/renderer_choice.hpp"
#include "desktop/tests/player_test_util.hpp"
#include "render/software/backend.hpp"

namespace vindle::desktop {
namespace {

// spawn() only queues a RunTask event carrying the player's id. The coroutine body starts when
// that event's task is called, which is why ran is still false right after spawn(). Once the body
// has finished, the executor no longer counts it as live.
TEST(EventLoopExecutor, ReadyFutureRunsOnTheNextLoopTurn) {
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{7});
    bool ran = false;
    // The flag goes in as a parameter and not as a capture: parameters are kept in the coroutine's
    // frame, while captures live in the lambda object, a temporary that is gone by the time the
    // loop runs the body.
    executor.spawn([](bool& r) -> LoadTask {
        r = true;
        co_return std::expected<void, loader::Error>();
    }(ran));
    EXPECT_FALSE(ran);
    auto events = loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, VindleEventKind::RunTask);
    EXPECT_EQ(events[0].task.player_id, 7u);
    events[0].task();
    EXPECT_TRUE(ran);
    EXPECT_EQ(executor.state()->live_tasks(), 0u);
}

// Nobody awaits a spawned load, so its error ends up in the log. An error finishes the task just
// as success does and leaves nothing live.
TEST(EventLoopExecutor, FailedLoadLogsOneAsyncError) {
    LogCapture logs;
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{1});
    executor.spawn(
        []() -> LoadTask { co_return std::unexpected(loader::Error::fetch_error("no such file")); }());
    loop.turn();
    EXPECT_EQ(logs.count("Async error: "), 1u) << logs.text();
    EXPECT_EQ(executor.state()->live_tasks(), 0u);
}

TEST(EventLoopExecutor, WakeFromAnotherThreadResumesOnTheLoop) {
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{2});
    // The channel is tied to this executor, so sending a value queues the waiting task on the loop
    // instead of running it in the sender's thread.
    auto [tx, rx] = oneshot<int>(executor.executor());
    std::optional<int> got;
    std::thread::id resumed_on;
    executor.spawn([](OneshotReceiver<int> r, std::optional<int>& g, std::thread::id& on) -> LoadTask {
        g = co_await std::move(r);
        on = std::this_thread::get_id();
        co_return std::expected<void, loader::Error>();
    }(std::move(rx), got, resumed_on));
    loop.turn();  // first poll: waits
    EXPECT_FALSE(got);
    // Joining first makes sure that the value has been sent when got is checked, so an empty got
    // shows that the send did not resume the task itself.
    std::thread([s = std::move(tx)]() mutable { s.send(41); }).join();
    EXPECT_FALSE(got);  // only the loop resumes it
    loop.turn();
    EXPECT_EQ(got, 41);
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
    EXPECT_EQ(executor.state()->live_tasks(), 0u);
}

TEST(EventLoopExecutor, WakesAfterTheLoopEndedAreLoggedAndDropped) {
    LogCapture logs;
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{3});
    auto [tx, rx] = oneshot<int>(executor.executor());
    executor.spawn([](OneshotReceiver<int> r) -> LoadTask {
        co_await std::move(r);
        co_return std::expected<void, loader::Error>();
    }(std::move(rx)));
    // This turn takes the task up to its co_await. Without it the task would not be waiting yet,
    // and the send below would have nothing to wake.
    loop.turn();
    loop.queue->close();
    tx.send(1);
    executor.spawn([]() -> LoadTask { co_return std::expected<void, loader::Error>(); }());
    // One message comes from the wake through tx.send, the other from spawn() on the closed queue.
    EXPECT_EQ(logs.count("Couldn't schedule task - event loop is closed"), 2u) << logs.text();
    // The never-polled task is cancelled; the waiting one goes with the player.
    EXPECT_EQ(executor.state()->live_tasks(), 1u);
    // With the loop closed nothing can resume the waiting task, so cancelling is what ends it.
    executor.state()->cancel_all();
    EXPECT_EQ(executor.state()->live_tasks(), 0u);
}

// A resumption rides in its event: run on the loop while its executor lives,
// dropped unrun once the executor went, and let go with an event the closed
// loop dropped.
TEST(EventLoopExecutor, JobsTravelInTheirEvents) {
    Loop loop;
    // Held by pointer so that the test can end the executor while one of its events is still held
    // outside the queue.
    auto executor = std::make_unique<EventLoopExecutor>(loop.proxy(), PlayerId{5});
    int ran = 0;
    // Each job captures a copy, so use_count() tells whether jobs still exist: 1 is this local
    // alone, 2 means one job besides it.
    auto held = std::make_shared<int>(0);
    executor->executor().post([&ran, held] { ++ran; });
    auto events = loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].task.player_id, 5u);
    ASSERT_TRUE(events[0].task.runnable());
    events[0].task();
    EXPECT_EQ(ran, 1);

    executor->executor().post([&ran, held] { ++ran; });
    events = loop.queue->take_all();
    executor.reset();
    // The event outlived its executor. Calling its task must do nothing, so ran stays at 1.
    events[0].task();
    EXPECT_EQ(ran, 1);
    events.clear();
    EXPECT_EQ(held.use_count(), 1);

    EventLoopExecutor other(loop.proxy(), PlayerId{6});
    other.executor().post([&ran, held] { ++ran; });
    EXPECT_EQ(held.use_count(), 2);
    // Closing drops the queued event together with its job: the count falls from 2 to 1 while ran
    // does not move.
    loop.queue->close();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(ran, 1);
}

TEST(EventLoopExecutorDeath, RunningATaskOnAnotherThreadEndsTheProcess) {
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{4});
    executor.spawn([]() -> LoadTask { co_return std::expected<void, loader::Error>(); }());
    auto events = loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    // EXPECT_DEATH runs the statement in a child process, so only that process ends and the test
    // itself goes on.
    EXPECT_DEATH(std::thread([&] { events[0].task(); }).join(), "run off the thread that owns it");
}

// The ids are compared with each other and not with fixed numbers, because the counter may have
// moved before this test runs.
TEST(PlayerId, Grows) {
    const PlayerId a = PlayerId::next(), b = PlayerId::next();
    EXPECT_EQ(b.value, a.value + 1);
}

// ---- renderer choice

TEST(RendererSwitches, Table) {
    struct Case {
        // A name not listed here reads as unset, which is not the same as set to nothing:
        // VINDLE_SW_TRACE with an empty value turns tracing on.
        std::vector<std::pair<const char*, const char*>> env;
        std::function<void(const RendererSwitches&)> check;
    };
    // Matching ignores case, but spaces are treated differently: VINDLE_RENDERER and VINDLE_ROUTE
    // do not trim them, so "gpu " selects nothing, while VINDLE_ROUTER_RETURN and
    // VINDLE_ROUTER_OLD do. VINDLE_RASTER_THREAD and VINDLE_PARTIAL_REDRAW are on by default and
    // go off for "0"; "00" and "off" leave them on.
    const std::vector<Case> cases{
        {{},
         [](const RendererSwitches& s) {
             EXPECT_FALSE(s.gpu);
             EXPECT_TRUE(s.raster_thread);
             EXPECT_FALSE(s.tiny_raster);
             EXPECT_FALSE(s.software_trace);
             EXPECT_TRUE(s.partial_redraw);
             EXPECT_EQ(s.route, Route::Auto);
             EXPECT_FALSE(s.old.any());
             EXPECT_EQ(s.return_rule, ReturnRule::None);
         }},
        {{{"VINDLE_RENDERER", "GPU"}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.gpu); }},
        {{{"VINDLE_RENDERER", "gpu "}}, [](const RendererSwitches& s) { EXPECT_FALSE(s.gpu); }},
        {{{"VINDLE_ROUTE", "Cpu"}}, [](const RendererSwitches& s) { EXPECT_EQ(s.route, Route::Cpu); }},
        {{{"VINDLE_ROUTE", " gpu"}}, [](const RendererSwitches& s) { EXPECT_EQ(s.route, Route::Auto); }},
        {{{"VINDLE_ROUTER_RETURN", "  fits "}},
         [](const RendererSwitches& s) { EXPECT_EQ(s.return_rule, ReturnRule::Fits); }},
        {{{"VINDLE_ROUTER_RETURN", "FASTER"}},
         [](const RendererSwitches& s) { EXPECT_EQ(s.return_rule, ReturnRule::Faster); }},
        {{{"VINDLE_ROUTER_OLD", "Timing,escape+ALL"}},
         [](const RendererSwitches& s) {
             // The value is split at commas and plus signs, and ALL sets all four fields whatever
             // stands beside it.
             EXPECT_EQ(s.old, (OldWays{true, true, true, true}));
         }},
        {{{"VINDLE_ROUTER_OLD", " prior + return"}},
         [](const RendererSwitches& s) {
             // The two names set the last two fields; the spaces before them and around the plus
             // sign are ignored.
             EXPECT_EQ(s.old, (OldWays{false, false, true, true}));
         }},
        {{{"VINDLE_RASTER_THREAD", "00"}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.raster_thread); }},
        {{{"VINDLE_RASTER_THREAD", "0"}}, [](const RendererSwitches& s) { EXPECT_FALSE(s.raster_thread); }},
        {{{"VINDLE_RASTER", "Tiny"}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.tiny_raster); }},
        {{{"VINDLE_SW_TRACE", ""}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.software_trace); }},
        {{{"VINDLE_PARTIAL_REDRAW", "0"}}, [](const RendererSwitches& s) { EXPECT_FALSE(s.partial_redraw); }},
        {{{"VINDLE_PARTIAL_REDRAW", "off"}},
         [](const RendererSwitches& s) { EXPECT_TRUE(s.partial_redraw); }},
    };
    for (const auto& c : cases) {
        // Reads from the row and not from the process environment, so variables set on the machine
        // cannot change the result.
        auto s = RendererSwitches::read([&](const char* name) -> std::optional<std::string> {
            for (auto [k, v] : c.env)
                if (std::string_view(k) == name) return std::string(v);
            return std::nullopt;
        });
        // Names the row in a failure message. The first entry is enough, since no row sets more
        // than one variable.
        SCOPED_TRACE(c.env.empty() ? "(none)" : std::string(c.env[0].first) + "=" + c.env[0].second);
        c.check(s);
    }
}

TEST(RendererChoice, FactoryPicksTheSideAndAZeroWidthViewGetsOnePixel) {
    RendererSwitches s;
    s.raster_thread = false;
    RendererRequest request;
    // The width of 0 has to come out as 1, so that the backend still has a surface to draw on.
    request.viewport = {0, 10, 1.0};
    auto renderer = choose_renderer(s, request, RendererFactory::software_only());
    // Both sides come back as the same base type, so the cast shows which one was chosen.
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(renderer.get());
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(software->viewport_dimensions().width, 1u);

    s.gpu = true;
    bool gpu_called = false;
    RendererFactory f = RendererFactory::software_only();
    // Returns a software backend so that the test needs no graphics device. The flag, and not the
    // type of the result, shows that the GPU side was asked.
    f.gpu =
        [&](const RendererRequest& r) -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        gpu_called = true;
        return std::make_unique<render_software::SoftwareRenderBackend>(
            r.viewport, render_software::BackendOptions{.worker = false});
    };
    request.viewport = {4, 4, 1.0};
    auto gpu = choose_renderer(s, request, f);
    EXPECT_TRUE(gpu_called);
}

TEST(RendererChoiceDeath, AFailingRendererEndsTheProcess) {
    RendererSwitches s;
    s.gpu = true;
    RendererFactory f;
    f.gpu = [](const RendererRequest&) -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        return std::unexpected(std::string("Render target texture cannot be larger than 8192px"));
    };
    RendererRequest request;
    request.viewport = {10, 10, 1.0};
    // A GPU failure is final: the process ends with a fixed prefix followed by the factory's own
    // error, and does not go on with the software renderer.
    EXPECT_DEATH(choose_renderer(s, request, f), "Couldn't create the GPU rendering backend: Render target");
}

// ---- allow list

TEST(PathAllowList, ComponentsLinksAndMissingEntries) {
    TempDir t;
    write_file(t.path / "Games/x/y.swf", "x");
    write_file(t.path / "GamesOld/y.swf", "x");
    fs::create_directory_symlink(t.path / "Games/x", t.path / "link");
    PathAllowList list;
    // This folder does not exist; adding it must not disturb the entries that do.
    list.add(t.path / "Gone");
    list.add(t.path / "Games");
    // A path passes if, with links and ".." resolved, it is an allowed folder or lies inside one,
    // compared by whole components: GamesOld starts with the letters of Games but is not in it.
    // link/y.swf leads into Games/x and passes, Games/x/../../GamesOld/y.swf leads out of Games
    // and fails. A file that does not exist is refused even inside Games.
    const std::vector<std::pair<fs::path, bool>> cases{
        {t.path / "Games/x/y.swf", true},
        {t.path / "Games", true},
        {t.path / "GamesOld/y.swf", false},
        {t.path / "link/y.swf", true},
        {t.path / "Games/x/../../GamesOld/y.swf", false},
        {t.path / "Games/missing.swf", false},
    };
    for (const auto& [p, allowed] : cases) EXPECT_EQ(list.is_path_allowed(p), allowed) << p;
}

// In an ordinary folder such as Stuff a movie may also read its neighbours. In the home folder
// itself or in a user folder such as Downloads it gets only its own file, since unrelated files of
// the user lie there.
TEST(PathAllowList, AMovieInAUserFolderGetsOnlyItself) {
    TempDir t;
    const fs::path home = t.path / "home";
    write_file(home / "Downloads/game.swf", "x");
    write_file(home / "Downloads/secret.txt", "x");
    write_file(home / "Stuff/game.swf", "x");
    write_file(home / "Stuff/data.txt", "x");
    write_file(home / "Spiele/game.swf", "x");
    write_file(home / "Spiele/data.txt", "x");
    write_file(home / "top.swf", "x");
    write_file(home / "other.txt", "x");
    const char* old_home = std::getenv("HOME");
    // Copied because setenv() may invalidate the text that getenv() pointed to; afterwards
    // old_home only tells whether HOME was set.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    auto url_of = [](const fs::path& p) { return *url::Url::parse("file://" + p.string()); };
    struct Case {
        fs::path movie, probe;
        bool allowed;
    };
    // The list is built anew for each row, so it follows HOME and the user folders as they are at
    // that moment. The second call relies on this.
    auto check = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases)
            EXPECT_EQ(PathAllowList::for_movie(url_of(c.movie))->is_path_allowed(c.probe), c.allowed)
                << c.movie << " -> " << c.probe;
    };
    check({{home / "Downloads/game.swf", home / "Downloads/game.swf", true},
           {home / "Downloads/game.swf", home / "Downloads/secret.txt", false},
           {home / "top.swf", home / "other.txt", false},
           {home / "Stuff/game.swf", home / "Stuff/data.txt", true},
           {home / "Spiele/game.swf", home / "Spiele/data.txt", true}});
    // A renamed user folder counts too.
    write_file(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Spiele\"\n");
    check({{home / "Spiele/game.swf", home / "Spiele/data.txt", false},
           {home / "Downloads/game.swf", home / "Downloads/secret.txt", true}});
    if (old_home) ::setenv("HOME", saved.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vindle::desktop
