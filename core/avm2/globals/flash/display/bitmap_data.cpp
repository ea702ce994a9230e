// The natives of flash.display.BitmapData. Each one checks its receiver and
// arguments in a fixed order, converts them, and then calls one operation of
// core/bitmap (the pixel operations, draw, apply_filter or the turbulence), as
// the AVM1 class does.

#include "core/avm2/globals/flash/display/bitmap_data.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/filters.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/flash/geom/transform.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/bitmap/draw.hpp"
#include "core/bitmap/operations.hpp"
#include "core/bitmap/turbulence.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/stub.hpp"
#include "render/error.hpp"

namespace vindle::avm2::globals::flash::display::bitmap_data {

namespace {

using Pixels = vindle::bitmap::BitmapData;
namespace ops = vindle::bitmap;

// Implements the script-visible pixel methods on top of a handle that the BitmapData object holds.
// The allocator gives the object a disposed placeholder; init swaps in the real pixels, from the
// class's linked image or from the size arguments, and records the script object on them. Later
// methods fetch the handle from the receiver and use the helpers below to turn rectangles, points
// and numbers into the operation's own types. Disposed pixels lead to error 2015 in some methods
// and to a quiet return in others, and the place of that test among the argument checks differs
// too; scripts can observe both, so keep them when editing.
constexpr std::string_view CLASS_NAME = "flash.display.BitmapData";

// perlinNoise hands on at most this many octaves: from octave 1024 on the sum
// is NaN for good, so later octaves change no pixel, and offsets past the
// count are not read.
constexpr uint32_t PERLIN_OCTAVE_CAP = 1025;

// Shared by the size checks, the symbol loader and the disposed checks, so that these failures
// look the same to a script.
Error invalid_bitmap(Activation& activation) {
    return make_error_no_args_runtime(activation, 2015, argument_error);
}

// The pixels of a BitmapData receiver or argument; an empty handle for
// anything else (a receiver is always one: the methods are the class's).
Pixels pixels_of(const Value& value) {
    // The value must hold an object: arguments are tested with `required` or is_object before they
    // come here.
    const auto* data = value.as_object().as<BitmapDataObjectData>();
    return data != nullptr ? data->bitmap_data() : Pixels();
}

// An empty handle counts as disposed, so a false result also means that the handle can be used.
// Testing the handle alone, as drawWithQuality does, lets disposed pixels through.
bool is_disposed(const Pixels& pixels) { return !pixels || pixels.disposed(); }

// An argument as ToUint32 gives it: an int's own 32 bits, any other number
// wrapped (the parameters are int or uint, so the call has coerced it).
[[gnu::always_inline]] inline uint32_t u32_arg(std::span<const Value> args, size_t i) {
    // Both paths agree, and -1 gives 4294967295 either way; this one spares an int the trip
    // through a double.
    if (i < args.size() && args[i].kind() == Value::Kind::Integer)
        return static_cast<uint32_t>(args[i].as_integer());
    return wrapping_u32(arg(args, i).as_f64());
}

// The pixels when they are live, else ArgumentError 2015.
Result<Pixels> live(Activation& activation, const Value& value) {
    Pixels p = pixels_of(value);
    if (is_disposed(p)) return fail(invalid_bitmap(activation));
    return p;
}

// MemoryError 1000, for results whose memory cannot be had; the plain error
// of the same id while flash.errors.MemoryError is not loaded.
Error memory_error(Activation& activation) {
    // The class is looked up by its qualified name in the player's own domain, so a class of that
    // name in the movie's domain is not the one asked for. A failed lookup, a value that is no
    // class and a constructor that fails all fall through to the plain error at the end.
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.errors"),
                                      ApiVersion::VM_INTERNAL);
    auto cls = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain,
                                         QName(ns, activation.strings().intern_static("MemoryError")));
    if (cls && cls->is_object()) {
        if (auto class_object = ClassObject::from_object(cls->as_object())) {
            const Value args[] = {Value::string(common::AvmString::new_utf8(
                                      activation.gc(), "Error #1000: The system is out of memory.")),
                                  Value::integer(1000)};
            auto made = class_object->construct_with_args(activation, args);
            if (made && made->is_object()) return Error::from_error_object(made->as_object());
        }
    }
    return make_error_1000(activation);
}

// Gives null when there is no update context, and callers pass that on to the operations
// unchanged.
render::RenderBackend* renderer(Activation& activation) {
    return activation.context != nullptr ? activation.context->renderer : nullptr;
}

// An edge rounded to a whole pixel, ties to even, as a 32-bit integer: NaN,
// the infinities and values out of range give the lowest integer.
int32_t whole_edge(double v) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested after
    // rounding, so 2147483647.4 still passes as 2147483647, and the test is negated so that NaN
    // takes the failure branch.
    const double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// A Rectangle's x, y, width and height as whole pixels: the right and bottom
// edges are rounded as edges, the sizes taken between them (wrapping).
ops::IntRect rect_of(Object rect) {
    // The slots are read by index in the order x, y, width, height. An x of 0.5 with width 1 has
    // its edges at 0 and 2, so the width becomes 2; an x of 1.5 with width 1 has both edges at 2,
    // so the width becomes 0. Rounding the width by itself would give 1 in both cases.
    const double x = slot_number(rect, 0), y = slot_number(rect, 1);
    const double w = slot_number(rect, 2), h = slot_number(rect, 3);
    const int32_t ix = whole_edge(x), iy = whole_edge(y);
    // Subtracts as unsigned because signed overflow is undefined. With the left edge at 2147483647
    // and a NaN right edge, which whole_edge turns into -2147483648, the difference wraps to 1.
    const auto diff = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    return ops::IntRect{ix, iy, diff(whole_edge(x + w), ix), diff(whole_edge(y + h), iy)};
}

// A Point's x and y through ToInt32.
std::pair<int32_t, int32_t> point_of(Object point) {
    // Coordinates are cut toward zero here, unlike the rounded edges of rect_of: 1.9 gives 1, -1.9
    // gives -1 and NaN gives 0.
    return {wrapping_i32(slot_number(point, 0)), wrapping_i32(slot_number(point, 1))};
}

// The object of a required argument, else TypeError 2007 naming it.
Result<Object> required(Activation& activation, const Value& value, std::string_view name) {
    // Tests that there is an object and nothing more; whether it is of the right class is left to
    // the caller.
    if (!value.is_object()) return fail(make_error_2007(activation, name));
    return value.as_object();
}

Result<Value> new_rectangle_of(Activation& activation, double x, double y, double w, double h) {
    const Value args[] = {Value::number(x), Value::number(y), Value::number(w), Value::number(h)};
    // Runs the class's constructor, so the call can fail, and callers return the Result as it is.
    return activation.avm2().classes().rectangle.construct_with_args(activation, args);
}

bool is_instance(Activation& activation, const Value& value, ClassObject cls) {
    // The object test comes first, so null is an instance of nothing here and callers need no null
    // check of their own.
    return value.is_object() && value.is_of_type(activation, *cls.inner_class_definition());
}

// The pixel memory a new bitmap of this size may take, by the pixel budget.
bool fits_budget(uint64_t width, uint64_t height) {
    const uint64_t bytes = width * height * 4;
    const uint64_t budget = ops::pixel_budget();
    const uint64_t live_bytes = ops::PixelCharge::live_bytes();
    // The order of the two tests matters: `budget - bytes` is unsigned and would wrap if the
    // bitmap alone were larger than the budget. A 1000 by 1000 bitmap takes 4000000 bytes and is
    // refused with 3000000 left. Nothing is reserved, so the answer holds only until the next
    // allocation.
    return bytes <= budget && live_bytes <= budget - bytes;
}

// The limits depend on the root movie's SWF version, and the area is a 64-bit product because two
// permitted sides can exceed 32 bits. A 4000 by 4000 bitmap is refused in version 9, where a side
// may be 2880 at most, and accepted from version 10 on with an area of 16000000. A 5000 by 4000
// one, with an area of 20000000, is refused up to version 12 and accepted from 13.
bool size_is_valid(uint8_t swf_version, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return false;
    const uint64_t area = uint64_t{width} * height;
    if (swf_version <= 9) return width <= 2880 && height <= 2880;
    if (swf_version <= 12) return width <= 8191 && height <= 8191 && area <= 16777215;
    return width <= 107374182 && height <= 107374182 && area <= 536870911;
}

// Needs an update context, since the pointer is followed without a test; run_draw and apply_filter
// both return early when there is none.
RenderContext render_context(Activation& activation) {
    RenderContext rc;
    UpdateContext& context = *activation.context;
    rc.renderer = context.renderer;
    rc.library = context.library;
    rc.stage = context.stage;
    rc.gc_context = &activation.gc();
    return rc;
}

// Used by draw as it is, and by drawWithQuality as the value for a null quality text.
render::StageQuality stage_quality(Activation& activation) {
    UpdateContext* context = activation.context;
    return context != nullptr && context->stage ? context->stage->quality() : render::StageQuality::High;
}

// The pixels a symbol-bound class starts with: none when the class is bound
// to no bitmap (a warning when its symbol is another kind of character).
// A bitmap that does not decode gives transparent pixels of its declared
// size; one that declares none is invalid.
Result<std::optional<Pixels>> pixels_from_symbol(Activation& activation, ClassData& cls) {
    // An empty optional is no failure: init then goes on to read the size arguments. Pixels make
    // init ignore those arguments, and an error ends the construction.
    UpdateContext* context = activation.context;
    if (context == nullptr || context->library == nullptr) return std::optional<Pixels>();
    std::optional<Avm2::ClassSymbol> link = Avm2::class_symbol(activation, &cls);
    if (!link) return std::optional<Pixels>();
    auto library = context->library->library_for_movie_mut(activation.gc(), link->movie);
    // Looked up as a plain character first, to tell an id with nothing behind it, which is passed
    // over in silence, from one that names something other than an image, which is logged. In both
    // cases the class acts as an ordinary BitmapData.
    auto character = library->character_by_id(link->id);
    if (!character) return std::optional<Pixels>();
    gc::Gc<BitmapCharacter> image = library->bitmap_character(link->id);
    if (!image) {
        logger("vindle_core::avm2")
            ->warn("BitmapData subclass {} is associated with a non-bitmap symbol",
                   cls.name.to_qualified_name_no_mc());
        return std::optional<Pixels>();
    }
    if (auto filled = fill_bitmap_data_from_symbol(*context, *image)) return std::optional<Pixels>(*filled);
    const uint32_t w = image->compressed.width(), h = image->compressed.height();
    // The declared size is held against the budget before memory is asked for. The allocation can
    // still be refused after that, and both refusals give the same error as an image with no size.
    if (w == 0 || h == 0 || !fits_budget(w, h)) return fail(invalid_bitmap(activation));
    auto blank = Pixels::try_create(activation.gc(), w, h, true, 0);
    if (!blank) return fail(invalid_bitmap(activation));
    return std::optional<Pixels>(*blank);
}

// What copy_args hands to the copying members. The rectangle is in source pixels and unclipped: it
// may lie outside the bitmap or have a negative size, and the operations receive it that way.
struct CopyArgs {
    Pixels source;
    ops::IntRect rect;
    int32_t dest_x = 0, dest_y = 0;
};

// The source bitmap, source rectangle and destination point that the copying
// members share, null-checked in that order; the source may be disposed.
Result<CopyArgs> copy_args(Activation& activation, std::span<const Value> args) {
    CopyArgs c;
    auto source = required(activation, arg(args, 0), "sourceBitmapData");
    if (!source) return fail(std::move(source).error());
    auto rect = required(activation, arg(args, 1), "sourceRect");
    if (!rect) return fail(std::move(rect).error());
    auto point = required(activation, arg(args, 2), "destPoint");
    if (!point) return fail(std::move(point).error());
    c.source = pixels_of(Value::object(*source));
    c.rect = rect_of(*rect);
    std::tie(c.dest_x, c.dest_y) = point_of(*point);
    // An object that holds no pixels becomes a 0 by 0 source, so callers can ask the handle
    // whether it is disposed without testing for an empty one first.
    if (!c.source) c.source = Pixels::create(activation.gc(), 0, 0, false, 0);
    return c;
}

// A ByteArray argument's object data, else TypeError 2007 naming it.
Result<ByteArrayObjectData*> byte_array_arg(Activation& activation, const Value& value,
                                            std::string_view name) {
    // An object of another class gives the same error as null. The pointer is borrowed from the
    // argument's object and stays good for the length of the call.
    auto* data = value.is_object() ? value.as_object().as<ByteArrayObjectData>() : nullptr;
    if (data == nullptr) return fail(make_error_2007(activation, name));
    return data;
}

// A read past the end becomes error 2030 of the end-of-file class, and whatever else the storage
// reports becomes 2006.
Error byte_array_error(Activation& activation, common::ByteArrayError e) {
    if (e == common::ByteArrayError::EndOfFile)
        return make_error_no_args_runtime(activation, 2030, eof_error);
    return make_error_2006(activation, true);
}

// The table of one paletteMap channel: the identity of the channel for null,
// else the array's first 256 elements through ToUint32 (holes give 0).
Result<std::array<uint32_t, 256>> channel_table(Activation& activation, const Value& value, uint32_t shift) {
    std::array<uint32_t, 256> table{};
    if (!value.is_object()) {
        // With a shift of 16, entry 18 is 18 << 16, or 1179648: the channel's value put back in
        // its own place.
        for (uint32_t i = 0; i < 256; ++i) table[i] = i << shift;
        return table;
    }
    const auto* array = value.as_object().as<ArrayObjectData>();
    // An object that is no array leaves the table at zeros, not at the identity that null gives.
    if (array == nullptr) return table;
    for (uint32_t i = 0; i < 256; ++i) {
        std::optional<Value> element;
        {
            // The storage is borrowed for this block alone, because the coercion below can run
            // script code that changes this same array. For the same reason the length is tested
            // again on each pass; if the array has shrunk, the remaining entries stay 0.
            auto storage = array->storage();
            if (i >= storage->length()) break;
            element = storage->get(i);
        }
        if (!element || element->is_undefined()) continue;
        auto word = element->coerce_to_u32(activation);
        if (!word) return fail(std::move(word).error());
        table[i] = *word;
    }
    return table;
}

// The shared half of draw and drawWithQuality: arguments read in order, then
// the source picked and, for draw, the disposed check.
struct DrawArgs {
    render::Transform transform;
    swf::BlendMode blend = swf::BlendMode::Normal;
    // Absent when the script gave no rectangle, which is not the same as a rectangle of zero size.
    std::optional<render::TwipsRect> clip;
    bool smoothing = false;
    // Holds either a bitmap or a display object, by the type of the source argument.
    ops::DrawSource source;
};

// The source is the first argument but the last one checked. A call with an unknown blend mode and
// a null source therefore raises 2008 and not 2007, and a matrix that fails to convert comes
// before both.
Result<DrawArgs> draw_args(Activation& activation, std::span<const Value> args) {
    DrawArgs d;
    if (const Value m = arg(args, 1); m.is_object()) {
        auto matrix = geom::transform::object_to_matrix(activation, m.as_object());
        if (!matrix) return fail(std::move(matrix).error());
        d.transform.matrix = *matrix;
    }
    if (const Value ct = arg(args, 2); ct.is_object()) {
        auto color = geom::transform::object_to_color_transform(activation, ct.as_object());
        if (!color) return fail(std::move(color).error());
        d.transform.color_transform = *color;
    }
    // Null keeps the normal mode; a text that names no mode is logged as well as raised.
    if (const Value mode = arg(args, 3); mode.is_string()) {
        const std::string name = mode.as_string().to_utf8();
        auto blend = swf::blend_mode_from_str(name);
        if (!blend) {
            logger("vindle_core::avm2")->error("Unknown blend mode {}", mode.debug_string());
            return fail(make_error_2008(activation, "blendMode"));
        }
        d.blend = *blend;
    }
    if (const Value clip = arg(args, 4); clip.is_object()) d.clip = object_to_rectangle(clip.as_object());
    d.smoothing = arg(args, 5).coerce_to_boolean();
    const Value source = arg(args, 0);
    if (!source.is_object()) return fail(make_error_2007(activation, "source"));
    // BitmapData is tried first, then display objects, and an object of neither kind gives 2005. A
    // BitmapData without pixels counts as a 0 by 0 image and is not refused.
    if (const auto* data = source.as_object().as<BitmapDataObjectData>()) {
        d.source.bitmap = data->bitmap_data();
        if (!d.source.bitmap) d.source.bitmap = Pixels::create(activation.gc(), 0, 0, false, 0);
    } else if (auto object = geom::transform::display_object_of(source.as_object())) {
        d.source.object = *object;
    } else {
        return fail(make_error_2005(activation, "IBitmapDrawable"));
    }
    return d;
}

Result<Value> run_draw(Activation& activation, Pixels target, DrawArgs& d, render::StageQuality quality) {
    // Nothing can be rendered without an update context, so the call ends quietly with the target
    // unchanged.
    if (activation.context == nullptr) return Value::undefined();
    RenderContext rc = render_context(activation);
    if (!ops::draw(rc, target, d.source, d.transform, d.smoothing, d.blend, d.clip, quality)) {
        // The target stays as it was; the script goes on.
        static std::atomic<bool> warned{false};
        // The exchange returns the old value, so one failure in the whole process logs the
        // warning, even if a script draws in a loop or several threads arrive together.
        if (!warned.exchange(true))
            logger("vindle_core::avm2")->warn("Render backend does not support BitmapData.draw");
    }
    return Value::undefined();
}

}  // namespace

Result<Object> bitmap_data_allocator(Activation& activation, ClassObject class_object) {
    // A placeholder until the initializer runs: no pixels, disposed, and not
    // linked to the object.
    Pixels placeholder = Pixels::create(activation.gc(), 0, 0, false, 0);
    // Marked disposed so that a method called before the initializer meets the same checks as one
    // called after dispose.
    placeholder.write()->dispose();
    gc::Mutation& mc = activation.gc();
    auto parts = script_object::instance_parts(class_object);
    return Object(mc.alloc<BitmapDataObjectData>(parts.cls, parts.proto, parts.vtable, placeholder));
}

std::optional<vindle::bitmap::BitmapData> fill_bitmap_data_from_symbol(UpdateContext& context,
                                                                       const BitmapCharacter& character) {
    // Decodes again on each call, so two objects of one symbol class get separate pixels and a
    // change to one does not show in the other. The pixels come back without a script object; the
    // caller has to tie one to them.
    auto decoded = character.compressed.decode_pixels();
    if (!decoded) {
        logger("vindle_core::avm2")
            ->warn("Couldn't decode the bitmap of a symbol: {}", render::to_string(decoded.error()));
        return std::nullopt;
    }
    return vindle::bitmap::BitmapData::new_with_pixels(context.gc(), decoded->width, decoded->height, true,
                                                       vindle::bitmap::colors_from_words(decoded->pixels));
}

Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    Object self = receiver.as_object();
    auto* data = self.as<BitmapDataObjectData>();
    if (data == nullptr) return Value::undefined();
    // Asked with the object's own class, before the arguments are read, because a class bound to
    // an image takes its size and colours from there and ignores what the script passed.
    auto from_symbol = pixels_from_symbol(activation, *self.instance_class());
    if (!from_symbol) return fail(std::move(from_symbol).error());
    if (*from_symbol) {
        // The link is made in both directions: methods reach the pixels through the object, and a
        // Bitmap that shows these pixels returns the object through them.
        data->set_bitmap_data(activation.gc(), **from_symbol);
        (*from_symbol)->set_avm2_object(activation.gc(), self.gc_object());
        return Value::undefined();
    }
    // A negative size wraps to a large one and then fails the size check: -1 becomes 4294967295,
    // far above the widest limit of 107374182.
    const uint32_t width = u32_arg(args, 0);
    const uint32_t height = u32_arg(args, 1);
    const bool transparent = arg(args, 2).coerce_to_boolean();
    const uint32_t fill = u32_arg(args, 3);
    if (!size_is_valid(activation.avm2().root_movie_swf_version, width, height))
        return fail(invalid_bitmap(activation));
    // A size within the limits that the pixel budget refuses is invalid too.
    auto made = Pixels::try_create(activation.gc(), width, height, transparent, fill);
    if (!made) return fail(invalid_bitmap(activation));
    data->set_bitmap_data(activation.gc(), *made);
    made->set_avm2_object(activation.gc(), self.gc_object());
    return Value::undefined();
}

Result<Value> get_width(Activation& activation, Value receiver, std::span<const Value>) {
    // Raises 2015 once the pixels are disposed, as height and transparent do; rect, by contrast,
    // answers without this check.
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    return Value::integer(static_cast<int32_t>(p->width()));
}

Result<Value> get_height(Activation& activation, Value receiver, std::span<const Value>) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    return Value::integer(static_cast<int32_t>(p->height()));
}

Result<Value> get_transparent(Activation& activation, Value receiver, std::span<const Value>) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    return Value::boolean(p->transparency());
}

Result<Value> get_rect(Activation& activation, Value receiver, std::span<const Value>) {
    const Pixels p = pixels_of(receiver);
    // An object without pixels gives an empty rectangle at the origin. generateFilterRect relies
    // on this method as well and passes it no arguments.
    const double w = p ? p.width() : 0, h = p ? p.height() : 0;
    return new_rectangle_of(activation, 0, 0, w, h);
}

Result<Value> get_pixel(Activation& activation, Value receiver, std::span<const Value> args) {
    // Per pixel in script loops: the receiver's pixels are read without a Result.
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return fail(invalid_bitmap(activation));
    // Negative coordinates wrap, so -1 becomes 4294967295: a point left of or above the bitmap is
    // passed on as one far beyond its right or bottom edge.
    const uint32_t x = u32_arg(args, 0), y = u32_arg(args, 1);
    return Value::integer(static_cast<int32_t>(ops::get_pixel(renderer(activation), p, x, y)));
}

Result<Value> get_pixel32(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return fail(invalid_bitmap(activation));
    const uint32_t x = u32_arg(args, 0), y = u32_arg(args, 1);
    // Kept unsigned because the alpha byte is the top one: opaque white, 0xFFFFFFFF, is 4294967295
    // and would turn negative as an int.
    return Value::from_u32(ops::get_pixel32(renderer(activation), p, x, y));
}

Result<Value> set_pixel(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    // Quiet on disposed pixels, where setPixel32 and both pixel getters raise 2015.
    if (is_disposed(p)) return Value::undefined();
    const uint32_t x = u32_arg(args, 0), y = u32_arg(args, 1);
    const uint32_t c = u32_arg(args, 2);
    // The top byte of the colour is dropped and full alpha passed in its place, so 0x80FF0000 goes
    // on as red 255, green 0, blue 0, alpha 255.
    ops::set_pixel(activation.gc(), renderer(activation), p, x, y,
                   ops::Color::rgba(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                    static_cast<uint8_t>(c), 255));
    return Value::undefined();
}

Result<Value> set_pixel32(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return fail(invalid_bitmap(activation));
    const uint32_t x = u32_arg(args, 0), y = u32_arg(args, 1);
    // The colour word goes on whole, with the script's own alpha byte, unlike in setPixel.
    ops::set_pixel32(activation.gc(), renderer(activation), p, x, y, u32_arg(args, 2));
    return Value::undefined();
}

Result<Value> get_pixels(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    const ops::IntRect r = rect_of(*rect);
    auto made = activation.avm2().classes().byte_array.construct_with_args(activation, {});
    if (!made) return made;
    auto* bytes = made->as_object().as<ByteArrayObjectData>();
    if (bytes == nullptr) return fail(memory_error(activation));
    std::expected<void, common::ByteArrayError> written;
    {
        // The storage is borrowed for the operation alone; the block ends the borrow before an
        // error object is built or the array is handed to the script.
        auto storage = bytes->storage_mut();
        written =
            ops::get_pixels_as_byte_array(renderer(activation), *p, r.x, r.y, r.width, r.height, *storage);
    }
    if (!written) return fail(byte_array_error(activation, written.error()));
    return made;
}

Result<Value> copy_pixels_to_byte_array(Activation& activation, Value receiver, std::span<const Value> args) {
    // Uses the same operation as getPixels, on the array the script hands in. The receiver is
    // checked ahead of both arguments, so a disposed bitmap gives 2015 even when they are null.
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    auto bytes = byte_array_arg(activation, arg(args, 1), "data");
    if (!bytes) return fail(std::move(bytes).error());
    const ops::IntRect r = rect_of(*rect);
    std::expected<void, common::ByteArrayError> written;
    {
        auto storage = (*bytes)->storage_mut();
        written =
            ops::get_pixels_as_byte_array(renderer(activation), *p, r.x, r.y, r.width, r.height, *storage);
    }
    if (!written) return fail(byte_array_error(activation, written.error()));
    return Value::undefined();
}

Result<Value> set_pixels(Activation& activation, Value receiver, std::span<const Value> args) {
    // Here the arguments come before the receiver: a null one raises 2007 even on a disposed
    // bitmap, while good arguments on a disposed bitmap return quietly.
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    auto bytes = byte_array_arg(activation, arg(args, 1), "inputByteArray");
    if (!bytes) return fail(std::move(bytes).error());
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    const ops::IntRect r = rect_of(*rect);
    std::expected<void, common::ByteArrayError> read;
    {
        auto storage = (*bytes)->storage_mut();
        read = ops::set_pixels_from_byte_array(activation.gc(), renderer(activation), p, r.x, r.y, r.width,
                                               r.height, *storage);
    }
    if (!read) return fail(byte_array_error(activation, read.error()));
    return Value::undefined();
}

Result<Value> get_vector(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    const ops::IntRect r = rect_of(*rect);
    auto words = ops::get_vector(renderer(activation), *p, r.x, r.y, r.width, r.height);
    if (!words) return fail(memory_error(activation));
    std::vector<Value> values;
    try {
        // This is where a large result would run out of memory, so the failure is caught and
        // raised as a script error. The pushes that follow stay within the reserved capacity and
        // allocate nothing.
        values.reserve(words->size());
    } catch (const std::bad_alloc&) {
        return fail(memory_error(activation));
    }
    for (uint32_t w : *words) values.push_back(Value::from_u32(w));
    // Frees the raw words as soon as they are copied, before the vector object is made, to keep
    // peak memory down.
    words.reset();
    auto storage = VectorStorage::from_values(std::move(values), activation.avm2().class_defs().uint, false);
    auto made = vector_from_vector(activation, std::move(storage));
    if (!made) return fail(std::move(made).error());
    return Value::object(*made);
}

Result<Value> set_vector(Activation& activation, Value receiver, std::span<const Value> args) {
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    const Value input = arg(args, 1);
    const auto* vector = input.is_object() ? input.as_object().as<VectorObjectData>() : nullptr;
    if (vector == nullptr) return fail(make_error_2007(activation, "imputVector"));
    // Looked at after both arguments, as in setPixels, so a disposed bitmap hides none of their
    // errors.
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    // The rectangle's own numbers: NaN coordinates count as 0, NaN sizes as
    // empty, negative sizes as empty.
    const double bw = p.width(), bh = p.height();
    const auto nan_to = [](double v, double d) { return std::isnan(v) ? d : v; };
    const double x = nan_to(slot_number(*rect, 0), 0), y = nan_to(slot_number(*rect, 1), 0);
    const double w = nan_to(slot_number(*rect, 2), 0), h = nan_to(slot_number(*rect, 3), 0);
    // On a bitmap 10 wide, x -3 with width 5 gives 0 to 2, and x 8 with width 5 gives 8 to 10. The
    // near edge is the lower bound for the far one, so x 4 with width -2 gives 4 to 4, an empty
    // region and not a reversed one. Capping the near edge at the bitmap's size also keeps the
    // clamp's bounds in order.
    const double x_min = std::min(bw, std::max(x, 0.0)), y_min = std::min(bh, std::max(y, 0.0));
    const double x_max = std::clamp(x + w, x_min, bw), y_max = std::clamp(y + h, y_min, bh);
    const ops::PixelRegion region{static_cast<uint32_t>(x_min), static_cast<uint32_t>(y_min),
                                  static_cast<uint32_t>(x_max), static_cast<uint32_t>(y_max)};
    // The colours are gathered before the operation starts, so a vector that is too short raises
    // an error with no pixel changed.
    std::vector<uint32_t> words;
    {
        auto storage = vector->storage();
        // Counted from the clipped region and not from the rectangle asked for: 5 by 1 at x -3
        // needs 2 elements. Reading starts at the vector's first element, and those beyond the
        // count are ignored.
        const uint64_t needed = uint64_t{region.width()} * region.height();
        if (storage->length() < needed) return fail(make_error_2006(activation, true));
        words.reserve(static_cast<size_t>(needed));
        for (size_t i = 0; i < needed; ++i) words.push_back(wrapping_u32(storage->elements()[i].as_f64()));
    }
    ops::set_vector(activation.gc(), renderer(activation), p, region, words);
    return Value::undefined();
}

Result<Value> dispose(Activation&, Value receiver, std::span<const Value>) {
    const Pixels p = pixels_of(receiver);
    // Marks the pixels and not the script object, which keeps its handle. Other holders of the
    // same pixels, such as a Bitmap showing them, find them disposed as well.
    if (p) p.write()->dispose();
    return Value::undefined();
}

// Pixel writes are not held back here, so lock and unlock have nothing to do, and a script that
// brackets its writes with them behaves as one that does not.
Result<Value> lock(Activation&, Value, std::span<const Value>) { return Value::undefined(); }

Result<Value> unlock(Activation&, Value, std::span<const Value>) { return Value::undefined(); }

Result<Value> clone(Activation& activation, Value receiver, std::span<const Value>) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    // clone_data returns pixels directly, with no failure to test for, so the budget is asked
    // beforehand and a refusal becomes a memory error.
    if (!fits_budget(p.width(), p.height())) return fail(memory_error(activation));
    Pixels copy = p.clone_data(activation.gc(), renderer(activation));
    // The receiver's class is not passed along, so cloning an instance of a subclass does not
    // construct that subclass.
    return Value::object(BitmapDataObject::from_bitmap_data(activation, copy));
}

Result<Value> fill_rect(Activation& activation, Value receiver, std::span<const Value> args) {
    // The rectangle comes before the receiver, so null on a disposed bitmap raises 2007 and not
    // 2015; getPixels checks in the reverse order.
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    const ops::IntRect r = rect_of(*rect);
    ops::fill_rect(activation.gc(), renderer(activation), *p, r.x, r.y, r.width, r.height, u32_arg(args, 1));
    return Value::undefined();
}

Result<Value> flood_fill(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    // A negative coordinate wraps to a number larger than the sides a bitmap may have, so it names
    // no pixel of it.
    ops::flood_fill(activation.gc(), renderer(activation), p, u32_arg(args, 0), u32_arg(args, 1),
                    u32_arg(args, 2));
    return Value::undefined();
}

Result<Value> scroll(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    // Distances stay signed, unlike the coordinates of the pixel methods, since a scroll may go
    // left or up: -3 remains -3.
    ops::scroll(activation.gc(), renderer(activation), *p, wrapping_i32(arg(args, 0).as_f64()),
                wrapping_i32(arg(args, 1).as_f64()));
    return Value::undefined();
}

Result<Value> copy_pixels(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto c = copy_args(activation, args);
    if (!c) return fail(std::move(c).error());
    // Tested after copy_args, so a null rectangle or point is reported in preference to a disposed
    // source.
    if (c->source.disposed()) return fail(invalid_bitmap(activation));
    const bool merge_alpha = arg(args, 5).coerce_to_boolean();
    const ops::IntRect& r = c->rect;
    if (const Value alpha = arg(args, 3); alpha.is_object()) {
        // An alpha object without pixels becomes a 0 by 0 image, and a null alpha point means the
        // top left corner, so neither raises an error.
        Pixels alpha_pixels = pixels_of(alpha);
        if (!alpha_pixels) alpha_pixels = Pixels::create(activation.gc(), 0, 0, false, 0);
        std::pair<int32_t, int32_t> at{0, 0};
        if (const Value point = arg(args, 4); point.is_object()) at = point_of(point.as_object());
        ops::copy_pixels_with_alpha_source(activation.gc(), renderer(activation), *p, c->source, r.x, r.y,
                                           r.width, r.height, c->dest_x, c->dest_y, alpha_pixels, at.first,
                                           at.second, merge_alpha);
    } else {
        ops::copy_pixels(activation.gc(), renderer(activation), *p, c->source, r.x, r.y, r.width, r.height,
                         c->dest_x, c->dest_y, merge_alpha);
    }
    return Value::undefined();
}

Result<Value> copy_channel(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto c = copy_args(activation, args);
    if (!c) return fail(std::move(c).error());
    const ops::IntRect& r = c->rect;
    // This operation takes the destination point ahead of the source rectangle, the reverse of
    // copy_pixels. The parameters are plain integers, so a call in the wrong order would still
    // compile.
    ops::copy_channel(activation.gc(), renderer(activation), *p, c->dest_x, c->dest_y, r.x, r.y, r.width,
                      r.height, c->source, u32_arg(args, 3), u32_arg(args, 4));
    return Value::undefined();
}

Result<Value> merge(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    auto c = copy_args(activation, args);
    if (!c) return fail(std::move(c).error());
    // Both bitmaps are tested after the arguments: a null argument raises even on a disposed
    // receiver, but a disposed receiver or source ends the call without an error.
    if (is_disposed(p) || c->source.disposed()) return Value::undefined();
    const ops::IntRect& r = c->rect;
    // The four multipliers go on as signed integers without being limited here, so a negative or
    // very large one reaches the operation.
    ops::merge(activation.gc(), renderer(activation), p, c->source, r.x, r.y, r.width, r.height, c->dest_x,
               c->dest_y, wrapping_i32(arg(args, 3).as_f64()), wrapping_i32(arg(args, 4).as_f64()),
               wrapping_i32(arg(args, 5).as_f64()), wrapping_i32(arg(args, 6).as_f64()));
    return Value::undefined();
}

Result<Value> color_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    // This test comes first and hides argument errors: a null rectangle on a disposed bitmap
    // raises nothing.
    if (is_disposed(p)) return Value::undefined();
    auto rect = required(activation, arg(args, 0), "rect");
    if (!rect) return fail(std::move(rect).error());
    const ops::IntRect r = rect_of(*rect);
    auto cto = required(activation, arg(args, 1), "colorTransform");
    if (!cto) return fail(std::move(cto).error());
    auto ct = geom::transform::object_to_color_transform(activation, *cto);
    if (!ct) return fail(std::move(ct).error());
    // The far edge of a span, summed in 64 bits so that a large start plus a large length cannot
    // overflow, and raised to 0 when it lies before the bitmap. A start of -4 with length 10 gives
    // 6; with length 3 the sum is -1 and becomes 0.
    const auto far = [](int32_t a, int32_t len) {
        return static_cast<uint32_t>(std::max<int64_t>(int64_t{a} + len, 0));
    };
    const uint32_t x_min = static_cast<uint32_t>(std::max(r.x, 0));
    const uint32_t y_min = static_cast<uint32_t>(std::max(r.y, 0));
    const uint32_t x_max = std::min(far(r.x, r.width), p.width());
    const uint32_t y_max = std::min(far(r.y, r.height), p.height());
    // The operation takes corners and not a size, so an empty or reversed region is dropped here.
    // This covers negative sizes and rectangles wholly outside the bitmap.
    if (x_min >= x_max || y_min >= y_max) return Value::undefined();
    ops::color_transform(activation.gc(), renderer(activation), p, x_min, y_min, x_max, y_max, *ct);
    return Value::undefined();
}

Result<Value> draw(Activation& activation, Value receiver, std::span<const Value> args) {
    // The arguments are read ahead of the receiver, so a bad one is reported even when the target
    // is disposed.
    auto d = draw_args(activation, args);
    if (!d) return fail(std::move(d).error());
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    return run_draw(activation, *p, *d, stage_quality(activation));
}

Result<Value> draw_with_quality(Activation& activation, Value receiver, std::span<const Value> args) {
    auto d = draw_args(activation, args);
    if (!d) return fail(std::move(d).error());
    render::StageQuality quality = stage_quality(activation);
    // Null keeps the stage's quality. An unknown text raises 2004, after the arguments shared with
    // draw have passed their own checks.
    if (const Value q = arg(args, 6); q.is_string()) {
        auto parsed = wstr::FromWStr<render::StageQuality>::from_wstr(q.as_string().as_wstr());
        if (!parsed) return fail(make_error_2004(activation, 1));
        quality = *parsed;
    }
    Pixels p = pixels_of(receiver);
    if (!p) return Value::undefined();
    return run_draw(activation, p, *d, quality);
}

Result<Value> threshold(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    auto c = copy_args(activation, args);
    if (!c) return fail(std::move(c).error());
    const Value op_text = arg(args, 3);
    // The operation is settled before the source's state is looked at: an unknown operation with a
    // disposed source gives 2005 and not 2015. A disposed receiver has already returned quietly by
    // then.
    if (!op_text.is_string()) return fail(make_error_2007(activation, "operationStr"));
    auto op = ops::threshold_operation_from_wstr(op_text.as_string().as_wstr());
    if (!op) return fail(make_error_2005(activation, "Operation"));
    if (c->source.disposed()) return fail(invalid_bitmap(activation));
    const ops::IntRect& r = c->rect;
    const uint32_t changed =
        ops::threshold(activation.gc(), renderer(activation), p, c->source, r.x, r.y, r.width, r.height,
                       c->dest_x, c->dest_y, *op, u32_arg(args, 4), u32_arg(args, 5), u32_arg(args, 6),
                       arg(args, 7).coerce_to_boolean());
    return Value::from_u32(changed);
}

Result<Value> palette_map(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto source = required(activation, arg(args, 0), "sourceBitmapData");
    if (!source) return fail(std::move(source).error());
    auto rect = required(activation, arg(args, 1), "sourceRect");
    if (!rect) return fail(std::move(rect).error());
    auto point = required(activation, arg(args, 2), "destPoint");
    if (!point) return fail(std::move(point).error());
    // Twips edges back to whole pixels: x and y floored, sizes rounded up.
    const render::TwipsRect tw = object_to_rectangle(*rect);
    // A pixel is 20 twips. Floor and not integer division, so that -10 twips gives -1; division
    // would give 0.
    const auto floor_px = [](int32_t t) { return static_cast<int32_t>(std::floor(t / 20.0)); };
    // Taken from the exact edges and not from the floored start: edges at 10 and 50 twips give a
    // start of 0 and a size of 2. The difference is 64-bit because edges near opposite ends of the
    // range would overflow an int.
    const auto size_px = [](int32_t lo, int32_t hi) {
        return static_cast<int32_t>(std::ceil((int64_t{hi} - lo) / 20.0));
    };
    const int32_t sx = floor_px(tw.x_min.get()), sy = floor_px(tw.y_min.get());
    const int32_t sw = size_px(tw.x_min.get(), tw.x_max.get()), sh = size_px(tw.y_min.get(), tw.y_max.get());
    const auto [dx, dy] = point_of(*point);
    // Arguments 3 to 6 hold the red, green, blue and alpha arrays, so the shifts follow that
    // order, and alpha comes last although it is the top byte of the word.
    constexpr std::array<uint32_t, 4> SHIFTS = {16, 8, 0, 24};
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (size_t t = 0; t < 4; ++t) {
        auto table = channel_table(activation, arg(args, 3 + t), SHIFTS[t]);
        if (!table) return fail(std::move(table).error());
        tables[t] = *table;
    }
    // Looked up after the tables, so an array element that fails to convert is reported even when
    // the source holds no pixels and the call would otherwise do nothing.
    Pixels src = pixels_of(Value::object(*source));
    if (!src) return Value::undefined();
    ops::palette_map(activation.gc(), renderer(activation), *p, src, sx, sy, sw, sh, dx, dy, tables[0],
                     tables[1], tables[2], tables[3]);
    return Value::undefined();
}

Result<Value> pixel_dissolve(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto c = copy_args(activation, args);
    if (!c) return fail(std::move(c).error());
    const int32_t seed = wrapping_i32(arg(args, 3).as_f64());
    const int32_t count = wrapping_i32(arg(args, 4).as_f64());
    // Checked ahead of the source's state, so a negative count with a disposed source raises 2027.
    // A count of 0 is let through.
    if (count < 0) return fail(make_error_2027(activation, "numPixels", count));
    const uint32_t fill = u32_arg(args, 5);
    if (c->source.disposed()) return fail(invalid_bitmap(activation));
    const ops::IntRect& r = c->rect;
    // The returned number is the seed for the next step: a script passes it back in to carry on
    // with the same dissolve.
    const int32_t next = ops::pixel_dissolve(activation.gc(), renderer(activation), *p, c->source, r.x, r.y,
                                             r.width, r.height, c->dest_x, c->dest_y, seed, count, fill);
    return Value::integer(next);
}

Result<Value> compare(Activation& activation, Value receiver, std::span<const Value> args) {
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    auto other_object = required(activation, arg(args, 0), "otherBitmapData");
    if (!other_object) return fail(std::move(other_object).error());
    auto other = live(activation, Value::object(*other_object));
    if (!other) return fail(std::move(other).error());
    // The codes tell a script which side differs. Width is tested first, so 10 by 10 against 20 by
    // 5 gives -3 although the heights differ as well.
    if (p->width() != other->width()) return Value::integer(-3);
    if (p->height() != other->height()) return Value::integer(-4);
    // The result may be an image of the receiver's size, so room for it is checked before
    // comparing. Two equal bitmaps are refused as well when such an image would not fit.
    if (!fits_budget(p->width(), p->height())) return fail(memory_error(activation));
    auto diff = ops::compare(activation.gc(), renderer(activation), *p, *other);
    // No difference image means that the two are equal, which a script sees as the number 0 in
    // place of a BitmapData.
    if (!diff) return Value::integer(0);
    return Value::object(BitmapDataObject::from_bitmap_data(activation, *diff));
}

Result<Value> hit_test(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    // A disposed receiver hits nothing, and this answer comes before the arguments are looked at,
    // so bad ones go unreported.
    if (is_disposed(p)) return Value::boolean(false);
    auto first = required(activation, arg(args, 0), "firstPoint");
    if (!first) return fail(std::move(first).error());
    const auto [fx, fy] = point_of(*first);
    // Limited and not just cast: 300 becomes 255, where a cast alone would give 44. A negative
    // threshold wraps to a large number first and so becomes 255 too.
    const uint8_t threshold1 = static_cast<uint8_t>(std::min<uint32_t>(u32_arg(args, 1), 255));
    const Value second = arg(args, 2);
    if (!second.is_object()) return fail(make_error_2005(activation, "BitmapData"));
    const SystemClasses& classes = activation.avm2().classes();
    // Moves the second shape into the bitmap's own coordinates by taking off the first point: a
    // bitmap placed at 100 and a point at 130 give pixel 30. The subtraction is unsigned so that
    // far-apart values wrap, as signed overflow is undefined.
    const auto relative = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    Object o = second.as_object();
    if (is_instance(activation, second, classes.point)) {
        const auto [x, y] = point_of(o);
        return Value::boolean(
            ops::hit_test_point(renderer(activation), p, threshold1, relative(x, fx), relative(y, fy)));
    }
    if (is_instance(activation, second, classes.rectangle)) {
        // The sizes are cut toward zero as they stand and not derived from rounded edges as in
        // rect_of, so a width of 1.9 counts as 1.
        const int32_t x = wrapping_i32(slot_number(o, 0)), y = wrapping_i32(slot_number(o, 1));
        const int32_t w = wrapping_i32(slot_number(o, 2)), h = wrapping_i32(slot_number(o, 3));
        return Value::boolean(ops::hit_test_rectangle(renderer(activation), p, threshold1, relative(x, fx),
                                                      relative(y, fy), w, h));
    }
    Pixels other;
    // Of the display objects, a Bitmap that has pixels is accepted and others give 2005. A
    // BitmapData object is used directly.
    if (auto shown = geom::transform::display_object_of(o)) {
        auto bitmap = shown->as<vindle::display_object::Bitmap>();
        if (!bitmap || !bitmap->bitmap_data()) return fail(make_error_2005(activation, "BitmapData"));
        other = bitmap->bitmap_data();
    } else if (const auto* data = o.as<BitmapDataObjectData>()) {
        other = data->bitmap_data();
    } else {
        return fail(make_error_2005(activation, "BitmapData"));
    }
    if (is_disposed(other)) return fail(invalid_bitmap(activation));
    // The second point matters for two bitmaps alone, so it is checked this late; tests against a
    // Point or a Rectangle have returned by now and may leave it null. Both positions are passed
    // on as given, without the subtraction used above.
    auto second_point = required(activation, arg(args, 3), "secondBitmapDataPoint");
    if (!second_point) return fail(std::move(second_point).error());
    const auto [sx, sy] = point_of(*second_point);
    const uint8_t threshold2 = static_cast<uint8_t>(std::min<uint32_t>(u32_arg(args, 4), 255));
    return Value::boolean(
        ops::hit_test_bitmapdata(renderer(activation), p, fx, fy, threshold1, other, sx, sy, threshold2));
}

Result<Value> get_color_bounds_rect(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    // The flag is the script's third argument but comes ahead of the mask and the colour in the
    // operation's parameters.
    const ops::IntRect r = ops::color_bounds_rect(renderer(activation), p, arg(args, 2).coerce_to_boolean(),
                                                  u32_arg(args, 0), u32_arg(args, 1));
    return new_rectangle_of(activation, static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y),
                            static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height));
}

Result<Value> noise(Activation& activation, Value receiver, std::span<const Value> args) {
    const int32_t seed = wrapping_i32(arg(args, 0).as_f64());
    // Cut to a byte and not limited, so 256 becomes 0. The upper bound is then raised to the lower
    // one if needed, which keeps the range from being reversed: 100 and 50 give 100 and 100.
    const uint8_t low = static_cast<uint8_t>(u32_arg(args, 1));
    const uint8_t high = std::max(static_cast<uint8_t>(u32_arg(args, 2)), low);
    // The low four bits pick the channels and higher ones are dropped, so 23 counts as 7.
    const uint8_t channels = static_cast<uint8_t>(u32_arg(args, 3) & 0x0F);
    const bool grayscale = arg(args, 4).coerce_to_boolean();
    auto p = live(activation, receiver);
    if (!p) return fail(std::move(p).error());
    ops::noise(activation.gc(), *p, seed, low, high, channels, grayscale);
    return Value::undefined();
}

Result<Value> perlin_noise(Activation& activation, Value receiver, std::span<const Value> args) {
    const Pixels p = pixels_of(receiver);
    if (is_disposed(p)) return Value::undefined();
    const double base_x = arg(args, 0).as_f64(), base_y = arg(args, 1).as_f64();
    // Capped before the offsets are allocated: an octave count of -1 wraps to 4294967295, and
    // without the cap a pair would be reserved for each of them.
    const uint32_t octaves = std::min(u32_arg(args, 2), PERLIN_OCTAVE_CAP);
    const int32_t seed = wrapping_i32(arg(args, 3).as_f64());
    const bool stitch = arg(args, 4).coerce_to_boolean();
    const bool fractal = arg(args, 5).coerce_to_boolean();
    const uint8_t channels = static_cast<uint8_t>(u32_arg(args, 6) & 0x0F);
    const bool grayscale = arg(args, 7).coerce_to_boolean();
    // One pair per octave, zero to begin with. A list that is too short, a hole or an element that
    // is no Point leaves zeros at its own index, and later elements still go to their own octaves.
    std::vector<std::pair<double, double>> offsets(octaves, {0.0, 0.0});
    const Value list = arg(args, 8);
    const auto* array = list.is_object() ? list.as_object().as<ArrayObjectData>() : nullptr;
    if (array != nullptr) {
        const ClassObject point_class = activation.avm2().classes().point;
        for (uint32_t i = 0; i < octaves; ++i) {
            std::optional<Value> element;
            {
                auto storage = array->storage();
                if (i >= storage->length()) break;
                element = storage->get(i);
            }
            if (!element || !is_instance(activation, *element, point_class)) continue;
            offsets[i] = {slot_number(element->as_object(), 0), slot_number(element->as_object(), 1)};
        }
    }
    ops::perlin_noise(activation.gc(), p, octaves, seed, stitch, fractal, base_x, base_y, channels, grayscale,
                      offsets);
    return Value::undefined();
}

Result<Value> apply_filter(Activation& activation, Value receiver, std::span<const Value> args) {
    auto source = required(activation, arg(args, 0), "sourceBitmapData");
    if (!source) return fail(std::move(source).error());
    auto rect = required(activation, arg(args, 1), "sourceRect");
    if (!rect) return fail(std::move(rect).error());
    render::TwipsRect tw = object_to_rectangle(*rect);
    // Checked ahead of destPoint although it is the later argument, so when both are null the
    // error names the filter. A filter that fails to convert is likewise reported before a null
    // point.
    auto filter_object = required(activation, arg(args, 3), "filter");
    if (!filter_object) return fail(std::move(filter_object).error());
    auto filter = FilterAvm2Ext::from_avm2_object(activation, *filter_object);
    if (!filter) return fail(std::move(filter).error());
    Pixels src = pixels_of(Value::object(*source));
    if (!src) src = Pixels::create(activation.gc(), 0, 0, false, 0);
    // Sides are turned into twips at 20 to the pixel, multiplied in 64 bits and capped. The
    // largest side that size_is_valid allows, 107374182, gives 2147483640 and still fits in an
    // int.
    if (is_instance(activation, arg(args, 3), activation.avm2().classes().shader_filter)) {
        // A shader filter works on the whole source.
        const render::TwipsRect whole{
            swf::Twips(0),
            swf::Twips(static_cast<int32_t>(std::min<int64_t>(int64_t{src.width()} * 20, INT32_MAX))),
            swf::Twips(0),
            swf::Twips(static_cast<int32_t>(std::min<int64_t>(int64_t{src.height()} * 20, INT32_MAX)))};
        if (!(tw == whole))
            vindle_internal::encounter_stub(activation,
                                            Stub::avm2_method(std::string(CLASS_NAME), "applyFilter",
                                                              "ShaderFilter with non-standard sourceRect"));
        tw = whole;
    }
    auto point = required(activation, arg(args, 2), "destPoint");
    if (!point) return fail(std::move(point).error());
    const auto [dx, dy] = point_of(*point);
    // Comes after the destPoint check, so a null point is still an error when the conversion gave
    // no filter to apply.
    if (!*filter || activation.context == nullptr) return Value::undefined();
    // Limits a pixel number to the range from 0 to the largest int. Position and size are limited
    // separately, so a region from -2 with width 10 goes on as 0 with width 10.
    const auto px = [](double v) {
        return static_cast<int32_t>(std::min<double>(std::clamp(v, 0.0, 4294967295.0), INT32_MAX));
    };
    const int32_t x = px(std::floor(tw.x_min.get() / 20.0)), y = px(std::floor(tw.y_min.get() / 20.0));
    // One edge is made a double first, so the difference of two far-apart edges cannot overflow an
    // int. Sizes round up: 21 twips take 2 pixels.
    const int32_t w = px(std::ceil((double(tw.x_max.get()) - tw.x_min.get()) / 20.0));
    const int32_t h = px(std::ceil((double(tw.y_max.get()) - tw.y_min.get()) / 20.0));
    // Looked up last, so argument errors are raised whatever state the receiver is in.
    Pixels target = pixels_of(receiver);
    if (!target) return Value::undefined();
    RenderContext rc = render_context(activation);
    ops::apply_filter(rc, target, src, x, y, w, h, dx, dy, **filter);
    return Value::undefined();
}

Result<Value> generate_filter_rect(Activation& activation, Value receiver, std::span<const Value> args) {
    // A shader filter covers whole bitmaps, as in applyFilter, so the answer is the receiver's
    // full rectangle and the rectangle argument is not read, not even for null.
    if (is_instance(activation, arg(args, 1), activation.avm2().classes().shader_filter))
        return get_rect(activation, receiver, {});
    record_stub(activation, CLASS_NAME, "generateFilterRect");
    const Value rect = arg(args, 0);
    if (!rect.is_object()) return Value::null();
    const Object r = rect.as_object();
    return new_rectangle_of(activation, slot_number(r, 0), slot_number(r, 1), slot_number(r, 2),
                            slot_number(r, 3));
}

}  // namespace vindle::avm2::globals::flash::display::bitmap_data
