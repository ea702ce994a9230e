#pragma once
// `Avm1`: the ActionScript 1 and 2 runtime of one player: the two global
// environments, the operand stack, the four global registers, the current
// constant pool, the with-scope carried past a block's end and the halt flag;
// the entry points through which the player runs AVM1 code, and the root error
// handler. Lives inside the player's traced root (its `trace` is called from
// there); `UpdateContext::avm1` points at it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/avm1/activation.hpp"
#include "core/avm1/decoded.hpp"
#include "core/avm1/error.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/operand_stack.hpp"
#include "core/avm1/value.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle {
class LocaleBackend;
}
namespace vindle::display_object {
class MovieClip;
}

namespace vindle::avm1 {

// The text fields bound to variables of a display object. Text fields join the
// display tree later; until then the host (or a test) answers for them.
struct TextFieldBinding {
    Object field;  // the field's script object
    AvmString variable;
};
class TextFieldBindings {
public:
    virtual ~TextFieldBindings() = default;
    virtual std::vector<TextFieldBinding> bindings_of(DisplayObject d) = 0;
};

class Avm1 {
public:
    // The operand stack never holds more values than this; a push beyond halts.
    static constexpr size_t MAX_STACK = 4u << 20;
    // Frames of native stack allowed for nested script calls (checked on entry).
    static constexpr size_t NATIVE_STACK_BUDGET = 6u << 20;

    // Builds both global environments.
    Avm1(gc::Mutation& mc, common::AvmStringInterner& interner);
    // Builds only the global environment of `swf_version`'s group (6 and
    // below, or 7 and above), for a runtime that runs code of that one version
    // (a tool, a fuzz target): half the building. Asking it for the other
    // group's environment ends the process.
    Avm1(gc::Mutation& mc, common::AvmStringInterner& interner, uint8_t only_swf_version);
    Avm1(const Avm1&) = delete;
    Avm1& operator=(const Avm1&) = delete;
    void trace(gc::Tracer& t) const;

    GlobalEnv& global_env(uint8_t swf_version) {
        GlobalEnv& env = swf_version >= 7 ? global_env_v7 : global_env_v6;
        if (!env.global.get()) [[unlikely]]
            missing_global_env(swf_version);
        return env;
    }

    // ---- entry points
    void run_stack_frame_for_action(UpdateContext& context, DisplayObject clip, std::string_view name,
                                    const common::SwfSlice& code, bool stop_on_unload);
    void run_stack_frame_for_method(UpdateContext& context, DisplayObject clip, Object object, AvmString name,
                                    std::span<const Value> args);
    // Logs an error that escaped a root activation; every kind but a thrown value halts.
    void handle_error(Activation& a, const Error& e);
    bool halted() const { return halted_; }
    // Back to the state the runtime had when it was built, its global
    // environments aside (the caller puts those back as they were): nothing on
    // the stack or in the registers, an empty constant pool, empty caches, no
    // clips listed, not halted. For a fuzz target that runs one input after
    // another on one runtime.
    void reset_run_state(gc::Mutation& mc);

    // ---- environments
    // Calls `method` on the listeners of the global broadcaster named `broadcaster`.
    void notify_system_listeners(UpdateContext& context, DisplayObject clip, std::string_view broadcaster,
                                 std::string_view method, std::span<const Value> args);
    // Object.registerClass: records (or, without a constructor, removes) a class
    // for a library symbol name in the registry of the version group.
    void register_constructor(gc::Mutation& mc, uint8_t swf_version, AvmString name,
                              std::optional<Object> constructor);
    std::optional<Object> registered_constructor(uint8_t swf_version, AvmString name);

    // ---- clip lists
    // Moves `clip` to the head of the clip execution list; a clip not on the list
    // (or already first) is left alone.
    void move_to_front_of_exec_list(gc::Mutation& mc, gc::Gc<display_object::MovieClip> clip);
    // Puts a clip that is not on the clip execution list at its head.
    void join_exec_list(gc::Mutation& mc, gc::Gc<display_object::MovieClip> clip);
    // Runs `step` for every clip of the execution list, from the head: clips
    // joining meanwhile (at the head) wait for the next walk; a clip whose AVM1
    // unload has run leaves the list when the walk reaches it.
    void walk_exec_list(gc::Mutation& mc, const std::function<void(display_object::MovieClip&)>& step);
    // Appends every display object below `container` whose pending-removal flag is
    // set, in render order, parents before their descendants.
    static void find_display_objects_pending_removal(DisplayObject container,
                                                     std::vector<DisplayObject>& out);
    gc::Member<display_object::MovieClip> clip_exec_list;

    // ---- operand stack
    void push(gc::Mutation& mc, Value v) {
        v.barrier(mc);
        stack_.push_back(v);
    }
    Value pop() {
        if (stack_.empty()) [[unlikely]]
            return pop_empty();
        Value v = stack_.back();
        stack_.pop_back();
        return v;
    }
    size_t stack_len() const { return stack_.size(); }
    void truncate_stack(size_t len) {
        if (stack_.size() > len) stack_.resize(len);
    }
    const OperandStack& stack() const { return stack_; }
    // The stack's values for in-place work on the top ones by the interpreter
    // loop (values only replaced by numbers and booleans, or dropped).
    OperandStack& stack_for_interpreter() { return stack_; }
    bool stack_overflowed() const { return stack_.size() >= max_stack; }

    // ---- fields shared by activations
    GlobalEnv global_env_v7;
    GlobalEnv global_env_v6;
    std::array<Value, 4> registers{};
    gc::Member<ConstantPool> constant_pool;
    std::array<gc::Member<common::AvmStringRepr>, 1024> index_names{};
    // The reads of the Object prototype by object literals, and of the Array
    // prototype by calls (for their `arguments`).
    PropertyCache object_ctor_cache;
    PropertyCache object_proto_cache;
    PropertyCache array_ctor_cache;
    PropertyCache array_proto_cache;
    // The lookup caches of names read by native code, one per name by its address.
    std::array<NameSite, 256> name_sites{};
    NameSite& name_site(gc::Mutation& mc, AvmString name) {
        const auto key = reinterpret_cast<uintptr_t>(name.repr().get());
        NameSite& site = name_sites[((key >> 4) ^ (key >> 12)) & (name_sites.size() - 1)];
        if (site.name.get() != name.repr()) {
            site.name.set(mc, name.repr());
            site.hash = name_hash(name.as_wstr());
            site.cache = PropertyCache{};
            site.separators = -1;
        }
        return site;
    }
    std::optional<size_t> after_with_end;  // with the data identity below
    const void* after_with_data = nullptr;
    gc::Member<Scope> after_with_scope;
    uint16_t max_recursion_depth = 255;
    size_t max_stack = MAX_STACK;
    // The native stack address below which script calls fail (set per root run).
    uintptr_t native_stack_limit = 0;
    // How often the native stack guard failed a call (diagnostics and tests).
    size_t native_stack_trips = 0;
    // Whether the last "Mouse" system broadcast reached a listener.
    bool mouse_listener_called = false;
    // Set by the first getBounds of SWF 8 code or under a SWF 8 root, never reset:
    // from then on empty bounds measured in another clip's space read as 0x8000000 twips.
    bool swf8_bounds_latch = false;
    // `_soundbuftime`: stored for scripts, used by nothing else.
    int32_t stream_buffer_time = 0;
    // Code blocks that ran before, decoded on their second run.
    DecodedCache decoded_cache;
    // Which path runs code blocks: decoded on the second run or a backward jump
    // (the normal way), never decoded, or decoded from the first run (the last two
    // let tests and fuzzing compare both paths).
    enum class DecodeMode : uint8_t { Lazy, Never, Always };
    DecodeMode decode_mode = DecodeMode::Lazy;
    // The host's clock and zone for Date (null: the system's).
    LocaleBackend* locale = nullptr;
    // Who answers for text fields bound to variables (null: none are).
    TextFieldBindings* text_bindings = nullptr;

    static spdlog::logger& log();
    // The value popped from an empty stack (undefined, with a warning).
    static Value pop_empty();

private:
    [[noreturn]] static void missing_global_env(uint8_t swf_version);
    OperandStack stack_;
    bool halted_ = false;
};

}  // namespace vindle::avm1
