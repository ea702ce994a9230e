#pragma once
// One execution frame of AVM1 code (`Activation`), the scope chain (`Scope`) and
// the result of name lookups (`CallableValue`). Activations live on the native
// stack and borrow the player's `UpdateContext`; only scopes and objects are in
// the arena.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/value.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"

namespace vindle::avm1 {

class Avm1;

enum class ScopeKind : uint8_t { Global, Target, Local, With };

class Scope final : public gc::Object {
public:
    Scope(gc::Mutation& mc, ScopeKind kind, avm1::Object values, gc::Gc<Scope> parent)
        : values(mc, values.gc()), parent(mc, parent), kind(kind) {}
    void trace(gc::Tracer& t) const override {
        t.visit(values);
        t.visit(parent);
    }
    gc::Member<ObjectData> values;
    gc::Member<Scope> parent;
    ScopeKind kind;

    avm1::Object object() const { return avm1::Object(values.get()); }
    // A copy of the chain with every Target link holding `clip_object`; links above
    // the first Target link are shared.
    static gc::Gc<Scope> new_target_scope(gc::Mutation& mc, gc::Gc<Scope> scope, avm1::Object clip_object);
};

// The shared list of a constant pool's strings.
class ConstantPool final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override {
        for (const Value& v : values) v.trace(t);
    }
    std::vector<Value> values;
};

struct ActivationId {
    std::string name;  // what runs in the frame; empty for a script function's frame
    const ActivationId* parent = nullptr;
    uint16_t depth = 0;
    uint16_t function_count = 0;
    uint8_t special_count = 0;
    CallReason reason = CallReason::Call;
    uint64_t property_id = 0;

    ActivationId child(std::string child_name) const {
        ActivationId c;
        c.name = std::move(child_name);
        c.parent = this;
        c.depth = static_cast<uint16_t>(depth + 1);
        c.function_count = function_count;
        c.special_count = special_count;
        return c;
    }
};

// A name lookup's answer: the value and the object it was found on (its `this`
// when called), or a plain value.
struct CallableValue {
    Object with_this;  // null for a plain value
    Value value;
    CallableValue() = default;
    CallableValue(Object t, Value v) : with_this(t), value(v) {}
    // Copied member by member, as it is built: a copy as one 16-byte load across
    // the handle's and the value's separate stores waits for both to land.
    CallableValue(const CallableValue& o) : with_this(o.with_this), value(o.value) {}
    CallableValue& operator=(const CallableValue& o) {
        with_this = o.with_this;
        value = o.value;
        return *this;
    }
    Result<Value> call_with_default_this(Activation& a, Object default_this,
                                         std::span<const Value> args) const;
};

// How a block ended: run off its end (Implicit) or returned a value.
struct ReturnType {
    bool is_explicit = false;
    Value value;
    static ReturnType implicit() { return {}; }
    static ReturnType explicit_(Value v) { return {true, v}; }
};

// What GetVariable pushes in SWF 4 code: undefined in place of a display
// object's script object or a clip reference.
Value as_swf4_variable(Value v);

class Activation {
public:
    // In line: every script call makes one.
    Activation(UpdateContext& context, ActivationId id, uint8_t swf_version, gc::Gc<Scope> scope,
               gc::Gc<ConstantPool> constant_pool, DisplayObject base_clip, Value this_value)
        : context(context),
          id(std::move(id)),
          swf_version(swf_version),
          scope(scope),
          constant_pool(constant_pool),
          base_clip(base_clip),
          target_clip(base_clip),
          this_value(this_value) {}
    // A child of `parent` one level deeper with another scope (everything else copied).
    Activation(Activation& parent, std::string name, gc::Gc<Scope> new_scope);
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

    // A frame for code started from outside any action list (level 0 as base clip;
    // without one, a bare object stands in as `this` and target).
    static Activation from_stub(UpdateContext& context, ActivationId id);
    // With a chosen version and no clip (tests, natives run from the host).
    static Activation from_nothing(UpdateContext& context, ActivationId id, uint8_t swf_version);

    UpdateContext& context;
    ActivationId id;
    uint8_t swf_version;
    gc::Gc<Scope> scope;
    gc::Gc<ConstantPool> constant_pool;
    DisplayObject base_clip;
    std::optional<DisplayObject> target_clip;
    Value this_value;
    Object callee;
    // The frame's register slots: its own, or its parent's for with and catch
    // frames; empty when the code has none (the runtime's four are used).
    std::span<Value> local_registers;
    std::vector<Value> own_registers;  // slots of frames with more than a call keeps on the stack
    bool stop_on_unload = false;

    // The locals of a function frame whose parameters all live in registers,
    // not made yet: the locals object, its scope link and the `arguments` and
    // `super` locals are made once something could see them or add to them (a
    // lookup of one of the two names, a local defined, the scope captured by a
    // function, a with or a catch, the locals sent as form values). Until then
    // lookups pass the empty locals by.
    struct PendingLocals {
        std::span<const Value> args;
        Object callee;
        Value caller;                      // the caller's callee, or null
        std::optional<Value> array_proto;  // the Array prototype at the call
        Object super_this;                 // null: no `super`
        uint8_t super_depth = 0;
        bool arguments = false;
    };
    PendingLocals* pending_locals = nullptr;
    // Makes the pending locals, if any.
    void settle_locals();
    // The same, when `name` names one of them.
    void settle_locals_for(AvmString name) {
        if (pending_locals) settle_locals_named(name);
    }

    Avm1& avm1() const { return *context.avm1; }
    gc::Mutation& gc() const { return context.gc_context; }
    common::StringContext& strings() const { return context.strings; }
    bool case_sensitive() const { return case_sensitive_at(swf_version); }
    // A new string of UTF-8 text / a static common text.
    AvmString str(std::string_view utf8) const;

    DisplayObject target_clip_or_root() const;
    Result<CallableValue> resolve(AvmString name);
    // The same with the name's lookup cache already found.
    Result<CallableValue> resolve(AvmString name, NameSite& site);
    Result<CallableValue> resolve_this();
    // DefineLocal: a name met before any clip scope, or a plain name, is
    // defined on the scope chain (`scope_define_local`); a name with "." or ":"
    // met outside a function is assigned as a path (`set_variable`).
    Result<void> define_local(AvmString name, Value v);
    // DefineLocal2: declares `name` as undefined unless it already exists; a
    // path-named variable is never overwritten.
    Result<void> declare_local(AvmString name);
    // Writes `name` on the first scope link past the with blocks that lack it.
    Result<void> scope_define_local(AvmString name, Value v);
    // Deletes `name` from the first scope link whose object has it (own or
    // inherited); false when none has it.
    bool delete_in_scope(AvmString name);
    // The global object of this activation's version group.
    Object global_object() const;
    gc::Gc<Scope> global_scope() const;

    // Registers (local, then the runtime's four by the player-version rule).
    Value read_register(uint8_t r) const;
    void store_register(uint8_t r, Value v);

    // Runs a block of code as root actions / a with body (interpreter.cpp).
    Result<ReturnType> run_actions(const common::SwfSlice& code);
    Result<ReturnType> run_block(const common::SwfSlice& code);
    // Runs the body of a script function in this (its) frame.
    Result<ReturnType> run_function_body(Avm1Function& f);
    // Runs a block for `clip` in a child frame whose scope, `this`, base and
    // target are the clip's (Call, the player's queued actions, construction).
    Result<ReturnType> run_child_frame_for_action(std::string_view name, DisplayObject clip,
                                                  const common::SwfSlice& code);
    // A "[With]" child one level deeper with the given scope.
    Activation with_new_scope(std::string name, gc::Gc<Scope> new_scope);

    // Pushes a value (objects of clips become clip references).
    void stack_push(Value v);
    Value stack_pop();

    // ---- variables and target paths (target_path.cpp)
    // GetVariable and SetVariable with the slash, dot and colon path forms.
    Result<CallableValue> get_variable(AvmString path);
    Result<void> set_variable(AvmString path, Value v);
    // The object and variable name a path names (Call, bound text fields).
    Result<std::optional<std::pair<Object, AvmString>>> resolve_variable_path(DisplayObject start,
                                                                              AvmString path);
    // Walks a target path from `start`; none when it names nothing.
    Result<std::optional<Object>> resolve_target_path(DisplayObject root, Object start, AvmString path,
                                                      bool first_element, bool allow_this);
    // The display object a target value names.
    Result<std::optional<DisplayObject>> resolve_target_display_object(DisplayObject start, Value target,
                                                                       bool allow_empty);
    // SetTarget and SetTarget2.
    Result<void> set_target(AvmString target);
    // The level at `depth` of the top-level container above `start`.
    DisplayObject get_level(DisplayObject start, int32_t depth) const;
    DisplayObject get_or_create_level(int32_t depth);

    // ---- strings on primitives and bound text fields (string_primitive.cpp)
    bool has_original_string_wrapper();
    std::optional<Value> string_length(AvmString s, AvmString name);
    Result<std::optional<Value>> call_string_method(AvmString s, AvmString name, std::span<const Value> args);
    void note_bound_text_read(Object object, AvmString name, Value value);
    std::optional<Object> bound_text_field_object(Value value, AvmString name);

    // ---- requests (request.cpp)
    std::vector<std::pair<std::string, std::string>> object_into_form_values(Object o);
    Request object_into_request(Object o, AvmString url, std::optional<NavigationMethod> method);

    // ---- class lookup by path (global_env.cpp)
    std::optional<Value> resolve_prototype(std::span<const std::string_view> names);
    // resolve_prototype of "Object", through caches of the two reads.
    std::optional<Value> object_prototype();
    Result<Value> instantiate_class_as_script(std::span<const std::string_view> names,
                                              std::span<const Value> args);
    Result<std::optional<Value>> instantiate_class_fast(std::span<const std::string_view> names,
                                                        std::span<const Value> args);

    // The last string values read from variables shown by text fields, oldest
    // first (at most four), with the script object of each field.
    struct BoundTextRead {
        const void* units = nullptr;  // identity of the string's storage
        size_t len = 0;
        Object field;
    };
    std::vector<BoundTextRead> bound_text_reads;

private:
    void settle_locals_named(AvmString name);
};

}  // namespace vindle::avm1
