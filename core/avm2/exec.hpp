#pragma once
// `function::exec`: how a method runs. Natives run at once; bytecode methods
// go to the interpreter that the layer above installs on `Avm2`.

#include <optional>
#include <span>

#include "core/avm2/error.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/scope.hpp"

namespace vindle::avm2 {

class ClassObject;

// The interpreter's entry for bytecode methods.
class MethodRunner {
public:
    virtual ~MethodRunner() = default;
    virtual Result<Value> run(Activation& activation, Method method, const ScopeChain& scope, Value receiver,
                              Object bound_superclass, std::span<const Value> args, Object callee) = 0;
};

// Whether the method's ABC flags ask for an `arguments` object.
bool method_needs_arguments(Method method);

namespace function {

// Runs `method` with `receiver` and `args`; `bound_superclass` serves its
// super calls and `callee` (null when none) is its `arguments.callee`.
Result<Value> exec(Activation& activation, Method method, const ScopeChain& scope, Value receiver,
                   Object bound_superclass, std::span<const Value> args, Object callee);

}  // namespace function
}  // namespace vindle::avm2
