#pragma once
// The check every script add or move of a child passes before the tree
// changes (addChild, addChildAt, setChildIndex and the classes built on them).

#include <cstddef>

#include "core/avm2/error.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::display::display_object_container {

// Nothing, or the first failing check: the Stage as child (#3783), an
// ActionScript 1/2 child under a root movie of version 10 or later (#2180),
// the parent itself (#2024), an ancestor of the parent (#2150), an index past
// the end (#2006), and a subtree that would nest deeper than the display
// tree allows (StackOverflowError #1023). `parent` must be a container.
Result<void> validate_add_operation(Activation& activation, vindle::DisplayObject parent,
                                    vindle::DisplayObject child, size_t index);

}  // namespace vindle::avm2::globals::flash::display::display_object_container
