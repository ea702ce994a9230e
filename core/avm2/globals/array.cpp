// Array's natives.

#include "core/avm2/globals/array.hpp"

#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/property_access.hpp"

namespace vindle::avm2::globals::array {

Result<Value> resolve_array_hole(Activation& activation, Object array, uint32_t index) {
    Object proto = array.proto();
    if (!proto) return Value::undefined();
    auto text = common::AvmString::new_utf8(activation.gc(), std::to_string(index));
    Multiname name = Multiname::new_qname(activation.avm2().namespaces.public_all(), text);
    return get_property(activation, Value::object(proto), name);
}

}  // namespace vindle::avm2::globals::array
