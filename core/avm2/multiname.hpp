#pragma once
// `Multiname`: the name ABC code looks a property up by (a set of candidate
// namespaces, an optional local name, flags and an optional type parameter).
// Pooled multinames live in the arena as `MultinameData`; a `Multiname` on the
// stack is a small copyable value.

#include <cstdint>
#include <string>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/namespace.hpp"

namespace vindle::avm2 {

class TranslationUnit;
class MultinameData;

namespace MultinameFlags {
inline constexpr uint8_t HAS_LAZY_NS = 1;
inline constexpr uint8_t HAS_LAZY_NAME = 2;
inline constexpr uint8_t ATTRIBUTE = 4;
inline constexpr uint8_t IS_QNAME = 8;
inline constexpr uint8_t HAS_MULTIPLE_NS = 16;
}  // namespace MultinameFlags

// "MultinameFlags(IS_QNAME | ATTRIBUTE)"
std::string debug_flags(uint8_t flags);

class NamespaceList final : public gc::Object {
public:
    explicit NamespaceList(std::vector<Namespace> list) : list(std::move(list)) {}
    void trace(gc::Tracer& t) const override {
        for (const auto& ns : list) ns.trace(t);
    }
    std::vector<Namespace> list;
};

class NamespaceSet {
public:
    NamespaceSet() = default;  // Single of the any-namespace
    static NamespaceSet single(Namespace ns) {
        NamespaceSet s;
        s.single_ = ns;
        return s;
    }
    static NamespaceSet multiple(gc::Gc<NamespaceList> list) {
        NamespaceSet s;
        s.list_ = list;
        return s;
    }
    bool is_multiple() const { return static_cast<bool>(list_); }
    size_t len() const { return list_ ? list_->list.size() : 1; }
    Namespace at(size_t i) const { return list_ ? list_->list[i] : single_; }
    void trace(gc::Tracer& t) const {
        single_.trace(t);
        t.visit(list_);
    }

private:
    Namespace single_;
    gc::Gc<NamespaceList> list_;
};

class Multiname {
public:
    Multiname() = default;  // *::* with no flags
    Multiname(NamespaceSet ns, AvmString name, uint8_t flags = 0) : ns_(ns), name_(name), flags_(flags) {}
    // With the script-name hash of `name` already known (0: not known).
    Multiname(NamespaceSet ns, AvmString name, uint8_t flags, uint64_t name_hash)
        : ns_(ns), name_(name), name_hash_(name_hash), flags_(flags) {}
    static Multiname new_qname(Namespace ns, AvmString name) {
        return Multiname(NamespaceSet::single(ns), name, MultinameFlags::IS_QNAME);
    }

    // The pooled multiname of an index: built once and cached by the unit.
    static Result<gc::Gc<MultinameData>> from_abc_index(TranslationUnit& unit, uint32_t index,
                                                        Activation& activation);
    static Result<NamespaceSet> abc_namespace_set(TranslationUnit& unit, uint32_t index,
                                                  Activation& activation);

    const NamespaceSet& namespace_set() const { return ns_; }
    // Absent for the any-name.
    AvmString local_name() const { return name_; }
    // The script-name hash of the local name (see `name_hash`), computed on the
    // first request and kept: pooled names are looked up again and again.
    uint64_t local_name_hash() const {
        if (name_hash_ == 0 && name_) name_hash_ = wstr::str_hash_fnv(name_.as_wstr());
        return name_hash_;
    }
    bool is_any_name() const { return !name_; }
    bool has_param() const { return has_param_; }
    // The parameter; null for `Vector.<*>`. Only meaningful with has_param().
    gc::Gc<MultinameData> param() const { return param_; }
    void set_param(gc::Gc<MultinameData> p) {
        has_param_ = true;
        param_ = p;
    }
    uint8_t flags() const { return flags_; }
    bool has_lazy_ns() const { return flags_ & MultinameFlags::HAS_LAZY_NS; }
    bool has_lazy_name() const { return flags_ & MultinameFlags::HAS_LAZY_NAME; }
    bool has_lazy_component() const { return has_lazy_ns() || has_lazy_name(); }
    bool is_attribute() const { return flags_ & MultinameFlags::ATTRIBUTE; }
    bool is_qname() const { return flags_ & MultinameFlags::IS_QNAME; }
    // Single of the any-namespace.
    bool is_any_namespace() const { return !ns_.is_multiple() && ns_.at(0).is_any(); }
    bool contains_public_namespace() const;
    bool valid_dynamic_name() const { return !is_attribute() && contains_public_namespace(); }

    // "flash.display::Sprite", "*::x", "__AS3__.vec::Vector.<int>".
    wstr::WString to_qualified_name() const;
    // As a QName object shows the name: no parameter.
    wstr::WString as_uri() const;
    // The structure form: Multiname { ns: ..., name: ..., param: ..., flags: ... }.
    std::string debug_string() const;

    void trace(gc::Tracer& t) const;

private:
    NamespaceSet ns_;
    AvmString name_;
    gc::Gc<MultinameData> param_;
    mutable uint64_t name_hash_ = 0;  // 0: not computed yet
    bool has_param_ = false;
    uint8_t flags_ = 0;
};

class MultinameData final : public gc::Object {
public:
    explicit MultinameData(Multiname m) : m(std::move(m)) {}
    void trace(gc::Tracer& t) const override {
        m.trace(t);
        t.visit_object(vtable_without_trait);
    }
    Multiname m;
    // Whether the name reads and writes a dynamic property by a string key
    // (a static public name that is not an index), and that key's table hash:
    // worked out by the interpreter on first use (dynamic_access.hpp).
    mutable uint32_t dynamic_key_hash = 0;
    mutable uint8_t dynamic_key_state = 0;  // 0: not known yet; 1: a string key; 2: none
    // The word a table slot holding that key has (its record and hash bits),
    // so that a slot is tested by one compare.
    mutable uint64_t dynamic_key_word = 0;
    // The last vtable found to hold no trait of this name (a vtable's traits
    // never change), so that the next access through it skips the search;
    // held, so that its address cannot come back as another vtable's.
    mutable const gc::Object* vtable_without_trait = nullptr;
    // The record of the last insertion of that key into a small table that
    // the interpreter keeps for the name (`PropertyMap::Growth`, in a table
    // of the thread's own that lives as long as the thread), once looked up.
    mutable void* dynamic_key_growth = nullptr;
};

// Deepest nesting of type parameters followed through TypeName entries and
// Vector.<...> texts.
inline constexpr uint32_t MAX_TYPE_PARAM_DEPTH = 32;

}  // namespace vindle::avm2
