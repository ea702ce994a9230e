// The natives of flash.display.Stage3D and the once-a-frame life of its
// context: a request records the profile, the frame loop makes the renderer
// context and wraps it in a Context3D object.

#include "core/avm2/globals/flash/display/stage3d.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display3D/stage3d_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "core/script/frame_hooks.hpp"
#include "render/backend.hpp"
#include "render/commands.hpp"
#include "render/transform.hpp"

namespace vindle::avm2::globals::flash::display::stage3d {

using namespace stage3d_natives;
using render::Context3DProfile;

namespace {

// The number of layers each stage gets. They are made together, once, by make_stage_layers.
constexpr size_t LAYER_COUNT = 4;

// The profiles by preference, with their script strings.
constexpr std::array<std::pair<Context3DProfile, std::string_view>, 6> PROFILE_PREFERENCE = {{
    {Context3DProfile::StandardExtended, "standardExtended"},
    {Context3DProfile::Standard, "standard"},
    {Context3DProfile::StandardConstrained, "standardConstrained"},
    {Context3DProfile::BaselineExtended, "baselineExtended"},
    {Context3DProfile::Baseline, "baseline"},
    {Context3DProfile::BaselineConstrained, "baselineConstrained"},
}};

// The layer's data behind a receiver, or null when the receiver is not a Stage3D; the natives then
// answer undefined.
Stage3DObjectData* layer_of(const Value& receiver) { return record_of<Stage3DObjectData>(receiver); }

// Shared by set_x and set_y, which differ only in the field written. A value that is turned away
// leaves the old coordinate in place.
Result<Value> set_coordinate(Activation& activation, Value receiver, std::span<const Value> args, bool is_x) {
    Stage3DObjectData* layer = layer_of(receiver);
    if (layer == nullptr) return Value::undefined();
    const double v = number_arg(args, 0);
    // Both ends are allowed: -8192 and 8191 pass, 8191.5 does not. NaN needs its own test because
    // it fails every comparison and would slip through the range check.
    if (std::isnan(v) || v > 8191.0 || v < -8192.0) return fail(make_error_2006(activation, false));
    (is_x ? layer->x : layer->y) = v;
    return Value::undefined();
}

// The frame loop has no calling script, so objects and events made there need an activation of
// their own, set in the stage's domain.
Activation frame_activation(UpdateContext& context) {
    return player_activation(context, context.avm2->stage_domain);
}

// A new renderer context for `layer`: wrapped, stored and announced, unless it
// is lost already (then the state stays and the next frame tries again).
void adopt(UpdateContext& context, Object layer_object, Stage3DObjectData& layer,
           std::unique_ptr<render::Context3D> made) {
    if (made->is_lost()) return;
    Activation activation = frame_activation(context);
    Object context_object = Context3DObject::create(activation, std::move(made), layer_object);
    // Stored before the event goes out: a listener for context3DCreate reads context3D straight
    // away and must find the new object there.
    layer.set_created(context.gc(), context_object);
    Avm2::dispatch_event(context, EventObject::bare_event(activation, "context3DCreate", false),
                         layer_object);
}

// One step of a layer's life, taken once a frame. A layer without a context rests, a requested one
// tries to get its context, and a created one is watched for loss.
void settle(UpdateContext& context, Object layer_object) {
    Stage3DObjectData* layer = layer_object.as<Stage3DObjectData>();
    // Without a renderer nothing is decided: a pending request stays pending and no error event is
    // sent.
    if (layer == nullptr || context.renderer == nullptr) return;
    switch (layer->state()) {
        case Context3DState::NoContext: return;
        case Context3DState::Requested: {
            auto made = context.renderer->create_context3d(layer->requested_profile());
            if (made) {
                adopt(context, layer_object, *layer, std::move(*made));
                return;
            }
            // A GPU being replaced: the request waits for the next frame.
            if (made.error().kind == render::ErrorKind::DeviceLost) return;
            logger("vindle_core::avm2")
                ->warn("Couldn't make a Context3D: {}", render::to_string(made.error()));
            // The state is reset before the error event is sent. A listener may ask again with
            // another profile, and resetting afterwards would wipe out that new request.
            layer->set_no_context();
            Activation activation = frame_activation(context);
            // In the order the ErrorEvent constructor takes them: type, bubbles, cancelable, text
            // and error number.
            const std::array<Value, 5> event_args = {
                Value::string(common::AvmString::new_utf8(activation.gc(), "error")), Value::boolean(false),
                Value::boolean(false),
                Value::string(
                    common::AvmString::new_utf8(activation.gc(), "Error #3702: Context3D not available.")),
                Value::integer(3702)};
            Object event = EventObject::from_class_and_args(
                activation, activation.avm2().classes().error_event, event_args);
            Avm2::dispatch_event(context, event, layer_object);
            return;
        }
        case Context3DState::Created: {
            auto* current = layer->context3d().as<Context3DObjectData>();
            if (current == nullptr) return;
            // Both facts are copied out of the callback, so the old context is no longer in use
            // when adopt puts a new one in its place.
            const auto [lost, profile] = current->with_context([](render::Context3D& c) {
                return std::pair{c.is_lost(), c.profile()};
            });
            if (!lost) return;
            // A lost context is replaced by one of the same profile, and adopt announces it with
            // context3DCreate just like the first. If making it fails, the layer keeps the lost
            // one and the next frame finds it lost and tries again.
            auto made = context.renderer->create_context3d(profile);
            if (made) adopt(context, layer_object, *layer, std::move(*made));
            return;
        }
    }
}

// Pixels to twips: rounded to the nearest, ties to even, saturated; NaN 0.
int32_t twips_of(double pixels) {
    // There are 20 twips to a pixel. 0.125 pixels is 2.5 twips and gives 2, while 0.375 pixels is
    // 7.5 twips and gives 8.
    const double t = std::nearbyint(pixels * 20.0);
    if (std::isnan(t)) return 0;
    // The limits are tested before the cast, because casting a double outside the range of an
    // int32_t is undefined in C++.
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

// Adds one draw command for each layer that has something to show, in the order of the stage's
// list.
void render_layers(const vindle::display_object::Stage& stage, render::CommandList& commands,
                   const render::Transform& view) {
    for (const gc::Gc<gc::Object>& o : stage.stage3ds()) {
        auto* layer = Object::from_gc_object(o).as<Stage3DObjectData>();
        // A hidden layer is passed over only for drawing. settle does not look at visibility, so
        // its context is still made and replaced.
        if (layer == nullptr || !layer->visible || layer->state() != Context3DState::Created) continue;
        auto* context = layer->context3d().as<Context3DObjectData>();
        const render::Context3D* rc = context ? context->peek_context() : nullptr;
        if (rc == nullptr || !rc->should_render()) continue;
        render::Transform placed = view;
        // A pure move by the layer's position, with no scaling or turning: x 10 and y 5 give 200
        // and 100 twips.
        const render::Matrix offset{
            1.0f, 0.0f, 0.0f, 1.0f, swf::Twips(twips_of(layer->x)), swf::Twips(twips_of(layer->y))};
        // Only the matrix of the copy is changed; the rest of the view's transform applies to the
        // layer as it is.
        placed.matrix = view.matrix * offset;
        commands.render_stage3d(rc->bitmap_handle(), placed);
    }
}

}  // namespace

void make_stage_layers(Activation& activation, vindle::display_object::Stage& stage) {
    // Layers are made once and then kept, so later calls do nothing and script that held on to a
    // layer still holds the one the stage draws.
    if (!stage.stage3ds().empty()) return;
    std::vector<gc::Gc<gc::Object>> layers;
    for (size_t i = 0; i < LAYER_COUNT; ++i) layers.push_back(Stage3DObject::create(activation).gc_object());
    stage.set_stage3ds(activation.gc(), std::move(layers));
}

void update_context3d_status(UpdateContext& context) {
    if (!context.stage || context.avm2 == nullptr) return;
    // A copy of the list: event listeners run in between.
    const std::vector<gc::Gc<gc::Object>> layers = context.stage->stage3ds();
    // A layer that fails does not stop the others: settle handles its own errors and returns
    // nothing.
    for (const gc::Gc<gc::Object>& o : layers) settle(context, Object::from_gc_object(o));
}

void install(FrameHooks& hooks) {
    // The player reaches this code through the two hooks set here. Until install has run, requests
    // are recorded by the natives but not acted on through these hooks.
    hooks.update_context3d_status = [](UpdateContext& context) { update_context3d_status(context); };
    hooks.render_stage3d = [](const vindle::display_object::Stage& stage, render::CommandList& commands,
                              const render::Transform& view) { render_layers(stage, commands, view); };
}

// ---- natives

Result<Value> get_context3d(Activation&, Value receiver, std::span<const Value>) {
    Stage3DObjectData* layer = layer_of(receiver);
    if (layer == nullptr) return Value::undefined();
    Object c = layer->context3d();
    // Null until a context has been made and stored, so a script that has just made a request has
    // to wait for the event.
    return c ? Value::object(c) : Value::null();
}

Result<Value> get_visible(Activation&, Value receiver, std::span<const Value>) {
    Stage3DObjectData* layer = layer_of(receiver);
    return layer ? Value::boolean(layer->visible) : Value::undefined();
}

Result<Value> set_visible(Activation&, Value receiver, std::span<const Value> args) {
    if (Stage3DObjectData* layer = layer_of(receiver)) layer->visible = bool_arg(args, 0);
    return Value::undefined();
}

Result<Value> get_x(Activation&, Value receiver, std::span<const Value>) {
    Stage3DObjectData* layer = layer_of(receiver);
    return layer ? Value::number(layer->x) : Value::undefined();
}

Result<Value> set_x(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_coordinate(activation, receiver, args, true);
}

Result<Value> get_y(Activation&, Value receiver, std::span<const Value>) {
    Stage3DObjectData* layer = layer_of(receiver);
    return layer ? Value::number(layer->y) : Value::undefined();
}

Result<Value> set_y(Activation& activation, Value receiver, std::span<const Value> args) {
    return set_coordinate(activation, receiver, args, false);
}

Result<Value> request_context3d_internal(Activation& activation, Value receiver,
                                         std::span<const Value> args) {
    Stage3DObjectData* layer = layer_of(receiver);
    if (layer == nullptr) return Value::undefined();
    // The profiles are the second argument. Something that is not a vector, null included, raises
    // Error #2007 and leaves the layer's state alone.
    auto* vector = record_of<VectorObjectData>(arg(args, 1));
    if (vector == nullptr) return fail(make_error_2007(activation, "profiles"));
    std::optional<Context3DProfile> chosen;
    {
        auto storage = vector->storage();
        // The outer loop runs over the preferences and the inner one over the script's list, so
        // the order in which script gave the profiles does not matter: a list of "baseline" and
        // "standard" chooses Standard. An entry that is not a string is passed over.
        for (const auto& [profile, name] : PROFILE_PREFERENCE) {
            for (const Value& e : storage->elements()) {
                if (e.is_string() && e.as_string().to_utf8() == name) {
                    chosen = profile;
                    break;
                }
            }
            if (chosen) break;
        }
    }
    // The class library lets only accepted profiles through.
    layer->set_requested(chosen.value_or(Context3DProfile::Baseline));
    return Value::undefined();
}

// Stage.stage3Ds: a new vector of the stage's layers.
Result<Value> stage_stage3ds(Activation& activation, Value receiver, std::span<const Value>) {
    UpdateContext* context = activation.context;
    // Answers only for the stage's own script object; any other receiver gets undefined.
    if (context == nullptr || !context->stage || !receiver.is_object() ||
        receiver.as_object().gc_object() != context->stage->avm2_object())
        return Value::undefined();
    // Makes the layers if this is the first time they are needed, so the list read below is not
    // empty.
    make_stage_layers(activation, *context->stage);
    std::vector<Value> values;
    for (const gc::Gc<gc::Object>& o : context->stage->stage3ds())
        values.push_back(Value::object(Object::from_gc_object(o)));
    // The vector is typed to Stage3D and filled with the layers themselves. Changing the vector in
    // script does not change the stage's list, but changing a layer in it does change what is
    // drawn.
    VectorStorage storage = VectorStorage::from_values(
        std::move(values), activation.avm2().classes().stage3d.inner_class_definition(), false);
    auto made = VINDLE_TRY(vector_from_vector(activation, std::move(storage)));
    return Value::object(made);
}

}  // namespace vindle::avm2::globals::flash::display::stage3d
