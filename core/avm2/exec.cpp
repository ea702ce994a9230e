#include "core/avm2/exec.hpp"

#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

bool method_needs_arguments(Method m) {
    if (!m->unit) return false;
    const auto& abc = m->unit->abc();
    return m->abc_method < abc.methods.size() &&
           abc.methods[m->abc_method].flags.contains(swf::avm2::MethodFlags::NEED_ARGUMENTS);
}

}  // namespace vindle::avm2

namespace vindle::avm2::function {

Result<Value> exec(Activation& activation, Method method, const ScopeChain& scope, Value receiver,
                   Object bound_superclass, std::span<const Value> args, Object callee) {
    if (!method) fatal("Method should exist");
    if (method->is_native) {
        if (!method->native) fatal("Native method without an implementation");
        // A native runs in a fresh activation in the domain of its scope.
        Activation native(activation.avm2(), activation.gc(),
                          scope.domain() ? scope.domain() : activation.domain());
        return method->native(native, receiver, args);
    }
    if (MethodRunner* runner = activation.avm2().method_runner)
        return runner->run(activation, method, scope, receiver, bound_superclass, args, callee);
    return fail(Error::host("No interpreter to run MethodInfo-" + std::to_string(method->abc_method)));
}

}  // namespace vindle::avm2::function
