// AVM1 text fields bound to variables, in movies whose scripts are compiled by
// tests/tools/js2avm1: the first value (the variable's or the field's), scripts
// setting the variable, typing into the field, getters and setters, and paths
// that name plain objects.
#include <memory>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/focus_tracker.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

using tests::Bytes;
using tests::SwfBuilder;

// The backend is handed over to the player, so it writes into a list held by shared pointer; the
// test keeps the other reference and reads the traces from there.
struct TextBindingSharedLog final : LogBackend {
    explicit TextBindingSharedLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// Both the field's definition and its placement use this character id, so any other character in
// the same movie needs a different one, as the sprite with id 2 in the last test has.
constexpr uint16_t TEXT_BINDING_FIELD_ID = 1;
constexpr uint16_t DEFINE_EDIT_TEXT = 37;

// An editable single-line field of 100 x 20 pixels (device font) with a variable.
Bytes field_tag(const std::string& variable, const std::string& text) {
    SwfBuilder b;
    uint16_t flags = 0x04;  // HasTextColor
    // 0x80 is the HasText bit. It must be set exactly when the initial text is written below,
    // since a reader of the tag takes the string only if the bit is set.
    if (!text.empty()) flags |= 0x80;
    // Bounds are in twips, 20 to a pixel: 2000 x 400 gives 100 x 20 pixels. The ReadOnly bit stays
    // clear in the flags, which is what lets a test type into the field.
    b.u16(TEXT_BINDING_FIELD_ID).rect(0, 2000, 0, 400).u16(flags).u8(0).u8(0).u8(0).u8(255);
    b.str(variable);
    if (!text.empty()) b.str(text);
    return tests::tag(DEFINE_EDIT_TEXT, b.take());
}

Bytes do_action(const std::string& script) {
    // The script is compiled for SWF 8, the same version that text_binding_movie writes into the
    // file header; keep the two in step.
    auto code = run_source_tool("js2avm1", script, " --swf 8 --raw -o /dev/stdout");
    return tests::tag(tests::tag_codes::DO_ACTION, Bytes(code.begin(), code.end()));
}

Bytes place_field(uint16_t depth) { return tests::Place2(depth).id(TEXT_BINDING_FIELD_ID).name("f").bytes(); }

// A movie of `frames`, each a list of tags before its ShowFrame.
Bytes text_binding_movie(const std::vector<std::vector<Bytes>>& frames) {
    Bytes tags;
    for (const auto& frame : frames) {
        for (const auto& t : frame) tags.insert(tags.end(), t.begin(), t.end());
        const Bytes s = tests::show_frame();
        tags.insert(tags.end(), s.begin(), s.end());
    }
    const Bytes e = tests::end_tag();
    tags.insert(tags.end(), e.begin(), e.end());
    // 11000 x 8000 twips is a stage of 550 x 400 pixels. The frame rate is 8.8 fixed point, so 24
    // << 8 means 24 frames a second.
    Bytes body = tests::swf_body_header(11000, 8000, 24 << 8, static_cast<uint16_t>(frames.size()));
    body.insert(body.end(), tags.begin(), tags.end());
    Bytes out{'F', 'W', 'S', 8};
    // The length field counts the whole file, including the 8 bytes before the body: three of
    // signature, one of version and four of the length itself, lowest byte first.
    const uint32_t len = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

class BindingPlayer {
public:
    explicit BindingPlayer(const Bytes& bytes) {
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for several players within one process.
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-binding-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the player fetches the file.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_log(std::make_unique<TextBindingSharedLog>(traces_))
                      .with_hooks(frame_hooks_with_avm1())
                      .build();
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        // The fetch only queues work on the executor; running it until idle finishes the load
        // before a test asks for its first frame.
        executor_->run_until_idle();
        // The viewport equals the movie's stage at scale 1, so mouse positions given to send() are
        // stage pixels.
        player_->lock()->set_viewport_dimensions(550, 400, 1.0);
    }
    ~BindingPlayer() {
        // The player goes first, while the executor its navigator spawns on still exists, and the
        // directory last. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Runs one frame; the traces it made, joined by "|".
    std::string frame() {
        traces_->clear();
        player_->lock()->run_frame();
        return traces();
    }
    // Delivers one input event without advancing a frame, and returns just the traces that event
    // caused, joined as in frame().
    std::string send(const PlayerEvent& e) {
        traces_->clear();
        player_->lock()->handle_event(e);
        return traces();
    }
    // The text of the field at `depth` of the root clip ("<none>" when absent).
    std::string field_text(int32_t depth = 1) {
        // Kept distinct from an empty string, which is what a field that exists but holds no text
        // returns.
        std::string out = "<none>";
        player_->lock()->mutate_with_update_context([&](UpdateContext& context) {
            DisplayObject root = context.stage->root_clip();
            if (!root) return;
            if (auto f = root->raw_container()->child_by_depth(depth).as<display_object::EditText>())
                out = f->text().to_utf8();
        });
        return out;
    }
    // A missing field is reported as a failure, so expectations inside `f` cannot pass merely
    // because they never ran.
    template <class F>
    void with_field(F&& f, int32_t depth = 1) {
        player_->lock()->mutate_with_update_context([&](UpdateContext& context) {
            DisplayObject root = context.stage->root_clip();
            if (auto field = root->raw_container()->child_by_depth(depth).as<display_object::EditText>())
                f(context, *field);
            else
                ADD_FAILURE() << "no field at depth " << depth;
        });
    }

private:
    std::string traces() const {
        std::string out;
        // Traces "a" and "b" give "a|b"; no traces give an empty string, which tests compare
        // against to show that a script stayed silent.
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        return out;
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    SharedPlayerRef player_;
};

TEST(TextBinding, TheFieldWritesItsTextIntoAMissingVariableAndFollowsScriptWrites) {
    BindingPlayer p(text_binding_movie(
        {{field_tag("score", "init"), place_field(1), do_action("trace(score); score = 5;")},
         {do_action("trace(score); stop();")}}));
    // The first trace already sees "init", so the field has written its text before the actions of
    // the frame that places it run.
    EXPECT_EQ(p.frame(), "init");
    EXPECT_EQ(p.field_text(), "5");
    // A script write reaches the field; the field's own text goes nowhere else.
    EXPECT_EQ(p.frame(), "5");
    EXPECT_EQ(p.field_text(), "5");
}

TEST(TextBinding, AVariableSetBeforeThePlacementWins) {
    // The field is defined in frame 1 but placed only in frame 2, after the script has set the
    // variable; binding happens at placement, so "init" is dropped.
    BindingPlayer p(text_binding_movie({{field_tag("score", "init"), do_action("score = 5;")},
                                        {place_field(1), do_action("trace(score); stop();")}}));
    p.frame();
    EXPECT_EQ(p.frame(), "5");
    EXPECT_EQ(p.field_text(), "5");
}

TEST(TextBinding, AnEmptyFieldLeavesAMissingVariableUnset) {
    // typeof tells a variable that is really unset from one holding an empty string, which would
    // trace "string".
    BindingPlayer p(text_binding_movie(
        {{field_tag("score", ""), place_field(1), do_action("trace(typeof score); stop();")}}));
    EXPECT_EQ(p.frame(), "undefined");
    EXPECT_EQ(p.field_text(), "");
}

TEST(TextBinding, TypingWritesTheVariableThroughItsSetter) {
    BindingPlayer p(text_binding_movie(
        {{do_action("var v = \"ab\"; this.addProperty(\"score\", function() { return v; }, "
                    "function(n) { trace(\"set \" + n); v = n; });")},
         {field_tag("score", "init"), place_field(1)},
         {do_action("trace(score); stop();")}}));
    EXPECT_EQ(p.frame(), "");
    // Placing the field reads "ab" through the getter. The empty trace shows that the setter was
    // not called with "init".
    EXPECT_EQ(p.frame(), "");
    EXPECT_EQ(p.field_text(), "ab");
    // A click gives the field focus and the caret; typing writes through the setter.
    p.send(PlayerEvent::mouse_move(90, 10));
    // The point lies inside the 100 x 20 field and to the right of its two letters, so the caret
    // lands after "ab" and the typed letter is appended.
    p.send(PlayerEvent::mouse_down(90, 10, MouseButton::Left));
    p.send(PlayerEvent::mouse_up(90, 10, MouseButton::Left));
    // The setter runs once for the keystroke and receives the whole new text, not just the added
    // letter.
    EXPECT_EQ(p.send(PlayerEvent::text(U'c')), "set abc");
    EXPECT_EQ(p.field_text(), "abc");
    EXPECT_EQ(p.send(PlayerEvent::control(TextControlCode::Backspace)), "set ab");
    EXPECT_EQ(p.frame(), "ab");
}

TEST(TextBinding, AFailingReadCountsAsNoValue) {
    BindingPlayer p(
        text_binding_movie({{do_action("this.addProperty(\"score\", function() { throw \"no\"; }, "
                                       "function(n) { trace(\"set \" + n); });")},
                            {field_tag("score", "init"), place_field(1), do_action("stop();")}}));
    EXPECT_EQ(p.frame(), "");
    // The throwing getter makes the variable look missing, so the field writes its own text
    // through the setter. That setter stores nothing, yet the field keeps "init".
    EXPECT_EQ(p.frame(), "set init");
    EXPECT_EQ(p.field_text(), "init");
}

TEST(TextBinding, APathToAPlainObjectIsWrittenButNotBound) {
    // The object is created a frame before the field is placed, so the path o.x already leads
    // somewhere when the field writes its text.
    BindingPlayer p(
        text_binding_movie({{do_action("o = {};")},
                            {field_tag("o.x", "init"), place_field(1), do_action("trace(o.x); o.x = 7;")},
                            {do_action("trace(o.x); stop();")}}));
    EXPECT_EQ(p.frame(), "");
    EXPECT_EQ(p.frame(), "init");
    // Not bound: the write does not reach the field.
    EXPECT_EQ(p.field_text(), "init");
    // The script's 7 survives into the next frame, so the field does not write its text again.
    EXPECT_EQ(p.frame(), "7");
    p.with_field([](UpdateContext&, display_object::EditText& f) { EXPECT_FALSE(f.bound_stage_object()); });
}

TEST(TextBinding, AFieldWaitsForAClipThatHoldsItsVariable) {
    // The variable names a clip placed after the field: bound once the clip exists.
    const Bytes sprite = tests::define_sprite(2, 1, tests::concat({tests::show_frame(), tests::end_tag()}));
    BindingPlayer p(text_binding_movie(
        {{field_tag("c.score", "init"), place_field(1), sprite, tests::Place2(2).id(2).name("c").bytes(),
          do_action("trace(c.score); c.score = 9;")},
         {do_action("stop();")}}));
    // The clip exists when the script runs, but the field has not yet written "init" into it.
    EXPECT_EQ(p.frame(), "undefined");
    // The value set by the script arrives within the same frame, so the binding is made without
    // waiting for a second one.
    EXPECT_EQ(p.field_text(), "9");
    p.with_field([](UpdateContext&, display_object::EditText& f) { EXPECT_TRUE(f.bound_stage_object()); });
}

}  // namespace
}  // namespace vindle::avm1::testing
