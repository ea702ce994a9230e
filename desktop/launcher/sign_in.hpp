#pragma once
// The sign-in window for games behind the access gateway, the reading of the
// gateway's cookie from a web view's store, and the launcher windows' icon and
// fitting on screen.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/launcher/events.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace vindle::desktop::launcher {

// Whether `url` is a page of the game's own site (exactly `game_host`) and
// not one of the gateway's pages under "/cdn-cgi/".
bool on_game_site(std::string_view game_host, std::string_view url);

// Whether the sign-in page may go to `url`: http, https, about, data, blob.
bool sign_in_may_navigate(std::string_view url);

struct StoredCookie {
    std::string name;
    std::string value;
    std::string domain;  // empty: a host-only cookie without a domain
    bool secure = false;
};

// "CF_Authorization=<value>" of the first fitting cookie for `url`, or none.
std::optional<std::string> pick_access_cookie(const std::vector<StoredCookie>& cookies, std::string_view url);

// Reads the access cookie for `url` from the view's store, turning the main
// loop while it waits (about a second at most). None on any failure.
std::optional<std::string> access_cookie(WebKitWebView* view, const std::string& url);

// The store's answer: filled, on the main thread, once it came.
struct CookieReply {
    bool done = false;
    std::optional<std::vector<StoredCookie>> cookies;  // none: the store failed
};

// The wait behind `access_cookie`, over a store reached through `ask`, which
// starts the query and fills the reply when it answers.
std::optional<std::string> wait_for_access_cookie(
    const std::function<void(std::shared_ptr<CookieReply>)>& ask, const std::string& url);

// One open sign-in; dropping it closes its window.
class SignIn {
public:
    static std::expected<std::unique_ptr<SignIn>, std::string> open(WebKitWebContext* context, Game game,
                                                                    const std::string& sign_in_url,
                                                                    EventProxy proxy);
    ~SignIn();
    SignIn(const SignIn&) = delete;
    SignIn& operator=(const SignIn&) = delete;

    GtkWidget* window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }
    const Game& game() const { return game_; }

private:
    SignIn() = default;
    GtkWidget* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    std::string host_;
    Game game_;
};

// The launcher's icon for its windows (set on `window`); nothing when the
// embedded image cannot be decoded.
void set_window_icon(GtkWidget* window);

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The inner size that keeps a window of `outer` and `inner` size within
// `monitor` (all in physical pixels): never larger than now, at least 1.
Size fitted_inner_size(Size outer, Size inner, Size monitor);

// Shrinks a realized window so that it fits on its monitor; its position stays.
void fit_on_screen(GtkWidget* window);

}  // namespace vindle::desktop::launcher
