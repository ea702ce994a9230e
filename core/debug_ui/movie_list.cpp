/*
 * Lists the movies known to the player's library in a searchable table. Each frame,
 * MovieListWindow::show draws the search bar first and then asks movie_rows for the matching rows,
 * so an edit or a clear already applies to the table drawn in that same frame. The buttons in a
 * row change nothing directly: they append messages through the movie window's helpers.
 */
#include "core/debug_ui/movie_list.hpp"

#include <imgui/imgui.h>

#include "core/debug_ui/debug_ui.hpp"
#include "core/debug_ui/movie.hpp"
#include "core/debug_ui/names.hpp"
#include "core/library.hpp"

namespace vindle::debug_ui {

std::vector<MovieRow> movie_rows(UpdateContext& context, std::string_view search) {
    std::vector<MovieRow> rows;
    if (context.library == nullptr) return rows;
    const std::string lowered = ascii_lower(search);
    // The search text is folded once, before the walk, rather than once per movie. A null library
    // gives an empty table.
    context.library->for_each_movie(context.gc(), [&](common::SwfMovie movie, gc::Gc<MovieLibrary>) {
        if (!matches_search(movie->url(), lowered)) return;
        rows.push_back(MovieRow{movie, movie->url(), movie->is_action_script_3() ? "AVM2" : "AVM1",
                                std::to_string(movie->header().uncompressed_length), !movie->data().empty()});
    });
    return rows;
}

void movie_search_bar(std::string& search) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    // Leaves room for the square button and the gap before it: with 300 available, a height of 20
    // and a spacing of 8, the field is 272 wide. The floor of 1 matters in a narrow window, since
    // ImGui gives zero and negative widths other meanings.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - h - style.ItemSpacing.x));
    char buf[512] = {};
    search.copy(buf, sizeof buf - 1);
    if (ImGui::InputTextWithHint("##search", "Search", buf, sizeof buf)) search = buf;
    ImGui::SameLine();
    // "✕", or a plain x where the GUI font has no such glyph.
    const bool has_cross = ImGui::GetFont()->FindGlyphNoFallback(0x2715) != nullptr;
    // The escaped bytes are U+2715 in UTF-8, the same code point looked up above.
    if (ImGui::Button(has_cross ? "\xE2\x9C\x95" : "x", ImVec2(h, h))) search.clear();
}

bool MovieListWindow::show(UpdateContext& context, Messages& messages) {
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(640, 240), ImGuiCond_FirstUseEver);
    // ImGui requires End whatever Begin returns, so the call sits outside this block, whereas
    // EndTable may only follow a BeginTable that returned true. Closing the window clears `open`,
    // which the caller receives after this last draw.
    if (ImGui::Begin("Known Movie List", &open, ImGuiWindowFlags_HorizontalScrollbar)) {
        record_window("Known Movie List");
        movie_search_bar(search);
        constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                          ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
        if (ImGui::BeginTable("movies", 5, flags)) {
            // Keeps the header row in view while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("URL", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("AVM", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("Save", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 20.0f);
            for (int c = 0; c < 5; ++c) {
                ImGui::TableSetColumnIndex(c);
                ImGui::TableHeader(ImGui::TableGetColumnName(c));
            }
            int i = 0;
            for (const MovieRow& row : movie_rows(context, search)) {
                // "Save File..." is the same label on every row, so without a per-row ID the
                // buttons would clash.
                ImGui::PushID(i++);
                ImGui::TableNextRow(0, 18.0f);
                ImGui::TableNextColumn();
                open_movie_button(context, row.movie, messages);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.url.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.avm.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.size.c_str());
                ImGui::TableNextColumn();
                if (row.has_data) {
                    if (ImGui::Button("Save File...")) movie::save_swf(row.movie, messages);
                } else {
                    ImGui::TextDisabled("(Empty)");
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    ImGui::End();
    return open;
}

}  // namespace vindle::debug_ui
