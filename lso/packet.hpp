#pragma once
// AMF remoting packets: the bodies of NetConnection calls and of their replies.
// Values always travel in AMF0 (an AMF3 value behind the AVM+ switch marker),
// whatever the packet's version says.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lso/value.hpp"

namespace vindle::lso::packet {

struct PacketHeader {
    std::string name;
    bool must_understand = false;
    ValueRef value;
};

struct Message {
    std::string target_uri;
    std::string response_uri;
    ValueRef contents;
};

struct Packet {
    AMFVersion version = AMFVersion::AMF0;
    std::vector<PacketHeader> headers;
    std::vector<Message> messages;
};

namespace write {
// The packet bytes, or PacketTooLarge when a count or text passes 65,535 or an encoded
// value passes 4 GiB; a value AMF0 cannot write fails with its own error.
Result<std::vector<uint8_t>> write_to_bytes(const Packet& packet);
}  // namespace write

namespace read {
// A whole packet. The version must be 0 or 3; every header and message value is read
// by a fresh AMF0 decoder from the bytes its length field gives (a length of
// 0xFFFFFFFF, which servers send when they did not count, means: as far as the value
// goes). Bytes after the last message fail with EndOfInput.
Result<Packet> parse(std::span<const uint8_t> bytes);
}  // namespace read

}  // namespace vindle::lso::packet
