// The AVM1 `flash.geom.Transform` class (ASnative group 1106): a view on one
// movie clip's matrix, colour transform and bounds, found again by its path at
// every access.
#include <array>
#include <optional>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/globals/display/matrix_conv.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1::transform {

using color_transform::script_number;

namespace {

// Lets scripts read and write a movie clip's matrix, colour transform and bounds through an object
// that holds only a reference to the clip. construct() stores the reference; each later access
// enters at method(), which resolves it anew and yields undefined when no movie clip is found.
// Getters build new `flash.geom` objects, so altering a returned matrix leaves the clip alone
// until it is assigned back. Lengths are twips on the display side and pixels on the script side,
// 20 to 1.
constexpr uint16_t V8 = Attribute::VISIBLE_FROM_8;
// The invalid (empty) twips rectangle's edge.
constexpr int32_t INVALID_EDGE = 0x7FFFFFF;

// The live movie clip the Transform refers to.
std::optional<DisplayObject> clip_of(Activation& a, Object self) {
    if (!self) return std::nullopt;
    const NativeObject& n = obj::native(self);
    // The value's kind is checked as well, because construct() can leave a Transform that holds no
    // clip; such an object reads as undefined throughout.
    if (n.kind != NativeKind::Transform || n.primitive.kind() != ValueKind::MovieClip) return std::nullopt;
    auto r = clip_ref::resolve_reference(a, n.primitive.as_clip_raw());
    // The path may by now lead to nothing or to another kind of display object, and only a movie
    // clip is accepted.
    if (!r || !r->display || r->display->kind() != DisplayObjectKind::MovieClip) return std::nullopt;
    return r->display;
}

Result<Value> make(Activation& a, std::string_view cls, std::span<const Value> args) {
    const std::array<std::string_view, 3> path{"flash", "geom", cls};
    return a.instantiate_class_as_script(path, args);
}

// Arguments follow the order a, b, c, d, tx, ty of the Matrix constructor. Only the translation is
// in twips: tx = 50 becomes 2.5, and dividing by 20.0 keeps the fraction.
Result<Value> matrix_object(Activation& a, const render::Matrix& m) {
    const Value args[] = {Value(script_number(m.a)),
                          Value(script_number(m.b)),
                          Value(script_number(m.c)),
                          Value(script_number(m.d)),
                          Value(script_number(m.tx.get() / 20.0)),
                          Value(script_number(m.ty.get() / 20.0))};
    return make(a, "Matrix", args);
}

// Relies on from_fixed giving the eight values in the order the ColorTransform constructor takes
// them.
Result<Value> color_transform_object(Activation& a, const swf::ColorTransform& ct) {
    const auto v = color_transform::from_fixed(ct);
    std::array<Value, 8> args;
    for (size_t i = 0; i < 8; ++i) args[i] = Value(script_number(v[i]));
    return make(a, "ColorTransform", args);
}

Result<Value> construct(Activation& a, Object self, std::span<const Value> args) {
    // With any other number of arguments the object gets no native part, so it does not become a
    // Transform.
    if (args.size() != 1 || !self) return Value();
    NativeObject n = NativeObject::of(NativeKind::Transform);
    if (args[0].kind() == ValueKind::MovieClip) {
        n.primitive = args[0];
    } else if (Object o = args[0].object_or_null()) {
        // An object that stands for no stage object still makes a Transform, only one without a
        // clip. A primitive value does not get that far and returns undefined.
        if (auto r = clip_ref::try_from_stage_object(a, a.swf_version, o)) n.primitive = Value(*r);
    } else {
        return Value();
    }
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> set_matrix(Activation& a, DisplayObject d, std::span<const Value> args) {
    if (args.size() != 1) return Value();
    auto o = VINDLE_TRY(args[0].coerce_to_object_or_bare(a));
    // All six properties must be present on the object itself. If one is missing the call is
    // ignored without an error, before anything is converted or the clip is touched.
    for (std::string_view name : {"a", "b", "c", "d", "tx", "ty"})
        if (!obj::has_own_property(o, a.swf_version, a.str(name))) return Value();
    auto m = VINDLE_TRY(matrix::object_to_matrix(a, o));
    d->set_matrix(a.gc(), m);
    d->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    // A new matrix moves the clip within its parent, so it is the parent's cached picture that
    // goes stale.
    d->invalidate_parent_cached_bitmap();
    return Value();
}

// Unlike set_matrix, this takes no look-alike object: the argument must carry native
// ColorTransform data, otherwise the assignment is ignored.
Result<Value> set_color_transform(DisplayObject d, std::span<const Value> args) {
    if (args.size() != 1) return Value();
    Object o = args[0].object_or_null();
    auto* ct = o ? color_transform::of(o) : nullptr;
    if (!ct) return Value();
    d->set_color_transform(color_transform::to_fixed(ct->values));
    // The colours are part of the clip's own cached picture, so that one is dropped here.
    d->invalidate_cached_bitmap();
    d->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    return Value();
}

Result<Value> concatenated_color_transform(Activation& a, DisplayObject d) {
    swf::ColorTransform ct = d->color_transform();
    DisplayObject parent = d->parent();
    // Goes from the parent up to the root with each ancestor on the left, since the order matters
    // for the added terms. Below an AVM2 parent the clip's own transform is returned alone.
    if (parent && !parent->is_avm2_object())
        for (DisplayObject p = parent; p; p = p->parent()) ct = concatenate(p->color_transform(), ct);
    return color_transform_object(a, ct);
}

Result<Value> pixel_bounds(Activation& a, DisplayObject d) {
    const render::TwipsRect r = d->bounds_with_transform(d->local_to_global_matrix_without_own_scroll_rect());
    // Empty bounds have all four edges at the marker value. Without this case they would come out
    // as a position of 6710886.35 pixels instead of a zero rectangle.
    if (r.x_min.get() == INVALID_EDGE && r.y_min.get() == INVALID_EDGE && r.x_max.get() == INVALID_EDGE &&
        r.y_max.get() == INVALID_EDGE) {
        const Value zeros[] = {Value(0.0), Value(0.0), Value(0.0), Value(0.0)};
        return make(a, "Rectangle", zeros);
    }
    const double x = r.x_min.get() / 20.0;
    const double y = r.y_min.get() / 20.0;
    // Widened before the subtraction, because the difference of two int32 edges can exceed int32.
    // Edges 40 and 240 give (240 - 40) / 20 = 10 pixels.
    const double w = (double(r.x_max.get()) - r.x_min.get()) / 20.0;
    const double h = (double(r.y_max.get()) - r.y_min.get()) / 20.0;
    const Value args[] = {Value(script_number(x)), Value(script_number(y)), Value(script_number(w)),
                          Value(script_number(h))};
    return make(a, "Rectangle", args);
}

Result<Value> construct_for_new(Activation& a, Object self, std::span<const Value> args) {
    auto r = construct(a, self, args);
    if (!r) return r;
    // `new` keeps the object it made even when no clip was given.
    return Value(self);
}

Result<Value> call_does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

// The numbers must agree with the cases in method(). An entry with nullopt has no setter and is
// read-only.
const Declaration PROTO[] = {
    Declaration::native_getter("matrix", method, 101, 102, V8),
    Declaration::native_getter("concatenatedMatrix", method, 103, std::nullopt, V8),
    Declaration::native_getter("colorTransform", method, 105, 106, V8),
    Declaration::native_getter("concatenatedColorTransform", method, 107, std::nullopt, V8),
    Declaration::native_getter("pixelBounds", method, 109, std::nullopt, V8),
};

}  // namespace

DisplayObject clip_of_object(Activation& a, Object o) {
    auto clip = clip_of(a, o);
    return clip ? *clip : DisplayObject();
}

// Applies `ct` first and `ancestor` to its result: (x * m + o) * am + ao, hence the multiplier am
// * m and the addend am * o + ao. Swapping the arguments changes the addends.
swf::ColorTransform concatenate(const swf::ColorTransform& ancestor, const swf::ColorTransform& ct) {
    auto mult = [](swf::Fixed8 am, swf::Fixed8 m) {
        // Multipliers are 8.8 fixed point, 256 being 1.0: 128 * 128 >> 8 = 64, or 0.25. The
        // product needs 32 bits; the result is cut to 16 and wraps, so 100.0 * 2.0 gives -56.0.
        return swf::Fixed8(static_cast<int16_t>((int32_t{am.get()} * m.get()) >> 8));
    };
    auto add = [](int16_t ao, swf::Fixed8 am, int16_t o) {
        // The ancestor scales the inner addend before adding its own: ao = 10, am = 128 and o = 40
        // give 10 + (5120 >> 8) = 30.
        return static_cast<int16_t>(ao + static_cast<int16_t>((int32_t{am.get()} * o) >> 8));
    };
    swf::ColorTransform r;
    r.r_multiply = mult(ancestor.r_multiply, ct.r_multiply);
    r.g_multiply = mult(ancestor.g_multiply, ct.g_multiply);
    r.b_multiply = mult(ancestor.b_multiply, ct.b_multiply);
    r.a_multiply = mult(ancestor.a_multiply, ct.a_multiply);
    r.r_add = add(ancestor.r_add, ancestor.r_multiply, ct.r_add);
    r.g_add = add(ancestor.g_add, ancestor.g_multiply, ct.g_add);
    r.b_add = add(ancestor.b_add, ancestor.b_multiply, ct.b_add);
    r.a_add = add(ancestor.a_add, ancestor.a_multiply, ct.a_add);
    return r;
}

Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    // Construction comes before the clip lookup, as the object has no Transform data yet. For the
    // other indexes a lost clip makes reads undefined and writes do nothing.
    if (index == 0) return construct(a, self, args);
    auto clip = clip_of(a, self);
    if (!clip) return Value();
    DisplayObject d = *clip;
    switch (index) {
        case 101: return matrix_object(a, d->matrix());
        case 102: return set_matrix(a, d, args);
        case 103: return matrix_object(a, d->local_to_global_matrix_without_own_scroll_rect());
        case 105: return color_transform_object(a, d->color_transform());
        case 106: return set_color_transform(d, args);
        case 107: return concatenated_color_transform(a, d);
        case 109: return pixel_bounds(a, d);
        default: return Value();
    }
}

std::span<const Declaration> proto_declarations() { return PROTO; }

// Pairs two functions: a plain call does nothing, while `new` runs construct_for_new.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(call_does_nothing), construct_for_new);
}

}  // namespace vindle::avm1::transform
