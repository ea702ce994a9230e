// The AS3 display classes in a real player, driven from the root class's
// constructor. The errors: each failing call of a table runs inside its own
// try block and traces the error's id (or that nothing was thrown); the tree
// is traced afterwards to show that no failing call changed it. The container
// checks come in their documented order, an add that would nest deeper than
// the display tree allows throws StackOverflowError 1023, and a missing frame
// label throws only in movies of version 11 and later. The timeline: gotos by
// number, numeric text and label, inside and across scenes, the labels and
// scenes read back, and the scene steps.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle {
namespace {

using tests::Bytes;

// Locals of the constructor: 1 p (a sprite holding a), 2 a, 3 b (no parent),
// 4 the caught error, 6 the deepest sprite of the first chain, 5 and 8 the
// ends of the second chain, 7 and 9 counters.
struct Case {
    // Pasted into a quoted pushstring as it stands, so it must hold no double quote or line break.
    std::string label;
    // Jump labels used here share one method body with those of the other cases, so a loop needs
    // names of its own, as `grow` and `down` have. callpropvoid drops the result of methods that
    // return one, such as removeChild.
    std::string ops;  // the call that should throw, leaving nothing on the stack
};

// The order matters. The rows run one after another in a single constructor, the joined chains
// need local 6 from the row before, and expected() lists its lines in the same order, so a row
// added here needs a line there at the same place.
std::vector<Case> cases() {
    // In the chain of 300, local 6 and the counter in local 7 move on only after addChild has
    // returned. When it throws, local 6 is therefore still the deepest attached sprite and local 7
    // the number of successful adds, 256. The next row reuses local 5 for the top of its own chain
    // and tries to hang that chain below local 6.
    return {
        {"addChild(null)", "getlocal_1\npushnull\ncallpropvoid addChild 1"},
        {"addChild(self)", "getlocal_1\ngetlocal_1\ncallpropvoid addChild 1"},
        {"addChild(ancestor)", "getlocal_2\ngetlocal_1\ncallpropvoid addChild 1"},
        {"addChildAt(b, 2)", "getlocal_1\ngetlocal_3\npushbyte 2\ncallpropvoid addChildAt 2"},
        {"addChildAt(b, -1)", "getlocal_1\ngetlocal_3\npushbyte -1\ncallpropvoid addChildAt 2"},
        {"addChildAt(self, 9)", "getlocal_1\ngetlocal_1\npushbyte 9\ncallpropvoid addChildAt 2"},
        {"removeChild(null)", "getlocal_1\npushnull\ncallpropvoid removeChild 1"},
        {"removeChild(b)", "getlocal_1\ngetlocal_3\ncallpropvoid removeChild 1"},
        {"removeChildAt(-1)", "getlocal_1\npushbyte -1\ncallpropvoid removeChildAt 1"},
        {"removeChildAt(1)", "getlocal_1\npushbyte 1\ncallpropvoid removeChildAt 1"},
        {"removeChildren(0, 1)", "getlocal_1\npushbyte 0\npushbyte 1\ncallpropvoid removeChildren 2"},
        {"removeChildren(1, 0)", "getlocal_1\npushbyte 1\npushbyte 0\ncallpropvoid removeChildren 2"},
        {"removeChildren(-1, 0)", "getlocal_1\npushbyte -1\npushbyte 0\ncallpropvoid removeChildren 2"},
        {"getChildAt(1)", "getlocal_1\npushbyte 1\ncallpropvoid getChildAt 1"},
        {"getChildAt(-1)", "getlocal_1\npushbyte -1\ncallpropvoid getChildAt 1"},
        {"getChildIndex(null)", "getlocal_1\npushnull\ncallpropvoid getChildIndex 1"},
        {"getChildIndex(b)", "getlocal_1\ngetlocal_3\ncallpropvoid getChildIndex 1"},
        {"setChildIndex(b, 0)", "getlocal_1\ngetlocal_3\npushbyte 0\ncallpropvoid setChildIndex 2"},
        {"setChildIndex(a, 2)", "getlocal_1\ngetlocal_2\npushbyte 2\ncallpropvoid setChildIndex 2"},
        {"swapChildren(a, null)", "getlocal_1\ngetlocal_2\npushnull\ncallpropvoid swapChildren 2"},
        {"swapChildren(b, null)", "getlocal_1\ngetlocal_3\npushnull\ncallpropvoid swapChildren 2"},
        {"swapChildrenAt(0, 1)", "getlocal_1\npushbyte 0\npushbyte 1\ncallpropvoid swapChildrenAt 2"},
        {"contains(null)", "getlocal_1\npushnull\ncallpropvoid contains 1"},
        {"blendMode = NORMAL", "getlocal_2\npushstring \"NORMAL\"\nsetproperty blendMode"},
        {"blendMode = null", "getlocal_2\npushnull\nsetproperty blendMode"},
        {"tabIndex = -2", "getlocal_2\npushbyte -2\nsetproperty tabIndex"},
        {"hitTestObject(null)", "getlocal_2\npushnull\ncallpropvoid hitTestObject 1"},
        {"localToGlobal(null)", "getlocal_2\npushnull\ncallpropvoid localToGlobal 1"},
        {"globalToLocal(null)", "getlocal_2\npushnull\ncallpropvoid globalToLocal 1"},
        {"scale9Grid without content",
         "getlocal_2\nfindpropstrict Rectangle\npushbyte 1\npushbyte 1\npushbyte 2\npushbyte 2\n"
         "constructprop Rectangle 4\nsetproperty scale9Grid"},
        {"name of a timeline child",
         "getlocal_0\npushbyte 0\ncallproperty getChildAt 1\npushstring \"x\"\n"
         "setproperty name"},
        {"new DisplayObject", "findpropstrict DisplayObject\nconstructprop DisplayObject 0\npop"},
        {"new DisplayObjectContainer",
         "findpropstrict DisplayObjectContainer\nconstructprop DisplayObjectContainer 0\npop"},
        {"gotoAndStop(missing label)", "getlocal_2\npushstring \"missing\"\ncallpropvoid gotoAndStop 1"},
        // A chain of sprites grown one level at a time stops at the bound.
        {"chain of 300",
         "findpropstrict Sprite\nconstructprop Sprite 0\ndup\nsetlocal 5\nsetlocal 6\npushbyte 0\nsetlocal "
         "7\n"
         "grow:\nlabel\ngetlocal 6\nfindpropstrict Sprite\nconstructprop Sprite 0\n"
         "callproperty addChild 1\nsetlocal 6\ninclocal_i 7\ngetlocal 7\npushshort 300\niflt grow"},
        // A chain of 100 added below the first chain's deepest sprite would pass
        // the bound: it stays apart.
        {"joined chains",
         "findpropstrict Sprite\nconstructprop Sprite 0\ndup\nsetlocal 5\nsetlocal 8\npushbyte 0\nsetlocal "
         "9\n"
         "down:\nlabel\ngetlocal 8\nfindpropstrict Sprite\nconstructprop Sprite 0\ndup\nsetlocal 8\n"
         "callpropvoid addChild 1\ninclocal_i 9\ngetlocal 9\npushshort 100\niflt down\n"
         "getlocal 6\ngetlocal 5\ncallpropvoid addChild 1"},
    };
}

// Writes the assembly text of the whole program. Each case becomes a block with its own start,
// end, handler and next labels, and every block falls through to the next one whether its call
// threw or not, so one run reports on all cases.
std::string program() {
    std::string body;
    int n = 0;
    for (const Case& c : cases()) {
        const std::string k = std::to_string(n++);
        // If the ops throw, control leaves before ": none" is traced and enters the handler with
        // the error on the stack. Entering a handler empties the scope stack, so `this` is pushed
        // again; without it findpropstrict would lack the scope, and the two paths would reach the
        // next label with different scope depths.
        body += "start" + k + ":\n" + c.ops + "\nfindpropstrict trace\npushstring \"" + c.label +
                ": none\"\ncallpropvoid trace 1\njump next" + k + "\nend" + k + ":\nhandler" + k +
                ":\nsetlocal 4\ngetlocal_0\npushscope\nfindpropstrict trace\npushstring \"" + c.label +
                ": \"\ngetlocal 4\ngetproperty errorID\nadd\ncallpropvoid trace 1\nnext" + k + ":\n";
    }
    // The tree after every failing call.
    body +=
        "findpropstrict trace\npushstring \"after: p \"\ngetlocal_1\ngetproperty numChildren\nadd\n"
        "pushstring \" a.parent is p \"\nadd\ngetlocal_2\ngetproperty parent\ngetlocal_1\nstrictequals\nadd\n"
        "pushstring \" b.parent \"\nadd\ngetlocal_3\ngetproperty parent\nadd\n"
        "pushstring \" chain \"\nadd\ngetlocal 7\nadd\npushstring \" second chain parent \"\nadd\n"
        "getlocal 5\ngetproperty parent\nadd\n"
        "pushstring \" a.blendMode \"\nadd\ngetlocal_2\ngetproperty blendMode\nadd\n"
        "pushstring \" child name \"\nadd\ngetlocal_0\npushbyte 0\ncallproperty getChildAt 1\n"
        "getproperty name\nadd\ncallpropvoid trace 1\n";
    // One exception entry per case, tied to the code by its labels. type=Error lets a handler
    // catch only Error objects; a thrown value of another kind would leave the constructor and end
    // the traces there.
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        body += ".try start" + k + " end" + k + " handler" + k + " type=Error\n";
    }
    // A property or class named in a case's ops needs an .mn line here. rootInit declares ten
    // locals, 0 to 9, the highest one a case uses. Its fixed part makes p, a and b and adds a to p
    // before the first block, so p has exactly one child and index 1 is already out of range.
    return R"(
.ns pub package ""
.ns disp package "flash.display"
.ns geom package "flash.geom"
.mn Object qname pub "Object"
.mn Error qname pub "Error"
.mn MovieClip qname disp "MovieClip"
.mn Sprite qname disp "Sprite"
.mn DisplayObject qname disp "DisplayObject"
.mn DisplayObjectContainer qname disp "DisplayObjectContainer"
.mn Rectangle qname geom "Rectangle"
.mn trace qname pub "trace"
.mn Root qname pub "Root"
.mn addChild qname pub "addChild"
.mn addChildAt qname pub "addChildAt"
.mn removeChild qname pub "removeChild"
.mn removeChildAt qname pub "removeChildAt"
.mn removeChildren qname pub "removeChildren"
.mn getChildAt qname pub "getChildAt"
.mn getChildIndex qname pub "getChildIndex"
.mn setChildIndex qname pub "setChildIndex"
.mn swapChildren qname pub "swapChildren"
.mn swapChildrenAt qname pub "swapChildrenAt"
.mn contains qname pub "contains"
.mn blendMode qname pub "blendMode"
.mn tabIndex qname pub "tabIndex"
.mn hitTestObject qname pub "hitTestObject"
.mn localToGlobal qname pub "localToGlobal"
.mn globalToLocal qname pub "globalToLocal"
.mn scale9Grid qname pub "scale9Grid"
.mn gotoAndStop qname pub "gotoAndStop"
.mn numChildren qname pub "numChildren"
.mn parent qname pub "parent"
.mn name qname pub "name"
.mn errorID qname pub "errorID"
.method sinit
.method rootInit
.method rootCinit
.class cRoot name=Root super=MovieClip iinit=rootInit cinit=rootCinit
.end
.script init=sinit
    trait class Root id=1 class=cRoot
.end
.body sinit
    getlocal_0
    pushscope
    getlocal_0
    getlex MovieClip
    newclass cRoot
    initproperty Root
    returnvoid
.end
.body rootCinit
    returnvoid
.end
.body rootInit locals=10
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    findpropstrict Sprite
    constructprop Sprite 0
    setlocal_1
    findpropstrict MovieClip
    constructprop MovieClip 0
    setlocal_2
    findpropstrict Sprite
    constructprop Sprite 0
    setlocal_3
    getlocal_1
    getlocal_2
    callpropvoid addChild 1
    pushbyte 0
    setlocal 7
)" + body + "    returnvoid\n.end\n";
}

// The program in a DoAbc2 tag, its Root class bound to the main timeline, and
// sprite 1 (empty) placed by the timeline at depth 1 of frame 1.
Bytes movie(uint8_t version) {
    using namespace tests;
    auto abc = abcasm::assemble(program());
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
    // Bytes. The assembler's message is recorded and an empty movie handed back, so the traces
    // then differ as well.
    EXPECT_TRUE(abc) << abc.error();
    if (!abc) return {};
    const Bytes code = swf::avm2::write::write_abc(*abc);
    Bytes tags = file_attributes(0x08);
    auto append = [&](const Bytes& t) { tags.insert(tags.end(), t.begin(), t.end()); };
    // The tag's body is four flag bytes, the name with its closing zero, then the code. With the
    // flags at 0 the script runs at once and defines Root.
    Bytes abc_body = {0, 0, 0, 0, 'f', 'r', 'a', 'm', 'e', '1', 0};
    abc_body.insert(abc_body.end(), code.begin(), code.end());
    // The code comes before the SymbolClass record further down, which looks Root up by name.
    append(tag(82, abc_body, true));
    append(define_sprite(1, 1, concat({show_frame(), end_tag()})));
    SwfBuilder s;
    // One record: id 0 stands for the main timeline, which makes the root an instance of Root and
    // so runs the program.
    s.u16(1).u16(0).str("Root");
    append(tag(76, s.take()));
    // The constructor reaches this child with getChildAt(0), so it belongs to frame 1. Being
    // placed by the timeline is what makes setting its name fail, and the final trace reads back
    // the name given here.
    append(Place2(1).id(1).name("placed").bytes());
    append(show_frame());
    append(end_tag());
    return swf_file_frames(version, 1, tags);
}

// The player owns this backend, while play() reads the list after the player is gone, so the list
// is shared. Each text is copied, since a string_view does not own its characters.
struct Traces final : LogBackend {
    explicit Traces(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// The traces of the movie's first frame.
std::vector<std::string> play(const Bytes& data, std::string& log_text, int frames = 1) {
    // The process id keeps test processes that run side by side apart. Calls within one process
    // use the same path one after the other, and each removes it at its end.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vindle-display-errors-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the player opens it.
    std::ofstream(dir / "movie.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::ostringstream log;
    // The sinks are global and this one refers to the local `log`, so they must be cleared before
    // the function returns. That happens after the player's block has ended, which lets messages
    // from its destruction still land in the log.
    set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
    auto traces = std::make_shared<std::vector<std::string>>();
    auto executor = std::make_shared<LocalExecutor>();
    {
        FrameHooks hooks = avm1::frame_hooks_with_avm1();
        avm2::install(hooks);
        SharedPlayerRef player =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(dir, NullSpawner(executor)))
                .with_log(std::make_unique<Traces>(traces))
                .with_hooks(std::move(hooks))
                .with_autoplay(true)
                .build();
        player->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        // The fetch runs as a task on this executor. It has to finish before the first run_frame,
        // or the frames would run without the movie.
        executor->run_until_idle();
        // The lock is a temporary, taken and released for each frame. One frame is enough when a
        // movie does its work in the root's constructor; the named child test asks for three.
        for (int i = 0; i < frames; ++i) player->lock()->run_frame();
    }
    set_log_sinks({});
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    log_text = log.str();
    return *traces;
}

std::vector<std::string> expected(bool label_throws) {
    // Where a call has two faults, the number shows which check comes first. swapChildren(b, null)
    // gives 2025 because b's parent is tested before the second argument is looked at, while
    // swapChildren(a, null) passes that test and gives 2007. setChildIndex(b, 0) gives 2025
    // although 0 is a valid index.
    return {
        "addChild(null): 2007",
        "addChild(self): 2024",
        "addChild(ancestor): 2150",
        "addChildAt(b, 2): 2006",
        "addChildAt(b, -1): 2006",
        // The parent itself is tested before the index.
        "addChildAt(self, 9): 2024",
        "removeChild(null): 2007",
        "removeChild(b): 2025",
        "removeChildAt(-1): 2006",
        "removeChildAt(1): 2006",
        "removeChildren(0, 1): 2006",
        "removeChildren(1, 0): 2006",
        "removeChildren(-1, 0): 2006",
        "getChildAt(1): 2006",
        "getChildAt(-1): 2006",
        "getChildIndex(null): 2007",
        "getChildIndex(b): 2025",
        "setChildIndex(b, 0): 2025",
        "setChildIndex(a, 2): 2006",
        "swapChildren(a, null): 2007",
        "swapChildren(b, null): 2025",
        "swapChildrenAt(0, 1): 2006",
        "contains(null): 2007",
        "blendMode = NORMAL: 2008",
        "blendMode = null: 2007",
        "tabIndex = -2: 2027",
        "hitTestObject(null): 2007",
        "localToGlobal(null): 2007",
        "globalToLocal(null): 2007",
        "scale9Grid without content: 2004",
        "name of a timeline child: 2078",
        "new DisplayObject: 2012",
        "new DisplayObjectContainer: 2012",
        label_throws ? "gotoAndStop(missing label): 2109" : "gotoAndStop(missing label): none",
        "chain of 300: 1023",
        "joined chains: 1023",
        // The chain grew to 256 levels below its top; the joined chain kept no parent.
        "after: p 1 a.parent is p true b.parent null chain 256 second chain parent null a.blendMode normal "
        "child name placed",
    };
}

TEST(DisplayErrors, EachFailingCallThrowsItsErrorAndChangesNothing) {
    // The two versions lie on either side of the missing label rule. The other lines must be the
    // same for both.
    for (uint8_t version : {10, 11}) {
        SCOPED_TRACE("SWF version " + std::to_string(version));
        std::string log;
        const std::vector<std::string> got = play(movie(version), log);
        const std::vector<std::string> want = expected(version >= 11);
        EXPECT_EQ(got.size(), want.size()) << log;
        for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
            EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
                << "line " << i;
    }
}

// The timeline of the root: 20 frames in scenes A (1 to 10) and B (11 to 20),
// labels "x" on frame 12 and "y" on frame 15. Each step of the table runs its
// ops (gotos on the root, `this` in local 0) and traces its label followed by
// the value its read pushes; a step whose ops throw traces the error's id.
struct Step {
    // Goes into a quoted string unescaped, so the labels write inner quotes as single ones.
    std::string label;
    // May be empty, for a step that only reads the state the step before it left.
    std::string ops;   // run first, leaving nothing on the stack
    // Its value is joined to the label with add. It runs inside the same try range as the ops, so
    // an error thrown while reading is traced as the step's error too.
    std::string read;  // pushes the value traced
};

// currentFrame counts within the current scene: on frame 13 it is 3. The start of A and the start
// of B both read as 1, so the table has separate steps that read the scene's name.
const char* const CURRENT = "getlocal_0\ngetproperty currentFrame";

// The steps form one walk, not separate cases: each goto starts from where the last one ended, and
// a number counts from the scene current at that moment. Moving or adding a step can change the
// lines expected of later ones.
std::vector<Step> timeline_steps() {
    // Both arguments are instructions that push a value, not the values themselves, which lets a
    // step pass a number, a string or a double. Without a scene the call has one argument, with
    // one it has two, and the count in callpropvoid must match what was pushed.
    auto go = [](std::string frame, std::string scene = "") {
        return "getlocal_0\n" + frame + "\n" + (scene.empty() ? "" : scene + "\n") +
               "callpropvoid gotoAndStop " + (scene.empty() ? "1" : "2");
    };
    // Joins two readings. currentLabel is the last label at or before the frame, currentFrameLabel
    // the one on the frame itself or null, so frame 12 gives "x x" and frame 13 "x null".
    const std::string labels =
        "getlocal_0\ngetproperty currentLabel\npushstring \" \"\nadd\ngetlocal_0\n"
        "getproperty currentFrameLabel\nadd";
    // From B, frame -5 is 10 - 5 = 5 of the whole timeline, which lies in A. The failed goto to x
    // in A then leaves the clip there, and x in B moves it to frame 12, read as 2. The scenes[1]
    // step keeps the pieces on the stack and joins them from the right with five adds: "@5",
    // "y@5", " y@5", "10 y@5", "B 10 y@5". Its label's frame counts from the scene's start, hence
    // 5 and not 15.
    return {
        {"gotoAndStop(13) currentFrame", go("pushbyte 13"), CURRENT},
        {"scene", "", "getlocal_0\ngetproperty currentScene\ngetproperty name"},
        {"labels on 13", "", labels},
        {"gotoAndStop(2) in B", go("pushbyte 2"), CURRENT},
        {"labels on 12", "", labels},
        {"gotoAndStop(5) in B, labels", go("pushbyte 5"), labels},
        {"gotoAndStop(4) in B, labels", go("pushbyte 4"), labels},
        {"gotoAndStop('3') in B", go("pushstring \"3\""), CURRENT},
        {"gotoAndStop(' 3 ') in B", go("pushstring \" 3 \""), CURRENT},
        {"gotoAndStop(2, A)", go("pushbyte 2", "pushstring \"A\""), CURRENT},
        {"scene after", "", "getlocal_0\ngetproperty currentScene\ngetproperty name"},
        {"gotoAndStop(2, C)", go("pushbyte 2", "pushstring \"C\""), CURRENT},
        {"gotoAndStop(0)", go("pushbyte 0"), CURRENT},
        {"gotoAndStop(-5)", go("pushbyte -5"), CURRENT},
        {"scene of frame 1", "", "getlocal_0\ngetproperty currentScene\ngetproperty name"},
        {"gotoAndStop(y)", go("pushstring \"y\""), CURRENT},
        {"gotoAndStop(-5) in B", go("pushbyte -5"), CURRENT},
        {"gotoAndStop(x, A)", go("pushstring \"x\"", "pushstring \"A\""), CURRENT},
        {"gotoAndStop(x, B)", go("pushstring \"x\"", "pushstring \"B\""), CURRENT},
        {"gotoAndStop(2.5)", go("pushdouble 2.5"), CURRENT},
        {"nextScene", "getlocal_0\ncallpropvoid nextScene 0", CURRENT},
        {"nextScene in the last", "getlocal_0\ncallpropvoid nextScene 0", CURRENT},
        {"prevScene", "getlocal_0\ncallpropvoid prevScene 0", CURRENT},
        {"prevScene in the first", "getlocal_0\ncallpropvoid prevScene 0", CURRENT},
        {"isPlaying after gotoAndStop", go("pushbyte 1"), "getlocal_0\ngetproperty isPlaying"},
        {"scenes[1]", "",
         "getlocal_0\ngetproperty scenes\npushbyte 1\ngetproperty idx\ndup\ngetproperty name\npushstring \" "
         "\"\n"
         "add\nswap\ndup\ngetproperty numFrames\nswap\npushstring \" \"\nswap\ngetproperty labels\n"
         "pushbyte 1\ngetproperty idx\ndup\ngetproperty name\nswap\ngetproperty frame\npushstring \"@\"\n"
         "swap\nadd\nadd\nadd\nadd\nadd"},
        {"totalFrames", "", "getlocal_0\ngetproperty totalFrames"},
    };
}

std::string timeline_program() {
    std::string body;
    int n = 0;
    for (const Step& step : timeline_steps()) {
        const std::string k = std::to_string(n++);
        // The name of trace's owner and the label are already on the stack when the read runs. If
        // the read throws, the handler starts with the error alone on the stack and builds its
        // line afresh. The error goes to local 1, which is free here as this constructor keeps no
        // other objects.
        body += "start" + k + ":\n" + step.ops + "\nfindpropstrict trace\npushstring \"" + step.label +
                ": \"\n" + step.read + "\nadd\ncallpropvoid trace 1\njump next" + k + "\nend" + k +
                ":\nhandler" + k +
                ":\nsetlocal_1\ngetlocal_0\npushscope\nfindpropstrict trace\npushstring \"" + step.label +
                ": error \"\ngetlocal_1\ngetproperty errorID\nadd\ncallpropvoid trace 1\nnext" + k + ":\n";
    }
    // Each entry covers its step's ops, read and trace, and a caught error resumes at the
    // following step.
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        body += ".try start" + k + " end" + k + " handler" + k + " type=Error\n";
    }
    // `idx` is a multiname whose name part is taken from the stack at run time; that is how
    // scenes[1] and labels[1] are read after pushbyte 1. The constructor needs two locals, `this`
    // and the caught error.
    return R"(
.ns pub package ""
.ns disp package "flash.display"
.mn Error qname pub "Error"
.mn MovieClip qname disp "MovieClip"
.mn trace qname pub "trace"
.mn Root qname pub "Root"
.mn gotoAndStop qname pub "gotoAndStop"
.mn nextScene qname pub "nextScene"
.mn prevScene qname pub "prevScene"
.mn currentFrame qname pub "currentFrame"
.mn currentLabel qname pub "currentLabel"
.mn currentFrameLabel qname pub "currentFrameLabel"
.mn currentScene qname pub "currentScene"
.mn isPlaying qname pub "isPlaying"
.mn scenes qname pub "scenes"
.mn labels qname pub "labels"
.mn frame qname pub "frame"
.mn numFrames qname pub "numFrames"
.mn totalFrames qname pub "totalFrames"
.mn name qname pub "name"
.mn errorID qname pub "errorID"
.nsset pubs (pub)
.mn idx multinamel pubs
.method sinit
.method rootInit
.method rootCinit
.class cRoot name=Root super=MovieClip iinit=rootInit cinit=rootCinit
.end
.script init=sinit
    trait class Root id=1 class=cRoot
.end
.body sinit
    getlocal_0
    pushscope
    getlocal_0
    getlex MovieClip
    newclass cRoot
    initproperty Root
    returnvoid
.end
.body rootCinit
    returnvoid
.end
.body rootInit locals=2
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
)" + body + "    returnvoid\n.end\n";
}

Bytes timeline_movie() {
    using namespace tests;
    auto abc = abcasm::assemble(timeline_program());
    EXPECT_TRUE(abc) << abc.error();
    if (!abc) return {};
    const Bytes code = swf::avm2::write::write_abc(*abc);
    Bytes tags = file_attributes(0x08);
    auto append = [&](const Bytes& t) { tags.insert(tags.end(), t.begin(), t.end()); };
    // Scenes A at frame offset 0 and B at 10; labels x at offset 11, y at 14.
    SwfBuilder scenes;
    // Each list is a count followed by pairs of offset and name. Offsets count frames from 0, so B
    // at 10 begins on frame 11.
    scenes.encoded_u32(2).encoded_u32(0).str("A").encoded_u32(10).str("B");
    // Labels are stored by their offset in the whole timeline, not in their scene: x at 11 is
    // frame 12, the second frame of B.
    scenes.encoded_u32(2).encoded_u32(11).str("x").encoded_u32(14).str("y");
    append(tag(86, scenes.take()));
    Bytes abc_body = {0, 0, 0, 0, 'f', 'r', 'a', 'm', 'e', '1', 0};
    abc_body.insert(abc_body.end(), code.begin(), code.end());
    append(tag(82, abc_body, true));
    SwfBuilder s;
    s.u16(1).u16(0).str("Root");
    append(tag(76, s.take()));
    // The number of frames here must agree with the 20 in the header below; scene B's length of 10
    // is what remains after its offset.
    for (int frame = 1; frame <= 20; ++frame) append(show_frame());
    append(end_tag());
    // Version 10 lies below the one from which a missing label throws, so gotoAndStop(2.5) goes to
    // frame 1. The goto to x in scene A, where the label lies in the other scene, throws 2109 in
    // this version all the same.
    return swf_file_frames(10, 20, tags);
}

TEST(DisplayTimeline, GotosLabelsAndScenesOfTheRoot) {
    std::string log;
    // A single frame suffices: the whole walk runs inside the root's constructor, and the gotos
    // take effect at once, as each step reads the new position straight after its call.
    const std::vector<std::string> got = play(timeline_movie(), log);
    const std::vector<std::string> want = {
        // Frame 13 is the third of scene B.
        "gotoAndStop(13) currentFrame: 3",
        "scene: B",
        "labels on 13: x null",
        // A number counts from the current scene's start.
        "gotoAndStop(2) in B: 2",
        "labels on 12: x x",
        "gotoAndStop(5) in B, labels: y y",
        "gotoAndStop(4) in B, labels: x null",
        "gotoAndStop('3') in B: 3",
        "gotoAndStop(' 3 ') in B: 3",
        "gotoAndStop(2, A): 2",
        "scene after: A",
        // A scene no scene has gives no offset and no error.
        "gotoAndStop(2, C): 2",
        "gotoAndStop(0): 1",
        "gotoAndStop(-5): 1",
        "scene of frame 1: A",
        "gotoAndStop(y): 5",
        // Counted from scene B's start too: frame 5, in scene A.
        "gotoAndStop(-5) in B: 5",
        "gotoAndStop(x, A): error 2109",
        "gotoAndStop(x, B): 2",
        // 2.5 is a label the clip lacks: frame 1 in a version 10 movie.
        "gotoAndStop(2.5): 1",
        "nextScene: 1",
        "nextScene in the last: 1",
        "prevScene: 1",
        "prevScene in the first: 1",
        "isPlaying after gotoAndStop: false",
        "scenes[1]: B 10 y@5",
        "totalFrames: 20",
    };
    EXPECT_EQ(got.size(), want.size()) << log;
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>") << "line " << i;
}

// A child named "placed" that the timeline places on frame 1 fills the root's
// declared property of that name; when the timeline removes it on frame 3,
// the property is null again. Probe objects, placed on frames 2 and 3 (when
// the child is removed), trace what the property holds when they are
// constructed.
constexpr std::string_view NAMED_CHILD_PROGRAM = R"(
.ns pub package ""
.ns disp package "flash.display"
.mn MovieClip qname disp "MovieClip"
.mn Sprite qname disp "Sprite"
.mn trace qname pub "trace"
.mn Root qname pub "Root"
.mn Probe qname pub "Probe"
.mn placed qname pub "placed"
.mn parent qname pub "parent"
.method sinit
.method rootInit
.method rootCinit
.method probeInit
.method probeCinit
.class cRoot name=Root super=MovieClip iinit=rootInit cinit=rootCinit
    itrait slot placed id=1
.end
.class cProbe name=Probe super=Sprite iinit=probeInit cinit=probeCinit
.end
.script init=sinit
    trait class Root id=1 class=cRoot
    trait class Probe id=2 class=cProbe
.end
.body sinit
    getlocal_0
    pushscope
    getlocal_0
    getlex MovieClip
    newclass cRoot
    initproperty Root
    getlocal_0
    getlex Sprite
    newclass cProbe
    initproperty Probe
    returnvoid
.end
.body rootInit
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body rootCinit
    returnvoid
.end
.body probeInit
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    findpropstrict trace
    pushstring "placed: "
    getlocal_0
    getproperty parent
    getproperty placed
    add
    callpropvoid trace 1
    returnvoid
.end
.body probeCinit
    returnvoid
.end
)";

Bytes named_child_movie(uint8_t version) {
    using namespace tests;
    auto abc = abcasm::assemble(NAMED_CHILD_PROGRAM);
    EXPECT_TRUE(abc) << abc.error();
    if (!abc) return {};
    const Bytes code = swf::avm2::write::write_abc(*abc);
    Bytes tags = file_attributes(0x08);
    auto append = [&](const Bytes& t) { tags.insert(tags.end(), t.begin(), t.end()); };
    Bytes abc_body = {0, 0, 0, 0, 'f', 'r', 'a', 'm', 'e', '1', 0};
    abc_body.insert(abc_body.end(), code.begin(), code.end());
    append(tag(82, abc_body, true));
    // Sprite 1 is the child and has no class bound to it, so it is made as a plain MovieClip and
    // traces as [object MovieClip]. Sprite 2 is the probe.
    append(define_sprite(1, 1, concat({show_frame(), end_tag()})));
    append(define_sprite(2, 1, concat({show_frame(), end_tag()})));
    SwfBuilder s;
    // Two records: the main timeline becomes Root, which declares the `placed` slot, and sprite 2
    // becomes Probe. Each placing of sprite 2 makes a new Probe, whose constructor traces once.
    s.u16(2).u16(0).str("Root").u16(2).str("Probe");
    append(tag(76, s.take()));
    // The instance name must equal the slot's name in Root, as that is how the child finds the
    // property it fills.
    append(Place2(1).id(1).name("placed").bytes());
    append(show_frame());
    // The first probe, at depth 2 on frame 2, reads the property through its parent while the
    // child is still there.
    append(Place2(2).id(2).bytes());
    append(show_frame());
    // Removal and second probe share frame 3, so the property has to be null by the time that
    // frame's new objects are constructed, not just on the frame after.
    append(remove_object2(1));
    // Depth 3, because the first probe still occupies depth 2 and is not to be replaced.
    append(Place2(3).id(2).bytes());
    append(show_frame());
    append(end_tag());
    return swf_file_frames(version, 3, tags);
}

TEST(DisplayNamedChild, TimelineRemovalClearsTheParentsProperty) {
    // Version 10 and later mark the movie's names with its API version.
    for (uint8_t version : {9, 10, 11}) {
        SCOPED_TRACE("SWF version " + std::to_string(version));
        std::string log;
        // Three frames play the timeline exactly once; a fourth would start it over and could add
        // further traces.
        const std::vector<std::string> got = play(named_child_movie(version), log, 3);
        // Comparing the whole list also checks that each probe was constructed once and that
        // nothing else was traced.
        EXPECT_EQ(got, (std::vector<std::string>{"placed: [object MovieClip]", "placed: null"})) << log;
    }
}

}  // namespace
}  // namespace vindle
