/*
 * Runs the AS3 closure behind a timer, finds the movie whose code is running, and drops a movie's
 * timers together. Timer's start stores the record from running_movie in the callback's movie
 * field, and stop_movie_timers later matches that record by pointer. Errors from the closure call
 * or the slot write go to Avm2::uncaught_error, not to the caller.
 */
#include "core/avm2/globals/flash/utils/timer_callback.hpp"

#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/method.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::utils {

bool fire_timer(UpdateContext& context, TimerCallback& callback) {
    if (callback.kind != TimerCallback::Kind::Avm2Closure || context.avm2 == nullptr) return false;
    Avm2& avm2 = *context.avm2;
    Activation activation(avm2, context.gc(), avm2.stage_domain);
    activation.context = &context;
    // The kept arguments travel as one Array.
    std::vector<Value> args;
    if (!callback.args.empty())
        if (Object list = Object::from_gc_object(callback.args[0]))
            if (auto* a = list.as<ArrayObjectData>()) {
                auto storage = a->storage();
                // A hole is passed as undefined so later arguments keep their positions: 1, hole,
                // 3 still makes three arguments.
                for (size_t i = 0; i < storage->length(); ++i)
                    args.push_back(storage->get(i).value_or(Value::undefined()));
            }
    // A missing closure is called as null, so its failure takes the same path as a thrown error.
    Object closure = Object::from_gc_object(callback.function);
    Value callee = closure ? Value::object(closure) : Value::null();
    Result<Value> r = call_value(activation, callee, Value::null(), args);
    if (!r) {
        Avm2::uncaught_error(activation, std::move(r.error()), "Error in AVM2 timer callback");
        return false;
    }
    // A closure that returns undefined coerces to false, which keeps the timer.
    return r->coerce_to_boolean();
}

gc::Gc<gc::Object> running_movie(const Activation& activation) {
    const Avm2& avm2 = activation.avm2();
    RunningMethods running(avm2);
    while (const MethodData* m = running.next()) {
        const gc::Gc<TranslationUnit>& unit = m->unit;
        if (!unit || unit->domain() == avm2.playerglobals_domain) continue;
        if (common::SwfMovie movie = unit->movie()) return gc::Gc<gc::Object>(movie.repr());
    }
    return nullptr;
}

void stop_movie_timers(Activation& activation, const common::SwfMovie& movie) {
    UpdateContext* context = activation.context;
    // An empty movie must stop here: timers added while running_movie found none hold a null
    // movie, which a null record would match.
    if (context == nullptr || context->timers == nullptr || !movie) return;
    const gc::Object* record = movie.repr().get();
    std::vector<TimerCallback> removed = context->timers->remove_if([&](const TimerCallback& cb) {
        return cb.kind == TimerCallback::Kind::Avm2Closure && cb.movie.get() == record;
    });
    for (const TimerCallback& cb : removed) {
        Object owner = Object::from_gc_object(cb.owner);
        if (!owner) continue;
        // The Timer reads as stopped (`running` false) from now on.
        auto set =
            owner.set_slot(layout::flash::utils::timer::_timer_id.index(), Value::integer(-1), activation);
        // A failed write is reported and the loop goes on to the remaining owners.
        if (!set)
            Avm2::uncaught_error(activation, std::move(set.error()), "Error stopping an unloaded timer");
    }
}

}  // namespace vindle::avm2::globals::flash::utils
