/*
 * Connects script values with the display tree for the natives of the display classes. display_of
 * unwraps a receiver into its display object, while script_object_of, script_value_of and
 * set_script_object follow or store the link from the other side, choosing the concrete type by
 * the object's kind. Geometry crosses the same border: the tree counts in twips, 20 to a pixel, so
 * numbers are multiplied by 20 on the way in and divided by 20 on the way out. The remaining
 * helpers build errors with fixed texts and find the root that script sees. No state is kept here
 * between calls.
 */
#include "core/avm2/globals/flash/display/display_natives.hpp"

#include <cmath>
#include <typeinfo>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text.hpp"
#include "core/display_object/text_line.hpp"
#include "core/display_object/video.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle::avm2::globals::flash::display {

using vindle::DisplayObjectKind;

// An empty result means the receiver stands for no display object, so callers test it before use.
// A stage object whose display object is not set is turned away like an object of another class.
vindle::DisplayObject display_of(const Value& receiver) {
    if (!receiver.is_object()) return {};
    const auto* stage_object = receiver.as_object().as<StageObjectData>();
    if (stage_object == nullptr || !stage_object->display_object()) return {};
    // The cast is unchecked: it relies on a stage object's link pointing to nothing but a display
    // object.
    return vindle::DisplayObject(gc::static_gc_cast<TDisplayObject>(stage_object->display_object()));
}

// The script object is read through the concrete type, so the handle is cast by kind first. An
// Avm1Button is given none and yields null.
Object script_object_of(vindle::DisplayObject o) {
    if (!o) return Object();
    gc::Gc<gc::Object> made;
    switch (o.kind()) {
        case DisplayObjectKind::MovieClip:
            made = o.as<vindle::display_object::MovieClip>()->avm2_object();
            break;
        case DisplayObjectKind::Avm2Button:
            made = o.as<vindle::display_object::Avm2Button>()->avm2_object();
            break;
        case DisplayObjectKind::EditText:
            made = o.as<vindle::display_object::EditText>()->avm2_object();
            break;
        case DisplayObjectKind::LoaderDisplay:
            made = o.as<vindle::display_object::LoaderDisplay>()->avm2_object();
            break;
        case DisplayObjectKind::Graphic: made = o.as<vindle::display_object::Graphic>()->avm2_object(); break;
        case DisplayObjectKind::MorphShape:
            made = o.as<vindle::display_object::MorphShape>()->avm2_object();
            break;
        case DisplayObjectKind::Text: made = o.as<vindle::display_object::Text>()->avm2_object(); break;
        case DisplayObjectKind::Bitmap: made = o.as<vindle::display_object::Bitmap>()->avm2_object(); break;
        case DisplayObjectKind::Video: made = o.as<vindle::display_object::Video>()->avm2_object(); break;
        case DisplayObjectKind::Stage: made = o.as<vindle::display_object::Stage>()->avm2_object(); break;
        case DisplayObjectKind::TextLine:
            made = o.as<vindle::display_object::TextLine>()->avm2_object();
            break;
        case DisplayObjectKind::Avm1Button: break;
    }
    // Has to come before the typeid test, which dereferences the pointer.
    if (!made) return Object();
    // Nearly every display object's AS3 object is a stage object: knowing its
    // exact type spares the class-hierarchy search of the general test.
    if (&typeid(*made) == &typeid(StageObjectData))
        return Object(gc::Gc<ObjectBase>::from_raw(static_cast<StageObjectData*>(made.get())));
    return Object::from_gc_object(made);
}

// The handle must not be empty, because its kind is read at once. Stage and Avm1Button objects end
// in the default branch, where nothing is stored.
void set_script_object(gc::Mutation& mc, vindle::DisplayObject o, Object made) {
    const gc::Gc<gc::Object> raw = made.gc_object();
    switch (o.kind()) {
        case DisplayObjectKind::MovieClip:
            o.as<vindle::display_object::MovieClip>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::Avm2Button:
            o.as<vindle::display_object::Avm2Button>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::EditText:
            o.as<vindle::display_object::EditText>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::LoaderDisplay:
            o.as<vindle::display_object::LoaderDisplay>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::Graphic:
            o.as<vindle::display_object::Graphic>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::MorphShape:
            o.as<vindle::display_object::MorphShape>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::Text: o.as<vindle::display_object::Text>()->set_avm2_object(mc, raw); break;
        case DisplayObjectKind::Bitmap:
            o.as<vindle::display_object::Bitmap>()->set_avm2_object(mc, raw);
            break;
        case DisplayObjectKind::Video: o.as<vindle::display_object::Video>()->set_avm2_object(mc, raw); break;
        case DisplayObjectKind::TextLine:
            o.as<vindle::display_object::TextLine>()->set_avm2_object(mc, raw);
            break;
        default: break;
    }
}

// An empty handle also gives null, so accessors can pass on a missing root or mask without a test
// of their own.
Value script_value_of(vindle::DisplayObject o) {
    Object made = script_object_of(o);
    return made ? Value::object(made) : Value::null();
}

// The fraction of a twip is dropped, not rounded: 1.99 pixels is 39.8 twips and becomes 39.
swf::Twips twips_from_pixels(double pixels) { return swf::Twips(saturating_i32(pixels * 20.0)); }

// The tree stores edges but the script class takes a size, so the near edge is subtracted: x edges
// of 100 and 300 twips give x 5 and width 10. An error from the constructor is handed to the
// caller.
Result<Value> new_rectangle(Activation& activation, const TwipsRect& r) {
    const double x = r.x_min.get() / 20.0;
    const double y = r.y_min.get() / 20.0;
    const Value args[] = {Value::number(x), Value::number(y), Value::number(r.x_max.get() / 20.0 - x),
                          Value::number(r.y_max.get() / 20.0 - y)};
    return activation.avm2().classes().rectangle.construct_with_args(activation, args);
}

Result<Value> new_point(Activation& activation, double x, double y) {
    const Value args[] = {Value::number(x), Value::number(y)};
    return activation.avm2().classes().point.construct_with_args(activation, args);
}

// Reads by position and not by name, so callers depend on the order in which the script class
// declares its slots.
double slot_number(Object object, uint32_t index) { return object.get_slot(index).as_f64(); }

namespace {

// A pixel edge rounded to a whole pixel (ties to even) in twips: not finite or
// above the 32-bit range gives 0, below it the lowest value; the product wraps.
swf::Twips rounded_edge(double pixels) {
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(pixels);
    int32_t whole;
    // The range is settled before the cast, because casting a double that int32_t cannot hold is
    // undefined behaviour. NaN and both infinities take this first branch.
    if (!std::isfinite(r) || r > 2147483647.0)
        whole = 0;
    else if (r < -2147483648.0)
        whole = INT32_MIN;
    else
        whole = static_cast<int32_t>(r);
    // Unsigned arithmetic makes the wrap well defined where a signed product would overflow:
    // 2147483647 pixels ends as -20 twips.
    return swf::Twips(static_cast<int32_t>(static_cast<uint32_t>(whole) * 20u));
}

Error fixed_error(Activation& activation, ErrorBuilderFn builder, std::string message, uint32_t id) {
    return Error::from_error_object(builder(activation, message, id));
}

}  // namespace

TwipsRect object_to_rectangle(Object rect) {
    const double x = slot_number(rect, 0);
    const double y = slot_number(rect, 1);
    const double w = slot_number(rect, 2);
    const double h = slot_number(rect, 3);
    TwipsRect out;
    out.x_min = rounded_edge(x);
    out.x_max = rounded_edge(x + w);
    out.y_min = rounded_edge(y);
    out.y_max = rounded_edge(y + h);
    return out;
}

// In these builders the template argument picks the message and the last argument is the id given
// to the error object, so the two numbers must stay equal.
Error make_error_2024(Activation& a) { return fixed_error(a, argument_error, error_message<2024>(), 2024); }
Error make_error_2025(Activation& a) { return fixed_error(a, argument_error, error_message<2025>(), 2025); }
Error make_error_2078(Activation& a) {
    return fixed_error(a, illegal_operation_error, error_message<2078>(), 2078);
}
Error make_error_2094(Activation& a) { return fixed_error(a, avm2::error, error_message<2094>(), 2094); }
Error make_error_2150(Activation& a) { return fixed_error(a, argument_error, error_message<2150>(), 2150); }
Error make_error_2180(Activation& a) { return fixed_error(a, argument_error, error_message<2180>(), 2180); }
Error make_error_3783(Activation& a) { return fixed_error(a, argument_error, error_message<3783>(), 3783); }

vindle::DisplayObject script_root(vindle::DisplayObject o) {
    // The step limit ends the walk even if the parent links formed a loop; the result is then
    // empty.
    for (size_t steps = 0; o && steps <= MAX_DISPLAY_DEPTH + 1; ++steps) {
        if (o->is_root()) return o;
        vindle::DisplayObject parent = o->parent();
        // Running out of parents before meeting a root means the object hangs in no movie's tree.
        if (!parent) return {};
        const common::SwfMovie movie = parent->movie();
        // The movie tested is the parent's, not the object's own. A parent without a movie ends
        // the walk in the same way as one of an older movie.
        if (!movie || !movie->is_action_script_3()) return o;
        o = parent;
    }
    return {};
}

}  // namespace vindle::avm2::globals::flash::display
