/*
 * Turns touch input into script touch events and into a synthetic mouse.
 * Player::handle_touch_event first updates the list of touch points and dispatches the AS3 events,
 * then lets the primary touch drive the mouse: a press, a drag, or wheel steps when the drag is
 * mainly vertical and something can scroll. State lives in touch_ between calls: the points, the
 * current mouse press, the last tap and the fling. A fast release of a scrolling drag starts a
 * fling, which coast_fling turns into further wheel steps until it slows down or a new touch stops
 * it.
 */
#include "core/touch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/log.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/player.hpp"
#include "core/script/avm1_clip_hooks.hpp"

namespace vindle {

namespace touch {

namespace {

using display_object::EditText;
using display_object::MovieClip;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool takes_touch_events(DisplayObject o) { return o && is_interactive_kind(o.kind()); }

// The interactive objects from `target` up to (not including) `stop`; up to and
// including the root when `stop` is null.
std::vector<DisplayObject> roll_chain(DisplayObject target, DisplayObject stop) {
    std::vector<DisplayObject> out;
    for (DisplayObject o = target; o && !(o == stop); o = o->parent())
        if (takes_touch_events(o)) out.push_back(o);
    return out;
}

// With no other object the stage stands in for it, so a touch that arrives from nowhere or leaves
// for nowhere rolls over or out of everything below the stage.
DisplayObject common_ancestor_for(UpdateContext& context, DisplayObject target, DisplayObject other) {
    if (!other && context.stage) other = context.stage->handle();
    return lowest_common_ancestor(target, other);
}

}  // namespace

// Builds the strings once for a whole search: one press can call tap_use up to 37 times, for the
// finger itself and 36 probe points.
std::vector<common::AvmString> reach_target(UpdateContext& context, std::span<const std::string_view> names) {
    std::vector<common::AvmString> out;
    out.reserve(names.size());
    for (std::string_view n : names) out.push_back(common::AvmString::new_utf8(context.gc(), n));
    return out;
}

// Rates what a tap at a window position would hit: 2 for something that reacts to a press, 1 for
// an object with only a hover listener on its path, 0 for nothing of use. The caller leaves a tap
// alone at 1 or 2, but moves it only onto a 2.
int tap_use(UpdateContext& context, TouchScriptHooks* hooks, std::span<const common::AvmString> reach,
            std::span<const common::AvmString> hover, double x, double y) {
    if (!context.stage) return 0;
    render::TwipsPoint at{swf::Twips(pixels_to_twips_saturating(x)),
                          swf::Twips(pixels_to_twips_saturating(y))};
    // Picking works in stage coordinates, so the window position goes through the inverse view
    // matrix first.
    at = context.stage->inverse_view_matrix() * at;
    DisplayObject picked = display_object::run_mouse_pick_at(context, at, true);
    if (!picked) return 0;
    int answer = 0;
    for (DisplayObject o = picked; o && o.kind() != DisplayObjectKind::Stage; o = o->parent()) {
        // An object outside AVM2 counts as a target at once, because the listener checks below ask
        // only about AS3 objects.
        if (!o->is_avm2_object()) return 2;
        if (o.kind() == DisplayObjectKind::Avm2Button) return 2;
        if (auto field = o.as<EditText>(); field && !field->has_flag(EditTextFlag::READ_ONLY)) return 2;
        if (auto clip = o.as<MovieClip>(); clip && clip->button_mode) return 2;
        // An object without an AS3 object has no listeners to ask about, but its parents may, so
        // the walk goes on.
        if (hooks == nullptr || !hooks->has_as3_object(o)) continue;
        if (hooks->has_event_listener(context, o, reach)) return 2;
        // A hover listener does not end the walk: a parent with a press listener can still raise
        // the answer to 2.
        if (hooks->has_event_listener(context, o, hover)) answer = 1;
    }
    return answer;
}

void dispatch_touch(UpdateContext& context, TouchScriptHooks* hooks, std::string_view type,
                    DisplayObject target, const TouchPoint& point, DisplayObject related, bool bubbles) {
    // Drops the event quietly for a null target, for an object outside AVM2 and for one without an
    // AS3 object, so callers can pass whatever the pick gave them.
    if (hooks == nullptr || !target || !target->is_avm2_object() || !hooks->has_as3_object(target)) return;
    hooks->dispatch(context, type, target, point, related, bubbles);
}

// Sends the roll-over events from the target upwards, then the bubbling touchOver. Parents shared
// with `related` are left out, as the touch was inside them already: going from one button to its
// sibling in a panel rolls over the new button but not the panel.
void dispatch_over(UpdateContext& context, TouchScriptHooks* hooks, const TouchPoint& point,
                   DisplayObject related, DisplayObject target) {
    if (!target) return;
    const DisplayObject ancestor = common_ancestor_for(context, target, related);
    for (const DisplayObject& o : roll_chain(target, ancestor))
        dispatch_touch(context, hooks, "touchRollOver", o, point, related, false);
    dispatch_touch(context, hooks, "touchOver", target, point, related, true);
}

// The counterpart of dispatch_over in the opposite order: touchOut comes first, then touchRollOut
// for the objects the touch has really left. On a move it must run before dispatch_over, so that
// the old target is left before the new one is entered.
void dispatch_out(UpdateContext& context, TouchScriptHooks* hooks, const TouchPoint& point,
                  DisplayObject target, DisplayObject related) {
    if (!target) return;
    dispatch_touch(context, hooks, "touchOut", target, point, related, true);
    const DisplayObject ancestor = common_ancestor_for(context, target, related);
    for (const DisplayObject& o : roll_chain(target, ancestor))
        dispatch_touch(context, hooks, "touchRollOut", o, point, related, false);
}

// Collects a and its parents, then climbs from b; the first object found in that list is the
// deepest shared one. An object counts as its own ancestor, so equal arguments give that object
// and an empty roll chain. Null when either is null or they share no root.
DisplayObject lowest_common_ancestor(DisplayObject a, DisplayObject b) {
    if (!a || !b) return DisplayObject();
    std::vector<DisplayObject> up;
    for (DisplayObject o = a; o; o = o->parent()) up.push_back(o);
    for (DisplayObject o = b; o; o = o->parent())
        if (std::find(up.begin(), up.end(), o) != up.end()) return o;
    return DisplayObject();
}

// Points on three circles around the position, the inner one first, so that a search which stops
// at the first hit prefers a near target to a far one. For r = 15 the circles lie at 5, 10 and 15
// pixels with 8, 12 and 16 points.
std::vector<std::pair<double, double>> tap_probe_points(double x, double y, double r) {
    std::vector<std::pair<double, double>> out;
    const std::pair<int, double> rings[] = {{8, r / 3.0}, {12, 2.0 * r / 3.0}, {16, r}};
    for (const auto& [count, distance] : rings) {
        for (int i = 0; i < count; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / count;
            out.emplace_back(x + distance * std::cos(angle), y + distance * std::sin(angle));
        }
    }
    return out;
}

// Moves the fling on to `now` and gives the wheel lines to send, signed by direction. The velocity
// decays exponentially, and the distance is its exact integral over the step, so the total hardly
// depends on how often this is called. At velocity 1000 with no remainder, a step of 0.1 s covers
// about 86 pixels: 4 lines, 6 pixels carried over, and a velocity of about 735.
int32_t advance_fling(Fling& fling, Instant now) {
    if (!fling.time) return 0;
    const double dt = std::max(0.0, seconds(now - *fling.time));
    fling.time = now;
    // After a gap of more than a quarter second the fling ends without scrolling, rather than
    // jumping by all the time missed.
    if (dt > 0.25) {
        fling.time.reset();
        return 0;
    }
    const double f = std::exp(-dt / 0.325);
    const double distance = (1.0 - f) * 0.325 * fling.velocity + fling.remainder;
    fling.velocity *= f;
    const double whole = std::trunc(distance / 20.0);
    // Only the part below one line is carried over. Lines beyond the limit of 8 on the next line
    // are dropped, not sent later.
    fling.remainder = distance - 20.0 * whole;
    const int32_t n = static_cast<int32_t>(std::clamp(whole, -8.0, 8.0));
    // Too slow to go on: the fling ends here, but the lines of this last step are still returned.
    if (std::abs(fling.velocity) < 60.0) fling.time.reset();
    return n;
}

// Velocity of the finger over the last tenth of a second. Samples run from oldest to newest, so
// the first one young enough gives the longest usable span: y 260 taken 0.08 s ago and 300 now
// give 500 pixels per second. A finger that rested before lifting has no recent sample and gives
// 0.
double release_velocity(const std::deque<std::pair<Instant, double>>& samples, Instant now, double ys) {
    for (const auto& [time, y] : samples) {
        const double age = seconds(now - time);
        if (age > 0.1) continue;
        // Over so short a span the division would turn a tiny movement into a huge velocity.
        if (age < 0.01) return 0.0;
        return (ys - y) / age;
    }
    return 0.0;
}

}  // namespace touch

// ---- the player's side

namespace {

double distance(std::pair<double, double> a, std::pair<double, double> b) {
    return std::hypot(a.first - b.first, a.second - b.second);
}

}  // namespace

void Player::stop_fling() { touch_.fling.time.reset(); }

// Sends one wheel event of a single line for each line the fling advanced, the same form a
// scrolling drag uses.
void Player::coast_fling() {
    if (!touch_.fling.coasting()) return;
    const int32_t n = touch::advance_fling(touch_.fling, touch_.now());
    for (int32_t i = 0; i < std::abs(n); ++i)
        handle_input_event(PlayerEvent::mouse_wheel(MouseWheelDelta::lines(n > 0 ? 1.0 : -1.0)));
}

// Returns whether a mouse event made from this touch was handled; AS3 touch events do not count
// towards it. Distances for taps are measured in window pixels, scrolling in stage pixels.
bool Player::handle_touch_event(const PlayerEvent& event) {
    using P = TouchPhase;
    touch::TouchState& t = touch_;
    const auto now = t.now();
    const std::pair<double, double> at_window{event.x, event.y};
    // 1. A new touch stops a coasting fling.
    bool stopped_fling = false;
    if (event.touch_phase == P::Started) {
        // Read before the reset: the release of this touch needs to know that it stopped a fling.
        stopped_fling = t.fling.coasting();
        t.fling.time.reset();
    }
    // 2. The touch points, and the AS3 touch events.
    bool primary = false;
    double ys = 0.0;
    bool over_scrollable_text = false;
    // The touch events and the actions they queue finish within this update, before step 3 sends
    // any mouse event.
    mutate_with_update_context([&](UpdateContext& context) {
        gc::Mutation& mc = context.gc();
        render::TwipsPoint at{swf::Twips(pixels_to_twips_saturating(event.x)),
                              swf::Twips(pixels_to_twips_saturating(event.y))};
        if (context.stage) at = context.stage->inverse_view_matrix() * at;
        ys = at.y.get() / 20.0;
        DisplayObject picked = display_object::run_mouse_pick_at(context, at, false);
        if (auto field = picked.as<display_object::EditText>()) over_scrollable_text = field->maxscroll() > 1;
        touch::TouchPoint point{event.touch_id, false, at.x.get(), at.y.get()};
        auto weak = [](DisplayObject o) { return o ? DisplayObjectWeak(o) : DisplayObjectWeak(); };
        auto entry = std::find_if(t.points.begin(), t.points.end(),
                                  [&](const touch::TouchState::Point& p) { return p.id == event.touch_id; });
        switch (event.touch_phase) {
            case P::Started: {
                // Only a touch that starts while no other is down is primary, and it stays so
                // until it ends. When it lifts first, the fingers left do not take over the mouse.
                primary = t.points.empty();
                point.primary = primary;
                t.points.push_back({event.touch_id, weak(picked), weak(picked), primary});
                if (t.touch_point_mode) {
                    touch::dispatch_over(context, t.hooks, point, DisplayObject(), picked);
                    touch::dispatch_touch(context, t.hooks, "touchBegin", picked, point, DisplayObject(),
                                          true);
                }
                break;
            }
            case P::Moved: {
                // A touch whose start was not recorded is ignored; `primary` stays false, so it
                // does not drive the mouse either.
                if (entry == t.points.end()) break;
                primary = point.primary = entry->primary;
                DisplayObject old = entry->target.upgrade(mc);
                // The new target is stored before any event goes out, while the entry is still
                // known to be valid.
                entry->target = weak(picked);
                if (t.touch_point_mode) {
                    if (!(old == picked)) {
                        touch::dispatch_out(context, t.hooks, point, old, picked);
                        touch::dispatch_over(context, t.hooks, point, old, picked);
                    }
                    touch::dispatch_touch(context, t.hooks, "touchMove", picked, point, DisplayObject(),
                                          true);
                }
                break;
            }
            case P::Ended:
            case P::Cancelled: {
                if (entry == t.points.end()) break;
                primary = point.primary = entry->primary;
                // Taken out before the erase, which ends the life of the entry; touchTap below
                // needs it.
                DisplayObject begin = entry->begin_target.upgrade(mc);
                t.points.erase(entry);
                if (t.touch_point_mode) {
                    touch::dispatch_touch(context, t.hooks, "touchEnd", picked, point, DisplayObject(), true);
                    // A tap needs the same object under the finger at start and end; a cancelled
                    // touch gets touchEnd but never touchTap.
                    if (event.touch_phase == P::Ended && picked && begin && picked == begin)
                        touch::dispatch_touch(context, t.hooks, "touchTap", picked, point, DisplayObject(),
                                              true);
                    touch::dispatch_out(context, t.hooks, point, picked, DisplayObject());
                }
                break;
            }
        }
        run_actions(context);
    });
    // 3. The synthetic mouse follows the primary touch.
    if (!t.map_touch_to_mouse || !primary) return false;
    const double dpi = static_cast<double>(system_.screen_dpi);
    // A tenth of an inch, at 160 dpi 16 pixels: how far a finger may stray and still tap, and how
    // far a tap may be moved to reach a target.
    const double slop = 0.1 * dpi;
    bool handled = false;
    auto send = [&](const PlayerEvent& e) {
        if (handle_input_event(e)) handled = true;
    };
    switch (event.touch_phase) {
        case P::Started: {
            std::pair<double, double> p = at_window;
            mutate_with_update_context([&](UpdateContext& context) {
                const auto reach = touch::reach_target(context, touch::REACH_NAMES);
                const auto hover = touch::reach_target(context, touch::HOVER_NAMES);
                // Something under the finger itself, even just a hover listener, keeps the tap
                // where it is.
                if (touch::tap_use(context, t.hooks, reach, hover, event.x, event.y) != 0) return;
                for (const auto& probe : touch::tap_probe_points(event.x, event.y, slop)) {
                    if (touch::tap_use(context, t.hooks, reach, hover, probe.first, probe.second) == 2) {
                        p = probe;
                        logger("vindle_core::player")
                            ->info("touch: a tap beside a target moved {} px onto it",
                                   distance(p, at_window));
                        return;
                    }
                }
            });
            touch::TouchState::Mouse m;
            m.start_time = now;
            m.start_position = at_window;
            m.mouse_position = p;
            m.scroll_anchor = ys;
            m.stopped_fling = stopped_fling;
            t.mouse = std::move(m);
            uint32_t count = 0;
            // Counts quick taps near each other, from one start to the next: 0 for a single tap, 1
            // for the second within half a second. The finger's own positions are compared, not
            // the moved ones.
            if (t.last_tap && now - t.last_tap->time < std::chrono::milliseconds(500) &&
                distance(t.last_tap->position, at_window) <= 0.4 * dpi)
                count = t.last_tap->count + 1;
            t.last_tap = touch::TouchState::LastTap{now, at_window, count};
            send(PlayerEvent::mouse_move(p.first, p.second));
            send(PlayerEvent::mouse_down(p.first, p.second, MouseButton::Left, count));
            break;
        }
        case P::Moved: {
            if (!t.mouse) {
                // The mouse follows a primary touch that has no press on record, without any
                // button event.
                send(PlayerEvent::mouse_move(event.x, event.y));
                break;
            }
            touch::TouchState::Mouse& m = *t.mouse;
            // Runs once per touch, at the first move beyond the slop, because it clears
            // tap_possible. That one direction decides between scrolling and an ordinary drag for
            // the rest of the touch.
            if (!m.scrolling && m.tap_possible && distance(at_window, m.start_position) > slop) {
                m.tap_possible = false;
                const double dx = std::abs(event.x - m.start_position.first);
                const double dy = std::abs(event.y - m.start_position.second);
                if (dx < dy && may_scroll_by_touch(over_scrollable_text)) {
                    logger("vindle_core::player")
                        ->info("touch: a drag up or down scrolls with the mouse wheel");
                    m.scrolling = true;
                    // The press already sent must be released before scrolling starts. The marker
                    // is set around this event only, so that its handling can tell it from a
                    // normal release.
                    touch_marker_ = TouchMarker::Cancelled;
                    send(PlayerEvent::mouse_up(m.mouse_position.first, m.mouse_position.second,
                                               MouseButton::Left));
                    touch_marker_ = TouchMarker::None;
                }
            }
            if (m.scrolling) {
                // The anchor moves by whole lines and so keeps the rest for the next move: from
                // anchor 100 to 147 gives 2 lines, anchor 140 and 7 pixels left. The way covered
                // before scrolling was chosen counts too, since the anchor starts where the touch
                // did.
                const double n = std::trunc((ys - m.scroll_anchor) / 20.0);
                m.scroll_anchor += 20.0 * n;
                if (m.samples.size() >= 32) m.samples.pop_front();
                m.samples.emplace_back(now, ys);
                for (double i = 0; i < std::abs(n); ++i)
                    send(PlayerEvent::mouse_wheel(MouseWheelDelta::lines(n > 0 ? 1.0 : -1.0)));
            } else if (m.tap_possible && m.mouse_position != m.start_position) {
                // The tap was moved onto a target: the mouse stays on it.
            } else {
                m.mouse_position = at_window;
                send(PlayerEvent::mouse_move(event.x, event.y));
            }
            break;
        }
        case P::Ended:
        case P::Cancelled: {
            if (!t.mouse) break;
            const touch::TouchState::Mouse m = std::move(*t.mouse);
            // Cleared before any event is sent, so the press is already over when their handlers
            // run.
            t.mouse.reset();
            if (m.scrolling) {
                // No mouse up here, as it was sent when scrolling began. A release at 300 pixels
                // per second or more starts a fling, which takes over the unfinished part of a
                // line as its remainder.
                const double v = touch::release_velocity(m.samples, now, ys);
                if (std::abs(v) >= 300.0)
                    t.fling = touch::Fling{std::clamp(v, -5000.0, 5000.0), ys - m.scroll_anchor, now};
                break;
            }
            // A finger that once strayed beyond the slop is no long press, even if it came back.
            const bool long_press = m.tap_possible && distance(at_window, m.start_position) <= slop &&
                                    now - m.start_time >= std::chrono::milliseconds(500);
            // The order matters: a cancelled touch is never a long press, and a long press counts
            // as one even when it also stopped a fling. A shorter touch that stopped a fling is
            // marked as cancelled.
            if (event.touch_phase == P::Cancelled)
                touch_marker_ = TouchMarker::Cancelled;
            else if (long_press)
                touch_marker_ = TouchMarker::LongPress;
            else if (m.stopped_fling)
                touch_marker_ = TouchMarker::Cancelled;
            else
                touch_marker_ = TouchMarker::None;
            // While a tap is still possible, the release goes where the mouse already is, so a
            // press moved onto a target is released on that target too.
            const std::pair<double, double> p =
                m.tap_possible && m.mouse_position != m.start_position ? m.mouse_position : at_window;
            send(PlayerEvent::mouse_move(p.first, p.second));
            send(PlayerEvent::mouse_up(p.first, p.second, MouseButton::Left));
            touch_marker_ = TouchMarker::None;
            break;
        }
    }
    return handled;
}

// Whether a vertical drag may become wheel steps. Refused for an AS3 root movie and while an
// object is being dragged, which needs the mouse moves; otherwise scrollable text under the finger
// or an AVM1 onMouseWheel listener allows it.
bool Player::may_scroll_by_touch(bool over_scrollable_text) {
    bool allowed = false;
    mutate_with_update_context([&](UpdateContext& context) {
        const common::SwfMovie root = context.root_movie();
        if (root && is_avm2_movie(root)) return;
        if (context.drag_object != nullptr && context.drag_object->has_value()) return;
        if (over_scrollable_text) {
            allowed = true;
            return;
        }
        if (context.avm1_clip_hooks != nullptr)
            allowed = context.avm1_clip_hooks->mouse_listener_has(context, wstr::WStr("onMouseWheel"));
    });
    return allowed;
}

}  // namespace vindle
