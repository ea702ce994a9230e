#pragma once
// AMF3: the compact encoding of ActionScript 3 values, with its string, object
// and trait back-reference tables.
//
//     AMF3Decoder dec;
//     auto r = dec.parse_single_element(bytes);   // r->value, r->rest
//     AMF3Encoder enc;
//     std::vector<uint8_t> out;
//     enc.write_value(out, *r->value);
//
// One decoder (or encoder) spans every value of one stream, so that later values
// may refer back to earlier ones.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "lso/value.hpp"

namespace vindle::lso {

class AMF3Decoder;
class AMF3Encoder;

// Reads the externalized body of a class: input and decoder in, rest and elements out.
using ExternalDecoderFn =
    std::function<Result<Parsed<std::vector<Element>>>(std::span<const uint8_t>, AMF3Decoder&)>;
// Writes the externalized body of a class (the custom elements of a `Custom` value).
using ExternalEncoderFn =
    std::function<Result<void>(std::vector<uint8_t>&, const std::vector<Element>&, AMF3Encoder&)>;

class AMF3Decoder {
public:
    // One value with its marker; bytes after it are left to the caller.
    Result<Parsed<ValueRef>> parse_single_element(std::span<const uint8_t> input);
    // One string (inline or from the string table) as bytes.
    Result<Parsed<std::string>> parse_byte_stream(std::span<const uint8_t> input);
    // One U29.
    static Result<Parsed<uint32_t>> read_int(std::span<const uint8_t> input);

    void register_external(std::string class_name, ExternalDecoderFn fn) {
        externals_[std::move(class_name)] = std::move(fn);
    }

    const std::vector<std::string>& string_table() const { return strings_; }
    const std::vector<ValueRef>& object_table() const { return objects_; }
    const std::vector<ClassDefinition>& trait_table() const { return traits_; }

private:
    friend struct Amf3Reading;
    std::vector<std::string> strings_;
    std::vector<ValueRef> objects_;
    std::vector<ClassDefinition> traits_;
    std::map<std::string, ExternalDecoderFn, std::less<>> externals_;
    int64_t next_id_ = 0;
    unsigned depth_ = 0;
};

class AMF3Encoder {
public:
    AMF3Encoder();
    ~AMF3Encoder();
    AMF3Encoder(AMF3Encoder&&) noexcept;
    AMF3Encoder& operator=(AMF3Encoder&&) noexcept;

    // Appends the value's encoding. Fails (writing nothing useful: the caller drops
    // the output) on what AMF3 cannot carry: an AMF0 `Reference`, an object reference
    // to an id never written, an externalizable value with no registered writer,
    // a length or count beyond 29 bits, or nesting beyond MAX_DEPTH.
    Result<void> write_value(std::vector<uint8_t>& out, const Value& v);
    // A string: 0x01 when empty, a back reference when written before, else inline.
    Result<void> write_byte_string(std::vector<uint8_t>& out, std::string_view s);
    // An `Object` or `Custom` value, marker included.
    Result<void> write_object_element(std::vector<uint8_t>& out, const Value& v);
    // One U29 (0 to 0x1FFFFFFF; the signed 29-bit integers in their 29-bit two's complement).
    static void write_int(std::vector<uint8_t>& out, int32_t v);
    // For writers that lay out an object themselves, after its 0x0A marker: the
    // traits (a reference to traits written before, or in full), then, for a
    // dynamic class, each member name (by its position in the object) with its
    // value, and 0x01. The object itself takes a place in the object list that
    // only matters to later references, which such writers do not make.
    Result<void> write_traits(std::vector<uint8_t>& out, const ClassDefinition& def);
    // The name of the dynamic member at this position of its object.
    Result<void> write_member_name(std::vector<uint8_t>& out, size_t position, std::string_view s);

    void register_external(std::string class_name, ExternalEncoderFn fn) {
        externals_[std::move(class_name)] = std::move(fn);
    }

private:
    struct Tables;
    std::unique_ptr<Tables> t_;
    std::map<std::string, ExternalEncoderFn, std::less<>> externals_;
    unsigned depth_ = 0;
    Result<void> write_handle(std::vector<uint8_t>& out, const ValueRef& r);
    // A string that is not empty, inline or as a reference; its number in the string table.
    Result<uint32_t> write_table_string(std::vector<uint8_t>& out, std::string_view s);
    Result<void> write_traits_header(std::vector<uint8_t>& out, const ClassDefinition& def, bool external);
    // `handle` is the handle the value was reached through; none for a value handed
    // in by reference, which may be reached again through other handles.
    Result<void> write_child(std::vector<uint8_t>& out, const Value& v, const ValueRef* handle);
    Result<void> write_inner(std::vector<uint8_t>& out, const Value& v, const ValueRef* handle);
};

// The largest length or count a U29 header can carry (it loses one bit to the inline flag).
inline constexpr uint32_t U29_MAX_LENGTH = 0x0FFFFFFF;

}  // namespace vindle::lso
