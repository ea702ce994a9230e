/*
 * Lays out and draws captioned controls in the current Dear ImGui window. A button, checkbox or
 * tab measures its text, claims a rectangle at the cursor, asks the toolkit for hover and press,
 * then draws. One-line text comes from the thread's shaped runs where one is kept, and the toolkit
 * handles the rest. The hover flag carries from a control to a following tooltip() call, so the
 * tooltip has to come right after its control. With a recorder set, the same calls also append
 * what was laid out, clipped controls included.
 */
#include "gui-widgets/widgets.hpp"

#include <algorithm>

#include <imgui/imgui_internal.h>

#include "gui-widgets/shaped_text.hpp"

namespace vindle::gui_widgets {

namespace {

// The size and the drawing of one line of text go through the thread's shaped
// runs; a wrapped text goes to the toolkit.
ImVec2 text_size(std::string_view s, float wrap = -1.0f) {
    // A wrap width of zero or less means one line, so the default of -1 takes the shaped run. A
    // positive width skips the lookup, which leaves a run obtained earlier usable.
    if (wrap <= 0.0f)
        if (const ShapedRun* run = TextShaper::thread().current(s)) return run->size;
    return ImGui::CalcTextSize(s.data(), s.data() + s.size(), /*hide_text_after_double_hash=*/false, wrap);
}

void draw_text(ImDrawList* list, ImVec2 at, ImU32 color, std::string_view s, float wrap = 0.0f) {
    if (s.empty()) return;
    if (wrap <= 0.0f) {
        if (const ShapedRun* run = TextShaper::thread().current(s)) {
            draw_shaped(list, *run, at, color);
            return;
        }
    }
    list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, color, s.data(), s.data() + s.size(), wrap);
}

// One line of a widget's caption: its shaped run when kept, and its size.
// The run is used before the next text is looked up.
struct Line {
    const ShapedRun* run;
    ImVec2 size;
};

Line line_of(std::string_view s) {
    if (const ShapedRun* run = TextShaper::thread().current(s)) return {run, run->size};
    return {nullptr,
            ImGui::CalcTextSize(s.data(), s.data() + s.size(), /*hide_text_after_double_hash=*/false)};
}

// Draws the caption `s` measured as `line`; a wrapped one through the toolkit.
void draw_line(ImDrawList* list, ImVec2 at, ImU32 color, std::string_view s, const Line& line, float wrap) {
    if (s.empty()) return;
    if (wrap <= 0.0f && line.run != nullptr) {
        draw_shaped(list, *line.run, at, color);
        return;
    }
    list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, color, s.data(), s.data() + s.size(), wrap);
}

// What ImGui::TextUnformatted does for a text that does not wrap, from the
// text's shaped run.
void unformatted(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // A wrap position of zero or more makes the toolkit break the lines, and an active log needs
    // the text written to it, so neither case may use the run.
    const ShapedRun* run =
        window->DC.TextWrapPos >= 0.0f || g.LogEnabled ? nullptr : TextShaper::thread().current(text);
    if (run == nullptr) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(pos, ImVec2(pos.x + run->size.x, pos.y + run->size.y));
    // Claims the space, then registers the rectangle under identity 0: the text can be hovered but
    // not activated. text() depends on this item when it asks IsItemHovered.
    ImGui::ItemSize(run->size, 0.0f);
    if (!ImGui::ItemAdd(bb, 0)) return;
    if (!text.empty()) draw_shaped(window->DrawList, *run, bb.Min, ImGui::GetColorU32(ImGuiCol_Text));
}

// The identity the toolkit gives "##item" under PushID(id), hashed here
// without the push and pop; while its ID tool looks for an identity, the
// toolkit's own way, which reports each level to it.
ImGuiID id_of(int id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    if (g.DebugHookIdInfo != 0) {
        ImGui::PushID(id);
        const ImGuiID out = window->GetID("##item");
        ImGui::PopID();
        return out;
    }
    // The inner hash covers the bytes of `id`, seeded with the top of the ID stack, and seeds the
    // hash of the name in turn. The widget's kind is not hashed, so a button 3 and a tab 3 in the
    // same ID scope share one identity.
    const ImGuiID out = ImHashStr("##item", 0, ImHashData(&id, sizeof id, window->IDStack.back()));
    // GetID does this itself but a bare hash does not, and the toolkit drops an active item whose
    // identity goes unseen for a frame.
    ImGui::KeepAliveID(out);
    return out;
}

}  // namespace

// button() and checkbox() pass an empty label to get everything but the caption. With padding 4,
// item spacing 8, a label 50 wide and a shortcut 30 wide, the result is 50 + 8 + 30 + 16 = 104.
float Widgets::natural_width(std::string_view label, bool checkbox, std::string_view shortcut) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float w = (label.empty() ? 0.0f : text_size(label).x) + style.FramePadding.x * 2;
    if (checkbox) w += ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
    if (!shortcut.empty()) w += text_size(shortcut).x + style.ItemSpacing.x * 2;
    return w;
}

void Widgets::add(WidgetRecord record) {
    last_hovered_ = record.hovered;
    if (recorder) recorder->push_back(std::move(record));
}

bool Widgets::button(int id, std::string_view label, bool enabled, std::string_view shortcut,
                     float fixed_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID gid = id_of(id);
    const ImVec2 pos = window->DC.CursorPos;
    // A caption wider than the row wraps onto more lines.
    const float extra = natural_width({}, false, shortcut);
    // Looked up after natural_width, which fetches the shortcut's run: the caption's run has to
    // stay the latest one until draw_line has used it.
    const Line line = line_of(label);
    const ImVec2 one_line = line.size;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float width = fixed_width > 0 ? fixed_width : std::max(one_line.x + extra, avail);
    // What the caption may occupy beside padding and shortcut. With 200 available and an extra of
    // 8, room is 192: a caption 250 wide wraps there, one 150 wide stays on one line. A fixed
    // width sets room to 0, which turns wrapping off.
    const float room = fixed_width > 0 ? 0.0f : avail - extra;
    const bool wrap = room > 0 && one_line.x > room;
    const ImVec2 ls = wrap ? text_size(label, room) : one_line;
    const ImVec2 size(width, ls.y + style.FramePadding.y * 2);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, style.FramePadding.y);
    // Opened before ItemAdd so that the item is registered as disabled and takes no press. It is
    // closed below even when the item is clipped, since the two calls must pair.
    if (!enabled) ImGui::BeginDisabled();
    bool pressed = false, hovered = false, held = false;
    if (ImGui::ItemAdd(bb, gid)) {
        pressed = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
        if (hovered || held) {
            ImGui::RenderFrame(bb.Min, bb.Max,
                               ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                               false, style.FrameRounding);
        }
        const ImU32 col = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
        // Centred across the entry, as the menu lays its entries out.
        const float free = bb.GetWidth() - (ls.x + extra);
        // In a button 200 wide with padding 4 and a caption 100 wide, `free` is 92, so the caption
        // starts at 4 + 46 = 50 and ends at 150. Too small a fixed width makes `free` negative,
        // and the clamp then starts the caption at the left padding.
        draw_line(window->DrawList,
                  ImVec2(bb.Min.x + style.FramePadding.x + std::max(0.0f, free / 2),
                         bb.Min.y + style.FramePadding.y),
                  col, label, line, wrap ? room : 0.0f);
        if (!shortcut.empty()) {
            const ImVec2 ss = text_size(shortcut);
            draw_text(window->DrawList,
                      ImVec2(bb.Max.x - style.FramePadding.x - ss.x, bb.Min.y + style.FramePadding.y),
                      ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut);
        }
    }
    if (!enabled) ImGui::EndDisabled();
    // Set here because add(), which also sets it, runs only with a recorder, while tooltip() has
    // to work without one.
    last_hovered_ = hovered;
    if (recorder)
        add({WidgetRecord::Kind::Button, std::string(label), bb.Min, bb.Max, enabled, false, hovered, pressed,
             std::string(shortcut)});
    return pressed && enabled;
}

// Draws the state it is given and leaves the change to the caller, so in the frame of a click the
// record has `clicked` set beside the old `checked`.
bool Widgets::checkbox(int id, std::string_view label, bool checked) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID gid = id_of(id);
    const float square = ImGui::GetFrameHeight();
    const ImVec2 pos = window->DC.CursorPos;
    const float extra = natural_width({}, true);
    const Line line = line_of(label);
    const ImVec2 one_line = line.size;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float width = std::max(one_line.x + extra, avail);
    const float room = avail - extra;
    const bool wrap = room > 0 && one_line.x > room;
    const ImVec2 ls = wrap ? text_size(label, room) : one_line;
    const ImVec2 size(width, std::max(square, ls.y + style.FramePadding.y * 2));
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, style.FramePadding.y);
    bool pressed = false, hovered = false, held = false;
    if (ImGui::ItemAdd(bb, gid)) {
        pressed = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
        if (hovered || held) {
            ImGui::RenderFrame(bb.Min, bb.Max,
                               ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                               false, style.FrameRounding);
        }
        const float free = bb.GetWidth() - (ls.x + extra);
        // The square is centred over the full row height. With a square of 19, padding 3 and a
        // wrapped caption 39 high, the row is 45 and the square sits 13 down.
        const ImVec2 box_min(bb.Min.x + style.FramePadding.x + std::max(0.0f, free / 2),
                             bb.Min.y + (size.y - square) / 2);
        const ImRect box(box_min, ImVec2(box_min.x + square, box_min.y + square));
        ImGui::RenderFrame(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
        if (checked) {
            // A sixth of the square on each side: 18 gives a margin of 3 and a mark 12 wide.
            const float pad = std::max(1.0f, square / 6.0f);
            ImGui::RenderCheckMark(window->DrawList, ImVec2(box.Min.x + pad, box.Min.y + pad),
                                   ImGui::GetColorU32(ImGuiCol_CheckMark), square - pad * 2.0f);
        }
        draw_line(window->DrawList,
                  ImVec2(box.Max.x + style.ItemInnerSpacing.x, bb.Min.y + style.FramePadding.y),
                  ImGui::GetColorU32(ImGuiCol_Text), label, line, wrap ? room : 0.0f);
    }
    last_hovered_ = hovered;
    if (recorder)
        add({WidgetRecord::Kind::Checkbox,
             std::string(label),
             bb.Min,
             bb.Max,
             true,
             checked,
             hovered,
             pressed,
             {}});
    return pressed;
}

// Stays on one line at its natural width, whatever space the row has left. `hovered_out` may be
// null, and keeps its old value when the window skips items.
bool Widgets::tab(int id, std::string_view label, bool selected, bool* hovered_out) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID gid = id_of(id);
    const Line line = line_of(label);
    const ImVec2 ls = line.size;
    const ImVec2 pos = window->DC.CursorPos;
    const ImVec2 size(ls.x + style.FramePadding.x * 2, ls.y + style.FramePadding.y * 2);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, style.FramePadding.y);
    bool pressed = false, hovered = false, held = false;
    if (ImGui::ItemAdd(bb, gid)) {
        pressed = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
        if (selected || hovered || held) {
            ImGuiCol c = held ? ImGuiCol_HeaderActive : hovered ? ImGuiCol_HeaderHovered : ImGuiCol_Header;
            ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(c), false, style.FrameRounding);
        }
        draw_line(window->DrawList, ImVec2(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y),
                  ImGui::GetColorU32(ImGuiCol_Text), label, line, 0.0f);
    }
    if (hovered_out) *hovered_out = hovered;
    last_hovered_ = hovered;
    if (recorder)
        add({WidgetRecord::Kind::Tab,
             std::string(label),
             bb.Min,
             bb.Max,
             true,
             selected,
             hovered,
             pressed,
             {}});
    return pressed;
}

void Widgets::separator() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 before = window->DC.CursorPos;
    ImGui::Separator();
    // The cursor has moved past the line and the item spacing, so the recorded height includes the
    // gap below.
    ImVec2 after = window->DC.CursorPos;
    last_hovered_ = false;
    if (!recorder) return;
    add({WidgetRecord::Kind::Separator,
         {},
         before,
         ImVec2(before.x + ImGui::GetContentRegionAvail().x, after.y),
         true,
         false,
         false,
         false,
         {}});
}

void Widgets::tooltip(std::string_view text) {
    if (!last_hovered_) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    // Appended directly and not through add(), so the hover state still belongs to the widget
    // above.
    if (recorder)
        recorder->push_back(
            {WidgetRecord::Kind::Tooltip, std::string(text), {}, {}, true, false, true, false, {}});
}

void Widgets::text(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 before = window->DC.CursorPos;
    unformatted(text);
    if (!recorder) {
        // Nothing records it: only the hover state is kept (for a tooltip).
        last_hovered_ = ImGui::IsItemHovered();
        return;
    }
    ImVec2 ts = text_size(text);
    add({WidgetRecord::Kind::Text,
         std::string(text),
         before,
         ImVec2(before.x + ts.x, before.y + ts.y),
         true,
         false,
         ImGui::IsItemHovered(),
         false,
         {}});
}

// Leaves the hover state alone, so a tooltip() after it still answers for the widget before the
// label.
void Widgets::label(std::string_view text) { unformatted(text); }

namespace {

// The toolkit's own drop-down, its preview given as a C string.
bool toolkit_combo(std::string_view preview) {
    // BeginCombo wants a terminated string and a string_view promises none. The thread's buffer
    // keeps its capacity from call to call.
    thread_local std::string text;
    text.assign(preview);
    return ImGui::BeginCombo("##combo", text.c_str());
}

}  // namespace

// Lets the toolkit draw the frame and arrow without a preview, then lays the shaped run over them.
// Geometry, colour, font and draw list are taken first, because an open list makes its popup the
// current window.
bool Widgets::begin_combo(std::string_view face) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The toolkit hides what follows "##" in a preview: such texts stay with it.
    if (window->SkipItems || g.LogEnabled || face.empty() || face.find("##") != std::string_view::npos)
        return toolkit_combo(face);
    const ShapedRun* run = TextShaper::thread().current(face);
    if (run == nullptr) return toolkit_combo(face);
    // The frame as the toolkit lays it out (the label "##combo" has no width
    // and one line's height); the preview is the last thing it draws in the
    // frame, so it is drawn here after it, in the same list.
    const ImGuiStyle& style = g.Style;
    const ImVec2 at = window->DC.CursorPos;
    const float height = g.FontSize + style.FramePadding.y * 2.0f;
    const ImRect bb(at, ImVec2(at.x + ImGui::CalcItemWidth(), at.y + height));
    const ImGuiID id = window->GetIDNoKeepAlive("##combo");
    const bool drawn = !ImGui::IsClippedEx(bb, id);
    // Left edge of the arrow, a square as wide as the frame is high: a combo 200 wide and 19 high
    // leaves the preview the space up to 181. The max keeps this edge inside a combo narrower than
    // its arrow.
    const float value_x2 = std::max(bb.Min.x, bb.Max.x - height);
    const ImVec2 pos(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    ImFont* const font = g.Font;  // an open list's window sets its own
    const float font_size = g.FontSize;
    ImDrawList* list = window->DrawList;
    const bool open = ImGui::BeginCombo("##combo", nullptr);
    if (drawn) {
        // A run that reaches the arrow or the bottom needs clipping and draw_shaped takes no clip
        // rectangle, so the toolkit draws the text cut at `fine`.
        if (pos.x + run->size.x >= value_x2 || pos.y + run->size.y >= bb.Max.y) {
            const ImVec4 fine(pos.x, pos.y, value_x2, bb.Max.y);
            list->AddText(font, font_size, pos, col, face.data(), face.data() + face.size(), 0.0f, &fine);
        } else {
            draw_shaped(list, *run, pos, col);
        }
    }
    return open;
}

// Bypasses add(), so an area recorded here does not change which widget a tooltip() refers to.
void Widgets::record_area(WidgetRecord::Kind kind, std::string_view label, ImVec2 min, ImVec2 max) {
    if (recorder) recorder->push_back({kind, std::string(label), min, max, true, false, false, false, {}});
}

void add_bidi_control_glyphs(ImFont* font) {
    if (font == nullptr) return;
    static constexpr ImWchar CONTROLS[] = {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                           0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (ImWchar c : CONTROLS) {
        // A plain FindGlyph would answer with the font's fallback glyph and nothing would be
        // added. Skipping glyphs that exist keeps the font's own and makes a second call add
        // nothing.
        if (font->FindGlyphNoFallback(c) != nullptr) continue;
        font->AddGlyph(nullptr, c, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f);
    }
    // Glyphs are found through an index, which has to be rebuilt after the last addition.
    font->BuildLookupTable();
}

}  // namespace vindle::gui_widgets
