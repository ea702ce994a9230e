// Text-field editing and the mouse: typed text with its rules (read-only,
// maximum length, single lines, restrict), the editing commands and their word
// and line boundaries, the clipboard, input-method compositions, the caret and
// selection under the mouse, links, the wheel, and the loss of focus.

#include <gtest/gtest.h>

#include "core/backend/navigator.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/tests/text_field_util.hpp"

namespace vindle::timeline_test {
namespace {

using namespace text_fields;
using C = TextControlCode;

// A UI backend with a clipboard of its own.
struct ClipboardUi : font_testing::FontFilesUi {
    std::string clipboard;
    // Independent of the stored text: clipboard_content() still returns the string while this is
    // false, so a test can tell an unavailable clipboard from an empty one.
    bool available = true;
    std::string clipboard_content() override { return clipboard; }
    bool clipboard_available() override { return available; }
    void set_clipboard_content(std::string_view text) override { clipboard = std::string(text); }
};

// The events scripts would hear.
struct RecordingHooks : display_object::TextFieldScriptHooks {
    // A running total that nothing here resets. Expected counts grow from step to step inside one
    // with_edit body and start at zero in the next.
    int changed = 0;
    int scrolled = 0;
    std::vector<std::string> text_inputs;
    std::vector<std::string> links;
    std::vector<std::string> asfunctions;
    // Returned by dispatch_text_input; true makes the field drop the input.
    bool cancel = false;
    bool dispatch_text_input(UpdateContext&, EditText&, wstr::WStr text) override {
        // Recorded before the answer is given, so cancelled input shows up in the list too.
        text_inputs.push_back(text.to_utf8());
        return cancel;
    }
    void on_changed(UpdateContext&, EditText&) override { ++changed; }
    void on_scroller(UpdateContext&, EditText&, bool) override { ++scrolled; }
    void dispatch_link(UpdateContext&, EditText&, wstr::WStr text) override { links.push_back(text.to_utf8()); }
    void call_asfunction(UpdateContext&, DisplayObject, wstr::WStr name, std::optional<wstr::WStr> arg,
                         wstr::WStr) override {
        // A missing argument is written as "-" to keep it apart from an empty one: for a function
        // f, no argument gives "f(-)" and an empty string gives "f()".
        asfunctions.push_back(name.to_utf8() + "(" + (arg ? arg->to_utf8() : std::string("-")) + ")");
    }
};

// Records requested navigations instead of opening anything, so a test can compare URL and target
// pairs in the order they were asked for.
struct Navigations : NavigatorBackend {
    std::vector<std::pair<std::string, std::string>> opened;
    void navigate_to_url(std::string_view url, std::string_view target,
                         std::optional<std::pair<NavigationMethod, std::map<std::string, std::string>>>) override {
        // The method and form values carried by the third parameter are not kept.
        opened.emplace_back(url, target);
    }
    void navigate_to_url_normalized(std::string_view url, std::string_view target,
                                    std::optional<std::pair<NavigationMethod, std::map<std::string, std::string>>> v) override {
        // Forwards to the plain variant, so both entry points fill the same list.
        navigate_to_url(url, target, std::move(v));
    }
    // No response is faked here: a test that reaches a fetch ends the whole test process at once.
    Task<FetchResult> fetch(Request) override { std::abort(); }
    // The string is parsed by itself, with no base URL to complete it; a parse error goes back to
    // the caller as the unexpected value.
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view u) const override { return url::Url::parse(u); }
};

// Wires the recording backends into a test environment and builds fields in it. The context
// receives the addresses of ui and hooks, so an EditEnv must stay where it was constructed, and
// alive, for as long as the context is used for editing.
struct EditEnv {
    Env& env;
    ClipboardUi ui;
    RecordingHooks hooks;
    // Has to be declared after ui: members are constructed in declaration order and the
    // constructor passes ui to this one.
    html::LibraryLayoutContext layout;
    explicit EditEnv(Env& e) : env(e), layout(e.mc, e.root.library, ui) {
        env.context.ui = &ui;
        env.context.text_field_hooks = &hooks;
    }
    UpdateContext& context() { return env.context; }

    // An editable field (embedded font, 20 px) holding `text` with the caret at its end.
    gc::Gc<EditText> field(std::string text, uint16_t extra_flags = 0, uint16_t max_length = 0, bool as3 = false) {
        FieldTag t;
        t.flags = F::HAS_FONT | F::USE_OUTLINES | F::HAS_TEXT | extra_flags;
        // Zero means no limit: the flag stays off and the length stored below is then just the
        // default.
        if (max_length != 0) t.flags |= F::HAS_MAX_LENGTH;
        t.max_length = max_length;
        t.text = std::move(text);
        auto root = env.load(field_movie(t, 10, as3));
        // The library is looked up by the movie that was just loaded, because character ids are
        // resolved per movie.
        auto c = env.root.library.library_for_movie(root->movie())->character_by_id(FIELD_ID);
        // The library's character serves as the template; tests edit a fresh instance made from
        // it.
        auto f = c->display_object().as<EditText>()->instantiate(env.mc).as<EditText>();
        // The length counts UTF-16 units, the same unit selections use, so n is the position just
        // behind the last character.
        const size_t n = f->text().len();
        f->set_selection(TextSelection{n, n, {}});
        return f;
    }
};

// Runs the body in an environment of its own. Event counts, the clipboard and the cancel switch
// therefore start from their defaults, and the table tests rely on this by calling it once per
// case.
template <class F>
void with_edit(F&& f) {
    with_env([&](Env& env) {
        EditEnv e(env);
        f(e);
    });
}

wstr::WString w(std::string_view s) { return wstr::WString::from_utf8(s); }

// Each row sets a selection, types one string and checks the text, the caret and the number of
// change events together, so an edit that is right but reported twice, or not at all, fails as
// well.
TEST(TextEdit, TypedTextFollowsTheFieldsRules) {
    struct Case {
        const char* name;
        std::string text;
        uint16_t flags;
        uint16_t max_chars;
        // From and to, in UTF-16 units; equal numbers mean a plain caret.
        std::pair<size_t, size_t> selection;
        std::string restrict;  // "" none
        std::string typed;
        std::string want;
        std::pair<size_t, size_t> want_caret;
        // Expected on_changed calls for the whole input, not per character: "abc" going in counts
        // as one.
        int changes;
    };
    // Room is the maximum minus what remains once the selection is gone. With maximum 2, "bo" and
    // selection 0 to 1, one unit remains, so one unit of "TT" fits and the result is "To". Room is
    // counted in units, not characters: with "b" and maximum 2 only the first half of the
    // surrogate pair fits, and a lone half converts to UTF-8 as the replacement character EF BF
    // BD. Input wholly refused by a restriction still deletes the selection and counts as a
    // change.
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
        {"a surrogate pair counts two towards the maximum", "b", 0, 2, {1, 1}, "", "\xF0\x9F\x98\x80", "b\xEF\xBF\xBD",
         {2, 2}, 1},
    };
    for (const Case& c : cases) {
        with_edit([&](EditEnv& e) {
            auto f = e.field(c.text, c.flags, c.max_chars);
            f->set_selection(TextSelection{c.selection.first, c.selection.second, {}});
            // An empty string in the table means set_restrict is not called at all. The temporary
            // string made by w() is destroyed at the end of this statement.
            if (!c.restrict.empty()) f->set_restrict(w(c.restrict).as_wstr());
            f->text_input(e.context(), std::string_view(c.typed));
            EXPECT_EQ(f->text().to_utf8(), c.want) << c.name;
            // Guards the dereference below. A failed ASSERT returns from the enclosing lambda, not
            // from the test, so the remaining cases still run.
            ASSERT_TRUE(f->selection()) << c.name;
            EXPECT_EQ(std::make_pair(f->selection()->from, f->selection()->to), c.want_caret) << c.name;
            EXPECT_EQ(e.hooks.changed, c.changes) << c.name;
        });
    }
}

TEST(TextEdit, WithoutSelectionNothingIsTyped) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bo");
        // field() leaves a caret at the end of the text, so it has to be taken away explicitly.
        f->set_selection(std::nullopt);
        f->text_input(e.context(), std::string_view("A"));
        EXPECT_EQ(f->text().to_utf8(), "bo");
        EXPECT_EQ(e.hooks.changed, 0);
    });
}

TEST(TextEdit, As3ListenerMayCancelTheInput) {
    with_edit([](EditEnv& e) {
        // Multiline, so that the line break in the typed text is not dropped by the single-line
        // rule, and loaded as an AS3 movie.
        auto f = e.field("bo", F::MULTILINE, 0, true);
        e.hooks.cancel = true;
        f->text_input(e.context(), std::string_view("A\r"));
        EXPECT_EQ(f->text().to_utf8(), "bo");
        // Stops before the index below if nothing was dispatched.
        ASSERT_EQ(e.hooks.text_inputs.size(), 1u);
        EXPECT_EQ(e.hooks.text_inputs[0], "A\n");  // carriage returns reach listeners as line feeds
        EXPECT_EQ(e.hooks.changed, 0);
        // The same field accepts input again, so a cancelled attempt leaves the caret usable: the
        // next letter lands at the end.
        e.hooks.cancel = false;
        f->text_input(e.context(), std::string_view("A"));
        EXPECT_EQ(f->text().to_utf8(), "boA");
        EXPECT_EQ(e.hooks.changed, 1);
    });
}

// In the selection pairs the second number is the end that moves. A pair such as 5, 2 is a range
// selected backwards: Move commands collapse it to the smaller or larger number, whichever side
// they head for, while Select commands leave the first number alone and may produce such pairs
// themselves, as SelectLeft does by turning 2, 2 into 2, 1.
TEST(TextEdit, CommandsMoveSelectAndDelete) {
    struct Case {
        const char* name;
        std::string text;
        std::pair<size_t, size_t> selection;
        C code;
        uint16_t flags;
        std::string want;
        std::pair<size_t, size_t> want_selection;
        int changes;
    };
    // Positions: "hello" covers 0 to 5, the two spaces 5 to 7 and "world" 7 to 12.
    const std::string two_words = "hello  world";
    // Positions: the pair covers 1 to 3 and the length is 4. Position 2 lies inside the pair, and
    // no command may stop there or delete just one half.
    const std::string pair = "b\xF0\x9F\x98\x80o";  // b, a surrogate pair, o
    // Word deletion uses the same boundaries as word movement: from 12, BackspaceWord removes 7 to
    // 12 and keeps both spaces; from 0, DeleteWord removes 0 to 5 and keeps them too. Commands
    // that find nothing to remove, such as Backspace at 0 or Delete at the end, must not raise a
    // change event. Enter stores a carriage return, while the line commands look for line feeds.
    const Case cases[] = {
        {"MoveLeft collapses a range to its start", "bobobo", {5, 2}, C::MoveLeft, 0, "bobobo", {2, 2}, 0},
        {"MoveRight collapses it to its end", "bobobo", {5, 2}, C::MoveRight, 0, "bobobo", {5, 5}, 0},
        {"MoveLeft from 1", "bo", {1, 1}, C::MoveLeft, 0, "bo", {0, 0}, 0},
        {"MoveRight at the end stays", "bo", {2, 2}, C::MoveRight, 0, "bo", {2, 2}, 0},
        {"MoveRight over a surrogate pair", pair, {1, 1}, C::MoveRight, 0, pair, {3, 3}, 0},
        {"MoveLeft over a surrogate pair", pair, {3, 3}, C::MoveLeft, 0, pair, {1, 1}, 0},
        {"MoveLeftWord from the end lands at the w", two_words, {12, 12}, C::MoveLeftWord, 0, two_words, {7, 7}, 0},
        {"MoveRightWord from 0 lands at the first space", two_words, {0, 0}, C::MoveRightWord, 0, two_words, {5, 5}, 0},
        {"MoveRightWord from a space skips it and the word", two_words, {5, 5}, C::MoveRightWord, 0, two_words,
         {12, 12}, 0},
        {"MoveLeftWord inside a word goes to its start", two_words, {9, 9}, C::MoveLeftWord, 0, two_words, {7, 7}, 0},
        {"MoveLeftLine after a line feed", "ab\ncd", {4, 4}, C::MoveLeftLine, 0, "ab\ncd", {3, 3}, 0},
        {"MoveLeftLine: a carriage return ends no line", "ab\rcd", {4, 4}, C::MoveLeftLine, 0, "ab\rcd", {0, 0}, 0},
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
        {"Backspace before a surrogate pair takes both units", pair, {3, 3}, C::Backspace, 0, "bo", {1, 1}, 1},
        {"BackspaceWord", two_words, {12, 12}, C::BackspaceWord, 0, "hello  ", {7, 7}, 1},
        {"Delete", "bobo", {1, 1}, C::Delete, 0, "bbo", {1, 1}, 1},
        {"Delete before a surrogate pair takes both units", pair, {1, 1}, C::Delete, 0, "bo", {1, 1}, 1},
        {"Delete at the end changes nothing", "bo", {2, 2}, C::Delete, 0, "bo", {2, 2}, 0},
        {"DeleteWord", two_words, {0, 0}, C::DeleteWord, 0, "  world", {0, 0}, 1},
        {"a read-only field refuses edits", "bobo", {1, 1}, C::Delete, F::READ_ONLY, "bobo", {1, 1}, 0},
        {"a read-only field still moves the caret", "bobo", {1, 1}, C::MoveRight, F::READ_ONLY, "bobo", {2, 2}, 0},
        {"Enter in a multiline field", "bo", {1, 1}, C::Enter, F::MULTILINE, "b\ro", {2, 2}, 1},
        {"Enter in a single-line field", "bo", {1, 1}, C::Enter, 0, "bo", {1, 1}, 0},
    };
    for (const Case& c : cases) {
        with_edit([&](EditEnv& e) {
            auto f = e.field(c.text, c.flags);
            // Replaces the caret that field() put at the end, and keeps the order of the two
            // numbers, which the backwards ranges depend on.
            f->set_selection(TextSelection{c.selection.first, c.selection.second, {}});
            f->text_control_input(e.context(), c.code);
            EXPECT_EQ(f->text().to_utf8(), c.want) << c.name;
            ASSERT_TRUE(f->selection()) << c.name;
            EXPECT_EQ(std::make_pair(f->selection()->from, f->selection()->to), c.want_selection) << c.name;
            EXPECT_EQ(e.hooks.changed, c.changes) << c.name;
        });
    }
}

TEST(TextEdit, ClipboardCommands) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bobo");
        f->set_selection(TextSelection{1, 3, {}});
        // Positions 1 to 3 of "bobo" are "ob". Copying leaves text and selection alone, which is
        // why the Cut that follows can work on the same range.
        f->text_control_input(e.context(), C::Copy);
        EXPECT_EQ(e.ui.clipboard, "ob");
        EXPECT_EQ(e.hooks.changed, 0);
        f->text_control_input(e.context(), C::Cut);
        EXPECT_EQ(e.ui.clipboard, "ob");
        EXPECT_EQ(f->text().to_utf8(), "bo");
        EXPECT_EQ(f->selection()->to, 1u);
        EXPECT_EQ(e.hooks.changed, 1);
        // Paste goes through the typing rules: a single-line field drops the break.
        e.ui.clipboard = "a\nb";
        // The caret is at 1 after the cut, so "ab" goes between "b" and "o"; it then stands at 1 +
        // 2 = 3.
        f->text_control_input(e.context(), C::Paste);
        EXPECT_EQ(f->text().to_utf8(), "babo");
        EXPECT_EQ(f->selection()->to, 3u);
        EXPECT_EQ(e.hooks.changed, 2);
        // Nothing to paste.
        e.ui.available = false;
        // The clipboard string still holds "a\nb" here, so it is the availability flag alone that
        // stops the paste.
        f->text_control_input(e.context(), C::Paste);
        EXPECT_EQ(f->text().to_utf8(), "babo");
    });
    with_edit([](EditEnv& e) {
        // Password fields keep their text off the clipboard.
        auto f = e.field("bobo", F::PASSWORD);
        e.ui.clipboard = "kept";
        f->set_selection(TextSelection{0, 4, {}});
        f->text_control_input(e.context(), C::Copy);
        f->text_control_input(e.context(), C::Cut);
        EXPECT_EQ(e.ui.clipboard, "kept");
        // Cut must not delete either, since the removed text would exist nowhere afterwards. Four
        // units are still there.
        EXPECT_EQ(f->text().len(), 4u);
    });
    with_edit([](EditEnv& e) {
        // Cut in a NO_SELECT field leaves the caret at the end.
        auto f = e.field("bobo", F::NO_SELECT);
        // Setting a selection directly works in spite of NO_SELECT, which gives Cut a range to
        // remove.
        f->set_selection(TextSelection{0, 1, {}});
        f->text_control_input(e.context(), C::Cut);
        EXPECT_EQ(f->text().to_utf8(), "obo");
        // 3 is the length of "obo". In the selectable field above, the caret went to the start of
        // the removed range instead.
        EXPECT_EQ(f->selection()->to, 3u);
    });
}

TEST(TextEdit, InputMethodCompositions) {
    with_edit([](EditEnv& e) {
        auto f = e.field("bb");
        f->set_selection(TextSelection{1, 1, {}});
        // The composition is inserted into the text itself, and its range is remembered as 1 to 3.
        // Without a cursor position the caret goes to the end of that range.
        f->ime_preedit(e.context(), "oo", std::nullopt);
        EXPECT_EQ(f->text().to_utf8(), "boob");
        ASSERT_TRUE(f->ime_data());
        EXPECT_EQ(f->ime_data()->from, 1u);
        EXPECT_EQ(f->ime_data()->to, 3u);
        EXPECT_EQ(f->selection()->to, 3u);
        // A new preedit replaces the old one.
        f->ime_preedit(e.context(), "A", 0);
        EXPECT_EQ(f->text().to_utf8(), "bAb");
        EXPECT_EQ(f->selection()->to, 1u);
        // Finishing this way discards the uncommitted text and puts the caret back where the
        // composition began, unlike the loss of focus tested below.
        f->ensure_ime_finished(e.context());
        EXPECT_EQ(f->text().to_utf8(), "bb");
        EXPECT_FALSE(f->ime_data());
        EXPECT_EQ(f->selection()->to, 1u);
        // Losing focus keeps an open composition as typed text and drops the selection.
        f->ime_preedit(e.context(), "T", std::nullopt);
        f->on_focus_changed(e.context());
        EXPECT_EQ(f->text().to_utf8(), "bTb");
        EXPECT_FALSE(f->ime_data());
        EXPECT_FALSE(f->selection());
    });
}

TEST(TextEdit, WordAndLineBoundaries) {
    with_edit([](EditEnv& e) {
        // Positions: "hello" 0 to 5, spaces 5 to 7, "world" 7 to 12, the full stop at 12, the line
        // feed at 13, "next" 14 to 18, a space at 18, "line" 19 to 23.
        auto f = e.field("hello  world.\nnext line");
        struct Case {
            size_t index;
            // When true, the search does not cross blanks to reach another word. From 5 the
            // previous boundary is 0, as "hello" touches that side, but the next stays 5; from 6,
            // between the two spaces, both results are 6. When false, blanks are skipped first, so
            // from 5 the next boundary is 12.
            bool stop;
            size_t prev, next;
        };
        // The full stop counts as a word of its own: from 12 the next boundary is 13, and from 14
        // the search backwards skips the line feed and stops at 12, before the full stop. At the
        // end of the text, 23, the next boundary is 23 itself.
        const Case cases[] = {
            {0, false, 0, 5},     {3, false, 0, 5},   {5, false, 0, 12},  {5, true, 0, 5},
            {6, true, 6, 6},      {7, false, 0, 12},  {12, false, 7, 13}, {13, false, 12, 18},
            {14, false, 12, 18},  {23, false, 19, 23},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(f->find_prev_word_boundary(c.index, c.stop), c.prev) << c.index << " " << c.stop;
            EXPECT_EQ(f->find_next_word_boundary(c.index, c.stop), c.next) << c.index << " " << c.stop;
        }
        EXPECT_EQ(f->find_next_line_boundary(0), 13u);
        // A position already on the line feed is its own boundary; the search does not run on into
        // the next line. The last line has no line feed and ends at the text length, 23.
        EXPECT_EQ(f->find_next_line_boundary(13), 13u);
        EXPECT_EQ(f->find_next_line_boundary(14), 23u);
        EXPECT_EQ(f->paragraph_start_index_at(16), std::optional<size_t>(14));
        // An index beyond the text gives no paragraph rather than the last one.
        EXPECT_EQ(f->paragraph_start_index_at(99), std::nullopt);
        // Selections by click count.
        auto s1 = f->calculate_selection_at(8, 1);
        EXPECT_EQ(std::make_pair(s1.from, s1.to), std::make_pair(size_t{7}, size_t{12}));
        auto s2 = f->calculate_selection_at(16, 2);
        EXPECT_EQ(std::make_pair(s2.from, s2.to), std::make_pair(size_t{14}, size_t{23}));
    });
}

}  // namespace
}  // namespace vindle::timeline_test
