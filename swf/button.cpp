/*
 * Decodes button tags from a Reader that moves forward only through these calls, so fields must be
 * read in stored order. Both button readers take an id, then gather records until a zero flag
 * byte, and treat what follows as actions. Colour transforms and sounds come from separate
 * readers, whose results carry the id they read first.
 */
#include "swf/button.hpp"

namespace vindle::swf {

Result<std::optional<ButtonRecord>> read_button_record(Reader& r, uint8_t button_version) {
    uint8_t flags = VINDLE_TRY(r.read_u8());
    if (flags == 0) return std::nullopt;
    ButtonRecord rec;
    // Low four bits are states, higher ones announce optional fields: 0x19 gives UP and HIT_TEST,
    // with a filter list to read.
    rec.states = ButtonState(flags & 0x0F);
    rec.id = VINDLE_TRY(r.read_u16());
    rec.depth = VINDLE_TRY(r.read_u16());
    rec.matrix = VINDLE_TRY(read_matrix(r));
    // Version 1 records store no colour transform; reading one would eat into the next record.
    if (button_version >= 2) rec.color_transform = VINDLE_TRY(read_color_transform(r, true));
    if (flags & 0x10) rec.filters = VINDLE_TRY(read_filter_list(r));
    if (flags & 0x20) rec.blend_mode = VINDLE_TRY(blend_mode_from_u8(VINDLE_TRY(r.read_u8())));
    return rec;
}

namespace {

Result<std::vector<ButtonRecord>> read_records(Reader& r, uint8_t version) {
    std::vector<ButtonRecord> out;
    while (true) {
        auto rec = VINDLE_TRY(read_button_record(r, version));
        if (!rec) break;
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace

Result<Button> read_define_button_1(Reader& r) {
    Button b;
    b.id = VINDLE_TRY(r.read_u16());
    b.records = VINDLE_TRY(read_records(r, 1));
    // No condition word is stored here, so all remaining bytes become one action with a fixed
    // condition.
    b.actions.push_back(
        ButtonAction{ButtonActionCondition(ButtonActionCondition::OVER_DOWN_TO_OVER_UP), r.read_to_end()});
    return b;
}

Result<Button> read_define_button_2(Reader& r) {
    Button b;
    b.id = VINDLE_TRY(r.read_u16());
    b.is_track_as_menu = (VINDLE_TRY(r.read_u8()) & 1) != 0;
    uint16_t action_offset = VINDLE_TRY(r.read_u16());
    b.records = VINDLE_TRY(read_records(r, 2));
    // The offset only tells whether actions exist; they are read from where the records ended.
    if (action_offset == 0) return b;
    while (true) {
        uint16_t size = VINDLE_TRY(r.read_u16());
        uint16_t conditions = VINDLE_TRY(r.read_u16());
        // Zero marks the last entry, which takes the rest of the data.
        if (size == 0) {
            b.actions.push_back(ButtonAction{ButtonActionCondition(conditions), r.read_to_end()});
            break;
        }
        // The size counts its own two bytes and the condition word, so 10 leaves 6 action bytes.
        // Below 4 the subtraction would wrap.
        if (size < 4) return std::unexpected(Error::invalid_data("Button action length is too short"));
        auto data = VINDLE_TRY(r.read_slice(size - 4u));
        b.actions.push_back(ButtonAction{ButtonActionCondition(conditions), data});
    }
    return b;
}

Result<ButtonColorTransform> read_define_button_cxform(Reader& r) {
    ButtonColorTransform c;
    c.id = VINDLE_TRY(r.read_u16());
    // Transforms up to the first one that fails, whatever the reason.
    while (true) {
        auto t = read_color_transform(r, false);
        if (!t) break;
        c.color_transforms.push_back(*t);
    }
    return c;
}

Result<ButtonSounds> read_define_button_sound(Reader& r) {
    ButtonSounds s;
    s.id = VINDLE_TRY(r.read_u16());
    std::optional<ButtonSound>* slots[4] = {&s.over_to_up_sound, &s.up_to_over_sound, &s.over_to_down_sound,
                                            &s.down_to_over_sound};
    for (auto* slot : slots) {
        // Data may end early; later slots then stay empty.
        if (r.remaining() < 2) break;
        uint16_t id = VINDLE_TRY(r.read_u16());
        // A zero id has no sound info after it, so the next slot's id follows directly.
        if (id == 0) continue;
        *slot = ButtonSound{id, VINDLE_TRY(read_sound_info(r))};
    }
    return s;
}

}  // namespace vindle::swf
