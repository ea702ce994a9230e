// Event delivery against calling the same listeners directly: the
// "enterFrame" broadcast to 10,000 weakly registered objects, and one bubbling
// event through a 16-deep display path with a listener on every level.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

// The GC root that owns the VM. interner is declared first because members are built in
// declaration order and the Avm2 constructor takes it. trace has to visit both, since what they
// hold is reached from here.
struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<Avm2> avm2;
};

// Shared by the listeners of all four benchmarks and never reset, so it is a visible side effect
// rather than a per-run count.
uint64_t calls = 0;

// The listener body does almost nothing, which leaves the cost of reaching it as the main part of
// both timings.
Result<Value> count_call(Activation&, Value, std::span<const Value>) {
    ++calls;
    return Value::undefined();
}

// Builds a new method and a new function object on each call, so 10,000 listeners are 10,000
// separate objects, as separate script closures would be. The single ParamConfig declares the
// event argument that delivery passes.
Object listener(Activation& act) {
    auto m = act.gc().alloc<MethodData>();
    m->is_native = true;
    m->native = &count_call;
    m->signature.push_back(ParamConfig{});
    return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                       Object());
}

// Looks a class up by package and name in the player globals domain, so load_player_globals must
// have run. The name has to be that of an existing class, because the result is unwrapped
// directly.
ClassObject library_class(Activation& act, std::string_view package, std::string_view name) {
    Namespace ns =
        Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                           QName(ns, act.strings().intern_static(name)));
    return *ClassObject::from_object(value->as_object());
}

// Calls a method by name through call_property, the same lookup by multiname that a script call
// needs, so callers do not depend on the native function behind it.
Result<Value> call(Activation& act, Object o, std::string_view name, std::vector<Value> args) {
    Multiname m = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                       common::AvmString::new_utf8(act.gc(), name));
    return call_property(act, Value::object(o), m, args);
}

// Registers through the script method addEventListener. The arguments after the listener are
// useCapture, priority and useWeakReference. With useCapture false, the listener runs at the
// target and while bubbling, which the deep path benchmark relies on.
void add(Activation& act, Object d, std::string_view type, Object f, bool weak) {
    (void)call(act, d, "addEventListener",
               {Value::string(common::AvmString::new_utf8(act.gc(), type)), Value::object(f),
                Value::boolean(false), Value::integer(0), Value::boolean(weak)});
}

// Runs `f(activation, root)` with the class library loaded.
template <class F>
void with_library(F&& f) {
    // One mutation scope spans the setup and the timed loop, so objects held just by local vectors
    // stay usable throughout. The order matters: the activation needs the VM, and f looks up
    // classes that exist once the globals are loaded.
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        Avm2::load_player_globals(act);
        root.avm2->error_builder = &globals::library_error_builder();
        f(act, root);
    });
}

constexpr int BROADCAST_OBJECTS = 10'000;

// Objects and listeners are kept alive by the vectors (the broadcast list
// holds the objects weakly, the listeners are registered weakly as well).
void enter_frame_broadcast_ours(benchmark::State& state) {
    with_library([&](Activation& act, Root& root) {
        ClassObject dispatcher = library_class(act, "flash.events", "EventDispatcher");
        std::vector<Object> objects, listeners;
        for (int i = 0; i < BROADCAST_OBJECTS; ++i) {
            objects.push_back(dispatcher.construct_with_args(act, {})->as_object());
            listeners.push_back(listener(act));
            add(act, objects.back(), "enterFrame", listeners.back(), true);
        }
        // The broadcast takes an update context instead of an activation, so one is put together
        // here from the same interner and VM. avm2 has to be set before the first broadcast.
        UpdateContext context(act.gc(), root.interner);
        context.avm2 = root.avm2.get();
        // Made once and reused for each broadcast, so the timing leaves out event construction.
        // The anchor shares one event in the same way.
        Object event = EventObject::bare_event(act, "enterFrame", false);
        // One iteration delivers to 10,000 listeners, so a reported 1000 microseconds would mean
        // 0.1 microseconds per listener.
        for (auto _ : state) Avm2::broadcast_event(context, event, act.avm2().classes().broadcast_filter);
        benchmark::DoNotOptimize(calls);
    });
}
BENCHMARK(enter_frame_broadcast_ours)->Unit(benchmark::kMicrosecond);

// Makes the same 10,000 calls with no dispatchers and no registration. The difference from ours is
// what the broadcast list, the weak references and the dispatch add.
void enter_frame_broadcast_anchor(benchmark::State& state) {
    with_library([&](Activation& act, Root&) {
        std::vector<Object> listeners;
        for (int i = 0; i < BROADCAST_OBJECTS; ++i) listeners.push_back(listener(act));
        const Value event = Value::object(EventObject::bare_event(act, "enterFrame", false));
        for (auto _ : state)
            for (const Object& f : listeners)
                (void)call_value(act, Value::object(f), Value::null(), std::span<const Value>(&event, 1));
        benchmark::DoNotOptimize(calls);
    });
}
BENCHMARK(enter_frame_broadcast_anchor)->Unit(benchmark::kMicrosecond);

constexpr int PATH_DEPTH = 16;

// MovieClip::create needs a movie to belong to, so a small one is parsed from memory. Its URL is
// just a label, and no file is read.
common::SwfMovie as3_movie(gc::Mutation& mc) {
    static const uint8_t bytes[] = {'F', 'W', 'S',  10,   21,   0, 0, 0, 0x00, 0x00, 24,
                                    1,   0,   0x44, 0x11, 0x08, 0, 0, 0, 0,    0};
    auto data = common::SwfMovieData::from_data(bytes, "file:///as3.swf", std::nullopt, std::nullopt);
    return common::SwfMovie::make(mc, std::move(*data));
}

void deep_path_dispatch_ours(benchmark::State& state) {
    with_library([&](Activation& act, Root&) {
        gc::Mutation& mc = act.gc();
        ClassObject sprite = library_class(act, "flash.display", "Sprite");
        auto stage = display_object::Stage::create(mc, 100, 100, false, false);
        common::SwfMovie movie = as3_movie(mc);
        // Starts at the stage and moves down one clip per turn, giving stage, clip 0, clip 1 and
        // so on to clip 15, each the child of the one before.
        DisplayObject parent(stage);
        std::vector<Object> levels;
        std::vector<gc::Gc<display_object::MovieClip>> clips;
        for (int i = 0; i < PATH_DEPTH; ++i) {
            auto clip = display_object::MovieClip::create(mc, movie);
            replace_at_depth(mc, parent, DisplayObject(clip), 1);
            // The clips are created natively, so their script objects are attached by hand. The
            // links go both ways: the stage object is made for the clip, and set_avm2_object
            // stores it on the clip.
            Object o = StageObject::for_display_object(mc, gc::Gc<gc::Object>(clip), sprite);
            clip->set_avm2_object(mc, o.gc_object());
            add(act, o, "go", listener(act), false);
            levels.push_back(o);
            clips.push_back(clip);
            parent = DisplayObject(clip);
        }
        ClassObject event_class = library_class(act, "flash.events", "Event");
        // The event type and the bubbles flag. The type must equal the "go" the listeners were
        // added with, and without bubbling the 15 listeners above the target would not run.
        const Value args[] = {Value::string(common::AvmString::new_utf8(mc, "go")), Value::boolean(true)};
        for (auto _ : state) {
            // A fresh event each time, as the player makes one per delivery.
            Object event = EventObject::from_class_and_args(act, event_class, args);
            // The target is the innermost clip, so one dispatch climbs the whole path and calls 16
            // listeners.
            events::dispatch_event(act, levels.back(), event, false);
        }
        benchmark::DoNotOptimize(calls);
    });
}
BENCHMARK(deep_path_dispatch_ours)->Unit(benchmark::kMicrosecond);

// Calls 16 listeners in a row with no display tree, so the difference from ours is the cost of
// finding the path and walking its phases.
void deep_path_dispatch_anchor(benchmark::State& state) {
    with_library([&](Activation& act, Root&) {
        std::vector<Object> listeners;
        for (int i = 0; i < PATH_DEPTH; ++i) listeners.push_back(listener(act));
        ClassObject event_class = library_class(act, "flash.events", "Event");
        const Value args[] = {Value::string(common::AvmString::new_utf8(act.gc(), "go")),
                              Value::boolean(true)};
        for (auto _ : state) {
            // Built inside the loop as in ours, so event construction weighs equally on both
            // sides.
            const Value event = Value::object(EventObject::from_class_and_args(act, event_class, args));
            for (const Object& f : listeners)
                (void)call_value(act, Value::object(f), Value::null(), std::span<const Value>(&event, 1));
        }
        benchmark::DoNotOptimize(calls);
    });
}
BENCHMARK(deep_path_dispatch_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
