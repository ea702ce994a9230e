// The disk cache without the network: index text, keep decisions, freshness,
// estimates and patience, races, room making, and the writer's files.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/cache.hpp"
#include "frontend-utils/backends/navigator/tests/cache_support.hpp"

namespace vindle::frontend_utils::test {
namespace {

using cache::Entry;
using cache::State;
using cache::Storage;

// Tests the cache directly, from pure functions up to real files and processes. Tables check index
// text, headers, dates and URLs; other tests set the State by hand under the lock from try_state
// and watch what lookup, store, disk_patience and note_race decide. The writer tests depend on an
// order of calls: store hands out a writer, write and finish queue the body for the cache's
// thread, and only after wait_idle can files and entries be checked. Ages are made by moving
// FakeCache's clock, not by waiting.
constexpr uint64_t DAY = 19675;

// One index line: a space after the word "entry", tabs between the fields. `rest` brings the
// fields after the key with their own tabs, so a case can leave some out or add more.
std::string entry_line(std::string_view key, std::string_view rest) {
    return "entry " + std::string(key) + "\t" + std::string(rest) + "\n";
}

// Decoding reports no errors. A malformed line is skipped by itself and its neighbours still
// count; only a wrong first line empties the whole state.
TEST(CacheIndex, DecodeTable) {
    const std::string k1 = "00000000000000a1";
    // The nine fields after the key are last use, storing time, lifetime, size, ETag,
    // Last-Modified, content type, URL and final URL. A lone "-" stands for an absent value.
    const std::string good = "1\t2\t3\t4\t\"e\"\t-\ttext/plain\thttps://a/x\thttps://a/y";
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries;
        std::size_t seen;
        uint64_t budget_used;
    };
    // Several cases sit right at a limit: a line one field short, a key one digit too long, and
    // 18446744073709551616, which is 2^64 and so one more than a uint64_t holds. "+c3" shows that
    // a sign and fewer than 16 digits are accepted, while "+" alone is not a number.
    std::vector<Case> cases = {
        {"empty", "", 0, 0, 0},
        {"other version", "vindle-http-cache 2\n" + entry_line(k1, good), 0, 0, 0},
        {"good", "vindle-http-cache 1\nbudget 19675 77\nseen 00000000000000b2 19670\n" + entry_line(k1, good),
         1, 1, 77},
        {"crlf",
         "vindle-http-cache 1\r\nbudget 19675 77\r\nseen 00000000000000b2 19670\r\n" + entry_line(k1, good) +
             "",
         1, 1, 77},
        {"budget of another day", "vindle-http-cache 1\nbudget 19000 77\n", 0, 0, 0},
        {"nine fields then a good line",
         "vindle-http-cache 1\n" + entry_line("00000000000000c3", "1\t2\t3\t4\t-\t-\t-\thttps://a/x") +
             entry_line(k1, good),
         1, 0, 0},
        {"17-digit key",
         "vindle-http-cache 1\n" + entry_line("00000000000000001", good) + entry_line(k1, good), 1, 0, 0},
        {"size with a letter",
         "vindle-http-cache 1\n" + entry_line("00000000000000c3", "1\t2\t3\t4x\t-\t-\t-\tu\tv"), 0, 0, 0},
        {"lone plus", "vindle-http-cache 1\n" + entry_line("00000000000000c3", "1\t+\t3\t4\t-\t-\t-\tu\tv"),
         0, 0, 0},
        {"plus sign accepted", "vindle-http-cache 1\n" + entry_line("+c3", "+1\t2\t3\t4\t-\t-\t-\tu\tv"), 1,
         0, 0},
        {"beyond 64 bits",
         "vindle-http-cache 1\n" + entry_line("c3", "18446744073709551616\t2\t3\t4\t-\t-\t-\tu\tv"), 0, 0, 0},
        {"unknown kinds and words", "vindle-http-cache 1\nhello\nseen 1 2 3\nbudget x 1\nseen zz 1\n", 0, 0,
         0},
        {"extra fields ignored", "vindle-http-cache 1\n" + entry_line(k1, good + "\textra\tmore"), 1, 0, 0},
    };
    for (const auto& c : cases) {
        // DAY is the day of the fake clock's start, 1700000000 / 86400 = 19675. A budget line
        // counts only for that day, so the one dated 19000 leaves budget_used at 0.
        State s = State::decode(c.text, DAY);
        EXPECT_EQ(s.entries.size(), c.entries) << c.name;
        EXPECT_EQ(s.seen.size(), c.seen) << c.name;
        EXPECT_EQ(s.budget_used, c.budget_used) << c.name;
    }
}

// Repeated lines are merged differently by kind: of the budgets 5, 9 and 3 the largest stays, the
// two `seen` days 1 and 4 leave 4, and an entry keeps its first line. Keys are hexadecimal in
// either case, so B2 and b2 are the same key.
TEST(CacheIndex, FieldsDuplicatesAndDashes) {
    std::string text =
        "vindle-http-cache 1\nbudget 19675 5\nbudget 19675 9\nbudget 19675 3\n"
        "seen 00000000000000b2 1\nseen 00000000000000B2 4\n" +
        entry_line("00000000000000a1", "10\t20\t30\t40\t-\t\tt\thttps://a/x\thttps://a/y") +
        entry_line("00000000000000A1", "11\t21\t31\t41\t\"z\"\t-\t-\thttps://a/x\thttps://a/y");
    State s = State::decode(text, DAY);
    EXPECT_EQ(s.budget_used, 9u);
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(s.seen.at(0xb2), 4u);
    ASSERT_EQ(s.entries.size(), 1u);
    const Entry& e = s.entries.at(0xa1);
    // The first line of a key wins.
    EXPECT_EQ(e.last_used, 10u);
    EXPECT_EQ(e.stored_at, 20u);
    EXPECT_EQ(e.lifetime, 30u);
    EXPECT_EQ(e.size, 40u);
    EXPECT_FALSE(e.etag.has_value());
    // An empty field is a present but empty value; only "-" means absent.
    EXPECT_EQ(e.last_modified, std::optional<std::string>(""));
    EXPECT_EQ(e.content_type, std::optional<std::string>("t"));
    EXPECT_EQ(e.url, "https://a/x");
    EXPECT_EQ(e.final_url, "https://a/y");
}

// What encode writes must come back equal from decode, with one exception built in here: the ETag
// "-" can't be told from the mark for an absent one.
TEST(CacheIndex, EncodeReadsBack) {
    State s;
    s.budget_day = DAY;
    s.budget_used = 1234;
    s.seen[0x1] = DAY - 1;
    Entry e;
    e.url = "https://example.com/a.swf?v=1";
    e.final_url = e.url;
    e.etag = "-";
    e.last_modified = "Wed, 21 Oct 2015 07:28:00 GMT";
    e.stored_at = 100;
    e.lifetime = 600;
    e.size = 5;
    e.last_used = 101;
    s.entries[cache::key_of(e.url)] = e;
    std::string text = s.encode();
    // Pins the order budget, seen, entry and the key's zero-padded 16 digits; 19674 is DAY - 1.
    EXPECT_TRUE(
        text.starts_with("vindle-http-cache 1\nbudget 19675 1234\nseen 0000000000000001 19674\nentry "));
    State back = State::decode(text, DAY);
    ASSERT_EQ(back.entries.size(), 1u);
    Entry expected = e;
    // An ETag whose text is "-" reads back as absent.
    expected.etag.reset();
    EXPECT_EQ(back.entries.begin()->second, expected);
    EXPECT_EQ(back.budget_used, 1234u);
}

// The key names both the body's file and its index line, so another hash would cut every kept body
// off from its URL. Known FNV-1a values hold it in place.
TEST(CacheIndex, KeysAreFnv1a) {
    EXPECT_EQ(cache::key_of(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(cache::key_of("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(cache::key_name(0xab), "00000000000000ab");
}

// Storage::of judges the headers alone. NoStore forbids a copy, Skip means one isn't worth having,
// and Keep carries the lifetime in seconds, where 0 means kept but to be revalidated. `private`
// passes here and is refused later by store, as KeepDecisions shows.
TEST(CachePolicy, StorageOfHeaders) {
    const uint64_t now = 1'700'000'000;
    struct Case {
        const char* name;
        HeaderList headers;
        Storage expected;
    };
    using K = Storage::Kind;
    // max-age=600 with an Age of 100 leaves 500; with an Age of 700 nothing is left, and a
    // validator then decides between Keep with 0 and Skip. Vary is tolerated for Accept-Encoding
    // alone, and even an empty token after a comma is too much. Expires counts from Date if there
    // is one, otherwise from `now`; the RFC 850 date isn't understood and gives no lifetime.
    std::vector<Case> cases = {
        {"quoted max-age with no-store", {{"cache-control", "max-age=\"600\", no-store"}}, {K::NoStore, 0}},
        {"max-age minus age", {{"cache-control", "max-age=600"}, {"age", "100"}}, {K::Keep, 500}},
        {"age beyond, last-modified",
         {{"cache-control", "max-age=600"}, {"age", "700"}, {"last-modified", "x"}},
         {K::Keep, 0}},
        {"age beyond, no validator", {{"cache-control", "max-age=600"}, {"age", "700"}}, {K::Skip, 0}},
        {"vary accept-encoding",
         {{"cache-control", "max-age=60"}, {"vary", "Accept-Encoding"}},
         {K::Keep, 60}},
        {"vary user-agent too",
         {{"cache-control", "max-age=60"}, {"vary", "Accept-Encoding, User-Agent"}},
         {K::Skip, 0}},
        {"vary star", {{"etag", "\"a\""}, {"vary", "*"}}, {K::Skip, 0}},
        {"vary empty token", {{"etag", "\"a\""}, {"vary", "accept-encoding,"}}, {K::Skip, 0}},
        {"pragma no-cache with etag",
         {{"pragma", "no-cache"}, {"etag", "\"a\""}, {"cache-control", "max-age=60"}},
         {K::Keep, 0}},
        {"expires an hour after date",
         {{"date", "Tue, 14 Nov 2023 22:13:20 GMT"}, {"expires", "Tue, 14 Nov 2023 23:13:20 GMT"}},
         {K::Keep, 3600}},
        {"expires in rfc 850 form",
         {{"expires", "Tuesday, 14-Nov-23 23:13:20 GMT"}, {"etag", "\"a\""}},
         {K::Keep, 0}},
        {"expires in the past",
         {{"expires", "Thu, 01 Jan 1970 00:00:00 GMT"}, {"etag", "\"a\""}},
         {K::Keep, 0}},
        {"expires against now", {{"expires", "Tue, 14 Nov 2023 22:23:20 GMT"}}, {K::Keep, 600}},
        {"second max-age used", {{"cache-control", "max-age=abc, max-age=60"}}, {K::Keep, 60}},
        {"max-age with plus", {{"cache-control", "max-age=+60"}}, {K::Keep, 60}},
        {"two cache-control headers",
         {{"cache-control", "public"}, {"Cache-Control", "max-age=5"}},
         {K::Keep, 5}},
        {"nothing", {{"content-type", "text/plain"}}, {K::Skip, 0}},
        {"etag only", {{"etag", "\"a\""}}, {K::Keep, 0}},
        {"bad age ignored", {{"cache-control", "max-age=60"}, {"age", "1x"}}, {K::Keep, 60}},
        {"private has no effect here", {{"cache-control", "private, max-age=60"}}, {K::Keep, 60}},
    };
    // "expires against now": 22:23:20 is 600 s after `now` (1700000000 = 22:13:20).
    for (const auto& c : cases) {
        EXPECT_EQ(Storage::of(c.headers, now), c.expected) << c.name;
    }
}

// HTTP dates written by Python's email.utils read back to the same seconds.
TEST(CachePolicy, HttpDatesAgainstPython) {
    // Python supplies the expected dates, so the parser isn't checked against its own idea of the
    // calendar. The times include 29 February of 2000 and 2024 (951782400 and 1709164800) and the
    // last second of the year 9999.
    FILE* p = ::popen(
        "python3 -c \"import email.utils\n"
        "for t in (0, 86399, 951782400, 1700000000, 1709164800, 4102444799, 253402300799):\n"
        "    print(t, email.utils.formatdate(t, usegmt=True))\"",
        "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    int seen = 0;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // Only the first space separates the number from the date, since the date contains spaces
        // itself.
        auto space = s.find(' ');
        uint64_t t = std::stoull(s.substr(0, space));
        EXPECT_EQ(cache::parse_http_date(s.substr(space + 1)), std::optional<uint64_t>(t)) << s;
        ++seen;
    }
    ::pclose(p);
    // If Python couldn't run there would be no lines and the loop would check nothing; the count
    // turns that into a failure.
    EXPECT_EQ(seen, 7);
    // Only the form "Sun, 06 Nov 1994 08:49:37 GMT" is read. The two older HTTP forms are refused,
    // as are another zone name, a day 32, a month in lower case, a year before 1970, hour 24 and
    // missing seconds.
    for (const char* bad :
         {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 nov 1994 08:49:37 GMT", "Sun, 06 Nov 1969 08:49:37 GMT",
          "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 08:49 GMT", ""}) {
        EXPECT_FALSE(cache::parse_http_date(bad).has_value()) << bad;
    }
    // A leap second and trailing words are accepted.
    EXPECT_EQ(cache::parse_http_date("Sat, 31 Dec 2016 23:59:60 GMT extra"),
              std::optional<uint64_t>(1483228800));
}

// url_path cuts the query and fragment and lower-cases the rest, which suits comparing file
// endings but not fetching.
TEST(CachePolicy, UrlHelpers) {
    EXPECT_EQ(cache::url_path("https://A.com/Movie.SWF?x#y"), "https://a.com/movie.swf");
    EXPECT_EQ(cache::url_path("?x"), "");
    struct V {
        const char* url;
        bool versioned;
    };
    // A URL counts as versioned through a non-empty query or a long run of digits in the file
    // name: eight digits are enough, three are not. Digits in a directory or in the fragment don't
    // count.
    for (auto [url, versioned] : std::vector<V>{{"https://a/m.swf?v=1", true},
                                                {"https://a/m.swf?", false},
                                                {"https://a/movie_20240101.swf", true},
                                                {"https://a/m123.swf", false},
                                                {"https://a/2024/m.swf", false},
                                                {"https://a/m.swf#1234", false}}) {
        EXPECT_EQ(cache::is_versioned(url), versioned) << url;
    }
    struct S {
        const char* url;
        bool secure;
    };
    // Secure means https, or http to this machine: localhost in any case, an address starting with
    // 127, or [::1]. Another scheme to localhost and text that is no URL are both refused.
    for (auto [url, secure] : std::vector<S>{{"https://example.com/a", true},
                                             {"http://example.com/a", false},
                                             {"http://localhost:8000/a", true},
                                             {"http://LOCALHOST/a", true},
                                             {"http://127.0.0.1:9/a", true},
                                             {"http://127.200.0.1/a", true},
                                             {"http://128.0.0.1/a", false},
                                             {"http://[::1]:80/a", true},
                                             {"http://[::2]/a", false},
                                             {"ftp://localhost/a", false},
                                             {"not a url", false}}) {
        EXPECT_EQ(cache::is_secure(url), secure) << url;
    }
}

// A copy is fresh only if three things hold together: its age is below the lifetime, the final URL
// is the one asked for, and that URL is secure. The test breaks them one at a time.
TEST(CacheLookups, Freshness) {
    Entry e;
    e.url = "https://a/m.swf";
    e.final_url = e.url;
    e.stored_at = 1000;
    e.lifetime = 600;
    EXPECT_TRUE(e.is_fresh(e.url, 1060));
    // Stored at 1000 with 600 s to live, the copy is already stale at 1600, when its age equals
    // the lifetime.
    EXPECT_FALSE(e.is_fresh(e.url, 1600));
    e.lifetime = 0;
    EXPECT_FALSE(e.is_fresh(e.url, 1000));
    // Storing time plus lifetime would overflow here and make the copy look long expired; the
    // comparison has to survive that.
    e.lifetime = UINT64_MAX;
    EXPECT_TRUE(e.is_fresh(e.url, UINT64_MAX - 1));
    e.lifetime = 600;
    // A copy reached through a redirect is never served without asking, since the redirect itself
    // may have changed.
    e.final_url = "https://a/other.swf";
    EXPECT_FALSE(e.is_fresh(e.url, 1060));
    e.url = e.final_url = "http://example.com/m.swf";
    EXPECT_FALSE(e.is_fresh(e.url, 1060));
    e.url = e.final_url = "http://127.0.0.1:8000/m.swf";
    EXPECT_TRUE(e.is_fresh(e.url, 1060));
}

TEST(CachePolicy, MakeRoom) {
    const uint64_t now = 10'000'000;
    State s;
    // total_bytes is kept beside the entries and not computed from them, so adding an entry by
    // hand must update both.
    auto add = [&](uint64_t key, uint64_t size, uint64_t last_used) {
        Entry e;
        e.size = size;
        e.last_used = last_used;
        s.entries[key] = e;
        s.total_bytes += size;
    };
    // Oldest first: 10, 20, 30; an excess of 25 evicts the first two.
    add(1, 10, now - 500000);
    add(2, 20, now - 400000);
    add(3, 30, now - 300000);
    // The arguments are the key to be stored, its size, the limit and the time. An empty list
    // means that it fits as things are; no value at all means that room can't be made.
    EXPECT_EQ(s.make_room(9, 0, 60, now), std::optional<std::vector<uint64_t>>(std::vector<uint64_t>{}));
    // 60 bytes held plus 25 new ones exceed the limit of 60 by 25. Key 1 frees 10, which isn't
    // enough, so key 2 with 20 goes as well; for 5 new bytes key 1 alone is enough.
    EXPECT_EQ(s.make_room(9, 25, 60, now), std::optional<std::vector<uint64_t>>(std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(s.make_room(9, 5, 60, now), std::optional<std::vector<uint64_t>>(std::vector<uint64_t>{1}));
    // A key's own old size does not count against it.
    EXPECT_EQ(s.make_room(3, 40, 70, now), std::optional<std::vector<uint64_t>>(std::vector<uint64_t>{}));
    // Not enough evictable bytes.
    EXPECT_FALSE(s.make_room(9, 100, 60, now).has_value());
    // Entries used within three days are never evicted.
    State recent;
    Entry e;
    e.size = 50;
    // 259200 s are exactly three days and still protect the entry; one second more, below, makes
    // it evictable.
    e.last_used = now - 259200;
    recent.entries[1] = e;
    recent.total_bytes = 50;
    EXPECT_FALSE(recent.make_room(2, 20, 60, now).has_value());
    recent.entries[1].last_used = now - 259201;
    EXPECT_EQ(recent.make_room(2, 20, 60, now),
              std::optional<std::vector<uint64_t>>(std::vector<uint64_t>{1}));
    // Equal ages: by key.
    State ties;
    // Inserted out of order, so that {5, 6} below can't come from the order of insertion. The
    // excess is 30 + 15 - 30 = 15, which takes two entries of 10.
    for (uint64_t k : {7u, 5u, 6u}) {
        Entry t;
        t.size = 10;
        t.last_used = 0;
        ties.entries[k] = t;
        ties.total_bytes += 10;
    }
    EXPECT_EQ(ties.make_room(1, 15, 30, now),
              std::optional<std::vector<uint64_t>>(std::vector<uint64_t>{5, 6}));
}

// The figures fit twice the estimated disk time plus 5 ms, less the time already spent, held
// between 0 and 2 s. For 1 MB the disk time is 0.002 + 1000000 / 200000000 = 0.007 s, which gives
// 0.019; for 100 MB it is 0.502 s, which gives 1.009.
TEST(CacheLookups, PatienceFigures) {
    FakeCache c;
    // Initial estimates: a 1 MB body has a disk time of 0.019 s, a network time of 0.65 s.
    EXPECT_NEAR(c->disk_patience(1000000, 0), 0.019, 1e-9);
    EXPECT_NEAR(c->disk_patience(1000000, 0.01), 0.009, 1e-9);
    // More time has passed than the patience allows, so the result is 0 and not negative.
    EXPECT_EQ(c->disk_patience(1000000, 0.5), 0.0);
    EXPECT_NEAR(c->disk_patience(100000000, 0), 1.009, 1e-9);
    // By estimate this body would need about 50 s from disk; the cap of 2 s applies instead.
    EXPECT_NEAR(c->disk_patience(10000000000ull, 0), 2.0, 1e-9);
    EXPECT_NEAR(c->disk_patience(0, 0), 0.009, 1e-9);
}

// An estimate consists of latency in seconds, speed in bytes per second and the number of samples.
// The size of a transfer decides which of the first two it teaches.
TEST(CacheLookups, SpeedEstimates) {
    cache::SpeedEstimate e{0.002, 200000000.0, 0};
    // Small transfers move the latency: weight 1 for the first two samples.
    e.update(1000, 0.010);
    EXPECT_NEAR(e.latency, 0.010, 1e-12);
    e.update(1000, 0.004);
    EXPECT_NEAR(e.latency, 0.004, 1e-12);
    // Then 0.5 when slower, 0.25 when faster.
    e.update(1000, 0.008);
    // From 0.004 a slower 0.008 moves halfway, to 0.006; the faster 0.002 below moves a quarter of
    // the way, to 0.005. Bad news about a disk thus counts sooner than good news.
    EXPECT_NEAR(e.latency, 0.006, 1e-12);
    e.update(1000, 0.002);
    EXPECT_NEAR(e.latency, 0.005, 1e-12);
    EXPECT_EQ(e.samples, 4u);
    // A large one moves the speed: 1 MB in 0.105 s with 0.005 s latency = 10 MB/s, weight 0.5 (slower).
    e.update(1000000, 0.105);
    // Seconds per byte are averaged, not speeds: 5e-9 and 1e-7 give 5.25e-8, about 19 MB/s, where
    // the mean of the two speeds would be 105 MB/s.
    EXPECT_NEAR(1.0 / e.speed, (1.0 / 200000000.0 + 1e-7) / 2, 1e-15);
    // Either a high latency or a low speed makes a disk slow, but not before three samples: the
    // last case has the same latency with two and passes.
    EXPECT_TRUE(cache::SpeedEstimate({0.03, 1e9, 3}).is_slow());
    EXPECT_TRUE(cache::SpeedEstimate({0.001, 9e6, 3}).is_slow());
    EXPECT_FALSE(cache::SpeedEstimate({0.03, 1e9, 2}).is_slow());
}

TEST(CacheLookups, RacesSwitchTheCacheOff) {
    CacheLog log;
    FakeCache c;
    c->note_race(false);
    c->note_race(false);
    EXPECT_FALSE(c->try_state()->state->off);
    c->note_race(false);
    EXPECT_TRUE(c->try_state()->state->off);
    // Once off, the cache stays off for the session: a later win doesn't bring it back. The races
    // are still counted, which gives 1 and 4 below.
    c->note_race(true);
    c->note_race(false);
    EXPECT_EQ(
        log.count("The disk lost 3 of 3 races with the network: the download cache is off for this session"),
        1u);
    // Searches for the part of the message without numbers, so a second announcement with other
    // figures would be noticed.
    EXPECT_EQ(log.count("races with the network"), 1u);
    auto s = c->try_state();
    EXPECT_EQ(s->state->races_won, 1u);
    EXPECT_EQ(s->state->races_lost, 4u);
}

// Three wins put off the switch by one loss: at 3 to 3 the cache stays on, and the fourth loss
// turns it off. Together with the test above this fits a rule of at least three losses that
// outnumber the wins.
TEST(CacheLookups, WinsKeepTheCacheOn) {
    FakeCache c;
    for (int i = 0; i < 3; ++i) c->note_race(true);
    for (int i = 0; i < 3; ++i) c->note_race(false);
    EXPECT_FALSE(c->try_state()->state->off);
    c->note_race(false);
    EXPECT_TRUE(c->try_state()->state->off);
}

// A body that passes for an uncompressed movie: it starts with "FWS" and a version byte. Below
// four bytes there is no room for that and the plain pattern stays.
std::vector<uint8_t> swf_body(std::size_t n) {
    std::vector<uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
    if (n >= 4) {
        b[0] = 'F';
        b[1] = 'W';
        b[2] = 'S';
        b[3] = 10;
    }
    return b;
}

// `size` is only what Content-Length promises; the caller decides whether the body keeps to it. An
// empty `etag` leaves the answer without a validator.
HeaderList swf_headers(uint64_t size, std::string etag = "\"e\"") {
    HeaderList h = {{"content-length", std::to_string(size)},
                    {"content-type", "application/x-shockwave-flash"}};
    if (!etag.empty()) h.emplace_back("etag", etag);
    return h;
}

TEST(CachePolicy, KeepDecisions) {
    FakeCache c;
    // Asks for the decision alone: the writer that store hands out is destroyed at once, which
    // abandons the body. Every case has a URL of its own, because a refused small body may leave a
    // note in `seen` that would change the next answer for the same URL.
    auto keeps = [&](std::string url, uint16_t status, std::string_view version, const HeaderList& h,
                     std::string final_url = "") {
        if (final_url.empty()) final_url = url;
        auto w = c->store(url, final_url, status, version, h);
        return w.has_value();
    };
    const std::string base = "https://example.com/";
    // A movie with an ETag at 300 KiB is kept at once; at 100 KiB only with a version mark.
    EXPECT_TRUE(keeps(base + "big.swf", 200, "HTTP/1.1", swf_headers(300 * 1024)));
    EXPECT_FALSE(keeps(base + "small.swf", 200, "HTTP/1.1", swf_headers(100 * 1024)));
    EXPECT_TRUE(keeps(base + "small.swf?v=2", 200, "HTTP/1.1", swf_headers(100 * 1024)));
    EXPECT_TRUE(keeps(base + "movie_20240101.swf", 200, "HTTP/1.1", swf_headers(100 * 1024)));
    // Other statuses are never kept.
    EXPECT_FALSE(keeps(base + "p.swf?v=1", 206, "HTTP/1.1", swf_headers(300 * 1024)));
    EXPECT_FALSE(keeps(base + "q.swf?v=1", 203, "HTTP/1.1", swf_headers(300 * 1024)));
    // Final URLs over http to public hosts are not kept; local ones are.
    EXPECT_FALSE(keeps("http://example.com/m.swf?v=1", 200, "HTTP/1.1", swf_headers(300 * 1024)));
    EXPECT_TRUE(keeps("http://127.0.0.1:8000/m.swf?v=1", 200, "HTTP/1.1", swf_headers(300 * 1024)));
    EXPECT_TRUE(keeps("http://localhost:9/m.swf?v=1", 200, "HTTP/1.1", swf_headers(300 * 1024)));
    // Answers for one account are not kept.
    auto with_cookie = swf_headers(300 * 1024);
    with_cookie.emplace_back("set-cookie", "a=1");
    EXPECT_FALSE(keeps(base + "c.swf?v=1", 200, "HTTP/1.1", with_cookie));
    auto private_cc = swf_headers(300 * 1024);
    // max-age=600 alone would allow keeping, and `private` still wins: the copy belongs to one
    // account.
    private_cc.emplace_back("cache-control", "private, max-age=600");
    EXPECT_FALSE(keeps(base + "d.swf?v=1", 200, "HTTP/1.1", private_cc));
    // Bodies above the writer's 16 MiB queue bound are kept (they are queued chunk by chunk)...
    EXPECT_TRUE(keeps(base + "large.swf?v=1", 200, "HTTP/1.1", swf_headers(64ull << 20)));
    // ...up to the per-body limit.
    EXPECT_FALSE(keeps(base + "huge.swf?v=1", 200, "HTTP/1.1", swf_headers((128ull << 20) + 1)));
    // A redirect keeps only with validators, and with a lifetime of 0.
    HeaderList no_validators = {{"content-length", "300000"}, {"cache-control", "max-age=600"}};
    // The same headers without and with a redirect. Directly, max-age is enough; through a
    // redirect the lifetime falls to 0, and with no validator the copy could never be used again.
    EXPECT_TRUE(keeps(base + "r1.swf", 200, "HTTP/1.1", no_validators));
    EXPECT_FALSE(keeps(base + "r2.swf", 200, "HTTP/1.1", no_validators, base + "elsewhere.swf"));
    EXPECT_TRUE(keeps(base + "r3.swf", 200, "HTTP/1.1", swf_headers(300 * 1024), base + "elsewhere3.swf"));
}

// An HTTP/1.1 body with neither a length nor chunks ends when the connection closes, so a cut one
// looks complete and mustn't be kept.
TEST(CachePolicy, NoLengthAndNotChunked) {
    CacheLog log;
    FakeCache c;
    HeaderList h = {{"etag", "\"e\""}, {"content-type", "application/x-shockwave-flash"}};
    EXPECT_FALSE(c->store("https://a/m.swf?v=1", "https://a/m.swf?v=1", 200, "HTTP/1.1", h).has_value());
    EXPECT_EQ(log.count("Not keeping https://a/m.swf?v=1: no Content-Length and not chunked"), 1u);
    // HTTP/2 marks the end of a body in its own framing, so the same headers are enough.
    EXPECT_TRUE(c->store("https://a/m.swf?v=1", "https://a/m.swf?v=1", 200, "HTTP/2.0", h).has_value());
    // Written with a capital letter, as the value has to be recognised in any case.
    h.emplace_back("transfer-encoding", "Chunked");
    EXPECT_TRUE(c->store("https://a/n.swf?v=1", "https://a/n.swf?v=1", 200, "HTTP/1.1", h).has_value());
}

// A small body that is no movie is kept only when it is met a second time. The note in `seen` has
// done its work once storing begins and is removed then.
TEST(CachePolicy, FirstSightings) {
    FakeCache c;
    HeaderList json = {{"content-length", "5000"}, {"etag", "\"j\""}, {"content-type", "application/json"}};
    const std::string url = "https://example.com/data.json";
    EXPECT_FALSE(c->store(url, url, 200, "HTTP/1.1", json).has_value());
    EXPECT_TRUE(c->try_state()->state->seen.contains(cache::key_of(url)));
    auto w = c->store(url, url, 200, "HTTP/1.1", json);
    EXPECT_TRUE(w.has_value());
    EXPECT_FALSE(c->try_state()->state->seen.contains(cache::key_of(url)));
}

TEST(CachePolicy, SeenIsBounded) {
    FakeCache c;
    {
        auto s = c->try_state();
        // Fills `seen` to its bound with odd keys of day 1001, except for k = 4000, that is key
        // 8001, which gets day 1000 and is the oldest.
        for (uint64_t k = 0; k < 8192; ++k) s->state->seen[k * 2 + 1] = 1000 + (k == 4000 ? 0 : 1);
    }
    const std::string url = "https://example.com/x.json";
    EXPECT_FALSE(
        c->store(url, url, 200, "HTTP/1.1", {{"content-length", "10"}, {"etag", "\"x\""}}).has_value());
    auto s = c->try_state();
    // One key came in and one went out, so the size stays the same; the oldest day gives way.
    EXPECT_EQ(s->state->seen.size(), 8192u);
    EXPECT_FALSE(s->state->seen.contains(4000 * 2 + 1));
    EXPECT_EQ(s->state->seen.at(cache::key_of(url)), cache::today(c.time->unix.load()));
}

TEST(CachePolicy, BudgetQueueAndSlowDisk) {
    FakeCache c(512ull << 20, 1ull << 20);
    const std::string base = "https://example.com/";
    EXPECT_TRUE(c->store(base + "a.swf?v=1", base + "a.swf?v=1", 200, "HTTP/1.1", swf_headers(600 * 1024))
                    .has_value());
    // The writer adds what it wrote; here the day's budget is set by hand.
    c->try_state()->state->budget_used = 600 * 1024;
    // 600 KiB already written plus 600 KiB more are 1200 KiB, above the daily budget of 1024 KiB
    // set through the constructor.
    EXPECT_FALSE(c->store(base + "b.swf?v=1", base + "b.swf?v=1", 200, "HTTP/1.1", swf_headers(600 * 1024))
                     .has_value());
    // A new day starts the budget again.
    c.time->unix += 86400;
    EXPECT_TRUE(c->store(base + "b.swf?v=1", base + "b.swf?v=1", 200, "HTTP/1.1", swf_headers(600 * 1024))
                    .has_value());
    // A slow disk keeps no small bodies.
    c->try_state()->state->disk_read = {0.05, 200000000.0, 3};
    EXPECT_FALSE(c->store(base + "c.swf?v=1", base + "c.swf?v=1", 200, "HTTP/1.1", swf_headers(100 * 1024))
                     .has_value());
    // The second way to be slow: the latency is now fine, but 5 MB/s isn't. The version mark in
    // the URL would otherwise let these 100 KiB through.
    c->try_state()->state->disk_read = {0.001, 5000000.0, 3};
    EXPECT_FALSE(c->store(base + "c.swf?v=1", base + "c.swf?v=1", 200, "HTTP/1.1", swf_headers(100 * 1024))
                     .has_value());
    // ...and a body the network would bring faster is not kept at all.
    c->try_state()->state->disk_read = {0.001, 1000.0, 3};
    // At 1000 bytes a second, 300 KiB would take the disk about five minutes, so even a size that
    // a merely slow disk may keep is refused.
    EXPECT_FALSE(c->store(base + "d.swf?v=1", base + "d.swf?v=1", 200, "HTTP/1.1", swf_headers(300 * 1024))
                     .has_value());
}

// The entry is put into the state without a file behind it, which works because lookup decides
// from the index and the estimates and leaves reading to read_kept.
TEST(CacheLookups, LookupSkipsOnASlowDisk) {
    FakeCache c;
    Entry e;
    e.url = e.final_url = "https://example.com/m.swf";
    e.size = 1000000;
    {
        auto s = c->try_state();
        s->state->entries[cache::key_of(e.url)] = e;
        s->state->disk_read = {0.5, 1e6, 3};
    }
    EXPECT_FALSE(c->lookup("https://example.com/other.swf").has_value());
    int found = 0;
    // With a disk known to be slow, lookups find nothing except every eighth, so 2 of 16 succeed.
    // Without those few reads no new sample would come in and the disk could never be judged fast
    // again.
    for (int i = 0; i < 16; ++i) found += c->lookup(e.url).has_value();
    // Every eighth lookup still reads the disk.
    EXPECT_EQ(found, 2);
    // The disk estimate is put right in the next line, so only `off` can explain the refusal. Each
    // try_state result is a temporary, so the lock is free again at the end of its statement.
    c->try_state()->state->off = true;
    c->try_state()->state->disk_read = {0.002, 2e8, 0};
    EXPECT_FALSE(c->lookup(e.url).has_value());
    // A held lock is no cache.
    c->try_state()->state->off = false;
    std::promise<void> locked, release;
    // Another thread holds the state's lock while this one asks. The promises fix the order: the
    // lookup starts after the lock is taken, and the lock is released only after both checks.
    std::thread holder([&] {
        auto held = c->try_state();
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    EXPECT_FALSE(c->lookup(e.url).has_value());
    // Patience is 0 as well, so a busy cache never makes a fetch wait.
    EXPECT_EQ(c->disk_patience(10, 0), 0.0);
    release.set_value();
    holder.join();
}

// Reads that take half a second each (on the fake clock) teach the cache that
// the disk is slow: after three of them lookups go to the network.
TEST(CacheLookups, SlowReadsTurnLookupsAway) {
    FakeCache c;
    const std::string url = "https://example.com/slow.swf?v=1";
    auto body = swf_body(1000);
    auto w = c->store(url, url, 200, "HTTP/1.1", swf_headers(body.size()));
    ASSERT_TRUE(w.has_value());
    w->write(body);
    w->finish();
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    // Set after the body is stored, so that only the reads are slow. FakeDisk moves the fake
    // monotonic clock by this much within a read; no real time passes.
    c.disk->set_read_time(std::chrono::milliseconds(500));
    LocalExecutor executor;
    for (int i = 0; i < 3; ++i) {
        auto entry = c->lookup(url);
        ASSERT_TRUE(entry.has_value()) << i;
        auto kept = std::make_shared<cache::KeptBody>(executor);
        c->read_kept(*entry, kept);
        // The read finishes on another thread, so it is polled against the real clock; the fake
        // one stands still between reads and would never reach a deadline.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!kept->done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(kept->has_body()) << i;
        EXPECT_EQ(*kept->take(), body);
        executor.run_until_idle();
    }
    {
        auto s = c->try_state();
        EXPECT_EQ(s->state->disk_read.samples, 3u);
        // 1000 bytes are a small transfer, whose whole time counts as latency, and three equal
        // samples average to the same 0.5 s.
        EXPECT_NEAR(s->state->disk_read.latency, 0.5, 1e-9);
        EXPECT_TRUE(s->state->disk_read.is_slow());
    }
    EXPECT_FALSE(c->lookup(url).has_value());
    // Small bodies are no longer written either.
    const std::string other = "https://example.com/other.swf?v=1";
    EXPECT_FALSE(c->store(other, other, 200, "HTTP/1.1", swf_headers(1000)).has_value());
}

// The cache's locked state, once no other thread holds it: after a refresh
// its writer thread may be saving the index.
template <class Cache>
auto locked_state(Cache& c) {
    // try_state gives nothing while another thread has the lock, so this tries until it succeeds.
    // The lock passes to the caller with the returned value and is held until that value is
    // destroyed.
    for (;;) {
        if (auto s = c->try_state()) return std::move(*s);
        std::this_thread::yield();
    }
}

TEST(CacheLookups, RefreshAfterNotModified) {
    FakeCache c;
    Entry e;
    e.url = e.final_url = "https://example.com/m.swf";
    e.etag = "\"old\"";
    e.last_modified = "lm";
    e.lifetime = 600;
    e.stored_at = 5;
    uint64_t key = cache::key_of(e.url);
    locked_state(c)->entries[key] = e;
    // A 304 may leave headers out. What it doesn't mention stays as it was, here Last-Modified and
    // the lifetime of 600; the new ETag replaces the old one and the age starts again from now.
    c->refresh(e.url, {{"etag", "\"new\""}});
    {
        auto s = locked_state(c);
        const Entry& now = s->entries.at(key);
        EXPECT_EQ(now.etag, std::optional<std::string>("\"new\""));
        EXPECT_EQ(now.last_modified, std::optional<std::string>("lm"));
        EXPECT_EQ(now.lifetime, 600u);
        EXPECT_EQ(now.stored_at, c.time->unix.load());
        // Marks the state as differing from the index on disk, so that it gets written.
        EXPECT_TRUE(s->dirty);
    }
    c->refresh(e.url, {{"cache-control", "max-age=60"}});
    EXPECT_EQ(locked_state(c)->entries.at(key).lifetime, 60u);
    // A 304 can also withdraw the permission to store, and the entry then goes.
    c->refresh(e.url, {{"cache-control", "no-store"}});
    EXPECT_FALSE(locked_state(c)->entries.contains(key));
}

TEST(CacheWriterThread, StoresABodyAndWritesTheIndex) {
    FakeCache c;
    const std::string url = "https://example.com/m.swf?v=3";
    auto body = swf_body(300 * 1024);
    {
        auto w = c->store(url, url, 200, "HTTP/1.1", swf_headers(body.size()));
        ASSERT_TRUE(w.has_value());
        // Handed over in two pieces, as a download would arrive; the file has to hold both in
        // order.
        w->write(std::span(body).first(1000));
        w->write(std::span(body).subspan(1000));
        w->finish();
    }
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    auto path = c.dir.path() / cache::key_name(cache::key_of(url));
    EXPECT_EQ(read_file(path), std::string(body.begin(), body.end()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write a kept body.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(c.dir.path().c_str(), &st), 0);
    {
        auto s = c->try_state();
        ASSERT_TRUE(s->state->entries.contains(cache::key_of(url)));
        EXPECT_EQ(s->state->entries.at(cache::key_of(url)).size, body.size());
        EXPECT_EQ(s->state->total_bytes, body.size());
        // The bytes written are charged to the day's budget, here exactly the size of the body.
        EXPECT_EQ(s->state->budget_used, body.size());
    }
    auto found = c->lookup(url);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->is_fresh(url, c.time->unix.load()) == false);  // no lifetime given
    // Closing drops the handle, which makes the cache's thread write the index and end. Only then
    // does the file show the final state, and open() below reads it back.
    c.close();
    std::string index = read_file(c.dir.path() / "index");
    EXPECT_TRUE(index.starts_with("vindle-http-cache 1\n"));
    EXPECT_NE(index.find(url), std::string::npos);
    // Reopened: the entry is there again.
    c.open();
    EXPECT_TRUE(c->lookup(url).has_value());
}

// A new answer with the same validators and length only refreshes the entry;
// one that forbids storing drops the entry and its body.
TEST(CacheWriterThread, UnchangedCopyAndNoStore) {
    FakeCache c;
    const std::string url = "https://example.com/same.swf?v=1";
    auto body = swf_body(300 * 1024);
    auto w = c->store(url, url, 200, "HTTP/1.1", swf_headers(body.size()));
    ASSERT_TRUE(w.has_value());
    w->write(body);
    w->finish();
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    // Moves the clock so that refreshed times differ from those of the first store.
    c.time->unix += 100;
    HeaderList again = swf_headers(body.size());
    again.emplace_back("cache-control", "max-age=77");
    // No writer is returned because there is nothing to write, not because the answer was refused:
    // validators and length match, so the entry only takes over the new times and the lifetime of
    // 77.
    EXPECT_FALSE(c->store(url, url, 200, "HTTP/1.1", again).has_value());
    {
        auto s = c->try_state();
        const Entry& e = s->state->entries.at(cache::key_of(url));
        EXPECT_EQ(e.stored_at, c.time->unix.load());
        EXPECT_EQ(e.last_used, c.time->unix.load());
        EXPECT_EQ(e.lifetime, 77u);
    }
    // Another ETag: written again.
    auto changed = c->store(url, url, 200, "HTTP/1.1", swf_headers(body.size(), "\"f\""));
    EXPECT_TRUE(changed.has_value());
    // Abandons the new body before any byte has come. The old file must survive that, which works
    // because new bytes go to a temporary file first.
    changed.reset();
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    auto path = c.dir.path() / cache::key_name(cache::key_of(url));
    EXPECT_TRUE(std::filesystem::exists(path));
    // no-store removes what an earlier answer left. The file goes on the cache's thread, hence the
    // wait before looking for it.
    EXPECT_FALSE(c->store(url, url, 200, "HTTP/1.1", {{"cache-control", "no-store"}}).has_value());
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_FALSE(c->lookup(url).has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// finish is called as if all were well, so only the comparison with Content-Length reveals the
// missing byte.
TEST(CacheWriterThread, ShortBodyIsNotKept) {
    CacheLog log;
    FakeCache c;
    const std::string url = "https://example.com/short.swf?v=1";
    auto body = swf_body(999);
    HeaderList h = swf_headers(1000);
    auto w = c->store(url, url, 200, "HTTP/1.1", h);
    ASSERT_TRUE(w.has_value());
    w->write(body);
    w->finish();
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_EQ(
        log.count("Not keeping https://example.com/short.swf?v=1: 999 bytes came, Content-Length said 1000"),
        1u);
    EXPECT_FALSE(c->lookup(url).has_value());
    // Neither the body nor a temporary file may stay behind.
    for (const auto& item : std::filesystem::directory_iterator(c.dir.path())) {
        ADD_FAILURE() << "left over: " << item.path();
    }
}

TEST(CacheWriterThread, QueueLimitAbandons) {
    FakeCache c;
    const std::string url = "https://example.com/big.swf?v=1";
    // A body handed over in one piece is kept only up to 16 MiB.
    std::vector<uint8_t> body((16u << 20) + 1, 'x');
    // Without a Content-Length, store can't refuse the body for its size beforehand, so the limit
    // has to act while it is written.
    auto w = c->store(url, url, 200, "HTTP/2.0",
                      {{"etag", "\"a\""}, {"content-type", "application/x-shockwave-flash"}});
    ASSERT_TRUE(w.has_value());
    // One byte more than the queue takes in a single piece. The writer gives up instead of
    // blocking the download, and active() tells the caller so.
    w->write(body);
    EXPECT_FALSE(w->active());
    // Finishing an abandoned writer is allowed and must not turn it into an entry.
    w->finish();
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_FALSE(c->lookup(url).has_value());
    EXPECT_EQ(c->core() != nullptr, true);
}

// A writer destroyed without finish stands for a download that broke off. Its part of the body is
// removed, and the directory is empty again.
TEST(CacheWriterThread, DroppedWriterAbandons) {
    FakeCache c;
    const std::string url = "https://example.com/drop.swf?v=1";
    {
        auto w = c->store(url, url, 200, "HTTP/1.1", swf_headers(300 * 1024));
        ASSERT_TRUE(w.has_value());
        w->write(swf_body(1000));
    }
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    EXPECT_FALSE(c->lookup(url).has_value());
    EXPECT_TRUE(std::filesystem::is_empty(c.dir.path()));
}

// Quitting while a body is written: its temporary file goes, the index is written.
TEST(CacheWriterThread, QuittingMidBodyLeavesNoTemporaryFile) {
    FakeCache c;
    const std::string kept = "https://example.com/kept.swf?v=1", cut = "https://example.com/cut.swf?v=1";
    {
        auto w = c->store(kept, kept, 200, "HTTP/1.1", swf_headers(300 * 1024));
        ASSERT_TRUE(w.has_value());
        w->write(swf_body(300 * 1024));
        w->finish();
    }
    auto w = c->store(cut, cut, 200, "HTTP/1.1", swf_headers(300 * 1024));
    ASSERT_TRUE(w.has_value());
    w->write(swf_body(1000));
    // wait_idle returns although `cut` is unfinished: idle means that the queue is worked off, not
    // that every body is complete. The temporary file can therefore be seen below.
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    bool temporary = false;
    for (const auto& item : std::filesystem::directory_iterator(c.dir.path())) {
        temporary = temporary || item.path().filename().string().find(".tmp-") != std::string::npos;
    }
    EXPECT_TRUE(temporary);
    // The cache ends while `w` is still alive, so its thread has to remove the unfinished file
    // itself.
    c.close();
    // A writer may outlive its cache. What it is given now must go nowhere and create no file.
    w->write(swf_body(1000));
    w->finish();
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(c.dir.path())) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Exactly two files remain. In sorted order the body comes first, since a name of hexadecimal
    // digits sorts before "index".
    EXPECT_EQ(names, (std::vector<std::string>{cache::key_name(cache::key_of(kept)), "index"}));
    EXPECT_NE(read_file(c.dir.path() / "index").find(kept), std::string::npos);
}

// The limit is 2000 KiB. Four bodies bring the total to 500 + 500 + 500 + 400 = 1900, so a further
// 500 exceed it by 400.
TEST(CacheWriterThread, EvictsTheIdlestToMakeRoom) {
    FakeCache c(2000 * 1024);
    auto store = [&](const std::string& url, std::size_t size) {
        auto w = c->store(url, url, 200, "HTTP/1.1", swf_headers(size));
        if (!w) return false;
        w->write(swf_body(size));
        w->finish();
        return c->wait_idle(std::chrono::seconds(10));
    };
    const std::string a = "https://example.com/a.swf?v=1", b = "https://example.com/b.swf?v=1",
                      e = "https://example.com/e.swf?v=1", f = "https://example.com/f.swf?v=1",
                      d = "https://example.com/d.swf?v=1";
    ASSERT_TRUE(store(a, 500 * 1024));
    // The hour makes `a` the entry idle for longest; the other three share one time of last use.
    c.time->unix += 3600;
    ASSERT_TRUE(store(b, 500 * 1024));
    ASSERT_TRUE(store(e, 500 * 1024));
    ASSERT_TRUE(store(f, 400 * 1024));
    // Nothing is old enough to give way.
    c.time->unix += 3600;
    EXPECT_FALSE(c->store(d, d, 200, "HTTP/1.1", swf_headers(500 * 1024)).has_value());
    c.time->unix += 4 * 86400;
    // After four more days every entry is past the protection of three days. Evicting `a` alone
    // frees 500 KiB, enough for the excess of 400, and the total is 1900 KiB again.
    ASSERT_TRUE(store(d, 500 * 1024));
    EXPECT_FALSE(c->lookup(a).has_value());
    EXPECT_TRUE(c->lookup(b).has_value());
    EXPECT_TRUE(c->lookup(f).has_value());
    EXPECT_TRUE(c->lookup(d).has_value());
    EXPECT_EQ(c->try_state()->state->total_bytes, 1900u * 1024);
    EXPECT_FALSE(std::filesystem::exists(c.dir.path() / cache::key_name(cache::key_of(a))));
}

TEST(CacheWriterThread, PausesAfterABodyOnASlowDisk) {
    FakeCache c;
    const std::string url = "https://example.com/p.swf?v=1";
    // Three samples with a latency of 0.03 s make the disk slow. The 300 KiB body is still
    // accepted, since a slow disk turns away only small ones.
    c->try_state()->state->disk_read = {0.03, 2e8, 3};
    // Every reading of the monotonic clock now moves it by a second, so writing seems to take
    // seconds. FakeTime::sleep only records the pause, so the test itself doesn't wait.
    c.time->tick_ns = 1'000'000'000;
    auto w = c->store(url, url, 200, "HTTP/1.1", swf_headers(300 * 1024));
    ASSERT_TRUE(w.has_value());
    w->write(swf_body(300 * 1024));
    w->finish();
    ASSERT_TRUE(c->wait_idle(std::chrono::seconds(10)));
    // Every reading of the clock took a second: the pause is the write time, at most 2 s.
    EXPECT_EQ(c.time->slept_ns.load(), 2'000'000'000);
    EXPECT_TRUE(c->lookup(url).has_value());
}

// Loading puts index and directory in step in both directions: an entry without a file is dropped,
// and old files that bear the cache's kind of name but belong to no entry are deleted.
TEST(CacheStartUp, SweepsOnlyItsOwnOldFiles) {
    TempDir dir;
    const std::string url = "https://example.com/k.swf?v=1";
    uint64_t key = cache::key_of(url);
    State s;
    s.budget_day = DAY;
    Entry e;
    e.url = e.final_url = url;
    e.size = 3;
    s.entries[key] = e;
    Entry gone = e;
    gone.url = gone.final_url = "https://example.com/gone.swf";
    // This entry gets no body file, so it has to be gone after loading.
    s.entries[cache::key_of(gone.url)] = gone;
    write_file(dir.path() / "index", s.encode());
    write_file(dir.path() / cache::key_name(key), "FWS");
    // The three kinds of names the cache gives its files: a key, a key with two numbers after
    // .tmp-, and the index with one.
    const std::vector<std::string> own_old = {"00000000000000ff", "00000000000000ff.tmp-12-3",
                                              "index.tmp-44"};
    // Near misses, each with one flaw: a letter where a number belongs, no number, or 17 digits
    // instead of 16. Files like these may belong to someone else and must stay.
    const std::vector<std::string> foreign_old = {"notes.txt", "00000000000000ff.tmp-x", "index.tmp-",
                                                  "0000000000000fff0"};
    for (const auto& name : own_old) write_file(dir.path() / name, "x");
    for (const auto& name : foreign_old) write_file(dir.path() / name, "x");
    // Has a proper temporary name but is new, so another process might still be writing it; its
    // age protects it.
    write_file(dir.path() / "00000000000000ee.tmp-1-1", "young");
    // File times come from the system's clock, and this test opens the cache without a fake one,
    // so the age is set on the files.
    auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& name : own_old) std::filesystem::last_write_time(dir.path() / name, two_hours_ago);
    for (const auto& name : foreign_old) std::filesystem::last_write_time(dir.path() / name, two_hours_ago);
    {
        HttpCache c = HttpCache::with_limits(dir.path(), 1 << 20, 1 << 20);
        ASSERT_TRUE(c.wait_loaded(std::chrono::seconds(10)));
        EXPECT_TRUE(c.lookup(url).has_value());
        EXPECT_FALSE(c.lookup(gone.url).has_value());
        // Only the three bytes of the remaining body count; the size of the dropped entry must not
        // linger in the total.
        EXPECT_EQ(c.try_state()->state->total_bytes, 3u);
    }
    for (const auto& name : own_old) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
    for (const auto& name : foreign_old) EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "00000000000000ee.tmp-1-1"));
}

// A second open of the same directory joins the running cache, and its limits are ignored: `c`
// asks for 5000 and gets the 1000 of `a`. The path with "x/.." is spelled differently and gets a
// core of its own.
TEST(CacheStartUp, SharedPerDirectory) {
    TempDir dir;
    HttpCache a = HttpCache::with_limits(dir.path(), 1000, 10);
    HttpCache b = HttpCache::with_limits(dir.path() / "x" / "..", 5000, 10);
    HttpCache c = HttpCache::with_limits(dir.path(), 5000, 10);
    EXPECT_EQ(a.core(), c.core());
    EXPECT_EQ(c.max_bytes(), 1000u);
    EXPECT_NE(a.core(), b.core());
}

// An index with an unknown version isn't an error: the cache starts empty and writes its own
// format over it.
TEST(CacheStartUp, ForeignIndexIsReplaced) {
    TempDir dir;
    write_file(dir.path() / "index", "vindle-http-cache 7\nsomething else\n");
    {
        HttpCache c = HttpCache::with_limits(dir.path(), 1 << 20, 1 << 20);
        ASSERT_TRUE(c.wait_loaded(std::chrono::seconds(10)));
        EXPECT_TRUE(c.try_state()->state->entries.empty());
        // An unchanged state wouldn't need writing, so the flag is set by hand to have the index
        // replaced at close.
        c.try_state()->state->dirty = true;
    }
    EXPECT_TRUE(read_file(dir.path() / "index").starts_with("vindle-http-cache 1\nbudget "));
}

// Two processes store different URLs in one directory: the index lists both,
// and a body deleted between runs drops its entry.
TEST(CacheProcesses, TwoWritersMergeTheIndex) {
    TempDir dir;
    // The two pipes force the awkward order. The first child loads the empty directory and reports
    // it, the second then stores `b` and exits, and only after that may the first store `a`. Its
    // state knows nothing of `b`, so `b` survives only if the index is merged with the one on
    // disk.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    // The cache is local to this lambda, so it is destroyed on return and the index is written
    // before the child calls _exit, which runs no destructors.
    auto child = [&](const std::string& url, bool first) {
        HttpCache c = HttpCache::with_limits(dir.path(), 64 << 20, 64 << 20);
        // _exit leaves without running the exit handlers and test framework code copied by fork.
        // Each failure has its own code (2 loading, 3 pipe, 4 store refused, 5 not idle), which
        // shows in the parent's message.
        if (!c.wait_loaded(std::chrono::seconds(10))) ::_exit(2);
        char byte = 0;
        if (first) {
            // Loaded before the other process stored anything.
            (void)!::write(ready[1], "r", 1);
            if (::read(go[0], &byte, 1) != 1) ::_exit(3);
        }
        auto w = c.store(url, url, 200, "HTTP/1.1", swf_headers(300 * 1024));
        if (!w) ::_exit(4);
        w->write(swf_body(300 * 1024));
        w->finish();
        if (!c.wait_idle(std::chrono::seconds(10))) ::_exit(5);
    };
    const std::string a = "https://example.com/a.swf?v=1", b = "https://example.com/b.swf?v=1";
    // The parent opens no cache of its own until both children are done, since a thread doesn't
    // carry over into a forked process.
    pid_t first = ::fork();
    if (first == 0) {
        child(a, true);
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    pid_t second = ::fork();
    if (second == 0) {
        child(b, false);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Sent only after the second child has exited, so its index is certain to be on disk.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    std::string index = read_file(dir.path() / "index");
    EXPECT_NE(index.find(a), std::string::npos) << index;
    EXPECT_NE(index.find(b), std::string::npos) << index;

    // Removes the body but leaves its line in the index, as if someone had tidied the directory
    // between two runs.
    std::filesystem::remove(dir.path() / cache::key_name(cache::key_of(b)));
    {
        HttpCache c = HttpCache::with_limits(dir.path(), 64 << 20, 64 << 20);
        ASSERT_TRUE(c.wait_loaded(std::chrono::seconds(10)));
        EXPECT_TRUE(c.lookup(a).has_value());
        EXPECT_FALSE(c.lookup(b).has_value());
        // Makes sure that the index is written at close, so the missing entry can also be checked
        // in the file.
        c.try_state()->state->dirty = true;
    }
    index = read_file(dir.path() / "index");
    EXPECT_NE(index.find(a), std::string::npos);
    EXPECT_EQ(index.find(b), std::string::npos);
}

}  // namespace
}  // namespace vindle::frontend_utils::test
