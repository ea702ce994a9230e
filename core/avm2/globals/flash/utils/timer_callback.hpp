#pragma once
// The AVM2 side of the player's script timers: running the AS3 callback of a
// timer that setTimeout, setInterval or a Timer object added.

#include "gc/gc.hpp"

namespace vindle {
struct UpdateContext;
struct TimerCallback;
}  // namespace vindle

namespace vindle::common {
class SwfMovie;
}

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::utils {

// Calls the callback's closure with its kept arguments; whether the timer must
// go (the closure answered a true value). A missing closure or an error the
// closure threw is reported as an uncaught error ("Error in AVM2 timer
// callback") and keeps the timer.
bool fire_timer(UpdateContext& context, TimerCallback& callback);

// The movie of the innermost running method outside the class library (its
// SwfMovie's record), or null when only the library or host code runs.
gc::Gc<gc::Object> running_movie(const Activation& activation);

// Removes every AS3 timer that code of `movie` added (setTimeout, setInterval
// and Timer objects); each Timer object among their owners is left stopped.
void stop_movie_timers(Activation& activation, const common::SwfMovie& movie);

}  // namespace vindle::avm2::globals::flash::utils
