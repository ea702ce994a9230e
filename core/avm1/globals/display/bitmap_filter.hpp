#pragma once
// AVM1 filter objects: the nine filter records a script object of
// `flash.filters` carries as its payload, the base class `BitmapFilter` with
// `clone`, and the conversions between those objects and the render model's
// `Filter` (sizes, distances and angles in 16.16, strength in 8.8).
//
//     auto f = bitmap_filter::avm1_to_filter(object, context);   // none: not a filter
//     Value v = bitmap_filter::filter_to_avm1(activation, *f);   // a new object

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/script/filter_packing.hpp"
#include "render/filters.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm1 {

// Bevel and gradient types.
using BevelFilterType = filter_packing::BevelType;

namespace blur_filter {
struct BlurFilter {
    double blur_x = 0.0;
    double blur_y = 0.0;
    int32_t quality = 0;
};
}  // namespace blur_filter

namespace glow_filter {
struct GlowFilter {
    double blur_x = 0.0;
    double blur_y = 0.0;
    swf::Color color{};
    int32_t quality = 0;
    uint16_t strength = 0;  // 8.8
    bool inner = false;
    bool knockout = false;
};
}  // namespace glow_filter

namespace drop_shadow_filter {
struct DropShadowFilter {
    double distance = 0.0;
    double angle = 0.0;  // radians
    double blur_x = 0.0;
    double blur_y = 0.0;
    swf::Color color{};
    int32_t quality = 0;
    uint16_t strength = 0;
    bool inner = false;
    bool knockout = false;
    bool hide_object = false;
};
}  // namespace drop_shadow_filter

namespace bevel_filter {
struct BevelFilter {
    double distance = 0.0;
    double angle = 0.0;
    double blur_x = 0.0;
    double blur_y = 0.0;
    swf::Color highlight{};
    swf::Color shadow{};
    int32_t quality = 0;
    uint16_t strength = 0;
    bool knockout = false;
    BevelFilterType type = BevelFilterType::Inner;
};
}  // namespace bevel_filter

namespace gradient_filter {
inline constexpr size_t MAX_COLORS = 16;
struct GradientFilterData {
    double distance = 0.0;
    double angle = 0.0;
    // Slots beyond `count` keep their last contents.
    std::array<swf::GradientRecord, MAX_COLORS> colors{};
    size_t count = 0;
    double blur_x = 0.0;
    double blur_y = 0.0;
    int32_t quality = 0;
    uint16_t strength = 0;
    BevelFilterType type = BevelFilterType::Inner;
    bool knockout = false;

    // The SWF record of both gradient kinds.
    swf::GradientFilter to_swf() const;
};
using GradientFilter = GradientFilterData;
}  // namespace gradient_filter

namespace color_matrix_filter {
struct ColorMatrixFilter {
    std::array<float, 20> matrix{};
};
}  // namespace color_matrix_filter

namespace convolution_filter {
struct ConvolutionFilter {
    std::vector<float> matrix;
    float divisor = 0.0f;
    float bias = 0.0f;
    swf::Color color{};
    uint8_t matrix_x = 0;
    uint8_t matrix_y = 0;
    bool preserve_alpha = false;
    bool clamp = false;
};
}  // namespace convolution_filter

namespace displacement_map_filter {
struct DisplacementMapFilterData {
    bitmap::BitmapData map_bitmap;  // empty: none
    std::pair<int32_t, int32_t> map_point{0, 0};
    uint32_t component_x = 0;
    uint32_t component_y = 0;
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    swf::Color color{};
    render::DisplacementMapFilterMode mode = render::DisplacementMapFilterMode::Wrap;
};
using DisplacementMapFilter = DisplacementMapFilterData;
}  // namespace displacement_map_filter

namespace bitmap_filter {

// The garbage-collected, mutable record of one filter object. A record that
// refers to a bitmap is changed through `set_map_bitmap`, which keeps the
// collector informed.
template <class D>
class FilterRecord final : public gc::Object {
public:
    explicit FilterRecord(D d) : data(std::move(d)) {}
    void trace(gc::Tracer& t) const override {
        if constexpr (std::is_same_v<D, displacement_map_filter::DisplacementMapFilterData>)
            t.visit(data.map_bitmap.gc());
    }
    D data;
};

void set_map_bitmap(gc::Mutation& mc,
                    FilterRecord<displacement_map_filter::DisplacementMapFilterData>& record,
                    bitmap::BitmapData bitmap);

// The record kind of each filter payload.
template <NativeKind K>
struct RecordOf;
template <>
struct RecordOf<NativeKind::BlurFilter> {
    using type = blur_filter::BlurFilter;
};
template <>
struct RecordOf<NativeKind::GlowFilter> {
    using type = glow_filter::GlowFilter;
};
template <>
struct RecordOf<NativeKind::DropShadowFilter> {
    using type = drop_shadow_filter::DropShadowFilter;
};
template <>
struct RecordOf<NativeKind::BevelFilter> {
    using type = bevel_filter::BevelFilter;
};
template <>
struct RecordOf<NativeKind::ColorMatrixFilter> {
    using type = color_matrix_filter::ColorMatrixFilter;
};
template <>
struct RecordOf<NativeKind::ConvolutionFilter> {
    using type = convolution_filter::ConvolutionFilter;
};
template <>
struct RecordOf<NativeKind::DisplacementMapFilter> {
    using type = displacement_map_filter::DisplacementMapFilterData;
};
template <>
struct RecordOf<NativeKind::GradientBevelFilter> {
    using type = gradient_filter::GradientFilterData;
};
template <>
struct RecordOf<NativeKind::GradientGlowFilter> {
    using type = gradient_filter::GradientFilterData;
};

bool is_filter_kind(NativeKind k);

// The record of an object whose payload is filter kind K (a super object answers
// with its `this`), or null.
template <NativeKind K>
FilterRecord<typename RecordOf<K>::type>* record_of(Object o) {
    const NativeObject& n = obj::native(obj::super_this(o));
    if (n.kind != K || !n.state) return nullptr;
    return static_cast<FilterRecord<typename RecordOf<K>::type>*>(n.state.get());
}

// A payload of kind K holding a new record (for the class constructors).
template <NativeKind K>
NativeObject new_payload(gc::Mutation& mc, typename RecordOf<K>::type data) {
    NativeObject n = NativeObject::of(K);
    n.state = mc.alloc<FilterRecord<typename RecordOf<K>::type>>(std::move(data));
    return n;
}

// ---- number forms (the packing both script engines share) ----
// v × 65536 truncated toward zero, saturated to the signed 32-bit range; NaN 0.
inline swf::Fixed16 to_fixed16(double v) { return filter_packing::fixed16(v); }
inline double from_fixed16(swf::Fixed16 v) { return filter_packing::from_fixed16(v); }
// The stored strength as a raw 8.8 number, saturated at 32767.
inline swf::Fixed8 strength_to_fixed8(uint16_t s) { return filter_packing::strength_fixed8(uint32_t{s}); }
inline uint16_t strength_from_fixed8(swf::Fixed8 s) {
    return static_cast<uint16_t>(s.get() < 0 ? 0 : s.get());
}

// ---- conversions ----
// The render filter of a filter object; none for any other payload. Runs no script.
std::optional<render::Filter> avm1_to_filter(Object o, UpdateContext& context);
// A new filter object of the matching class (prototype looked up by stored
// values at every call; none found leaves it without prototype).
Value filter_to_avm1(Activation& a, render::Filter filter);

// The render filters of a script array of filter objects, skipping any element
// that is not one (for the `filters` setters).
Result<std::vector<render::Filter>> avm1_to_filters(Activation& a, Value list);
// A new array of filter objects (for the `filters` getters).
Value filters_to_avm1(Activation& a, const std::vector<render::Filter>& filters);

// `BitmapFilter.prototype.clone`.
Result<Value> clone(Activation& a, Object this_obj, std::span<const Value> args);

std::span<const Declaration> proto_declarations();
// The function of BitmapFilter and of the nine filter classes: does nothing.
gc::Gc<FunctionObject> payload(gc::Mutation& mc);

}  // namespace bitmap_filter

namespace gradient_filter {
// A new record with a copy of every field, the sixteen slots and the count included.
inline gc::Gc<bitmap_filter::FilterRecord<GradientFilterData>> duplicate(
    gc::Mutation& mc, const bitmap_filter::FilterRecord<GradientFilterData>& record) {
    return mc.alloc<bitmap_filter::FilterRecord<GradientFilterData>>(record.data);
}
}  // namespace gradient_filter

}  // namespace vindle::avm1
