/*
 * Traces captured scope entries for the collector and finds the scope that holds a name. A record
 * reports its own entries and the single owner before it, so the collector reaches a long chain
 * link by link. A lookup goes from the frame's innermost pushed scope outwards, through the
 * captured chain, then to the domain's scripts, and last to dynamic properties of the global
 * object.
 */
#include "core/avm2/scope.hpp"

#include <cstddef>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

// Entries name their owner by their own address: the owner is the cell
// they are the last field of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const ScopeList* ScopeList::owner_of(const ScopeEntries* e) {
    static_assert(
        offsetof(ScopeList, entries_) + sizeof(ScopeEntries) == gc::detail::trailing_offset<ScopeList>(),
        "a list's own entries follow its record, in its trailing storage");
    return reinterpret_cast<const ScopeList*>(reinterpret_cast<const std::byte*>(e) -
                                              offsetof(ScopeList, entries_));
}
#pragma GCC diagnostic pop

// The root test comes first because a root word holds a domain address, not entries. In the other
// two cases the record is no cell of its own, so the owning cell is worked out from its address
// and visited instead.
void ScopeEntries::visit(gc::Tracer& t, uintptr_t up) {
    if (up & ROOT)
        t.visit(gc::Gc<DomainData>::from_raw(reinterpret_cast<DomainData*>(up & ~ROOT)));
    else if (up & IN_FUNCTION)
        t.visit(gc::Gc<FunctionObjectData>::from_raw(FunctionObjectData::owner_of(outer_of(up))));
    else
        t.visit(gc::Gc<ScopeList>::from_raw(ScopeList::owner_of(outer_of(up))));
}

void ScopeEntries::trace(gc::Tracer& t) const {
    visit(t, up_);
    const size_t n = own_count();
    if (holds_objects()) {
        ObjectBase* const* records = own_records();
        for (size_t i = 0; i < n; ++i) t.visit_object(records[i]);
        return;
    }
    const Value* values = own_values();
    for (size_t i = 0; i < n; ++i) values[i].trace(t);
}

// ---------------------------------------------------------------------------

namespace {

bool has_trait(Activation& act, const Value& v, const Multiname& name) {
    auto vt = vtable_of(act, v);
    return vt && vt->resolved_traits.get_for_multiname(name);
}

// Step one of a scope's test: a trait of its class, then for a with scope
// holding an object an own property.
bool scope_holds(Activation& act, const Scope& s, const Multiname& name) {
    if (s.value.is_nullish()) fatal("Should not have Undefined or Null scope");
    if (has_trait(act, s.value, name)) return true;
    return s.with && s.value.is_object() && s.value.as_object().has_own_property(name);
}

}  // namespace

Result<std::optional<Value>> Activation::find_definition(const Multiname& name) {
    auto& scopes = avm2_.scope_stack;
    if (scope_base > scopes.size()) fatal("Scope base beyond the scope stack");
    // Without a captured chain the frame's bottom scope serves as the global, which the last step
    // handles. With a base of 4 and 7 scopes on the stack, slots 6 and 5 are tested here and slot
    // 4 is left out.
    size_t lowest = outer.is_empty() ? scope_base + 1 : scope_base;
    for (size_t i = scopes.size(); i > lowest; --i)
        if (scope_holds(*this, scopes[i - 1], name)) return scopes[i - 1].value;
    // Entry 0 is left out as the global. The length test also keeps the subtraction below from
    // wrapping on an empty chain.
    if (outer.len() >= 2) {
        for (size_t i = outer.len() - 1; i >= 1; --i) {
            const Scope& s = outer.at(i);
            if (s.value.is_nullish()) fatal("Should not have Undefined or Null scope in vtable");
            // An attribute name is looked for in with scopes alone: among the own properties of an
            // object, or the traits of a primitive.
            if (!name.is_attribute()) {
                if (scope_holds(*this, s, name)) return s.value;
            } else if (s.with) {
                if (s.value.is_object() ? s.value.as_object().has_own_property(name)
                                        : has_trait(*this, s.value, name))
                    return s.value;
            }
        }
    }
    gc::Gc<DomainData> domain = outer.domain() ? outer.domain() : domain_;
    if (domain) {
        if (auto found = Domain::get_defining_script(domain, name)) {
            gc::Gc<ScriptData> script = found->second;
            return Value::object(VINDLE_TRY(Script::globals(*this, script)));
        }
    }
    // Dynamic properties are tested on the global and along its prototypes, but the answer is the
    // global itself, whichever object held the name.
    Value global;
    if (!outer.is_empty())
        global = outer.at(0).value;
    else if (scopes.size() > scope_base)
        global = scopes[scope_base].value;
    else
        fatal("No global scope to look a name up in");
    // A primitive global (never made by the runtime) answers nothing here.
    if (!name.is_any_name() && name.valid_dynamic_name())
        for (Object cur = global.as_object(); cur; cur = cur.proto())
            if (cur.get_dynamic_property(name.local_name())) return global;
    return std::optional<Value>();
}

}  // namespace vindle::avm2
