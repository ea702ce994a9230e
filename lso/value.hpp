#pragma once
// The decoded AMF value tree shared by the AMF0 and AMF3 codecs, the shared-object
// (SOL) file and the remoting packet, and the one error type of the AMF library.
//
// A `Value` is a compact tagged record: `kind` says which of the fields below
// are meaningful. Nested values are held through shared handles (`ValueRef`), so
// one node may appear in several places of a tree and in a decoder's tables.
// Trees never contain cycles: back references stay `Reference` (AMF0) or
// `Amf3ObjectReference` (AMF3) values and are never resolved into handles.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindle::lso {

// The object identity of a decoded or script-built container; -1 means none.
struct ObjectId {
    int64_t value = -1;
    friend bool operator==(ObjectId, ObjectId) = default;
    friend auto operator<=>(ObjectId, ObjectId) = default;
};

// An AMF0 back reference: an index into the AMF0 object numbering, kept unresolved.
struct Reference {
    uint16_t value = 0;
    friend bool operator==(Reference, Reference) = default;
};

enum class Attribute : uint8_t { Dynamic = 0, External = 1 };

// A set of `Attribute`s (bit 0 Dynamic, bit 1 External).
struct Attributes {
    uint8_t bits = 0;
    bool has(Attribute a) const { return (bits >> static_cast<unsigned>(a)) & 1u; }
    Attributes& insert(Attribute a) {
        bits = static_cast<uint8_t>(bits | (1u << static_cast<unsigned>(a)));
        return *this;
    }
    friend bool operator==(Attributes, Attributes) = default;
};

struct ClassDefinition {
    std::string name;  // empty for an anonymous object
    Attributes attributes;
    std::vector<std::string> static_properties;  // sealed member names, in declaration order
    friend bool operator==(const ClassDefinition&, const ClassDefinition&) = default;
};

enum class AMFVersion : uint8_t { AMF0 = 0, AMF3 = 3 };

struct Value;
using ValueRef = std::shared_ptr<Value>;

struct Element {
    std::string name;
    ValueRef value;
};

enum class Kind : uint8_t {
    Number = 0,
    Bool,
    String,
    Object,
    Null,
    Undefined,
    ECMAArray,
    StrictArray,
    Date,
    Unsupported,
    XML,
    AMF3,
    Integer,
    ByteArray,
    VectorInt,
    VectorUInt,
    VectorDouble,
    VectorObject,
    Dictionary,
    Custom,
    Reference,
    Amf3ObjectReference,
};

// The name of a kind as the debug form prints it ("Number", "ECMAArray", ...).
std::string_view kind_name(Kind k);

// One AMF value. Which fields a kind uses:
//   Number: number.  Bool: flag.  String: text.  Integer: integer.
//   Object: id, elements, class_def.
//   ECMAArray: id, values (dense), elements (associative), length.
//   StrictArray: id, values.
//   Date: number (milliseconds since 1970), time_zone (AMF0 only).
//   XML: text, flag (e4x).
//   AMF3: values[0] (the AMF3 value carried in an AMF0 stream).
//   ByteArray: bytes.
//   VectorInt / VectorUInt / VectorDouble: ints / uints / doubles, flag (fixed).
//   VectorObject: id, values, text (element type name), flag (fixed).
//   Dictionary: id, pairs, flag (weak keys).
//   Custom: custom_elements, elements, class_def (id stays -1).
//   Reference: reference.  Amf3ObjectReference: id.
//   Null, Undefined, Unsupported: nothing.
// Copying a Value is its clone: own data is copied, nested handles are shared.
struct Value {
    Kind kind = Kind::Undefined;
    bool flag = false;
    uint16_t reference = 0;
    int32_t integer = 0;
    uint32_t length = 0;
    std::optional<uint16_t> time_zone;
    double number = 0.0;
    ObjectId id;
    std::string text;
    std::vector<Element> elements;
    std::vector<ValueRef> values;
    std::optional<ClassDefinition> class_def;
    std::vector<Element> custom_elements;
    std::vector<std::pair<ValueRef, ValueRef>> pairs;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ints;
    std::vector<uint32_t> uints;
    std::vector<double> doubles;

    // Builders, one per kind.
    static Value make_number(double v);
    static Value make_bool(bool v);
    static Value make_string(std::string v);
    static Value make_object(ObjectId id, std::vector<Element> elements, std::optional<ClassDefinition> def);
    static Value make_null();
    static Value make_undefined();
    static Value make_ecma_array(ObjectId id, std::vector<ValueRef> dense, std::vector<Element> assoc,
                                 uint32_t length);
    static Value make_strict_array(ObjectId id, std::vector<ValueRef> values);
    static Value make_date(double millis, std::optional<uint16_t> time_zone);
    static Value make_unsupported();
    static Value make_xml(std::string text, bool e4x);
    static Value make_amf3(ValueRef inner);
    static Value make_integer(int32_t v);
    static Value make_byte_array(std::vector<uint8_t> bytes);
    static Value make_vector_int(std::vector<int32_t> v, bool fixed);
    static Value make_vector_uint(std::vector<uint32_t> v, bool fixed);
    static Value make_vector_double(std::vector<double> v, bool fixed);
    static Value make_vector_object(ObjectId id, std::vector<ValueRef> values, std::string type_name,
                                    bool fixed);
    static Value make_dictionary(ObjectId id, std::vector<std::pair<ValueRef, ValueRef>> pairs,
                                 bool weak_keys);
    static Value make_custom(std::vector<Element> custom, std::vector<Element> elements,
                             std::optional<ClassDefinition> def);
    static Value make_reference(Reference r);
    static Value make_amf3_object_reference(ObjectId id);

    // Whether this kind carries an object identity of its own.
    bool has_identity() const;

    // Equality by content: same kind, every field equal, nested values compared
    // through their handles (a handle is always equal to itself), ids included,
    // numbers with IEEE equality.
    friend bool operator==(const Value& a, const Value& b);
};

// Both in value.cpp, so that the shared value's machinery is compiled once.
ValueRef make_ref(Value v);

// A new default value of the kind, built in place (no temporary to move and destroy).
ValueRef new_value(Kind k);

// One shared Undefined value, and the value of a handle (Undefined for an empty handle),
// both without copying.
const Value& undefined_value();
inline const Value& deref(const ValueRef& r) { return r ? *r : undefined_value(); }

// Equality of two handles by content (both empty handles are equal).
bool equal_refs(const ValueRef& a, const ValueRef& b);

// The debug forms: "Number(1.0)", "Object(ObjectId(-1), [Element { name: \"a\", ... }], None)", ...
// `limit` caps the text (a tree that shares nodes may print far larger than its bytes);
// a capped text ends with "...".
std::string debug_string(const Value& v, size_t limit = SIZE_MAX);
std::string debug_string(const Element& e, size_t limit = SIZE_MAX);
std::string debug_string(const ClassDefinition& d);
std::string debug_string(ObjectId id);
std::string debug_string(Reference r);
std::string debug_string(AMFVersion v);

// How deep containers may nest when read or written: far beyond real data,
// well within the stack.
inline constexpr unsigned MAX_DEPTH = 512;

namespace errors {

enum class ParseFailure : uint8_t { Tag, InvalidUtf8, EndOfInput, TooLarge, NoProgress, BadIndex };
std::string_view parse_failure_name(ParseFailure f);

enum class IoErrorKind : uint8_t { Other, UnexpectedEof, InvalidData };

// The one error of the AMF library.
struct Error {
    enum class Kind : uint8_t {
        // A length or count beyond the field that must hold it, or nesting beyond
        // MAX_DEPTH, met while writing.
        OutOfBounds,
        InvalidReference,
        UnsupportedType,
        Parse,
        PacketTooLarge,
        ObjectMissingFromReferenceTable,
        IoError,
    };
    Kind kind = Kind::Parse;
    uint16_t reference = 0;                    // InvalidReference
    uint8_t marker = 0;                        // UnsupportedType
    size_t remaining = 0;                      // Parse: bytes of input left at the failure point
    ParseFailure failure = ParseFailure::Tag;  // Parse
    uint64_t index = 0;                        // ObjectMissingFromReferenceTable
    std::string message;                       // IoError
    IoErrorKind io_kind = IoErrorKind::Other;

    static Error of(Kind k) {
        Error e;
        e.kind = k;
        return e;
    }
    static Error out_of_bounds() { return of(Kind::OutOfBounds); }
    static Error unsupported_type(uint8_t m) {
        Error e = of(Kind::UnsupportedType);
        e.marker = m;
        return e;
    }
    static Error parse(size_t remaining, ParseFailure f) {
        Error e = of(Kind::Parse);
        e.remaining = remaining;
        e.failure = f;
        return e;
    }
    static Error packet_too_large() { return of(Kind::PacketTooLarge); }

    bool is_parse(ParseFailure f) const { return kind == Kind::Parse && failure == f; }
    friend bool operator==(const Error&, const Error&) = default;
};

// "Parse(EndOfInput, 3 bytes left)", "UnsupportedType(9)", "PacketTooLarge", ...
std::string debug_string(const Error& e);

}  // namespace errors

template <class T>
using Result = std::expected<T, errors::Error>;

// A successful read: what was read and the input after it.
template <class T>
struct Parsed {
    std::span<const uint8_t> rest;
    T value;
};

}  // namespace vindle::lso
