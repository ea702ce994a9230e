#include "core/avm2/object/vector_object.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/vtable.hpp"
#include "wstr/parse.hpp"

namespace vindle::avm2 {

void VectorObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    storage_.unguarded().trace(t);
}

BorrowCell<VectorStorage>::RefMut VectorObjectData::storage_mut(gc::Mutation& mc) {
    mc.write_barrier(this);
    return storage_.borrow_mut();
}

std::string debug_string(const VectorObjectData& v) {
    return fmt::format("VectorObject {{ ptr: {} }}", static_cast<const void*>(&v));
}

VectorElementName vector_element_name(const Multiname& name) {
    if (name.is_attribute() || !name.contains_public_namespace() || name.is_any_name()) return {};
    wstr::WStr text = name.local_name().as_wstr();
    for (uint16_t u : text) {
        const bool ok = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e' || u == 'E';
        if (!ok) return {};
    }
    auto parsed = wstr::from_wstr<double>(text);
    if (!parsed) return {};
    const double v = *parsed;
    const bool integral = v == std::trunc(std::clamp(v, 0.0, 4294967295.0));
    return {integral ? VectorElementName::Kind::Integral : VectorElementName::Kind::NonIntegral, v};
}

void setup_vector_class(Activation& activation, gc::Gc<ClassData> number_class, gc::Gc<ClassData> int_class,
                        gc::Gc<ClassData> uint_class) {
    Avm2& avm2 = activation.avm2();
    gc::Mutation& mc = activation.gc();
    gc::Gc<ClassData> generic = avm2.generic_vector_class;
    if (!generic) fatal("Vector class should be defined");
    struct Specialization {
        const char* internal;
        const char* display;
        gc::Gc<ClassData> param;
    };
    const Specialization list[] = {{"Vector$double", "Vector.<Number>", number_class},
                                   {"Vector$int", "Vector.<int>", int_class},
                                   {"Vector$uint", "Vector.<uint>", uint_class},
                                   {"Vector$object", "Vector.<*>", gc::Gc<ClassData>()}};
    for (const auto& s : list) {
        AvmString internal = activation.strings().intern_static(s.internal);
        gc::Gc<ClassData> cls;
        for (Namespace ns : {avm2.namespaces.vector_public, avm2.namespaces.vector_internal}) {
            cls = Domain::get_class_inner(avm2.playerglobals_domain, Multiname::new_qname(ns, internal));
            if (cls) break;
        }
        if (!cls) fatal("Vector class should be defined");
        mc.write_barrier(cls);
        cls->name = QName(cls->name.ns(), AvmString::new_utf8(mc, s.display));
        cls->has_param = true;
        cls->param = s.param;
        mc.write_barrier(generic);
        auto& apps = generic->specializations;
        auto found =
            std::find_if(apps.begin(), apps.end(), [&](const auto& e) { return e.first == s.param; });
        if (found != apps.end()) {
            found->second = cls;
        } else {
            apps.emplace_back(s.param, cls);
        }
    }
}

Result<Object> vector_allocator(Activation& activation, gc::Gc<ClassData> cls) {
    if (!cls->has_param) fatal("Class is parametrized vector");
    return Object(activation.gc().alloc<VectorObjectData>(cls, VectorStorage(cls->param, false)));
}

Result<Object> generic_vector_allocator(Activation& activation, gc::Gc<ClassData>) {
    return fail(make_error_no_args_runtime(activation, 1007, type_error));
}

Object vector_from_vector(Activation& activation, VectorStorage storage) {
    gc::Gc<ClassData> cls =
        Class::with_type_param(activation, activation.avm2().generic_vector_class, storage.value_type());
    return Object(activation.gc().alloc<VectorObjectData>(cls, std::move(storage)));
}

namespace {

// ToNumber of primitives. A string reads as a decimal number (empty: 0,
// anything else: NaN); objects (whose conversion runs valueOf) are left to the
// value layer's coercion and read as NaN here.
double vector_primitive_to_number(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Undefined: return std::nan("");
        case Value::Kind::Null: return 0;
        case Value::Kind::Bool: return v.as_bool() ? 1 : 0;
        case Value::Kind::Number: return v.as_number();
        case Value::Kind::Integer: return v.as_integer();
        case Value::Kind::String: {
            wstr::WStr s = v.as_string().as_wstr();
            if (s.is_empty()) return 0;
            for (uint16_t u : s) {
                const bool ok =
                    (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e' || u == 'E';
                if (!ok) return std::nan("");
            }
            auto d = wstr::from_wstr<double>(s);
            return d ? *d : std::nan("");
        }
        case Value::Kind::Object: return std::nan("");
    }
    return std::nan("");
}

bool vector_value_is_instance_of(const Value& v, const ClassData& type) {
    if (v.kind() != Value::Kind::Object || !v.as_object()) return false;
    gc::Gc<ClassData> cls = v.as_object()->instance_class();
    if (!cls) return false;
    if (cls->has_class_in_chain(&type)) return true;
    for (gc::Gc<ClassData> c = cls; c; c = c->superclass) {
        if (!c->full_interfaces) continue;
        for (const auto& i : *c->full_interfaces)
            if (i.get() == &type) return true;
    }
    return false;
}

// The coercion of a value to the element type, as far as it can go without
// running script code; the value layer's `coerce_to_type` (valueOf and
// toString of objects, the full string-to-number rules) takes its place.
Result<Value> vector_coerce_to_type(Activation& activation, const Value& value, gc::Gc<ClassData> type) {
    if (!type || type == activation.avm2().object_class) return value;
    if (type->builtin_type) {
        switch (*type->builtin_type) {
            case BuiltinType::Int:
                if (value.kind() == Value::Kind::Integer) return value;
                return Value::integer(wrapping_i32(vector_primitive_to_number(value)));
            case BuiltinType::Uint:
                return Value::from_u32(value.kind() == Value::Kind::Integer
                                           ? static_cast<uint32_t>(value.as_integer())
                                           : wrapping_u32(vector_primitive_to_number(value)));
            case BuiltinType::Number: return Value::number(vector_primitive_to_number(value));
            case BuiltinType::Boolean:
                switch (value.kind()) {
                    case Value::Kind::Undefined:
                    case Value::Kind::Null: return Value::boolean(false);
                    case Value::Kind::Bool: return value;
                    case Value::Kind::Number: {
                        const double d = value.as_number();
                        return Value::boolean(d != 0 && !std::isnan(d));
                    }
                    case Value::Kind::Integer: return Value::boolean(value.as_integer() != 0);
                    case Value::Kind::String: return Value::boolean(!value.as_string().is_empty());
                    case Value::Kind::Object: return Value::boolean(static_cast<bool>(value.as_object()));
                }
                break;
            case BuiltinType::String:
                if (value.is_undefined() || value.is_null() || value.kind() == Value::Kind::String)
                    return value;
                // An object's own text needs its toString: the display text stands in.
                return Value::string(AvmString::new_utf8(activation.gc(), value.to_display()));
            default: break;
        }
    }
    if (value.is_undefined() || value.is_null()) return Value::null();
    if (vector_value_is_instance_of(value, *type)) return value;
    return fail(make_error_1034(activation, value, *type));
}

Result<Value> vector_coerce_element_of_type(Activation& activation, gc::Gc<ClassData> value_type,
                                            Value value) {
    auto coerced = vector_coerce_to_type(activation, value, value_type);
    if (!coerced) return coerced;
    if (coerced->is_undefined() || coerced->is_null()) return VectorStorage::default_value_for(value_type);
    return coerced;
}

}  // namespace

Result<Value> vector_coerce_element(Activation& activation, const VectorStorage& storage, Value value) {
    return vector_coerce_element_of_type(activation, storage.value_type(), value);
}

Result<void> vector_set_element(Activation& activation, VectorObjectData& v, uint32_t index, Value value) {
    // No borrow is held while the value is coerced or an error is made: both
    // may run script code.
    gc::Gc<ClassData> value_type = v.storage()->value_type();
    auto coerced = vector_coerce_element_of_type(activation, value_type, value);
    if (!coerced) return fail(std::move(coerced).error());
    enum class Outcome : uint8_t { Stored, OutOfMemory, OutOfRange } outcome = Outcome::Stored;
    size_t length;
    {
        auto storage = v.storage_mut(activation.gc());
        if (!storage->is_fixed() && index == storage->length() && !storage->push(storage->default_value()))
            outcome = Outcome::OutOfMemory;
        length = storage->length();
        if (outcome == Outcome::Stored && index >= length) outcome = Outcome::OutOfRange;
        if (outcome == Outcome::Stored) storage->set(index, *coerced);
    }
    switch (outcome) {
        case Outcome::Stored: return {};
        case Outcome::OutOfMemory: return fail(make_out_of_memory_error(activation));
        case Outcome::OutOfRange: break;
    }
    return fail(make_error_1125(activation, index, static_cast<uint32_t>(length)));
}

namespace {

uint32_t vector_length(const VectorObjectData& v) { return static_cast<uint32_t>(v.storage()->length()); }

}  // namespace

std::optional<Error> vector_fail_read_error(Activation& activation, const VectorObjectData& v,
                                            const Multiname& name, double index, uint8_t swf_version) {
    if (swf_version >= 11) {
        const uint32_t length = vector_length(v);
        return make_error_1125(activation, index, length);
    }
    if (index > 0) return vector_property_not_found(activation, v, name);
    return std::nullopt;
}

Error vector_fail_write_error(Activation& activation, const VectorObjectData& v, const Multiname& name,
                              double index, uint8_t swf_version) {
    if (swf_version >= 11) {
        const uint32_t length = vector_length(v);
        return make_error_1125(activation, index, length);
    }
    return make_reference_error(activation, ReferenceErrorKind::InvalidWrite, name, *v.instance_class());
}

Error vector_property_not_found(Activation& activation, const VectorObjectData& v, const Multiname& name) {
    return make_reference_error(activation, ReferenceErrorKind::InvalidRead, name, *v.instance_class());
}

Result<std::optional<Value>> vector_get_property_local(Activation& activation, const VectorObjectData& v,
                                                       const Multiname& name, uint8_t swf_version) {
    const VectorElementName e = vector_element_name(name);
    switch (e.kind) {
        case VectorElementName::Kind::Integral: {
            std::optional<Value> element = v.storage()->get(static_cast<size_t>(e.value));
            if (element) return element;
            const uint32_t length = vector_length(v);
            return fail(make_error_1125(activation, e.value, length));
        }
        case VectorElementName::Kind::NonIntegral:
            if (auto err = vector_fail_read_error(activation, v, name, e.value, swf_version))
                return fail(std::move(*err));
            break;
        case VectorElementName::Kind::Other: break;
    }
    return std::optional<Value>();
}

Result<void> vector_set_property_local(Activation& activation, VectorObjectData& v, const Multiname& name,
                                       Value value, uint8_t swf_version) {
    const VectorElementName e = vector_element_name(name);
    switch (e.kind) {
        case VectorElementName::Kind::Integral:
            return vector_set_element(activation, v, static_cast<uint32_t>(e.value), value);
        case VectorElementName::Kind::NonIntegral:
            return fail(vector_fail_write_error(activation, v, name, e.value, swf_version));
        case VectorElementName::Kind::Other: break;
    }
    return fail(
        make_reference_error(activation, ReferenceErrorKind::InvalidWrite, name, *v.instance_class()));
}

std::optional<bool> vector_has_own_property(const VectorObjectData& v, const Multiname& name) {
    const VectorElementName e = vector_element_name(name);
    if (e.kind != VectorElementName::Kind::Other)
        return e.kind == VectorElementName::Kind::Integral &&
               e.value < static_cast<double>(v.storage()->length());
    gc::Gc<ClassData> cls = v.instance_class();
    if (cls && cls->vtable && !name.is_any_name() && cls->vtable->resolved_traits.get_for_multiname(name))
        return true;
    return std::nullopt;
}

uint32_t vector_get_next_enumerant(const VectorObjectData& v, uint32_t last) {
    return last < v.storage()->length() ? last + 1 : 0;
}

Value vector_get_enumerant_name(const VectorObjectData& v, uint32_t i) {
    if (i == 0 || i > v.storage()->length()) return Value::null();
    return Value::from_u32(i - 1);
}

std::optional<Value> vector_get_index_property(const VectorObjectData& v, uint32_t index) {
    return v.storage()->get(index);
}

}  // namespace vindle::avm2
