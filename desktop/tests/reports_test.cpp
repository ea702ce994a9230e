// Problem reports: the record and its strict reader, the system description,
// session files and the scan of dead sessions, the device id, games, path
// cutting, the payload and the log tail, the queue clean-up and the player's
// report side.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/testing/unprivileged.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/reports/device_id.hpp"
#include "desktop/reports/queue.hpp"
#include "desktop/reports/redact.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/reports/text.hpp"
#include "desktop/tests/shell_test_util.hpp"

namespace fs = std::filesystem;
namespace r = vindle::reports;
namespace dr = vindle::desktop::reports;
using vindle::desktop::testing::read;
using vindle::desktop::testing::TempDir;
using vindle::desktop::testing::write;

namespace {

// The output of a shell command.
std::string run(const std::string& command) {
    // A command that can't be started gives the same empty text as one that prints nothing. Line
    // feeds at the end are kept, so callers strip them or add one to what they compare with.
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Wraps the text in single quotes, where the shell reads everything literally. A quote inside
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Python's own reading of a JSON text: the member names of every object in
// order (duplicates kept), so that order and duplicates can be checked.
std::string python_keys(const std::string& json) {
    // The text goes through a file, so its size and characters don't matter to the command line.
    // The hook stores the names in a list because a Python dict would merge duplicates. The result
    // has one line per object, its path, a colon and its names, such as ".cpu:name,cores"; the
    // root's path is empty, so its line comes first and starts with the colon.
    TempDir d;
    write(d.path / "doc.json", json);
    return run("python3 -c " +
               shell_quote("import json,sys\n"
                           "def hook(p):\n"
                           "    return {'__keys__': [k for k, _ in p], **{k: v for k, v in p}}\n"
                           "doc = json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=hook)\n"
                           "def walk(o, path):\n"
                           "    if isinstance(o, dict):\n"
                           "        print(path + ':' + ','.join(o['__keys__']))\n"
                           "        for k in o['__keys__']: walk(o[k], path + '.' + k)\n"
                           "    elif isinstance(o, list):\n"
                           "        for i, v in enumerate(o): walk(v, path + '[' + str(i) + ']')\n"
                           "walk(doc, '')\n") +
               " " + (d.path / "doc.json").string());
}

// Sets every member of the JSON form, so a test can take one away or change it. The edits made
// through edited() search for these values as text, such as "threads":8, so a change here has to
// be made in those tests as well.
r::Report full_report() {
    r::Report rep;
    rep.game = "bcrm";
    rep.time = "2026-12-19T10:00:00Z";
    rep.reason = "slow";
    rep.description = "desc";
    rep.game_url = "https://bcrm.kelmo.com/game.swf?x=1";
    rep.session_seconds = 42;
    rep.app = {"3.5.0", std::string(40, 'a'), "linux"};
    rep.os = {"Debian GNU/Linux", "12", "x86_64"};
    rep.cpu = {"Some CPU", 4, 8, "sse4.2 popcnt avx avx2 fma bmi1 bmi2 f16c movbe -avx512f"};
    rep.memory_mb = {16000, 8000, 300};
    rep.gpus = {{"llvmpipe", "0x10005", "0x0000", "Mesa 23", "vulkan", 512}};
    rep.display = r::Display{1920, 1080, 1.25, 60, false, std::pair<uint32_t, uint32_t>(800, 600)};
    rep.graphics = r::Graphics{{"vulkan", "gl"}, "vulkan", "hybrid", "both", 0.5, "high", 4};
    rep.performance = r::Performance{16.7, 33.3, 30};
    rep.crash = r::Crash{"c", "a.cpp:3", "boom \"quoted\" \\ \x01 caf\xC3\xA9"};
    rep.android = r::Android{"Pixel", "soc", "Adreno", "3.2", 33, true};
    rep.ios = r::Ios{"iPad8,1", "nominal", false};
    return rep;
}

// ---- the record and its JSON form

TEST(ReportJson, AFreshRecordHasItsRequiredMembersInOrder) {
    r::Report rep =
        r::Report::make("bcst", "3.5.0", std::string(40, 'f'), std::chrono::system_clock::time_point{});
    // Removed so that memory_mb is empty whatever the machine reports; the object must still be
    // written, as {}.
    rep.memory_mb.free_at_report.reset();
    const std::string json = r::to_json(rep);
    // Only the root's line is compared; the nested objects follow on lines of their own.
    EXPECT_EQ(python_keys(json).substr(0, python_keys(json).find('\n')),
              ":schema,kind,game,time,app,os,cpu,memory_mb");
    EXPECT_NE(json.find("\"memory_mb\":{}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"time\":\"1970-01-01T00:00:00Z\""), std::string::npos);
    EXPECT_NE(json.find("\"platform\":\"linux\""), std::string::npos);
}

TEST(ReportJson, EveryMemberInDeclarationOrderAndBackUnchanged) {
    const r::Report rep = full_report();
    const std::string json = r::to_json(rep);
    const std::string keys = python_keys(json);
    EXPECT_NE(
        keys.find(":schema,kind,reason,description,game,game_url,time,session_seconds,app,os,cpu,memory_mb,"
                  "gpus,display,graphics,performance,crash,android,ios\n"),
        std::string::npos)
        << keys;
    EXPECT_NE(keys.find(".cpu:name,cores,threads,features\n"), std::string::npos);
    EXPECT_NE(keys.find(".gpus[0]:name,vendor,device,driver,api,memory_budget_mb\n"), std::string::npos);
    EXPECT_NE(keys.find(".display:width,height,scale,refresh_hz,hdr,window\n"), std::string::npos);
    EXPECT_NE(keys.find(".graphics:api_tried,api_used,renderer,frames_on,drawing_scale,quality,msaa\n"),
              std::string::npos);
    EXPECT_NE(json.find("\"window\":[800,600]"), std::string::npos);
    // Quotes, backslashes and control characters are escaped, while text in UTF-8 goes out as it
    // is.
    EXPECT_NE(json.find("\"message\":\"boom \\\"quoted\\\" \\\\ \\u0001 caf\xC3\xA9\""), std::string::npos)
        << json;
    auto back = r::report_from_json(json);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, rep);
    // Equal records are not enough: writing the read record again must give the same bytes.
    EXPECT_EQ(r::to_json(*back), json);
}

TEST(ReportJson, EmptiesAreLeftOutAndReadBackEmpty) {
    r::Report rep = full_report();
    // Empty driver and api texts and an unset memory budget are left out, while name, vendor and
    // device stay.
    rep.gpus = {{"g", "0x0001", "0x0002", "", "", std::nullopt}};
    // The three optional members are unset and must not appear, not even as null. A scale of 1.0
    // is written as 1, which the reader takes for a floating number.
    rep.display = r::Display{10, 20, 1.0, std::nullopt, std::nullopt, std::nullopt};
    rep.graphics = r::Graphics{};
    const std::string json = r::to_json(rep);
    EXPECT_NE(json.find("\"gpus\":[{\"name\":\"g\",\"vendor\":\"0x0001\",\"device\":\"0x0002\"}]"),
              std::string::npos);
    EXPECT_NE(json.find("\"display\":{\"width\":10,\"height\":20,\"scale\":1}"), std::string::npos) << json;
    // api_tried is written even when it is empty because the reader demands it: a graphics object
    // without it fails as Missing.
    EXPECT_NE(json.find("\"graphics\":{\"api_tried\":[]}"), std::string::npos);
    rep.gpus.clear();
    const std::string no_gpus = r::to_json(rep);
    EXPECT_EQ(no_gpus.find("gpus"), std::string::npos);
    auto back = r::report_from_json(no_gpus);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->gpus.empty());
}

TEST(ReportJson, NonFiniteNumbersAreNull) {
    // JSON has no infinity or NaN, so both become null. In an optional member null reads back as
    // unset.
    r::Report rep = full_report();
    rep.graphics->drawing_scale = std::numeric_limits<double>::infinity();
    rep.performance->frame_ms_median = std::nan("");
    std::string json = r::to_json(rep);
    EXPECT_NE(json.find("\"drawing_scale\":null"), std::string::npos);
    auto back = r::report_from_json(json);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->graphics->drawing_scale);
    EXPECT_FALSE(back->performance->frame_ms_median);
    // The display's scale is not optional, so its null can be written but not read back.
    rep.display->scale = std::numeric_limits<double>::infinity();
    json = r::to_json(rep);
    EXPECT_NE(json.find("\"scale\":null"), std::string::npos);
    EXPECT_FALSE(r::report_from_json(json));
}

// A document made from the full record with one edit.
std::string edited(const std::string& from, const std::string& to) {
    // Replaces the first match. If the text isn't found the test fails here and the record comes
    // back unedited, so a stale edit can't pass unnoticed.
    std::string json = r::to_json(full_report());
    const size_t at = json.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) json.replace(at, from.size(), to);
    return json;
}

TEST(ReportJson, StrictReading) {
    using K = r::ReadError::Kind;
    // Each case makes one edit to the full record and names the error it should give. Number forms
    // are strict: 4.0 is the wrong type for a count, -1 and 4294967296 are out of range, and
    // 4294967295 just fits. Null suits optional members alone. Unknown members are skipped with
    // all they hold, but a known one given twice is an error, and so is an array of the wrong
    // length. The schema number itself is not compared, so 2 reads.
    struct Case {
        std::string from, to;
        std::optional<K> error;  // none: reads
        std::string names;       // in the error's detail
    } cases[] = {
        {"\"threads\":8", "\"threads\":4.0", K::Type, ""},
        {"\"threads\":8", "\"threads\":-1", K::Value, ""},
        {"\"threads\":8", "\"threads\":4294967296", K::Value, ""},
        {"\"threads\":8", "\"threads\":4294967295", std::nullopt, ""},
        {"\"threads\":8", "\"threads\":null", K::Type, ""},
        {"\"cores\":4", "\"cores\":null", std::nullopt, ""},
        {"\"frame_ms_median\":16.7", "\"frame_ms_median\":12", std::nullopt, ""},
        {"\"schema\":1", "\"schema\":2", std::nullopt, ""},
        {"\"schema\":1", "\"schema\":1,\"schema\":1", K::Duplicate, "schema"},
        {"\"window\":[800,600]", "\"window\":[800,600,1]", K::Length, "length 2"},
        {"\"window\":[800,600]", "\"window\":[800]", K::Length, "length 2"},
        {"\"window\":[800,600]", "\"window\":null", std::nullopt, ""},
        {"\"api_tried\":[\"vulkan\",\"gl\"],", "", K::Missing, "api_tried"},
        {"\"kind\":\"manual\",", "", K::Missing, "kind"},
        {"\"schema\":1,", "\"later\":{\"x\":[1,{\"y\":null}]},", K::Missing, "schema"},
        {"\"schema\":1,", "\"schema\":1,\"later\":{\"x\":[1,{\"y\":null}]},", std::nullopt, ""},
        {"\"app\":{", "\"app\":{\"extra\":true,", std::nullopt, ""},
        {"\"gpus\":[", "\"gpus\":[7,", K::Type, "struct Gpu"},
        {"\"gpus\":[", "\"gpus\":\"x\",\"later\":[", K::Type, "a sequence"},
        {"\"os\":{", "\"os\":[{", K::Syntax, ""},
        {"\"hdr\":false", "\"hdr\":0", K::Type, ""},
        {"\"reason\":\"slow\"", "\"reason\":null", std::nullopt, ""},
        {"\"memory_mb\":{", "\"memory_mb\":{\"total\":1,", K::Duplicate, "total"},
    };
    for (const auto& c : cases) {
        const std::string json = edited(c.from, c.to);
        auto got = r::report_from_json(json);
        if (!c.error) {
            EXPECT_TRUE(got) << c.to << ": " << got.error().to_string();
            continue;
        }
        ASSERT_FALSE(got) << c.to;
        EXPECT_EQ(got.error().kind, *c.error) << c.to << ": " << got.error().to_string();
        // An empty `names` is found in any text, so those cases check the kind alone.
        EXPECT_NE(got.error().to_string().find(c.names), std::string::npos) << got.error().to_string();
        EXPECT_NE(got.error().to_string().find("line 1 column "), std::string::npos);
    }
    // Not an object at all, and an error's position on a later line.
    auto not_object = r::report_from_json("[1]");
    ASSERT_FALSE(not_object);
    EXPECT_NE(not_object.error().to_string().find("struct Report"), std::string::npos);
    auto later = r::report_from_json("{\n\n  \"schema\": \"one\"}");
    ASSERT_FALSE(later);
    // Two line feeds come before the member, which puts it on the third line.
    EXPECT_EQ(later.error().line, 3u);
    // Hostile nesting fails cleanly.
    EXPECT_EQ(r::report_from_json(std::string(100000, '[')).error().kind, K::Depth);
}

TEST(ReportJson, ExtraMembersAreDroppedOnWriting) {
    const std::string json = edited("\"schema\":1,", "\"schema\":1,\"added\":[1,2],");
    // A report with members this reader doesn't know must still read. They have no place in the
    // record, so writing it gives the plain form.
    auto back = r::report_from_json(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(r::to_json(*back), r::to_json(full_report()));
}

// ---- system description

TEST(ReportSystem, IsoTimeAgainstDate) {
    // The times sit at the edges of the calendar: the first day's last second, 29 February 2000
    // from its first to its last second, 1 and 2 March 2100, a year with no leap day, and the step
    // from year 9999 to 10000. The system's date command works out the expected text.
    for (int64_t s :
         {int64_t(0), int64_t(86399), int64_t(951782400), int64_t(951868799), int64_t(4107542400),
          int64_t(4107628800), int64_t(253402300799), int64_t(253402300800), int64_t(1766102400)}) {
        std::string expected = run(fmt::format("date -u -d @{} +%FT%TZ", s));
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        // date marks years past 9999 with a "+" (ISO 8601's expanded form).
        if (!expected.empty() && expected.front() == '+') expected.erase(0, 1);
        EXPECT_EQ(r::iso_time_of_seconds(s), expected) << s;
    }
    using namespace std::chrono;
    // 5.999 s is cut to 5, not rounded to 6.
    EXPECT_EQ(r::iso_time(system_clock::time_point(milliseconds(5999))), "1970-01-01T00:00:05Z");
    // A clock set before 1970 gives the epoch itself and no negative date.
    EXPECT_EQ(r::iso_time(system_clock::time_point(seconds(-5))), "1970-01-01T00:00:00Z");
    EXPECT_EQ(r::iso_time_of_seconds(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(r::iso_time_of_seconds(4107542400), "2100-03-01T00:00:00Z");
    EXPECT_EQ(r::iso_time_of_seconds(253402300800), "10000-01-01T00:00:00Z");
}

TEST(ReportSystem, CpuAgainstProcCpuinfo) {
    const auto d = r::cpu::describe();
    std::string flags = run("grep -m1 '^flags' /proc/cpuinfo");
    flags += ' ';
    // Pairs this code's feature names with the kernel's, which differ for sse4.2. The order is
    // that of the features text and must stay so.
    const std::pair<const char*, const char*> names[] = {
        {"sse4.2", "sse4_2"}, {"popcnt", "popcnt"},  {"avx", "avx"},   {"avx2", "avx2"},
        {"fma", "fma"},       {"bmi1", "bmi1"},      {"bmi2", "bmi2"}, {"f16c", "f16c"},
        {"movbe", "movbe"},   {"avx512f", "avx512f"}};
    std::string expected;
    for (const auto& [ours, kernel] : names) {
        if (!expected.empty()) expected += ' ';
        // The spaces around the name make it match a whole word, so "avx" isn't found inside
        // "avx2". A missing feature is listed with a minus in front, not left out.
        if (flags.find(std::string(" ") + kernel + " ") == std::string::npos) expected += '-';
        expected += ours;
    }
    EXPECT_EQ(d.features, expected);
    std::string model = run("grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//'");
    while (!model.empty() && (model.back() == '\n' || model.back() == ' ')) model.pop_back();
    // Some machines give no model name; there is nothing to compare the brand with then.
    if (!model.empty()) {
        EXPECT_EQ(d.brand, model);
    }
    EXPECT_GE(r::threads_online(), 1u);
}

TEST(ReportSystem, BrandFeaturesCoresMemoryAndOs) {
    std::string padded = "   Intel(R) Core(TM) i7  ";
    // The processor hands its brand out as 48 bytes. The text can have spaces on both sides and
    // zeros behind it, and all of that must go.
    padded.resize(48, '\0');
    EXPECT_EQ(r::cpu::brand_from_bytes(padded), "Intel(R) Core(TM) i7");
    EXPECT_EQ(r::cpu::brand_from_bytes(std::string(20, ' ') + std::string(28, '\0')), "");
    // The flags stand in the same order as the names in the text, so the one false value puts the
    // minus before avx512f.
    bool all_but_512[10] = {true, true, true, true, true, true, true, true, true, false};
    EXPECT_EQ(r::cpu::features_text(all_but_512), "sse4.2 popcnt avx avx2 fma bmi1 bmi2 f16c movbe -avx512f");
    // Cores are counted as different pairs of physical id and core id. The three processors give
    // (0,0), (0,0) and (0,1), so two of them share a core and the result is 2.
    EXPECT_EQ(
        r::cpu::cores_from_cpuinfo("processor: 0\nphysical id: 0\ncore id: 0\n\nprocessor: 1\nphysical id: "
                                   "0\ncore id: 0\n\nprocessor: 2\nphysical id: 0\ncore id: 1\n"),
        2u);
    // Without the ids the count is unknown, which is reported as no value and not as 0 or 1.
    EXPECT_FALSE(r::cpu::cores_from_cpuinfo("processor: 0\n"));
    // Free memory is MemFree plus Inactive in whole MB: (2048 + 1024) / 1024 = 3. If either line
    // is absent, as in the next check, there is no value.
    EXPECT_EQ(r::memory::free_mb_from("MemTotal: 100 kB\nMemFree:  2048 kB\nInactive: 1024 kB\n"), 3u);
    EXPECT_FALSE(r::memory::free_mb_from("MemFree: 2048 kB\n"));
    EXPECT_TRUE(r::memory::free_mb());
    // Covers both kinds of quotes and a comment line. The variant is added to the name.
    auto os = r::os::from_os_release("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n# c\nVARIANT='Server'\n");
    EXPECT_EQ(os.name, "Debian GNU/Linux Server");
    EXPECT_EQ(os.version, "12");
    EXPECT_EQ(r::os::from_os_release("").version, "Unknown");
}

TEST(ReportSystem, TwoThreadsSeeOneOsDescription) {
    const r::os::Description* a = nullptr;
    const r::os::Description* b = nullptr;
    std::thread t1([&] { a = &r::os::describe(); });
    std::thread t2([&] { b = &r::os::describe(); });
    t1.join();
    t2.join();
    // Comparing addresses shows that the description is made once and shared, even when both
    // threads are the first to ask.
    EXPECT_EQ(a, b);
}

// ---- games, reasons, cutting

TEST(ReportGames, TablesAndLookups) {
    // A longer name that begins with a known one is accepted, while one letter too few is not.
    // Capital letters aren't folded, and short ids such as "vtbd" are what the lookup gives, not
    // what it takes.
    EXPECT_EQ(r::known_game("vantabladexyz"), "vtbd");
    EXPECT_FALSE(r::known_game("vantablad"));
    EXPECT_FALSE(r::known_game("Bramblecrest"));
    EXPECT_FALSE(r::known_game("vtbd"));
    EXPECT_EQ(r::known_game("bramblerealms"), "bcrm");
    // An id outside the table becomes its own title with tracker number 0. "bramblerealms" is such
    // a case: known_game accepts it as a name, but here the id "bcrm" is needed.
    struct {
        const char* id;
        const char* title;
        uint32_t number;
    } titles[] = {{"bcrm", "Bramblecrest Realms", 1}, {"bramblerealms", "bramblerealms", 0},
                  {"wyvernsong", "Wyvernsong", 3},    {"unknown", "unknown", 0},
                  {"bcst", "Bramblecrest", 9},        {"spiritforge", "Spiritforge", 4}};
    for (const auto& t : titles) {
        EXPECT_EQ(r::game_title(t.id).title, t.title) << t.id;
        EXPECT_EQ(r::game_title(t.id).tracker_number, t.number) << t.id;
    }
    r::Report rep;
    // No reason at all gives "Other", and so does "Slow", since reasons are matched with their
    // exact case.
    EXPECT_EQ(r::reportnow::problem_label(rep), "Other");
    rep.reason = "Slow";
    EXPECT_EQ(r::reportnow::problem_label(rep), "Other");
    rep.reason = "input";
    EXPECT_EQ(r::reportnow::problem_label(rep), "Keyboard/mouse/touch");
}

TEST(ReportCut, PathsHomesUrlsAndSecrets) {
    // The cases differ from this home in letter case on purpose: "/users/ann" has to be found as
    // well.
    const std::optional<std::string_view> home = "/Users/Ann";
    // A path shrinks to its last part, so "~/a/b/", which has nothing after its last slash, leaves
    // nothing. In a web address the part from the question mark to the end of the word goes,
    // closing quote included. A Cookie or authorization header is masked to the end of its line, a
    // CF_Authorization value up to the semicolon. White space between words stays as it was, and a
    // wide Unicode space also ends a word.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"open /users/ann/Documents/game.swf failed", "open game.swf failed"},
        {"(/Library/Caches/x.log)", "(x.log)"},
        {"file:///Users/Ann/x.swf", "file://x.swf"},
        {"url=file:///media/ann/x.swf", "url=file://x.swf"},
        {"C:\\Games\\save.sol", "save.sol"},
        {"~/a/b/", ""},
        {"a  \t b\n\n c", "a  \t b\n\n c"},
        {"/media/ann/usb/movie.swf", "movie.swf"},
        {"\"https://kelmo.com/play.swf?token=abc#frag\"", "\"https://kelmo.com/play.swf"},
        {"Cookie: a=1; b=2\nnext", "Cookie: ***\nnext"},
        {"authorization: Bearer xyz", "authorization: ***"},
        {"sent CF_Authorization=eyJ.x.y; other=1", "sent CF_Authorization=***; other=1"},
        {"caf\xC3\xA9\xE2\x80\x83/x/y", "caf\xC3\xA9\xE2\x80\x83y"},
    };
    for (const auto& c : cases) EXPECT_EQ(r::cut_paths_home(c.in, home), c.out) << c.in;
    // A home given with a slash at its end works like one without.
    EXPECT_EQ(r::cut_paths_home("x /ab/c y", std::optional<std::string_view>("/ab/")), "x c y");
    EXPECT_EQ(r::cut_paths_home("at /home/ann/x", std::optional<std::string_view>("/home/ann")), "at x");
    EXPECT_EQ(r::replace_ignoring_case("/HOME/a and /home/A", "/home/a"), "~ and ~");
    EXPECT_EQ(r::reportnow::cap("abcde", 4), "abcd");
    EXPECT_EQ(r::reportnow::cap("abcde", 5), "abcde");
    // The limit counts characters and not bytes, so two of the three remain, in four bytes, and
    // none is split.
    EXPECT_EQ(r::reportnow::cap("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

// ---- payload

r::ReportExtras extras_with(std::optional<std::string> crash_text = std::nullopt,
                            std::optional<std::string> log = std::nullopt) {
    r::ReportExtras x;
    // The spaces and the tab around these texts are there to be trimmed by the payload.
    x.description = "  it froze  ";
    x.character = "\tHero ";
    x.crash_text = std::move(crash_text);
    // The tail travels gzipped, so a test's plain log has to be packed here before the payload can
    // unpack it.
    if (log) x.log_tail = r::send::gzip(*log);
    return x;
}

TEST(ReportPayload, FieldsInOrder) {
    r::Report rep = full_report();
    rep.app.platform = "linux";
    const auto p =
        r::reportnow::payload_with_home(rep, extras_with(), "0123456789abcdef0123456789abcdef", "/home/x");
    const auto f = p.fields();
    ASSERT_EQ(f.size(), 14u);
    // The order is part of the check: fields() has to list the names just so, and the JSON starts
    // in the same order.
    const char* names[] = {"appID",     "categoryID",   "engineType",  "engineVersion", "serverDesc",
                           "gamechar",  "emailAddress", "resolution",  "shortDesc",     "longDesc",
                           "crashDesc", "problemName",  "problemDesc", "deviceID"};
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(f[i].first, names[i]);
    EXPECT_EQ(p.app_id, 1u);
    EXPECT_EQ(p.engine_type, 16u);
    EXPECT_EQ(p.short_desc, "Slow or laggy: Bramblecrest Realms");
    EXPECT_EQ(p.gamechar, "Hero");
    EXPECT_EQ(p.problem_desc, "it froze");
    // The window's size is used, not the display's 1920x1080.
    EXPECT_EQ(p.resolution, "800x600");
    EXPECT_EQ(p.engine_version, "3.5.0 - Vindle - Debian GNU/Linux x86_64");
    // One line for each part of the record. The 40 letters of the commit are cut to 9, and a true
    // tablet flag turns into the word "tablet".
    EXPECT_EQ(
        p.long_desc,
        "App 3.5.0 (aaaaaaaaa)\nOS Debian GNU/Linux 12 x86_64\n"
        "CPU Some CPU 8 threads sse4.2 popcnt avx avx2 fma bmi1 bmi2 f16c movbe -avx512f\n"
        "RAM 16000 MB total, 8000 free\nGPU llvmpipe 0x10005 0x0000 driver Mesa 23 vulkan\n"
        "Display 1920x1080 scale 1.25 60Hz\n"
        "Graphics tried vulkan,gl used vulkan renderer hybrid frames both scale 0.5 quality high msaa 4\n"
        "Session 42 s\nAndroid Pixel soc tablet GL Adreno 3.2 API 33\niOS iPad8,1 thermal nominal low power "
        "false");
    const std::string json = p.to_json();
    EXPECT_TRUE(json.starts_with("{\"appID\":1,\"categoryID\":68,\"engineType\":16,\"engineVersion\":\""));
    // The engine number depends on the platform and, for mobile ones, on the device: an Android
    // tablet gives 5 and a phone 6, a device name starting with iPad 8 and an iPhone 7. A platform
    // that isn't known gets 16, the same as linux.
    struct {
        const char* platform;
        std::optional<bool> tablet;
        const char* ios_device;
        uint32_t code;
    } engines[] = {{"windows", {}, nullptr, 19},   {"macos", {}, nullptr, 17}, {"android", true, nullptr, 5},
                   {"android", false, nullptr, 6}, {"ios", {}, "iPad8,1", 8},  {"ios", {}, "iPhone14,2", 7},
                   {"beos", {}, nullptr, 16}};
    for (const auto& e : engines) {
        r::Report x = full_report();
        x.app.platform = e.platform;
        // The full report carries both an android and an ios part, so both are replaced to leave
        // just what the case names.
        x.android =
            e.tablet ? std::optional<r::Android>(r::Android{{}, {}, {}, {}, {}, *e.tablet}) : std::nullopt;
        x.ios =
            e.ios_device ? std::optional<r::Ios>(r::Ios{std::string(e.ios_device), {}, {}}) : std::nullopt;
        EXPECT_EQ(r::reportnow::payload_with_home(x, {}, "", std::nullopt).engine_type, e.code) << e.platform;
    }
    r::Report other = full_report();
    other.game = "xyz";
    // A window without width has no usable size. The field is then empty and does not fall back to
    // the display's size.
    other.display->window = std::pair<uint32_t, uint32_t>(0, 600);
    const auto po = r::reportnow::payload_with_home(other, {}, "", std::nullopt);
    EXPECT_EQ(po.app_id, 0u);
    EXPECT_EQ(po.short_desc, "Slow or laggy: xyz");
    EXPECT_EQ(po.resolution, "");
}

TEST(ReportPayload, CrashDescriptionSections) {
    r::Report rep = full_report();
    rep.crash = r::Crash{std::nullopt, "/home/x/src/a.cpp:3", "failed at /home/x/save.sol"};
    // Captures `rep` by reference, so the changes to rep.crash further down show in later calls.
    auto desc = [&](r::ReportExtras x) {
        return r::reportnow::payload_with_home(rep, x, "", "/home/x").crash_desc;
    };
    EXPECT_EQ(desc(extras_with()), "Module: a.cpp:3\nReason: failed at save.sol\n");
    // Crash text made of white space counts as none and adds no empty section.
    EXPECT_EQ(desc(extras_with("   \n ")), "Module: a.cpp:3\nReason: failed at save.sol\n");
    const std::string head = "Module: a.cpp:3\nReason: failed at save.sol\n";
    // The crash text has its own limit of 1800 characters, which leaves room for a log behind it.
    EXPECT_EQ(desc(extras_with(std::string(3000, 'c'))), head + std::string(1800, 'c') + "\n");
    // The log starts at a line's beginning and fills the room to 3988 characters.
    std::string log;
    // 400 lines of 21 characters make 8400, about twice what the whole description may hold.
    for (int i = 0; i < 400; ++i) log += fmt::format("line {:04} of the log\n", i);
    const std::string with_log = desc(extras_with(std::nullopt, log));
    ASSERT_NE(with_log.find("--- log ---\n"), std::string::npos);
    // 12 is the length of the section's header with its line feed.
    const std::string section = with_log.substr(with_log.find("--- log ---\n") + 12);
    EXPECT_TRUE(section.starts_with("line ")) << section.substr(0, 30);
    EXPECT_TRUE(section.ends_with("line 0399 of the log"));
    EXPECT_LE(r::char_count(with_log), 4000u);
    // Starting at a whole line costs less than one line of 21 characters, so the text must come
    // close to the limit of 4000.
    EXPECT_GT(r::char_count(with_log), 3900u);
    // No room left: no section.
    rep.crash = r::Crash{std::nullopt, std::nullopt, std::string(3980, 'm')};
    EXPECT_EQ(desc(extras_with(std::nullopt, log)).find("--- log ---"), std::string::npos);
    // One long line: no line feed in the section.
    rep.crash.reset();
    const std::string long_line = desc(extras_with(std::nullopt, std::string(9000, 'q')));
    // With no line start to cut at, the tail is cut at a character: 4000 less the header's 12
    // leaves 3988.
    EXPECT_EQ(long_line, "--- log ---\n" + std::string(3988, 'q'));
    // A corrupt stream gives what came out before the error, here nothing.
    r::ReportExtras bad;
    // The length is given because the bytes hold a zero, where a plain C string would end.
    bad.log_tail = std::string("\x1f\x8b\x08\x00garbage", 11);
    EXPECT_EQ(desc(bad), "");
}

TEST(ReportPayload, LogTailAgainstPythonGzip) {
    TempDir d;
    std::string log;
    // The log has Windows line ends and a last line that breaks off with a byte that isn't UTF-8,
    // so the tail has something to put right in both.
    for (int i = 0; i < 2500; ++i) log += fmt::format("line {}\r\n", i);
    log += "last without end \xFF";
    write(d.path / "x.log", log);
    auto tail = r::send::log_tail(d.path / "x.log");
    ASSERT_TRUE(tail);
    write(d.path / "tail.gz", *tail);
    const std::string py =
        run("python3 -c " +
            shell_quote("import gzip,sys\nsys.stdout.buffer.write(gzip.open(sys.argv[1]).read())") + " " +
            (d.path / "tail.gz").string());
    std::string expected;
    // The tail keeps 2000 lines: 501 to 2499 are 1999 of them, and the unfinished line is the
    // last. Line ends become plain line feeds and the bad byte becomes U+FFFD.
    for (int i = 501; i < 2500; ++i) expected += fmt::format("line {}\n", i);
    expected += "last without end \xEF\xBF\xBD";
    EXPECT_EQ(py, expected);
    EXPECT_FALSE(r::send::log_tail(d.path / "missing.log"));
    // A file over 4 MiB: its first line is cut, kept in the tail.
    std::string big(5u << 20, 'x');
    // The one line feed lies in the first MiB, outside the last 4 MiB that are read. What is read
    // therefore starts in mid-line and has no break at all.
    big[100] = '\n';
    write(d.path / "big.log", big);
    auto big_tail = r::send::log_tail(d.path / "big.log");
    ASSERT_TRUE(big_tail);
    // The limit of 8 MiB is above the expected size, so it is the tail and not this call that ends
    // at 4 MiB.
    EXPECT_EQ(r::send::gunzip_prefix(*big_tail, 8u << 20).size(), 4u << 20);
}

// ---- session files

struct ReportsHome : ::testing::Test {
    // The environment is pointed at this folder before each test, so sessions and reports are
    // written here and not in the user's own home.
    TempDir home;
    fs::path reports, sessions;
    void SetUp() override {
        ::setenv("HOME", home.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
        ::unsetenv("VINDLE_LAUNCHER_GAME");
        // The place the code under test works out from XDG_DATA_HOME; the tests look for its files
        // here.
        reports = home.path / "data" / "vindle" / "reports";
        sessions = reports / "sessions";
    }
    // The session belongs to the whole process, so it is ended here, before `home` is deleted and
    // the next test starts its own.
    void TearDown() override { r::session::finish(); }
    // The crash of the full report is replaced even when none is given, so a record has no crash
    // unless the test asks for one.
    static r::session::Record record(std::string game, uint64_t started, std::optional<r::Crash> crash = {}) {
        r::session::Record rec;
        rec.report = full_report();
        rec.report.game = std::move(game);
        rec.report.crash = std::move(crash);
        rec.started = started;
        return rec;
    }
    void put(const std::string& name, const r::session::Record& rec) {
        fs::create_directories(sessions);
        // The writer gives no value for a log path that isn't UTF-8, so records passed in must
        // have a proper one or none.
        write(sessions / name, *r::session::to_json(rec));
    }
};

TEST_F(ReportsHome, RecordJsonForms) {
    r::session::Record rec = record("bcst", 7);
    // An unset log is written as null here, unlike the report's own optional members, which are
    // left out.
    EXPECT_TRUE(r::session::to_json(rec)->ends_with(",\"log\":null,\"started\":7}"));
    auto back = r::session::record_from_json(*r::session::to_json(rec));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, rec);
    rec.log = "/tmp/x.log";
    const std::string report = r::to_json(rec.report);
    // Members may come in any order, unknown ones are skipped, and an absent log reads as unset.
    auto reordered = r::session::record_from_json("{\"started\":9,\"x\":1,\"report\":" + report + "}");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->started, 9u);
    EXPECT_FALSE(reordered->log);
    // The array form is read by position: report, log, started.
    auto array = r::session::record_from_json("[" + report + ",\"/l\",3]");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->log, "/l");
    // `started` is required, and given twice it is an error, as in the report's own reader.
    EXPECT_FALSE(r::session::record_from_json("{\"report\":" + report + "}"));
    EXPECT_FALSE(r::session::record_from_json("{\"started\":1,\"started\":1,\"report\":" + report + "}"));
    rec.log = std::string("/tmp/\xFF.log");
    // A path that isn't UTF-8 can't be put into JSON unchanged, so the record isn't written at
    // all.
    EXPECT_FALSE(r::session::to_json(rec));
    r::session::Crashed c{r::Crash{{}, "m", "x"}, std::nullopt, 5};
    EXPECT_EQ(r::session::to_json(c),
              "{\"crash\":{\"module\":\"m\",\"message\":\"x\"},\"crash_text\":null,\"kept\":5}");
    EXPECT_EQ(*r::session::crashed_from_json(r::session::to_json(c)), c);
    // A null crash is fine, as a session can end without details, but the time it was kept has to
    // be there.
    EXPECT_FALSE(r::session::crashed_from_json("{\"crash\":null}"));
}

TEST_F(ReportsHome, LatestForPicksTheLastStartedOfTheGame) {
    // The right answer is 9. The files below started later but each fails one test: the id in
    // capitals, a .bak ending, a name with nothing before .json, another game, and broken JSON.
    // Accepting any readable one of them would change the result.
    put("100.json", record("bcst", 5));
    put("101.json", record("bcst", 9));
    put("102.json", record("BCST", 20));
    put("103.json.bak", record("bcst", 30));
    put(".json", record("bcst", 40));
    put("104.json", record("wvsg", 50));
    write(sessions / "105.json", "{broken");
    auto latest = r::session::latest_for(reports, "bcst");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->started, 9u);
    EXPECT_FALSE(r::session::latest_for(reports, "none"));
    // A folder that doesn't exist gives no record and no error.
    EXPECT_FALSE(r::session::latest_for(home.path / "nowhere", "bcst"));
}

TEST_F(ReportsHome, FilesAreThePlayersOwn) {
    dr::start_session(std::string("https://bcst.kelmo.com/x.swf?key=1"), home.path / "x.log");
    // The session's two files carry the process id as their name, with .json for the record and
    // .lock for the lock.
    const fs::path mine = sessions / fmt::format("{}.json", ::getpid());
    ASSERT_TRUE(fs::exists(mine));
    struct stat st {};
    for (const fs::path& p : {reports, sessions}) {
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // 0777 masks off the file type bits, so the permission bits alone are compared.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    for (const fs::path& p : {mine, sessions / fmt::format("{}.lock", ::getpid())}) {
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    // A file that was there before with a wider mode is narrowed on writing.
    write(reports / "open-form.json", "old");
    ::chmod((reports / "open-form.json").c_str(), 0666);
    ASSERT_TRUE(dr::write_open_form(reports, "bcst"));
    ASSERT_EQ(::stat((reports / "open-form.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read(reports / "open-form.json"), "{\"game\":\"bcst\"}");
    // The modes have been checked by now. What follows has to switch to another user, which takes
    // root.
    if (!vindle::testing::running_as_root()) GTEST_SKIP() << "another user's view needs root to take on";
    // Another user can read none of it (the modes hold for a user who is not root).
    vindle::testing::run_unprivileged([&] {
        EXPECT_LT(::open(mine.c_str(), O_RDONLY), 0);
        EXPECT_LT(::open((reports / "open-form.json").c_str(), O_RDONLY), 0);
    });
}

// A child that started a session and was killed.
pid_t killed_child(const std::string& game, bool hold_with_flock) {
    // The child dies by SIGKILL, so none of its clean-up runs and its session files stay behind.
    // The setenv happens in the child alone, and the parent returns the process id, which is also
    // the files' name.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VINDLE_LAUNCHER_GAME", game.c_str(), 1);
        dr::start_session(std::nullopt, std::nullopt);
        dr::note("a note before the end");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    // Waiting makes sure that the child is gone, and its lock with it, before the test goes on.
    int status = 0;
    ::waitpid(pid, &status, 0);
    (void)hold_with_flock;
    return pid;
}

TEST_F(ReportsHome, AKilledChildLeavesACrashedRecordAndAHeldLockIsLeftAlone) {
    const pid_t dead = killed_child("bcst", false);
    const pid_t held = killed_child("wvsg", false);
    // The second one's lock is held by another process, as a live player's is.
    const fs::path held_lock = sessions / fmt::format("{}.lock", held);
    ASSERT_TRUE(fs::exists(held_lock));
    // The sleep holds the lock for up to 30 s, and the echo prints the process id to stop it by.
    // Its output is sent away because run() reads until the pipe closes and would otherwise wait
    // for the sleep as well.
    std::string flock_cmd = "flock -x " + held_lock.string() + " sleep 30 >/dev/null 2>&1 & echo $!";
    const pid_t holder = static_cast<pid_t>(std::stol(run(flock_cmd)));
    for (int i = 0; i < 100; ++i) {
        const int fd = ::open(held_lock.c_str(), O_RDONLY);
        // The background command needs a moment to take the lock. Each round tries it without
        // waiting; if that works, closing the file gives it back at once. After 100 rounds of 20
        // ms the test goes on.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Starting a session also sweeps the dead ones. A lock that can be taken means that its player
    // is gone.
    dr::start_session(std::nullopt, std::nullopt);
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.json", dead)));
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.lock", dead)));
    auto crashed = r::session::crashed_from_json(read(r::session::crashed_path(reports, "bcst")));
    ASSERT_TRUE(crashed);
    ASSERT_TRUE(crashed->crash);
    // The dead child's note had already reached its session file, so it survives as the crash
    // message.
    EXPECT_EQ(crashed->crash->message, "a note before the end");
    // The held session's process is dead too, but the lock decides: its file stays and no crash is
    // recorded for it.
    EXPECT_TRUE(fs::exists(sessions / fmt::format("{}.json", held)));
    EXPECT_FALSE(fs::exists(r::session::crashed_path(reports, "wvsg")));
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    ::unlink(held_lock.c_str());
}

TEST_F(ReportsHome, CrashTextOfTheDeadSessionIsKeptCut) {
    put("400.json", record("spfg", 1));
    // A lock file that nobody holds makes this the session of a dead player.
    write(sessions / "400.lock", "");
    std::string text;
    // 5000 characters of two bytes, 10000 bytes in all.
    for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";
    fs::create_directories(home.path / "cache" / "vindle" / "log");
    write(home.path / "cache" / "vindle" / "log" / "crash.txt", text);
    // A game id that would leave the folder never names a file.
    put("401.json", record("../../evil", 1, r::Crash{{}, {}, "x"}));
    write(sessions / "401.lock", "");
    dr::start_session(std::nullopt, std::nullopt);
    auto crashed = r::session::crashed_from_json(read(r::session::crashed_path(reports, "spfg")));
    ASSERT_TRUE(crashed);
    // Cut to 4000 characters, which are 8000 bytes here.
    EXPECT_EQ(crashed->crash_text->size(), 8000u);
    EXPECT_FALSE(fs::exists(reports / "evil.json"));
    // The record with the bad id is still cleared away, so it doesn't come up at each start.
    EXPECT_FALSE(fs::exists(sessions / "401.json"));
}

TEST_F(ReportsHome, WithoutAHomeNothingIsKept) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    // Without HOME the password database is asked, so on most machines this situation can't be set
    // up.
    if (r::home_directory()) GTEST_SKIP() << "the password database names a home";
    EXPECT_FALSE(r::folder());
    // With no folder to write to, the session must still start and take notes in memory.
    dr::start_session(std::nullopt, std::nullopt);
    dr::note("kept in memory");
    auto guard = r::session::current();
    ASSERT_TRUE(guard->record);
    EXPECT_EQ(guard->record->report.crash->message, "kept in memory");
}

TEST_F(ReportsHome, NormalEndKeepsTheRecordInLast) {
    ::setenv("VINDLE_LAUNCHER_GAME", "Wyvern Song!", 1);
    dr::start_session(std::string("file:///x.swf"), home.path / "l.log");
    r::session::finish();
    auto last = r::session::record_from_json(read(reports / "last" / "wyvernsong.json"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->log, (home.path / "l.log").string());
    EXPECT_EQ(last->report.game_url, "file:///x.swf");
    EXPECT_TRUE(last->report.memory_mb.total);
    // Free memory at the time of a report isn't filled in by a normal end, while the total is.
    EXPECT_FALSE(last->report.memory_mb.free_at_report);
    // The record has moved to "last". Left in "sessions" it would look like a crash to the next
    // start.
    EXPECT_FALSE(fs::exists(sessions / fmt::format("{}.json", ::getpid())));
}

// ---- device id

TEST(ReportDeviceId, FromTheMachineIdAgainstSha256sum) {
    TempDir d;
    // The white space around the id must not go into the hash.
    write(d.path / "machine-id", "  0123456789abcdef0123456789abcdef\n");
    const std::string id = r::device_id::work_out(d.path, d.path / "machine-id");
    // Works the id out a second way: SHA-256 over the label followed by the machine id, of which
    // the first 32 hex digits are kept.
    const std::string expected = run("printf '%s%s' " + shell_quote(r::device_id::LABEL) +
                                     " 0123456789abcdef0123456789abcdef | sha256sum | cut -c1-32");
    EXPECT_EQ(id + "\n", expected);
    const std::string plain = run("printf '%s' 0123456789abcdef0123456789abcdef | sha256sum | cut -c1-32");
    // The label makes the result differ from a plain hash of the machine id, so other programs'
    // hashes can't be matched with it.
    EXPECT_NE(id + "\n", plain);
    // An id that can be worked out again isn't stored.
    EXPECT_FALSE(fs::exists(d.path / "device-id"));
}

TEST(ReportDeviceId, KeptRandomIdWithoutAMachineId) {
    TempDir d;
    // This folder doesn't exist yet, so storing the first id has to create it.
    const fs::path folder = d.path / "cfg";
    const std::string first = r::device_id::work_out(folder, d.path / "none");
    const std::string kept = read(folder / "device-id");
    ASSERT_EQ(kept.size(), 32u);
    EXPECT_EQ(kept.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The second call must find the stored id; a new random one would make the same machine look
    // like another.
    EXPECT_EQ(r::device_id::work_out(folder, d.path / "none"), first);
    write(folder / "device-id", "  " + kept + "\n");
    EXPECT_EQ(r::device_id::work_out(folder, d.path / "none"), first);
    // A file with nothing but white space counts as no id: a new one is made and written over it.
    write(folder / "device-id", " \n\t");
    const std::string fresh = r::device_id::work_out(folder, d.path / "none");
    EXPECT_NE(fresh, first);
    EXPECT_NE(read(folder / "device-id"), " \n\t");
    write(d.path / "empty-id", "\n");
    // An empty machine id counts as none, so the kept id is used and not a hash of the label
    // alone, which such machines would share.
    EXPECT_EQ(r::device_id::work_out(folder, d.path / "empty-id"), fresh);
    // The id never changes in a process, whatever folder a later call gives.
    const std::string& once = r::device_id::device_id(d.path / "a");
    // The addresses are compared: the first call decides the id and later ones return the same
    // string.
    EXPECT_EQ(&r::device_id::device_id(d.path / "b"), &once);
    EXPECT_EQ(&r::device_id::standard(), &once);
    // A small first byte and zeros in the middle show that each byte gives two digits, with its
    // leading zero.
    std::array<uint8_t, 16> bytes{};
    bytes[0] = 0x0a;
    bytes[15] = 0xff;
    EXPECT_EQ(r::device_id::hex(bytes), "0a0000000000000000000000000000ff");
}

// ---- queue clean-up

TEST(ReportQueue, OldFilesGoAndLastStays) {
    TempDir d;
    fs::create_directories(d.path / "waiting" / "sub");
    write(d.path / "waiting" / "a", "");
    write(d.path / "waiting" / "b", "");
    write(d.path / "waiting" / "sub" / "c", "");
    fs::create_directories(d.path / "keep");
    write(d.path / "keep" / "k", "");
    // The link leads out of "waiting". Removing it must not follow it, or "keep" would be emptied.
    fs::create_symlink(d.path / "keep", d.path / "waiting" / "link");
    write(d.path / "limits.json", "");
    fs::create_directories(d.path / "last");
    write(d.path / "last" / "shot.png", "");
    write(d.path / "last" / "bcst.json", "");
    // Six entries go: a, b, sub/c, the link, limits.json and last/shot.png. Folders aren't
    // counted, and the record last/bcst.json stays.
    EXPECT_EQ(r::queue::Queue::remove_old_automatic_files(d.path), 6u);
    EXPECT_FALSE(fs::exists(d.path / "waiting"));
    EXPECT_TRUE(fs::exists(d.path / "keep" / "k"));
    EXPECT_TRUE(fs::exists(d.path / "last" / "bcst.json"));
    // A second run finds nothing to do and doesn't mind that "waiting" is gone.
    EXPECT_EQ(r::queue::Queue::remove_old_automatic_files(d.path), 0u);
}

// ---- the player's side

TEST_F(ReportsHome, NotesAndRunFacts) {
    dr::start_session(std::nullopt, std::nullopt);
    // Returns a copy of the report, so nothing of the shared session is held on to between the
    // steps.
    auto current = [] { return r::session::current()->record->report; };
    dr::note(std::string(600, 'n'));
    dr::note("second");
    // The first note wins, cut to 500 characters. A later one is likely a result of the first
    // trouble and doesn't replace it.
    EXPECT_EQ(current().crash->message, std::string(500, 'n'));
    {
        auto g = r::session::current();
        // A crash with a code but no message, so the next note has something to fill in. The block
        // ends the guard's life before note() asks for the session itself.
        g->record->report.crash = r::Crash{"c", "m.cpp:1", std::nullopt};
        g->record->report.gpus = {{"g", "0x1", "0x2", "", "", std::nullopt}};
    }
    dr::note("fills the message");
    EXPECT_EQ(current().crash->code, "c");
    EXPECT_EQ(current().crash->message, "fills the message");
    dr::RunFacts f;
    // Times and rates are kept to a tenth: 16.66 becomes 16.7, 0.05 becomes 0.1 and 29.95 becomes
    // 30.
    f.frame_ms_median = 16.66;
    f.frame_ms_p95 = 0.05;
    f.game_fps = 29.95;
    f.quality = "high";
    // With 5 in the first count and 0 in the second the frames are reported as "cpu". When both
    // are 0, as further down, there is no answer to give.
    f.router = dr::RunFacts::RouterFacts{5, 0, 0.75f};
    dr::store_run_facts(f);
    auto rep = current();
    EXPECT_EQ(rep.performance->frame_ms_median, 16.7);
    EXPECT_EQ(rep.performance->frame_ms_p95, 0.1);
    EXPECT_EQ(rep.performance->game_fps, 30.0);
    EXPECT_EQ(rep.graphics->frames_on, "cpu");
    EXPECT_EQ(rep.graphics->quality, "high");
    // No GPU facts were given yet, so msaa stays unset and isn't written as 0.
    EXPECT_FALSE(rep.graphics->msaa);
    f.router = dr::RunFacts::RouterFacts{0, 0, 1.0f};
    f.gpu = dr::RunFacts::GpuFacts{4, 256};
    dr::store_run_facts(f);
    rep = current();
    EXPECT_FALSE(rep.graphics->frames_on);
    EXPECT_EQ(rep.graphics->msaa, 4u);
    // The budget goes to the first GPU in the list, which the block above put there.
    EXPECT_EQ(rep.gpus[0].memory_budget_mb, 256u);
    // The session file follows.
    auto on_disk = r::session::record_from_json(read(sessions / fmt::format("{}.json", ::getpid())));
    ASSERT_TRUE(on_disk);
    // The file holds the newest facts, so a player killed now would leave them behind for the next
    // start.
    EXPECT_EQ(on_disk->report, rep);
}

TEST_F(ReportsHome, GameNamesAndIds) {
    // Small letters, digits and the hyphen remain, and everything else here is dropped. The name
    // ends after 32 characters.
    EXPECT_EQ(dr::game_name("My Game-2!"), "mygame-2");
    EXPECT_EQ(dr::game_name(std::string(40, 'a')), std::string(32, 'a'));
    EXPECT_EQ(dr::game_name(""), "");
    // The launcher's variable wins if anything is left of it after cleaning; "!!!" leaves nothing,
    // so the address decides. A host with a known name gives that game's id, also with a digit
    // behind it as in vantablade2. Otherwise the label before the last one is taken, so
    // a.b.other.org gives "other". An address without a host gives "unknown".
    struct {
        const char* env;
        const char* url;
        const char* id;
    } cases[] = {
        {nullptr, "https://play.wyvernsong.com/game.swf", "wvsg"},
        {nullptr, "https://www.bcst.com/x.swf", "bcrm"},
        {nullptr, "https://cogmarch.kelmo.com/x.swf", "cgmh"},
        {nullptr, "https://vantablade2.frayport.net/x.swf", "vtbd"},
        {nullptr, "https://localhost/x.swf", "localhost"},
        {nullptr, "https://a.b.other.org/x.swf", "other"},
        {nullptr, "file:///home/x.swf", "unknown"},
        {"!!!", "https://play.wyvernsong.com/x.swf", "wvsg"},
        {"Spirit Forge", "https://play.wyvernsong.com/x.swf", "spiritforge"},
    };
    for (const auto& c : cases) {
        // Set or cleared for each case, so that the value of the one before can't decide it.
        if (c.env)
            ::setenv("VINDLE_LAUNCHER_GAME", c.env, 1);
        else
            ::unsetenv("VINDLE_LAUNCHER_GAME");
        EXPECT_EQ(dr::game_id(std::string(c.url)), c.id) << c.url;
    }
    ::unsetenv("VINDLE_LAUNCHER_GAME");
    EXPECT_EQ(dr::game_id(std::nullopt), "unknown");
}

TEST_F(ReportsHome, OpenFormRequests) {
    // Refused: an empty id, 33 characters, a dot and a space. Nothing is written for them, so the
    // launcher finds no half-made request.
    for (std::string bad : {std::string(), std::string(33, 'a'), std::string("a.b"), std::string("a b")})
        EXPECT_FALSE(dr::write_open_form(reports, bad)) << bad;
    EXPECT_FALSE(fs::exists(reports / "open-form.json"));
    // 32 characters are the most allowed. Capitals are accepted and kept as they are.
    ASSERT_TRUE(dr::write_open_form(reports, std::string(32, 'Z')));
    EXPECT_EQ(read(reports / "open-form.json"), "{\"game\":\"" + std::string(32, 'Z') + "\"}");
}

TEST_F(ReportsHome, CrashFileSinceToTheNanosecond) {
    const fs::path file = home.path / "cache" / "vindle" / "log" / "crash.txt";
    fs::create_directories(file.parent_path());
    write(file, "crash");
    // The file's time is set to 500 ns past a full second, which a comparison in whole seconds
    // would miss.
    struct timespec times[2] = {{1000, 500}, {1000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    using namespace std::chrono;
    const auto at =
        system_clock::time_point(duration_cast<system_clock::duration>(seconds(1000) + nanoseconds(500)));
    // A file written at the very moment counts, and the next check shows that one nanosecond later
    // it doesn't.
    EXPECT_EQ(dr::crash_file_since(at), "crash");
    EXPECT_FALSE(dr::crash_file_since(at + nanoseconds(1)));
    // Read to its first 64 KiB; a character cut there is dropped.
    write(file, std::string(100 * 1024, 'x'));
    EXPECT_EQ(dr::crash_file_since(at)->size(), 64u * 1024);
    write(file, std::string(64 * 1024 - 1, 'x') + "\xC3\xA9");
    // The limit falls between the two bytes of the last character, so its first byte is dropped as
    // well and 65535 bytes remain.
    EXPECT_EQ(dr::crash_file_since(at)->size(), 64u * 1024 - 1);
    write(file, "bad \xFF here");
    // Half a character at the cut is forgiven, but a bad byte inside the text makes the whole file
    // unusable.
    EXPECT_FALSE(dr::crash_file_since(at));
}

TEST_F(ReportsHome, ManualPartsTakeTheCrashOfTheRunBefore) {
    ::setenv("VINDLE_LAUNCHER_GAME", "bcst", 1);
    dr::start_session(std::nullopt, home.path / "run.log");
    write(home.path / "run.log", "one\ntwo\n");
    const auto now_s =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    fs::create_directories(reports / "crashed");
    // Kept a minute inside the day, so the clock ticking over between here and the read cannot age it out.
    write(r::session::crashed_path(reports, "bcst"),
          r::session::to_json(r::session::Crashed{r::Crash{{}, "m.cpp:1", "boom"}, "old text",
                                                  uint64_t(now_s - 86400 + 60)}));
    // Gathers what the form's Send needs: this run's record, the typed texts, the crash kept from
    // the run before and the tail of this run's log.
    auto [rep, extras] = dr::manual_parts("sound", "d", "c");
    EXPECT_EQ(rep.reason, "sound");
    EXPECT_EQ(rep.kind, "manual");
    EXPECT_TRUE(rep.session_seconds);
    ASSERT_TRUE(rep.crash);
    // This session has no crash of its own, so the one from the kept file is used.
    EXPECT_EQ(rep.crash->message, "boom");
    // The sentence in front tells the reader of the report that the text belongs to an earlier
    // run.
    EXPECT_EQ(extras.crash_text, "The run before this one ended in a crash.\nold text");
    ASSERT_TRUE(extras.log_tail);
    EXPECT_EQ(r::send::gunzip_prefix(*extras.log_tail, 100), "one\ntwo");
    // Gathering does not use the file up, so the crash is still there if this send fails and the
    // player tries again.
    EXPECT_TRUE(fs::exists(r::session::crashed_path(reports, "bcst")));
    // Kept more than a day ago: removed and not used.
    write(r::session::crashed_path(reports, "bcst"),
          r::session::to_json(
              r::session::Crashed{r::Crash{{}, "m.cpp:1", "boom"}, "old", uint64_t(now_s - 86402)}));
    auto [rep2, extras2] = dr::manual_parts("sound", "", "");
    // 86402 s is two seconds past the day, so the crash is too old to be linked to this report,
    // and its file is cleared away.
    EXPECT_FALSE(rep2.crash);
    EXPECT_FALSE(extras2.crash_text);
    EXPECT_FALSE(fs::exists(r::session::crashed_path(reports, "bcst")));
    ::unsetenv("VINDLE_LAUNCHER_GAME");
}

}  // namespace
