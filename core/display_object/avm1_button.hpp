#pragma once
// `Avm1Button`: the button of an ActionScript 1/2 movie (DefineButton,
// DefineButton2). Its definition (records, actions with their conditions, the
// four state-change sounds, track-as-menu) is shared by every instance; an
// instance shows the records of its current state (Up, Over or Down) as its
// children and tests the mouse against the records of its hit-test state, which
// are kept apart and never drawn.
//
// The mouse reaches a button as clip events (`handle_clip_event`): roll over and
// out, press, release, drag over and out, release outside, key presses. Each
// event moves the state machine, plays the sound of the state change, and queues
// the actions whose condition matches the transition (run later with the
// button's parent as their clip). Whoever tracks hover and presses (the input
// handling, a test, the headless runner) calls it; nothing here knows an engine.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/backend/ui.hpp"
#include "core/display_object/display_object.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/picking/clip_picking.hpp"
#include "swf/button.hpp"

namespace vindle {

// The look of a button: the state whose records it shows.
enum class ButtonState : uint8_t { Up = 0, Over = 1, Down = 2 };
// The record bit of a state (swf::ButtonState::UP, OVER, DOWN).
uint8_t button_state_bit(ButtonState s);

// One action block of a button: the condition word and the bytecode.
struct ButtonActionBlock {
    swf::ButtonActionCondition conditions{};
    common::SwfSlice action_data;
};

// The four state-change sounds, in the order of DefineButtonSound.
struct ButtonSoundSet {
    std::optional<swf::ButtonSound> over_to_up;    // Over -> Up
    std::optional<swf::ButtonSound> up_to_over;    // Up -> Over
    std::optional<swf::ButtonSound> over_to_down;  // Over -> Down
    std::optional<swf::ButtonSound> down_to_over;  // Down -> Over

    static ButtonSoundSet from_swf(const swf::ButtonSounds& sounds);
    // The sound of a state change (none for other changes).
    const std::optional<swf::ButtonSound>* for_change(ButtonState from, ButtonState to) const;
};

// Plays the sound of a state change of `button` through the audio manager.
void play_button_state_sound(UpdateContext& context, DisplayObject button, const ButtonSoundSet& sounds,
                             ButtonState from, ButtonState to);

// The definition shared by the instances of one button character.
struct Avm1ButtonShared {
    uint16_t id = 0;
    std::vector<swf::ButtonRecord> records;
    std::vector<ButtonActionBlock> actions;
    ButtonSoundSet sounds;
    bool track_as_menu = false;
};

// The outcome of one clip event for a button: the state it goes to and the
// condition bit that selects its actions (0: the event changes nothing).
struct ButtonTransition {
    ButtonState state = ButtonState::Up;
    uint16_t condition = 0;
};
// The transition an event gives a button that tracks as a push button or as a
// menu item; none for events a button ignores. KeyPress has no transition (its
// actions are chosen by key code).
std::optional<ButtonTransition> button_transition(display_object::ClipEventKind event, bool track_as_menu);

namespace display_object {

class Avm1Button;

// Whether the player runs an AS3 movie: the stage's level-0 root belongs to one
// (an empty stage counts as AVM1).
bool stage_is_avm2(const UpdateContext& context);

// What a button asks of the AVM1 engine: its script object when it is placed,
// and the booleans ("enabled", "useHandCursor") that scripts set on that object
// or its prototypes. The engine installs its answers once per process
// (`set_avm1_button_hooks`); without them a button keeps its own fields.
class Avm1ButtonHooks {
public:
    virtual ~Avm1ButtonHooks() = default;
    // Makes the button's AVM1 object (the button keeps it).
    virtual void make_object(UpdateContext& context, Avm1Button& button) = 0;
    // `name` read from the button's AVM1 object through its prototypes, as an
    // AVM1 boolean of the button's SWF version; none when the read failed.
    virtual std::optional<bool> flag(UpdateContext& context, const Avm1Button& button,
                                     std::string_view name) = 0;
    // The same, but none also when the property is undefined (absent).
    virtual std::optional<bool> defined_flag(UpdateContext&, const Avm1Button&, std::string_view) {
        return std::nullopt;
    }
    // Sets `name` on the button's AVM1 object to a boolean.
    virtual void set_flag(UpdateContext&, Avm1Button&, std::string_view /*name*/, bool /*value*/) {}
};
void set_avm1_button_hooks(Avm1ButtonHooks* hooks);

class Avm1Button final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Avm1Button;

    // The prototype of a DefineButton/DefineButton2 record of `movie`; the action
    // bytes become slices of `movie_data` (actions outside it are dropped).
    static gc::Gc<Avm1Button> from_swf_tag(gc::Mutation& mc, const swf::Button& button,
                                           const common::SwfMovie& movie, const common::SwfSlice& movie_data);
    Avm1Button(std::shared_ptr<Avm1ButtonShared> shared, DisplayObjectBase base);

    void trace(gc::Tracer& t) const override;

    uint16_t id() const override { return shared_->id; }
    const std::shared_ptr<Avm1ButtonShared>& shared() const { return shared_; }
    ChildContainer* raw_container() override { return &children_; }
    InteractiveObjectBase* interactive_base() override { return &interactive_; }
    DisplayObject instantiate(gc::Mutation& mc) const override;
    // Builds the Up state and the hit-test state.
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;

    // ---- definition changes (DefineButtonCxform, DefineButtonSound)
    // The i-th colour transform replaces that of the i-th record, for as many
    // entries as both lists have.
    void set_record_color_transforms(std::span<const swf::ColorTransform> transforms);
    void set_sounds(const swf::ButtonSounds& sounds);

    // ---- state
    ButtonState state() const { return state_; }
    // Shows the records of `state`: children that the new state shares with the
    // current one stay (same record), the others are removed or made.
    void set_state(UpdateContext& context, ButtonState state);
    // The children of the hit-test state, which only the mouse sees.
    const ChildContainer& hit_area() const { return hit_area_; }
    bool tracks_as_menu() const { return shared_->track_as_menu; }

    // ---- the mouse
    // The button when a stage point hits a child of its hit-test state (a visible,
    // mouse-enabled button not removed by AVM1); null otherwise.
    DisplayObject mouse_pick_avm1(UpdateContext& context, TwipsPoint point, bool buttons_only) const;
    // Moves the state machine for a clip event: the new state with its sound, the
    // actions of the transition (or of the key) queued. True when a KeyPress
    // found a matching key condition. A disabled button ignores everything.
    bool handle_clip_event(UpdateContext& context, ClipEvent event);
    // Hand when both the hand cursor and the button are enabled, else Arrow.
    MouseCursor mouse_cursor() const;
    // The same, and whether the button takes mouse events, with the AVM1 object's
    // "useHandCursor" and "enabled" (read through its prototypes) in place of the
    // fields once the button has one.
    MouseCursor mouse_cursor(UpdateContext& context) const;
    bool is_enabled(UpdateContext& context) const;

    // ---- keyboard focus
    // The AVM1 object's "tabEnabled" when it is defined, else true.
    bool tab_enabled(UpdateContext& context) const;
    // Sets "tabEnabled" on the AVM1 object (a button without one keeps nothing).
    void set_tab_enabled(UpdateContext& context, bool value);
    // Tab reaches a button that is tab-enabled.
    bool is_tabbable(UpdateContext& context) const { return tab_enabled(context); }
    // A click focuses it only inside an AS3 movie, and then when it is tab-enabled.
    bool is_focusable_by_mouse(UpdateContext& context) const;
    // Its bounds in stage twips (without its own scroll rect's origin).
    TwipsRect highlight_bounds() const;

    // The AVM1 Button object and the fields its class reads and writes.
    gc::Gc<gc::Object> avm1_object() const { return avm1_object_.get(); }
    void set_avm1_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm1_object_.set(mc, o); }
    bool enabled = true;
    bool use_hand_cursor = true;

private:
    // Makes the child of record `index` (null when its character is missing).
    DisplayObject make_record_child(UpdateContext& context, size_t index);
    // Takes a state child away (an AVM1 clip is unloaded first).
    void drop_child(UpdateContext& context, ChildContainer& list, DisplayObject child);
    void build_hit_area(UpdateContext& context);
    void play_state_sound(UpdateContext& context, ButtonState from, ButtonState to);
    void queue_actions(UpdateContext& context, uint16_t condition, uint8_t key_code);

    std::shared_ptr<Avm1ButtonShared> shared_;
    ChildContainer children_;
    ChildContainer hit_area_;
    InteractiveObjectBase interactive_;
    ButtonState state_ = ButtonState::Up;
    bool built_ = false;
    // The record each shown child came from, by depth.
    std::vector<std::pair<int32_t, size_t>> child_records_;
    gc::Member<gc::Object> avm1_object_;
};

}  // namespace display_object
}  // namespace vindle
