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
// remembers them and the table they made, and later literals with the same
// keys are laid out at once from that table's image (`DynamicMap::lay_out`),
// without hashing or probing. A literal whose
// keys differ from the remembered ones is built by insertion and remembered
// in their place.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/avm2/literal_layout.hpp"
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
            md.dynamic_key_word = PropertyMap::Slot::stored_word_for(key, md.dynamic_key_hash);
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

// Whether `s`, the slot a search for the string key of `md` looks at first
// (the hash modulo the capacity), holds that key as the same string: one
// compare of its word with the one the name keeps (which is neither empty nor
// removed then).
[[gnu::always_inline]] inline bool holds_at_first_probe(const PropertyMap::Slot* s, const MultinameData& md) {
    return s->holds_word(md.dynamic_key_word);
}

// The value of `key` (hash `h`) in `map`, or null: the whole search.
[[gnu::noinline]] inline const Value* search(const PropertyMap& map, DynamicKey key, uint32_t h) {
    const int64_t at = map.slot_of(key, h);
    return at < 0 ? nullptr : &map.entry_at(static_cast<uint32_t>(at))->value;
}

// The value of `key` (hash `h`) in `map`, a table with room (a capacity not
// zero), or null: its first probe slot tested in line, the rest searched.
[[gnu::always_inline]] inline const Value* find(const PropertyMap& map, const MultinameData& md) {
    const uint32_t h = md.dynamic_key_hash;
    if (const PropertyMap::Slot* s = map.first_probe(h); holds_at_first_probe(s, md)) return &s->value;
    return search(map, DynamicKey::string(md.m.local_name()), h);
}

// `read` for a name or an object the quick test below does not take: the
// name's key not worked out yet, or a vtable not yet known to lack the name.
[[gnu::noinline]] inline const Value* read_checked(gc::Mutation& mc, const Value& v,
                                                   const MultinameData& md) {
    const ScriptObjectData* d = plain_target(mc, v, md);
    if (!d) return nullptr;
    return search(d->values(), DynamicKey::string(md.m.local_name()), md.dynamic_key_hash);
}

// The value of own dynamic property `md` of `v`, when `v` is a plain object
// that holds it; null when the general read must answer.
//
// Most reads find their key in the first slot a search looks at (the hash
// modulo the capacity), held by the same string the pooled name holds: that
// case is tested here, with nothing but loads and compares, and the rest is
// left to the calls above.
//
// The commonest object, a plain one whose table is in its cell's room right
// after the record, is told by one compare of the record's head and one of
// its vtable with the one the name keeps (a name keeps a vtable only once
// its key is known to be a string key); then an entry held at the first
// probe, enumerable, is one more compare.
// `read` for an object the in-line test below does not take.
[[gnu::noinline]] inline const Value* read_other(gc::Mutation& mc, const Value& v, const MultinameData& md) {
    const Object o = v.as_object();
    if (o.kind() != ObjectKind::ScriptObject) return nullptr;
    const ScriptObjectData& d = o.data();
    const VTableData* vt = d.vtable().get();
    if (md.dynamic_key_state != 1 || (vt != nullptr && vt != md.vtable_without_trait)) [[unlikely]]
        return read_checked(mc, v, md);
    const PropertyMap& map = d.values();
    if (map.capacity() == 0) return nullptr;
    return find(map, md);
}
[[gnu::always_inline]] inline const Value* read(gc::Mutation& mc, const Value& v, const MultinameData& md) {
    if (!v.is_object()) return nullptr;
    const ScriptObjectData& d = v.as_object().data();
    const VTableData* vt = d.vtable().get();
    if (d.is_plain_with_table_first() && vt == md.vtable_without_trait && vt != nullptr) [[likely]] {
        const PropertyMap& map = d.table_first();
        const uint32_t h = md.dynamic_key_hash;
        if (map.in_room()) [[likely]] {
            if (const PropertyMap::Slot* s = map.first_probe_in_room(h);
                s && s->holds_enumerable_word(md.dynamic_key_word)) [[likely]]
                return &s->value;
            return search(map, DynamicKey::string(md.m.local_name()), h);
        }
        if (map.capacity() == 0) return nullptr;
        return find(map, md);
    }
    return read_other(mc, v, md);
}

// Whether objects of kind `k` answer a call by the default rules (no XML,
// proxy or array, which have calls of their own).
[[gnu::always_inline]] inline bool calls_by_default_rules(ObjectKind k) {
    switch (k) {
        case ObjectKind::XmlObject:
        case ObjectKind::XmlListObject:
        case ObjectKind::ProxyObject:
        case ObjectKind::ArrayObject: return false;
        default: return true;
    }
}

// `called_function` the whole way: the name's key worked out, the vtable
// searched for the name, and every table along the chain searched.
[[gnu::noinline]] inline Object called_function_by_search(gc::Mutation& mc, const Value& v,
                                                          const MultinameData& md) {
    if (!has_string_key(md) || !v.is_object()) return Object();
    const Object o = v.as_object();
    if (!calls_by_default_rules(o.kind())) return Object();
    const ScriptObjectData& d = o.data();
    if (!lacks_trait(mc, d.vtable().get(), md)) return Object();
    for (const ScriptObjectData* holder = &d;;) {
        const PropertyMap& map = holder->values();
        if (map.len() != 0) {
            if (const Value* f = find(map, md)) {
                if (!f->is_object() || f->as_object().kind() != ObjectKind::FunctionObject) return Object();
                return f->as_object();
            }
        }
        // (An array along the chain answers index names and may hold a
        // pending "callee": the general search knows them.)
        const Object p = holder->proto();
        if (!p || p.kind() == ObjectKind::ArrayObject) return Object();
        holder = &p.data();
    }
}

// The function object at the first slot the search of `map` (a table with
// slots) for the key of `md` looks at, when that slot holds the key; else
// null.
[[gnu::always_inline]] inline Object function_at_first_probe(const PropertyMap& map,
                                                             const MultinameData& md) {
    const PropertyMap::Slot* s = map.first_probe(md.dynamic_key_hash);
    if (holds_at_first_probe(s, md) && s->value.is_object()) [[likely]] {
        const Object o = s->value.as_object();
        if (o.kind() == ObjectKind::FunctionObject) [[likely]]
            return o;
    }
    return Object();
}

// The function object a call of `md` on `v` runs (never any other kind of
// object, so that the caller may take its record as it is), when the call
// finds it among the dynamic properties: `v` an object of a kind that calls by the
// default rules (no XML, proxy or array), without a trait of that name,
// whose own table or the nearest object of its prototype chain that has the
// name holds a function object there, the chain passing no array. Null when
// the general call must answer (a miss among them, which is an error).
//
// Most such calls are of a method on the receiver's class prototype, the
// receiver holding no dynamic property of its own, or of a function the
// receiver holds itself (a class's static set by a script), its vtable
// already known to lack the name: those cases, with the key in the first slot
// the table's search looks at, are tested here by loads and compares alone,
// in the caller (CallProperty's handler), with no call; anything else, and
// any doubt, takes the search above, which gives the same answer the long
// way.
[[gnu::always_inline]] inline Object called_function(gc::Mutation& mc, const Value& v,
                                                     const MultinameData& md) {
    if (md.dynamic_key_state == 1 && v.is_object()) [[likely]] {
        const Object o = v.as_object();
        const ScriptObjectData& d = o.data();
        const VTableData* vt = d.vtable().get();
        if (calls_by_default_rules(o.kind()) && vt != nullptr && vt == md.vtable_without_trait) [[likely]] {
            // (A table with entries has slots.)
            if (const PropertyMap& own = d.values(); own.len() != 0) {
                if (const Object f = function_at_first_probe(own, md)) return f;
            } else if (const Object p = d.proto(); p && p.kind() != ObjectKind::ArrayObject) [[likely]] {
                if (const PropertyMap& map = p.data().values(); map.len() != 0) [[likely]]
                    if (const Object f = function_at_first_probe(map, md)) [[likely]]
                        return f;
            }
        }
    }
    return called_function_by_search(mc, v, md);
}

// Stores `value` as dynamic property `md` of `v` when `v` is a plain object of
// a dynamic class; false, with nothing changed, when the general write must
// do it (which also reports a table that cannot grow).
//
// As for reads, a key found in the first slot a search looks at is written
// there at once; anything else goes through the table's insertion.
//
// A name written into small tables of one shape over and over (a key added to
// every object an object literal builds) finds the outcome of its last
// insertion kept by the name, and when the table has the shape that
// insertion had, the new key is placed as it was then, without a search or a
// rebuild. Outcomes are kept as shapes and hash bits only, so they never
// refer to an object that may be gone; one thread's players share them.
inline constexpr uint32_t GROWTH_NAMES = 64;
[[gnu::noinline, gnu::cold]] inline PropertyMap::Growth* make_growths() {
    static thread_local std::unique_ptr<PropertyMap::Growth[]> owner;
    owner = std::make_unique<PropertyMap::Growth[]>(GROWTH_NAMES);
    return owner.get();
}
// (Read without a call, as the literal layouts are.)
inline PropertyMap::Growth*& growth_table() {
    static constinit thread_local PropertyMap::Growth* growths [[gnu::tls_model("initial-exec")]] = nullptr;
    return growths;
}
inline uint32_t growth_index(const MultinameData& md) {
    return (reinterpret_cast<uintptr_t>(&md) >> 4) % GROWTH_NAMES;
}
// (The name keeps the record's place: a name is used on its arena's thread
// alone.)
inline PropertyMap::Growth& growth_for(const MultinameData& md) {
    PropertyMap::Growth*& growths = growth_table();
    if (!growths) [[unlikely]]
        growths = make_growths();
    PropertyMap::Growth& g = growths[growth_index(md)];
    md.dynamic_key_growth = &g;
    return g;
}
// The record `growth_for` gave the name, or null before it was asked.
inline PropertyMap::Growth* known_growth(const MultinameData& md) {
    return static_cast<PropertyMap::Growth*>(md.dynamic_key_growth);
}
[[gnu::noinline]] inline bool insert_learning(ScriptObjectData& d, DynamicKey key, uint32_t h,
                                              const Value& value, PropertyMap::Growth& g) {
    const bool done = d.values_to_change().insert_learning(key, h, value, g);
    d.values_changed();
    return done;
}
// (The key is the string key of `md`.)
[[gnu::noinline]] inline bool insert_shaped(ScriptObjectData& d, const Value& value,
                                            const MultinameData& md) {
    const DynamicKey key = DynamicKey::string(md.m.local_name());
    const uint32_t h = md.dynamic_key_hash;
    PropertyMap::Growth& g = growth_for(md);
    // (A table that stays in the room has nothing to free.)
    if (d.values_to_change().insert_as(g, key, h, value)) return true;
    return insert_learning(d, key, h, value, g);
}
// Inserts the string key of `md` with `value` into the table of `d`. (The
// most common case in line, in a body that calls nothing but the rest, with
// the same few arguments.)
[[gnu::noinline]] inline bool insert(ScriptObjectData& d, const Value& value, const MultinameData& md) {
    PropertyMap::Growth* const g = known_growth(md);
    PropertyMap* const map = d.values_in_cell();
    if (g && map && map->insert_word_as_same_tags(*g, md.dynamic_key_word, md.dynamic_key_hash, value))
        return true;
    return insert_shaped(d, value, md);
}
// The same for a record whose table `map` is in its cell.
[[gnu::noinline]] inline bool insert_in_cell(ScriptObjectData& d, PropertyMap& map, const Value& value,
                                             const MultinameData& md) {
    PropertyMap::Growth* const g = known_growth(md);
    if (g && map.insert_word_as_same_tags(*g, md.dynamic_key_word, md.dynamic_key_hash, value)) return true;
    return insert_shaped(d, value, md);
}
[[gnu::noinline]] inline bool write_checked(gc::Mutation& mc, const Value& v, const MultinameData& md,
                                            const Value& value) {
    ScriptObjectData* d = plain_target(mc, v, md);
    if (!d) return false;
    if (d->instance_class() && d->instance_class()->is_sealed()) return false;
    mc.write_barrier(d);
    return insert(*d, value, md);
}
// `write` for an object the in-line test below does not take (an object
// value).
[[gnu::noinline]] inline bool write_other(gc::Mutation& mc, const Value& v, const MultinameData& md,
                                          const Value& value) {
    const Object o = v.as_object();
    if (o.kind() != ObjectKind::ScriptObject) return false;
    ScriptObjectData& d = o.data();
    const VTableData* vt = d.vtable().get();
    if (md.dynamic_key_state != 1 || (vt != nullptr && vt != md.vtable_without_trait)) [[unlikely]]
        return write_checked(mc, v, md, value);
    if (d.instance_class() && d.instance_class()->is_sealed()) return false;
    mc.write_barrier(&d);
    PropertyMap& map = d.values_to_change();
    const uint32_t h = md.dynamic_key_hash;
    if (map.capacity() != 0)
        if (PropertyMap::Slot* s = map.first_probe_mut(h); s && holds_at_first_probe(s, md)) {
            s->value = value;
            return true;
        }
    return insert(d, value, md);
}
[[gnu::always_inline]] inline bool write(gc::Mutation& mc, const Value& v, const MultinameData& md,
                                         const Value& value) {
    if (!v.is_object()) return false;
    ScriptObjectData& d = v.as_object().data();
    const VTableData* vt = d.vtable().get();
    // (The record `read` takes in line, whose class is not sealed: no
    // sealed class's instance keeps a table in its cell.)
    if (d.is_plain_with_table_first() && vt == md.vtable_without_trait && vt != nullptr) [[likely]] {
        PropertyMap& map = d.table_first();
        if (map.in_room()) [[likely]] {
            mc.write_barrier(&d);
            if (PropertyMap::Slot* s = map.first_probe_mut(md.dynamic_key_hash);
                s && holds_at_first_probe(s, md)) {
                s->value = value;
                return true;
            }
            return insert_in_cell(d, map, value, md);
        }
    }
    return write_other(mc, v, md, value);
}

// (The layouts themselves: core/avm2/literal_layout.hpp; a literal they
// match is made by `ScriptObject::new_literal`.)

// Fills the table of `o`, a new plain object, from the `n` name/value pairs at
// `pairs` as the literal at `site` would by insertion, when their keys are the
// ones remembered there; false, with the table untouched, otherwise. The
// remembered image gives every slot's state and hash at once; only the keys
// and values are written one by one.
inline bool build_literal(gc::Mutation& mc, Object o, const void* site, const Value* pairs, uint32_t n) {
    const LiteralLayout* found = matching_layout(site, pairs, n);
    if (!found) return false;
    const LiteralLayout& l = *found;
    PropertyMap& map = o.data().values_to_change();
    if (!map.lay_out(reinterpret_cast<const PropertyMap::Slot*>(l.image), l.capacity, n)) return false;
    // (A table that does not fit the room has storage of its own.)
    if (map.has_own_storage()) gc::needs_destructor(o.ptr().get());
    for (uint32_t i = 0; i < n; ++i)
        map.fill_laid_out(l.slots[i], DynamicKey::string(pairs[2 * i].as_string()), pairs[2 * i + 1]);
    // (Nothing can collect between the stores and the barrier.)
    mc.write_barrier(o.ptr());
    return true;
}

// Remembers the layout of `o`, just built by insertion from the `n` pairs at
// `pairs`, for the literal at `site`, when its keys can be remembered.
inline void remember_literal(Object o, const void* site, const Value* pairs, uint32_t n) {
    if (n == 0 || n > LiteralLayout::MAX_KEYS) return;
    const PropertyMap& map = o.data().values();
    // (Fewer entries: a key given twice.)
    if (map.len() != n || map.used_count() != n || map.capacity() > LiteralLayout::MAX_CAPACITY) return;
    LiteralLayout& kept = literal_layout(site);
    LiteralLayout fresh;
    fresh.site = site;
    // (How the site's literals grow is the site's, whatever their keys.)
    fresh.grows = kept.site == site && kept.grows;
    fresh.count = n;
    fresh.capacity = map.capacity();
    // Every slot as the table has it, without its key and value.
    static_assert(std::is_trivially_copyable_v<PropertyMap::Slot>, "slots kept as bytes");
    for (uint32_t i = 0; i < fresh.capacity; ++i) {
        const PropertyMap::Slot kept = PropertyMap::without_key(*map.slot_at(i));
        std::memcpy(fresh.image + i * sizeof(PropertyMap::Slot), &kept, sizeof kept);
    }
    // A table of 4 or 8 slots also as the room holds it: the keys' entries in
    // the order insertion gives them (from the last pair to the first), so
    // that a literal laid out has the tags of one built.
    uint8_t tags[PropertyMap::TAG_BYTES] = {};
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
        fresh.slots[i] = static_cast<uint8_t>(at);
        if (at < static_cast<int64_t>(PropertyMap::TAG_BYTES)) tags[at] = static_cast<uint8_t>(n - i);
        fresh.hash_words[i] = PropertyMap::hash_word_of(static_cast<uint32_t>(h));
        out.len = static_cast<uint8_t>(s.len());
        if (s.len()) std::memcpy(out.units, s.units8().data(), s.len());
    }
    std::memcpy(&fresh.tags, tags, sizeof tags);
    fresh.stamp = next_literal_layout_stamp();
    kept = fresh;
}

}  // namespace vindle::avm2::dynamic_access
