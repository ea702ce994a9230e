// The flash.system natives built so far: SecurityDomain cannot be made by
// scripts.

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2::globals::flash::system::security_domain {

Result<Object> security_domain_allocator(Activation& activation, ClassObject) {
    return fail(make_error_2012(activation, "SecurityDomain"));
}

}  // namespace vindle::avm2::globals::flash::system::security_domain
