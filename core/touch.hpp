#pragma once
// Fingers on the movie. A touch reaches scripts as ActionScript 3 touch events
// (when a movie asked for touch points) and, for the primary finger, as a
// synthetic mouse: a tap just beside a target is moved onto it, a vertical drag
// over content that listens to the wheel scrolls by wheel lines and coasts on
// (a fling) after the finger leaves, and a press held still is a long press.
//
//     player.handle_event(PlayerEvent::touch(1, TouchPhase::Started, 40, 30));
//     player.handle_event(PlayerEvent::touch(1, TouchPhase::Ended, 40, 30));   // a click
//
// The player keeps a `TouchState`; the routines below find what a touch reaches
// and send single touch events through the AS3 engine's hooks.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/script/touch_hooks.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle {

struct UpdateContext;

namespace touch {

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Instant = std::chrono::steady_clock::time_point;

// The names whose listeners take a tap, and those that only follow a hover.
inline constexpr std::array<std::string_view, 7> REACH_NAMES{
    "click", "doubleClick", "mouseDown", "mouseUp", "touchBegin", "touchEnd", "touchTap"};
inline constexpr std::array<std::string_view, 7> HOVER_NAMES{"mouseOver", "mouseOut",   "rollOver", "rollOut",
                                                             "mouseMove", "mouseWheel", "touchMove"};

// The names as script strings, in order.
std::vector<common::AvmString> reach_target(UpdateContext& context, std::span<const std::string_view> names);

// What a tap at a window point would meet: 0 nothing that reacts, 1 something
// that only follows the hover, 2 something that takes the tap.
int tap_use(UpdateContext& context, TouchScriptHooks* hooks, std::span<const common::AvmString> reach,
            std::span<const common::AvmString> hover, double x, double y);

// One touch event to `target` (only to AS3 objects).
void dispatch_touch(UpdateContext& context, TouchScriptHooks* hooks, std::string_view type,
                    DisplayObject target, const TouchPoint& point, DisplayObject related, bool bubbles);
// The touch now lies over `target`, coming from `related`: "touchRollOver" up to
// the common ancestor, then "touchOver".
void dispatch_over(UpdateContext& context, TouchScriptHooks* hooks, const TouchPoint& point,
                   DisplayObject related, DisplayObject target);
// The touch leaves `target` for `related`: "touchOut", then "touchRollOut" up to
// the common ancestor.
void dispatch_out(UpdateContext& context, TouchScriptHooks* hooks, const TouchPoint& point,
                  DisplayObject target, DisplayObject related);

// The nearest common ancestor of two objects (either may be its own); null when
// they share none.
DisplayObject lowest_common_ancestor(DisplayObject a, DisplayObject b);

// The points a tap beside a target is tried at, in order: 8 at r/3, 12 at 2r/3
// and 16 at r around (x, y), each ring from angle 0 turning towards +y.
std::vector<std::pair<double, double>> tap_probe_points(double x, double y, double r);

// A drag's momentum after the finger left.
struct Fling {
    double velocity = 0.0;        // stage pixels per second
    double remainder = 0.0;       // pixels not yet turned into a step
    std::optional<Instant> time;  // none: not coasting
    bool coasting() const { return time.has_value(); }
};

// Advances a coasting fling to `now`: the signed number of wheel lines to send
// (at most 8 either way); ends the fling when it slowed below 60 pixels per
// second or when more than 0.25 s passed since the last step.
int32_t advance_fling(Fling& fling, Instant now);

// The velocity of a finger from its samples (time, stage y) at its release at
// `ys`: against the oldest sample no older than 0.1 s; 0 when none qualifies or
// less than 0.01 s passed.
double release_velocity(const std::deque<std::pair<Instant, double>>& samples, Instant now, double ys);

// The player's touches.
struct TouchState {
    struct Point {
        int32_t id = 0;
        DisplayObjectWeak target;
        DisplayObjectWeak begin_target;
        bool primary = false;
    };
    struct Mouse {
        std::deque<std::pair<Instant, double>> samples;  // (time, stage y in pixels), at most 32
        Instant start_time{};
        std::pair<double, double> start_position;  // window pixels
        std::pair<double, double> mouse_position;  // where the synthetic mouse is
        double scroll_anchor = 0.0;                // stage pixels
        bool tap_possible = true;
        bool scrolling = false;
        bool stopped_fling = false;
    };
    struct LastTap {
        Instant time{};
        std::pair<double, double> position;
        uint32_t count = 0;
    };

    std::vector<Point> points;
    std::optional<Mouse> mouse;
    std::optional<LastTap> last_tap;
    Fling fling;
    // The movie's Multitouch settings: touch-point events, and the synthetic mouse.
    bool touch_point_mode = false;
    bool map_touch_to_mouse = true;
    Clock clock;
    TouchScriptHooks* hooks = nullptr;

    Instant now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
};

}  // namespace touch

}  // namespace vindle
