// The avm1_run fuzz target's reused runtime: after an input that changes the
// runtime and a reset, it equals a fresh runtime of its version group (the
// same objects, properties in the same order with the same names, attributes,
// values, getters and setters, the same payloads), and an input that reads
// what the last one changed sees what it sees on a fresh runtime.
#include "core/avm1/fuzz/reused_runtime.hpp"

#include <cstdio>
#include <deque>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::fuzz_support {
namespace {

// Everything reachable from a runtime's environment as text: objects numbered
// in the order they are first reached, strings by their text.
class Description {
public:
    // The text starts with the roots, then the queue is drained breadth first: object() calls
    // ref() for what it mentions, and ref() queues what was not seen before, so the loop ends once
    // nothing new turns up. Numbers follow the walk and not addresses, so two runtimes with equal
    // graphs give equal text. A Description serves for one call, because ids_ and out_ are not
    // cleared.
    std::string of(GlobalEnv& env) {
        out_ += "global=" + ref(env.global.get().get()) + " scope=" + ref(env.scope.get().get());
        for (const gc::Member<ObjectData>* m :
             {&env.object_proto, &env.object_class, &env.function_proto, &env.array_class,
              &env.xml_node_class, &env.xml_class, &env.shared_object_class, &env.date_class,
              &env.file_reference_proto, &env.string_class, &env.string_proto})
            out_ += " " + ref(m->get().get());
        out_ += "\nstring methods:";
        for (const auto& m : env.string_methods) out_ += " " + ref(m.get().get());
        out_ += "\nregistry:";
        for (const auto& e : env.constructor_registry.entries())
            out_ += " " + e.name.to_utf8() + "=" + value(e.value);
        while (!queue_.empty()) {
            const gc::Object* o = queue_.front();
            queue_.pop_front();
            object(o);
        }
        return out_;
    }

private:
    // emplace() leaves an existing entry alone, so a second mention repeats the first number and
    // does not queue the object again. That is what ends the walk on cycles such as a class and
    // its prototype. Meeting A, B and A again gives #0, #1, #0.
    std::string ref(const gc::Object* o) {
        if (o == nullptr) return "null";
        auto [it, fresh] = ids_.emplace(o, ids_.size());
        if (fresh) queue_.push_back(o);
        return "#" + std::to_string(it->second);
    }
    std::string value(const Value& v) {
        switch (v.kind()) {
            case ValueKind::Undefined: return "undefined";
            case ValueKind::Null: return "null";
            case ValueKind::Bool: return v.as_bool_raw() ? "true" : "false";
            case ValueKind::Number: {
                char text[40];
                // Seventeen significant digits tell any two different finite doubles apart: 0.1
                // prints as 0.10000000000000001. Negative zero prints as -0, so it differs from 0
                // as well.
                std::snprintf(text, sizeof text, "%.17g", v.as_number_raw());
                return text;
            }
            case ValueKind::String: return "\"" + v.as_string_raw().to_utf8() + "\"";
            case ValueKind::Object: return ref(v.gc_ptr());
            case ValueKind::MovieClip: return "clip " + ref(v.gc_ptr());
        }
        return "?";
    }
    // An address means something only within one process. That is enough here, as both texts of a
    // comparison are made in the same test run and native functions stay where they are.
    static std::string pointer(const void* p) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", p);
        return text;
    }
    // The object was numbered by ref() before it was queued, so at() finds it. A type outside the
    // three branches gives only its type name: what it refers to is not followed, and a difference
    // inside it does not show.
    void object(const gc::Object* o) {
        out_ += "\n#" + std::to_string(ids_.at(o)) + " ";
        if (const auto* d = dynamic_cast<const ObjectData*>(o)) {
            out_ += "object";
            if (d->properties.is_prototype()) out_ += " (a prototype)";
            out_ += " native=" + std::to_string(static_cast<int>(d->native.kind)) + "/" +
                    value(d->native.primitive);
            // Display and, further down, interfaces are noted only as present, so a change of
            // their content would not show in the text.
            if (d->native.display) out_ += " display";
            if (d->native.state) out_ += " state=" + ref(d->native.state.get());
            // The entries are written in the order the map gives them, so the same properties in
            // another order make a different text.
            for (const auto& e : d->properties.entries()) {
                const Property& p = e.value;
                out_ += "\n  " + e.name.to_utf8() + " attributes=" + std::to_string(p.attributes) + " " +
                        value(p.data);
                if (p.has_accessors())
                    out_ += " get=" + ref(p.getter().get()) + " set=" + ref(p.setter().get());
            }
            for (const auto& e : d->watchers.entries())
                out_ += "\n  watched " + e.name.to_utf8() + " by " + ref(e.value.callback.get());
            if (d->interfaces() != nullptr) out_ += "\n  interfaces";
        } else if (const auto* s = dynamic_cast<const Scope*>(o)) {
            out_ += "scope kind=" + std::to_string(static_cast<int>(s->kind)) +
                    " values=" + ref(s->values.get().get()) + " parent=" + ref(s->parent.get().get());
        } else if (const auto* f = dynamic_cast<const FunctionObject*>(o)) {
            out_ += "function";
            // A function object can lack the call part. Then only its constructor is written.
            if (f->call) {
                out_ += " call=" + std::to_string(static_cast<int>(f->call->kind)) + " " +
                        pointer(reinterpret_cast<const void*>(f->call->native)) + " " +
                        pointer(reinterpret_cast<const void*>(f->call->indexed)) + " " +
                        std::to_string(f->call->index) + " " + ref(f->call->action.get());
            }
            out_ += " constructor=" + pointer(reinterpret_cast<const void*>(f->constructor));
        } else {
            out_ += typeid(*o).name();
        }
    }

    // Both the number of each object and the set of objects already seen; its size is the next
    // free number. The raw pointers are used only within the one mutate() call of describe().
    std::unordered_map<const gc::Object*, size_t> ids_;
    std::deque<const gc::Object*> queue_;
    std::string out_;
};

std::string describe(ReusedRuntime& runtime) {
    return runtime.arena().mutate(
        [](gc::Mutation&, RuntimeRoot& root) { return Description().of(root.env()); });
}

// The lines the block traces, joined by "|".
std::string run(ReusedRuntime& runtime, uint8_t version, const std::vector<uint8_t>& bytes) {
    // The log is declared outside the lambda because its traces are read after mutate() has
    // returned. Two traces a and b come back as a|b, and no trace gives an empty string.
    testing::RecordingLog log;
    runtime.arena().mutate([&](gc::Mutation& mc, RuntimeRoot& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm1 = &root.avm1;
        ctx.log = &log;
        ctx.max_execution_duration = std::chrono::seconds(10);
        ctx.avm1_run_start = std::chrono::steady_clock::now();
        root.avm1.run_stack_frame_for_action(ctx, DisplayObject(), "[Test]",
                                             testing::slice_of(bytes, version), true);
    });
    std::string out;
    for (const auto& t : log.traces) out += (out.empty() ? "" : "|") + t;
    return out;
}

// The runtime's own state as an input leaves it.
std::string run_state(ReusedRuntime& runtime) {
    // describe() walks only what the environment reaches, so this covers what Avm1 holds beside
    // it. Registers show only whether they are set: with four registers and just the second one
    // set, the text has - r - -. Their values are left to the reading input.
    return runtime.arena().mutate([](gc::Mutation&, RuntimeRoot& root) {
        const Avm1& a = root.avm1;
        std::string s = a.halted() ? "halted" : "running";
        s += " stack=" + std::to_string(a.stack_len());
        for (const Value& r : a.registers) s += r.is_undefined() ? " -" : " r";
        s += " pool=" + std::to_string(a.constant_pool->values.size());
        s += " decoded=" + std::to_string(a.decoded_cache.size());
        return s;
    });
}

// An empty read skips the check that a later input sees the change; the comparison of objects and
// state still applies.
struct Case {
    const char* what;
    const char* change;  // the first input
    const char* read;    // the next input: traces what the first one changed
};

// Arguments are pushed last one first, then their count, the object and the method name: the
// watcher case calls Math.watch("fuzzvar", Object), and the attributes case calls
// ASSetPropFlags(Math, null, 0, 1). In the stack case 9 goes to register 1 and is popped, which
// leaves 1, 2, 3; its reader then asks for the register, constant 0 and the top of the stack. A
// registered class needs no reader, since describe() lists the registry.
const Case CASES[] = {
    {"a member of a built-in class", R"(
        push "Math"
        getvariable
        push "fuzzvar", 1
        setmember
     )",
     R"(
        push "Math"
        getvariable
        push "fuzzvar"
        getmember
        typeof
        trace
     )"},
    {"a member of Object.prototype", R"(
        push "Object"
        getvariable
        push "prototype"
        getmember
        push "fuzzvar", 2
        setmember
     )",
     R"(
        push 0
        initobject
        push "fuzzvar"
        getmember
        typeof
        trace
     )"},
    {"a method of String.prototype replaced", R"(
        push "String"
        getvariable
        push "prototype"
        getmember
        push "toUpperCase", 5
        setmember
     )",
     R"(
        push "String"
        getvariable
        push "prototype"
        getmember
        push "toUpperCase"
        getmember
        typeof
        trace
     )"},
    {"a built-in class deleted from the global object", R"(
        push "Math"
        delete2
        pop
     )",
     R"(
        push "Math"
        getvariable
        typeof
        trace
     )"},
    {"attributes changed by ASSetPropFlags", R"(
        push 1, 0, null
        push "Math"
        getvariable
        push 4, "ASSetPropFlags"
        callfunction
        pop
     )",
     R"(
        push "Math"
        getvariable
        enumerate2
     top:
        pushduplicate
        push null
        equals2
        if done
        trace
        jump top
     done:
        pop
     )"},
    {"a watcher on a built-in class", R"(
        push "Object"
        getvariable
        push "fuzzvar", 2, "Math"
        getvariable
        push "watch"
        callmethod
        pop
     )",
     R"(
        push "Math"
        getvariable
        push "fuzzvar", 7
        setmember
        push "Math"
        getvariable
        push "fuzzvar"
        getmember
        typeof
        trace
     )"},
    {"the prototype of a built-in prototype", R"(
        push "String"
        getvariable
        push "prototype"
        getmember
        push "__proto__", null
        setmember
     )",
     R"(
        push "String"
        getvariable
        push "prototype"
        getmember
        push "hasOwnProperty"
        getmember
        typeof
        trace
     )"},
    {"a class registered", R"(
        push "Object"
        getvariable
        push "fuzzsymbol", 2, "Object"
        getvariable
        push "registerClass"
        callmethod
        pop
     )",
     ""},
    {"stack, registers and constant pool left behind", R"(
        pool "fuzzconst"
        push 1, 2, 3, 9
        store 1
        pop
     )",
     R"(
        push r:1
        trace
        push c:0
        trace
        trace
     )"},
    {"the runtime halted", R"(
        push "Math"
        getvariable
        push "fuzzvar", 1
        setmember
        raw 96 ff 00
     )",
     R"(
        push "ran"
        trace
     )"},
};

// The parameter is the SWF version, which picks the version group of the runtimes and the version
// the inputs run at.
class ReusedRuntimeTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ReusedRuntimeTest, ResetGivesWhatAFreshRuntimeHas) {
    const uint8_t version = GetParam();
    // This runtime never runs an input, so its two texts serve as the expected result for all the
    // cases.
    ReusedRuntime fresh(version);
    const std::string fresh_objects = describe(fresh);
    const std::string fresh_state = run_state(fresh);
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.what) + " at SWF " + std::to_string(version));
        const auto change = testing::assemble(c.change);
        const auto read = testing::assemble(c.read);
        std::string fresh_read;
        {
            // The reader gets a runtime of its own because it can change things too: the watcher
            // case's reader sets a member of Math.
            ReusedRuntime untouched(version);
            fresh_read = run(untouched, version, read);
        }

        ReusedRuntime runtime(version);
        run(runtime, version, change);
        // Built-ins the input dropped are not freed: the reset puts them back.
        runtime.arena().collect_all();
        const std::string changed_objects = describe(runtime);
        const std::string changed_state = run_state(runtime);
        // Without this check a case whose first input had no effect would pass even if reset() did
        // nothing. Either text may differ: the stack case, for one, is about the runtime's own
        // state.
        EXPECT_TRUE(changed_objects != fresh_objects || changed_state != fresh_state)
            << "the first input changes nothing";
        if (*c.read != '\0') {
            // The reader runs on a second changed runtime, so the one under test goes from the
            // change straight to the reset.
            ReusedRuntime witness(version);
            run(witness, version, change);
            EXPECT_NE(run(witness, version, read), fresh_read) << "the next input does not see the change";
        }

        runtime.reset();
        // Objects and state are compared before the reader runs, since the reader could alter
        // them.
        EXPECT_EQ(describe(runtime), fresh_objects);
        EXPECT_EQ(run_state(runtime), fresh_state);
        EXPECT_EQ(run(runtime, version, read), fresh_read);
        // And again: a reset runtime resets as well.
        run(runtime, version, change);
        // This reset has more to undo than the first: the reader ran since then, followed by the
        // change.
        runtime.reset();
        EXPECT_EQ(describe(runtime), fresh_objects);
    }
}

// One runtime per version group: 4 to 6 and 7 to 10.
INSTANTIATE_TEST_SUITE_P(VersionGroups, ReusedRuntimeTest, ::testing::Values(uint8_t{6}, uint8_t{8}));

}  // namespace
}  // namespace vindle::avm1::fuzz_support
