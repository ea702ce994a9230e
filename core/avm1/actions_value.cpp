// Value-computing actions: the SWF 4 number and string forms, the SWF 5 forms
// with script conversions, bitwise and logic actions, and typeof. The right
// operand is popped first; conversions run in the order each action fixes, so
// the `valueOf`s and `toString`s a script sees are called in that order.
#include <cmath>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/interpreter_internal.hpp"
#include "core/avm1/object.hpp"

namespace vindle::avm1::detail {

namespace {

// Negative zero compares equal to 0.0, so it is replaced by the positive literal; NaN compares
// unequal and passes through. Multiplying 0 by -5 gives -0.0 in C++, and this turns it into 0
// before a script can see it.
double zero_to_positive(double d) { return d == 0.0 ? 0.0 : d; }

// NaN and the infinities become 0 here, so the wrapping helper only receives finite numbers.
uint32_t to_uint32(double d) { return std::isfinite(d) ? wrapping_u32(d) : 0u; }
// Keeps the low 16 bits, so 65601 becomes 65.
uint16_t to_uint16(double d) { return static_cast<uint16_t>(to_uint32(d)); }

// Builds a string of one unit in the narrowest form that fits: 0x41 comes from the shared ASCII
// strings, 0xE9 is made from a one-byte unit and 0x20AC from a two-byte unit.
AvmString one_unit(Activation& a, uint16_t unit) {
    if (unit < 0x80) return AvmString(a.strings().common().ascii_char(static_cast<uint8_t>(unit)));
    if (unit < 0x100) {
        const uint8_t u8 = static_cast<uint8_t>(unit);
        return AvmString::make(a.gc(), wstr::WStr::from_units(std::span<const uint8_t>(&u8, 1)));
    }
    return AvmString::make(a.gc(), wstr::WStr::from_units(std::span<const uint16_t>(&unit, 1)));
}

// Unsigned unit-by-unit order; a prefix sorts first.
int compare_units(wstr::WStr l, wstr::WStr r) {
    // Only the shared length is walked, so neither side is read past its end. For "ab" against
    // "abc" the loop finds no difference and the length test below yields -1.
    const size_t n = std::min(l.len(), r.len());
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = l.unit(i), y = r.unit(i);
        if (x != y) return x < y ? -1 : 1;
    }
    return l.len() == r.len() ? 0 : (l.len() < r.len() ? -1 : 1);
}

bool same_units(wstr::WStr l, wstr::WStr r) { return compare_units(l, r) == 0; }

Result<Value> concat(Activation& a, AvmString l, AvmString r) {
    auto s = AvmString::try_concat(a.gc(), l, r);
    if (!s) {
        // A string past the engine's length limit: the script cannot go on.
        Avm1::log().error("String concatenation past the length limit");
        return fail(Error::of(ErrorKind::ExecutionTimeout));
    }
    return Value(*s);
}

// Both macros declare variables and may return from the enclosing function, so they need an
// Activation named `a` in scope, a Result return type and a braced block. Reusing a variable name
// in the same block would not compile.
#define POP_NUM(var, v)                         \
    auto var##_r = (v).coerce_to_f64(a);        \
    if (!var##_r) return fail(var##_r.error()); \
    const double var = *var##_r
#define POP_STR(var, v)                         \
    auto var##_r = (v).coerce_to_string(a);     \
    if (!var##_r) return fail(var##_r.error()); \
    const AvmString var = *var##_r

// The first switch settles arithmetic and comparison; the bitwise opcodes drop out of it to share
// the integer conversions below. Add, Multiply and Less convert the left operand first, the others
// the right. A failed conversion returns at once, so the second operand is then never converted.
Result<Value> binary_numeric(Activation& a, OpCode op, Value right, Value left) {
    switch (op) {
        case OpCode::Add: {
            POP_NUM(l, left);
            POP_NUM(r, right);
            return Value(zero_to_positive(l + r));
        }
        case OpCode::Multiply: {
            POP_NUM(l, left);
            POP_NUM(r, right);
            return Value(zero_to_positive(l * r));
        }
        case OpCode::Subtract: {
            POP_NUM(r, right);
            POP_NUM(l, left);
            return Value(zero_to_positive(l - r));
        }
        case OpCode::Divide: {
            POP_NUM(r, right);
            POP_NUM(l, left);
            // Before version 5 a zero divisor, negative zero included, produces this string
            // instead of a number. From version 5 on the floating-point division decides: 1 / 0 is
            // Infinity and 0 / 0 is NaN.
            if (r == 0.0 && a.swf_version < 5) return Value(a.str("#ERROR#"));
            return Value(zero_to_positive(l / r));
        }
        case OpCode::Modulo: {
            POP_NUM(r, right);
            POP_NUM(l, left);
            // fmod takes the sign of the left operand, so -5 modulo 3 is -2, and a zero divisor
            // gives NaN. An exact negative case such as -6 modulo 3 yields -0.0, hence the
            // normalising call.
            return Value(zero_to_positive(std::fmod(l, r)));
        }
        case OpCode::Equals: {
            POP_NUM(r, right);
            POP_NUM(l, left);
            return Value::boolean(l == r);
        }
        case OpCode::Less: {
            POP_NUM(l, left);
            POP_NUM(r, right);
            return Value::boolean(l < r);
        }
        default: break;
    }
    // Bitwise: the right side as an unsigned count first, then the left as int32.
    POP_NUM(rn, right);
    const uint32_t r = to_uint32(rn);
    auto li = VINDLE_TRY(left.coerce_to_i32(a));
    const int32_t l = li;
    // Only the low five bits count, so a shift by 33 acts as a shift by 1. Without the mask, a
    // count of 32 or more would be undefined behaviour in C++.
    const uint32_t shift = r & 31;
    switch (op) {
        case OpCode::BitAnd: return Value(static_cast<double>(l & static_cast<int32_t>(r)));
        case OpCode::BitOr: return Value(static_cast<double>(l | static_cast<int32_t>(r)));
        case OpCode::BitXor: return Value(static_cast<double>(l ^ static_cast<int32_t>(r)));
        case OpCode::BitLShift:
            // The shift is done on unsigned bits and the result read back as signed, so 1 shifted
            // by 31 becomes -2147483648.
            return Value(static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(l) << shift)));
        // The left side is signed here, so the sign is kept: -8 shifted right by 1 is -4.
        case OpCode::BitRShift: return Value(static_cast<double>(l >> shift));
        case OpCode::BitURShift: {
            const uint32_t u = static_cast<uint32_t>(l) >> shift;
            // Versions 8 and 9 read the result as signed. This shows only when the top bit
            // survives, which takes a negative left side and a shift of 0: -1 gives -1 here and
            // 4294967295 in other versions.
            if (a.swf_version == 8 || a.swf_version == 9)
                return Value(static_cast<double>(static_cast<int32_t>(u)));
            return Value(static_cast<double>(u));
        }
        default: return Value();
    }
}

// Both operands are reduced to primitives, right first, before choosing between joining and
// adding, so an object whose primitive is a string also joins. One string is enough: 1 and "2"
// give "12", while 1 and 2 give 3.
Result<Value> add2(Activation& a, Value right, Value left) {
    auto rp = VINDLE_TRY(right.to_primitive(a));
    auto lp = VINDLE_TRY(left.to_primitive(a));
    if (lp.kind() == ValueKind::String || rp.kind() == ValueKind::String) {
        AvmString ls, rs;
        // A primitive that is already a string is used as it stands; only the other side goes
        // through a conversion that can fail.
        if (lp.kind() == ValueKind::String) {
            ls = lp.as_string_raw();
        } else {
            POP_STR(s, lp);
            ls = s;
        }
        if (rp.kind() == ValueKind::String) {
            rs = rp.as_string_raw();
        } else {
            POP_STR(s, rp);
            rs = s;
        }
        return concat(a, ls, rs);
    }
    POP_NUM(l, lp);
    POP_NUM(r, rp);
    return Value(zero_to_positive(l + r));
}

Result<Value> string_binary(Activation& a, OpCode op, Value right, Value left) {
    // This opcode converts the left operand first, unlike the other three, so it cannot share the
    // conversions below.
    if (op == OpCode::StringGreater) {
        POP_STR(l, left);
        POP_STR(r, right);
        return Value::boolean(compare_units(l, r) > 0);
    }
    POP_STR(r, right);
    POP_STR(l, left);
    switch (op) {
        case OpCode::StringAdd: return concat(a, l, r);
        case OpCode::StringEquals: return Value::boolean(same_units(l, r));
        case OpCode::StringLess: return Value::boolean(compare_units(l, r) < 0);
        default: return Value();
    }
}

Result<Value> string_extract(Activation& a) {
    // The stack holds the count on top, then the index, then the string. All three are popped
    // before any conversion runs, so a failing conversion still leaves the stack without them.
    Value count_v = a.stack_pop();
    Value index_v = a.stack_pop();
    Value string_v = a.stack_pop();
    POP_NUM(cn, count_v);
    const uint32_t count = to_uint32(cn);
    auto index = VINDLE_TRY(index_v.coerce_to_i32(a));
    POP_STR(s, string_v);
    const size_t len = s.as_wstr().len();
    // Script indexes start at 1, and anything below that means the first unit.
    size_t start = index < 1 ? 0 : static_cast<size_t>(index - 1);
    // A count that is negative as int32 means the rest of the string. Otherwise the end is capped
    // at the length: "hello" with index 2 and count 3 gives start 1 and end 4, hence "ell".
    size_t end = static_cast<int32_t>(count) < 0 ? len : std::min<size_t>(start + count, len);
    // An index past the end would leave start above end: index 9 on "hello" gives start 8 and end
    // 5. Lowering start to 5 keeps the range valid, and the next test returns the empty string.
    start = std::min(start, end);
    if (start >= len) return Value(AvmString(a.strings().common().str_empty));
    return Value(AvmString::make(a.gc(), s.as_wstr().slice(start, end)));
}

// Looks only at the kind of the value and converts nothing, so unlike its neighbours it has no
// failure path.
Value type_of(Activation& a, Value v) {
    const auto& c = a.strings().common();
    switch (v.kind()) {
        case ValueKind::Undefined: return Value(AvmString(c.str_undefined));
        case ValueKind::Null: return Value(AvmString(c.str_null));
        case ValueKind::Bool: return Value(AvmString(c.str_boolean));
        case ValueKind::Number: return Value(AvmString(c.str_number));
        case ValueKind::String: return Value(AvmString(c.str_string));
        case ValueKind::MovieClip: return Value(AvmString(c.str_movieclip));
        case ValueKind::Object:
            // Functions share the Object kind, so callability tells them apart.
            return Value(AvmString(fn::is_callable(v.as_object_raw()) ? c.str_function : c.str_object));
    }
    return Value();
}

Result<Value> unary(Activation& a, OpCode op, Value v) {
    switch (op) {
        case OpCode::Increment: {
            POP_NUM(n, v);
            return Value(zero_to_positive(n + 1));
        }
        case OpCode::Decrement: {
            POP_NUM(n, v);
            return Value(zero_to_positive(n - 1));
        }
        case OpCode::ToInteger: {
            POP_NUM(n, v);
            // Going through 32 bits unsigned and then signed makes 4294967295 come out as -1, and
            // NaN as 0. An integer has no negative zero, so no normalising is needed.
            return Value(static_cast<double>(static_cast<int32_t>(to_uint32(n))));
        }
        case OpCode::ToNumber: {
            POP_NUM(n, v);
            return Value(zero_to_positive(n));
        }
        case OpCode::ToString: {
            POP_STR(s, v);
            return Value(s);
        }
        case OpCode::Not: return Value::boolean(!v.as_bool(a.swf_version));
        case OpCode::StringLength:
        case OpCode::MBStringLength: {
            POP_STR(s, v);
            // Both length opcodes count 16-bit units, so a character stored as a surrogate pair
            // counts as 2.
            return Value(static_cast<double>(s.as_wstr().len()));
        }
        case OpCode::CharToAscii: {
            POP_STR(s, v);
            const wstr::WStr w = s.as_wstr();
            // An empty string has no first unit to read, so it answers 0.
            if (w.is_empty()) return Value(0.0);
            const uint16_t u = w.unit(0);
            // A surrogate half is not a character by itself and is reported as the replacement
            // character, 65533.
            return Value(static_cast<double>(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u));
        }
        case OpCode::MBCharToAscii: {
            POP_STR(s, v);
            const wstr::WStr w = s.as_wstr();
            if (w.is_empty()) return Value(0.0);
            const uint16_t u = w.unit(0);
            // Before version 6 only the low byte is reported, so 0x20AC gives 172. This comes
            // ahead of the surrogate test, which therefore applies from version 6 on.
            if (a.swf_version < 6) return Value(static_cast<double>(u & 0xFF));
            return Value(static_cast<double>(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u));
        }
        case OpCode::AsciiToChar:
        case OpCode::MBAsciiToChar: {
            POP_NUM(n, v);
            const uint16_t c = to_uint16(n);
            // Code 0 gives an empty string, not a string holding a zero unit. The test follows the
            // cut to 16 bits, so 65536 lands here too.
            if (c == 0) return Value(AvmString(a.strings().common().str_empty));
            const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
            // The multibyte opcode replaces surrogates in every version, the plain one only from
            // version 6; below that the raw unit is kept.
            if (surrogate && (op == OpCode::MBAsciiToChar || a.swf_version >= 6))
                return Value(one_unit(a, 0xFFFD));
            return Value(one_unit(a, c));
        }
        case OpCode::TypeOf: return type_of(a, v);
        default: return Value();
    }
}

#undef POP_NUM
#undef POP_STR

}  // namespace

// Returns false for an opcode it does not handle, leaving the stack and `out` untouched. True
// means the opcode was handled, whether it succeeded or failed, and `out` then holds the outcome.
bool run_value_action(Activation& a, OpCode op, size_t next, Result<Step>& out) {
    Result<Value> r;
    switch (op) {
        case OpCode::Add:
        case OpCode::Subtract:
        case OpCode::Multiply:
        case OpCode::Divide:
        case OpCode::Modulo:
        case OpCode::Equals:
        case OpCode::Less:
        case OpCode::BitAnd:
        case OpCode::BitOr:
        case OpCode::BitXor:
        case OpCode::BitLShift:
        case OpCode::BitRShift:
        case OpCode::BitURShift: {
            // The pops are separate statements because C++ does not fix the order in which call
            // arguments are evaluated; folded into the call, the operands could be swapped.
            Value right = a.stack_pop();
            Value left = a.stack_pop();
            r = binary_numeric(a, op, right, left);
            break;
        }
        case OpCode::Add2: {
            Value right = a.stack_pop();
            Value left = a.stack_pop();
            r = add2(a, right, left);
            break;
        }
        case OpCode::StringAdd:
        case OpCode::StringEquals:
        case OpCode::StringLess:
        case OpCode::StringGreater: {
            Value right = a.stack_pop();
            Value left = a.stack_pop();
            r = string_binary(a, op, right, left);
            break;
        }
        case OpCode::Less2:
        case OpCode::Greater: {
            Value right = a.stack_pop();
            Value left = a.stack_pop();
            // Greater is answered by the less-than test with its operands exchanged: 5 > 3 is
            // asked as 3 < 5.
            r = op == OpCode::Less2 ? Value::abstract_lt(a, left, right) : Value::abstract_lt(a, right, left);
            break;
        }
        case OpCode::Equals2: {
            Value right = a.stack_pop();
            Value left = a.stack_pop();
            auto e = Value::abstract_eq(a, left, right);
            if (e)
                r = Value::boolean(*e);
            else
                r = fail(e.error());
            break;
        }
        case OpCode::StrictEquals: {
            Value right = a.stack_pop();
            Value left = a.stack_pop();
            r = Value::boolean(Value::identical(left, right));
            break;
        }
        case OpCode::And:
        case OpCode::Or: {
            // Both operands are popped before the logic runs. Popping inside the && or || could
            // skip the second pop and leave a stray value on the stack.
            const bool right = a.stack_pop().as_bool(a.swf_version);
            const bool left = a.stack_pop().as_bool(a.swf_version);
            r = Value::boolean(op == OpCode::And ? (left && right) : (left || right));
            break;
        }
        case OpCode::StringExtract:
        case OpCode::MBStringExtract: r = string_extract(a); break;
        case OpCode::Increment:
        case OpCode::Decrement:
        case OpCode::ToInteger:
        case OpCode::ToNumber:
        case OpCode::ToString:
        case OpCode::Not:
        case OpCode::StringLength:
        case OpCode::MBStringLength:
        case OpCode::CharToAscii:
        case OpCode::MBCharToAscii:
        case OpCode::AsciiToChar:
        case OpCode::MBAsciiToChar:
        case OpCode::TypeOf: r = unary(a, op, a.stack_pop()); break;
        default: return false;
    }
    // On failure the operands are already gone and nothing is pushed in their place; the error
    // travels through `out`.
    if (!r) {
        out = fail(r.error());
        return true;
    }
    a.stack_push(*r);
    out = cont(next);
    return true;
}

}  // namespace vindle::avm1::detail
