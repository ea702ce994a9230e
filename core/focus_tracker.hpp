#pragma once
// Keyboard focus: the one interactive object that receives keys, how it moves
// (Tab and Shift+Tab through the tab order, the arrow keys to the nearest
// object in their direction, scripts), what the objects and the `Selection`
// listeners hear about it, and whether the yellow focus rectangle is shown.
//
//     FocusTracker& focus = *context.focus_tracker;
//     focus.cycle(context, false);                 // Tab
//     if (focus.highlight() == FocusHighlight::Visible) ...   // draw the rectangle
//
// The tracker holds its object weakly and lives beside the player, outside the arena.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/events.hpp"
#include "core/script/focus_hooks.hpp"
#include "render/matrix.hpp"

namespace vindle {

struct UpdateContext;

enum class FocusHighlight : uint8_t { Visible = 0, Hidden = 1, NoFocus = 2 };

// The ranking of arrow-key candidates against the focused object's rectangle.
struct NavigationOrdering {
    enum class Direction : uint8_t { Up = 0, Right = 1, Down = 2, Left = 3 };
    render::TwipsRect origin;
    Direction direction = Direction::Up;
    // (rank, distance), compared in that order; none when the candidate does not
    // lie in the direction.
    std::optional<std::pair<int, int64_t>> key(const render::TwipsRect& candidate) const;
};

class FocusTracker {
public:
    DisplayObject get(gc::Mutation& mc) const { return focus_.upgrade(mc); }
    FocusHighlight highlight() const { return highlight_; }
    // Mouse input hides a shown rectangle.
    void hide_highlight() {
        if (highlight_ == FocusHighlight::Visible) highlight_ = FocusHighlight::Hidden;
    }

    // Moves focus (none: nothing has it). AVM1 objects under the mouse roll out
    // and the new focus rolls over; the objects get onKillFocus and onSetFocus,
    // the `Selection` listeners onSetFocus. With `run_queued_actions` the
    // handlers the roll events queued run at once.
    void set_internal(UpdateContext& context, DisplayObject focus, bool run_queued_actions);
    // The object lost its place (hidden or removed): when it has focus, nothing
    // has it any more.
    void drop_focus(UpdateContext& context, DisplayObject object);
    // A move by the keyboard (Tab, arrows) with the key that made it; an AS3
    // listener of "keyFocusChange" may cancel it.
    void set_by_key(UpdateContext& context, DisplayObject focus, KeyCode key);
    // Dispatches a cancelable focus-change event at `target` (the stage when none,
    // and then only when `related` is none or of an AS3 movie); true when cancelled.
    bool dispatch_focus_change_event(UpdateContext& context, std::string_view type, DisplayObject target,
                                     DisplayObject related, std::optional<KeyCode> key);
    void set_script_hooks(FocusScriptHooks* hooks) { hooks_ = hooks; }
    FocusScriptHooks* script_hooks() const { return hooks_; }
    // Whether shift is down, for the events' shift flag.
    void set_shift_down(bool down) { shift_down_ = down; }
    // Tab: the next object of the tab order (the previous one with `reverse`), wrapping around.
    void cycle(UpdateContext& context, bool reverse);

    struct TabOrder {
        std::vector<DisplayObject> objects;
        bool has_tab_index = false;
    };
    // The tabbable objects of the stage, in the order Tab visits them.
    static TabOrder tab_order(UpdateContext& context);
    // Whether Tab may reach `object` now (visible, not unloaded, tab-enabled).
    static bool is_tabbable(UpdateContext& context, DisplayObject object);
    // The object's tabEnabled: a stored value, else its AVM1 property (buttons
    // and clips of AVM1 movies), else the kind's default.
    static bool tab_enabled(UpdateContext& context, DisplayObject object);
    // The tabbable objects in display-list order, unsorted.
    static std::vector<DisplayObject> tab_candidates(UpdateContext& context, bool* has_tab_index = nullptr);
    // Whether a press of the mouse may give `object` keyboard focus: in an
    // AVM1 movie only a text field that is editable or selectable; in an AS3
    // movie a text field always, buttons, clips and the rest by tabEnabled.
    static bool is_focusable_by_mouse(UpdateContext& context, DisplayObject object);
    // The stage rectangle around which the rectangle is drawn.
    static render::TwipsRect highlight_bounds(DisplayObject object);
    // The highlight state focus on `object` gives.
    static FocusHighlight highlight_for(UpdateContext& context, DisplayObject object);

private:
    DisplayObjectWeak focus_;
    FocusHighlight highlight_ = FocusHighlight::NoFocus;
    FocusScriptHooks* hooks_ = nullptr;
    bool shift_down_ = false;
};

}  // namespace vindle
