// The natives of flash.display.DisplayObject: the property accessors and the
// geometry and hit-test methods over the display object behind the receiver.

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/filters.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/flash/geom/transform.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::avm2::globals::flash::display::display_object {

using vindle::BlendMode;
using vindle::BoundsMode;
using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::DisplayObjectKind;

namespace {

// The class label that goes with the member name when a stub is recorded.
constexpr std::string_view CLASS_NAME = "flash.display.DisplayObject";

// One row of the table that translates blend modes both ways: the getter searches by mode, the
// setter by name.
struct BlendName {
    std::string_view name;
    BlendMode mode;
};

// Names are compared exactly, so "Multiply" is not found. A new mode needs a row here and a larger
// array size; without a row the getter reports it as "normal" and the setter refuses its name.
constexpr std::array<BlendName, 15> BLEND_NAMES = {{
    {"normal", BlendMode::Normal},
    {"layer", BlendMode::Layer},
    {"multiply", BlendMode::Multiply},
    {"screen", BlendMode::Screen},
    {"lighten", BlendMode::Lighten},
    {"darken", BlendMode::Darken},
    {"difference", BlendMode::Difference},
    {"add", BlendMode::Add},
    {"subtract", BlendMode::Subtract},
    {"invert", BlendMode::Invert},
    {"alpha", BlendMode::Alpha},
    {"erase", BlendMode::Erase},
    {"overlay", BlendMode::Overlay},
    {"hardlight", BlendMode::HardLight},
    {"shader", BlendMode::Shader},
}};

// A missing argument is converted from undefined, so the index may lie past the end of the span.
double number_arg(std::span<const Value> args, size_t i) { return arg(args, i).as_f64(); }

Value pixels(swf::Twips t) { return Value::number(t.to_pixels()); }

// Into (-180, 180] by the remainder that keeps the sign; NaN stays NaN.
double normalized_rotation(double value) {
    // For example 270 becomes -90, -190 becomes 170 and 540 becomes 180. Both ends are left as
    // they are, so -180 stays -180.
    double r = std::fmod(value, 360.0);
    if (r < -180.0)
        r += 360.0;
    else if (r > 180.0)
        r -= 360.0;
    // NaN gets here unchanged because both comparisons with it are false.
    return r;
}

// The bounds a scaling grid must lie strictly inside: the object's own content
// without strokes, joined with each direct child's own content under its matrix.
TwipsRect scaling_grid_reference(DisplayObject o) {
    TwipsRect bounds = o->self_bounds(BoundsMode::ScriptEdges);
    // The child's matrix brings its bounds into the coordinates of the object before they are
    // joined. An empty handle is skipped, which covers a button with no current child.
    auto join_child = [&](DisplayObject child) {
        if (!child) return;
        bounds = union_rect(bounds, child->matrix() * child->self_bounds(BoundsMode::ScriptEdges));
    };
    // A button is asked first and contributes just the child it currently shows; other objects
    // contribute their direct children. Grandchildren are not visited.
    if (auto button = o.as<vindle::display_object::Avm2Button>()) {
        join_child(button->current_child());
    } else if (const ChildContainer* c = o->raw_container()) {
        for (DisplayObject child : c->children()) join_child(child);
    }
    return bounds;
}

// The comparisons are strict, so a grid that touches an edge is refused: with bounds from 0 to
// 2000 twips, a grid from 0 to 1000 fails and one from 20 to 1000 passes. The grid also needs a
// positive width and height, and these differences are taken in 64 bits because two 32-bit edges
// can lie further apart than 32 bits can hold.
bool scaling_grid_fits(const TwipsRect& grid, const TwipsRect& bounds) {
    if (render::is_invalid(bounds)) return false;
    return grid.x_min.get() > bounds.x_min.get() && grid.y_min.get() > bounds.y_min.get() &&
           grid.x_max.get() < bounds.x_max.get() && grid.y_max.get() < bounds.y_max.get() &&
           static_cast<int64_t>(grid.x_max.get()) - grid.x_min.get() > 0 &&
           static_cast<int64_t>(grid.y_max.get()) - grid.y_min.get() > 0;
}

// The sum is formed in 64 bits and then clamped, so a far edge stops at the limit instead of
// wrapping to the other side: 2147483640 plus 20 gives 2147483647.
int32_t saturating_add(int32_t a, int32_t b) {
    const int64_t s = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// The twips of a point object's x and y (slots 1 and 2).
TwipsPoint point_twips(Object point) {
    // slot_number counts from 0, so the first two slots are read with 0 and 1. Each coordinate
    // loses its fraction of a twip.
    return {twips_from_pixels(slot_number(point, 0)), twips_from_pixels(slot_number(point, 1))};
}

// Shared by getBounds and getRect, which differ in the mode they pass. The bounds are taken in the
// object's own space under the identity matrix and moved into the target's space afterwards.
Result<Value> bounds_rectangle(Activation& activation, DisplayObject o, const Value& target,
                               BoundsMode mode) {
    TwipsRect bounds = o->bounds_with_transform(Matrix::identity(), mode);
    DisplayObject space = display_of(target);
    // A target that is missing, is no display object or is the object itself leaves the bounds in
    // the object's own space.
    if (space && space != o) bounds = bounds_in_space_of(bounds, o, space);
    // Invalid bounds are a marker and not real edges, so script receives a rectangle of zeros
    // instead.
    if (render::is_invalid(bounds)) bounds = TwipsRect{};
    return new_rectangle(activation, bounds);
}

// The 3D members not built yet: a display object receiver records the stub;
// reads give the member's resting value.
Value stubbed_read(Activation& activation, Value receiver, std::string_view member, Value resting) {
    // The receiver is tested first, so a call on something that is no display object leaves no
    // stub record.
    if (!display_of(receiver)) return Value::undefined();
    record_stub(activation, CLASS_NAME, member);
    return resting;
}

// The value being written is not passed in and so has no effect; the assignment succeeds quietly.
Value stubbed_write(Activation& activation, Value receiver, std::string_view member) {
    if (display_of(receiver)) record_stub(activation, CLASS_NAME, member);
    return Value::undefined();
}

}  // namespace

// As in the accessors below, a receiver with no display object behind it gives undefined and no
// error.
Result<Value> get_alpha(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return Value::number(o->alpha());
}

Result<Value> set_alpha(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const double value = number_arg(args, 0);
    // Alpha is stored as a signed 8.8 fixed-point number in which 256 means 1.0. Clamping first
    // keeps the cast to int16_t in range, and the cast drops the fraction: 0.5 is stored as 128,
    // while 0.3 gives 76.8 and is stored as 76, or 0.296875. NaN counts as 0.
    const double scaled = std::isnan(value) ? 0.0 : std::clamp(value * 256.0, -32768.0, 32767.0);
    const swf::Fixed8 fixed(static_cast<int16_t>(scaled));
    swf::ColorTransform& ct = o->base().transform.color_transform;
    // Has to be worked out before the assignment. The comparison uses the stored precision, so a
    // tiny change that lands on the same 1/256 step does not count.
    const bool changed = ct.a_multiply != fixed;
    ct.a_multiply = fixed;
    // Set even when the value stays the same: the assignment itself marks the object as changed by
    // script. The parent's cached bitmap is dropped just for a real change.
    o->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    if (changed) o->invalidate_parent_cached_bitmap();
    return Value::undefined();
}

Result<Value> get_blend_mode(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    for (const BlendName& b : BLEND_NAMES)
        if (b.mode == o->blend_mode())
            return Value::string(common::AvmString::new_utf8(activation.gc(), b.name));
    // Reached when the object's mode has no row in the table.
    return Value::string(common::AvmString::new_utf8(activation.gc(), "normal"));
}

Result<Value> set_blend_mode(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    // null and undefined are refused here too, with a different error from that for an unknown
    // name. In both cases the object keeps its mode.
    if (!value.is_string()) return fail(make_error_2007(activation, "blendMode"));
    const std::string text = value.as_string().to_utf8();
    for (const BlendName& b : BLEND_NAMES) {
        if (b.name != text) continue;
        o->set_blend_mode(b.mode);
        return Value::undefined();
    }
    logger("vindle_core::avm2")->warn("Unknown blend mode {}", text);
    return fail(make_error_2008(activation, "blendMode"));
}

Result<Value> get_height(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return Value::number(o->height());
}

Result<Value> set_height(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const double value = number_arg(args, 0);
    // Negative numbers are ignored without an error. NaN is ignored as well, because a comparison
    // with NaN is false.
    if (value >= 0) o->set_height(value);
    return Value::undefined();
}

Result<Value> get_width(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return Value::number(o->width());
}

Result<Value> set_width(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const double value = number_arg(args, 0);
    // The same rule as for the height: negative numbers and NaN leave the object as it was.
    if (value >= 0) o->set_width(value);
    return Value::undefined();
}

Result<Value> get_scale_x(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // The display object keeps its scale in percent, while script works with a factor.
    return Value::number(o->scale_x() / 100.0);
}

Result<Value> set_scale_x(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // A factor of 0.5 is handed on as 50 percent. There is no range test, so negative factors,
    // which mirror the object, pass through.
    o->set_scale_x(number_arg(args, 0) * 100.0);
    return Value::undefined();
}

Result<Value> get_scale_y(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return Value::number(o->scale_y() / 100.0);
}

Result<Value> set_scale_y(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // Converted to percent like the horizontal scale, again without a range test.
    o->set_scale_y(number_arg(args, 0) * 100.0);
    return Value::undefined();
}

Result<Value> get_x(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return pixels(o->x());
}

Result<Value> set_x(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // Positions are kept in whole twips, so reading back can give a slightly smaller number: 10.99
    // pixels is 219.8 twips, is stored as 219 and reads as 10.95.
    o->set_x(activation.gc(), twips_from_pixels(number_arg(args, 0)));
    return Value::undefined();
}

Result<Value> get_y(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return pixels(o->y());
}

Result<Value> set_y(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    o->set_y(activation.gc(), twips_from_pixels(number_arg(args, 0)));
    return Value::undefined();
}

Result<Value> get_z(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return Value::number(o->z());
}

// Recorded as a stub, yet the value is stored and the getter reads it back.
Result<Value> set_z(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    record_stub(activation, CLASS_NAME, "z (setter)");
    o->set_z(activation.gc(), number_arg(args, 0));
    // The 3D mark is set whatever the number is, 0 included. Assigning a Transform copies this
    // mark as well, so it can spread to another object or be cleared from this one.
    o->base().set_flag(DisplayObjectFlags::HAS_MATRIX3D, true);
    return Value::undefined();
}

Result<Value> get_rotation(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // Brings the stored angle into the range script expects: 270 reads as -90 and 450 as 90.
    const double r = std::fmod(o->rotation(), 360.0);
    return Value::number(r <= 180.0 ? r : r - 360.0);
}

Result<Value> set_rotation(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // The angle is reduced before it is stored, so the object never receives the full turns script
    // may have added: 725 is stored as 5.
    o->set_rotation(normalized_rotation(number_arg(args, 0)));
    return Value::undefined();
}

// Turning about the z axis is the ordinary flat rotation, so after the stub is recorded the call
// goes to get_rotation. The receiver is tested here as well, to keep the record free of calls on
// other objects.
Result<Value> get_rotation_z(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!display_of(receiver)) return Value::undefined();
    record_stub(activation, CLASS_NAME, "rotationZ (getter)");
    return get_rotation(activation, receiver, args);
}

Result<Value> set_rotation_z(Activation& activation, Value receiver, std::span<const Value> args) {
    if (!display_of(receiver)) return Value::undefined();
    record_stub(activation, CLASS_NAME, "rotationZ (setter)");
    // Unlike the x and y rotations, this one takes effect, through the same reduction of the angle
    // as the plain rotation.
    return set_rotation(activation, receiver, args);
}

Result<Value> get_rotation_x(Activation& activation, Value receiver, std::span<const Value>) {
    // The resting value is 0, no turn about this axis, whatever script has assigned before.
    return stubbed_read(activation, receiver, "rotationX (getter)", Value::integer(0));
}

Result<Value> set_rotation_x(Activation& activation, Value receiver, std::span<const Value>) {
    return stubbed_write(activation, receiver, "rotationX (setter)");
}

Result<Value> get_rotation_y(Activation& activation, Value receiver, std::span<const Value>) {
    return stubbed_read(activation, receiver, "rotationY (getter)", Value::integer(0));
}

Result<Value> set_rotation_y(Activation& activation, Value receiver, std::span<const Value>) {
    return stubbed_write(activation, receiver, "rotationY (setter)");
}

Result<Value> get_scale_z(Activation& activation, Value receiver, std::span<const Value>) {
    // The resting value is 1 and not 0, since a scale of 1 leaves a size as it is.
    return stubbed_read(activation, receiver, "scaleZ (getter)", Value::integer(1));
}

Result<Value> set_scale_z(Activation& activation, Value receiver, std::span<const Value>) {
    return stubbed_write(activation, receiver, "scaleZ (setter)");
}

Result<Value> get_scale9grid(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const TwipsRect& grid = o->base().scaling_grid;
    // An invalid rectangle is how the object says it has no grid, and script sees that as null.
    if (render::is_invalid(grid)) return Value::null();
    return new_rectangle(activation, grid);
}

Result<Value> set_scale9grid(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    // null, undefined and plain numbers all remove the grid, without an error.
    if (!value.is_object()) {
        o->base().scaling_grid = render::invalid_rectangle();
        return Value::undefined();
    }
    const Object rect = value.as_object();
    // Position and size are each cut to whole pixels on their own, unlike the scroll rectangle,
    // whose edges are rounded. For example x 10.9 with width 20.9 becomes 10 and 20, so the edges
    // are 200 and 600 twips.
    auto whole = [&](uint32_t slot) { return twips_from_pixels(std::trunc(slot_number(rect, slot))).get(); };
    const int32_t x = whole(0);
    const int32_t y = whole(1);
    TwipsRect grid;
    grid.x_min = swf::Twips(x);
    grid.y_min = swf::Twips(y);
    // The far edge is a sum of two numbers that may each be at the 32-bit limit, so it must not be
    // added plainly.
    grid.x_max = swf::Twips(saturating_add(x, whole(2)));
    grid.y_max = swf::Twips(saturating_add(y, whole(3)));
    // The test runs before anything is stored, so a refused grid leaves the previous one in place.
    if (!scaling_grid_fits(grid, scaling_grid_reference(o))) return fail(make_error_2004(activation, 1));
    o->base().scaling_grid = grid;
    return Value::undefined();
}

Result<Value> get_name(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    std::optional<common::AvmString> name = o->name();
    // An object without a name reads null and not an empty string.
    return name ? Value::string(*name) : Value::null();
}

Result<Value> set_name(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    // An object that the timeline placed may not be renamed by script. The test comes before the
    // name is stored, so the old name survives the error.
    if (o->base().has(DisplayObjectFlags::PLACED_BY_TIMELINE)) return fail(make_error_2078(activation));
    // A value that is no string, null among them, names the object with the four letters "null".
    common::AvmString name =
        value.is_string() ? value.as_string() : common::AvmString(activation.strings().intern_static("null"));
    o->set_name(activation.gc(), name);
    return Value::undefined();
}

Result<Value> get_parent(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    DisplayObject parent = o->parent();
    // An Avm1Button is excluded by name although it may count as a container, because it has no
    // script object to return.
    if (!parent || !is_container_kind(parent.kind()) || parent.kind() == DisplayObjectKind::Avm1Button)
        return Value::null();
    return script_value_of(parent);
}

Result<Value> get_root(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // A detached object has no script root, and the empty handle turns into null.
    return script_value_of(script_root(o));
}

Result<Value> get_stage(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    DisplayObject top = o->top_ancestor();
    // The topmost ancestor is the stage just when the object is attached to it; a detached branch
    // ends in some other object and reads null.
    if (!top || top.kind() != DisplayObjectKind::Stage) return Value::null();
    return script_value_of(top);
}

Result<Value> get_loader_info(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    DisplayObject root = script_root(o);
    // The loader info hangs on the data of the movie clip at the root. If the root is the stage,
    // or there is no root, the answer is null.
    if (auto clip = root.as<vindle::display_object::MovieClip>()) {
        Object info = Object::from_gc_object(clip->shared()->loader_info.get());
        if (info) return Value::object(info);
    }
    return Value::null();
}

Result<Value> get_meta_data(Activation& activation, Value receiver, std::span<const Value>) {
    // Recorded before the receiver is looked at, so this stub is noted for other receivers too.
    record_stub(activation, "flash.display.DisplayObject", "metaData (getter)");
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    if (!o->base().meta_data) return Value::null();
    return Value::object(Object::from_gc_object(o->base().meta_data.get()));
}

Result<Value> set_meta_data(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value value = arg(args, 0);
    // The value is tested before the receiver, so a value that is no object throws whatever the
    // receiver is. null cannot be used to clear the data.
    if (!value.is_object()) return fail(make_error_2007(activation, "metaData"));
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // The field is written directly and not through a setter of the display object, so the
    // collector is told first that this object is about to gain a reference. Without that, the new
    // object could be missed by a collection already in progress.
    activation.gc().write_barrier(o.gc());
    o->base().meta_data.set(activation.gc(), value.as_object().gc_object());
    return Value::undefined();
}

Result<Value> get_visible(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return Value::boolean(o->visible());
}

Result<Value> set_visible(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // Changing visibility can call hooks that come from the player's context. Without a context,
    // the empty set of hooks stands in, so the call below has a valid reference either way.
    DisplayObjectHooks& hooks = activation.context != nullptr ? activation.context->display_object_hooks()
                                                              : DisplayObjectHooks::none();
    o->set_visible(activation.gc(), arg(args, 0).coerce_to_boolean(), hooks);
    return Value::undefined();
}

Result<Value> get_mouse_x(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // Without a context or a known mouse position the point stays at 0, 0 and is still converted
    // into the object's space.
    TwipsPoint mouse{};
    if (activation.context != nullptr && activation.context->mouse_position != nullptr)
        mouse = {activation.context->mouse_position->x, activation.context->mouse_position->y};
    std::optional<TwipsPoint> local = o->local_mouse_position(mouse);
    // If no local position can be computed, the coordinate reads 0.
    return pixels(local ? local->x : swf::Twips());
}

Result<Value> get_mouse_y(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    TwipsPoint mouse{};
    if (activation.context != nullptr && activation.context->mouse_position != nullptr)
        mouse = {activation.context->mouse_position->x, activation.context->mouse_position->y};
    // Both coordinates are converted together even though one is returned, since a rotated object
    // mixes x and y.
    std::optional<TwipsPoint> local = o->local_mouse_position(mouse);
    return pixels(local ? local->y : swf::Twips());
}

Result<Value> get_scroll_rect(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    std::optional<TwipsRect> r = o->scroll_rect();
    if (!r) return Value::null();
    // Script gets a new Rectangle on each read, so changing its fields does nothing to the object
    // until it is assigned back.
    return new_rectangle(activation, *r);
}

Result<Value> set_scroll_rect(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    if (!value.is_object()) {
        // Clearing drops just the flag; the old rectangle stays in its field but no longer counts.
        o->base().set_flag(DisplayObjectFlags::HAS_SCROLL_RECT, false);
        return Value::undefined();
    }
    // Edges are rounded to whole pixels with ties to even: a Rectangle of width 100.5 at x 0 ends
    // at 100 pixels, or 2000 twips.
    o->base().scroll_rect = object_to_rectangle(value.as_object());
    o->invalidate_parent_cached_bitmap();
    o->base().set_flag(DisplayObjectFlags::HAS_SCROLL_RECT, true);
    return Value::undefined();
}

Result<Value> get_mask(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return script_value_of(o->base().masker());
}

Result<Value> set_mask(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // null and values that are no display object give an empty handle, which removes the mask
    // through the same path.
    DisplayObject mask = display_of(arg(args, 0));
    gc::Mutation& mc = activation.gc();
    // Clip depth is how the timeline makes one object mask others. It is reset on both objects so
    // that it does not act beside the mask set by script.
    o->base().clip_depth = 0;
    o->set_masker(mc, mask);
    if (mask) {
        mask->base().clip_depth = 0;
        // The link is kept on both sides, so the mask knows which object it masks.
        mask->set_maskee(mc, o);
    }
    return Value::undefined();
}

Result<Value> get_opaque_background(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const std::optional<swf::Color>& c = o->base().opaque_background;
    if (!c) return Value::null();
    // The alpha byte is left out: red 255, green 128 and blue 0 read as 0xFF8000.
    return Value::from_u32((uint32_t{c->r} << 16) | (uint32_t{c->g} << 8) | uint32_t{c->b});
}

Result<Value> set_opaque_background(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    // Just null removes the background; undefined goes on to the number conversion.
    if (value.is_null()) {
        o->set_opaque_background(std::nullopt);
        return Value::undefined();
    }
    auto color = value.coerce_to_u32(activation);
    // The conversion can fail, and its error is passed on before the background has been touched.
    if (!color) return fail(std::move(color).error());
    swf::Color c;
    c.r = static_cast<uint8_t>(*color >> 16);
    c.g = static_cast<uint8_t>(*color >> 8);
    c.b = static_cast<uint8_t>(*color);
    // The background is stored fully opaque whatever the top byte held: 0x12FF8000 gives red 255,
    // green 128, blue 0 and alpha 255.
    c.a = 255;
    o->set_opaque_background(c);
    return Value::undefined();
}

Result<Value> get_cache_as_bitmap(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // The answer comes from whether a cache exists, not from a remembered setting.
    return Value::boolean(o->base().bitmap_cache != nullptr);
}

Result<Value> set_cache_as_bitmap(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    o->set_cache_as_bitmap(arg(args, 0).coerce_to_boolean());
    return Value::undefined();
}

// Tests a point given in pixels, either against the object's bounding box or, with the third
// argument true, against its drawn shape. The point is first brought into stage coordinates, which
// both tests use.
Result<Value> hit_test_point(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    TwipsPoint point{twips_from_pixels(number_arg(args, 0)), twips_from_pixels(number_arg(args, 1))};
    const bool shape_flag = arg(args, 2).coerce_to_boolean();

    if (DisplayObject root = script_root(o)) {
        // A root whose movie a Loader brought in sits in the loader's content
        // holder: it takes the point as stage coordinates.
        DisplayObject holder = root->parent();
        const bool loaded = root.kind() == DisplayObjectKind::Stage ||
                            (root.kind() == DisplayObjectKind::MovieClip && holder &&
                             holder.kind() == DisplayObjectKind::LoaderDisplay);
        // For other roots the numbers are in the root's own space, so the root's matrix carries
        // them to the stage. An object without a script root keeps the point as given.
        if (!loaded) point = root->local_to_global_matrix() * point;
    }

    if (shape_flag) {
        // The shape test needs an object that is on the stage, so this climbs through container
        // parents and answers false if the top is something else. The box test below has no such
        // condition.
        DisplayObject top = o;
        while (DisplayObject parent = top->parent()) {
            if (!is_container_kind(parent.kind())) break;
            top = parent;
        }
        if (top.kind() != DisplayObjectKind::Stage) return Value::boolean(false);
        ShapeTestFlags flags;
        // Objects serving as masks are left out of the shape test.
        flags.bits = ShapeTestFlags::SKIP_MASKERS;
        return Value::boolean(o->hit_test_shape(point, flags));
    }
    // The object's own scroll rectangle is kept out of the matrix, so scrolled content does not
    // shift the box.
    const TwipsRect bounds =
        o->bounds_with_transform(o->local_to_global_matrix_without_own_scroll_rect(), BoundsMode::Engine);
    if (render::is_invalid(bounds)) return Value::boolean(false);
    // Edges belong to the box: with a right edge at 200 twips, a point at 10 pixels still hits.
    return Value::boolean(bounds.x_min.get() <= point.x.get() && point.x.get() <= bounds.x_max.get() &&
                          bounds.y_min.get() <= point.y.get() && point.y.get() <= bounds.y_max.get());
}

Result<Value> hit_test_object(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value other_value = arg(args, 0);
    // A value that is no object is an error, whereas an object that is no display object simply
    // does not hit.
    if (!other_value.is_object()) return fail(make_error_2007(activation, "obj"));
    DisplayObject other = display_of(other_value);
    if (!other) return Value::boolean(false);
    const TwipsRect a =
        o->bounds_with_transform(o->local_to_global_matrix_without_own_scroll_rect(), BoundsMode::Script);
    if (render::is_invalid(a)) return Value::boolean(false);
    const TwipsRect b = other->bounds_with_transform(other->local_to_global_matrix_without_own_scroll_rect(),
                                                     BoundsMode::Script);
    // The boxes are compared in stage space with edges included, so boxes that merely touch count
    // as a hit: x ranges 0 to 200 and 200 to 400 do. The true shapes play no part.
    return Value::boolean(a.x_min.get() <= b.x_max.get() && a.x_max.get() >= b.x_min.get() &&
                          a.y_min.get() <= b.y_max.get() && a.y_max.get() >= b.y_min.get());
}

Result<Value> local_to_global(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value point = arg(args, 0);
    if (!point.is_object()) return fail(make_error_2007(activation, "point"));
    // The point is cut to whole twips before the matrix is applied, so under an identity matrix an
    // x of 1.03 comes back as 1. The result is a new Point and the argument is not changed.
    const TwipsPoint global = o->local_to_global_matrix() * point_twips(point.as_object());
    return new_point(activation, global.x.get() / 20.0, global.y.get() / 20.0);
}

Result<Value> global_to_local(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value point = arg(args, 0);
    if (!point.is_object()) return fail(make_error_2007(activation, "point"));
    const TwipsPoint global = point_twips(point.as_object());
    // When the object gives no local point, the global one is returned, already cut to whole
    // twips.
    const TwipsPoint local = o->global_to_local(global).value_or(global);
    return new_point(activation, local.x.get() / 20.0, local.y.get() / 20.0);
}

Result<Value> get_bounds(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    return bounds_rectangle(activation, o, arg(args, 0), BoundsMode::Script);
}

Result<Value> get_rect(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // This mode measures the edges of shapes without their strokes, the same measure the scaling
    // grid is checked against.
    return bounds_rectangle(activation, o, arg(args, 0), BoundsMode::ScriptEdges);
}

// A new Array of new filter objects each read; a receiver that is no display
// object reads an empty Array.
Result<Value> get_filters(Activation& activation, Value receiver, std::span<const Value>) {
    ArrayStorage storage;
    if (DisplayObject o = display_of(receiver)) {
        for (const render::Filter& filter : o->filters()) {
            Object made = VINDLE_TRY(FilterAvm2Ext::as_avm2_object(activation, filter));
            // The first filter that cannot be converted or stored ends the read with an error, so
            // script never sees a partial list.
            if (!storage.push(Value::object(made))) return fail(make_error_1000(activation));
        }
    }
    return Value::object(array_from_storage(activation, std::move(storage)));
}

// null clears the list; an Array's stored elements (holes skipped) must all be
// filters and all convert before anything is stored.
Result<Value> set_filters(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    std::vector<Value> elements;
    // The list stays empty for a value that is no object and for an object that is no Array, so
    // both clear the filters.
    if (const Value value = arg(args, 0); value.is_object()) {
        if (auto* array = value.as_object().as<ArrayObjectData>()) {
            auto storage = array->storage();
            // The values are copied out first, so the checks and conversions below work on a fixed
            // list and not on the array's storage.
            for (std::optional<size_t> i = storage->next_filled(0); i; i = storage->next_filled(*i + 1))
                elements.push_back(*storage->get(*i));
        }
    }
    const gc::Gc<ClassData> filter_class = activation.avm2().classes().bitmap_filter.inner_class_definition();
    std::vector<render::Filter> list;
    for (const Value& element : elements) {
        if (!element.is_of_type(activation, *filter_class))
            return fail(make_error_2005(activation, "Filter"));
        std::optional<render::Filter> filter =
            VINDLE_TRY(FilterAvm2Ext::from_avm2_object(activation, element.as_object()));
        // An element that passes the type test but converts to no filter is left out without an
        // error.
        if (filter) list.push_back(std::move(*filter));
    }
    // Reached after the last element has converted, so one bad element leaves the previous filters
    // untouched.
    o->set_filters(std::move(list));
    return Value::undefined();
}

// Every read makes a new Transform tied to this object.
Result<Value> get_transform(Activation& activation, Value receiver, std::span<const Value>) {
    if (!display_of(receiver)) return Value::undefined();
    // The receiver itself is the constructor argument, which is how the new Transform knows its
    // display object.
    const Value args[] = {receiver};
    return activation.avm2().classes().transform.construct_with_args(activation, args);
}

// Takes the matrix, colour transform and 3D mark of the Transform's display
// object once; a Transform of no display object changes nothing.
Result<Value> set_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    if (!value.is_object() || !value.as_object()) return fail(make_error_2007(activation, "transform"));
    // The slot position comes from the generated layout of the Transform class, so it follows that
    // class when its fields change.
    const Value source_object =
        value.as_object().get_slot(layout::flash::geom::transform::display_object.index());
    std::optional<DisplayObject> source = source_object.is_object()
                                              ? geom::transform::display_object_of(source_object.as_object())
                                              : std::nullopt;
    if (!source || !*source) return Value::undefined();
    // The mark and the colours are read before this object is changed, which matters when the
    // Transform belongs to this same object. Later changes to the source are not followed.
    const bool has_matrix3d = (*source)->base().has(DisplayObjectFlags::HAS_MATRIX3D);
    const swf::ColorTransform ct = (*source)->color_transform();
    o->set_matrix(activation.gc(), (*source)->matrix());
    o->set_color_transform(ct);
    o->base().set_flag(DisplayObjectFlags::HAS_MATRIX3D, has_matrix3d);
    o->invalidate_parent_cached_bitmap();
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::display_object
