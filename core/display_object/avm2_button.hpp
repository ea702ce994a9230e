#pragma once
// `Avm2Button`: the button of an ActionScript 3 movie (SimpleButton). It holds
// four state objects (up, over, down, hit test) and shows the one of its current
// state. A state made of one record is that record's object; a state of several
// records is an empty clip holding them at their depths. Script-side steps (the
// AS3 objects of the states, "added" events) belong to the AS3 engine, which
// reaches the button through the same functions scripts use (`set_state_child`).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/display_object/avm1_button.hpp"
#include "core/display_object/display_object.hpp"
#include "core/picking/clip_picking.hpp"
#include "swf/button.hpp"

namespace vindle::display_object {

// The record data an AS3 button keeps from its tag.
struct Avm2ButtonShared {
    uint16_t id = 0;
    std::vector<swf::ButtonRecord> records;
    ButtonSoundSet sounds;
};

class Avm2Button final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Avm2Button;
    // The state bits of `set_state_child`.
    static constexpr uint8_t UP = 1, OVER = 2, DOWN = 4, HIT_TEST = 8;

    // The prototype of a DefineButton/DefineButton2 record of an AS3 movie; an
    // empty record gives a button with no states.
    static gc::Gc<Avm2Button> from_swf_tag(gc::Mutation& mc, const swf::Button& button,
                                           const common::SwfMovie& movie);
    Avm2Button(std::shared_ptr<Avm2ButtonShared> shared, DisplayObjectBase base);

    void trace(gc::Tracer& t) const override;
    uint16_t id() const override { return shared_->id; }
    InteractiveObjectBase* interactive_base() override { return &interactive_; }
    DisplayObject instantiate(gc::Mutation& mc) const override;
    // Builds the four state objects from the records (once) and shows Up.
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    void enter_frame(UpdateContext& context) override;
    void construct_frame(UpdateContext& context) override;

    TwipsRect self_bounds(BoundsMode mode) const override;
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    void render_self(RenderContext& context) override;
    // A button acts as a mask only while its state is a container without children.
    bool allow_as_mask() const;

    void set_sounds(const swf::ButtonSounds& sounds);
    const ButtonSoundSet& sounds() const { return shared_->sounds; }

    ButtonState state() const { return state_; }
    // Shows the object of `state`: the object shown so far gets "removed", the new
    // one "added" (when they differ).
    void set_state(UpdateContext& context, ButtonState state);
    // Moves the state for a pointer event, with the state-change sound. A
    // disabled button ignores everything; nothing is reported as handled.
    bool handle_clip_event(UpdateContext& context, ClipEvent event);
    // The object of a state bit (1 up, 2 over, 4 down, 8 hit test); null for none
    // or another value.
    DisplayObject state_child(uint8_t bit) const;
    // Replaces the object of a state bit: the old one loses the button as parent,
    // the new one gets it (`hooks` sends "removed" and "added").
    void set_state_child(UpdateContext& context, uint8_t bit, DisplayObject child,
                         DisplayObjectHooks& hooks = DisplayObjectHooks::none());
    // The object shown now.
    DisplayObject current_child() const { return state_child(bit_of(state_)); }

    // A hit on the hit-test object of a visible, mouse-enabled button.
    Avm2MousePick mouse_pick_avm2(UpdateContext& context, TwipsPoint point, bool buttons_only) const;
    MouseCursor mouse_cursor() const { return use_hand_cursor ? MouseCursor::Hand : MouseCursor::Arrow; }

    // ---- keyboard focus
    // The stored tabEnabled, true when unset.
    bool tab_enabled() const { return interactive_.tab_enabled.value_or(true); }
    void set_tab_enabled(bool value) { interactive_.tab_enabled = value; }
    // Tab reaches it in an AS3 movie when it is tab-enabled.
    bool is_tabbable() const { return is_avm2_object() && tab_enabled(); }
    // A click focuses it in an AS3 movie when it is tab-enabled.
    bool is_focusable_by_mouse(UpdateContext& context) const {
        return stage_is_avm2(context) && tab_enabled();
    }
    TwipsRect highlight_bounds() const {
        return bounds_with_transform(local_to_global_matrix_without_own_scroll_rect());
    }

    bool enabled = true;
    bool track_as_menu = false;
    bool use_hand_cursor = true;

    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    // The class a symbol-class link gave the button's character (null: SimpleButton).
    gc::Gc<gc::Object> avm2_class() const { return avm2_class_.get(); }
    void set_avm2_class(gc::Mutation& mc, gc::Gc<gc::Object> c) { avm2_class_.set(mc, c); }

private:
    static uint8_t bit_of(ButtonState s);
    static size_t slot_of(uint8_t bit);
    DisplayObject build_state(UpdateContext& context, uint8_t bit);

    std::shared_ptr<Avm2ButtonShared> shared_;
    InteractiveObjectBase interactive_;
    ButtonState state_ = ButtonState::Up;
    bool built_ = false;
    // States were built since the last construct step: their objects are made then.
    bool needs_construction_ = false;
    std::array<gc::Member<TDisplayObject>, 4> states_;  // up, over, down, hit test
    gc::Member<gc::Object> avm2_object_;
    gc::Member<gc::Object> avm2_class_;
};

}  // namespace vindle::display_object
