// The event objects the player makes for input, the mend of a dispatcher whose
// listener slot holds a foreign object, the pointer events' stage coordinates
// through a display target, and the natives of Keyboard, Mouse, Multitouch and
// GameInput against the player state they read and write.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// The tests need both the generated slot layout and the class library that comes with it. When the
// header is absent the whole body is left out and a single skipped test takes its place.
#define VINDLE_INPUT_EVENTS_LIBRARY_BUILT 1
#else
#define VINDLE_INPUT_EVENTS_LIBRARY_BUILT 0
#endif

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/context_menu_items.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/input_events.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dispatch_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/game_input.hpp"
#include "core/input.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/stub.hpp"
#include "core/system_settings.hpp"
#include "core/touch.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_INPUT_EVENTS_LIBRARY_BUILT

// The arena's root object. Whatever trace does not reach may be collected, so it has to visit both
// the interned strings and the virtual machine, which the tests use throughout.
struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    // Members are initialised in declaration order and avm2 is built from the interner, so the
    // interner has to stay first. It is also destroyed last.
    common::AvmStringInterner interner;
    std::unique_ptr<Avm2> avm2;
};

// A native is a plain function pointer and can capture nothing, so the listener reports through
// these globals. They outlive a single test, and each test that reads one resets it first.
int listener_calls = 0;
std::vector<std::string> seen_types;
// Counts each call, but records a type only when the first argument really is an event object. The
// count and the list can therefore differ if something else is passed in.
Result<Value> counting_listener(Activation&, Value, std::span<const Value> args) {
    ++listener_calls;
    if (!args.empty() && args[0].is_object())
        if (auto* e = args[0].as_object().as<EventObjectData>())
            seen_types.push_back(e->event()->event_type.to_utf8());
    return Value::undefined();
}

// Collects log output for as long as the object lives. Each line reads "level|message", so a
// search for "warning|An event" checks the level and the text together. The destructor installs a
// fresh stderr sink and does not bring back the sinks that were set before.
class LogLines {
public:
    LogLines() {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink->set_pattern("%l|%v");
        set_log_sinks({sink});
    }
    ~LogLines() { set_log_sinks({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}); }
    std::string text() const { return out_.str(); }

private:
    // The sink keeps a reference to this stream. The destructor's body swaps the sinks before
    // members are destroyed, so no logger is left writing to a dead stream.
    std::ostringstream out_;
};

// Records what the Mouse natives ask of the host.
class VisibilityUi final : public NullUiBackend {
public:
    // Keeps each request in order, with false for a hide, so that a test can compare the whole
    // sequence and would notice a dropped or merged call.
    std::vector<bool> shown;
    void set_mouse_visible(bool v) override { shown.push_back(v); }
};

class InputEventsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own heap and
    // virtual machine and no script state carries over.
    InputEventsTest() : arena_([](gc::Mutation& mc) { return mc.alloc<Root>(mc); }) {}

    // Runs a test body inside an arena mutation, with an activation whose class library is loaded.
    // Objects made in the body are plain handles that nothing roots, so they must not be kept
    // beyond the callback.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, Root& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An unset class_class means that the library has not been loaded into this machine
            // yet. A second run on the same fixture would find it set and reuse the classes.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // Finds a library class by package and name. A missing definition, a value that is no object
    // and an object that is no class all give an empty ClassObject, so a misspelt name shows up
    // only where the caller uses the result.
    static ClassObject class_object(Activation& act, std::string_view package, std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }
    // Script-visible members are looked up as public names. The tests thus go through the same
    // property access as a script does, and run getters, setters and natives instead of reading
    // slots.
    static Multiname public_name(Activation& act, std::string_view name) {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    common::AvmString::new_utf8(act.gc(), name));
    }
    static Result<Value> call(Activation& act, Object o, std::string_view name, std::vector<Value> args) {
        return call_property(act, Value::object(o), public_name(act, name), args);
    }
    static Result<Value> get(Activation& act, Object o, std::string_view name) {
        return get_property(act, Value::object(o), public_name(act, name));
    }
    // Drops whatever value set_property returns and keeps only success or the error, which is why
    // callers that need a Result<Value> wrap the error again.
    static Result<void> set(Activation& act, Object o, std::string_view name, Value v) {
        auto r = set_property(act, Value::object(o), public_name(act, name), v);
        if (!r) return std::unexpected(std::move(r).error());
        return {};
    }
    // Turns a value or an error into one string, so a comparison that meets an unexpected error
    // prints that error. The coercion is checked separately, because converting an object to a
    // string can itself fail.
    static std::string text(Activation& act, const Result<Value>& v) {
        if (!v) return "<error " + v.error().to_string(act) + ">";
        auto s = v->coerce_to_string(act);
        return s ? s->to_utf8() : "<error " + s.error().to_string(act) + ">";
    }
    static std::string class_name(Object o) {
        return o.instance_class() ? o.instance_class()->name.to_qualified_name_no_mc() : "";
    }
    // Builds a callable listener by hand, with no bytecode behind it. The one entry in the
    // signature is for the event that a dispatcher passes to its listeners.
    static Object native_function(Activation& act) {
        auto m = act.gc().alloc<MethodData>();
        m->is_native = true;
        m->native = &counting_listener;
        m->signature.push_back(ParamConfig{});
        return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                           Object());
    }

    gc::Arena<Root> arena_;
};

TEST_F(InputEventsTest, EachHelperMakesItsClassWithTheGivenFields) {
    run([&](Activation& act) {
        namespace ie = input_events;
        // The control field is left false while ctrl and command are true. The keyboard and
        // gesture cases below can then tell ctrlKey, controlKey and commandKey apart, which would
        // not work if they were all set alike.
        ie::Modifiers mods;
        mods.ctrl = true;
        mods.shift = true;
        mods.command = true;
        // Made directly from the class, since constructing a GameInputDevice from script fails
        // with an ArgumentError, as the last test shows.
        Object game_device = ScriptObject::new_object(act.gc(), act.avm2().classes().game_input_device);

        // The wanted values are the script's string forms, so the number 3.5 is written "3.5" and
        // a null reference "null". One table can then hold fields of any type.
        struct Case {
            Object event;
            const char* cls;
            std::vector<std::pair<const char*, const char*>> fields;
        };
        std::vector<Case> cases;
        // Besides the fields that are passed, this checks two that are not: relatedObject reads
        // null and movementX reads 0.
        cases.push_back({ie::mouse_event(act, {.type = "mouseWheel",
                                               .bubbles = true,
                                               .local = {3.5, -2},
                                               .modifiers = mods,
                                               .button_down = true,
                                               .delta = -3}),
                         "flash.events::MouseEvent",
                         {{"type", "mouseWheel"},
                          {"localX", "3.5"},
                          {"localY", "-2"},
                          {"relatedObject", "null"},
                          {"ctrlKey", "true"},
                          {"altKey", "false"},
                          {"shiftKey", "true"},
                          {"buttonDown", "true"},
                          {"delta", "-3"},
                          {"movementX", "0"}}});
        // The helper is given no bubbles or cancelable here, and the event bubbles but cannot be
        // cancelled. KeyLocation::Right reaches the script as the number 2.
        cases.push_back({ie::keyboard_event(act, {.type = "keyUp",
                                                  .char_code = 97,
                                                  .key_code = 65,
                                                  .location = KeyLocation::Right,
                                                  .modifiers = mods}),
                         "flash.events::KeyboardEvent",
                         {{"type", "keyUp"},
                          {"bubbles", "true"},
                          {"cancelable", "false"},
                          {"charCode", "97"},
                          {"keyCode", "65"},
                          {"keyLocation", "2"},
                          {"ctrlKey", "true"},
                          {"altKey", "false"},
                          {"shiftKey", "true"},
                          {"controlKey", "false"},
                          {"commandKey", "true"}}});
        // Focus events carry a single shift flag of their own in place of the set of modifiers.
        // Bubbling is not asked for and is still expected.
        cases.push_back({ie::focus_event(act, {.type = "keyFocusChange",
                                               .cancelable = true,
                                               .shift = true,
                                               .key_code = 9,
                                               .direction = "bottom"}),
                         "flash.events::FocusEvent",
                         {{"type", "keyFocusChange"},
                          {"bubbles", "true"},
                          {"cancelable", "true"},
                          {"shiftKey", "true"},
                          {"keyCode", "9"},
                          {"direction", "bottom"},
                          {"relatedObject", "null"}}});
        // An omitted contact size reads NaN, not 0, so a script can tell an unknown size from an
        // empty one. The pressure that is passed comes through unchanged.
        cases.push_back({ie::touch_event(act, {.type = "touchBegin",
                                               .touch_point_id = 4,
                                               .primary = true,
                                               .local = {1, 2},
                                               .pressure = 0.25,
                                               .modifiers = mods}),
                         "flash.events::TouchEvent",
                         {{"touchPointID", "4"},
                          {"isPrimaryTouchPoint", "true"},
                          {"localX", "1"},
                          {"localY", "2"},
                          {"sizeX", "NaN"},
                          {"pressure", "0.25"},
                          {"ctrlKey", "true"},
                          {"shiftKey", "true"}}});
        // With no class named, gesture_event makes a plain GestureEvent. The other two gesture
        // classes have to be asked for through cls.
        cases.push_back(
            {ie::gesture_event(act, {.type = "gestureTwoFingerTap", .phase = "all", .modifiers = mods}),
             "flash.events::GestureEvent",
             {{"phase", "all"}, {"localX", "0"}, {"commandKey", "true"}, {"controlKey", "false"}}});
        // No phase is passed here, and the event then holds null instead of some default phase.
        // Each transform field has its own value, so two fields swapped on the way would show.
        cases.push_back({ie::gesture_event(act, {.cls = ie::GestureClass::TransformGesture,
                                                 .type = "gestureZoom",
                                                 .local = {5, 6},
                                                 .modifiers = mods,
                                                 .scale_x = 2,
                                                 .scale_y = 3,
                                                 .rotation = 90,
                                                 .offset_x = 7,
                                                 .offset_y = 8,
                                                 .velocity = 1.5}),
                         "flash.events::TransformGestureEvent",
                         {{"phase", "null"},
                          {"localX", "5"},
                          {"scaleX", "2"},
                          {"scaleY", "3"},
                          {"rotation", "90"},
                          {"offsetX", "7"},
                          {"offsetY", "8"},
                          {"velocity", "1.5"},
                          {"commandKey", "true"}}});
        // The tap position is separate from the local position, so 9 and 10 must arrive in
        // tapLocalX and tapLocalY. No modifiers are passed, hence the false ctrlKey.
        cases.push_back({ie::gesture_event(act, {.cls = ie::GestureClass::PressAndTapGesture,
                                                 .type = "gesturePressAndTap",
                                                 .phase = "end",
                                                 .tap_local = {9, 10}}),
                         "flash.events::PressAndTapGestureEvent",
                         {{"phase", "end"}, {"tapLocalX", "9"}, {"tapLocalY", "10"}, {"ctrlKey", "false"}}});
        cases.push_back({ie::context_menu_event(act, {.type = "menuItemSelect"}),
                         "flash.events::ContextMenuEvent",
                         {{"type", "menuItemSelect"},
                          {"bubbles", "false"},
                          {"mouseTarget", "null"},
                          {"contextMenuOwner", "null"}}});
        cases.push_back({ie::full_screen_event(act, "fullScreen", true, false),
                         "flash.events::FullScreenEvent",
                         {{"fullScreen", "true"}, {"interactive", "false"}, {"bubbles", "false"}}});
        // The two bytes are the UTF-8 form of one character, é. Reading them back unchanged shows
        // that the text was decoded as UTF-8 and not byte by byte.
        cases.push_back(
            {ie::text_event(act, {.type = "textInput",
                                  .bubbles = true,
                                  .cancelable = true,
                                  .text = common::AvmString::new_utf8(act.gc(), "\xc3\xa9")}),
             "flash.events::TextEvent",
             {{"type", "textInput"}, {"bubbles", "true"}, {"cancelable", "true"}, {"text", "\xc3\xa9"}}});
        cases.push_back({ie::text_event(act, {.type = "link"}), "flash.events::TextEvent", {{"text", ""}}});
        cases.push_back({ie::game_input_event(act, "deviceRemoved", game_device),
                         "flash.events::GameInputEvent",
                         {{"type", "deviceRemoved"}, {"device", "[object GameInputDevice]"}}});
        // An empty Object stands for no device, and the script sees null.
        cases.push_back({ie::game_input_event(act, "deviceAdded", Object()),
                         "flash.events::GameInputEvent",
                         {{"device", "null"}}});

        for (const Case& c : cases) {
            // An assertion, not an expectation: without event data behind the object, the field
            // reads below would mean nothing.
            ASSERT_TRUE(c.event.as<EventObjectData>()) << c.cls;
            EXPECT_EQ(class_name(c.event), c.cls);
            for (const auto& [name, want] : c.fields)
                EXPECT_EQ(text(act, get(act, c.event, name)), want) << c.cls << "." << name;
        }
    });
}

TEST_F(InputEventsTest, PointerFieldsReadTheInputState) {
    run([&](Activation& act) {
        namespace ie = input_events;
        UpdateContext ctx(act.gc(), act.strings().interner());
        InputManager input;
        // The state is built by feeding events to the input manager, not by setting flags, so what
        // follows depends on how it tracks keys and buttons. From here Shift, Control and the
        // right button count as held.
        input.process(PlayerEvent::key_down(KeyCode::SHIFT));
        input.process(PlayerEvent::key_down(KeyCode::CONTROL));
        input.process(PlayerEvent::mouse_down(1, 1, vindle::MouseButton::Right));
        // Twips are twentieths of a pixel, so this is the point (20, -3) in pixels.
        MousePosition mouse{swf::Twips(400), swf::Twips(-60)};
        ctx.input = &input;
        ctx.mouse_position = &mouse;
        // The context lives on this stack frame and the activation only points to it, so the
        // pointer is cleared again once the checks are done. The other tests that set a context do
        // the same.
        act.context = &ctx;

        // One held Control key sets both ctrl and control. Command stays false, as no event
        // pressed it.
        const ie::Modifiers held = ie::held_modifiers(act);
        EXPECT_TRUE(held.ctrl);
        EXPECT_TRUE(held.control);
        EXPECT_TRUE(held.shift);
        EXPECT_FALSE(held.alt);
        EXPECT_FALSE(held.command);

        struct Case {
            std::string_view type;
            vindle::MouseButton button;
            bool bubbles;
            bool button_down;
        };
        // The roll events are the ones that must not bubble. Only the right button is down, and
        // button_down answers for the button passed in, so the rows that ask about the left button
        // expect false and the last row true.
        const Case cases[] = {{"rollOver", vindle::MouseButton::Left, false, false},
                              {"rollOut", vindle::MouseButton::Left, false, false},
                              {"mouseMove", vindle::MouseButton::Left, true, false},
                              {"rightMouseDown", vindle::MouseButton::Right, true, true}};
        for (const Case& c : cases) {
            ie::MouseFields f = ie::pointer_fields(act, c.type, nullptr, c.button);
            EXPECT_EQ(f.bubbles, c.bubbles) << c.type;
            EXPECT_EQ(f.button_down, c.button_down) << c.type;
            // Without a target the local position stays 0, although the mouse itself is at x 20.
            EXPECT_EQ(f.local.x, 0.0) << c.type;  // no target
        }

        // The mouse position in a target's coordinates.
        auto stage = display_object::Stage::create(act.gc(), 100, 100, false, false);
        static const uint8_t bytes[] = {'F', 'W', 'S',  10,   21,   0, 0, 0, 0x00, 0x00, 24,
                                        1,   0,   0x44, 0x11, 0x08, 0, 0, 0, 0,    0};
        // A clip can only be created for a movie, so a small one is parsed from memory. The checks
        // use nothing but the clip's place on the stage.
        auto data = common::SwfMovieData::from_data(bytes, "file:///t.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(data);
        auto clip =
            display_object::MovieClip::create(act.gc(), common::SwfMovie::make(act.gc(), std::move(*data)));
        replace_at_depth(act.gc(), vindle::DisplayObject(stage), vindle::DisplayObject(clip), 1);
        clip->set_x(act.gc(), swf::Twips(200));
        ie::MouseFields at = ie::pointer_fields(act, "mouseDown", vindle::DisplayObject(clip));
        EXPECT_EQ(at.local.x, 10.0);  // 20 pixels on the stage, 10 to the clip's right
        // The clip is moved along x only, so the mouse's -60 twips stay -3 pixels.
        EXPECT_EQ(at.local.y, -3.0);
        EXPECT_EQ(ie::click_type(vindle::MouseButton::Middle), "middleClick");
        EXPECT_EQ(ie::down_type(vindle::MouseButton::Right), "rightMouseDown");
        EXPECT_EQ(ie::up_type(vindle::MouseButton::Left), "mouseUp");
        act.context = nullptr;
    });
}

TEST_F(InputEventsTest, StageCoordinatesFollowTheTargetsMatrix) {
    run([&](Activation& act) {
        auto stage = display_object::Stage::create(act.gc(), 100, 100, false, false);
        static const uint8_t bytes[] = {'F', 'W', 'S',  10,   21,   0, 0, 0, 0x00, 0x00, 24,
                                        1,   0,   0x44, 0x11, 0x08, 0, 0, 0, 0,    0};
        auto data = common::SwfMovieData::from_data(bytes, "file:///t.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(data);
        auto clip =
            display_object::MovieClip::create(act.gc(), common::SwfMovie::make(act.gc(), std::move(*data)));
        replace_at_depth(act.gc(), vindle::DisplayObject(stage), vindle::DisplayObject(clip), 1);
        // The rotation turns the clip about its own origin and the x that follows moves this
        // origin to 2000 twips, or 100 pixels. Together they take a local point (x, y) to the
        // stage point (100 - y, x).
        clip->set_rotation(90);
        clip->set_x(act.gc(), swf::Twips(2000));
        Object sprite = StageObject::for_display_object(act.gc(), gc::Gc<gc::Object>(clip),
                                                        class_object(act, "flash.display", "Sprite"));
        // The link is needed both ways. The sprite object refers to the clip when it is made, and
        // this line makes the clip refer to the sprite.
        clip->set_avm2_object(act.gc(), sprite.gc_object());

        struct Case {
            const char* cls;
            std::vector<Value> args;
            const char* x_name;
            const char* y_name;
            const char* want_x;
            const char* want_y;
        };
        auto n = [](double v) { return Value::number(v); };
        // The coordinates sit at a different place in each constructor: right after the three
        // common arguments for MouseEvent, after the point id and the primary flag for TouchEvent,
        // and after the phase for the gesture classes. By the clip's matrix, local (2, 0) lands at
        // (100, 2), (0, 1) at (99, 0) and the tap at (4, 0) at (100, 4).
        const Case cases[] = {
            // Rotated a quarter turn: local (10, 5) is 5 left and 10 down of the origin at x 100.
            {"MouseEvent",
             {str(act, "click"), Value::boolean(false), Value::boolean(false), n(10), n(5)},
             "stageX",
             "stageY",
             "95",
             "10"},
            {"TouchEvent",
             {str(act, "touchTap"), Value::boolean(false), Value::boolean(false), Value::integer(0),
              Value::boolean(true), n(2), n(0)},
             "stageX",
             "stageY",
             "100",
             "2"},
            {"GestureEvent",
             {str(act, "gestureTwoFingerTap"), Value::boolean(false), Value::boolean(false), Value::null(),
              n(0), n(1)},
             "stageX",
             "stageY",
             "99",
             "0"},
            {"PressAndTapGestureEvent",
             {str(act, "gesturePressAndTap"), Value::boolean(false), Value::boolean(false), Value::null(),
              n(0), n(0), n(4), n(0)},
             "tapStageX",
             "tapStageY",
             "100",
             "4"},
            // NaN in either coordinate gives the local values back.
            {"MouseEvent",
             {str(act, "click"), Value::boolean(false), Value::boolean(false), n(7), n(NAN)},
             "stageX",
             "stageY",
             "7",
             "NaN"},
        };
        for (const Case& c : cases) {
            Object e =
                EventObject::from_class_and_args(act, class_object(act, "flash.events", c.cls), c.args);
            {
                // The event object is already on the heap when it is given a new reference. The
                // barrier tells the collector about the change, since an object it had already
                // traced could otherwise hide the sprite from it.
                act.gc().write_barrier(e.ptr());
                // The target is stored by hand because these events are never dispatched, and
                // without one there is no matrix to apply.
                EventObject::data_of(e).event_mut()->target = sprite;
            }
            EXPECT_EQ(text(act, get(act, e, c.x_name)), c.want_x) << c.cls;
            EXPECT_EQ(text(act, get(act, e, c.y_name)), c.want_y) << c.cls;
        }
    });
}

TEST_F(InputEventsTest, AForeignListenerListIsReplacedWithAWarning) {
    run([&](Activation& act) {
        LogLines log;
        listener_calls = 0;
        // The slot number comes from the generated layout, so the test still reaches the right
        // slot when the library's members move.
        const uint32_t slot = layout::flash::events::event_dispatcher::dispatch_list.index();
        ClassObject dispatcher_class = class_object(act, "flash.events", "EventDispatcher");
        Object f = native_function(act);

        // Through addEventListener: the listener is kept on a new list.
        auto made = dispatcher_class.construct_with_args(act, {});
        ASSERT_TRUE(made);
        Object d = made->as_object();
        // A plain script object without dispatch data, which is what the dispatcher must recognise
        // and replace. The same object serves for the later cases as well.
        Object foreign = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        ASSERT_TRUE(d.set_slot(slot, Value::object(foreign), act));
        ASSERT_TRUE(call(act, d, "addEventListener", {str(act, "x"), Value::object(f)}));
        ASSERT_TRUE(d.get_slot(slot).is_object());
        // The cast succeeds only for an object that carries dispatch data, so it shows that the
        // foreign object is gone from the slot.
        EXPECT_TRUE(d.get_slot(slot).as_object().as<DispatchObjectData>());
        EXPECT_NE(log.text().find("warning|An event dispatcher's listener list was replaced"),
                  std::string::npos)
            << log.text();
        // A count of 1 after this dispatch shows that the listener went onto the replacement list
        // and was not lost with the foreign object.
        Object event = EventObject::bare_event(act, "x", false);
        EXPECT_TRUE(call(act, d, "dispatchEvent", {Value::object(event)}));
        EXPECT_EQ(listener_calls, 1);

        // Straight into a dispatch: nothing is called and the slot is mended.
        auto other = dispatcher_class.construct_with_args(act, {});
        ASSERT_TRUE(other);
        Object d2 = other->as_object();
        ASSERT_TRUE(d2.set_slot(slot, Value::object(foreign), act));
        auto r = call(act, d2, "dispatchEvent", {Value::object(EventObject::bare_event(act, "x", false))});
        ASSERT_TRUE(r) << r.error().to_string(act);
        // A dispatch that nobody cancels answers true, even when there was no listener to call.
        EXPECT_TRUE(r->coerce_to_boolean());
        EXPECT_EQ(listener_calls, 1);
        EXPECT_TRUE(d2.get_slot(slot).as_object().as<DispatchObjectData>());
        for (const char* m : {"hasEventListener", "willTrigger"}) {
            // The foreign object is put back for each method, because the call before has already
            // had the chance to mend the slot. Otherwise willTrigger would only meet a proper
            // list.
            ASSERT_TRUE(d2.set_slot(slot, Value::object(foreign), act));
            auto answer = call(act, d2, m, {str(act, "x")});
            ASSERT_TRUE(answer) << m;
            EXPECT_FALSE(answer->coerce_to_boolean()) << m;
        }
    });
}

TEST_F(InputEventsTest, MouseCursorNamesAndRegisteredCursors) {
    run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        MouseData mouse;
        StubCollection stubs;
        ctx.mouse_data = &mouse;
        ctx.stubs = &stubs;
        act.context = &ctx;
        Object mouse_class = class_object(act, "flash.ui", "Mouse").as_object();
        ASSERT_TRUE(mouse_class);

        // One operation together with the state expected after it. The steps run on the same class
        // and the same MouseData, so each one starts from what the step before it left behind.
        struct Step {
            const char* op;     // "set", "register", "unregister"
            const char* name;   // null: the null value
            const char* error;  // the error's text start, or ""
            const char* reads;
            // This is nullopt for "auto" and also for a registered cursor, so it cannot tell the
            // two apart. The name in reads does that.
            std::optional<MouseCursor> fixed;
        };
        // Script names and host cursors do not match word for word: "hand" gives Grab and "button"
        // gives Hand. A refused step keeps the cursor as it was, so after "HAND" fails the
        // property still reads "hand". Unregistering the cursor in use falls back to "auto", and
        // setting "busy" after that fails as it did before it was registered.
        const Step steps[] = {
            {"set", "hand", "", "hand", MouseCursor::Grab},
            {"set", "HAND", "ArgumentError: Error #2008", "hand", MouseCursor::Grab},
            {"set", nullptr, "TypeError: Error #2007", "hand", MouseCursor::Grab},
            {"set", "button", "", "button", MouseCursor::Hand},
            {"set", "ibeam", "", "ibeam", MouseCursor::IBeam},
            {"set", "arrow", "", "arrow", MouseCursor::Arrow},
            {"set", "auto", "", "auto", std::nullopt},
            {"set", "busy", "ArgumentError: Error #2008", "auto", std::nullopt},
            {"register", "busy", "", "auto", std::nullopt},
            {"register", nullptr, "TypeError: Error #2007", "auto", std::nullopt},
            {"set", "busy", "", "busy", std::nullopt},
            {"set", "ibeam", "", "ibeam", MouseCursor::IBeam},
            {"set", "busy", "", "busy", std::nullopt},
            {"unregister", "busy", "", "auto", std::nullopt},
            {"set", "busy", "ArgumentError: Error #2008", "auto", std::nullopt},
            // A registered built-in name takes the custom path.
            {"register", "arrow", "", "auto", std::nullopt},
            {"set", "arrow", "", "arrow", std::nullopt},
            {"unregister", "arrow", "", "auto", std::nullopt},
            {"set", "arrow", "", "arrow", MouseCursor::Arrow},
        };
        for (const Step& s : steps) {
            const Value name = s.name ? str(act, s.name) : Value::null();
            std::string error;
            if (std::string_view(s.op) == "set") {
                if (auto r = set(act, mouse_class, "cursor", name); !r) error = r.error().to_string(act);
            } else {
                const bool add = std::string_view(s.op) == "register";
                // Null cursor data is accepted, as the successful "busy" step shows. It is a null
                // name that gives the TypeError.
                auto r = add ? call(act, mouse_class, "registerCursor", {name, Value::null()})
                             : call(act, mouse_class, "unregisterCursor", {name});
                if (!r) error = r.error().to_string(act);
            }
            const std::string label = std::string(s.op) + " " + (s.name ? s.name : "null");
            // Finding the expected text at position 0 is a prefix test, so the wording after the
            // error number is left open. A step with no expected error must leave the string
            // empty.
            if (*s.error)
                EXPECT_EQ(error.rfind(s.error, 0), 0u) << label << ": " << error;
            else
                EXPECT_EQ(error, "") << label;
            EXPECT_EQ(text(act, get(act, mouse_class, "cursor")), s.reads) << label;
            EXPECT_EQ(mouse.cursor_override, s.fixed) << label;
        }
        EXPECT_EQ(text(act, get(act, mouse_class, "supportsCursor")), "true");

        // hide and show go to the host as they come.
        VisibilityUi ui;
        ctx.ui = &ui;
        for (const char* m : {"hide", "show", "hide"}) ASSERT_TRUE(call(act, mouse_class, m, {}));
        // Three calls leave three entries, so the calls must be passed on one by one, in order.
        EXPECT_EQ(ui.shown, (std::vector<bool>{false, true, false}));

        // updateAfterEvent asks for a render, whichever event class has it.
        bool needs_render = false;
        ctx.needs_render = &needs_render;
        for (const char* cls : {"MouseEvent", "KeyboardEvent", "TimerEvent", "TouchEvent", "GestureEvent"}) {
            // Cleared for each class, so that every event has to raise the flag itself and cannot
            // pass on the strength of the one before.
            needs_render = false;
            // Only the type is given and the event is never dispatched, so the method must work
            // without a target.
            Object e = EventObject::from_class_and_args(act, class_object(act, "flash.events", cls),
                                                        std::vector<Value>{str(act, "x")});
            ASSERT_TRUE(call(act, e, "updateAfterEvent", {})) << cls;
            EXPECT_TRUE(needs_render) << cls;
        }
        act.context = nullptr;
    });
}

TEST_F(InputEventsTest, MultitouchSettingsReachTheTouchState) {
    run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        touch::TouchState touch;
        SystemProperties props;
        props.max_touch_points = 5;
        ctx.touch = &touch;
        ctx.system_properties = &props;
        act.context = &ctx;
        Object mt = class_object(act, "flash.ui", "Multitouch").as_object();

        EXPECT_EQ(text(act, get(act, mt, "inputMode")), "gesture");
        struct Step {
            Value mode;
            bool ok;
            const char* reads;
            bool touch_points;
        };
        // Names are matched by case, so "Gesture" is refused. Null is refused with the same
        // ArgumentError, unlike Mouse.cursor, which answers null with a TypeError. After a refusal
        // the mode stays "touchPoint".
        const Step steps[] = {{str(act, "touchPoint"), true, "touchPoint", true},
                              {str(act, "Gesture"), false, "touchPoint", true},
                              {Value::null(), false, "touchPoint", true},
                              {str(act, "none"), true, "none", false},
                              {str(act, "gesture"), true, "gesture", false}};
        for (const Step& s : steps) {
            auto r = set(act, mt, "inputMode", s.mode);
            EXPECT_EQ(r.has_value(), s.ok) << s.reads;
            if (!r) {
                EXPECT_EQ(r.error().to_string(act).rfind("ArgumentError: Error #2008", 0), 0u);
            }
            EXPECT_EQ(text(act, get(act, mt, "inputMode")), s.reads);
            // The host's flag is true for "touchPoint" alone. "none" and "gesture" both leave it
            // false and differ only in what inputMode reads back.
            EXPECT_EQ(touch.touch_point_mode, s.touch_points) << s.reads;
        }
        EXPECT_EQ(text(act, get(act, mt, "mapTouchToMouse")), "true");
        ASSERT_TRUE(set(act, mt, "mapTouchToMouse", Value::boolean(false)));
        EXPECT_FALSE(touch.map_touch_to_mouse);
        EXPECT_EQ(text(act, get(act, mt, "mapTouchToMouse")), "false");
        EXPECT_EQ(text(act, get(act, mt, "maxTouchPoints")), "5");
        EXPECT_EQ(text(act, get(act, mt, "supportsTouchEvents")), "true");
        // The properties are consulted at each read, so changing the number after the context is
        // set changes the answer: 5 points mean touch is supported, 0 mean it is not.
        props.max_touch_points = 0;
        EXPECT_EQ(text(act, get(act, mt, "supportsTouchEvents")), "false");
        EXPECT_EQ(text(act, get(act, mt, "supportsGestureEvents")), "false");
        act.context = nullptr;
    });
}

TEST_F(InputEventsTest, GameInputRegistersObjectsAndListsDevices) {
    run([&](Activation& act) {
        UpdateContext ctx(act.gc(), act.strings().interner());
        game_input::GameInputState state;
        SystemProperties props;
        props.game_input = true;
        ctx.game_input = &state;
        ctx.system_properties = &props;
        act.context = &ctx;
        ClassObject gi = class_object(act, "flash.ui", "GameInput");
        Object gi_class = gi.as_object();

        EXPECT_EQ(text(act, get(act, gi_class, "isSupported")), "true");
        EXPECT_EQ(text(act, get(act, gi_class, "numDevices")), "0");
        // With an empty list even index 0 is out of range.
        auto none = call(act, gi_class, "getDeviceAt", {Value::integer(0)});
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().to_string(act).rfind("RangeError: Error #1506", 0), 0u)
            << none.error().to_string(act);

        auto made = gi.construct_with_args(act, {});
        ASSERT_TRUE(made) << made.error().to_string(act);
        ASSERT_EQ(state.new_inputs.size(), 1u);
        // The constructor leaves an entry for the new object in new_inputs. The entry is not a
        // plain pointer and has to be upgraded before it can be compared with the object.
        EXPECT_EQ(state.new_inputs[0].upgrade(act.gc()), made->as_object().gc_object());

        // A plain object is enough here, since getDeviceAt hands back whatever object the entry
        // holds. Identity is all that is compared.
        Object device = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        game_input::Device entry;
        // The device list is ordinary C++ data outside the traced heap, so the entry holds a
        // stashed handle and not a bare reference, which the collector would not see.
        entry.object = act.gc().stash(device.gc_object());
        state.devices.push_back(std::move(entry));
        EXPECT_EQ(text(act, get(act, gi_class, "numDevices")), "1");
        auto first = call(act, gi_class, "getDeviceAt", {Value::integer(0)});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->as_object(), device);
        // With one device, 0 is the only valid index. The values on either side of it test both
        // bounds.
        for (int32_t bad : {-1, 1}) {
            auto r = call(act, gi_class, "getDeviceAt", {Value::integer(bad)});
            ASSERT_FALSE(r) << bad;
            EXPECT_EQ(r.error().to_string(act).rfind("RangeError: Error #1506", 0), 0u);
        }
        act.context = nullptr;
    });
}

TEST_F(InputEventsTest, AContextMenusCustomItemsReachTheMenuModel) {
    run([&](Activation& act) {
        listener_calls = 0;
        seen_types.clear();
        auto menu_made = class_object(act, "flash.ui", "ContextMenu").construct_with_args(act, {});
        ASSERT_TRUE(menu_made) << menu_made.error().to_string(act);
        Object menu = menu_made->as_object();
        ClassObject item_class = class_object(act, "flash.ui", "ContextMenuItem");
        // The arguments after the caption are the separator, enabled and visible flags, in that
        // order. An omitted flag takes the class's default, so "One" comes out enabled, visible
        // and without a separator.
        auto item = [&](std::vector<Value> args) {
            auto made = item_class.construct_with_args(act, args);
            EXPECT_TRUE(made) << made.error().to_string(act);
            return made->as_object();
        };
        Object one = item({str(act, "One")});
        Object two = item({str(act, "Two"), Value::boolean(true), Value::boolean(false)});
        Object hidden =
            item({str(act, "Hidden"), Value::boolean(false), Value::boolean(true), Value::boolean(false)});
        Object stray = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        Object list = get(act, menu, "customItems")->as_object();
        // The list holds four entries in the order one, stray, hidden, two. The plain object and
        // the invisible item must both be passed over, so "Two" is the fourth entry but ends up at
        // index 1 of the model.
        for (Object o : {one, stray, hidden, two}) ASSERT_TRUE(call(act, list, "push", {Value::object(o)}));
        Object flags = get(act, menu, "builtInItems")->as_object();
        ASSERT_TRUE(set(act, flags, "print", Value::boolean(false)));
        Object f = native_function(act);
        // The listener is added for both types on the menu and on both items, so an event sent to
        // the wrong object, or one sent too many, would appear in seen_types.
        for (Object target : {menu, one, two})
            for (const char* type : {"menuSelect", "menuItemSelect"})
                ASSERT_TRUE(call(act, target, "addEventListener", {str(act, type), Value::object(f)}));

        ContextMenuState state;
        ContextMenuBuiltInItems builtins;
        builtins.zoom = false;  // the host's own choice stays
        // Fills the menu model and also dispatches menuSelect on the menu, as the next check
        // shows. The built-in flags are passed in with the host's choices and come out combined
        // with the script's: print goes off because the script cleared it, zoom stays off although
        // the script left it alone, and play stays on.
        context_menu_items::add_items(act, menu, nullptr, nullptr, state, builtins);
        EXPECT_EQ(seen_types, std::vector<std::string>{"menuSelect"});
        // In the model the enabled flag comes before the separator, the reverse of the script
        // constructor. "Two" was made with true, false and so appears here as false, true.
        const std::vector<ContextMenuItem> want = {{"One", true, false, false}, {"Two", false, true, false}};
        EXPECT_EQ(state.items, want);
        ASSERT_EQ(state.callbacks.size(), 2u);
        EXPECT_EQ(state.callbacks[1].kind, ContextMenuCallback::Kind::Avm2);
        EXPECT_FALSE(builtins.print);
        EXPECT_FALSE(builtins.zoom);
        EXPECT_TRUE(builtins.play);

        // The callback keeps its item as a stashed handle, which has to be fetched through the
        // collector before it is an object again.
        Object chosen = Object::from_gc_object(act.gc().fetch(state.callbacks[1].item));
        EXPECT_EQ(chosen, two);
        context_menu_items::select_item(act, chosen, nullptr, nullptr);
        // One entry was added, so the choice reached the chosen item's menuItemSelect listener and
        // nothing on the menu or on the other item.
        EXPECT_EQ(seen_types, (std::vector<std::string>{"menuSelect", "menuItemSelect"}));
        EXPECT_EQ(listener_calls, 2);

        // Anything but a ContextMenu adds nothing and hears nothing.
        ContextMenuState empty;
        context_menu_items::add_items(act, stray, nullptr, nullptr, empty, builtins);
        context_menu_items::select_item(act, stray, nullptr, nullptr);
        EXPECT_TRUE(empty.items.empty());
        EXPECT_EQ(listener_calls, 2);
    });
}

TEST_F(InputEventsTest, GameInputDevicesCheckTheirStateAndArguments) {
    run([&](Activation& act) {
        namespace dev = layout::flash::ui::game_input_device;
        namespace ctl = layout::flash::ui::game_input_control;
        const SystemClasses& c = act.avm2().classes();
        Object device = ScriptObject::new_object(act.gc(), c.game_input_device);
        // Fills the slots directly, because the script constructor refuses. Each control needs its
        // device in a slot, since reading its value depends on whether that device is enabled.
        auto control = [&](const char* id, double value) {
            Object o = ScriptObject::new_object(act.gc(), c.game_input_control);
            EXPECT_TRUE(o.set_slot(ctl::_device.index(), Value::object(device), act));
            EXPECT_TRUE(o.set_slot(ctl::_id.index(), str(act, id), act));
            EXPECT_TRUE(o.set_slot(ctl::_value.index(), Value::number(value), act));
            return o;
        };
        Object axis = control("AXIS_0", 0.5);
        Object button = control("BUTTON_1", 1);
        Object list = c.array.construct_with_args(act, {})->as_object();
        ASSERT_TRUE(call(act, list, "push", {Value::object(axis), Value::object(button)}));
        ASSERT_TRUE(device.set_slot(dev::_controls.index(), Value::object(list), act));
        // A device made this way has not been enabled by anyone, so the flag is set by hand to let
        // the first half of the test read values.
        ASSERT_TRUE(device.set_slot(dev::_enabled.index(), Value::boolean(true), act));
        Object bytes =
            class_object(act, "flash.utils", "ByteArray").construct_with_args(act, {})->as_object();

        // Success gives an empty string, which fails each prefix check below. A call that wrongly
        // succeeds is therefore caught without an assertion of its own.
        auto error_of = [&](const Result<Value>& r) { return r ? std::string() : r.error().to_string(act); };
        // IOError keeps the name "Error" its Error constructor gives; its class tells it apart.
        ClassObject io_error = class_object(act, "flash.errors", "IOError");
        // Checks the class of the thrown value before its message. Each way of failing gives a
        // different text, so a mismatch says whether there was no error, another error or another
        // message.
        auto io_error_of = [&](const Result<Value>& r) {
            if (r) return std::string("no error");
            const Value v = r.error().script_value();
            if (!v.is_object() || !v.as_object().is_of_type(*io_error.inner_class_definition()))
                return "not an IOError: " + r.error().to_string(act);
            return text(act, get(act, v.as_object(), "message"));
        };
        auto starts = [](const std::string& text, const char* head) { return text.rfind(head, 0) == 0; };
        EXPECT_EQ(text(act, get(act, device, "numControls")), "2");
        auto at1 = call(act, device, "getControlAt", {Value::integer(1)});
        ASSERT_TRUE(at1);
        EXPECT_EQ(at1->as_object(), button);
        // Two controls make 0 and 1 valid, so 2 and -1 are the nearest values on each side that
        // must be refused.
        for (int32_t bad : {2, -1})
            EXPECT_TRUE(starts(error_of(call(act, device, "getControlAt", {Value::integer(bad)})),
                               "RangeError: Error #1506"))
                << bad;
        EXPECT_EQ(text(act, get(act, axis, "value")), "0.5");
        // Both arguments are bad here and the RangeError wins, so the count is checked before the
        // list of ids. With a count of 2 in the next call, the null list is what gets reported.
        EXPECT_TRUE(
            starts(error_of(call(act, device, "startCachingSamples", {Value::integer(0), Value::null()})),
                   "RangeError: Error #1506"));
        EXPECT_TRUE(
            starts(error_of(call(act, device, "startCachingSamples", {Value::integer(2), Value::null()})),
                   "ArgumentError: Error #2004"));
        EXPECT_TRUE(starts(error_of(call(act, device, "getCachedSamples", {Value::null()})),
                           "ArgumentError: Error #2004"));
        // Gives the array a length of 1, so that the length of 0 read later shows it was emptied
        // and not just left empty.
        ASSERT_TRUE(call(act, bytes, "writeByte", {Value::integer(7)}));
        EXPECT_EQ(text(act, call(act, device, "getCachedSamples", {Value::object(bytes)})), "0");
        EXPECT_EQ(text(act, get(act, bytes, "length")), "0");  // cleared though nothing was cached

        // Disabled: the controls and the sampling settings refuse.
        ASSERT_TRUE(set(act, device, "enabled", Value::boolean(false)));
        // The control has no enabled flag of its own in this test. The refusal comes from the
        // device in its slot, which was disabled one line earlier.
        EXPECT_EQ(io_error_of(get(act, axis, "value")), "The device of this control is not enabled.");
        auto interval = set(act, device, "sampleInterval", Value::integer(5));
        ASSERT_FALSE(interval);
        // The setter's error comes as a Result<void>, so it is moved into a Result<Value> to suit
        // the helper.
        EXPECT_EQ(io_error_of(Result<Value>(std::unexpected(std::move(interval).error()))),
                  "The device is not enabled.");
        EXPECT_EQ(io_error_of(call(act, device, "stopCachingSamples", {})), "The device is not enabled.");
        // A removed device cannot be enabled again.
        ASSERT_TRUE(set(act, device, "enabled", Value::boolean(true)));
        EXPECT_EQ(text(act, get(act, device, "enabled")), "true");
        ASSERT_TRUE(set(act, device, "sampleInterval", Value::integer(5)));
        EXPECT_TRUE(starts(error_of([&]() -> Result<Value> {
                               auto r = set(act, device, "sampleInterval", Value::integer(-1));
                               if (!r) return std::unexpected(std::move(r).error());
                               return Value::undefined();
                           }()),
                           "RangeError: Error #1506"));
        // The refused -1 left the earlier setting in place.
        EXPECT_EQ(text(act, get(act, device, "sampleInterval")), "5");
        ASSERT_TRUE(device.set_slot(dev::_removed.index(), Value::boolean(true), act));
        // On a removed device the assignment reports no error. It just has no effect, which only
        // the read that follows reveals.
        ASSERT_TRUE(set(act, device, "enabled", Value::boolean(true)));
        EXPECT_EQ(text(act, get(act, device, "enabled")), "false");
    });
}

TEST_F(InputEventsTest, KeyboardAnswersAndTheStaticClassesCannotBeMade) {
    run([&](Activation& act) {
        // No player context is set in this test, so these answers have to come without one.
        Object kb = class_object(act, "flash.ui", "Keyboard").as_object();
        EXPECT_EQ(text(act, get(act, kb, "physicalKeyboardType")), "alphanumeric");
        EXPECT_EQ(text(act, call(act, kb, "isAccessible", {})), "true");
        EXPECT_EQ(text(act, get(act, kb, "capsLock")), "false");
        EXPECT_EQ(text(act, get(act, kb, "numLock")), "false");
        EXPECT_EQ(text(act, get(act, kb, "STRING_F1")), "\xef\x9c\x84");  // U+F704
        // Looking these classes up works, and only constructing them fails. The tests above
        // therefore use their static members or make instances directly from the class.
        for (const char* name : {"Keyboard", "Mouse", "Multitouch", "GameInputDevice", "GameInputControl"}) {
            auto r = class_object(act, "flash.ui", name).construct_with_args(act, {});
            ASSERT_FALSE(r) << name;
            EXPECT_EQ(r.error().to_string(act).rfind("ArgumentError: Error #2012", 0), 0u)
                << r.error().to_string(act);
        }
    });
}

#else

// Uses the fixture's suite name, which is possible because only one of the two branches is
// compiled. A run filtered to this suite then reports a skipped test instead of finding none.
TEST(InputEventsTest, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library was not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle::avm2
