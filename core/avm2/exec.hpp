#pragma once
// `function::exec`: how every method runs. A native runs at once in a fresh
// activation over a window of the player's value stack; a bytecode method is
// verified and translated on its first call and its ops run in the
// interpreter loop. Either way the frame's window, its scopes and its call
// stack entry are given back on every exit.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/scope.hpp"

namespace vindle::avm2 {

class ClassObject;
struct VerifiedMethodInfo;

// The interpreter's entry for bytecode methods, for tests that stand in for
// it: when installed on `Avm2`, bytecode methods run through it instead of
// the interpreter loop.
class MethodRunner {
public:
    virtual ~MethodRunner() = default;
    virtual Result<Value> run(Activation& activation, Method method, const ScopeChain& scope, Value receiver,
                              Object bound_superclass, std::span<const Value> args, Object callee) = 0;
};

// Whether the method's ABC flags ask for an `arguments` object.
bool method_needs_arguments(Method method);
// The method's ABC flag bits (0 for a method made by the runtime).
uint8_t method_flags(Method method);
// `method_flags` in line once the flags were read.
inline uint8_t call_flags_of(Method method) {
    if (method->call_flags != MethodData::FLAGS_UNREAD) [[likely]]
        return static_cast<uint8_t>(method->call_flags);
    return method_flags(method);
}

// Script counts a tick per op and per call; every this many ticks the
// clock is read against the execution-time limit.
inline constexpr uint32_t TICKS_PER_CLOCK_READ = 10'000;

namespace function {

// Runs `method` with `receiver` and `args`; `bound_superclass` serves its
// super calls and `callee` is its `arguments.callee` (when null, a function
// made from the call's method, scope, receiver and bound superclass, the
// first time a script reaches it).
Result<Value> exec(Activation& activation, Method method, const ScopeChain& scope, Value receiver,
                   Object bound_superclass, std::span<const Value> args, Object callee);

// One function called many times in a row by a native, with the same
// receiver (a sort's comparison): the first call runs through `exec`, and
// what it finds out about the method (its body and frame size, that it is
// verified, its parameters' types) is kept, with one frame and its window,
// so that each later call only fills the frame's registers and runs its ops.
// A function it cannot serve that way (a native, a method with an arguments
// object or a rest array, a method runner installed) goes through `exec` on
// every call. Either way a call gives what `exec` gives, errors included.
// It lives within the native's own call (it holds a window of the value
// stack from its second call until it is destroyed).
class RepeatedCall {
public:
    // `receiver` as `exec` would be given it (a bound receiver still wins).
    RepeatedCall(Object function, Value receiver);
    ~RepeatedCall();
    RepeatedCall(const RepeatedCall&) = delete;
    RepeatedCall& operator=(const RepeatedCall&) = delete;

    Result<Value> call(Activation& caller, std::span<const Value> args);

    // What a two-parameter leaf body gives worked out once, for a caller
    // that can compute it for many calls in a row: `ByOrder`, a body whose
    // result depends only on how its parameters order (its result for the
    // first parameter below, equal to and above the second); `Difference`,
    // `return a - b` as an int (`swapped`: b - a). Valid for arguments of the
    // kinds in `kinds` (bits by `Value::Kind`): Integer or String pairs,
    // compared as the relational operators compare them.
    struct Kernel {
        enum class Form : uint8_t { None, ByOrder, Difference };
        Form form = Form::None;
        bool swapped = false;
        uint8_t kinds = 0;
        Value by_order[3];
    };
    // The kernel, once the first call has prepared the body (None before).
    const Kernel& kernel() const { return kernel_; }
    // How many calls may be answered by the kernel from now on, each
    // counting the interpreter's tick (the caller adds them), before a call
    // must go through `call` again: 0 when the call is one `call` would not
    // answer from the leaf (no kernel, no script running, near the depth or
    // native stack limits), else the calls left before the interpreter
    // reads its clock.
    uint32_t kernel_budget(Activation& caller);

private:
    bool prepare(Activation& caller);
    Result<Value> call_prepared(Activation& caller, std::span<const Value> args);
    // One op of a leaf body: a body that reads only its parameters, pushes
    // int and Boolean constants, adds or subtracts ints, compares, branches
    // forward and returns (a comparison function such as `return a - b;` or
    // `return a < b ? -1 : a > b ? 1 : 0;`).
    struct LeafOp {
        uint8_t code = 0;
        uint8_t a = 0;
        uint8_t b = 0;
        uint8_t c = 0;
        int32_t n = 0;
    };
    static constexpr size_t LEAF_MAX_PARAMS = 4;
    // The leaf body's translation, or nothing when the body is not a leaf.
    void compile_leaf(const VerifiedMethodInfo& info);
    // The kernel of the translated leaf, if it has one.
    void find_kernel();
    // The leaf's result for a first parameter ordered `order` (-1, 0, 1)
    // against the second, when only that order is read.
    std::optional<Value> leaf_result_for_order(int order) const;
    // Runs the leaf body into `out` when every argument is a primitive of its
    // parameter's kind (whose reads run no script and raise nothing); false,
    // having changed nothing, when a value met is one the interpreter is
    // needed for, or the call is one the interpreter reads the clock in.
    bool run_leaf(Activation& caller, std::span<const Value> args, Value& out);

    Object function_;
    Value receiver_;
    bool prepared_ = false;  // tried to prepare (after the first call)
    Method method_;
    const VerifiedMethodInfo* info_ = nullptr;
    std::vector<LeafOp> leaf_;  // empty: not a leaf
    // Per parameter, the value kinds (bits by `Value::Kind`) it takes as they are.
    uint8_t leaf_kinds_[LEAF_MAX_PARAMS] = {};
    uint8_t leaf_params_ = 0;
    Kernel kernel_;
    Value self_;
    // The frame of the prepared calls, its window taken when it was made.
    std::unique_ptr<Activation> frame_;
};

}  // namespace function

// Pushes the declared parameters of `method`, coerced to their types and
// completed with their defaults, onto the activation's operand stack.
Result<void> coerce_and_setup_arguments(Activation& activation, Method method, std::span<const Value> args);
// The p values on top of the operand stack followed by the arguments past p.
std::vector<Value> collect_all_arguments(Activation& activation, size_t declared,
                                         std::span<const Value> args);
// The rest array or the `arguments` object of a call (see `exec` for a null
// `callee`).
Result<Value> create_varargs_object(Activation& activation, Method method, size_t declared,
                                    std::span<const Value> args, Object callee);

// Runs the verified ops of the activation's method; defined with the loop.
Result<Value> run_actions(Activation& activation, const VerifiedMethodInfo& info);

}  // namespace vindle::avm2
