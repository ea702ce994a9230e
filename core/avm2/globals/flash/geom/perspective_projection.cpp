// The natives of flash.geom.PerspectiveProjection. An object whose
// `displayObject` variable holds a display object is attached and reflects that
// object's projection; otherwise it is free and holds its own field of view
// and centre. A null centre reads as the default centre (250, 250).

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/expected.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/geom/transform.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/matrix3d_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "core/script/filter_packing.hpp"

namespace vindle::avm2::globals::flash::geom::perspective_projection {

using vindle::DisplayObject;
using vindle::DisplayObjectKind;

namespace {

namespace lp = layout::flash::geom::perspective_projection;
namespace pt = layout::flash::geom::point;

constexpr const char* OWNER = "flash.geom.PerspectiveProjection";
// A field of view of 55 degrees and the centre (250, 250). transform.cpp writes the same numbers
// as literals in its `perspectiveProjection` setter and in `free_projection`, so a change here has
// to be made there too, or the two classes disagree about the default.
constexpr render::PerspectiveProjection DEFAULT_PROJECTION{55.0, {250.0, 250.0}};

// Looks the variable up afresh on each call, so the answer follows the variable. It is empty both
// for null and for a script object with no display object behind it.
std::optional<DisplayObject> attached_to(Object self) {
    return transform::display_object_of(self.get_slot(lp::display_object.index()).as_object());
}

// The centre variable's point; the default centre when it holds null.
Result<std::pair<double, double>> center_of(Activation& activation, Object self) {
    Object center = self.get_slot(lp::center.index()).as_object();
    // Must come before the reads below, which need a real object to take x and y from.
    if (!center) return DEFAULT_PROJECTION.center;
    double x = VINDLE_TRY(center.get_slot(pt::x.index()).coerce_to_number(activation));
    double y = VINDLE_TRY(center.get_slot(pt::y.index()).coerce_to_number(activation));
    return std::pair{x, y};
}

// What the object reads: the attached object's projection (the default when
// it has none), or its own variables.
Result<render::PerspectiveProjection> object_to_perspective_projection(Activation& activation, Object self) {
    // While attached, the object's own variables are not consulted, so stale values in them cannot
    // show through and no coercion can fail.
    if (auto d = attached_to(self))
        return (*d)->base().transform.perspective_projection.value_or(DEFAULT_PROJECTION);
    double fov = VINDLE_TRY(self.get_slot(lp::fov.index()).coerce_to_number(activation));
    return render::PerspectiveProjection{fov, VINDLE_TRY(center_of(activation, self))};
}

// Pulls the display object's projection into the object's own variables. A setter calls it before
// changing one value, so that the other survives the write back: with 55 degrees and centre (100,
// 50) on the display object, setting 90 degrees must end as 90 with (100, 50), not with whatever
// centre the variable held before.
Result<void> sync_from_display_object(Activation& activation, Object self) {
    auto d = attached_to(self);
    if (!d || !(*d)->base().transform.perspective_projection) return {};
    // A copy, so both values come from one moment even though setting a variable and constructing
    // the Point run in between.
    const render::PerspectiveProjection p = *(*d)->base().transform.perspective_projection;
    VINDLE_TRY_VOID(self.set_slot(lp::fov.index(), Value::number(p.field_of_view), activation));
    const std::array<Value, 2> xy = {Value::number(p.center.first), Value::number(p.center.second)};
    Value point = VINDLE_TRY(activation.avm2().classes().point.construct_with_args(activation, xy));
    return self.set_slot(lp::center.index(), point, activation);
}

// The counterpart of `sync_from_display_object`: pushes both variables to the display object. It
// only replaces a projection that is already there; it never gives one to an object that has none.
Result<void> sync_to_display_object(Activation& activation, Object self) {
    auto d = attached_to(self);
    if (!d || !(*d)->base().transform.perspective_projection) return {};
    // Both values are coerced before the assignment, so a coercion that fails leaves the display
    // object's projection as it was.
    double fov = VINDLE_TRY(self.get_slot(lp::fov.index()).coerce_to_number(activation));
    auto center = VINDLE_TRY(center_of(activation, self));
    (*d)->base().transform.perspective_projection = render::PerspectiveProjection{fov, center};
    return {};
}

// Half the width the focal length is measured against: 250 for a free object
// or one attached to the stage, else half the stage's width.
double half_width(Activation& activation, Object self) {
    auto d = attached_to(self);
    if (!d || d->kind() == DisplayObjectKind::Stage) return 250.0;
    // Without a context or a stage there is no width to measure, so the free object's 250 stands
    // in. With a stage width of 800 the result is 400.
    if (activation.context == nullptr || !activation.context->stage) return 250.0;
    return activation.context->stage->stage_width() / 2.0;
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The shared tail of both angle setters, with `fov` in degrees and already checked by the caller.
// The order is pull, change, push: pulling after the change would overwrite the new angle with the
// old one.
Result<Value> set_fov(Activation& activation, Object self, double fov) {
    VINDLE_TRY_VOID(sync_from_display_object(activation, self));
    VINDLE_TRY_VOID(self.set_slot(lp::fov.index(), Value::number(fov), activation));
    VINDLE_TRY_VOID(sync_to_display_object(activation, self));
    return Value::undefined();
}

// A missing argument counts as 0, which both callers reject as out of range.
double first_number(std::span<const Value> args) { return args.empty() ? 0.0 : args[0].as_f64(); }

}  // namespace

Result<Value> get_field_of_view(Activation& activation, Value receiver, std::span<const Value>) {
    Object self = receiver.as_object();
    if (!self) return Value::undefined();
    return Value::number(VINDLE_TRY(object_to_perspective_projection(activation, self)).field_of_view);
}

Result<Value> set_field_of_view(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, OWNER, "fieldOfView (setter)");
    Object self = receiver.as_object();
    if (!self) return Value::undefined();
    const double fov = first_number(args);
    // Both ends are excluded: 180 degrees would make the focal length 0, and 0 degrees would need
    // the tangent of 90 degrees, which has no finite value.
    if (fov <= 0.0 || fov >= 180.0) return fail(make_error_no_args_runtime(activation, 2182, argument_error));
    return set_fov(activation, self, fov);
}

Result<Value> get_focal_length(Activation& activation, Value receiver, std::span<const Value>) {
    Object self = receiver.as_object();
    if (!self) return Value::undefined();
    // The focal length is half the width times the tangent of (180 - fov) / 2. At 90 degrees and
    // half width 250 that is 250 * tan(45 degrees) = 250; the default 55 degrees gives about
    // 480.25.
    const double fov = VINDLE_TRY(object_to_perspective_projection(activation, self)).field_of_view;
    // The tangent in double precision, the product in single precision.
    const float t = filter_packing::to_f32(std::tan(radians((180.0 - fov) / 2.0)));
    // Both factors are floats, so the product is rounded to single precision as well; widening
    // either one would change the low digits scripts read.
    const float w = filter_packing::to_f32(half_width(activation, self));
    return Value::number(w * t);
}

Result<Value> set_focal_length(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, OWNER, "focalLength (setter)");
    Object self = receiver.as_object();
    if (!self) return Value::undefined();
    const double length = first_number(args);
    // Checked first because the length is the divisor below.
    if (length <= 0.0) return fail(make_error_2186(activation, length));
    // The inverse of the getter's formula: half width 250 and length 250 give 2 * atan(1) = 90
    // degrees. For a positive half width and length the angle falls between 0 and 180, so it needs
    // no range check of its own.
    return set_fov(activation, self, 2.0 * degrees(std::atan(half_width(activation, self) / length)));
}

Result<Value> get_projection_center(Activation& activation, Value receiver, std::span<const Value>) {
    Object self = receiver.as_object();
    if (!self) return Value::undefined();
    const auto center = VINDLE_TRY(object_to_perspective_projection(activation, self)).center;
    // The answer is a new Point on each read, so changing its x or y does not move the projection;
    // a script has to assign the Point back.
    const std::array<Value, 2> xy = {Value::number(center.first), Value::number(center.second)};
    return activation.avm2().classes().point.construct_with_args(activation, xy);
}

Result<Value> set_projection_center(Activation& activation, Value receiver, std::span<const Value> args) {
    record_stub(activation, OWNER, "projectionCenter (setter)");
    Object self = receiver.as_object();
    if (!self) return Value::undefined();
    VINDLE_TRY_VOID(sync_from_display_object(activation, self));
    // A missing argument stores null, which `center_of` turns into (250, 250) when the next step
    // writes to the display object. The pull above has to come first, or it would replace this new
    // centre.
    VINDLE_TRY_VOID(self.set_slot(lp::center.index(), args.empty() ? Value::null() : args[0], activation));
    VINDLE_TRY_VOID(sync_to_display_object(activation, self));
    return Value::undefined();
}

// The projection as a matrix: the focal length f on the first two diagonal
// elements, z copied into w.
Result<Value> to_matrix3d(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value length = VINDLE_TRY(get_focal_length(activation, receiver, args));
    // The getter's result is already a single-precision product, so this narrowing loses nothing.
    const auto f = static_cast<float>(length.as_f64());
    render::Matrix3D m;
    // The elements run column by column. The 1 at index 11 copies z into w and the 0 at index 15
    // drops the old w, so dividing by w scales x and y by f / z: with f = 500, the point x = 10, z
    // = 1000 lands at 500 * 10 / 1000 = 5.
    m.raw = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    return Value::object(Matrix3DObject::create(activation, m));
}

}  // namespace vindle::avm2::globals::flash::geom::perspective_projection
