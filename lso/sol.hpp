#pragma once
// Local shared-object (SOL) files: a fixed header, the object's name, the AMF
// version and a body of named values.
//
//     lso::read::Reader reader;                 // one per file
//     auto doc = reader.parse(bytes);           // Lso: header and body
//     auto out = lso::write::write_to_bytes(*doc);

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lso/amf0.hpp"
#include "lso/amf3.hpp"
#include "lso/value.hpp"

namespace vindle::lso {

struct LsoHeader {
    uint32_t length = 0;  // the file's length field: bytes after it
    std::string name;
    AMFVersion format_version = AMFVersion::AMF0;
};

struct Lso {
    LsoHeader header;
    std::vector<Element> body;
};

namespace read {

class Reader {
public:
    // The whole file, or an error; never a partial document.
    Result<Lso> parse(std::span<const uint8_t> bytes);

    AMF0Decoder& amf0() { return amf0_; }
    AMF3Decoder& amf3() { return amf3_; }

private:
    AMF3Decoder amf3_;
    AMF0Decoder amf0_;
};

}  // namespace read

namespace write {

// The file bytes; stores the computed length field into the document's header.
// Fails when the name passes 65,535 bytes, the file 4 GiB, or a value cannot be written.
Result<std::vector<uint8_t>> write_to_bytes(Lso& doc);

}  // namespace write

}  // namespace vindle::lso
