// The AVM1 `Color` class: tints the display object named by its `target`
// property through that object's colour transform.
#include <optional>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1::color {

namespace {

// Keeps a property out of enumeration and refuses deletion and plain assignment. It covers
// `target` as well as the four methods, so a Color object stays bound to the value it was built
// with.
constexpr uint16_t LOCKED = Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::READ_ONLY;

// Stores the argument as given, without looking up a display object. target_of resolves it again
// on every call, so a path is matched against the clips that exist at that moment.
Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    if (self) obj::define_value(a.gc(), self, a.str("target"), ParametersExt{args}.get_value(0), LOCKED);
    return Value();
}

// The display object the `target` property names, if any.
Result<std::optional<DisplayObject>> target_of(Activation& a, Object self) {
    if (!self) return std::optional<DisplayObject>();
    auto t = VINDLE_TRY(obj::get(a, self, a.str("target")));
    // An undefined target means no object at all. Without this test the value would go on to path
    // resolution instead of making the call do nothing.
    if (t.is_undefined()) return std::optional<DisplayObject>();
    // The lookup starts at the current target clip, or the root. Callers have two layers to test:
    // the Result for a script error, then the optional for a target that names nothing.
    return a.resolve_target_display_object(a.target_clip_or_root(), t, true);
}

// Script changes the colour: the timeline no longer sets it, and the caches
// that show it are redrawn.
void mark_changed(DisplayObject d) {
    d->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    d->invalidate_parent_cached_bitmap();
}

// Zeroes the three colour multipliers so that the offsets alone decide the shown colour. Alpha
// multiplier and alpha offset keep their values, so a faded clip stays faded.
Result<Value> set_rgb(Activation& a, Object self, std::span<const Value> args) {
    auto target = target_of(a, self);
    if (!target) return fail(target.error());
    if (!*target) return Value();
    DisplayObject d = **target;
    // Comes before the argument is converted, so the object counts as changed by script even when
    // the conversion fails and the colour stays as it was.
    mark_changed(d);
    auto v = VINDLE_TRY(ParametersExt{args}.get_u32(a, 0));
    swf::ColorTransform ct = d->color_transform();
    ct.r_multiply = ct.g_multiply = ct.b_multiply = swf::Fixed8(0);
    // Bits above the low 24 are ignored: 0xFF8000 gives offsets 255, 128 and 0.
    ct.r_add = static_cast<int16_t>((v >> 16) & 0xFF);
    ct.g_add = static_cast<int16_t>((v >> 8) & 0xFF);
    ct.b_add = static_cast<int16_t>(v & 0xFF);
    d->set_color_transform(ct);
    return Value();
}

// Reads the offsets and ignores the multipliers, so the result is a plain RGB number after setRGB
// but need not match the visible colour after setTransform.
Result<Value> get_rgb(Activation& a, Object self, std::span<const Value>) {
    auto target = target_of(a, self);
    if (!target) return fail(target.error());
    if (!*target) return Value();
    const swf::ColorTransform& ct = (**target)->color_transform();
    const uint32_t r = static_cast<uint16_t>(ct.r_add);
    // Offsets 255, 128, 0 give 0xFF8000, which is 16744448. Red was cut to 16 bits first, while
    // green and blue keep their sign and fill the higher bits when negative: a blue of -1 gives -1
    // whatever the other two hold.
    const int32_t v = static_cast<int32_t>((r << 16) | static_cast<uint32_t>(int32_t{ct.g_add} << 8) |
                                           static_cast<uint32_t>(int32_t{ct.b_add}));
    return Value(static_cast<double>(v));
}

Result<Value> set_transform(Activation& a, Object self, std::span<const Value> args) {
    auto target = target_of(a, self);
    if (!target) return fail(target.error());
    if (!*target) return Value();
    DisplayObject d = **target;
    mark_changed(d);
    auto o = VINDLE_TRY(ParametersExt{args}.get_value(0).coerce_to_object_or_bare(a));
    // The table below points into this local copy. A property that fails to convert returns before
    // set_color_transform, so the display object gets all the new values or none.
    swf::ColorTransform ct = d->color_transform();
    // Exactly one of the two pointers is set, and `multiplier` tells which one may be
    // dereferenced.
    struct Field {
        std::string_view name;
        bool multiplier;
        int16_t* offset;
        swf::Fixed8* mult;
    };
    const Field fields[] = {{"ra", true, nullptr, &ct.r_multiply}, {"ga", true, nullptr, &ct.g_multiply},
                            {"ba", true, nullptr, &ct.b_multiply}, {"aa", true, nullptr, &ct.a_multiply},
                            {"rb", false, &ct.r_add, nullptr},     {"gb", false, &ct.g_add, nullptr},
                            {"bb", false, &ct.b_add, nullptr},     {"ab", false, &ct.a_add, nullptr}};
    for (const Field& f : fields) {
        AvmString name = a.str(f.name);
        // Inherited properties do not count, and a missing one keeps the current value, so a
        // script can pass just the fields it wants to change.
        if (!obj::has_own_property(o, a.swf_version, name)) continue;
        auto v = VINDLE_TRY(obj::get(a, o, name));
        auto n = VINDLE_TRY(v.coerce_to_f64(a));
        // Multipliers arrive as percentages and are held in 1/256 steps: 50 becomes 128. Too large
        // a value wraps instead of clamping, so 12800 percent gives 32768, stored as -32768.
        if (f.multiplier)
            *f.mult = swf::Fixed8(wrapping_i16(n * 256.0 / 100.0));
        else
            *f.offset = wrapping_i16(n);
    }
    d->set_color_transform(ct);
    return Value();
}

Result<Value> get_transform(Activation& a, Object self, std::span<const Value>) {
    auto target = target_of(a, self);
    if (!target) return fail(target.error());
    if (!*target) return Value();
    const swf::ColorTransform ct = (**target)->color_transform();
    Object proto(a.avm1().global_env(a.swf_version).object_proto.get());
    // A fresh plain object on each call. It is a snapshot: editing it changes nothing on screen
    // until it is handed to setTransform.
    Object out = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
    // Undoes the scaling of setTransform, within the precision of 1/256: 50 percent comes back
    // exactly, but 33 is held as 84 and reads back as 32.8125.
    const std::pair<std::string_view, double> values[] = {{"ra", ct.r_multiply.get() / 256.0 * 100.0},
                                                          {"ga", ct.g_multiply.get() / 256.0 * 100.0},
                                                          {"ba", ct.b_multiply.get() / 256.0 * 100.0},
                                                          {"aa", ct.a_multiply.get() / 256.0 * 100.0},
                                                          {"rb", double(ct.r_add)},
                                                          {"gb", double(ct.g_add)},
                                                          {"bb", double(ct.b_add)},
                                                          {"ab", double(ct.a_add)}};
    for (const auto& [n, v] : values) {
        VINDLE_TRY_VOID(obj::set(a, out, a.str(n), Value(v)));
    }
    return Value(out);
}

const Declaration PROTO[] = {
    Declaration::method("setRGB", set_rgb, LOCKED),
    Declaration::method("setTransform", set_transform, LOCKED),
    Declaration::method("getRGB", get_rgb, LOCKED),
    Declaration::method("getTransform", get_transform, LOCKED),
};

}  // namespace

std::span<const Declaration> proto_declarations() { return PROTO; }

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // One function for calls and `new`: the object made by `new` is kept.
    return mc.alloc<FunctionObject>(Executable::of_native(constructor), nullptr);
}

}  // namespace vindle::avm1::color
