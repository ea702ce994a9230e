// The network backend without the network: construction, URL resolution and
// upgrade, navigation, local files, request building and response helpers.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

using test::Backend;
using test::run_task;

// The slash goes on the path, ahead of any query or fragment: ".../movie.swf?a=1#f" becomes
// ".../movie.swf/?a=1#f". A path that already ends in a slash gains no second one. Even a movie
// file is treated as a folder, which is why movie_folder_url exists for callers that want the
// folder around it. A javascript: URL has no path to extend and comes back unchanged.
TEST(NavigatorUrls, BaseUrlGetsExactlyOneFinalSlash) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://host/dir/", "https://host/dir/"},
        {"https://host", "https://host/"},
        {"https://host/dir/movie.swf", "https://host/dir/movie.swf/"},
        {"https://host/dir/movie.swf?a=1#f", "https://host/dir/movie.swf/?a=1#f"},
        {"file:///home/u/movie.swf", "file:///home/u/movie.swf/"},
        {"javascript:alert(1)", "javascript:alert(1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_base_url(*url::Url::parse(c.in)).as_str(), c.out) << c.in;
    }
}

// Cuts after the last slash of the path and drops query and fragment with the segment. A path that
// already ends in a slash loses nothing, a file at the root gives the root, and a data: URL, which
// has no folders, comes back as it was.
TEST(NavigatorUrls, MovieFolderIsTheMovieUrlWithoutItsLastSegment) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"file:///home/u/games/movie.swf", "file:///home/u/games/"},
        {"file:///movie.swf", "file:///"},
        {"https://host/dir/movie.swf?a=1#f", "https://host/dir/"},
        {"https://host/dir/", "https://host/dir/"},
        {"https://host", "https://host/"},
        {"data:application/x-shockwave-flash,x", "data:application/x-shockwave-flash,x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(movie_folder_url(*url::Url::parse(c.in)).as_str(), c.out) << c.in;
    }
    // As the navigator's base, a sibling file resolves beside the movie.
    NavigatorOptions options{movie_folder_url(*url::Url::parse("file:///home/u/games/movie.swf"))};
    // The folder URL ends in a slash, so normalising the base leaves it alone. With the movie URL
    // itself as base, a slash would be added after movie.swf and "b.swf" would resolve beneath it
    // instead of beside it.
    Backend backend(std::move(options));
    EXPECT_EQ(backend.navigator->resolve_url("b.swf")->as_str(), "file:///home/u/games/b.swf");
}

TEST(NavigatorUrls, RelativeUrlsResolveAgainstTheNormalisedBase) {
    for (const char* base : {"https://host/games/", "https://host/games"}) {
        auto backend = Backend::with_base(base);
        EXPECT_EQ(backend.navigator->resolve_url("data/a.xml")->as_str(), "https://host/games/data/a.xml")
            << base;
        // An absolute URL ignores the base. It also stays http, since with_base leaves the upgrade
        // off unless asked.
        EXPECT_EQ(backend.navigator->resolve_url("http://other/x")->as_str(), "http://other/x") << base;
    }
    auto backend = Backend::with_base("https://host/games/");
    // The IPv6 bracket is never closed, so parsing fails. The failure reaches the caller as an
    // error; the text is not taken for a relative path.
    EXPECT_FALSE(backend.navigator->resolve_url("http://[::1").has_value());
}

// The port decides what the upgraded URL looks like. 8080 is kept; 80 is already gone after
// parsing because it is the default of http; 443 vanishes after the change because it is the
// default of https. Path, query and fragment stay the same, and other schemes pass through.
TEST(NavigatorUrls, UpgradeToHttpsTouchesOnlyHttp) {
    struct Case {
        const char* in;
        const char* upgraded;
    } cases[] = {
        {"http://host:8080/a", "https://host:8080/a"},
        {"http://host/a?q#f", "https://host/a?q#f"},
        {"http://host:80/a", "https://host/a"},
        {"http://host:443/a", "https://host/a"},
        {"https://host/a", "https://host/a"},
        {"ftp://host/a", "ftp://host/a"},
        {"file:///a/b", "file:///a/b"},
        {"javascript:go()", "javascript:go()"},
    };
    auto on = Backend::with_base("https://base/", true);
    auto off = Backend::with_base("https://base/", false);
    for (const auto& c : cases) {
        EXPECT_EQ(on.navigator->pre_process_url(*url::Url::parse(c.in)).as_str(), c.upgraded) << c.in;
        EXPECT_EQ(off.navigator->pre_process_url(*url::Url::parse(c.in)).as_str(),
                  url::Url::parse(c.in)->as_str());
    }
    // Resolving applies the same upgrade, so a caller that only resolves gets https as well.
    EXPECT_EQ(on.navigator->resolve_url("http://host/x")->as_str(), "https://host/x");
}

// The expected lines are in the tab-separated cookie file format that curl reads: domain,
// subdomain flag, path, secure flag, expiry, name, value. Without a Path attribute the path is the
// folder of the base, here /play, and expiry 0 marks a session cookie. Text without a name or an
// equals sign, and a cookie that has already expired through Max-Age=0, give no line.
TEST(NavigatorConstruction, CookieTextBecomesAJarLineForTheBaseUrl) {
    auto base = *url::Url::parse("https://games.example.com/play/movie.swf");
    struct Case {
        const char* cookie;
        std::optional<std::string> line;
    } cases[] = {
        {"=", std::nullopt},
        {"novalue", std::nullopt},
        {"a=1", "games.example.com\tFALSE\t/play\tFALSE\t0\ta\t1"},
        {"a=1; Path=/x; Secure", "games.example.com\tFALSE\t/x\tTRUE\t0\ta\t1"},
        {"s=v; Domain=.example.com", ".example.com\tTRUE\t/play\tFALSE\t0\ts\tv"},
        {"s=v; Domain=other.org", std::nullopt},
        {"s=v; Domain=ample.com", std::nullopt},
        {"s=v; Max-Age=0", std::nullopt},
        {"h=v; HttpOnly", "#HttpOnly_games.example.com\tFALSE\t/play\tFALSE\t0\th\tv"},
    };
    // The Domain cases hold the matching rule. ".example.com" is a parent of games.example.com and
    // turns the subdomain flag on. "ample.com" is a suffix of the text too, but does not start at
    // a dot, so it is refused just like the unrelated other.org.
    for (const auto& c : cases) {
        EXPECT_EQ(cookie_jar_line(c.cookie, base), c.line) << c.cookie;
    }
    // A file URL gives the cookie no host to belong to, so a local movie gets no jar line.
    EXPECT_EQ(cookie_jar_line("a=1", *url::Url::parse("file:///a/b.swf")), std::nullopt);
}

TEST(NavigatorConstruction, BuildsBothClientsAndTheUserAgent) {
    auto backend = Backend::with_base("https://host/");
    EXPECT_TRUE(backend.navigator->has_clients());
    EXPECT_TRUE(backend.navigator->has_second_client());
    // The literal is spelled out here, so a change of version or address in the user agent has to
    // be made in this test too.
    EXPECT_EQ(user_agent(), "Vindle/0.7.1 (https://vindle.app)");
}

// A proxy with a scheme that cannot be used must not stop construction: the clients are still
// there afterwards.
TEST(NavigatorConstruction, UnusableProxyIsLeftOut) {
    NavigatorOptions options{*url::Url::parse("https://host/")};
    options.proxy = *url::Url::parse("gopher://proxy/");
    Backend backend(std::move(options));
    EXPECT_TRUE(backend.navigator->has_clients());
}

// Variables go after an existing query with "&" and before a fragment. A bare "?" counts as an
// empty query, so no stray "&" appears, and an empty variable list adds nothing, not even the "?".
// Post variables end up in the query as well, since only a URL is handed to the host. Names and
// values are escaped per UTF-8 byte, so "é" becomes %C3%A9, and a space becomes "+".
TEST(NavigatorNavigation, VariablesJoinTheQueryInMapOrder) {
    using Vars = std::optional<std::pair<NavigationMethod, FormVariables>>;
    // FormVariables keeps the order of insertion. The z-before-a case below would fail with a
    // container sorted by name.
    FormVariables ab{{"a", "1"}, {"b", "x y"}};
    struct Case {
        const char* url;
        Vars vars;
        const char* opened;
    } cases[] = {
        {"page.html", Vars{{NavigationMethod::Get, ab}}, "https://host/dir/page.html?a=1&b=x+y"},
        {"page.html?c=2", Vars{{NavigationMethod::Get, ab}}, "https://host/dir/page.html?c=2&a=1&b=x+y"},
        {"page.html#top", Vars{{NavigationMethod::Get, ab}}, "https://host/dir/page.html?a=1&b=x+y#top"},
        {"page.html", Vars{{NavigationMethod::Post, ab}}, "https://host/dir/page.html?a=1&b=x+y"},
        {"page.html", Vars{{NavigationMethod::Get, {}}}, "https://host/dir/page.html"},
        {"page.html?", Vars{{NavigationMethod::Get, ab}}, "https://host/dir/page.html?a=1&b=x+y"},
        {"http://elsewhere/p", std::nullopt, "https://elsewhere/p"},
        {"q.html", Vars{{NavigationMethod::Get, {{"k&=", "é"}}}}, "https://host/dir/q.html?k%26%3D=%C3%A9"},
        // The movie's order, not the names' order.
        {"page.html", Vars{{NavigationMethod::Get, {{"z", "1"}, {"a", "2"}}}},
         "https://host/dir/page.html?z=1&a=2"},
    };
    for (const auto& c : cases) {
        // A new backend for each case keeps the host's list of opened sites at one entry. The base
        // is http with the upgrade on, so the https in the expected URLs also shows that
        // navigation goes through the upgrade.
        auto backend = Backend::with_base("http://host/dir/", true);
        backend.navigator->navigate_to_url(c.url, "_blank", c.vars);
        ASSERT_EQ(backend.host->websites.size(), 1u) << c.url;
        EXPECT_EQ(backend.host->websites[0], c.opened) << c.url;
    }
}

// The query that form variables make, held against Python's urllib.parse:
// read back with parse_qsl, and written by urlencode (quote_plus).
TEST(NavigatorNavigation, FormVariablesMatchPythonsUrlencode) {
    std::vector<FormVariables> cases;
    // Covers the 95 printable ASCII characters, 0x20 to 0x7e. Each one is tried at the end of a
    // name, alone as a value, and doubled inside a value.
    for (int b = 0x20; b < 0x7f; ++b) {
        const std::string c(1, static_cast<char>(b));
        cases.push_back({{"k" + c, c}, {"z", "a" + c + c + "b"}});
    }
    for (const char* odd : {"\t", "\n", "\r\n", "\x01", "\x7f"}) cases.push_back({{"c", odd}});
    // Two-, three- and four-byte UTF-8 sequences, plus a no-break space, a combining accent and
    // the replacement character. New cases have to be valid UTF-8, because the JSON dump below
    // throws on anything else.
    for (const char* text : {"\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x98\x80",
                             "\xC2\xA0", "e\xCC\x81", "\xEF\xBF\xBD"})
        cases.push_back({{text, text}});
    // An empty name and an empty value must both survive as pairs.
    cases.push_back({{"", "v"}, {"empty", ""}});
    // Values that already look encoded must be encoded again: "%41" has to travel as "%2541", or
    // it would read back as "A".
    cases.push_back({{"a", "%41"}, {"b", "1+1=2&c=3"}, {"c", "%%"}, {"d", "a b  c"}});

    nlohmann::json all = nlohmann::json::array();
    for (const auto& vars : cases) {
        auto backend = Backend::with_base("https://host/dir/");
        backend.navigator->navigate_to_url("page.html", "_self", std::pair{NavigationMethod::Get, vars});
        ASSERT_EQ(backend.host->websites.size(), 1u);
        const std::string opened = backend.host->websites[0];
        // The first "?" starts the query, because page.html has none of its own. Each case has at
        // least one variable, so a missing "?" is a failure.
        const size_t q = opened.find('?');
        ASSERT_NE(q, std::string::npos) << opened;
        nlohmann::json pairs = nlohmann::json::array();
        // The library turns two plain strings into a two-element array, and the list of
        // string-keyed pairs below into an object. The script therefore gets [name, value] entries
        // that keep their order and allow repeated names.
        for (const auto& [name, value] : vars) pairs.push_back({name, value});
        all.push_back({{"pairs", pairs}, {"query", opened.substr(q + 1)}});
    }
    // The process id keeps test runs at the same time from sharing the file.
    const auto file =
        std::filesystem::temp_directory_path() / ("vindle-form-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script is started.
    std::ofstream(file) << all.dump();
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string cmd = python + " " + VINDLE_SOURCE_DIR +
                            "/frontend-utils/backends/navigator/tests/form_oracle.py " + file.string();
    FILE* out = ::popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string said;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, out)) said.append(buf, n);
    // A status of 0 means that the script ran and exited with code 0. Its output is read to the
    // end first, and is shown if the check fails.
    const int status = ::pclose(out);
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0) << said;
    // The count is part of the check, so a script that read too few cases cannot pass. As the
    // lists stand it is 108: 95 + 5 + 6 + 2.
    EXPECT_NE(said.find(std::to_string(cases.size()) + " cases, 0 mismatches"), std::string::npos) << said;
}

// The script text goes to the host without its scheme, and the form variable a=1 is not added to
// it. A URL that does not parse is dropped without reaching the host: the script list holds one
// entry and no site is opened.
TEST(NavigatorNavigation, JavascriptGoesToThePageAndBadUrlsGoNowhere) {
    auto backend = Backend::with_base("https://host/");
    backend.navigator->navigate_to_url_normalized(
        "javascript:alert(1)", "", std::pair{NavigationMethod::Get, FormVariables{{"a", "1"}}});
    backend.navigator->navigate_to_url("http://[::1", "", std::nullopt);
    EXPECT_EQ(backend.host->scripts, std::vector<std::string>{"alert(1)"});
    EXPECT_TRUE(backend.host->websites.empty());
}

TEST(NavigatorFetch, InvalidUrlFailsAtOnceWithTheRequestText) {
    auto backend = Backend::with_base("https://host/");
    // There is no resolved URL to report, so both the error's url and its message carry the text
    // of the request as it was given.
    auto result = run_task(*backend.executor, backend.navigator->fetch(Request::get("http://[::1")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().url, "http://[::1");
    const auto* e = result.error().error.get<loader::Error::FetchError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message,
              "Invalid URL http://[::1: " + std::string(url::to_string(url::ParseError::InvalidIpv6Address)));
}

// Gives each test a real folder with a five-byte file and an empty one. The space in "a b.txt" is
// there to make percent-decoding matter.
class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("vindle-nav-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "a b.txt", std::ios::binary) << "hello";
        // Opening the stream is enough to create the file; nothing is written.
        std::ofstream(dir_ / "empty.txt", std::ios::binary);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(LocalFiles, AllowedFileReadsWholeWithStatusZeroAndKeepsTheQuery) {
    // The base becomes ".../movie.swf/", with a slash added, so the ".." in the request below is
    // needed to climb back to the folder that holds the files.
    auto backend = Backend::with_base("file://" + dir_.string() + "/movie.swf");
    backend.host->allowed.insert(dir_ / "a b.txt");
    auto result = run_task(*backend.executor, backend.navigator->fetch(Request::get("../a%20b.txt?x=1")));
    ASSERT_TRUE(result.has_value()) << result.error().error.to_string();
    auto& response = *result;
    // The response keeps the URL as requested, with %20 and the query, while the host is asked for
    // the decoded path without a query, as the last check shows.
    EXPECT_EQ(response->url(), "file://" + dir_.string() + "/a%20b.txt?x=1");
    EXPECT_EQ(response->status(), 0);
    EXPECT_FALSE(response->redirected());
    EXPECT_EQ(response->expected_length().value(), 5u);
    auto first = run_task(*backend.executor, response->next_chunk());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::string(first->value().begin(), first->value().end()), "hello");
    auto end = run_task(*backend.executor, response->next_chunk());
    ASSERT_TRUE(end.has_value());
    // The outer value says that reading did not fail; the empty inner one marks the end of the
    // body.
    EXPECT_FALSE(end->has_value());
    EXPECT_EQ(backend.host->opened, std::vector<std::string>{(dir_ / "a b.txt").string()});
}

TEST_F(LocalFiles, RefusedMissingAndForeignFilesFail) {
    auto backend = Backend::with_base("file://" + dir_.string() + "/");
    // This file is allowed but does not exist, so its case gets past the permission check and
    // fails on opening. "a b.txt" is the reverse: it exists but is not allowed. The URL with a
    // foreign host fails earlier still, because it cannot be turned into a path.
    backend.host->allowed.insert(dir_ / "missing.txt");
    backend.host->allowed.insert(dir_ / "empty.txt");
    struct Case {
        std::string url;
        std::string message;
    } cases[] = {
        {"a%20b.txt", "Permission denied (os error 13)"},
        {"missing.txt", "No such file or directory (os error 2)"},
        {"file://otherhost/x.txt", "Could not turn url into file path"},
    };
    for (const auto& c : cases) {
        auto result = run_task(*backend.executor, backend.navigator->fetch(Request::get(c.url)));
        ASSERT_FALSE(result.has_value()) << c.url;
        const auto* e = result.error().error.get<loader::Error::FetchError>();
        ASSERT_NE(e, nullptr) << c.url;
        EXPECT_EQ(e->message, c.message) << c.url;
    }
    // An empty file is a success with an empty body, not an error.
    auto empty = run_task(*backend.executor, backend.navigator->fetch(Request::get("empty.txt")));
    ASSERT_TRUE(empty.has_value());
    auto body = run_task(*backend.executor, SuccessResponse::body(std::move(*empty)));
    ASSERT_TRUE(body.has_value());
    EXPECT_TRUE(body->empty());
}

// Headers that belong to the connection or the client are dropped without an error, whatever their
// case: Host, content-length, Cookie and the like. The others keep their order and repeats, and a
// byte above 0x7f is allowed in a value. The content type of the body is added last, and is an
// empty string for a request without one.
TEST(NavigatorRequests, BuildRequestChecksHeadersAndAddsTheContentType) {
    auto u = *url::Url::parse("https://host/a");
    Request get = Request::get("https://host/a");
    get.headers = {{"X-One", "1"},
                   {"X-One", "2"},
                   {"Host", "evil"},
                   {"content-length", "3"},
                   {"Proxy-Authorization", "x"},
                   {"Cookie", "c=1"},
                   {"Connection", "close"},
                   {"Transfer-Encoding", "chunked"},
                   {"Upgrade", "h2c"},
                   {"X-Latin", "caf\xe9"}};
    auto built = build_request(get, u);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->method, "GET");
    HeaderList expected{{"X-One", "1"}, {"X-One", "2"}, {"X-Latin", "caf\xe9"}, {"content-type", ""}};
    EXPECT_EQ(built->headers, expected);

    Request post = Request::post(
        "https://host/a",
        std::pair{std::vector<uint8_t>{'a', '=', '1'}, std::string("application/x-www-form-urlencoded")});
    // A Content-Type set by the movie does not replace the one that comes with the body. Both are
    // sent, the movie's first.
    post.headers = {{"Content-Type", "text/plain"}};
    built = build_request(post, u);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->method, "POST");
    EXPECT_EQ(built->body, (std::vector<uint8_t>{'a', '=', '1'}));
    HeaderList expected_post{{"Content-Type", "text/plain"},
                             {"content-type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(built->headers, expected_post);

    // One bad header fails the whole request instead of being dropped like those above. The cases
    // are a line break in a value, a space in a name, an empty name and a DEL character.
    for (HeaderList bad : {HeaderList{{"X-A", "a\r\nX-Injected: 1"}}, HeaderList{{"X A", "1"}},
                           HeaderList{{"", "1"}}, HeaderList{{"X-A", "del\x7f"}}}) {
        Request r = Request::get("https://host/a");
        r.headers = bad;
        auto failed = build_request(r, u);
        ASSERT_FALSE(failed.has_value()) << bad[0].first;
        EXPECT_TRUE(failed.error().error.is<loader::Error::FetchError>());
        EXPECT_EQ(failed.error().url, "https://host/a");
    }
    // The MIME type ends up in a header, so a line feed in it fails the request too.
    Request bad_mime =
        Request::post("https://host/a", std::pair{std::vector<uint8_t>{}, std::string("text\n")});
    EXPECT_FALSE(build_request(bad_mime, u).has_value());
}

// The parameter name must be lower case and its value unquoted, while the label itself may be in
// either case and have spaces around it. Labels map to encoding names as in the WHATWG Encoding
// Standard, so iso-8859-1 gives windows-1252 and gb2312 gives GBK. An unknown label gives no
// encoding, and so does a non-ASCII byte anywhere in the header, even before a good charset.
TEST(NavigatorResponses, CharsetFromContentType) {
    struct Case {
        std::string_view content_type;
        std::optional<std::string> encoding;
    } cases[] = {
        {"text/html; charset=utf-8", "UTF-8"},
        {"text/html; charset=UTF-8", "UTF-8"},
        {"text/html; Charset=utf-8", std::nullopt},
        {"text/html; charset=\"utf-8\"", std::nullopt},
        {"text/plain; charset=iso-8859-1; x=y", std::nullopt},
        {"text/plain; charset=iso-8859-1", "windows-1252"},
        {"text/plain; charset= latin2 ", "ISO-8859-2"},
        {"text/plain; charset=shift_jis", "Shift_JIS"},
        {"text/plain; charset=x-sjis", "Shift_JIS"},
        {"text/plain; charset=gb2312", "GBK"},
        {"text/plain; charset=utf-16", "UTF-16LE"},
        {"text/plain; charset=iso-2022-kr", "replacement"},
        {"text/plain; charset=bogus", std::nullopt},
        {"text/plain\x80; charset=utf-8", std::nullopt},
        {"text/plain", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fetch::encoding_from_content_type(c.content_type), c.encoding) << c.content_type;
    }
}

TEST(NavigatorResponses, StatusTexts) {
    EXPECT_EQ(fetch::status_text(404), "404 Not Found");
    EXPECT_EQ(fetch::status_text(304), "304 Not Modified");
    // A code without a known reason still gives a text that starts with its number.
    EXPECT_EQ(fetch::status_text(599), "599 <unknown status code>");
}

// Matches the domain itself and names below it at a dot. "myvindle.app" has the right ending but
// no dot before it, and in "vindle.app.evil.com" the name is not at the end.
TEST(NavigatorFetch, FirmHosts) {
    EXPECT_TRUE(is_firm_host("vindle.app"));
    EXPECT_TRUE(is_firm_host("cdn.games.vindle.app"));
    EXPECT_FALSE(is_firm_host("myvindle.app"));
    EXPECT_FALSE(is_firm_host("vindle.app.evil.com"));
    EXPECT_FALSE(is_firm_host("127.0.0.1"));
}

}  // namespace
}  // namespace vindle::frontend_utils
