#pragma once
// Button tags: DefineButton, DefineButton2, DefineButtonCxform, DefineButtonSound.
// Action bytes are views into the tag data.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "swf/error.hpp"
#include "swf/filters.hpp"
#include "swf/read.hpp"
#include "swf/sound.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

struct ButtonState {
    VINDLE_SWF_FLAG_SET_COMMON(ButtonState, uint8_t);
    static constexpr uint8_t UP = 0x01;
    static constexpr uint8_t OVER = 0x02;
    static constexpr uint8_t DOWN = 0x04;
    static constexpr uint8_t HIT_TEST = 0x08;
};

struct ButtonRecord {
    ButtonState states{};
    uint16_t id = 0;
    uint16_t depth = 0;
    Matrix matrix{};
    ColorTransform color_transform{};  // identity for DefineButton
    std::vector<Filter> filters;
    BlendMode blend_mode = BlendMode::Normal;
};

// Condition word bits; bits 9 to 15 hold the key code of a key-press condition.
struct ButtonActionCondition {
    VINDLE_SWF_FLAG_SET_COMMON(ButtonActionCondition, uint16_t);
    static constexpr uint16_t IDLE_TO_OVER_UP = 0x0001;
    static constexpr uint16_t OVER_UP_TO_IDLE = 0x0002;
    static constexpr uint16_t OVER_UP_TO_OVER_DOWN = 0x0004;
    static constexpr uint16_t OVER_DOWN_TO_OVER_UP = 0x0008;
    static constexpr uint16_t OVER_DOWN_TO_OUT_DOWN = 0x0010;
    static constexpr uint16_t OUT_DOWN_TO_OVER_DOWN = 0x0020;
    static constexpr uint16_t OUT_DOWN_TO_IDLE = 0x0040;
    static constexpr uint16_t IDLE_TO_OVER_DOWN = 0x0080;
    static constexpr uint16_t OVER_DOWN_TO_IDLE = 0x0100;
    static constexpr uint16_t KEY_PRESS = 0xFE00;
    constexpr uint8_t key_code() const { return static_cast<uint8_t>(bits >> 9); }
};

struct ButtonAction {
    ButtonActionCondition conditions{};
    std::span<const uint8_t> action_data;  // AVM1 bytecode
};

struct Button {
    uint16_t id = 0;
    bool is_track_as_menu = false;
    std::vector<ButtonRecord> records;
    std::vector<ButtonAction> actions;
};

struct ButtonColorTransform {
    uint16_t id = 0;
    std::vector<ColorTransform> color_transforms;
};

struct ButtonSound {
    uint16_t sound_id = 0;  // never 0
    SoundInfo sound_info;
};

struct ButtonSounds {
    uint16_t id = 0;
    std::optional<ButtonSound> over_to_up_sound;    // over-up to idle
    std::optional<ButtonSound> up_to_over_sound;    // idle to over-up
    std::optional<ButtonSound> over_to_down_sound;  // over-up to over-down
    std::optional<ButtonSound> down_to_over_sound;  // over-down to over-up
};

// One record, or nothing at the terminating 0 flag byte.
Result<std::optional<ButtonRecord>> read_button_record(Reader& r, uint8_t button_version);
Result<Button> read_define_button_1(Reader& r);
Result<Button> read_define_button_2(Reader& r);
Result<ButtonColorTransform> read_define_button_cxform(Reader& r);
Result<ButtonSounds> read_define_button_sound(Reader& r);

}  // namespace vindle::swf
