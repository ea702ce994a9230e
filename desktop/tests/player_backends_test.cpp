// The player's desktop backends: navigator interface, fscommand,
// ExternalInterface, UI backend requests, notifications, the system browser
// and the clipboard under X.

#include <SDL.h>

#include "core/notification.hpp"
#include "desktop/backends/external_interface.hpp"
#include "desktop/backends/fscommand.hpp"
#include "desktop/backends/navigator_interface.hpp"
#include "desktop/backends/path_allow_list.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/player/notifications.hpp"
#include "desktop/tests/player_test_util.hpp"

namespace vindle::desktop {
namespace {

// ---- navigator interface

struct NavFixture {
    TempDir t;
    Loop loop;
    // Built from the loop's proxy, so it has to be declared after the loop; members are
    // constructed in the order they are declared.
    EventLoopExecutor executor{loop.proxy(), PlayerId{9}};
    // Shared with each navigator made below, so a test can add folders and also check that a
    // dialog request carries this very list.
    std::shared_ptr<PathAllowList> list = std::make_shared<PathAllowList>();
    // Every call gives a new navigator on the same list, loop and executor, so two of them differ
    // only in the mode and in the options, which are written as on a command line.
    std::shared_ptr<DesktopNavigatorInterface> make(FilesystemAccessMode mode,
                                                    std::vector<std::string> args = {}) {
        return std::make_shared<DesktopNavigatorInterface>(preferences(t.path / "config", std::move(args)),
                                                           loop.proxy(), list, mode, executor.state());
    }
};

// A failed read becomes a text that none of the test files contains. The comparison then fails
// with a readable value, where using the empty result would be undefined.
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
        // The content expected from the file, or none when the open has to fail.
        std::optional<std::string> read;
    };
    // The list outranks the mode: a file below an added folder opens even under Deny. Outside it,
    // Deny refuses without a dialog and Ask follows the answer. The refusal comes after the
    // consent for the same file and still expects a dialog, so one consent does not put the file
    // on the shared list. Permission alone is not enough either, as the missing file under Allow
    // shows.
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
        // Under Ask the task cannot finish before its dialog is answered, so the answer is given
        // from the callback, while the task is still running.
        auto result =
            run_task(f.loop, f.executor.state(), nav->open_file(c.path), [&](std::vector<VindleEvent>& es) {
                for (auto& e : es)
                    if (auto d = dialog_of(e)) {
                        ++dialogs;
                        EXPECT_EQ(d->kind, DialogRequest::Kind::FilesystemAccess);
                        // The request names the path with links resolved, which matters where the
                        // temporary folder is itself reached through one. fs::canonical throws for
                        // a missing file, so an Ask case needs a file that exists.
                        EXPECT_EQ(d->path, fs::canonical(c.path));
                        EXPECT_EQ(d->allow_list, f.list);
                        d->answer->answer(*c.answer);
                    }
            });
        SCOPED_TRACE(c.path.string());
        // There are two levels here: the outer value tells whether run_task brought back a result,
        // the inner one whether a file was opened.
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
                                       // Dropping the request has to count as a refusal. If it
                                       // left the task pending, a closed window would keep the
                                       // movie waiting for its socket.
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
        // The refusal leaves its trace only in the log, and the empty queue shows that the user is
        // not asked either.
        EXPECT_EQ(logs.count("SWF tried to open a website, but opening a website is not allowed"), 1u);
        EXPECT_TRUE(f.loop.queue->take_all().empty());
    }
    f.make(FilesystemAccessMode::Ask, {"--open-url-mode", "confirm"})
        ->navigate_to_website(*url::Url::parse("https://example.org/"));
    // With confirm the address travels inside the dialog request, and exactly one event is posted
    // for it.
    auto events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    auto d = dialog_of(events[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DialogRequest::Kind::OpenUrl);
    EXPECT_EQ(d->url->as_str(), "https://example.org/");
}

// ---- fscommand

TEST(DesktopFSCommandProvider, Table) {
    // handled and sent are separate results. "fullscreen" with "TRUE" is a known command, so it is
    // handled, but its argument is compared by case and nothing is sent. "QUIT" is not known at
    // all, and "quit" ignores its arguments.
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
        // A new loop for each case, so that an event left by one cannot be counted in the next.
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
    // The result tells whether the command is known, not whether its event could be delivered.
    EXPECT_TRUE(DesktopFSCommandProvider(closed.proxy()).on_fs_command("quit", ""));
}

// ---- ExternalInterface

TEST(DesktopExternalInterfaceProvider, Table) {
    using V = external::Value;
    const std::string page = "https://example.org/game.html?a=1";
    // With a spoofed address the provider answers two forms: the method name
    // <object>.location.href.toString, and eval with one string that names the same property, for
    // top, window and document. Case matters. Extra arguments are ignored in the first form but
    // refused in the second. Without a spoofed address, both give null and a warning.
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
        // Captures one case at a time, so a count of 1 belongs to this call alone.
        LogCapture logs;
        DesktopExternalInterfaceProvider p(c.spoofed ? std::optional(page) : std::nullopt);
        EXPECT_EQ(p.answer(c.name, c.args), c.result) << c.name;
        if (c.warning) {
            EXPECT_EQ(logs.count(c.warning), 1u) << c.name << "\n" << logs.text();
        } else {
            // Both kinds of warning begin with these words, so one search rules out either.
            EXPECT_EQ(logs.count("Trying to call"), 0u) << c.name;
        }
        EXPECT_FALSE(p.get_id());
    }
}

// ---- UI backend

struct UiFixture {
    TempDir t;
    Loop loop;
    // The window is null, so the tests that use this need no display.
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

    // A redraw request comes first and the dialog second, and the order is part of the check.
    ui.display_root_movie_download_failed_message(true, "ignored");
    events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, VindleEventKind::RequestRedraw);
    EXPECT_EQ(dialog_of(events[1])->title, "Movie Failed to Load");

    // Here both main and the call's first argument are false. The request is then a
    // RootMovieLoadError, and no redraw is asked for.
    auto companion = f.make(false);
    companion.display_root_movie_download_failed_message(false, "");
    events = f.loop.queue->take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(dialog_of(events[0])->kind, DialogRequest::Kind::RootMovieLoadError);
}

TEST(DesktopUiBackend, UnsupportedVideoNeverRunsScriptsAndAsksWithoutWaiting) {
    UiFixture f;
    // A javascript address is refused whatever the mode says: allow does not let it through, and
    // confirm does not even ask.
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
    // The call above returned before there was an answer. Answering now still reaches the code
    // behind the request, which logs the refusal at once, as the next line expects it without
    // waiting.
    d->answer->answer(false);
    EXPECT_EQ(logs.count("the user declined the request"), 1u);
}

TEST(DesktopUiBackend, PointerStateAndFullscreenWithoutWindow) {
    UiFixture f;
    auto ui = f.make(true);
    EXPECT_TRUE(ui.mouse_visible());
    EXPECT_EQ(ui.cursor(), MouseCursor::Arrow);
    // Shape and visibility are kept apart: hiding the pointer must not reset the hand, so that the
    // right shape is there when it is shown again. Both are remembered without a window.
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
        // Moved into this block so that the sender is destroyed at its end, which closes the
        // channel. What was sent before that must still arrive, in the order it was sent.
        auto sender = std::move(channel.sender);
        ASSERT_TRUE(sender.send(PlayerNotification::input_method_on(true, 1, 2, 3, 4)));
        ASSERT_TRUE(sender.send(PlayerNotification::input_method_off()));
    }
    auto events = loop.queue->take_all();
    ASSERT_EQ(events.size(), 2u);
    // any_cast throws if the payload holds another type, so a wrong payload also fails here.
    EXPECT_EQ(std::any_cast<PlayerNotification>(events[0].payload).kind,
              PlayerNotification::Kind::InputMethodOn);
    EXPECT_TRUE(std::any_cast<PlayerNotification>(events[0].payload).password);
    EXPECT_EQ(std::any_cast<PlayerNotification>(events[1].payload).kind,
              PlayerNotification::Kind::InputMethodOff);
}

// ---- the system browser, through a recording xdg-open on PATH

TEST(DesktopUiBackend, JavascriptNeverReachesTheBrowser) {
    UiFixture f;
    const fs::path bin = f.t.path / "bin";
    const fs::path record = f.t.path / "opened.txt";
    // A fake xdg-open that appends its first argument to a file. Because it appends, a second call
    // would leave a second line and fail the comparison at the end.
    write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> " + record.string() + "\n");
    // Without the right to execute, the search through PATH would pass over this script and go on
    // to the system's own.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string, because setenv may invalidate what getenv returned, and the old value
    // is needed again to restore PATH.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    auto ui = f.make(true, {"--open-url-mode", "allow"});
    // The javascript address goes first, so a call made for it would have had a head start on the
    // one the test waits for.
    ui.display_unsupported_video(*url::Url::parse("javascript:window.open('x')"));
    ui.display_unsupported_video(*url::Url::parse("https://example.org/clip.flv"));
    ::setenv("PATH", old_path.c_str(), 1);
    std::string opened;
    // The script may still be running when the call returns, so the record is polled for up to 500
    // times 10 ms, about five seconds. It is opened anew each time, as it does not exist before
    // the first write.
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
    // A skip in SetUp keeps the test's body from running, so the tests below can count on SDL's
    // video part being initialised.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    }
};

// Runs a command while SDL answers the X selection requests it gets meanwhile.
std::string run_pumping(const std::string& command) {
    std::string out;
    // Written by the reading thread and polled by this one, hence atomic. The text needs no lock,
    // as it is returned only after join.
    std::atomic<bool> done{false};
    // Under X the program that owns the selection hands it out itself. If xclip asks for our text
    // while this thread waits on the pipe, neither gets any further, so the reading is done on
    // another thread.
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
        // Short enough to answer a request quickly, and it keeps the loop from using a whole
        // processor core.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.join();
    return out;
}

TEST_F(DesktopUiBackendX, ClipboardAgainstXclip) {
    UiFixture f;
    auto ui = f.make(true);
    ui.set_clipboard_content("héllo Vindle");
    // timeout ends xclip if it gets no answer, so a broken clipboard fails the test and does not
    // hang it. The é takes two bytes in UTF-8, so the encoding is checked along the way.
    EXPECT_EQ(run_pumping("timeout 10 xclip -o -selection clipboard"), "héllo Vindle");
    // xclip has to stay alive to serve its text, so it runs in the background with its output
    // redirected; otherwise it would hold the pipe open and run_pumping would wait for it. With
    // -loops 5 it exits after five requests.
    run_pumping("printf 'from xclip' | timeout 10 xclip -i -selection clipboard -loops 5 >/dev/null 2>&1 &");
    std::string got;
    // xclip takes over the selection some time after the shell has returned, and until then the
    // clipboard may still give the earlier text. The wait is at most 200 times 10 ms, about two
    // seconds, plus the time of the calls.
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
    // Built by hand, since the fixture's make passes a null window and SDL needs a real one to
    // change.
    DesktopUiBackend ui(window, f.loop.proxy(), nullptr, preferences(f.t.path / "config"), true,
                        std::nullopt);
    EXPECT_TRUE(ui.set_fullscreen(true));
    // This SDL flag contains the bit of plain SDL_WINDOW_FULLSCREEN, so a non-zero result accepts
    // either kind of full screen.
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    // Leaving gives true as well: the result tells whether the change worked, not whether the
    // window is now full screen.
    EXPECT_TRUE(ui.set_fullscreen(false));
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace vindle::desktop
