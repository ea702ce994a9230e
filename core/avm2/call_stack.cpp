/*
 * Reports a call stack's method references to the garbage collector and renders the stack as UTF-8
 * text.
 */
#include "core/avm2/call_stack.hpp"

#include "core/avm2/function.hpp"

namespace vindle::avm2 {

void CallStack::trace(gc::Tracer& t) const {
    for (const Entry& f : frames_) t.visit(f.method);
}

std::string CallStack::to_string() const {
    wstr::WString out;
    write_call_stack(out, *this);
    return out.to_utf8();
}

}  // namespace vindle::avm2
