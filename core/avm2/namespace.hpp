#pragma once
// `Namespace`: a nullable handle to immutable namespace data in the arena. The
// null handle is the any-namespace ("*"). Namespaces compare by identity; the
// two match rules used by lookups compare kind, URI and API version.

#include <cstdint>
#include <string>

#include "core/avm2/api_version.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

using common::AvmAtom;
using common::AvmString;

enum class NamespaceKind : uint8_t {
    Namespace,
    PackageInternal,
    Protected,
    Explicit,
    StaticProtected,
    Private
};

std::string_view debug_name(NamespaceKind k);

class NamespaceData final : public gc::Object {
public:
    NamespaceData(NamespaceKind kind, AvmAtom uri, ApiVersion version)
        : kind_(kind), version_(version), uri_(uri.repr()) {}
    void trace(gc::Tracer& t) const override { t.visit(uri_); }

    NamespaceKind kind() const { return kind_; }
    // Only kind `Namespace` carries a meaningful version.
    ApiVersion version() const { return version_; }
    AvmAtom uri() const { return AvmAtom::from_interned(uri_); }
    const common::AvmStringRepr* uri_repr() const { return uri_.get(); }

private:
    NamespaceKind kind_;
    ApiVersion version_;
    gc::Gc<common::AvmStringRepr> uri_;  // set once at construction
};

class Namespace {
public:
    Namespace() = default;  // the any-namespace
    explicit Namespace(gc::Gc<NamespaceData> data) : data_(data) {}

    static Namespace make(gc::Mutation& mc, NamespaceKind kind, AvmAtom uri,
                          ApiVersion version = ApiVersion::AllVersions) {
        return Namespace(mc.alloc<NamespaceData>(
            kind, uri, kind == NamespaceKind::Namespace ? version : ApiVersion::AllVersions));
    }
    static Namespace package(gc::Mutation& mc, AvmAtom uri, ApiVersion version) {
        return make(mc, NamespaceKind::Namespace, uri, version);
    }

    bool is_any() const { return !data_; }
    bool is_public() const {
        return data_ && data_->kind() == NamespaceKind::Namespace && data_->uri().as_wstr().is_empty();
    }
    bool is_namespace() const { return data_ && data_->kind() == NamespaceKind::Namespace; }
    bool is_private() const { return data_ && data_->kind() == NamespaceKind::Private; }
    NamespaceKind kind() const { return data_->kind(); }
    ApiVersion version() const { return data_->version(); }
    // The URI, or no string for the any-namespace.
    AvmAtom uri() const { return data_ ? data_->uri() : AvmAtom(); }
    wstr::WStr uri_wstr() const { return data_ ? data_->uri().as_wstr() : wstr::WStr(); }
    gc::Gc<NamespaceData> data() const { return data_; }

    // Version-aware match of an entry's namespace (this) with the one asked for.
    bool matches(const Namespace& asked) const { return match_inner(asked, false); }
    // Exact match: as above, but API versions must be equal.
    bool exact_version_match(const Namespace& other) const { return match_inner(other, true); }

    // Identity.
    friend bool operator==(const Namespace& a, const Namespace& b) { return a.data_ == b.data_; }

    void trace(gc::Tracer& t) const { t.visit(data_); }

private:
    bool match_inner(const Namespace& asked, bool exact) const {
        if (data_ == asked.data_) return true;  // the same namespace, the any-namespace included
        if (!data_ || !asked.data_) return false;
        const NamespaceData& e = *data_;
        const NamespaceData& q = *asked.data_;
        if (e.kind() == NamespaceKind::Private || q.kind() == NamespaceKind::Private) return false;
        if (e.kind() != q.kind()) return false;
        // URIs are interned: identity is text equality.
        if (e.uri_repr() != q.uri_repr()) return false;
        if (e.kind() != NamespaceKind::Namespace) return true;
        return exact ? e.version() == q.version() : e.version() <= q.version();
    }
    gc::Gc<NamespaceData> data_;
};

// "Namespace()" for the any-namespace, else "Namespace(Namespace(\"flash.display\", AllVersions))".
std::string debug_string(const Namespace& ns);

// A GC field holding a namespace.
class NamespaceMember {
public:
    NamespaceMember() = default;
    NamespaceMember(gc::Mutation& mc, Namespace ns) { set(mc, ns); }
    void set(gc::Mutation& mc, Namespace ns) { m_.set(mc, ns.data()); }
    Namespace get() const { return Namespace(m_.get()); }
    void trace(gc::Tracer& t) const { t.visit(m_); }

private:
    gc::Member<NamespaceData> m_;
};

}  // namespace vindle::avm2
