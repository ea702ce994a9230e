// The sign-in window in a WebKitGTK view of the launcher's web context, and
// the access cookie read from its store.

#include "desktop/launcher/sign_in.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "url/url.hpp"

namespace vindle::desktop {
extern const unsigned char ICON_PNG[];
extern const size_t ICON_PNG_SIZE;
}  // namespace vindle::desktop

namespace vindle::desktop::launcher {

namespace {

constexpr std::string_view ACCESS_COOKIE = "CF_Authorization";

// What the three handlers of one sign-in view hold.
struct Handlers {
    // Each connection has its own copy of both fields, so no handler depends on another connection
    // or on the SignIn object staying alive.
    EventProxy proxy;
    std::string host;
};

// GLib calls this when a signal connection goes away, which frees the copy that connect()
// allocated for it.
void free_handlers(gpointer data, GClosure*) { delete static_cast<Handlers*>(data); }

// Returning TRUE tells WebKit the decision was made here; FALSE leaves it to WebKit's default, as
// happens for response decisions.
gboolean on_sign_in_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer data) {
    auto* h = static_cast<Handlers*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view url = uri ? uri : "";
    // This test must come before the scheme test: an https page of the game would pass that one
    // too and load here. Instead the arrival is reported as SignedIn and the navigation dropped,
    // so the game does not open in the sign-in window.
    if (on_game_site(h->host, url)) {
        h->proxy.send(LauncherEvent::of(LauncherEvent::Kind::SignedIn));
        webkit_policy_decision_ignore(decision);
    } else if (sign_in_may_navigate(url)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// A null return refuses the new view, so a script that opens a window gets none.
GtkWidget* on_sign_in_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A second way to notice the end of sign-in, for a game page that finished loading in this view
// anyway. Nothing holds back a repeat, so SignedIn can be sent more than once for one sign-in.
void on_sign_in_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* h = static_cast<Handlers*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && on_game_site(h->host, uri)) h->proxy.send(LauncherEvent::of(LauncherEvent::Kind::SignedIn));
}

template <typename F>
void connect(gpointer instance, const char* signal, F handler, const Handlers& h) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new Handlers(h), free_handlers,
                          GConnectFlags{});
}

// Turns the store's answer into a CookieReply. On an error the cookies stay unset but done is
// still set, so the waiting loop ends at once instead of running to its time limit.
void on_all_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the heap-allocated shared_ptr passed as user data and frees it on return. Its
    // share keeps the reply alive even if the waiter has already given up.
    std::unique_ptr<std::shared_ptr<CookieReply>> reply(static_cast<std::shared_ptr<CookieReply>*>(data));
    GError* error = nullptr;
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) {
        g_error_free(error);
    } else {
        std::vector<StoredCookie> cookies;
        for (GList* l = list; l; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            const char* domain = soup_cookie_get_domain(c);
            // The strings are copied because the list and its cookies are freed right after the
            // loop. A null domain is stored as empty.
            cookies.push_back({soup_cookie_get_name(c), soup_cookie_get_value(c), domain ? domain : "",
                               soup_cookie_get_secure(c) != FALSE});
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*reply)->cookies = std::move(cookies);
    }
    (*reply)->done = true;
}

}  // namespace

bool on_game_site(std::string_view game_host, std::string_view text) {
    auto u = url::Url::parse(text);
    if (!u || !u->host()) return false;
    const auto host = u->host_str();
    // The match is exact: with "play.example.com" as the game host, "example.com" and
    // "a.play.example.com" both fail.
    if (!host || *host != game_host) return false;
    return !u->path().starts_with("/cdn-cgi/");
}

bool sign_in_may_navigate(std::string_view text) {
    auto u = url::Url::parse(text);
    if (!u) return false;
    static constexpr std::array<std::string_view, 5> allowed = {"http", "https", "about", "data", "blob"};
    // Only the scheme counts, so "file:" or an application's own scheme is refused, while sign-in
    // may pass through any http or https host.
    return std::find(allowed.begin(), allowed.end(), u->scheme()) != allowed.end();
}

std::optional<std::string> pick_access_cookie(const std::vector<StoredCookie>& cookies,
                                              std::string_view text) {
    auto u = url::Url::parse(text);
    if (!u || !u->host()) return std::nullopt;
    const std::string host = u->host_str().value_or("");
    // True for a host name, false for an IP address. A cookie stored without a domain applies only
    // in the latter case.
    const bool is_name = std::holds_alternative<url::Host::Domain>(u->host()->value);
    // Secure cookies need https, with plain http accepted for localhost alone.
    const bool secure_ok = u->scheme() == "https" || (u->scheme() == "http" && host == "localhost");
    for (const auto& c : cookies) {
        std::string_view domain = c.domain;
        // One leading dot is dropped before comparing, so ".play.example.com" fits a URL on
        // "play.example.com".
        if (domain.starts_with('.')) domain.remove_prefix(1);
        const bool applies = c.domain.empty() ? !is_name : domain == host;
        if (!applies || (c.secure && !secure_ok)) continue;
        if (c.name == ACCESS_COOKIE) return fmt::format("{}={}", c.name, c.value);
    }
    return std::nullopt;
}

std::optional<std::string> wait_for_access_cookie(
    const std::function<void(std::shared_ptr<CookieReply>)>& ask, const std::string& url) {
    if (!url::Url::parse(url)) return std::nullopt;
    // Shared with the store's callback, which may answer after this function has timed out and
    // must still have somewhere to write.
    auto reply = std::make_shared<CookieReply>();
    ask(reply);
    // The store answers on this thread, so its main context keeps turning.
    using clock = std::chrono::steady_clock;
    // 500 rounds of 2 ms give the limit of about one second; done is tested in both loops so an
    // answer ends the wait promptly.
    for (int round = 0; round < 500 && !reply->done; ++round) {
        const auto until = clock::now() + std::chrono::milliseconds(2);
        while (!reply->done && clock::now() < until) {
            // The iteration does not block, and the short sleep avoids a busy loop when nothing is
            // pending. Other sources of the main context run here too, so callers must expect
            // unrelated handlers to run during the wait.
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (!reply->done || !reply->cookies) return std::nullopt;  // timed out waiting for cookies response
    return pick_access_cookie(*reply->cookies, url);
}

std::optional<std::string> access_cookie(WebKitWebView* view, const std::string& url) {
    if (!view) return std::nullopt;
    WebKitCookieManager* manager =
        webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
    return wait_for_access_cookie(
        [manager](std::shared_ptr<CookieReply> reply) {
            // A C callback can carry only a pointer, so the shared_ptr is boxed on the heap;
            // on_all_cookies deletes the box.
            webkit_cookie_manager_get_all_cookies(manager, nullptr, on_all_cookies,
                                                  new std::shared_ptr<CookieReply>(std::move(reply)));
        },
        url);
}

std::expected<std::unique_ptr<SignIn>, std::string> SignIn::open(WebKitWebContext* context, Game game,
                                                                 const std::string& sign_in_url,
                                                                 EventProxy proxy) {
    // Parsed before anything is built, and before game is moved from below. Later failures return
    // with s still owning the window, so its destructor cleans up.
    auto page = url::Url::parse(game.url);
    if (!page) return std::unexpected(std::string(url::to_string(page.error())));
    std::unique_ptr<SignIn> s(new SignIn);
    s->host_ = page->host_str().value_or("");
    s->game_ = std::move(game);

    s->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!s->window_) return std::unexpected(std::string("the window could not be made"));
    // Our own reference keeps window_ a valid pointer even after the user closes the window and
    // GTK destroys it.
    g_object_ref_sink(s->window_);
    gtk_window_set_title(GTK_WINDOW(s->window_), fmt::format("Sign in to {}", s->host_).c_str());
    set_window_icon(s->window_);
    gtk_window_set_default_size(GTK_WINDOW(s->window_), 520, 720);

    s->web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (!s->web_view_) return std::unexpected(std::string("the web view could not be made"));
    const Handlers h{std::move(proxy), s->host_};
    // The handlers are connected before the load starts, so the very first navigation already goes
    // through the policy.
    connect(s->web_view_, "decide-policy", on_sign_in_policy, h);
    connect(s->web_view_, "create", on_sign_in_create, h);
    connect(s->web_view_, "load-changed", on_sign_in_load, h);
    gtk_container_add(GTK_CONTAINER(s->window_), GTK_WIDGET(s->web_view_));
    gtk_widget_show_all(s->window_);
    gtk_widget_queue_draw(s->window_);
    fit_on_screen(s->window_);
    webkit_web_view_load_uri(s->web_view_, sign_in_url.c_str());
    return s;
}

SignIn::~SignIn() {
    // Destroying makes GTK drop its reference and the unref drops ours. web_view_ holds no
    // reference of its own and must not be used after the window is destroyed.
    if (window_) {
        gtk_widget_destroy(window_);  // takes the view with it
        g_object_unref(window_);
    }
}

void set_window_icon(GtkWidget* window) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, ICON_PNG, ICON_PNG_SIZE, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, so it is handed to the window, which takes its own
    // reference, before the loader is released.
    if (icon) gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(loader);
}

// The frame's share is outer minus inner, and what the monitor leaves after it caps the inner
// size. With outer 540x780, inner 520x720 and monitor 1280x720, the frame takes 20x60, leaving
// 1260x660, so the result is 520x660.
Size fitted_inner_size(Size outer, Size inner, Size monitor) {
    const int deco_w = std::max(outer.width - inner.width, 0);
    const int deco_h = std::max(outer.height - inner.height, 0);
    return {std::max(std::min(std::max(monitor.width - deco_w, 0), inner.width), 1),
            std::max(std::min(std::max(monitor.height - deco_h, 0), inner.height), 1)};
}

void fit_on_screen(GtkWidget* window) {
    // The GdkWindow exists only once the widget is realized, and the monitor, scale and frame are
    // all read from it.
    gtk_widget_realize(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return;
    const int scale = std::max(gdk_window_get_scale_factor(gdk), 1);
    GdkRectangle area{}, frame{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_window_get_frame_extents(gdk, &frame);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    const int mscale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    // GTK reports logical units, so sizes are multiplied by their scale factor before comparing:
    // 520x720 at scale 2 becomes 1040x1440.
    const Size inner{w * scale, h * scale};
    const Size fitted = fitted_inner_size({frame.width * scale, frame.height * scale}, inner,
                                          {area.width * mscale, area.height * mscale});
    if (fitted == inner) return;
    // Resizing takes logical units again. The division rounds down, so 1321 pixels at scale 2
    // become 660 and the window stays within the limit.
    gtk_window_resize(GTK_WINDOW(window), std::max(fitted.width / scale, 1),
                      std::max(fitted.height / scale, 1));
}

}  // namespace vindle::desktop::launcher
