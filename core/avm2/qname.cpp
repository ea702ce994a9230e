/*
 * Builds declaration names from bytecode multinames or from text, and turns them back into text.
 * Both text forms leave out the namespace when it is the any namespace or has an empty URI.
 */
#include "core/avm2/qname.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

// A declaration needs one fixed name, so wildcards, lazy parts and attributes fail with error
// 1033. A set of several namespaces is accepted only in the player globals domain, and its first
// namespace is then taken.
Result<QName> QName::from_abc_multiname(TranslationUnit& unit, uint32_t index, Activation& activation) {
    auto data = VINDLE_TRY(unit.pool_maybe_uninitialized_multiname(index, activation));
    const Multiname& m = data->m;
    bool library = unit.domain() == activation.avm2().playerglobals_domain;
    if (m.is_any_name() || m.is_any_namespace() || m.has_lazy_component() || m.is_attribute() ||
        !(m.is_qname() || library))
        return fail(make_error_1033(activation));
    const NamespaceSet& set = m.namespace_set();
    if (set.len() == 0) fatal("A trait named by an empty namespace set");
    return QName(set.at(0), m.local_name());
}

// The last "::" wins over any dot: "flash.display::Sprite" splits at 13 with a separator of 2.
// Without it the last dot is used, so "a.b.C" splits at 3 into "a.b" and "C".
QName QName::from_qualified_name(Activation& activation, wstr::WStr text) {
    auto split = [&](size_t at, size_t sep_len) {
        common::StringContext strings = activation.strings();
        AvmAtom uri = strings.intern_wstr(text.slice(0, at));
        AvmString name = AvmString::make(activation.gc(), text.slice(at + sep_len, text.len()));
        return QName(Namespace::package(activation.gc(), uri, activation.avm2().root_api_version), name);
    };
    std::optional<size_t> colons;
    // Written as `i + 1 < len` because `len - 1` would wrap around for empty text.
    for (size_t i = 0; i + 1 < text.len(); ++i)
        if (text.unit(i) == ':' && text.unit(i + 1) == ':') colons = i;
    if (colons) return split(*colons, 2);
    for (size_t i = text.len(); i-- > 0;)
        if (text.unit(i) == '.') return split(i, 1);
    return QName(activation.avm2().namespaces.public_vm_internal(), AvmString::make(activation.gc(), text));
}

wstr::WString QName::to_qualified_name() const {
    wstr::WString out;
    if (!ns_.is_any() && !ns_.uri_wstr().is_empty()) {
        out.push_str(ns_.uri_wstr());
        out.push_str(wstr::WStr("::"));
    }
    out.push_str(name_.as_wstr());
    return out;
}

// The dot makes the separator indistinguishable from those inside the package name;
// `to_qualified_name` keeps the two apart.
wstr::WString QName::to_qualified_name_err_message() const {
    wstr::WString out;
    if (!ns_.is_any() && !ns_.uri_wstr().is_empty()) {
        out.push_str(ns_.uri_wstr());
        out.push_str(wstr::WStr("."));
    }
    out.push_str(name_.as_wstr());
    return out;
}

}  // namespace vindle::avm2
