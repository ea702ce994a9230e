#pragma once
// A small arena for the player-core tests: stand-in display objects and script
// objects, and a root holding the string interner and the structures under test.

#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/frame_lifecycle.hpp"
#include "core/orphans.hpp"
#include "core/script/action_queue.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "gc/gc.hpp"
#include "gc/handle.hpp"

namespace vindle::core_testing {

inline int g_clips_alive = 0;

// Stands in for a display object: a name and the AVM1 removal flags.
struct Clip final : gc::Object {
    explicit Clip(std::string n) : name(std::move(n)) { ++g_clips_alive; }
    ~Clip() override { --g_clips_alive; }
    void trace(gc::Tracer&) const override {}
    std::string name;
    bool removed = false;
    bool pending_removal = false;
};

// Stands in for an AVM1 object.
struct ScriptObject final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// The action queue's types for these tests: bodies and values are plain ints.
struct TestActionTypes {
    using Clip = gc::Gc<core_testing::Clip>;
    using ActionBody = int;
    using Object = gc::Gc<ScriptObject>;
    using Value = int;
    static bool removed(const Clip& c) { return c->removed; }
    static bool pending_removal(const Clip& c) { return c->pending_removal; }
};

}  // namespace vindle::core_testing

template <>
struct vindle::gc::HandleTraits<int> : vindle::gc::UntracedHandle<int> {};

namespace vindle::core_testing {

using ClipRef = gc::Gc<Clip>;
using Queue = BasicActionQueue<TestActionTypes>;
using Types = ActionTypes<TestActionTypes>;

struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        queue.trace(t);
        orphans.trace(t);
        callbacks.trace(t);
        t.visit_all(kept);
    }
    common::AvmStringInterner interner;
    Queue queue;
    BasicOrphanManager<ClipRef> orphans;
    EndOfFrameCallbacks<ClipRef> callbacks;
    std::vector<gc::Member<Clip>> kept;  // clips held strongly
};

inline gc::Arena<Root> make_arena() {
    return gc::Arena<Root>([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
}

}  // namespace vindle::core_testing
