#pragma once
// The AS3 side of the right-click menu: the custom items of a ContextMenu
// object go into the player's menu model, and a chosen one hears of it.
//
//     context_menu_items::add_items(activation, menu, target, owner, state, builtins);
//     ...the host shows state.items; the user picks a Kind::Avm2 callback...
//     context_menu_items::select_item(activation, item, target, owner);
//
// The menu hears "menuSelect" before its items are read, so a listener may
// still change them; each chosen item hears "menuItemSelect". Both are
// ContextMenuEvents naming the object under the pointer (mouseTarget) and the
// object the menu belongs to (contextMenuOwner).

#include "core/avm2/object.hpp"
#include "core/context_menu.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2 {

class Activation;

namespace context_menu_items {

// Sends "menuSelect" to `menu` (a flash.ui.ContextMenu; anything else adds
// nothing), then appends its visible custom items, in order, with one
// Kind::Avm2 callback each holding the item; its builtInItems flags narrow
// `builtins` (a flag set false removes the items it stands for).
void add_items(Activation& activation, Object menu, vindle::DisplayObject mouse_target,
               vindle::DisplayObject owner, ContextMenuState& state, ContextMenuBuiltInItems& builtins);

// Sends "menuItemSelect" to the chosen item.
void select_item(Activation& activation, Object item, vindle::DisplayObject mouse_target,
                 vindle::DisplayObject owner);

}  // namespace context_menu_items
}  // namespace vindle::avm2
