/*
 * Wraps ImGui for the dialogs: windows, button rows, fields and lists that draw a widget and, when
 * a recorder is set, note its place and state. Text is passed through safe_into() where ImGui
 * would read "##" as the start of an id. KeptContents saves redrawing a window whose contents
 * cannot have changed: after quiet() allows it, replay_quiet() either copies the kept vertices,
 * indices and layout into the window's draw list, or marks where a fresh drawing begins, which
 * keep() then stores. Any input, hover or change in the key leads to a fresh drawing.
 */
#include "desktop/gui/dialogs/ui.hpp"

#include <algorithm>
#include <cstring>

#include <imgui/imgui_internal.h>
#include <imgui/imgui_stdlib.h>

#include "base/same_bytes.hpp"
#include "desktop/gui/locale.hpp"
#include "gui-widgets/shaped_text.hpp"

namespace vindle::desktop::gui::ui {

namespace {

constexpr std::string_view INVISIBLE_MARK = "\u200E";  // a glyph of no width and no ink

// `safe(text)` written into `out` (whose storage is reused from frame to frame).
const char* safe_into(std::string& out, std::string_view text) {
    out.clear();
    size_t from = 0;
    // ImGui hides a label from "##" on. The mark goes between the two signs, and the search
    // resumes at the second one, so longer runs are split as well: "a###b" becomes "#", mark, "#",
    // mark, "#" between a and b.
    for (size_t at = text.find("##"); at != std::string_view::npos; at = text.find("##", from)) {
        out.append(text.substr(from, at + 1 - from));
        out.append(INVISIBLE_MARK);
        from = at + 1;
    }
    out.append(text.substr(from));
    return out.c_str();
}

}  // namespace

std::string safe(std::string_view text) {
    std::string out;
    safe_into(out, text);
    return out;
}

void record_last(gui_widgets::Widgets& widgets, gui_widgets::WidgetRecord::Kind kind, std::string_view label,
                 bool enabled, bool checked, bool clicked, std::string_view shortcut) {
    // Has to follow its widget directly, because the rectangle and the hover state are those of
    // ImGui's last item. Hovering counts for disabled widgets too.
    if (!widgets.recorder) return;
    widgets.recorder->push_back({kind, std::string(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                 enabled, checked, ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
                                 clicked, std::string(shortcut)});
}

bool begin_window(gui_widgets::Widgets& widgets, std::string_view title, std::string_view id, bool* open,
                  const WindowOptions& options) {
    const ImGuiIO& io = ImGui::GetIO();
    // Set on every frame, so the window stays in the middle when the display or the window changes
    // size.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (options.default_size.x > 0 || options.default_size.y > 0) {
        // Applies only when the window is first made, so a size the user drags to is kept. ImGui
        // fits an axis given as 0 to the contents.
        ImVec2 size = options.default_size;
        if (options.default_width_only) size.y = 0;
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    }
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
    if (!options.resizable && options.always_auto_resize) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (!options.scroll) flags |= ImGuiWindowFlags_NoScrollbar;
    thread_local std::string name;
    safe_into(name, title);
    // The id alone identifies the window; a new title, such as one in another language, does not
    // make a new window with its state lost. The title is made safe first, so that it cannot bring
    // in an id of its own.
    name.append("###").append(id);
    // ImGui writes false to `open` when the close button is clicked; end_window() must follow
    // whatever this returns.
    const bool visible = ImGui::Begin(name.c_str(), open, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (widgets.recorder)
        widgets.record_area(gui_widgets::WidgetRecord::Kind::Area,
                            std::string("window:") + std::string(title), window->Pos,
                            ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
    return visible;
}

void end_window() { ImGui::End(); }

std::optional<size_t> button_row(gui_widgets::Widgets& widgets, int id, std::span<const RowButton> buttons) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured first, then placed from the right end of the row.
    float total = 0;
    thread_local std::vector<float> widths;
    widths.clear();
    for (const auto& b : buttons) {
        widths.push_back(gui_widgets::Widgets::natural_width(b.label, false));
        total += widths.back();
    }
    // The check for an empty row keeps the unsigned size - 1 from wrapping.
    total += style.ItemSpacing.x * float(buttons.empty() ? 0 : buttons.size() - 1);
    const float start = ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - total);
    std::optional<size_t> clicked;
    ImGui::PushID(id);
    float x = start;
    // Runs backwards, so the first button ends up rightmost, while the index returned is still its
    // place in `buttons`. With 300 free, spacing 8 and widths 50 and 60, the row starts at 182:
    // the second button goes there and the first at 250, ending at 300. A row wider than the room
    // starts at the cursor.
    for (size_t i = buttons.size(); i-- > 0;) {
        if (x != start) ImGui::SameLine();
        ImGui::SetCursorPosX(x);
        if (widgets.button(int(i), buttons[i].label, buttons[i].enabled, {}, widths[i])) clicked = i;
        x += widths[i] + style.ItemSpacing.x;
    }
    ImGui::PopID();
    return clicked;
}

bool checkbox(gui_widgets::Widgets& widgets, int id, std::string_view label, bool* value) {
    ImGui::PushID(id);
    const bool changed = ImGui::Checkbox("##check", value);
    // Recorded before the label is drawn, as that becomes ImGui's last item; the rectangle is that
    // of the box alone.
    record_last(widgets, gui_widgets::WidgetRecord::Kind::Checkbox, label,
                (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0, *value,
                changed);
    if (!label.empty()) {
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::AlignTextToFramePadding();
        gui_widgets::Widgets::label(label);
        // The label is an item of its own, so a click on it has to toggle the value here.
        if (ImGui::IsItemClicked()) {
            *value = !*value;
            ImGui::PopID();
            return true;
        }
    }
    ImGui::PopID();
    return changed;
}

bool text_field(gui_widgets::Widgets& widgets, int id, std::string& value, std::string_view hint, bool error,
                float width) {
    ImGui::PushID(id);
    if (error) ImGui::PushStyleColor(ImGuiCol_Text, error_color());
    // Without a width the field takes what is left of the line, but at least 150: with 100 left it
    // runs past the edge.
    ImGui::SetNextItemWidth(width > 0 ? width : std::max(150.0f, ImGui::GetContentRegionAvail().x));
    thread_local std::string hint_text;
    // A string_view need not end in a zero, which ImGui's C string needs.
    hint_text.assign(hint);
    const bool changed = ImGui::InputTextWithHint("##text", hint_text.c_str(), &value);
    if (error) ImGui::PopStyleColor();
    record_last(widgets, gui_widgets::WidgetRecord::Kind::TextField, value, true, error, changed, hint);
    ImGui::PopID();
    return changed;
}

// Asks about ImGui's last item, so it must be called right after the field it is meant for.
bool last_item_deactivated() { return ImGui::IsItemDeactivated(); }

std::optional<size_t> combo(gui_widgets::Widgets& widgets, int id, std::string_view preview,
                            const std::vector<std::string>& entries, std::optional<size_t> selected,
                            const std::vector<std::string>& tooltips) {
    // Both lambdas refer to the caller's vectors, which is fine as they are called only before
    // this returns. `tooltips` may be shorter than `entries`; the rest have none.
    return combo(
        widgets, id, preview, entries.size(), [&](size_t i) { return entries[i]; }, selected,
        [&](size_t i) { return i < tooltips.size() ? tooltips[i] : std::string(); });
}

std::optional<size_t> combo(gui_widgets::Widgets& widgets, int id, std::string_view preview, size_t count,
                            const std::function<std::string(size_t)>& entry, std::optional<size_t> selected,
                            const std::function<std::string(size_t)>& tooltip) {
    std::optional<size_t> chosen;
    ImGui::PushID(id);
    // The preview is drawn from where it is kept (its shaped run is found by
    // that place); only a text the toolkit would cut is copied.
    thread_local std::string face;
    const bool open = gui_widgets::Widgets::begin_combo(
        preview.find("##") == std::string_view::npos ? preview : std::string_view(safe_into(face, preview)));
    if (widgets.recorder)
        record_last(widgets, gui_widgets::WidgetRecord::Kind::Area,
                    std::string("combo:") + std::string(preview));
    if (open) {
        for (size_t i = 0; i < count; ++i) {
            // The index as id keeps entries with the same text apart.
            ImGui::PushID(int(i));
            const std::string text = entry(i);
            const std::string label = safe(text);
            // An empty `selected` equals no index, so nothing is highlighted then.
            if (ImGui::Selectable(label.c_str(), selected == i)) chosen = i;
            record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, text, true, selected == i,
                        chosen == i);
            if (tooltip && ImGui::IsItemHovered()) {
                const std::string tip = tooltip(i);
                if (!tip.empty()) {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
                    ImGui::TextUnformatted(tip.c_str());
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
            }
            ImGui::PopID();
        }
        // Unlike a window's End, EndCombo may be called only when the combo is open.
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return chosen;
}

bool selectable(gui_widgets::Widgets& widgets, int id, std::string_view label, bool selected) {
    ImGui::PushID(id);
    thread_local std::string text;
    const bool clicked = ImGui::Selectable(safe_into(text, label), selected);
    record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, label, true, selected, clicked);
    ImGui::PopID();
    return clicked;
}

void label(gui_widgets::Widgets& widgets, std::string_view text) { widgets.text(text); }

void label_colored(gui_widgets::Widgets& widgets, std::string_view text, ImVec4 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    widgets.text(text);
    ImGui::PopStyleColor();
}

ImVec4 error_color() { return ImVec4(1.0f, 0.35f, 0.35f, 1.0f); }

const std::string& KeptTexts::get(std::string_view language, std::span<const std::string_view> ids,
                                  size_t which) {
    // Looked up again only when the language changes. `ids` is not compared, so one KeptTexts must
    // be given the same list each time, with `which` inside it. What is kept are pointers to the
    // locale's strings, which have to stay where they are.
    if (texts_.empty() || language_.size() != language.size() ||
        !same_bytes(language_.data(), language.data(), language.size())) {
        texts_.clear();
        for (std::string_view id : ids) texts_.push_back(&locale::text(language, id));
        language_.assign(language);
    }
    return *texts_[which];
}

namespace {

// Whether nothing this frame could change what a window's contents draw.
bool kept_contents_quiet_frame(const ImGuiContext& g, const ImGuiWindow* window) {
    const ImGuiIO& io = g.IO;
    // The previous frame's active item counts as well, since the frame after a release can still
    // draw differently.
    if (g.ActiveId != 0 || g.ActiveIdPreviousFrame != 0 || g.OpenPopupStack.Size > 0 ||
        g.MovingWindow != nullptr || g.DragDropActive)
        return false;
    // With the mouse over the window, highlights and tooltips depend on where it is.
    if (g.HoveredWindow != nullptr && g.HoveredWindow->RootWindow == window->RootWindow) return false;
    // A window that is appearing or hidden is still being measured, so its layout is not final.
    if (window->Appearing || window->SkipItems || window->HiddenFramesCannotSkipItems > 0) return false;
    if (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f || io.InputQueueCharacters.Size > 0) return false;
    if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
        if (io.MouseDown[b] || io.MouseClicked[b] || io.MouseReleased[b]) return false;
    static_assert(sizeof io.KeysDown % sizeof(uint64_t) == 0);
    // Looks at eight keys at a time; memcpy reads them without regard to alignment, and the
    // assertion above keeps the last read inside the array.
    for (size_t at = 0; at < sizeof io.KeysDown; at += sizeof(uint64_t)) {
        uint64_t eight;
        std::memcpy(&eight, reinterpret_cast<const char*>(io.KeysDown) + at, sizeof eight);
        if (eight != 0) return false;
    }
    return true;
}

bool kept_contents_same_header(const ImDrawCmd& cmd, const ImDrawCmdHeader& header) {
    // Compared field by field, since the two structs differ and may hold padding.
    return std::memcmp(&cmd.ClipRect, &header.ClipRect, sizeof header.ClipRect) == 0 &&
           cmd.TextureId == header.TextureId && cmd.VtxOffset == header.VtxOffset;
}

}  // namespace

struct KeptContents::Kept {
    // What shapes the contents, as of the frame they were kept in (`Key`'s
    // padding is zeroed, so that keys compare as bytes).
    struct Key {
        const ImGuiWindow* window;
        ImVec2 pos, size, scroll, start;
        ImRect inner_clip, work;
        const ImFont* font;
        ImTextureID atlas;
        uint64_t fonts;  // the glyphs' places in the atlas
        float font_size, window_scale;
        bool focused;
        uint64_t state;
        ImDrawCmdHeader header;  // the draw list's command when the contents begin
    };
    // Describes the drawing that is kept; it counts only while `valid` is set.
    Key key;
    // Kept outside the key because a string cannot be compared by its bytes.
    std::string language;
    ImGuiStyle style;
    bool valid = false;  // a drawing is kept for `key`

    // The frame being drawn, when it is to be kept.
    bool pending = false;
    // The key of the current frame. It becomes `key` only when keep() has accepted the drawing.
    Key pending_key;
    // Sizes of the draw list and its stacks when the contents began; keep() takes what was added
    // since.
    int vtx0 = 0, idx0 = 0, cmd0 = 0, windows0 = 0, clips0 = 0, textures0 = 0;
    unsigned elem0 = 0;

    // The drawing: vertices, indices (counted from `base`, the draw list's
    // vertex where they began, less its command's offset) and one entry per
    // command they filled, the first one continuing the command they began in.
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned count;
    };
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Command> commands;
    unsigned base = 0;
    ImDrawCmdHeader end_header{};
    // The layout the next frame's Begin measures the window by.
    struct Layout {
        ImVec2 cursor, prev_line_pos, max, ideal_max, line, prev_line;
        float line_offset, prev_line_offset;
        short nav_layers;
    } layout{};

    void fill_key(Key& k, const ImGuiContext& g, const ImGuiWindow* window, uint64_t state) const {
        // Zeroes the padding too. Without it, two equal keys could differ under memcmp and the
        // drawing would never be replayed.
        std::memset(static_cast<void*>(&k), 0, sizeof k);
        k.window = window;
        k.pos = window->Pos;
        k.size = window->Size;
        k.scroll = window->Scroll;
        k.start = window->DC.CursorStartPos;
        k.inner_clip = window->InnerClipRect;
        k.work = window->WorkRect;
        k.font = g.Font;
        k.atlas = g.IO.Fonts->TexID;
        k.fonts = gui_widgets::TextShaper::fonts_version();
        k.font_size = g.FontSize;
        k.window_scale = window->FontWindowScale;
        k.focused = g.NavWindow == window;
        k.state = state;
        const ImDrawCmdHeader& h = window->DrawList->_CmdHeader;
        // Field by field, because assigning the whole header could carry its padding into the key.
        std::memcpy(&k.header.ClipRect, &h.ClipRect, sizeof h.ClipRect);
        k.header.TextureId = h.TextureId;
        k.header.VtxOffset = h.VtxOffset;
    }

    // Draws the kept drawing into the window's list; false when it cannot.
    bool draw(ImGuiWindow* window) {
        ImDrawList* list = window->DrawList;
        // Every reason to refuse is checked before the first write, so after a false the list is
        // untouched and the contents can be drawn afresh.
        if (list->_Splitter._Count > 1 || list->CmdBuffer.Size == 0) return false;
        const unsigned offset = list->_CmdHeader.VtxOffset;
        const unsigned now = unsigned(list->VtxBuffer.Size) - offset;
        // 16-bit indices reach 65536 vertices from the command's offset: with 65000 there already,
        // a drawing of 600 is refused.
        if (sizeof(ImDrawIdx) == 2 && now + vertices.size() > 0x10000) return false;
        const int v = list->VtxBuffer.Size, i = list->IdxBuffer.Size;
        list->VtxBuffer.resize(v + int(vertices.size()));
        std::memcpy(list->VtxBuffer.Data + v, vertices.data(), vertices.size() * sizeof(ImDrawVert));
        list->IdxBuffer.resize(i + int(indices.size()));
        ImDrawIdx* out = list->IdxBuffer.Data + i;
        if (now == base) {
            std::memcpy(out, indices.data(), indices.size() * sizeof(ImDrawIdx));
        } else {
            // Other drawing before the contents may have grown or shrunk since. With base 100 and
            // now 40, the shift is 60 below zero, and the kept index 105 becomes 45.
            const unsigned shift = now - base;  // wraps below zero; the sum does not
            for (size_t n = 0; n < indices.size(); ++n) out[n] = ImDrawIdx(indices[n] + shift);
        }
        for (size_t n = 0; n < commands.size(); ++n) {
            const Command& c = commands[n];
            ImDrawCmd& last = list->CmdBuffer.back();
            const ImDrawCmdHeader header{c.clip, c.texture, offset};
            // The first kept command carries on the list's open one if clip, texture and offset
            // agree, or takes it over if it is still empty. The others are added, each starting
            // where the one before it ends, so that the commands cover the index buffer without a
            // gap.
            if (n == 0 && kept_contents_same_header(last, header)) {
                last.ElemCount += c.count;
            } else if (n == 0 && last.ElemCount == 0) {
                last.ClipRect = c.clip;
                last.TextureId = c.texture;
                last.ElemCount = c.count;
            } else {
                ImDrawCmd cmd;
                cmd.ClipRect = c.clip;
                cmd.TextureId = c.texture;
                cmd.VtxOffset = offset;
                cmd.IdxOffset = last.IdxOffset + last.ElemCount;
                cmd.ElemCount = c.count;
                list->CmdBuffer.push_back(cmd);
            }
        }
        // ImGui numbers the next shape from this count and writes it through these pointers. They
        // are set anew because the resizes may have moved the buffers.
        list->_VtxCurrentIdx += unsigned(vertices.size());
        list->_VtxWritePtr = list->VtxBuffer.Data + list->VtxBuffer.Size;
        list->_IdxWritePtr = list->IdxBuffer.Data + list->IdxBuffer.Size;
        // Later drawing continues with the clip and texture the contents ended with, but with this
        // frame's vertex offset.
        list->_CmdHeader = end_header;
        list->_CmdHeader.VtxOffset = offset;
        ImGuiWindowTempData& dc = window->DC;
        // Puts the cursor and the extents where drawing would have left them; otherwise the window
        // would measure itself as empty and later widgets would land on top of the contents. The
        // positions are absolute, which holds because window position and scroll are in the key.
        dc.CursorPos = layout.cursor;
        dc.CursorPosPrevLine = layout.prev_line_pos;
        dc.CursorMaxPos = layout.max;
        dc.IdealMaxPos = layout.ideal_max;
        dc.CurrLineSize = layout.line;
        dc.PrevLineSize = layout.prev_line;
        dc.CurrLineTextBaseOffset = layout.line_offset;
        dc.PrevLineTextBaseOffset = layout.prev_line_offset;
        dc.NavLayersActiveMaskNext |= layout.nav_layers;
        return true;
    }
};

// These are defined here because Kept is incomplete in the header, and destroying it needs the
// whole type.
KeptContents::KeptContents() = default;
KeptContents::KeptContents(KeptContents&&) noexcept = default;
KeptContents& KeptContents::operator=(KeptContents&&) noexcept = default;
KeptContents::~KeptContents() = default;

void KeptContents::drop() {
    if (kept_) {
        // Only the flags are cleared; the buffers stay for the next drawing.
        kept_->valid = false;
        kept_->pending = false;
    }
}

bool KeptContents::quiet(const gui_widgets::Widgets& widgets) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // A replay draws no widgets and so would record none, which is why a recorder rules it out. A
    // frame that is not quiet also drops the kept drawing, as its input may change the contents.
    if (widgets.recorder == nullptr && kept_contents_quiet_frame(g, g.CurrentWindow)) return true;
    drop();
    return false;
}

bool KeptContents::replay_quiet(std::string_view language, uint64_t state) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    if (!kept_) kept_ = std::make_unique<Kept>();
    Kept& k = *kept_;
    k.fill_key(k.pending_key, g, window, state);
    // True means the contents are in place and the caller must not draw them; false means it draws
    // them and then calls keep(). draw() stands last because it changes the window, so all
    // comparisons must have passed. `state` has to cover whatever else the contents depend on.
    if (k.valid && std::memcmp(&k.pending_key, &k.key, sizeof k.key) == 0 && k.language == language &&
        std::memcmp(&k.style, &g.Style, sizeof g.Style) == 0 && k.draw(window)) {
        k.pending = false;
        ++replays_;
        return true;
    }
    // Drawn afresh, and kept at the end.
    k.valid = false;
    const ImDrawList* list = window->DrawList;
    // The last command must end where the index buffer ends, so that the indices added from here
    // on belong to it and to those after it.
    k.pending =
        list->_Splitter._Count <= 1 && list->CmdBuffer.Size > 0 &&
        list->CmdBuffer.back().IdxOffset + list->CmdBuffer.back().ElemCount == unsigned(list->IdxBuffer.Size);
    if (!k.pending) return false;
    k.language.assign(language);
    std::memcpy(static_cast<void*>(&k.style), &g.Style, sizeof g.Style);
    k.vtx0 = list->VtxBuffer.Size;
    k.idx0 = list->IdxBuffer.Size;
    // The last command, since the contents may go on filling it; `elem0` is the part that was
    // there before.
    k.cmd0 = list->CmdBuffer.Size - 1;
    k.elem0 = list->CmdBuffer.back().ElemCount;
    k.windows0 = g.WindowsActiveCount;
    k.clips0 = list->_ClipRectStack.Size;
    k.textures0 = list->_TextureIdStack.Size;
    return false;
}

void KeptContents::keep() {
    if (!kept_ || !kept_->pending) return;
    Kept& k = *kept_;
    // Cleared first: each early return below then leaves nothing kept, as replay_quiet() has
    // already cleared `valid`.
    k.pending = false;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    const ImDrawList* list = window->DrawList;
    // Only a drawing that lies in this window's list, in commands of its own
    // texture offset and without callbacks, and that began no other window.
    if (window != k.pending_key.window || g.WindowsActiveCount != k.windows0 || list->_Splitter._Count > 1 ||
        list->CmdBuffer.Size <= k.cmd0 || list->_ClipRectStack.Size != k.clips0 ||
        list->_TextureIdStack.Size != k.textures0 || list->VtxBuffer.Size < k.vtx0 ||
        list->IdxBuffer.Size < k.idx0)
        return;
    const unsigned offset = k.pending_key.header.VtxOffset;
    size_t count = 0;
    k.commands.clear();
    for (int n = k.cmd0; n < list->CmdBuffer.Size; ++n) {
        const ImDrawCmd& c = list->CmdBuffer[n];
        if (c.VtxOffset != offset || c.UserCallback != nullptr) return;
        // The first command is shared with what was drawn before. If it had 30 indices at the
        // start and has 90 now, 60 belong to the contents.
        const unsigned elems = n == k.cmd0 ? c.ElemCount - k.elem0 : c.ElemCount;
        k.commands.push_back({c.ClipRect, c.TextureId, elems});
        count += elems;
    }
    // The commands must account for every index added; if they do not, replaying them would draw
    // the wrong triangles.
    if (count != size_t(list->IdxBuffer.Size - k.idx0) || k.commands.empty()) return;
    k.vertices.assign(list->VtxBuffer.Data + k.vtx0, list->VtxBuffer.Data + list->VtxBuffer.Size);
    k.indices.assign(list->IdxBuffer.Data + k.idx0, list->IdxBuffer.Data + list->IdxBuffer.Size);
    // The indices count from the command's vertex offset, so the base does too; draw() compares it
    // with the place it finds.
    k.base = unsigned(k.vtx0) - offset;
    k.end_header = list->_CmdHeader;
    const ImGuiWindowTempData& dc = window->DC;
    k.layout = {dc.CursorPos,
                dc.CursorPosPrevLine,
                dc.CursorMaxPos,
                dc.IdealMaxPos,
                dc.CurrLineSize,
                dc.PrevLineSize,
                dc.CurrLineTextBaseOffset,
                dc.PrevLineTextBaseOffset,
                dc.NavLayersActiveMaskNext};
    // Copied as bytes, so that the zeroed padding comes along for the next comparison.
    std::memcpy(static_cast<void*>(&k.key), &k.pending_key, sizeof k.key);
    k.valid = true;
}

StateHash& StateHash::add_bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Mixes in one byte at a time, with the product wrapping at 64 bits, so order matters. Adding
    // "ab" and then "c" gives the same value as adding "abc".
    for (size_t n = 0; n < size; ++n) hash_ = (hash_ ^ p[n]) * 0x100000001b3ull;
    return *this;
}

}  // namespace vindle::desktop::gui::ui
