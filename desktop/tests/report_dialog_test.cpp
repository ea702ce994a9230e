// The report dialog in headless GUI frames: its send rules, the character
// counter and limits, the outcomes it shows, and the "What's sent" preview.

#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/dialogs/report_dialog.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::desktop::gui {
namespace {

namespace rn = reports::reportnow;

// Owns one ImGui context and runs the dialog in it with no window or renderer. A test writes input
// into ImGui's IO, runs a frame, and reads what was drawn from the list of widget records that
// frame() returns. Those records carry the rectangles that click() aims at, so a later step works
// from an earlier frame's layout.
class Frames {
public:
    Frames() {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // Without an ini file name ImGui neither loads nor saves window positions, so one test's
        // layout can't reach the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        // A fixed step replaces the real clock: ImGui needs a positive frame time, and nothing
        // here measures one.
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // The pixels are thrown away. The call is made because it builds the font atlas, which has
        // to exist before the first NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Frames() { ImGui::DestroyContext(context_); }
    void display(float width, float height) {
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
    }
    // A few frames: a window that fits its content takes its size and place over them.
    std::vector<gui_widgets::WidgetRecord> settled(ReportDialog& d) {
        // Three frames are dropped and the fourth is returned, so the rectangles come from a
        // layout that has stopped moving.
        for (int i = 0; i < 3; ++i) frame(d);
        return frame(d);
    }
    // Runs one whole frame and returns its records. `keep` receives what show() returned, which is
    // false once the dialog asks to be closed.
    std::vector<gui_widgets::WidgetRecord> frame(ReportDialog& d, bool* keep = nullptr) {
        ImGui::SetCurrentContext(context_);
        std::vector<gui_widgets::WidgetRecord> rs;
        ImGui::NewFrame();
        gui_widgets::Widgets w;
        w.recorder = &rs;
        const bool k = d.show("en-US", w);
        if (keep) *keep = k;
        ImGui::Render();
        return rs;
    }
    // A click in the middle of a widget over two frames.
    void click(ReportDialog& d, const gui_widgets::WidgetRecord& r, bool* keep = nullptr) {
        // The pointer is moved one frame before the press, so the widget is already hovered when
        // the button goes down. An ImGui button fires on release, which is why both later frames
        // write `keep`: the value left there is that of the release frame.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        frame(d);
        io.MouseDown[0] = true;
        frame(d, keep);
        io.MouseDown[0] = false;
        frame(d, keep);
    }

    // Ctrl+End: the cursor to the end of the text.
    void end_key(ReportDialog& d) {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui finds the End key through this map, so slot 300 of KeysDown acts as End. The key
        // is let go in a second frame, and a later call then counts as a new press.
        io.KeyMap[ImGuiKey_End] = 300;
        io.KeyCtrl = true;
        io.KeysDown[300] = true;
        frame(d);
        io.KeysDown[300] = false;
        io.KeyCtrl = false;
        frame(d);
    }

private:
    ImGuiContext* context_;
};

// Returns the first record whose kind and whole label match, or null. The pointer leads into `rs`,
// so it dies when that vector is assigned again; look the widget up anew after each frame that is
// kept.
const gui_widgets::WidgetRecord* report_dialog_find(
    const std::vector<gui_widgets::WidgetRecord>& rs, std::string_view label,
    gui_widgets::WidgetRecord::Kind kind = gui_widgets::WidgetRecord::Kind::Text) {
    for (const auto& r : rs)
        if (r.kind == kind && r.label == label) return &r;
    return nullptr;
}
const gui_widgets::WidgetRecord* button(const std::vector<gui_widgets::WidgetRecord>& rs,
                                        std::string_view label) {
    return report_dialog_find(rs, label, gui_widgets::WidgetRecord::Kind::Button);
}
// Text fields are told apart by the record's `shortcut`, which holds names such as "description"
// and "character", not by their label.
const gui_widgets::WidgetRecord* field(const std::vector<gui_widgets::WidgetRecord>& rs,
                                       std::string_view which) {
    for (const auto& r : rs)
        if (r.kind == gui_widgets::WidgetRecord::Kind::TextField && r.shortcut == which) return &r;
    return nullptr;
}

// Sends that answer what the test gives, when it gives it.
struct Scripted {
    // Makes taking the next answer and noting its reason one step, as sends run away from the
    // test's thread.
    std::mutex mutex;
    // One promise for each expected send, used up in order. The vector keeps its size, so a test
    // can fulfil answers[i] while a send waits on it.
    std::vector<std::promise<rn::Outcome>> answers;
    std::atomic<int> sends{0}, previews{0}, repaints{0};
    std::vector<std::string> reasons;
    ReportActions actions() {
        ReportActions a;
        a.send = [this](std::string_view reason, const std::string&, const std::string&) {
            std::future<rn::Outcome> f;
            {
                std::lock_guard lock(mutex);
                reasons.emplace_back(reason);
                // at() throws when there are more sends than answers, so with Scripted(0) an
                // unexpected send gets no outcome.
                f = answers.at(static_cast<size_t>(sends++)).get_future();
            }
            // Waits outside the lock until the test sets the value. A value set before the send
            // gets here is kept by the promise, so either order works.
            return f.get();
        };
        a.preview = [this](std::string_view reason) {
            ++previews;
            // "computed" marks the character field as the action filled it; the preview test
            // checks that the typed name is shown in its place. The reason comes back as
            // problemName, which tells the tests whose preview is on screen.
            return PreviewFields{
                {"appID", "1"}, {"gamechar", "computed"}, {"problemName", std::string(reason)}};
        };
        a.repaint = [this] { ++repaints; };
        return a;
    }
    Scripted(size_t n) : answers(n) {}
};

// Frames until `done` holds (a background thread's result arriving).
template <class F>
std::vector<gui_widgets::WidgetRecord> until(Frames& g, ReportDialog& d, F&& done) {
    // Gives up after 400 frames with 5 ms pauses, about two seconds, and then returns the last
    // frame's records all the same. Callers therefore check the result again.
    std::vector<gui_widgets::WidgetRecord> rs;
    for (int i = 0; i < 400; ++i) {
        rs = g.frame(d);
        if (done(rs)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rs;
}

TEST(ReportDialogTest, SendRulesAndTheCounter) {
    Frames g;
    Scripted s(0);
    ReportDialog d(s.actions());
    auto rs = g.frame(d);
    ASSERT_NE(report_dialog_find(rs, "window:Report a problem", gui_widgets::WidgetRecord::Kind::Area),
              nullptr);
    ASSERT_NE(report_dialog_find(rs, "combo:Game won't start", gui_widgets::WidgetRecord::Kind::Area),
              nullptr);
    EXPECT_NE(report_dialog_find(rs, "0 / 1000"), nullptr);
    ASSERT_NE(button(rs, "Send"), nullptr);
    EXPECT_TRUE(button(rs, "Send")->enabled);
    EXPECT_NE(button(rs, "Cancel"), nullptr);
    d.reason = 7;  // "other"
    // Five characters, all white space: the counter counts them, yet Send stays disabled because a
    // blank text does not describe an "other" problem.
    d.description = "  \n\t ";
    rs = g.frame(d);
    EXPECT_NE(report_dialog_find(rs, "5 / 1000 (needed for Other)"), nullptr);
    EXPECT_FALSE(button(rs, "Send")->enabled);
    // Three characters in five bytes, so a counter of bytes would show 5 here.
    d.description = "\xC3\xA9t\xC3\xA9";
    rs = g.frame(d);
    EXPECT_NE(report_dialog_find(rs, "3 / 1000 (needed for Other)"), nullptr);
    EXPECT_TRUE(button(rs, "Send")->enabled);
    d.description.clear();
    rs = g.frame(d);
    EXPECT_NE(report_dialog_find(rs, "0 / 1000 (needed for Other)"), nullptr);
    // Nothing is sent before Send.
    EXPECT_EQ(s.sends, 0);
    // The preview isn't worked out until its section is opened.
    EXPECT_EQ(s.previews, 0);
    // Cancel closes.
    bool keep = true;
    g.click(d, *button(rs, "Cancel"), &keep);
    EXPECT_FALSE(keep);
}

// On a wide screen Send and Cancel share one row at the right end; on one
// too narrow for both the dialog keeps to the screen and Cancel wraps to a
// line of its own under Send, where it still works.
TEST(ReportDialogTest, TheButtonRowWrapsWhenTheWindowIsTooNarrow) {
    Frames g;
    Scripted s(0);
    ReportDialog d(s.actions());
    auto rs = g.settled(d);
    const gui_widgets::WidgetRecord* send = button(rs, "Send");
    const gui_widgets::WidgetRecord* cancel = button(rs, "Cancel");
    ASSERT_NE(send, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(send->min.y, cancel->min.y);
    EXPECT_LT(send->max.x, cancel->min.x);
    // Measured from the drawn buttons, so the narrow width follows whatever size the font gives
    // them.
    const float both = (send->max.x - send->min.x) + (cancel->max.x - cancel->min.x);
    // A screen narrower than the two buttons side by side (with the window's margins).
    const float narrow = std::floor(both + 8.0f);
    g.display(narrow, 800);
    rs = g.settled(d);
    const gui_widgets::WidgetRecord* window =
        report_dialog_find(rs, "window:Report a problem", gui_widgets::WidgetRecord::Kind::Area);
    // Both are looked up again because assigning `rs` freed the records the old pointers led to.
    send = button(rs, "Send");
    cancel = button(rs, "Cancel");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_LE(window->max.x - window->min.x, narrow);
    EXPECT_GE(cancel->min.y, send->max.y);
    EXPECT_LE(send->max.x, window->max.x);
    EXPECT_LE(cancel->max.x, window->max.x);
    EXPECT_GE(cancel->min.x, window->min.x);
    bool keep = true;
    g.click(d, *cancel, &keep);
    EXPECT_FALSE(keep);
}

TEST(ReportDialogTest, TypingPastTheLimitsIsRefused) {
    Frames g;
    Scripted s(0);
    ReportDialog d(s.actions());
    d.description = std::string(998, 'a');
    auto rs = g.settled(d);
    g.click(d, *field(rs, "description"));
    // The click put the cursor somewhere inside the text; the typing below has to land at its end.
    g.end_key(d);
    // 998 characters leave room for two. Both go to the first two "\xC3\xA9", which makes 1000
    // characters in 1002 bytes, and the third one and "xyz" are refused.
    ImGui::GetIO().AddInputCharactersUTF8("\xC3\xA9\xC3\xA9\xC3\xA9xyz");
    g.frame(d);
    g.frame(d);
    EXPECT_EQ(reports::char_count(d.description), 1000u);
    EXPECT_EQ(d.description, std::string(998, 'a') + "\xC3\xA9\xC3\xA9");
    d.character = std::string(99, 'c');
    rs = g.settled(d);
    g.click(d, *field(rs, "character"));
    g.end_key(d);
    // The limit here is 100 characters: 99 and one three-byte sign fill it, and the second sign is
    // refused whole.
    ImGui::GetIO().AddInputCharactersUTF8("\xE2\x82\xAC\xE2\x82\xAC");
    g.frame(d);
    g.frame(d);
    EXPECT_EQ(d.character, std::string(99, 'c') + "\xE2\x82\xAC");
}

TEST(ReportDialogTest, OutcomesAndSendingAgain) {
    Frames g;
    Scripted s(3);
    ReportDialog d(s.actions());
    // Index 3 is the reason sent as "slow", as the check of `reasons` at the end shows.
    d.reason = 3;
    auto rs = g.settled(d);
    g.click(d, *button(rs, "Send"));
    rs = g.frame(d);
    // The first promise is still open, so the send can't finish and this state holds for as long
    // as the test looks at it.
    EXPECT_TRUE(d.sending);
    EXPECT_NE(report_dialog_find(rs, "Sending\xE2\x80\xA6"), nullptr);
    EXPECT_FALSE(button(rs, "Send")->enabled);
    s.answers[0].set_value(rn::Rejected{"bad field"});
    rs = until(g, d, [](auto& rs) {
        return report_dialog_find(rs, "Couldn't send the report: bad field") != nullptr;
    });
    EXPECT_NE(report_dialog_find(rs, "Couldn't send the report: bad field"), nullptr);
    EXPECT_FALSE(d.sending);
    EXPECT_TRUE(button(rs, "Send")->enabled);
    // The finished send asks for a repaint, since without input nothing else would draw the frame
    // that shows its outcome.
    EXPECT_GE(s.repaints, 1);
    // Again: the status is cleared at the click and "Sending…" shows instead.
    g.click(d, *button(rs, "Send"));
    rs = g.frame(d);
    EXPECT_EQ(report_dialog_find(rs, "Couldn't send the report: bad field"), nullptr);
    EXPECT_NE(report_dialog_find(rs, "Sending\xE2\x80\xA6"), nullptr);
    s.answers[1].set_value(rn::TooSoon{});
    rs = until(g, d, [](auto& rs) {
        // An empty list of records would also lack the text, so it doesn't count as the end of
        // sending.
        return !rs.empty() && report_dialog_find(rs, "Sending\xE2\x80\xA6") == nullptr;
    });
    EXPECT_NE(report_dialog_find(rs, "Please wait a few minutes before sending another report."), nullptr);
    g.click(d, *button(rs, "Send"));
    s.answers[2].set_value(rn::Sent{"4711"});
    rs = until(g, d, [](auto& rs) { return button(rs, "Close") != nullptr; });
    EXPECT_NE(
        report_dialog_find(rs, "Report sent. Thank you! You can quote this number if you write to us: #4711"),
        nullptr);
    EXPECT_EQ(button(rs, "Send"), nullptr);
    EXPECT_TRUE(d.sent);
    EXPECT_EQ(s.reasons, (std::vector<std::string>{"slow", "slow", "slow"}));
    bool keep = true;
    g.click(d, *button(rs, "Close"), &keep);
    EXPECT_FALSE(keep);
}

TEST(ReportDialogTest, OtherOutcomeTexts) {
    struct {
        rn::Outcome outcome;
        const char* text;
    } cases[] = {
        {rn::Sent{}, "Report sent. Thank you!"},
        {rn::Busy{}, "The report server is busy, try again in a few minutes."},
        {rn::Failed{"There's nowhere to keep the report."},
         "Couldn't send the report: There's nowhere to keep the report."},
    };
    for (auto& c : cases) {
        // A new context and dialog for each case, because a sent report leaves the dialog with
        // Close and no Send.
        Frames g;
        Scripted s(1);
        ReportDialog d(s.actions());
        auto rs = g.settled(d);
        g.click(d, *button(rs, "Send"));
        s.answers[0].set_value(c.outcome);
        rs = until(g, d, [&](auto& rs) { return report_dialog_find(rs, c.text) != nullptr; });
        EXPECT_NE(report_dialog_find(rs, c.text), nullptr) << c.text;
    }
}

TEST(ReportDialogTest, PreviewPerReasonAndTypedFields) {
    Frames g;
    Scripted s(0);
    ReportDialog d(s.actions());
    // Opens the "What's sent" section without a click.
    d.open_preview_once = true;
    d.character = "Hero";
    auto rs = until(g, d, [](auto& rs) { return report_dialog_find(rs, "wont_start") != nullptr; });
    EXPECT_NE(report_dialog_find(rs, "gamechar"), nullptr);
    EXPECT_NE(report_dialog_find(rs, "Hero"), nullptr);
    EXPECT_EQ(report_dialog_find(rs, "computed"), nullptr);
    d.character = "Villain";
    rs = g.frame(d);
    EXPECT_NE(report_dialog_find(rs, "Villain"), nullptr);
    // Typed fields are laid over the preview already worked out, so a new character name costs no
    // second call.
    EXPECT_EQ(s.previews, 1);
    d.reason = 5;
    rs = until(g, d, [](auto& rs) { return report_dialog_find(rs, "sound") != nullptr; });
    EXPECT_EQ(s.previews, 2);
    d.reason = 0;
    // One frame is enough: the first reason's preview was kept, and the count stays at 2.
    rs = g.frame(d);
    EXPECT_NE(report_dialog_find(rs, "wont_start"), nullptr);
    EXPECT_EQ(s.previews, 2);
}

TEST(ReportDialogTest, TheManagerKeepsOneDialog) {
    Dialogs dialogs(nullptr, EventLoopProxy(), nullptr);
    auto request = [] {
        DialogDescriptor d;
        d.kind = DialogDescriptor::Kind::ReportProblem;
        return d;
    };
    dialogs.open_dialog(request());
    ASSERT_TRUE(dialogs.report);
    dialogs.report->description = "typed";
    // A second request while the dialog is open must not replace it, or the typed text would be
    // lost.
    dialogs.open_dialog(request());
    EXPECT_EQ(dialogs.report->description, "typed");
}

}  // namespace
}  // namespace vindle::desktop::gui
