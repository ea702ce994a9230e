#pragma once
// Script values to AMF values and back, for ByteArray.readObject and
// writeObject, shared objects and the network's AMF users.
//
//     amf::ObjectTable table;
//     auto v = amf::serialize_value(activation, value, lso::AMFVersion::AMF3, table);
//     auto back = amf::deserialize_value(activation, **v);
//
// An object enters the object table when its conversion starts, so an edge back
// to an object still being converted becomes a reference (an AMF3 object
// reference, an AMF0 reference) and a cycle ends; an object met again after its
// conversion is the same shared node. Nesting past `lso::MAX_DEPTH` fails with
// the host error "Failed to serialize object" before the native stack runs out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "lso/value.hpp"

namespace vindle::avm2 {
class Avm2;
class ClassData;
}  // namespace vindle::avm2

namespace vindle::avm2::amf {

// The objects of one top-level conversion: what each became, and what the
// references to it need.
struct ObjectTable {
    struct Entry {
        lso::ValueRef value;
        bool in_progress = true;
        int64_t id = -1;               // the AMF3 object id of the container
        uint16_t amf0_index = 0;       // its number among the AMF0 containers written
        uint32_t amf0_containers = 0;  // the AMF0 containers its writing counts
    };
    std::unordered_map<const void*, Entry> entries;
    int64_t next_id = 0;
    uint32_t amf0_count = 0;
    unsigned depth = 0;
    // The class shape looked at last: objects written one after another mostly
    // share their class, whose written names and public traits are then known.
    struct Shape {
        const void* vtable = nullptr;
        std::vector<common::AvmString> static_names;
        bool public_traits = false;
    };
    Shape last_shape;
};

Result<lso::ValueRef> serialize_value(Activation& activation, const Value& value, lso::AMFVersion version,
                                      ObjectTable& table);
// Appends the object's properties: with `static_names`, first the public slots,
// constants and two-sided accessors of its class, by name; then its enumerable
// dynamic properties that are no functions, in enumeration order.
Result<void> recursive_serialize(Activation& activation, Object object, std::vector<lso::Element>& elements,
                                 std::vector<std::string>* static_names, lso::AMFVersion version,
                                 ObjectTable& table);
Result<lso::ValueRef> get_or_create_value(Activation& activation, const Value& value, ObjectTable& table,
                                          lso::AMFVersion version);
// The alias registered for the class, or "".
std::string class_to_alias(const Avm2& avm2, const ClassData* cls);
// Writes a value as AMF3 without the value tree, when it is made only of
// primitives, plain objects and dense arrays, none met twice: the bytes the
// tree would give. False (with `out` cleared) leaves the value to the tree;
// no script has run then.
bool write_amf3_direct(Activation& activation, const Value& value, std::vector<uint8_t>& out);

// Reads one AMF3 value without the value tree, when it is made only of
// primitives, plain objects and dense arrays: the value the tree would give,
// and in `consumed` the bytes it took. Nullopt leaves the read to the tree
// (no script has run then).
std::optional<Value> read_amf3_direct(Activation& activation, std::span<const uint8_t> input,
                                      size_t& consumed);

// Values by AMF object id; the values made from the id-less nodes (a Date,
// an XML, a ByteArray, a number vector), by node, since the decoder hands such
// a node met again as the node itself; and the member names met so far (each
// made once, up to a bound).
struct ReferenceTable : std::unordered_map<int64_t, Value> {
    std::unordered_map<const lso::Value*, Value> nodes;
    std::unordered_map<std::string, common::AvmString> names;
};

Result<Value> deserialize_value(Activation& activation, const lso::Value& value);
Result<Value> deserialize_value_impl(Activation& activation, const lso::Value& value, ReferenceTable& refs);
// A new Object with one dynamic property per element, in order.
Result<Object> deserialize_lso(Activation& activation, const std::vector<lso::Element>& elements);

}  // namespace vindle::avm2::amf
