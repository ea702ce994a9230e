#pragma once
// `avm2::Value`: undefined, null, a boolean, a number, an integer, a string or
// an object.

#include <cmath>
#include <cstdint>
#include <string>

#include "core/avm2/object.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::avm2 {

class TranslationUnit;
template <class T>
class ResultOf;

class Value {
public:
    enum class Kind : uint8_t { Undefined, Null, Bool, Number, Integer, String, Object };

    Value() = default;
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
    bool as_bool() const { return b_; }
    double as_number() const { return d_; }
    int32_t as_integer() const { return i_; }
    common::AvmString as_string() const { return s_; }
    Object as_object() const { return o_; }

    // Same kind and same content (strings by text, objects by identity; NaN
    // equals NaN here: this is structural equality, not the script's ==).
    friend bool operator==(const Value& a, const Value& b);

    // The string conversion of primitives and the display text of objects.
    std::string to_display() const;

    void trace(gc::Tracer& t) const {
        if (kind_ == Kind::String) t.visit(s_.repr());
        if (kind_ == Kind::Object) o_.trace(t);
    }

private:
    explicit Value(Kind k) : kind_(k) {}
    Kind kind_ = Kind::Undefined;
    bool b_ = false;
    int32_t i_ = 0;
    double d_ = 0;
    common::AvmString s_;
    Object o_;
};

// Number to text as script strings show it: NaN, Infinity, -Infinity, integral
// values without a fraction, others in the shortest form that reads back.
std::string number_to_string(double d);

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
