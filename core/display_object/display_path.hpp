#pragma once
// The dotted path that names a display object to scripts ("_level0.menu.button"):
// "_level" and the depth of the topmost object below the stage (or of the object
// without a parent), then the name of each object under it, an unnamed one as
// the empty name. Usable wherever the player must tell whether two objects
// stand at the same place, with no script engine at hand.

#include "core/display_object/display_object.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

wstr::WString display_path(DisplayObject object);

}  // namespace vindle
