/*
 * Starts AVM1 code for the player and decides what an escaped error does to later runs. An entry
 * point first checks the halt flag, then sets the native stack floor, picks the global environment
 * by SWF version and builds a root activation on the shared constant pool. Errors of an action
 * block end in the root handler, which either reports a thrown value and carries on or halts the
 * runtime. The clips are kept in a singly linked list threaded through the clips themselves, with
 * the head held here, so joining, moving and walking must keep links and membership flags in step.
 */
#include "core/avm1/runtime.hpp"

#include <sys/resource.h>

#include <functional>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/object.hpp"
#include "core/backend/log.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm1 {

spdlog::logger& Avm1::log() {
    // Created on the first call and held for the life of the process, so the returned reference
    // stays valid.
    static std::shared_ptr<spdlog::logger> logger = vindle::logger("vindle_core::avm1");
    return *logger;
}

Avm1::Avm1(gc::Mutation& mc, common::AvmStringInterner& interner) {
    common::StringContext strings(mc, interner);
    GlobalEnv::create(mc, strings, global_env_v6);
    GlobalEnv::create(mc, strings, global_env_v7);
    constant_pool.set(mc, mc.alloc<ConstantPool>());
}

Avm1::Avm1(gc::Mutation& mc, common::AvmStringInterner& interner, uint8_t only_swf_version) {
    common::StringContext strings(mc, interner);
    // Version 8, say, builds the second environment and leaves the first without a global object,
    // which is how global_env later notices a request for the wrong group.
    GlobalEnv::create(mc, strings, only_swf_version >= 7 ? global_env_v7 : global_env_v6);
    constant_pool.set(mc, mc.alloc<ConstantPool>());
}

// The values set here repeat the member initialisers in the header; a field added there with run
// state needs a line here too, or it leaks into the next run.
void Avm1::reset_run_state(gc::Mutation& mc) {
    registers = {};
    constant_pool.set(mc, mc.alloc<ConstantPool>());
    index_names = {};
    object_ctor_cache = {};
    object_proto_cache = {};
    array_ctor_cache = {};
    array_proto_cache = {};
    name_sites = {};
    after_with_end.reset();
    after_with_data = nullptr;
    after_with_scope.clear();
    clip_exec_list.clear();
    max_recursion_depth = 255;
    max_stack = MAX_STACK;
    // Zero means that no run is in progress. Call this between runs only: inside one, the next
    // nested entry would take itself for the outermost and measure a new floor.
    native_stack_limit = 0;
    native_stack_trips = 0;
    mouse_listener_called = false;
    swf8_bounds_latch = false;
    stream_buffer_time = 0;
    decoded_cache = DecodedCache();
    decode_mode = DecodeMode::Lazy;
    locale = nullptr;
    text_bindings = nullptr;
    stack_.clear();
    halted_ = false;
}

void Avm1::missing_global_env(uint8_t swf_version) {
    fatal("AVM1 code of SWF version " + std::to_string(swf_version) +
          " on a runtime built for the other version group only");
}

void Avm1::trace(gc::Tracer& t) const {
    global_env_v6.trace(t);
    global_env_v7.trace(t);
    for (const Value& v : registers) v.trace(t);
    t.visit(constant_pool);
    for (const auto& s : index_names) t.visit(s);
    for (const auto& s : name_sites) t.visit(s.name);
    t.visit(after_with_scope);
    t.visit(clip_exec_list);
    for (const Value& v : stack_) v.trace(t);
    decoded_cache.trace(t);
}

void Avm1::join_exec_list(gc::Mutation& mc, gc::Gc<display_object::MovieClip> clip) {
    // The flag prevents a second insertion, which would overwrite the clip's link and could close
    // the list into a loop.
    if (!clip || clip->in_avm1_exec_list()) return;
    // Linked to the old head before the head changes, otherwise the rest of the list would be
    // lost.
    clip->set_next_avm1_clip(mc, clip_exec_list.get());
    clip->set_in_avm1_exec_list(true);
    clip_exec_list.set(mc, clip);
}

void Avm1::walk_exec_list(gc::Mutation& mc, const std::function<void(display_object::MovieClip&)>& step) {
    gc::Gc<display_object::MovieClip> prev;
    gc::Gc<display_object::MovieClip> cur = clip_exec_list.get();
    while (cur) {
        // Links change only at the head while clips run (new clips join there),
        // so the successor read now is still the successor afterwards.
        gc::Gc<display_object::MovieClip> next = cur->next_avm1_clip();
        if (cur->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
            // Unloaded for good: off the list. The last clip visited is its
            // predecessor unless clips joined before the first one meanwhile, or
            // a clip was moved to the front: then the predecessor is looked up.
            if (prev && prev->next_avm1_clip() == cur) {
                prev->set_next_avm1_clip(mc, next);
            } else if (clip_exec_list.get() == cur) {
                clip_exec_list.set(mc, next);
            } else {
                gc::Gc<display_object::MovieClip> p = clip_exec_list.get();
                while (p && p->next_avm1_clip() != cur) p = p->next_avm1_clip();
                if (p) p->set_next_avm1_clip(mc, next);
            }
            // The successor was read above, so clearing the link does not end the walk, and
            // clearing the flag lets the clip join again. `prev` stays as it is: in A, B, C with B
            // and C removed, both are unlinked from A.
            cur->set_next_avm1_clip(mc, gc::Gc<display_object::MovieClip>());
            cur->set_in_avm1_exec_list(false);
        } else {
            step(*cur);
            prev = cur;
        }
        cur = next;
    }
}

void Avm1::move_to_front_of_exec_list(gc::Mutation& mc, gc::Gc<display_object::MovieClip> clip) {
    gc::Gc<display_object::MovieClip> head = clip_exec_list.get();
    if (!head || !clip || head == clip) return;
    gc::Gc<display_object::MovieClip> prev = head;
    for (gc::Gc<display_object::MovieClip> cur = head->next_avm1_clip(); cur; cur = cur->next_avm1_clip()) {
        if (cur == clip) {
            // Unlinks the clip while its own link still names its successor; the next line
            // overwrites that link. Moving C in A, B, C gives C, A, B.
            prev->set_next_avm1_clip(mc, clip->next_avm1_clip());
            clip->set_next_avm1_clip(mc, head);
            clip_exec_list.set(mc, clip);
            // Going on would follow the clip's new link back to the old head.
            return;
        }
        prev = cur;
    }
}

void Avm1::find_display_objects_pending_removal(DisplayObject container, std::vector<DisplayObject>& out) {
    if (!container) return;
    // Only these kinds are searched for children; a display object of another kind ends the
    // descent here. It can still be reported itself, by the call for its parent.
    switch (container->kind()) {
        case DisplayObjectKind::Stage:
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::MovieClip:
        case DisplayObjectKind::LoaderDisplay: break;
        default: return;
    }
    const ChildContainer* children = container->raw_container();
    if (children == nullptr) return;
    // Holding the shared pointer keeps this render list alive for the whole loop, including the
    // recursive calls.
    std::shared_ptr<const ChildContainer::RenderList> snapshot = children->render_list();
    for (const DisplayObject& child : *snapshot) {
        if (child->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL)) out.push_back(child);
        // Descends whether or not the child is flagged, since a flagged object may sit below an
        // unflagged one.
        find_display_objects_pending_removal(child, out);
    }
}

Value Avm1::pop_empty() {
    log().warn("Avm1::pop: Stack underflow");
    return Value();
}

namespace {

// How far below the outermost run script calls may go: the budget, or three
// quarters of a smaller stack limit. Asked of the system once: every queued
// method call (an onEnterFrame of each clip, every frame) starts an outermost run.
size_t native_stack_budget() {
    static const size_t budget = [] {
        size_t b = Avm1::NATIVE_STACK_BUDGET;
        struct rlimit rl {};
        // A 4 MiB limit gives a budget of 3 MiB; at 8 MiB three quarters are exactly the 6 MiB
        // budget, so nothing changes. An unlimited stack or a failed query keeps the full budget.
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
            const size_t usable = static_cast<size_t>(rl.rlim_cur) * 3 / 4;
            if (usable < b) b = usable;
        }
        return b;
    }();
    return budget;
}

// The lowest native stack address script calls may reach from here.
uintptr_t native_stack_floor() {
    const size_t budget = native_stack_budget();
    // The frame's address, not a local's: under AddressSanitizer's check of
    // uses after return, a local whose address is taken lives on a fake stack
    // of the sanitizer's own, far from the thread's.
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The comparison avoids unsigned wrap-around. The fallback is 1 rather than 0 because a limit
    // of 0 reads as "not set".
    return here > budget ? here - budget : 1;
}

// Sets the native stack floor for the outermost run and clears it afterwards.
class StackFloor {
public:
    // A run started from within another finds a limit already set and keeps it, so nested runs
    // share one budget counted from the outermost frame instead of getting a fresh one each.
    explicit StackFloor(Avm1& avm1) : avm1_(avm1), outer_(avm1.native_stack_limit == 0) {
        if (outer_) avm1_.native_stack_limit = native_stack_floor();
    }
    ~StackFloor() {
        // Only the outermost run clears the limit; if a nested one did, the rest of the outer run
        // would go on without a floor.
        if (outer_) avm1_.native_stack_limit = 0;
    }

private:
    Avm1& avm1_;
    bool outer_;
};

}  // namespace

void Avm1::run_stack_frame_for_action(UpdateContext& context, DisplayObject clip, std::string_view name,
                                      const common::SwfSlice& code, bool stop_on_unload) {
    if (halted_) return;
    StackFloor floor(*this);
    gc::Mutation& mc = context.gc_context;
    Object clip_obj = script_object_of(clip);
    // Without a script object, a fresh empty one serves as both the scope's target and `this`.
    if (!clip_obj) clip_obj = obj::new_without_proto(mc);
    // The clip's version wins over that of the code slice, which counts only when there is no
    // clip.
    const uint8_t version = clip ? clip->base().swf_version() : code.swf_version;
    GlobalEnv& env = global_env(version);
    auto scope = mc.alloc<Scope>(mc, ScopeKind::Target, clip_obj, env.scope.get());
    ActivationId id;
    id.name = std::string(name);
    Activation a(context, std::move(id), version, scope, constant_pool.get(), clip, Value(clip_obj));
    // Fixed at the start of the run: a clip already pending removal at this point runs with the
    // flag off, whatever the caller asked for. Without a clip the caller's choice stands.
    a.stop_on_unload =
        stop_on_unload && !(clip && clip->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL));
    auto r = a.run_actions(code);
    if (!r) handle_error(a, r.error());
}

void Avm1::run_stack_frame_for_method(UpdateContext& context, DisplayObject clip, Object object,
                                      AvmString name, std::span<const Value> args) {
    if (halted_) return;
    StackFloor floor(*this);
    // With no clip to ask, version 7 is assumed, which selects global_env_v7.
    const uint8_t version = clip ? clip->base().swf_version() : 7;
    GlobalEnv& env = global_env(version);
    ActivationId id;
    id.name = name.to_utf8();
    // Unlike an action block, this root gets no target scope of its own: it uses the environment's
    // scope directly, with the global object as `this`.
    Activation a(context, std::move(id), version, env.scope.get(), constant_pool.get(), clip,
                 Value(Object(env.global.get())));
    (void)fn::call_method(a, object, name, args, CallReason::Special);
}

void Avm1::handle_error(Activation& a, const Error& e) {
    switch (e.kind) {
        case ErrorKind::ThrownValue: {
            log().warn("Uncaught AVM1 error: {}", e.value.debug_string());
            // The conversion needs the activation that failed, so it must still be alive here. If
            // the conversion fails too, a fixed text stands in.
            auto s = e.value.coerce_to_string(a);
            std::string text = s ? s->to_utf8() : std::string("[type Object]");
            if (a.context.log != nullptr) a.context.log->avm_warning("Uncaught exception, " + text);
            // Leaves before the halt below, so later actions still run after an uncaught throw.
            return;
        }
        case ErrorKind::InvalidBytecode:
            log().error("{}: {}", to_string(e), swf::avm1::to_string(e.parse_error));
            break;
        case ErrorKind::StackOverflow:
            // The size is logged before the stack is cleared, or the message would report 0
            // values.
            log().error("AVM1 operand stack overflow ({} values): {}", stack_.size(), to_string(e));
            stack_.clear();
            break;
        default: log().error("{}", to_string(e)); break;
    }
    // Errors arriving after the halt still log their own line above, but the closing message
    // appears once.
    if (halted_) return;
    // Both entry points return at once from now on, until reset_run_state clears the flag.
    halted_ = true;
    log().error("No more actions will be executed in this movie.");
}

}  // namespace vindle::avm1
