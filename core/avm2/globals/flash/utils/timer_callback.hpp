#pragma once
// The AVM2 side of the player's script timers: running the AS3 callback of a
// timer that setTimeout, setInterval or a Timer object added.

namespace vindle {
struct UpdateContext;
struct TimerCallback;
}  // namespace vindle

namespace vindle::avm2::globals::flash::utils {

// Calls the callback's closure with its kept arguments; whether the timer must
// go (the closure answered a true value). A missing closure or an error the
// closure threw is reported as an uncaught error ("Error in AVM2 timer
// callback") and keeps the timer.
bool fire_timer(UpdateContext& context, TimerCallback& callback);

}  // namespace vindle::avm2::globals::flash::utils
