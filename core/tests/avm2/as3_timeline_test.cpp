// The timeline's AS3 steps in a real player with both engines and the class
// library: a movie's DoAbc2 code loads into its domain, SymbolClass binds
// classes to a sprite and to the main timeline, the clips' objects are made of
// those classes and constructed, and the binding and construction errors are
// reported as uncaught errors with their texts.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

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
#include "core/display_object/movie_clip.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle {
namespace {

using tests::Bytes;

// Four classes: Root and Clip extend MovieClip and trace from their
// constructors, Boom extends MovieClip and throws from its constructor, and
// Plain extends Object.
constexpr std::string_view AS3_TIMELINE_PROGRAM = R"(
.ns pub package ""
.ns disp package "flash.display"
.mn Object qname pub "Object"
.mn MovieClip qname disp "MovieClip"
.mn trace qname pub "trace"
.mn Root qname pub "Root"
.mn Clip qname pub "Clip"
.mn Boom qname pub "Boom"
.mn Plain qname pub "Plain"
.method sinit
.method rootInit
.method rootCinit
.method clipInit
.method clipCinit
.method boomInit
.method boomCinit
.method plainInit
.method plainCinit
.class cRoot name=Root super=MovieClip iinit=rootInit cinit=rootCinit
.end
.class cClip name=Clip super=MovieClip iinit=clipInit cinit=clipCinit
.end
.class cBoom name=Boom super=MovieClip iinit=boomInit cinit=boomCinit
.end
.class cPlain name=Plain super=Object iinit=plainInit cinit=plainCinit
.end
.script init=sinit
    trait class Root id=1 class=cRoot
    trait class Clip id=2 class=cClip
    trait class Boom id=3 class=cBoom
    trait class Plain id=4 class=cPlain
.end
.body sinit
    getlocal_0
    pushscope
    getlocal_0
    getlex MovieClip
    newclass cRoot
    initproperty Root
    getlocal_0
    getlex MovieClip
    newclass cClip
    initproperty Clip
    getlocal_0
    getlex MovieClip
    newclass cBoom
    initproperty Boom
    getlocal_0
    getlex Object
    newclass cPlain
    initproperty Plain
    returnvoid
.end
.body rootInit
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    findpropstrict trace
    pushstring "Root constructed"
    callpropvoid trace 1
    returnvoid
.end
.body clipInit
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    findpropstrict trace
    pushstring "Clip constructed"
    callpropvoid trace 1
    returnvoid
.end
.body boomInit
    getlocal_0
    pushscope
    getlocal_0
    constructsuper 0
    pushstring "boom"
    throw
.end
.body plainInit
    getlocal_0
    constructsuper 0
    returnvoid
.end
.body rootCinit
    returnvoid
.end
.body clipCinit
    returnvoid
.end
.body boomCinit
    returnvoid
.end
.body plainCinit
    returnvoid
.end
)";

struct Binding {
    uint16_t id;
    std::string name;
};

Bytes as3_timeline_movie(const std::vector<Binding>& bindings) {
    using namespace tests;
    auto abc = abcasm::assemble(AS3_TIMELINE_PROGRAM);
    EXPECT_TRUE(abc) << abc.error();
    if (!abc) return {};
    const Bytes code = swf::avm2::write::write_abc(*abc);
    Bytes tags = file_attributes(0x08);
    auto append = [&](const Bytes& t) { tags.insert(tags.end(), t.begin(), t.end()); };
    // A DoAbc2 whose script runs at once (flags 0), named "frame1".
    Bytes abc_body = {0, 0, 0, 0, 'f', 'r', 'a', 'm', 'e', '1', 0};
    abc_body.insert(abc_body.end(), code.begin(), code.end());
    append(tag(82, abc_body, true));
    // Sprite 1: one empty frame.
    append(define_sprite(1, 1, concat({show_frame(), end_tag()})));
    if (!bindings.empty()) {
        SwfBuilder s;
        s.u16(static_cast<uint16_t>(bindings.size()));
        for (const Binding& b : bindings) s.u16(b.id).str(b.name);
        append(tag(76, s.take()));
    }
    append(show_frame());
    // The sprite is placed on frame 2, under a root that has its object by then.
    append(Place2(1).id(1).bytes());
    append(show_frame());
    append(end_tag());
    return swf_file_frames(10, 2, tags);
}

// The same timeline as an AVM1 movie (no ActionScript 3 attribute, no code),
// with the SymbolClass records on both frames.
Bytes avm1_movie_with_symbol_classes(const std::vector<Binding>& bindings) {
    using namespace tests;
    Bytes tags = define_sprite(1, 1, concat({show_frame(), end_tag()}));
    auto append = [&](const Bytes& t) { tags.insert(tags.end(), t.begin(), t.end()); };
    SwfBuilder s;
    s.u16(static_cast<uint16_t>(bindings.size()));
    for (const Binding& b : bindings) s.u16(b.id).str(b.name);
    const Bytes records = tag(76, s.take());
    append(records);
    append(show_frame());
    append(Place2(1).id(1).bytes());
    append(records);
    append(show_frame());
    append(end_tag());
    return swf_file_frames(8, 2, tags);
}

class As3Timeline : public ::testing::Test {
protected:
    void play(const std::vector<Binding>& bindings, int frames = 2) {
        play_movie(as3_timeline_movie(bindings), frames);
    }
    // `engines_first`: both engines are made by an update before the movie
    // loads (as a host that plays several movies has them).
    void play_movie(const Bytes& movie, int frames = 2, bool engines_first = false) {
        dir_ = std::filesystem::temp_directory_path() / ("vindle-as3-timeline-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)});
        FrameHooks hooks = avm1::frame_hooks_with_avm1();
        avm2::install(hooks);
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_log(std::make_unique<Traces>(traces_))
                      .with_hooks(std::move(hooks))
                      .with_autoplay(true)
                      .build();
        if (engines_first) player_->lock()->mutate_with_update_context([](UpdateContext&) {});
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        for (int i = 0; i < frames; ++i) player_->lock()->run_frame();
    }
    void TearDown() override {
        player_.reset();
        set_log_sinks({});
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // What the clip at depth 1 of the root shows (placed on frame 2: `play`
    // runs two frames, before the root loops).
    struct ChildFacts {
        bool exists = false;
        bool has_object = false;
        bool construction_failed = false;
    };
    ChildFacts child_clip() {
        ChildFacts facts;
        player_->lock()->mutate_with_update_context([&](UpdateContext& context) {
            DisplayObject root = context.stage ? context.stage->root_clip() : DisplayObject();
            if (!root || !root->raw_container()) return;
            auto clip = root->raw_container()->child_by_depth(1).as<display_object::MovieClip>();
            if (!clip) return;
            facts.exists = true;
            facts.has_object = static_cast<bool>(clip->avm2_object());
            facts.construction_failed = clip->has_flag(MovieClipFlags::CONSTRUCTION_FAILED);
        });
        return facts;
    }
    std::string traces() const {
        std::string out;
        for (const auto& t : *traces_) out += t + "\n";
        return out;
    }

    struct Traces final : LogBackend {
        explicit Traces(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
        void avm_trace(std::string_view text) override { out_->emplace_back(text); }
        std::shared_ptr<std::vector<std::string>> out_;
    };

    std::filesystem::path dir_;
    std::ostringstream log_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    SharedPlayerRef player_;
};

// SymbolClass on the main timeline (id 0) and on a sprite: each clip's object
// is made of its class and its constructor runs, once.
TEST_F(As3Timeline, SymbolClassOnTheRootAndOnASprite) {
    play({{1, "Clip"}, {0, "Root"}});
    EXPECT_EQ(traces(), "Root constructed\nClip constructed\n") << log_.str();
    const ChildFacts clip = child_clip();
    ASSERT_TRUE(clip.exists);
    EXPECT_TRUE(clip.has_object);
    EXPECT_FALSE(clip.construction_failed);
}

// A class that is no display object cannot link to a symbol (2022), one that
// is no Sprite cannot link to the root (2023): both are reported, and the
// clips are made of the built-in MovieClip class instead.
TEST_F(As3Timeline, BindingErrorsAreReported) {
    struct Case {
        uint16_t id;
        std::string_view text;
    } cases[] = {
        {1,
         "Error attempting to lookup AVM2 symbol class: TypeError: Error #2022: Class Plain$ must inherit "
         "from "
         "DisplayObject to link to a symbol."},
        {0,
         "Error attempting to lookup AVM2 symbol class: TypeError: Error #2023: Class Plain$ must inherit "
         "from "
         "Sprite to link to the root."},
    };
    for (const Case& c : cases) {
        log_.str("");
        traces_->clear();
        play({{c.id, "Plain"}});
        EXPECT_NE(log_.str().find(c.text), std::string::npos) << c.id << ": " << log_.str();
        EXPECT_EQ(traces(), "");
        const ChildFacts clip = child_clip();
        ASSERT_TRUE(clip.exists);
        EXPECT_TRUE(clip.has_object);
        TearDown();
    }
}

// A constructor that throws marks its clip's construction as failed and is
// reported; the clip stays on the display list with its object.
TEST_F(As3Timeline, ThrowingConstructorMarksTheClip) {
    play({{1, "Boom"}});
    EXPECT_NE(log_.str().find("Error running AVM2 construction for movie clip: boom"), std::string::npos)
        << log_.str();
    const ChildFacts clip = child_clip();
    ASSERT_TRUE(clip.exists);
    EXPECT_TRUE(clip.has_object);
    EXPECT_TRUE(clip.construction_failed);
}

// An AVM1 movie has no application domain to look classes up in: its
// SymbolClass records bind nothing and its frames play on (the frame that
// carried them ended the process).
TEST_F(As3Timeline, SymbolClassInAnAvm1MovieBindsNothing) {
    play_movie(avm1_movie_with_symbol_classes({{1, "Clip"}, {0, "Root"}, {1, "flash.display.MovieClip"}}), 2,
               true);
    EXPECT_EQ(log_.str().find("symbol class"), std::string::npos) << log_.str();
    EXPECT_EQ(traces(), "");
    const ChildFacts clip = child_clip();
    EXPECT_TRUE(clip.exists);
    EXPECT_FALSE(clip.has_object);
}

// A class name the domain does not know is reported and skipped.
TEST_F(As3Timeline, UnknownSymbolClassIsReported) {
    play({{1, "Missing"}});
    EXPECT_NE(log_.str().find("Error attempting to lookup AVM2 symbol class"), std::string::npos)
        << log_.str();
    const ChildFacts clip = child_clip();
    ASSERT_TRUE(clip.exists);
    EXPECT_FALSE(clip.construction_failed);
}

}  // namespace
}  // namespace vindle
