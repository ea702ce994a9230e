// The zone-file reader behind the host zone of script dates, against the C
// library's localtime_r on the same zones: every zone of the system's
// database at instants across the years of script dates, the footer rules
// past the last transition swept every quarter hour, POSIX rules given
// straight as TZ, malformed files, and the file a TZ value names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/backend/avm2_zone.hpp"
#include "core/backend/locale.hpp"
#include "core/backend/zone_file.hpp"
#include "core/backend/zone_year.hpp"

namespace vindle {
namespace {

constexpr const char* ZONEINFO = "/usr/share/zoneinfo";

// Sets TZ for the C library for the life of the object.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> saved_;
};

// Keeps the environment's variables and sets them again, after clearing
// whatever the test left, at the end of its life.
class SavedEnvironment {
public:
    SavedEnvironment() {
        for (char** e = environ; *e != nullptr; ++e) saved_.emplace_back(*e);
    }
    ~SavedEnvironment() {
        clearenv();
        for (const std::string& e : saved_) {
            const size_t eq = e.find('=');
            if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    std::vector<std::string> saved_;
};

std::optional<int32_t> libc_offset(int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return std::nullopt;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

int32_t ours(const HostTimeZone& zone, int64_t t) {
    return zone.offset_at(std::chrono::sys_seconds(std::chrono::seconds(t)));
}

// The zones of the database's table, or none where it is not installed.
std::vector<std::string> database_zones() {
    std::ifstream in(std::string(ZONEINFO) + "/zone1970.tab");
    std::vector<std::string> zones;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string codes, coordinates, name;
        if (fields >> codes >> coordinates >> name) zones.push_back(name);
    }
    if (!zones.empty())
        for (const char* extra : {"UTC", "EST5EDT", "Etc/GMT+5", "Etc/GMT-14", "Factory"})
            zones.emplace_back(extra);
    return zones;
}

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Instants spread over the years of script dates (±262,143 years), dense
// over 1800 to 2100 where the zones' transitions lie.
std::vector<int64_t> instants(uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<int64_t> v = {0, -1, 1, 2147483647, 2147483648, -2147483648LL, -2147483649LL};
    std::uniform_int_distribution<int64_t> whole(-8'334'000'000'000LL, 8'210'000'000'000LL);
    std::uniform_int_distribution<int64_t> dense(-5'364'662'400LL, 4'102'444'800LL);
    for (int i = 0; i < 300; ++i) v.push_back(whole(rng));
    for (int i = 0; i < 1500; ++i) v.push_back(dense(rng));
    return v;
}

TEST(ZoneFile, AgreesWithTheCLibraryOverTheDatabase) {
    const auto zones = database_zones();
    if (zones.empty()) GTEST_SKIP() << "no zone1970.tab under " << ZONEINFO;
    const auto at = instants(86);
    size_t read = 0;
    for (const auto& name : zones) {
        const auto zone = ZoneFile::read(std::string(ZONEINFO) + "/" + name);
        if (!zone) {
            ADD_FAILURE() << name << " was not read";
            continue;
        }
        ++read;
        ScopedTz tz(name.c_str());
        for (int64_t t : at) {
            const auto want = libc_offset(t);
            if (!want) continue;
            ASSERT_EQ(ours(*zone, t), *want) << name << " at " << t;
        }
    }
    EXPECT_EQ(read, zones.size());
}

// Every quarter hour and the seconds around it, in years of the files'
// tables (each transition to the second) and past their last transition,
// where the footer's rule answers (near years and far ones, for the rule's
// year arithmetic).
TEST(ZoneFile, AgreesWithTheCLibraryAroundEveryChange) {
    const char* zones[] = {"Europe/Berlin",     "America/Los_Angeles", "Australia/Lord_Howe",
                           "America/Caracas",   "Asia/Kolkata",        "America/Santiago",
                           "Australia/Sydney",  "America/Nuuk",        "Europe/Dublin",
                           "Pacific/Auckland",  "America/St_Johns",    "Asia/Gaza",
                           "Africa/Casablanca", "America/Havana",      "Pacific/Chatham"};
    for (const char* name : zones) {
        const auto zone = ZoneFile::read(std::string(ZONEINFO) + "/" + name);
        if (!zone) GTEST_SKIP() << name << " is not installed";
        ScopedTz tz(name);
        // 1980, 2025, 2041, 2100, the middle of the last year laid out as
        // transitions to the middle of the first after it, and 9999.
        for (int64_t year_start :
             {int64_t{315'532'800}, int64_t{1'735'689'600}, int64_t{2'240'524'800}, int64_t{4'133'980'800},
              int64_t{7'273'756'800}, int64_t{253'402'300'800}}) {
            for (int64_t t = year_start; t < year_start + 366 * 86400; t += 900) {
                for (int64_t d : {-1, 0, 1}) {
                    const auto want = libc_offset(t + d);
                    ASSERT_TRUE(want);
                    ASSERT_EQ(ours(*zone, t + d), *want) << name << " at " << t + d;
                }
            }
        }
    }
}

// POSIX rules given straight as TZ (no file of that name): the C library
// reads them itself, and the footer reader must answer as it does, north
// and south of the equator, with changes at negative and past-midnight
// times, summer time all year, a negative summer shift and the Julian forms.
TEST(ZoneFile, PosixRulesAnswerAsTheCLibraryReadsThem) {
    const char* rules[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
        "IST-1GMT0,M10.5.0,M3.5.0/1",
        "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
        "EST5EDT4,0/0,J365/25",
        "AAA3BBB,J60/2,J300/2",
        "AAA3BBB,59/2,299/2",
        "AAA-13:45:30BBB-14:45,M9.5.0/2:45,M4.1.0/3:45",
        "<+0530>-5:30",
        "<-03>3<-02>,M3.2.0/-2:30,M11.1.0/167",
    };
    std::mt19937_64 rng(25);
    // After 1970: the C library reckons the changes of earlier years from
    // 1970's first day.
    std::uniform_int_distribution<int64_t> years(31'536'000LL, 8'000'000'000'000LL);
    for (const char* text : rules) {
        const auto rule = PosixZoneRule::parse(text);
        ASSERT_TRUE(rule) << text;
        ScopedTz tz(text);
        for (int64_t t = 1'609'459'200; t < 1'609'459'200 + 2 * 366 * 86400; t += 900) {
            for (int64_t d : {-1, 0})
                ASSERT_EQ(rule->offset_at(t + d), *libc_offset(t + d)) << text << " at " << t + d;
        }
        for (int i = 0; i < 2000; ++i) {
            const int64_t t = years(rng);
            ASSERT_EQ(rule->offset_at(t), *libc_offset(t)) << text << " at " << t;
        }
    }
}

TEST(ZoneFile, RulesItDoesNotTakeAreRefused) {
    const char* refused[] = {
        "",
        "CE-1",                          // a name of two letters
        "CET",                           // no offset
        "CET-25",                        // hours past 24
        "CET-1:60",                      // minutes past 59
        "CET-1CEST",                     // summer time without its changes
        "CET-1CEST,M3.5.0",              // one change
        "CET-1CEST,M13.5.0,M10.5.0",     // month 13
        "CET-1CEST,M3.6.0,M10.5.0",      // week 6
        "CET-1CEST,M3.5.7,M10.5.0",      // day 7
        "CET-1CEST,J0,J300",             // Julian day 0
        "CET-1CEST,366,300",             // day 366
        "CET-1CEST,M3.5.0/168,M10.5.0",  // a change at 168 hours
        "CET-1CEST,M3.5.0,M10.5.0x",     // trailing text
        "<AB>-1",                        // a quoted name of two
        "<ABC-1",                        // an unclosed quote
    };
    for (const char* text : refused) EXPECT_FALSE(PosixZoneRule::parse(text)) << text;
}

// Every cut of a real file and every single-byte change of its header and
// first entries parse safely: no read past the bytes (the sanitizers watch),
// and a cut inside the data is refused.
TEST(ZoneFile, MalformedFilesAreRefusedSafely) {
    const auto bytes = bytes_of(std::string(ZONEINFO) + "/Europe/Berlin");
    if (bytes.empty()) GTEST_SKIP() << "Europe/Berlin is not installed";
    ASSERT_TRUE(ZoneFile::parse(bytes));
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::span<const uint8_t> cut(bytes.data(), n);
        EXPECT_FALSE(ZoneFile::parse(cut)) << "cut at " << n;
    }
    for (size_t i = 0; i < 120 && i < bytes.size(); ++i) {
        for (uint8_t v : {uint8_t{0}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            auto changed = bytes;
            changed[i] = v;
            if (auto z = ZoneFile::parse(changed)) (void)ours(*z, 1'700'000'000);
        }
    }
    // A transition to a type past the table and times out of order.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    auto v1 = [](uint8_t index, uint32_t second_time) {
        std::vector<uint8_t> f = {'T', 'Z', 'i', 'f', 0};
        f.resize(20, 0);
        auto count = [&](uint32_t c) {
            for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(c >> s));
        };
        for (uint32_t c : {0u, 0u, 0u, 2u, 1u, 4u}) count(c);
        count(100);
        count(second_time);
        f.push_back(0);
        f.push_back(index);
        for (uint8_t b : {0, 0, 0x0E, 0x10, 0, 0}) f.push_back(b);
        for (char c : {'C', 'E', 'T', '\0'}) f.push_back(static_cast<uint8_t>(c));
        return f;
    };
    ASSERT_TRUE(ZoneFile::parse(v1(0, 200)));
    const Case cases[] = {{"type past the table", v1(1, 200)}, {"times out of order", v1(0, 50)}};
    for (const auto& c : cases) EXPECT_FALSE(ZoneFile::parse(c.file)) << c.what;
    // Leap-second files are the C library's to read.
    if (auto right = bytes_of(std::string(ZONEINFO) + "/right/Europe/Berlin"); !right.empty())
        EXPECT_FALSE(ZoneFile::parse(right));
}

// A version 2 file of the given transitions (UTC second, offset) and
// footer: its 32-bit block holds one type alone, as readers skip it.
std::vector<uint8_t> v2_file(int32_t before, const std::vector<std::pair<int64_t, int32_t>>& changes,
                             const std::string& footer) {
    std::vector<uint8_t> f;
    auto put = [&](uint64_t v, int bytes) {
        for (int s = 8 * (bytes - 1); s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(v >> s));
    };
    auto header = [&](uint32_t timecnt, uint32_t typecnt) {
        for (char c : {'T', 'Z', 'i', 'f', '2'}) f.push_back(static_cast<uint8_t>(c));
        f.resize(f.size() + 15, 0);
        for (uint32_t c : {0u, 0u, 0u, timecnt, typecnt, 4u}) put(c, 4);
    };
    header(0, 1);
    put(static_cast<uint32_t>(before), 4);
    f.push_back(0);
    f.push_back(0);
    for (char c : {'A', 'A', 'A', '\0'}) f.push_back(static_cast<uint8_t>(c));
    // Type 0 is the offset before; each change has a type of its own.
    header(static_cast<uint32_t>(changes.size()), static_cast<uint32_t>(changes.size() + 1));
    for (const auto& c : changes) put(static_cast<uint64_t>(c.first), 8);
    for (size_t i = 0; i < changes.size(); ++i) f.push_back(static_cast<uint8_t>(i + 1));
    for (int32_t offset : {before}) put(static_cast<uint32_t>(offset), 4), f.push_back(0), f.push_back(0);
    for (const auto& c : changes) put(static_cast<uint32_t>(c.second), 4), f.push_back(0), f.push_back(0);
    for (char c : {'A', 'A', 'A', '\0'}) f.push_back(static_cast<uint8_t>(c));
    f.push_back('\n');
    for (char c : footer) f.push_back(static_cast<uint8_t>(c));
    f.push_back('\n');
    return f;
}

// Checks a span the zone gives at `t` against what the zone answers at its
// ends and between: a span must never reach an instant of another offset.
void expect_span_holds(const HostTimeZone& zone, int64_t t, const std::function<int32_t(int64_t)>& want) {
    const OffsetSpan span = zone.span_at(std::chrono::sys_seconds(std::chrono::seconds(t)));
    ASSERT_LE(span.from, t);
    ASSERT_GT(span.until, t);
    ASSERT_EQ(span.offset, want(t)) << "at " << t;
    // Within a century either way (the ends of a span past that are the
    // ends of time).
    const int64_t lo = std::max(span.from, t - 3'155'760'000),
                  hi = std::min(span.until - 1, t + 3'155'760'000);
    for (int k = 0; k <= 16; ++k) {
        const int64_t at = lo + (hi - lo) / 16 * k;
        ASSERT_EQ(want(at), span.offset)
            << "span [" << span.from << ", " << span.until << ") asked at " << t << ", wrong at " << at;
    }
    ASSERT_EQ(want(hi), span.offset) << "span [" << span.from << ", " << span.until << ") at its end";
}

// A file whose table ends long before now (as the database's slim files
// do) answers from the rule past it: the rule's changes are laid out as
// transitions through a far year and reckoned past it, each answer the
// rule's own, the last transition's instant included (where the file's own
// offset may differ from the rule's), across the years near the table's
// end, a century on and the end of the laid-out years.
TEST(ZoneFile, ASlimTableAnswersAsItsFooterRule) {
    const int64_t h = 3600;
    const struct {
        const char* rule;
        int32_t last_offset;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 7200},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 5 * h},
        {"EST5EDT4,0/0,J365/25", -5 * h},
        {"<-03>3<-02>,M3.2.0/-2:30,M11.1.0/167", -2 * h},
        {"AAA-13:45:30BBB-14:45,M9.5.0/2:45,M4.1.0/3:45", 0},
        {"<+0530>-5:30", 3 * h},
    };
    const int64_t last = 846'378'000;  // 27 October 1996, 01:00 UTC
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto rule = PosixZoneRule::parse(c.rule);
        ASSERT_TRUE(rule);
        const auto zone =
            ZoneFile::parse(v2_file(3600, {{-2'000'000'000, 7200}, {last, c.last_offset}}, c.rule));
        ASSERT_TRUE(zone);
        auto want = [&](int64_t t) {
            if (t < -2'000'000'000) return 3600;
            return t < last ? 7200 : rule->offset_at(t);
        };
        for (int64_t year_start :
             {int64_t{820'454'400}, int64_t{4'102'444'800}, int64_t{7'258'118'400}, int64_t{7'289'654'400}}) {
            for (int64_t t = year_start - 86400; t < year_start + 366 * 86400; t += 900) {
                for (int64_t d : {-1, 0, 1}) ASSERT_EQ(ours(*zone, t + d), want(t + d)) << "at " << t + d;
                if (t % (900 * 97) == 0) expect_span_holds(*zone, t, want);
            }
        }
        for (int64_t t : {last - 1, last, last + 1, int64_t{-2'000'000'001}, int64_t{-2'000'000'000}}) {
            ASSERT_EQ(ours(*zone, t), want(t)) << "at " << t;
            expect_span_holds(*zone, t, want);
        }
    }
}

// The span of an offset the reader gives holds over all of it, against the
// C library, for every zone of the database at instants across the years.
TEST(ZoneFile, AnOffsetHoldsOverTheSpanGivenWithIt) {
    const auto zones = database_zones();
    if (zones.empty()) GTEST_SKIP() << "no zone1970.tab under " << ZONEINFO;
    std::mt19937_64 rng(131);
    std::uniform_int_distribution<int64_t> dense(-2'208'988'800LL, 7'289'654'400LL);
    for (const auto& name : zones) {
        const auto zone = ZoneFile::read(std::string(ZONEINFO) + "/" + name);
        ASSERT_TRUE(zone) << name;
        ScopedTz tz(name.c_str());
        SCOPED_TRACE(name);
        for (int i = 0; i < 60; ++i)
            expect_span_holds(*zone, dense(rng), [](int64_t t) { return *libc_offset(t); });
    }
}

TEST(ZoneFile, TzNamesItsFile) {
    struct Case {
        const char* tz;
        const char* tzdir;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {nullptr, nullptr, "/etc/localtime"},
        {"Europe/Berlin", nullptr, "/usr/share/zoneinfo/Europe/Berlin"},
        {":Europe/Berlin", nullptr, "/usr/share/zoneinfo/Europe/Berlin"},
        {"/tmp/zone", nullptr, "/tmp/zone"},
        {":/tmp/zone", nullptr, "/tmp/zone"},
        {"Europe/Berlin", "/opt/zones", "/opt/zones/Europe/Berlin"},
        {"Europe/Berlin", "", "/usr/share/zoneinfo/Europe/Berlin"},
        {"", nullptr, std::nullopt},
        {":", nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zone_file_path(c.tz, c.tzdir), c.want) << (c.tz ? c.tz : "(unset)");
}

// The system zone of script dates under TZ values the reader cannot take
// (a rule with no file, a name with none, the empty TZ) answers as the C
// library does under the same TZ.
TEST(ZoneFile, TheSystemZoneAnswersAsTheCLibraryUnderAnyTz) {
    for (const char* text : {"AAA-5:30BBB,M3.5.0,M10.5.0", "Nowhere/Atlantis", "", "Europe/Berlin"}) {
        ScopedTz tz(text);
        const LocalTimeZone zone = LocalTimeZone::system_now(false);
        for (int64_t t :
             {int64_t{0}, int64_t{1'700'000'000}, int64_t{1'690'000'000}, int64_t{4'000'000'000}}) {
            EXPECT_EQ(zone.offset_at_utc(std::chrono::sys_seconds(std::chrono::seconds(t))), *libc_offset(t))
                << '"' << text << "\" at " << t;
        }
    }
}

// A change of the environment and the offset the system zone must give at
// `at` after it.
struct TzStep {
    const char* what;
    std::function<void()> act;
    std::optional<int32_t> offset;  // none: the C library's under the same TZ
};

// Runs each step and asks the system zone twice, and twice by the fetch of
// ActionScript 3 dates (the zone in registers, with its host's rules), by
// turns the first after the change: the second answer of each comes from
// what the first remembered. The C library is told of the change only
// after, for the expected value: a zone it answers must have been told by
// the system zone itself.
void expect_each_step(std::span<const TzStep> steps, int64_t at) {
    const auto utc = std::chrono::sys_seconds(std::chrono::seconds(at));
    auto offset_now = [&] { return LocalTimeZone::system_now(false).offset_at_utc(utc); };
    auto offset_by_avm2_fetch = [&] {
        const SystemLocaleBackend::Avm2Zone z = avm2_zone::now();
        EXPECT_EQ(z.rules, z.host->rules_id());
        return z.host->offset_at(utc);
    };
    bool avm2_first = false;
    for (const TzStep& step : steps) {
        step.act();
        int32_t got[4];
        if (avm2_first) {
            got[0] = offset_by_avm2_fetch(), got[1] = offset_by_avm2_fetch();
            got[2] = offset_now(), got[3] = offset_now();
        } else {
            got[0] = offset_now(), got[1] = offset_now();
            got[2] = offset_by_avm2_fetch(), got[3] = offset_by_avm2_fetch();
        }
        tzset();
        const int32_t want = step.offset ? *step.offset : *libc_offset(at);
        for (int32_t g : got)
            EXPECT_EQ(g, want) << step.what << (avm2_first ? ", fetched for AVM2 first" : "");
        avm2_first = !avm2_first;
    }
}

// The system zone sees TZ change in every way the C library's calls and a
// putenv string rewritten in place can change it, also after the entry it
// found last has moved, been dropped or been rewritten.
TEST(ZoneFile, TheSystemZoneFollowsEveryChangeOfTz) {
    ScopedTz restore("UTC");
    const int64_t july = 1'719'835'200;  // 2024-07-01 12:00 UTC
    static char own[64];
    auto put_own = [&](const char* text) {
        std::snprintf(own, sizeof own, "%s", text);
        return own;
    };
    const SavedEnvironment saved;
    const TzStep steps[] = {
        {"set", [] { setenv("TZ", "Europe/Berlin", 1); }, 7200},
        {"replaced", [] { setenv("TZ", "Asia/Kolkata", 1); }, 19800},
        {"set back to an earlier text", [] { setenv("TZ", "Europe/Berlin", 1); }, 7200},
        {"own string", [&] { putenv(put_own("TZ=America/Los_Angeles")); }, -25200},
        {"own string rewritten", [&] { put_own("TZ=Asia/Kolkata"); }, 19800},
        {"own string renamed", [&] { own[1] = 'X'; }, std::nullopt},
        {"set again", [] { setenv("TZ", "Asia/Kolkata", 1); }, 19800},
        {"unset", [] { unsetenv("TZ"); }, std::nullopt},
        {"set after growth",
         [] {
             for (int i = 0; i < 40; ++i) setenv(("VINDLE_ZONE_TEST_" + std::to_string(i)).c_str(), "x", 1);
             setenv("TZ", "Australia/Lord_Howe", 1);
         },
         37800},
        {"moved down", [] { unsetenv("VINDLE_ZONE_TEST_0"); }, 37800},
        {"moved and replaced",
         [] {
             unsetenv("VINDLE_ZONE_TEST_1");
             setenv("TZ", "Europe/Berlin", 1);
         },
         7200},
        {"cleared and set",
         [] {
             clearenv();
             setenv("TZ", "America/Los_Angeles", 1);
         },
         -25200},
    };
    expect_each_step(steps, july);
}

// TZ coming in after a fetch found it absent: the absent TZ is kept while
// the environment holds the entries it held, so each way of adding TZ must
// be seen, also where the array keeps its place, its length and its last
// entry (two entries dropped, TZ and the same last entry added again: the
// C library hands the same text back for the same value), past as many
// variables as are kept, and in an array of the program's own written where
// it stands (which no allocator moves).
TEST(ZoneFile, TheSystemZoneSeesTzSetAfterItWasAbsent) {
    ScopedTz restore("UTC");
    const int64_t july = 1'719'835'200;  // 2024-07-01 12:00 UTC
    static char own[64];
    auto put_own = [&](const char* text) {
        std::snprintf(own, sizeof own, "%s", text);
        return own;
    };
    std::vector<char*> own_array;
    // (Set back while `own_array` may still be the environment.)
    const SavedEnvironment saved;
    static char own_a[] = "VINDLE_ZONE_TEST_A=a";
    static char own_b[] = "VINDLE_ZONE_TEST_B=b";
    static char own_tz_first[] = "TZ=Asia/Kolkata";
    static char own_tz_second[] = "TZ=America/Los_Angeles";
    const TzStep steps[] = {
        {"unset", [] { unsetenv("TZ"); }, std::nullopt},
        {"set", [] { setenv("TZ", "Asia/Kolkata", 1); }, 19800},
        {"unset again", [] { unsetenv("TZ"); }, std::nullopt},
        {"own string", [&] { putenv(put_own("TZ=America/Los_Angeles")); }, -25200},
        {"own string renamed", [&] { own[1] = 'X'; }, std::nullopt},
        {"another variable set", [] { setenv("VINDLE_ZONE_TEST_OTHER", "1", 1); }, std::nullopt},
        {"another variable replaced", [] { setenv("VINDLE_ZONE_TEST_OTHER", "2", 1); }, std::nullopt},
        {"set after the others", [] { setenv("TZ", "Europe/Berlin", 1); }, 7200},
        {"unset with two after it",
         [] {
             unsetenv("TZ");
             setenv("VINDLE_ZONE_TEST_A", "a", 1);
             setenv("VINDLE_ZONE_TEST_B", "b", 1);
         },
         std::nullopt},
        {"set with the last entry kept in its place",
         [] {
             unsetenv("VINDLE_ZONE_TEST_A");
             unsetenv("VINDLE_ZONE_TEST_B");
             setenv("TZ", "Australia/Lord_Howe", 1);
             setenv("VINDLE_ZONE_TEST_B", "b", 1);
         },
         37800},
        {"unset among many",
         [] {
             for (int i = 0; i < 300; ++i) setenv(("VINDLE_ZONE_TEST_" + std::to_string(i)).c_str(), "x", 1);
             unsetenv("TZ");
         },
         std::nullopt},
        {"set among many", [] { setenv("TZ", "Asia/Kolkata", 1); }, 19800},
        {"unset and most dropped",
         [] {
             unsetenv("TZ");
             for (int i = 1; i < 300; ++i) unsetenv(("VINDLE_ZONE_TEST_" + std::to_string(i)).c_str());
         },
         std::nullopt},
        {"set in the place of one dropped",
         [] {
             unsetenv("VINDLE_ZONE_TEST_0");
             setenv("TZ", "Europe/Berlin", 1);
         },
         7200},
        {"cleared", [] { clearenv(); }, std::nullopt},
        {"a new environment without it", [] { setenv("VINDLE_ZONE_TEST_A", "a", 1); }, std::nullopt},
        {"set in the new environment", [] { setenv("TZ", "America/Los_Angeles", 1); }, -25200},
        // An array of the program's own, changed where it stands.
        {"an array of its own without it",
         [&] {
             own_array.clear();
             for (char** e = environ; *e != nullptr; ++e)
                 if (std::strncmp(*e, "TZ=", 3) != 0) own_array.push_back(*e);
             own_array.push_back(own_a);
             own_array.push_back(own_b);
             own_array.resize(own_array.size() + 4, nullptr);
             environ = own_array.data();
         },
         std::nullopt},
        {"written over its end mark",
         [&] {
             const size_t end = own_array.size() - 4;
             own_array[end] = own_tz_first;
         },
         19800},
        {"unset from it", [] { unsetenv("TZ"); }, std::nullopt},
        {"written in before its last entry, the length and the last entry as they were",
         [&] {
             unsetenv("VINDLE_ZONE_TEST_A");
             const size_t end = own_array.size() - 5;
             own_array[end - 1] = own_tz_second;
             own_array[end] = own_b;
         },
         -25200},
    };
    expect_each_step(steps, july);
}

// The environment this test program started with, as the C library hands it
// to the functions of .init_array.
char** program_start_environment = nullptr;
#ifdef __GLIBC__
void note_program_start(int, char**, char** envp) { program_start_environment = envp; }
[[gnu::used, gnu::section(".init_array")]] void (*note_program_start_entry)(int, char**,
                                                                            char**) = note_program_start;
#endif

// The same with TZ standing in the environment the process started with
// (where the system zone takes the entry it found without walking the places
// before it): rewritten in place, its entry replaced, moved down by an
// unsetenv before it, dropped; then, absent, written over another entry and
// over the end mark.
TEST(ZoneFile, TheSystemZoneFollowsTzInTheStartEnvironment) {
    if (program_start_environment == nullptr)
        GTEST_SKIP() << "the C library hands start-up functions no environment";
    char** const start = program_start_environment;
    size_t n = 0;
    while (start[n] != nullptr) ++n;
    if (n < 3) GTEST_SKIP() << "the start environment holds fewer than three variables";
    ScopedTz restore("UTC");
    char** const saved_environ = environ;
    const std::vector<char*> saved(start, start + n + 1);
    static char not_tz[] = "VINDLE_NOT_TZ=1";
    static char first[64] = "TZ=Europe/Berlin";
    static char second[64] = "TZ=America/Los_Angeles";
    static char first_name[256];
    for (size_t i = 0; i < n; ++i)
        if (std::strncmp(start[i], "TZ=", 3) == 0) start[i] = not_tz;
    std::snprintf(first_name, sizeof first_name, "%.*s", static_cast<int>(std::strcspn(start[0], "=")),
                  start[0]);
    start[n - 1] = first;
    environ = start;
    const int64_t july = 1'719'835'200;  // 2024-07-01 12:00 UTC
    const TzStep steps[] = {
        {"in the start environment", [] {}, 7200},
        {"rewritten in place", [] { std::snprintf(first, sizeof first, "TZ=Asia/Kolkata"); }, 19800},
        {"entry replaced", [&] { start[n - 1] = second; }, -25200},
        {"moved down and replaced",
         [&] {
             unsetenv(first_name);
             start[n - 2] = first;
         },
         19800},
        {"unset", [] { unsetenv("TZ"); }, std::nullopt},
        {"written over another entry", [&] { start[0] = second; }, -25200},
        {"unset once more", [] { unsetenv("TZ"); }, std::nullopt},
        {"written over the end mark",
         [&] {
             size_t end = 0;
             while (start[end] != nullptr) ++end;
             start[end] = first;
             start[end + 1] = nullptr;
         },
         19800},
    };
    expect_each_step(steps, july);
    std::copy(saved.begin(), saved.end(), start);
    environ = saved_environ;
    tzset();
}

// TZ written in place into the text of an entry of the start environment,
// among the texts the kernel laid out one after the other (which the system
// zone compares a word at a time): each text rewritten over the one before
// differs from it only in a middle byte, only in its last one, only in its
// end mark (a longer text with the same start), or is shorter with the rest
// of the old one left after its end mark; short texts, texts of 8 to 16
// bytes with their end mark (the words) and longer ones. Each offset
// differs from the one before, so a zone kept too long fails the step.
TEST(ZoneFile, TheSystemZoneFollowsTzRewrittenInPlaceInTheStartTexts) {
    if (program_start_environment == nullptr)
        GTEST_SKIP() << "the C library hands start-up functions no environment";
    char** const start = program_start_environment;
    size_t n = 0;
    while (start[n] != nullptr) ++n;
    // The entries whose texts follow each other from the first on, and the
    // longest of them.
    const size_t room = 32;
    size_t chosen = n;
    for (size_t i = 0; i < n && (i == 0 || start[i] == start[i - 1] + std::strlen(start[i - 1]) + 1); ++i)
        if (std::strlen(start[i]) + 1 >= room &&
            (chosen == n || std::strlen(start[i]) > std::strlen(start[chosen])))
            chosen = i;
    if (chosen == n) GTEST_SKIP() << "no text of the start environment has room for the zone names";
    ScopedTz restore("UTC");
    char** const saved_environ = environ;
    const std::vector<char*> saved(start, start + n + 1);
    char* const text = start[chosen];
    const std::string saved_text(text, std::strlen(text) + 1);
    static char not_tz[] = "VINDLE_NOT_TZ=1";
    for (size_t i = 0; i < n; ++i)
        if (i != chosen && std::strncmp(start[i], "TZ=", 3) == 0) start[i] = not_tz;
    environ = start;
    // Writes the entry in place, its end mark and nothing after it.
    auto write = [text](const char* zone) {
        return [text, zone] { std::memcpy(text, zone, std::strlen(zone) + 1); };
    };
    const int64_t july = 1'719'835'200;  // 2024-07-01 12:00 UTC
    const TzStep steps[] = {
        {"a word and more", write("TZ=Europe/Berlin"), 7200},
        {"a middle byte", write("TZ=Europe/London"), 3600},
        {"shorter, the old text after its end", write("TZ=UTC"), 0},
        {"eight bytes", write("TZ=EST5EDT"), -14400},
        {"eight bytes, a middle byte", write("TZ=CST6CDT"), -18000},
        {"ten bytes", write("TZ=Etc/GMT+1"), -3600},
        {"the same start, longer", write("TZ=Etc/GMT+10"), -36000},
        {"the last byte", write("TZ=Etc/GMT+11"), -39600},
        {"shorter by one", write("TZ=Etc/GMT+1"), -3600},
        {"sixteen bytes", write("TZ=Pacific/Chatham"), 45900},
        {"sixteen bytes, the last word", write("TZ=Pacific/Norfolk"), 39600},
        {"past sixteen bytes", write("TZ=Australia/Adelaide"), 34200},
        {"past sixteen bytes, a middle byte", write("TZ=Australia/Brisbane"), 36000},
        {"past sixteen bytes, the same first sixteen", write("TZ=America/Indiana/Knox"), -18000},
        {"past sixteen bytes, only the last ones", write("TZ=America/Indiana/Vevay"), -14400},
        {"short", write("TZ=UTC"), 0},
        {"short, another", write("TZ=EST"), -18000},
        {"renamed", [text] { text[0] = 'X'; }, std::nullopt},
    };
    expect_each_step(steps, july);
    std::memcpy(text, saved_text.data(), saved_text.size());
    std::copy(saved.begin(), saved.end(), start);
    environ = saved_environ;
    tzset();
}

// A zone of fixed offsets changing at given instants (in order), telling
// the span of each when asked to, else one second of it.
class SteppedZone final : public HostTimeZone {
public:
    struct Step {
        int64_t from;
        int32_t offset;
    };
    SteppedZone(int32_t before, std::vector<Step> steps) : before_(before), steps_(std::move(steps)) {}
    int32_t offset_at(std::chrono::sys_seconds utc) const override { return span(utc).offset; }
    OffsetSpan span_at(std::chrono::sys_seconds utc) const override {
        return spans ? span(utc) : HostTimeZone::span_at(utc);
    }
    const std::vector<Step>& steps() const { return steps_; }
    bool spans = true;

private:
    OffsetSpan span(std::chrono::sys_seconds utc) const {
        const int64_t t = utc.time_since_epoch().count();
        OffsetSpan s{before_, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
        for (const Step& step : steps_) {
            if (t < step.from) {
                s.until = step.from;
                break;
            }
            s = {step.offset, step.from, s.until};
        }
        return s;
    }
    int32_t before_;
    std::vector<Step> steps_;
};

// The system zone keeps a standard offset while the UTC year it was found in
// and the local year it belongs to both hold; near a new year that is
// decided by the offset now, and it is sure without a look at the zone
// while the offset found stays. Swept across each new year of zones far
// east and west of UTC, whose standard offset changes with the year (and
// the seconds around each change and each local midnight), a kept one must
// answer as a new look would wherever it says it holds or is sure, and a
// new look must hold where it was made; with the zone's spans and without.
TEST(ZoneYear, AKeptStandardOffsetHoldsOnlyWhereANewLookGivesTheSame) {
    using namespace std::chrono;
    const int64_t new_year = sys_seconds{sys_days{2027y / January / 1}}.time_since_epoch().count();
    const int64_t h = 3600;
    const struct {
        const char* name;
        SteppedZone zone;
        // The new looks it takes: one for the local year, one for the UTC
        // year (the same instant in UTC), and one more each time the local
        // year turns again.
        int looks = 2;
    } cases[] = {
        {"east, new offset at local midnight", SteppedZone(13 * h, {{new_year - 14 * h, 14 * h}})},
        {"east, new offset a day after", SteppedZone(13 * h, {{new_year + 10 * h, 14 * h}})},
        {"west, new offset at local midnight", SteppedZone(-11 * h, {{new_year + 11 * h, -10 * h}})},
        {"west, summer time",
         SteppedZone(-12 * h, {{new_year - 200 * 24 * h, -11 * h}, {new_year + 5 * h, -9 * h}})},
        {"UTC", SteppedZone(0, {})},
        {"east, a change a second after the sweep starts",
         SteppedZone(13 * h, {{new_year - 5 * 24 * h + 1, 14 * h}})},
        {"summer time ending a second before local midnight",
         SteppedZone(-3 * h, {{new_year - 300 * 24 * h, -2 * h}, {new_year + 2 * h - 1, -3 * h}})},
        {"east, the local year turning back a second after it turned",
         SteppedZone(13 * h, {{new_year - 5 * 24 * h + 1, 14 * h}, {new_year - 14 * h + 1, 13 * h}}), 4},
    };
    for (const auto& c : cases) {
        for (const bool spans : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (spans ? ", with spans" : ", without"));
            SteppedZone zone = c.zone;
            zone.spans = spans;
            const sys_seconds start{seconds(new_year - 5 * 24 * h)};
            std::vector<sys_seconds> at;
            for (sys_seconds t = start; t < start + days(10); t += minutes(17)) at.push_back(t);
            std::vector<int64_t> edges = {new_year};
            for (const auto& step : zone.steps()) edges.push_back(step.from);
            for (int64_t offset = -14 * h; offset <= 14 * h; offset += h) edges.push_back(new_year - offset);
            for (int64_t e : edges)
                for (int64_t d : {-2, -1, 0, 1}) at.push_back(sys_seconds{seconds(e + d)});
            std::sort(at.begin(), at.end());
            ZoneYear kept = ZoneYear::at(zone, start);
            int looks = 0;
            for (sys_seconds t : at) {
                if (t < start) continue;
                const ZoneYear fresh = ZoneYear::at(zone, t);
                ASSERT_TRUE(fresh.holds_at(zone, t));
                if (kept.holds_at(zone, t)) {
                    ASSERT_EQ(kept.standard, fresh.standard) << t.time_since_epoch().count();
                    ASSERT_EQ(kept.utc_from, fresh.utc_from) << t.time_since_epoch().count();
                } else {
                    kept = fresh;
                    ++looks;
                }
                // Where the kept one is sure, the zone's offset still gives
                // its local year.
                if (t >= kept.sure_from && t < kept.sure_until) {
                    const local_seconds local{t.time_since_epoch() + seconds(zone.offset_at(t))};
                    ASSERT_TRUE(local >= kept.local_from && local < kept.local_until)
                        << t.time_since_epoch().count();
                }
            }
            EXPECT_LE(looks, c.looks);
            EXPECT_GE(looks, 1);
            // With its spans the zone keeps the standard offset sure up to
            // the second its offset or the local year could change.
            if (spans) {
                const ZoneYear z = ZoneYear::at(zone, start);
                EXPECT_TRUE(start >= z.sure_from && start < z.sure_until);
            }
        }
    }
}

}  // namespace
}  // namespace vindle
