#pragma once
// The interpreter's short ways to a plain object's dynamic properties.
//
// Reads and writes by a static public name: when the object is a plain
// script object (its kind answers property operations with the default
// bodies) and its vtable holds no trait of that name, the operation is a
// lookup in its own table by a key whose hash the pooled name keeps. Anything
// else (a trait, a miss that goes on to the prototype chain, a sealed class,
// a runtime name, another kind) takes the general path, which gives the same
// result the long way.
//
// Object literals: the slots a literal's keys take in a new table depend only
// on the keys' texts and their order, so the first literal built at a site
// remembers them, and later literals with the same keys are laid out at once
// (`DynamicMap::start_layout`), without hashing or probing. A literal whose
// keys differ from the remembered ones is built by insertion and remembered
// in their place.

#include <cstdint>
#include <cstring>

#include "core/avm2/multiname.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/value.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::dynamic_access {

// Works out the key of a pooled name once (see `MultinameData`).
inline void learn_key(const MultinameData& md) {
    const Multiname& m = md.m;
    uint8_t state = 2;
    if (!m.has_lazy_component() && !m.is_any_name() && !m.has_param() && m.valid_dynamic_name()) {
        const DynamicKey key = name_to_key(m.local_name());
        if (key.kind() == DynamicKeyKind::String) {
            md.dynamic_key_hash = static_cast<uint32_t>(slot_hash(key));
            state = 1;
        }
    }
    md.dynamic_key_state = state;
}

// Whether `md` reads and writes a dynamic property by a string key (its key
// and hash worked out on first use).
inline bool has_string_key(const MultinameData& md) {
    if (md.dynamic_key_state == 1) [[likely]]
        return true;
    if (md.dynamic_key_state != 0) return false;
    learn_key(md);
    return md.dynamic_key_state == 1;
}

// Whether the vtable `vt` (none for an object without one) holds no trait
// of the name `md`; the last vtable found so is remembered by the name.
inline bool lacks_trait(gc::Mutation& mc, const VTableData* vt, const MultinameData& md) {
    if (vt == nullptr || vt == md.vtable_without_trait) [[likely]]
        return true;
    if (vt->resolved_traits.get_for_multiname(md.m)) return false;
    mc.barrier(vt);
    md.vtable_without_trait = vt;
    return true;
}

// The plain object `v` holds, when reads and writes of `md` on it reach its
// own table by the string key of `md` (no trait of that name); else null.
inline ScriptObjectData* plain_target(gc::Mutation& mc, const Value& v, const MultinameData& md) {
    if (!v.is_object()) return nullptr;
    const Object o = v.as_object();
    if (o.kind() != ObjectKind::ScriptObject) return nullptr;
    if (!has_string_key(md)) return nullptr;
    ScriptObjectData& d = o.data();
    if (!lacks_trait(mc, d.vtable().get(), md)) return nullptr;
    return &d;
}

// The value of own dynamic property `md` of `v`, when `v` is a plain object
// that holds it; null when the general read must answer.
inline const Value* read(gc::Mutation& mc, const Value& v, const MultinameData& md) {
    const ScriptObjectData* d = plain_target(mc, v, md);
    if (!d) return nullptr;
    const PropertyMap& map = d->values();
    const int64_t at = map.slot_of(DynamicKey::string(md.m.local_name()), md.dynamic_key_hash);
    return at < 0 ? nullptr : &map.entry_at(static_cast<uint32_t>(at))->value;
}

// The function object a call of `md` on `v` runs, when the call finds it
// among the dynamic properties: `v` an object of a kind that calls by the
// default rules (no XML, proxy or array), without a trait of that name,
// whose own table or the nearest object of its prototype chain that has the
// name holds a function object there, the chain passing no array. Null when
// the general call must answer (a miss among them, which is an error).
inline const Value* called_function(gc::Mutation& mc, const Value& v, const MultinameData& md) {
    if (!has_string_key(md) || !v.is_object()) return nullptr;
    const Object o = v.as_object();
    switch (o.kind()) {
        case ObjectKind::XmlObject:
        case ObjectKind::XmlListObject:
        case ObjectKind::ProxyObject:
        case ObjectKind::ArrayObject: return nullptr;
        default: break;
    }
    const ScriptObjectData& d = o.data();
    if (!lacks_trait(mc, d.vtable().get(), md)) return nullptr;
    const DynamicKey key = DynamicKey::string(md.m.local_name());
    for (const ScriptObjectData* holder = &d;;) {
        const PropertyMap& map = holder->values();
        if (map.len() != 0)
            if (const int64_t at = map.slot_of(key, md.dynamic_key_hash); at >= 0) {
                const Value& f = map.entry_at(static_cast<uint32_t>(at))->value;
                if (!f.is_object() || f.as_object().kind() != ObjectKind::FunctionObject) return nullptr;
                return &f;
            }
        // (An array along the chain answers index names and may hold a
        // pending "callee": the general search knows them.)
        const Object p = holder->proto();
        if (!p || p.kind() == ObjectKind::ArrayObject) return nullptr;
        holder = &p.data();
    }
}

// Stores `value` as dynamic property `md` of `v` when `v` is a plain object of
// a dynamic class; false, with nothing changed, when the general write must
// do it (which also reports a table that cannot grow).
inline bool write(gc::Mutation& mc, const Value& v, const MultinameData& md, const Value& value) {
    ScriptObjectData* d = plain_target(mc, v, md);
    if (!d) return false;
    if (d->instance_class() && d->instance_class()->is_sealed()) return false;
    mc.write_barrier(d);
    return d->values_mut().insert_hashed(DynamicKey::string(md.m.local_name()), md.dynamic_key_hash, value);
}

// The remembered layout of one literal site: its keys' texts (narrow, short,
// not indices, all different), their hashes and slots, and the table's size.
struct LiteralLayout {
    static constexpr uint32_t MAX_KEYS = 8;
    static constexpr uint32_t MAX_UNITS = 14;
    struct Key {
        uint32_t hash;
        uint32_t slot;
        uint8_t len;
        uint8_t units[MAX_UNITS];
    };
    const void* site = nullptr;  // where the literal is built; only a hint, the texts decide
    uint32_t count = 0;          // pairs
    uint32_t capacity = 0;
    Key keys[MAX_KEYS];
};

inline constexpr uint32_t LITERAL_SITES = 64;

// The remembered layouts, a site a place (a later site in the same place
// replaces it). Keys are kept as text, so a layout never refers to an object
// that may be gone; one thread's players share them.
inline LiteralLayout& literal_layout(const void* site) {
    static thread_local LiteralLayout layouts[LITERAL_SITES];
    return layouts[(reinterpret_cast<uintptr_t>(site) >> 4) % LITERAL_SITES];
}

// Whether the key value matches the remembered key.
inline bool same_key(const Value& key, const LiteralLayout::Key& k) {
    if (!key.is_string()) return false;
    const wstr::WStr s = key.as_string().as_wstr();
    if (s.len() != k.len || s.is_wide()) return false;
    // Keys are a few units long: a loop in place costs less than the call.
    const uint8_t* units = s.units8().data();
    for (uint32_t i = 0; i < k.len; ++i)
        if (units[i] != k.units[i]) return false;
    return true;
}

// Fills the table of `o`, a new plain object, from the `n` name/value pairs at
// `pairs` as the literal at `site` would by insertion, when their keys are the
// ones remembered there; false, with the table untouched, otherwise.
inline bool build_literal(gc::Mutation& mc, Object o, const void* site, const Value* pairs, uint32_t n) {
    const LiteralLayout& l = literal_layout(site);
    if (l.site != site || l.count != n || n == 0) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!same_key(pairs[2 * i], l.keys[i])) return false;
    PropertyMap& map = o.data().values_mut();
    if (!map.start_layout(l.capacity)) return false;
    mc.write_barrier(o.ptr());
    // The topmost pair was inserted first.
    for (uint32_t i = n; i-- > 0;)
        map.place(l.keys[i].slot, DynamicKey::string(pairs[2 * i].as_string()), l.keys[i].hash,
                  pairs[2 * i + 1]);
    return true;
}

// Remembers the layout of `o`, just built by insertion from the `n` pairs at
// `pairs`, for the literal at `site`, when its keys can be remembered.
inline void remember_literal(Object o, const void* site, const Value* pairs, uint32_t n) {
    if (n == 0 || n > LiteralLayout::MAX_KEYS) return;
    const PropertyMap& map = o.data().values();
    if (map.len() != n) return;  // a key given twice
    LiteralLayout fresh;
    fresh.site = site;
    fresh.count = n;
    fresh.capacity = map.capacity();
    for (uint32_t i = 0; i < n; ++i) {
        const Value& key = pairs[2 * i];
        if (!key.is_string()) return;
        const common::AvmString text = key.as_string();
        const wstr::WStr s = text.as_wstr();
        if (s.is_wide() || s.len() > LiteralLayout::MAX_UNITS) return;
        const DynamicKey k = name_to_key(text);
        if (k.kind() != DynamicKeyKind::String) return;
        const uint64_t h = slot_hash(k);
        const int64_t at = map.slot_of(k, h);
        if (at < 0) return;
        LiteralLayout::Key& out = fresh.keys[i];
        out.hash = static_cast<uint32_t>(h);
        out.slot = static_cast<uint32_t>(at);
        out.len = static_cast<uint8_t>(s.len());
        if (s.len()) std::memcpy(out.units, s.units8().data(), s.len());
    }
    literal_layout(site) = fresh;
}

}  // namespace vindle::avm2::dynamic_access
