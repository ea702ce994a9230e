#pragma once
// `avm1::Value`, the one value of ActionScript 1 and 2: every operand-stack slot,
// register, property value, argument and result. A small copyable tagged record;
// the GC pointer it may hold is traced by whoever stores the value.
//
// The conversions depend on the SWF version of the running activation and may call
// script ("valueOf", "toString"); those return `std::expected<_, Error>`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/display_object/display_object.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "gc/gc.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm1 {

class Activation;
class ObjectData;
class MovieClipReferenceData;
struct Error;
class Object;

using common::AvmString;

// A reference to a movie clip by its target path (clip_reference.hpp).
class MovieClipReference {
public:
    MovieClipReference() = default;
    explicit MovieClipReference(gc::Gc<MovieClipReferenceData> p) : ptr_(p) {}
    gc::Gc<MovieClipReferenceData> gc() const { return ptr_; }
    MovieClipReferenceData* operator->() const { return ptr_.get(); }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    friend bool operator==(MovieClipReference a, MovieClipReference b) { return a.ptr_ == b.ptr_; }

private:
    gc::Gc<MovieClipReferenceData> ptr_;
};

// Handle of a script object (object.hpp); equality is identity.
class Object {
public:
    Object() = default;
    Object(std::nullptr_t) {}
    Object(gc::Gc<ObjectData> p) : ptr_(p) {}  // NOLINT: handle conversion
    gc::Gc<ObjectData> gc() const { return ptr_; }
    ObjectData* get() const { return ptr_.get(); }
    ObjectData* operator->() const { return ptr_.get(); }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    friend bool operator==(Object a, Object b) { return a.ptr_ == b.ptr_; }

private:
    gc::Gc<ObjectData> ptr_;
};

enum class ValueKind : uint8_t { Undefined, Null, Bool, Number, String, Object, MovieClip };

class Value {
public:
    Value() = default;
    static Value undefined() { return Value(); }
    static Value null() { return Value(ValueKind::Null); }
    static Value boolean(bool b) {
        Value v(ValueKind::Bool);
        v.number_ = b ? 1.0 : 0.0;
        return v;
    }
    static Value number(double d) {
        Value v(ValueKind::Number);
        v.number_ = d;
        return v;
    }
    Value(double d) : kind_(ValueKind::Number), number_(d) {}               // NOLINT
    Value(AvmString s) : kind_(ValueKind::String), ptr_(s.repr().get()) {}  // NOLINT
    Value(Object o)
        : kind_(o ? ValueKind::Object : ValueKind::Undefined),
          ptr_(reinterpret_cast<gc::Object*>(o.get())) {}  // NOLINT
    Value(MovieClipReference r)
        : kind_(ValueKind::MovieClip), ptr_(reinterpret_cast<gc::Object*>(r.gc().get())) {}  // NOLINT

    ValueKind kind() const { return kind_; }
    bool is_undefined() const { return kind_ == ValueKind::Undefined; }
    bool is_null() const { return kind_ == ValueKind::Null; }
    bool is_nullish() const { return kind_ == ValueKind::Undefined || kind_ == ValueKind::Null; }
    bool is_primitive() const { return kind_ <= ValueKind::String; }
    bool as_bool_raw() const { return number_ != 0.0; }  // Bool kind only
    double as_number_raw() const { return number_; }     // Number kind only
    AvmString as_string_raw() const {                    // String kind only
        return AvmString(gc::Gc<common::AvmStringRepr>::from_raw(static_cast<common::AvmStringRepr*>(ptr_)));
    }
    Object as_object_raw() const {  // Object kind only
        return Object(gc::Gc<ObjectData>::from_raw(reinterpret_cast<ObjectData*>(ptr_)));
    }
    MovieClipReference as_clip_raw() const {  // MovieClip kind only
        return MovieClipReference(
            gc::Gc<MovieClipReferenceData>::from_raw(reinterpret_cast<MovieClipReferenceData*>(ptr_)));
    }
    // The object of an Object value, else null (no conversion, no resolution).
    Object object_or_null() const { return kind_ == ValueKind::Object ? as_object_raw() : Object(); }

    // The GC pointer held, if any (for tracing and barriers).
    bool holds_pointer() const { return kind_ >= ValueKind::String; }
    const gc::Object* gc_ptr() const { return holds_pointer() ? ptr_ : nullptr; }
    void trace(gc::Tracer& t) const {
        if (holds_pointer()) t.visit_object(ptr_);
    }
    void barrier(gc::Mutation& mc) const {
        if (holds_pointer()) mc.barrier(ptr_);
    }

    // ---- conversions (value.cpp) ----
    std::expected<AvmString, Error> coerce_to_string(Activation& a) const;
    std::expected<double, Error> coerce_to_f64(Activation& a) const;
    std::expected<int32_t, Error> coerce_to_i32(Activation& a) const;
    std::expected<uint32_t, Error> coerce_to_u32(Activation& a) const;
    bool as_bool(uint8_t swf_version) const;
    std::expected<Value, Error> to_primitive(Activation& a) const;
    std::expected<Object, Error> coerce_to_object(Activation& a) const;  // null for none
    std::expected<Object, Error> coerce_to_object_or_bare(Activation& a) const;
    Object as_object(Activation& a) const;  // no conversion; a clip resolves
    static std::expected<bool, Error> abstract_eq(Activation& a, Value left, Value right);
    // Bool or Undefined.
    static std::expected<Value, Error> abstract_lt(Activation& a, Value left, Value right);
    static std::expected<bool, Error> instance_of(Activation& a, Value value, Value constructor);
    std::optional<BlendMode> as_blend_mode() const;
    // Strict identity (`===` and natives' tests).
    static bool identical(Value a, Value b);

    // "Undefined", "Number(1.5)", "String(\"a\")", "Object(Object { ptr: 0x... })".
    std::string debug_string() const;

private:
    explicit Value(ValueKind k) : kind_(k) {}
    ValueKind kind_ = ValueKind::Undefined;
    // The number of Number and Bool values, the pointer of the others that hold
    // one (String, Object, MovieClip): 16 bytes in all.
    union {
        double number_ = 0.0;
        gc::Object* ptr_;
    };
};

// The number a string converts to at a SWF version: hexadecimal and octal forms
// from 6, a strict decimal read from 5, NaN made 0 below 5.
double string_to_f64(wstr::WStr units, uint8_t swf_version);

// The script text of a number (15 significant digits), as a new string or a common one.
AvmString number_to_string(common::StringContext& strings, double v);

}  // namespace vindle::avm1
