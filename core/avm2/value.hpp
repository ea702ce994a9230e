#pragma once
// `avm2::Value`: undefined, null, a boolean, a number, an integer, a string or
// an object, in a small tagged union copied freely. Its coercions (ToBoolean,
// ToNumber, ToInt32, ToUint32, ToString, ToPrimitive, coercion to a class and
// the type test behind `is`) are here; equality and comparison in
// equality.hpp, number text in number_format.hpp and number_parse.hpp.
//
// The fallible coercions return `Result` (error.hpp). The numeric ones answer
// numbers inline and call out for every other kind; they are templates only so
// that this header need not see `Error`, which holds values itself: callers
// include error.hpp (every header that declares a fallible operation does).

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include "base/numeric.hpp"
#include "core/avm2/object.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::avm2 {

class Activation;
class ClassData;
class Error;

// The preference ToPrimitive is given.
enum class Hint : uint8_t { String, Number };

class Value {
public:
    enum class Kind : uint8_t { Undefined, Null, Bool, Number, Integer, String, Object };

    Value() : kind_(Kind::Undefined), d_(0) {}
    static Value undefined() { return Value(); }
    static Value null() { return Value(Kind::Null); }
    static Value boolean(bool b) {
        Value v(Kind::Bool);
        v.b_ = b;
        return v;
    }
    static Value number(double d) {
        Value v(Kind::Number);
        v.d_ = d;
        return v;
    }
    static Value integer(int32_t i) {
        Value v(Kind::Integer);
        v.i_ = i;
        return v;
    }
    // An Integer below 2^31, a Number above.
    static Value from_u32(uint32_t u) {
        return u < 0x80000000u ? integer(static_cast<int32_t>(u)) : number(static_cast<double>(u));
    }
    static Value string(common::AvmString s) {
        Value v(Kind::String);
        v.s_ = s;
        return v;
    }
    static Value object(Object o) {
        Value v(Kind::Object);
        v.o_ = o;
        return v;
    }

    Kind kind() const { return kind_; }
    bool is_undefined() const { return kind_ == Kind::Undefined; }
    bool is_null() const { return kind_ == Kind::Null; }
    // Undefined or null.
    bool is_nullish() const { return kind_ <= Kind::Null; }
    // A Number or an Integer.
    bool is_number() const { return kind_ == Kind::Number || kind_ == Kind::Integer; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_object() const { return kind_ == Kind::Object; }

    // The payloads; a value of another kind gives false, 0 or a null handle.
    bool as_bool() const { return kind_ == Kind::Bool && b_; }
    double as_number() const { return kind_ == Kind::Number ? d_ : 0.0; }
    int32_t as_integer() const { return kind_ == Kind::Integer ? i_ : 0; }
    common::AvmString as_string() const { return kind_ == Kind::String ? s_ : common::AvmString(); }
    Object as_object() const { return kind_ == Kind::Object ? o_ : Object(); }
    // A number of either variant as a double; 0 for other kinds.
    double as_f64() const { return kind_ == Kind::Integer ? static_cast<double>(i_) : as_number(); }

    // Same kind and same content (strings by text, objects by identity; NaN
    // equals NaN here: this is structural equality, not the script's ==).
    friend bool operator==(const Value& a, const Value& b);

    // The string conversion of primitives and the display text of objects,
    // without running script code.
    std::string to_display() const;
    // "Undefined", "Bool(true)", "Number(1.5)", "Integer(3)", "String(...)", "Object(...)".
    std::string debug_string() const;

    // ---- Coercions --------------------------------------------------------

    // ToBoolean.
    bool coerce_to_boolean() const;

    // ToNumber: strings through `string_to_f64`, then `string_to_int`; objects
    // through ToPrimitive with the Number hint.
    template <class E = Error>
    std::expected<double, E> coerce_to_number(Activation& activation) const {
        if (kind_ == Kind::Number) return d_;
        if (kind_ == Kind::Integer) return static_cast<double>(i_);
        return this->template coerce_to_number_slow<E>(activation);
    }
    // ToInt32 and ToUint32: NaN and the infinities give 0, everything else is
    // truncated and wrapped modulo 2^32.
    template <class E = Error>
    std::expected<int32_t, E> coerce_to_i32(Activation& activation) const {
        if (kind_ == Kind::Integer) return i_;
        if (kind_ == Kind::Number) return wrap_i32(d_);
        return this->template coerce_to_i32_slow<E>(activation);
    }
    template <class E = Error>
    std::expected<uint32_t, E> coerce_to_u32(Activation& activation) const {
        if (kind_ == Kind::Integer) return static_cast<uint32_t>(i_);
        if (kind_ == Kind::Number) return wrap_u32(d_);
        return this->template coerce_to_u32_slow<E>(activation);
    }
    // ToString.
    template <class E = Error>
    std::expected<common::AvmString, E> coerce_to_string(Activation& activation) const;
    // ToPrimitive: objects call toString and valueOf (in the order of the
    // hint; without one, Date objects take String and all others Number).
    template <class E = Error>
    std::expected<Value, E> coerce_to_primitive(std::optional<Hint> hint, Activation& activation) const;
    // Coercion to a class by its built-in type; TypeError 1034 when the value
    // is none of the class's instances.
    template <class E = Error>
    std::expected<Value, E> coerce_to_type(Activation& activation, const ClassData& cls) const;

    // The type test behind `is`.
    bool is_of_type(Activation& activation, const ClassData& cls) const;
    // The class of a primitive (Boolean, Number, String) or an object's
    // instance class; undefined and null have none (fatal).
    gc::Gc<ClassData> instance_class(Activation& activation) const;

    void trace(gc::Tracer& t) const {
        if (kind_ == Kind::String) t.visit(s_.repr());
        if (kind_ == Kind::Object) o_.trace(t);
    }

    // The slow paths of the numeric coercions: never given a kind their fast
    // path answers ("Handled by fast path").
    template <class E = Error>
    std::expected<double, E> coerce_to_number_slow(Activation& activation) const;
    template <class E = Error>
    std::expected<int32_t, E> coerce_to_i32_slow(Activation& activation) const;
    template <class E = Error>
    std::expected<uint32_t, E> coerce_to_u32_slow(Activation& activation) const;

private:
    explicit Value(Kind k) : kind_(k), d_(0) {}
    static uint32_t wrap_u32(double d) { return wrapping_u32(d); }
    static int32_t wrap_i32(double d) { return wrapping_i32(d); }

    Kind kind_;
    union {
        bool b_;
        double d_;
        int32_t i_;
        common::AvmString s_;
        Object o_;
    };
};

static_assert(std::is_trivially_copyable_v<Value>, "values are copied as bytes");

// The coercions exist for the one error type (value.cpp).
template <>
std::expected<double, Error> Value::coerce_to_number_slow<Error>(Activation&) const;
template <>
std::expected<int32_t, Error> Value::coerce_to_i32_slow<Error>(Activation&) const;
template <>
std::expected<uint32_t, Error> Value::coerce_to_u32_slow<Error>(Activation&) const;
template <>
std::expected<common::AvmString, Error> Value::coerce_to_string<Error>(Activation&) const;
template <>
std::expected<Value, Error> Value::coerce_to_primitive<Error>(std::optional<Hint>, Activation&) const;
template <>
std::expected<Value, Error> Value::coerce_to_type<Error>(Activation&, const ClassData&) const;

// The text of a Number as ToString gives it.
std::string number_to_string(double d);
// ToString of a Number as a script string: the fixed texts ("NaN", "0", ...)
// are the common strings, every other text a new string.
common::AvmString number_string(Activation& activation, double d);

// A GC field holding a value.
class ValueMember {
public:
    ValueMember() = default;
    ValueMember(gc::Mutation& mc, Value v) { set(mc, v); }
    void set(gc::Mutation& mc, Value v) {
        if (v.kind() == Value::Kind::String) mc.barrier(v.as_string().repr().get());
        if (v.kind() == Value::Kind::Object) mc.barrier(v.as_object().ptr().get());
        v_ = v;
    }
    const Value& get() const { return v_; }
    void trace(gc::Tracer& t) const { v_.trace(t); }

private:
    Value v_;
};

}  // namespace vindle::avm2
