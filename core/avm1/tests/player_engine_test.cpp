// The engine inside a real player: movies assembled by tests/tools/avm1asm and
// played frame by frame with the engine's frame hooks, as the hosts run them.
// The script time limit, the recursion limit of a ScriptLimits tag, and clip
// objects made at post-instantiation (registered classes, clip events,
// duplication and removal).
#include <memory>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm1/tests/tree_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

// Trace lines into a list the test keeps.
struct SharedLog final : LogBackend {
    explicit SharedLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

class EnginePlayer {
public:
    explicit EnginePlayer(const std::string& source,
                          std::chrono::nanoseconds limit = std::chrono::seconds(60),
                          std::vector<std::pair<std::string, std::string>> parameters = {}) {
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        auto bytes = assemble(source, false);
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_log(std::make_unique<SharedLog>(traces_))
                      .with_hooks(frame_hooks_with_avm1())
                      .with_max_execution_duration(limit)
                      .build();
        player_->lock()->fetch_root_movie("movie.swf", std::move(parameters), nullptr);
        executor_->run_until_idle();
    }
    ~EnginePlayer() {
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) player_->lock()->run_frame();
    }
    std::string traces() const {
        std::string out;
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        return out;
    }
    SharedPlayerRef& player() { return player_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    SharedPlayerRef player_;
};

// A script that runs past the player's time limit ends there, and every AVM1
// script of the player stops for good; the frames go on.
TEST(PlayerEngine, ScriptPastTheTimeLimitHaltsTheEngine) {
    EnginePlayer p(R"(
.swf 6
push "start"
trace
loop:
jump loop
.frame
push "frame 2"
trace
.frame
)",
                   std::chrono::milliseconds(20));
    p.frames(2);
    EXPECT_EQ(p.traces(), "start");
    p.player()->lock()->mutate_with_update_context([](UpdateContext& context) {
        ASSERT_NE(context.avm1, nullptr);
        EXPECT_TRUE(context.avm1->halted());
        EXPECT_EQ(context.stage->root_clip().as<display_object::MovieClip>()->current_frame(), 2);
    });
}

// The host's movie parameters are variables of the root clip before its first
// frame runs, as strings, in order (a name given twice keeps the later value).
TEST(PlayerEngine, MovieParametersAreRootVariables) {
    EnginePlayer p(R"(
.swf 8
push "_root"
getvariable
push "level"
getmember
trace
push "name"
getvariable
trace
push "level"
getvariable
typeof
trace
.frame
)",
                   std::chrono::seconds(60), {{"level", "3"}, {"name", "Vindle"}, {"level", "7"}});
    p.frames(1);
    EXPECT_EQ(p.traces(), "7|Vindle|string");
}

// A movie's ScriptLimits tag sets how deep functions may recurse: 10 in place of
// 255, the frame's own activation counting as the first level.
TEST(PlayerEngine, ScriptLimitsSetTheRecursionDepth) {
    const char* const source = R"(
.swf 6
%s
push "d", 0
setvariable
function "f" () {
  push "d", "d"
  getvariable
  increment
  setvariable
  push 0, "f"
  callfunction
  pop
}
push 0, "f"
callfunction
pop
push "d"
getvariable
trace
.frame
)";
    for (const auto& [limits, expected] :
         std::vector<std::pair<std::string, std::string>>{{".scriptlimits 10 1", "9"}, {"", "254"}}) {
        char text[1024];
        std::snprintf(text, sizeof text, source, limits.c_str());
        EnginePlayer p(text);
        p.frames(1);
        // The call that passes the limit fails and halts the engine before the trace.
        EXPECT_EQ(p.traces(), "") << limits;
        p.player()->lock()->mutate_with_update_context([&](UpdateContext& context) {
            Object root = script_object_of(context.stage->root_clip());
            auto d = obj::get_data(root, AvmString::new_utf8(context.gc(), "d"), 6);
            ASSERT_TRUE(d);
            EXPECT_EQ(std::to_string(static_cast<int>(d->as_number_raw())), expected) << limits;
        });
    }
}

// Clips get their objects when they are made: a registered class gives the
// prototype and runs its constructor (queued for a timeline clip, at once for a
// copy made by script); clip events are copied to duplicates.
TEST(PlayerEngine, ClipObjectsWithRegisteredClasses) {
    EnginePlayer p(R"(
.swf 6
.sprite 1 1 {
.frame
}
.export 1 "Ball"
function "Ball" () {
  push "ctor "
  push "this"
  getvariable
  push "_name"
  getmember
  add2
  trace
}
.frame
.place 1 1 "b" load {
push "load b"
trace
}
push "placed"
trace
.frame
push "b", "copy", 16384
clonesprite
push "cloned"
trace
push "copy"
getvariable
push "Ball"
getvariable
instanceof
trace
)");
    p.frames(1);
    // Object.registerClass("Ball", Ball), as the Object class will do it.
    p.player()->lock()->mutate_with_update_context([](UpdateContext& context) {
        Object root = script_object_of(context.stage->root_clip());
        AvmString name = AvmString::new_utf8(context.gc(), "Ball");
        auto ball = obj::get_data(root, name, 6);
        ASSERT_TRUE(ball && ball->kind() == ValueKind::Object);
        context.avm1->register_constructor(context.gc(), 6, name, ball->as_object_raw());
    });
    p.frames(2);
    EXPECT_EQ(p.traces(), "ctor b|load b|placed|ctor copy|cloned|true|load b");
}

// A drag started by script moves its clip in every frame after the actions,
// without waiting for a mouse event or for the drag to stop.
TEST(PlayerEngine, DragFollowsInEveryFrame) {
    EnginePlayer p(R"(
.swf 6
.sprite 1 1 {
.frame
}
.place 1 1 "a"
push 5, 6, 5, 6, 1, 1, "a"
startdrag
.frame
)");
    p.frames(2);
    p.player()->lock()->mutate_with_update_context([](UpdateContext& context) {
        DisplayObject a = child_by_name(context.stage->root_clip(), wstr::WStr("a"), true);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->x().get(), 100);
        EXPECT_EQ(a->y().get(), 120);
        ASSERT_TRUE(context.drag_object && *context.drag_object);
        EXPECT_EQ((*context.drag_object)->display_object, a);
    });
}

// A removed child stops resolving by name at once, removed by script or by the
// timeline going back before its placement; what a script stored on the parent
// is left alone.
TEST(PlayerEngine, RemovedChildrenStopResolvingByName) {
    EnginePlayer p(R"(
.swf 6
.sprite 1 1 {
.frame
}
push "keep", 5
setvariable
.frame
.place 1 1 "b"
push "b", "copy", 16384
clonesprite
push "copy"
getvariable
typeof
trace
push "copy"
removesprite
push "copy"
getvariable
typeof
trace
push "b"
getvariable
typeof
trace
.frame
gotoframe 0
push "b"
getvariable
typeof
trace
push "keep"
getvariable
trace
)");
    p.frames(3);
    EXPECT_EQ(p.traces(), "movieclip|undefined|movieclip|undefined|5");
}

// A sprite placing itself twice on a two-frame loop: "f", the first copy, is
// among those whose second placement the first frame's placement budget refused,
// which stops its timeline's placements. A script still attaches a child to it
// (whose own timeline places its shape), and the child stays through f's loops;
// f's depth 2 stays empty.
TEST(PlayerEngine, AClipTheBudgetStoppedStillTakesScriptChildren) {
    EnginePlayer p(R"(
.swf 8
.shape 10
.sprite 2 1 {
.place 10 1 "sh"
}
.export 2 "box"
.sprite 1 2 {
.place 1 1
.place 1 2
.frame
.frame
}
.place 1 1 "f"
.frame
push 2, "a", "box", 3, "f"
getvariable
push "attachMovie"
callmethod
pop
push "f"
getvariable
push "a"
getmember
push "sh"
getmember
typeof
trace
.frame
.frame
.frame
.frame
.frame
push "f"
getvariable
push "a"
getmember
typeof
trace
push -16383, 1, "f"
getvariable
push "getInstanceAtDepth"
callmethod
typeof
trace
push -16382, 1, "f"
getvariable
push "getInstanceAtDepth"
callmethod
typeof
trace
stop
.frame
)");
    p.frames(7);
    EXPECT_EQ(p.traces(), "movieclip|movieclip|movieclip|undefined");
}

}  // namespace
}  // namespace vindle::avm1::testing
