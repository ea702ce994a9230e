// HTTP(S) fetches against a loopback Python server started by the tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/loader/file_dialog.hpp"
#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

using test::Backend;
using test::run_task;

using test::Server;

// Copies byte for byte, so zero bytes and values above 127 survive. The counting bodies checked
// below start with byte 0 and need that.
std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One server process serves the whole suite, while the tests build their own Backend and with it a
// fresh start on the client side. Requests that take a key use a different one each time, so what
// the server keeps under a key cannot leak from one test into another.
class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new Server(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to build
    // URLs from a port that was never opened.
    void SetUp() override { ASSERT_GT(server_->port(), 0) << "the loopback server did not start"; }

    // The base URL ends in /movies/, and two tests depend on it: relative URLs resolve against
    // that directory, and a cookie given without a Path gets /movies as its path. A referer must
    // parse as a URL, because the parse result is dereferenced unchecked.
    static Backend backend(std::optional<std::string> cookie = {}, std::optional<std::string> referer = {}) {
        NavigatorOptions options(*url::Url::parse(server_->url("/movies/")));
        options.cookie = std::move(cookie);
        if (referer) options.referer = *url::Url::parse(*referer);
        return Backend(std::move(options));
    }

    // The whole body of a successful fetch.
    static std::string get_body(Backend& b, Request request) {
        // GoogleTest's ASSERT macros return void and cannot be used in a function that returns a
        // string. Failures are therefore recorded with ADD_FAILURE and an empty string goes back,
        // so the caller carries on and its own checks may fail as well.
        auto result = run_task(*b.executor, b.navigator->fetch(std::move(request)));
        if (!result) {
            ADD_FAILURE() << result.error().error.to_string();
            return {};
        }
        // Reading the whole body consumes the response. A test that also needs the status, URL or
        // length has to fetch for itself and read them before this step.
        auto body = run_task(*b.executor, SuccessResponse::body(std::move(*result)));
        if (!body) {
            ADD_FAILURE() << body.error().to_string();
            return {};
        }
        return text(*body);
    }

    static Server* server_;
};

Server* Http::server_ = nullptr;

TEST_F(Http, StatusesGiveResponsesOrHttpNotOk) {
    auto b = backend();
    struct Case {
        int status;
        bool ok;
        const char* message;
        // The server's text is "status 200" and the like, which is 6 + 1 + 3 = 10 bytes. 204 and
        // 304 carry no body in HTTP, so their length is 0, whether the answer comes out as a
        // response or as an error.
        uint64_t length;
    } cases[] = {
        {200, true, "", 10},
        {206, true, "", 10},
        {204, true, "", 0},
        {404, false, "Got 404 Not Found", 10},
        {304, false, "Got 304 Not Modified", 0},
        {500, false, "Got 500 Internal Server Error", 10},
    };
    for (const auto& c : cases) {
        std::string u = server_->url("/status/" + std::to_string(c.status));
        auto result = run_task(*b.executor, b.navigator->fetch(Request::get(u)));
        // Fatal on purpose: the branches below dereference either the value or the error, and the
        // wrong one must not be touched. The status streamed here tells which case broke.
        ASSERT_EQ(result.has_value(), c.ok) << c.status;
        if (c.ok) {
            EXPECT_EQ((*result)->status(), c.status);
            EXPECT_FALSE((*result)->redirected());
            EXPECT_EQ((*result)->url(), u);
            EXPECT_EQ((*result)->expected_length().value(), c.length);
            // The response is moved away here, so the checks on status, redirection, URL and
            // length have to come first.
            auto body = run_task(*b.executor, SuccessResponse::body(std::move(*result)));
            ASSERT_TRUE(body.has_value());
            EXPECT_EQ(body->size(), c.length);
        } else {
            EXPECT_EQ(result.error().url, u);
            // Two levels carry a URL: the outer error holds the address that was asked for, while
            // the HttpNotOk field called url holds the message text, for example "Got 404 Not
            // Found".
            const auto* e = result.error().error.get<loader::Error::HttpNotOk>();
            ASSERT_NE(e, nullptr) << c.status;
            EXPECT_EQ(e->url, c.message);
            EXPECT_EQ(e->status, c.status);
            EXPECT_FALSE(e->redirected);
            EXPECT_EQ(e->length, c.length);
        }
    }
}

TEST_F(Http, RelativeUrlsAndBodiesOfEveryFraming) {
    auto b = backend();
    // Resolved against the base /movies/, "../status/200" becomes /status/200. The requests after
    // it use absolute URLs and differ in how the end of the body is found: by chunked framing, or
    // without a stated length.
    EXPECT_EQ(get_body(b, Request::get("../status/200")), "status 200");
    EXPECT_EQ(get_body(b, Request::get(server_->url("/chunked?parts=ab,cde,f"))), "abcdef");
    std::string unsized = get_body(b, Request::get(server_->url("/unsized?n=100000")));
    ASSERT_EQ(unsized.size(), 100000u);
    // A stride of 997 samples 101 of the 100000 positions. Since 251 is prime, the pattern does
    // not line up with buffers sized in powers of two: a block of 4096 bytes lost or repeated
    // shifts the expected values by 4096 % 251 = 80 and shows up.
    for (std::size_t i = 0; i < unsized.size(); i += 997) {
        ASSERT_EQ(static_cast<uint8_t>(unsized[i]), i % 251) << i;
    }
}

TEST_F(Http, ChunkReadsDeliverEveryByteOfALargeBodyOnce) {
    auto b = backend();
    // 9 << 20 is 9437184 bytes. The reader takes them one chunk at a time, so the transfer has to
    // be held back and resumed along the way.
    constexpr std::size_t n = 9u << 20;  // more than a paused transfer buffers
    auto result = run_task(*b.executor,
                           b.navigator->fetch(Request::get(server_->url("/bytes?n=" + std::to_string(n)))));
    ASSERT_TRUE(result.has_value());
    auto response = std::move(*result);
    EXPECT_EQ(response->expected_length().value(), n);
    std::size_t total = 0;
    bool intact = true;
    for (;;) {
        // A read has three outcomes: an error, an empty optional at the end of the body, or a
        // vector of bytes. The error is ruled out before the optional is looked at.
        auto chunk = run_task(*b.executor, response->next_chunk());
        ASSERT_TRUE(chunk.has_value()) << chunk.error().to_string();
        if (!*chunk) break;
        for (uint8_t byte : **chunk) {
            // The running total doubles as the index of the current byte, so it is compared before
            // it is incremented. One flag collects the result, which avoids an assertion for each
            // of the nine million bytes.
            intact = intact && byte == total % 251;
            ++total;
        }
    }
    EXPECT_EQ(total, n);
    EXPECT_TRUE(intact);
}

// Bodies that arrive in many small pieces, of a stated length or not, come
// out whole and in order, read chunk by chunk or whole (pieces are joined
// into the chunks queued behind the next one to be read).
TEST_F(Http, BodiesInManySmallPiecesComeOutWholeAndInOrder) {
    std::string parts;
    std::string chunked;
    for (int i = 0; i < 600; ++i) {
        // Lengths run from 1 to 29 and no part is empty: i = 0 gives 1 byte of 'a', i = 1 gives 1
        // + 37 % 29 = 9 bytes of 'b', i = 2 gives 1 + 74 % 29 = 17 bytes of 'c'. Uneven sizes and
        // changing letters make swapped or lost pieces visible.
        std::string part(size_t(1 + (i * 37) % 29), char('a' + i % 26));
        // The comma-separated list goes into the query, while chunked holds the same parts without
        // separators, which is the body to expect back.
        parts += (i ? "," : "") + part;
        chunked += part;
    }
    struct Case {
        std::string path;
        size_t length;
        bool counting;  // bytes i % 251
    };
    const Case cases[] = {
        {"/bytes?n=300000&piece=97", 300000, true},    // stated length, pieces far smaller than a chunk
        {"/bytes?n=700000&piece=4000", 700000, true},  // past one joined chunk
        {"/bytes?n=1000&piece=1", 1000, true},
        {"/unsized?n=300000", 300000, true},  // no length: until the connection closes
        {"/chunked?parts=" + parts, chunked.size(), false},
    };
    for (const auto& c : cases) {
        auto b = backend();
        // A fatal assertion inside a lambda leaves just the lambda, so after a bad whole read the
        // chunk-by-chunk read still runs. The size is checked first, which keeps the comparisons
        // after it within equal lengths.
        auto check = [&](const std::string& got) {
            ASSERT_EQ(got.size(), c.length) << c.path.substr(0, 40);
            if (!c.counting) {
                // Compared as a bool so that a mismatch does not print both long strings.
                EXPECT_TRUE(got == chunked);
                return;
            }
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(static_cast<uint8_t>(got[i]), i % 251) << c.path << " at " << i;
        };
        // The same path is fetched twice, first read whole and then chunk by chunk, because a body
        // can be consumed just once.
        check(get_body(b, Request::get(server_->url(c.path))));
        auto result = run_task(*b.executor, b.navigator->fetch(Request::get(server_->url(c.path))));
        ASSERT_TRUE(result.has_value()) << c.path;
        std::string got;
        for (;;) {
            auto chunk = run_task(*b.executor, (*result)->next_chunk());
            ASSERT_TRUE(chunk.has_value()) << chunk.error().to_string();
            if (!*chunk) break;
            // An empty vector is not the end marker; the end is the empty optional handled above.
            // A chunk that is delivered must hold at least one byte.
            EXPECT_FALSE((*chunk)->empty()) << c.path;
            got.append((*chunk)->begin(), (*chunk)->end());
        }
        check(got);
    }
}

TEST_F(Http, ShortBodyFailsTheRead) {
    auto b = backend();
    auto result = run_task(*b.executor, b.navigator->fetch(Request::get(server_->url("/short"))));
    // The fetch itself has to succeed, since it completes with the head of the answer. The missing
    // bytes become known while the body is read, and that is where the error is expected.
    ASSERT_TRUE(result.has_value());
    auto body = run_task(*b.executor, SuccessResponse::body(std::move(*result)));
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().is<loader::Error::FetchError>()) << body.error().to_string();
}

TEST_F(Http, SecondConcurrentChunkReadIsRefused) {
    auto b = backend();
    auto result =
        run_task(*b.executor, b.navigator->fetch(Request::get(server_->url("/chunked?parts=a,b&delay=0.5"))));
    ASSERT_TRUE(result.has_value());
    auto& response = *result;
    auto pending = response->next_chunk();
    std::optional<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> first;
    // The lambda is a coroutine and captures nothing: what it needs comes in as parameters,
    // because captures would live in the temporary lambda object, which is gone once this
    // statement ends. The task is moved into the coroutine's frame, and the reference to first
    // stays valid because first is declared outside.
    b.executor->spawn([](auto task, auto& out) -> Task<void> { out.emplace(co_await std::move(task)); }(
                                                   std::move(pending), first));
    b.executor->run_until_idle();
    // The premise of the test: the first read has begun but not finished. Had it already
    // completed, the next read would be an ordinary one and nothing would be refused.
    ASSERT_FALSE(first.has_value());
    {
        auto second = run_task(*b.executor, response->next_chunk());
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().to_string(),
                  "Could not fetch: \"Concurrent read operations on the same stream are not supported.\"");
    }
    // Keeps running the executor until the spawned coroutine has filled first. There is no time
    // limit here, so a read that never completes would hang the test.
    while (!first) {
        b.executor->run_until_idle();
    }
    ASSERT_TRUE(first->has_value());
    // The refused read must neither take the pending read's data nor break it. The two value calls
    // unwrap the expected and then the optional inside it.
    EXPECT_EQ(text(first->value().value()), "a");
}

TEST_F(Http, RedirectsAreFollowedHereTenAtMost) {
    auto b = backend();
    // The same server under a second host name, so this redirect crosses hosts without needing
    // another server.
    std::string target = server_->url("/status/200", "localhost");
    std::string start = server_->url("/redirect?to=" + target);
    auto result = run_task(*b.executor, b.navigator->fetch(Request::get(start)));
    ASSERT_TRUE(result.has_value()) << result.error().error.to_string();
    EXPECT_EQ((*result)->url(), target);
    EXPECT_TRUE((*result)->redirected());

    // A chain of n redirects: /redirect?to=/redirect?to=...
    auto chain = [&](int n) {
        std::string u = "/status/200";
        for (int i = 0; i < n; ++i) {
            // Each round escapes the URL built so far, percent signs included, so that one hop's
            // decoding peels off exactly one layer. A slash becomes %2F after one round, %252F
            // after two and %25252F after three. Leaving '%' unescaped would let the first hop
            // decode the inner layers too.
            std::string encoded;
            for (char c : u) {
                if (c == '?' || c == '=' || c == '&' || c == '%' || c == '/') {
                    // Room for the percent sign, two hex digits and the terminating zero. The cast
                    // to unsigned char keeps a negative char from printing as more than two
                    // digits.
                    char buf[4];
                    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
                    encoded += buf;
                } else {
                    encoded += c;
                }
            }
            u = "/redirect?code=307&to=" + encoded;
        }
        return server_->url(u);
    };
    // Both sides of the limit are pinned: ten redirects still arrive at the final page, and the
    // eleventh is an error.
    EXPECT_TRUE(run_task(*b.executor, b.navigator->fetch(Request::get(chain(10)))).has_value());
    auto too_many = run_task(*b.executor, b.navigator->fetch(Request::get(chain(11))));
    ASSERT_FALSE(too_many.has_value());
    EXPECT_NE(too_many.error().error.to_string().find("too many redirects"), std::string::npos);

    // A redirect to another scheme is refused rather than handed to the library.
    auto ftp = run_task(*b.executor, b.navigator->fetch(Request::get(server_->url("/redirect?to=ftp://x/"))));
    ASSERT_FALSE(ftp.has_value());
}

TEST_F(Http, RedirectsChangePostToGetWhereBrowsersDo) {
    auto b = backend();
    // Posts "a=1" to a redirect with the given code and returns what /echo saw at the last hop.
    // The echo starts with a line of method and path, then come the header lines, a blank line and
    // the body.
    auto post = [&](int code) {
        Request r = Request::post(server_->url("/redirect?code=" + std::to_string(code) + "&to=/echo"),
                                  std::pair{std::vector<uint8_t>{'a', '=', '1'}, std::string("text/plain")});
        return get_body(b, std::move(r));
    };
    EXPECT_TRUE(post(303).starts_with("GET /echo\n"));
    EXPECT_TRUE(post(302).starts_with("GET /echo\n"));
    // 307 requires the method and body to be kept, so the echo must end with the blank line and
    // "a=1". For 303, and by browser custom for 302, a POST turns into a GET.
    std::string kept = post(307);
    EXPECT_TRUE(kept.starts_with("POST /echo\n")) << kept;
    EXPECT_TRUE(kept.ends_with("\n\na=1")) << kept;
}

TEST_F(Http, RequestHeadersAsSent) {
    auto b = backend(std::nullopt, "https://ref.example/page.html");
    Request r = Request::get(server_->url("/echo"));
    // X-B is given twice with another header between, to show that duplicates are neither merged
    // nor reordered. Host is given as well, and its value must not reach the server.
    r.headers = {{"X-B", "2"}, {"X-A", "1"}, {"X-B", "3"}, {"Host", "evil"}};
    std::string echo = get_body(b, std::move(r));
    // The entries are searched for as substrings of the echo. The X-B, X-A, X-B entry spans three
    // lines, so it also proves their order and that nothing comes between them, and "content-type:
    // " followed at once by a newline proves that the value is empty.
    std::string expected_lines[] = {"User-Agent: Vindle/0.7.1 (https://vindle.app)",
                                    "Referer: https://ref.example/page.html", "X-B: 2\nX-A: 1\nX-B: 3",
                                    "content-type: \n", "Host: 127.0.0.1:" + std::to_string(server_->port())};
    for (const auto& line : expected_lines) {
        EXPECT_NE(echo.find(line), std::string::npos) << line << "\n" << echo;
    }
    EXPECT_EQ(echo.find("evil"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("Accept:"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("Cookie"), std::string::npos) << echo;
}

TEST_F(Http, CookiesAreKeptAndTheGivenCookieIsSent) {
    auto b = backend("given=1");
    std::string echo = get_body(b, Request::get(server_->url("/echo")));
    // The given cookie's path is the base's directory, /movies: not sent to /echo.
    EXPECT_EQ(echo.find("given=1"), std::string::npos) << echo;
    // The query decodes to "s=v; Path=/", so the cookie applies to the whole host, /echo included.
    // The returned body does not matter; the call is made for the cookie it leaves in this
    // backend.
    get_body(b, Request::get(server_->url("/set-cookie?c=s%3Dv%3B%20Path%3D%2F")));
    echo = get_body(b, Request::get(server_->url("/echo")));
    EXPECT_NE(echo.find("Cookie: s=v"), std::string::npos) << echo;

    // An explicit Path=/ replaces the default taken from the base URL, so the same given cookie
    // now does reach /echo.
    auto root = Http::backend("given=1; Path=/");
    echo = get_body(root, Request::get(server_->url("/echo")));
    EXPECT_NE(echo.find("Cookie: given=1"), std::string::npos) << echo;
}

// curl as the reference client: the same redirects and cookies through
// `curl -v -L` with a cookie jar end where ours end, with the same method and
// the same Cookie header at the last hop.
std::string run_curl(const std::string& args, const std::filesystem::path& verbose) {
    const auto body =
        std::filesystem::temp_directory_path() / ("vindle-curl-body-" + std::to_string(::getpid()));
    const std::string cmd =
        "curl -sS -v --max-redirs 10 " + args + " -o " + body.string() + " 2>>" + verbose.string();
    if (std::system(cmd.c_str()) != 0) return "curl failed";
    std::ifstream in(body, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(body);
    return out;
}

// The request line and the Cookie line of an /echo body.
std::string echo_summary(const std::string& echo) {
    std::string out = echo.substr(0, echo.find('\n'));
    const size_t c = echo.find("\nCookie: ");
    // c is the newline before the Cookie line, so c + 1 is where the line starts, and subtracting
    // c + 1 from the next newline gives its length. With c = 30 and the next newline at 42, 11
    // characters are taken: "Cookie: s=v". The summary then reads "GET /echo | Cookie: s=v".
    out +=
        c == std::string::npos ? " | no cookie" : " | " + echo.substr(c + 1, echo.find('\n', c + 1) - c - 1);
    return out;
}

TEST_F(Http, RedirectsAndCookiesAsCurlFollowsThem) {
    if (std::system("curl --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "curl missing";
    const auto dir = std::filesystem::temp_directory_path() / ("vindle-curl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string jar = (dir / "jar").string();
    const auto verbose = dir / "verbose.txt";
    // The colon is escaped here too, because the targets are absolute URLs with a scheme and a
    // port. Nested calls escape the inner URL again, one layer for each hop.
    auto enc = [](const std::string& u) {
        std::string out;
        for (char c : u) {
            if (c == '?' || c == '=' || c == '&' || c == '%' || c == '/' || c == ':') {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
        return out;
    };
    // A cookie of 127.0.0.1 for every path, set the same way for both clients.
    auto b = backend();
    const std::string set = server_->url("/set-cookie?c=s%3Dv%3B%20Path%3D%2F");
    get_body(b, Request::get(set));
    // With -b curl reads the jar and with -c it writes it back. Without -c this cookie would be
    // lost when the process exits, and the later calls would have nothing to send.
    run_curl("-c " + jar + " -b " + jar + " '" + set + "'", verbose);

    const std::string echo_here = server_->url("/echo");
    const std::string echo_there = server_->url("/echo", "localhost");
    const std::string chains[] = {
        // To the other host and back: the cookie goes again at the end.
        server_->url("/redirect?to=" + enc(server_->url("/redirect?to=" + enc(echo_here), "localhost"))),
        // Ending on the other host: no cookie there.
        server_->url("/redirect?code=301&to=" + enc(echo_there)),
        // A relative Location.
        server_->url("/redirect?code=307&to=/echo"),
    };
    for (const auto& start : chains) {
        const std::string ours = get_body(b, Request::get(start));
        const std::string theirs = run_curl("-L -b " + jar + " -c " + jar + " '" + start + "'", verbose);
        EXPECT_EQ(echo_summary(ours), echo_summary(theirs)) << start;
    }
    // Comparing the two clients would also pass if neither sent a cookie, so the expected result
    // is spelled out once.
    EXPECT_EQ(echo_summary(get_body(b, Request::get(chains[0]))), "GET /echo | Cookie: s=v");

    // POST through each redirect code: the method and body curl -L sends on.
    for (int code : {301, 302, 303, 307, 308}) {
        const std::string start = server_->url("/redirect?code=" + std::to_string(code) + "&to=/echo");
        Request r =
            Request::post(start, std::pair{std::vector<uint8_t>{'a', '=', '1'}, std::string("text/plain")});
        const std::string ours = get_body(b, std::move(r));
        const std::string theirs = run_curl(
            "-L -H 'Content-Type: text/plain' --data-binary a=1 -b " + jar + " '" + start + "'", verbose);
        // Just the request line, and below it the presence of the body, are compared. The other
        // headers, such as User-Agent, differ between the two clients by nature.
        EXPECT_EQ(ours.substr(0, ours.find('\n')), theirs.substr(0, theirs.find('\n'))) << code;
        EXPECT_EQ(ours.ends_with("\n\na=1"), theirs.ends_with("\n\na=1")) << code;
    }
    // curl -v saw what it sent: the jar's cookie on the first request of the first chain.
    std::ifstream in(verbose);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("> Cookie: s=v"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(Http, CharsetOfTheAnswer) {
    auto b = backend();
    struct Case {
        // The value is percent-encoded for the query: the first decodes to text/html;
        // charset=utf-8 and is reported under its upper-case name. The second has the charset in
        // double quotes and is expected to give no encoding, the same as a type without a charset.
        const char* query;
        std::optional<std::string> encoding;
    } cases[] = {
        {"text/html%3B%20charset%3Dutf-8", "UTF-8"},
        {"text/html%3B%20charset%3D%22utf-8%22", std::nullopt},
        {"text/plain", std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = run_task(
            *b.executor, b.navigator->fetch(Request::get(server_->url(std::string("/type?ct=") + c.query))));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)->text_encoding(), c.encoding) << c.query;
    }
}

TEST_F(Http, RefusedConnectionsAndOtherSchemes) {
    // Binding to port 0 lets the system pick a free port, and getsockname tells which. The socket
    // never listens and is closed again, so a connection to that port is refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(s);

    auto b = backend();
    std::string u = "http://127.0.0.1:" + std::to_string(port) + "/movie.swf";
    auto refused = run_task(*b.executor, b.navigator->fetch(Request::get(u)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().url, u);
    // A refused connection is reported with the same wording as a failed name lookup, although the
    // address here is numeric.
    EXPECT_EQ(refused.error().error.to_string(), "Domain resolution failure: " + u);

    auto ftp = run_task(*b.executor, b.navigator->fetch(Request::get("ftp://127.0.0.1/x.swf")));
    ASSERT_FALSE(ftp.has_value());
    EXPECT_TRUE(ftp.error().error.is<loader::Error::FetchError>()) << ftp.error().error.to_string();
}

TEST_F(Http, DroppingLoadsAndTheBackendMidTransferAbortsThem) {
    auto b = backend();
    auto result = run_task(*b.executor, b.navigator->fetch(Request::get(server_->url("/bytes?n=20000000"))));
    ASSERT_TRUE(result.has_value());
    auto chunk = run_task(*b.executor, (*result)->next_chunk());
    ASSERT_TRUE(chunk.has_value());
    // Resets the pointer held inside the result, not the result itself. That destroys the response
    // while most of the 20000000 bytes are still to come.
    result->reset();  // the response goes mid-body

    // A fetch dropped while waiting for its head, then the whole backend.
    b.executor->spawn([](Task<FetchResult> t) -> Task<void> {
        (void)co_await std::move(t);
    }(b.navigator->fetch(Request::get(server_->url("/bytes?n=20000000")))));
    // Gives the spawned fetch a chance to start. Without this run, the resets below would drop a
    // task that had not yet begun its request.
    b.executor->run_until_idle();
    b.navigator.reset();
    b.executor.reset();
    // The next backend still works.
    auto again = backend();
    EXPECT_EQ(get_body(again, Request::get(server_->url("/status/200"))), "status 200");
}

// A large body handed over to a POST still on its way while another request
// runs, or whose backend is dropped then: nothing reads the body after it has
// gone (a body freed under the transfer shows under the sanitizers), and the
// server and the (new) backend still answer.
TEST_F(Http, APostWhoseBackendGoesWhileItsBodyIsSentLeavesNothingBehind) {
    // The first round keeps the backend, so the small POST below runs beside the large one. The
    // second round destroys the backend in mid-upload and sends the small POST from a new one.
    for (bool drop_backend_too : {false, true}) {
        auto b = backend();
        // 48 << 20 is 50331648 bytes, far more than socket buffers usually hold, so the upload is
        // still under way when run_until_idle returns. The vector is moved into the request,
        // leaving the test without a copy that could keep the bytes alive.
        std::vector<uint8_t> body(48u << 20, 7);
        b.executor->spawn([](Task<FetchResult> t) -> Task<void> {
            (void)co_await std::move(t);
        }(b.navigator->fetch(Request::post(server_->url("/upload"),
                                                  std::pair{std::move(body), std::string("text/plain")}))));
        b.executor->run_until_idle();
        if (drop_backend_too) {
            b.navigator.reset();
            b.executor.reset();
            b = backend();
        }
        const std::string hello = "hello";
        auto echoed = get_body(b, Request::post(server_->url("/echo"),
                                                std::pair{std::vector<uint8_t>(hello.begin(), hello.end()),
                                                          std::string("text/plain")}));
        EXPECT_TRUE(echoed.starts_with("POST /echo")) << echoed.substr(0, 40);
        EXPECT_TRUE(echoed.ends_with("\n\nhello")) << drop_backend_too;
    }
}

// An upload's form goes out as its pieces make it (the head, the kept file's
// bytes shared rather than copied, the tail), byte for byte with its
// boundaries and its length, on the first hop and again after a redirect that
// keeps the body.
TEST_F(Http, AnUploadFormInPiecesGoesOutByteForByte) {
    auto b = backend();
    // Three mebibytes plus 7 bytes, so that the last block of the file is a partial one whatever
    // power of two the transfer works in.
    std::vector<uint8_t> file((3u << 20) + 7);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t((i * 7) % 251);
    // Lines that look like a part's end, at the start and the end of the file.
    const std::string near = "\r\n--------------BOUNDAR\r\n";
    std::copy(near.begin(), near.end(), file.begin());
    std::copy(near.begin(), near.end(), file.end() - std::ptrdiff_t(near.size()));
    const auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(file));
    // The quotes in the file name test that the part's head can carry them. The form's own joined
    // bytes serve as the reference, so this test checks the sending and not how the name is
    // written.
    const RequestBody form = loader::upload_body(kept, "big \"file\".bin");
    // Head, file and tail, in this order. The last check of the test relies on index 1 being the
    // file.
    ASSERT_EQ(form.pieces().size(), 3u);
    const std::vector<uint8_t> joined = form.bytes();
    const std::string expected(joined.begin(), joined.end());
    // The second path answers with a 307, so the whole body has to be sent again to /echo. The
    // form is copied into both requests, and the one kept here stays intact.
    for (const std::string path : {"/echo", "/redirect?code=307&to=/echo"}) {
        const std::string echoed = get_body(
            b, Request::post(server_->url(path), std::pair{form, std::string(loader::UPLOAD_CONTENT_TYPE)}));
        const size_t head_end = echoed.find("\n\n");
        ASSERT_NE(head_end, std::string::npos) << path;
        // One newline past head_end is kept so that the last header line also ends in "\n"; the
        // searches below match whole lines by the newlines around them. Lower-casing makes them
        // independent of the case in which header names arrive.
        std::string head = echoed.substr(0, head_end + 1);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(head.starts_with("post /echo\n")) << head;
        EXPECT_NE(head.find("\ncontent-length: " + std::to_string(expected.size()) + "\n"), std::string::npos)
            << head;
        EXPECT_NE(head.find("\ncontent-type: multipart/form-data; boundary=------------boundary\n"),
                  std::string::npos)
            << head;
        const std::string sent = echoed.substr(head_end + 2);
        // Must come before the comparison: std::mismatch with three iterators reads as many bytes
        // from expected as there are in sent.
        ASSERT_EQ(sent.size(), expected.size()) << path;
        const auto differ = std::mismatch(sent.begin(), sent.end(), expected.begin());
        EXPECT_TRUE(differ.first == sent.end())
            << path << ": first difference at byte " << differ.first - sent.begin();
    }
    // The form still shares the file's bytes: nothing was copied into it.
    EXPECT_EQ(form.pieces()[1].bytes.data(), kept->data());
}

TEST_F(Http, SilentFirstAttemptIsRacedByASecondOnANewConnection) {
    NavigatorOptions options(*url::Url::parse(server_->url("/")));
    // Shortened so that the race can be watched in real time. The answer "fast" within 2.5 s
    // cannot come from the first attempt, which is held back for 3 s.
    options.answer_patience = std::chrono::milliseconds(300);
    Backend b(std::move(options));
    auto started = std::chrono::steady_clock::now();
    // The first attempt answers after 3 s; the second, started after 0.3 s, at once.
    EXPECT_EQ(get_body(b, Request::get(server_->url("/once-slow/movie.swf?key=race&delay=3"))), "fast");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));

    // Not a movie asset: no second attempt, the slow answer is waited for.
    started = std::chrono::steady_clock::now();
    // The path ends in .zip, so the patience of 0.3 s passes without a second request. Both the
    // text "slow" and the full second of waiting show that the first attempt gave the answer.
    EXPECT_EQ(get_body(b, Request::get(server_->url("/once-slow/archive.zip?key=zip&delay=1"))), "slow");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

// The same two rules at their real lengths, on the backend's clock moved by
// hand: nothing happens a little before 8 s (15 s), and the second attempt
// (the download again) starts a little after.
class HttpClock : public Http {
protected:
    // Runs `task` on the executor in the background of the test.
    template <typename T>
    static void start(Backend& b, Task<T> task, std::optional<T>& out) {
        // Task and target are parameters, not captures, because the coroutine outlives this call.
        // The caller's optional must stay alive until the task is done or the backend is gone.
        b.executor->spawn([](Task<T> inner, std::optional<T>& o) -> Task<void> {
            o.emplace(co_await std::move(inner));
        }(std::move(task), out));
    }
    // Runs the executor for `real` time (or until `done` holds).
    template <typename Done>
    static void pump(Backend& b, std::chrono::milliseconds real, Done done) {
        // Measured on the steady clock, which the jumps of net_clock do not touch, so a pump lasts
        // its stated time at most, apart from the work of its final round.
        const auto until = std::chrono::steady_clock::now() + real;
        while (std::chrono::steady_clock::now() < until && !done()) {
            // Sleeps when the executor had nothing to run, which leaves the processor to the
            // threads that do the transfer.
            if (b.executor->run_until_idle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Moves the backend's clock forward to `when` (nothing if it is past).
    static void advance_to(std::chrono::steady_clock::time_point when) {
        const auto now = net_clock::now();
        if (when > now) net_clock::advance(when - now);
    }
    // Turns both kinds of failure, of the fetch and of the body, into a string so that one
    // optional can hold the outcome. The URL is taken by value because the coroutine outlives the
    // caller's temporary. The navigator is held by reference and must outlive the task.
    static Task<std::expected<std::string, std::string>> whole_body(NavigatorBackend& n, std::string url) {
        auto response = co_await n.fetch(Request::get(std::move(url)));
        if (!response) co_return std::unexpected(response.error().error.to_string());
        auto body = co_await SuccessResponse::body(std::move(*response));
        if (!body) co_return std::unexpected(body.error().to_string());
        co_return text(*body);
    }
};

TEST_F(HttpClock, SecondAttemptStartsAfterEightSecondsOfSilence) {
    auto b = backend();  // the default patience
    std::optional<std::expected<std::string, std::string>> result;
    auto done = [&] { return result.has_value(); };
    const auto t0 = net_clock::now();
    // The server's delay of 20 s runs in real time and is not shortened by moving the client's
    // clock. The pumps add up to 4.5 s at most, so an answer within the test has to come from the
    // second attempt.
    start(b, whole_body(*b.navigator, server_->url("/once-slow/movie.swf?key=clock8&delay=20")), result);
    pump(b, std::chrono::milliseconds(300), done);
    // From 5 s to about 6.2 s on the clock (with room for a slow machine):
    // still only the first attempt.
    advance_to(t0 + std::chrono::milliseconds(5000));
    pump(b, std::chrono::milliseconds(1200), done);
    EXPECT_FALSE(result.has_value());
    // Past 8 s the second attempt answers at once (within the worker's second).
    advance_to(t0 + std::chrono::milliseconds(8300));
    pump(b, std::chrono::milliseconds(3000), done);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value_or("failed: " + result->error()), "fast");
}

TEST_F(HttpClock, StalledBodyIsDownloadedAgainAfterFifteenSeconds) {
    auto b = backend();  // the default stall limit
    std::optional<std::expected<std::string, std::string>> result;
    auto done = [&] { return result.has_value(); };
    const auto t0 = net_clock::now();
    // The pause of 20 s is real time on the server, longer than the 4.7 s the pumps can take
    // together. The rest of the body can therefore come just from a new download, and the ETag v1
    // lets that be matched with the first.
    start(b,
          whole_body(*b.navigator,
                     server_->url("/stall/movie.swf?key=clock15&n=20000&at=5000&pause=20&etag=v1")),
          result);
    // The first 5000 bytes come at once, then nothing.
    pump(b, std::chrono::milliseconds(500), done);
    advance_to(t0 + std::chrono::milliseconds(12000));
    pump(b, std::chrono::milliseconds(1200), done);
    EXPECT_FALSE(result.has_value());
    // The limit counts from the last bytes received. If those came near the end of the first pump,
    // at 0.5 s, it runs out at 15.5 s, which is still before 15.6 s. The check before this one
    // reaches about 13.2 s.
    advance_to(t0 + std::chrono::milliseconds(15600));
    pump(b, std::chrono::milliseconds(3000), done);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value()) << result->error();
    std::string want;
    // The stall comes after 5000 bytes, so the next value must be 5000 % 251 = 231. If the new
    // download repeated or lost bytes at the join, the pattern would break from there on.
    for (std::size_t i = 0; i < 20000; ++i) want.push_back(static_cast<char>(i % 251));
    EXPECT_EQ(**result, want);
}

TEST_F(Http, EarlySendFailureIsAskedAgainOnlyForAssets) {
    auto b = backend();
    // The upper-case extension still counts as a movie asset, so the dropped request is asked
    // again and the second answer is "ok". The path without an extension and the POST below report
    // the failure instead.
    EXPECT_EQ(get_body(b, Request::get(server_->url("/once-drop/Movie.SWF?key=drop-swf"))), "ok");
    auto dropped = run_task(*b.executor,
                            b.navigator->fetch(Request::get(server_->url("/once-drop/data?key=drop-data"))));
    ASSERT_FALSE(dropped.has_value());
    EXPECT_TRUE(dropped.error().error.is<loader::Error::FetchError>()) << dropped.error().error.to_string();
    Request post = Request::post(server_->url("/once-drop/movie.swf?key=drop-post"), std::nullopt);
    EXPECT_FALSE(run_task(*b.executor, b.navigator->fetch(std::move(post))).has_value());
}

TEST_F(Http, StalledBodiesAreDownloadedAgainWhereTheyCanBe) {
    NavigatorOptions options(*url::Url::parse(server_->url("/")));
    options.body_stall_limit = std::chrono::milliseconds(300);
    Backend b(std::move(options));
    auto pattern = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i % 251));
        return out;
    };
    struct Case {
        const char* query;
        bool ok;
        // The time bounds tell the two behaviours apart. With a pause of 3 s, finishing below 2.5
        // s proves a new download; with a pause of 1 s, taking at least a second proves that the
        // old one was waited for. The 60 s is merely a generous ceiling.
        std::chrono::milliseconds at_least;
        std::chrono::milliseconds below;
    } cases[] = {
        // An ETag: downloaded again after 0.3 s, the first 5000 bytes skipped.
        {"key=etag&n=20000&at=5000&pause=3&etag=v1", true, std::chrono::milliseconds(0),
         std::chrono::milliseconds(2500)},
        // No validators but nothing delivered yet: downloaded again too.
        {"key=zero&n=20000&at=0&pause=3", true, std::chrono::milliseconds(0),
         std::chrono::milliseconds(2500)},
        // No validators after bytes were delivered: waited for.
        {"key=wait&n=20000&at=5000&pause=1", true, std::chrono::milliseconds(1000),
         std::chrono::milliseconds(60000)},
        // The second answer lost its ETag: the read fails.
        {"key=changed&n=20000&at=5000&pause=3&etag=v1&etag2=none", false, std::chrono::milliseconds(0),
         std::chrono::milliseconds(2500)},
    };
    for (const auto& c : cases) {
        std::string u = server_->url(std::string("/stall/movie.swf?") + c.query);
        auto started = std::chrono::steady_clock::now();
        auto result = run_task(*b.executor, b.navigator->fetch(Request::get(u)));
        ASSERT_TRUE(result.has_value()) << c.query;
        std::string body;
        std::optional<loader::Error> error;
        // Reads by chunk and not whole, so that the bytes delivered before a failure and the
        // failure itself are both kept.
        for (;;) {
            auto chunk = run_task(*b.executor, (*result)->next_chunk());
            if (!chunk) {
                error = chunk.error();
                break;
            }
            if (!*chunk) break;
            body += text(**chunk);
        }
        auto took = std::chrono::steady_clock::now() - started;
        if (c.ok) {
            // The streamed message is evaluated just when the check fails, so the error is
            // dereferenced solely when there is one.
            EXPECT_FALSE(error.has_value()) << c.query << ": " << error->to_string();
            EXPECT_TRUE(body == pattern(20000)) << c.query << ": " << body.size() << " bytes";
        } else {
            ASSERT_TRUE(error.has_value()) << c.query;
            // By then 5000 bytes of the first version have been handed to the reader. Without a
            // matching ETag nothing shows that the new body continues them, so the read ends in an
            // error rather than a mix of two files.
            EXPECT_EQ(error->to_string(),
                      "Could not fetch: \"" + u + " changed while it was downloaded again\"");
        }
        EXPECT_GE(took, c.at_least) << c.query;
        EXPECT_LT(took, c.below) << c.query;
    }
}

TEST(Retry, EligibleRequests) {
    auto engine = make_http_engine(HttpSettings{});
    ASSERT_TRUE(engine.has_value());
    HttpClients both{HttpClient{*engine, false}, HttpClient{*engine, true}};
    HttpClients one{HttpClient{*engine, false}, std::nullopt};
    auto at = [](const char* u) { return *url::Url::parse(u); };
    // The extension is taken from the last path segment, whatever its case and without the query.
    // A dot in a directory name, as in /a.b/font.otf, does no harm, while /movie.swf/ ends in an
    // empty segment and has no extension.
    EXPECT_TRUE(is_retryable(both, NavigationMethod::Get, at("https://h/a/movie.SWF")));
    EXPECT_TRUE(is_retryable(both, NavigationMethod::Get, at("https://h/movie.swf?x=1")));
    EXPECT_TRUE(is_retryable(both, NavigationMethod::Get, at("https://h/a.b/font.otf")));
    EXPECT_FALSE(is_retryable(both, NavigationMethod::Get, at("https://h/data")));
    EXPECT_FALSE(is_retryable(both, NavigationMethod::Get, at("https://h/archive.zip")));
    EXPECT_FALSE(is_retryable(both, NavigationMethod::Get, at("https://h/movie.swf/")));
    EXPECT_FALSE(is_retryable(both, NavigationMethod::Post, at("https://h/movie.swf")));
    // Without the second client there is nothing to run another attempt on, so even a GET for a
    // movie is not retryable.
    EXPECT_FALSE(is_retryable(one, NavigationMethod::Get, at("https://h/movie.swf")));
}

// HTTPS with a certificate for a firm host, resolved to the loopback server.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("vindle-https-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir_);
        // The certificate is self-signed and names both hosts, so the same file can serve as the
        // CA to trust, and a redirect to other.example is not refused over its name. If openssl
        // fails, server_ stays null and SetUp reports it.
        std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=cdn.vindle.app "
            "-addext subjectAltName=DNS:cdn.vindle.app,DNS:other.example -keyout " +
            (*dir_ / "key.pem").string() + " -out " + (*dir_ / "cert.pem").string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            server_ = new Server({"--tls", (*dir_ / "cert.pem").string(), (*dir_ / "key.pem").string()});
        }
    }
    static void TearDownTestSuite() {
        // The server goes before the directory that holds its key and certificate. Deleting a null
        // pointer does nothing, which covers the case where no server was started.
        delete server_;
        server_ = nullptr;
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        ASSERT_NE(server_, nullptr) << "openssl could not make a certificate";
        ASSERT_GT(server_->port(), 0);
    }
    static Backend backend(bool trust) {
        NavigatorOptions options(*url::Url::parse("https://cdn.vindle.app/"));
        options.device_id = "device-123";
        if (trust) options.extra_ca_file = (*dir_ / "cert.pem").string();
        std::string port = std::to_string(server_->port());
        // Entries have curl's host:port:address form and point both names at the loopback address,
        // so no name lookup is needed. They hold for this port alone, which is why url() puts it
        // into the addresses it builds.
        options.resolve = {"cdn.vindle.app:" + port + ":127.0.0.1", "other.example:" + port + ":127.0.0.1"};
        return Backend(std::move(options));
    }
    static std::string url(std::string_view host, std::string_view path) {
        return "https://" + std::string(host) + ":" + std::to_string(server_->port()) + std::string(path);
    }
    // Failures come back as text starting with "error: " and are not recorded, since one of the
    // tests expects a failure. Callers therefore have to check for real content too.
    static std::string body(Backend& b, std::string u) {
        auto result = run_task(*b.executor, b.navigator->fetch(Request::get(std::move(u))));
        if (!result) return "error: " + result.error().error.to_string();
        auto bytes = run_task(*b.executor, SuccessResponse::body(std::move(*result)));
        return bytes ? text(*bytes) : "error: " + bytes.error().to_string();
    }

    static std::filesystem::path* dir_;
    static Server* server_;
};

std::filesystem::path* Https::dir_ = nullptr;
Server* Https::server_ = nullptr;

TEST_F(Https, UntrustedCertificatesAreRefused) {
    auto b = backend(false);
    std::string result = body(b, url("cdn.vindle.app", "/status/200"));
    EXPECT_TRUE(result.starts_with("error: Domain resolution failure")) << result;
}

TEST_F(Https, DeviceIdGoesOnlyToTheFirmHostItWasMeantFor) {
    auto b = backend(true);
    std::string direct = body(b, url("cdn.vindle.app", "/echo"));
    EXPECT_NE(direct.find("X-Device-ID: device-123"), std::string::npos) << direct;

    // A redirect to another host: the header stays behind.
    std::string away = body(b, url("cdn.vindle.app", "/redirect?to=") + url("other.example", "/echo"));
    // Needed beside the next check: an error text would not contain the header either and would
    // let the test pass without any request having arrived.
    EXPECT_TRUE(away.starts_with("GET /echo")) << away;
    EXPECT_EQ(away.find("X-Device-ID"), std::string::npos) << away;

    // Never asked for on a host that is not the firm's.
    std::string other = body(b, url("other.example", "/echo"));
    EXPECT_EQ(other.find("X-Device-ID"), std::string::npos) << other;
}

TEST_F(Https, Http2FromNghttpd) {
    if (std::system("command -v nghttpd >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "nghttpd is not installed";
    }
    std::filesystem::path docs = *dir_ / "docs";
    std::filesystem::create_directories(docs);
    std::string content;
    for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>(i % 251));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server is started.
    std::ofstream(docs / "h2.bin", std::ios::binary) << content;
    int port = 0;
    {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::close(s);
    }
    pid_t pid = -1;
    std::vector<std::string> args{"nghttpd",
                                  "-a",
                                  "127.0.0.1",
                                  "-d",
                                  docs.string(),
                                  std::to_string(port),
                                  (*dir_ / "key.pem").string(),
                                  (*dir_ / "cert.pem").string()};
    // The pointers refer to the strings in args, so that vector must not change or go away before
    // the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid, "nghttpd", nullptr, nullptr, argv.data(), environ), 0);
    // Set up directly after the spawn so that a fatal assertion further down still stops the
    // server, and waitpid collects it. It is declared before the backend, so it is destroyed after
    // it, and the client is gone before the server is told to stop.
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{pid};
    // Wait until it listens.
    for (int i = 0; i < 200; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bool up = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(s);
        if (up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    NavigatorOptions options(*url::Url::parse("https://cdn.vindle.app/"));
    options.extra_ca_file = (*dir_ / "cert.pem").string();
    options.resolve = {"cdn.vindle.app:" + std::to_string(port) + ":127.0.0.1"};
    Backend b(std::move(options));
    std::string u = "https://cdn.vindle.app:" + std::to_string(port) + "/h2.bin";
    auto result = run_task(*b.executor, b.navigator->fetch(Request::get(u)));
    ASSERT_TRUE(result.has_value()) << result.error().error.to_string();
    // The HTTP version is read from the concrete response type. The pointer does not own the
    // response, so it must not be used after the move into body() below.
    auto* response = dynamic_cast<fetch::Response*>(result->get());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->http_version(), "HTTP/2.0");
    auto body = run_task(*b.executor, SuccessResponse::body(std::move(*result)));
    ASSERT_TRUE(body.has_value());
    EXPECT_TRUE(text(*body) == content);
    auto missing = run_task(*b.executor, b.navigator->fetch(Request::get(u + ".none")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error.get<loader::Error::HttpNotOk>()->status, 404);
}

TEST(DeviceHeader, DecidedPerHop) {
    DeviceHeader device{"id", "cdn.vindle.app"};
    // The movie supplies the header itself in two spellings. On the firm's host over HTTPS the
    // exact spelling gets the device's value in its old position, while the lower-case one stays
    // as it is.
    HeaderList movie{{"X-A", "1"}, {"X-Device-ID", "movie's"}, {"x-device-id", "lower"}};
    auto at = [](const char* u) { return *url::Url::parse(u); };
    HeaderList replaced{{"X-A", "1"}, {"X-Device-ID", "id"}, {"x-device-id", "lower"}};
    EXPECT_EQ(hop_headers(movie, at("https://cdn.vindle.app/a"), device), replaced);
    // With no such header in the list, the device's header is added at the end.
    EXPECT_EQ(hop_headers({{"X-A", "1"}}, at("https://cdn.vindle.app/a"), device),
              (HeaderList{{"X-A", "1"}, {"X-Device-ID", "id"}}));
    // Each of these misses one condition: the scheme is not HTTPS, the host is a sibling under the
    // same domain, or the domain is a different one. The list then comes back unchanged, the
    // movie's own header included.
    for (const char* elsewhere :
         {"http://cdn.vindle.app/a", "https://other.vindle.app/a", "https://evil.com/a"}) {
        EXPECT_EQ(hop_headers(movie, at(elsewhere), device), movie) << elsewhere;
    }
    // A matching host is not enough: the device header names evil.com and the request goes there,
    // yet the id is not sent because that host is not one of the firm's.
    DeviceHeader foreign{"id", "evil.com"};
    EXPECT_EQ(hop_headers(movie, at("https://evil.com/a"), foreign), movie);
    EXPECT_EQ(hop_headers(movie, at("https://cdn.vindle.app/a"), std::nullopt), movie);
}

}  // namespace
}  // namespace vindle::frontend_utils
