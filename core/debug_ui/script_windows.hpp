#pragma once
// The AVM1 object window's state: it holds the display object its rows hover,
// for the outlines.

#include <cstdint>
#include <optional>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

struct Avm1ObjectWindow {
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    void show(UpdateContext& context, vindle::avm1::Object object, Messages& messages);
};

}  // namespace vindle::debug_ui
