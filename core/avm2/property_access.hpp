#pragma once
// Property operations on values of any variant: reads, writes,
// initialisations, deletions and calls by name, and method calls by dispatch
// id. Each first asks the vtable of the value's class for a trait (slots,
// methods, accessors); only a name without a trait goes to the object's own
// operation (`Object::get_property_local`, ...) or, for a primitive, to the
// prototype chain of its class (Boolean, Number or String).
//
// Methods read from an object are bound to it once per dispatch id and cached
// on the object, so two reads give the same function object; reads from a
// primitive make a new one each time.

#include <span>

#include "core/avm2/error.hpp"
#include "core/avm2/property.hpp"

namespace vindle::avm2 {

class VTableData;
class ClassObject;

Result<Value> get_property(Activation& activation, const Value& value, const Multiname& name);
// With the property the verifier resolved (null: no trait).
Result<Value> get_property_as(Activation& activation, const Value& value, const Property* property,
                              const Multiname& name);
Result<void> set_property(Activation& activation, const Value& value, const Multiname& name,
                          const Value& new_value);
Result<void> set_property_as(Activation& activation, const Value& value, const Property* property,
                             const Multiname& name, const Value& new_value);
Result<void> init_property(Activation& activation, const Value& value, const Multiname& name,
                           const Value& new_value);
Result<bool> delete_property(Activation& activation, const Value& value, const Multiname& name);
Result<Value> call_property(Activation& activation, const Value& value, const Multiname& name,
                            std::span<const Value> args);
Result<Value> call_method_with_args(Activation& activation, const Value& value, uint32_t disp_id,
                                    std::span<const Value> args);
// `name` in the public namespace of the player's API version: an own property,
// or a property of an object on the prototype chain.
bool has_public_property(Activation& activation, const Value& value, common::AvmString name);

// Calls a value: a function object with its bound receiver or `receiver`, a
// class object as a class; anything else is TypeError 1006.
Result<Value> call_value(Activation& activation, const Value& callee, const Value& receiver,
                         std::span<const Value> args);

// The class object of a value: its own class's for an object (none when it
// has none), Boolean, Number or String for primitives; fatal for undefined
// and null.
ClassObject class_object_of(Activation& activation, const Value& value);
// The vtable traits are looked up in: the object's own, or the primitive
// class's instance vtable.
gc::Gc<VTableData> vtable_of(Activation& activation, const Value& value);

}  // namespace vindle::avm2
