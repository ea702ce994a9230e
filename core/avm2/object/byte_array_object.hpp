#pragma once
// `ByteArrayObject` (flash.utils.ByteArray and its subclasses): the script
// object data followed by one `ByteArrayStorage` behind a borrow cell. An
// integer name (a canonical index, as for arrays) reads and writes the single
// byte there; everything else is an ordinary object property.
//
// Growth that a movie asks for (length, index writes, writes at far positions,
// uncompress) is capped per player (`Avm2::byte_array_limit`, default 1 GiB,
// VINDLE_BYTE_ARRAY_LIMIT in bytes): past it the operation throws error 1000
// "The system is out of memory." and changes nothing.

#include <cstdint>
#include <optional>

#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/bytes/byte_array.hpp"

namespace vindle::avm2 {

class Multiname;

class ByteArrayObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ByteArrayObject;
    // `exact_class`: the class is flash.utils.ByteArray itself.
    ByteArrayObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                        common::ByteArrayStorage storage, bool exact_class)
        : ScriptObjectData(KIND, cls, proto, vtable),
          exact_class_(exact_class),
          storage_(std::move(storage)) {}

    BorrowCell<common::ByteArrayStorage>::Ref storage() const { return storage_.borrow(); }
    BorrowCell<common::ByteArrayStorage>::RefMut storage_mut() { return storage_.borrow_mut(); }
    // For one element read or write that calls nothing (element_access.hpp).
    const common::ByteArrayStorage& storage_peek() const { return storage_.peek(); }
    common::ByteArrayStorage& storage_peek_mut() { return storage_.peek_mut(); }

    // Whether the object is an instance of ByteArray itself, not of a
    // subclass (which may declare a trait that an index names), so that an
    // element read or write by index may go straight to the bytes. False too
    // for byte arrays made before the class library had its ByteArray class.
    bool is_exact_byte_array() const { return exact_class_; }

private:
    // Beside the storage, so that an element access reads one line.
    bool exact_class_;
    BorrowCell<common::ByteArrayStorage> storage_;
};

// The instance allocator of ByteArray, which subclasses inherit: an empty
// storage at position 0, big-endian, with the runtime's default encoding.
Result<avm2::Object> byte_array_allocator(Activation& activation, ClassObject class_object);

class ByteArrayObject {
public:
    // A new object of the system class flash.utils.ByteArray holding `storage`.
    static avm2::Object from_storage(Activation& activation, common::ByteArrayStorage storage);
    // The interpreter's index write: the value's ToUint32, low 8 bits, grown with
    // zero bytes to index + 1 (error 1000 past the player's cap).
    static Result<void> set_element(Activation& activation, avm2::Object self, uint32_t index, Value value);
};

// The player's cap on the length a movie can make a byte array reach.
uint64_t byte_array_limit(const Activation& activation);
// Error 1000 when a byte array of `current` bytes would have to grow to `end`
// bytes past the cap; nothing otherwise (shrinking is always allowed).
Result<void> check_byte_array_growth(Activation& activation, uint64_t current, uint64_t end);

// The kind's own bodies of the object operations.
std::optional<Value> byte_array_get_property_local(const ByteArrayObjectData& b, const Multiname& name);
// False when the name is no index (the default body follows).
Result<bool> byte_array_set_property_local(Activation& activation, avm2::Object self, const Multiname& name,
                                           const Value& value);
std::optional<bool> byte_array_has_own_property(const ByteArrayObjectData& b, const Multiname& name);
std::optional<Value> byte_array_get_index_property(const ByteArrayObjectData& b, uint32_t index);

}  // namespace vindle::avm2
