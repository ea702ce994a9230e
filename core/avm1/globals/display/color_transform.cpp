// The AVM1 `flash.geom.ColorTransform` class: eight doubles held by the script
// object, changed in place by its accessors.
#include "core/avm1/globals/display/color_transform.hpp"

#include <cmath>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1::color_transform {

namespace {

// Getter numbers 0..7 (the values in payload order) and 8 (rgb); setters are the
// same plus SETTER.
constexpr uint16_t RGB = 8;
// One native function serves the whole class, so the number ranges must not overlap: getters stay
// below 100, setters take 100 to 108 and methods start at 200. A new value has to fit below
// SETTER.
constexpr uint16_t SETTER = 100;
constexpr uint16_t CONCAT = 200;
constexpr uint16_t TO_STRING = 201;

// `of` reads the object's native slot at once, so a null object is caught here. The accessors then
// treat null and foreign objects alike.
ColorTransformObject* payload_of(Object o) { return o ? of(o) : nullptr; }

Value get_value(Object self, uint16_t index) {
    ColorTransformObject* ct = payload_of(self);
    if (!ct) return Value();
    if (index == RGB) {
        // The channels are added, not masked, so an offset outside 0 to 255 spills into its
        // neighbour: a green of 256 reads like a red of 1. The sum is unsigned, and a blue of -1
        // with the others 0 reads as 4294967295.
        const uint32_t r = wrapping_u32(ct->values[4]);
        const uint32_t g = wrapping_u32(ct->values[5]);
        const uint32_t b = wrapping_u32(ct->values[6]);
        return Value(static_cast<double>(static_cast<uint32_t>(r * 65536u + g * 256u + b)));
    }
    return Value(script_number(ct->values[index]));
}

Result<Value> set_value(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    ColorTransformObject* ct = payload_of(self);
    // Without an argument, or on an object of another kind, nothing is converted or stored.
    if (!ct || args.empty()) return Value();
    if (index == RGB) {
        auto v = VINDLE_TRY(args[0].coerce_to_f64(a));
        const uint32_t rgb = wrapping_u32(v);
        // As with a tint, the colour multipliers go to 0 and the offsets carry the colour:
        // 0x336699 stores 51, 102 and 153. Slots 3 and 7, the alpha pair, are left alone.
        ct->values[0] = ct->values[1] = ct->values[2] = 0.0;
        ct->values[4] = (rgb >> 16) & 0xFF;
        ct->values[5] = (rgb >> 8) & 0xFF;
        ct->values[6] = rgb & 0xFF;
        return Value();
    }
    auto v = VINDLE_TRY(args[0].coerce_to_f64(a));
    // Kept as a full double with no clamping or rounding. The 16-bit limits come in when to_fixed
    // makes a display transform of it.
    ct->values[index] = v;
    return Value();
}

// Changes this object in place and leaves the argument as it was. The result acts like the
// argument's transform followed by this object's old one.
Result<Value> concat(Object self, std::span<const Value> args) {
    ColorTransformObject* first = payload_of(self);
    if (!first || args.empty()) return Value();
    ColorTransformObject* second = payload_of(args[0].object_or_null());
    if (!second) return Value();
    auto& t = first->values;
    const auto& s = second->values;
    // Offsets must come first because they need the multipliers from before the call. With
    // multiplier 0.5 and offset 10, joined with 2 and 100, the offset becomes 100 * 0.5 + 10 = 60
    // and then the multiplier 1; the other order would give 110. Passing the object itself also
    // works, since each slot is read before it is overwritten.
    for (int i = 0; i < 4; ++i) t[4 + i] = s[4 + i] * t[i] + t[4 + i];
    for (int i = 0; i < 4; ++i) t[i] = t[i] * s[i];
    return Value();
}

Result<Value> to_string(Activation& a, Object self) {
    static constexpr std::string_view NAMES[] = {"redMultiplier",   "greenMultiplier", "blueMultiplier",
                                                 "alphaMultiplier", "redOffset",       "greenOffset",
                                                 "blueOffset",      "alphaOffset"};
    AvmString out = a.str("(");
    bool first = true;
    for (std::string_view n : NAMES) {
        // Goes through the properties by name rather than the payload, so script that replaces one
        // changes the text, and an error raised there ends the call.
        auto v = VINDLE_TRY(obj::get(a, self, a.str(n)));
        auto s = VINDLE_TRY(v.coerce_to_string(a));
        std::string label = first ? "" : ", ";
        label += n;
        label += "=";
        first = false;
        out = AvmString::concat(a.gc(), out, a.str(label));
        out = AvmString::concat(a.gc(), out, s);
    }
    return Value(AvmString::concat(a.gc(), out, a.str(")")));
}

// The tests rely on ascending order. Assigning `greenOffset` arrives as 105, passes the first
// test, and reaches set_value as slot 5.
Result<Value> dispatch(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index < SETTER) return get_value(self, index);
    if (index < CONCAT) return set_value(a, self, args, static_cast<uint16_t>(index - SETTER));
    if (index == CONCAT) return concat(self, args);
    if (index == TO_STRING) return to_string(a, self);
    return Value();
}

// Eight or more arguments are converted in order, and a single ColorTransform is copied. Other
// counts, or a single argument of another kind, leave the identity values.
Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    std::array<double, 8> values{1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    if (args.size() >= 8) {
        for (size_t i = 0; i < 8; ++i) {
            auto v = VINDLE_TRY(args[i].coerce_to_f64(a));
            values[i] = v;
        }
    } else if (args.size() == 1) {
        if (ColorTransformObject* source = payload_of(args[0].object_or_null())) values = source->values;
    }
    // The payload is attached after all conversions, so a failing argument does not give the
    // object a half-filled one. The array is copied in, so source and copy do not share values.
    auto p = a.gc().alloc<ColorTransformObject>();
    p->values = values;
    NativeObject n = NativeObject::of(NativeKind::ColorTransform);
    n.state = p;
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

// Runs when the class is called without `new`; the real constructor is passed separately in
// `payload`.
Result<Value> call_does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

// Built on first use and kept for the life of the program, which keeps the span from
// proto_declarations valid.
const std::vector<Declaration>& table() {
    static const std::vector<Declaration> t = [] {
        std::vector<Declaration> d;
        constexpr std::string_view NAMES[] = {"alphaMultiplier", "redMultiplier", "greenMultiplier",
                                              "blueMultiplier",  "alphaOffset",   "redOffset",
                                              "greenOffset",     "blueOffset"};
        // Payload order of each listed name.
        constexpr uint16_t SLOTS[] = {3, 0, 1, 2, 7, 4, 5, 6};
        // The names are listed alpha first while the payload has alpha last, and SLOTS bridges the
        // two. `alphaMultiplier` gets getter 3 and setter 103. Both arrays must be changed
        // together.
        for (size_t i = 0; i < 8; ++i)
            d.push_back(Declaration::native_getter(NAMES[i], dispatch, SLOTS[i],
                                                   static_cast<uint16_t>(SLOTS[i] + SETTER), 0));
        d.push_back(Declaration::native_getter("rgb", dispatch, RGB, static_cast<uint16_t>(RGB + SETTER), 0));
        d.push_back(Declaration::native_method("concat", dispatch, CONCAT, 0));
        d.push_back(Declaration::native_method("toString", dispatch, TO_STRING, 0));
        return d;
    }();
    return t;
}

}  // namespace

// Needs a non-null object. The kind is tested before the cast because static_cast checks nothing,
// and the returned pointer is not owned by the caller.
ColorTransformObject* of(Object o) {
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::ColorTransform || !n.state) return nullptr;
    return static_cast<ColorTransformObject*>(n.state.get());
}

// Clamps where `Color.setTransform` wraps: a multiplier of 0.5 gives 128, while 200 gives 51200
// and is held at 32767.
swf::ColorTransform to_fixed(const std::array<double, 8>& v) {
    swf::ColorTransform ct;
    ct.r_multiply = swf::Fixed8(saturating_i16(v[0] * 256.0));
    ct.g_multiply = swf::Fixed8(saturating_i16(v[1] * 256.0));
    ct.b_multiply = swf::Fixed8(saturating_i16(v[2] * 256.0));
    ct.a_multiply = swf::Fixed8(saturating_i16(v[3] * 256.0));
    ct.r_add = saturating_i16(v[4]);
    ct.g_add = saturating_i16(v[5]);
    ct.b_add = saturating_i16(v[6]);
    ct.a_add = saturating_i16(v[7]);
    return ct;
}

// Dividing by 256 is exact in a double, so to_fixed restores the same transform. The other way
// round loses precision: 0.3 becomes 76 and returns as 0.296875.
std::array<double, 8> from_fixed(const swf::ColorTransform& ct) {
    return {ct.r_multiply.get() / 256.0,
            ct.g_multiply.get() / 256.0,
            ct.b_multiply.get() / 256.0,
            ct.a_multiply.get() / 256.0,
            double(ct.r_add),
            double(ct.g_add),
            double(ct.b_add),
            double(ct.a_add)};
}

std::span<const Declaration> proto_declarations() { return table(); }

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(call_does_nothing), constructor);
}

}  // namespace vindle::avm1::color_transform
