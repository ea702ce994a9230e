// Class's natives: the `prototype` getter and the allocator that refuses
// `new Class()`.

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2::globals::class_ {

Result<Value> get_prototype(Activation&, Value receiver, std::span<const Value>) {
    if (!receiver.is_object()) return Value::undefined();
    auto co = ClassObject::from_object(receiver.as_object());
    if (!co || !(*co)->prototype()) return Value::undefined();
    return Value::object((*co)->prototype());
}

Result<Object> class_allocator(Activation& activation, ClassObject) {
    return fail(make_error_1115(activation, "Class$"));
}

}  // namespace vindle::avm2::globals::class_
