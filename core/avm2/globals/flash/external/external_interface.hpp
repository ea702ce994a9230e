#pragma once
// AVM2 values to and from the host-side values that cross the player's
// ExternalInterface, and the host's call of a callback an AS3 movie added.

#include <span>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"
#include "core/external/external.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::external {

// undefined, null, Boolean, Number, int and String as themselves (an int as a
// Number); an Array as a List of its elements; an object of the plain kind as
// an Object of its enumerable dynamic properties; any other object as Null
// (with a warning). An array or object met again on its own path, or nesting
// deeper than `vindle::external::MAX_VALUE_DEPTH`, is cut off as Null. Errors
// of reading an element or a key pass on.
Result<vindle::external::Value> from_avm2(Activation& activation, const Value& value);
// The host value as a new AS3 value: Object gives a new plain Object, List a
// new Array; nesting past MAX_VALUE_DEPTH becomes null.
Value to_avm2(Activation& activation, const vindle::external::Value& value);

// Calls an AS3 callback with host arguments and gives its result in host form.
// A script error is reported as uncaught and answers Undefined; a callback of
// the other engine is not called (Undefined).
vindle::external::Value call_callback(UpdateContext& context, const vindle::external::Callback& callback,
                                      std::span<const vindle::external::Value> args);

}  // namespace vindle::avm2::globals::flash::external
