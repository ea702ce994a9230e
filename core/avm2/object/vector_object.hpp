#pragma once
// `VectorObject`: the object kind of every `Vector.<T>`: the script-object data
// with a `VectorStorage`, lent out through a borrow cell. Names that parse as
// numbers address elements; a stored value is coerced to the element type; a
// bad index is a RangeError, or for movies of SWF 10 and earlier a
// ReferenceError or the ordinary lookup, as each operation says.
//
// The kind's operations are free functions over the data. `swf_version` is the
// version of the movie whose script is running (the root movie's when none).

#include <cstdint>
#include <optional>
#include <string>

#include "core/avm2/error.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_storage.hpp"

namespace vindle::avm2 {

class VectorObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::VectorObject;
    VectorObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                     VectorStorage storage)
        : ScriptObjectData(KIND, cls, proto, vtable), storage_(std::move(storage)) {}
    void trace(gc::Tracer& t) const override;

    // Shared for reading.
    BorrowCell<VectorStorage>::Ref storage() const { return storage_.borrow(); }
    // Exclusive for writing; the write is recorded with the collector first.
    BorrowCell<VectorStorage>::RefMut storage_mut(gc::Mutation& mc);

private:
    BorrowCell<VectorStorage> storage_;
};

// "VectorObject { ptr: 0x… }"
std::string debug_string(const VectorObjectData& v);

// How a property name addresses a vector: not at all (Other), or by a number,
// Integral when it is a whole number from 0 to 4294967295.
struct VectorElementName {
    enum class Kind : uint8_t { Other, Integral, NonIntegral };
    Kind kind = Kind::Other;
    double value = 0;
};
// A public, non-attribute name whose local name reads as a decimal number
// (digits, "+", "-", ".", "e" and "E" only: NaN and Infinity are words).
VectorElementName vector_element_name(const Multiname& name);

// The internal specialisations of the class library take their display names
// ("Vector.<Number>", "Vector.<int>", "Vector.<uint>", "Vector.<*>") and type
// parameters, and enter the generic Vector class's applications. A missing one
// is a fatal start-up error.
void setup_vector_class(Activation& activation, gc::Gc<ClassData> number_class, gc::Gc<ClassData> int_class,
                        gc::Gc<ClassData> uint_class);
// The same for the class objects, once they exist: the defined value of each
// internal class (a class object, else fatal) enters the applications of the
// generic Vector class object (`Avm2::system.vector`).
Result<void> setup_vector_class_object(Activation& activation);

// The instance allocator of every `Vector.<T>`: an empty, non-fixed vector of
// the class's element type.
Result<Object> vector_allocator(Activation& activation, ClassObject class_object);
// The generic Vector class's: TypeError 1007, only its applications can be
// instantiated.
Result<Object> generic_vector_allocator(Activation& activation, ClassObject class_object);
// A new vector of class `Vector.<T>` for the storage's element type, the
// application of the generic Vector class object (made on first use).
Result<Object> vector_from_vector(Activation& activation, VectorStorage storage);

// A value as the storage holds it: coerced to the element type (its error
// returned), undefined and null turned into the default value.
Result<Value> vector_coerce_element(Activation& activation, const VectorStorage& storage, Value value);

// Stores a coerced value at an index; writing at the length of a vector that
// is not fixed appends. Any other index beyond is RangeError 1125; growth that
// cannot be allocated is error 1000. A coercion error leaves the vector as it was.
Result<void> vector_set_element(Activation& activation, VectorObjectData& v, uint32_t index, Value value);

// The error of a numeric name that is not an integral index, on read: none
// when the ordinary lookup runs instead (SWF 10 and earlier, values of 0 or less).
std::optional<Error> vector_fail_read_error(Activation& activation, const VectorObjectData& v,
                                            const Multiname& name, double index, uint8_t swf_version);
Error vector_fail_write_error(Activation& activation, const VectorObjectData& v, const Multiname& name,
                              double index, uint8_t swf_version);
// ReferenceError 1069 for a name the ordinary lookup did not find.
Error vector_property_not_found(Activation& activation, const VectorObjectData& v, const Multiname& name);

// The element an index name reads, or its error; none when the name takes the
// ordinary lookup (dynamic property, then the prototype chain), whose miss is
// `vector_property_not_found`.
Result<std::optional<Value>> vector_get_property_local(Activation& activation, const VectorObjectData& v,
                                                       const Multiname& name, uint8_t swf_version);
// Vectors take no dynamic properties: every name is an element or an error.
Result<void> vector_set_property_local(Activation& activation, VectorObjectData& v, const Multiname& name,
                                       Value value, uint8_t swf_version);
// Nothing is deleted, whatever the name.
inline bool vector_delete_property_local(const VectorObjectData&, const Multiname&) { return true; }
// A numeric name is an own property when it is an integral index below the
// length; another name when the class's instance traits define it. None: the
// own dynamic properties decide.
std::optional<bool> vector_has_own_property(const VectorObjectData& v, const Multiname& name);

// The cursor runs 1, 2, ... length, then 0.
uint32_t vector_get_next_enumerant(const VectorObjectData& v, uint32_t last);
// The index i - 1 for the cursor i, null beyond the length.
Value vector_get_enumerant_name(const VectorObjectData& v, uint32_t i);
// The interpreter's fast path: the element, or none (the caller's slow path).
std::optional<Value> vector_get_index_property(const VectorObjectData& v, uint32_t index);

}  // namespace vindle::avm2
