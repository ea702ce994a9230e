#pragma once
// The pieces every dialog window is built from: a window anchored at the
// centre of the screen (it cannot be dragged or collapsed), rows of buttons
// placed from the right, and the toolkit's text fields, drop-downs, sliders
// and selectable rows with an index for identity and their text drawn as
// given. Each piece is recorded through the widget layer's recorder, which is
// how the headless tests see a dialog.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <imgui/imgui.h>

#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui::ui {

// A text that ImGui would parse ("##" ends a label, "###" sets its identity)
// made safe to draw: each "##" gets an invisible mark between its two signs.
std::string safe(std::string_view text);

struct WindowOptions {
    bool resizable = false;
    bool scroll = true;
    ImVec2 default_size{0, 0};  // zero: the content's size
    bool always_auto_resize = true;
    bool default_width_only = false;  // only `default_size.x` is set
};

// Begins a dialog window titled `title` whose identity is `id` (so that a
// title from a movie or a language change never makes a new window). `open`
// is its close button. Returns whether the content is to be drawn; call
// `end_window` in any case.
bool begin_window(gui_widgets::Widgets& widgets, std::string_view title, std::string_view id, bool* open,
                  const WindowOptions& options = {});
void end_window();

// One button of a row; its caption is not copied (the row is drawn in the
// expression that names it).
struct RowButton {
    std::string_view label;
    bool enabled = true;
};
// A row laid out from the right: the first button stands at the right end,
// each next one to the left of the one before. Gives the index of the button
// clicked this frame, if any.
std::optional<size_t> button_row(gui_widgets::Widgets& widgets, int id, std::span<const RowButton> buttons);
inline std::optional<size_t> button_row(gui_widgets::Widgets& widgets, int id,
                                        std::initializer_list<RowButton> buttons) {
    return button_row(widgets, id, std::span<const RowButton>(buttons.begin(), buttons.size()));
}

// A checkbox with an optional label (drawn as given); true when it changed.
bool checkbox(gui_widgets::Widgets& widgets, int id, std::string_view label, bool* value);
// A one-line text field; `error` draws its text in the error colour. True
// when the text changed this frame.
bool text_field(gui_widgets::Widgets& widgets, int id, std::string& value, std::string_view hint = {},
                bool error = false, float width = 0);
// Whether the last item lost keyboard focus this frame after being edited or focused.
bool last_item_deactivated();
// A drop-down showing `preview`; gives the entry chosen this frame.
// `tooltips`, when not empty, is shown for the hovered entry.
std::optional<size_t> combo(gui_widgets::Widgets& widgets, int id, std::string_view preview,
                            const std::vector<std::string>& entries, std::optional<size_t> selected,
                            const std::vector<std::string>& tooltips = {});
// The same with the entries made only while the list is open (`entry(i)` for
// i below `count`; `tooltip(i)` may be empty and may give an empty text).
std::optional<size_t> combo(gui_widgets::Widgets& widgets, int id, std::string_view preview, size_t count,
                            const std::function<std::string(size_t)>& entry, std::optional<size_t> selected,
                            const std::function<std::string(size_t)>& tooltip = {});
// A selectable row; true when clicked.
bool selectable(gui_widgets::Widgets& widgets, int id, std::string_view label, bool selected);
// A label (text drawn as given).
void label(gui_widgets::Widgets& widgets, std::string_view text);
void label_colored(gui_widgets::Widgets& widgets, std::string_view text, ImVec4 color);
// The style's colour for error texts.
ImVec4 error_color();

// Records the item drawn last under `kind` and `label`.
void record_last(gui_widgets::Widgets& widgets, gui_widgets::WidgetRecord::Kind kind, std::string_view label,
                 bool enabled = true, bool checked = false, bool clicked = false,
                 std::string_view shortcut = {});

// A dialog window's contents kept from a quiet frame and drawn again from what
// was kept while nothing that shapes them changes: the window's place, size,
// scroll, focus, font and style, the language, and the caller's own `state`
// (a value that changes whenever what the contents show does). A frame is
// quiet when no button, wheel, key or text is entered, the pointer is not
// over the window, no item is active or was active the frame before, and no
// popup is open; any other frame drops what was kept and draws the contents
// (hover, clicks and typing reach the widgets as ever). Nothing is kept while
// the widgets are recorded, nor contents that begin windows of their own.
//
//     if (ui::begin_window(...) && !kept.replay(widgets, language, [&] { return state; })) {
//         ... the contents ...
//         kept.keep();
//     }
//     ui::end_window();
class KeptContents {
public:
    KeptContents();
    KeptContents(KeptContents&&) noexcept;
    KeptContents& operator=(KeptContents&&) noexcept;
    ~KeptContents();

    // Right after `begin_window` gave true. True: the kept contents were
    // drawn (draw nothing more); false: draw them, then call `keep`.
    // `state()` is asked only on a quiet frame.
    template <class State>
    bool replay(const gui_widgets::Widgets& widgets, std::string_view language, const State& state) {
        return quiet(widgets) && replay_quiet(language, state());
    }
    // After the contents were drawn: keeps them when `replay` found the frame quiet.
    void keep();
    // Forgets the kept contents.
    void drop();
    // Frames drawn from the kept contents so far.
    uint64_t replays() const { return replays_; }

private:
    // Whether this frame is quiet for the current window (else what was kept is dropped).
    bool quiet(const gui_widgets::Widgets& widgets);
    bool replay_quiet(std::string_view language, uint64_t state);
    struct Kept;
    std::unique_ptr<Kept> kept_;
    uint64_t replays_ = 0;
};

// A value that changes whenever one of the values added to it does (a
// dialog's `state` for `KeptContents`).
class StateHash {
public:
    template <class T>
        requires std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>
    StateHash& add(const T& value) {
        return add_bytes(&value, sizeof value);
    }
    StateHash& add(bool value) { return add(uint8_t(value)); }
    template <class T>
    StateHash& add(const std::optional<T>& value) {
        add(value.has_value());
        if (value) add(*value);
        return *this;
    }
    StateHash& add(std::string_view text) {
        add(text.size());
        return add_bytes(text.data(), text.size());
    }
    StateHash& add(const std::string& text) { return add(std::string_view(text)); }
    uint64_t value() const { return hash_; }

private:
    StateHash& add_bytes(const void* data, size_t size);
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// A dialog's own texts in the language of its last frame, where
// `locale::text` keeps them: looked up again only when the language changes.
class KeptTexts {
public:
    // The text of `ids[which]` in `language`.
    const std::string& get(std::string_view language, std::span<const std::string_view> ids, size_t which);

private:
    std::string language_;
    std::vector<const std::string*> texts_;
};

}  // namespace vindle::desktop::gui::ui
