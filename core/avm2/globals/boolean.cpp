// Boolean's conversion when the class is called or constructed: ToBoolean of
// the first argument, false without one.

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"

namespace vindle::avm2::globals::boolean {

Result<Value> boolean_constructor(Activation&, Value, std::span<const Value> args) {
    return Value::boolean(!args.empty() && args[0].coerce_to_boolean());
}

Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return boolean_constructor(activation, receiver, args);
}

}  // namespace vindle::avm2::globals::boolean
