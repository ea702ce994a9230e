// The launcher's parts that need no window, on the game site's side: finding
// the movie in a page, the gateway and sign-in, fitting on screen and page
// fetches from a loopback server (problem reports and the page scripts are in
// launcher_reports_test.cpp).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/launcher/find_movie.hpp"
#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/protocol.hpp"
#include "desktop/launcher/reports.hpp"
#include "desktop/launcher/sign_in.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/tests/launcher_test_util.hpp"
#include "url/url.hpp"

using namespace std::chrono_literals;
using namespace vindle::desktop::launcher;

namespace vindle::desktop::launcher {
inline std::ostream& operator<<(std::ostream& o, const EmbeddedMovie& m) {
    return o << "{" << m.url << ", " << m.flashvars.value_or("-") << ", " << m.name.value_or("-") << "}";
}
}  // namespace vindle::desktop::launcher

namespace {
struct MovieCase {
    const char* page;
    std::vector<EmbeddedMovie> want;
};
EmbeddedMovie M(const char* url, std::optional<std::string> fv = std::nullopt,
                std::optional<std::string> name = std::nullopt) {
    return {url, std::move(fv), std::move(name)};
}
}  // namespace

TEST(FindMovie, PageScan) {
    const MovieCase cases[] = {
        {"<embed src='game.swf' flashvars='a=1&amp;b=2' name=' Game '>",
         {M("https://h/d/game.swf", "a=1&b=2", "Game")}},
        {"<embed src='game.swf' flashvars=''>", {M("https://h/d/game.swf")}},
        {"<embed src='data.xml'>", {}},
        {"<embed src='loader.php' type='application/x-shockwave-flash'>", {M("https://h/d/loader.php")}},
        {"<object data='game.swf' type='application/x-shockwave-flash' id='g'><param name='FlashVars' "
         "value='x=1'></object>",
         {M("https://h/d/game.swf", "x=1", "g")}},
        {"<object type='application/x-shockwave-flash' data='loader.php'></object>", {}},
        // Unquoted values: a quoted movie file name anywhere in the page counts on its own.
        {"<object classid=x><param name=movie value=a.swf><embed src=b.swf name=e></object>",
         {M("https://h/d/a.swf", std::nullopt, "e")}},
        {"<object classid=x><param name=movie value=a.swf><embed src='b.swf' name=e></object>",
         {M("https://h/d/a.swf", std::nullopt, "e"), M("https://h/d/b.swf")}},
        {"<object><param name='movie' value='a.txt'><embed src='b.swf'></object>", {M("https://h/d/b.swf")}},
        {"<param name=movie value=a.swf>", {}},
        {"<object classid='c'><param name='movie' value='m.swf'><object type='application/x-shockwave-flash' "
         "data='m.swf'></object></object>",
         {M("https://h/d/m.swf")}},
        {"<script>so.addVariable('x', 'y'); swf = 'http:\\/\\/host\\/games\\/main.swf';</script>",
         {M("http://host/games/main.swf")}},
        {"<script>a = 'my game.swf'; b = '<x.swf';</script>", {}},
        {"<script>u = 'g.swf';</script><embed src='g.swf' name='E' flashvars='f=1'>",
         {M("https://h/d/g.swf", "f=1", "E")}},
        {"<embed src='/x/expressInstall.swf'><embed src='PLAYERPRODUCTINSTALL.SWF'><embed src='ok.swf'>",
         {M("https://h/d/ok.swf")}},
        {"<embed src='file:///x.swf'><embed src='javascript:x.swf'><embed src='//cdn/x.swf'>",
         {M("https://cdn/x.swf")}},
        {"<embed/src=x.swf>", {M("https://h/d/x.swf")}},
        {"<embed src='y.swf>", {M("https://h/d/y.swf")}},
        {"<title>Wyvernsong - Play</title><embed src='g.swf'><script>var t = '<title>Wyvernsong - Combat "
         "Diary</title>'; var l = 'log.swf';</script>",
         {M("https://h/d/g.swf"), M("https://h/d/log.swf", std::nullopt, "Combat Diary")}},
        {"<script>x='<title>Far</title>'; y='......................'; z='<title>Near</title>'; "
         "w='log.swf';</script>",
         {M("https://h/d/log.swf", std::nullopt, "Near")}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_all(c.page, "https://h/d/page.html"), c.want) << c.page;
}

TEST(FindMovie, TitlesNamesAndReferences) {
    EXPECT_EQ(page_title("<TITLE> A &amp; B </TITLE>"), "A & B");
    EXPECT_FALSE(page_title("<title></title>"));
    EXPECT_EQ(page_title("<title>&#32;</title>"), " ");
    EXPECT_EQ(decode("&#x41;&#65;&#+65;&#-65;&#xD800;&#;"), "AA&#+65;&#-65;&#xD800;&#;");
    EXPECT_EQ(decode("&abcdefghijk;"), "&abcdefghijk;");
    EXPECT_EQ(decode("&amp;lt;"), "&lt;");
    EXPECT_EQ(without_shared_start("Wyvernsong - Combat Diary", std::string("Wyvernsong - Play")),
              "Combat Diary");
    EXPECT_EQ(without_shared_start("Wyvernsong - Play", std::string("Wyvernsong - Play")),
              "Wyvernsong - Play");
    EXPECT_EQ(without_shared_start("- -", std::string("x")), "- -");
    EXPECT_EQ(without_shared_start("A  B", std::nullopt), "A B");
}

TEST(Gateway, SignInRedirects) {
    auto game = *vindle::url::Url::parse("https://games.example/play");
    EXPECT_EQ(sign_in_url(game, 302, std::string("/cdn-cgi/access/login?redirect=x")),
              "https://games.example/cdn-cgi/access/login?redirect=x");
    EXPECT_TRUE(sign_in_url(game, 302, std::string("https://kelmo.cloudflareaccess.com/x")));
    EXPECT_FALSE(sign_in_url(game, 302, std::string("/cdn-cgi/access/logout")));
    EXPECT_FALSE(sign_in_url(game, 301, std::string("/other")));
    EXPECT_FALSE(sign_in_url(game, 200, std::string("/cdn-cgi/access/login")));
    EXPECT_FALSE(sign_in_url(game, 302, std::string("/cdn-cgi/access/login\x01")));
    EXPECT_TRUE(
        wyvernsong_loader_page(*vindle::url::Url::parse("https://play.wyvernsong.com/game/verly.asp?x=1")));
    EXPECT_TRUE(
        wyvernsong_loader_page(*vindle::url::Url::parse("https://play.wyvernsong.com/game/verly.asp#top")));
    EXPECT_FALSE(
        wyvernsong_loader_page(*vindle::url::Url::parse("http://play.wyvernsong.com/game/verly.asp")));
    EXPECT_FALSE(wyvernsong_loader_page(*vindle::url::Url::parse("https://other.example/game/verly.asp")));
}

TEST(SignIn, GameSiteOutsideTheGateway) {
    struct Case {
        const char* url;
        bool signed_in;
    };
    const Case cases[] = {
        {"https://games.example/play", true},      {"https://games.example/", true},
        {"https://games.example/cdn-cgi", true},   {"https://games.example/cdn-cgi?x=/cdn-cgi/", true},
        {"https://GAMES.example/play", true},      {"https://games.example/cdn-cgi/access/login", false},
        {"https://games.example/cdn-cgi/", false}, {"https://kelmo.cloudflareaccess.com/play", false},
        {"https://sub.games.example/play", false}, {"not a url", false},
        {"data:text/html,games.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_game_site("games.example", c.url), c.signed_in) << c.url;
}

TEST(SignIn, NavigationsItFollows) {
    for (const char* ok : {"https://a.example/x", "http://a.example/", "about:blank", "data:text/html,x",
                           "blob:https://a.example/1234"})
        EXPECT_TRUE(sign_in_may_navigate(ok)) << ok;
    for (const char* no : {"mailto:a@example.com", "itms-apps://apps.apple.com/app/id1", "file:///etc/passwd",
                           "javascript:alert(1)", "", "::"})
        EXPECT_FALSE(sign_in_may_navigate(no)) << no;
}

TEST(SignIn, AccessCookieChoice) {
    const StoredCookie dotted{"CF_Authorization", "first", ".games.example", false};
    const StoredCookie bare{"CF_Authorization", "second", "games.example", false};
    const StoredCookie small{"cf_authorization", "small", "games.example", false};
    const StoredCookie secure_named{"CF_Authorization", "secure", "games.example", true};
    const StoredCookie other{"CF_Authorization", "other", "other.example", false};
    const StoredCookie parent{"CF_Authorization", "parent", ".example", false};
    const StoredCookie no_domain{"CF_Authorization", "nodomain", "", false};
    const StoredCookie secure_local{"CF_Authorization", "local", "localhost", true};

    EXPECT_EQ(pick_access_cookie({dotted, bare}, "https://games.example/p"), "CF_Authorization=first");
    EXPECT_EQ(pick_access_cookie({bare, dotted}, "https://games.example/p"), "CF_Authorization=second");
    EXPECT_EQ(pick_access_cookie({small}, "https://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({small, bare}, "https://games.example/p"), "CF_Authorization=second");
    EXPECT_EQ(pick_access_cookie({secure_named}, "http://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({secure_named}, "https://games.example/p"), "CF_Authorization=secure");
    EXPECT_EQ(pick_access_cookie({secure_local}, "http://localhost:8080/p"), "CF_Authorization=local");
    EXPECT_EQ(pick_access_cookie({other, parent}, "https://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({no_domain}, "https://games.example/p"), std::nullopt);
    EXPECT_EQ(pick_access_cookie({no_domain}, "http://127.0.0.1:8080/p"), "CF_Authorization=nodomain");
    EXPECT_EQ(pick_access_cookie({bare}, "not a url"), std::nullopt);
}

TEST(SignIn, CookieWaitTurnsTheMainLoop) {
    // The store answers through the main context, as WebKit's does.
    auto answered = wait_for_access_cookie(
        [](std::shared_ptr<CookieReply> reply) {
            auto* cell = new std::shared_ptr<CookieReply>(std::move(reply));
            g_timeout_add(
                50,
                [](gpointer data) -> gboolean {
                    std::unique_ptr<std::shared_ptr<CookieReply>> r(
                        static_cast<std::shared_ptr<CookieReply>*>(data));
                    (*r)->cookies =
                        std::vector<StoredCookie>{{"CF_Authorization", "v", "games.example", true}};
                    (*r)->done = true;
                    return G_SOURCE_REMOVE;
                },
                cell);
        },
        "https://games.example/p");
    EXPECT_EQ(answered, "CF_Authorization=v");

    // A store that never answers: nothing, after about a second.
    const auto start = std::chrono::steady_clock::now();
    auto silent = wait_for_access_cookie([](std::shared_ptr<CookieReply>) {}, "https://games.example/p");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silent, std::nullopt);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
}

TEST(FitOnScreen, InnerSizes) {
    struct Case {
        Size outer, inner, monitor, fitted;
    };
    const Case cases[] = {
        {{1000, 730}, {1000, 700}, {1920, 1080}, {1000, 700}},  // room enough: unchanged
        {{520, 750}, {520, 720}, {640, 480}, {520, 450}},       // the decoration height is kept free
        {{1010, 730}, {1000, 700}, {800, 600}, {790, 570}},
        {{100, 100}, {120, 120}, {50, 60}, {50, 60}},  // a frame smaller than the inside counts as none
        {{200, 200}, {100, 100}, {50, 50}, {1, 1}},    // never below one pixel
    };
    for (const auto& c : cases) {
        const Size got = fitted_inner_size(c.outer, c.inner, c.monitor);
        EXPECT_EQ(got, c.fitted) << c.monitor.width << "x" << c.monitor.height << " gave " << got.width << "x"
                                 << got.height;
    }
}

// The page fetch against a loopback server.
class GameServer : public ::testing::Test {
protected:
    void SetUp() override {
        port_file = dir.path / "port";
        log_file = dir.path / "log";
        pid = ::fork();
        if (pid == 0) {
            ::execlp("python3", "python3", VINDLE_SOURCE_DIR "/desktop/tests/launcher_game_server.py",
                     port_file.c_str(), log_file.c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(25ms);
        port = slurp(port_file);
        ASSERT_FALSE(port.empty());
    }
    void TearDown() override {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::string at(const char* path) { return "http://127.0.0.1:" + port + path; }
    TempDir dir;
    fs::path port_file, log_file;
    pid_t pid = -1;
    std::string port;
};

TEST_F(GameServer, FetchesAndScans) {
    auto page = find_movie(at("/page"), std::nullopt, "3.5.0");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->main, M(at("/game.swf").c_str(), "a=1&b=2", "Main"));
    ASSERT_EQ(page->companions.size(), 1u);
    EXPECT_EQ(page->companions[0].url, at("/logs/log.swf"));
    EXPECT_EQ(page->title, "Quest - Play");
    EXPECT_TRUE(page->companion_beside);

    auto missing = find_movie(at("/missing"), std::nullopt, "3.5.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "127.0.0.1 answered 404 Not Found.");
    auto flash = find_movie(at("/flash"), std::nullopt, "3.5.0");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->main.url, at("/flash"));
    auto file = find_movie(at("/file.SWF?x=1#y"), std::nullopt, "3.5.0");
    ASSERT_TRUE(file) << file.error();
    auto plain = find_movie(at("/plain"), std::nullopt, "3.5.0");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Couldn't find the game on its page.");
}

TEST_F(GameServer, RedirectsResolveAndKeepTheCookieHome) {
    auto same = find_movie(at("/same"), std::string("CF_Authorization=tok"), "3.5.0");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->main.url, at("/landing/rel.swf")) << "relative to the final URL";
    auto away = find_movie(at("/elsewhere"), std::string("CF_Authorization=tok"), "3.5.0");
    ASSERT_TRUE(away) << away.error();
    EXPECT_EQ(away->main.url, "http://localhost:" + port + "/landing/rel.swf");
    const std::string log = slurp(log_file);
    EXPECT_NE(log.find("127.0.0.1:" + port + " /landing/ CF_Authorization=tok"), std::string::npos) << log;
    EXPECT_NE(log.find("localhost:" + port + " /landing/ -"), std::string::npos) << log;
    EXPECT_EQ(log.find("localhost:" + port + " /landing/ CF"), std::string::npos)
        << "no cookie to another host";
}

TEST_F(GameServer, GatewayAsksForSignIn) {
    Inbox inbox;
    ASSERT_TRUE(play(Game{at("/gate"), std::nullopt, std::nullopt}, std::nullopt, false, Player{},
                     inbox.proxy(), 5, std::chrono::system_clock::now()));
    ASSERT_TRUE(inbox.wait_for_count(2, 10s));
    auto events = inbox.copy();
    EXPECT_EQ(events[0].kind, LauncherEvent::Kind::StartingEnded);
    EXPECT_EQ(events[1].kind, LauncherEvent::Kind::NeedSignIn);
    EXPECT_EQ(events[1].text, at("/cdn-cgi/access/login?redirect=x"));
    Inbox again;
    ASSERT_TRUE(play(Game{at("/gate"), std::nullopt, std::nullopt}, std::nullopt, true, Player{},
                     again.proxy(), 6, std::chrono::system_clock::now()));
    ASSERT_TRUE(again.wait_for_count(2, 10s));
    EXPECT_EQ(again.copy()[1].text, "Couldn't sign in to 127.0.0.1.");
    EXPECT_FALSE(play(Game{"ftp://x/y", std::nullopt, std::nullopt}, std::nullopt, false, Player{},
                      again.proxy(), 7, std::chrono::system_clock::now()));
    EXPECT_FALSE(play(Game{"not a url", std::nullopt, std::nullopt}, std::nullopt, false, Player{},
                      again.proxy(), 8, std::chrono::system_clock::now()));
}
