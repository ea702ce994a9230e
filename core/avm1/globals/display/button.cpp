// The AVM1 Button class over `Avm1Button`: the prototype's eight members and the
// making of a button's script object.
#include "core/avm1/globals/display/button.hpp"

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/globals/display/movie_clip.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/stub.hpp"

namespace vindle::avm1::button {

namespace {

using display_object::Avm1Button;

// Connects buttons and script in both directions. Script reaches a button through the prototype
// table, whose accessors unwrap `this` with `button_of` and answer undefined for anything that is
// not a button. The player reaches script through `Hooks`, which creates the script object and
// reads or writes its properties inside a temporary activation. Both rely on `script_object`,
// which links the object and the button to each other once. A setter that can run script must look
// the button up again before it stores.
constexpr uint16_t A_V6 = Attribute::VISIBLE_FROM_6;
constexpr uint16_t A_V8_READ_ONLY = Attribute::VISIBLE_FROM_8 | Attribute::READ_ONLY;

// The button `this` wraps; null for any other object.
gc::Gc<Avm1Button> button_of(Object self) {
    // The kind test has to come before the typed cast. Unlike the filter functions, this does not
    // resolve super objects, so a super object is judged by its own payload.
    if (!self) return nullptr;
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::Button || !n.display) return nullptr;
    return n.display.as<Avm1Button>();
}

// A missing argument counts as undefined, so calling the `filters` or `tabIndex` setter with no
// argument clears the value just as undefined does.
Value arg0(std::span<const Value> args) { return args.empty() ? Value() : args[0]; }

Result<Value> get_scale9_grid(Activation& a, Object self, std::span<const Value>) {
    auto b = button_of(self);
    if (!b) return Value();
    a.context.encounter_stub(Stub::avm1_method("Button", "scale9Grid"));
    const render::TwipsRect& g = b->base().scaling_grid;
    // An unset grid is stored as a rectangle whose `x_min` holds the invalid marker, so testing
    // that one coordinate is enough.
    if (g.x_min.get() == render::INVALID_RECT_COORD) return Value();
    return movie_clip::rectangle_from_twips(a, g);
}

Result<Value> set_scale9_grid(Activation& a, Object self, std::span<const Value> args) {
    auto b = button_of(self);
    if (!b) return Value();
    a.context.encounter_stub(Stub::avm1_method("Button", "scale9Grid"));
    Object o = arg0(args).object_or_null();
    if (!o) {
        // Stores the marker that the getter recognises, so the property reads as undefined
        // afterwards.
        b->base().scaling_grid = render::invalid_rectangle();
        return Value();
    }
    // The result has two layers. The outer one is a script error, which is passed on; the inner
    // one is empty when the object gives no rectangle, and then the old grid stays.
    auto r = movie_clip::object_to_rectangle(a, o);
    if (!r) return fail(r.error());
    if (*r) b->base().scaling_grid = **r;
    return Value();
}

// Each read builds new filter objects, so changing a field of `filters[0]` has no effect on the
// button until the array is assigned back.
Result<Value> get_filters(Activation& a, Object self, std::span<const Value>) {
    auto b = button_of(self);
    if (!b) return Value();
    return bitmap_filter::filters_to_avm1(a, b->base().filters);
}

// Non-objects clear the list; the names a for-in loop visits are walked from the
// last (element 0 of an array first), each value made an object and converted;
// non-filters are skipped, and an error leaves the list as it was.
Result<Value> set_filters(Activation& a, Object self, std::span<const Value> args) {
    auto b = button_of(self);
    if (!b) return Value();
    // Collected in a local list so that an early return on a script error cannot leave the button
    // with half of the new filters.
    std::vector<render::Filter> list;
    if (Object o = arg0(args).object_or_null()) {
        const std::vector<AvmString> keys = obj::get_keys(a, o, false);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            auto v = VINDLE_TRY(obj::get(a, o, *it));
            // Primitive values also become objects here. They carry no filter payload, so the
            // conversion below drops them.
            auto fo = VINDLE_TRY(v.coerce_to_object_or_bare(a));
            if (auto f = bitmap_filter::avm1_to_filter(fo, a.context)) list.push_back(std::move(*f));
        }
    }
    // Script run above may have removed the button's object: look it up again.
    if (auto again = button_of(self); again && again->base().set_filters(std::move(list)))
        again->invalidate_cached_bitmap();
    return Value();
}

// Reports whether a cache exists at this moment, not the value script last assigned.
Result<Value> get_cache_as_bitmap(Activation&, Object self, std::span<const Value>) {
    auto b = button_of(self);
    if (!b) return Value();
    return Value::boolean(b->base().bitmap_cache != nullptr);
}

Result<Value> set_cache_as_bitmap(Activation& a, Object self, std::span<const Value> args) {
    auto b = button_of(self);
    if (!b) return Value();
    // The truth value depends on the SWF version: a non-empty string such as "abc" is true from
    // version 7 on, while earlier versions convert it to a number first and get false.
    b->set_cache_as_bitmap(arg0(args).as_bool(a.swf_version));
    return Value();
}

Result<Value> get_blend_mode(Activation& a, Object self, std::span<const Value>) {
    auto b = button_of(self);
    if (!b) return Value();
    return movie_clip::blend_mode_name(a, *b);
}

Result<Value> set_blend_mode(Activation&, Object self, std::span<const Value> args) {
    auto b = button_of(self);
    // Delegates to the movie clip helper, as the getter does, so buttons and clips accept and
    // report blend modes alike.
    if (b) movie_clip::set_blend_mode(*b, arg0(args));
    return Value();
}

Result<Value> get_tab_index(Activation&, Object self, std::span<const Value>) {
    auto b = button_of(self);
    if (!b) return Value();
    const auto& i = b->interactive_base()->tab_index;
    return i ? Value(static_cast<double>(*i)) : Value();
}

// Undefined and null clear it; booleans and numbers wrap to 32 bits (NaN and
// infinities 0, -1 clears); strings and objects store the smallest value.
Result<Value> set_tab_index(Activation& a, Object self, std::span<const Value> args) {
    auto b = button_of(self);
    if (!b) return Value();
    const Value v = arg0(args);
    std::optional<int32_t> index;
    if (v.is_nullish()) {
        index = std::nullopt;
    } else if (v.kind() == ValueKind::Bool || v.kind() == ValueKind::Number) {
        // Wrapping is modulo 2^32: 4294967301 becomes 5 and 4294967295 becomes -1. A -1 is handed
        // on unchanged to `set_tab_index` of the interactive base.
        auto n = VINDLE_TRY(v.coerce_to_i32(a));
        index = n;
    } else {
        // Strings are not parsed, so assigning "3" stores -2147483648 rather than 3.
        index = std::numeric_limits<int32_t>::min();
    }
    if (auto again = button_of(self)) again->interactive_base()->set_tab_index(index);
    return Value();
}

const std::array<Declaration, 8>& table() {
    using D = Declaration;
    // Built on the first call and kept for the life of the program, so the span returned by
    // `proto_declarations` stays valid. The first two entries are plain values: a button without
    // its own `enabled` reads true from the prototype.
    static const std::array<Declaration, 8> t = {
        D::constant("useHandCursor", Value::boolean(true), 0),
        D::constant("enabled", Value::boolean(true), 0),
        D::method("getDepth", globals::get_depth, A_V6),
        D::function_getter("scale9Grid", get_scale9_grid, set_scale9_grid, A_V8_READ_ONLY),
        D::function_getter("filters", get_filters, set_filters, A_V8_READ_ONLY),
        D::function_getter("cacheAsBitmap", get_cache_as_bitmap, set_cache_as_bitmap, A_V8_READ_ONLY),
        D::function_getter("blendMode", get_blend_mode, set_blend_mode, A_V8_READ_ONLY),
        D::function_getter("tabIndex", get_tab_index, set_tab_index, A_V6),
    };
    return t;
}

}  // namespace

std::span<const Declaration> proto_declarations() { return table(); }

// Can be called repeatedly: once a button has an object, that same object is returned. Without an
// AVM1 runtime the result is null, so callers must check it.
Object script_object(UpdateContext& context, Avm1Button& button) {
    if (gc::Gc<gc::Object> o = button.avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    if (context.avm1 == nullptr) return Object();
    const uint8_t version = button.base().swf_version();
    GlobalEnv& env = context.avm1->global_env(version);
    Object global(env.global.get());
    std::optional<Value> proto;
    // The class is looked up in the global environment of the button's own SWF version. If script
    // has removed `Button` or replaced it with a non-object, `proto` stays empty and the object is
    // still made, only without a prototype.
    if (auto cls = obj::get_data(global, AvmString(context.strings.intern_static("Button")), version);
        cls && cls->kind() == ValueKind::Object)
        proto = obj::get_data(cls->as_object_raw(), context.strings.common().str_prototype, version);
    NativeObject n = NativeObject::of(NativeKind::Button);
    n.display = DisplayObject(button.handle());
    Object object = obj::new_impl(context.strings, proto, n);
    // Completes the two-way link: the payload above leads from object to button, this leads from
    // button to object. Without it the next call would create a second object, and properties set
    // on the first would be lost to the player.
    button.set_avm1_object(context.gc(), gc::Gc<gc::Object>(object.gc()));
    return object;
}

namespace {

class Hooks final : public display_object::Avm1ButtonHooks {
public:
    void make_object(UpdateContext& context, Avm1Button& button) override { script_object(context, button); }

    // None means that the button has no object, AVM1 is absent or the read failed. A property that
    // is merely undefined gives false.
    std::optional<bool> flag(UpdateContext& context, const Avm1Button& button,
                             std::string_view name) override {
        auto v = read(context, button, name, "[Button]");
        if (!v) return std::nullopt;
        return v->as_bool(button.base().swf_version());
    }

    // Differs from `flag` in one case: an undefined property gives none, so the caller can tell
    // "never set" from an explicit false.
    std::optional<bool> defined_flag(UpdateContext& context, const Avm1Button& button,
                                     std::string_view name) override {
        auto v = read(context, button, name, "[Button]");
        if (!v || v->is_undefined()) return std::nullopt;
        return v->as_bool(button.base().swf_version());
    }

    // Uses the ordinary property write, which can run a script setter, hence the full activation.
    // There is no calling script to receive an error, so it is discarded. The activation is given
    // the button's `avm1_root`, whereas `read` passes the button itself.
    void set_flag(UpdateContext& context, Avm1Button& button, std::string_view name, bool value) override {
        gc::Gc<gc::Object> o = button.avm1_object();
        if (!o || context.avm1 == nullptr) return;
        Object object(gc::static_gc_cast<ObjectData>(o));
        Avm1& avm1 = *context.avm1;
        const uint8_t version = button.base().swf_version();
        ActivationId id;
        id.name = "[AVM1 Property Set]";
        Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(),
                     avm1.constant_pool.get(), button.avm1_root(), Value(object));
        (void)obj::set(a, object, a.str(name), Value::boolean(value));
    }

private:
    // Can run a script getter although the button is const, so callers should expect side effects.
    // An error in the getter is reported in the same way as a missing object, by returning none.
    static std::optional<Value> read(UpdateContext& context, const Avm1Button& button, std::string_view name,
                                     std::string_view activation) {
        gc::Gc<gc::Object> o = button.avm1_object();
        if (!o || context.avm1 == nullptr) return std::nullopt;
        Object object(gc::static_gc_cast<ObjectData>(o));
        Avm1& avm1 = *context.avm1;
        const uint8_t version = button.base().swf_version();
        ActivationId id;
        id.name = std::string(activation);
        Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(),
                     avm1.constant_pool.get(), button.handle(), Value(object));
        auto v = obj::get(a, object, a.str(name));
        if (!v) return std::nullopt;
        return *v;
    }
};

}  // namespace

display_object::Avm1ButtonHooks& hooks() {
    // One instance serves every button; it has no fields, and the button and context arrive with
    // each call.
    static Hooks h;
    return h;
}

}  // namespace vindle::avm1::button
