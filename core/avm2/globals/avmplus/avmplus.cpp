// The avmplus package functions: the class-name functions are flash.utils's.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"

namespace vindle::avm2::globals::avmplus {

// Both natives of this package forward their activation, receiver and arguments unchanged to the
// `flash::utils` functions of the same name and return that Result as it is, so values and errors
// match and any change in behaviour belongs there.
Result<Value> get_qualified_class_name(Activation& activation, Value receiver, std::span<const Value> args) {
    return flash::utils::get_qualified_class_name(activation, receiver, args);
}

}  // namespace vindle::avm2::globals::avmplus

namespace vindle::avm2::globals::avmplus {

Result<Value> get_qualified_superclass_name(Activation& activation, Value receiver,
                                            std::span<const Value> args) {
    return flash::utils::get_qualified_superclass_name(activation, receiver, args);
}

}  // namespace vindle::avm2::globals::avmplus
