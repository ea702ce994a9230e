// Timeline, property, URL and host actions on a played movie: gotos by frame and
// label, Call, WaitForFrame, GetProperty/SetProperty by index, GetUrl/GetUrl2
// through a recording navigator, the GetTime drift and RandomNumber.
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/backend/navigator.hpp"
#include "core/rng.hpp"

namespace vindle::avm1::testing {
namespace {

// Three root frames labelled first, second and third; frame 3 traces "f3".
const char* const FRAMES = R"(
.label "first"
.frame
.label "second"
.frame
.label "third"
push "f3"
trace
.frame
)";

struct Run {
    const char* source;
    const char* expected;
};

std::string run_on_root(const char* source, Avm1::DecodeMode mode) {
    TreePlayer tp(7, FRAMES);
    RecordingLog log;
    auto bytes = assemble(source);
    tp.run(
        7, "_level0",
        [&](Activation& a, Tree&) {
            a.avm1().decode_mode = mode;
            auto r = a.run_actions(slice_of(bytes, 7));
            if (!r) log.traces.push_back("error:" + debug_string(r.error()));
        },
        &log);
    std::string out;
    for (const auto& t : log.traces) out += (out.empty() ? "" : "|") + t;
    return out;
}

const char* const CURRENT = "push \"\", 4\ngetproperty\ntrace\n";

TEST(TimelineActions, GotosCallAndProperties) {
    const std::string cur = CURRENT;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"gotoframe 1\n" + cur, "2"},
        {"gotolabel \"third\"\n" + cur, "3"},
        {"gotolabel \"nope\"\n" + cur, "1"},
        {"nextframe\nnextframe\n" + cur + "previousframe\n" + cur, "3|2"},
        {"push \"second\"\ngotoframe2 0\n" + cur, "2"},
        {"push 1\ngotoframe2 0 2\n" + cur, "3"},
        // Call runs another frame's actions at once; a frame past 65535 runs nothing.
        {"push \"3\"\ncall\npush \"third\"\ncall\npush 70000\ncall\npush \"after\"\ntrace", "f3|f3|after"},
        // Display properties by index; 22 and -1 are no property; -0.5 names _x.
        {"push \"a\", 0, 50\nsetproperty\npush \"a\", -0.5\ngetproperty\ntrace", "50"},
        {"push \"a\", 22\ngetproperty\ntypeof\ntrace\npush \"a\", -1\ngetproperty\ntypeof\ntrace",
         "undefined|undefined"},
        {"push \"nothing\", 0\ngetproperty\ntypeof\ntrace", "undefined"},
        {"push \"a\", 11\ngetproperty\ntrace", "/a"},
        // A frame beyond 16000 is never loaded: the next action is skipped.
        {"waitforframe 20000 2\npush \"skipped\"\ntrace\npush \"after\"\ntrace", "after"},
        {"waitforframe 0 1\npush \"loaded\"\ntrace", "loaded"},
        {"push 20000\nwaitforframe2 2\npush \"skipped\"\ntrace\npush \"after\"\ntrace", "after"},
        {"push 2.5\nwaitforframe2 1\npush \"loaded\"\ntrace", "loaded"},
        // ToggleQuality: High goes to Low, anything else back to High.
        {"togglequality\npush \"\", 19\ngetproperty\ntrace\ntogglequality\npush \"\", 19\ngetproperty\ntrace",
         "LOW|HIGH"},
    };
    for (const auto& [source, expected] : cases) {
        const std::string generic = run_on_root(source.c_str(), Avm1::DecodeMode::Never);
        EXPECT_EQ(generic, expected) << source;
        EXPECT_EQ(run_on_root(source.c_str(), Avm1::DecodeMode::Always), generic) << source;
    }
}

// A quality change draws bitmap caches again: ToggleQuality marks every cache of
// the tree invalid, as the _quality property does.
TEST(TimelineActions, ToggleQualityInvalidatesBitmapCaches) {
    TreePlayer tp(7, FRAMES);
    RecordingLog log;
    auto bytes = assemble("togglequality");
    tp.run(
        7, "_level0",
        [&](Activation& a, Tree& tree) {
            DisplayObject clip = tree.clips.at("a");
            clip->base().bitmap_cache = std::make_unique<BitmapCache>();
            clip->base().bitmap_cache->matrix = {1.0f, 0.0f, 0.0f, 1.0f};
            ASSERT_FALSE(clip->base().bitmap_cache->is_dirty());
            ASSERT_TRUE(a.run_actions(slice_of(bytes, 7)));
            EXPECT_TRUE(clip->base().bitmap_cache->is_dirty());
        },
        &log);
}

// Records navigations; everything else goes to the null navigator.
class RecordingNavigator final : public NavigatorBackend {
public:
    std::vector<std::string> calls;
    void navigate_to_url(std::string_view url, std::string_view target,
                         std::optional<std::pair<NavigationMethod, FormVariables>> vars) override {
        std::string line = std::string(url) + " -> " + std::string(target);
        if (vars) {
            line += vars->first == NavigationMethod::Get ? " GET" : " POST";
            for (const auto& [k, v] : vars->second) line += " " + k + "=" + v;
        }
        calls.push_back(line);
    }
    void navigate_to_url_normalized(std::string_view url, std::string_view target,
                                    std::optional<std::pair<NavigationMethod, FormVariables>> vars) override {
        navigate_to_url(url, target, std::move(vars));
    }
    Task<FetchResult> fetch(Request request) override { return inner_.fetch(std::move(request)); }
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override {
        return inner_.resolve_url(url);
    }
    void spawn_future(LoadTask task) override { inner_.spawn_future(std::move(task)); }
    url::Url pre_process_url(url::Url url) const override { return url; }
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override {
        inner_.connect_socket(std::move(host), port, timeout, handle, std::move(outgoing), std::move(events));
    }

private:
    NullNavigatorBackend inner_;
};

class HostActionsTest : public Avm1Fixture {};

TEST_F(HostActionsTest, GetUrlNavigatesUnfiltered) {
    RecordingNavigator nav;
    with_activation(7, [&](Activation& a) {
        a.context.navigator = &nav;
        auto bytes = assemble(R"SRC(
            geturl "javascript:alert(1)" "_blank"
            push "v", "a b"
            setvariable
            push "page.html", "win"
            geturl2 1
            push "post.cgi", "w2"
            geturl2 2
            push "plain", "_self"
            geturl2 0
            geturl "w" "_level"
            geturl "bad" "_levelx"
            push "neg", "_level-1"
            geturl2 0
        )SRC");
        ASSERT_TRUE(a.run_actions(slice_of(bytes, 7)));
    });
    // "_level" alone names a window for GetUrl, an unparsable level is dropped, and
    // a negative level is a window for GetUrl2.
    EXPECT_EQ(nav.calls, (std::vector<std::string>{"javascript:alert(1) -> _blank",
                                                   "page.html -> win GET v=a b", "post.cgi -> w2 POST v=a b",
                                                   "plain -> _self", "w -> _level", "neg -> _level-1"}));
}

// Variables go to the navigator in the order for-in gives them (the newest
// name first), not sorted by name: GetUrl2 and LoadVars.send alike.
TEST_F(HostActionsTest, SentVariablesKeepTheMoviesOrder) {
    RecordingNavigator nav;
    with_activation(7, [&](Activation& a) {
        a.context.navigator = &nav;
        auto bytes = assemble(R"SRC(
            push "a", "1"
            setvariable
            push "z", "2"
            setvariable
            push "page.html", "win"
            geturl2 1
            push 0, "LoadVars"
            newobject
            store 1
            pop
            push r:1, "b", "3"
            setmember
            push r:1, "y", "4"
            setmember
            push r:1, "b", "5"
            setmember
            push "GET", "w2", "send.cgi", 3, r:1, "send"
            callmethod
            trace
        )SRC");
        ASSERT_TRUE(a.run_actions(slice_of(bytes, 7)));
    });
    EXPECT_EQ(log.traces, std::vector<std::string>{"true"});
    EXPECT_EQ(nav.calls,
              (std::vector<std::string>{"page.html -> win GET z=2 a=1", "send.cgi -> w2 GET y=4 b=5"}));
}

// The 20th GetTime call of the player adds 1 ms to every later reading, the
// 25th another; RandomNumber below 1 pushes 0 and otherwise stays below the maximum.
TEST_F(HostActionsTest, GetTimeDriftAndRandomNumber) {
    uint32_t calls = 0, offset = 0;
    AvmRng rng(12345);
    with_activation(7, [&](Activation& a) {
        a.context.get_time_calls = &calls;
        a.context.time_offset = &offset;
        a.context.rng = &rng;
        std::string src;
        for (int i = 0; i < 19; ++i) src += "gettime\npop\n";
        auto bytes = assemble(src);
        ASSERT_TRUE(a.run_actions(slice_of(bytes, 7)));
        EXPECT_EQ(offset, 0u);
        auto one = assemble("gettime\npop\n");
        ASSERT_TRUE(a.run_actions(slice_of(one, 7)));
        EXPECT_EQ(offset, 1u);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(a.run_actions(slice_of(one, 7)));
        EXPECT_EQ(offset, 1u);
        ASSERT_TRUE(a.run_actions(slice_of(one, 7)));
        EXPECT_EQ(offset, 2u);
        auto rand = assemble(R"(
            push 0
            randomnumber
            trace
            push -5
            randomnumber
            trace
            push nan
            randomnumber
            trace
            push 1
            randomnumber
            trace
        )");
        ASSERT_TRUE(a.run_actions(slice_of(rand, 7)));
        EXPECT_EQ(log.traces, (std::vector<std::string>{"0", "0", "0", "0"}));
        auto ten = assemble("push 10\nrandomnumber\n");
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(a.run_actions(slice_of(ten, 7)));
            const double v = a.stack_pop().as_number_raw();
            EXPECT_TRUE(v >= 0 && v < 10 && v == std::trunc(v)) << v;
        }
    });
    // The same seed gives the same sequence.
    AvmRng x(7), y(7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(x.generate_random_number(), y.generate_random_number());
}

}  // namespace
}  // namespace vindle::avm1::testing
