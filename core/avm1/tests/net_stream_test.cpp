// The AVM1 NetStream class and FLV script data as AVM1 values: programs
// compiled by tests/tools/js2avm1, run on their own or as the root movie of a
// real player whose streams tick (status reports reach `onStatus`, script data
// the handler named after each variable).
#include <filesystem>
#include <fstream>

#include "core/avm1/flv.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/player_builder.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle::avm1::testing {
namespace {

// ---- the class without a stage

class NetStreamClassTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {};

// The expected text joins the traced lines with a bar, so "0.1|0|0|0" stands for four traces. The
// source is printed on failure because the parameter index alone would not tell which program
// broke.
TEST_P(NetStreamClassTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// Each row gives the SWF version to run at, the program and its joined output. The programs run
// without a root clip, so rows can check properties and return values but no delivery of reports.
const ProgramCase CLASS_CASES[] = {
    {8,
     "var ns = new NetStream(); trace(ns.bufferTime); trace(ns.time); trace(ns.bytesLoaded); "
     "trace(ns.bytesTotal);",
     "0.1|0|0|0"},
    {8, "var ns = new NetStream(); ns.setBufferTime(3); trace(ns.bufferTime); trace(ns.bufferLength);",
     "3|3"},
    {8,
     "var ns = new NetStream(); trace(ns.onPeerConnect()); trace(ns.publish()); trace(ns.checkPolicyFile);",
     "true|undefined|undefined"},
    // Members of another object do nothing.
    {8,
     "var o = {}; o.f = NetStream.prototype.onPeerConnect; trace(o.f()); o.g = "
     "NetStream.prototype.setBufferTime;"
     "trace(o.g(5));",
     "undefined|undefined"},
    // Which members enumerate.
    {8, "var ns = new NetStream(); var k = []; for (var n in ns) k.push(n); k.sort(); trace(k.join(\",\"));",
     "bufferLength,bufferTime,bytesLoaded,bytesTotal,time"},
    {8, "var v = new Video(); trace(typeof v.attachVideo); trace(v.attachVideo(null));",
     "function|undefined"},
    // Without a root clip a report has nowhere to run: it is dropped.
    {8,
     "var ns = new NetStream(); ns.onStatus = function (i) { trace(i.code); }; ns.pause(true); "
     "trace(\"ok\");",
     "ok"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NetStreamClassTest, ::testing::ValuesIn(CLASS_CASES));

// ---- FLV values

flv::Value number(double d) { return flv::Value{flv::Value::Number{d}}; }
// The variable names are spans over the caller's characters, not copies, so the names passed in
// must outlive the result; the callers use string literals. The length comes from strlen, which
// leaves the terminating zero out of the name.
std::vector<flv::Variable> entries(const std::vector<std::pair<const char*, flv::Value>>& list) {
    std::vector<flv::Variable> out;
    for (const auto& [n, v] : list)
        out.push_back(flv::Variable{std::span(reinterpret_cast<const uint8_t*>(n), std::strlen(n)), v});
    return out;
}

class FlvValuesTest : public ClassesFixture {};

TEST_F(FlvValuesTest, ConvertAsAvm1Values) {
    // 0xE9 would open a three-byte UTF-8 sequence, but 'b' cannot continue it. A decoder that
    // dropped or merged the byte would give fewer than the three units checked below.
    static const uint8_t LATIN[] = {'a', 0xE9, 'b'};
    with_context(8, [&](Activation& a) {
        // Numbers; -0 arrives as 0.
        Value z = FlvValueAvm1Ext::to_avm1_value(number(-0.0), a);
        // The sign bit is tested directly because -0.0 == 0.0 holds, so an equality check would
        // pass even if the negative zero came through.
        EXPECT_FALSE(std::signbit(z.as_number_raw()));
        // An invalid UTF-8 byte stands for itself.
        Value s = FlvValueAvm1Ext::to_avm1_value(flv::Value{flv::Value::String{LATIN}}, a);
        ASSERT_EQ(s.kind(), ValueKind::String);
        // Coercion can fail, so the result is asserted before it is dereferenced for its length
        // and units.
        auto text = s.coerce_to_string(a);
        ASSERT_TRUE(text);
        ASSERT_EQ(text->len(), 3u);
        EXPECT_EQ(text->as_wstr().unit(1), 0xE9u);
        // An ECMA array becomes a plain object; later names overwrite earlier ones.
        Value o = FlvValueAvm1Ext::to_avm1_value(
            flv::Value{flv::Value::EcmaArray{
                entries({{"duration", number(10)}, {"width", number(320)}, {"width", number(640)}})}},
            a);
        ASSERT_EQ(o.kind(), ValueKind::Object);
        EXPECT_EQ(obj::get(a, o.as_object_raw(), a.str("duration"))->as_number_raw(), 10.0);
        EXPECT_EQ(obj::get(a, o.as_object_raw(), a.str("width"))->as_number_raw(), 640.0);
        // A strict array: an Array of length 3 whose length does not enumerate.
        Value arr = FlvValueAvm1Ext::to_avm1_value(
            flv::Value{
                flv::Value::StrictArray{{number(1), number(2), flv::Value{flv::Value::Boolean{true}}}}},
            a);
        ASSERT_EQ(arr.kind(), ValueKind::Object);
        EXPECT_EQ(*obj::length(a, arr.as_object_raw()), 3);
        const auto keys = obj::get_keys(a, arr.as_object_raw(), false);
        // The names are compared one by one as well as counted: a count of 3 alone could also come
        // from an enumerable "length" standing in for a lost element.
        for (const AvmString& k : keys) EXPECT_NE(k.to_utf8(), "length");
        EXPECT_EQ(keys.size(), 3u);
        EXPECT_TRUE(obj::get(a, arr.as_object_raw(), a.str("2"))->as_bool_raw());
        // A date is the instant in UTC whatever its local offset.
        Value d = FlvValueAvm1Ext::to_avm1_value(flv::Value{flv::Value::Date{0.0, 600}}, a);
        ASSERT_EQ(d.kind(), ValueKind::Object);
        // The time is read through the object's own script methods, which shows that the result
        // works as a Date and not merely as an object. Had the offset of 600 been applied, getTime
        // would give something other than 0.
        auto t = fn::call_method(a, d.as_object_raw(), a.str("getTime"), {}, CallReason::Call);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->as_number_raw(), 0.0);
        auto y = fn::call_method(a, d.as_object_raw(), a.str("getUTCFullYear"), {}, CallReason::Call);
        EXPECT_EQ(y->as_number_raw(), 1970.0);
        // The kinds without an AVM1 form.
        EXPECT_TRUE(FlvValueAvm1Ext::to_avm1_value(flv::Value{flv::Value::Reference{1}}, a).is_undefined());
        EXPECT_TRUE(FlvValueAvm1Ext::to_avm1_value(flv::Value{flv::Value::MovieClip{}}, a).is_undefined());
        EXPECT_EQ(FlvValueAvm1Ext::to_avm1_value(flv::Value{flv::Value::Null{}}, a).kind(), ValueKind::Null);
        EXPECT_TRUE(FlvValueAvm1Ext::to_avm1_value(flv::Value{flv::Value::Undefined{}}, a).is_undefined());
    });
}

// ---- in a player

struct NetStreamSharedLog final : LogBackend {
    // The player takes ownership of the log backend, so the lines go to a vector shared with the
    // test, which can still read them without reaching into the player.
    explicit NetStreamSharedLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// Owns a temporary directory, an executor and a player, and runs the compiled program as the root
// movie. The constructor returns after the first frame, so a test that needs no stream time can
// read the traces at once; the others call tick first.
class StreamPlayer {
public:
    StreamPlayer(uint8_t swf, const std::string& js,
                 const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {}) {
        // One test may build many players, as the pause table does, and test processes may run
        // side by side. The counter keeps directories apart within a process and the process id
        // keeps them apart between processes.
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-netstream-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        // The stream is a temporary, so it is flushed and closed at the end of the statement. The
        // file is therefore complete before the player is asked to open it.
        auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
            std::ofstream(dir_ / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        };
        write("movie.swf",
              run_source_tool("js2avm1", js, " --swf " + std::to_string(swf) + " -o /dev/stdout"));
        // Media files must be in place before the first frame, since the program may call play()
        // on one of them while that frame runs.
        for (const auto& [n, b] : files) write(n, b);
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_log(std::make_unique<NetStreamSharedLog>(traces_))
                      .with_hooks(frame_hooks_with_avm1())
                      .build();
        // Fetching only starts the load. Running the executor until idle finishes it, so the frame
        // that follows has a movie to run, and the second drain completes work that this frame
        // started.
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
        executor_->run_until_idle();
    }
    // The player goes first, then the executor, and the directory only once both are released
    // here. Removal takes an error code because an exception leaving a destructor would end the
    // whole test process.
    ~StreamPlayer() {
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Time moves first and the executor is drained afterwards, so work queued by the tick is done
    // before the caller looks at the traces.
    void tick(double ms) {
        player_->lock()->tick(ms);
        executor_->run_until_idle();
    }
    // A bar is put in only when something is already there, so two lines "a" and "b" give "a|b"
    // with no bar at either end.
    std::string traces() const {
        std::string out;
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        return out;
    }

private:
    // The defaults below create the executor and the trace vector before the constructor body
    // runs, which hands both to the player builder.
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    SharedPlayerRef player_;
};

// Put in front of a test's own statements, so the handler is set before anything can report. A
// report without a description prints "undefined" as its third field.
const char* const STATUS_TRACE =
    "var ns = new NetStream(); ns.onStatus = function (i) { trace(i.code + \",\" + i.level + \",\" + "
    "i.description); };";

TEST(NetStreamPlayer, PauseFollowsTheArgumentRules) {
    struct Case {
        uint8_t swf;
        const char* arg;
        bool pauses;
    };
    // The string rows show the version split: at 7 a string pauses when it is not empty, while at
    // 6 it is read as a number, so "2" pauses but "0" and "abc" (NaN) do not.
    const Case cases[] = {
        {7, "\"\"", false}, {6, "\"0\"", false}, {7, "\"abc\"", true}, {6, "\"abc\"", false},
        {6, "\"2\"", true}, {8, "null", false},  {8, "true", true},    {8, "false", false},
        {8, "1", true},     {8, "0", false},     {8, "NaN", false},    {8, "{}", true},
    };
    for (const Case& k : cases) {
        // No tick is needed: the pause report runs inside the pause() call, which is why its trace
        // comes before "done".
        StreamPlayer p(k.swf, std::string(STATUS_TRACE) + "ns.pause(" + k.arg + "); trace(\"done\");");
        EXPECT_EQ(p.traces(), k.pauses ? "NetStream.Pause.Notify,status,Pausing|done" : "done")
            << "swf " << int(k.swf) << " pause(" << k.arg << ")";
    }
    // Without an argument: a silent toggle.
    StreamPlayer p(8, std::string(STATUS_TRACE) + "ns.pause(); ns.pause(); trace(\"done\");");
    // The first call pauses and the second resumes, and neither may report, so the program's own
    // trace is all that is left.
    EXPECT_EQ(p.traces(), "done");
}

TEST(NetStreamPlayer, PlayWithoutANameStartsAndWaits) {
    // play() reports its start before it returns, ahead of "played". The seek notification comes
    // after the program's last trace, so the order of the three entries tells immediate reports
    // from deferred ones.
    StreamPlayer p(8, std::string(STATUS_TRACE) + "ns.play(); ns.seek(1.5); trace(\"played\");");
    p.tick(100);
    p.tick(100);
    // The seek reports its notification; AVM1 streams get no completion.
    EXPECT_EQ(p.traces(),
              "NetStream.Play.Start,status,undefined|played|NetStream.Seek.Notify,status,undefined");
}

// Gives the lowest n bytes of v, highest first, and drops anything above them: be(320, 2) is 01 40
// and be(320, 3) is 00 01 40. Every multi-byte field of the test files goes through here.
std::vector<uint8_t> be(uint64_t v, int n) {
    std::vector<uint8_t> b;
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// An FLV of script-data tags, each one (name, AMF0 value bytes).
std::vector<uint8_t> script_flv(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tags) {
    // The nine-byte file header: signature, version 1, no audio or video flag, and the header's
    // own length, 9, as a 32-bit number.
    std::vector<uint8_t> out{'F', 'L', 'V', 1, 0, 0, 0, 0, 9};
    uint32_t last = 0;
    uint32_t ts = 0;
    for (const auto& [name, value] : tags) {
        // A tag body opens with the AMF0 string marker 2, a 16-bit length and the handler name;
        // the value bytes follow with their own marker.
        std::vector<uint8_t> body{2};
        auto n = be(name.size(), 2);
        body.insert(body.end(), n.begin(), n.end());
        body.insert(body.end(), name.begin(), name.end());
        body.insert(body.end(), value.begin(), value.end());
        auto add = [&](const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
        // Every tag is preceded by the size of the one before it, 0 for the first. Then come type
        // 18 (script data), body size, timestamp, its high byte and a zero stream id.
        add(be(last, 4));
        out.push_back(18);
        add(be(body.size(), 3));
        add(be(ts, 3));
        out.push_back(0);
        add(be(0, 3));
        add(body);
        // The tag header is 1 + 3 + 3 + 1 + 3 = 11 bytes. For "onBoom" with a number the body is 1
        // + 2 + 6 + 9 = 18, so the next size field holds 29.
        last = static_cast<uint32_t>(11 + body.size());
        // Tags lie 10 ms apart, so the three of the script data test are stamped 0, 10 and 20 and
        // fall well inside one tick of 100.
        ts += 10;
    }
    auto end = be(last, 4);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// Marker 0 followed by the eight bytes of the double, highest first: 1.0 becomes 00 3F F0 and six
// zero bytes. The bits are taken with memcpy, since reading a double through an integer pointer is
// undefined.
std::vector<uint8_t> amf_number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    auto b = be(bits, 8);
    b.insert(b.begin(), 0);
    return b;
}

TEST(NetStreamPlayer, ScriptDataCallsTheHandlersInOrder) {
    // onMetaData: an ECMA array {duration: 10, width: 320}; then a handler that
    // throws, then one after it.
    std::vector<uint8_t> meta{8, 0, 0, 0, 2};
    for (const auto& [k, v] : std::vector<std::pair<std::string, double>>{{"duration", 10}, {"width", 320}}) {
        // Names inside the array carry a length but no string marker, unlike the handler name at
        // the start of the tag body.
        auto n = be(k.size(), 2);
        meta.insert(meta.end(), n.begin(), n.end());
        meta.insert(meta.end(), k.begin(), k.end());
        auto num = amf_number(v);
        meta.insert(meta.end(), num.begin(), num.end());
    }
    // An empty name (length 0) and the end marker 9 close the array.
    meta.insert(meta.end(), {0, 0, 9});
    const auto file =
        script_flv({{"onMetaData", meta}, {"onBoom", amf_number(1)}, {"onCuePoint", amf_number(2)}});
    StreamPlayer p(8,
                   "var ns = new NetStream(); ns.onStatus = function (i) { trace(i.code); };"
                   "ns.onMetaData = function (m) { trace(\"meta \" + m.duration + \" \" + m.width); };"
                   "ns.onBoom = function (x) { throw \"boom\"; };"
                   "ns.onCuePoint = function (x) { trace(\"cue \" + x); };"
                   "ns.play(\"s.flv\");",
                   {{"s.flv", file}});
    // A single tick has to deliver all three tags. "boom" leaves no trace of its own, and "cue 2"
    // after it proves that a throwing handler does not stop the ones that follow.
    p.tick(100);
    EXPECT_EQ(p.traces(),
              "NetStream.Play.Start|NetStream.Buffer.Full|meta 10 320|cue 2|NetStream.Buffer.Flush|"
              "NetStream.Play.Stop|NetStream.Buffer.Empty");
}

}  // namespace
}  // namespace vindle::avm1::testing
