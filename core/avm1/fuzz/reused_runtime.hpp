// The runtime the avm1_run fuzz target runs its inputs on: one per version
// group, made once, and put back between inputs into the state it had when it
// was made, so that an input runs on what equals a fresh runtime without
// paying for the making of the built-ins (most of what a fresh runtime per
// input cost).
//
// Putting back: every object the built runtime holds (the built-ins, their
// prototypes, scopes and payloads) is recorded once it is made, with its
// properties in order (names, values, attributes, getters and setters), its
// native payload, its watchers and interfaces (none). After an input the
// objects whose record no longer matches get it back, the environment's own
// fields and the runtime's per-run state (stack, registers, constant pool,
// caches, halt) are made anew, and a full collection frees what the input
// made: nothing the input made is reachable any more (the interner holds its
// strings weakly), and the heap starts each input as it started the last one.
//
// Objects of a kind the record does not know end the process when recorded:
// a new kind of built-in payload needs its state recorded here first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "gc/gc.hpp"

namespace vindle::avm1::fuzz_support {

// The record's compares and copies are the same work for every input: they
// count nothing and call no comparison hooks (a fuzz build's hooks cost more
// than the compares).
#if defined(__clang__)
#define VINDLE_RECORD_NOT_COUNTED __attribute__((no_sanitize("coverage")))
#else
#define VINDLE_RECORD_NOT_COUNTED
#endif

// Whether two values are the same value (the same kind, the same number by
// its bits, the same object or string by identity).
VINDLE_RECORD_NOT_COUNTED inline bool same_value(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (a.holds_pointer()) return a.gc_ptr() == b.gc_ptr();
    if (a.kind() == ValueKind::Number || a.kind() == ValueKind::Bool) {
        const double x = a.as_number_raw();
        const double y = b.as_number_raw();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return true;
}

VINDLE_RECORD_NOT_COUNTED inline bool same_properties(const PropertyMap<Property>& a,
                                                      const PropertyMap<Property>& b) {
    if (a.size() != b.size() || a.is_prototype() != b.is_prototype()) return false;
    const auto ea = a.entries();
    const auto eb = b.entries();
    for (size_t i = 0; i < ea.size(); ++i) {
        const auto& x = ea[i];
        const auto& y = eb[i];
        if (x.name.repr() != y.name.repr() || x.hash != y.hash || x.value.id != y.value.id ||
            x.value.attributes != y.value.attributes || !same_value(x.value.data, y.value.data) ||
            x.value.getter() != y.value.getter() || x.value.setter() != y.value.setter())
            return false;
    }
    return true;
}

VINDLE_RECORD_NOT_COUNTED inline bool same_native(const NativeObject& a, const NativeObject& b) {
    return a.kind == b.kind && same_value(a.primitive, b.primitive) && a.display.gc() == b.display.gc() &&
           a.state == b.state;
}

// The state of a built runtime's objects, recorded once and put back on demand.
class BuiltinsRecord {
public:
    // Records every object reachable from `env`.
    void take(const GlobalEnv& env) {
        env_ = env;
        std::unordered_set<const gc::Object*> seen;
        std::vector<const gc::Object*> pending;
        auto reach = [&](const gc::Object* o) {
            if (o != nullptr && seen.insert(o).second) pending.push_back(o);
        };
        auto reach_value = [&](const Value& v) { reach(v.gc_ptr()); };
        reach(env.global.get().get());
        reach(env.scope.get().get());
        for (const auto& e : env.constructor_registry.entries()) {
            reach(e.name.repr().get());
            reach_value(e.value);
        }
        for (const gc::Member<ObjectData>* m :
             {&env.object_proto, &env.object_class, &env.function_proto, &env.array_class,
              &env.xml_node_class, &env.xml_class, &env.shared_object_class, &env.date_class,
              &env.file_reference_proto, &env.string_class, &env.string_proto})
            reach(m->get().get());
        for (const auto& m : env.string_methods) reach(m.get().get());
        while (!pending.empty()) {
            const gc::Object* o = pending.back();
            pending.pop_back();
            if (const auto* d = dynamic_cast<const ObjectData*>(o)) {
                if (!d->watchers.empty() || d->interfaces() != nullptr)
                    vindle::fatal("a built-in object with watchers or interfaces: not recorded");
                if (d->native.display) vindle::fatal("a built-in object of a display object: not recorded");
                auto* data = const_cast<ObjectData*>(d);
                objects_.push_back(SavedObject{data, std::make_unique<PropertyMap<Property>>(d->properties),
                                               d->properties.is_prototype(), d->native});
                for (const auto& e : d->properties.entries()) {
                    reach(e.name.repr().get());
                    reach_value(e.value.data);
                    reach(e.value.getter().get());
                    reach(e.value.setter().get());
                }
                reach_value(d->native.primitive);
                reach(d->native.state.get());
            } else if (const auto* s = dynamic_cast<const Scope*>(o)) {
                scopes_.push_back(
                    SavedScope{const_cast<Scope*>(s), s->values.get(), s->parent.get(), s->kind});
                reach(s->values.get().get());
                reach(s->parent.get().get());
            } else if (const auto* f = dynamic_cast<const FunctionObject*>(o)) {
                // Made once and never changed: kept as it is.
                if (f->call && f->call->action) vindle::fatal("a built-in script function: not recorded");
                kept_.push_back(o);
            } else if (const auto* str = dynamic_cast<const common::AvmStringRepr*>(o)) {
                // Strings never change what they read.
                reach(str->owner().get());
                kept_.push_back(o);
            } else if (const auto* acc = dynamic_cast<const PropertyAccessors*>(o)) {
                // A record of accessors is never changed either.
                reach(acc->getter.get());
                reach(acc->setter.get());
                kept_.push_back(o);
            } else {
                vindle::fatal(std::string("a built-in object of a kind not recorded: ") + typeid(*o).name());
            }
        }
    }

    // Puts back every recorded object that changed, and the environment's own
    // fields; gives the number of objects put back.
    VINDLE_RECORD_NOT_COUNTED size_t restore(gc::Mutation& mc, GlobalEnv& env) const {
        size_t restored = 0;
        for (const SavedObject& s : objects_) {
            ObjectData& o = *s.object;
            bool changed = false;
            if (o.properties.is_prototype() != s.prototype || !same_properties(o.properties, *s.properties)) {
                // A map made anew: its storage, index and stamps are its own,
                // and cached lookups of the old one no longer hold.
                std::destroy_at(&o.properties);
                std::construct_at(&o.properties, *s.properties);
                if (s.prototype) o.properties.mark_prototype();
                changed = true;
            }
            if (!o.watchers.empty() || o.interfaces() != nullptr) {
                o.watchers = ObjectData::Watchers();
                changed = true;
            }
            if (!same_native(o.native, s.native)) {
                o.native = s.native;
                changed = true;
            }
            if (changed) ++restored;
        }
        for (const SavedScope& s : scopes_) {
            if (s.scope->values.get() != s.values || s.scope->parent.get() != s.parent ||
                s.scope->kind != s.kind) {
                s.scope->values.set(mc, s.values);
                s.scope->parent.set(mc, s.parent);
                s.scope->kind = s.kind;
                ++restored;
            }
        }
        env = env_;
        return restored;
    }

    size_t object_count() const { return objects_.size() + scopes_.size() + kept_.size(); }

    // Keeps everything recorded alive: an input that drops a built-in from
    // every object must not let it be freed before it is put back.
    void trace(gc::Tracer& t) const {
        env_.trace(t);
        for (const SavedObject& s : objects_) {
            t.visit_object(s.object);
            for (const auto& e : s.properties->entries()) {
                t.visit(e.name.repr());
                e.value.trace(t);
            }
            s.native.primitive.trace(t);
            t.visit(s.native.state);
        }
        for (const SavedScope& s : scopes_) {
            t.visit_object(s.scope);
            t.visit(s.values);
            t.visit(s.parent);
        }
        for (const gc::Object* o : kept_) t.visit_object(o);
    }

private:
    struct SavedObject {
        ObjectData* object;
        std::unique_ptr<PropertyMap<Property>> properties;
        bool prototype;
        NativeObject native;
    };
    struct SavedScope {
        Scope* scope;
        gc::Gc<ObjectData> values;
        gc::Gc<Scope> parent;
        ScopeKind kind;
    };
    GlobalEnv env_;
    std::vector<SavedObject> objects_;
    std::vector<SavedScope> scopes_;
    std::vector<const gc::Object*> kept_;
};

// The traced root of a runtime made for one version group, with the record of
// what it was when made.
struct RuntimeRoot final : gc::Object {
    RuntimeRoot(gc::Mutation& mc, uint8_t version)
        : interner(mc), avm1(mc, interner, version), version(version) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
        if (trace_record) record.trace(t);
    }
    GlobalEnv& env() { return avm1.global_env(version); }
    common::AvmStringInterner interner;
    Avm1 avm1;
    uint8_t version;
    BuiltinsRecord record;
    // Off while the runtime is as recorded (everything recorded is then
    // reachable from the environment): the collection after a reset has half
    // as much to mark.
    bool trace_record = true;
};

// A runtime of one version group made once and reset between inputs.
class ReusedRuntime {
public:
    explicit ReusedRuntime(uint8_t version)
        : arena_([version](gc::Mutation& mc) { return mc.alloc<RuntimeRoot>(mc, version); }) {
        arena_.mutate([](gc::Mutation&, RuntimeRoot& root) { root.record.take(root.env()); });
        collect();
    }

    gc::Arena<RuntimeRoot>& arena() { return arena_; }

    // Back to the state it had when made, with what the input made freed; the
    // number of objects put back.
    size_t reset() {
        const size_t restored = put_back();
        collect();
        return restored;
    }

    // The first half of a reset: every recorded object and the runtime's
    // per-run state as they were when made; the number of objects put back.
    size_t put_back() {
        return arena_.mutate([](gc::Mutation& mc, RuntimeRoot& root) {
            root.avm1.reset_run_state(mc);
            return root.record.restore(mc, root.env());
        });
    }

    // The second half: a full collection, which frees what the input made
    // (the runtime being as recorded). A full one every time: it marks every
    // built-in, but leaving the input's objects for later costs more, as
    // libFuzzer takes an input that frees less than it allocates for a leak,
    // runs it again and scans the whole heap. It also keeps the next input
    // from meeting a cycle the last ones left running.
    void collect() {
        arena_.mutate([](gc::Mutation&, RuntimeRoot& root) { root.trace_record = false; });
        arena_.collect_all();
        arena_.mutate([](gc::Mutation&, RuntimeRoot& root) { root.trace_record = true; });
    }

private:
    gc::Arena<RuntimeRoot> arena_;
};

#undef VINDLE_RECORD_NOT_COUNTED

}  // namespace vindle::avm1::fuzz_support
