// One headless GUI frame with the Open dialog (every section open), the
// Preferences dialog and a network prompt, against the same three windows with
// the same widgets drawn straight through the toolkit from texts prepared
// once, in the same context and run:
//
//   DialogsFrame_ours / DialogsFrame_anchor             (goal <= 1.0)
//   DialogsFrameKeyHeld_ours / DialogsFrameKeyHeld_anchor
//
// Ours runs the dialogs as the GUI does. In DialogsFrame nothing is entered,
// so from its third frame on each dialog draws the contents it kept from a
// quiet frame; in DialogsFrameKeyHeld a key (one no widget reads) is held on
// every frame, so each dialog lays its contents out and draws them afresh
// every frame, as it does while the user types or moves over it. Both sides
// report the vertices and windows of their frame, so that a change that makes
// them draw different things shows.

#include <unistd.h>

#include <cfloat>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui/imgui.h>
#include <imgui/imgui_stdlib.h>

#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/settings/global_preferences.hpp"

namespace vindle::desktop::gui {
namespace {

namespace fs = std::filesystem;

// One context for both halves of the pair.
ImGuiContext* shared_context() {
    // Built on the first call and never destroyed, so font atlas and context outlive every
    // benchmark in the process.
    static ImGuiContext* context = [] {
        ImGuiContext* c = ImGui::CreateContext();
        ImGui::SetCurrentContext(c);
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, window positions and sizes from an earlier run cannot alter the
        // measured frame.
        io.IniFilename = nullptr;
        // A fixed display size and time step make layout and animation independent of the machine
        // and of the real frame time.
        io.DisplaySize = ImVec2(1280, 900);
        io.DeltaTime = 1.0f / 60.0f;
        // The pointer rests near the top left corner, away from the middle of the display where
        // the anchor centres its windows, so that hovering does not change what is drawn.
        io.MousePos = ImVec2(5, 5);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the atlas, which NewFrame needs when no renderer backend
        // does it. It also adds the default font if none was loaded, so Fonts[0] exists for the
        // next line. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        gui_widgets::add_bidi_control_glyphs(io.Fonts->Fonts[0]);
        return c;
    }();
    // Repeated on each call, because the lambda above makes the context current just once.
    ImGui::SetCurrentContext(context);
    return context;
}

void count(benchmark::State& state) {
    // Called after the loop, so the figures describe the last frame rendered, when the windows
    // have settled, and not an average.
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    state.counters["windows"] = ImGui::GetIO().MetricsRenderWindows;
}

GlobalPreferences& preferences() {
    // Kept on the heap and not deleted, so the reference stays valid until the process ends, with
    // no destructor running at exit.
    static GlobalPreferences* prefs = [] {
        // The process id in the name gives each run its own configuration folder, so the user's
        // own settings are not loaded and runs at the same time do not share one.
        const fs::path dir =
            fs::temp_directory_path() / ("vindle-dialogs-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::vector<std::string> args{"vindle", "--config", dir.string()};
        auto opt = parse_command_line(args);
        auto g = GlobalPreferences::load(std::move(*opt));
        return new GlobalPreferences(std::move(*g));
    }();
    return *prefs;
}

// Holds a key of the toolkit's key array that nothing maps, for as long as it lives.
struct HeldKey {
    // One write before the loop is enough: the toolkit reads this array at each NewFrame and does
    // not clear it. The destructor resets the entry, so that a key held in one benchmark is not
    // still down in the next. A current context is needed at both ends.
    explicit HeldKey(bool held) : held(held) { ImGui::GetIO().KeysDown[UNMAPPED] = held; }
    ~HeldKey() { ImGui::GetIO().KeysDown[UNMAPPED] = false; }
    static constexpr int UNMAPPED = 500;
    bool held;
};

void dialogs_frame_ours(benchmark::State& state, bool key_held) {
    shared_context();
    const HeldKey key(key_held);
    // Everything up to the loop is setup outside the measured time. The benchmark library may call
    // this function several times with different iteration counts, and each call starts from a new
    // GUI.
    VindleGui gui(&preferences(), EventLoopProxy(), nullptr);
    auto& d = gui.dialogs();
    d.open_visible = true;
    d.open->open_sections_once = true;
    // The backend and device lists are fixed here, so the drop-downs do not depend on the graphics
    // and audio hardware of the machine.
    d.preferences_dialog.emplace(preferences(), std::vector<GraphicsBackend>{GraphicsBackend::Vulkan},
                                 std::vector<std::string>{"Speakers", "Headphones"});
    DialogDescriptor prompt;
    prompt.kind = DialogDescriptor::Kind::NetworkAccess;
    // The anchor prints the same host and port from its own literals; change them together or the
    // two sides draw different text.
    prompt.network.host = "example.org";
    prompt.network.port = 843;
    d.open_dialog(std::move(prompt));
    // The measured frame covers the toolkit's own NewFrame and Render as well as the GUI's update,
    // just as the anchor's loop does.
    for (auto _ : state) {
        ImGui::NewFrame();
        gui.update(false, nullptr, nullptr, 0, false);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    count(state);
}

// Texts of the anchor's frame, looked up once.
struct Texts {
    // The language is fixed, so text widths do not follow the user's locale.
    std::string t(std::string_view id) const { return locale::text("en-US", id); }
    // Initialisers run when a Texts is made, which the anchor does before its loop, so no lookup
    // is timed. The secs text serves as a printf format for the duration slider: a suffix with a
    // percent sign would need it doubled.
    std::string open = t("open-dialog"), path = t("open-dialog-path"),
                open_file = t("path-or-url-field-open-file"),
                open_folder = t("path-or-url-field-open-directory"), network = t("network-settings"),
                player = t("player-settings"), parameters = t("movie-parameters"), start = t("start"),
                add = t("open-dialog-add-parameter"), remove = t("open-dialog-remove-parameters"),
                secs = "%.3f" + t("max-execution-duration-suffix"), force_align = t("align-force"),
                force_scale = t("scale-mode-force"), prefs = t("preferences-dialog"),
                h264 = t("enable-openh264"), license = t("show-license"), recent = t("recent-limit"),
                clear = t("recent-clear"), save = t("save"), prompt = t("network-access-dialog-title"),
                message = t("network-access-dialog-message"),
                port = locale::text_with_args("en-US", "network-access-dialog-port", {{"port", "843"}}),
                allow = t("network-access-dialog-allow"), cancel = t("dialog-cancel");
    // Network rows: a checkbox and a text field with its hint, or a drop-down.
    std::vector<std::pair<std::string, std::string>> network_fields = {
        {t("custom-base-url"), "https://example.org"},
        {t("spoof-swf-url"), "https://example.org/game.swf"},
        {t("referer-url"), "https://example.org"},
        {t("cookie"), "value1=cookie1; value2=cookie2"},
        {t("proxy"), "socks5://localhost:8080"}};
    // Each pair holds a row's label and the face its closed drop-down shows. These three rows
    // follow the five text fields and share their array of checkbox states.
    std::vector<std::pair<std::string, std::string>> network_choices = {
        {t("upgrade-http"), t("disable")},
        {t("tcp-connections"), t("tcp-connections-ask")},
        {t("load-behavior"), t("load-behavior-streaming")}};
    std::string duration = t("max-execution-duration");
    std::vector<std::pair<std::string, std::string>> player_choices = {{t("quality"), t("quality-high")},
                                                                       {t("letterbox"), t("letterbox-on")}};
    // These rows stand apart from player_choices because two of them have an extra force checkbox,
    // and the version slider falls between the last two.
    std::pair<std::string, std::string> align{t("align"), t("align-center")},
        scale{t("scale-mode"), t("scale-mode-showall")},
        external{t("dummy-external-interface"), t("disable")},
        runtime{t("player-runtime"), t("player-runtime-flash")};
    std::string version = t("player-version");
    std::vector<std::pair<std::string, std::string>> preferences = {
        {t("graphics-backend"), t("graphics-backend-default")},
        {t("graphics-power"), t("graphics-power-high")},
        {t("max-render-rate"), t("max-render-rate-display")},
        {t("open-url-mode"), t("open-url-mode-confirm")},
        {t("ime-enabled") + " " + t("ime-enabled-experimental"), t("ime-enabled-default")},
        {t("language"), t("language-name")},
        {t("theme"), t("theme-system")},
        {t("audio-output-device"), t("audio-output-device-default")}};
    // Kept separate from the list above because the codec checkbox and the licence row are drawn
    // between them.
    std::vector<std::pair<std::string, std::string>> preferences_after = {
        {t("log-filename-pattern"), t("log-filename-pattern-single-file")},
        {t("storage-backend"), t("storage-backend-disk")}};
};

bool begin(const std::string& title, const char* id, bool* open, ImGuiWindowFlags flags) {
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot of one half puts the window's middle, not its corner, at the centre of the
    // display, on each frame and whatever its size.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The toolkit takes the id from the part after ###, so the title can change without the window
    // losing its state, and the prefix marks the window as the anchor's.
    const std::string name = title + "###anchor-" + id;
    return ImGui::Begin(
        name.c_str(), open,
        flags | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
}

// Leaves the cursor in the second column, so the caller's next widget becomes the row's field. The
// text is lowered by the frame padding to line up with framed widgets beside it.
void label_cell(const std::string& text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.c_str());
    ImGui::TableNextColumn();
}

void dropdown(int id, const std::string& face, float width = 0) {
    ImGui::PushID(id);
    // A width of zero means the rest of the cell, but at least 150: with 400 free the drop-down is
    // 400 wide, with 90 free it is 150 and runs over.
    ImGui::SetNextItemWidth(width > 0 ? width : std::max(150.0f, ImGui::GetContentRegionAvail().x));
    // BeginCombo returns true while the list is open, and EndCombo may be called in that case
    // alone. The list has no entries here; the closed face is what gets drawn.
    if (ImGui::BeginCombo("##combo", face.c_str())) ImGui::EndCombo();
    ImGui::PopID();
}

void optional_row(int id, bool& enabled, const std::function<void()>& field) {
    ImGui::PushID(id);
    ImGui::Checkbox("##check", &enabled);
    ImGui::SameLine();
    // The flag is tested after the checkbox, which may just have changed it, and again after the
    // field. The field callback must not change it, or BeginDisabled and EndDisabled would no
    // longer pair up.
    if (!enabled) ImGui::BeginDisabled();
    ImGui::BeginGroup();
    field();
    ImGui::EndGroup();
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
}

void with_force(int id, const std::string& face, const std::string& force, bool& forced) {
    ImGui::PushID(id);
    // The room the force box needs beside the drop-down: the square, its gap, the caption and the
    // gap before it. With 19, 4, 35 and 8 that is 66, so a cell with 300 free leaves 234 for the
    // drop-down, and never less than 100.
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize(force.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushItemWidth(std::max(100.0f, ImGui::GetContentRegionAvail().x - box));
    ImGui::BeginGroup();
    // The id 1 can repeat from row to row because the ids pushed by the callers differ.
    dropdown(1, face, ImGui::CalcItemWidth());
    ImGui::EndGroup();
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Checkbox("##force", &forced);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(force.c_str());
    ImGui::PopID();
}

// A dialog's button as the GUI's widget layer draws it: its frame filled only
// while hovered or held, a disabled one's caption in the disabled text colour.
void button(const std::string& label, ImVec2 size = ImVec2(0, 0), bool enabled = true) {
    // A clear colour replaces the resting fill alone; the hovered and held colours still come from
    // the style. The pushes and pops nest, so the disabled colour is removed before this one.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    if (!enabled) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::BeginDisabled();
    }
    ImGui::Button(label.c_str(), size);
    if (!enabled) {
        ImGui::EndDisabled();
        ImGui::PopStyleColor();
    }
    ImGui::PopStyleColor();
}

// Buttons of a row from its right end, as the dialogs place them.
void right_buttons(const std::vector<const std::string*>& labels, bool enabled = true) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Needs at least one label, since the number of gaps is the size less one in an unsigned type.
    float total = style.ItemSpacing.x * float(labels.size() - 1);
    for (const auto* l : labels) total += ImGui::CalcTextSize(l->c_str()).x + style.FramePadding.x * 2;
    // With buttons 60 and 50 wide, a gap of 8, the cursor at 8 and 400 free, the total is 118 and
    // x starts at 290. The last label takes 290 to 340, then the first takes 348 to 408, the right
    // edge. The first label given is thus the rightmost.
    float x = ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - total);
    for (size_t i = labels.size(); i-- > 0;) {
        // The button drawn first starts the row; the others must join its line before their x is
        // set.
        if (i + 1 != labels.size()) ImGui::SameLine();
        ImGui::SetCursorPosX(x);
        ImGui::PushID(int(i));
        button(*labels[i], ImVec2(0, 0), enabled);
        ImGui::PopID();
        x += ImGui::GetItemRectSize().x + style.ItemSpacing.x;
    }
}

// Redraws the three windows with plain toolkit calls. The values the widgets edit are locals
// outside the loop, so they last from frame to frame as a dialog's own state would.
void dialogs_frame_anchor(benchmark::State& state, bool key_held) {
    shared_context();
    const HeldKey key(key_held);
    const Texts x;
    std::string path, fields[5];
    // The checkboxes start off, so the optional fields are drawn disabled. The network rows use
    // enabled[0] to enabled[7], while the player rows share the single check. The codec box starts
    // from the same preferences the GUI's dialog is given.
    bool enabled[10] = {}, forced[2] = {}, openh264 = preferences().openh264_enabled(), check = false;
    double duration = 30;
    uint8_t version = 32;
    uint64_t recent = 10;
    bool first = true;
    for (auto _ : state) {
        ImGui::NewFrame();
        // Set again on each frame, so a click on a close box could not remove a window from the
        // measurement. Passing its address is also what makes the title bar draw that box.
        bool open = true;
        // The Open dialog.
        ImGui::SetNextWindowSizeConstraints(ImVec2(540, 0), ImVec2(FLT_MAX, FLT_MAX));
        // The first width of 200 is below the minimum of 540 set just above, so the window comes
        // out 540 wide; the height of 0 fits the contents.
        ImGui::SetNextWindowSize(ImVec2(200, 0), ImGuiCond_FirstUseEver);
        if (begin(x.open, "open", &open, 0)) {
            const ImGuiStyle& style = ImGui::GetStyle();
            // Both buttons are measured before the path field is drawn, because the field comes
            // first on the line and takes what they leave: 520 less 90, 100 and two gaps of 8 is
            // 314.
            const float file_w = ImGui::CalcTextSize(x.open_file.c_str()).x + style.FramePadding.x * 2;
            const float folder_w = ImGui::CalcTextSize(x.open_folder.c_str()).x + style.FramePadding.x * 2;
            ImGui::SetNextItemWidth(std::max(
                1.0f, ImGui::GetContentRegionAvail().x - file_w - folder_w - style.ItemSpacing.x * 2));
            ImGui::InputTextWithHint("##path", x.path.c_str(), &path);
            ImGui::SameLine();
            button(x.open_file, ImVec2(file_w, 0));
            ImGui::SameLine();
            button(x.open_folder, ImVec2(folder_w, 0));
            // Forces the section open on the first frame of a call; after that the toolkit
            // remembers the state itself, as it would after a user's click.
            if (first) ImGui::SetNextItemOpen(true);
            if (ImGui::CollapsingHeader(x.network.c_str())) {
                ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(20, 2));
                if (ImGui::BeginTable("##network", 2, ImGuiTableFlags_SizingFixedFit)) {
                    ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
                    ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
                    int id = 1;
                    // The id runs on through both loops, giving 1 to 5 to the text fields and 6 to
                    // 8 to the drop-downs, so widgets with the same label stay distinct.
                    for (size_t i = 0; i < x.network_fields.size(); ++i, ++id) {
                        label_cell(x.network_fields[i].first);
                        optional_row(id, enabled[i], [&] {
                            ImGui::SetNextItemWidth(std::max(150.0f, ImGui::GetContentRegionAvail().x));
                            ImGui::InputTextWithHint("##text", x.network_fields[i].second.c_str(),
                                                     &fields[i]);
                        });
                    }
                    for (size_t i = 0; i < x.network_choices.size(); ++i, ++id) {
                        label_cell(x.network_choices[i].first);
                        // The first five states belong to the text fields, so choice i uses
                        // enabled[5 + i].
                        optional_row(id, enabled[5 + i], [&] { dropdown(1, x.network_choices[i].second); });
                    }
                    ImGui::EndTable();
                }
                ImGui::PopStyleVar();
            }
            if (first) ImGui::SetNextItemOpen(true);
            if (ImGui::CollapsingHeader(x.player.c_str())) {
                ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(20, 2));
                if (ImGui::BeginTable("##player", 2, ImGuiTableFlags_SizingFixedFit)) {
                    ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
                    ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
                    label_cell(x.duration);
                    optional_row(11, check, [&] {
                        // The slider takes untyped pointers, so the value and both limits must
                        // have the type named by the ImGuiDataType argument, here double.
                        const double lo = 1, hi = 600;
                        ImGui::SetNextItemWidth(std::max(150.0f, ImGui::GetContentRegionAvail().x));
                        ImGui::SliderScalar("##duration", ImGuiDataType_Double, &duration, &lo, &hi,
                                            x.secs.c_str());
                    });
                    // The two choices take 12 and 13; the rows below go on from 14 with fixed
                    // numbers, so another choice in the list would need those moved up.
                    int id = 12;
                    for (const auto& [label, face] : x.player_choices) {
                        label_cell(label);
                        optional_row(id++, check, [&] { dropdown(1, face); });
                    }
                    label_cell(x.align.first);
                    optional_row(14, check, [&] { with_force(1, x.align.second, x.force_align, forced[0]); });
                    label_cell(x.scale.first);
                    optional_row(15, check, [&] { with_force(1, x.scale.second, x.force_scale, forced[1]); });
                    label_cell(x.external.first);
                    optional_row(16, check, [&] { dropdown(1, x.external.second); });
                    label_cell(x.version);
                    optional_row(17, check, [&] {
                        // The same rule on types applies: limits and value are single bytes to
                        // match ImGuiDataType_U8.
                        const uint8_t lo = 1, hi = 51;
                        ImGui::SetNextItemWidth(std::max(150.0f, ImGui::GetContentRegionAvail().x));
                        ImGui::SliderScalar("##number", ImGuiDataType_U8, &version, &lo, &hi, "%u");
                    });
                    label_cell(x.runtime.first);
                    optional_row(18, check, [&] { dropdown(1, x.runtime.second); });
                    ImGui::EndTable();
                }
                ImGui::PopStyleVar();
            }
            if (first) ImGui::SetNextItemOpen(true);
            if (ImGui::CollapsingHeader(x.parameters.c_str())) {
                button(x.add);
                ImGui::SameLine();
                button(x.remove, ImVec2(0, 0), false);
            }
            right_buttons({&x.start}, false);
        }
        // End stands outside the if because the toolkit requires it for each Begin, even one that
        // returned false.
        ImGui::End();
        // The Preferences dialog.
        if (begin(x.prefs, "preferences", &open,
                  ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
            if (ImGui::BeginTable("##preferences", 2,
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
                int id = 1;
                for (const auto& [label, face] : x.preferences) {
                    label_cell(label);
                    // A fixed width is used because this window sizes itself to its contents, so a
                    // field that filled the free space would depend on the very width it helps to
                    // set.
                    dropdown(id++, face, 220);
                }
                label_cell(x.h264);
                // The second list of drop-downs below also starts at 9, but the widget labels
                // differ, ##check against ##combo, so the full ids do not clash.
                ImGui::PushID(9);
                ImGui::Checkbox("##check", &openh264);
                ImGui::PopID();
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // The scale applies to all later text in the window, so it must go back to 1
                // before the next cell is drawn.
                ImGui::SetWindowFontScale(0.85f);
                ImGui::TextUnformatted("OpenH264 Video Codec provided by Cisco Systems, Inc.");
                ImGui::SetWindowFontScale(1.0f);
                ImGui::TableNextColumn();
                button(x.license);
                for (const auto& [label, face] : x.preferences_after) {
                    label_cell(label);
                    dropdown(id++, face, 220);
                }
                label_cell(x.recent);
                // The upper limit is the largest 64-bit value, so in effect the drag is bounded at
                // zero alone.
                const uint64_t lo = 0, hi = std::numeric_limits<uint64_t>::max();
                ImGui::SetNextItemWidth(100);
                ImGui::DragScalar("##recent-limit", ImGuiDataType_U64, &recent, 0.25f, &lo, &hi, "%llu");
                ImGui::SameLine();
                button(x.clear);
                ImGui::EndTable();
            }
            right_buttons({&x.save});
        }
        ImGui::End();
        // The network prompt.
        if (begin(x.prompt, "network", &open,
                  ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted(x.message.c_str());
            ImGui::TextUnformatted("");
            // Uses the atlas's second font when there is one; otherwise the host is drawn in the
            // current font. The push and the pop test the same pointer and so stay paired.
            ImFont* mono = ImGui::GetIO().Fonts->Fonts.Size > 1 ? ImGui::GetIO().Fonts->Fonts[1] : nullptr;
            if (mono) ImGui::PushFont(mono);
            ImGui::TextUnformatted("example.org");
            if (mono) ImGui::PopFont();
            ImGui::SameLine();
            ImGui::TextUnformatted(x.port.c_str());
            ImGui::TextUnformatted("");
            // Allow comes first in the list and so ends up at the right edge, with Cancel to its
            // left.
            right_buttons({&x.allow, &x.cancel});
        }
        ImGui::End();
        // Cleared at the end of the frame, since all three sections of the Open dialog read it.
        first = false;
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    count(state);
}

void DialogsFrame_ours(benchmark::State& state) { dialogs_frame_ours(state, false); }
void DialogsFrame_anchor(benchmark::State& state) { dialogs_frame_anchor(state, false); }
void DialogsFrameKeyHeld_ours(benchmark::State& state) { dialogs_frame_ours(state, true); }
void DialogsFrameKeyHeld_anchor(benchmark::State& state) { dialogs_frame_anchor(state, true); }

// Benchmarks run in the order of registration, so each of ours is followed directly by its anchor
// in the same context, which keeps the conditions of a pair close.
BENCHMARK(DialogsFrame_ours);
BENCHMARK(DialogsFrame_anchor);
BENCHMARK(DialogsFrameKeyHeld_ours);
BENCHMARK(DialogsFrameKeyHeld_anchor);

}  // namespace
}  // namespace vindle::desktop::gui
