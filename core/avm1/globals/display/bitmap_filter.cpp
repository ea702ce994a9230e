// AVM1 filter objects: their records, `BitmapFilter.clone` and the conversions
// to and from the render model's filters.
#include "core/avm1/globals/display/bitmap_filter.hpp"

#include <cmath>
#include <string_view>

#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/context.hpp"

namespace vindle::avm1 {

// Moves filters between three forms: the garbage-collected record behind a script object, the
// fixed-point SWF structures, and the render model's tagged filter. Going out, `avm1_to_filter`
// checks the payload kind, reads the record through `data_of` and packs numbers and flags. Coming
// back, `filter_to_avm1` unpacks them into a new record, and `new_filter_object` wraps it with the
// class prototype. The list functions apply these two per element, and `clone` copies a record
// without going through the render form. The kind must be tested before a record is read, because
// `data_of` casts unchecked.
swf::GradientFilter gradient_filter::GradientFilterData::to_swf() const {
    swf::GradientFilter f;
    // The clamp keeps the end iterator inside the 16-slot array. Only the first `n` slots are
    // copied, since the ones after `count` may still hold colours of an earlier, longer gradient.
    const size_t n = count < MAX_COLORS ? count : MAX_COLORS;
    f.colors.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(n));
    f.blur_x = bitmap_filter::to_fixed16(blur_x);
    f.blur_y = bitmap_filter::to_fixed16(blur_y);
    f.angle = bitmap_filter::to_fixed16(angle);
    f.distance = bitmap_filter::to_fixed16(distance);
    // `strength` is already a raw 8.8 number, so 256 means 1.0 and no scaling happens here. A
    // stored 40000 goes out as 32767.
    f.strength = bitmap_filter::strength_to_fixed8(strength);
    f.flags =
        swf::GradientFilterFlags(filter_packing::bevel_flags(static_cast<uint8_t>(quality), type, knockout));
    return f;
}

namespace bitmap_filter {

namespace {

using namespace vindle::avm1;

using filter_packing::bevel_type;

// Precondition: `n.kind` is K and `n.state` is not null. The static cast checks neither, so
// another kind would be read with the wrong layout. The result refers to the live record, so
// callers that need their own data must copy it.
template <NativeKind K>
const typename RecordOf<K>::type& data_of(const NativeObject& n) {
    return static_cast<FilterRecord<typename RecordOf<K>::type>*>(n.state.get())->data;
}

// Gives the last step of the prototype path in `new_filter_object`. A filter kind left out here
// would be looked up under an empty name.
std::string_view class_name(NativeKind k) {
    switch (k) {
        case NativeKind::BlurFilter: return "BlurFilter";
        case NativeKind::BevelFilter: return "BevelFilter";
        case NativeKind::GlowFilter: return "GlowFilter";
        case NativeKind::DropShadowFilter: return "DropShadowFilter";
        case NativeKind::ColorMatrixFilter: return "ColorMatrixFilter";
        case NativeKind::DisplacementMapFilter: return "DisplacementMapFilter";
        case NativeKind::ConvolutionFilter: return "ConvolutionFilter";
        case NativeKind::GradientBevelFilter: return "GradientBevelFilter";
        case NativeKind::GradientGlowFilter: return "GradientGlowFilter";
        default: return {};
    }
}

// Serves both gradient kinds, which share one record type. More than 16 colours are cut off: a
// filter with 20 records yields the first 16 and a `count` of 16. Slots after `count` stay
// default-initialised.
gradient_filter::GradientFilterData gradient_from_swf(const swf::GradientFilter& f) {
    gradient_filter::GradientFilterData d;
    d.count = std::min(f.colors.size(), gradient_filter::MAX_COLORS);
    for (size_t i = 0; i < d.count; ++i) d.colors[i] = f.colors[i];
    d.distance = from_fixed16(f.distance);
    d.angle = from_fixed16(f.angle);
    d.blur_x = from_fixed16(f.blur_x);
    d.blur_y = from_fixed16(f.blur_y);
    // Only the pass bits of the flag byte become the quality. The type and knockout bits are taken
    // from the same byte below.
    d.quality = f.flags.bits & swf::GradientFilterFlags::PASSES;
    d.strength = strength_from_fixed8(f.strength);
    d.type = bevel_type(f.flags.bits);
    d.knockout = f.flags.intersects(swf::GradientFilterFlags::KNOCKOUT);
    return d;
}

// A new object of the filter class's prototype, found through stored values.
Value new_filter_object(Activation& a, NativeObject payload) {
    // The path is resolved again for each object, so a script that replaces a class under
    // `flash.filters` affects the filter objects made afterwards.
    const std::array<std::string_view, 3> path{"flash", "filters", class_name(payload.kind)};
    std::optional<Value> proto = a.resolve_prototype(path);
    return Value(obj::new_impl(a.strings(), proto, std::move(payload)));
}

// Returns undefined and leaves `this` untouched, so calling the function built in `payload`
// attaches no filter record to an object.
Result<Value> does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

const Declaration PROTO[] = {Declaration::method("clone", clone, 0)};

}  // namespace

// The order is store, then barrier. If the collector has already traced this record in the current
// cycle, the barrier is what makes it notice the new bitmap; without it the bitmap could be freed
// while the record still refers to it.
void set_map_bitmap(gc::Mutation& mc,
                    FilterRecord<displacement_map_filter::DisplacementMapFilterData>& record,
                    bitmap::BitmapData bitmap) {
    record.data.map_bitmap = bitmap;
    mc.write_barrier(&record);
}

// The gate in front of the switches in `avm1_to_filter` and `clone`. The lists must agree: a kind
// added only here reaches their default branches and is treated as no filter.
bool is_filter_kind(NativeKind k) {
    switch (k) {
        case NativeKind::BlurFilter:
        case NativeKind::BevelFilter:
        case NativeKind::GlowFilter:
        case NativeKind::DropShadowFilter:
        case NativeKind::ColorMatrixFilter:
        case NativeKind::DisplacementMapFilter:
        case NativeKind::ConvolutionFilter:
        case NativeKind::GradientBevelFilter:
        case NativeKind::GradientGlowFilter: return true;
        default: return false;
    }
}

// Null objects, other payloads and filter kinds without a record all give none, which lets
// `avm1_to_filters` skip an element instead of failing. `super_this` comes first so that a super
// object is judged by the object it stands for.
std::optional<render::Filter> avm1_to_filter(Object o, UpdateContext& context) {
    if (!o) return std::nullopt;
    const NativeObject& n = obj::native(obj::super_this(o));
    if (!is_filter_kind(n.kind) || !n.state) return std::nullopt;
    using render::FilterKind;
    // The records keep the quality as given (a placed filter's pass bits come
    // back unclamped); the flag bytes keep each kind's pass bits of it.
    switch (n.kind) {
        case NativeKind::BlurFilter: {
            const auto& d = data_of<NativeKind::BlurFilter>(n);
            swf::BlurFilter f;
            // A blur of 4.5 becomes 4.5 × 65536 = 294912. The trip through 16.16 loses anything
            // finer than 1/65536, and a blur of 40000 saturates, so reading it back gives just
            // under 32768.
            f.blur_x = to_fixed16(d.blur_x);
            f.blur_y = to_fixed16(d.blur_y);
            // The cast keeps the low eight bits before packing, so a stored quality of 257 is
            // packed as 1.
            f.flags = swf::BlurFilterFlags(filter_packing::blur_flags(static_cast<uint8_t>(d.quality)));
            return render::Filter::make<FilterKind::BlurFilter>(f);
        }
        case NativeKind::BevelFilter: {
            const auto& d = data_of<NativeKind::BevelFilter>(n);
            swf::BevelFilter f;
            f.shadow_color = d.shadow;
            f.highlight_color = d.highlight;
            f.blur_x = to_fixed16(d.blur_x);
            f.blur_y = to_fixed16(d.blur_y);
            f.angle = to_fixed16(d.angle);
            f.distance = to_fixed16(d.distance);
            f.strength = strength_to_fixed8(d.strength);
            // Type and knockout have no fields of their own in the SWF record; they travel in the
            // flag byte and are recovered from it in `filter_to_avm1`.
            f.flags = swf::BevelFilterFlags(
                filter_packing::bevel_flags(static_cast<uint8_t>(d.quality), d.type, d.knockout));
            return render::Filter::make<FilterKind::BevelFilter>(f);
        }
        case NativeKind::GlowFilter: {
            const auto& d = data_of<NativeKind::GlowFilter>(n);
            swf::GlowFilter f;
            f.color = d.color;
            f.blur_x = to_fixed16(d.blur_x);
            f.blur_y = to_fixed16(d.blur_y);
            f.strength = strength_to_fixed8(d.strength);
            f.flags = swf::GlowFilterFlags(
                filter_packing::glow_flags(static_cast<uint8_t>(d.quality), d.inner, d.knockout));
            return render::Filter::make<FilterKind::GlowFilter>(f);
        }
        case NativeKind::DropShadowFilter: {
            const auto& d = data_of<NativeKind::DropShadowFilter>(n);
            swf::DropShadowFilter f;
            f.color = d.color;
            f.blur_x = to_fixed16(d.blur_x);
            f.blur_y = to_fixed16(d.blur_y);
            f.angle = to_fixed16(d.angle);
            f.distance = to_fixed16(d.distance);
            f.strength = strength_to_fixed8(d.strength);
            f.flags = swf::DropShadowFilterFlags(filter_packing::drop_shadow_flags(
                static_cast<uint8_t>(d.quality), d.inner, d.knockout, d.hide_object));
            return render::Filter::make<FilterKind::DropShadowFilter>(f);
        }
        case NativeKind::ColorMatrixFilter: {
            swf::ColorMatrixFilter f;
            f.matrix = data_of<NativeKind::ColorMatrixFilter>(n).matrix;
            return render::Filter::make<FilterKind::ColorMatrixFilter>(f);
        }
        case NativeKind::DisplacementMapFilter: {
            const auto& d = data_of<NativeKind::DisplacementMapFilter>(n);
            render::DisplacementMapFilter f;
            // The render filter gets a renderer handle rather than the script bitmap, which is why
            // this conversion needs the context. With no map set, the field keeps its default.
            if (d.map_bitmap) f.map_bitmap = d.map_bitmap.bitmap_handle(context.renderer);
            f.map_point = d.map_point;
            f.color = d.color;
            f.mode = d.mode;
            f.scale_x = d.scale_x;
            f.scale_y = d.scale_y;
            // The record holds 32-bit component numbers and the render filter 8-bit ones, so only
            // the low byte survives: 258 goes out as 2.
            f.component_x = static_cast<uint8_t>(d.component_x);
            f.component_y = static_cast<uint8_t>(d.component_y);
            // The record has no view scale, so both factors start at 1, and `filter_to_avm1` does
            // not read them back.
            f.viewscale_x = 1.0f;
            f.viewscale_y = 1.0f;
            return render::Filter::make<FilterKind::DisplacementMapFilter>(std::move(f));
        }
        case NativeKind::ConvolutionFilter: {
            const auto& d = data_of<NativeKind::ConvolutionFilter>(n);
            swf::ConvolutionFilter f;
            // x counts columns and y counts rows. `filter_to_avm1` uses the same pairing; swapping
            // it on one side would reshape every non-square matrix.
            f.num_matrix_cols = d.matrix_x;
            f.num_matrix_rows = d.matrix_y;
            // This copies the vector, so the later move gives away the local copy and the script
            // object keeps its matrix.
            f.matrix = d.matrix;
            f.divisor = d.divisor;
            f.bias = d.bias;
            f.default_color = d.color;
            f.flags =
                swf::ConvolutionFilterFlags(filter_packing::convolution_flags(d.clamp, d.preserve_alpha));
            return render::Filter::make<FilterKind::ConvolutionFilter>(std::move(f));
        }
        // Both gradient kinds produce the same SWF structure through `to_swf`. Only the
        // `FilterKind` tag tells bevel from glow, so it must follow the payload kind.
        case NativeKind::GradientBevelFilter:
            return render::Filter::make<FilterKind::GradientBevelFilter>(
                data_of<NativeKind::GradientBevelFilter>(n).to_swf());
        case NativeKind::GradientGlowFilter:
            return render::Filter::make<FilterKind::GradientGlowFilter>(
                data_of<NativeKind::GradientGlowFilter>(n).to_swf());
        default: return std::nullopt;
    }
}

// Each branch fills a default-initialised record and wraps it in a new object, so two calls with
// equal filters give two independent objects. The filter is taken by value, which allows the
// convolution branch to move its matrix out.
Value filter_to_avm1(Activation& a, render::Filter filter) {
    using render::FilterKind;
    gc::Mutation& mc = a.gc();
    switch (filter.kind()) {
        case FilterKind::BlurFilter: {
            const auto& f = *filter.get<FilterKind::BlurFilter>();
            blur_filter::BlurFilter d;
            d.blur_x = from_fixed16(f.blur_x);
            d.blur_y = from_fixed16(f.blur_y);
            // In the blur flags the pass count sits above three low bits, so it is shifted down:
            // bits of 24 give a quality of 3. The other kinds with a quality mask their pass bits
            // without a shift.
            d.quality = f.flags.bits >> 3;
            return new_filter_object(a, new_payload<NativeKind::BlurFilter>(mc, d));
        }
        case FilterKind::BevelFilter: {
            const auto& f = *filter.get<FilterKind::BevelFilter>();
            bevel_filter::BevelFilter d;
            d.distance = from_fixed16(f.distance);
            d.angle = from_fixed16(f.angle);
            d.blur_x = from_fixed16(f.blur_x);
            d.blur_y = from_fixed16(f.blur_y);
            d.highlight = f.highlight_color;
            d.shadow = f.shadow_color;
            d.quality = f.flags.bits & swf::BevelFilterFlags::PASSES;
            // A negative 8.8 strength becomes 0, because the record's field is unsigned.
            d.strength = strength_from_fixed8(f.strength);
            d.knockout = f.flags.intersects(swf::BevelFilterFlags::KNOCKOUT);
            d.type = bevel_type(f.flags.bits);
            return new_filter_object(a, new_payload<NativeKind::BevelFilter>(mc, d));
        }
        case FilterKind::GlowFilter: {
            const auto& f = *filter.get<FilterKind::GlowFilter>();
            glow_filter::GlowFilter d;
            d.blur_x = from_fixed16(f.blur_x);
            d.blur_y = from_fixed16(f.blur_y);
            d.color = f.color;
            d.quality = f.flags.bits & swf::GlowFilterFlags::PASSES;
            d.strength = strength_from_fixed8(f.strength);
            d.inner = f.flags.intersects(swf::GlowFilterFlags::INNER_GLOW);
            d.knockout = f.flags.intersects(swf::GlowFilterFlags::KNOCKOUT);
            return new_filter_object(a, new_payload<NativeKind::GlowFilter>(mc, d));
        }
        case FilterKind::DropShadowFilter: {
            const auto& f = *filter.get<FilterKind::DropShadowFilter>();
            drop_shadow_filter::DropShadowFilter d;
            d.distance = from_fixed16(f.distance);
            d.angle = from_fixed16(f.angle);
            d.blur_x = from_fixed16(f.blur_x);
            d.blur_y = from_fixed16(f.blur_y);
            d.color = f.color;
            d.quality = f.flags.bits & swf::DropShadowFilterFlags::PASSES;
            d.strength = strength_from_fixed8(f.strength);
            d.inner = f.flags.intersects(swf::DropShadowFilterFlags::INNER_SHADOW);
            d.knockout = f.flags.intersects(swf::DropShadowFilterFlags::KNOCKOUT);
            // The flag has the opposite sense to the field: with COMPOSITE_SOURCE set the source
            // object is drawn, so `hide_object` is false.
            d.hide_object = !f.flags.intersects(swf::DropShadowFilterFlags::COMPOSITE_SOURCE);
            return new_filter_object(a, new_payload<NativeKind::DropShadowFilter>(mc, d));
        }
        case FilterKind::ColorMatrixFilter: {
            color_matrix_filter::ColorMatrixFilter d;
            d.matrix = filter.get<FilterKind::ColorMatrixFilter>()->matrix;
            return new_filter_object(a, new_payload<NativeKind::ColorMatrixFilter>(mc, d));
        }
        case FilterKind::DisplacementMapFilter: {
            const auto& f = *filter.get<FilterKind::DisplacementMapFilter>();
            // `map_bitmap` stays empty here, since the render filter carries only a renderer
            // handle and no script bitmap. A displacement filter read back from a `filters` list
            // therefore has its numbers but no map.
            displacement_map_filter::DisplacementMapFilterData d;
            d.map_point = f.map_point;
            d.component_x = f.component_x;
            d.component_y = f.component_y;
            d.scale_x = f.scale_x;
            d.scale_y = f.scale_y;
            d.color = f.color;
            d.mode = f.mode;
            return new_filter_object(a, new_payload<NativeKind::DisplacementMapFilter>(mc, d));
        }
        case FilterKind::ConvolutionFilter: {
            // The reference is non-const so that the matrix can be moved. It belongs to the
            // by-value parameter, so the caller's filter is unaffected.
            auto& f = *filter.get<FilterKind::ConvolutionFilter>();
            convolution_filter::ConvolutionFilter d;
            d.matrix = std::move(f.matrix);
            d.divisor = f.divisor;
            d.bias = f.bias;
            d.color = f.default_color;
            d.matrix_x = f.num_matrix_cols;
            d.matrix_y = f.num_matrix_rows;
            d.preserve_alpha = f.flags.intersects(swf::ConvolutionFilterFlags::PRESERVE_ALPHA);
            d.clamp = f.flags.intersects(swf::ConvolutionFilterFlags::CLAMP);
            return new_filter_object(a, new_payload<NativeKind::ConvolutionFilter>(mc, std::move(d)));
        }
        case FilterKind::GradientBevelFilter:
            return new_filter_object(
                a, new_payload<NativeKind::GradientBevelFilter>(
                       mc, gradient_from_swf(*filter.get<FilterKind::GradientBevelFilter>())));
        case FilterKind::GradientGlowFilter:
            return new_filter_object(
                a, new_payload<NativeKind::GradientGlowFilter>(
                       mc, gradient_from_swf(*filter.get<FilterKind::GradientGlowFilter>())));
        // Shader filters have no AVM1 record kind, so this case leaves the switch and ends in the
        // fatal error below. With no default branch, a compiler can warn when a new `FilterKind`
        // is not handled.
        case FilterKind::ShaderFilter: break;
    }
    fatal("There should be no way for a ShaderFilter to exist in AVM1-reachable world");
}

// A value that is not an object gives an empty list rather than an error. The length is read once,
// before the loop, and a failure in reading it is passed to the caller. Elements keep their order
// and skipped ones leave no gap: a blur, the number 5 and a glow give two filters.
Result<std::vector<render::Filter>> avm1_to_filters(Activation& a, Value list) {
    std::vector<render::Filter> out;
    Object o = list.object_or_null();
    if (!o) return out;
    auto len = VINDLE_TRY(obj::length(a, o));
    for (int32_t i = 0; i < len; ++i) {
        Value v = obj::get_element(a, o, i);
        if (auto f = avm1_to_filter(v.object_or_null(), a.context)) out.push_back(std::move(*f));
    }
    return out;
}

// The returned array is a snapshot. Its objects have records of their own, so changing one does
// not alter the filters it was made from.
Value filters_to_avm1(Activation& a, const std::vector<render::Filter>& filters) {
    std::vector<Value> values;
    values.reserve(filters.size());
    for (const render::Filter& f : filters) values.push_back(filter_to_avm1(a, f));
    return Value(ArrayBuilder(a).with(values));
}

// Copies only the filter record and the prototype link; other properties that script put on the
// object are not carried over. A null `this` or one without a filter record gives undefined.
Result<Value> clone(Activation& a, Object this_obj, std::span<const Value>) {
    if (!this_obj) return Value();
    const NativeObject& n = obj::native(obj::super_this(this_obj));
    if (!is_filter_kind(n.kind) || !n.state) return Value();
    gc::Mutation& mc = a.gc();
    NativeObject copy;
    switch (n.kind) {
// `data_of` yields a reference and `new_payload` takes its data by value, so the copy happens at
// that call. For a convolution filter this duplicates the matrix vector, so editing the clone
// leaves the source alone.
#define VINDLE_CLONE_KIND(K) \
    case NativeKind::K: copy = new_payload<NativeKind::K>(mc, data_of<NativeKind::K>(n)); break;
        VINDLE_CLONE_KIND(BlurFilter)
        VINDLE_CLONE_KIND(BevelFilter)
        VINDLE_CLONE_KIND(GlowFilter)
        VINDLE_CLONE_KIND(DropShadowFilter)
        VINDLE_CLONE_KIND(ColorMatrixFilter)
        VINDLE_CLONE_KIND(DisplacementMapFilter)
        VINDLE_CLONE_KIND(ConvolutionFilter)
        VINDLE_CLONE_KIND(GradientBevelFilter)
        VINDLE_CLONE_KIND(GradientGlowFilter)
#undef VINDLE_CLONE_KIND
        default: return Value();
    }
    // The prototype comes from the object itself, not from the class lookup of
    // `new_filter_object`, so an object whose `__proto__` was replaced passes that value on to its
    // clone. With no stored value the clone has no prototype.
    std::optional<Value> proto = obj::get_local_stored(a, this_obj, a.strings().common().str___proto__);
    return Value(obj::new_impl(a.strings(), proto, std::move(copy)));
}

std::span<const Declaration> proto_declarations() { return PROTO; }

// Each call allocates a separate function object around the same native function.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(does_nothing), nullptr);
}

}  // namespace bitmap_filter
}  // namespace vindle::avm1
