// The MovieClip panel: where the clip stands, its playback buttons, and the
// frame table with its scene and label menus. The table lays out every frame's
// height but builds only the rows in view, so a clip of 65,535 frames draws as
// fast as one of 30.
#include <imgui/imgui.h>

#include <algorithm>
#include <string>

#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"

namespace vindle::debug_ui {

using display_object::MovieClip;

namespace {

// The pick is only stored here. show_frame_table has already settled this draw's target row when
// it builds the header, so the table scrolls at its next draw.
void scene_menu(const std::vector<Scene>& scenes, std::optional<uint32_t>& scroll_to_row) {
    if (ImGui::Button("Scene")) ImGui::OpenPopup("scene_menu");
    if (!ImGui::BeginPopup("scene_menu")) return;
    ImGui::BeginChild("scenes", ImVec2(0, 200));
    if (scenes.empty()) ImGui::TextUnformatted("<no scenes>");
    for (size_t i = 0; i < scenes.size(); ++i) {
        // The index scopes the id, so scenes that share a name still get separate buttons.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(scenes[i].name.to_utf8().c_str())) {
            // Frame numbers count from 1 here; show_frame_table turns them into row indices.
            scroll_to_row = scenes[i].start;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

void label_menu(const MovieClip& clip, std::optional<uint32_t>& scroll_to_row) {
    if (ImGui::Button("Label")) ImGui::OpenPopup("label_menu");
    if (!ImGui::BeginPopup("label_menu")) return;
    ImGui::BeginChild("labels", ImVec2(0, 200));
    // A clip's frame count is 16-bit, so frames end at 65535 and this range takes in every one,
    // whether or not its upper end is included.
    const auto labels = display_object::labels_in_range(clip, 0, 65536);
    if (labels.empty()) ImGui::TextUnformatted("<no labels>");
    for (size_t i = 0; i < labels.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(labels[i].first.to_utf8().c_str())) {
            scroll_to_row = labels[i].second;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

}  // namespace

// Works in a fixed order: settle the target row, draw the header and scroll, then let the clipper
// build the visible rows. The clip is taken as mutable because the buttons in the rows can move it
// to another frame.
void show_frame_table(DisplayObjectWindow& window, UpdateContext& context, MovieClip& clip) {
    const uint16_t total = clip.total_frames();
    const std::vector<Scene> scenes = display_object::scenes(clip);
    const float row_height = ImGui::GetTextLineHeight() + 2.0f;
    // The clipper and the scroll position below both turn row numbers into heights with this
    // value, so they have to keep sharing it.
    const float pitch = row_height + ImGui::GetStyle().CellPadding.y * 2.0f;

    // Where to scroll: a menu's pick first, then the current frame when tracked.
    std::optional<uint32_t> target_row;
    if (window.scroll_to_row) {
        // Taking the request out of the window makes it scroll once; left in place, it would pull
        // the view back at each draw.
        const uint32_t frame = *std::exchange(window.scroll_to_row, std::nullopt);
        // Turns a frame from 1 into a row from 0 and keeps it inside the table: with 30 frames,
        // frame 40 gives row 29 and frame 0 gives row 0. The signed 64-bit type lets 0 - 1 be -1
        // rather than wrap, and the inner max keeps the range valid for a clip without frames.
        target_row = std::clamp<int64_t>(static_cast<int64_t>(frame) - 1, 0, std::max<int64_t>(total, 1) - 1);
    } else if (window.track_current_frame && clip.current_frame() > 0) {
        // Frame 0 is excluded above because the subtraction would wrap. While tracking is on, this
        // sets a target at each draw, so the view returns to the current frame even after the user
        // scrolls away.
        target_row = clip.current_frame() - 1u;
    }

    // A negative position turns wrapping off. A long label that wrapped would make its row taller,
    // and the clipper relies on rows of one height.
    ImGui::PushTextWrapPos(-1.0f);
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_NoClip |
                                  ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("frames", 5, flags, ImVec2(0, 300))) {
        for (int i = 0; i < 4; ++i)
            ImGui::TableSetupColumn(
                nullptr, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 100.0f);
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
        // Freezes no column and one row, so the header with its two menus stays in view while the
        // frames scroll.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, row_height);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("#");
        ImGui::TableNextColumn();
        scene_menu(scenes, window.scroll_to_row);
        ImGui::TableNextColumn();
        label_menu(clip, window.scroll_to_row);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Has Script");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Goto-and-");
        if (target_row) {
            // Centre the row: its top sits half a view below the table's top.
            const float y = static_cast<float>(*target_row) * pitch;
            // With ScrollY the table is its own scrolling window, so height and scroll position
            // are the table's. With a pitch of 20 and a height of 300, row 50 has its top at 1000
            // and scrolls to 1000 - 140 = 860; row 3 would give -80 and stays at 0.
            ImGui::SetScrollY(std::max(0.0f, y - (ImGui::GetWindowHeight() - pitch) * 0.5f));
        }

        ImGuiListClipper clipper;
        // Passing the height spares the clipper from measuring a first row.
        clipper.Begin(total, pitch);
        while (clipper.Step()) {
            // An empty step would ask frame_rows for a backward range, such as frames 1 to 0.
            if (clipper.DisplayEnd <= clipper.DisplayStart) continue;
            // The clipper's range is from 0 with its end excluded, while frame_rows takes frames
            // from 1 with both ends included: rows 10 up to 25 become frames 11 to 25, which is 15
            // entries.
            const std::vector<FrameRow> rows =
                frame_rows(clip, scenes, static_cast<uint16_t>(clipper.DisplayStart + 1),
                           static_cast<uint16_t>(clipper.DisplayEnd));
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                const auto frame = static_cast<uint16_t>(r + 1);
                const FrameRow& cells = rows[static_cast<size_t>(r - clipper.DisplayStart)];
                // The buttons carry the same labels in each row, so the row number has to tell
                // their ids apart.
                ImGui::PushID(r);
                ImGui::TableNextRow(0, row_height);
                // The current frame's row takes the theme's selection fill.
                if (cells.current)
                    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImGuiCol_Header));
                ImGui::TableNextColumn();
                ImGui::Text("%u", static_cast<unsigned>(frame));
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(cells.scene.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(cells.label.c_str());
                ImGui::TableNextColumn();
                if (cells.has_script) {
                    // A marker rather than a control: it is disabled and its result is not read.
                    ImGui::BeginDisabled();
                    ImGui::SmallButton("AVM2 Script");
                    ImGui::EndDisabled();
                }
                ImGui::TableNextColumn();
                if (cells.current) {
                    ImGui::TextUnformatted("(current)");
                } else {
                    // Whatever the jump changes, the rows already gathered for this step keep
                    // their values until the next draw. Stop and Play differ only in the last
                    // argument.
                    if (ImGui::SmallButton("Stop")) goto_frame_from_ui(context, clip, frame, false);
                    ImGui::SameLine();
                    if (ImGui::SmallButton("Play")) goto_frame_from_ui(context, clip, frame, true);
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopTextWrapPos();
}

void show_movieclip(DisplayObjectWindow& window, UpdateContext& context, DisplayObject object) {
    auto clip = object.as<MovieClip>();
    if (!clip) return;
    if (ImGui::BeginTable("movieclip", 2, ImGuiTableFlags_RowBg)) {
        // Leaves the cursor in the second column, so the widgets drawn after a call become that
        // row's value.
        auto row = [](const char* label) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(label);
            ImGui::TableNextColumn();
        };
        row("Current Frame");
        ImGui::TextUnformatted(current_frame_text(*clip).c_str());
        row("Total Frames");
        ImGui::Text("%u", static_cast<unsigned>(clip->total_frames()));
        row("Flags");
        ImGui::BeginDisabled();
        // Checkbox needs a bool to write to, so it gets local copies; the clip's flags are only
        // displayed here.
        bool initialized = clip->has_flag(MovieClipFlags::INITIALIZED);
        bool playing = clip->has_flag(MovieClipFlags::PLAYING);
        bool played = clip->has_flag(MovieClipFlags::PROGRAMMATICALLY_PLAYED);
        ImGui::Checkbox("Initialized", &initialized);
        ImGui::Checkbox("Playing", &playing);
        ImGui::Checkbox("Programmatically Played", &played);
        ImGui::EndDisabled();
        row("Controls");
        if (ImGui::Button("Play")) clip->set_flag(MovieClipFlags::PLAYING, true);
        ImGui::SameLine();
        if (ImGui::Button("Stop")) movie_clip_control_from_ui(context, *clip, ClipControl::Stop);
        ImGui::SameLine();
        if (ImGui::Button("Prev")) movie_clip_control_from_ui(context, *clip, ClipControl::Prev);
        ImGui::SameLine();
        if (ImGui::Button("Next")) movie_clip_control_from_ui(context, *clip, ClipControl::Next);
        ImGui::EndTable();
    }
    // While the section is closed the table is not run, so a pending scroll request waits in the
    // window until it is opened again.
    if (ImGui::CollapsingHeader("Frame List")) {
        ImGui::Checkbox("Track current", &window.track_current_frame);
        show_frame_table(window, context, *clip);
    }
}

}  // namespace vindle::debug_ui
