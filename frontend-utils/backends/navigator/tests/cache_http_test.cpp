// The disk cache inside fetch, against the loopback server: what is kept,
// what is served from disk, revalidation with 304, broken kept copies and
// races between disk and network.

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/tests/cache_support.hpp"
#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils::test {
namespace {

// Runs whole fetches through a Backend that has a disk cache, against a loopback Server, and
// judges them from three sides: the answer the caller gets, the request counts the server reports,
// and the cache's own state and files. The usual course is to fetch a URL once to fill the cache,
// call wait_idle so that the writer has caught up, then fetch again and compare. The race tests
// hold or fail FakeDisk reads before the second fetch, which decides whether disk or network can
// deliver. The query of a /kept/ URL sets the length, body and headers of the server's answer.
struct Fetched {
    // Set only once the whole body has been read; on an earlier return it stays false and `error`
    // holds the reason.
    bool ok = false;
    std::string url;
    uint16_t status = 0;
    bool redirected = false;
    std::optional<std::string> encoding;
    std::vector<uint8_t> body;
    std::string error;
};

// Drives the fetch to its end on the backend's executor, so callers get a finished result. With
// `chunks` the body is joined from next_chunk calls, otherwise it comes in one piece from
// SuccessResponse::body; a kept copy has to read the same by either route.
Fetched fetch_all(Backend& b, const std::string& url, bool chunks = false) {
    Fetched out;
    auto result = run_task(*b.executor, b.navigator->fetch(Request::get(url)));
    if (!result) {
        out.error = result.error().error.to_string();
        return out;
    }
    // The head is copied out before the body is read, because SuccessResponse::body below takes
    // the response by move.
    out.url = (*result)->url();
    out.status = (*result)->status();
    out.redirected = (*result)->redirected();
    out.encoding = (*result)->text_encoding();
    if (chunks) {
        for (;;) {
            auto piece = run_task(*b.executor, (*result)->next_chunk());
            if (!piece) {
                out.error = piece.error().to_string();
                return out;
            }
            // A piece that holds nothing marks the end of the body; an error was already handled
            // above as a missing result.
            if (!*piece) break;
            out.body.insert(out.body.end(), (*piece)->begin(), (*piece)->end());
        }
    } else {
        auto body = run_task(*b.executor, SuccessResponse::body(std::move(*result)));
        if (!body) {
            out.error = body.error().to_string();
            return out;
        }
        out.body = std::move(*body);
    }
    out.ok = true;
    return out;
}

// The backend gets its own copy of the cache handle, and both handles see the same state, so a
// test can look into the cache after a fetch. A test that relies on FakeCache::close to write the
// index must let the backend go first.
Backend cached_backend(FakeCache& c) {
    NavigatorOptions options{*url::Url::parse("http://127.0.0.1/")};
    options.cache = *c;
    return Backend(std::move(options));
}

// "requests 304s" of a /kept/ name, as the server counted them.
std::string counts(Backend& b, const Server& s, const std::string& name) {
    // The count is asked for through a backend that isn't given the test's cache, so the question
    // itself neither reads nor fills it.
    Backend plain = Backend::with_base("http://127.0.0.1/");
    (void)b;
    // The answer is two numbers: "1 0" is one request and no 304, "2 1" is two requests of which
    // one was answered with a 304.
    auto f = fetch_all(plain, s.url("/count/" + name));
    return std::string(f.body.begin(), f.body.end());
}

// The bytes run from 0 to 250 and start again, so a lost, doubled or shifted block shows in a
// comparison unless it is a multiple of 251 long. The server has to produce the same bytes for the
// same length and swf=1.
std::vector<uint8_t> pattern(std::size_t n, bool swf) {
    std::vector<uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
    if (swf) {
        const uint8_t head[] = {'F', 'W', 'S', 10};
        // The second bound keeps short bodies in range: with n = 2 only 'F' and 'W' are written.
        for (std::size_t i = 0; i < 4 && i < n; ++i) b[i] = head[i];
    }
    return b;
}

// Estimates that give a kept body about a second of patience, so that a
// loaded machine still serves it from disk rather than racing the network.
void make_patient(FakeCache& c) {
    auto s = c->try_state();
    // For 300000 bytes the disk is now expected to take 0.5 + 0.0015 s and the network 1 + 3 s.
    // The sample count of 0 matters: with three samples, half a second of latency would make the
    // disk count as slow and turn lookups away.
    s->state->disk_read = {0.5, 200000000.0, 0};
    s->state->network = {1.0, 100000.0, 5};
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string command = "cmp -s '" + a.string() + "' '" + b.string() + "'";
    return std::system(command.c_str()) == 0;
}

// max-age=600 makes the copy fresh, so the second fetch must not reach the server at all: the
// count stays at "1 0".
TEST(CacheFetch, KeptMovieIsServedFromDisk) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url = server.url(
        "/kept/m1.swf?n=300000&swf=1&cc=max-age%3D600&etag=%22a%22&ct=application/x-shockwave-flash");
    auto first = fetch_all(b, url);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.body, pattern(300000, true));
    // The body is written on the cache's own thread; without this wait the file could be
    // incomplete when it is compared below.
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    auto body_file = c.dir.path() / cache::key_name(cache::key_of(url));
    auto served = c.dir.path() / "served.bin";
    write_file(served, std::string(first.body.begin(), first.body.end()));
    EXPECT_TRUE(same_file(body_file, served));

    // Set after the first download, because a kept download feeds the network estimate and would
    // move figures set before it.
    make_patient(c);
    CacheLog log;
    auto second = fetch_all(b, url, true);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.url, url);
    EXPECT_FALSE(second.redirected);
    EXPECT_EQ(counts(b, server, "m1.swf"), "1 0");
    EXPECT_EQ(log.count("Serving the kept " + url + ": 300000 bytes"), 1u);
    EXPECT_EQ(log.count(url + ": kept copy after "), 1u);
    // Serving from disk without a request counts as a race won, which weighs against later losses
    // when the cache decides whether to switch itself off.
    EXPECT_EQ(c->try_state()->state->races_won, 1u);
}

// At 2000 bytes and without a version mark the movie isn't kept at first sight: the first load
// only notes its key in `seen`, the second one stores it. The third fetch runs with the server
// destroyed, so only the kept copy can supply the body.
TEST(CacheFetch, SmallMovieNeedsTwoLoadsAndPlaysWithTheServerGone) {
    TempDir root;
    auto movie = pattern(2000, true);
    write_file(root.path() / "sample.swf", std::string(movie.begin(), movie.end()));
    FakeCache c;
    std::string url;
    {
        Server server({"--root", root.path().string()});
        Backend b = cached_backend(c);
        url = server.url("/files/sample.swf");
        ASSERT_TRUE(fetch_all(b, url).ok);
        ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
        EXPECT_FALSE(c->lookup(url).has_value());
        EXPECT_TRUE(c->try_state()->state->seen.contains(cache::key_of(url)));
        ASSERT_TRUE(fetch_all(b, url, true).ok);
        ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
        EXPECT_TRUE(c->lookup(url).has_value());
    }
    EXPECT_TRUE(same_file(c.dir.path() / cache::key_name(cache::key_of(url)), root.path() / "sample.swf"));
    // The first backend ended with the scope above, but the FakeCache lives on, so this one starts
    // with the same entries.
    Backend b = cached_backend(c);
    auto third = fetch_all(b, url);
    ASSERT_TRUE(third.ok) << third.error;
    EXPECT_EQ(third.body, movie);
}

// max-age=0 with an ETag gives a copy that is kept but never fresh. The second fetch asks with the
// validator, gets a 304 and takes the body from disk, hence "2 1".
TEST(CacheFetch, StaleCopyIsRevalidated) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url = server.url("/kept/r.swf?n=300000&swf=1&etag=%22v1%22&cc=max-age%3D0");
    ASSERT_TRUE(fetch_all(b, url).ok);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    ASSERT_TRUE(c->lookup(url).has_value());
    make_patient(c);
    // Without this step the check on stored_at would hold even if the 304 had refreshed nothing.
    c.time->unix += 10;
    auto second = fetch_all(b, url);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.body, pattern(300000, true));
    EXPECT_EQ(counts(b, server, "r.swf"), "2 1");
    // The 304 confirmed the copy: it counts from now, with the lifetime the 304 gave.
    auto entry = c->lookup(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->stored_at, c.time->unix.load());
    EXPECT_EQ(entry->lifetime, 0u);
}

// With no ETag and no lifetime, Last-Modified alone justifies keeping the copy; it is stale at
// once, so the clock needn't be moved before the second fetch.
TEST(CacheFetch, LastModifiedRevalidates) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url =
        server.url("/kept/lm.swf?n=300000&swf=1&lm=Wed,%2021%20Oct%202015%2007:28:00%20GMT");
    ASSERT_TRUE(fetch_all(b, url).ok);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    make_patient(c);
    auto second = fetch_all(b, url);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(counts(b, server, "lm.swf"), "2 1");
}

// The lifetime is the distance between the answer's Date and its Expires, both stamped by the
// server. The fake clock stands at a fixed time of its own, so measuring against it would not give
// 3600.
TEST(CacheFetch, ExpiresFromPythonDates) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url = server.url("/kept/ex.swf?n=300000&swf=1&expires=3600&etag=%22x%22");
    ASSERT_TRUE(fetch_all(b, url).ok);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    auto entry = c->lookup(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->lifetime, 3600u);
    make_patient(c);
    ASSERT_TRUE(fetch_all(b, url).ok);
    EXPECT_EQ(counts(b, server, "ex.swf"), "1 0");
}

// Each case is loaded twice and has to cost two full answers, "2 0": no copy is served and no
// validator is sent.
TEST(CacheFetch, WhatIsNotKept) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    struct Case {
        const char* name;
        std::string query;
    };
    std::vector<Case> cases = {
        {"vary", "n=300000&swf=1&cc=max-age%3D600&etag=%22a%22&vary=User-Agent"},
        {"cookie", "n=300000&swf=1&cc=max-age%3D600&etag=%22a%22&cookie=1"},
        {"private", "n=300000&swf=1&cc=private,max-age%3D600&etag=%22a%22"},
        {"no-store", "n=300000&swf=1&cc=no-store&etag=%22a%22"},
        {"no validator nor lifetime", "n=300000&swf=1"},
    };
    for (const auto& cs : cases) {
        // `cs` refers into the vector, so the pointer difference is the case's index: "nk-0.swf"
        // for the first. Separate names keep the server's counters apart.
        std::string name = std::string("nk-") + std::to_string(&cs - cases.data()) + ".swf";
        const std::string url = server.url("/kept/" + name + "?" + cs.query);
        ASSERT_TRUE(fetch_all(b, url).ok) << cs.name;
        ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
        ASSERT_TRUE(fetch_all(b, url).ok) << cs.name;
        EXPECT_EQ(counts(b, server, name), "2 0") << cs.name;
        EXPECT_FALSE(std::filesystem::exists(c.dir.path() / cache::key_name(cache::key_of(url)))) << cs.name;
    }
    // Requests with headers or bodies never use the cache.
    const std::string url = server.url("/kept/post.swf?n=300000&swf=1&cc=max-age%3D600&etag=%22a%22");
    // A plain GET of this URL would be kept, since it has a lifetime, an ETag and 300000 bytes;
    // only the kind of request can make the difference.
    Request post = Request::post(url, std::make_pair(std::vector<uint8_t>{'x'}, std::string("text/plain")));
    ASSERT_TRUE(run_task(*b.executor, b.navigator->fetch(post)).has_value());
    Request with_header = Request::get(url);
    with_header.headers.emplace_back("X-Movie", "1");
    auto r = run_task(*b.executor, b.navigator->fetch(with_header));
    ASSERT_TRUE(r.has_value());
    // Reading the body to its end gives a wrongly started store the chance to complete, so the
    // lookup below would find it.
    ASSERT_TRUE(run_task(*b.executor, SuccessResponse::body(std::move(*r))).has_value());
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_FALSE(c->lookup(url).has_value());
}

TEST(CacheFetch, TruncatedKeptMovieIsDroppedAndFetchedAgain) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url = server.url("/kept/t.swf?n=300000&swf=1&cc=max-age%3D600&etag=%22a%22");
    ASSERT_TRUE(fetch_all(b, url).ok);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    auto body_file = c.dir.path() / cache::key_name(cache::key_of(url));
    // The index still promises 300000 fresh bytes while the file ends inside the eight-byte SWF
    // header, so the damage is found only when the copy is read.
    std::filesystem::resize_file(body_file, 5);
    CacheLog log;
    auto second = fetch_all(b, url);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.body, pattern(300000, true));
    EXPECT_EQ(log.count("The kept " + url + " has 5 bytes without a SWF header"), 1u);
    EXPECT_EQ(log.count("Dropping the kept " + url + ": missing or not 300000 bytes"), 1u);
    // Two full answers: the second request must not offer the broken copy's ETag, as a 304 would
    // leave no body to serve.
    EXPECT_EQ(counts(b, server, "t.swf"), "2 0");
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    // The second download was kept again (a movie of 300000 bytes).
    EXPECT_TRUE(c->lookup(url).has_value());
    EXPECT_EQ(std::filesystem::file_size(body_file), 300000u);
}

TEST(CacheFetch, IndexReadByPython) {
    Server server;
    FakeCache c;
    std::vector<std::string> urls;
    {
        // The backend holds a cache handle, so it ends with this scope, before c.close() below is
        // to write the index.
        Backend b = cached_backend(c);
        for (int i = 0; i < 3; ++i) {
            urls.push_back(server.url("/kept/py" + std::to_string(i) +
                                      ".swf?n=300000&swf=1&cc=max-age%3D60&etag=%22e" + std::to_string(i) +
                                      "%22&ct=application/x-shockwave-flash"));
            ASSERT_TRUE(fetch_all(b, urls.back()).ok);
        }
        ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    }
    c.close();
    // Reads the index with a parser of its own, so the text format is checked rather than encode
    // against decode. Of the tab-separated fields it prints 0, 4, 5, 7 and 8: key, size, ETag,
    // content type and URL.
    std::string script =
        "python3 -c \"import sys\n"
        "lines = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
        "assert lines[0] == 'vindle-http-cache 1', lines[0]\n"
        "for line in lines[1:]:\n"
        "    kind, _, rest = line.partition(' ')\n"
        "    if kind == 'entry':\n"
        "        f = rest.split('\\t')\n"
        "        print(f[0], f[4], f[5], f[7], f[8])\n\" '" +
        (c.dir.path() / "index").string() + "'";
    FILE* p = ::popen(script.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buffer[2048];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) lines.emplace_back(buffer);
    // A failed assert in the script gives a non-zero exit status and is noticed here.
    EXPECT_EQ(::pclose(p), 0);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        std::string expected = cache::key_name(cache::key_of(urls[i])) + " 300000 \"e" + std::to_string(i) +
                               "\" application/x-shockwave-flash " + urls[i] + "\n";
        // Entries are searched for, not compared by position, so the test doesn't depend on their
        // order in the index.
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

// Keeps a fresh copy of `url` and gives the backend ready to race it.
void keep(FakeCache& c, Backend& b, const std::string& url) {
    // A failing ASSERT returns from this helper only: the test is marked as failed, but its caller
    // goes on.
    ASSERT_TRUE(fetch_all(b, url).ok);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    ASSERT_TRUE(c->lookup(url).has_value());
}

TEST(CacheRace, NetworkWinsWhileTheDiskIsHeld) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url = server.url("/kept/race1.swf?n=300000&swf=1&cc=max-age%3D600&etag=%22a%22");
    keep(c, b, url);
    // Reads now wait inside FakeDisk, so the fetch runs out of patience with the disk and has to
    // ask the network.
    c.disk->hold(true);
    auto f = fetch_all(b, url);
    // Released before the ASSERT below, which could otherwise leave the test with a reader still
    // waiting.
    c.disk->hold(false);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.body, pattern(300000, true));
    EXPECT_EQ(counts(b, server, "race1.swf"), "2 0");
    auto s = c->try_state();
    EXPECT_EQ(s->state->races_lost, 1u);
    EXPECT_EQ(s->state->races_won, 0u);
}

TEST(CacheRace, KeptCopyServesWhenTheNetworkFails) {
    FakeCache c;
    std::string url;
    {
        Server server;
        Backend b = cached_backend(c);
        url = server.url("/kept/race2.swf?n=300000&swf=1&cc=max-age%3D600&etag=%22a%22");
        keep(c, b, url);
    }
    Backend b = cached_backend(c);
    c.disk->hold(true);
    // fetch_all blocks this thread, so another one has to free the disk. By then the connection
    // has had half a second to fail, and the fetch must wait for the disk instead of reporting
    // that failure.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        c.disk->hold(false);
    });
    auto f = fetch_all(b, url);
    // Joined before any ASSERT can return, since destroying a joinable std::thread ends the
    // program.
    release.join();
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.body, pattern(300000, true));
    auto s = c->try_state();
    // A network that failed says nothing about the disk's speed, so the race counts for neither
    // side.
    EXPECT_EQ(s->state->races_lost, 0u);
    EXPECT_EQ(s->state->races_won, 0u);
}

TEST(CacheRace, NothingFromEitherSideIsTheNetworkError) {
    FakeCache c;
    std::string url;
    {
        Server server;
        Backend b = cached_backend(c);
        url = server.url("/kept/race3.swf?n=300000&swf=1&cc=max-age%3D600&etag=%22a%22");
        keep(c, b, url);
    }
    Backend b = cached_backend(c);
    // Reads return nothing at once, and the server is gone as well, so neither side has a body.
    c.disk->fail(true);
    auto f = fetch_all(b, url);
    EXPECT_FALSE(f.ok);
    EXPECT_FALSE(f.error.empty());
    // The unreadable copy is also dropped from the index, so later fetches don't try it again.
    EXPECT_FALSE(c->lookup(url).has_value());
}

TEST(CacheRace, StaleCopyWhoseReadFailsIsFetchedAgain) {
    Server server;
    FakeCache c;
    Backend b = cached_backend(c);
    const std::string url = server.url("/kept/race4.swf?n=300000&swf=1&cc=max-age%3D0&etag=%22a%22");
    keep(c, b, url);
    // The conditional request still gets its 304, but a 304 carries no body, so the failed read
    // makes a third, unconditional request necessary.
    c.disk->fail(true);
    auto f = fetch_all(b, url);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.body, pattern(300000, true));
    // Revalidated (304), then asked again without validators.
    EXPECT_EQ(counts(b, server, "race4.swf"), "3 1");
}

// A body downloaded again after a stall is not copied, and its download is
// not counted in the network estimate; an unstalled one is kept.
TEST(CacheFetch, RestartedDownloadIsNotKept) {
    Server server;
    FakeCache c;
    NavigatorOptions options{*url::Url::parse("http://127.0.0.1/")};
    options.cache = *c;
    // Short enough for the server's pause at byte 5000 to count as a stall, after which the body
    // is downloaded again.
    options.body_stall_limit = std::chrono::milliseconds(300);
    Backend b(std::move(options));
    const std::string stalled =
        server.url("/stall/movie.swf?key=cache-stall&n=20000&at=5000&pause=3&etag=v1");
    auto f = fetch_all(b, stalled, true);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.body.size(), 20000u);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_FALSE(c->lookup(stalled).has_value());
    EXPECT_EQ(c->try_state()->state->network.samples, 0u);
    // The directory must be empty, so a temporary file left by the abandoned copy would fail the
    // test too.
    for (const auto& item : std::filesystem::directory_iterator(c.dir.path())) {
        ADD_FAILURE() << "left over: " << item.path();
    }
    // The same kind of answer without a pause, under another key, shows that it was the restart
    // that prevented keeping. The non-empty query counts as a version mark, so 20000 bytes are
    // enough on the first load.
    const std::string plain = server.url("/stall/movie.swf?key=cache-plain&n=20000&at=0&pause=0&etag=v1");
    ASSERT_TRUE(fetch_all(b, plain, true).ok);
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_TRUE(c->lookup(plain).has_value());
    EXPECT_EQ(c->try_state()->state->network.samples, 1u);
}

// Builds responses straight from an Entry, without disk or server. A response counts as redirected
// when the URL asked for differs from final_url, and an unknown charset yields no encoding instead
// of an error.
TEST(CacheFetch, KeptResponseEncodingAndRedirect) {
    cache::Entry e;
    e.url = "https://a/x.xml";
    e.final_url = "https://a/y.xml";
    e.content_type = "text/xml; charset=Shift_JIS";
    auto r = kept_response(e, {'a'}, e.url, std::chrono::steady_clock::now());
    EXPECT_EQ(r->text_encoding(), std::optional<std::string>("Shift_JIS"));
    EXPECT_TRUE(r->redirected());
    EXPECT_EQ(r->url(), "https://a/y.xml");
    EXPECT_EQ(r->status(), 200);
    e.content_type = "text/xml; charset=klingon";
    EXPECT_FALSE(
        kept_response(e, {'a'}, e.final_url, std::chrono::steady_clock::now())->text_encoding().has_value());
}

}  // namespace
}  // namespace vindle::frontend_utils::test
