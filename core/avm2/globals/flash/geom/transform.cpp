// The natives of flash.geom.Transform: a view onto the matrix, colour
// transform and projection of the display object in its `displayObject`
// variable. A Transform made with a null display object reads identity values
// and ignores writes.

#include "core/avm2/globals/flash/geom/transform.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/matrix3d_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/script/filter_packing.hpp"

namespace vindle::avm2::globals::flash::geom::transform {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::DisplayObjectKind;

namespace {

namespace lt = layout::flash::geom::transform;
namespace lm = layout::flash::geom::matrix;
namespace lc = layout::flash::geom::color_transform;
namespace lp = layout::flash::geom::perspective_projection;

using filter_packing::to_f32;

Twips twips_from_pixels(double pixels) { return Twips(saturating_i32(pixels * Twips::TWIPS_PER_PIXEL)); }

// Clamped to the signed 16-bit range and truncated; NaN gives 0.
int16_t fixed_i16(double v) { return saturating_i16(v); }

Result<Value> construct(Activation& activation, ClassObject cls, std::span<const Value> args) {
    return cls.construct_with_args(activation, args);
}

// The display object of a Transform; none when its variable holds null.
std::optional<DisplayObject> target(Value receiver) {
    Object self = receiver.as_object();
    // Covers a receiver that is no object, since the variable read below needs one.
    if (!self) return std::nullopt;
    return display_object_of(self.get_slot(lt::display_object.index()).as_object());
}

// The factor by which `get_concatenated_matrix` scales a and d for an object that is off the stage
// or is the stage itself. It halves with each better step, from 20 at Low to 1.25 at the 16x16
// levels.
double quality_factor(render::StageQuality q) {
    switch (q) {
        case render::StageQuality::Low: return 20.0;
        case render::StageQuality::Medium: return 10.0;
        case render::StageQuality::High:
        case render::StageQuality::Best: return 5.0;
        case render::StageQuality::High8x8:
        case render::StageQuality::High8x8Linear: return 2.5;
        case render::StageQuality::High16x16:
        case render::StageQuality::High16x16Linear: return 1.25;
    }
    // Reached only by a value outside the listed qualities, which then counts as High. The switch
    // has no default case, so a compiler can warn when a new quality is left out.
    return 5.0;
}

// The projection a PerspectiveProjection object reads when it is attached to
// no display object: its own variables (a null centre is the default centre).
Result<render::PerspectiveProjection> free_projection(Activation& activation, Object pp) {
    // These reads mirror the unattached branch of `object_to_perspective_projection` in
    // perspective_projection.cpp; the two have to agree, or assigning a projection would store
    // other values than its getters report.
    double fov = VINDLE_TRY(pp.get_slot(lp::fov.index()).coerce_to_number(activation));
    // Starts with the default centre, which stays in place unless the variable holds a Point.
    render::PerspectiveProjection out{fov, {250.0, 250.0}};
    if (Object center = pp.get_slot(lp::center.index()).as_object()) {
        namespace pt = layout::flash::geom::point;
        out.center.first = VINDLE_TRY(center.get_slot(pt::x.index()).coerce_to_number(activation));
        out.center.second = VINDLE_TRY(center.get_slot(pt::y.index()).coerce_to_number(activation));
    }
    return out;
}

}  // namespace

// ---- conversions ----

std::optional<DisplayObject> display_object_of(Object object) {
    // Null is tested before the cast. An object of another kind gives a null pointer here, so both
    // cases leave through the same check.
    auto* stage_object = object ? object.as<StageObjectData>() : nullptr;
    // A stage object can also exist without a display object linked to it; callers see that as
    // none, just like null.
    if (stage_object == nullptr || !stage_object->display_object()) return std::nullopt;
    // The cast is unchecked: it relies on the stored pointer being a `TDisplayObject`.
    return DisplayObject(gc::static_gc_cast<vindle::TDisplayObject>(stage_object->display_object()));
}

Result<Value> matrix_to_object(Activation& activation, const render::Matrix& m) {
    // Passed by position, so the order has to match the Matrix constructor's parameters. Twenty
    // twips make a pixel: a tx of 50 becomes 2.5.
    const std::array<Value, 6> args = {Value::number(m.a),
                                       Value::number(m.b),
                                       Value::number(m.c),
                                       Value::number(m.d),
                                       Value::number(m.tx.get() / 20.0),
                                       Value::number(m.ty.get() / 20.0)};
    return construct(activation, activation.avm2().classes().matrix, args);
}

Result<render::Matrix> object_to_matrix(Activation& activation, Object matrix) {
    // Gives back a Result instead of unwrapping it, because a return inside the lambda would leave
    // only the lambda; the VINDLE_TRY at each use is what leaves the whole function. The first
    // value that fails to coerce stops the reads after it.
    auto read = [&](layout::SlotId id) { return matrix.get_slot(id.index()).coerce_to_number(activation); };
    render::Matrix m;
    m.a = to_f32(VINDLE_TRY(read(lm::a)));
    m.b = to_f32(VINDLE_TRY(read(lm::b)));
    m.c = to_f32(VINDLE_TRY(read(lm::c)));
    m.d = to_f32(VINDLE_TRY(read(lm::d)));
    m.tx = twips_from_pixels(VINDLE_TRY(read(lm::tx)));
    m.ty = twips_from_pixels(VINDLE_TRY(read(lm::ty)));
    return m;
}

Result<Value> color_transform_to_object(Activation& activation, const swf::ColorTransform& ct) {
    // The multipliers go out as fractions and the offsets as integers: a stored multiplier of 128
    // reads as 0.5.
    const std::array<Value, 8> args = {Value::number(ct.r_multiply.to_f64()),
                                       Value::number(ct.g_multiply.to_f64()),
                                       Value::number(ct.b_multiply.to_f64()),
                                       Value::number(ct.a_multiply.to_f64()),
                                       Value::integer(ct.r_add),
                                       Value::integer(ct.g_add),
                                       Value::integer(ct.b_add),
                                       Value::integer(ct.a_add)};
    return construct(activation, activation.avm2().classes().color_transform, args);
}

Result<swf::ColorTransform> object_to_color_transform(Activation& activation, Object object) {
    auto read = [&](layout::SlotId id) { return object.get_slot(id.index()).coerce_to_number(activation); };
    swf::ColorTransform ct;
    // A multiplier is stored in 256ths: 1.5 becomes 384. One of 200 would be 51200, which clamps
    // to 32767 and reads back as just under 128.
    ct.r_multiply = swf::Fixed8(fixed_i16(VINDLE_TRY(read(lc::red_multiplier)) * 256.0));
    ct.g_multiply = swf::Fixed8(fixed_i16(VINDLE_TRY(read(lc::green_multiplier)) * 256.0));
    ct.b_multiply = swf::Fixed8(fixed_i16(VINDLE_TRY(read(lc::blue_multiplier)) * 256.0));
    ct.a_multiply = swf::Fixed8(fixed_i16(VINDLE_TRY(read(lc::alpha_multiplier)) * 256.0));
    // Offsets are not scaled, and the 16-bit range is their only limit: 300 stays 300, and -3.7
    // becomes -3.
    ct.r_add = fixed_i16(VINDLE_TRY(read(lc::red_offset)));
    ct.g_add = fixed_i16(VINDLE_TRY(read(lc::green_offset)));
    ct.b_add = fixed_i16(VINDLE_TRY(read(lc::blue_offset)));
    ct.a_add = fixed_i16(VINDLE_TRY(read(lc::alpha_offset)));
    return ct;
}

// ---- natives ----

Result<Value> get_color_transform(Activation& activation, Value receiver, std::span<const Value>) {
    // Gives the display object's own colour transform, without those of its parents.
    auto d = target(receiver);
    return color_transform_to_object(activation,
                                     d ? (*d)->color_transform() : swf::ColorTransform::identity());
}

Result<Value> set_color_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    Object value = args.empty() ? Object() : args[0].as_object();
    // The argument is checked and converted before the display object is looked up, so null or a
    // value that cannot be coerced fails even on a Transform that has no display object.
    if (!value) return fail(make_error_2007(activation, "colorTransform"));
    swf::ColorTransform ct = VINDLE_TRY(object_to_color_transform(activation, value));
    if (auto d = target(receiver)) (*d)->set_color_transform(ct);
    return Value::undefined();
}

Result<Value> get_matrix(Activation& activation, Value receiver, std::span<const Value>) {
    auto d = target(receiver);
    if (!d) return matrix_to_object(activation, render::Matrix::identity());
    // An object with the 3D mark answers null here and its matrix through `get_matrix3d`; without
    // the mark it is the other way round, so at most one of the two is non-null.
    if ((*d)->base().has(DisplayObjectFlags::HAS_MATRIX3D)) return Value::null();
    return matrix_to_object(activation, (*d)->matrix());
}

Result<Value> set_matrix(Activation& activation, Value receiver, std::span<const Value> args) {
    Object value = args.empty() ? Object() : args[0].as_object();
    auto d = target(receiver);
    if (!value) {
        // Null only sets the 3D mark. The stored matrix stays, so `matrix` then reads null while
        // `matrix3D` shows the same 2D values in 3D form.
        if (d) (*d)->base().set_flag(DisplayObjectFlags::HAS_MATRIX3D, true);
        return Value::undefined();
    }
    // Converted before the test for a display object, so a coercion error reaches the script even
    // when there is nothing to write to.
    render::Matrix m = VINDLE_TRY(object_to_matrix(activation, value));
    if (!d) return Value::undefined();
    DisplayObject o = *d;
    o->set_matrix(activation.gc(), m);
    // A text field drops its own cached bitmap as well, unless it is already marked as invalid,
    // which saves doing it twice.
    if (o.kind() == DisplayObjectKind::EditText && !o->base().has(DisplayObjectFlags::CACHE_INVALIDATED))
        o->invalidate_cached_bitmap();
    o->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    // A cached bitmap further up was drawn with the object at its old place and has to be redrawn.
    o->invalidate_parent_cached_bitmap();
    // Clearing the mark makes `matrix` readable again after an earlier 3D matrix or null;
    // `matrix3D` then answers null.
    o->base().set_flag(DisplayObjectFlags::HAS_MATRIX3D, false);
    return Value::undefined();
}

// The stub of a getter that always answers the identity.
Result<Value> get_concatenated_color_transform(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, "flash.geom.Transform", "concatenatedColorTransform (getter)");
    return construct(activation, activation.avm2().classes().color_transform, {});
}

Result<Value> get_concatenated_matrix(Activation& activation, Value receiver, std::span<const Value>) {
    auto d = target(receiver);
    if (!d) return matrix_to_object(activation, render::Matrix::identity());
    DisplayObject o = *d;
    // Only an object that is on the stage, and is not the stage itself, gets the product of its
    // parents' matrices. The others fall through to their own matrix, scaled by the quality
    // factor.
    if (o.kind() != DisplayObjectKind::Stage && o->is_on_stage())
        return matrix_to_object(activation, o->local_to_global_matrix_without_own_scroll_rect());
    // The quality assumed when there is no stage to ask, which gives the factor 5.
    render::StageQuality quality = render::StageQuality::High;
    if (activation.context != nullptr && activation.context->stage)
        quality = activation.context->stage->quality();
    const double factor = quality_factor(quality);
    render::Matrix m = o->matrix();
    // Only a and d are scaled; b, c and the translation pass through. An unscaled matrix at High
    // with tx = 200 twips comes out as a = 5, d = 5, tx = 10.
    const std::array<Value, 6> args = {Value::number(m.a * factor),
                                       Value::number(m.b),
                                       Value::number(m.c),
                                       Value::number(m.d * factor),
                                       Value::number(m.tx.get() / 20.0),
                                       Value::number(m.ty.get() / 20.0)};
    return construct(activation, activation.avm2().classes().matrix, args);
}

Result<Value> get_pixel_bounds(Activation& activation, Value receiver, std::span<const Value>) {
    auto d = target(receiver);
    if (!d) return construct(activation, activation.avm2().classes().rectangle, {});
    DisplayObject o = *d;
    // The bounds are taken in global coordinates, with the object's own scroll rectangle left out
    // of the matrix.
    TwipsRect r = o->bounds_with_transform(o->local_to_global_matrix_without_own_scroll_rect(),
                                           vindle::BoundsMode::Script);
    // The differences in integers (wrapping), as the twips rectangle holds them.
    const auto width =
        static_cast<int32_t>(static_cast<uint32_t>(r.x_max.get()) - static_cast<uint32_t>(r.x_min.get()));
    // Subtracting as unsigned makes an overflow wrap instead of being undefined: 2000000000 -
    // (-2000000000) comes out as -294967296.
    const auto height =
        static_cast<int32_t>(static_cast<uint32_t>(r.y_max.get()) - static_cast<uint32_t>(r.y_min.get()));
    // The rectangle takes position and size, not two corners, and all four in pixels: an x_min of
    // 30 twips becomes 1.5.
    const std::array<Value, 4> args = {Value::number(r.x_min.get() / 20.0),
                                       Value::number(r.y_min.get() / 20.0), Value::number(width / 20.0),
                                       Value::number(height / 20.0)};
    return construct(activation, activation.avm2().classes().rectangle, args);
}

Result<Value> get_perspective_projection(Activation& activation, Value receiver, std::span<const Value>) {
    auto d = target(receiver);
    if (!d || !(*d)->base().transform.perspective_projection) return Value::null();
    // A new object on each read, so two reads are never the same object to a script, though both
    // reflect the same display object.
    Value made = VINDLE_TRY(construct(activation, activation.avm2().classes().perspective_projection, {}));
    // `target` found a display object through this receiver, so it is known to be an object here.
    Object self = receiver.as_object();
    // This is what attaches the new object: from here on its getters read the display object's
    // projection and not the variables its constructor left.
    VINDLE_TRY_VOID(made.as_object().set_slot(lp::display_object.index(),
                                              self.get_slot(lt::display_object.index()), activation));
    return made;
}

Result<Value> set_perspective_projection(Activation& activation, Value receiver,
                                         std::span<const Value> args) {
    record_stub(activation, "flash.geom.Transform", "perspectiveProjection (setter)");
    // Stays empty for a null or missing argument, which means that the projection is to be
    // removed.
    std::optional<render::PerspectiveProjection> projection;
    if (Object pp = args.empty() ? Object() : args[0].as_object()) {
        // Attached to a display object: that object's projection, else the default.
        if (auto attached = display_object_of(pp.get_slot(lp::display_object.index()).as_object())) {
            // Copies the values as they are now; a later change to the other display object does
            // not carry over to this one.
            projection = (*attached)->base().transform.perspective_projection.value_or(
                render::PerspectiveProjection{55.0, {250.0, 250.0}});
        } else {
            projection = VINDLE_TRY(free_projection(activation, pp));
        }
    }
    // Looked up only after the argument was read, so a field of view or centre that cannot be
    // coerced fails with or without a display object.
    auto d = target(receiver);
    if (!d) return Value::undefined();
    DisplayObject o = *d;
    // A movie clip takes the new projection through its own method and skips the comparison and
    // the cache step below.
    if (auto clip = o.as<vindle::display_object::MovieClip>()) {
        clip->set_perspective_projection(projection);
        return Value::undefined();
    }
    // Removing the projection of the stage resets it to the default instead, so this setter never
    // leaves the stage without one.
    if (o.kind() == DisplayObjectKind::Stage && !projection)
        projection = render::PerspectiveProjection{55.0, {250.0, 250.0}};
    std::optional<render::PerspectiveProjection>& stored = o->base().transform.perspective_projection;
    // Equal when both are empty or both hold equal values. The first test guarantees that
    // `projection` has a value wherever `stored` has one, so the dereferences are valid.
    const bool same = stored.has_value() == projection.has_value() && (!stored || *stored == *projection);
    // `stored` refers to the display object's field, so this write has to follow the comparison;
    // the other way round it would compare the new value with itself.
    stored = projection;
    if (!same) o->invalidate_parent_cached_bitmap();
    return Value::undefined();
}

Result<Value> get_relative_matrix3d(Activation& activation, Value receiver, std::span<const Value> args) {
    // Checked ahead of everything else, so null fails even when the object has no 3D mark and the
    // answer would be null.
    if (args.empty() || !args[0].as_object()) return fail(make_error_2007(activation, "relativeTo"));
    record_stub(activation, "flash.geom.Transform", "getRelativeMatrix3D");
    auto d = target(receiver);
    if (!d || !(*d)->base().has(DisplayObjectFlags::HAS_MATRIX3D)) return Value::null();
    return construct(activation, activation.avm2().classes().matrix3d, {});
}

// The 2D matrix and z of the object as a 3D matrix; null for an object
// without the 3D mark.
Result<Value> get_matrix3d(Activation& activation, Value receiver, std::span<const Value>) {
    record_stub(activation, "flash.geom.Transform", "matrix3D (getter)");
    auto d = target(receiver);
    if (!d || !(*d)->base().has(DisplayObjectFlags::HAS_MATRIX3D)) return Value::null();
    const render::Matrix m = (*d)->matrix();
    // Starting from the identity leaves 1 in the z scale and in w, which the 2D matrix has no
    // values for.
    render::Matrix3D m3 = render::Matrix3D::identity();
    // The elements run column by column: a and b are the x column, c and d start the y column at
    // index 4, and the translation is at 12 to 14.
    m3.raw[0] = m.a;
    m3.raw[1] = m.b;
    m3.raw[4] = m.c;
    m3.raw[5] = m.d;
    m3.raw[12] = static_cast<float>(m.tx.to_pixels());
    m3.raw[13] = static_cast<float>(m.ty.to_pixels());
    m3.raw[14] = static_cast<float>((*d)->z());
    return Value::object(Matrix3DObject::create(activation, m3));
}

// Takes the 2D part and z of a 3D matrix and sets the 3D mark; null takes the
// identity and clears the mark.
Result<Value> set_matrix3d(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, "flash.geom.Transform", "matrix3D (setter)");
    Object value = args.empty() ? Object() : args[0].as_object();
    // Null and an object that is no Matrix3D both give a null pointer here and are treated alike
    // from here on.
    const auto* data = value ? value.as<Matrix3DObjectData>() : nullptr;
    auto d = target(receiver);
    if (!d) return Value::undefined();
    // Null therefore resets the stored matrix to the identity, whereas null given to `set_matrix`
    // leaves the matrix alone.
    const render::Matrix3D m3 = data != nullptr ? data->matrix() : render::Matrix3D::identity();
    const auto& raw = m3.raw;
    // Only these six elements and z at index 14 are kept. A z scale of 2 at index 10, for example,
    // is dropped and reads back as 1, and the translation is cut to whole twips.
    const render::Matrix m{
        raw[0], raw[1], raw[4], raw[5], twips_from_pixels(raw[12]), twips_from_pixels(raw[13])};
    DisplayObject o = *d;
    o->set_matrix(activation.gc(), m);
    if (o.kind() == DisplayObjectKind::EditText && !o->base().has(DisplayObjectFlags::CACHE_INVALIDATED))
        o->invalidate_cached_bitmap();
    o->set_z(activation.gc(), data != nullptr ? raw[14] : 0.0);
    // Once set, `matrix` reads null and `matrix3D` answers. The mark follows the argument's type
    // and not its values, so an identity Matrix3D sets it too.
    o->base().set_flag(DisplayObjectFlags::HAS_MATRIX3D, data != nullptr);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::geom::transform
