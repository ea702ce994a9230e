#include "core/avm2/globals/flash/utils/timer_callback.hpp"

#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/property_access.hpp"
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
                for (size_t i = 0; i < storage->length(); ++i)
                    args.push_back(storage->get(i).value_or(Value::undefined()));
            }
    Object closure = Object::from_gc_object(callback.function);
    Value callee = closure ? Value::object(closure) : Value::null();
    Result<Value> r = call_value(activation, callee, Value::null(), args);
    if (!r) {
        Avm2::uncaught_error(activation, std::move(r.error()), "Error in AVM2 timer callback");
        return false;
    }
    return r->coerce_to_boolean();
}

}  // namespace vindle::avm2::globals::flash::utils
