/*
 * Interns constants by section: a request tries its key with a provisional 0, and a new key
 * appends an entry and takes the section's size after the append as its index. Compound entries
 * are keyed by the indices of their parts, so the parts enter the pool first. The three multiname
 * forms share one section. take() belongs after the last request, because it moves the sections
 * out and leaves the lookup maps behind.
 */
#include "as3c/pool.hpp"

#include <bit>

namespace vindle::as3c {

namespace sa = swf::avm2;

namespace {

// The three-byte form, right for U+0800 to U+FFFF: U+E294 becomes EE 8A 94.
void pool_append_utf8_bmp(std::string& out, uint32_t cp) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

}  // namespace

std::string api_mark(uint8_t n) {
    std::string s;
    pool_append_utf8_bmp(s, 0xE294u + n);
    return s;
}

std::string api_mark_all() {
    std::string s;
    pool_append_utf8_bmp(s, 0xE000u);
    return s;
}

uint32_t Pool::string(std::string_view utf8) {
    auto [it, fresh] = strings_.try_emplace(std::string(utf8), 0);
    if (fresh) {
        pool_.strings.emplace_back(utf8);
        it->second = static_cast<uint32_t>(pool_.strings.size());
    }
    return it->second;
}

uint32_t Pool::integer(int32_t v) {
    auto [it, fresh] = ints_.try_emplace(v, 0);
    if (fresh) {
        pool_.ints.push_back(v);
        it->second = static_cast<uint32_t>(pool_.ints.size());
    }
    return it->second;
}

uint32_t Pool::uinteger(uint32_t v) {
    auto [it, fresh] = uints_.try_emplace(v, 0);
    if (fresh) {
        pool_.uints.push_back(v);
        it->second = static_cast<uint32_t>(pool_.uints.size());
    }
    return it->second;
}

uint32_t Pool::number(double v) {
    // Keyed by bits, a NaN finds its earlier entry although it is unequal to itself, and 0.0 and
    // -0.0 stay two entries although they compare equal.
    auto [it, fresh] = doubles_.try_emplace(std::bit_cast<uint64_t>(v), 0);
    if (fresh) {
        pool_.doubles.push_back(v);
        it->second = static_cast<uint32_t>(pool_.doubles.size());
    }
    return it->second;
}

uint32_t Pool::ns(NsKind kind, std::string_view uri) {
    uint32_t name = string(uri);
    // One URI asked for as Package and as Private gives two namespaces that share a string.
    auto [it, fresh] = namespaces_.try_emplace({static_cast<uint8_t>(kind), name}, 0);
    if (fresh) {
        sa::Index<std::string> s{name};
        sa::Namespace n;
        switch (kind) {
            case NsKind::Namespace: n.value = sa::namespaces::Namespace{s}; break;
            case NsKind::Package: n.value = sa::namespaces::Package{s}; break;
            case NsKind::PackageInternal: n.value = sa::namespaces::PackageInternal{s}; break;
            case NsKind::Protected: n.value = sa::namespaces::Protected{s}; break;
            case NsKind::StaticProtected: n.value = sa::namespaces::StaticProtected{s}; break;
            case NsKind::Private: n.value = sa::namespaces::Private{s}; break;
        }
        pool_.namespaces.push_back(n);
        it->second = static_cast<uint32_t>(pool_.namespaces.size());
    }
    return it->second;
}

uint32_t Pool::ns_set(const std::vector<uint32_t>& namespaces) {
    // The key is the list as given, so {1, 2} and {2, 1} are different sets.
    auto [it, fresh] = ns_sets_.try_emplace(namespaces, 0);
    if (fresh) {
        sa::NamespaceSet set;
        for (uint32_t n : namespaces) set.push_back({n});
        pool_.namespace_sets.push_back(std::move(set));
        it->second = static_cast<uint32_t>(pool_.namespace_sets.size());
    }
    return it->second;
}

uint32_t Pool::qname(uint32_t ns, std::string_view local) {
    uint32_t name = string(local);
    // The leading 0 marks a QName key; multiname_l uses 1 in the same map.
    auto [it, fresh] = multinames_.try_emplace({0, ns, name}, 0);
    if (fresh) {
        pool_.multinames.push_back({sa::multinames::QName{{ns}, {name}}});
        it->second = static_cast<uint32_t>(pool_.multinames.size());
    }
    return it->second;
}

uint32_t Pool::multiname_l(uint32_t set) {
    auto [it, fresh] = multinames_.try_emplace({1, set, 0}, 0);
    if (fresh) {
        pool_.multinames.push_back({sa::multinames::MultinameL{{set}}});
        it->second = static_cast<uint32_t>(pool_.multinames.size());
    }
    return it->second;
}

// `base` and `params` are multiname indices themselves, so nested types are built inside out: with
// Vector at 1 and int at 2, the inner Vector.<int> is {1, {2}} at 3 and Vector.<Vector.<int>> is
// {1, {3}} at 4.
uint32_t Pool::type_name(uint32_t base, const std::vector<uint32_t>& params) {
    auto [it, fresh] = type_names_.try_emplace({base, params}, 0);
    if (fresh) {
        sa::multinames::TypeName t;
        t.base_type = {base};
        for (uint32_t p : params) t.parameters.push_back({p});
        pool_.multinames.push_back({std::move(t)});
        it->second = static_cast<uint32_t>(pool_.multinames.size());
    }
    return it->second;
}

}  // namespace vindle::as3c
