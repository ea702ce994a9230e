// Text-field editing and the mouse: typed text with its rules (read-only,
// maximum length, single lines, restrict), the editing commands and their word
// and line boundaries, the clipboard, input-method compositions, the caret and
// selection under the mouse, links, the wheel, and the loss of focus.

#include <cmath>

#include <gtest/gtest.h>

#include "core/backend/navigator.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/tests/html/layout_compare_util.hpp"
#include "core/tests/text/field_util.hpp"

namespace vindle::timeline_test {
namespace {

using namespace text_fields;
using C = TextControlCode;

// A UI backend with a clipboard of its own.
struct ClipboardUi : font_testing::FontFilesUi {
    std::string clipboard;
    // When false, a paste must do nothing even though the string above still holds text.
    bool available = true;
    std::string clipboard_content() override { return clipboard; }
    bool clipboard_available() override { return available; }
    void set_clipboard_content(std::string_view text) override { clipboard = std::string(text); }
};

// The events scripts would hear.
struct RecordingHooks : display_object::TextFieldScriptHooks {
    // Raised once per on_changed call, so a test can tell an edit that was refused from one that
    // was carried out.
    int changed = 0;
    int scrolled = 0;
    std::vector<std::string> text_inputs;
    std::vector<std::string> links;
    std::vector<std::string> asfunctions;
    // Returned from dispatch_text_input; true makes the field drop the typed text.
    bool cancel = false;
    bool dispatch_text_input(UpdateContext&, EditText&, wstr::WStr text) override {
        // Recorded before the answer is given, so cancelled input shows up in the list too.
        text_inputs.push_back(text.to_utf8());
        return cancel;
    }
    void on_changed(UpdateContext&, EditText&) override { ++changed; }
    void on_scroller(UpdateContext&, EditText&, bool) override { ++scrolled; }
    void dispatch_link(UpdateContext&, EditText&, wstr::WStr text) override {
        links.push_back(text.to_utf8());
    }
    void call_asfunction(UpdateContext&, DisplayObject, wstr::WStr name, std::optional<wstr::WStr> arg,
                         wstr::WStr) override {
        // A missing argument is written as "-", which keeps it apart from an empty one: "f(-)"
        // against "f()".
        asfunctions.push_back(name.to_utf8() + "(" + (arg ? arg->to_utf8() : std::string("-")) + ")");
    }
    // Variables: every path resolves to a property of the display object it is
    // resolved from; the objects resolved from and the writes are kept.
    std::vector<DisplayObject> resolved_from;
    // Pairs the holder with the text written to it, so a test can check both where a value went
    // and what it was.
    std::vector<std::pair<DisplayObject, std::string>> written;
    std::optional<display_object::Avm1TextVariable> resolve_variable(UpdateContext&, DisplayObject start,
                                                                     wstr::WStr path, uint8_t,
                                                                     std::string_view) override {
        // The start object itself becomes the holder and the path its property name. No path is
        // parsed, so the test sees exactly which object the field chose to resolve from.
        resolved_from.push_back(start);
        return display_object::Avm1TextVariable{gc::Gc<gc::Object>(), start, wstr::WString::from_wstr(path)};
    }
    void write_variable(UpdateContext&, DisplayObject, const display_object::Avm1TextVariable& v,
                        wstr::WStr value, uint8_t, std::string_view) override {
        written.emplace_back(v.holder, value.to_utf8());
    }
};

// Keeps the URL and target of each navigation in a list and opens nothing. The requests the tests
// have no use for are empty or abort.
struct Navigations : NavigatorBackend {
    std::vector<std::pair<std::string, std::string>> opened;
    using Vars = std::optional<std::pair<NavigationMethod, FormVariables>>;
    void navigate_to_url(std::string_view url, std::string_view target, Vars) override {
        opened.emplace_back(url, target);
    }
    // Forwards to the plain form, so opened holds the navigation whichever entry point the field
    // uses.
    void navigate_to_url_normalized(std::string_view url, std::string_view target, Vars v) override {
        navigate_to_url(url, target, std::move(v));
    }
    // No test here is meant to fetch; reaching this ends the run at once.
    Task<FetchResult> fetch(Request) override { std::abort(); }
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view u) const override {
        return url::Url::parse(u);
    }
    void spawn_future(LoadTask) override {}
    url::Url pre_process_url(url::Url u) const override { return u; }
    void connect_socket(std::string, uint16_t, std::chrono::milliseconds, SocketHandle,
                        Receiver<std::vector<uint8_t>>, Sender<SocketAction>) override {}
};

// Puts the recording backends into the environment's context and builds fields to edit. The
// context keeps raw pointers to ui and lists, so this object must outlive all use of the context
// by a test.
struct EditEnv {
    Env& env;
    ClipboardUi ui;
    RecordingHooks hooks;
    Avm1UnboundTextFields lists;
    html::LibraryLayoutContext layout;
    // The layout context is built from ui, so it has to be declared after it: members are
    // initialised in the order of declaration, whatever the order in this list.
    explicit EditEnv(Env& e) : env(e), layout(e.mc, e.root.library, ui) {
        env.context.ui = &ui;
        lists.hooks = &hooks;
        env.context.unbound_text_fields = &lists;
    }
    UpdateContext& context() { return env.context; }

    // An editable field (embedded font, 20 px) holding `text` with the caret at its end.
    gc::Gc<EditText> field(std::string text, uint16_t extra_flags = 0, uint16_t max_length = 0,
                           bool as3 = false) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::USE_OUTLINES | F::HAS_TEXT | extra_flags;
        // A max_length of 0 means no limit; the flag is set just for a real one, so a tag with no
        // limit does not claim to have a maximum of zero.
        if (max_length != 0) t.flags |= F::HAS_MAX_LENGTH;
        t.max_length = max_length;
        t.text = std::move(text);
        auto root = env.load(field_movie(t, 10, as3));
        auto c = env.root.library.library_for_movie(root->movie())->character_by_id(FIELD_ID);
        // Makes a fresh instance from the library character. It is not placed on the display list
        // here; tests that need a parent place it themselves.
        auto f = c->display_object().as<EditText>()->instantiate(env.mc).as<EditText>();
        // The length is in text units, where a character outside the basic plane counts two, and
        // selections use the same units.
        const size_t n = f->text().len();
        f->set_selection(TextSelection{n, n, {}});
        return f;
    }
};

template <class F>
void with_edit(F&& f) {
    // Each call builds a new environment, so counters, clipboard and bindings start fresh for
    // every case of a table.
    with_env([&](Env& env) {
        EditEnv e(env);
        f(e);
    });
}

wstr::WString w(std::string_view s) { return wstr::WString::from_utf8(s); }

TEST(TextEdit, TypedTextFollowsTheFieldsRules) {
    struct Case {
        const char* name;
        std::string text;
        uint16_t flags;
        uint16_t max_chars;
        // Text units, from then to. When both are equal the selection is a bare caret.
        std::pair<size_t, size_t> selection;
        std::string restrict;  // "" none
        std::string typed;
        std::string want;
        std::pair<size_t, size_t> want_caret;
        int changes;
    };
    // The selection is removed before the room is measured: "bo" with maximum 2 and {0, 1}
    // selected has one unit free, so "TT" is cut to "T" and gives "To". The emoji needs two units
    // where one is left, so half of the pair goes in, and a lone half converts to UTF-8 as the
    // replacement character EF BF BD. Text made up of control characters leaves the field
    // untouched, but text refused by restrict still deletes the selection and counts as a change.
    const Case cases[] = {
        {"typed at the caret", "bo", 0, 0, {1, 1}, "", "A", "bAo", {2, 2}, 1},
        {"replaces the selection", "boob", 0, 0, {1, 3}, "", "T", "bTb", {2, 2}, 1},
        {"a read-only field takes nothing", "bo", F::READ_ONLY, 0, {2, 2}, "", "A", "bo", {2, 2}, 0},
        {"a full field takes nothing", "bo", 0, 2, {2, 2}, "", "A", "bo", {2, 2}, 0},
        {"max 3 holding 2: one of three goes in", "ab", 0, 3, {2, 2}, "", "xyz", "abx", {3, 3}, 1},
        {"a selection makes room in a full field", "bo", 0, 2, {0, 1}, "", "TT", "To", {1, 1}, 1},
        {"single line: line breaks go", "", 0, 0, {0, 0}, "", "a\nb\rc", "abc", {3, 3}, 1},
        {"multiline keeps them", "", F::MULTILINE, 0, {0, 0}, "", "a\nb", "a\nb", {3, 3}, 1},
        {"control characters go", "", 0, 0, {0, 0}, "", "a\x01\tb\xC2\x85", "ab", {2, 2}, 1},
        {"only control characters: nothing", "bo", 0, 0, {2, 2}, "", "\x01", "bo", {2, 2}, 0},
        {"restrict to digits: the selection still goes", "bob", 0, 0, {0, 3}, "0-9", "x", "", {0, 0}, 1},
        {"restrict takes the other case of a letter", "", 0, 0, {0, 0}, "A-Z", "ab1", "AB", {2, 2}, 1},
        {"a surrogate pair counts two towards the maximum",
         "b",
         0,
         2,
         {1, 1},
         "",
         "\xF0\x9F\x98\x80",
         "b\xEF\xBF\xBD",
         {2, 2},
         1},
    };
    for (const Case& c : cases) {
        with_edit([&](EditEnv& e) {
            auto f = e.field(c.text, c.flags, c.max_chars);
            f->set_selection(TextSelection{c.selection.first, c.selection.second, {}});
            if (!c.restrict.empty()) f->set_restrict(w(c.restrict).as_wstr());
            // Goes through the same entry point as real typing, so the filters, the maximum and
            // the change event all take part.
            f->text_input(e.context(), std::string_view(c.typed));
            EXPECT_EQ(f->text().to_utf8(), c.want) << c.name;
            ASSERT_TRUE(f->selection()) << c.name;
            EXPECT_EQ(std::make_pair(f->selection()->from, f->selection()->to), c.want_caret) << c.name;
            EXPECT_EQ(e.hooks.changed, c.changes) << c.name;
        });
    }
}

TEST(TextEdit, AFieldInsideAButtonReadsAndWritesTheVariableOfTheButtonsParent) {
    with_edit([](EditEnv& e) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::USE_OUTLINES | F::HAS_TEXT;
        t.text = "7";
        auto root = e.env.load(field_movie(t, 10, false));
        auto lib = e.env.root.library.library_for_movie(root->movie());
        auto f = lib->character_by_id(FIELD_ID)
                     ->display_object()
                     .as<EditText>()
                     ->instantiate(e.env.mc)
                     .as<EditText>();
        auto button = display_object::Avm1Button::from_swf_tag(e.env.mc, swf::Button{}, root->movie(),
                                                               common::SwfSlice::from_movie(*root->movie()));
        // Builds root, then button, then field. A button cannot serve as the scope for the
        // variable, so the field has to look past it to the root.
        replace_at_depth(e.env.mc, root, DisplayObject(button), 1);
        replace_at_depth(e.env.mc, DisplayObject(button), f, 1);
        // Bound: the field's text is the first value, written into the clip's variable.
        f->set_variable(e.context(), w("score").as_wstr());
        ASSERT_EQ(e.hooks.resolved_from.size(), 1u);
        EXPECT_EQ(e.hooks.resolved_from[0], DisplayObject(root));
        ASSERT_EQ(e.hooks.written.size(), 1u);
        EXPECT_EQ(e.hooks.written[0], std::make_pair(DisplayObject(root), std::string("7")));
        // The binding is also listed in the shared collection, with the root as holder, not just
        // acted on once.
        ASSERT_EQ(e.lists.bindings.size(), 1u);
        EXPECT_EQ(e.lists.bindings[0].holder, DisplayObject(root));
        // Typing writes the text where the binding reads it, not into the button.
        f->set_selection(TextSelection{1, 1, {}});
        // The caret stands after "7", so typing "5" makes "75", and the second write carries the
        // whole text, not just the new character.
        f->text_input(e.context(), std::string_view("5"));
        ASSERT_EQ(e.hooks.written.size(), 2u);
        EXPECT_EQ(e.hooks.written[1], std::make_pair(DisplayObject(root), std::string("75")));
    });
}

TEST(TextEdit, WithoutSelectionNothingIsTyped) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bo");
        // nullopt is different from a caret at 0: there is no insertion point, so the input is
        // dropped and no change is reported.
        f->set_selection(std::nullopt);
        f->text_input(e.context(), std::string_view("A"));
        EXPECT_EQ(f->text().to_utf8(), "bo");
        EXPECT_EQ(e.hooks.changed, 0);
    });
}

TEST(TextEdit, As3ListenerMayCancelTheInput) {
    with_edit([](EditEnv& e) {
        // MULTILINE matters: a single-line field would strip the line break, and the conversion of
        // the carriage return could not be seen.
        auto f = e.field("bo", F::MULTILINE, 0, true);
        e.hooks.cancel = true;
        f->text_input(e.context(), std::string_view("A\r"));
        EXPECT_EQ(f->text().to_utf8(), "bo");
        ASSERT_EQ(e.hooks.text_inputs.size(), 1u);
        EXPECT_EQ(e.hooks.text_inputs[0], "A\n");  // carriage returns reach listeners as line feeds
        EXPECT_EQ(e.hooks.changed, 0);
        // The same field accepts input again once the listener stops cancelling, so a cancelled
        // event leaves no lasting state behind.
        e.hooks.cancel = false;
        f->text_input(e.context(), std::string_view("A"));
        EXPECT_EQ(f->text().to_utf8(), "boA");
        EXPECT_EQ(e.hooks.changed, 1);
    });
}

// An edit lays out again from the paragraph it is in: the lines of the
// paragraphs before keep their boxes (and the font sets they were laid out
// with), and the result is the layout of the whole text.
TEST(TextEdit, EditsLayOutAgainFromTheirParagraph) {
    // The paragraph is 26 units long, plus one for the carriage return, so the second starts at 27
    // and the third at 54.
    const std::string para = "AV bo To AV bo To AV bo To";  // wraps in the 200 px box
    const std::string text = para + "\r" + para + "\r" + para;
    const size_t second = para.size() + 1, third = 2 * (para.size() + 1);
    struct Case {
        const char* name;
        size_t caret;
        std::optional<C> code;  // else "b" typed
        uint16_t flags;
        std::optional<size_t> kept_from;  // the text position of the first line laid out again; none: all
    };
    // Backspace at 54 deletes the break at 53 and merges the third paragraph into the second, so
    // layout must restart at 27, not 54. An edit in the first paragraph has nothing before it to
    // keep, and a password field starts over wherever the edit is.
    const Case cases[] = {
        {"typing in the third paragraph", third + 4, std::nullopt, 0, third},
        {"typing at the start of the second", second, std::nullopt, 0, second},
        {"Enter in the second paragraph", second + 3, C::Enter, 0, second},
        {"Backspace joining the third to the second", third, C::Backspace, 0, second},
        {"Delete in the third", third + 1, C::Delete, 0, third},
        {"typing in the first paragraph", 2, std::nullopt, 0, std::nullopt},
        {"a password field lays out fully", third + 4, std::nullopt, F::PASSWORD, std::nullopt},
    };
    for (const Case& c : cases) {
        with_edit([&](EditEnv& e) {
            auto f = e.field(text, F::MULTILINE | F::WORD_WRAP | c.flags);
            // A copy is needed because the edit replaces the field's layout. Copies share their
            // font data, so comparing data() pointers later tells a kept line from a rebuilt one,
            // even where the two look the same.
            const html::LayoutResult before = f->layout();
            // Every paragraph wraps (a password's asterisks are one line: the font has no "*").
            if (!(c.flags & F::PASSWORD)) {
                ASSERT_GE(before.lines.size(), 6u) << c.name;
            }
            f->set_selection(TextSelection{c.caret, c.caret, {}});
            if (c.code) {
                f->text_control_input(e.context(), *c.code);
            } else {
                f->text_input(e.context(), std::string_view("b"));
            }
            ASSERT_NE(f->text().to_utf8(), text) << c.name;
            const html::LayoutResult edited = f->layout();
            // The number of old lines that start before the position where layout restarts. They
            // must come back unchanged, and line number kept must be the first rebuilt one.
            size_t kept = 0;
            if (c.kept_from) {
                while (kept < before.lines.size() && before.lines[kept].start < *c.kept_from) ++kept;
                // A wrapped paragraph has at least two lines; with fewer, the comparison below
                // would prove little.
                ASSERT_GE(kept, 2u) << c.name;
            }
            for (size_t i = 0; i < kept; ++i)
                EXPECT_EQ(edited.lines[i].boxes[0].content.font.data(),
                          before.lines[i].boxes[0].content.font.data())
                    << c.name << ", line " << i << " was kept";
            ASSERT_GT(edited.lines.size(), kept) << c.name;
            // New data behind an otherwise similar line shows that the line really was laid out
            // again and that the check above is not passing by accident.
            EXPECT_NE(edited.lines[kept].boxes[0].content.font.data(),
                      before.lines[kept].boxes[0].content.font.data())
                << c.name << ", line " << kept << " was laid out again";
            // Lays out the whole text from position 0 and compares it with the partial result. The
            // partial layout was copied before this call because the field's own is replaced here.
            f->relayout_from(e.layout, false, 0);
            html::layout_testing::expect_same_layout(edited, f->layout(), c.name);
        });
    }
}

TEST(TextEdit, CommandsMoveSelectAndDelete) {
    struct Case {
        const char* name;
        std::string text;
        // The first number is the fixed end and the second the moving one, so {5, 2} is a range
        // dragged backwards. Commands that collapse or delete it use the smaller and larger value,
        // whatever the direction.
        std::pair<size_t, size_t> selection;
        C code;
        uint16_t flags;
        std::string want;
        std::pair<size_t, size_t> want_selection;
        int changes;
    };
    // Two spaces on purpose: "hello" covers 0 to 4, the spaces are 5 and 6, and "world" runs from
    // 7 to the end at 12.
    const std::string two_words = "hello  world";
    // Four units: b at 0, the two halves of the pair at 1 and 2, o at 3. A caret at 2 would split
    // the pair, so moves and deletions have to step between 1 and 3.
    const std::string pair = "b\xF0\x9F\x98\x80o";  // b, a surrogate pair, o
    // Word moves to the right skip spaces first and then the word, so 0 goes to 5 and 5 goes to
    // 12; BackspaceWord from 12 removes 7 to 12. Line moves stop at a line feed but run past a
    // carriage return, although Enter inserts a carriage return. Select commands move the second
    // number and leave the first, which is why {2, 0} stays as it is at the start of the text.
    const Case cases[] = {
        {"MoveLeft collapses a range to its start", "bobobo", {5, 2}, C::MoveLeft, 0, "bobobo", {2, 2}, 0},
        {"MoveRight collapses it to its end", "bobobo", {5, 2}, C::MoveRight, 0, "bobobo", {5, 5}, 0},
        {"MoveLeft from 1", "bo", {1, 1}, C::MoveLeft, 0, "bo", {0, 0}, 0},
        {"MoveRight at the end stays", "bo", {2, 2}, C::MoveRight, 0, "bo", {2, 2}, 0},
        {"MoveRight over a surrogate pair", pair, {1, 1}, C::MoveRight, 0, pair, {3, 3}, 0},
        {"MoveLeft over a surrogate pair", pair, {3, 3}, C::MoveLeft, 0, pair, {1, 1}, 0},
        {"MoveLeftWord from the end lands at the w",
         two_words,
         {12, 12},
         C::MoveLeftWord,
         0,
         two_words,
         {7, 7},
         0},
        {"MoveRightWord from 0 lands at the first space",
         two_words,
         {0, 0},
         C::MoveRightWord,
         0,
         two_words,
         {5, 5},
         0},
        {"MoveRightWord from a space skips it and the word",
         two_words,
         {5, 5},
         C::MoveRightWord,
         0,
         two_words,
         {12, 12},
         0},
        {"MoveLeftWord inside a word goes to its start",
         two_words,
         {9, 9},
         C::MoveLeftWord,
         0,
         two_words,
         {7, 7},
         0},
        {"MoveLeftLine after a line feed", "ab\ncd", {4, 4}, C::MoveLeftLine, 0, "ab\ncd", {3, 3}, 0},
        {"MoveLeftLine: a carriage return ends no line",
         "ab\rcd",
         {4, 4},
         C::MoveLeftLine,
         0,
         "ab\rcd",
         {0, 0},
         0},
        {"MoveRightLine stops at the line feed", "ab\ncd", {1, 1}, C::MoveRightLine, 0, "ab\ncd", {2, 2}, 0},
        {"MoveRightDocument", "ab\ncd", {1, 1}, C::MoveRightDocument, 0, "ab\ncd", {5, 5}, 0},
        {"SelectLeft moves the end only", "bobo", {2, 2}, C::SelectLeft, 0, "bobo", {2, 1}, 0},
        {"SelectLeft at 0 stays", "bobo", {2, 0}, C::SelectLeft, 0, "bobo", {2, 0}, 0},
        {"SelectRightWord", two_words, {0, 0}, C::SelectRightWord, 0, two_words, {0, 5}, 0},
        {"SelectLeftDocument", "bobo", {3, 3}, C::SelectLeftDocument, 0, "bobo", {3, 0}, 0},
        {"SelectAll", "bobo", {1, 1}, C::SelectAll, 0, "bobo", {0, 4}, 0},
        {"no selection in a NO_SELECT field", "bobo", {1, 1}, C::SelectAll, F::NO_SELECT, "bobo", {1, 1}, 0},
        {"Backspace", "bobo", {2, 2}, C::Backspace, 0, "bbo", {1, 1}, 1},
        {"Backspace at 0 changes nothing", "bobo", {0, 0}, C::Backspace, 0, "bobo", {0, 0}, 0},
        {"Backspace removes a range", "bobo", {3, 1}, C::Backspace, 0, "bo", {1, 1}, 1},
        {"Backspace before a surrogate pair takes both units",
         pair,
         {3, 3},
         C::Backspace,
         0,
         "bo",
         {1, 1},
         1},
        {"BackspaceWord", two_words, {12, 12}, C::BackspaceWord, 0, "hello  ", {7, 7}, 1},
        {"Delete", "bobo", {1, 1}, C::Delete, 0, "bbo", {1, 1}, 1},
        {"Delete before a surrogate pair takes both units", pair, {1, 1}, C::Delete, 0, "bo", {1, 1}, 1},
        {"Delete at the end changes nothing", "bo", {2, 2}, C::Delete, 0, "bo", {2, 2}, 0},
        {"DeleteWord", two_words, {0, 0}, C::DeleteWord, 0, "  world", {0, 0}, 1},
        {"a read-only field refuses edits", "bobo", {1, 1}, C::Delete, F::READ_ONLY, "bobo", {1, 1}, 0},
        {"a read-only field still moves the caret",
         "bobo",
         {1, 1},
         C::MoveRight,
         F::READ_ONLY,
         "bobo",
         {2, 2},
         0},
        {"Enter in a multiline field", "bo", {1, 1}, C::Enter, F::MULTILINE, "b\ro", {2, 2}, 1},
        {"Enter in a single-line field", "bo", {1, 1}, C::Enter, 0, "bo", {1, 1}, 0},
    };
    for (const Case& c : cases) {
        with_edit([&](EditEnv& e) {
            auto f = e.field(c.text, c.flags);
            f->set_selection(TextSelection{c.selection.first, c.selection.second, {}});
            f->text_control_input(e.context(), c.code);
            EXPECT_EQ(f->text().to_utf8(), c.want) << c.name;
            ASSERT_TRUE(f->selection()) << c.name;
            EXPECT_EQ(std::make_pair(f->selection()->from, f->selection()->to), c.want_selection) << c.name;
            // Caret moves and refused edits must leave the counter at 0; deleting a range counts
            // as one change however long it is.
            EXPECT_EQ(e.hooks.changed, c.changes) << c.name;
        });
    }
}

TEST(TextEdit, ClipboardCommands) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bobo");
        // Units 1 to 3 of "bobo" are "ob".
        f->set_selection(TextSelection{1, 3, {}});
        f->text_control_input(e.context(), C::Copy);
        EXPECT_EQ(e.ui.clipboard, "ob");
        EXPECT_EQ(e.hooks.changed, 0);
        f->text_control_input(e.context(), C::Cut);
        EXPECT_EQ(e.ui.clipboard, "ob");
        EXPECT_EQ(f->text().to_utf8(), "bo");
        // After the cut the range collapses to its start, which is where the paste below goes in.
        EXPECT_EQ(f->selection()->to, 1u);
        EXPECT_EQ(e.hooks.changed, 1);
        // Paste goes through the typing rules: a single-line field drops the break.
        e.ui.clipboard = "a\nb";
        // The caret is at 1 in "bo", so the two letters that survive give "b" + "ab" + "o", with
        // the caret after them at 3.
        f->text_control_input(e.context(), C::Paste);
        EXPECT_EQ(f->text().to_utf8(), "babo");
        EXPECT_EQ(f->selection()->to, 3u);
        EXPECT_EQ(e.hooks.changed, 2);
        // Nothing to paste.
        e.ui.available = false;
        f->text_control_input(e.context(), C::Paste);
        EXPECT_EQ(f->text().to_utf8(), "babo");
    });
    with_edit([](EditEnv& e) {
        // Password fields keep their text off the clipboard.
        auto f = e.field("bobo", F::PASSWORD);
        // A marker value: if either command wrote to the clipboard, even an empty string, it would
        // be lost.
        e.ui.clipboard = "kept";
        f->set_selection(TextSelection{0, 4, {}});
        f->text_control_input(e.context(), C::Copy);
        f->text_control_input(e.context(), C::Cut);
        EXPECT_EQ(e.ui.clipboard, "kept");
        // Cut must refuse as a whole. Deleting the text without copying it would lose it, so all
        // four units are still there.
        EXPECT_EQ(f->text().len(), 4u);
    });
    with_edit([](EditEnv& e) {
        // Cut in a NO_SELECT field leaves the caret at the end.
        auto f = e.field("bobo", F::NO_SELECT);
        f->set_selection(TextSelection{0, 1, {}});
        f->text_control_input(e.context(), C::Cut);
        EXPECT_EQ(f->text().to_utf8(), "obo");
        // In an ordinary field the caret would stay at 0, the start of the removed range.
        EXPECT_EQ(f->selection()->to, 3u);
    });
}

TEST(TextEdit, InputMethodCompositions) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bb");
        f->set_selection(TextSelection{1, 1, {}});
        // The composition is put into the text itself, "b" + "oo" + "b", and ime_data remembers
        // its range 1 to 3. Without a cursor position the caret goes to the end of that range.
        f->ime_preedit(e.context(), "oo", std::nullopt);
        EXPECT_EQ(f->text().to_utf8(), "boob");
        ASSERT_TRUE(f->ime_data());
        EXPECT_EQ(f->ime_data()->from, 1u);
        EXPECT_EQ(f->ime_data()->to, 3u);
        EXPECT_EQ(f->selection()->to, 3u);
        // A new preedit replaces the old one.
        f->ime_preedit(e.context(), "A", 0);
        EXPECT_EQ(f->text().to_utf8(), "bAb");
        // The cursor position counts from the start of the composition, so 0 puts the caret at 1 +
        // 0 = 1.
        EXPECT_EQ(f->selection()->to, 1u);
        // Unfinished text is taken out again, so the field returns to "bb" with the caret where
        // the composition began.
        f->ensure_ime_finished(e.context());
        EXPECT_EQ(f->text().to_utf8(), "bb");
        EXPECT_FALSE(f->ime_data());
        EXPECT_EQ(f->selection()->to, 1u);
        // Losing focus keeps an open composition as typed text and drops the selection.
        f->ime_preedit(e.context(), "T", std::nullopt);
        // Unlike the call above, this keeps the text "T": the range is forgotten but its content
        // stays.
        f->on_focus_changed(e.context());
        EXPECT_EQ(f->text().to_utf8(), "bTb");
        EXPECT_FALSE(f->ime_data());
        EXPECT_FALSE(f->selection());
    });
}

TEST(TextEdit, WordAndLineBoundaries) {
    with_edit([](EditEnv& e) {
        // Positions: "hello" from 0, spaces at 5 and 6, "world" from 7, the full stop at 12, the
        // line feed at 13, "next" from 14, a space at 18, "line" from 19, the end at 23.
        auto f = e.field("hello  world.\nnext line");
        struct Case {
            size_t index;
            bool stop;
            size_t prev, next;
        };
        // The flag makes the search stay where it is when the position is already at a boundary on
        // that side. From 5, the next boundary is 12 without it and 5 with it, while the previous
        // one is 0 either way because "hello" lies just before. Between the two spaces, at 6, both
        // directions stay. Punctuation forms a stop of its own: searching back from 14 crosses the
        // line feed and ends at 12, not 7.
        const Case cases[] = {
            {0, false, 0, 5},    {3, false, 0, 5},    {5, false, 0, 12},  {5, true, 0, 5},
            {6, true, 6, 6},     {7, false, 0, 12},   {12, false, 7, 13}, {13, false, 12, 18},
            {14, false, 12, 18}, {23, false, 19, 23},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(f->find_prev_word_boundary(c.index, c.stop), c.prev) << c.index << " " << c.stop;
            EXPECT_EQ(f->find_next_word_boundary(c.index, c.stop), c.next) << c.index << " " << c.stop;
        }
        EXPECT_EQ(f->find_next_line_boundary(0), 13u);
        // A position on the line feed is already at the end of its line, so it is returned as it
        // is; the last line ends at the text length, 23.
        EXPECT_EQ(f->find_next_line_boundary(13), 13u);
        EXPECT_EQ(f->find_next_line_boundary(14), 23u);
        EXPECT_EQ(f->paragraph_start_index_at(16), std::optional<size_t>(14));
        // A position beyond the text belongs to no paragraph, so the answer is nullopt and not the
        // last paragraph.
        EXPECT_EQ(f->paragraph_start_index_at(99), std::nullopt);
        // Selections by click count.
        auto s1 = f->calculate_selection_at(8, 1);
        EXPECT_EQ(std::make_pair(s1.from, s1.to), std::make_pair(size_t{7}, size_t{12}));
        auto s2 = f->calculate_selection_at(16, 2);
        EXPECT_EQ(std::make_pair(s2.from, s2.to), std::make_pair(size_t{14}, size_t{23}));
    });
}

// ---- the mouse ----

struct MouseEnv {
    // Places a field on the stage and drives it with simulated presses. The context gets pointers
    // to mouse and nav, so the object has to stay in place while events are sent.
    EditEnv& e;
    MousePosition mouse;
    Navigations nav;
    gc::Gc<EditText> f;
    MouseEnv(EditEnv& env, gc::Gc<EditText> field) : e(env), f(field) {
        e.env.context.mouse_position = &mouse;
        e.env.context.navigator = &nav;
        // On the root clip, so that the field has an AVM1 parent.
        auto root = e.env.root.stage->root_clip();
        replace_at_depth(e.env.mc, root, f, 1);
    }
    // Stage twips of a layout point of the unscrolled field at the origin.
    TwipsPoint at(int32_t layout_x, int32_t layout_y) const {
        // 40 twips are the 2-pixel gutter between the edge of the field and its layout. Scrolling
        // is not allowed for, so tests of a scrolled field work out the stage point themselves.
        return TwipsPoint{Twips(layout_x + 40), Twips(layout_y + 40)};
    }
    // Sets the pointer position without sending any event; a drag also needs a call to
    // handle_drag_move.
    void move(TwipsPoint p) { mouse = MousePosition{p.x, p.y}; }
    std::pair<size_t, size_t> press(TwipsPoint p, uint32_t clicks = 0) {
        move(p);
        display_object::ClipEvent e{display_object::ClipEventKind::Press};
        // Zero-based, as the selection code expects: 0 for a single click, 1 for a double, 2 for a
        // triple.
        e.index = clicks;
        EXPECT_TRUE(f->event_dispatch(this->e.context(), e));
        // A missing selection comes back as a pair no text position can equal, so a comparison
        // with an expected caret fails instead of reading through an empty optional.
        if (!f->selection()) return {SIZE_MAX, SIZE_MAX};
        return {f->selection()->from, f->selection()->to};
    }
    // The middle of line `line` in layout space.
    int32_t line_y(size_t line) const {
        // at() throws for a line that does not exist, so a wrong index ends the test and does not
        // read past the end.
        const auto& l = f->layout().lines.at(line);
        return (l.bounds.y_min + l.bounds.y_max) / 2;
    }
    // Searches the lines in order for the left and right edge of character i, in layout twips. For
    // an unknown index it records a failure and returns zeros, so the test carries on but cannot
    // pass.
    std::pair<int32_t, int32_t> char_x(size_t i) const {
        for (const auto& l : f->layout().lines)
            if (auto b = l.char_x_bounds(i)) return *b;
        ADD_FAILURE() << "no character " << i;
        return {0, 0};
    }
};

TEST(TextMouse, PressesPlaceTheCaretByHalfCharacters) {
    with_edit([](EditEnv& e) {
        MouseEnv m(e, e.field("bob bob"));
        const int32_t y = m.line_y(0);
        for (size_t i = 0; i < 7; ++i) {
            const auto [l, r] = m.char_x(i);
            // Two twips inside the left edge puts the caret before the character, two inside the
            // right edge puts it after. The small inset keeps the point clear of the neighbouring
            // character.
            EXPECT_EQ(m.press(m.at(l + 2, y)), std::make_pair(i, i)) << i;
            EXPECT_EQ(m.press(m.at(r - 2, y)), std::make_pair(i + 1, i + 1)) << i;
        }
        // Left of all text: the first position; right of it: the end.
        EXPECT_EQ(m.press(m.at(-30, y)), std::make_pair(size_t{0}, size_t{0}));
        // Points beyond the text are clamped to its ends, 0 and 7, so a press in the empty part of
        // the field still places the caret.
        EXPECT_EQ(m.press(m.at(3000, y)), std::make_pair(size_t{7}, size_t{7}));
        // Below the last line: still the last line.
        EXPECT_EQ(m.press(m.at(m.char_x(4).first + 2, 900)), std::make_pair(size_t{4}, size_t{4}));
        // The field remembers the position and the click index of the latest press, here character
        // 4 and a single click; a later drag starts from there.
        EXPECT_EQ(m.f->last_click(), (std::optional<std::pair<size_t, uint32_t>>{{4, 0}}));
    });
}

TEST(TextMouse, DoubleAndTripleClicksSelectWordAndLine) {
    with_edit([](EditEnv& e) {
        MouseEnv m(e, e.field("bob bob\nbo", F::MULTILINE));
        const int32_t y = m.line_y(0);
        const auto [l, r] = m.char_x(5);  // the "o" of the second word
        EXPECT_EQ(m.press(m.at(l + 2, y), 1), std::make_pair(size_t{4}, size_t{7}));
        // The first line ends before its line feed at 7, so the triple click leaves the break out.
        EXPECT_EQ(m.press(m.at(l + 2, y), 2), std::make_pair(size_t{0}, size_t{7}));
        // Dragging back into the first word keeps the second and reaches the start of the first.
        m.press(m.at(l + 2, y), 1);
        // The pointer is over character 1, but after a double click the drag grows by whole words.
        // The fixed end moves to 7, the far side of the word first clicked, and the moving end
        // goes to 0.
        m.move(m.at(m.char_x(1).first + 2, y));
        EXPECT_FALSE(m.f->handle_drag_move(e.context()));
        EXPECT_EQ(std::make_pair(m.f->selection()->from, m.f->selection()->to),
                  std::make_pair(size_t{7}, size_t{0}));
        // Dragging on from a single click extends from the click.
        m.press(m.at(m.char_x(1).first + 2, y), 0);
        m.move(m.at(m.char_x(5).first + 2, y));
        m.f->handle_drag_move(e.context());
        // After a single click no rounding to words takes place: the range runs from the caret at
        // 1 to the caret at 5.
        EXPECT_EQ(std::make_pair(m.f->selection()->from, m.f->selection()->to),
                  std::make_pair(size_t{1}, size_t{5}));
    });
}

TEST(TextMouse, AnEmptyFieldTakesTheCaretAtZero) {
    with_edit([](EditEnv& e) {
        MouseEnv m(e, e.field(""));
        // Clearing the selection first makes sure that the caret found afterwards was placed by
        // the press.
        m.f->set_selection(std::nullopt);
        EXPECT_EQ(m.press(m.at(100, 300)), std::make_pair(size_t{0}, size_t{0}));
    });
}

TEST(TextMouse, LinksRunFunctionsEventsOrTheNavigator) {
    // Without the markup the text is "bo bo bo bo": the links cover characters 0 to 1, 3 to 4 and
    // 6 to 7, and the last word, from 9, is plain.
    const std::string html =
        "<a href=\"asfunction:f,1\">bo</a> <a href=\"event:abc\">bo</a> <a href=\"http://example.org/\" "
        "target=\"_blank\">bo</a> bo";
    for (bool no_select : {false, true}) {
        with_edit([&](EditEnv& e) {
            MouseEnv m(e, e.field(html, F::HTML | (no_select ? F::NO_SELECT : 0)));
            ASSERT_EQ(m.f->text().to_utf8(), "bo bo bo bo");
            m.f->set_selection(TextSelection{9, 9, {}});
            const int32_t y = m.line_y(0);
            m.press(m.at(m.char_x(0).first + 2, y));
            m.press(m.at(m.char_x(3).first + 2, y));  // an AVM1 field: no "link" event
            m.press(m.at(m.char_x(6).first + 2, y));
            m.press(m.at(m.char_x(9).first + 2, y));
            // The part after the scheme is split at the comma into the function name f and its
            // argument 1.
            EXPECT_EQ(e.hooks.asfunctions, std::vector<std::string>{"f(1)"});
            EXPECT_TRUE(e.hooks.links.empty());
            // Three links were pressed but one navigation is recorded: the asfunction: and event:
            // links must not reach the navigator.
            ASSERT_EQ(m.nav.opened.size(), 1u);
            EXPECT_EQ(m.nav.opened[0],
                      (std::pair<std::string, std::string>{"http://example.org/", "_blank"}));
            // A NO_SELECT field follows links without moving the caret.
            if (no_select) {
                EXPECT_EQ(m.f->selection()->to, 9u);
            }
            // Links are found where they are drawn.
            EXPECT_TRUE(m.f->is_link_at(m.at(m.char_x(1).first + 2, y)));
            EXPECT_FALSE(m.f->is_link_at(m.at(m.char_x(10).first + 2, y)));
            // The x lies within the first link, but 900 is below the text. Caret placement would
            // fall back to the last line there; the link test must not.
            EXPECT_FALSE(m.f->is_link_at(m.at(m.char_x(1).first + 2, 900)));
            // A NO_SELECT field is picked only over a link.
            auto picked = m.f->mouse_pick_avm1(e.context(), m.at(m.char_x(10).first + 2, y));
            // Character 10 is plain text, so the outcome depends on the flag alone; the next check
            // shows that a link is picked in both kinds of field.
            EXPECT_EQ(static_cast<bool>(picked), !no_select);
            EXPECT_TRUE(m.f->mouse_pick_avm1(e.context(), m.at(m.char_x(1).first + 2, y)));
        });
    }
}

TEST(TextMouse, As3LinksDispatchEvents) {
    with_edit([](EditEnv& e) {
        MouseEnv m(e, e.field("<a href=\"event:abc\">bo</a>", F::HTML, 0, true));
        m.press(m.at(m.char_x(0).first + 2, m.line_y(0)));
        // The listener receives the part after "event:", and the navigator is not involved.
        EXPECT_EQ(e.hooks.links, std::vector<std::string>{"abc"});
        EXPECT_TRUE(m.nav.opened.empty());
        // AS3 picking: a mouse-disabled field passes the click to its parent.
        m.f->interactive_base()->mouse_enabled = false;
        // The point is inside the field, so this is a third outcome beside a hit and a miss: the
        // field is under the mouse but leaves the click to its parent.
        EXPECT_EQ(m.f->mouse_pick_avm2(m.at(10, 10)).kind, display_object::Avm2MousePick::Kind::PassToParent);
        m.f->interactive_base()->mouse_enabled = true;
        EXPECT_EQ(m.f->mouse_pick_avm2(m.at(10, 10)).kind, display_object::Avm2MousePick::Kind::Hit);
        EXPECT_EQ(m.f->mouse_pick_avm2(TwipsPoint{Twips(-5), Twips(10)}).kind,
                  display_object::Avm2MousePick::Kind::Miss);
        // Not an AVM1 object.
        EXPECT_FALSE(m.f->mouse_pick_avm1(e.context(), m.at(10, 10)));
    });
}

TEST(TextMouse, WheelScrollsByLines) {
    with_edit([](EditEnv& e) {
        std::string text;
        // Line feeds go between the lines and none at the end, so there are twelve lines with no
        // empty one after them.
        for (int i = 0; i < 12; ++i) text += i == 0 ? "bo" : "\nbo";
        MouseEnv m(e, e.field(text, F::MULTILINE));
        const uint32_t max = m.f->maxscroll();
        ASSERT_GT(max, 3u);
        m.f->set_scroll(2);
        EXPECT_TRUE(m.f->handle_wheel(e.context(), MouseWheelDelta::lines(3)));
        // Scroll positions start at 1. Three lines up from 2 would go below that, so the wheel
        // stops at 1 and still reports one scroll event, since the position did change.
        EXPECT_EQ(m.f->scroll(), 1u);
        EXPECT_EQ(e.hooks.scrolled, 1);
        EXPECT_TRUE(m.f->handle_wheel(e.context(), MouseWheelDelta::pixels(-200)));
        // A delta in pixels is turned into lines: 200 pixels downwards moves the field two lines,
        // from 1 to 3.
        EXPECT_EQ(m.f->scroll(), 3u);
        m.f->set_scroll(max);
        // At the bottom nothing can move, so the wheel returns false and raises no event. The
        // count of 2 also shows that the direct set_scroll calls are not reported.
        EXPECT_FALSE(m.f->handle_wheel(e.context(), MouseWheelDelta::lines(-3)));
        EXPECT_EQ(m.f->scroll(), max);
        EXPECT_EQ(e.hooks.scrolled, 2);
        m.f->set_mouse_wheel_enabled(false);
        // Scrolling up would be possible from here, so the refusal comes from the switch and not
        // from a limit.
        EXPECT_FALSE(m.f->handle_wheel(e.context(), MouseWheelDelta::lines(3)));
        EXPECT_EQ(m.f->scroll(), max);
    });
}

TEST(TextMouse, ScrollToCaretFollowsTheCaretByWholePixels) {
    with_edit([](EditEnv& e) {
        std::string text;
        for (int i = 0; i < 30; ++i) text += "bo";
        MouseEnv m(e, e.field(text));
        // The field is 4000 twips wide with a gutter of 40 on each side, which leaves 3920 twips
        // or 196 pixels.
        const double visible = (4000 - 80) / 20.0;
        // The caret 10 pixels beyond the visible width: scrolled by exactly those.
        for (size_t i = 0; i <= 60; ++i) {
            m.f->set_selection(TextSelection{i, i, {}});
            // Passing 0.0 on every round keeps the rounds independent, matching the expected value
            // below, which is worked out from i alone.
            m.f->scroll_to_caret(0.0);
            // Position 60 is after the last character and has no box of its own, so the caret's x
            // is the right edge of character 59.
            const double g = (i < 60 ? m.char_x(i).first : m.char_x(59).second) / 20.0;
            // A caret at 201.3 pixels is 5.3 beyond the 196 visible ones, so the scroll is rounded
            // up to 6, unless maxhscroll is smaller. Rounding down would leave the caret partly
            // hidden.
            const double want = g > visible ? std::min(std::ceil(g - visible), m.f->maxhscroll()) : 0.0;
            EXPECT_EQ(m.f->hscroll(), want) << i;
        }
        // Back to the start.
        m.f->set_selection(TextSelection{0, 0, {}});
        m.f->scroll_to_caret(m.f->hscroll());
        EXPECT_EQ(m.f->hscroll(), 0.0);
        // A press in the scrolled field finds the character under it.
        m.f->set_selection(TextSelection{60, 60, {}});
        m.f->scroll_to_caret(0.0);
        const double h = m.f->hscroll();
        ASSERT_GT(h, 0.0);
        const auto [l, r] = m.char_x(50);
        // The text is drawn shifted left by the scroll, so the stage x is the layout x plus the
        // gutter of 40, less the scroll in twips: 10 pixels would take off 200.
        const int32_t stage_x = l + 2 + 40 - static_cast<int32_t>(h * 20);
        EXPECT_EQ(m.press(TwipsPoint{Twips(stage_x), Twips(m.line_y(0) + 40)}),
                  std::make_pair(size_t{50}, size_t{50}));
    });
}

TEST(TextMouse, LosingFocusDropsAnAvm1Selection) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bo");
        f->on_focus_changed(e.context());
        // The helper sets a caret when it builds the field, so a selection existed and the loss of
        // focus removed it.
        EXPECT_FALSE(f->selection());
    });
    with_edit([](EditEnv& e) {
        auto f = e.field("bo", 0, 0, true);
        f->on_focus_changed(e.context());
        // The same call on an AS3 field leaves the selection alone, so the rule depends on the
        // kind of movie the field comes from.
        EXPECT_TRUE(f->selection());
    });
}

}  // namespace
}  // namespace vindle::timeline_test
