// The player wrapper: executor, renderer switches, allow list, navigator
// interface, fscommand and UI backend requests (the active player and the
// controller's panes are in active_player_test.cpp).

#include "desktop/tests/player_test_util.hpp"

namespace vindle::desktop {
namespace {

TEST(EventLoopExecutor, ReadyFutureRunsOnTheNextLoopTurn) {
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{7});
    bool ran = false;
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
    loop.turn();
    loop.queue->close();
    tx.send(1);
    executor.spawn([]() -> LoadTask { co_return std::expected<void, loader::Error>(); }());
    EXPECT_EQ(logs.count("Couldn't schedule task - event loop is closed"), 2u) << logs.text();
    // The never-polled task is cancelled; the waiting one goes with the player.
    EXPECT_EQ(executor.state()->live_tasks(), 1u);
    executor.state()->cancel_all();
    EXPECT_EQ(executor.state()->live_tasks(), 0u);
}

// A resumption rides in its event: run on the loop while its executor lives,
// dropped unrun once the executor went, and let go with an event the closed
// loop dropped.
TEST(EventLoopExecutor, JobsTravelInTheirEvents) {
    Loop loop;
    auto executor = std::make_unique<EventLoopExecutor>(loop.proxy(), PlayerId{5});
    int ran = 0;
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
    events[0].task();
    EXPECT_EQ(ran, 1);
    events.clear();
    EXPECT_EQ(held.use_count(), 1);

    EventLoopExecutor other(loop.proxy(), PlayerId{6});
    other.executor().post([&ran, held] { ++ran; });
    EXPECT_EQ(held.use_count(), 2);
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
    EXPECT_DEATH(std::thread([&] { events[0].task(); }).join(), "run off the thread that owns it");
}

TEST(PlayerId, Grows) {
    const PlayerId a = PlayerId::next(), b = PlayerId::next();
    EXPECT_EQ(b.value, a.value + 1);
}

// ---- renderer choice

TEST(RendererSwitches, Table) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        std::function<void(const RendererSwitches&)> check;
    };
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
             EXPECT_EQ(s.old, (OldWays{true, true, true, true}));
         }},
        {{{"VINDLE_ROUTER_OLD", " prior + return"}},
         [](const RendererSwitches& s) {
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
        auto s = RendererSwitches::read([&](const char* name) -> std::optional<std::string> {
            for (auto [k, v] : c.env)
                if (std::string_view(k) == name) return std::string(v);
            return std::nullopt;
        });
        SCOPED_TRACE(c.env.empty() ? "(none)" : std::string(c.env[0].first) + "=" + c.env[0].second);
        c.check(s);
    }
}

TEST(RendererChoice, FactoryPicksTheSideAndAZeroWidthViewGetsOnePixel) {
    RendererSwitches s;
    s.raster_thread = false;
    RendererRequest request;
    request.viewport = {0, 10, 1.0};
    auto renderer = choose_renderer(s, request, RendererFactory::software_only());
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(renderer.get());
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(software->viewport_dimensions().width, 1u);

    s.gpu = true;
    bool gpu_called = false;
    RendererFactory f = RendererFactory::software_only();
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
    EXPECT_DEATH(choose_renderer(s, request, f), "Couldn't create the GPU rendering backend: Render target");
}

// ---- allow list

TEST(PathAllowList, ComponentsLinksAndMissingEntries) {
    TempDir t;
    write_file(t.path / "Games/x/y.swf", "x");
    write_file(t.path / "GamesOld/y.swf", "x");
    fs::create_directory_symlink(t.path / "Games/x", t.path / "link");
    PathAllowList list;
    list.add(t.path / "Gone");
    list.add(t.path / "Games");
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
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    auto url_of = [](const fs::path& p) { return *url::Url::parse("file://" + p.string()); };
    struct Case {
        fs::path movie, probe;
        bool allowed;
    };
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

// ---- navigator interface

struct NavFixture {
    TempDir t;
    Loop loop;
    EventLoopExecutor executor{loop.proxy(), PlayerId{9}};
    std::shared_ptr<PathAllowList> list = std::make_shared<PathAllowList>();
    std::shared_ptr<DesktopNavigatorInterface> make(FilesystemAccessMode mode,
                                                    std::vector<std::string> args = {}) {
        return std::make_shared<DesktopNavigatorInterface>(preferences(t.path / "config", std::move(args)),
                                                           loop.proxy(), list, mode, executor.state());
    }
};

std::string read_opened(frontend_utils::OpenedFile& f) {
    auto bytes = f.read_all();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<error>");
}

TEST(DesktopNavigatorInterface, FileAccessByModeAndList) {
    NavFixture f;
    write_file(f.t.path / "in/a.txt", "inside");
    write_file(f.t.path / "out/b.txt", "outside");
    f.list->add(f.t.path / "in");
    struct Case {
        FilesystemAccessMode mode;
        fs::path path;
        std::optional<bool> answer;  // the dialog's answer; none: no dialog expected
        std::optional<std::string> read;
    };
    const std::vector<Case> cases{
        {FilesystemAccessMode::Deny, f.t.path / "in/a.txt", std::nullopt, "inside"},
        {FilesystemAccessMode::Deny, f.t.path / "out/b.txt", std::nullopt, std::nullopt},
        {FilesystemAccessMode::Allow, f.t.path / "out/b.txt", std::nullopt, "outside"},
        {FilesystemAccessMode::Ask, f.t.path / "out/b.txt", true, "outside"},
        {FilesystemAccessMode::Ask, f.t.path / "out/b.txt", false, std::nullopt},
        {FilesystemAccessMode::Allow, f.t.path / "out/missing.txt", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto nav = f.make(c.mode);
        int dialogs = 0;
        auto result =
            run_task(f.loop, f.executor.state(), nav->open_file(c.path), [&](std::vector<VindleEvent>& es) {
                for (auto& e : es)
                    if (auto d = dialog_of(e)) {
                        ++dialogs;
                        EXPECT_EQ(d->kind, DialogRequest::Kind::FilesystemAccess);
                        EXPECT_EQ(d->path, fs::canonical(c.path));
                        EXPECT_EQ(d->allow_list, f.list);
                        d->answer->answer(*c.answer);
                    }
            });
        SCOPED_TRACE(c.path.string());
        ASSERT_TRUE(result);
        EXPECT_EQ(dialogs, c.answer ? 1 : 0);
        if (c.read) {
            ASSERT_TRUE(*result);
            EXPECT_EQ(read_opened(**result), *c.read);
        } else {
            EXPECT_FALSE(*result);
        }
    }
}

TEST(DesktopNavigatorInterface, AnUnansweredDialogRefusesAndSocketsAsk) {
    NavFixture f;
    auto nav = f.make(FilesystemAccessMode::Ask);
    int asked = 0;
    auto socket = run_task(f.loop, f.executor.state(), nav->confirm_socket("example.org", 843),
                           [&](std::vector<VindleEvent>& es) {
                               for (auto& e : es)
                                   if (auto d = dialog_of(e)) {
                                       ++asked;
                                       EXPECT_EQ(d->kind, DialogRequest::Kind::NetworkAccess);
                                       EXPECT_EQ(d->host, "example.org");
                                       EXPECT_EQ(d->port, 843);
                                       e.drop();  // the window went away without answering
                                   }
                           });
    ASSERT_TRUE(socket);
    EXPECT_FALSE(*socket);
    EXPECT_EQ(asked, 1);
}

TEST(DesktopNavigatorInterface, WebsitesByOpenUrlMode) {
    NavFixture f;
    {
        LogCapture logs;
        f.make(FilesystemAccessMode::Ask, {"--open-url-mode", "deny"})
            ->navigate_to_website(*url::Url::parse("https://example.org/"));
        EXPECT_EQ(logs.count("SWF tried to open a website, but opening a website is not allowed"), 1u);
        EXPECT_TRUE(f.loop.queue->take_all().empty());
    }
    f.make(FilesystemAccessMode::Ask, {"--open-url-mode", "confirm"})
        ->navigate_to_website(*url::Url::parse("https://example.org/"));
    auto events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    auto d = dialog_of(events[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DialogRequest::Kind::OpenUrl);
    EXPECT_EQ(d->url->as_str(), "https://example.org/");
}

// ---- fscommand

TEST(DesktopFSCommandProvider, Table) {
    struct Case {
        const char* command;
        const char* args;
        bool handled;
        std::optional<VindleEventKind> sent;
    };
    const std::vector<Case> cases{
        {"quit", "", true, VindleEventKind::Exit},
        {"quit", "now please", true, VindleEventKind::Exit},
        {"QUIT", "", false, std::nullopt},
        {"Quit", "", false, std::nullopt},
        {"fullscreen", "true", true, VindleEventKind::EnterFullscreen},
        {"fullscreen", "false", true, VindleEventKind::ExitFullscreen},
        {"fullscreen", "TRUE", true, std::nullopt},
        {"allowscale", "true", false, std::nullopt},
    };
    for (const auto& c : cases) {
        Loop loop;
        DesktopFSCommandProvider p(loop.proxy());
        EXPECT_EQ(p.on_fs_command(c.command, c.args), c.handled) << c.command;
        auto events = loop.queue->take_all();
        ASSERT_EQ(events.size(), c.sent ? 1u : 0u) << c.command;
        if (c.sent) {
            EXPECT_EQ(events[0].kind, *c.sent);
        }
    }
    // A closed loop is no error.
    Loop closed;
    closed.queue->close();
    EXPECT_TRUE(DesktopFSCommandProvider(closed.proxy()).on_fs_command("quit", ""));
}

// ---- ExternalInterface

TEST(DesktopExternalInterfaceProvider, Table) {
    using V = external::Value;
    const std::string page = "https://example.org/game.html?a=1";
    struct Case {
        bool spoofed;
        std::string name;
        std::vector<V> args;
        V result;
        const char* warning;  // nullptr: none
    };
    const std::vector<Case> cases{
        {true, "top.location.href.toString", {}, V::from_string(page), nullptr},
        {true, "window.location.href.toString", {}, V::from_string(page), nullptr},
        {true, "document.location.href.toString", {V::from_number(1)}, V::from_string(page), nullptr},
        {true,
         "Window.location.href.toString",
         {},
         V::null(),
         "Trying to call unknown ExternalInterface method: Window.location.href.toString"},
        {false,
         "window.location.href.toString",
         {},
         V::null(),
         "Trying to call unknown ExternalInterface method: window.location.href.toString"},
        {true, "eval", {V::from_string("window.location.href")}, V::from_string(page), nullptr},
        {true, "eval", {V::from_string("top.location.href")}, V::from_string(page), nullptr},
        {true, "eval", {V::from_string("document.location.href")}, V::from_string(page), nullptr},
        {true,
         "eval",
         {V::from_string("window.location.href"), V::from_number(1)},
         V::null(),
         "Trying to call eval with ExternalInterface: [String(\"window.location.href\"), Number(1.0)]"},
        {true,
         "eval",
         {V::from_string("location.href")},
         V::null(),
         "Trying to call eval with ExternalInterface: [String(\"location.href\")]"},
        {false,
         "eval",
         {V::from_string("window.location.href")},
         V::null(),
         "Trying to call eval with ExternalInterface: [String(\"window.location.href\")]"},
        {true, "eval", {}, V::null(), "Trying to call eval with ExternalInterface: []"},
        {true,
         "alert",
         {V::from_string("hi")},
         V::null(),
         "Trying to call unknown ExternalInterface method: alert"},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        DesktopExternalInterfaceProvider p(c.spoofed ? std::optional(page) : std::nullopt);
        EXPECT_EQ(p.answer(c.name, c.args), c.result) << c.name;
        if (c.warning) {
            EXPECT_EQ(logs.count(c.warning), 1u) << c.name << "\n" << logs.text();
        } else {
            EXPECT_EQ(logs.count("Trying to call"), 0u) << c.name;
        }
        EXPECT_FALSE(p.get_id());
    }
}

// ---- UI backend

struct UiFixture {
    TempDir t;
    Loop loop;
    DesktopUiBackend make(bool main, std::vector<std::string> args = {}) {
        return DesktopUiBackend(nullptr, loop.proxy(), std::make_shared<FontDatabase>(),
                                preferences(t.path / "config", std::move(args)), main, std::nullopt);
    }
};

TEST(DesktopUiBackend, MessagesAndLoadFailuresAreDialogRequests) {
    UiFixture f;
    auto ui = f.make(true);
    ui.message("hello");
    auto events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    auto d = dialog_of(events[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DialogRequest::Kind::Message);
    EXPECT_EQ(d->title, "Kelmo Games Launcher · Vindle");
    EXPECT_EQ(d->text, "hello");

    ui.display_root_movie_download_failed_message(true, "ignored");
    events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, VindleEventKind::RequestRedraw);
    EXPECT_EQ(dialog_of(events[1])->title, "Movie Failed to Load");

    auto companion = f.make(false);
    companion.display_root_movie_download_failed_message(false, "");
    events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(dialog_of(events[0])->kind, DialogRequest::Kind::RootMovieLoadError);
}

TEST(DesktopUiBackend, UnsupportedVideoNeverRunsScriptsAndAsksWithoutWaiting) {
    UiFixture f;
    for (const char* mode : {"allow", "confirm", "deny"}) {
        LogCapture logs;
        auto ui = f.make(true, {"--open-url-mode", mode});
        ui.display_unsupported_video(*url::Url::parse("javascript:alert(1)"));
        EXPECT_TRUE(f.loop.queue->take_all().empty()) << mode;
        EXPECT_EQ(logs.count("javascript calls are not allowed"), 1u) << mode;
    }
    LogCapture logs;
    auto ui = f.make(true, {"--open-url-mode", "confirm"});
    ui.display_unsupported_video(*url::Url::parse("https://example.org/v.mp4"));
    auto events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    auto d = dialog_of(events[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DialogRequest::Kind::UnsupportedVideo);
    EXPECT_EQ(d->text, "The SWF file wants to open the website https://example.org/v.mp4");
    d->answer->answer(false);
    EXPECT_EQ(logs.count("the user declined the request"), 1u);
}

TEST(DesktopUiBackend, PointerStateAndFullscreenWithoutWindow) {
    UiFixture f;
    auto ui = f.make(true);
    EXPECT_TRUE(ui.mouse_visible());
    EXPECT_EQ(ui.cursor(), MouseCursor::Arrow);
    ui.set_mouse_cursor(MouseCursor::Hand);
    ui.set_mouse_visible(false);
    EXPECT_FALSE(ui.mouse_visible());
    EXPECT_EQ(ui.cursor(), MouseCursor::Hand);
    EXPECT_FALSE(ui.set_fullscreen(true));  // what SDL did is reported: nothing, without a window
    EXPECT_FALSE(ui.device_fonts_as_on_windows());
}

// ---- notifications

TEST(NotificationForwarder, InOrderUntilTheChannelCloses) {
    Loop loop;
    auto channel = NotificationChannel::make();
    auto forwarder = start_notification_forwarder(std::move(channel.receiver), loop.proxy(), nullptr);
    {
        auto sender = std::move(channel.sender);
        ASSERT_TRUE(sender.send(PlayerNotification::input_method_on(true, 1, 2, 3, 4)));
        ASSERT_TRUE(sender.send(PlayerNotification::input_method_off()));
    }
    auto events = loop.queue->take_all();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::any_cast<PlayerNotification>(events[0].payload).kind,
              PlayerNotification::Kind::InputMethodOn);
    EXPECT_TRUE(std::any_cast<PlayerNotification>(events[0].payload).password);
    EXPECT_EQ(std::any_cast<PlayerNotification>(events[1].payload).kind,
              PlayerNotification::Kind::InputMethodOff);
}

// ---- active player

}  // namespace
}  // namespace vindle::desktop

namespace vindle::desktop {
namespace {

// ---- the system browser, through a recording xdg-open on PATH

TEST(DesktopUiBackend, JavascriptNeverReachesTheBrowser) {
    UiFixture f;
    const fs::path bin = f.t.path / "bin";
    const fs::path record = f.t.path / "opened.txt";
    write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> " + record.string() + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    auto ui = f.make(true, {"--open-url-mode", "allow"});
    ui.display_unsupported_video(*url::Url::parse("javascript:window.open('x')"));
    ui.display_unsupported_video(*url::Url::parse("https://example.org/clip.flv"));
    ::setenv("PATH", old_path.c_str(), 1);
    std::string opened;
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(record);
        opened.assign(std::istreambuf_iterator<char>(in), {});
        if (!opened.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened, "https://example.org/clip.flv\n");
}

// ---- the clipboard under X (the desktop_player_x test runs these under Xvfb)

class DesktopUiBackendX : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    }
};

// Runs a command while SDL answers the X selection requests it gets meanwhile.
std::string run_pumping(const std::string& command) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread t([&] {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        char buffer[1024];
        while (pipe && !std::feof(pipe.get())) {
            const size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get());
            if (n == 0) break;
            out.append(buffer, n);
        }
        done = true;
    });
    while (!done) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.join();
    return out;
}

TEST_F(DesktopUiBackendX, ClipboardAgainstXclip) {
    UiFixture f;
    auto ui = f.make(true);
    ui.set_clipboard_content("héllo Vindle");
    EXPECT_EQ(run_pumping("timeout 10 xclip -o -selection clipboard"), "héllo Vindle");
    run_pumping("printf 'from xclip' | timeout 10 xclip -i -selection clipboard -loops 5 >/dev/null 2>&1 &");
    std::string got;
    for (int i = 0; i < 200 && got != "from xclip"; ++i) {
        SDL_PumpEvents();
        got = ui.clipboard_content();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, "from xclip");
    EXPECT_TRUE(ui.clipboard_available());
}

TEST_F(DesktopUiBackendX, FullscreenReportsWhatSdlDid) {
    UiFixture f;
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    DesktopUiBackend ui(window, f.loop.proxy(), nullptr, preferences(f.t.path / "config"), true,
                        std::nullopt);
    EXPECT_TRUE(ui.set_fullscreen(true));
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_TRUE(ui.set_fullscreen(false));
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace vindle::desktop

#include "base/testing/unprivileged.hpp"
#include "desktop/backends/file_selection.hpp"

namespace vindle::desktop {
namespace {

TEST(DesktopFileSelection, NamesAndTypes) {
    TempDir t;
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"movie.swf", ".swf"},
        {"archive.tar.gz", ".gz"},
        {".profile", std::nullopt},
        {"README", std::nullopt},
        {"file.", "."},
    };
    for (const auto& [name, type] : cases) {
        write_file(t.path / name, "x");
        DesktopFileSelection s(t.path / name);
        EXPECT_EQ(s.file_name(), name);
        EXPECT_EQ(s.file_type(), type) << name;
        EXPECT_FALSE(s.creator());
    }
    DesktopFileSelection bad(t.path / "caf\xe9.t\xe9xt");
    EXPECT_EQ(bad.file_name(), "");
    EXPECT_FALSE(bad.file_type());
}

TEST(DesktopFileSelection, ContentsMetadataAndMissingFiles) {
    TempDir t;
    write_file(t.path / "a.txt", "hello");
    DesktopFileSelection a(t.path / "a.txt");
    EXPECT_EQ(std::string(a.contents().begin(), a.contents().end()), "hello");
    EXPECT_EQ(a.size(), 5u);
    ASSERT_TRUE(a.modification_time());
    EXPECT_LE(std::chrono::abs(*a.modification_time() - std::chrono::system_clock::now()),
              std::chrono::minutes(5));
    // A save dialog's new name: no metadata, no contents, still a name.
    DesktopFileSelection fresh(t.path / "new.sol");
    EXPECT_FALSE(fresh.size());
    EXPECT_FALSE(fresh.modification_time());
    EXPECT_TRUE(fresh.contents().empty());
    EXPECT_EQ(fresh.file_name(), "new.sol");
    const std::string data = "saved";
    fresh.write_and_refresh(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(fresh.size(), 5u);
    EXPECT_EQ(std::string(fresh.contents().begin(), fresh.contents().end()), "saved");
}

// File modes do not stop root: the read-only file case runs as an unprivileged
// user; a file of the kernel's that nobody may write stops everyone.
TEST(DesktopFileSelection, WriteToAReadOnlyFileRefreshesFromDisk) {
    const std::string data = "ours";
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    {
        DesktopFileSelection s("/proc/version");
        const std::string before(s.contents().begin(), s.contents().end());
        ASSERT_FALSE(before.empty());
        s.write_and_refresh(bytes);
        EXPECT_EQ(std::string(s.contents().begin(), s.contents().end()), before);
    }
    TempDir t;
    write_file(t.path / "keep.txt", "original");
    vindle::testing::give_to_unprivileged(t.path);
    vindle::testing::run_unprivileged([&] {
        DesktopFileSelection s(t.path / "keep.txt");
        write_file(t.path / "keep.txt", "changed!");  // changed by someone else meanwhile
        fs::permissions(t.path / "keep.txt", fs::perms::owner_read);
        s.write_and_refresh(bytes);
        EXPECT_EQ(std::string(s.contents().begin(), s.contents().end()), "changed!");
        EXPECT_EQ(s.size(), 8u);
        std::ifstream in(t.path / "keep.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "changed!");
        fs::permissions(t.path / "keep.txt", fs::perms::owner_all);
    });
}

TEST(DesktopFileSelection, OversizedFilesGiveNoContents) {
    TempDir t;
    { std::ofstream out(t.path / "big.bin", std::ios::binary); }
    fs::resize_file(t.path / "big.bin", MAX_SELECTED_FILE + 1);  // sparse: nothing is written
    LogCapture logs;
    DesktopFileSelection s(t.path / "big.bin");
    EXPECT_TRUE(s.contents().empty());
    EXPECT_EQ(s.size(), MAX_SELECTED_FILE + 1);
    EXPECT_EQ(logs.count("larger than"), 1u);
}

}  // namespace
}  // namespace vindle::desktop
