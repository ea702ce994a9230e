/*
 * Implements script vectors: it sets up the four built-in specialisations, allocates instances,
 * and reads, writes and enumerates elements. At start-up setup_vector_class must run first, then
 * setup_vector_class_object, which stops with a fatal error if the classes are not ready. Named
 * access goes through vector_element_name, which sorts a name into a usable index, another number,
 * or no number at all; the callers choose a result or an error from that. Elements live in a
 * VectorStorage behind a borrow cell, and vector_set_element takes care to hold no borrow while
 * script code may run.
 */
#include "core/avm2/object/vector_object.hpp"
#include "base/expected.hpp"

#include <algorithm>
#include <cmath>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/vtable.hpp"
#include "wstr/parse.hpp"

namespace vindle::avm2 {

void VectorObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    storage_.unguarded().trace(t);
}

// The barrier is issued before the borrow is handed out, so it covers whatever the caller stores
// through the guard. Writers should come through here rather than borrow the cell directly.
BorrowCell<VectorStorage>::RefMut VectorObjectData::storage_mut(gc::Mutation& mc) {
    mc.write_barrier(this);
    return storage_.borrow_mut();
}

std::string debug_string(const VectorObjectData& v) { return v.debug_fields(false); }

// Returns the default result for a name that is not a number, which sends callers down their Other
// branch. Attribute names, the any-name and names outside the public namespace are never treated
// as elements.
VectorElementName vector_element_name(const Multiname& name) {
    if (name.is_attribute() || !name.contains_public_namespace() || name.is_any_name()) return {};
    wstr::WStr text = name.local_name().as_wstr();
    // Most names are plain digits (an index the interpreter made a name of):
    // read those without the number parser; 15 digits are exact in a double.
    if (text.len() > 0 && text.len() <= 15) {
        // "42" builds 4, then 42, and is Integral. "4294967296" is also read here, but lies one
        // above the largest 32-bit index and becomes NonIntegral. Leading zeros are accepted, so
        // "007" means element 7.
        uint64_t n = 0;
        bool digits = true;
        for (uint16_t u : text) {
            if (u < '0' || u > '9') {
                digits = false;
                break;
            }
            n = n * 10 + (u - '0');
        }
        if (digits) {
            const double v = static_cast<double>(n);
            return {
                v <= 4294967295.0 ? VectorElementName::Kind::Integral : VectorElementName::Kind::NonIntegral,
                v};
        }
    }
    // Only characters of a decimal number may reach the parser, so "NaN", "Infinity" and
    // hexadecimal forms such as "0x10" count as ordinary names whatever the parser would make of
    // them.
    for (uint16_t u : text) {
        const bool ok = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e' || u == 'E';
        if (!ok) return {};
    }
    auto parsed = wstr::from_wstr<double>(text);
    if (!parsed) return {};
    const double v = *parsed;
    // Clamping before truncation makes one comparison test both range and wholeness. "1e3" gives
    // 1000 and is Integral; "2.5" truncates to 2 and differs; "-1" clamps to 0 and differs; a
    // value above 4294967295 clamps down and differs. Integral values can therefore be cast to
    // uint32_t without loss.
    const bool integral = v == std::trunc(std::clamp(v, 0.0, 4294967295.0));
    return {integral ? VectorElementName::Kind::Integral : VectorElementName::Kind::NonIntegral, v};
}

namespace {

// The internal class of a specialisation and the namespace it is defined in;
// a missing one is fatal.
std::pair<Namespace, gc::Gc<ClassData>> vector_internal_class(Activation& activation, const char* internal) {
    Avm2& avm2 = activation.avm2();
    AvmString local = activation.strings().intern_static(internal);
    // The public namespace is tried first and the first match wins. The namespace is returned with
    // the class because setup_vector_class_object needs it to look up the defined value under the
    // same qualified name.
    for (Namespace ns : {avm2.namespaces.vector_public, avm2.namespaces.vector_internal})
        if (auto cls = Domain::get_class_inner(avm2.playerglobals_domain, Multiname::new_qname(ns, local)))
            return {ns, cls};
    fatal("Vector class should be defined");
}

}  // namespace

// Turns the four internal classes into applications of the generic Vector class, by giving each
// its display name and element type and listing it under the generic class. The generic class must
// already be set.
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
    // The null param stands for the untyped "*" vector. Later code relies on that meaning:
    // vector_coerce_element_of_type treats a null element type as Object.
    const Specialization list[] = {{"Vector$double", "Vector.<Number>", number_class},
                                   {"Vector$int", "Vector.<int>", int_class},
                                   {"Vector$uint", "Vector.<uint>", uint_class},
                                   {"Vector$object", "Vector.<*>", gc::Gc<ClassData>()}};
    for (const auto& s : list) {
        gc::Gc<ClassData> cls = vector_internal_class(activation, s.internal).second;
        mc.write_barrier(cls);
        // Only the class's own name changes. The domain must still find it by the internal name,
        // since setup_vector_class_object looks it up that way afterwards.
        cls->name = QName(cls->name.ns(), AvmString::new_utf8(mc, s.display));
        cls->has_param = true;
        cls->param = s.param;
        mc.write_barrier(generic);
        auto& apps = generic->specializations;
        // An entry with the same param is overwritten instead of added again, so a repeated setup
        // leaves one class for each element type.
        auto found =
            std::find_if(apps.begin(), apps.end(), [&](const auto& e) { return e.first == s.param; });
        if (found != apps.end()) {
            found->second = cls;
        } else {
            apps.emplace_back(s.param, cls);
        }
    }
}

// Links the class objects to the generic one, using the param that setup_vector_class stored as
// the key. A missing or mismatched class object is fatal, while an error from reading the defined
// value is passed to the caller.
Result<void> setup_vector_class_object(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    auto generic = ClassObject::from_object(avm2.system.vector);
    if (!generic) fatal("Vector class object should be defined");
    for (const char* internal : {"Vector$double", "Vector$int", "Vector$uint", "Vector$object"}) {
        auto [ns, cls] = vector_internal_class(activation, internal);
        Value defined = VINDLE_TRY(Domain::get_defined_value(
            activation, avm2.playerglobals_domain, QName(ns, activation.strings().intern_static(internal))));
        std::optional<ClassObject> co;
        if (defined.is_object()) co = ClassObject::from_object(defined.as_object());
        // Also compares the inner class, so a definition that yields some other class's object is
        // not registered under this element type.
        if (!co || co->inner_class_definition() != cls) fatal("Vector class object should be a class object");
        if (!cls->has_param) fatal("Vector class should be set up before its class object");
        generic->add_application(activation.gc(), cls->param, *co);
    }
    return {};
}

// The element type comes from the class itself, so the class must have been given a param first;
// has_param tells a null param meaning "*" from one that was never set.
Result<Object> vector_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    if (!parts.cls->has_param) fatal("Class is parametrized vector");
    return Object(activation.gc().alloc<VectorObjectData>(parts.cls, parts.proto, parts.vtable,
                                                          VectorStorage(parts.cls->param, false)));
}

// The generic class has no element type to build storage with, so creating an instance of it
// directly gives a TypeError.
Result<Object> generic_vector_allocator(Activation& activation, ClassObject) {
    return fail(make_error_no_args_runtime(activation, 1007, type_error));
}

// Picks the class from the storage's element type, so the two always agree. The object is
// allocated directly with the finished storage, and no constructor is called here.
Result<Object> vector_from_vector(Activation& activation, VectorStorage storage) {
    auto generic = ClassObject::from_object(activation.avm2().system.vector);
    if (!generic) fatal("Vector class object should be defined");
    ClassObject co = VINDLE_TRY(generic->parametrize(activation, storage.value_type()));
    auto parts = script_object::instance_parts(co);
    return Object(
        activation.gc().alloc<VectorObjectData>(parts.cls, parts.proto, parts.vtable, std::move(storage)));
}

namespace {

Result<Value> vector_coerce_element_of_type(Activation& activation, gc::Gc<ClassData> value_type,
                                            Value value) {
    const ClassData& target = value_type ? *value_type : *activation.avm2().object_class;
    auto coerced = value.coerce_to_type(activation, target);
    if (!coerced) return coerced;
    // Coercion may still leave undefined or null, which is replaced by the default for the element
    // type, so storage receives the same empty value that a newly grown slot has.
    if (coerced->is_undefined() || coerced->is_null()) return VectorStorage::default_value_for(value_type);
    return coerced;
}

}  // namespace

Result<Value> vector_coerce_element(Activation& activation, const VectorStorage& storage, Value value) {
    return vector_coerce_element_of_type(activation, storage.value_type(), value);
}

// Writing exactly at the end of a vector that is not fixed appends. With length 3, index 3 pushes
// a default, making the length 4, and then sets slot 3; index 4 fails with error 1125, reporting 4
// and 3. A fixed vector of length 3 fails at index 3 as well.
Result<void> vector_set_element(Activation& activation, VectorObjectData& v, uint32_t index, Value value) {
    // No borrow is held while the value is coerced or an error is made: both
    // may run script code.
    gc::Gc<ClassData> value_type = v.storage()->value_type();
    auto coerced = vector_coerce_element_of_type(activation, value_type, value);
    if (!coerced) return fail(std::move(coerced).error());
    // The result is only noted while the storage is borrowed, and the error objects are made after
    // the inner block has released it.
    enum class Outcome : uint8_t { Stored, OutOfMemory, OutOfRange } outcome = Outcome::Stored;
    size_t length;
    {
        auto storage = v.storage_mut(activation.gc());
        // The length is tested after coercion, not before, because script code run by the coercion
        // may have resized this vector.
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

// Unlike the read case, there is no silent outcome: before version 11 a write to -1 is an
// invalid-write error too.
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

// An empty optional means the name was not settled here, leaving the caller to decide what
// follows. An Integral index past the end is error 1125 in every version; swf_version matters only
// for the NonIntegral kind.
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
    // A name that is not a number cannot be stored on a vector, so this write fails instead of
    // creating a dynamic property.
    return fail(
        make_reference_error(activation, ReferenceErrorKind::InvalidWrite, name, *v.instance_class()));
}

// Numeric names are settled here: with length 3, "2" is true, while "3" and "2.5" are false. A
// name found among the class's traits is true, and nullopt leaves any other name undecided.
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

// Enumerants count from 1 because 0 both starts and ends the loop. For length 2 the sequence is 0,
// 1, 2, 0. The length is read anew at each step, so a vector that shrinks meanwhile ends the loop
// early.
uint32_t vector_get_next_enumerant(const VectorObjectData& v, uint32_t last) {
    return last < v.storage()->length() ? last + 1 : 0;
}

// Shifts the enumerant back to an element index, so enumerant 1 is named 0. Zero and values past
// the current length give null.
Value vector_get_enumerant_name(const VectorObjectData& v, uint32_t i) {
    if (i == 0 || i > v.storage()->length()) return Value::null();
    return Value::from_u32(i - 1);
}

std::optional<Value> vector_get_index_property(const VectorObjectData& v, uint32_t index) {
    return v.storage()->get(index);
}

}  // namespace vindle::avm2
