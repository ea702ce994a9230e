#include "core/avm2/object/script_object.hpp"
#include "base/expected.hpp"

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/literal_layout.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

uint64_t fnv_string_units(uint64_t h, wstr::WStr s) {
    h = fnv_u32(h, static_cast<uint32_t>(s.len()));
    if (!s.is_wide()) {
        // Four units a round: the multiplications are in a chain anyway, and
        // this saves the loop's own work on most of them.
        const auto units = s.units8();
        const uint8_t* p = units.data();
        const uint8_t* const end = p + units.size();
        for (; end - p >= 4; p += 4) {
            h = fnv_byte(h, p[0]);
            h = fnv_byte(h, p[1]);
            h = fnv_byte(h, p[2]);
            h = fnv_byte(h, p[3]);
        }
        for (; p != end; ++p) h = fnv_byte(h, *p);
        return h;
    }
    for (uint16_t u : s.units16()) {
        h = fnv_byte(h, static_cast<uint8_t>(u));
        if (u > 0xFF) h = fnv_byte(h, static_cast<uint8_t>(u >> 8));
    }
    return h;
}

std::optional<uint32_t> parse_canonical_index(wstr::WStr text) {
    const size_t n = text.len();
    if (n == 0 || n > 10) return std::nullopt;
    if (n > 1 && text.unit(0) == '0') return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t u = text.unit(i);
        if (u < '0' || u > '9') return std::nullopt;
        v = v * 10 + (u - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

DynamicKey name_to_key(common::AvmString name) {
    if (auto i = parse_canonical_index(name.as_wstr()); i && *i <= MAX_INDEX_KEY)
        return DynamicKey::index(*i);
    return DynamicKey::string(name);
}

// ---------------------------------------------------------------------------

namespace {

// Copies the vtable's `n` slot defaults (all it has) to `to`, which has room
// for them.
void fill_script_object_slots(Value* to, const VTableData& vtable, size_t n) {
    const auto* from = vtable.slots.data();
    for (size_t i = 0; i < n; ++i) ::new (to + i) Value(from[i].default_value);
}

// Whether a plain record of `cls` holds its table of dynamic properties in
// its own cell: an instance of a sealed class (an activation, a catch scope,
// most instances of compiled classes) can never take one.
bool takes_values_after(gc::Gc<ClassData> cls) { return !cls || !cls->is_sealed(); }

}  // namespace

ScriptObjectData::ScriptObjectData(ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto,
                                   gc::Gc<VTableData> vtable)
    : ObjectBase(kind, cls), vtable_(vtable), proto_(proto) {
    if (vtable && !vtable->slots.empty()) {
        const size_t n = vtable->slots.size();
        if (n > UINT32_MAX) fatal("Too many slots");
        Extras& e = extras();
        e.slots = std::make_unique_for_overwrite<Value[]>(n);
        slot_count_ = static_cast<uint32_t>(n);
        fill_script_object_slots(e.slots.get(), *vtable, n);
    }
}

ScriptObjectData::ScriptObjectData(SlotsAfter after, ObjectKind kind, gc::Gc<ClassData> cls,
                                   avm2::Object proto, gc::Gc<VTableData> vtable)
    : ObjectBase(kind, cls), head_bits_(SLOTS_AFTER), vtable_(vtable), proto_(proto) {
    // (`make_with_slots_after` made the room for both.)
    const size_t n = after.slots;
    if (n != 0) {
        slot_count_ = static_cast<uint32_t>(n);
        fill_script_object_slots(reinterpret_cast<Value*>(gc::trailing_storage(this)), *vtable, n);
    }
    if (after.room != SlotsAfter::NO_TABLE) {
        // (The destructor is needed once the table has storage of its own:
        // `values_mut` and `values_changed` say so.)
        ::new (gc::trailing_storage(this) + n * sizeof(Value))
            PropertyMap(PropertyMap::RoomOfEntries{}, after.room);
        values_after_ = true;
    }
}

// The head's small fields where `is_plain_with_table_first` reads them: the
// kind last in `ObjectBase` (after the vtable pointer and the class), then
// this record's fields in the bytes after it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ScriptObjectData::check_head_fields() {
    static_assert(sizeof(gc::Object) == 8 && sizeof(gc::Gc<ClassData>) == 8 && sizeof(ObjectKind) == 1 &&
                  sizeof(ObjectBase) == HEAD_FIELDS + 8);
    static_assert(offsetof(ScriptObjectData, kind_flags_) == HEAD_FIELDS + 1 &&
                  offsetof(ScriptObjectData, head_bits_) == HEAD_FIELDS + 2 &&
                  offsetof(ScriptObjectData, values_after_) == HEAD_FIELDS + 3 &&
                  offsetof(ScriptObjectData, slot_count_) == HEAD_FIELDS + 4 && sizeof(slot_count_) == 4 &&
                  std::endian::native == std::endian::little);
}
#pragma GCC diagnostic pop

ScriptObjectData::~ScriptObjectData() {
    if (values_after_) values_after()->~PropertyMap();
    delete extras_ptr();
}

const PropertyMap ScriptObjectData::EMPTY_VALUES;

ScriptObjectData::Extras& ScriptObjectData::extras() {
    if (Extras* e = extras_ptr()) return *e;
    gc::needs_destructor(this);
    auto* e = new Extras();
    e->bound_methods = bound_table();
    side_ = reinterpret_cast<uintptr_t>(e);
    return *e;
}

void ScriptObjectData::table_left_cell() {
    gc::needs_destructor(this);
    // (Told once: the flags are cleared.)
    if (kind() == ObjectKind::ScriptObject && kind_flags_ != 0) {
        dynamic_access::literal_layout_at(kind_flags_ - 1u).grows = true;
        kind_flags_ = 0;
    }
}

void ScriptObjectData::set_bound_table(BoundMethodTable* table) {
    if (table) head_bits_ |= HAS_BOUND_TABLE;
    if (Extras* e = extras_ptr())
        e->bound_methods = table;
    else
        side_ = reinterpret_cast<uintptr_t>(table) | TABLE_ALONE;
}

void BoundMethodTable::trace(gc::Tracer& t) const {
    for (uint32_t i = 0; i < count_; ++i) entries()[i].function.trace(t);
}

// Every plain object, literal and activation is made here: the allocation and
// the constructor are taken into this one body, without calls between them.
[[gnu::flatten, gnu::noinline]] gc::Gc<ScriptObjectData> ScriptObjectData::make_with_slots_after(
    gc::Mutation& mc, ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
    uint32_t room) {
    const size_t n = vtable ? vtable->slots.size() : 0;
    if (n > UINT32_MAX / sizeof(Value)) fatal("Too many slots");
    SlotsAfter after{static_cast<uint32_t>(n), SlotsAfter::NO_TABLE};
    size_t values_bytes = 0;
    if (takes_values_after(cls)) {
        after.room = room < 2 ? 0 : std::min(room, PropertyMap::ENTRIES_MAX);
        values_bytes = sizeof(PropertyMap) + (after.room ? PropertyMap::room_bytes(after.room) : 0);
    }
    // The usual records at a size known here, so that their cell's size
    // class is worked out at compile time: an activation (or a catch scope)
    // of one slot, and a literal whose table has the whole room.
    if (n == 1 && values_bytes == 0)
        return mc.alloc_trailing<ScriptObjectData>(sizeof(Value), after, kind, cls, proto, vtable);
    if (n == 0 && after.room == PropertyMap::ENTRIES_MAX)
        return mc.alloc_trailing<ScriptObjectData>(
            sizeof(PropertyMap) + PropertyMap::room_bytes(PropertyMap::ENTRIES_MAX), after, kind, cls, proto,
            vtable);
    return mc.alloc_trailing<ScriptObjectData>(n * sizeof(Value) + values_bytes, after, kind, cls, proto,
                                               vtable);
}

namespace {

// `make_scope_object` for a record of another count of slots than none or
// one: up to this many, its cell is in the classes of 8-byte steps, whose
// index is a shift, and it is made here without a call unless the heap has
// no cell ready.
constexpr size_t SCOPE_OBJECT_SLOTS_IN_LINE = 14;
static_assert(sizeof(gc::detail::Header) + gc::detail::trailing_offset<ScriptObjectData>() +
                  SCOPE_OBJECT_SLOTS_IN_LINE * sizeof(Value) <=
              gc::detail::FINE_MAX);

[[gnu::flatten, gnu::noinline]] gc::Gc<ScriptObjectData> scope_object_of_slots(gc::Mutation& mc,
                                                                               gc::Gc<ClassData> cls,
                                                                               gc::Gc<VTableData> vtable) {
    const size_t n = vtable->slots.size();
    if (n <= SCOPE_OBJECT_SLOTS_IN_LINE) [[likely]]
        return mc.alloc_trailing<ScriptObjectData>(
            n * sizeof(Value),
            ScriptObjectData::SlotsAfter{static_cast<uint32_t>(n), ScriptObjectData::SlotsAfter::NO_TABLE},
            ObjectKind::ScriptObject, cls, avm2::Object(), vtable);
    return ScriptObjectData::make_with_slots_after(mc, ObjectKind::ScriptObject, cls, avm2::Object(), vtable);
}

}  // namespace

gc::Gc<ScriptObjectData> ScriptObjectData::make_scope_object(gc::Mutation& mc, gc::Gc<ClassData> cls) {
    const gc::Gc<VTableData> vtable = cls->vtable;
    if (!cls->is_sealed()) [[unlikely]]
        return make_with_slots_after(mc, ObjectKind::ScriptObject, cls, avm2::Object(), vtable);
    // (The count is only compared: a test of the vector's bytes.)
    if (vtable->slots.size() == 1) [[likely]]
        return mc.alloc_trailing<ScriptObjectData>(sizeof(Value), OneSlotAfter{}, ObjectKind::ScriptObject,
                                                   cls, vtable, vtable->slots[0].default_value);
    if (vtable->slots.empty())
        return mc.alloc_trailing<ScriptObjectData>(0, SlotsAfter{0, SlotsAfter::NO_TABLE},
                                                   ObjectKind::ScriptObject, cls, avm2::Object(), vtable);
    return scope_object_of_slots(mc, cls, vtable);
}

void ScriptObjectData::trace(gc::Tracer& t) const {
    t.visit(instance_class());
    t.visit(vtable_);
    proto_.trace(t);
    for (const auto& v : slots()) v.trace(t);
    if (BoundMethodTable* table = bound_table()) t.visit(gc::Gc<BoundMethodTable>::from_raw(table));
    if (const Extras* e = extras_ptr()) e->function_prototype.trace(t);
    values().for_each([&](const PropertyMap::Slot& s) {
        s.key().trace(t);
        s.value.trace(t);
    });
}

void ScriptObjectData::set_proto(gc::Mutation& mc, avm2::Object proto) {
    mc.write_barrier(gc::Gc<ScriptObjectData>::from_raw(this));
    proto_ = proto;
}

void ScriptObjectData::install_bound_method(gc::Mutation& mc, uint32_t disp_id, avm2::Object function) {
    mc.write_barrier(gc::Gc<ScriptObjectData>::from_raw(this));
    BoundMethodTable* table = bound_table();
    const uint32_t count = table ? table->count_ : 0;
    uint32_t at = 0;
    if (table) {
        const BoundMethodTable::Entry* e = table->entries();
        while (at < count && e[at].disp_id < disp_id) ++at;
        if (at < count && e[at].disp_id == disp_id) {
            mc.write_barrier(gc::Gc<BoundMethodTable>::from_raw(table));
            table->entries()[at].function = function;
            return;
        }
    }
    if (table && count < table->capacity_) {
        mc.write_barrier(gc::Gc<BoundMethodTable>::from_raw(table));
        BoundMethodTable::Entry* e = table->entries();
        for (uint32_t i = count; i > at; --i) e[i] = e[i - 1];
        e[at] = {disp_id, function};
        ++table->count_;
        return;
    }
    // A new table with room for as many again; the old one is left to the
    // collector.
    if (count >= UINT32_MAX / 2) fatal("Too many bound methods");
    const uint32_t capacity = count < 2 ? 2 : count * 2;
    auto fresh =
        mc.alloc_trailing<BoundMethodTable>(size_t{capacity} * sizeof(BoundMethodTable::Entry), capacity);
    BoundMethodTable::Entry* to = fresh->entries();
    const BoundMethodTable::Entry* from = table ? table->entries() : nullptr;
    for (uint32_t i = 0; i < at; ++i) ::new (&to[i]) BoundMethodTable::Entry(from[i]);
    ::new (&to[at]) BoundMethodTable::Entry{disp_id, function};
    for (uint32_t i = at; i < count; ++i) ::new (&to[i + 1]) BoundMethodTable::Entry(from[i]);
    fresh->count_ = count + 1;
    set_bound_table(fresh.get());
}

void ScriptObjectData::replace_vtable(gc::Mutation& mc, gc::Gc<VTableData> vtable) {
    mc.write_barrier(gc::Gc<ScriptObjectData>::from_raw(this));
    vtable_ = vtable;
}

std::string ScriptObjectData::debug_fields(bool with_name) const {
    std::string ptr = fmt::format("{}", static_cast<const void*>(this));
    if (!with_name) return fmt::format("{} {{ ptr: {} }}", kind_name(kind()), ptr);
    std::string name = instance_class() ? instance_class()->name.to_qualified_name_no_mc() : std::string();
    return fmt::format("{} {{ name: {}, ptr: {} }}", kind_name(kind()), debug_quoted(name), ptr);
}

// ---------------------------------------------------------------------------

namespace script_object {

InstanceParts instance_parts(const ClassObject& class_object) {
    if (!class_object->prototype()) fatal("Class object has no prototype yet");
    return {class_object.inner_class_definition(), class_object->prototype(),
            class_object->instance_vtable()};
}

Result<std::optional<Value>> get_dynamic_property(Activation& activation, const Multiname& name,
                                                  const PropertyMap* own, avm2::Object proto,
                                                  const ClassData& cls) {
    if (name.is_attribute() || !name.contains_public_namespace()) {
        auto kind = name.flags() & MultinameFlags::HAS_MULTIPLE_NS ? ReferenceErrorKind::InvalidNsRead
                                                                   : ReferenceErrorKind::InvalidRead;
        return fail(make_reference_error(activation, kind, name, cls));
    }
    if (name.is_any_name()) {
        auto kind = own ? ReferenceErrorKind::InvalidNsRead : ReferenceErrorKind::InvalidRead;
        return fail(make_reference_error(activation, kind, name, cls));
    }
    common::AvmString local = name.local_name();
    DynamicKey key = name_to_key(local);
    // The key is hashed once, for the first table along the chain that has
    // any entry.
    uint64_t hash = 0;
    bool hashed = false;
    auto find = [&](const PropertyMap& m) -> const PropertyMap::Slot* {
        if (m.len() == 0) return nullptr;
        if (!hashed) {
            hash = slot_hash(key);
            hashed = true;
        }
        const int64_t at = m.slot_of(key, hash);
        return at < 0 ? nullptr : m.entry_at(static_cast<uint32_t>(at));
    };
    if (own)
        if (const auto* s = find(*own)) return std::optional<Value>(s->value);
    for (avm2::Object p = proto; p; p = p.proto()) {
        // (An `arguments` object can be a prototype.)
        if (auto* a = p.as<ArrayObjectData>(); a && names_pending_callee(*a, name))
            VINDLE_TRY(settle_arguments_callee(activation, p));
        if (const auto* s = find(p.data().values())) return std::optional<Value>(s->value);
        if (p.kind() == ObjectKind::ArrayObject) {
            if (auto i = array_index_text(local.as_wstr()))
                if (auto v = p.get_index_property(*i)) return std::optional<Value>(*v);
        }
    }
    return std::optional<Value>();
}

}  // namespace script_object

// ---------------------------------------------------------------------------

avm2::Object ScriptObject::new_object(gc::Mutation& mc, const ClassObject& class_object) {
    auto parts = script_object::instance_parts(class_object);
    return custom_object(mc, parts.cls, parts.proto, parts.vtable);
}

avm2::Object ScriptObject::new_object_with_room(gc::Mutation& mc, const ClassObject& class_object,
                                                uint32_t room) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(ScriptObjectData::make_with_slots_after(mc, ObjectKind::ScriptObject, parts.cls,
                                                                parts.proto, parts.vtable, room));
}

namespace {

static_assert(LiteralSite::MAX_KEYS == dynamic_access::LITERAL_ROOM_MAX);

// `LiteralSite::make` for keys kept for `N` pairs (below).
template <uint32_t N>
avm2::Object new_literal_kept(gc::Mutation& mc, ClassObject class_object, const void* site,
                              const LiteralSite& keys, const Value* pairs, uint32_t n);
constexpr LiteralSite::Make kept_literal_makers[LiteralSite::MAX_KEYS + 1] = {
    &LiteralSite::declined_literal, &new_literal_kept<1>, &new_literal_kept<2>,
    &new_literal_kept<3>,           &new_literal_kept<4>, &new_literal_kept<5>};

// Keeps the records of the `n` keys at `pairs`, which match the layout `l`
// and whose entries take `words`, in the op's record, with the layout's
// stamp and place.
[[gnu::noinline]] void keep_literal_site_keys(gc::Mutation& mc, LiteralSite& keys,
                                              const dynamic_access::LiteralLayout& l, const Value* pairs,
                                              const uint64_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        keys.keys[i].set(mc, pairs[2 * i].as_string().repr().downgrade());
        keys.words[i] = words[i];
    }
    keys.stamp = l.stamp;
    keys.layout = &l;
    keys.make = kept_literal_makers[n];
}

// `dynamic_access::matching_words`, with each key one compare when the keys
// are the records `keys` kept for the layout `l`.
template <uint32_t N>
[[gnu::always_inline]] inline bool literal_site_words(gc::Mutation& mc,
                                                      const dynamic_access::LiteralLayout& l,
                                                      LiteralSite* keys, const Value* pairs,
                                                      uint64_t (&words)[N]) {
    if (keys && keys->stamp == l.stamp) [[likely]] {
        bool same = true;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < N && same; ++i) {
            const Value& key = pairs[2 * i];
            same = key.is_string() && key.as_string().repr().get() == keys->keys[i].as_ptr();
            words[i] = keys->words[i];
        }
        if (same) [[likely]]
            return true;
    }
    if (!dynamic_access::matching_words<N>(l, pairs, words)) return false;
    if (keys) keep_literal_site_keys(mc, *keys, l, pairs, words, N);
    return true;
}

// `ScriptObject::new_literal` for a literal of `N` pairs, with the layout of
// its site (of 4 or 8 slots), whose cell keeps room for `ROOM` entries.
template <uint32_t N, uint32_t ROOM>
[[gnu::always_inline]] inline avm2::Object new_literal_of(gc::Mutation& mc, const ClassObject& class_object,
                                                          const dynamic_access::LiteralLayout& l,
                                                          uint32_t index, LiteralSite* keys,
                                                          const Value* pairs) {
    static_assert(N <= ROOM && ROOM <= dynamic_access::LITERAL_ROOM_MAX);
    uint64_t words[N];
    if (!literal_site_words<N>(mc, l, keys, pairs, words)) return avm2::Object();
    auto parts = script_object::instance_parts(class_object);
    if ((parts.vtable && !parts.vtable->slots.empty()) || !takes_values_after(parts.cls))
        return avm2::Object();
    using SlotsAfter = ScriptObjectData::SlotsAfter;
    const gc::Gc<ScriptObjectData> d = mc.alloc_trailing<ScriptObjectData>(
        sizeof(PropertyMap) + PropertyMap::room_bytes(ROOM), SlotsAfter{0, ROOM}, ObjectKind::ScriptObject,
        parts.cls, parts.proto, parts.vtable);
    PropertyMap& map = d->values_to_change();
    map.lay_out_tags(l.tags, l.capacity, N);
    // (The entries are in insertion order: the last pair first.)
#pragma GCC unroll 8
    for (uint32_t i = 0; i < N; ++i) map.fill_entry_word(N - 1 - i, words[i], pairs[2 * i + 1]);
    // (Last: a byte stored before would have the fields above read again.)
    d->set_literal_site(index);
    // (No barrier: nothing has run since the object was made, and one made
    // while the collector marks is traced after the scope.)
    return avm2::Object(d);
}

// The same with the room the site keeps for it.
template <uint32_t N>
[[gnu::always_inline]] inline avm2::Object new_literal_at(gc::Mutation& mc, const ClassObject& class_object,
                                                          const dynamic_access::LiteralLayout& l,
                                                          uint32_t index, LiteralSite* keys,
                                                          const Value* pairs) {
    constexpr uint32_t own = dynamic_access::literal_room(N, false);
    constexpr uint32_t grown = dynamic_access::literal_room(N, true);
    if (own == grown || l.grows) return new_literal_of<N, grown>(mc, class_object, l, index, keys, pairs);
    return new_literal_of<N, own>(mc, class_object, l, index, keys, pairs);
}

// The cells of the literals of one and two pairs with their rooms (each
// field added to the record or the table shows here).
constexpr size_t literal_cell_bytes(uint32_t room) {
    return sizeof(gc::detail::Header) + gc::detail::trailing_offset<ScriptObjectData>() +
           sizeof(PropertyMap) + PropertyMap::room_bytes(room);
}
static_assert(literal_cell_bytes(dynamic_access::literal_room(1, false)) == 128);
static_assert(literal_cell_bytes(dynamic_access::literal_room(2, false)) == 152);
static_assert(literal_cell_bytes(dynamic_access::LITERAL_ROOM_MAX) == 200);

// The literal of `N` pairs of the layout `l` whose keys are the records
// `keys` kept for it, in a cell the heap has ready; null for anything else
// (`new_literal_checked` then does it). Nothing here calls out, so the
// common literal is made without a frame of its own.
template <uint32_t N, uint32_t ROOM>
[[gnu::always_inline]] inline avm2::Object new_literal_quick(gc::Mutation& mc,
                                                             const ClassObject& class_object,
                                                             const dynamic_access::LiteralLayout& l,
                                                             uint32_t index, const LiteralSite& keys,
                                                             const Value* pairs) {
    static_assert(N <= ROOM && ROOM <= dynamic_access::LITERAL_ROOM_MAX);
#pragma GCC unroll 8
    for (uint32_t i = 0; i < N; ++i) {
        const Value& key = pairs[2 * i];
        if (!key.is_string() || key.as_string().repr().get() != keys.keys[i].as_ptr()) return avm2::Object();
    }
    auto parts = script_object::instance_parts(class_object);
    if ((parts.vtable && !parts.vtable->slots.empty()) || !takes_values_after(parts.cls))
        return avm2::Object();
    using SlotsAfter = ScriptObjectData::SlotsAfter;
    // (Null while the collector marks, too: `new_literal_checked` has the
    // new object traced.)
    const gc::Gc<ScriptObjectData> d = mc.try_alloc_trailing<ScriptObjectData>(
        sizeof(PropertyMap) + PropertyMap::room_bytes(ROOM), SlotsAfter{0, ROOM}, ObjectKind::ScriptObject,
        parts.cls, parts.proto, parts.vtable);
    if (!d) return avm2::Object();
    PropertyMap& map = d->values_to_change();
    map.lay_out_tags(l.tags, l.capacity, N);
#pragma GCC unroll 8
    for (uint32_t i = 0; i < N; ++i) map.fill_entry_word(N - 1 - i, keys.words[i], pairs[2 * i + 1]);
    d->set_literal_site(index);
    // (No barrier: nothing has run since the object was made.)
    return avm2::Object(d);
}

template <uint32_t N>
[[gnu::always_inline]] inline avm2::Object new_literal_quick_at(gc::Mutation& mc,
                                                                const ClassObject& class_object,
                                                                const dynamic_access::LiteralLayout& l,
                                                                uint32_t index, const LiteralSite& keys,
                                                                const Value* pairs) {
    constexpr uint32_t own = dynamic_access::literal_room(N, false);
    constexpr uint32_t grown = dynamic_access::literal_room(N, true);
    if (own == grown || l.grows) return new_literal_quick<N, grown>(mc, class_object, l, index, keys, pairs);
    return new_literal_quick<N, own>(mc, class_object, l, index, keys, pairs);
}

}  // namespace

// An object literal laid out the whole way: the keys compared by text when
// they are not the records the op kept, which it then keeps, and the cell
// taken by the heap's slow path when none is ready.
[[gnu::flatten]] avm2::Object ScriptObject::new_literal_checked(gc::Mutation& mc,
                                                                const ClassObject& class_object,
                                                                const void* site, LiteralSite* keys,
                                                                const Value* pairs, uint32_t n) {
    const uint32_t index = dynamic_access::literal_layout_index(site);
    const dynamic_access::LiteralLayout& l = dynamic_access::literal_layout_at(index);
    if (l.site != site || l.count != n || (l.capacity != 4 && l.capacity != 8)) return avm2::Object();
    // (Tables of 4 or 8 slots built by insertion hold 1 to 5 keys.)
    switch (n) {
        case 1: return new_literal_at<1>(mc, class_object, l, index, keys, pairs);
        case 2: return new_literal_at<2>(mc, class_object, l, index, keys, pairs);
        case 3: return new_literal_at<3>(mc, class_object, l, index, keys, pairs);
        case 4: return new_literal_at<4>(mc, class_object, l, index, keys, pairs);
        case 5: return new_literal_at<5>(mc, class_object, l, index, keys, pairs);
        default: return avm2::Object();
    }
}

namespace {

// An object literal of the `N` pairs its site's record kept keys for: the
// keys checked, and its cell made, laid out and filled, in one body. (An
// op keeps the records of its keys only for a layout of its own site, of
// its count of pairs and of 4 or 8 slots, and a layout remembered again
// takes a new stamp: the stamp tells all that. The op keeps the layout's
// place too, so that neither the thread's table nor the place is looked
// up.)
template <uint32_t N>
[[gnu::flatten]] avm2::Object new_literal_kept(gc::Mutation& mc, const ClassObject class_object,
                                               const void* site, const LiteralSite& keys, const Value* pairs,
                                               uint32_t n) {
    const auto& l = *static_cast<const dynamic_access::LiteralLayout*>(keys.layout);
    if (n != N || keys.stamp != l.stamp) [[unlikely]]
        return avm2::Object();
    return new_literal_quick_at<N>(mc, class_object, l, dynamic_access::literal_layout_index(site), keys,
                                   pairs);
}

}  // namespace

avm2::Object LiteralSite::declined_literal(gc::Mutation&, ClassObject, const void*, const LiteralSite&,
                                           const Value*, uint32_t) {
    return avm2::Object();
}

avm2::Object ScriptObject::new_literal(gc::Mutation& mc, const ClassObject class_object, const void* site,
                                       const LiteralSite* keys, const Value* pairs, uint32_t n) {
    return keys ? keys->make(mc, class_object, site, *keys, pairs, n) : avm2::Object();
}

avm2::Object ScriptObject::new_literal_record(gc::Mutation& mc, const ClassObject& class_object,
                                              const void* site, uint32_t n) {
    // An empty literal gains all its keys later: the whole room; a literal
    // of more pairs than the room holds, none.
    if (n == 0 || n > dynamic_access::LITERAL_ROOM_MAX)
        return new_object_with_room(mc, class_object, n == 0 ? PropertyMap::ROOM_MAX : 0);
    const uint32_t index = dynamic_access::literal_layout_index(site);
    const dynamic_access::LiteralLayout& l = dynamic_access::literal_layout_at(index);
    const avm2::Object o =
        new_object_with_room(mc, class_object, dynamic_access::literal_room(n, l.site == site && l.grows));
    o.data().set_literal_site(index);
    return o;
}

avm2::Object ScriptObject::custom_object(gc::Mutation& mc, gc::Gc<ClassData> cls, avm2::Object proto,
                                         gc::Gc<VTableData> vtable) {
    return avm2::Object(
        ScriptObjectData::make_with_slots_after(mc, ObjectKind::ScriptObject, cls, proto, vtable));
}

Result<avm2::Object> scriptobject_allocator(Activation& activation, ClassObject class_object) {
    return ScriptObject::new_object(activation.gc(), class_object);
}

// ---------------------------------------------------------------------------

namespace {

const ClassData& class_for_messages(avm2::Object self) {
    if (!self.instance_class()) fatal("avm2::Object without a class reached a property operation");
    return *self.instance_class();
}

bool is_sealed(avm2::Object self) { return self.instance_class() && self.instance_class()->is_sealed(); }

}  // namespace

Result<Value> ScriptObjectWrapper::get_property_local(avm2::Object self, const Multiname& name,
                                                      Activation& activation) {
    auto r = VINDLE_TRY(script_object::get_dynamic_property(activation, name, &self.data().values(),
                                                            self.proto(), class_for_messages(self)));
    if (r) return *r;
    if (is_sealed(self))
        return fail(
            make_reference_error(activation, ReferenceErrorKind::InvalidRead, name, *self.instance_class()));
    return Value::undefined();
}

Result<void> ScriptObjectWrapper::set_property_local(avm2::Object self, const Multiname& name,
                                                     const Value& value, Activation& activation) {
    if (is_sealed(self) || !name.valid_dynamic_name() || name.is_any_name())
        return fail(make_reference_error(activation, ReferenceErrorKind::InvalidWrite, name,
                                         class_for_messages(self)));
    DynamicKey key = name_to_key(name.local_name());
    activation.gc().write_barrier(self.ptr());
    // (A table that leaves its cell's room, even one whose growth then
    // fails, has storage of its own: `values_changed` tells.)
    ScriptObjectData& d = self.data();
    const bool inserted = d.values_to_change().insert(key, value);
    d.values_changed();
    if (!inserted) return fail(make_out_of_memory_error(activation));
    return {};
}

Result<Value> ScriptObjectWrapper::call_property_local(avm2::Object self, const Multiname& name,
                                                       std::span<const Value> args, Activation& activation) {
    auto r = VINDLE_TRY(script_object::get_dynamic_property(activation, name, &self.data().values(),
                                                            self.proto(), class_for_messages(self)));
    if (!r) {
        if (is_sealed(self))
            return fail(make_reference_error(activation, ReferenceErrorKind::InvalidRead, name,
                                             *self.instance_class()));
        return fail(make_error_1006(activation));
    }
    return call_value(activation, *r, Value::object(self), args);
}

bool ScriptObjectWrapper::delete_property_local(avm2::Object self, const Multiname& name, gc::Mutation& mc) {
    if (!name.valid_dynamic_name() || name.is_any_name()) return false;
    DynamicKey key = name_to_key(name.local_name());
    mc.write_barrier(self.ptr());
    if (self.data().values().len() != 0) self.data().values_mut().remove(key);
    return true;
}

bool ScriptObjectWrapper::has_own_dynamic_property(avm2::Object self, const Multiname& name) {
    if (!name.valid_dynamic_name() || name.is_any_name()) return false;
    return self.data().values().contains_key(name_to_key(name.local_name()));
}

bool ScriptObjectWrapper::has_own_property(avm2::Object self, const Multiname& name) {
    if (auto vt = self.vtable(); vt && !name.is_attribute() && vt->resolved_traits.get_for_multiname(name))
        return true;
    return has_own_dynamic_property(self, name);
}

bool ScriptObjectWrapper::property_is_enumerable(avm2::Object self, common::AvmString name) {
    const auto* s = self.data().values().get(name_to_key(name));
    return s && s->enumerable();
}

uint32_t ScriptObjectWrapper::get_next_enumerant(avm2::Object self, uint32_t cursor) {
    const PropertyMap& m = self.data().values();
    for (uint32_t i = m.next_entry(cursor); i < m.capacity(); i = m.next_entry(i + 1))
        if (m.entry_at(i)->enumerable()) return i + 1;
    return 0;
}

Value ScriptObjectWrapper::get_enumerant_name(avm2::Object self, uint32_t cursor, gc::Mutation& mc) {
    if (cursor == 0) return Value::null();
    const auto* s = self.data().values().entry_at(cursor - 1);
    if (!s) return Value::null();
    switch (s->key().kind()) {
        case DynamicKeyKind::String: return Value::string(s->key().as_string());
        case DynamicKeyKind::Index: return Value::number(static_cast<double>(s->key().as_index()));
        case DynamicKeyKind::Object: return Value::object(s->key().as_object());
        case DynamicKeyKind::WeakObject: {
            auto o = s->key().upgrade_weak(mc);
            return o ? Value::object(*o) : Value::null();
        }
    }
    return Value::null();
}

Result<Value> ScriptObjectWrapper::get_enumerant_value(avm2::Object self, uint32_t cursor,
                                                       Activation& activation) {
    Value name = VINDLE_TRY(self.get_enumerant_name(cursor, activation));
    common::AvmString text = VINDLE_TRY(name.coerce_to_string(activation));
    Multiname mn = Multiname::new_qname(
        activation.avm2().namespaces.public_for(activation.avm2().root_api_version), text);
    return get_property(activation, Value::object(self), mn);
}

// ---------------------------------------------------------------------------

namespace {

// Any closure `closure` does not make on its short way: Function's instance
// parts are read in place, the checks of `instance_parts` kept for the rare
// miss. The maker's local scopes are kept in the function object, in one
// cell. (Defined here, with the record's constructor, so that the
// constructor is taken into this body instead of being a call of its own.)
[[gnu::flatten, gnu::noinline]] avm2::Object closure_in_general(Activation& activation, Method method,
                                                                const ScopeChain& outer,
                                                                std::span<const Scope> own) {
    const auto& sys = activation.avm2().system;
    const ClassObjectData* fc = sys.function ? sys.function.as<ClassObjectData>() : nullptr;
    if (!sys.object || !fc || !fc->prototype()) [[unlikely]] {
        if (!sys.object) fatal("The class Object is not loaded yet");
        const auto co = ClassObject::from_object(sys.function);
        if (!co) fatal("The class Function is not loaded yet");
        script_object::instance_parts(*co);
    }
    const uintptr_t up = outer.bits();
    gc::Mutation& mc = activation.gc();
    // A maker with its receiver alone (a method without an activation): the
    // record's size is known here too.
    if (own.size() == 1 && own[0].value.is_object())
        return avm2::Object(mc.alloc_trailing<FunctionObjectData>(
            sizeof(ObjectBase*), fc->inner_class_definition(), fc->prototype(), fc->instance_vtable(), method,
            up, own.first<1>(), true, std::nullopt, avm2::Object()));
    const bool objects = ScopeEntries::all_objects(own);
    return avm2::Object(mc.alloc_trailing<FunctionObjectData>(
        ScopeEntries::own_bytes(up, own.size(), objects), fc->inner_class_definition(), fc->prototype(),
        fc->instance_vtable(), method, up, own, objects, std::nullopt, avm2::Object()));
}

}  // namespace

// Made on every run of a function expression. The usual makers (a method
// with its receiver and its activation as its local scopes, or either alone)
// take the short way, while Function's instance parts are ready and its
// vtable has no slots: the record's size, and so its cell's size class, is
// known here, and nothing else is called unless the heap has no cell ready,
// so that the way needs few registers. (Their count needs no check against
// overflow: a chain of 2^32 entries would hold more records than memory has
// room for.)
avm2::Object FunctionObject::closure(Activation& activation, Method method, const ScopeChain& outer,
                                     std::span<const Scope> own) {
    const auto& sys = activation.avm2().system;
    const ClassObjectData* fc = sys.function ? sys.function.as<ClassObjectData>() : nullptr;
    if (sys.object && fc && fc->prototype() && own.size() == 2 && own[0].value.is_object() &&
        own[1].value.is_object()) [[likely]] {
        const gc::Gc<VTableData> vtable = fc->instance_vtable();
        if (!vtable || vtable->slots.empty()) [[likely]]
            return avm2::Object(activation.gc().alloc_trailing<FunctionObjectData>(
                2 * sizeof(ObjectBase*), FunctionObjectData::Closure{}, fc->inner_class_definition(),
                fc->prototype(), vtable, method, outer.bits(), own.first<2>()));
    }
    return closure_in_general(activation, method, outer, own);
}

}  // namespace vindle::avm2
