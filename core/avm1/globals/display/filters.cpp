// The AVM1 filter classes: constructors with their defaults, and the property
// getters and setters with their coercions, for the nine records of
// bitmap_filter.hpp.
//
// Conversions of script values may run script (valueOf, toString), and that
// script may read, replace or resize the very lists being filled. So a setter
// converts first and looks the record up again afterwards, list setters look it
// up again after every element, and nothing keeps a reference into a list
// across a conversion.
#include "core/avm1/globals/display/filters.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/display/bitmap_data.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1 {

namespace {

namespace rules = filter_rules;

constexpr uint16_t V8 = Attribute::VISIBLE_FROM_8;
constexpr double DEFAULT_ANGLE = 0.785398163;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using GradientData = gradient_filter::GradientFilterData;
using ConvolutionData = convolution_filter::ConvolutionFilter;
using ColorMatrixData = color_matrix_filter::ColorMatrixFilter;
using DisplacementData = displacement_map_filter::DisplacementMapFilterData;

template <NativeKind K>
using Record = bitmap_filter::FilterRecord<typename bitmap_filter::RecordOf<K>::type>;

// ---- shared conversions ----

Result<double> number(Activation& a, const Value& v) {
    auto d = VINDLE_TRY(v.coerce_to_f64(a));
    return d;
}

Value filters_num(double v) { return Value(rules::script_number(v)); }

Value type_name(Activation& a, BevelFilterType t) {
    switch (t) {
        case BevelFilterType::Inner: return Value(a.str("inner"));
        case BevelFilterType::Outer: return Value(a.str("outer"));
        case BevelFilterType::Full: break;
    }
    return Value(a.str("full"));
}

Result<BevelFilterType> bevel_type(Activation& a, const Value& v) {
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    if (s.as_wstr() == wstr::WStr("inner")) return BevelFilterType::Inner;
    if (s.as_wstr() == wstr::WStr("outer")) return BevelFilterType::Outer;
    return BevelFilterType::Full;
}

Value array_of(Activation& a, std::span<const Value> values) { return Value(ArrayBuilder(a).with(values)); }

// The target of a conversion: the record under construction, or the record of
// `this` (looked up at the moment of storing).
template <class D>
struct Target {
    D* building = nullptr;
    Object self;
    D* (*lookup)(Object) = nullptr;
    D* get() const { return building != nullptr ? building : lookup(self); }
};

template <NativeKind K>
typename bitmap_filter::RecordOf<K>::type* data_of(Object self) {
    auto* r = self ? bitmap_filter::record_of<K>(self) : nullptr;
    return r ? &r->data : nullptr;
}

GradientData* gradient_data_of(Object self) {
    if (!self) return nullptr;
    if (auto* r = bitmap_filter::record_of<NativeKind::GradientGlowFilter>(self)) return &r->data;
    if (auto* r = bitmap_filter::record_of<NativeKind::GradientBevelFilter>(self)) return &r->data;
    return nullptr;
}

// ---- the properties of the blur, glow, drop shadow, bevel and gradient records ----

enum class Prop : uint8_t {
    BlurX,
    BlurY,
    Quality,
    Color,
    Alpha,
    Strength,
    Inner,
    Knockout,
    Distance,
    Angle,
    HideObject,
    HighlightColor,
    HighlightAlpha,
    ShadowColor,
    ShadowAlpha,
    Type,
    Colors,
    Alphas,
    Ratios,
};

template <class D>
constexpr bool IS_GRADIENT = std::is_same_v<D, GradientData>;

template <class D>
void store_number(D& d, Prop p, double n) {
    switch (p) {
        case Prop::BlurX:
            if constexpr (IS_GRADIENT<D>)
                d.blur_x = rules::gradient_blur(n);
            else
                d.blur_x = rules::blur(n);
            break;
        case Prop::BlurY:
            if constexpr (IS_GRADIENT<D>)
                d.blur_y = rules::gradient_blur(n);
            else
                d.blur_y = rules::blur(n);
            break;
        case Prop::Quality: d.quality = rules::quality(n); break;
        case Prop::Strength:
            if constexpr (requires { d.strength; }) d.strength = rules::strength(n);
            break;
        case Prop::Color:
            if constexpr (requires { d.color; }) rules::set_rgb(d.color, wrapping_u32(n));
            break;
        case Prop::Alpha:
            if constexpr (requires { d.color; }) d.color.a = rules::alpha(n);
            break;
        case Prop::Distance:
            if constexpr (requires { d.distance; }) d.distance = n;
            break;
        case Prop::Angle:
            if constexpr (requires { d.angle; }) d.angle = rules::angle(n);
            break;
        case Prop::HighlightColor:
            if constexpr (requires { d.highlight; }) rules::set_rgb(d.highlight, wrapping_u32(n));
            break;
        case Prop::HighlightAlpha:
            if constexpr (requires { d.highlight; }) d.highlight.a = rules::alpha(n);
            break;
        case Prop::ShadowColor:
            if constexpr (requires { d.shadow; }) rules::set_rgb(d.shadow, wrapping_u32(n));
            break;
        case Prop::ShadowAlpha:
            if constexpr (requires { d.shadow; }) d.shadow.a = rules::alpha(n);
            break;
        default: break;
    }
}

template <class D>
void store_bool(D& d, Prop p, bool b) {
    if constexpr (requires { d.inner; })
        if (p == Prop::Inner) d.inner = b;
    if constexpr (requires { d.hide_object; })
        if (p == Prop::HideObject) d.hide_object = b;
    if constexpr (requires { d.knockout; })
        if (p == Prop::Knockout) d.knockout = b;
}

// Gradient lists (the colour list sets the count; alphas and ratios fill the
// counted slots). Each element's conversion may run script, after which the
// record is looked up again.
Result<void> set_colors(Activation& a, const Target<GradientData>& t, const Value& v) {
    auto o = VINDLE_TRY(v.coerce_to_object_or_bare(a));
    auto len = VINDLE_TRY(obj::length(a, o));
    GradientData* d = t.get();
    if (d == nullptr) return {};
    const size_t count =
        len < 0 ? 0 : std::min<size_t>(static_cast<size_t>(len), gradient_filter::MAX_COLORS);
    d->count = count;
    for (size_t i = 0; i < count; ++i) {
        const Value e = obj::get_element(a, o, static_cast<int32_t>(i));
        auto n = VINDLE_TRY(number(a, e));
        d = t.get();
        if (d == nullptr) return {};
        rules::set_rgb(d->colors[i].color, wrapping_u32(n));
    }
    return {};
}

Result<void> set_alphas(Activation& a, const Target<GradientData>& t, const Value& v) {
    if (v.kind() != ValueKind::Object) return {};
    const Object o = v.as_object_raw();
    auto len = VINDLE_TRY(obj::length(a, o));
    const size_t length = len < 0 ? 0 : static_cast<size_t>(len);
    for (size_t i = 0;; ++i) {
        GradientData* d = t.get();
        if (d == nullptr || i >= d->count) break;
        uint8_t alpha = 255;
        if (i < length) {
            auto n = VINDLE_TRY(number(a, obj::get_element(a, o, static_cast<int32_t>(i))));
            if (std::isfinite(n)) alpha = rules::gradient_alpha(n);
            d = t.get();
            if (d == nullptr) break;
        }
        d->colors[i].color.a = alpha;
    }
    return {};
}

Result<void> set_ratios(Activation& a, const Target<GradientData>& t, const Value& v) {
    if (v.kind() != ValueKind::Object) return {};
    const Object o = v.as_object_raw();
    auto len = VINDLE_TRY(obj::length(a, o));
    const size_t length = len < 0 ? 0 : static_cast<size_t>(len);
    if (GradientData* d = t.get()) d->count = std::min(d->count, length);
    for (size_t i = 0;; ++i) {
        GradientData* d = t.get();
        if (d == nullptr || i >= d->count) break;
        auto n = VINDLE_TRY(number(a, obj::get_element(a, o, static_cast<int32_t>(i))));
        d = t.get();
        if (d == nullptr || i >= d->count) break;
        d->colors[i].ratio = rules::ratio(n);
    }
    return {};
}

template <class D>
Result<void> set_prop(Activation& a, const Target<D>& t, Prop p, const Value& v) {
    switch (p) {
        case Prop::Inner:
        case Prop::Knockout:
        case Prop::HideObject: {
            const bool b = v.as_bool(a.swf_version);
            if (D* d = t.get()) store_bool(*d, p, b);
            return {};
        }
        case Prop::Type: {
            auto type = bevel_type(a, v);
            if (!type) return fail(type.error());
            if constexpr (requires(D& d) { d.type; })
                if (D* d = t.get()) d->type = *type;
            return {};
        }
        case Prop::Colors:
        case Prop::Alphas:
        case Prop::Ratios:
            if constexpr (IS_GRADIENT<D>) {
                if (p == Prop::Colors) return set_colors(a, t, v);
                if (p == Prop::Alphas) return set_alphas(a, t, v);
                return set_ratios(a, t, v);
            }
            return {};
        default: {
            auto n = VINDLE_TRY(number(a, v));
            if (D* d = t.get()) store_number(*d, p, n);
            return {};
        }
    }
}

template <class D>
Value get_prop(Activation& a, const D& d, Prop p) {
    switch (p) {
        case Prop::BlurX: return filters_num(d.blur_x);
        case Prop::BlurY: return filters_num(d.blur_y);
        case Prop::Quality: return filters_num(d.quality);
        default: break;
    }
    if constexpr (requires { d.knockout; })
        if (p == Prop::Knockout) return Value::boolean(d.knockout);
    if constexpr (requires { d.strength; })
        if (p == Prop::Strength) return filters_num(rules::strength_value(d.strength));
    if constexpr (requires { d.color; }) {
        if (p == Prop::Color) return filters_num(rules::rgb_value(d.color));
        if (p == Prop::Alpha) return filters_num(rules::alpha_value(d.color.a));
    }
    if constexpr (requires { d.inner; })
        if (p == Prop::Inner) return Value::boolean(d.inner);
    if constexpr (requires { d.hide_object; })
        if (p == Prop::HideObject) return Value::boolean(d.hide_object);
    if constexpr (requires { d.distance; }) {
        if (p == Prop::Distance) return filters_num(d.distance);
        if (p == Prop::Angle) return filters_num(rules::angle_degrees(d.angle));
    }
    if constexpr (requires { d.highlight; }) {
        if (p == Prop::HighlightColor) return filters_num(rules::rgb_value(d.highlight));
        if (p == Prop::HighlightAlpha) return filters_num(rules::alpha_value(d.highlight.a));
        if (p == Prop::ShadowColor) return filters_num(rules::rgb_value(d.shadow));
        if (p == Prop::ShadowAlpha) return filters_num(rules::alpha_value(d.shadow.a));
    }
    if constexpr (requires { d.type; })
        if (p == Prop::Type) return type_name(a, d.type);
    if constexpr (IS_GRADIENT<D>) {
        std::vector<Value> out;
        for (size_t i = 0; i < d.count && i < gradient_filter::MAX_COLORS; ++i) {
            const swf::GradientRecord& r = d.colors[i];
            if (p == Prop::Colors)
                out.push_back(filters_num(rules::rgb_value(r.color)));
            else if (p == Prop::Alphas)
                out.push_back(filters_num(rules::alpha_value(r.color.a)));
            else if (p == Prop::Ratios)
                out.push_back(filters_num(r.ratio));
        }
        if (p == Prop::Colors || p == Prop::Alphas || p == Prop::Ratios) return array_of(a, out);
    }
    return Value();
}

// One class over the shared properties: its table (getter 2k - 1, setter 2k)
// and the order of its constructor's arguments.
struct PlainClass {
    std::span<const Prop> table;
    std::span<const Prop> constructor;
};

template <NativeKind K>
Result<Value> construct_plain(Activation& a, Object self, std::span<const Value> args, const PlainClass& c,
                              typename bitmap_filter::RecordOf<K>::type defaults) {
    using D = typename bitmap_filter::RecordOf<K>::type;
    if (!self) return Value();
    D d = std::move(defaults);
    const Target<D> t{&d, self, nullptr};
    for (size_t i = 0; i < args.size() && i < c.constructor.size(); ++i)
        VINDLE_TRY_VOID(set_prop(a, t, c.constructor[i], args[i]));
    obj::set_native(a.gc(), self, bitmap_filter::new_payload<K>(a.gc(), std::move(d)));
    return Value(self);
}

template <class D>
Result<Value> dispatch_plain(Activation& a, Object self, std::span<const Value> args, uint16_t index,
                             const PlainClass& c, D* (*lookup)(Object)) {
    const size_t k = (static_cast<size_t>(index) + 1) / 2;
    if (k == 0 || k > c.table.size()) return Value();
    D* d = lookup(self);
    if (d == nullptr) return Value();
    const Prop p = c.table[k - 1];
    if (index % 2 == 1) return get_prop(a, *d, p);
    if (args.empty()) return Value();
    VINDLE_TRY_VOID(set_prop(a, Target<D>{nullptr, self, lookup}, p, args[0]));
    return Value();
}

// ---- the tables ----

using P = Prop;
constexpr Prop BLUR_TABLE[] = {P::BlurX, P::BlurY, P::Quality};
constexpr Prop BLUR_ARGS[] = {P::BlurX, P::BlurY, P::Quality};
constexpr Prop GLOW_TABLE[] = {P::Color,    P::Alpha, P::Quality, P::Inner,
                               P::Knockout, P::BlurX, P::BlurY,   P::Strength};
constexpr Prop GLOW_ARGS[] = {P::Color,    P::Alpha,   P::BlurX, P::BlurY,
                              P::Strength, P::Quality, P::Inner, P::Knockout};
constexpr Prop SHADOW_TABLE[] = {P::Distance, P::Angle, P::Color, P::Alpha,    P::Quality,   P::Inner,
                                 P::Knockout, P::BlurX, P::BlurY, P::Strength, P::HideObject};
constexpr Prop SHADOW_ARGS[] = {P::Distance, P::Angle,   P::Color, P::Alpha,    P::BlurX,     P::BlurY,
                                P::Strength, P::Quality, P::Inner, P::Knockout, P::HideObject};
constexpr Prop BEVEL_TABLE[] = {P::Distance,    P::Angle,       P::HighlightColor, P::HighlightAlpha,
                                P::ShadowColor, P::ShadowAlpha, P::Quality,        P::Strength,
                                P::Knockout,    P::BlurX,       P::BlurY,          P::Type};
constexpr Prop BEVEL_ARGS[] = {P::Distance,    P::Angle,       P::HighlightColor, P::HighlightAlpha,
                               P::ShadowColor, P::ShadowAlpha, P::BlurX,          P::BlurY,
                               P::Strength,    P::Quality,     P::Type,           P::Knockout};
constexpr Prop GRADIENT_TABLE[] = {P::Distance, P::Angle,   P::Colors,   P::Alphas,   P::Ratios, P::BlurX,
                                   P::BlurY,    P::Quality, P::Strength, P::Knockout, P::Type};
constexpr Prop GRADIENT_ARGS[] = {P::Distance, P::Angle,    P::Colors,  P::Alphas, P::Ratios,  P::BlurX,
                                  P::BlurY,    P::Strength, P::Quality, P::Type,   P::Knockout};

constexpr PlainClass BLUR{BLUR_TABLE, BLUR_ARGS};
constexpr PlainClass GLOW{GLOW_TABLE, GLOW_ARGS};
constexpr PlainClass SHADOW{SHADOW_TABLE, SHADOW_ARGS};
constexpr PlainClass BEVEL{BEVEL_TABLE, BEVEL_ARGS};
constexpr PlainClass GRADIENT{GRADIENT_TABLE, GRADIENT_ARGS};

blur_filter::BlurFilter blur_defaults() { return {4.0, 4.0, 1}; }

glow_filter::GlowFilter glow_defaults() {
    glow_filter::GlowFilter d;
    d.blur_x = d.blur_y = 6.0;
    d.color = swf::Color{255, 0, 0, 255};
    d.quality = 1;
    d.strength = 512;
    return d;
}

drop_shadow_filter::DropShadowFilter shadow_defaults() {
    drop_shadow_filter::DropShadowFilter d;
    d.distance = 4.0;
    d.angle = DEFAULT_ANGLE;
    d.blur_x = d.blur_y = 4.0;
    d.color = swf::Color{0, 0, 0, 255};
    d.quality = 1;
    d.strength = 256;
    return d;
}

bevel_filter::BevelFilter bevel_defaults() {
    bevel_filter::BevelFilter d;
    d.distance = 4.0;
    d.angle = DEFAULT_ANGLE;
    d.blur_x = d.blur_y = 4.0;
    d.highlight = swf::Color{255, 255, 255, 255};
    d.shadow = swf::Color{0, 0, 0, 255};
    d.quality = 1;
    d.strength = 256;
    d.type = BevelFilterType::Inner;
    return d;
}

GradientData gradient_defaults() {
    GradientData d;
    d.distance = 4.0;
    d.angle = DEFAULT_ANGLE;
    d.blur_x = d.blur_y = 4.0;
    d.quality = 1;
    d.strength = 256;
    d.type = BevelFilterType::Inner;
    return d;
}

// ---- ConvolutionFilter ----

namespace conv {

enum : uint8_t {
    MATRIX_X = 1,
    MATRIX_Y,
    MATRIX,
    DIVISOR,
    BIAS,
    PRESERVE_ALPHA,
    CLAMP,
    COLOR,
    ALPHA,
    COUNT = ALPHA
};

void grow_to_size(ConvolutionData& d) {
    const size_t n = size_t{d.matrix_x} * d.matrix_y;
    if (d.matrix.size() < n) d.matrix.resize(n, 0.0f);
}

Result<void> set_matrix(Activation& a, const Target<ConvolutionData>& t, const Value& v) {
    auto o = VINDLE_TRY(v.coerce_to_object_or_bare(a));
    auto len = VINDLE_TRY(obj::length(a, o));
    int32_t length = len < 0 ? 0 : len;
    if (length > convolution_filter::MAX_MATRIX_ENTRIES) {
        Avm1::log().warn("ConvolutionFilter: a matrix of {} entries is longer than {}; taken as empty",
                         length, convolution_filter::MAX_MATRIX_ENTRIES);
        length = 0;
    }
    ConvolutionData* d = t.get();
    if (d == nullptr) return {};
    d->matrix.assign(static_cast<size_t>(length), 0.0f);
    for (int32_t i = 0; i < length; ++i) {
        auto n = VINDLE_TRY(number(a, obj::get_element(a, o, i)));
        d = t.get();
        if (d == nullptr) return {};
        // Script may have replaced the list meanwhile: only entries it still has are set.
        if (static_cast<size_t>(i) < d->matrix.size()) d->matrix[static_cast<size_t>(i)] = rules::to_f32(n);
    }
    if ((d = t.get()) != nullptr) grow_to_size(*d);
    return {};
}

Result<void> set(Activation& a, const Target<ConvolutionData>& t, uint8_t p, const Value& v) {
    switch (p) {
        case MATRIX: return set_matrix(a, t, v);
        case PRESERVE_ALPHA:
        case CLAMP: {
            const bool b = v.as_bool(a.swf_version);
            if (ConvolutionData* d = t.get()) (p == CLAMP ? d->clamp : d->preserve_alpha) = b;
            return {};
        }
        default: break;
    }
    auto n = VINDLE_TRY(number(a, v));
    ConvolutionData* d = t.get();
    if (d == nullptr) return {};
    switch (p) {
        case MATRIX_X:
            d->matrix_x = static_cast<uint8_t>(rules::quality(n));
            grow_to_size(*d);
            break;
        case MATRIX_Y:
            d->matrix_y = static_cast<uint8_t>(rules::quality(n));
            grow_to_size(*d);
            break;
        case DIVISOR: d->divisor = rules::to_f32(n); break;
        case BIAS: d->bias = rules::to_f32(n); break;
        case COLOR: rules::set_rgb(d->color, wrapping_u32(n)); break;
        case ALPHA: d->color.a = rules::unit_alpha(n); break;
        default: break;
    }
    return {};
}

Value get(Activation& a, const ConvolutionData& d, uint8_t p) {
    switch (p) {
        case MATRIX_X: return filters_num(d.matrix_x);
        case MATRIX_Y: return filters_num(d.matrix_y);
        case MATRIX: {
            std::vector<Value> out;
            out.reserve(d.matrix.size());
            for (float f : d.matrix) out.push_back(filters_num(f));
            return array_of(a, out);
        }
        case DIVISOR: return filters_num(d.divisor);
        case BIAS: return filters_num(d.bias);
        case PRESERVE_ALPHA: return Value::boolean(d.preserve_alpha);
        case CLAMP: return Value::boolean(d.clamp);
        case COLOR: return filters_num(rules::rgb_value(d.color));
        case ALPHA: return filters_num(rules::alpha_value(d.color.a));
        default: return Value();
    }
}

Result<Value> construct(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    ConvolutionData d;
    d.divisor = 1.0f;
    d.preserve_alpha = true;
    d.clamp = true;
    const Target<ConvolutionData> t{&d, self, nullptr};
    auto apply = [&](size_t i, uint8_t p) -> Result<void> {
        if (i < args.size()) return set(a, t, p, args[i]);
        return {};
    };
    VINDLE_TRY_VOID(apply(0, MATRIX_X));
    VINDLE_TRY_VOID(apply(1, MATRIX_Y));
    VINDLE_TRY_VOID(apply(2, MATRIX));
    if (args.size() >= 4) {
        VINDLE_TRY_VOID(apply(3, DIVISOR));
        VINDLE_TRY_VOID(apply(4, BIAS));
    } else if (!args.empty()) {
        // The sum of the entries in single precision, from negative zero.
        float sum = -0.0f;
        for (float f : d.matrix) sum += f;
        d.divisor = sum;
    }
    VINDLE_TRY_VOID(apply(5, PRESERVE_ALPHA));
    VINDLE_TRY_VOID(apply(6, CLAMP));
    VINDLE_TRY_VOID(apply(7, COLOR));
    if (args.size() >= 8) d.color.a = 255;
    VINDLE_TRY_VOID(apply(8, ALPHA));
    obj::set_native(a.gc(), self,
                    bitmap_filter::new_payload<NativeKind::ConvolutionFilter>(a.gc(), std::move(d)));
    return Value(self);
}

}  // namespace conv

// ---- ColorMatrixFilter ----

namespace color_matrix {

Result<void> set_matrix(Activation& a, const Target<ColorMatrixData>& t, const Value& v) {
    if (v.is_nullish()) return {};
    std::array<float, 20> values;
    values.fill(std::numeric_limits<float>::quiet_NaN());
    if (v.kind() == ValueKind::Object) {
        const Object o = v.as_object_raw();
        for (int32_t i = 0; i < 20; ++i) {
            auto len = VINDLE_TRY(obj::length(a, o));
            if (i >= len) continue;
            auto n = VINDLE_TRY(number(a, obj::get_element(a, o, i)));
            values[static_cast<size_t>(i)] = rules::to_f32(n);
        }
    }
    if (ColorMatrixData* d = t.get()) d->matrix = values;
    return {};
}

Result<Value> construct(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    ColorMatrixData d;
    d.matrix.fill(0.0f);
    for (size_t i : {0, 6, 12, 18}) d.matrix[i] = 1.0f;
    if (!args.empty()) VINDLE_TRY_VOID(set_matrix(a, Target<ColorMatrixData>{&d, self, nullptr}, args[0]));
    obj::set_native(a.gc(), self, bitmap_filter::new_payload<NativeKind::ColorMatrixFilter>(a.gc(), d));
    return Value(self);
}

}  // namespace color_matrix

// ---- DisplacementMapFilter ----

namespace displacement {

enum : uint8_t {
    MAP_BITMAP = 1,
    MAP_POINT,
    COMPONENT_X,
    COMPONENT_Y,
    SCALE_X,
    SCALE_Y,
    MODE,
    COLOR,
    ALPHA,
    COUNT = ALPHA
};

using render::DisplacementMapFilterMode;

Value mode_name(Activation& a, DisplacementMapFilterMode m) {
    switch (m) {
        case DisplacementMapFilterMode::Clamp: return Value(a.str("clamp"));
        case DisplacementMapFilterMode::Color: return Value(a.str("color"));
        case DisplacementMapFilterMode::Ignore: return Value(a.str("ignore"));
        case DisplacementMapFilterMode::Wrap: break;
    }
    return Value(a.str("wrap"));
}

// The record under construction holds its map bitmap directly; a stored record
// is told through `set_map_bitmap`, which informs the collector.
struct DisplacementTarget {
    DisplacementData* building = nullptr;
    Object self;
    DisplacementData* get() const {
        if (building != nullptr) return building;
        auto* r = self ? bitmap_filter::record_of<NativeKind::DisplacementMapFilter>(self) : nullptr;
        return r ? &r->data : nullptr;
    }
};

Result<void> set_map_point(Activation& a, const DisplacementTarget& t, const Value& v) {
    Object o = v.object_or_null();
    if (!o) {
        if (DisplacementData* d = t.get()) d->map_point = {0, 0};
        return {};
    }
    std::optional<Error> error;
    auto coordinate = [&](std::string_view name) -> std::optional<int32_t> {
        std::optional<Value> raw = obj::get_local_stored(a, o, a.str(name));
        if (!raw) return std::nullopt;
        auto n = number(a, *raw);
        if (!n) {
            if (!error) error = n.error();
            return std::numeric_limits<int32_t>::min();
        }
        return rules::map_coordinate(*n);
    };
    const std::optional<int32_t> x = coordinate("x");
    const std::optional<int32_t> y = coordinate("y");
    if (DisplacementData* d = t.get()) d->map_point = x && y ? std::pair{*x, *y} : std::pair{0, 0};
    if (error) return fail(*error);
    return {};
}

Result<void> set(Activation& a, const DisplacementTarget& t, uint8_t p, const Value& v) {
    switch (p) {
        case MAP_BITMAP: {
            Object o = v.object_or_null();
            std::optional<bitmap::BitmapData> bitmap = o ? bitmap_data::of(o) : std::nullopt;
            if (!bitmap || !*bitmap) return {};
            if (t.building != nullptr) {
                t.building->map_bitmap = *bitmap;
            } else if (auto* r = bitmap_filter::record_of<NativeKind::DisplacementMapFilter>(t.self)) {
                bitmap_filter::set_map_bitmap(a.gc(), *r, *bitmap);
            }
            return {};
        }
        case MAP_POINT: return set_map_point(a, t, v);
        case MODE: {
            auto s = VINDLE_TRY(v.coerce_to_string(a));
            DisplacementMapFilterMode mode = DisplacementMapFilterMode::Wrap;
            if (s.as_wstr() == wstr::WStr("clamp"))
                mode = DisplacementMapFilterMode::Clamp;
            else if (s.as_wstr() == wstr::WStr("color"))
                mode = DisplacementMapFilterMode::Color;
            else if (s.as_wstr() == wstr::WStr("ignore"))
                mode = DisplacementMapFilterMode::Ignore;
            if (DisplacementData* d = t.get()) d->mode = mode;
            return {};
        }
        default: break;
    }
    auto n = VINDLE_TRY(number(a, v));
    DisplacementData* d = t.get();
    if (d == nullptr) return {};
    switch (p) {
        case COMPONENT_X: d->component_x = wrapping_u32(n); break;
        case COMPONENT_Y: d->component_y = wrapping_u32(n); break;
        case SCALE_X: d->scale_x = rules::displacement_scale(n); break;
        case SCALE_Y: d->scale_y = rules::displacement_scale(n); break;
        case COLOR: rules::set_rgb(d->color, wrapping_u32(n)); break;
        case ALPHA: d->color.a = rules::unit_alpha(n); break;
        default: break;
    }
    return {};
}

Result<Value> get(Activation& a, const DisplacementData& d, uint8_t p) {
    switch (p) {
        case MAP_BITMAP: {
            if (!d.map_bitmap) return Value();
            static constexpr std::array<std::string_view, 3> PATH{"flash", "display", "BitmapData"};
            return Value(bitmap_data::new_bitmap_data(a, a.resolve_prototype(PATH), d.map_bitmap));
        }
        case MAP_POINT: {
            static constexpr std::array<std::string_view, 3> PATH{"flash", "geom", "Point"};
            const Value args[] = {Value(static_cast<double>(d.map_point.first)),
                                  Value(static_cast<double>(d.map_point.second))};
            return a.instantiate_class_as_script(PATH, args);
        }
        case COMPONENT_X: return filters_num(static_cast<int32_t>(d.component_x));
        case COMPONENT_Y: return filters_num(static_cast<int32_t>(d.component_y));
        case SCALE_X: return filters_num(d.scale_x);
        case SCALE_Y: return filters_num(d.scale_y);
        case MODE: return mode_name(a, d.mode);
        case COLOR: return filters_num(rules::rgb_value(d.color));
        case ALPHA: return filters_num(rules::alpha_value(d.color.a));
        default: return Value();
    }
}

Result<Value> construct(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    DisplacementData d;
    const DisplacementTarget t{&d, self};
    for (size_t i = 0; i < args.size() && i < COUNT; ++i)
        VINDLE_TRY_VOID(set(a, t, static_cast<uint8_t>(i + 1), args[i]));
    obj::set_native(a.gc(), self,
                    bitmap_filter::new_payload<NativeKind::DisplacementMapFilter>(a.gc(), std::move(d)));
    return Value(self);
}

}  // namespace displacement

// ---- declaration tables ----

template <size_t N>
struct Table {
    std::array<Declaration, N> rows;
};

template <size_t N>
Table<N> make_table(IndexedNativeFunction dispatcher, const std::array<std::string_view, N>& names) {
    Table<N> t;
    for (size_t k = 0; k < N; ++k)
        t.rows[k] = Declaration::native_getter(names[k], dispatcher, static_cast<uint16_t>(2 * k + 1),
                                               static_cast<uint16_t>(2 * k + 2), V8);
    return t;
}

const auto& blur_table() {
    static const auto t = make_table<3>(blur_filter::method, {"blurX", "blurY", "quality"});
    return t.rows;
}
const auto& glow_table() {
    static const auto t = make_table<8>(glow_filter::method, {"color", "alpha", "quality", "inner",
                                                              "knockout", "blurX", "blurY", "strength"});
    return t.rows;
}
const auto& shadow_table() {
    static const auto t =
        make_table<11>(drop_shadow_filter::method, {"distance", "angle", "color", "alpha", "quality", "inner",
                                                    "knockout", "blurX", "blurY", "strength", "hideObject"});
    return t.rows;
}
const auto& bevel_table() {
    static const auto t = make_table<12>(
        bevel_filter::method, {"distance", "angle", "highlightColor", "highlightAlpha", "shadowColor",
                               "shadowAlpha", "quality", "strength", "knockout", "blurX", "blurY", "type"});
    return t.rows;
}
const auto& gradient_table() {
    static const auto t =
        make_table<11>(gradient_filter::method, {"distance", "angle", "colors", "alphas", "ratios", "blurX",
                                                 "blurY", "quality", "strength", "knockout", "type"});
    return t.rows;
}
const auto& convolution_table() {
    static const auto t = make_table<9>(
        convolution_filter::method,
        {"matrixX", "matrixY", "matrix", "divisor", "bias", "preserveAlpha", "clamp", "color", "alpha"});
    return t.rows;
}
const auto& color_matrix_table() {
    static const auto t = make_table<1>(color_matrix_filter::method, {"matrix"});
    return t.rows;
}
const auto& displacement_table() {
    static const auto t = make_table<9>(
        displacement_map_filter::method,
        {"mapBitmap", "mapPoint", "componentX", "componentY", "scaleX", "scaleY", "mode", "color", "alpha"});
    return t.rows;
}

Result<Value> call_does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

}  // namespace

// ---- the dispatchers ----

Result<Value> blur_filter::method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index == 0) return construct_plain<NativeKind::BlurFilter>(a, self, args, BLUR, blur_defaults());
    return dispatch_plain(a, self, args, index, BLUR, &data_of<NativeKind::BlurFilter>);
}

Result<Value> glow_filter::method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index == 0) return construct_plain<NativeKind::GlowFilter>(a, self, args, GLOW, glow_defaults());
    return dispatch_plain(a, self, args, index, GLOW, &data_of<NativeKind::GlowFilter>);
}

Result<Value> drop_shadow_filter::method(Activation& a, Object self, std::span<const Value> args,
                                         uint16_t index) {
    if (index == 0)
        return construct_plain<NativeKind::DropShadowFilter>(a, self, args, SHADOW, shadow_defaults());
    return dispatch_plain(a, self, args, index, SHADOW, &data_of<NativeKind::DropShadowFilter>);
}

Result<Value> bevel_filter::method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index == 0) return construct_plain<NativeKind::BevelFilter>(a, self, args, BEVEL, bevel_defaults());
    return dispatch_plain(a, self, args, index, BEVEL, &data_of<NativeKind::BevelFilter>);
}

Result<Value> gradient_filter::method(Activation& a, Object self, std::span<const Value> args,
                                      uint16_t index) {
    if (index == 0)
        return construct_plain<NativeKind::GradientGlowFilter>(a, self, args, GRADIENT, gradient_defaults());
    if (index == BEVEL_CONSTRUCTOR)
        return construct_plain<NativeKind::GradientBevelFilter>(a, self, args, GRADIENT, gradient_defaults());
    return dispatch_plain(a, self, args, index, GRADIENT, &gradient_data_of);
}

Result<Value> convolution_filter::method(Activation& a, Object self, std::span<const Value> args,
                                         uint16_t index) {
    if (index == 0) return conv::construct(a, self, args);
    const size_t k = (static_cast<size_t>(index) + 1) / 2;
    if (k == 0 || k > conv::COUNT) return Value();
    ConvolutionData* d = data_of<NativeKind::ConvolutionFilter>(self);
    if (d == nullptr) return Value();
    if (index % 2 == 1) return conv::get(a, *d, static_cast<uint8_t>(k));
    if (args.empty()) return Value();
    const Target<ConvolutionData> t{nullptr, self, &data_of<NativeKind::ConvolutionFilter>};
    VINDLE_TRY_VOID(conv::set(a, t, static_cast<uint8_t>(k), args[0]));
    return Value();
}

Result<Value> color_matrix_filter::method(Activation& a, Object self, std::span<const Value> args,
                                          uint16_t index) {
    if (index == 0) return color_matrix::construct(a, self, args);
    if (index != 1 && index != 2) return Value();
    ColorMatrixData* d = data_of<NativeKind::ColorMatrixFilter>(self);
    if (d == nullptr) return Value();
    if (index == 1) {
        std::vector<Value> out;
        for (float f : d->matrix) out.push_back(filters_num(f));
        return array_of(a, out);
    }
    if (args.empty()) return Value();
    const Target<ColorMatrixData> t{nullptr, self, &data_of<NativeKind::ColorMatrixFilter>};
    VINDLE_TRY_VOID(color_matrix::set_matrix(a, t, args[0]));
    return Value();
}

Result<Value> displacement_map_filter::method(Activation& a, Object self, std::span<const Value> args,
                                              uint16_t index) {
    if (index == 0) return displacement::construct(a, self, args);
    const size_t k = (static_cast<size_t>(index) + 1) / 2;
    if (k == 0 || k > displacement::COUNT) return Value();
    DisplacementData* d = data_of<NativeKind::DisplacementMapFilter>(self);
    if (d == nullptr) return Value();
    if (index % 2 == 1) return displacement::get(a, *d, static_cast<uint8_t>(k));
    if (args.empty()) return Value();
    if (auto r = displacement::set(a, displacement::DisplacementTarget{nullptr, self},
                                   static_cast<uint8_t>(k), args[0]);
        !r)
        return fail(r.error());
    return Value();
}

// ---- registration ----

namespace filter_classes {

namespace {

template <IndexedNativeFunction F, uint16_t I = 0>
Result<Value> constructor_of(Activation& a, Object self, std::span<const Value> args) {
    return F(a, self, args, I);
}

}  // namespace

gc::Gc<FunctionObject> payload(gc::Mutation& mc, std::string_view name) {
    NativeFunction c = nullptr;
    if (name == "BlurFilter")
        c = constructor_of<blur_filter::method>;
    else if (name == "GlowFilter")
        c = constructor_of<glow_filter::method>;
    else if (name == "DropShadowFilter")
        c = constructor_of<drop_shadow_filter::method>;
    else if (name == "BevelFilter")
        c = constructor_of<bevel_filter::method>;
    else if (name == "GradientGlowFilter")
        c = constructor_of<gradient_filter::method>;
    else if (name == "GradientBevelFilter")
        c = constructor_of<gradient_filter::method, gradient_filter::BEVEL_CONSTRUCTOR>;
    else if (name == "ConvolutionFilter")
        c = constructor_of<convolution_filter::method>;
    else if (name == "ColorMatrixFilter")
        c = constructor_of<color_matrix_filter::method>;
    else if (name == "DisplacementMapFilter")
        c = constructor_of<displacement_map_filter::method>;
    if (c == nullptr) return nullptr;
    return mc.alloc<FunctionObject>(Executable::of_native(call_does_nothing), c);
}

std::span<const Declaration> proto_declarations(std::string_view name) {
    if (name == "BlurFilter") return blur_table();
    if (name == "GlowFilter") return glow_table();
    if (name == "DropShadowFilter") return shadow_table();
    if (name == "BevelFilter") return bevel_table();
    if (name == "GradientGlowFilter" || name == "GradientBevelFilter") return gradient_table();
    if (name == "ConvolutionFilter") return convolution_table();
    if (name == "ColorMatrixFilter") return color_matrix_table();
    if (name == "DisplacementMapFilter") return displacement_table();
    return {};
}

}  // namespace filter_classes

}  // namespace vindle::avm1
