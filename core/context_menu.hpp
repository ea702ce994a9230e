#pragma once
// The player's built-in context menu: the items the host shows when the user
// asks for the menu (right click), and what choosing one does.
//
//     ContextMenuState& menu = player.prepare_context_menu();   // the host's preparation
//     for (const ContextMenuItem& item : menu.items) ...         // shown by the host
//     player.run_context_menu_callback(index);                   // the user chose one
//     player.clear_custom_menu_items();                          // the menu closed
//
// An index beyond the menu last prepared is ignored with a warning: the host may
// report a choice after a script changed what the menu holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/events.hpp"
#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;

struct ContextMenuItem {
    std::string caption;
    bool enabled = true;
    bool separator_before = false;
    bool checked = false;
    friend bool operator==(const ContextMenuItem&, const ContextMenuItem&) = default;
};

struct ContextMenuCallback {
    enum class Kind : uint8_t {
        QualityLow,
        QualityMedium,
        QualityHigh,
        Play,
        Rewind,
        Forward,
        Back,
        Avm1,
        TextControl,
        Avm2
    };
    Kind kind = Kind::Play;
    // TextControl: the editing command and the field it applies to.
    TextControlCode text_control = TextControlCode::Cut;
    DisplayObjectWeak field = {};
    // Avm1: the movie's item object and the function it runs (kept alive while
    // the menu is open). Avm2: the ContextMenuItem and the object whose menu
    // held it, in `function`.
    gc::DynamicRoot<gc::Object> item = {};
    gc::DynamicRoot<gc::Object> function = {};
    friend bool operator==(const ContextMenuCallback&, const ContextMenuCallback&) = default;
};

// Which built-in items a movie's menu keeps ("forwardAndBack", "loop", "play",
// "print", "quality", "rewind", "save", "zoom"); only four of them make items.
struct ContextMenuBuiltInItems {
    bool forward_and_back = true;
    bool loop = true;
    bool play = true;
    bool print = true;
    bool quality = true;
    bool rewind = true;
    bool save = true;
    bool zoom = true;
};

struct ContextMenuState {
    DisplayObjectWeak target;
    std::vector<ContextMenuItem> items;
    std::vector<ContextMenuCallback> callbacks;  // one per item, same order

    // Appends the built-in items the selection keeps, for the level-0 clip; the
    // editing items instead when the pointer is over the focused text field.
    void build_builtin_items(const ContextMenuBuiltInItems& selection, UpdateContext& context);
};

// The caption of a core text key ("context-menu-play", ...) in the language the
// UI backend reports (US English without one).
std::string context_menu_caption(UpdateContext& context, std::string_view key);

// Carries out one built-in item: quality, play, rewind, forward, back, or an
// editing command on a text field.
void run_builtin_context_menu_callback(UpdateContext& context, const ContextMenuCallback& callback);

}  // namespace vindle
