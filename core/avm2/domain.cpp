/*
 * Keeps the tables that map a local name and namespace to a script or a class, and resolves names
 * against them. A lookup starts at the given domain and climbs the parent chain, so the nearest
 * match wins, while an export writes to one domain only. Values are not stored here: a definition
 * names its script, and the interpreter's hooks produce the value from it. The same domain record
 * also backs the bytes for fast memory access, which come from a script's ByteArray when one is
 * set and from a default buffer otherwise.
 */
#include "core/avm2/domain.hpp"

#include <algorithm>

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

// Each collected pointer the record holds must be reported here, the name strings used as map keys
// and the namespaces included. A field added to DomainData without a visit could be left dangling
// after a collection.
void DomainData::trace(gc::Tracer& t) const {
    t.visit(parent);
    memory_object.trace(t);
    for (const auto& [name, entries] : definitions) {
        t.visit(name.repr());
        for (const auto& [ns, s] : entries) {
            ns.trace(t);
            t.visit(s);
        }
    }
    for (const auto& [name, entries] : classes) {
        t.visit(name.repr());
        for (const auto& [ns, c] : entries) {
            ns.trace(t);
            t.visit(c);
        }
    }
    // Children are weak because each child already holds its parent strongly. A strong link here
    // would keep every child domain alive as long as its parent.
    for (const auto& c : children) t.visit_weak(c);
    for (const auto& c : verifier_classes) t.visit(c);
}

// The result has no default memory: its length is 0 until `init_default_domain_memory` is called.
gc::Gc<DomainData> Domain::uninitialized(gc::Mutation& mc) { return mc.alloc<DomainData>(); }

gc::Gc<DomainData> Domain::movie_domain(gc::Mutation& mc, gc::Gc<DomainData> parent) {
    auto d = mc.alloc<DomainData>();
    d->parent = parent;
    d->domain_memory.assign(DOMAIN_MEMORY_LEN, 0);
    d->default_memory_set = true;
    if (parent) {
        // The parent may already have been traced in the current collection, so the barrier comes
        // with the change that gives it a new child.
        mc.write_barrier(parent);
        parent->children.emplace_back();
        parent->children.back().set(mc, d.downgrade());
    }
    return d;
}

void Domain::init_default_domain_memory(gc::Gc<DomainData> d) {
    // A second call would wipe bytes already in use, so it is fatal. Domains from `movie_domain`
    // arrive with their memory set and must not be passed here.
    if (d->default_memory_set) fatal("Already initialized domain memory!");
    d->domain_memory.assign(DOMAIN_MEMORY_LEN, 0);
    d->default_memory_set = true;
}

size_t Domain::memory_len(const DomainData& d) {
    if (auto* ba = d.memory_object.as<ByteArrayObjectData>()) return ba->storage()->len();
    return d.domain_memory.size();
}

bool Domain::read_memory(const DomainData& d, uint64_t at, std::span<uint8_t> out) {
    if (auto* ba = d.memory_object.as<ByteArrayObjectData>()) {
        auto storage = ba->storage();
        auto bytes = storage->bytes();
        // Comparing `at` first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow. With 1024 bytes, 4 bytes at 1020 fit, while at 1022 only 2 remain and
        // the read is refused.
        if (at > bytes.size() || out.size() > bytes.size() - at) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
        return true;
    }
    const auto& bytes = d.domain_memory;
    if (at > bytes.size() || out.size() > bytes.size() - at) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
    return true;
}

bool Domain::write_memory(DomainData& d, uint64_t at, std::span<const uint8_t> data) {
    if (auto* ba = d.memory_object.as<ByteArrayObjectData>()) {
        auto storage = ba->storage_mut();
        // Tested here so that a store stays within the ByteArray's current length and never relies
        // on `write_at` to refuse a longer one.
        if (at > storage->len() || data.size() > storage->len() - at) return false;
        return storage->write_at(data, static_cast<size_t>(at)).has_value();
    }
    auto& bytes = d.domain_memory;
    if (at > bytes.size() || data.size() > bytes.size() - at) return false;
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

namespace {

template <class T>
gc::Gc<T> find_in(const DomainData::NameIndex<T>& map, const Multiname& name, Namespace* found_ns) {
    auto it = map.find(HashedName{name.local_name(), name.local_name_hash()});
    if (it == map.end()) return {};
    const NamespaceSet& set = name.namespace_set();
    // Entries form the outer loop, so the earliest exported match wins, whatever the order of the
    // name's namespace set. With entries A, B and a set of B, A the result is A.
    for (const auto& [ns, value] : it->second) {
        for (size_t i = 0; i < set.len(); ++i) {
            if (ns.matches(set.at(i))) {
                if (found_ns) *found_ns = ns;
                return value;
            }
        }
    }
    return {};
}

void check_lookup(const Multiname& name) {
    if (name.has_lazy_component())
        fatal("Lookup on lazy Multiname should never happen (" + name.debug_string() + ")");
}

}  // namespace

std::optional<std::pair<QName, gc::Gc<ScriptData>>> Domain::get_defining_script(gc::Gc<DomainData> d,
                                                                                const Multiname& name) {
    if (name.is_any_name()) return std::nullopt;
    check_lookup(name);
    // The returned QName carries the namespace of the matching entry, which tells a caller with
    // several candidate namespaces which one applied.
    for (auto dom = d; dom; dom = dom->parent) {
        Namespace ns;
        if (auto s = find_in(dom->definitions, name, &ns)) return std::pair{QName(ns, name.local_name()), s};
    }
    return std::nullopt;
}

gc::Gc<ClassData> Domain::get_class_inner(gc::Gc<DomainData> d, const Multiname& name) {
    if (name.is_any_name()) return {};
    check_lookup(name);
    for (auto dom = d; dom; dom = dom->parent)
        if (!dom->classes.empty())
            if (auto c = find_in(dom->classes, name, nullptr)) return c;
    return {};
}

Result<gc::Gc<ClassData>> Domain::get_class(Activation& activation, gc::Gc<DomainData> d,
                                            const Multiname& name) {
    auto base = get_class_inner(d, name);
    if (!base || !name.has_param()) return base;
    gc::Gc<ClassData> param;
    if (name.param()) {
        // The parameter is resolved from the same starting domain, recursively for nested types.
        // An unknown parameter gives null before the generic check, so it does not raise 1127 even
        // on a plain class.
        param = VINDLE_TRY(get_class(activation, d, name.param()->m));
        if (!param) return gc::Gc<ClassData>();
    }
    // Movie code can apply a type to any class it names.
    if (!base->is_generic()) return fail(make_error_1127(activation));
    return Class::with_type_param(activation, base, param);
}

void Domain::export_class(gc::Mutation& mc, gc::Gc<DomainData> d, common::AvmString name, Namespace ns,
                          gc::Gc<ClassData> cls) {
    // The name's entry in `d` is made at once (one hash for the lookup and the
    // insertion) and dropped again in the rare case an ancestor has the class.
    mc.write_barrier(d);
    auto [own, added] = d->classes.try_emplace(name);
    if (!added)
        for (const auto& [entry_ns, c] : own->second)
            if (entry_ns.matches(ns)) return;
    for (auto dom = d->parent; dom; dom = dom->parent) {
        if (dom->classes.empty()) continue;
        auto it = dom->classes.find(name);
        if (it == dom->classes.end()) continue;
        for (const auto& [entry_ns, c] : it->second) {
            if (entry_ns.matches(ns)) {
                // Only a list created by this call is erased. An older one holds classes of the
                // same name in other namespaces and has to stay.
                if (added) d->classes.erase(own);
                return;
            }
        }
    }
    own->second.emplace_back(ns, cls);
}

void Domain::export_definition(gc::Mutation& mc, gc::Gc<DomainData> d, QName name,
                               gc::Gc<ScriptData> script) {
    mc.write_barrier(d);
    // Appended with no check for duplicates, here or in ancestors. As lookups take the first
    // match, a repeated name and namespace leaves the earlier script in effect, while a definition
    // also present in a parent hides the parent's.
    d->definitions[name.local_name()].emplace_back(name.ns(), script);
}

Result<Value> Domain::get_defined_value(Activation& activation, gc::Gc<DomainData> d, const QName& name) {
    Multiname m(NamespaceSet::single(name.ns()), name.local_name());
    auto found = get_defining_script(d, m);
    if (!found) return fail(make_error_1065(activation, m));
    DefinitionHooks* hooks = activation.avm2().definitions;
    if (!hooks) fatal("Global definitions read before the interpreter is set up");
    return hooks->get_defined_value(activation, found->second, found->first);
}

std::optional<wstr::WStr> vector_parameter_from_name(wstr::WStr text) {
    auto starts = [&](std::string_view p) {
        wstr::WStr w(p);
        return text.len() >= w.len() && text.slice(0, w.len()) == w;
    };
    if (!(starts("__AS3__.vec::Vector.<") || starts("Vector.<"))) return std::nullopt;
    // The prefix test has passed, so the text is not empty and the index cannot wrap.
    if (text.unit(text.len() - 1) != '>') return std::nullopt;
    size_t open = 0;
    // Stops at the first ".<" so that nested types stay whole: "Vector.<int>" opens at 8 and gives
    // units 8 to 10, "int", and "Vector.<Vector.<int>>" gives "Vector.<int>". "Vector.<>" gives an
    // empty text.
    for (size_t i = 0; i + 1 < text.len(); ++i) {
        if (text.unit(i) == '.' && text.unit(i + 1) == '<') {
            open = i + 2;
            break;
        }
    }
    if (open > text.len() - 1) return std::nullopt;
    return text.slice(open, text.len() - 1);
}

namespace {

Result<Value> defined_value_handling_vector(Activation& activation, gc::Gc<DomainData> d, wstr::WStr text,
                                            uint32_t depth) {
    auto param_text = vector_parameter_from_name(text);
    if (!param_text)
        return Domain::get_defined_value(activation, d, QName::from_qualified_name(activation, text));
    // Nested Vector.<...> texts come from script: past the limit the name is
    // taken as undefined.
    if (depth >= MAX_TYPE_PARAM_DEPTH) return fail(make_error_1065_text(activation, param_text->to_utf8()));
    DefinitionHooks* hooks = activation.avm2().definitions;
    if (!hooks) fatal("Global definitions read before the interpreter is set up");
    Value vector = VINDLE_TRY(hooks->vector_class_object(activation));
    // Peels one layer per call and builds the types from the inside out. For
    // "Vector.<Vector.<int>>", depth 2 looks up int, depth 1 makes the vector of int and depth 0
    // the vector of that.
    Value param = VINDLE_TRY(defined_value_handling_vector(activation, d, *param_text, depth + 1));
    gc::Gc<ClassData> vector_class = hooks->class_of_class_object(vector);
    if (!vector_class || !vector_class->is_generic()) return fail(make_error_1127(activation));
    auto r = hooks->parametrize_vector(activation, param);
    // Whatever error the hook reports is replaced by 1107.
    if (!r) return fail(make_error_1107(activation));
    return std::move(*r);
}

}  // namespace

Result<Value> Domain::get_defined_value_handling_vector(Activation& activation, gc::Gc<DomainData> d,
                                                        wstr::WStr text) {
    return defined_value_handling_vector(activation, d, text, 0);
}

}  // namespace vindle::avm2
