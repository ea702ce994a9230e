// The launcher's problem reports (requests, the watcher, the manual parts, the
// page's reads and previews) and its page scripts in headless Chromium.

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/protocol.hpp"
#include "desktop/launcher/reports.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/system.hpp"
#include "desktop/tests/launcher_test_util.hpp"

using namespace std::chrono_literals;
using namespace vindle::desktop::launcher;

// A request file dated `at`.
void write_request(const fs::path& folder, const std::string& text,
                   std::chrono::system_clock::time_point at) {
    std::ofstream(folder / "open-form.json", std::ios::binary) << text;
    const auto since = at.time_since_epoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "open-form.json").c_str(), times, 0), 0);
}

TEST(LauncherReports, RequestsTakenOnce) {
    TempDir dir;
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    struct Case {
        std::string text;
        std::chrono::seconds age;
        std::optional<std::string> forwarded;
    };
    const std::vector<Case> cases = {
        {R"({"game":"quest"})", 0s, "quest"},
        {R"({"game":"Quest-2_b"})", 59s, "Quest-2_b"},
        {R"({"game":"quest"})", 60s, "quest"},
        {R"({"game":"quest"})", 61s, std::nullopt},
        {R"({"game":"quest"})", -30s, "quest"},  // dated in the future
        {"{}", 0s, std::nullopt},
        {R"({"game":7})", 0s, std::nullopt},
        {R"({"game":""})", 0s, std::nullopt},
        {R"({"game":"has blank"})", 0s, std::nullopt},
        {"{\"game\":\"" + std::string(33, 'a') + "\"}", 0s, std::nullopt},
        {"{\"game\":\"" + std::string(32, 'a') + "\"}", 0s, std::string(32, 'a')},
        {R"({"game":"qu\u00e9st"})", 0s, std::nullopt},
        {"not json", 0s, std::nullopt},
        {"[]", 0s, std::nullopt},
    };
    for (const auto& c : cases) {
        write_request(dir.path, c.text, now - c.age);
        EXPECT_EQ(reports::take_request(dir.path, now), c.forwarded) << c.text << " " << c.age.count();
        EXPECT_FALSE(fs::exists(dir.path / "open-form.json")) << c.text;
        EXPECT_EQ(reports::take_request(dir.path, now), std::nullopt) << "taken twice: " << c.text;
    }
}

TEST(LauncherReports, WatcherForwardsTheLaterOfTwoRequestsOnce) {
    TempDir dir;
    const fs::path data = dir.path / "data";
    const fs::path folder = data / "vindle" / "reports";
    fs::create_directories(folder);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    Inbox inbox;
    // Two writes well inside one pause: whichever look comes next sees only the later one.
    std::ofstream(folder / "first.tmp") << R"({"game":"first"})";
    std::ofstream(folder / "second.tmp") << R"({"game":"second"})";
    fs::rename(folder / "first.tmp", folder / "open-form.json");
    fs::rename(folder / "second.tmp", folder / "open-form.json");
    reports::watch_requests(inbox.proxy());
    std::this_thread::sleep_for(1200ms);
    ::unsetenv("XDG_DATA_HOME");
    const auto events = inbox.copy();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LauncherEvent::Kind::OpenReport);
    EXPECT_EQ(events[0].text, "second");
}

TEST(LauncherReports, ManualPartsFromTheLatestRecord) {
    TempDir dir;
    const fs::path folder = dir.path / "reports", logs = dir.path / "log";
    fs::create_directories(folder / "sessions");
    fs::create_directories(folder / "last");
    fs::create_directories(logs);
    namespace session = vindle::reports::session;
    auto record = [](uint64_t started, std::string url) {
        session::Record r;
        r.report = vindle::reports::Report::make("quest", "3.5.0", "abc", std::chrono::system_clock::now());
        r.report.kind = "crash";
        r.report.game_url = std::move(url);
        r.report.session_seconds = 12;
        r.started = started;
        return r;
    };
    session::write(folder / "sessions", 11, record(1000, "https://old.example/"));
    session::write(folder / "sessions", 12, record(2000, "https://new.example/"));
    std::ofstream(logs / "crash.txt") << "boom";
    std::ofstream(logs / "launcher.log") << "launcher lines\n";

    reports::ManualPlaces places{folder, logs, "3.5.0", std::chrono::system_clock::now()};
    auto [report, extras] = reports::manual_parts_in(places, "Quest", "crash", "it broke", "Hero");
    EXPECT_EQ(report.game_url, "https://new.example/");
    EXPECT_EQ(report.app.commit, "abc");
    EXPECT_EQ(report.kind, "manual");
    EXPECT_EQ(report.reason, "crash");
    EXPECT_EQ(report.game, "quest");
    EXPECT_FALSE(report.session_seconds);
    EXPECT_EQ(report.time, vindle::reports::iso_time(places.now));
    EXPECT_EQ(extras.description, "it broke");
    EXPECT_EQ(extras.character, "Hero");
    EXPECT_EQ(extras.crash_text, "boom");  // newer than the record's start
    EXPECT_TRUE(extras.log_tail);          // the launcher's log: the record names none

    // A crash file older than the record's start is not this game's.
    fs::remove_all(folder / "sessions");
    auto newer = record(4'000'000'000, "https://last.example/");
    std::ofstream(folder / "last" / "quest.json") << *session::to_json(newer);
    auto [from_last, last_extras] = reports::manual_parts_in(places, "quest", "other", "", "");
    EXPECT_EQ(from_last.game_url, "https://last.example/");
    EXPECT_FALSE(last_extras.crash_text);

    // Without any record: a new report, commit unknown, the whole crash file whatever its age.
    auto [fresh, fresh_extras] = reports::manual_parts_in(places, "!!!", "other", "", "");
    EXPECT_EQ(fresh.game, "unknown");
    EXPECT_EQ(fresh.app.commit, "unknown");
    EXPECT_EQ(fresh.app.version, "3.5.0");
    EXPECT_FALSE(fresh.game_url);
    EXPECT_EQ(fresh_extras.crash_text, "boom");

    // No folders at all: no record, no crash text, no log tail.
    auto [bare, bare_extras] =
        reports::manual_parts_in({std::nullopt, std::nullopt, "3.5.0", places.now}, "quest", "other", "", "");
    EXPECT_EQ(bare.app.commit, "unknown");
    EXPECT_FALSE(bare_extras.crash_text);
    EXPECT_FALSE(bare_extras.log_tail);
}

TEST(LauncherReports, AnswersThePageReads) {
    namespace rn = vindle::reports::reportnow;
    const std::pair<rn::Outcome, std::string> cases[] = {
        {rn::Sent{"4711"}, R"({"status":"sent","id":"4711"})"},
        {rn::Sent{}, R"({"status":"sent","id":null})"},
        {rn::TooSoon{}, R"({"status":"wait"})"},
        {rn::Busy{}, R"({"status":"busy"})"},
        {rn::Rejected{"bad \"field\""}, R"({"status":"failed","message":"bad \"field\""})"},
        {rn::Failed{"no route\xff"}, "{\"status\":\"failed\",\"message\":\"no route\xEF\xBF\xBD\"}"},
    };
    for (const auto& [outcome, json] : cases) EXPECT_EQ(reports::result_json(outcome), json);
    EXPECT_EQ(reports::preview_json("quest", "other", {{"appID", "1"}, {"gamechar", "H\xC3\xA9ro"}}),
              "{\"game\":\"quest\",\"reason\":\"other\",\"fields\":[[\"appID\",\"1\"],[\"gamechar\","
              "\"H\xC3\xA9ro\"]]}");

    // Without a reports folder nothing is sent.
    reports::SendPlaces nowhere;
    nowhere.places.version = "3.5.0";
    nowhere.places.now = std::chrono::system_clock::now();
    auto done = reports::report_answer(nowhere, {"quest", "crashed", "x", ""});
    EXPECT_EQ(done.kind, LauncherEvent::Kind::ReportDone);
    EXPECT_EQ(done.text, R"({"status":"failed","message":"There's nowhere to keep the report."})");
}

TEST(LauncherReports, PreviewHoldsTheFieldsOfASend) {
    TempDir dir;
    fs::create_directories(dir.path / "reports");
    reports::SendPlaces where;
    where.places = {dir.path / "reports", std::nullopt, "3.5.0", std::chrono::system_clock::now()};
    where.device_id = "0123456789abcdef0123456789abcdef";
    auto e = reports::preview_answer(where, "quest", "graphics");
    EXPECT_EQ(e.kind, LauncherEvent::Kind::ReportPreviewDone);
    auto j = nlohmann::json::parse(e.text);
    EXPECT_EQ(j["game"], "quest");
    EXPECT_EQ(j["reason"], "graphics");
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    for (const auto& f : j["fields"]) {
        names.push_back(f[0].get<std::string>());
        values[f[0].get<std::string>()] = f[1].get<std::string>();
    }
    const std::vector<std::string> tracker_order{"appID",       "categoryID", "engineType",   "engineVersion",
                                                 "serverDesc",  "gamechar",   "emailAddress", "resolution",
                                                 "shortDesc",   "longDesc",   "crashDesc",    "problemName",
                                                 "problemDesc", "deviceID"};
    EXPECT_EQ(names, tracker_order);
    EXPECT_EQ(values["deviceID"], where.device_id);
    EXPECT_EQ(values["problemDesc"], "");
    EXPECT_EQ(values["gamechar"], "");
    EXPECT_NE(values["shortDesc"].find("Graphics look wrong"), std::string::npos) << values["shortDesc"];
    // A preview sends nothing and keeps no send time.
    EXPECT_FALSE(fs::exists(dir.path / "reports" / "last-send"));
}

// The report form of the page script in headless Chromium, driven as a user
// would: opened by its link, the reason and text changed, "What's sent" opened
// and answered, Send pressed, each result shown, Escape closing it.
TEST(PageScript, ReportFormInHeadlessChromium) {
    if (std::system("command -v chromium > /dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
    TempDir dir;
    const std::string script = page_script({"file://", "tok", false, false});
    std::ofstream(dir.path / "page.html")
        << "<!DOCTYPE html><html><head><script>window.__posted = [];"
           "window.ipc = {postMessage: (t) => window.__posted.push(t)};</script><script>"
        << script
        << "</script></head><body><div id='quest'>Quest</div><div id='tower'></div>"
           "<div id='clearOptions'><div class='panel-body'></div></div><script>"
           "window.gameWindows = {quest: {url: '/q.swf'}, tower: {url: '/t.swf'}, nourl: {}};"
           "const out = [];"
           "const $ = (id) => document.getElementById(id);"
           "const tick = () => new Promise((r) => setTimeout(r, 20));"
           "const say = (k, v) => out.push(k + ' ' + v);"
           "const input = (el, v) => { el.value = v; el.dispatchEvent(new Event('input')); };"
           "const change = (el, v) => { el.value = v; el.dispatchEvent(new Event('change')); };"
           "window.addEventListener('load', async () => {"
           "  say('NOPREVIEW', typeof window.vindleReportPreview);"
           "  $('vindle-report-open').click();"
           "  window.vindleReport('quest');"  // one form at a time
           "  say('FORMS', document.querySelectorAll('#vindle-report').length);"
           "  say('ROLE', $('vindle-report').getAttribute('role'));"
           "  say('GAMES', [...$('vindle-report-game').options].map((o) => o.value + '=' + "
           "o.text).join(','));"
           "  say('GAME', $('vindle-report-game').value);"
           "  say('REASONS', [...$('vindle-report-reason').options].map((o) => o.value).join(','));"
           "  say('LABELS', [...$('vindle-report').querySelectorAll('label')].map((l) => "
           "l.textContent).join('|'));"
           "  say('FOCUS', document.activeElement.id);"
           "  say('COUNTER', $('vindle-report-text').nextSibling.textContent);"
           "  change($('vindle-report-reason'), 'other');"
           "  say('OTHER', $('vindle-report-text').nextSibling.textContent + ' send=' + "
           "$('vindle-report-send').disabled);"
           "  input($('vindle-report-text'), '   ');"
           "  say('BLANK', $('vindle-report-send').disabled);"
           "  input($('vindle-report-text'), 'it froze');"
           "  say('TYPED', $('vindle-report-text').nextSibling.textContent + ' send=' + "
           "$('vindle-report-send').disabled);"
           "  change($('vindle-report-game'), 'tower');"
           "  document.querySelector('#vindle-report details').open = true;"
           "  await tick();"
           "  window.vindleReportPreview({game: 'quest', reason: 'other', fields: [['appID', '1']]});"
           "  say('STALE', JSON.stringify(document.querySelector('#vindle-report pre').textContent));"
           "  window.vindleReportPreview({game: 'tower', reason: 'other', fields: [['appID', '1'], "
           "['gamechar', ''], ['problemDesc', '']]});"
           "  input($('vindle-report-character'), 'Hero');"
           "  say('PREVIEW', JSON.stringify(document.querySelector('#vindle-report pre').textContent));"
           "  $('vindle-report-send').click();"
           "  say('SENDING', $('vindle-report-status').textContent + ' send=' + "
           "$('vindle-report-send').disabled);"
           "  for (const r of [{status: 'wait'}, {status: 'busy'}, {status: 'failed', message: 'no route'}, "
           "{status: 'failed'},"
           "                   {status: 'sent', id: null}, {status: 'sent', id: '4711'}]) {"
           "    window.vindleReportDone(r);"
           "    say('DONE', $('vindle-report-status').textContent + ' send=' + "
           "$('vindle-report-send').disabled +"
           "        ' cancel=' + $('vindle-report-cancel').textContent);"
           "  }"
           "  $('vindle-report-text').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: "
           "true}));"
           "  say('CLOSED', ($('vindle-report-backdrop') === null) + ' ' + typeof "
           "window.vindleReportPreview);"
           "  window.vindleReportDone({status: 'busy'});"
           "  out.push(...window.__posted.map((m) => 'POST ' + JSON.stringify(m)));"
           "  const pre = document.createElement('pre'); pre.id = 'out'; pre.textContent = out.join('\\n');"
           "  document.body.appendChild(pre);"
           "});</script></body></html>";
    const std::string cmd =
        "timeout 60 chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=5000 --dump-dom "
        "'file://" +
        (dir.path / "page.html").string() + "' > '" + (dir.path / "dom.html").string() + "' 2> /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string dom = slurp(dir.path / "dom.html");
    const auto start = dom.find("<pre id=\"out\">");
    ASSERT_NE(start, std::string::npos) << dom;
    dom = dom.substr(start);
    const std::vector<std::string> lines{
        "NOPREVIEW undefined",
        "FORMS 1",
        "ROLE dialog",
        "GAMES quest=Quest,tower=tower",  // a game without a shown name goes by its key
        "GAME quest",
        "REASONS wont_start,black_screen,crashed,slow,graphics,sound,input,other",
        "LABELS Which game?|What went wrong?|Describe the problem|Character name (optional)",
        "FOCUS vindle-report-text",
        "COUNTER 0 / 1000",
        "OTHER 0 / 1000 (needed for Other) send=true",
        "BLANK true",
        "TYPED 8 / 1000 (needed for Other) send=false",
        "STALE \"\"",
        "PREVIEW \"appID: 1\\n\\ngamechar: Hero\\n\\nproblemDesc: it froze\"",
        "SENDING Sending\xE2\x80\xA6 send=true",
        "DONE Please wait a few minutes before sending another report. send=false cancel=Cancel",
        "DONE The report server is busy, try again in a few minutes. send=false cancel=Cancel",
        "DONE Couldn't send the report: no route send=false cancel=Cancel",
        "DONE Couldn't send the report: unknown error send=false cancel=Cancel",
        "DONE Sent. Thank you! send=true cancel=Close",
        "DONE Sent: #4711. Thank you! send=true cancel=Close",
        "CLOSED true undefined",
        "POST \"tok\\nreport-preview\\n{\\\"game\\\":\\\"tower\\\",\\\"reason\\\":\\\"other\\\"}\"",
        "POST "
        "\"tok\\nreport\\n{\\\"game\\\":\\\"tower\\\",\\\"reason\\\":\\\"other\\\",\\\"description\\\":"
        "\\\"it "
        "froze\\\",\\\"gamechar\\\":\\\"Hero\\\"}\"",
    };
    size_t at = 0;
    for (const auto& l : lines) {
        size_t found = dom.find(l, at);
        EXPECT_NE(found, std::string::npos) << l << "\n" << dom;
        if (found != std::string::npos) at = found + l.size();
    }
    // Only one preview was asked for: the game changed while the section was shut.
    size_t previews = 0;
    for (size_t i = dom.find("report-preview"); i != std::string::npos; i = dom.find("report-preview", i + 1))
        ++previews;
    EXPECT_EQ(previews, 1u) << dom;
}

// The page script in a browser of its own: headless Chromium with a stub
// window.ipc that keeps what the script posts.
TEST(PageScript, InHeadlessChromium) {
    if (std::system("command -v chromium > /dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
    TempDir dir;
    // Chromium gives file pages the origin "file://".
    const std::string script = page_script({"file://", "tok", false, true});
    std::ofstream(dir.path / "page.html")
        << "<!DOCTYPE html><html><head><script>window.__posted = [];"
           "window.ipc = {postMessage: (t) => window.__posted.push(t)};</script><script>"
        << script
        << "</script></head><body><div id='quest'>Quest</div><div id='nameless'></div>"
           "<div id='clearOptions'><div class='panel-body'></div></div><script>"
           "window.gameWindows = {quest: {url: '/q.swf'}, nameless: {url: '/n.swf'}, nourl: {}};"
           "interop.setGameWindows(window.gameWindows);"
           "interop.launchGame('quest'); interop.launchGame('quest'); interop.launchGame('missing');"
           "interop.openExternalURL('x.html'); interop.clearCache();"
           "window.addEventListener('load', () => {"
           "  document.getElementById('vindle-smooth-motion').click();"
           "  const pre = document.createElement('pre'); pre.id = 'out';"
           "  pre.textContent = 'VERSION ' + interop.clientVersion() + '\\n' +"
           "    'STARTING ' + document.getElementById('vindle-starting').textContent + '\\n' +"
           "    'AUTO ' + document.getElementById('vindle-auto-scale').checked + '\\n' +"
           "    window.__posted.map((m) => 'POST ' + JSON.stringify(m)).join('\\n');"
           "  document.body.appendChild(pre);"
           "});</script></body></html>";
    const std::string cmd = "timeout 60 chromium --headless --no-sandbox --disable-gpu --dump-dom 'file://" +
                            (dir.path / "page.html").string() + "' > '" + (dir.path / "dom.html").string() +
                            "' 2> /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string dom = slurp(dir.path / "dom.html");
    EXPECT_NE(dom.find("VERSION 220"), std::string::npos) << dom;
    EXPECT_NE(dom.find("STARTING Starting Quest\xE2\x80\xA6"), std::string::npos) << dom;
    EXPECT_NE(dom.find("AUTO true"), std::string::npos) << dom;
    // Every line carries the token; a game without a shown name is not listed; the
    // second click on a starting game posts nothing.
    const std::string q = "file:///q.swf";
    const std::string x = "file://" + (dir.path / "x.html").string();
    const std::vector<std::string> posts{
        "POST \"tok\\ngames\\nquest\\tQuest\"", "POST \"tok\\nplay\\n" + q + "\\nQuest\\nquest\"",
        "POST \"tok\\nopen\\n" + x + "\"", "POST \"tok\\nclear\"", "POST \"tok\\nsmooth-motion\\non\""};
    size_t at = 0;
    for (const auto& p : posts) {
        size_t found = dom.find(p, at);
        EXPECT_NE(found, std::string::npos) << p << "\n" << dom;
        if (found != std::string::npos) at = found;
    }
    size_t plays = 0;
    for (size_t i = dom.find("\\nplay\\n"); i != std::string::npos; i = dom.find("\\nplay\\n", i + 1))
        ++plays;
    EXPECT_EQ(plays, 1u);
}
