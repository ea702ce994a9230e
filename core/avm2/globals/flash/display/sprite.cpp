// The natives of flash.display.Sprite: the instance allocator (which MovieClip
// and every subclass share), the drawing, button, hit-area and drag members,
// and the construction of a linked symbol's timeline children.

#include "base/fatal.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/sound_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/drag.hpp"
#include "core/library.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::display::sprite {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::Instantiator;

namespace {

// The receiver as a movie clip. The result is empty when the receiver is not backed by one, so
// each caller tests it first and then answers undefined or null, or does nothing.
gc::Gc<vindle::display_object::MovieClip> clip_of(const Value& receiver) {
    return display_of(receiver).as<vindle::display_object::MovieClip>();
}

// The address handed to Error #2136 when a linked character cannot be made. It is an empty string
// when there is no calling movie.
std::string caller_url(const UpdateContext& context) {
    const common::SwfMovie movie = caller_movie(context);
    return movie ? movie->url() : std::string();
}

// The display object a `new` of `class_object` shows: an empty clip for Sprite
// itself or a chain that links no symbol, else the character of the first
// class up the chain that a SymbolClass tag linked. None with an error when
// that character cannot be made.
Result<DisplayObject> object_for_class(Activation& activation, ClassObject class_object) {
    UpdateContext& context = *activation.context;
    gc::Mutation& mc = activation.gc();
    const gc::Gc<ClassData> sprite_class = activation.avm2().class_defs().sprite;
    // The walk begins at the class being constructed and stops at Sprite, so a link on Sprite
    // itself or above it is not looked at. With B extending A extending Sprite and only A linked,
    // `new B` shows A's character. With neither linked, the loop ends and the empty clip below is
    // used.
    for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c; c = c->superclass) {
        if (c == sprite_class) break;
        std::optional<Avm2::ClassSymbol> link = Avm2::class_symbol(activation, c.get());
        if (!link) continue;
        DisplayObject made;
        // The character comes from the movie that holds the link, which need not be the one
        // running the calling code. With no library, `made` stays empty and ends in the same error
        // as a character that cannot be made.
        if (context.library != nullptr)
            made = context.library->library_for_movie_mut(mc, link->movie)->instantiate_by_id(link->id, mc);
        if (!made) return fail(make_error_2136(activation, caller_url(context)));
        return made;
    }
    // The empty clip stands on its single frame from the start: being stopped,
    // no frame step would move it there.
    auto empty = vindle::display_object::MovieClip::create(mc, caller_movie(context));
    empty->set_current_frame(1);
    return DisplayObject(empty);
}

}  // namespace

// Made ready before the constructor runs: linked to its script object, kept
// running frames on the orphan list while it has no parent, and through its
// first frame. Without a player (the engine alone) the object is a plain one,
// which the display natives treat as not backed by a display object.
Result<Object> sprite_allocator(Activation& activation, ClassObject class_object) {
    allocator_owner(class_object, &sprite_allocator,
                    "A Sprite subclass should have Sprite in superclass chain");
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    // A failure leaves here before a script object exists or anything is on the orphan list, so
    // there is nothing to undo.
    auto shown = object_for_class(activation, class_object);
    if (!shown) return fail(std::move(shown).error());
    DisplayObject object = *shown;
    // The link is made in both directions: the script object is built around the display object,
    // then the display object is told its script object. Both must stand before the frame steps
    // below, which work through the display object.
    Object made = make_stage_object(activation, object, class_object);
    set_script_object(mc, object, made);
    // Only a movie clip without a parent goes on the list. A linked symbol of another kind still
    // gets the frame steps below, but is not registered.
    if (!object->parent() && context->orphan_manager != nullptr &&
        object.kind() == vindle::DisplayObjectKind::MovieClip)
        context->orphan_manager->add_orphan_obj(mc, object);

    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->enter_frame(*context);
    object->construct_frame(*context);
    // The enter_frame step has just been run by hand, so the next one is marked to be skipped.
    // Without the mark the new object would take that step twice.
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

// Runs the construct step of each child on the clip's render list, in list order. Without a clip
// or a player it does nothing and still answers undefined.
Result<Value> construct_children(Activation& activation, Value receiver, std::span<const Value>) {
    auto clip = clip_of(receiver);
    if (!clip || activation.context == nullptr) return Value::undefined();
    // The list is fetched once, before the loop. Constructing a child can run script that adds or
    // removes children, so the loop must not fetch the container's list again on each turn.
    const auto snapshot = clip->raw_container()->render_list();
    // The flag is up exactly while the loop runs. The loop has no early return; one added later
    // would have to lower the flag too, or the clip would go on looking as if it were
    // constructing.
    clip->set_flag(vindle::MovieClipFlags::CONSTRUCTING_CHILDREN, true);
    for (DisplayObject child : *snapshot) child->construct_frame(*activation.context);
    clip->set_flag(vindle::MovieClipFlags::CONSTRUCTING_CHILDREN, false);
    return Value::undefined();
}

// The Graphics object is made on the first read and kept in the script object's own slot. Later
// reads find it there, so script gets the same object each time.
Result<Value> get_graphics(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Object self = receiver.as_object();
    const uint32_t slot = layout::flash::display::sprite::_graphics.index();
    const Value stored = self.get_slot(slot);
    if (!stored.is_nullish()) return stored;
    Object graphics = StageObject::graphics(activation.gc(), gc::Gc<gc::Object>(o.gc()),
                                            activation.avm2().classes().graphics);
    // Stored before it is returned. If the slot refuses the value, the caller gets that error and
    // not a Graphics that the next read would not find.
    if (auto set = self.set_slot(slot, Value::object(graphics), activation); !set)
        return fail(std::move(set).error());
    return Value::object(graphics);
}

Result<Value> get_drop_target(Activation&, Value receiver, std::span<const Value>) {
    auto clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return script_value_of(clip->drop_target());
}

Result<Value> get_sound_transform(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    // Built from the engine's transform on each read; the setter below does the opposite
    // conversion.
    return Value::object(sound_object::to_script(activation, o->base().sound_transform));
}

// The clip's own volume and mix; its sounds and its children's play through them.
Result<Value> set_sound_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value value = arg(args, 0);
    if (value.is_nullish()) return fail(make_error_2007(activation, "soundTransform"));
    // Null is an ordinary script mistake and gave Error #2007 above. A value of some other type
    // stops the player, because this native counts on being called with a SoundTransform.
    auto* given = value.is_object() ? value.as_object().as<SoundTransformObjectData>() : nullptr;
    if (given == nullptr) fatal("Should pass SoundTransform");
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const SoundTransform transform = sound_object::to_engine(*given);
    // Without a player there are no sounds to update, so writing the field is enough.
    if (activation.context == nullptr) {
        o->base().sound_transform = transform;
        return Value::undefined();
    }
    // The new transform is stored first and the audio manager told afterwards, so that what it
    // sends again already includes the change.
    vindle::set_display_object_sound_transform(*activation.context, o, transform);
    if (activation.context->audio_manager != nullptr)
        activation.context->audio_manager->resend_transforms(*activation.context);
    return Value::undefined();
}

Result<Value> get_button_mode(Activation&, Value receiver, std::span<const Value>) {
    auto clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return Value::boolean(clip->button_mode);
}

Result<Value> set_button_mode(Activation&, Value receiver, std::span<const Value> args) {
    if (auto clip = clip_of(receiver)) clip->button_mode = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_use_hand_cursor(Activation&, Value receiver, std::span<const Value>) {
    auto clip = clip_of(receiver);
    if (!clip) return Value::undefined();
    return Value::boolean(clip->use_hand_cursor);
}

Result<Value> set_use_hand_cursor(Activation&, Value receiver, std::span<const Value> args) {
    if (auto clip = clip_of(receiver)) clip->use_hand_cursor = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_hit_area(Activation&, Value receiver, std::span<const Value>) {
    auto clip = clip_of(receiver);
    // Null here, where the other clip getters answer undefined for a receiver that is no clip.
    if (!clip) return Value::null();
    return script_value_of(clip->hit_area());
}

Result<Value> set_hit_area(Activation& activation, Value receiver, std::span<const Value> args) {
    // The argument is reduced to its display object before it is stored; one with no display
    // object behind it leaves the clip without a hit area.
    if (auto clip = clip_of(receiver)) clip->set_hit_area(activation.gc(), display_of(arg(args, 0)));
    return Value::undefined();
}

// Takes the lock-centre choice and an optional bounds rectangle, and fills a DragObject that the
// player's drag code takes over. What is not given keeps the DragObject's default.
Result<Value> start_drag(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o || activation.context == nullptr) return Value::undefined();
    UpdateContext& context = *activation.context;
    DragObject drag;
    drag.display_object = o;
    drag.lock_center = arg(args, 0).coerce_to_boolean();
    const Value bounds = arg(args, 1);
    // The rectangle is read by slot position: x, y, width, height. The constraint wants edges, so
    // the sizes are added to the corner: x 10, y 20, width 100, height 50 becomes 10, 20, 110, 70.
    // A null rectangle sets no constraint.
    if (bounds.is_object()) {
        const Object r = bounds.as_object();
        const double x = slot_number(r, 0);
        const double y = slot_number(r, 1);
        drag.constraint = drag_constraint_from_pixels(x, y, x + slot_number(r, 2), y + slot_number(r, 3));
    }
    if (context.mouse_position != nullptr)
        drag.offset = {context.mouse_position->x, context.mouse_position->y};
    vindle::start_drag(context, std::move(drag));
    return Value::undefined();
}

Result<Value> stop_drag(Activation& activation, Value receiver, std::span<const Value>) {
    // The receiver only decides whether the call counts. The player is not told which sprite
    // asked, so a call on one sprite also ends a drag that another one started.
    if (display_of(receiver) && activation.context != nullptr) vindle::stop_drag(*activation.context);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::sprite
