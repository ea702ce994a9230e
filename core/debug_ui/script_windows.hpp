#pragma once
// The script inspectors' window states: an AS3 object, an AS3 class, an AVM1
// object. Each holds the display object its rows hover, for the outlines.

#include <cstdint>
#include <optional>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

struct Avm2ObjectWindow {
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    void show(UpdateContext& context, vindle::avm2::Object object, Messages& messages);
};

struct Avm2ClassWindow {
    void show(UpdateContext& context, gc::Gc<vindle::avm2::ClassData> cls, Messages& messages);
};

struct Avm1ObjectWindow {
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    void show(UpdateContext& context, vindle::avm1::Object object, Messages& messages);
};

}  // namespace vindle::debug_ui
