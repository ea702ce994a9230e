// Texts drawn from shaped runs give exactly the toolkit's own vertices,
// indices and layout, and a run is never drawn for a text, font or size other
// than its own.

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "gui-widgets/shaped_text.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::gui_widgets {
namespace {

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// "שלום עולם" (logical order) and the same text in visual order, as the GUI
// hands it to the toolkit in a right-to-left language: the same bytes and
// glyphs, in another order.
const std::string HEBREW = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
const std::string HEBREW_VISUAL = "\xD7\x9D\xD7\x9C\xD7\x95\xD7\xA2 \xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9";

class ShapedTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        if (std::filesystem::exists(DEJAVU)) {
            static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0590, 0x05FF, 0};
            hebrew_font_ = io.Fonts->AddFontFromFileTTF(DEJAVU, 17.0f, nullptr, ranges);
        }
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        TextShaper::thread().clear();
    }
    void TearDown() override {
        TextShaper::thread().clear();
        ImGui::DestroyContext(context_);
    }

    // What one call drew into the current window and where it left the layout.
    struct Drawn {
        std::vector<ImDrawVert> vertices;
        std::vector<unsigned> indices;  // relative to the first vertex of the call
        unsigned elements = 0;          // added to the last draw command
        ImVec2 cursor, line_size, item_min, item_max, max_pos;
        bool operator==(const Drawn& o) const {
            return vertices.size() == o.vertices.size() &&
                   (vertices.empty() || std::memcmp(vertices.data(), o.vertices.data(),
                                                    vertices.size() * sizeof(ImDrawVert)) == 0) &&
                   indices == o.indices && elements == o.elements && same(cursor, o.cursor) &&
                   same(line_size, o.line_size) && same(item_min, o.item_min) && same(item_max, o.item_max) &&
                   same(max_pos, o.max_pos);
        }
        static bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
    };

    template <class Draw>
    static Drawn capture(Draw draw) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImDrawList* list = window->DrawList;
        const int vtx = list->VtxBuffer.Size, idx = list->IdxBuffer.Size;
        const unsigned first = list->_VtxCurrentIdx;
        const unsigned elements = list->CmdBuffer.back().ElemCount;
        draw();
        Drawn out;
        out.vertices.assign(list->VtxBuffer.Data + vtx, list->VtxBuffer.Data + list->VtxBuffer.Size);
        for (int i = idx; i < list->IdxBuffer.Size; ++i)
            out.indices.push_back(list->IdxBuffer.Data[i] - first);
        out.elements = list->CmdBuffer.back().ElemCount - elements;
        out.cursor = window->DC.CursorPos;
        out.line_size = ImVec2(window->DC.PrevLineSize.x, window->DC.PrevLineSize.y);
        out.item_min = ImGui::GetItemRectMin();
        out.item_max = ImGui::GetItemRectMax();
        out.max_pos = window->DC.CursorMaxPos;
        return out;
    }

    // What a setup pushed.
    static constexpr int CLIPPED = 1, FONT = 2, DISABLED = 4, COLOURED = 8;

    // Two windows set up alike: `theirs` draws in the first, `ours` in the
    // second, each after `setup` (fonts, clipping, widths).
    template <class Setup, class Theirs, class Ours>
    std::pair<Drawn, Drawn> both(Setup setup, Theirs draw_theirs, Ours draw_ours) {
        Drawn ours, theirs;
        for (int pass = 0; pass < 2; ++pass) {
            ImGui::SetNextWindowPos(ImVec2(40, 30));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            // A fresh pair of windows for each call, so that every text starts at the same place.
            const std::string name = (pass == 0 ? "toolkit##" : "shaped##") + std::to_string(windows_);
            ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::Dummy(ImVec2(3.5f, 7.25f));  // a cursor off the pixel grid
            ImGui::SameLine(0, 1.75f);
            const int pops = setup();
            if (pass == 0)
                theirs = capture(draw_theirs);
            else
                ours = capture(draw_ours);
            if (pops & CLIPPED) ImGui::PopClipRect();
            if (pops & FONT) ImGui::PopFont();
            if (pops & DISABLED) ImGui::EndDisabled();
            if (pops & COLOURED) ImGui::PopStyleColor();
            ImGui::SetWindowFontScale(1.0f);
            ImGui::End();
        }
        ++windows_;
        return {ours, theirs};
    }
    // The toolkit's TextUnformatted against the shaped label.
    template <class Setup>
    std::pair<Drawn, Drawn> both(const std::string& text, Setup setup) {
        return both(
            setup, [&] { ImGui::TextUnformatted(text.data(), text.data() + text.size()); },
            [&] { Widgets::label(text); });
    }

    int windows_ = 0;
    ImGuiContext* context_ = nullptr;
    ImFont* hebrew_font_ = nullptr;
};

TEST_F(ShapedTextTest, DrawsWhatTheToolkitDraws) {
    struct Case {
        const char* name;
        std::string text;
        bool hebrew_font;
        float scale;
        ImVec4 clip;  // in window content coordinates from (40, 30); zero: none
    };
    const std::vector<Case> cases = {
        {"plain", "Network settings", false, 1.0f, {}},
        {"empty", "", false, 1.0f, {}},
        {"spaces and tabs", "  a\tb  ", false, 1.0f, {}},
        {"lines", "first line\nsecond\r\n\nfourth", false, 1.0f, {}},
        {"scaled", "OpenH264 Video Codec provided by Cisco Systems, Inc.", false, 0.85f, {}},
        {"hashes kept", "Save##button ###id", false, 1.0f, {}},
        {"unknown glyphs", "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x97\x91", false, 1.0f, {}},
        {"malformed",
         "ab\xC3(cd\xFF"
         "ef",
         false,
         1.0f,
         {}},
        {"hebrew", HEBREW, true, 1.0f, {}},
        {"hebrew visual", HEBREW_VISUAL + " (port 843)", true, 1.0f, {}},
        {"hebrew scaled", HEBREW_VISUAL, true, 1.3f, {}},
        {"cut on the right", "a row label wider than its clip", false, 1.0f, {0, 0, 60, 200}},
        {"cut on the left", "a row label wider than its clip", false, 1.0f, {50, 0, 300, 200}},
        {"first lines above", "one\ntwo\nthree\nfour", false, 1.0f, {0, 45, 300, 200}},
        {"last lines below", "one\ntwo\nthree\nfour", false, 1.0f, {0, 0, 300, 22}},
        {"all above", "one\ntwo", false, 1.0f, {0, 80, 300, 200}},
        {"below", "hidden", false, 1.0f, {0, 0, 300, 3}},
    };
    // Vertices the toolkit drew for a case, to check that the clipped cases clip.
    std::map<std::string, size_t> drawn;
    ImGui::NewFrame();
    for (const Case& c : cases) {
        if (c.hebrew_font && hebrew_font_ == nullptr) {
            ADD_FAILURE() << c.name << ": " << DEJAVU << " is missing (package fonts-dejavu-core)";
            continue;
        }
        auto [ours, theirs] = both(c.text, [&] {
            int pops = 0;
            if (c.hebrew_font) {
                ImGui::PushFont(hebrew_font_);
                pops |= FONT;
            }
            ImGui::SetWindowFontScale(c.scale);
            if (c.clip.z > 0) {
                ImGui::PushClipRect(ImVec2(40 + c.clip.x, 30 + c.clip.y),
                                    ImVec2(40 + c.clip.z, 30 + c.clip.w), true);
                pops |= CLIPPED;
            }
            return pops;
        });
        EXPECT_TRUE(ours == theirs) << c.name << ": " << ours.vertices.size() << " vertices against "
                                    << theirs.vertices.size() << ", " << ours.elements << " elements against "
                                    << theirs.elements;
        drawn[c.name] = theirs.vertices.size();
        if (c.text == "Network settings") {
            EXPECT_GT(theirs.vertices.size(), 40u) << "nothing drawn";
        }
    }
    ImGui::Render();
    // "one\ntwo\nthree\nfour": 15 glyphs with ink; "one\ntwo": 6.
    EXPECT_EQ(drawn["first lines above"], 4u * 9) << "two lines skipped above the clip";
    EXPECT_EQ(drawn["last lines below"], 4u * 6) << "two lines left out below the clip";
    EXPECT_EQ(drawn["all above"], 0u);
    EXPECT_EQ(drawn["below"], 0u);
    EXPECT_LT(drawn["cut on the right"], drawn["plain"]);
}

// A drop-down's frame, arrow and preview as the toolkit draws them, closed and
// open, narrow, scaled, disabled and scrolled out of sight.
TEST_F(ShapedTextTest, DropDownsDrawWhatTheToolkitDraws) {
    struct Case {
        const char* name;
        std::string preview;
        float width;
        float scale;
        bool open, disabled, hidden, hebrew_font;
    };
    const std::vector<Case> cases = {
        {"closed", "High", 150, 1.0f, false, false, false, false},
        {"open", "Streaming", 150, 1.0f, true, false, false, false},
        {"wider than the frame", "A preview far wider than its drop-down", 90, 1.0f, false, false, false,
         false},
        {"scaled", "Disk", 220, 0.85f, false, false, false, false},
        {"scaled and open", "Disk", 220, 1.3f, true, false, false, false},
        {"disabled", "Ask", 150, 1.0f, false, true, false, false},
        {"out of sight", "Ask", 150, 1.0f, false, false, true, false},
        {"hebrew", HEBREW_VISUAL, 150, 1.0f, false, false, false, true},
    };
    ImGui::NewFrame();
    // What the frame and arrow alone draw, to check that each preview is drawn.
    const size_t frame_only =
        both([] { return 0; }, [] { ImGui::BeginCombo("##combo", nullptr); }, [] {}).second.vertices.size();
    ASSERT_GT(frame_only, 0u);
    for (const Case& c : cases) {
        if (c.hebrew_font && hebrew_font_ == nullptr) {
            ADD_FAILURE() << c.name << ": " << DEJAVU << " is missing (package fonts-dejavu-core)";
            continue;
        }
        auto setup = [&] {
            int pops = 0;
            if (c.hebrew_font) {
                ImGui::PushFont(hebrew_font_);
                pops |= FONT;
            }
            ImGui::SetWindowFontScale(c.scale);
            if (c.disabled) {
                ImGui::BeginDisabled();
                pops |= DISABLED;
            }
            if (c.hidden) ImGui::Dummy(ImVec2(10, 400));
            if (c.open) {
                const ImGuiID id = ImGui::GetCurrentWindow()->GetID("##combo");
                ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, id));
            }
            ImGui::SetNextItemWidth(c.width);
            return pops;
        };
        bool opened[2] = {false, false};
        auto [ours, theirs] = both(
            setup,
            [&] {
                opened[0] = ImGui::BeginCombo("##combo", c.preview.c_str());
                if (opened[0]) ImGui::EndCombo();
            },
            [&] {
                opened[1] = Widgets::begin_combo(c.preview.c_str());
                if (opened[1]) ImGui::EndCombo();
            });
        EXPECT_EQ(opened[0], c.open) << c.name;
        EXPECT_EQ(opened[1], c.open) << c.name;
        EXPECT_TRUE(ours == theirs) << c.name << ": " << ours.vertices.size() << " vertices against "
                                    << theirs.vertices.size();
        if (c.hidden) {
            EXPECT_EQ(theirs.vertices.size(), 0u) << c.name;
        } else {
            EXPECT_GT(theirs.vertices.size(), frame_only + 8) << c.name;
        }
    }
    ImGui::Render();
}

// The same place in memory, the same length, another text or font or size:
// each draw must be the toolkit's drawing of what is asked now.
TEST_F(ShapedTextTest, AChangedTextFontOrSizeNeverDrawsTheOldShaping) {
    ASSERT_NE(hebrew_font_, nullptr) << DEJAVU << " is missing (package fonts-dejavu-core)";
    std::string label = "Allow";
    struct Step {
        const char* name;
        const char* text;  // written over `label` in place
        bool hebrew_font;
        float scale;
        bool coloured = false, clipped = false;
    };
    // Each step draws at the same place as the one before, so that what was
    // drawn there last is at hand.
    const std::vector<Step> steps = {
        {"first", "Allow", false, 1.0f},
        {"again", "Allow", false, 1.0f},
        {"text changed in place", "Allot", false, 1.0f},
        {"back", "Allow", false, 1.0f},
        {"colour changed", "Allow", false, 1.0f, true},
        {"clip changed", "Allow", false, 1.0f, false, true},
        {"font changed", "Allow", true, 1.0f},
        {"size changed", "Allow", true, 1.25f},
        {"language changed", nullptr, true, 1.0f},  // the Hebrew text, then its visual order
        {"direction changed", nullptr, true, 1.0f},
    };
    for (size_t frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const char* before = label.data();
            if (s.text) {
                label.replace(0, label.size(), s.text);
            } else {
                label = std::string(s.name) == "language changed" ? HEBREW : HEBREW_VISUAL;
            }
            if (s.text) {
                ASSERT_EQ(label.data(), before) << "the text must stay in place";
            }
            auto [ours, theirs] = both(label, [&] {
                int pops = 0;
                if (s.hebrew_font) {
                    ImGui::PushFont(hebrew_font_);
                    pops |= FONT;
                }
                ImGui::SetWindowFontScale(s.scale);
                if (s.coloured) {
                    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 40, 40, 255));
                    pops |= COLOURED;
                }
                if (s.clipped) {
                    ImGui::PushClipRect(ImVec2(40, 30), ImVec2(60, 230), true);
                    pops |= CLIPPED;
                }
                return pops;
            });
            EXPECT_TRUE(ours == theirs) << "frame " << frame << ", " << s.name;
            label = "Allow";
        }
        ImGui::Render();
    }
}

TEST_F(ShapedTextTest, KeepsWithinItsBoundsAndKeepsWhatTheFrameDraws) {
    TextShaper shaper(TextShaper::Limits{.runs = 8, .glyphs = 200});
    ImGui::NewFrame();
    ImGui::Begin("w");
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back("text number " + std::to_string(i));
    // A frame's first texts stay while the frame draws more than fit.
    ASSERT_NE(shaper.current(texts[0]), nullptr);
    ASSERT_NE(shaper.current(texts[1]), nullptr);
    size_t kept = 0;
    for (int i = 2; i < 40; ++i) {
        if (shaper.current(texts[i])) ++kept;
        EXPECT_LE(shaper.runs(), 8u);
        EXPECT_LE(shaper.glyphs(), 200u);
    }
    EXPECT_EQ(kept, 6u) << "only what fits beside the frame's runs";
    ImGui::End();
    ImGui::Render();

    // In the next frame the old runs give way, and the new ones stay as they
    // were made while nothing pushes them out.
    ImGui::NewFrame();
    ImGui::Begin("w");
    std::vector<const ShapedRun*> runs;
    for (int i = 20; i < 28; ++i) {
        runs.push_back(shaper.current(texts[i]));
        ASSERT_NE(runs.back(), nullptr) << i;
        EXPECT_EQ(runs.back()->bytes, texts[i].size());
        EXPECT_LE(shaper.runs(), 8u);
        EXPECT_LE(shaper.glyphs(), 200u);
    }
    ImGui::End();
    ImGui::Render();
    ImGui::NewFrame();
    ImGui::Begin("w");
    for (int i = 20; i < 28; ++i) EXPECT_EQ(shaper.current(texts[i]), runs[size_t(i - 20)]) << i;
    // New fonts elsewhere: every run is dropped before the next use.
    TextShaper::fonts_changed();
    EXPECT_NE(shaper.current(texts[0]), nullptr);
    EXPECT_EQ(shaper.runs(), 1u);
    // A text longer than the glyph bound is never kept.
    EXPECT_EQ(shaper.current(std::string(300, 'x')), nullptr);
    EXPECT_EQ(shaper.current(std::string(TextShaper::MAX_BYTES + 1, 'y')), nullptr);
    ImGui::End();
    ImGui::Render();
}

}  // namespace
}  // namespace vindle::gui_widgets
