// The Sound class in a real player: its number rules and transform targets,
// loadSound through a navigator with canned HTTP answers (plain and streaming,
// superseded, failed, not MP3), and the Camera, Microphone and PrintJob
// placeholders with their version rules and stubs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/audio/mixer.hpp"
#include "core/avm1/tests/net_player_util.hpp"

namespace vindle::avm1::testing {
namespace {

// A one-second MP3 tone with an ID3 tag written by ffmpeg (empty without ffmpeg).
// ffmpeg writes the comment as a TXXX frame named "comment", not as COMM, so the id3 object has no comment.
const std::vector<uint8_t>& tagged_mp3() {
    static const std::vector<uint8_t> bytes = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("vindle-sound-class-" + std::to_string(::getpid()) + ".mp3");
        const std::string cmd =
            "ffmpeg -y -hide_banner -loglevel error -f lavfi -i "
            "sine=frequency=1000:sample_rate=44100:duration=1 "
            "-ac 1 -c:a libmp3lame -b:a 64k -id3v2_version 3 -metadata title=Song -metadata comment=Note " +
            path.string();
        std::vector<uint8_t> out;
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return out;
    }();
    return bytes;
}

NetPlayerOptions with_http(HttpHandler http, uint8_t swf = 8) {
    NetPlayerOptions o;
    o.swf = swf;
    o.http = std::move(http);
    o.audio = std::make_unique<MixerAudioBackend>(2, 44100);
    return o;
}

struct SoundCase {
    uint8_t swf;
    const char* source;
    const char* expected;
};

class SoundRules : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundRules, ProgramPrints) {
    const SoundCase& c = GetParam();
    NetPlayer p(c.source, with_http({}, c.swf));
    EXPECT_EQ(p.traces(), c.expected) << c.source;
}

const SoundCase SOUND_CASES[] = {
    // Pan and the four mix values, on the player's transform.
    {8,
     "var s = new Sound(); s.setPan(-30); var t = s.getTransform();"
     "trace(s.getPan() + ' ' + t.ll + ' ' + t.lr + ' ' + t.rr + ' ' + t.rl);"
     "s.setPan(30); t = s.getTransform(); trace(s.getPan() + ' ' + t.ll + ' ' + t.rr);",
     "-30 100 0 70 0|30 70 100"},
    // No clamping, and the volume stays.
    // No clamping: pan 250 makes the left level -150, which reads back as 100 - 150.
    {8, "var s = new Sound(); s.setVolume(40); s.setPan(250); trace(s.getPan() + ' ' + s.getVolume());",
     "-50 40"},
    // A missing argument is 0; an explicit undefined is NaN from SWF 7, 0 before.
    {8,
     "var s = new Sound(); s.setVolume(); trace(s.getVolume()); s.setVolume(undefined); trace(s.getVolume());"
     "s.setVolume(1e12); trace(s.getVolume()); s.setVolume(-7.9); trace(s.getVolume());",
     "0|-2147483648|-2147483648|-7"},
    {6, "var s = new Sound(); s.setVolume(undefined); trace(s.getVolume());", "0"},
    // setTransform takes own keys only, each converted; the volume never changes.
    {8,
     "var s = new Sound(); s.setVolume(80); s.setTransform({ll: 50});"
     "var t = s.getTransform(); trace(t.ll + ' ' + t.lr + ' ' + t.rr + ' ' + t.rl + ' ' + s.getVolume());"
     "var base = {rr: 5}; var o = {}; o.__proto__ = base; s.setTransform(o); trace(s.getTransform().rr);"
     "s.setTransform({lr: '12', rl: -1}); t = s.getTransform(); trace(t.lr + ' ' + t.rl);",
     "50 0 100 0 80|100|12 -1"},
    // Below SWF 7 the keys match whatever their case.
    {6, "var s = new Sound(); s.setTransform({LL: 20}); trace(s.getTransform().ll);", "20"},
    {8, "var s = new Sound(); s.setTransform({LL: 20}); trace(s.getTransform().ll);", "100"},
    // A getter that throws ends setTransform with nothing applied.
    {8,
     "var s = new Sound(); var o = {ll: 1}; o.addProperty('rr', function() { throw 'no'; }, null);"
     "try { s.setTransform(o); } catch (e) { trace('caught ' + e); } trace(s.getTransform().ll);",
     "caught no|100"},
    // A clip's own transform; a path that names nothing gives undefined and changes nothing.
    {8,
     "this.createEmptyMovieClip('mc', 1); var s = new Sound(mc); s.setVolume(30);"
     "trace(s.getVolume() + ' ' + new Sound().getVolume() + ' ' + new Sound('mc').getVolume());"
     "var lost = new Sound('nowhere'); lost.setVolume(5); trace(lost.getVolume() + ' ' + lost.getPan());",
     "30 100 30|undefined undefined"},
    // Members on other objects answer undefined.
    {8,
     "var o = {}; o.f = Sound.prototype.getVolume; o.g = Sound.prototype.start; trace(o.f() + ' ' + o.g());",
     "undefined undefined"},
    // Nothing attached: no duration, no position; the byte counts are 1.
    {8,
     "var s = new Sound(); s.attachSound('nothing'); trace(s.getDuration() + ' ' + s.getPosition() + ' '"
     "+ s.getBytesLoaded() + ' ' + s.getBytesTotal() + ' ' + s.duration); s.start(); s.stop();",
     "undefined undefined 1 1 undefined"},
    // The SWF 6 members are hidden from SWF 5.
    {5,
     "var s = new Sound(); trace(typeof s.loadSound + ' ' + typeof s.getDuration + ' ' + typeof s.setPan);",
     "undefined undefined function"},
    // Camera, Microphone and PrintJob.
    {8,
     "trace(Camera.get() + ' ' + Camera.names.length + ' ' + Microphone.get() + ' ' + "
     "Microphone.names.length);"
     "trace(new Microphone().setGain(50)); var c = new Camera(); trace(typeof c.setMode + ' ' + "
     "c.setMode(1));"
     "trace(ASnative(2102, 200)() + ' ' + typeof ASnative(2102, 201)());",
     "null 0 null 0|undefined|function undefined|null object"},
    {8,
     "var k = ''; for (var n in Camera) k += n + ','; var p = ''; for (var n in Camera.prototype) p += n + "
     "',';"
     "trace((k.indexOf('get,') >= 0) + ' ' + (k.indexOf('names,') >= 0) + ' ' + k.length + ' [' + p + ']');",
     "true true 10 []"},
    // Camera.get is declared with the Function prototype as its prototype object, which makes it that
    // prototype's constructor.
    {8,
     "trace((Camera.get.prototype == Function.prototype) + ' ' + (Function.prototype.constructor == "
     "Camera.get));",
     "true true"},
    {6,
     "var j = new PrintJob(); trace(typeof j.start + ' ' + j.pageWidth); j.pageWidth = 5; "
     "trace(j.pageWidth);",
     "undefined 0|0"},
    {7, "var j = new PrintJob(); trace(typeof j.start + ' ' + j.start() + ' ' + j.orientation);",
     "function undefined 0"},
};
INSTANTIATE_TEST_SUITE_P(Sound, SoundRules, ::testing::ValuesIn(SOUND_CASES));

TEST(SoundPlaceholders, EachStubIsRecordedOnce) {
    NetPlayer p(
        "trace(Camera.names.length); trace(Camera.names.length); new Microphone().setRate(5);"
        "new Microphone().setRate(6); var j = new PrintJob(); trace(j.paperHeight);");
    EXPECT_EQ(p.traces(), "0|0|0");
    p.player()->lock()->update([&](UpdateContext& c) {
        ASSERT_NE(c.stubs, nullptr);
        EXPECT_TRUE(c.stubs->contains(Stub::avm1_method("Camera", "names")));
        EXPECT_TRUE(c.stubs->contains(Stub::avm1_method("Microphone", "setRate")));
        EXPECT_TRUE(c.stubs->contains(Stub::avm1_method("PrintJob", "paperHeight")));
        EXPECT_FALSE(c.stubs->contains(Stub::avm1_method("Camera", "get")));
        EXPECT_FALSE(c.stubs->encounter(Stub::avm1_method("Camera", "names")));
    });
}

// ---- loadSound over HTTP ----

constexpr const char* LOAD_HANDLERS =
    "var s = new Sound();"
    "s.onID3 = function() { trace('id3 ' + this.id3.songname + ' ' + this.id3.COMM[0] + ' ' + "
    "this.id3.comment); };"
    "s.onLoad = function(ok) { trace('load ' + ok + ' ' + (this.getDuration() > 900)); };";

HttpAnswer not_found() {
    return std::unexpected(
        loader::Error(loader::Error::HttpNotOk{"http://sounds.test/a.mp3", 404, false, 0}));
}

// The instances the audio manager holds.
size_t playing(NetPlayer& p) {
    size_t n = 0;
    p.player()->lock()->update([&](UpdateContext& c) { n = c.audio_manager->sounds().size(); });
    return n;
}

struct Served {
    std::vector<std::string> urls;
    HttpHandler handler(std::function<HttpAnswer(const std::string&)> answer) {
        return [this, answer](const Request& r) {
            urls.push_back(r.url);
            return answer(r.url);
        };
    }
};

TEST(SoundLoad, LoadsLaterThroughTheNavigatorAndReportsTagsThenLoad) {
    if (tagged_mp3().empty()) GTEST_SKIP() << "ffmpeg missing";
    Served served;
    NetPlayer p(std::string(LOAD_HANDLERS) +
                    "s.loadSound('http://sounds.test/a.mp3', false); trace('after');"
                    "trace(s.getPosition());",
                with_http(served.handler([](const std::string&) { return HttpAnswer(tagged_mp3()); })));
    p.frame();
    EXPECT_EQ(p.traces(), "after|undefined|id3 Song undefined undefined|load true true");
    EXPECT_EQ(served.urls, std::vector<std::string>{"http://sounds.test/a.mp3"});
}

TEST(SoundLoad, StreamingStartsWhenLoaded) {
    if (tagged_mp3().empty()) GTEST_SKIP() << "ffmpeg missing";
    NetPlayer p(std::string(LOAD_HANDLERS) + "s.loadSound('http://sounds.test/a.mp3', true);",
                with_http([](const Request&) { return HttpAnswer(tagged_mp3()); }));
    p.frame();
    EXPECT_EQ(p.traces(), "id3 Song undefined undefined|load true true");
    EXPECT_EQ(playing(p), 1u);
}

TEST(SoundLoad, StopBeforeTheEndCancelsTheAutomaticStart) {
    if (tagged_mp3().empty()) GTEST_SKIP() << "ffmpeg missing";
    NetPlayer p(std::string(LOAD_HANDLERS) +
                    "s.loadSound('http://sounds.test/a.mp3', true); s.attachSound('x'); s.stop();",
                with_http([](const Request&) { return HttpAnswer(tagged_mp3()); }));
    p.frame();
    EXPECT_EQ(p.traces(), "id3 Song undefined undefined|load true true");
    EXPECT_EQ(playing(p), 0u);
}

TEST(SoundLoad, ASecondLoadSupersedesTheFirst) {
    if (tagged_mp3().empty()) GTEST_SKIP() << "ffmpeg missing";
    Served served;
    NetPlayer p(std::string(LOAD_HANDLERS) +
                    "s.loadSound('http://sounds.test/1.mp3'); s.loadSound('http://sounds.test/2.mp3'); "
                    "trace('both');",
                with_http(served.handler([](const std::string&) { return HttpAnswer(tagged_mp3()); })));
    p.frame();
    // The first load is reported failed at once; its data, when it comes, is dropped.
    EXPECT_EQ(p.traces(), "load false undefined|both|id3 Song undefined undefined|load true true");
    EXPECT_EQ(served.urls.size(), 2u);
}

TEST(SoundLoad, FailuresReachTheScriptAsLoadFalse) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        bool streaming;
    };
    const Case cases[] = {
        {"not found", not_found(), false},
        {"not found, streaming", not_found(), true},
        {"not an mp3", HttpAnswer(std::vector<uint8_t>(3000, 0x41)), false},
        {"empty", HttpAnswer(std::vector<uint8_t>{}), true},
    };
    for (const Case& c : cases) {
        NetPlayer p(std::string(LOAD_HANDLERS) + "s.loadSound('http://sounds.test/a.mp3', " +
                        (c.streaming ? "true" : "false") +
                        "); _global.after = function() { trace(s.getPosition()); };",
                    with_http([&](const Request&) { return c.answer; }));
        p.frame();
        p.call("after");
        // No sound, so no duration: undefined > 900 is undefined.
        EXPECT_EQ(p.traces(), "load false undefined|undefined") << c.name;
    }
}

}  // namespace
}  // namespace vindle::avm1::testing
