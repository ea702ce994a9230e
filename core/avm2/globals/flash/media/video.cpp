// The natives of flash.media.Video: its allocator, its size and its stream.

#include "core/display_object/video.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/net_connection_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/library.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::media::video {

using flash::display::allocator_owner;
using flash::display::caller_movie;
using flash::display::make_stage_object;
using vindle::DisplayObject;
using vindle::Instantiator;

namespace {

// Creates the display object behind a script-made Video, sets its size in the constructor's
// `init`, and connects it to a net stream. The allocator runs before `init`: it pairs a script
// object with a display object, and the other natives find that display object again through
// `video_of`. When `video_of` finds none, they return undefined without touching their arguments.
// A missing argument reads as undefined and goes through the same coercions as a passed one.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

vindle::display_object::Video* video_of(const Value& receiver) {
    DisplayObject object = flash::display::display_of(receiver);
    return object ? object.as<vindle::display_object::Video>().get() : nullptr;
}

// Used for the text of Error 2136; a caller without a movie gives an empty string.
std::string caller_url(const UpdateContext& context) {
    common::SwfMovie movie = caller_movie(context);
    return movie ? movie->url() : std::string();
}

// The size limits of a script-made video, by the caller's SWF version.
bool size_allowed(uint8_t version, uint64_t w, uint64_t h) {
    // Both the sides and the area count. In version 11, 8191 x 2048 is 16775168 pixels and passes,
    // while 8191 x 2049 is 16783359 and fails although each side is allowed. The parameters are 64
    // bits wide because the product of two permitted sides in the last case can exceed 32 bits.
    if (version < 10) return w <= 2880 && h <= 2880;
    if (version <= 12) return w <= 8191 && h <= 8191 && w * h <= 16777215;
    return w <= 107374182 && h <= 107374182 && w * h <= 536870911;
}

}  // namespace

// A class up the chain linked to a library symbol makes that character;
// Video itself a 0 x 0 video without a source, of the running code's movie,
// which the constructor's init sizes.
Result<Object> video_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &video_allocator, "A Video subclass should have Video in superclass chain");
    UpdateContext* context = activation.context;
    // Without a context there is no movie or library to build a display object from, so the result
    // is a plain script object.
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    const gc::Gc<ClassData> video_class = activation.avm2().classes().video.inner_class_definition();
    // Walks from the class being constructed toward its ancestors, so the nearest linked class
    // decides the character. The walk stops at Video before looking up a symbol for it, which
    // leaves plain Videos to the code after the loop.
    for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c; c = c->superclass) {
        if (c == video_class) break;
        std::optional<Avm2::ClassSymbol> link = Avm2::class_symbol(activation, c.get());
        if (!link) continue;
        DisplayObject made;
        if (context->library != nullptr)
            made = context->library->library_for_movie_mut(mc, link->movie)->instantiate_by_id(link->id, mc);
        // Covers both a missing library and an id that cannot be instantiated.
        if (!made) return fail(make_error_2136(activation, caller_url(*context)));
        Object script = make_stage_object(activation, made, class_object);
        if (auto shown = made.as<vindle::display_object::Video>())
            shown->set_avm2_object(mc, script.gc_object());
        // The script object is attached before these steps, so that they run on a display object
        // that already has its script side. `enter_frame` is called for library characters only;
        // the empty video made after the loop skips it.
        made->post_instantiation(*context, Instantiator::Avm2, false);
        made->enter_frame(*context);
        made->construct_frame(*context);
        vindle::display_object::on_construction_complete(*context, made);
        return script;
    }

    auto shown = vindle::display_object::Video::create(mc, caller_movie(*context));
    DisplayObject object(shown);
    Object made = make_stage_object(activation, object, class_object);
    shown->set_avm2_object(mc, made.gc_object());

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->construct_frame(*context);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

// Both arguments are coerced before any check, so an error thrown by either coercion leaves the
// size unchanged.
Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    vindle::display_object::Video* video = video_of(receiver);
    if (video == nullptr) return Value::undefined();
    const uint32_t w = VINDLE_TRY(arg(args, 0).coerce_to_u32(activation));
    const uint32_t h = VINDLE_TRY(arg(args, 1).coerce_to_u32(activation));
    // The coercion to unsigned turns -1 into 4294967295; reading it back as signed exposes the
    // negative value and gives Error 2006.
    if (static_cast<int32_t>(w) < 0 || static_cast<int32_t>(h) < 0)
        return fail(make_error_2006(activation, true));
    // One zero replaces both sides, and this is tested before the limits: (0, 5000) gives 320 x
    // 240, not an error. Missing arguments coerce to 0 and end here too.
    if (w == 0 || h == 0) {
        video->set_size(320, 240);
        return Value::undefined();
    }
    // Stands when there is no context or no caller movie, which selects the 8191 limits.
    uint8_t version = 10;
    if (activation.context != nullptr)
        if (common::SwfMovie movie = caller_movie(*activation.context)) version = movie->version();
    if (!size_allowed(version, w, h)) return fail(make_error_2006(activation, true));
    video->set_size(w, h);
    return Value::undefined();
}

Result<Value> attach_net_stream(Activation& activation, Value receiver, std::span<const Value> args) {
    vindle::display_object::Video* video = video_of(receiver);
    if (video == nullptr) return Value::undefined();
    const Value stream = arg(args, 0);
    auto* s = stream.is_object() ? stream.as_object().as<NetStreamObjectData>() : nullptr;
    // Anything that is not a NetStream leaves the current attachment as it is. That includes null,
    // which is additionally recorded as a stub.
    if (s == nullptr) {
        if (stream.is_null())
            record_stub(activation, "flash.media.Video", "attachNetStream with null argument");
        return Value::undefined();
    }
    video->attach_netstream(activation.gc(), s->stream);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::media::video
