// The player wrapper: executor, renderer switches, allow list, navigator
// interface, fscommand, UI backend requests, the active player headless and
// the controller's panes.

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include <any>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.hpp"
#include "core/notification.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/backends/fscommand.hpp"
#include "desktop/backends/navigator_interface.hpp"
#include "desktop/backends/path_allow_list.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/player/active_player.hpp"
#include "desktop/player/controller.hpp"
#include "desktop/player/executor.hpp"
#include "desktop/player/notifications.hpp"
#include "desktop/player/renderer_choice.hpp"
#include "desktop/player/window_players.hpp"
#include "render/software/backend.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

// ---- helpers

struct Loop {
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>([] { return true; });
    EventLoopProxy proxy() const { return EventLoopProxy(queue); }
    // Runs the queued tasks once (one loop turn); the other events are returned.
    std::vector<VindleEvent> turn() {
        std::vector<VindleEvent> others;
        for (auto& e : queue->take_all()) {
            if (e.kind == VindleEventKind::RunTask) {
                if (e.task.run) e.task.run();
            } else {
                others.push_back(std::move(e));
            }
        }
        return others;
    }
};

class LogCapture {
public:
    LogCapture() {
        vindle::set_log_filter(LogFilter::parse("info"));
        vindle::set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)});
    }
    ~LogCapture() {
        vindle::set_log_sinks({});
        vindle::init_logging();
    }
    std::string text() const { return out_.str(); }
    size_t count(std::string_view needle) const {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::ostringstream out_;
};

class TempDir {
public:
    TempDir() {
        static int n = 0;
        path = fs::temp_directory_path() / fmt::format("vindle-player-{}-{}", getpid(), n++);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

GlobalPreferences preferences(const fs::path& config, std::vector<std::string> args = {}) {
    args.insert(args.begin(), "vindle");
    args.push_back("--config");
    args.push_back(config.string());
    auto opt = parse_command_line(args);
    EXPECT_TRUE(opt);
    auto g = GlobalPreferences::load(std::move(*opt));
    EXPECT_TRUE(g);
    return std::move(*g);
}

std::shared_ptr<DialogRequest> dialog_of(VindleEvent& e) {
    if (e.kind != VindleEventKind::ShowDialog) return nullptr;
    auto* r = std::any_cast<std::shared_ptr<DialogRequest>>(&e.payload);
    return r ? *r : nullptr;
}

template <class T>
std::optional<T> run_task(Loop& loop, std::shared_ptr<executor_detail::State> state, Task<T> task,
                          const std::function<void(std::vector<VindleEvent>&)>& on_events = {}) {
    auto out = std::make_shared<std::optional<T>>();
    state->spawn([](Task<T> t, std::shared_ptr<std::optional<T>> o) -> Task<void> {
        o->emplace(co_await std::move(t));
    }(std::move(task), out));
    for (int i = 0; i < 100 && !*out; ++i) {
        auto events = loop.turn();
        if (on_events) on_events(events);
        if (!*out) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::move(*out);
}

// ---- executor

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
    events[0].task.run();
    EXPECT_TRUE(ran);
    EXPECT_EQ(executor.state()->live_tasks(), 0u);
}

TEST(EventLoopExecutor, FailedLoadLogsOneAsyncError) {
    LogCapture logs;
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{1});
    executor.spawn([]() -> LoadTask { co_return std::unexpected(loader::Error::fetch_error("no such file")); }());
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

TEST(EventLoopExecutorDeath, RunningATaskOnAnotherThreadEndsTheProcess) {
    Loop loop;
    EventLoopExecutor executor(loop.proxy(), PlayerId{4});
    executor.spawn([]() -> LoadTask { co_return std::expected<void, loader::Error>(); }());
    auto events = loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DEATH(std::thread([&] { events[0].task.run(); }).join(), "run off the thread that owns it");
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
        {{}, [](const RendererSwitches& s) {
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
         [](const RendererSwitches& s) { EXPECT_EQ(s.old, (OldWays{true, true, true, true})); }},
        {{{"VINDLE_ROUTER_OLD", " prior + return"}},
         [](const RendererSwitches& s) { EXPECT_EQ(s.old, (OldWays{false, false, true, true})); }},
        {{{"VINDLE_RASTER_THREAD", "00"}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.raster_thread); }},
        {{{"VINDLE_RASTER_THREAD", "0"}}, [](const RendererSwitches& s) { EXPECT_FALSE(s.raster_thread); }},
        {{{"VINDLE_RASTER", "Tiny"}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.tiny_raster); }},
        {{{"VINDLE_SW_TRACE", ""}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.software_trace); }},
        {{{"VINDLE_PARTIAL_REDRAW", "0"}}, [](const RendererSwitches& s) { EXPECT_FALSE(s.partial_redraw); }},
        {{{"VINDLE_PARTIAL_REDRAW", "off"}}, [](const RendererSwitches& s) { EXPECT_TRUE(s.partial_redraw); }},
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
    f.gpu = [&](const RendererRequest& r) -> std::expected<std::unique_ptr<render::RenderBackend>, std::string> {
        gpu_called = true;
        return std::make_unique<render_software::SoftwareRenderBackend>(r.viewport,
                                                                         render_software::BackendOptions{.worker = false});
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
    std::shared_ptr<DesktopNavigatorInterface> make(FilesystemAccessMode mode, std::vector<std::string> args = {}) {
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
        auto result = run_task(f.loop, f.executor.state(), nav->open_file(c.path), [&](std::vector<VindleEvent>& es) {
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
        f.make(FilesystemAccessMode::Ask, {"--open-url-mode", "deny"})->navigate_to_website(*url::Url::parse("https://example.org/"));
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
    EXPECT_EQ(std::any_cast<PlayerNotification>(events[0].payload).kind, PlayerNotification::Kind::InputMethodOn);
    EXPECT_TRUE(std::any_cast<PlayerNotification>(events[0].payload).password);
    EXPECT_EQ(std::any_cast<PlayerNotification>(events[1].payload).kind, PlayerNotification::Kind::InputMethodOff);
}

// ---- active player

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
        return *url::Url::parse("file://" + fs::canonical(fs::path(VINDLE_SOURCE_DIR) / "examples/sample.swf").string());
    }
};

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
    EXPECT_TRUE(player.allow_list()->is_path_allowed(fs::path(VINDLE_SOURCE_DIR) / "examples/make-sample.py"));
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
    const auto movie = tests::swf_file(6, tests::concat({tests::tag(12, action),
                                                                   tests::show_frame(), tests::end_tag()}));
    const fs::path file = f.t.path / "quit.swf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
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
        {"no audio device", [](PlayerFixture&, ActivePlayerInputs& in) {
             in.audio_output = [](const std::optional<std::string>&)
                 -> std::expected<std::unique_ptr<AudioBackend>, std::string> { return std::unexpected(std::string("no device")); };
         }, "Unable to create audio device: no device"},
        {"storage folder under a file", [](PlayerFixture& f, ActivePlayerInputs& in) {
             write_file(f.t.path / "file", "x");
             in.options.save_directory = f.t.path / "file/saves";
         }, "Unable to create storage dir"},
        {"unreadable recording", [](PlayerFixture& f, ActivePlayerInputs&) {
             ::setenv("VINDLE_REPLAY", (f.t.path / "no-recording").c_str(), 1);
         }, "Couldn't load the recording"},
        {"a bundle that does not parse", [](PlayerFixture& f, ActivePlayerInputs& in) {
             write_file(f.t.path / "b/vindle-bundle.toml", "[bundle\n");
             in.movie_url = *url::Url::parse("file://" + (f.t.path / "b").string());
         }, "Couldn't open bundle at"},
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
    for (const auto& c : cases) EXPECT_EQ(ActivePlayer::label_for(c.title, c.role, c.name), c.label) << c.name;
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
    PlayerController controller{
        [this](const LaunchOptions&, const url::Url& url, MovieRole role) {
            ActivePlayer p(f.inputs(url, role));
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
    EXPECT_EQ(c.delivered, (decltype(c.delivered){{c.id(1), K::MouseLeave}, {c.id(1), K::FocusLost}, {c.id(0), K::FocusGained}}));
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
    DesktopUiBackend ui(window, f.loop.proxy(), nullptr, preferences(f.t.path / "config"), true, std::nullopt);
    EXPECT_TRUE(ui.set_fullscreen(true));
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_TRUE(ui.set_fullscreen(false));
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace vindle::desktop

#include "desktop/backends/file_selection.hpp"

namespace vindle::desktop {
namespace {

TEST(DesktopFileSelection, NamesAndTypes) {
    TempDir t;
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"movie.swf", ".swf"}, {"archive.tar.gz", ".gz"}, {".profile", std::nullopt},
        {"README", std::nullopt}, {"file.", "."},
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
    EXPECT_LE(std::chrono::abs(*a.modification_time() - std::chrono::system_clock::now()), std::chrono::minutes(5));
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

TEST(DesktopFileSelection, WriteToAReadOnlyFileRefreshesFromDisk) {
    const std::string data = "ours";
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (::geteuid() == 0) {
        // File modes do not stop root: a file of the kernel's that nobody may write does.
        DesktopFileSelection s("/proc/version");
        const std::string before(s.contents().begin(), s.contents().end());
        ASSERT_FALSE(before.empty());
        s.write_and_refresh(bytes);
        EXPECT_EQ(std::string(s.contents().begin(), s.contents().end()), before);
        return;
    }
    TempDir t;
    write_file(t.path / "keep.txt", "original");
    DesktopFileSelection s(t.path / "keep.txt");
    write_file(t.path / "keep.txt", "changed!");  // changed by someone else meanwhile
    fs::permissions(t.path / "keep.txt", fs::perms::owner_read);
    s.write_and_refresh(bytes);
    EXPECT_EQ(std::string(s.contents().begin(), s.contents().end()), "changed!");
    EXPECT_EQ(s.size(), 8u);
    fs::permissions(t.path / "keep.txt", fs::perms::owner_all);
}

TEST(DesktopFileSelection, OversizedFilesGiveNoContents) {
    TempDir t;
    {
        std::ofstream out(t.path / "big.bin", std::ios::binary);
    }
    fs::resize_file(t.path / "big.bin", MAX_SELECTED_FILE + 1);  // sparse: nothing is written
    LogCapture logs;
    DesktopFileSelection s(t.path / "big.bin");
    EXPECT_TRUE(s.contents().empty());
    EXPECT_EQ(s.size(), MAX_SELECTED_FILE + 1);
    EXPECT_EQ(logs.count("larger than"), 1u);
}

}  // namespace
}  // namespace vindle::desktop
