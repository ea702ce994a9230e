#pragma once
// Declarations of the natives written by hand in this folder, with the one
// signature of their kind. Stands in for the compiler's natives.gen.h, which
// replaces it once the class-library compiler emits it.

#include <span>

#include "core/avm2/class.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::globals {

#define VINDLE_AVM2_NATIVE(name) \
    Result<Value> name(Activation& activation, Value receiver, std::span<const Value> args)
#define VINDLE_AVM2_ALLOCATOR(name) Result<Object> name(Activation& activation, ClassObject class_object)

namespace toplevel {
VINDLE_AVM2_NATIVE(trace);
}

namespace object {
VINDLE_AVM2_NATIVE(is_prototype_of);
VINDLE_AVM2_NATIVE(has_own_property);
VINDLE_AVM2_NATIVE(property_is_enumerable);
VINDLE_AVM2_NATIVE(_set_property_is_enumerable);
VINDLE_AVM2_NATIVE(_to_string);
VINDLE_AVM2_NATIVE(object_constructor);
}  // namespace object

namespace class_ {
VINDLE_AVM2_NATIVE(get_prototype);
VINDLE_AVM2_ALLOCATOR(class_allocator);
}  // namespace class_

namespace function {
VINDLE_AVM2_NATIVE(get_prototype);
VINDLE_AVM2_NATIVE(set_prototype);
VINDLE_AVM2_NATIVE(get_length);
VINDLE_AVM2_NATIVE(apply);
VINDLE_AVM2_NATIVE(call);
VINDLE_AVM2_NATIVE(_init_function_class);
VINDLE_AVM2_NATIVE(function_constructor);
}  // namespace function

namespace error {
VINDLE_AVM2_NATIVE(get_error_message);
VINDLE_AVM2_NATIVE(init_custom_prototype);
}  // namespace error

namespace boolean {
VINDLE_AVM2_NATIVE(boolean_constructor);
VINDLE_AVM2_NATIVE(call_handler);
}  // namespace boolean
namespace number {
VINDLE_AVM2_NATIVE(number_constructor);
VINDLE_AVM2_NATIVE(call_handler);
}  // namespace number
namespace int_ {
VINDLE_AVM2_NATIVE(int_constructor);
VINDLE_AVM2_NATIVE(call_handler);
}  // namespace int_
namespace uint {
VINDLE_AVM2_NATIVE(uint_constructor);
VINDLE_AVM2_NATIVE(call_handler);
}  // namespace uint
namespace string {
VINDLE_AVM2_NATIVE(string_constructor);
VINDLE_AVM2_NATIVE(call_handler);
}  // namespace string
namespace math {
VINDLE_AVM2_ALLOCATOR(math_allocator);
VINDLE_AVM2_NATIVE(call_handler);
}  // namespace math

namespace flash::utils {
VINDLE_AVM2_NATIVE(set_timeout);
VINDLE_AVM2_NATIVE(get_qualified_class_name);
namespace dictionary {
VINDLE_AVM2_NATIVE(init);
}
namespace proxy {
VINDLE_AVM2_NATIVE(is_attribute);
}
}  // namespace flash::utils

namespace avmplus {
VINDLE_AVM2_NATIVE(get_qualified_class_name);
}

namespace flash::system::security_domain {
VINDLE_AVM2_ALLOCATOR(security_domain_allocator);
}

#undef VINDLE_AVM2_NATIVE
#undef VINDLE_AVM2_ALLOCATOR

}  // namespace vindle::avm2::globals
