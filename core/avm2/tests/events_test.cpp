// Events through the class library as the runtime loads it: listener order by
// priority and registration, the capture, target and bubble phases over a
// path, both stops, listeners changed during a dispatch, explicit dispatcher
// targets, the clone sent by a second dispatchEvent, simulation, weak
// listeners across a full collection, the frame broadcasts, the Event natives
// and texts, the host's event constructors, and the uncaught-error path.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// Decides below between the full suite and a single skipped test. The suite cannot compile without
// the generated header, because two tests take slot indices from its layout namespace: the
// dispatcher's listener list and the Loader's uncaught error events.
#define VINDLE_EVENTS_LIBRARY_BUILT 1
#else
#define VINDLE_EVENTS_LIBRARY_BUILT 0
#endif

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dispatch_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/video.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_EVENTS_LIBRARY_BUILT

// The arena's root: the runtime and the objects a test keeps across
// collections.
struct EventsRoot final : gc::Object {
    // The runtime is built from a reference to the interner, so the interner must stay declared
    // before it: members are constructed in declaration order and destroyed in reverse, which also
    // makes the runtime go first.
    explicit EventsRoot(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<Avm2>(mc, interner)) {}
    // Whatever the tests expect to survive a collection has to be reachable from here. The runtime
    // sits behind a unique_ptr, which the collector does not follow by itself, so the call is
    // forwarded by hand.
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
        for (const avm2::Object& o : kept) o.trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<Avm2> avm2;
    // Tests store objects here in one run and find them again by index in the next, after a
    // collection. The order of insertion therefore matters to the tests that compare it with the
    // broadcast list.
    std::vector<avm2::Object> kept;
};

// What the listeners saw, and what some of them do.
struct Listeners {
    // Static, like the members after it, because a native method is a plain function pointer with
    // no room for captured state. The fixture empties them all before a test starts.
    static inline std::vector<std::string> log;
    // Keyed by listener number. An action's result becomes the listener's result, so an action can
    // also fail to act as a throwing listener. Actions may capture a test's locals by reference
    // and must not be called once those are gone.
    static inline std::map<int, std::function<Result<Value>(Activation&, Object event)>> actions;
    // Keyed by object address. An entry neither traces its object nor keeps it alive.
    static inline std::map<const void*, std::string> names;
    // These handles live outside the arena root, so a collection would not see them. They may be
    // used only within the run that recorded them.
    static inline std::vector<Object> events_seen;
};

// Gives "none" for no object and "?" for one that was never named. The listener checks for a name
// before it calls this, so neither word appears in the log.
std::string name_of(const std::optional<Object>& o) {
    if (!o) return "none";
    auto it = Listeners::names.find(o->ptr().get());
    return it == Listeners::names.end() ? "?" : it->second;
}

// Listener N logs "N", and "@<current target>" when the current target has a
// name, then runs its action.
template <int N>
Result<Value> listener(Activation& activation, Value, std::span<const Value> args) {
    // A call without an event object still logs its bare number, but it records no event.
    Object event = args.empty() || !args[0].is_object() ? Object() : args[0].as_object();
    std::string entry = std::to_string(N);
    if (event) {
        // Reads the current target at the moment of the call, before the action runs. The
        // dispatcher rewrites this field as it moves along the path, so a later read would show
        // another object.
        auto record = EventObject::data_of(event).event();
        if (record->current_target && Listeners::names.contains(record->current_target->ptr().get()))
            entry += "@" + name_of(record->current_target);
        Listeners::events_seen.push_back(event);
    }
    // Logged before the action runs, so a listener whose action fails still shows up in the
    // expected order.
    Listeners::log.push_back(entry);
    // Uses find because operator[] would insert an empty function for a listener without an
    // action. An entry that holds an empty function counts as found and would be called, so an
    // action is dropped by erasing its entry.
    if (auto it = Listeners::actions.find(N); it != Listeners::actions.end())
        return it->second(activation, event);
    return Value::undefined();
}

// Instantiates one listener per number. The number is compiled into each function, which is how a
// bare function pointer can tell the log who it is.
template <int... N>
constexpr std::array<NativeMethodImpl, sizeof...(N)> listener_table(std::integer_sequence<int, N...>) {
    return {&listener<N>...};
}
// Sixteen listeners, so the valid numbers are 0 to 15. A test with more objects than that reuses
// numbers, as the one with 20 objects does through i % 16.
constexpr auto LISTENERS = listener_table(std::make_integer_sequence<int, 16>());

// The separator depends on the output being empty, so an empty log gives an empty string. Tests
// compare with "" to show that nothing ran.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Holds one arena per test. A test may call run several times, and those calls share the class
// library, the broadcast list and the statics in Listeners; cases run in a loop therefore clear
// what the previous case left behind.
class EventsTest : public ::testing::Test {
protected:
    EventsTest() : arena_([](gc::Mutation& mc) { return mc.alloc<EventsRoot>(mc); }) {
        Listeners::log.clear();
        Listeners::actions.clear();
        Listeners::names.clear();
        Listeners::events_seen.clear();
    }
    // The body runs before arena_ is destroyed, so recorded events and the objects captured in
    // actions are dropped while the heap they point into still exists.
    ~EventsTest() override {
        Listeners::actions.clear();
        Listeners::events_seen.clear();
    }

    // Runs `f(activation, root)` with the class library loaded.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, EventsRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // The class is unset until the library has been loaded, so loading happens in the
            // first run of a test and later runs reuse it. The error builder is installed after
            // the load, as it comes from the library.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act, root);
            // Emptied before the mutation ends, because the collector does not trace these
            // handles. A failed ASSERT inside the callback returns from the callback alone, so
            // this line is still reached.
            Listeners::events_seen.clear();
        });
    }
    // Must be called between two runs, not inside one. Objects made in the earlier run survive if
    // the root reaches them, for instance through `kept`.
    void collect_all() { arena_.collect_all(); }

    // Looks in the domain of the player's own classes, not in that of the activation. An undefined
    // name, or a value that is not a class, gives an empty ClassObject, which callers check for.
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
    static Object make(Activation& act, std::string_view package, std::string_view name,
                       std::vector<Value> args = {}) {
        ClassObject cls = class_object(act, package, name);
        EXPECT_TRUE(cls) << name;
        auto made = cls.construct_with_args(act, args);
        // The streamed operand is evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(made) << made.error().to_string(act);
        return made->as_object();
    }
    // Extra arguments go to the AS3 constructor, whose first parameter is an explicit target. With
    // such a target the log shows the target's name and not this one, since the event's current
    // target is the explicit one.
    static Object dispatcher(Activation& act, std::string name, std::vector<Value> args = {}) {
        Object d = make(act, "flash.events", "EventDispatcher", std::move(args));
        Listeners::names[d.ptr().get()] = std::move(name);
        return d;
    }
    static Object event(Activation& act, std::string_view type, bool bubbles = false,
                        bool cancelable = false) {
        return make(act, "flash.events", "Event",
                    {str(act, type), Value::boolean(bubbles), Value::boolean(cancelable)});
    }
    // Makes a new function object on every call, so fn(act, 0) twice gives two different listeners
    // that log the same number. A test that adds a function twice or removes it later has to keep
    // the object. The number must be 0 to 15, as the table lookup is unchecked.
    static Object fn(Activation& act, int n) {
        auto m = act.gc().alloc<MethodData>();
        m->is_native = true;
        m->native = LISTENERS[static_cast<size_t>(n)];
        // Declares the one parameter through which the event arrives.
        m->signature.push_back(ParamConfig{});
        return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                           Object());
    }
    // Hands the Result back instead of checking it, so that tests can look at the error of a call
    // that is meant to fail.
    static Result<Value> call(Activation& act, Object o, std::string_view name, std::vector<Value> args) {
        Multiname m = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                           common::AvmString::new_utf8(act.gc(), name));
        return call_property(act, Value::object(o), m, args);
    }
    static Value get(Activation& act, Object o, std::string_view name) {
        Multiname m = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                           common::AvmString::new_utf8(act.gc(), name));
        auto v = get_property(act, Value::object(o), m);
        EXPECT_TRUE(v) << name;
        // A failed read is reported above and then continues as undefined, so the test goes on to
        // its other checks.
        return v ? *v : Value::undefined();
    }
    // The assertion returns from this helper alone. A failed registration marks the test as
    // failed, but the test body carries on after the call.
    static void add(Activation& act, Object d, std::string_view type, Object f, bool capture = false,
                    int32_t priority = 0, bool weak = false) {
        auto r = call(act, d, "addEventListener",
                      {str(act, type), Value::object(f), Value::boolean(capture), Value::integer(priority),
                       Value::boolean(weak)});
        ASSERT_TRUE(r) << r.error().to_string(act);
    }
    // Wraps the number in a new function, which the caller never gets to see. Use the overload
    // that takes an object when the same listener is to be removed or added again.
    static void add(Activation& act, Object d, std::string_view type, int n, bool capture = false,
                    int32_t priority = 0) {
        add(act, d, type, fn(act, n), capture, priority);
    }
    // Goes through the AS3 method, whose answer is true unless the default was prevented, so it is
    // true even when nobody listens. events::dispatch_event, which some tests call directly,
    // answers whether a listener was found.
    static bool dispatch(Activation& act, Object d, Object e) {
        auto r = call(act, d, "dispatchEvent", {Value::object(e)});
        EXPECT_TRUE(r) << r.error().to_string(act);
        return r && r->coerce_to_boolean();
    }
    // A failed conversion becomes a text starting with "<error ", so the comparison fails and the
    // message shows the cause.
    static std::string text(Activation& act, const Value& v) {
        auto s = v.coerce_to_string(act);
        return s ? s->to_utf8() : "<error " + s.error().to_string(act) + ">";
    }
    // Reads the native record behind the event, so a check neither runs an AS3 getter nor depends
    // on one.
    static const EventRecord& record(Object e) { return *EventObject::data_of(e).event(); }

    gc::Arena<EventsRoot> arena_;
};

TEST_F(EventsTest, ListenersRunByPriorityThenRegistration) {
    struct Add {
        int listener;
        int32_t priority;
        bool capture;
    };
    struct Case {
        const char* what;
        std::vector<Add> adds;
        const char* order;
    };
    // In the first case listeners 1 and 3 share priority 5 and run in the order they were added,
    // then 0 at priority 0, then 2 at -1, giving "1 3 0 2". In the fourth, listener 0 is added at
    // 1 and again at 9. It keeps its first place behind listener 1 at 3; had the second add
    // counted, the order would be "0 1".
    const Case cases[] = {
        {"priorities 0, 5, -1 and another 5",
         {{0, 0, false}, {1, 5, false}, {2, -1, false}, {3, 5, false}},
         "1 3 0 2"},
        {"5, 0, -5 in any order", {{2, -5, false}, {0, 5, false}, {1, 0, false}}, "0 1 2"},
        {"f at 1, g at 3, h at 1", {{0, 1, false}, {1, 3, false}, {2, 1, false}}, "1 0 2"},
        {"a second add at another priority is ignored", {{0, 1, false}, {1, 3, false}, {0, 9, false}}, "1 0"},
        {"the capture registration does not run at the target",
         {{0, 0, false}, {0, 0, true}, {1, 0, true}},
         "0"},
    };
    for (const Case& c : cases) {
        run([&](Activation& act, EventsRoot&) {
            Listeners::log.clear();
            Object d = dispatcher(act, "d");
            std::map<int, Object> fns;
            for (const Add& a : c.adds) {
                // One function per number within a case, so a repeated number really is a second
                // add of the same listener.
                if (!fns.contains(a.listener)) fns[a.listener] = fn(act, a.listener);
                add(act, d, "ping", fns[a.listener], a.capture, a.priority);
            }
            EXPECT_TRUE(dispatch(act, d, event(act, "ping")));
            // Listeners are stored under the given type alone.
            EXPECT_TRUE(dispatch(act, d, event(act, "pong")));
            // Cuts "1@d" down to "1". An entry without "@" stays whole, because find then gives
            // npos and substr takes everything.
            for (auto& entry : Listeners::log) entry = entry.substr(0, entry.find('@'));
            // The log covers both dispatches, so a match also shows that "pong" added nothing to
            // it.
            EXPECT_EQ(joined(Listeners::log), c.order) << c.what;
        });
    }
}

TEST_F(EventsTest, RemovalsAndLaterAdditionsKeepTheOrderOfTheRest) {
    // Each step adds (listener, priority) or removes a listener, then the
    // dispatch order is checked: a type's listeners pass from one kept in
    // place to many and back.
    struct Step {
        // For a removal the priority is ignored; the tables below write 0 there.
        bool remove;
        int listener;
        int32_t priority;
        const char* order;
    };
    // Listener 2 joins at priority 1 behind listener 0, which was there first, and stays ahead of
    // 3 at 0: "1 0 2 3". The second removal of 4 finds nothing and must change nothing. After that
    // the emptied type is filled again: 2 and 0 tie at -2 in the order added, and 5 at -1 goes
    // ahead of both.
    const Step steps[] = {
        {false, 0, 1, "0"},    {false, 1, 3, "1 0"},    {false, 2, 1, "1 0 2"}, {false, 3, 0, "1 0 2 3"},
        {true, 2, 0, "1 0 3"}, {true, 1, 0, "0 3"},     {true, 0, 0, "3"},      {false, 4, 5, "4 3"},
        {true, 3, 0, "4"},     {true, 4, 0, ""},        {true, 4, 0, ""},       {false, 2, -2, "2"},
        {false, 0, -2, "2 0"}, {false, 5, -1, "5 2 0"}, {true, 2, 0, "5 0"},
    };
    run([&](Activation& act, EventsRoot&) {
        Object d = dispatcher(act, "d");
        std::map<int, Object> fns;
        // All functions are made up front because a removal matches the very function that was
        // added.
        for (int n = 0; n < 6; ++n) fns[n] = fn(act, n);
        for (const Step& step : steps) {
            if (step.remove) {
                // The capture flag is left out and defaults to false, which matches how the
                // listeners were added.
                ASSERT_TRUE(
                    call(act, d, "removeEventListener", {str(act, "go"), Value::object(fns[step.listener])}));
            } else {
                add(act, d, "go", fns[step.listener], false, step.priority);
            }
            Listeners::log.clear();
            dispatch(act, d, event(act, "go"));
            for (auto& entry : Listeners::log) entry = entry.substr(0, entry.find('@'));
            EXPECT_EQ(joined(Listeners::log), step.order)
                << (step.remove ? "removing " : "adding ") << step.listener;
        }
    });
}

TEST_F(EventsTest, ADispatcherKeepsTheListenersOfEachOfItsTypes) {
    run([&](Activation& act, EventsRoot&) {
        Object d = dispatcher(act, "d");
        add(act, d, "a", 0);
        add(act, d, "b", 1);
        add(act, d, "c", 2);
        // Added after "c", so the two listeners of "b" are not adjacent in registration order, yet
        // they must be heard together and in order.
        add(act, d, "b", 3);
        auto heard = [&](std::string_view type) {
            Listeners::log.clear();
            dispatch(act, d, event(act, type));
            for (auto& entry : Listeners::log) entry = entry.substr(0, entry.find('@'));
            return joined(Listeners::log);
        };
        EXPECT_EQ(heard("a"), "0");
        EXPECT_EQ(heard("b"), "1 3");
        EXPECT_EQ(heard("c"), "2");
        // Dropping a type (as the unloading of a movie's content does) leaves
        // the others, the first type as well as later ones.
        Result<Object> holder = DispatchObject::of_dispatcher(act, d, false);
        ASSERT_TRUE(holder && *holder);
        auto* list = holder->as<DispatchObjectData>();
        // The list is changed directly and not through the AS3 methods, so the collector has to be
        // told by hand that its holder is about to change.
        act.gc().write_barrier(holder->ptr());
        list->list_mut()->remove_event(common::AvmString::new_utf8(act.gc(), "a"));
        EXPECT_EQ(heard("a"), "");
        EXPECT_EQ(heard("b"), "1 3");
        EXPECT_EQ(heard("c"), "2");
        list->list_mut()->remove_event(common::AvmString::new_utf8(act.gc(), "c"));
        EXPECT_EQ(heard("b"), "1 3");
        EXPECT_EQ(heard("c"), "");
        // Adding to a type that was dropped starts it afresh: the new listener 4 is heard, and the
        // dropped listener 0 does not return.
        add(act, d, "a", 4);
        EXPECT_EQ(heard("a"), "4");
        EXPECT_EQ(heard("b"), "1 3");
        // A type made by the host, never interned, finds the same listeners.
        Object bare = EventObject::bare_event(act, common::AvmString::new_utf8(act.gc(), "b"), false);
        Listeners::log.clear();
        EXPECT_TRUE(events::dispatch_event(act, d, bare, false));
        // The two entries are listeners 1 and 3, the ones still registered for "b".
        EXPECT_EQ(Listeners::log.size(), 2u);
    });
}

TEST_F(EventsTest, PhasesRunOverThePathAndStopWhereTold) {
    enum class Stop { None, Propagation, Immediate };
    struct Case {
        const char* what;
        bool bubbles;
        Stop stop_at_b;  // done by B's first capture listener
        const char* order;
    };
    // Capture listeners run from the far end of the path inwards: stage, A, B. The target C
    // follows, and a bubbling event then returns outwards through B, A and stage. B has two
    // capture listeners, 2 and 3, because only the second can tell the two kinds of stop apart.
    const Case cases[] = {
        {"bubbling", true, Stop::None, "0@stage 1@A 2@B 3@B 4@C 5@B 6@A 7@stage"},
        {"not bubbling", false, Stop::None, "0@stage 1@A 2@B 3@B 4@C"},
        {"stopPropagation lets B's other listener run", true, Stop::Propagation, "0@stage 1@A 2@B 3@B"},
        {"stopImmediatePropagation stops B's other listener", true, Stop::Immediate, "0@stage 1@A 2@B"},
    };
    for (const Case& c : cases) {
        run([&](Activation& act, EventsRoot&) {
            Listeners::log.clear();
            // The runtime is shared between cases, and so are the actions: a stop left over from
            // one case would cut the next one short.
            Listeners::actions.clear();
            Object stage = dispatcher(act, "stage");
            Object a = dispatcher(act, "A");
            Object b = dispatcher(act, "B");
            Object target = dispatcher(act, "C");
            add(act, stage, "go", 0, true);
            add(act, a, "go", 1, true);
            add(act, b, "go", 2, true);
            add(act, b, "go", 3, true);
            add(act, target, "go", 4);
            add(act, target, "go", 8, true);  // capture on the target itself: never at the target phase
            add(act, b, "go", 5);
            add(act, a, "go", 6);
            add(act, stage, "go", 7);
            if (c.stop_at_b != Stop::None)
                Listeners::actions[2] = [&](Activation& inner, Object e) {
                    return call(
                        inner, e,
                        c.stop_at_b == Stop::Immediate ? "stopImmediatePropagation" : "stopPropagation", {});
                };
            Object e = event(act, "go", c.bubbles);
            // Nearest ancestor first, with the target itself left out. The capture phase walks
            // this array backwards and the bubbling phase forwards.
            const Object path[] = {b, a, stage};
            const bool found = events::dispatch_with_ancestors(act, target, target, path, e, false);
            EXPECT_TRUE(found);
            EXPECT_EQ(joined(Listeners::log), c.order) << c.what;
            // Every dispatch ends in the bubbling phase.
            EXPECT_EQ(record(e).phase, PHASE_BUBBLING) << c.what;
            // Holds for the stopped cases too: the event has its target even though the dispatch
            // ended at B, before any listener of the target ran.
            EXPECT_EQ(record(e).target, target) << c.what;
        });
    }
}

TEST_F(EventsTest, ListenersChangedDuringADispatch) {
    run([&](Activation& act, EventsRoot&) {
        Object parent = dispatcher(act, "P");
        Object target = dispatcher(act, "T");
        // These two are kept as objects because the action below has to name exactly these
        // functions when it removes one and adds the other.
        Object second = fn(act, 1);
        Object late = fn(act, 2);
        add(act, target, "go", 0);
        add(act, target, "go", second);
        // The first listener removes the second and adds another on the target
        // (neither counts in this pass), and adds one on the parent (read when
        // the dispatch reaches it).
        Listeners::actions[0] = [&](Activation& inner, Object) -> Result<Value> {
            VINDLE_TRY(call(inner, target, "removeEventListener", {str(inner, "go"), Value::object(second)}));
            add(inner, target, "go", late);
            add(inner, parent, "go", 3);
            return Value::undefined();
        };
        const Object path[] = {parent};
        events::dispatch_with_ancestors(act, target, target, path, event(act, "go", true), false);
        EXPECT_EQ(joined(Listeners::log), "0@T 1@T 3@P");
        Listeners::log.clear();
        // The second dispatch is to show what the first one left behind. With the action still in
        // place it would add another listener 3 to the parent and change the result.
        Listeners::actions.clear();
        events::dispatch_with_ancestors(act, target, target, path, event(act, "go", true), false);
        // Listener 1 is gone, 2 now runs on the target, and the parent still has its single
        // listener 3.
        EXPECT_EQ(joined(Listeners::log), "0@T 2@T 3@P");
    });
}

TEST_F(EventsTest, AnExplicitTargetIsTheEventsTargetAndItsOwnListenersStayOut) {
    run([&](Activation& act, EventsRoot&) {
        Object t = dispatcher(act, "t");
        // The constructor argument makes t the target that d reports in its events.
        Object d = dispatcher(act, "d", {Value::object(t)});
        add(act, t, "go", 0);
        add(act, d, "go", 1);
        Object e = event(act, "go", true);
        EXPECT_TRUE(dispatch(act, d, e));
        // The listener of d ran with t as current target. Listener 0, registered on t itself under
        // the same type, was not called.
        EXPECT_EQ(joined(Listeners::log), "1@t");
        EXPECT_EQ(record(e).target, t);
        EXPECT_EQ(record(e).current_target, t);
        // willTrigger asks the dispatcher's own list.
        EXPECT_TRUE(call(act, d, "willTrigger", {str(act, "go")})->coerce_to_boolean());
        EXPECT_FALSE(call(act, d, "willTrigger", {str(act, "other")})->coerce_to_boolean());
    });
}

TEST_F(EventsTest, ASecondDispatchEventSendsAClone) {
    run([&](Activation& act, EventsRoot&) {
        Object d = dispatcher(act, "d");
        add(act, d, "go", 0);
        add(act, d, "go", 1);
        Listeners::actions[0] = [&](Activation& inner, Object e) {
            return call(inner, e, "stopImmediatePropagation", {});
        };
        Object e = event(act, "go", false, true);
        // Stopping an event is not the same as preventing its default, so the answer is still
        // true. This dispatch also gives the event its target, which is how the next dispatchEvent
        // knows that it was sent before.
        EXPECT_TRUE(dispatch(act, d, e));
        ASSERT_EQ(Listeners::events_seen.size(), 1u);
        EXPECT_EQ(Listeners::events_seen[0], e);
        // The first listener's stop does not reach the copy; the copy is a new
        // Event of the same type and flags.
        Listeners::actions[0] = nullptr;
        // The entry must be erased and not just emptied, because the listener calls any action it
        // finds, and calling an empty std::function throws.
        Listeners::actions.erase(0);
        Listeners::actions[1] = [&](Activation& inner, Object e2) {
            return call(inner, e2, "preventDefault", {});
        };
        // False because listener 1 prevents the default on the copy, which can only work if the
        // copy took over the cancelable flag.
        EXPECT_FALSE(dispatch(act, d, e));
        // The log spans both dispatches: the first "0@d" is from the stopped one, and "0@d 1@d" is
        // from the copy.
        EXPECT_EQ(joined(Listeners::log), "0@d 0@d 1@d");
        ASSERT_EQ(Listeners::events_seen.size(), 3u);
        // Entry 0 is the event itself; entries 1 and 2 are the copy as listeners 0 and 1 received
        // it.
        Object copy = Listeners::events_seen[1];
        EXPECT_NE(copy, e);
        EXPECT_EQ(record(copy).event_type.to_utf8(), "go");
        EXPECT_TRUE(record(copy).cancelable);
        // The original keeps the stop from its own dispatch and is not cancelled, although the
        // copy was.
        EXPECT_EQ(record(e).propagation, PropagationMode::StopImmediate);
        EXPECT_FALSE(record(e).cancelled);
    });
}

TEST_F(EventsTest, DispatchEventAnswersWhetherTheDefaultWasPrevented) {
    struct Case {
        bool cancelable;
        bool prevent;
        bool result;
    };
    // The answer is false only when the event is cancelable and a listener prevents the default.
    // Preventing the default of an event that is not cancelable has no effect, so the second case
    // answers true.
    const Case cases[] = {{true, true, false}, {false, true, true}, {true, false, true}};
    for (const Case& c : cases) {
        run([&](Activation& act, EventsRoot&) {
            Listeners::actions.clear();
            Object d = dispatcher(act, "d");
            add(act, d, "go", 0);
            if (c.prevent)
                Listeners::actions[0] = [&](Activation& inner, Object e) {
                    return call(inner, e, "preventDefault", {});
                };
            Object e = event(act, "go", false, c.cancelable);
            EXPECT_EQ(dispatch(act, d, e), c.result) << c.cancelable << c.prevent;
            // Asked of the same event object: this is its first dispatch, so no copy was sent in
            // its place.
            EXPECT_EQ(call(act, e, "isDefaultPrevented", {})->coerce_to_boolean(), !c.result);
        });
    }
}

TEST_F(EventsTest, SimulationFindsListenersWithoutRunningThem) {
    run([&](Activation& act, EventsRoot&) {
        Object with = dispatcher(act, "with");
        Object without = dispatcher(act, "without");
        Object never = dispatcher(act, "never");
        add(act, with, "go", 0);
        add(act, without, "other", 1);
        Object e1 = event(act, "go");
        // The last argument selects simulation: the answer tells whether a listener would be
        // called, and the empty log shows that none was.
        EXPECT_TRUE(events::dispatch_event(act, with, e1, true));
        EXPECT_TRUE(Listeners::log.empty());
        // A simulated dispatch that finds a listener still writes the targets into the event, so
        // the event is not untouched afterwards.
        EXPECT_EQ(record(e1).target, with);
        EXPECT_EQ(record(e1).current_target, with);
        Object e2 = event(act, "go");
        EXPECT_FALSE(events::dispatch_event(act, without, e2, true));
        // This dispatcher has a list, but no listener for "go". With nothing found, the event gets
        // no target.
        EXPECT_FALSE(record(e2).target);
        // A dispatcher that never had a listener operation has no list.
        Object e3 = event(act, "go");
        EXPECT_FALSE(events::dispatch_event(act, never, e3, false));
        // Dispatching must not create the list as a side effect, so the slot is still null after a
        // real dispatch.
        EXPECT_TRUE(never.get_slot(layout::flash::events::event_dispatcher::dispatch_list.index()).is_null());
        EXPECT_EQ(record(e3).phase, PHASE_BUBBLING);
    });
}

TEST_F(EventsTest, ListenerRegistrationRules) {
    run([&](Activation& act, EventsRoot&) {
        Object d = dispatcher(act, "d");
        Object f = fn(act, 0);
        add(act, d, "go", f, true);
        // The other capture flag removes nothing.
        ASSERT_TRUE(
            call(act, d, "removeEventListener", {str(act, "go"), Value::object(f), Value::boolean(false)}));
        // Also shows that a capture registration counts for hasEventListener, since it is the only
        // one here.
        EXPECT_TRUE(call(act, d, "hasEventListener", {str(act, "go")})->coerce_to_boolean());
        ASSERT_TRUE(
            call(act, d, "removeEventListener", {str(act, "go"), Value::object(f), Value::boolean(true)}));
        EXPECT_FALSE(call(act, d, "hasEventListener", {str(act, "go")})->coerce_to_boolean());
        // A null type is the type "null"; a null listener is TypeError 2007.
        add(act, d, "null", 1);
        // The null argument is turned into the text "null", which finds the listener added under
        // that name above.
        EXPECT_TRUE(call(act, d, "hasEventListener", {Value::null()})->coerce_to_boolean());
        for (const char* name : {"addEventListener", "removeEventListener"}) {
            auto r = call(act, d, name, {str(act, "go"), Value::null()});
            ASSERT_FALSE(r) << name;
            EXPECT_NE(r.error().to_string(act).find("Error #2007: Parameter listener must be non-null."),
                      std::string::npos)
                << r.error().to_string(act);
        }
        // Types compare by text, whatever their width.
        const uint16_t wide[] = {'g', 'o'};
        // The same two letters stored as 16-bit units, while the listener below is registered
        // under a type built from UTF-8 text.
        Value wide_go = Value::string(
            common::AvmString::make(act.gc(), wstr::WStr::from_units(std::span<const uint16_t>(wide))));
        // Needed because the earlier "go" listener has been removed. The check that follows can
        // succeed through this registration alone.
        add(act, d, "go", 2);
        EXPECT_TRUE(call(act, d, "hasEventListener", {wide_go})->coerce_to_boolean());
    });
}

TEST_F(EventsTest, WeakListenersAndBroadcastEntriesGoWithACollection) {
    run([&](Activation& act, EventsRoot& root) {
        Object d = dispatcher(act, "d");
        Object kept_fn = fn(act, 1);
        add(act, d, "go", fn(act, 0), false, 0, true);  // held by nothing else
        add(act, d, "go", kept_fn, false, 0, true);
        add(act, d, "lone", fn(act, 2), false, 0, true);
        // From here on d and kept_fn are reachable from the root. Listeners 0 and 2 are referred
        // to weakly by d and by nothing else, so the collection may take them, and "lone" is left
        // without a listener.
        root.kept = {d, kept_fn};
        // Three objects registered for enterFrame; the first is let go.
        for (int i = 0; i < 3; ++i) {
            Object o = dispatcher(act, "o" + std::to_string(i));
            // The object holds its listener strongly, but the broadcast list holds the object
            // weakly. A registration for enterFrame therefore does not keep its object alive.
            add(act, o, "enterFrame", 3 + i);
            if (i > 0) root.kept.push_back(o);
        }
        // enterFrame is the only broadcast type registered in this test, so the first entry of the
        // map is its list.
        EXPECT_EQ(root.avm2->broadcast_list.begin()->second.size(), 3u);
    });
    // Runs between the two mutations, when no local handle from the first run exists any more.
    collect_all();
    run([&](Activation& act, EventsRoot& root) {
        Object d = root.kept[0];
        Listeners::names[d.ptr().get()] = "d";
        EXPECT_FALSE(call(act, d, "hasEventListener", {str(act, "lone")})->coerce_to_boolean());
        EXPECT_TRUE(call(act, d, "hasEventListener", {str(act, "go")})->coerce_to_boolean());
        EXPECT_TRUE(dispatch(act, d, event(act, "go")));
        EXPECT_EQ(joined(Listeners::log), "1@d");
        Listeners::log.clear();
        // Broadcasts take an update context rather than an activation, so one is put together here
        // from the arena's interner and the runtime.
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        Avm2::broadcast_event(context, EventObject::bare_event(act, "enterFrame", false),
                              act.avm2().classes().broadcast_filter);
        for (auto& entry : Listeners::log) entry = entry.substr(0, entry.find('@'));
        // Listeners were numbered 3 + i, so object 0 with listener 3 is gone, and 1 and 2 answer
        // with 4 and 5.
        EXPECT_EQ(joined(Listeners::log), "4 5");
        auto& list = root.avm2->broadcast_list.begin()->second;
        ASSERT_EQ(list.size(), 2u);
        // `kept` holds d, kept_fn, then objects 1 and 2, hence the indices 2 and 3. The dead entry
        // has left the list by now, and the live ones have kept their order.
        EXPECT_EQ(list[0].as_ptr(), root.kept[2].ptr().get());
        EXPECT_EQ(list[1].as_ptr(), root.kept[3].ptr().get());
    });
}

TEST_F(EventsTest, ABroadcastPastCollectedObjectsReachesTheLiveOnesInOrder) {
    // Every third of 20 registered objects is let go: the broadcast reads
    // ahead of its deliveries, and must neither look into a collected object
    // nor miss or reorder a live one.
    run([&](Activation& act, EventsRoot& root) {
        // Objects 0, 3, 6, 9, 12, 15 and 18 are let go, which leaves 13 alive. Dead entries thus
        // occur at the front, in between and near the end of the list.
        for (int i = 0; i < 20; ++i) {
            Object o = dispatcher(act, "o" + std::to_string(i));
            add(act, o, "enterFrame", i % 16);
            if (i % 3 != 0) root.kept.push_back(o);
        }
    });
    collect_all();
    run([&](Activation& act, EventsRoot& root) {
        std::string expected;
        for (int i = 0; i < 20; ++i)
            if (i % 3 != 0) expected += (expected.empty() ? "" : " ") + std::to_string(i % 16);
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        // The first round meets the dead entries, while the second runs over a list from which
        // they are gone. Both must deliver in the same order.
        for (int round = 0; round < 2; ++round) {
            Listeners::log.clear();
            Avm2::broadcast_event(context, EventObject::bare_event(act, "enterFrame", false),
                                  act.avm2().classes().broadcast_filter);
            for (auto& entry : Listeners::log) entry = entry.substr(0, entry.find('@'));
            EXPECT_EQ(joined(Listeners::log), expected) << "round " << round;
            auto& list = root.avm2->broadcast_list.begin()->second;
            ASSERT_EQ(list.size(), root.kept.size());
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].as_ptr(), root.kept[i].ptr().get());
        }
    });
}

TEST_F(EventsTest, BroadcastsReachRegisteredObjects) {
    run([&](Activation& act, EventsRoot& root) {
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        // Makes a new event for each call, so that no target or stop carries over from one
        // broadcast to the next.
        auto broadcast = [&](std::string_view type) {
            Avm2::broadcast_event(context, EventObject::bare_event(act, type, false),
                                  act.avm2().classes().broadcast_filter);
        };
        Object a = dispatcher(act, "a");
        Object b = dispatcher(act, "b");
        Object t = dispatcher(act, "t");
        Object c = dispatcher(act, "c", {Value::object(t)});
        Object fa = fn(act, 0);
        Object fb = fn(act, 3);
        add(act, a, "enterFrame", fa);
        add(act, a, "enterFrame", fa);  // once in the list
        add(act, a, "click", 1);
        add(act, c, "exitFrame", 2);
        // a's listener registers b: b first hears the next broadcast.
        Listeners::actions[0] = [&](Activation& inner, Object) -> Result<Value> {
            // Runs on each enterFrame that a hears. It adds the same fb every time, so the second
            // add is ignored and b still hears the second broadcast just once.
            add(inner, b, "enterFrame", fb);
            return Value::undefined();
        };
        // "click" has a listener but is not a broadcast type: the broadcast reaches nobody, and
        // adding the listener has created no list for it.
        broadcast("click");
        EXPECT_TRUE(Listeners::log.empty());
        EXPECT_FALSE(root.avm2->broadcast_list.contains(common::AvmString::new_utf8(act.gc(), "click")));
        broadcast("enterFrame");
        EXPECT_EQ(joined(Listeners::log), "0@a");
        Listeners::log.clear();
        broadcast("enterFrame");
        EXPECT_EQ(joined(Listeners::log), "0@a 3@b");
        // The event's target is the dispatcher's explicit target.
        Listeners::log.clear();
        Listeners::events_seen.clear();
        broadcast("exitFrame");
        EXPECT_EQ(joined(Listeners::log), "2@t");
        ASSERT_EQ(Listeners::events_seen.size(), 1u);
        EXPECT_EQ(record(Listeners::events_seen[0]).target, t);
        // A removed listener leaves its object in the list, hearing nothing.
        Listeners::log.clear();
        Listeners::actions.clear();
        auto& enter = root.avm2->broadcast_list[common::AvmString::new_utf8(act.gc(), "enterFrame")];
        // Two entries, a and b: a is there once although fa was added to it twice.
        ASSERT_EQ(enter.size(), 2u);
        ASSERT_TRUE(call(act, b, "removeEventListener", {str(act, "enterFrame"), Value::object(fb)}));
        ASSERT_TRUE(call(act, a, "removeEventListener", {str(act, "enterFrame"), Value::object(fa)}));
        broadcast("enterFrame");
        EXPECT_TRUE(Listeners::log.empty());
        EXPECT_EQ(enter.size(), 2u);
    });
}

TEST_F(EventsTest, ABroadcastReachesTheInstancesOfItsFilterClassOnly) {
    // Registered objects of two classes in turn: a filter that only one of
    // them passes must be asked again whenever the class changes, and an
    // interface filter goes through the classes' interfaces. An object of no
    // class is skipped by every filter.
    struct Case {
        const char* package;
        const char* filter;
        const char* heard;
    };
    // Objects 1, 3 and 4 are Timers and the rest plain dispatchers. Timer inherits from
    // EventDispatcher, so filtering by the base class or by its interface lets all six through,
    // filtering by Timer gives "1 3 4", and DisplayObject matches none.
    const Case cases[] = {
        {"", "Object", "0 1 2 3 4 5"},
        {"flash.events", "EventDispatcher", "0 1 2 3 4 5"},
        {"flash.events", "IEventDispatcher", "0 1 2 3 4 5"},
        {"flash.utils", "Timer", "1 3 4"},
        {"flash.display", "DisplayObject", ""},
    };
    for (const Case& c : cases) {
        run([&](Activation& act, EventsRoot& root) {
            // The cases share one runtime, so objects registered by an earlier case could still be
            // listed and would be heard again here.
            root.avm2->broadcast_list.clear();
            // First an object of no class (which no filter passes), then
            // dispatcher, timer, dispatcher, timer, timer, dispatcher.
            Object classless =
                ScriptObject::custom_object(act.gc(), gc::Gc<ClassData>(), Object(), gc::Gc<VTableData>());
            // Registered straight with the runtime, since an object of no class has no
            // addEventListener to call.
            root.avm2->register_broadcast_listener(act.gc(), act.strings().intern_static("enterFrame"),
                                                   classless);
            root.kept.push_back(classless);
            const bool timer[] = {false, true, false, true, true, false};
            for (int i = 0; i < 6; ++i) {
                // The timers are never started. They serve purely as dispatchers of a second
                // class.
                Object o = timer[i] ? make(act, "flash.utils", "Timer", {Value::number(1000)})
                                    : dispatcher(act, "d" + std::to_string(i));
                add(act, o, "enterFrame", i);
                root.kept.push_back(o);
            }
            ClassObject filter = class_object(act, c.package, c.filter);
            ASSERT_TRUE(filter) << c.filter;
            Listeners::log.clear();
            UpdateContext context(act.gc(), root.interner);
            context.avm2 = root.avm2.get();
            Avm2::broadcast_event(context, EventObject::bare_event(act, "enterFrame", false), filter);
            for (auto& entry : Listeners::log) entry = entry.substr(0, entry.find('@'));
            EXPECT_EQ(joined(Listeners::log), c.heard) << c.filter;
            root.kept.clear();
        });
    }
}

TEST_F(EventsTest, AnImmediateStopInABroadcastSilencesTheObjectsAfter) {
    // Every registered object is handed the same event: once a listener stops
    // it immediately, no later listener of any object runs, whether its
    // object has one listener or several.
    run([&](Activation& act, EventsRoot& root) {
        Object a = dispatcher(act, "a");
        Object b = dispatcher(act, "b");
        Object c = dispatcher(act, "c");
        Object d = dispatcher(act, "d");
        add(act, a, "exitFrame", 0);
        add(act, b, "exitFrame", 1);
        add(act, b, "exitFrame", 2);
        add(act, c, "exitFrame", 3);
        add(act, d, "exitFrame", 4);
        add(act, d, "exitFrame", 5);
        root.kept = {a, b, c, d};
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        // Returns the event so that its record can be read after the broadcast, and clears the log
        // so that each call is compared by itself.
        auto broadcast = [&] {
            Listeners::log.clear();
            Object e = EventObject::bare_event(act, "exitFrame", false);
            Avm2::broadcast_event(context, e, act.avm2().classes().broadcast_filter);
            return e;
        };
        Object e = broadcast();
        EXPECT_EQ(joined(Listeners::log), "0@a 1@b 2@b 3@c 4@d 5@d");
        // A broadcast leaves the event at the target phase, unlike a dispatch along a path, which
        // leaves it in the bubbling phase.
        EXPECT_EQ(record(e).phase, PHASE_AT_TARGET);
        EXPECT_EQ(record(e).target, d);
        Listeners::actions[1] = [&](Activation& inner, Object event) {
            return call(inner, event, "stopImmediatePropagation", {});
        };
        e = broadcast();
        // The stop comes from the first of b's two listeners, so it silences listener 2 on the
        // same object as well as those of c and d.
        EXPECT_EQ(joined(Listeners::log), "0@a 1@b");
        // The silenced objects still take the event as their own before
        // their listeners would run.
        EXPECT_EQ(record(e).target, d);
    });
}

// Records the receiver each call saw.
std::vector<Value> receivers_seen;
// Kept apart from the numbered listeners because those ignore their receiver, which is the very
// thing checked here.
Result<Value> record_receiver(Activation&, Value receiver, std::span<const Value>) {
    receivers_seen.push_back(receiver);
    return Value::undefined();
}

TEST_F(EventsTest, ABroadcastCallsEachListenerAsItsCallWouldAndSkipsCaptureOnlyObjects) {
    // A bound method runs on its own receiver, a plain closure on the global
    // object, whether its object has one listener or several; an object whose
    // only registration is a capture one hears nothing and does not become
    // the event's target.
    run([&](Activation& act, EventsRoot& root) {
        // The vector is a global that the fixture does not clear. The test empties it here and
        // again at the end, so that no value outlives the run.
        receivers_seen.clear();
        // With a value the function is bound to that receiver; with nullopt it is a plain closure,
        // made the same way as by fn.
        auto recorder = [&](std::optional<Value> bound) {
            auto m = act.gc().alloc<MethodData>();
            m->is_native = true;
            m->native = &record_receiver;
            m->signature.push_back(ParamConfig{});
            return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), bound,
                                               Object());
        };
        // Never registered for the event. It serves as the receiver of the bound listeners, so a
        // call that used the dispatcher as receiver would be noticed.
        Object owner = dispatcher(act, "owner");
        Object lone_bound = dispatcher(act, "lone_bound");
        Object lone_plain = dispatcher(act, "lone_plain");
        Object both = dispatcher(act, "both");
        Object capture_only = dispatcher(act, "capture_only");
        add(act, lone_bound, "enterFrame", recorder(Value::object(owner)), false, 0, true);
        add(act, lone_plain, "enterFrame", recorder(std::nullopt), false, 0, true);
        add(act, both, "enterFrame", recorder(Value::object(owner)), false, 0, true);
        add(act, both, "enterFrame", recorder(std::nullopt), false, 0, true);
        add(act, capture_only, "enterFrame", recorder(std::nullopt), true, 0, true);
        root.kept = {owner, lone_bound, lone_plain, both, capture_only};
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        Object e = EventObject::bare_event(act, "enterFrame", false);
        Avm2::broadcast_event(context, e, act.avm2().classes().broadcast_filter);
        const Value global = Value::object(act.avm2().toplevel_global_object);
        // One call each for lone_bound and lone_plain, two for both, and none for capture_only.
        ASSERT_EQ(receivers_seen.size(), 4u);
        const Value expected[] = {Value::object(owner), global, Value::object(owner), global};
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(receivers_seen[i].is_object()) << i;
            EXPECT_EQ(receivers_seen[i].as_object(), expected[i].as_object()) << i;
        }
        // capture_only is last in the list, so an object that was merely visited would have shown
        // up here as the target.
        EXPECT_EQ(record(e).target, both);
        EXPECT_EQ(record(e).current_target, both);
        receivers_seen.clear();
    });
}

TEST_F(EventsTest, EventNativesAndTexts) {
    run([&](Activation& act, EventsRoot&) {
        Object e = make(act, "flash.events", "Event", {Value::null()});
        EXPECT_EQ(text(act, get(act, e, "type")), "null");
        // A new event reports phase 2, the target phase, before it has been dispatched at all.
        EXPECT_EQ(text(act, get(act, e, "eventPhase")), "2");
        EXPECT_TRUE(get(act, e, "target").is_null());
        EXPECT_TRUE(get(act, e, "currentTarget").is_null());
        ASSERT_TRUE(call(act, e, "preventDefault", {}));
        // The event was made with the default flags and is not cancelable, so the preventDefault
        // above has no effect.
        EXPECT_FALSE(call(act, e, "isDefaultPrevented", {})->coerce_to_boolean());
        ASSERT_TRUE(call(act, e, "stopImmediatePropagation", {}));
        ASSERT_TRUE(call(act, e, "stopPropagation", {}));
        // The weaker stopPropagation comes second and must not downgrade the immediate stop.
        EXPECT_EQ(record(e).propagation, PropagationMode::StopImmediate);

        struct Case {
            Object event;
            std::vector<Value> args;  // of formatToString; empty: toString
            const char* text;
        };
        Object change = event(act, "change");
        Object a = event(act, "a", true, true);
        // The first argument of formatToString is the name to print and the others are property
        // names. Strings appear in quotes, while null, Booleans and numbers stand bare, as in
        // target=null.
        const Case cases[] = {
            {change, {}, "[Event type=\"change\" bubbles=false cancelable=false eventPhase=2]"},
            {a, {}, "[Event type=\"a\" bubbles=true cancelable=true eventPhase=2]"},
            {a, {str(act, "X")}, "[X]"},
            {a,
             {str(act, "Y"), str(act, "type"), str(act, "target"), str(act, "bubbles")},
             "[Y type=\"a\" target=null bubbles=true]"},
        };
        for (const Case& c : cases) {
            auto r = c.args.empty() ? call(act, c.event, "toString", {})
                                    : call(act, c.event, "formatToString", c.args);
            ASSERT_TRUE(r) << r.error().to_string(act);
            EXPECT_EQ(text(act, *r), c.text);
        }
        // A name the sealed class lacks is a ReferenceError.
        auto missing = call(act, a, "formatToString", {str(act, "Z"), str(act, "nothing")});
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().to_string(act).find("ReferenceError"), std::string::npos);
    });
}

TEST_F(EventsTest, TheHostsEventConstructorsNeverThrow) {
    run([&](Activation& act, EventsRoot&) {
        const SystemClasses& c = act.avm2().classes();
        Object bare = EventObject::bare_event(act, "added", true);
        EXPECT_EQ(bare.instance_class(), c.event.inner_class_definition());
        EXPECT_TRUE(record(bare).bubbles);
        EXPECT_EQ(record(bare).event_type.to_utf8(), "added");

        // Passes no display object, as a click with no known target would. The coordinates and
        // related object must still be readable afterwards.
        Object right = EventObject::mouse_event_click(act, nullptr, MouseButton::Right);
        EXPECT_EQ(right.instance_class(), c.mouse_event.inner_class_definition());
        EXPECT_EQ(record(right).event_type.to_utf8(), "rightClick");
        EXPECT_TRUE(record(right).bubbles);
        EXPECT_FALSE(record(right).cancelable);
        EXPECT_EQ(text(act, get(act, right, "delta")), "0");
        EXPECT_TRUE(get(act, right, "relatedObject").is_null());
        EXPECT_FALSE(get(act, right, "shiftKey").coerce_to_boolean());
        for (MouseButton b : {MouseButton::Left, MouseButton::Middle}) {
            Object m = EventObject::mouse_event_click(act, nullptr, b);
            EXPECT_EQ(record(m).event_type.to_utf8(), b == MouseButton::Left ? "click" : "middleClick");
        }
        // The -3 comes back as the delta, and the event does not bubble, in contrast to the clicks
        // above.
        Object wheel = EventObject::mouse_event(act, common::AvmString::new_utf8(act.gc(), "mouseWheel"),
                                                nullptr, nullptr, -3, false, MouseButton::Left);
        EXPECT_EQ(text(act, get(act, wheel, "delta")), "-3");
        EXPECT_FALSE(record(wheel).bubbles);

        Object focus = EventObject::focus_event(act, "keyFocusChange", true, nullptr, 9);
        EXPECT_EQ(focus.instance_class(), c.focus_event.inner_class_definition());
        EXPECT_TRUE(record(focus).bubbles);
        EXPECT_TRUE(record(focus).cancelable);
        EXPECT_EQ(text(act, get(act, focus, "direction")), "none");
        EXPECT_EQ(text(act, get(act, focus, "keyCode")), "9");

        Object link = EventObject::text_event(act, common::AvmString::new_utf8(act.gc(), "event:go"));
        EXPECT_EQ(record(link).event_type.to_utf8(), "link");
        EXPECT_EQ(text(act, get(act, link, "text")), "event:go");

        const std::pair<std::string_view, std::string_view> pairs[] = {
            {"code", "NetConnection.Connect.Closed"}, {"level", "status"}};
        Object net = EventObject::net_status_event(act, pairs);
        EXPECT_EQ(record(net).event_type.to_utf8(), "netStatus");
        EXPECT_FALSE(record(net).bubbles);
        EXPECT_FALSE(record(net).cancelable);
        // The pairs arrive as properties of a separate info object and not on the event itself.
        Object info = get(act, net, "info").as_object();
        EXPECT_EQ(text(act, get(act, info, "code")), "NetConnection.Connect.Closed");
        EXPECT_EQ(text(act, get(act, info, "level")), "status");
    });
}

// Redirects the log for as long as it lives. Tests declare it outside run, so that the text can
// still be read after the callback has returned.
class LogLines {
public:
    LogLines() {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        // Lines take the form level|message, so a test can look for "error|" or "warning|"
        // together with the start of the message.
        sink->set_pattern("%l|%v");
        set_log_sinks({sink});
    }
    // The capturing sink refers to out_, so it is replaced here, before the members are destroyed.
    // What gets installed is a plain stderr sink, not whatever was set before.
    ~LogLines() { set_log_sinks({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// An AS3 movie with no tags.
common::SwfMovie as3_movie(gc::Mutation& mc) {
    static const uint8_t bytes[] = {'F', 'W', 'S',  10,   21,   0, 0, 0, 0x00, 0x00, 24,
                                    1,   0,   0x44, 0x11, 0x08, 0, 0, 0, 0,    0};
    auto data = common::SwfMovieData::from_data(bytes, "file:///as3.swf", std::nullopt, std::nullopt);
    EXPECT_TRUE(data);
    return common::SwfMovie::make(mc, std::move(*data));
}

// The stage holding root A, A holding B, B holding C; every clip but the ones
// named in `bare` has an AS3 object (a Sprite that never ran its constructor).
struct Tree {
    gc::Gc<display_object::Stage> stage;
    std::map<std::string, gc::Gc<display_object::MovieClip>> clips;
    // Has no entry for a clip named in `bare`, whereas `clips` holds all three. Reading a bare
    // name with [] would insert an empty object.
    std::map<std::string, Object> objects;
};

// Each clip is placed at depth 1 of the previous one, starting from the stage. Clips and objects
// are linked both ways: the object is made for the clip, and the clip is told its object, which is
// what a search through the display parents finds.
Tree make_tree(Activation& act, ClassObject sprite, std::set<std::string> bare = {}) {
    gc::Mutation& mc = act.gc();
    Tree t;
    t.stage = display_object::Stage::create(mc, 100, 100, false, false);
    common::SwfMovie movie = as3_movie(mc);
    vindle::DisplayObject parent(t.stage);
    for (const char* name : {"A", "B", "C"}) {
        auto clip = display_object::MovieClip::create(mc, movie);
        replace_at_depth(mc, parent, vindle::DisplayObject(clip), 1);
        if (!bare.contains(name)) {
            Object o = StageObject::for_display_object(mc, gc::Gc<gc::Object>(clip), sprite);
            clip->set_avm2_object(mc, o.gc_object());
            t.objects[name] = o;
            Listeners::names[o.ptr().get()] = name;
        }
        t.clips[name] = clip;
        parent = vindle::DisplayObject(clip);
    }
    // Marks A as the root of the tree. The tests that attach a LoaderInfo do so on A and expect to
    // find it from C.
    t.clips["A"]->base().set_flag(DisplayObjectFlags::IS_ROOT, true);
    return t;
}

TEST_F(EventsTest, DisplayTargetsDispatchThroughTheirAncestors) {
    run([&](Activation& act, EventsRoot&) {
        ClassObject sprite = class_object(act, "flash.display", "Sprite");
        Tree t = make_tree(act, sprite);
        Object a = t.objects["A"];
        Object b = t.objects["B"];
        Object c = t.objects["C"];
        add(act, a, "go", 0, true);
        add(act, b, "go", 1, true);
        add(act, c, "go", 2);
        add(act, b, "go", 3);
        add(act, a, "go", 4);
        // Nearest parent first, without C itself. The stage is missing because it was given no AS3
        // object.
        EXPECT_EQ(events::ancestor_path(c), (std::vector<Object>{b, a}));
        EXPECT_TRUE(dispatch(act, c, event(act, "go", true)));
        EXPECT_EQ(joined(Listeners::log), "0@A 1@B 2@C 3@B 4@A");
        // A dispatcher made with C as its target: C's ancestors take part, C's
        // own listeners do not.
        Listeners::log.clear();
        Object d = dispatcher(act, "d", {Value::object(c)});
        add(act, d, "go", 5);
        Object e = event(act, "go", true);
        EXPECT_TRUE(dispatch(act, d, e));
        // Listener 5 belongs to d but reports C as its current target, and it takes the place of
        // C's own listener 2. The rest of the path is the same as for a dispatch on C.
        EXPECT_EQ(joined(Listeners::log), "0@A 1@B 5@C 3@B 4@A");
        EXPECT_EQ(record(e).target, c);
        // willTrigger asks up the parents.
        EXPECT_TRUE(call(act, c, "willTrigger", {str(act, "go")})->coerce_to_boolean());
        add(act, a, "onlyA", 6);
        EXPECT_TRUE(call(act, c, "willTrigger", {str(act, "onlyA")})->coerce_to_boolean());
        // The dispatcher is not a display object itself; the search goes up from its target C.
        EXPECT_TRUE(call(act, d, "willTrigger", {str(act, "onlyA")})->coerce_to_boolean());
        EXPECT_FALSE(call(act, c, "willTrigger", {str(act, "none")})->coerce_to_boolean());
    });
}

TEST_F(EventsTest, AVideosAs3ObjectIsADispatchTarget) {
    // The player finds the AS3 object of a display object to send it events
    // ("added" and the like): a video's counts as a clip's does, and its
    // events bubble through its parents.
    run([&](Activation& act, EventsRoot& root) {
        gc::Mutation& mc = act.gc();
        common::SwfMovie movie = as3_movie(mc);
        auto clip = display_object::MovieClip::create(mc, movie);
        auto video = display_object::Video::create(mc, movie);
        replace_at_depth(mc, vindle::DisplayObject(clip), vindle::DisplayObject(video), 1);
        // A display object without an AS3 object gives an empty one, so a caller has to check
        // before it dispatches.
        EXPECT_FALSE(events::display_script_object(vindle::DisplayObject(video)));
        Object v = StageObject::for_display_object(mc, gc::Gc<gc::Object>(video),
                                                   class_object(act, "flash.media", "Video"));
        video->set_avm2_object(mc, v.gc_object());
        Object c = StageObject::for_display_object(mc, gc::Gc<gc::Object>(clip),
                                                   class_object(act, "flash.display", "Sprite"));
        clip->set_avm2_object(mc, c.gc_object());
        EXPECT_EQ(events::display_script_object(vindle::DisplayObject(video)), v);
        EXPECT_EQ(events::display_script_object(vindle::DisplayObject(clip)), c);
        Listeners::names[v.ptr().get()] = "v";
        Listeners::names[c.ptr().get()] = "c";
        add(act, v, "added", 0);
        add(act, c, "added", 1);
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        Object target = events::display_script_object(vindle::DisplayObject(video));
        ASSERT_TRUE(target);
        // Uses the runtime's entry point, which takes an update context, as the player would when
        // it sends "added".
        EXPECT_TRUE(Avm2::dispatch_event(context, EventObject::bare_event(act, "added", true), target));
        EXPECT_EQ(joined(Listeners::log), "0@v 1@c");
    });
}

TEST_F(EventsTest, AParentWithoutAnAs3ObjectIsSkippedByDispatchButEndsWillTrigger) {
    run([&](Activation& act, EventsRoot&) {
        Tree t = make_tree(act, class_object(act, "flash.display", "Sprite"), {"B"});
        Object a = t.objects["A"];
        Object c = t.objects["C"];
        add(act, a, "go", 0, true);
        add(act, a, "go", 1);
        add(act, c, "go", 2);
        EXPECT_TRUE(dispatch(act, c, event(act, "go", true)));
        // B is passed over and A is reached in both phases, with 0 on the way in and 1 on the way
        // out.
        EXPECT_EQ(joined(Listeners::log), "0@A 2@C 1@A");
        add(act, a, "onlyA", 3);
        // Although a dispatch from C would reach A, willTrigger gives up at B. The two walks up
        // the parents differ here on purpose, so they cannot share one loop as they stand.
        EXPECT_FALSE(call(act, c, "willTrigger", {str(act, "onlyA")})->coerce_to_boolean());
    });
}

TEST_F(EventsTest, AnUncaughtErrorOfALoadedMovieTravelsUpItsLoaders) {
    run([&](Activation& act, EventsRoot&) {
        gc::Mutation& mc = act.gc();
        Tree t = make_tree(act, class_object(act, "flash.display", "Sprite"));
        auto root = t.clips["A"];
        Object root_info = LoaderInfoObject::not_yet_loaded(act, root->movie(), nullptr, Object(), false);
        root_info.as<LoaderInfoObjectData>()->set_loaded(mc, vindle::DisplayObject(root));
        root->shared()->loader_info.set(mc, root_info.gc_object());
        // A Loader in the root clip, loading another movie.
        auto display = display_object::LoaderDisplay::create(mc, root->movie());
        // Depth 2, because clip B already occupies depth 1 of the root.
        replace_at_depth(mc, vindle::DisplayObject(root), vindle::DisplayObject(display), 2);
        Object loader = StageObject::for_display_object(mc, gc::Gc<gc::Object>(display),
                                                        class_object(act, "flash.display", "Loader"));
        Object loader_events = make(act, "flash.events", "UncaughtErrorEvents");
        // The slot is filled by hand because the Loader object was made for the display object
        // without running its constructor.
        ASSERT_TRUE(loader.set_slot(layout::flash::display::loader::_uncaught_error_events.index(),
                                    Value::object(loader_events), act));
        Object inner = LoaderInfoObject::not_yet_loaded(act, as3_movie(mc), vindle::DisplayObject(display),
                                                        loader, false);
        Object inner_events = inner.as<LoaderInfoObjectData>()->uncaught_error_events();
        Object root_events = root_info.as<LoaderInfoObjectData>()->uncaught_error_events();
        Listeners::names[inner_events.ptr().get()] = "inner";
        Listeners::names[loader_events.ptr().get()] = "loader";
        Listeners::names[root_events.ptr().get()] = "root";
        int n = 0;
        // Gives each object a capture listener and then a plain one: inner gets 0 and 1, loader 2
        // and 3, root 4 and 5.
        for (Object o : {inner_events, loader_events, root_events}) {
            add(act, o, "uncaughtError", n++, true);
            add(act, o, "uncaughtError", n++, false);
        }
        Avm2::dispatch_uncaught_error(act, inner, str(act, "lost"));
        // The error is targeted at inner, with loader and root as its ancestors. Capture runs 4
        // then 2, the target runs 1, and bubbling runs 3 then 5. Listener 0 is a capture one on
        // the target itself, so it is absent.
        EXPECT_EQ(joined(Listeners::log), "4@root 2@loader 1@inner 3@loader 5@root");
    });
}

TEST_F(EventsTest, AListenerErrorOnADisplayTargetGoesToItsRootsLoaderInfo) {
    LogLines log;
    run([&](Activation& act, EventsRoot&) {
        Tree t = make_tree(act, class_object(act, "flash.display", "Sprite"));
        Object info = LoaderInfoObject::not_yet_loaded(act, t.clips["A"]->movie(), nullptr, Object(), false);
        info.as<LoaderInfoObjectData>()->set_loaded(act.gc(), vindle::DisplayObject(t.clips["A"]));
        t.clips["A"]->shared()->loader_info.set(act.gc(), info.gc_object());
        // Found from C, two levels below the root that holds it, and in the next check from the
        // movie alone.
        EXPECT_EQ(Avm2::loader_info_of(act, vindle::DisplayObject(t.clips["C"])), info);
        EXPECT_EQ(Avm2::loader_info_of_movie(act, t.clips["C"]->movie()), info);
        Object errors = info.as<LoaderInfoObjectData>()->uncaught_error_events();
        Listeners::names[errors.ptr().get()] = "errors";
        add(act, errors, "uncaughtError", 0);
        add(act, t.objects["C"], "click", 1);
        Listeners::actions[1] = [&](Activation& inner, Object) -> Result<Value> {
            return fail(make_error_2007(inner, "click"));
        };
        // The listener's error does not come out of dispatchEvent: the call succeeds and still
        // answers true.
        EXPECT_TRUE(dispatch(act, t.objects["C"], event(act, "click", true)));
        EXPECT_EQ(joined(Listeners::log), "1@C 0@errors");
        // An error event nobody took on a display target reaches the same
        // LoaderInfo, carrying the event itself.
        Listeners::log.clear();
        Object io = make(act, "flash.events", "IOErrorEvent", {str(act, "ioError")});
        // False because neither B nor its ancestor A listens for ioError. This unheard case is
        // what sends the event on to the LoaderInfo.
        EXPECT_FALSE(events::dispatch_event(act, t.objects["B"], io, false));
        EXPECT_EQ(joined(Listeners::log), "0@errors");
        ASSERT_FALSE(Listeners::events_seen.empty());
        EXPECT_EQ(get(act, Listeners::events_seen.back(), "error").as_object(), io);
    });
    EXPECT_NE(
        log.text().find("error|Error dispatching event \"click\": TypeError: Error #2007: Parameter click"),
        std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("warning|Unhandled ioError event"), std::string::npos) << log.text();
}

TEST_F(EventsTest, AThrowingListenerIsLoggedAndTheOthersRun) {
    LogLines log;
    run([&](Activation& act, EventsRoot&) {
        Object d = dispatcher(act, "d");
        add(act, d, "click", 0);
        add(act, d, "click", 1);
        Listeners::actions[0] = [&](Activation& inner, Object) -> Result<Value> {
            return fail(make_error_2007(inner, "thing"));
        };
        // Listener 0 fails and listener 1 still runs, with the caller seeing a normal result. The
        // dispatcher is no display object, so the failure is checked in the log alone.
        EXPECT_TRUE(dispatch(act, d, event(act, "click")));
        EXPECT_EQ(joined(Listeners::log), "0@d 1@d");
    });
    EXPECT_NE(
        log.text().find("error|Error dispatching event \"click\": TypeError: Error #2007: Parameter thing "
                        "must be non-null."),
        std::string::npos)
        << log.text();
}

TEST_F(EventsTest, UncaughtErrorsGoToTheLoaderInfoOnce) {
    LogLines log;
    run([&](Activation& act, EventsRoot& root) {
        Object info = LoaderInfoObject::not_yet_loaded(act, common::SwfMovie(), nullptr, Object(), false);
        // Making a LoaderInfo enters it in the runtime's list without any further call.
        ASSERT_EQ(root.avm2->loader_info_list.size(), 1u);
        Object events = info.as<LoaderInfoObjectData>()->uncaught_error_events();
        ASSERT_TRUE(events);
        EXPECT_EQ(events.instance_class(),
                  act.avm2().classes().uncaught_error_events.inner_class_definition());
        Listeners::names[events.ptr().get()] = "errors";
        add(act, events, "uncaughtError", 0);
        // The listener's own error is logged, not dispatched again.
        Listeners::actions[0] = [&](Activation& inner, Object) -> Result<Value> {
            return fail(make_error_2007(inner, "inner"));
        };
        Avm2::report_uncaught_error(act, info, Error::thrown(act, str(act, "outer")), "Error running a test");
        // A single entry: the failure of listener 0 did not start another round to the same
        // listener, which would otherwise repeat without end.
        EXPECT_EQ(joined(Listeners::log), "0@errors");
        ASSERT_EQ(Listeners::events_seen.size(), 1u);
        Object seen = Listeners::events_seen[0];
        EXPECT_EQ(seen.instance_class(), act.avm2().classes().uncaught_error_event.inner_class_definition());
        EXPECT_EQ(text(act, get(act, seen, "error")), "outer");
        EXPECT_TRUE(record(seen).bubbles);
        EXPECT_TRUE(record(seen).cancelable);
        // The flag that prevents this nesting must be lowered again even though the listener
        // failed, or later errors would not be dispatched.
        EXPECT_FALSE(act.avm2().dispatching_uncaught_error);

        // An error event nobody took: a warning, and an uncaught error where a
        // LoaderInfo is found (none here).
        Listeners::log.clear();
        Object io = make(act, "flash.events", "IOErrorEvent", {str(act, "ioError")});
        Object d = dispatcher(act, "d");
        EXPECT_FALSE(events::dispatch_event(act, d, io, false));
        Object un = make(act, "flash.events", "UncaughtErrorEvent", {});
        EXPECT_FALSE(events::dispatch_event(act, d, un, false));
        EXPECT_TRUE(Listeners::log.empty());
    });
    const std::string text = log.text();
    EXPECT_NE(
        text.find("error|Error dispatching event \"uncaughtError\": TypeError: Error #2007: Parameter inner"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("error|Error running a test: outer"), std::string::npos) << text;
    EXPECT_NE(text.find("warning|Unhandled ioError event"), std::string::npos) << text;
    // An uncaughtError event that nobody took gets no warning, unlike the ioError one before it.
    EXPECT_EQ(text.find("Unhandled uncaughtError event"), std::string::npos) << text;
}

#else

// Can reuse the suite name because the fixture is not defined in this branch. GoogleTest does not
// allow TEST and TEST_F to be mixed under one suite name.
TEST(EventsTest, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library is not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle::avm2
