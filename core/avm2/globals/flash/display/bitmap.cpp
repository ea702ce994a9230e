// The natives of flash.display.Bitmap: its instance allocator, which shows the
// image of a linked symbol, and the BitmapData, pixel-snapping and smoothing
// members.

#include <array>
#include <string>
#include <string_view>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/bitmap_data.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/library.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::display::bitmap {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::Instantiator;
using vindle::PixelSnapping;

namespace {

// Ties script objects to the engine's bitmap display objects. The allocator builds the display
// object first, with pixels from the class's linked symbol or empty ones, wraps it in a script
// object and stores that object on it. The init native may then replace the pixels, and it sets
// smoothing and snapping; the accessors read and write the same display object. Receivers go
// through one lookup, and when it finds nothing the members return undefined without acting.
struct SnappingName {
    std::string_view name;
    PixelSnapping mode;
};
// Searched by name when a script sets the mode and by mode when it asks for it, so a mode without
// a row could not be reported back. Names match exactly: "auto" is found, "Auto" is not.
constexpr std::array<SnappingName, 3> SNAPPING_NAMES = {{
    {"always", PixelSnapping::Always},
    {"auto", PixelSnapping::Auto},
    {"never", PixelSnapping::Never},
}};

// Callers test the handle before they use it, since the receiver may have no display object of
// this kind.
gc::Gc<vindle::display_object::Bitmap> bitmap_of(const Value& receiver) {
    return display_of(receiver).as<vindle::display_object::Bitmap>();
}

// The mode a pixel-snapping text names; null counts as the text "null".
Result<PixelSnapping> snapping_of(Activation& activation, const Value& value) {
    // No row is called "null", so a null value ends in error 2008 just as an unknown name does.
    const std::string text = value.is_string() ? value.as_string().to_utf8() : std::string("null");
    for (const SnappingName& s : SNAPPING_NAMES)
        if (s.name == text) return s.mode;
    return fail(make_error_2008(activation, "pixelSnapping"));
}

// The pixels a BitmapData object stands for (anything else is a broken
// invariant); an object that has none yet shows new empty pixels.
vindle::bitmap::BitmapData pixels_of(Activation& activation, const Value& value) {
    const auto* data = value.as_object().as<BitmapDataObjectData>();
    if (data == nullptr) vindle::fatal("Must be a BitmapData");
    // The fresh pixels go to the caller and are not stored on the object, so two calls give two
    // separate images.
    if (!data->bitmap_data()) return vindle::bitmap::BitmapData::create(activation.gc(), 0, 0, true, 0);
    return data->bitmap_data();
}

// The pixels a new object of `class_object` shows: the image of the first
// class up the chain linked to an image symbol, with a BitmapData object of
// its own; else new empty pixels without one.
vindle::bitmap::BitmapData pixels_for_class(Activation& activation, ClassObject class_object) {
    UpdateContext& context = *activation.context;
    gc::Mutation& mc = activation.gc();
    const gc::Gc<ClassData> bitmap_class = activation.avm2().class_defs().bitmap;
    // Starts at the class itself, so a subclass's own symbol wins over an inherited one. The walk
    // steps past a class with no link, a link to another kind of character or an image that does
    // not decode, and it ends at Bitmap or at the top of the chain.
    for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c && c != bitmap_class;
         c = c->superclass) {
        std::optional<Avm2::ClassSymbol> link = Avm2::class_symbol(activation, c.get());
        if (!link || context.library == nullptr) continue;
        gc::Gc<BitmapCharacter> character =
            context.library->library_for_movie_mut(mc, link->movie)->bitmap_character(link->id);
        if (!character) continue;
        auto filled = bitmap_data::fill_bitmap_data_from_symbol(context, *character);
        if (!filled) continue;
        // The result is not kept: the call is made for the script object it ties to the pixels,
        // which the bitmapData getter later reads back from them.
        BitmapDataObject::from_bitmap_data_and_class(activation, *filled,
                                                     activation.avm2().classes().bitmap_data);
        return *filled;
    }
    return vindle::bitmap::BitmapData::create(mc, 0, 0, true, 0);
}

}  // namespace

// A bitmap of the running code's movie made ready before the constructor
// runs; the constructor's init shows the BitmapData it is given.
Result<Object> bitmap_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &bitmap_allocator,
                    "A Bitmap subclass should have Bitmap in superclass chain");
    UpdateContext* context = activation.context;
    // Without an update context there is no movie to take, so a plain script object is made and
    // the display steps are skipped.
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    vindle::bitmap::BitmapData data = pixels_for_class(activation, class_object);
    auto shown = vindle::display_object::Bitmap::create_with_data(mc, 0, data, false);
    shown->base().set_movie(mc, caller_movie(*context));
    DisplayObject object(shown);
    Object made = make_stage_object(activation, object, class_object);
    // Attached ahead of the instantiation steps, because they are handed the display object and
    // reach the script object through this link.
    shown->set_avm2_object(mc, made.gc_object());

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

// The snapping text is checked before anything changes, so a bad one leaves pixels and smoothing
// as they were. When the first argument is no object, the pixels chosen by the allocator stay,
// which keeps a linked symbol's image on show.
Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    auto shown = bitmap_of(receiver);
    if (!shown) return Value::undefined();
    auto snapping = snapping_of(activation, arg(args, 1));
    if (!snapping) return fail(std::move(snapping).error());
    const Value data = arg(args, 0);
    if (data.is_object()) shown->set_bitmap_data(activation.gc(), pixels_of(activation, data));
    shown->set_smoothing(arg(args, 2).coerce_to_boolean());
    shown->set_pixel_snapping(*snapping);
    return Value::undefined();
}

Result<Value> get_bitmap_data(Activation&, Value receiver, std::span<const Value>) {
    auto shown = bitmap_of(receiver);
    if (!shown) return Value::undefined();
    vindle::bitmap::BitmapData data = shown->bitmap_data();
    if (!data) return Value::null();
    // The script object comes from the pixels and not from the bitmap, so a script gets back the
    // object it assigned. Pixels with no script object, such as the empty ones a null assignment
    // makes, read as null.
    Object made = Object::from_gc_object(data.read()->avm2_object);
    return made ? Value::object(made) : Value::null();
}

Result<Value> set_bitmap_data(Activation& activation, Value receiver, std::span<const Value> args) {
    auto shown = bitmap_of(receiver);
    if (!shown) return Value::undefined();
    const Value data = arg(args, 0);
    // Null puts a new 0 by 0 image in place of the old one, so the bitmap still has pixels for
    // other code to ask about.
    shown->set_bitmap_data(activation.gc(), data.is_object() ? pixels_of(activation, data)
                                                             : vindle::bitmap::BitmapData::create(
                                                                   activation.gc(), 0, 0, true, 0));
    return Value::undefined();
}

Result<Value> get_pixel_snapping(Activation& activation, Value receiver, std::span<const Value>) {
    auto shown = bitmap_of(receiver);
    if (!shown) return Value::undefined();
    for (const SnappingName& s : SNAPPING_NAMES)
        if (s.mode == shown->pixel_snapping())
            return Value::string(common::AvmString::new_utf8(activation.gc(), s.name));
    return Value::undefined();
}

Result<Value> set_pixel_snapping(Activation& activation, Value receiver, std::span<const Value> args) {
    auto shown = bitmap_of(receiver);
    if (!shown) return Value::undefined();
    // Converted before the bitmap is touched, so a refused text keeps the old mode.
    auto snapping = snapping_of(activation, arg(args, 0));
    if (!snapping) return fail(std::move(snapping).error());
    shown->set_pixel_snapping(*snapping);
    return Value::undefined();
}

Result<Value> get_smoothing(Activation&, Value receiver, std::span<const Value>) {
    auto shown = bitmap_of(receiver);
    if (!shown) return Value::undefined();
    return Value::boolean(shown->smoothing());
}

Result<Value> set_smoothing(Activation&, Value receiver, std::span<const Value> args) {
    if (auto shown = bitmap_of(receiver)) shown->set_smoothing(arg(args, 0).coerce_to_boolean());
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::bitmap
