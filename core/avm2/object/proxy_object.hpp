#pragma once
// `ProxyObject` (flash.utils.Proxy): its name-based operations call the
// flash_proxy methods of the receiver by their fixed dispatch ids, so a
// subclass's overrides run. The record is the script-object data alone.

#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

// The dispatch ids of the flash_proxy methods in the class Proxy's vtable.
namespace ProxyMethod {
inline constexpr uint32_t GET_PROPERTY = 3;
inline constexpr uint32_t SET_PROPERTY = 4;
inline constexpr uint32_t CALL_PROPERTY = 5;
inline constexpr uint32_t HAS_PROPERTY = 6;
inline constexpr uint32_t DELETE_PROPERTY = 7;
inline constexpr uint32_t GET_DESCENDANTS = 8;
inline constexpr uint32_t NEXT_NAME_INDEX = 9;
inline constexpr uint32_t NEXT_NAME = 10;
inline constexpr uint32_t NEXT_VALUE = 11;
}  // namespace ProxyMethod

Result<avm2::Object> proxy_allocator(Activation& activation, ClassObject class_object);

// The hooks (the Proxy rows of the object operations).
namespace proxy {
Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation);
Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                Activation& activation);
Result<Value> call_property_local(avm2::Object self, const Multiname& name, std::span<const Value> args,
                                  Activation& activation);
Result<bool> delete_property_local(avm2::Object self, const Multiname& name, Activation& activation);
Result<bool> has_property_via_in(avm2::Object self, const Multiname& name, Activation& activation);
Result<bool> has_own_property_string(avm2::Object self, common::AvmString name, Activation& activation);
Result<uint32_t> get_next_enumerant(avm2::Object self, uint32_t cursor, Activation& activation);
Result<Value> get_enumerant_name(avm2::Object self, uint32_t cursor, Activation& activation);
Result<Value> get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation);
}  // namespace proxy

}  // namespace vindle::avm2
