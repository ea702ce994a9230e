#include "core/avm2/scope.hpp"

#include "core/avm2/domain.hpp"

namespace vindle::avm2 {

void ScopeChain::trace(gc::Tracer& t) const {
    t.visit(list_);
    t.visit(domain_);
}

}  // namespace vindle::avm2
