#pragma once
// PlaceObject 1 to 4: put a character at a depth, change the object there, or
// replace it; with the optional fields of the later versions and the AVM1
// clip-event handlers. Names, class names and action bytes are views into the
// tag data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "swf/error.hpp"
#include "swf/filters.hpp"
#include "swf/read.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

struct PlaceObjectAction {
    enum class Kind : uint8_t { Place, Modify, Replace };
    Kind kind = Kind::Modify;
    uint16_t id = 0;  // the character id of Place and Replace

    static PlaceObjectAction place(uint16_t id) { return {Kind::Place, id}; }
    static PlaceObjectAction modify() { return {Kind::Modify, 0}; }
    static PlaceObjectAction replace(uint16_t id) { return {Kind::Replace, id}; }
    friend bool operator==(const PlaceObjectAction&, const PlaceObjectAction&) = default;
};

struct ClipEventFlag {
    VINDLE_SWF_FLAG_SET_COMMON(ClipEventFlag, uint32_t);
    static constexpr uint32_t LOAD = 0x00001;
    static constexpr uint32_t ENTER_FRAME = 0x00002;
    static constexpr uint32_t UNLOAD = 0x00004;
    static constexpr uint32_t MOUSE_MOVE = 0x00008;
    static constexpr uint32_t MOUSE_DOWN = 0x00010;
    static constexpr uint32_t MOUSE_UP = 0x00020;
    static constexpr uint32_t KEY_DOWN = 0x00040;
    static constexpr uint32_t KEY_UP = 0x00080;
    static constexpr uint32_t DATA = 0x00100;
    static constexpr uint32_t INITIALIZE = 0x00200;
    static constexpr uint32_t PRESS = 0x00400;
    static constexpr uint32_t RELEASE = 0x00800;
    static constexpr uint32_t RELEASE_OUTSIDE = 0x01000;
    static constexpr uint32_t ROLL_OVER = 0x02000;
    static constexpr uint32_t ROLL_OUT = 0x04000;
    static constexpr uint32_t DRAG_OVER = 0x08000;
    static constexpr uint32_t DRAG_OUT = 0x10000;
    static constexpr uint32_t KEY_PRESS = 0x20000;
    static constexpr uint32_t CONSTRUCT = 0x40000;
    static constexpr uint32_t ALL = 0x7FFFF;  // bits 0 to 18: the ones stored
};

struct ClipAction {
    ClipEventFlag events{};
    std::optional<uint8_t> key_code;       // present exactly when events holds KEY_PRESS
    std::span<const uint8_t> action_data;  // AVM1 bytecode
};

struct ClipActions {
    ClipEventFlag all_event_flags{};
    std::vector<ClipAction> records;
};

struct PlaceObject {
    uint8_t version = 1;
    PlaceObjectAction action{};
    uint16_t depth = 0;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> color_transform;
    std::optional<uint16_t> ratio;
    std::optional<SwfStr> name;
    std::optional<uint16_t> clip_depth;
    std::optional<SwfStr> class_name;
    std::optional<std::vector<Filter>> filters;
    std::optional<Color> background_color;
    std::optional<BlendMode> blend_mode;
    std::optional<ClipActions> clip_actions;
    bool has_image = false;
    std::optional<bool> is_bitmap_cached;
    std::optional<bool> is_visible;
    std::optional<std::span<const uint8_t>> amf_data;  // version 4 only
};

// PlaceObject (version 1).
Result<PlaceObject> read_place_object(Reader& r);
// PlaceObject2, 3 and 4 (`version` from the tag code).
Result<PlaceObject> read_place_object_2_or_3(Reader& r, uint8_t version);
Result<ClipActions> read_clip_actions(Reader& r);

std::string debug_string(const PlaceObjectAction& a);
std::string debug_string(const ClipEventFlag& f);
std::string debug_string(const ClipAction& a);
std::string debug_string(const ClipActions& a);
std::string debug_string(const PlaceObject& p);

}  // namespace vindle::swf
