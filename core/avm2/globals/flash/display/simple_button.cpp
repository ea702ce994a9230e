// The natives of flash.display.SimpleButton: its instance allocator, the four
// state objects and the button flags.

#include <array>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/library.hpp"
#include "core/script/display_script_hooks.hpp"
#include "swf/button.hpp"

namespace vindle::avm2::globals::flash::display::simple_button {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::Instantiator;
using Button = gc::Gc<vindle::display_object::Avm2Button>;
using vindle::display_object::Avm2Button;

namespace {

// Gives a null handle when the receiver has no display object or has one that is not an
// Avm2Button, which can happen for a class linked to some other kind of symbol. Callers therefore
// test the result before using it.
Button button_of(const Value& receiver) { return display_of(receiver).as<Avm2Button>(); }

// Returns a reference in both cases, with none() standing in when the activation has no context,
// so callers need no null test on the hooks.
DisplayObjectHooks& hooks_of(Activation& activation) {
    return activation.context != nullptr ? activation.context->display_object_hooks()
                                         : DisplayObjectHooks::none();
}

// `bit` is one of the Avm2Button state constants and selects which child is read. A receiver that
// is not a button reads as undefined.
Value state_value(const Value& receiver, uint8_t bit) {
    Button button = button_of(receiver);
    if (!button) return Value::undefined();
    return script_value_of(button->state_child(bit));
}

// The display object taken from `value` is passed on even when it is empty, so assigning null
// reaches set_state_child. init differs here, since it skips empty arguments. Without a button or
// a context nothing is written.
Value set_state_value(Activation& activation, const Value& receiver, uint8_t bit, const Value& value) {
    Button button = button_of(receiver);
    if (button && activation.context != nullptr)
        button->set_state_child(*activation.context, bit, display_of(value), hooks_of(activation));
    return Value::undefined();
}

// The first class up the chain a SymbolClass tag linked, before SimpleButton.
std::optional<Avm2::ClassSymbol> linked_symbol(Activation& activation, ClassObject class_object) {
    const gc::Gc<ClassData> button_class = activation.avm2().classes().simple_button.inner_class_definition();
    // The walk starts at the class itself, so the nearest link wins. With B extends A extends
    // SimpleButton and a link only on A, B is tried first and then A's symbol is returned. The
    // stop test comes before the lookup, so a link on SimpleButton itself is never used.
    for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c && c != button_class;
         c = c->superclass)
        if (std::optional<Avm2::ClassSymbol> link = Avm2::class_symbol(activation, c.get())) return link;
    return std::nullopt;
}

}  // namespace

// A button with no states, named "instanceN" when it has no name; its
// construction step runs in the constructor's init, after the states are
// set. A class linked to a symbol shows that symbol, made ready as a sprite
// of a symbol is.
Result<Object> simple_button_allocator(Activation& activation, ClassObject class_object) {
    // The returned owner is not used; the call is made for its check of the superclass chain.
    allocator_owner(class_object, &simple_button_allocator,
                    "A SimpleButton subclass should have SimpleButton in superclass chain");
    UpdateContext* context = activation.context;
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    // A linked class leaves through this branch in every case, with an instance or an error, so
    // the empty button below is made only when no link was found.
    if (std::optional<Avm2::ClassSymbol> link = linked_symbol(activation, class_object)) {
        DisplayObject made;
        // Character ids are unique only within one movie, so the lookup goes through the library
        // of the movie named by the link, not that of the root movie.
        if (context->library != nullptr)
            made = context->library->library_for_movie_mut(mc, link->movie)->instantiate_by_id(link->id, mc);
        // Reached with no library as well as when the symbol gave no instance. The error carries
        // the URL of the calling movie, which may differ from link->movie, or an empty string if
        // there is no caller movie.
        if (!made) {
            const common::SwfMovie movie = caller_movie(*context);
            return fail(make_error_2136(activation, movie ? movie->url() : std::string()));
        }
        Object object = make_stage_object(activation, made, class_object);
        // Script object and display object must refer to each other before the steps below, which
        // may already need the script side.
        set_script_object(mc, made, object);
        made->post_instantiation(*context, Instantiator::Avm2, false);
        made->enter_frame(*context);
        made->construct_frame(*context);
        // enter_frame has just been run by hand, so the next regular one is skipped to keep the
        // object from advancing twice.
        made->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
        vindle::display_object::on_construction_complete(*context, made);
        return object;
    }

    // A default swf::Button carries no records, hence no states; init or the state setters fill
    // them in.
    auto button = Avm2Button::from_swf_tag(mc, swf::Button{}, root_movie(*context));
    DisplayObject object(button);
    name_if_unnamed(*context, object);
    Object made = make_stage_object(activation, object, class_object);
    button->set_avm2_object(mc, made.gc_object());
    return made;
}

Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    Button button = button_of(receiver);
    if (!button || activation.context == nullptr) return Value::undefined();
    // The order matches the constructor's arguments: up, over, down, hit test.
    constexpr std::array<uint8_t, 4> bits = {Avm2Button::UP, Avm2Button::OVER, Avm2Button::DOWN,
                                             Avm2Button::HIT_TEST};
    for (size_t i = 0; i < bits.size(); ++i) {
        DisplayObject state = display_of(arg(args, i));
        // An empty argument leaves its state as it was. For new SimpleButton(a, null, c), UP and
        // DOWN are set while OVER is untouched, so a linked symbol keeps its own states where no
        // replacement is given.
        if (state) button->set_state_child(*activation.context, bits[i], state, hooks_of(activation));
    }
    // Has to follow the loop so that construction sees the new states. For a button made from a
    // linked symbol this is a second call, as the allocator has already run construct_frame once.
    button->construct_frame(*activation.context);
    return Value::undefined();
}

Result<Value> get_up_state(Activation&, Value receiver, std::span<const Value>) {
    return state_value(receiver, Avm2Button::UP);
}
Result<Value> set_up_state(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_state_value(activation, receiver, Avm2Button::UP, arg(args, 0));
}
Result<Value> get_over_state(Activation&, Value receiver, std::span<const Value>) {
    return state_value(receiver, Avm2Button::OVER);
}
Result<Value> set_over_state(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_state_value(activation, receiver, Avm2Button::OVER, arg(args, 0));
}
Result<Value> get_down_state(Activation&, Value receiver, std::span<const Value>) {
    return state_value(receiver, Avm2Button::DOWN);
}
Result<Value> set_down_state(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_state_value(activation, receiver, Avm2Button::DOWN, arg(args, 0));
}
Result<Value> get_hit_test_state(Activation&, Value receiver, std::span<const Value>) {
    return state_value(receiver, Avm2Button::HIT_TEST);
}
Result<Value> set_hit_test_state(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_state_value(activation, receiver, Avm2Button::HIT_TEST, arg(args, 0));
}

Result<Value> get_enabled(Activation&, Value receiver, std::span<const Value>) {
    Button button = button_of(receiver);
    if (!button) return Value::undefined();
    return Value::boolean(button->enabled);
}

Result<Value> set_enabled(Activation& activation, Value receiver, std::span<const Value> args) {
    Button button = button_of(receiver);
    if (!button) return Value::undefined();
    button->enabled = arg(args, 0).coerce_to_boolean();
    // Tests the value just stored. Disabling puts the button back to Up so that it does not stay
    // in its over or down look; enabling leaves the current state alone. Without a context only
    // the flag changes.
    if (!button->enabled && activation.context != nullptr)
        button->set_state(*activation.context, vindle::ButtonState::Up);
    return Value::undefined();
}

Result<Value> get_track_as_menu(Activation&, Value receiver, std::span<const Value>) {
    Button button = button_of(receiver);
    if (!button) return Value::undefined();
    return Value::boolean(button->track_as_menu);
}

Result<Value> set_track_as_menu(Activation&, Value receiver, std::span<const Value> args) {
    // Any script value is accepted and follows ActionScript truthiness: 0, NaN, null, undefined
    // and an empty string clear the flag.
    if (Button button = button_of(receiver)) button->track_as_menu = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_use_hand_cursor(Activation&, Value receiver, std::span<const Value>) {
    Button button = button_of(receiver);
    if (!button) return Value::undefined();
    return Value::boolean(button->use_hand_cursor);
}

Result<Value> set_use_hand_cursor(Activation&, Value receiver, std::span<const Value> args) {
    if (Button button = button_of(receiver)) button->use_hand_cursor = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

// The button's sound transform is the player's global one: reading and writing
// it acts exactly as SoundMixer.soundTransform does, whichever button is asked.
Result<Value> get_sound_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    // No button test is made here; receiver and arguments go on unchanged, and so does an error
    // from the mixer.
    return media::sound_mixer::get_sound_transform(activation, receiver, args);
}

Result<Value> set_sound_transform(Activation& activation, Value receiver, std::span<const Value> args) {
    return media::sound_mixer::set_sound_transform(activation, receiver, args);
}

}  // namespace vindle::avm2::globals::flash::display::simple_button
