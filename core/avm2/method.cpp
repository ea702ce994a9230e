/*
 * Implements the parameter lists of methods, the tracing of method data and the one-time
 * resolution of signatures to classes. A list starts either in storage lent by its owner or in a
 * heap array, and `heap_capacity_` alone tells which.
 */
#include "core/avm2/method.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "base/fatal.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

// Leaves `heap_capacity_` at 0, so `release` destroys the entries but does not free the lent
// memory.
void ParamList::use_storage(void* storage, size_t n) {
    if (size_ != 0 || heap_capacity_ != 0) fatal("Parameter storage given to a list in use");
    data_ = static_cast<ParamConfig*>(storage);
    std::uninitialized_value_construct_n(data_, n);
    size_ = static_cast<uint32_t>(n);
}

void ParamList::grow(size_t n) {
    if (n <= heap_capacity_) return;
    // Doubling keeps repeated appends cheap: the first append makes room for 4, the fifth for 8. A
    // list in lent storage has capacity 0, so growing it moves its entries to the heap.
    const size_t cap = std::max<size_t>({n, size_t{2} * heap_capacity_, 4});
    auto* fresh = static_cast<ParamConfig*>(::operator new(cap * sizeof(ParamConfig)));
    std::uninitialized_move_n(data_, size_, fresh);
    std::destroy_n(data_, size_);
    if (heap_capacity_ != 0) ::operator delete(data_);
    data_ = fresh;
    heap_capacity_ = static_cast<uint32_t>(cap);
}

void ParamList::push_back(ParamConfig p) {
    grow(size_t{size_} + 1);
    ::new (data_ + size_) ParamConfig(std::move(p));
    ++size_;
}

void ParamList::resize(size_t n) {
    if (n <= size_) {
        std::destroy_n(data_ + n, size_ - n);
    } else {
        grow(n);
        std::uninitialized_value_construct_n(data_ + size_, n - size_);
    }
    size_ = static_cast<uint32_t>(n);
}

void ParamList::release() {
    std::destroy_n(data_, size_);
    if (heap_capacity_ != 0) ::operator delete(data_);
    data_ = nullptr;
    size_ = 0;
    heap_capacity_ = 0;
}

MethodData::MethodData() = default;
MethodData::~MethodData() = default;

// The class pointers in `no_argument_forwarding` are not visited; the verified ops, traced last,
// keep those classes alive.
void MethodData::trace(gc::Tracer& t) const {
    t.visit(unit);
    for (const auto& p : signature) {
        t.visit(p.param_type);
        if (p.default_value) p.default_value->trace(t);
    }
    t.visit(return_type);
    for (const auto& p : resolved_params) {
        if (p.default_value) p.default_value->trace(t);
        t.visit(p.param_type);
    }
    t.visit(resolved_return);
    t.visit(bound_class);
    if (verified) verified->trace(t);
}

std::string Method::debug_string() const {
    return fmt::format("Method {{ ptr: {} }}", static_cast<const void*>(d_.get()));
}

namespace {

// A null class in a successful result means untyped. A type that is not found, or whose name needs
// run-time parts, is an error instead.
Result<gc::Gc<ClassData>> resolve_type(Activation& activation, gc::Gc<MultinameData> name) {
    if (!name) return gc::Gc<ClassData>();
    if (name->m.has_lazy_component()) return fail(make_error_1014(activation, true, "[]"));
    auto cls = VINDLE_TRY(Domain::get_class(activation, activation.domain(), name->m));
    if (!cls) return fail(make_error_1014(activation, true, name->m.to_qualified_name().to_utf8()));
    return cls;
}

}  // namespace

Result<void> Method::resolve_info(Activation& activation, Method m) {
    if (m->resolved) return {};
    std::vector<ResolvedParam> params;
    params.reserve(m->signature.size());
    for (const auto& p : m->signature)
        params.push_back(ResolvedParam{p.default_value, VINDLE_TRY(resolve_type(activation, p.param_type))});
    auto ret = VINDLE_TRY(resolve_type(activation, m->return_type));
    // If the lookups above led to this method being resolved meanwhile, the first result stands.
    if (m->resolved) return {};
    // The barrier tells the collector that this object is about to gain references. `resolved` is
    // set last, after both results are in place.
    activation.gc().write_barrier(m.data());
    m->resolved_params = std::move(params);
    m->resolved_return = ret;
    m->resolved = true;
    return {};
}

}  // namespace vindle::avm2
