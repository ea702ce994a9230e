/*
 * Turns the multiname entries of an ABC constant pool into arena-held `Multiname` values and
 * renders such values as text. `from_abc_index` selects the entry, resolves its namespaces and
 * local name through the translation unit, and passes any failure out through `Result`. Parts that
 * are known only at run time are left empty and marked by the lazy flags, so those flags must be
 * tested before an absent name is taken for the any-name. A type application starts from another
 * pooled multiname, so building one can lead back into the same function.
 */
#include "core/avm2/multiname.hpp"

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

// Joins the names of the set bits in table order, lowest bit first: 12 gives
// "MultinameFlags(ATTRIBUTE | IS_QNAME)" and 0 gives "MultinameFlags()". Bits outside the table
// are dropped without a trace in the text.
std::string debug_flags(uint8_t flags) {
    static constexpr std::pair<uint8_t, std::string_view> NAMES[] = {
        {MultinameFlags::HAS_LAZY_NS, "HAS_LAZY_NS"},
        {MultinameFlags::HAS_LAZY_NAME, "HAS_LAZY_NAME"},
        {MultinameFlags::ATTRIBUTE, "ATTRIBUTE"},
        {MultinameFlags::IS_QNAME, "IS_QNAME"},
        {MultinameFlags::HAS_MULTIPLE_NS, "HAS_MULTIPLE_NS"}};
    std::string s = "MultinameFlags(";
    bool first = true;
    for (const auto& [bit, name] : NAMES) {
        if (!(flags & bit)) continue;
        if (!first) s += " | ";
        s += name;
        first = false;
    }
    return s + ")";
}

// Has to report every arena handle the value holds, including those inside the namespace set; a
// handle added to the class needs a visit here too, or the collector will not learn of it through
// this object.
void Multiname::trace(gc::Tracer& t) const {
    ns_.trace(t);
    t.visit(name_.repr());
    t.visit(param_);
}

// A single namespace counts as a set of one. The empty list of a name with a lazy namespace gives
// false, and so does the any-namespace, which is not public.
bool Multiname::contains_public_namespace() const {
    for (size_t i = 0; i < ns_.len(); ++i)
        if (ns_.at(i).is_public()) return true;
    return false;
}

// A set of one is stored inline as a single namespace and needs no list; any other size, zero
// included, becomes an allocated list in pool order. The first namespace that fails to resolve
// ends the whole call.
Result<NamespaceSet> Multiname::abc_namespace_set(TranslationUnit& unit, uint32_t index,
                                                  Activation& activation) {
    const auto& pool = unit.abc().constant_pool.namespace_sets;
    // Index 0 has no stored entry, so index n is read from slot n - 1. With 3 stored sets, 1 to 3
    // are valid and the error reports a size of 4.
    if (index == 0 || index - 1 >= pool.size())
        return fail(make_error_1032(activation, index, pool.size() + 1));
    const sa::NamespaceSet& set = pool[index - 1];
    if (set.size() == 1) {
        Namespace ns = VINDLE_TRY(unit.pool_namespace(set[0].value, activation));
        // The any-namespace is refused as a member of a set, although the QName branch of
        // `from_abc_index` accepts it as a name's only namespace.
        if (ns.is_any()) return fail(make_error_1080(activation));
        return NamespaceSet::single(ns);
    }
    std::vector<Namespace> list;
    list.reserve(set.size());
    for (auto i : set) {
        Namespace ns = VINDLE_TRY(unit.pool_namespace(i.value, activation));
        if (ns.is_any()) return fail(make_error_1080(activation));
        list.push_back(ns);
    }
    return NamespaceSet::multiple(activation.gc().alloc<NamespaceList>(std::move(list)));
}

namespace {

// The pooled local name: index 0 is the any-name.
Result<AvmString> pooled_local_name(TranslationUnit& unit, uint32_t index, Activation& activation) {
    if (index == 0) return AvmString();
    return VINDLE_TRY(unit.pool_string(index, activation)).as_string();
}

// The pooled local name with its hash; index 0 is the any-name (hash 0: not known).
Result<std::pair<AvmString, uint64_t>> pooled_local_name_hashed(TranslationUnit& unit, uint32_t index,
                                                                Activation& activation) {
    if (index == 0) return std::pair{AvmString(), uint64_t{0}};
    auto [atom, hash] = VINDLE_TRY(unit.pool_string_hashed(index, activation));
    return std::pair{atom.as_string(), hash};
}

// Placeholder for a namespace supplied at run time. Being a list, even an empty one, it keeps
// `is_any_namespace` false, which a default `NamespaceSet` would not.
gc::Gc<NamespaceList> empty_list(Activation& activation) {
    return activation.gc().alloc<NamespaceList>(std::vector<Namespace>{});
}

}  // namespace

Result<gc::Gc<MultinameData>> Multiname::from_abc_index(TranslationUnit& unit, uint32_t index,
                                                        Activation& activation) {
    namespace m = sa::multinames;
    using F = uint8_t;
    const auto& pool = unit.abc().constant_pool.multinames;
    if (index == 0 || index - 1 >= pool.size())
        return fail(make_error_1032(activation, index, pool.size() + 1));
    const sa::Multiname& abc = pool[index - 1];
    auto make = [&](Multiname mn) -> Result<gc::Gc<MultinameData>> {
        return activation.gc().alloc<MultinameData>(std::move(mn));
    };
    // The entry kinds have different fields, so the branches use `if constexpr`: only the one
    // matching the kind is compiled. The kinds ending in A differ from their partners by the
    // ATTRIBUTE flag alone.
    return std::visit(
        [&](const auto& v) -> Result<gc::Gc<MultinameData>> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, m::QName> || std::is_same_v<T, m::QNameA>) {
                Namespace ns = VINDLE_TRY(unit.pool_namespace(v.ns.value, activation));
                auto [name, hash] = VINDLE_TRY(pooled_local_name_hashed(unit, v.name.value, activation));
                F flags =
                    MultinameFlags::IS_QNAME | (std::is_same_v<T, m::QNameA> ? MultinameFlags::ATTRIBUTE : 0);
                return make(Multiname(NamespaceSet::single(ns), name, flags, hash));
            } else if constexpr (std::is_same_v<T, m::RTQName> || std::is_same_v<T, m::RTQNameA>) {
                // No hash is passed on for this kind; `local_name_hash` computes it when it is
                // first asked for.
                AvmString name = VINDLE_TRY(pooled_local_name(unit, v.name.value, activation));
                F flags = MultinameFlags::HAS_LAZY_NS | MultinameFlags::IS_QNAME |
                          (std::is_same_v<T, m::RTQNameA> ? MultinameFlags::ATTRIBUTE : 0);
                return make(Multiname(NamespaceSet::multiple(empty_list(activation)), name, flags));
            } else if constexpr (std::is_same_v<T, m::RTQNameL> || std::is_same_v<T, m::RTQNameLA>) {
                F flags = MultinameFlags::HAS_LAZY_NS | MultinameFlags::HAS_LAZY_NAME |
                          MultinameFlags::IS_QNAME |
                          (std::is_same_v<T, m::RTQNameLA> ? MultinameFlags::ATTRIBUTE : 0);
                // With the name still to come, `is_any_name` already answers true here;
                // HAS_LAZY_NAME is what tells this apart from a real any-name.
                return make(Multiname(NamespaceSet::multiple(empty_list(activation)), AvmString(), flags));
            } else if constexpr (std::is_same_v<T, m::Multiname> || std::is_same_v<T, m::MultinameA>) {
                NamespaceSet set = VINDLE_TRY(abc_namespace_set(unit, v.namespace_set.value, activation));
                auto [name, hash] = VINDLE_TRY(pooled_local_name_hashed(unit, v.name.value, activation));
                // The flag follows the kind of entry, not the size of the set: it is set even when
                // the set came back as a single namespace.
                F flags = MultinameFlags::HAS_MULTIPLE_NS |
                          (std::is_same_v<T, m::MultinameA> ? MultinameFlags::ATTRIBUTE : 0);
                return make(Multiname(set, name, flags, hash));
            } else if constexpr (std::is_same_v<T, m::MultinameL> || std::is_same_v<T, m::MultinameLA>) {
                NamespaceSet set = VINDLE_TRY(abc_namespace_set(unit, v.namespace_set.value, activation));
                F flags = MultinameFlags::HAS_MULTIPLE_NS | MultinameFlags::HAS_LAZY_NAME |
                          (std::is_same_v<T, m::MultinameLA> ? MultinameFlags::ATTRIBUTE : 0);
                return make(Multiname(set, AvmString(), flags));
            } else {
                // A type application: parameters may name TypeNames again, or
                // this very entry; the nesting is bounded.
                if (unit.type_name_depth >= MAX_TYPE_PARAM_DEPTH) return fail(make_error_1107(activation));
                // Counted on the unit because the nested calls share nothing else. Depths 0 to 31
                // may enter; an entry met at depth 32 fails with error 1107.
                ++unit.type_name_depth;
                // VINDLE_TRY and the early returns leave only this lambda, so the depth is lowered
                // again on failure as well as on success.
                auto r = [&]() -> Result<gc::Gc<MultinameData>> {
                    auto base =
                        VINDLE_TRY(unit.pool_maybe_uninitialized_multiname(v.base_type.value, activation));
                    if (base->m.has_lazy_component())
                        return fail(
                            Error::host(fmt::format("Multiname {} is not static", v.base_type.value)));
                    if (v.parameters.size() != 1) return fail(make_error_1107(activation));
                    // Works on a copy, since the base is a shared pooled object and setting the
                    // parameter on it would change the plain type for its other users.
                    Multiname mn = base->m;
                    gc::Gc<MultinameData> param;
                    if (v.parameters[0].value != 0)
                        param = VINDLE_TRY(unit.pool_multiname_static(v.parameters[0].value, activation));
                    // Called for parameter index 0 too, with a null handle: that records
                    // `Vector.<*>`, as distinct from a name without any parameter.
                    mn.set_param(param);
                    return make(std::move(mn));
                }();
                --unit.type_name_depth;
                return r;
            }
        },
        abc.value);
}

// Only a single namespace is written as a prefix. A public namespace has an empty URI and adds
// nothing, so a public `x` gives "x", as does an `x` with a list of candidates.
wstr::WString Multiname::to_qualified_name() const {
    wstr::WString out;
    bool has_ns_part = false;
    if (ns_.len() == 1) {
        Namespace ns = ns_.at(0);
        if (ns.is_any()) {
            out.push_str(wstr::WStr("*"));
            has_ns_part = true;
        } else {
            out.push_str(ns.uri_wstr());
            has_ns_part = !ns.uri_wstr().is_empty();
        }
    }
    if (name_) {
        if (has_ns_part) out.push_str(wstr::WStr("::"));
        out.push_str(name_.as_wstr());
    } else {
        // The separator is written even without a namespace part: an any-name in the public
        // namespace gives "::*", one in `flash.display` gives "flash.display::*".
        out.push_str(wstr::WStr("::*"));
    }
    if (has_param_) {
        out.push_str(wstr::WStr(".<"));
        if (param_)
            out.push_str(param_->m.to_qualified_name());
        else
            out.push_str(wstr::WStr("*"));
        out.push_str(wstr::WStr(">"));
    }
    return out;
}

// Differs from `to_qualified_name` for an any-name without a namespace prefix, which is "*" here
// and not "::*".
wstr::WString Multiname::as_uri() const {
    wstr::WString out;
    wstr::WStr name = name_ ? name_.as_wstr() : wstr::WStr("*");
    if (ns_.len() == 1) {
        Namespace ns = ns_.at(0);
        if (ns.is_any()) {
            out.push_str(wstr::WStr("*::"));
        } else if (!ns.uri_wstr().is_empty()) {
            out.push_str(ns.uri_wstr());
            out.push_str(wstr::WStr("::"));
        }
    }
    out.push_str(name);
    return out;
}

std::string Multiname::debug_string() const {
    std::string ns;
    if (ns_.is_multiple()) {
        ns = "Multiple([";
        for (size_t i = 0; i < ns_.len(); ++i) {
            if (i) ns += ", ";
            // The qualification is needed: inside this method the plain name finds the member
            // `debug_string`, which hides the free function for namespaces.
            ns += avm2::debug_string(ns_.at(i));
        }
        ns += "])";
    } else {
        ns = "Single(" + avm2::debug_string(ns_.at(0)) + ")";
    }
    std::string name = name_ ? "Some(" + debug_quoted(name_.to_utf8()) + ")" : "None";
    // Keeps three states apart: no parameter is "None", the any-type parameter is "Some(None)",
    // and a named one is nested in full.
    std::string param = !has_param_ ? "None"
                        : param_    ? "Some(Some(" + param_->m.debug_string() + "))"
                                    : "Some(None)";
    return fmt::format("Multiname {{ ns: {}, name: {}, param: {}, flags: {} }}", ns, name, param,
                       debug_flags(flags_));
}

}  // namespace vindle::avm2
