// Own-property primitives of AVM1 objects: no script runs here.
#include "core/avm1/object.hpp"
#include "base/expected.hpp"
#include "base/numeric.hpp"

#include <atomic>
#include <cstring>

#include "core/avm1/activation.hpp"
#include "core/avm1/display_property.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/runtime.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {
// Goes from false to true once and is not reset, so readers may at worst do needless work after
// the last such name is gone.
std::atomic<bool> g_resolve_named{false};
// Counting starts at 1, which leaves 0 free to mean "none": `next_property_ids` returns it for
// failure and an unfilled `PropertyCache` is recognised by stamp 0.
std::atomic<uint64_t> g_next_property_id{1};
std::atomic<uint64_t> g_next_map_stamp{1};
std::atomic<uint64_t> g_prototype_epoch{1};
}  // namespace

uint64_t prototype_epoch() { return g_prototype_epoch.load(std::memory_order_relaxed); }
void next_prototype_epoch() { g_prototype_epoch.fetch_add(1, std::memory_order_relaxed); }
namespace {
// Ids and stamps are handed out from blocks each thread takes from the shared
// counter: unique across threads and rising within one, without an atomic step
// for each.
struct IdBlock {
    // The block covers `next` up to but not including `end`. Both start at 0, so the first
    // `take_id` of a thread finds the block empty and fetches one.
    uint64_t next = 0;
    uint64_t end = 0;
};
constexpr uint64_t ID_BLOCK = 4096;
// With the counter at 1, the first thread gets 1 to 4096 and the next one 4097 to 8192. Ids
// therefore tell order of creation within a thread only, and the rest of a block is lost when its
// thread ends.
inline uint64_t take_id(std::atomic<uint64_t>& counter, IdBlock& block) {
    if (block.next == block.end) [[unlikely]] {
        block.next = counter.fetch_add(ID_BLOCK, std::memory_order_relaxed);
        block.end = block.next + ID_BLOCK;
    }
    return block.next++;
}
// Each counter needs its own block, since a block's range is unique only against the counter it
// came from.
thread_local IdBlock t_stamps;
thread_local IdBlock t_property_ids;
}  // namespace

uint64_t fresh_map_stamp() { return take_id(g_next_map_stamp, t_stamps); }

namespace {

// ASCII is handled without the table lookup; units from 128 up follow the player's own case table.
inline uint16_t lower_unit(uint16_t u) {
    if (u >= 'A' && u <= 'Z') return static_cast<uint16_t>(u + 32);
    if (u >= 128) return wstr::swf_to_lowercase(u);
    return u;
}

// Folds four lower-cased units (as 16-bit lanes of a word) into the hash.
inline uint64_t fold(uint64_t h, uint64_t word) { return (h ^ word) * 0x100000001b3ull; }

}  // namespace

// Over the lower-cased units, four at a time, so that narrow and wide strings of
// one text hash alike; ASCII bytes are lower-cased and widened four at once.
uint32_t name_hash(wstr::WStr s) {
    // The length goes into the seed, so a name and the same name with trailing zero units start
    // from different values although the last group is padded with zeros.
    uint64_t h = 0xcbf29ce484222325ull ^ s.len();
    const size_t n = s.len();
    size_t i = 0;
    if (!s.is_wide()) {
        const auto* p = static_cast<const uint8_t*>(s.data());
        for (; i + 4 <= n; i += 4) {
            uint32_t v;
            std::memcpy(&v, p + i, 4);
            // Leaving here keeps `i` a multiple of 4, so the loop below forms the same groups of
            // four as it would for a wide string, and the hashes agree.
            if (v & 0x80808080u) break;  // a unit past ASCII: unit by unit from here
            // 'A'..'Z' gain 0x20: bit 7 of (x + 0x3F) is set from 'A' up, of (x + 0x25) past 'Z'.
            const uint32_t upper = ((v + 0x3F3F3F3Fu) & ~(v + 0x25252525u)) & 0x80808080u;
            // All bytes are below 0x80 here, so the additions carry nothing into a neighbour. 'A'
            // (0x41) gives 0x80 and 0x66, hence bit 7 stays set and, moved down by two, adds 0x20:
            // 0x61, 'a'. '[' (0x5B) gives 0x9A and 0x80 and is left alone.
            v |= upper >> 2;
            uint64_t w = v;
            // Spreads the bytes into 16-bit lanes: "abcd", loaded as 0x64636261, becomes
            // 0x0000646300006261 and then 0x0064006300620061, the word that the loop below builds
            // by shifts.
            w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
            w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
            h = fold(h, w);
        }
    }
    while (i < n) {
        uint64_t w = 0;
        for (size_t k = 0; k < 4 && i < n; ++k, ++i) w |= uint64_t{lower_unit(s.unit(i))} << (16 * k);
        h = fold(h, w);
    }
    // Mixes the high half in, as the multiplications push much of the difference between names
    // upward.
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The same string object is equal under either case rule, so the pointer test can come first.
// Comparing lengths is valid for both rules as well, since folding works unit by unit.
bool names_equal(AvmString a, AvmString b, bool case_sensitive) {
    if (a.ptr_eq(b)) return true;
    wstr::WStr x = a.as_wstr(), y = b.as_wstr();
    if (x.len() != y.len()) return false;
    if (case_sensitive) return wstr::str_eq(x, y);
    return wstr::str_eq_ignore_case(x, y);
}

bool resolve_named() { return g_resolve_named.load(std::memory_order_relaxed); }

// Cheap tests come first because names are mostly something else; once the flag is set, nothing is
// compared any more. The match ignores case, so "__Resolve" sets it too.
void note_resolve(wstr::WStr name) {
    if (name.len() != 9 || resolve_named()) return;
    // "__proto__" has nine units too: its third tells it apart without the full compare.
    if (wstr::ops::swf_to_lowercase(name.unit(2)) != 'r') return;
    if (wstr::str_eq_ignore_case(name, wstr::WStr("__resolve")))
        g_resolve_named.store(true, std::memory_order_relaxed);
}

uint16_t version_mask(uint8_t v) {
    if (v <= 4) return 0x7FF8;
    switch (v) {
        case 5: return 0x7480;
        case 6: return 0x7500;
        case 7: return 0x7000;
        case 8: return 0x6000;
        case 9: return 0x4000;
        default: return 0;
    }
}

uint64_t next_property_id() { return take_id(g_next_property_id, t_property_ids); }

// Reserves a run of consecutive ids, first to first + n - 1, from the current block without
// fetching a new one. With next = 4090 and end = 4097, n = 7 gives 4090 and n = 8 gives 0. The
// caller has to handle 0 by taking ids singly or otherwise.
uint64_t next_property_ids(size_t n) {
    IdBlock& block = t_property_ids;
    if (n == 0 || block.end - block.next < n) return 0;
    const uint64_t first = block.next;
    block.next += n;
    return first;
}

// Each reference the object holds has to be visited here, names included; a new field that refers
// to a collected object must be added, or its target could be freed while in use.
void ObjectData::trace(gc::Tracer& t) const {
    for (const auto& e : properties.entries()) {
        t.visit(e.name.repr());
        e.value.trace(t);
    }
    for (const auto& e : watchers.entries()) {
        t.visit(e.name.repr());
        t.visit(e.value.callback.gc());
        e.value.user_data.trace(t);
    }
    if (const auto* list = interfaces())
        for (const auto& i : *list) t.visit(i.gc());
    native.primitive.trace(t);
    t.visit(native.display.gc());
    t.visit(native.state);
}

namespace obj {

// An ordinary write keeps lookups valid, since they remember a position and not a value. Two cases
// do not: a new `__proto__` alters the chain, and a property with further attributes loses them in
// `set_data`. Call this before those attributes are cleared. Only hashes are compared, so a
// collision merely marks the map changed once too often.
void note_value_write(Object o, const PropertyName& n, const Property& p) {
    static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
    if (n.hash == PROTO_HASH || (p.attributes & ~(Attribute::DONT_ENUM | Attribute::DONT_DELETE)))
        o->properties.changed();
}

namespace {
const NativeObject NO_NATIVE{};

void barrier(gc::Mutation& mc, Object o) { mc.write_barrier(o.gc()); }

// The cast is unchecked: call it only after `is_super(o)` is true.
gc::Gc<SuperData> super_data(Object o) { return gc::static_gc_cast<SuperData>(o->native.state); }
}  // namespace

Object new_without_proto(gc::Mutation& mc) { return Object(mc.alloc<ObjectData>()); }

// The caller gives the number of properties it is about to add; the object starts with none.
Object new_with_room(gc::Mutation& mc, size_t entries) {
    using Entry = PropertyMap<Property>::Entry;
    // Up to this many entries sit behind the object in its own cell, which spares
    // a separate allocation (and its release at the sweep) for most literals.
    constexpr size_t IN_CELL = 16;
    if (entries == 0 || entries > IN_CELL) {
        Object o = new_without_proto(mc);
        o->properties.reserve(entries);
        return o;
    }
    Object o(mc.alloc_trailing<ObjectData>(entries * sizeof(Entry)));
    // Capacity is computed from the size the cell really has, not from the number asked for.
    o->properties.lend(gc::trailing_storage(o.get()), gc::trailing_size(o.get()) / sizeof(Entry));
    return o;
}

// No `proto` leaves the object without a `__proto__` property, whereas an undefined value creates
// one that holds undefined.
Object new_impl(common::StringContext& s, std::optional<Value> proto, NativeObject native) {
    Object o = new_without_proto(s.gc());
    o->native = std::move(native);
    if (proto)
        define_value(s.gc(), o, s.common().str___proto__, *proto,
                     Attribute::DONT_ENUM | Attribute::DONT_DELETE);
    // Needed even without a prototype, because `native` may refer to collected objects and was
    // stored without a barrier.
    barrier(s.gc(), o);
    return o;
}

// A super object has no properties of its own. It keeps the `this` object and a depth that tells
// `super_proto` how far up the chain to start; most primitives here return early on it.
Object new_super(gc::Mutation& mc, Object this_obj, uint8_t depth) {
    Object o = new_without_proto(mc);
    o->native.kind = NativeKind::Super;
    o->native.state = mc.alloc<SuperData>(this_obj, depth);
    barrier(mc, o);
    return o;
}

bool is_super(Object o) { return o->native.kind == NativeKind::Super; }

// A super may wrap another super. The walk is bounded, so the result can still be a super after
// too many layers, which `native` tests for.
Object super_this(Object o) {
    for (size_t i = 0; i < MAX_PROTOTYPE_WALK && is_super(o); ++i) o = super_data(o)->this_obj;
    return o;
}

// Returns a reference into the object, or to the shared empty native, so copy it if the object's
// native may change.
const NativeObject& native(Object o) {
    Object t = super_this(o);
    return is_super(t) ? NO_NATIVE : t->native;
}

// A native is given once. The same kind again is ignored silently and another kind with a warning;
// in both cases the present native stays. A super passes the call on to its `this` object.
void set_native(gc::Mutation& mc, Object o, NativeObject n) {
    if (n.kind == NativeKind::None) vindle::fatal("AVM1: set_native with no native");
    o = super_this(o);
    NativeKind cur = o->native.kind;
    if (cur == NativeKind::None || cur == NativeKind::Stage) {
        // Cached lookups know which kinds of object they passed.
        o->properties.changed();
        o->native = std::move(n);
        barrier(mc, o);
    } else if (cur != n.kind) {
        Avm1::log().warn("AVM1: tried to call set_native on an-already constructed native Object");
    }
}

DisplayObject as_display_object(Object o) {
    const NativeObject& n = native(o);
    return n.stands_for_display_object() ? n.display : DisplayObject();
}

// Takes depth + 1 steps from `this`: depth 0 gives this.__proto__, depth 1 gives
// this.__proto__.__proto__. A chain that ends early, or on something that is no object, gives
// undefined.
Value super_proto(Activation& a, Object super_obj) {
    auto d = super_data(super_obj);
    Value cur = Value(d->this_obj);
    for (size_t i = 0; i <= d->depth; ++i) {
        Object o = cur.object_or_null();
        if (!o) return Value();
        // `get_data` finds nothing on a super, so the step from a nested one has to be worked out
        // by this function again.
        if (is_super(o)) {
            cur = super_proto(a, o);
            continue;
        }
        auto p = get_data(o, a.strings().common().str___proto__, a.swf_version);
        cur = p ? *p : Value();
    }
    return cur.kind() == ValueKind::Object ? cur : Value();
}

// Returns the stored data as it is: no getter runs and attributes that hide a property from a
// version are not checked.
std::optional<Value> get_data(Object o, const PropertyName& name, uint8_t version) {
    if (is_super(o)) return std::nullopt;
    const Property* p = o->properties.get(name, case_sensitive_at(version));
    if (!p) return std::nullopt;
    return p->data;
}

std::optional<Value> get_data(Object o, const PropertyName& name, uint8_t version, PropertyCache& cache) {
    // A hit needs the same map stamp, the same string object and the same version. Equal text in
    // another string object just misses and is searched. The data is read from the entry now, so
    // value writes that leave the stamp alone are still seen.
    if (cache.stamp != 0 && cache.stamp == o->properties.current_stamp() &&
        cache.name == name.name.repr().get() && cache.version == version)
        return o->properties.entries()[cache.index].value.data;
    if (is_super(o)) return std::nullopt;
    auto i = o->properties.find(name, case_sensitive_at(version));
    if (!i) return std::nullopt;
    cache = PropertyCache{o->properties.stamp(),     0,      o.get(), name.name.repr().get(),
                          static_cast<uint32_t>(*i), version};
    return o->properties.entries()[*i].value.data;
}

std::optional<Value> get_data(Object o, AvmString name, uint8_t version) {
    return get_data(o, PropertyName(name), version);
}

// The hash is computed once for the process, as this lookup is needed at every step of a chain.
Value proto_of(Activation& a, Object o) {
    static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
    auto v = get_data(o, PropertyName(a.strings().common().str___proto__, PROTO_HASH), a.swf_version);
    return v ? *v : Value();
}

// Stores without running setters or watchers. A READ_ONLY property silently keeps its value.
void set_data(gc::Mutation& mc, Object o, AvmString name, Value v, uint8_t version) {
    if (is_super(o)) return;
    PropertyName n(name);
    if (Property* p = o->properties.get_for_value_write(n, case_sensitive_at(version))) {
        if (p->attributes & Attribute::READ_ONLY) return;
        // Has to come before the attributes are masked below, because it looks at the old ones.
        note_value_write(o, n, *p);
        p->data = v;
        // Writing strips all but the two DONT_ bits, so a property that was hidden from some
        // versions becomes an ordinary one.
        p->attributes &= Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    } else {
        o->properties.insert(n, Property{v, next_property_id(), 0});
    }
    barrier(mc, o);
}

void define_value(gc::Mutation& mc, Object o, AvmString name, Value v, uint16_t attributes) {
    define_value(mc, o, PropertyName(name), v, attributes);
}

// Unlike `set_data`, this does not look at READ_ONLY, and the property gets a new id and exactly
// the given attributes.
void define_value(gc::Mutation& mc, Object o, const PropertyName& name, Value v, uint16_t attributes) {
    if (is_super(o)) return;
    o->properties.insert(name, Property{v, next_property_id(), attributes});
    barrier(mc, o);
}

void add_property_with_case(gc::Mutation& mc, uint8_t version, Object o, AvmString name, Object getter,
                            Object setter, uint16_t attributes) {
    if (is_super(o)) return;
    PropertyName n(name);
    if (Property* p = o->properties.get_mut(n, case_sensitive_at(version))) {
        // An existing property keeps its id and attributes; the `attributes` argument applies only
        // to one that is created.
        p->set_accessors(mc, getter, setter);
    } else {
        o->properties.insert(
            n, Property::with_accessors(mc, Value(), getter, setter, next_property_id(), attributes));
    }
    barrier(mc, o);
}

void add_property(gc::Mutation& mc, Object o, AvmString name, Object getter, Object setter,
                  uint16_t attributes) {
    // Version 0 selects the case rule for finding an existing property, whatever version the
    // running movie has.
    add_property_with_case(mc, 0, o, name, getter, setter, attributes);
}

void set_attributes(Object o, std::optional<AvmString> name, uint16_t set_bits, uint16_t clear_bits) {
    if (is_super(o)) return;
    auto apply = [&](Property& p) {
        // Clearing comes before setting, so a bit in both masks ends up set: attributes 2 with set
        // 1 and clear 3 become 1.
        p.attributes = static_cast<uint16_t>(set_bits | (p.attributes & ~clear_bits));
    };
    // A name is matched without regard to case, and an unknown one changes nothing. No name at all
    // means that all properties are changed.
    if (name) {
        if (Property* p = o->properties.get_mut(PropertyName(*name), false)) apply(*p);
        return;
    }
    for (auto& e : o->properties.entries_mut()) apply(e.value);
}

void set_interfaces(gc::Mutation& mc, Object o, std::vector<Object> list) {
    // The first list stays; later calls are ignored.
    if (is_super(o) || o->interfaces()) return;
    o->set_interfaces(std::move(list));
    barrier(mc, o);
}

std::vector<std::pair<AvmString, Value>> own_properties(Object o) {
    std::vector<std::pair<AvmString, Value>> out;
    const auto& es = o->properties.entries();
    // Walks the entries from last to first, the order `collect_keys` uses as well. For a property
    // with accessors the pair holds its stored data, not the getter's result.
    for (size_t i = es.size(); i > 0; --i) {
        const auto& e = es[i - 1];
        if (!(e.value.attributes & Attribute::DONT_ENUM)) out.emplace_back(e.name, e.value.data);
    }
    return out;
}

bool has_own_property(Object o, uint8_t version, AvmString name) {
    // Here a super answers for its `this` object, while `get_data` finds nothing on one.
    o = super_this(o);
    return o->properties.find(PropertyName(name), case_sensitive_at(version)).has_value();
}

bool is_property_enumerable(Object o, uint8_t version, AvmString name) {
    o = super_this(o);
    const Property* p = o->properties.get(PropertyName(name), case_sensitive_at(version));
    return p && !(p->attributes & Attribute::DONT_ENUM);
}

bool has_own_virtual(Object o, uint8_t version, AvmString name) {
    o = super_this(o);
    const Property* p = o->properties.get(PropertyName(name), case_sensitive_at(version));
    return p && p->is_virtual() && is_visible(p->attributes, version);
}

// An own property that is hidden from the running version counts as absent, and the search goes on
// to the display object's properties. A visible one wins over a display property of the same name.
std::optional<Value> get_local_stored(Activation& a, Object o, AvmString name) {
    if (is_super(o)) return std::nullopt;
    const Property* p = o->properties.get(PropertyName(name), a.case_sensitive());
    if (p && is_visible(p->attributes, a.swf_version)) return p->data;
    if (o->native.stands_for_display_object() && o->native.display)
        return stage_object::get_property(a, o->native.display, name);
    return std::nullopt;
}

Result<Value> get_stored(Activation& a, Object o, AvmString name) {
    Value cur = Value(o);
    for (size_t i = 0;; ++i) {
        Object c = cur.object_or_null();
        if (!c) return Value();
        // Tested after the end of the chain, so a chain of exactly MAX_PROTOTYPE_WALK objects
        // still ends in undefined; a longer or circular one is an error.
        if (i >= MAX_PROTOTYPE_WALK) return fail(Error::of(ErrorKind::PrototypeRecursionLimit));
        if (auto v = get_local_stored(a, c, name)) return *v;
        if (is_super(c)) {
            cur = super_proto(a, c);
        } else {
            auto p = get_data(c, a.strings().common().str___proto__, a.swf_version);
            cur = p ? *p : Value();
        }
    }
}

// The first object on the chain that has the name decides, even when the property is hidden from
// this version. Accessors give nothing, as their value would need script, and a chain that is too
// long gives nothing where `get_stored` fails.
std::optional<Value> get_stored_property(Activation& a, Object o, AvmString name) {
    Value cur = Value(o);
    for (size_t i = 0; i < MAX_PROTOTYPE_WALK; ++i) {
        Object c = cur.object_or_null();
        if (!c) return std::nullopt;
        Object owner = super_this(c);
        if (const Property* p = owner->properties.get(PropertyName(name), a.case_sensitive())) {
            if (p->is_virtual()) return std::nullopt;
            return get_local_stored(a, owner, name);
        }
        auto proto = get_data(c, a.strings().common().str___proto__, a.swf_version);
        cur = proto ? *proto : Value();
    }
    return std::nullopt;
}

namespace {
// Inherited keys come first, then the object's own from last to first. With a and b on the
// prototype and a hidden b and a visible c on the object, the result is a, c: the hidden b still
// shadows the inherited one.
void collect_keys(Activation& a, Object o, bool include_hidden, size_t depth, std::vector<AvmString>& out) {
    if (is_super(o)) return;
    std::vector<AvmString> inherited;
    // Bounds the recursion, so that a circular prototype chain ends.
    if (depth + 1 < MAX_PROTOTYPE_WALK) {
        auto proto = get_data(o, a.strings().common().str___proto__, a.swf_version);
        if (proto && proto->kind() == ValueKind::Object)
            collect_keys(a, proto->as_object_raw(), include_hidden, depth + 1, inherited);
    }
    for (AvmString k : inherited)
        if (!o->properties.find(PropertyName(k), a.case_sensitive())) out.push_back(k);
    const auto& es = o->properties.entries();
    for (size_t i = es.size(); i > 0; --i) {
        const auto& e = es[i - 1];
        if (include_hidden || !(e.value.attributes & Attribute::DONT_ENUM)) out.push_back(e.name);
    }
    // Named children of clips and buttons come from the display tree (later).
}
}  // namespace

std::vector<AvmString> get_keys(Activation& a, Object o, bool include_hidden) {
    std::vector<AvmString> out;
    collect_keys(a, o, include_hidden, 0, out);
    return out;
}

// ---- elements and length ----

AvmString index_name(Activation& a, int32_t index) {
    if (index >= 0 && index < 1024) {
        // Names of small indices are kept for reuse in a table shared by the whole engine. Reuse
        // also gives `names_equal` the same string object, which it accepts without comparing
        // units.
        auto& slot = a.avm1().index_names[static_cast<size_t>(index)];
        if (!slot) slot.set(a.gc(), number_to_string(a.strings(), index).repr());
        return AvmString(slot.get());
    }
    return number_to_string(a.strings(), index);
}

// Looks at own properties only. A hole and a stored undefined give the same result; `has_element`
// tells them apart.
Value get_element(Activation& a, Object o, int32_t index) {
    auto v = get_data(o, index_name(a, index), a.swf_version);
    return v ? *v : Value();
}

bool has_element(Activation& a, Object o, int32_t index) {
    if (is_super(o)) return false;
    return o->properties.find(PropertyName(index_name(a, index)), a.case_sensitive()).has_value();
}

void delete_element(Activation& a, Object o, int32_t index) {
    if (is_super(o)) return;
    remove(a, o, index_name(a, index));
}

namespace {
// The length is an ordinary property that script can set to anything, so it is converted on each
// read and the conversion's error is passed on.
Result<int32_t> stored_length(Activation& a, Object o) {
    auto v = get_data(o, a.strings().common().str_length, a.swf_version);
    auto d = VINDLE_TRY((v ? *v : Value()).coerce_to_f64(a));
    return wrapping_i32(d);
}
}  // namespace

Result<int32_t> length(Activation& a, Object o) {
    if (is_super(o)) return 0;
    return stored_length(a, o);
}

// The old length has to be read before the new one is stored, as it tells which elements to drop.
// An array going from 5 to 2 loses 2, 3 and 4; growing adds no elements. If the old length is not
// a number, no elements are removed.
Result<void> set_length(Activation& a, Object o, int32_t new_length) {
    if (is_super(o)) return {};
    if (o->native.kind == NativeKind::Array) {
        auto v = get_data(o, a.strings().common().str_length, a.swf_version);
        if (v && v->kind() == ValueKind::Number) {
            int32_t old_len = wrapping_i32(v->as_number_raw());
            for (int64_t i = std::max<int32_t>(new_length, 0); i < old_len; ++i)
                delete_element(a, o, static_cast<int32_t>(i));
        }
    }
    set_data(a.gc(), o, a.strings().common().str_length, Value(static_cast<double>(new_length)),
             a.swf_version);
    return {};
}

Result<void> set_element(Activation& a, Object o, int32_t index, Value v) {
    if (is_super(o)) return {};
    if (o->native.kind == NativeKind::Array) {
        auto len = VINDLE_TRY(stored_length(a, o));
        // The array grows before the element is stored: index 7 in an array of length 3 makes the
        // length 8 and leaves 3 to 6 as holes. Objects that are not arrays keep their length.
        if (index >= len) {
            auto r = set_length(a, o, static_cast<int32_t>(static_cast<uint32_t>(index) + 1u));
            if (!r) return r;
        }
    }
    set_data(a.gc(), o, index_name(a, index), v, a.swf_version);
    return {};
}

}  // namespace obj

}  // namespace vindle::avm1
