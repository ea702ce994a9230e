// The launcher's main loop on GTK: one window with the launcher page in a
// WebKitGTK view, events from every thread handled here one at a time.

#include <fcntl.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/fatal.hpp"
#include "desktop/launcher/events.hpp"
#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/outside.hpp"
#include "desktop/launcher/play.hpp"
#include "desktop/launcher/players.hpp"
#include "desktop/launcher/protocol.hpp"
#include "desktop/launcher/reports.hpp"
#include "desktop/launcher/sign_in.hpp"
#include "desktop/launcher/single_instance.hpp"
#include "desktop/launcher/tray.hpp"
#include "desktop/shell/open_url.hpp"

#ifndef VINDLE_LAUNCHER_PAGE_URL
// Used when neither run's argument nor VINDLE_LAUNCHER_PAGE names a page; a build can define its
// own.
#define VINDLE_LAUNCHER_PAGE_URL "https://www.kelmogames.com/gamelauncher"
#endif
#ifndef VINDLE_BUG_TRACKER_HOST
#define VINDLE_BUG_TRACKER_HOST "support.kelmogames.com"
#endif

namespace vindle::desktop::launcher {

namespace {

constexpr const char* DISPLAY_NAME = "Kelmo Games Launcher · Vindle";
// The cookie on_cookies looks for and hands on to the game's start as "name=value".
constexpr const char* ACCESS_COOKIE = "CF_Authorization";

// Takes the variable only when it holds an absolute path; unset, empty or relative values fall
// back to the folder under HOME. With HOME=/home/u and ".cache" that is /home/u/.cache. None when
// HOME is missing too; the folder isn't created here.
std::optional<std::filesystem::path> xdg(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::nullopt;
    return std::filesystem::path(home) / fallback;
}

// 16 random bytes as 32 hex digits. A short read ends the program, as the token would otherwise be
// partly zeros.
std::string random_token() {
    unsigned char bytes[16] = {};
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
        vindle::fatal("Couldn't read random bytes for the page token");
    ::close(fd);
    std::string out;
    // Two digits for each byte, leading zero kept (10 becomes "0a"), so the length is fixed and
    // the token stays on one line, as the message format needs.
    for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Empties the web view's cache when the program's version changed; the data
// folder (cookies, storage) stays.
void wipe_web_cache(const std::optional<std::filesystem::path>& data,
                    const std::optional<std::filesystem::path>& cache, const std::string& version) {
    if (!data || !cache) return;
    // The version is noted in the data folder because the cache folder is the one being removed.
    const std::filesystem::path version_file = *data / "launcher-version";
    std::optional<std::string> previous;
    if (std::ifstream in{version_file, std::ios::binary}) {
        std::stringstream s;
        s << in.rdbuf();
        std::string t = s.str();
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
        // Together with the loop above this trims white space at both ends: " 1.2\n" reads as
        // "1.2".
        size_t a = 0;
        while (a < t.size() && std::isspace(static_cast<unsigned char>(t[a]))) ++a;
        previous = t.substr(a);
    }
    // With no version file previous is empty and never equals a version, so the cache is cleared
    // then too. The whole version text is compared, including what follows a space.
    if (previous == version) return;
    std::vector<std::string> removed, errors;
    std::error_code ec;
    if (std::filesystem::exists(*cache, ec)) {
        std::filesystem::remove_all(*cache, ec);
        if (ec)
            errors.push_back(fmt::format("{}: {}", cache->string(), ec.message()));
        else
            removed.push_back(cache->string());
    }
    // The new version is noted only after the cache is gone. If removing it failed, the old note
    // stays and the next start tries again.
    if (errors.empty()) {
        std::filesystem::create_directories(*data, ec);
        std::ofstream out(version_file, std::ios::binary | std::ios::trunc);
        out << version;
        if (ec || !out)
            errors.push_back(fmt::format("launcher-version: {}", ec ? ec.message() : "write failed"));
    }
    std::string line = fmt::format(
        "Cleared the launcher's web cache for a new version ({} -> {}): {}", previous.value_or("unknown"),
        version,
        removed.empty() ? std::string("nothing was there") : fmt::format("{}", fmt::join(removed, ", ")));
    if (!errors.empty()) line += fmt::format("; couldn't remove {}", fmt::join(errors, "; "));
    log(line);
}

struct Loop;

// Events from any thread wait here until the main loop takes them.
struct Mailbox {
    std::mutex mutex;
    std::deque<LauncherEvent> queue;
    Loop* loop = nullptr;  // null once the loop ended: later sends are dropped
};

// The launcher's state. After the setup in run it is used on the GTK main thread; other threads
// hold a copy of the proxy and reach it through the mailbox.
struct Loop {
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    EventProxy proxy;
    std::optional<single_instance::Instance> instance;
    Player player;
    std::string page;
    std::string origin;
    std::string token;
    std::string title;
    WebKitWebContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The games now being started. begin gives an id, or none when the game isn't to be started
    // again; end and expire take entries out.
    Starting starting;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<SignIn> sign_in;
    // The timer for the next deadline in starting, or 0 when none is set. It must be 0 once the
    // timer is gone, since g_source_remove expects a source that still exists.
    guint deadline_source = 0;
    // A steady clock, so a change of the system time neither shortens nor stretches a deadline.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
    int exit_code = 0;

    // Does nothing while there is no view. The script's result isn't waited for, and -1 means the
    // text ends at its null byte.
    void run_script(const std::string& script) {
        if (view)
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
    }
    void show_starting(const std::string& url, const std::optional<std::string>& name, bool on) {
        run_script(starting_script(url, name, on));
    }
    // Covers a window hidden by on_close, a minimized one and one behind others.
    void show() {
        gtk_widget_show_all(window);
        gtk_window_deiconify(GTK_WINDOW(window));
        gtk_window_present(GTK_WINDOW(window));
    }
    // Only asks gtk_main to return; run then ends the process with this code.
    void quit(int code) {
        exit_code = code;
        gtk_main_quit();
    }
    void handle(LauncherEvent e);
    void before_event();
    void start_play(Game game, std::optional<std::string> cookie, uint64_t id, bool after_sign_in = false);
    void open_sign_in(Game game, const std::string& url);
    void signed_in();
};

// Idle callback on the main thread: handles events in the order sent until the queue is empty,
// then removes itself. The sink in run adds it again with the next event.
gboolean drain(gpointer data) {
    auto* box = static_cast<Mailbox*>(data);
    for (;;) {
        LauncherEvent e;
        Loop* loop;
        {
            std::lock_guard lock(box->mutex);
            if (box->queue.empty() || !box->loop) return G_SOURCE_REMOVE;
            e = std::move(box->queue.front());
            box->queue.pop_front();
            // The lock must be released before the event is handled: handlers send events
            // themselves, as open_sign_in does, and the sink takes the same mutex, which isn't
            // recursive.
            loop = box->loop;
        }
        loop->before_event();
        loop->handle(std::move(e));
    }
}

gboolean on_deadline(gpointer data) {
    auto* loop = static_cast<Loop*>(data);
    // This source ends with the return below, so its id is forgotten first; before_event would
    // otherwise remove the source that is running.
    loop->deadline_source = 0;
    loop->before_event();
    return G_SOURCE_REMOVE;
}

// Takes overdue games out of starting, clears their mark in the page and sets the timer again for
// the next deadline, if one is left. drain calls it ahead of each event; code that adds or ends a
// start calls it again, since the deadlines have changed.
void Loop::before_event() {
    auto wait =
        starting.expire(clock(), [&](const StartingGame& g) { show_starting(g.url, std::nullopt, false); });
    if (deadline_source) g_source_remove(deadline_source);
    deadline_source = 0;
    if (wait) deadline_source = g_timeout_add(static_cast<guint>(wait->count()), on_deadline, this);
}

// Runs a nested main loop until the player answers, so other GTK callbacks can run before it
// returns.
void message_box(GtkWidget* parent, GtkMessageType type, GtkButtonsType buttons, const std::string& title,
                 const std::string& text, int* response = nullptr) {
    // The text goes through "%s" because the function takes a printf format; a '%' in an error
    // text would otherwise be read as a conversion.
    GtkWidget* d = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, type,
                                          buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    int r = gtk_dialog_run(GTK_DIALOG(d));
    if (response) *response = r;
    gtk_widget_destroy(d);
}

// What a Play event has to carry across the asynchronous cookie read. It is made with new in
// Loop::handle and owned by on_cookies, which frees it.
struct CookieAsk {
    Loop* loop;
    Game game;
    uint64_t id;
};

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieAsk> ask(static_cast<CookieAsk*>(data));
    std::optional<std::string> cookie;
    // A failed read gives an empty list, so the game then starts without a cookie.
    GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    for (GList* l = list; l; l = l->next) {
        auto* c = static_cast<SoupCookie*>(l->data);
        if (std::string_view(soup_cookie_get_name(c)) == ACCESS_COOKIE)
            cookie = fmt::format("{}={}", ACCESS_COOKIE, soup_cookie_get_value(c));
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    ask->loop->start_play(std::move(ask->game), std::move(cookie), ask->id);
}

// Passes the game to play and shows the outcome in the page. The id must come from starting.begin;
// when play refuses, the entry is ended here so that it doesn't stay until its deadline.
void Loop::start_play(Game game, std::optional<std::string> cookie, uint64_t id, bool after_sign_in) {
    // Copied now, because game is moved into play and the page still needs both afterwards.
    const std::string url = game.url;
    const auto name = game.name;
    if (play(std::move(game), std::move(cookie), after_sign_in, player, proxy, id,
             std::chrono::system_clock::now())) {
        show_starting(url, name, true);
    } else {
        starting.end(id);
        if (!after_sign_in) show_starting(url, std::nullopt, false);
    }
}

gboolean on_sign_in_close(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Loop*>(data)->sign_in.reset();  // the game is not started
    // TRUE stops GTK's default handling, which would destroy the window.
    return TRUE;
}

void Loop::open_sign_in(Game game, const std::string& url) {
    // One sign-in at a time: a new one replaces the one still open, and that one's game isn't
    // started.
    sign_in.reset();
    auto s = SignIn::open(context, std::move(game), url, proxy);
    if (!s) {
        proxy.send(LauncherEvent::message(fmt::format("Couldn't show the sign-in: {}", s.error())));
        return;
    }
    sign_in = std::move(*s);
    g_signal_connect(sign_in->window(), "delete-event", G_CALLBACK(on_sign_in_close), this);
}

void Loop::signed_in() {
    if (!sign_in) return;  // the navigation and the page load both tell of one arrival
    // Moving it out makes a second SignedIn return at the check above. The local must live to the
    // end of the function, as the game and the web view holding the cookie belong to it.
    std::unique_ptr<SignIn> s = std::move(sign_in);
    const Game& game = s->game();
    auto id = starting.begin(game.url, clock());
    if (id) {
        auto cookie = access_cookie(s->web_view(), game.url);
        start_play(game, std::move(cookie), *id, true);
        // The new start has a deadline of its own, which the timer doesn't cover yet.
        before_event();
    }
}

void Loop::handle(LauncherEvent e) {
    using K = LauncherEvent::Kind;
    switch (e.kind) {
        case K::Play: {
            // No id means no second start: pressing Play twice only shows the starting mark again.
            auto id = starting.begin(e.game.url, clock());
            if (!id) {
                show_starting(e.game.url, e.game.name, true);
                break;
            }
            // drain's call came before begin, so the timer has to be set again to cover this game.
            before_event();
            // The access cookie is read from the view's store, then the game starts.
            WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
                webkit_web_context_get_website_data_manager(context));
            // The game is moved into the ask, so its address is read from there below and not from
            // the event.
            auto* ask = new CookieAsk{this, std::move(e.game), *id};
            webkit_cookie_manager_get_cookies(cookies, ask->game.url.c_str(), nullptr, on_cookies, ask);
            break;
        }
        case K::StartingEnded:
            // end gives the address only for an id still listed; an end that comes after the
            // deadline took the game out changes nothing in the page.
            if (auto url = starting.end(e.id)) show_starting(*url, std::nullopt, false);
            before_event();
            break;
        case K::LaunchGame:
            // js_string quotes the text for JavaScript, so quotes or line breaks in it can't break
            // the call. The ?. here and below makes the call do nothing in a page that lacks the
            // function.
            run_script(fmt::format("window.interop?.launchGame({})", js_string(e.text)));
            break;
        case K::Open: open_outside(e.text); break;
        case K::NeedSignIn: open_sign_in(std::move(e.game), e.text); break;
        case K::SignedIn: signed_in(); break;
        case K::Clear:
            webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(context),
                                              WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
            clear_player_cache();
            break;
        case K::SmoothMotion:
            if (e.flag)
                if (auto r = set_smooth_motion(*e.flag); !r)
                    fmt::print(stderr, "Couldn't save Smooth Motion: {}\n", r.error());
            {
                // The value is read back from the preferences and not taken from the event, so
                // page and tray show what is stored even when saving failed. An event without a
                // flag just reports the state.
                const bool on = smooth_motion();
                run_script(fmt::format("window.vindleSmoothMotion?.({})", on ? "true" : "false"));
                if (tray) tray->set_smooth_motion(on);
            }
            break;
        case K::AutoScale:
            if (e.flag)
                if (auto r = set_auto_scale(*e.flag); !r)
                    fmt::print(stderr, "Couldn't save Lower resolution when slow: {}\n", r.error());
            run_script(fmt::format("window.vindleAutoScale?.({})", auto_scale() ? "true" : "false"));
            break;
        case K::Message:
            // The window comes up first, since the dialog is modal to it and it may be hidden in
            // the status area.
            show();
            message_box(window, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, title, e.text);
            break;
        // The text is JSON from result_json and goes in unquoted as an object literal, so the page
        // gets an object; the same holds for the preview below.
        case K::ReportDone: run_script(fmt::format("window.vindleReportDone?.({})", e.text)); break;
        case K::ReportPreviewDone: run_script(fmt::format("window.vindleReportPreview?.({})", e.text)); break;
        case K::OpenReport:
            show();
            run_script(fmt::format("window.vindleReport?.({})", js_string(e.text)));
            break;
        case K::Show: show(); break;
        case K::Quit:
            // The players are closed before the main loop ends, because the process exits soon
            // after it.
            players::close_all();
            quit(0);
            break;
        case K::Games:
            if (tray) tray->set_games(e.games);
            break;
        case K::Report: reports::start_report(proxy, std::move(e.form)); break;
        case K::ReportPreview:
            reports::start_preview(proxy, std::move(e.form.game), std::move(e.form.reason));
            break;
    }
}

// Path of a page message: it must be a string, pass accept_message for the address the view shows
// now, and name a known request. It is then queued like other events; whatever fails a step is
// dropped without an answer.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* loop = static_cast<Loop*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    const char* uri = webkit_web_view_get_uri(loop->view);
    auto body = accept_message(loop->origin, loop->token, uri ? uri : "", message);
    if (!body) return;
    if (auto e = interop_request(*body)) loop->proxy.send(std::move(*e));
}

// FALSE leaves a decision to WebKit, here the ones about responses; TRUE says it was made here.
// Navigations go by navigation_decision, and addresses for outside are queued as Open events.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* loop = static_cast<Loop*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The page never gets a second window; the system opens the address.
        webkit_policy_decision_ignore(decision);
        loop->proxy.send(LauncherEvent::with_text(LauncherEvent::Kind::Open, url));
        return TRUE;
    }
    switch (navigation_decision(url)) {
        case Navigation::allow: webkit_policy_decision_use(decision); break;
        case Navigation::refuse: webkit_policy_decision_ignore(decision); break;
        case Navigation::open_outside:
            webkit_policy_decision_ignore(decision);
            loop->proxy.send(LauncherEvent::with_text(LauncherEvent::Kind::Open, url));
            break;
    }
    return TRUE;
}

// A new window the policy did not see (a script's window.open): opened outside too.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<Loop*>(data)->proxy.send(LauncherEvent::with_text(LauncherEvent::Kind::Open, uri ? uri : ""));
    return nullptr;
}

// Returning TRUE in both cases keeps GTK from destroying the window, which a later Show event
// needs again.
gboolean on_close(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* loop = static_cast<Loop*>(data);
    // With an icon in the status area the window only hides; without one closing it ends the launcher.
    if (loop->tray && loop->tray->connected())
        gtk_widget_hide(window);
    else
        loop->quit(0);
    return TRUE;
}

}  // namespace

// Last resort when there is no view: tells the player, offers the bug tracker and ends the
// process. The dialog has no parent because the window has just been hidden.
[[noreturn]] void page_unavailable(GtkWidget* window, const std::string& error) {
    fmt::print(stderr, "Couldn't show the launcher page: {}\n", error);
    gtk_widget_hide(window);
    int response = 0;
    message_box(
        nullptr, GTK_MESSAGE_ERROR, GTK_BUTTONS_YES_NO, gtk_window_get_title(GTK_WINDOW(window)),
        fmt::format(
            "{} couldn't show its page.\n\n{}\n\nPlease report this so that we can fix it. Thank you!\n"
            "Pressing Yes will open the bug tracker in a browser window.",
            DISPLAY_NAME, error),
        &response);
    if (response == GTK_RESPONSE_YES)
        util::open_url(fmt::format("https://{}/tracker/category?appID=6", VINDLE_BUG_TRACKER_HOST));
    std::exit(70);
}

void run(std::optional<std::string> page, std::optional<std::filesystem::path> executable,
         std::vector<std::string> args, const std::string& version) {
    auto acquired = single_instance::acquire(launcher_folder());
    // Must come before the cache is wiped: a second launcher leaves here and doesn't touch the
    // folders the first one is using.
    if (acquired.outcome == single_instance::Outcome::another_runs) std::exit(0);

    auto data = xdg("XDG_DATA_HOME", ".local/share");
    auto cache = xdg("XDG_CACHE_HOME", ".cache");
    if (data) *data /= "vindle-launcher";
    if (cache) *cache /= "vindle-launcher/web";
    // Has to run before the website data manager below is made on the same folders.
    wipe_web_cache(data, cache, version);

    auto* loop = new Loop;  // lives until the process ends
    if (acquired.instance) loop->instance.emplace(std::move(*acquired.instance));
    if (!page)
        if (const char* p = std::getenv("VINDLE_LAUNCHER_PAGE"); p && *p) page = p;
    loop->page = page.value_or(VINDLE_LAUNCHER_PAGE_URL);
    if (args.empty()) args = {"--no-gui"};
    loop->player = Player{std::move(executable), std::move(args)};
    loop->origin = page_origin(loop->page);
    loop->token = random_token();
    // Built after origin and token, which it carries; on_message checks messages against the same
    // two values.
    const std::string script = page_script({loop->origin, loop->token, smooth_motion(), auto_scale()});

    loop->mailbox->loop = loop;
    // The sink holds the mailbox weakly, so proxies kept by detached threads don't keep it alive.
    std::weak_ptr<Mailbox> weak = loop->mailbox;
    loop->proxy = EventProxy(std::make_shared<const EventProxy::Sink>([weak](LauncherEvent e) {
        auto box = weak.lock();
        if (!box) return;
        std::lock_guard lock(box->mutex);
        if (!box->loop) return;
        // One idle source is enough for a burst: with three events sent in a row the first adds
        // it, and drain then handles all three. g_idle_add may be called from any thread.
        bool first = box->queue.empty();
        box->queue.push_back(std::move(e));
        if (first) g_idle_add(drain, box.get());
    }));

    if (!gtk_init_check(nullptr, nullptr)) vindle::fatal("Launcher window can be created");
    if (loop->instance) {
        EventProxy proxy = loop->proxy;
        // Another start of the launcher brings this window to the front. The callback only queues
        // an event, so it needs no GTK calls of its own.
        loop->instance->listen([proxy] { proxy.send(LauncherEvent::of(LauncherEvent::Kind::Show)); });
    }

    // The part before the first space: "1.4.2 abc" gives "1.4.2". Without a space find returns
    // npos and substr keeps the whole text.
    set_version_number(version.substr(0, version.find(' ')));
    // Set before the watcher starts and the page loads, so no report is made with the default
    // version.
    reports::set_version(version.substr(0, version.find(' ')));
    reports::watch_requests(loop->proxy);
    loop->title = fmt::format("{} v{}", DISPLAY_NAME, version.substr(0, version.find(' ')));
    loop->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(loop->window), loop->title.c_str());
    set_window_icon(loop->window);
    gtk_window_set_default_size(GTK_WINDOW(loop->window), 1000, 700);
    g_signal_connect(loop->window, "delete-event", G_CALLBACK(on_close), loop);

    // A null folder leaves the choice to WebKit. The property list must end with a null pointer.
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data ? data->c_str() : nullptr,
                                        "base-cache-directory", cache ? cache->c_str() : nullptr, nullptr);
    loop->context = webkit_web_context_new_with_website_data_manager(manager);
    if (data) {
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     (*data / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // Connected before the handler is registered, so no message can arrive unheard. The "ipc"
    // after the colons must match the name registered below.
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), loop);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");

    log("Window shown; making its page view (WebKitGTK)");
    // Context and content manager can only be given when the view is made, which is why both are
    // set up first.
    loop->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", loop->context,
                                              "user-content-manager", content, nullptr));
    if (!loop->view) page_unavailable(loop->window, "the web view could not be made");
    g_signal_connect(loop->view, "decide-policy", G_CALLBACK(on_decide_policy), loop);
    g_signal_connect(loop->view, "create", G_CALLBACK(on_create), loop);
    gtk_container_add(GTK_CONTAINER(loop->window), GTK_WIDGET(loop->view));
    gtk_widget_show_all(loop->window);
    gtk_widget_queue_draw(loop->window);
    fit_on_screen(loop->window);
    webkit_web_view_load_uri(loop->view, loop->page.c_str());

    // on_close and the handlers check for a null tray, so the launcher also works without one.
    loop->tray = Tray::make(loop->proxy, loop->title);
    log("Running");
    gtk_main();
    {
        // Detached threads may still be sending. With the pointer cleared under the lock the sink
        // drops their events, and drain would stop as well.
        std::lock_guard lock(loop->mailbox->mutex);
        loop->mailbox->loop = nullptr;
    }
    std::exit(loop->exit_code);
}

}  // namespace vindle::desktop::launcher
