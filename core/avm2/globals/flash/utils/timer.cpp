// The natives of flash.utils.Timer: adding, removing and re-timing the
// player's timer of a Timer object. The AS3 half keeps the counts and
// dispatches the events; `_timerId` is -1 while no timer runs.

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/utils/timer_callback.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/function_object.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::utils::timer {

namespace {

namespace slots = layout::flash::utils::timer;

constexpr uint32_t NOT_RUNNING = 0xFFFFFFFFu;

Object self_of(Value receiver) {
    if (!receiver.is_object()) fatal("Timer native called on a non-object");
    return receiver.as_object();
}

// `_timerId` as its bits; NOT_RUNNING for the -1 the AS3 half stores.
uint32_t timer_id(Object self) {
    const Value& v = self.get_slot(slots::_timer_id.index());
    return v.kind() == Value::Kind::Integer ? static_cast<uint32_t>(v.as_integer())
                                            : wrapping_u32(v.as_f64());
}

int32_t delay_ms(Object self) {
    const Value& v = self.get_slot(slots::_delay.index());
    return v.kind() == Value::Kind::Integer ? v.as_integer() : saturating_i32(v.as_f64());
}

Result<void> set_timer_id(Activation& activation, Object self, int32_t id) {
    return self.set_slot(slots::_timer_id.index(), Value::integer(id), activation);
}

}  // namespace

Result<Value> start(Activation& activation, Value receiver, std::span<const Value>) {
    Object self = self_of(receiver);
    if (timer_id(self) != NOT_RUNNING) return Value::undefined();
    UpdateContext* ctx = activation.context;
    if (ctx == nullptr || ctx->timers == nullptr) return Value::undefined();
    const Value& closure = self.get_slot(slots::_on_update_closure.index());
    if (!closure.is_object() || !closure.as_object().as<FunctionObjectData>())
        fatal("Timer._onUpdateClosure should be a function");
    TimerCallback cb;
    cb.kind = TimerCallback::Kind::Avm2Closure;
    cb.function = closure.as_object().gc_object();
    cb.owner = self.gc_object();
    cb.movie = running_movie(activation);
    const int32_t id = ctx->timers->add_timer(std::move(cb), delay_ms(self), false);
    VINDLE_TRY_VOID(set_timer_id(activation, self, id));
    return Value::undefined();
}

Result<Value> stop(Activation& activation, Value receiver, std::span<const Value>) {
    Object self = self_of(receiver);
    const uint32_t id = timer_id(self);
    if (id == NOT_RUNNING) return Value::undefined();
    if (UpdateContext* ctx = activation.context; ctx != nullptr && ctx->timers != nullptr)
        ctx->timers->remove(static_cast<int32_t>(id));
    VINDLE_TRY_VOID(set_timer_id(activation, self, -1));
    return Value::undefined();
}

// A running Timer's new delay takes effect from now, keeping its id. When a
// script removed the timer behind the Timer's back (clearInterval of its id),
// the Timer is left stopped instead: it has no timer left to re-time.
Result<Value> update_delay(Activation& activation, Value receiver, std::span<const Value>) {
    Object self = self_of(receiver);
    const uint32_t id = timer_id(self);
    if (id == NOT_RUNNING) return Value::undefined();
    UpdateContext* ctx = activation.context;
    if (ctx == nullptr || ctx->timers == nullptr) return Value::undefined();
    if (!ctx->timers->contains(static_cast<int32_t>(id))) {
        VINDLE_TRY_VOID(set_timer_id(activation, self, -1));
        return Value::undefined();
    }
    ctx->timers->set_delay(static_cast<int32_t>(id), delay_ms(self));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::utils::timer
