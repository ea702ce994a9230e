#include "core/avm2/call_stack.hpp"

#include "core/avm2/class.hpp"
#include "core/avm2/function.hpp"

namespace vindle::avm2 {

void CallStack::trace(gc::Tracer& t) const {
    for (const auto& f : frames_) t.visit(f);
}

std::string CallStack::to_string() const {
    std::string out;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        out += "\n\tat ";
        const MethodData& m = **it;
        if (!m.bound) fatal("Association should be initialized");
        // A script initializer: the initializer of its global object's class.
        if (m.bound_class && m.bound_class->builtin_type == BuiltinType::ScriptGlobal &&
            m.bound_class->initializer.data().get() == &m) {
            out += "global$init()";
        } else {
            display_function(out, m);
        }
    }
    return out;
}

}  // namespace vindle::avm2
