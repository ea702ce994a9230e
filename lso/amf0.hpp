#pragma once
// AMF0: the byte encoding of AVM1 shared objects, AMF0-mode ByteArrays and
// sockets, LocalConnection arguments and remoting packets.
//
//     AMF0Decoder dec;
//     auto r = parse_single_element(dec, bytes);   // r->value, r->rest
//     std::vector<uint8_t> out;
//     write_value(out, *r->value);
//
// The decoder numbers every value it reads in its object table (AMF0 back
// references count that way) and reads the AMF3 values behind AVM+ switch
// markers with one AMF3 decoder, whose tables run on across the whole stream.

#include <span>
#include <string>
#include <vector>

#include "lso/amf3.hpp"
#include "lso/node_pool.hpp"
#include "lso/value.hpp"

namespace vindle::lso {

class AMF0Decoder {
public:
    // One entry per value decoded through parse_single_element, in order (the
    // entries of values that are not containers share one Undefined value, held by
    // no one: copying such an entry counts no owner).
    const std::vector<ValueRef>& object_table() const { return objects_; }
    AMF3Decoder& amf3() { return amf3_; }

private:
    friend struct Amf0Reading;
    std::vector<ValueRef> objects_;
    detail::NodePool pool_;  // the nodes of the values read
    AMF3Decoder amf3_;
    unsigned depth_ = 0;
};

// u16 length, then UTF-8 text.
Result<Parsed<std::string>> parse_string(std::span<const uint8_t> input);
// u32 length, then UTF-8 text.
Result<Parsed<std::string>> parse_long_string_internal(std::span<const uint8_t> input);
// One value with its marker.
Result<Parsed<ValueRef>> parse_single_element(AMF0Decoder& d, std::span<const uint8_t> input);
// A name, then a value.
Result<Parsed<Element>> parse_element(AMF0Decoder& d, std::span<const uint8_t> input);
// A property list up to and including its end marker (any name followed by 0x09).
Result<Parsed<std::vector<Element>>> parse_array_element(AMF0Decoder& d, std::span<const uint8_t> input);

// Appends the AMF0 encoding of the value. Kinds AMF0 cannot carry are written as the
// unsupported marker 0x0D. Fails only where a field would wrap: a name or class name
// over 65,535 bytes, a count or text over 32 bits, nesting beyond MAX_DEPTH, or an
// AMF3 value its encoder cannot write.
//
// A reader reads every AMF3 value of one AMF0 stream with one set of tables, so
// the AMF3 values written into one stream must share one encoder: this form gives
// every AMF3 value inside `v` one encoder of its own; a stream of several AMF0
// values passes one encoder to every call of the second form.
Result<void> write_value(std::vector<uint8_t>& out, const Value& v);
Result<void> write_value(std::vector<uint8_t>& out, const Value& v, AMF3Encoder& amf3);

}  // namespace vindle::lso
