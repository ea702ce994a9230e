#pragma once
// The script-object data every object kind begins with: its class and vtable,
// its slots, its cache of bound methods, its prototype link and its dynamic
// properties. `ScriptObject` (the plain object) is this record and nothing
// else. The default bodies of the object operations work on it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/avm2/dynamic_map.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/object/growth.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

class ClassObjectData;
struct LiteralSite;

using PropertyMap = DynamicMap<DynamicKey, Value>;

// The names that are index keys: canonical decimal indices up to this value.
inline constexpr uint32_t MAX_INDEX_KEY = 0x0FFFFFFF;

// The value of a canonical decimal index text (non-empty, digits only, no
// leading 0 unless it is "0", fits in 32 bits), else none.
std::optional<uint32_t> parse_canonical_index(wstr::WStr text);
// A property name as a table key: an index key for a canonical index not above
// MAX_INDEX_KEY, a string key otherwise.
DynamicKey name_to_key(common::AvmString name);

// The bound methods of one object: its (dispatch id, function) pairs in
// ascending id order, as few as it has read, in a cell of the arena.
class BoundMethodTable final : public gc::Object {
public:
    struct Entry {
        uint32_t disp_id;
        avm2::Object function;
    };
    explicit BoundMethodTable(uint32_t capacity) : capacity_(capacity) {}
    void trace(gc::Tracer& t) const override;

    // The function at `disp_id`; null when there is none.
    avm2::Object find(uint32_t disp_id) const {
        const Entry* e = entries();
        uint32_t lo = 0, hi = count_;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (e[mid].disp_id < disp_id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < count_ && e[lo].disp_id == disp_id ? e[lo].function : avm2::Object();
    }

private:
    friend class ScriptObjectData;
    Entry* entries() const { return reinterpret_cast<Entry*>(gc::trailing_storage(this)); }
    uint32_t count_ = 0;
    uint32_t capacity_;
};

class ScriptObjectData : public ObjectBase {
public:
    static constexpr ObjectKind KIND = ObjectKind::ScriptObject;
    // A record with its slots in its cell and neither a table of its own
    // nor extras (an activation, a closure, a literal whose table is still
    // in its cell) frees nothing when it goes.
    using gc_destructor_optional = ScriptObjectData;

    // Slots are filled from the vtable's defaults (none without a vtable).
    ScriptObjectData(ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable);
    // The same, for a record made by `make_with_slots_after` alone: its slots
    // live in the record's own trailing storage, not in a separate allocation,
    // and so does its table of dynamic properties when the class can have any.
    // Its slots (the vtable's count), and the room of its table of dynamic
    // properties in entries (`PropertyMap::RoomOfEntries`; 0 for a table
    // with no room), or NO_TABLE when it has no table in its cell.
    struct SlotsAfter {
        static constexpr uint32_t NO_TABLE = UINT32_MAX;
        uint32_t slots;
        uint32_t room;
    };
    ScriptObjectData(SlotsAfter, ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto,
                     gc::Gc<VTableData> vtable);
    // Two usual forms of those, written out for the short ways of their
    // makers: a record whose vtable has no slots (a closure), and a plain
    // record of a sealed class with no prototype and one slot, `first` its
    // default, in its cell (an activation or a catch scope of one variable,
    // which must be allocated with one `Value` of trailing storage). Their
    // callers have seen the vtable's count.
    struct NoSlots {};
    ScriptObjectData(NoSlots, ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto,
                     gc::Gc<VTableData> vtable)
        : ObjectBase(kind, cls), vtable_(vtable), proto_(proto) {}
    struct OneSlotAfter {};
    ScriptObjectData(OneSlotAfter, ObjectKind kind, gc::Gc<ClassData> cls, gc::Gc<VTableData> vtable,
                     const Value& first)
        : ObjectBase(kind, cls), head_bits_(SLOTS_AFTER), slot_count_(1), vtable_(vtable) {
        ::new (gc::trailing_storage(this)) Value(first);
    }
    ~ScriptObjectData() override;
    ScriptObjectData(const ScriptObjectData&) = delete;
    ScriptObjectData& operator=(const ScriptObjectData&) = delete;
    // A plain record (no subclass) whose slots follow it in the same cell,
    // and after them, when the class can have dynamic properties, its table
    // with storage for `room` of its entries (at most `PropertyMap::ENTRIES_MAX`;
    // none below 2).
    static gc::Gc<ScriptObjectData> make_with_slots_after(gc::Mutation& mc, ObjectKind kind,
                                                          gc::Gc<ClassData> cls, avm2::Object proto,
                                                          gc::Gc<VTableData> vtable, uint32_t room = 0);
    // A new activation or catch scope of `cls`, whose vtable is set: a
    // plain record with no prototype, its slots in its cell. The usual ones
    // (a sealed class of a few slots, most often one) are made without a
    // call unless the heap has no cell ready; any other by
    // `make_with_slots_after`.
    static gc::Gc<ScriptObjectData> make_scope_object(gc::Mutation& mc, gc::Gc<ClassData> cls);
    void trace(gc::Tracer& t) const override;

    gc::Gc<VTableData> vtable() const { return vtable_; }
    avm2::Object proto() const { return proto_; }
    // Callers pass the object through the write barrier (these do it).
    void set_proto(gc::Mutation& mc, avm2::Object proto);

    // As many slots as the vtable had when the object was made; never resized.
    std::span<Value> slots() { return {slot_values(), slot_count_}; }
    std::span<const Value> slots() const { return {slot_values(), slot_count_}; }

    // The own dynamic properties: an empty table when the object has never
    // had one.
    const PropertyMap& values() const {
        if (values_after_) return *values_after();
        const Extras* e = extras_ptr();
        return e ? e->values : EMPTY_VALUES;
    }
    // The same table, to change it: made on the first use when the object
    // was made without one.
    PropertyMap& values_mut() {
        if (!values_after_) return extras().values;
        // (The change may give the table storage of its own.)
        gc::needs_destructor(this);
        return *values_after();
    }
    // The same, for a caller that calls `values_changed` after a change that
    // may allocate (an insertion): a table in the cell has its destructor
    // run only once it has storage of its own.
    PropertyMap& values_to_change() { return values_after_ ? *values_after() : extras().values; }
    // The table when it is in the cell, else null.
    PropertyMap* values_in_cell() { return values_after_ ? values_after() : nullptr; }
    // Whether this is a plain script object with its table in its cell and
    // no slots before it (an object literal, an instance of Object): the
    // head's small fields, its kind's flags left out, read and compared as
    // one word, for the reads and writes by name that take it in line.
    [[gnu::always_inline]] bool is_plain_with_table_first() const {
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const std::byte*>(this) + HEAD_FIELDS, sizeof w);
        return (w & ~HEAD_LOOSE_BITS) == PLAIN_TABLE_FIRST;
    }
    // The table of such a record.
    PropertyMap& table_first() const { return *reinterpret_cast<PropertyMap*>(gc::trailing_storage(this)); }
    void values_changed() {
        if (values_after_ && values_after()->has_own_storage()) table_left_cell();
    }
    // A plain record made by an object literal keeps its site's place among
    // the literal layouts (core/avm2/literal_layout.hpp), plus one, in the
    // kind's flags, so that a table that leaves the cell's room tells the
    // site to keep more room in its later literals.
    void set_literal_site(uint32_t index) { kind_flags_ = static_cast<uint8_t>(index + 1); }

    std::optional<avm2::Object> bound_method(uint32_t disp_id) const {
        const BoundMethodTable* table = bound_table();
        if (!table) return std::nullopt;
        avm2::Object f = table->find(disp_id);
        if (!f) return std::nullopt;
        return f;
    }
    // False when `bound_method` finds none for any index: the object has no
    // bound-method table (a class object, whose static slots are kept with
    // its extras, most often has none), told by a bit of the head.
    bool may_have_bound_methods() const { return (head_bits_ & HAS_BOUND_TABLE) != 0; }
    void install_bound_method(gc::Mutation& mc, uint32_t disp_id, avm2::Object function);
    // A class object's own vtable is replaced once, when the class is finished.
    void replace_vtable(gc::Mutation& mc, gc::Gc<VTableData> vtable);

    // The record's own name in debug forms: "ScriptObject { name: ..., ptr: ... }".
    std::string debug_fields(bool with_name) const;

protected:
    // A kind's own flags, in a byte of the head that would be padding.
    uint8_t kind_flags_ = 0;
    // A function object's prototype, kept with the extras: most functions
    // (closures, methods read as values) never have one, and a closure is
    // made on every run of its function expression.
    avm2::Object function_prototype() const {
        const Extras* e = extras_ptr();
        return e ? e->function_prototype : avm2::Object();
    }
    void set_function_prototype(avm2::Object p) { extras().function_prototype = p; }

private:
    // What few objects have: the dynamic properties of a record without a
    // table in its cell, and the bound methods (made on the first method read
    // as a value).
    struct Extras {
        PropertyMap values;
        BoundMethodTable* bound_methods = nullptr;
        avm2::Object function_prototype;
        // The slots of a record of a kind with fields of its own, which
        // cannot keep them after it.
        std::unique_ptr<Value[]> slots;
    };
    static const PropertyMap EMPTY_VALUES;
    [[gnu::noinline]] Extras& extras();
    // The table in the cell has storage of its own now.
    [[gnu::noinline]] void table_left_cell();
    static void check_head_fields();
    // `side_` is null, an `Extras` of our own, or, with its low bit set, the
    // bound-method table alone (most objects that read methods as values
    // never have dynamic properties outside their cell).
    static constexpr uintptr_t TABLE_ALONE = 1;
    Extras* extras_ptr() const { return side_ & TABLE_ALONE ? nullptr : reinterpret_cast<Extras*>(side_); }
    BoundMethodTable* bound_table() const {
        if (side_ & TABLE_ALONE) return reinterpret_cast<BoundMethodTable*>(side_ & ~TABLE_ALONE);
        return side_ ? reinterpret_cast<Extras*>(side_)->bound_methods : nullptr;
    }
    void set_bound_table(BoundMethodTable* table);
    // The slots: in the trailing storage of a plain record, else with the
    // extras (a record of another kind that has slots has them from the
    // start).
    Value* slot_values() const {
        if (head_bits_ & SLOTS_AFTER) [[likely]]
            return reinterpret_cast<Value*>(gc::trailing_storage(this));
        return slot_count_ ? reinterpret_cast<Extras*>(side_)->slots.get() : nullptr;
    }
    // A plain record's table, after its slots in the trailing storage.
    PropertyMap* values_after() const {
        return reinterpret_cast<PropertyMap*>(gc::trailing_storage(this) +
                                              size_t{slot_count_} * sizeof(Value));
    }

    // The bits of `head_bits_`: the slots are after the record; the record
    // has a bound-method table (set with the table, which is never dropped).
    static constexpr uint8_t SLOTS_AFTER = 1;
    static constexpr uint8_t HAS_BOUND_TABLE = 2;
    // The head's small fields as one word (little-endian): the kind, its
    // flags, `head_bits_`, whether the table is after the record, and the
    // slot count (`ScriptObjectData`'s constructor checks the offsets). The
    // kind's flags and whether there is a bound-method table do not count
    // for `is_plain_with_table_first`.
    static constexpr size_t HEAD_FIELDS = 16;
    static constexpr uint64_t HEAD_LOOSE_BITS = uint64_t{0xFF} << 8 | uint64_t{HAS_BOUND_TABLE} << 16;
    static constexpr uint64_t PLAIN_TABLE_FIRST = uint64_t{static_cast<uint8_t>(ObjectKind::ScriptObject)} |
                                                  uint64_t{SLOTS_AFTER} << 16 | uint64_t{1} << 24;
    // First, in the bytes the head leaves after its kind: every object
    // carries these fields, and a closure or an activation is made per call.
    uint8_t head_bits_ = 0;
    bool values_after_ = false;  // the table in the trailing storage, after the slots
    uint32_t slot_count_ = 0;
    gc::Gc<VTableData> vtable_;
    avm2::Object proto_;
    // The table of dynamic properties is in the trailing storage for a
    // plain record of a class that can have them; else it is in the extras,
    // made on the first write (a closure, an activation, an instance of a
    // sealed class and most built-in kinds never have any). The bound
    // methods are a cell of the arena, made on the first method read as a
    // value. A record of a kind with fields of its own keeps its slots in
    // the extras too.
    uintptr_t side_ = 0;
};

// The data of the object a handle names (every kind's record begins with it).
inline ScriptObjectData& Object::data() const { return *static_cast<ScriptObjectData*>(ptr_.get()); }

namespace script_object {

// The class object's instance class, instance prototype and instance vtable;
// fatal for a class object whose prototype is not set yet.
struct InstanceParts {
    gc::Gc<ClassData> cls;
    avm2::Object proto;
    gc::Gc<VTableData> vtable;
};
InstanceParts instance_parts(const ClassObject& class_object);

// The read shared by the default bodies and the reads on primitives (which
// give no own table): own dynamic properties, then the prototype chain. None
// when nothing holds the name; the caller decides what a miss means.
std::expected<std::optional<Value>, Error> get_dynamic_property(Activation& activation, const Multiname& name,
                                                                const PropertyMap* own, avm2::Object proto,
                                                                const ClassData& cls);

}  // namespace script_object

// The plain script object.
class ScriptObject {
public:
    static avm2::Object new_object(gc::Mutation& mc, const ClassObject& class_object);
    // The same, with storage in the object's cell for the first `room`
    // entries of its table (at most `PropertyMap::ENTRIES_MAX`; an object
    // literal, which has dynamic properties from the start): such a table
    // allocates nothing until it outgrows the room.
    static avm2::Object new_object_with_room(gc::Mutation& mc, const ClassObject& class_object,
                                             uint32_t room);
    // The same for the `n` name/value pairs at `pairs` of the object literal
    // at `site`, when their keys are the ones the site remembers
    // (core/avm2/literal_layout.hpp) and their table fits the room: the table
    // is laid out at once from the remembered tags and given the pairs, as
    // insertion would have placed them. Null, with nothing made,
    // otherwise (or for a class whose instances have slots or no table in
    // their cell). `keys`, the op's record of the keys it last matched (or
    // null), spares the texts' compare when the keys are those records.
    static avm2::Object new_literal_checked(gc::Mutation& mc, const ClassObject& class_object,
                                            const void* site, LiteralSite* keys, const Value* pairs,
                                            uint32_t n);
    // The same for its common case alone: keys that are the records `keys`
    // kept for the site's current layout, and a cell the heap has ready.
    // Null for anything else, which `new_literal_checked` then answers.
    // (`keys->make`, the body for the count the keys were kept for, which
    // NewObject calls itself.)
    static avm2::Object new_literal(gc::Mutation& mc, ClassObject class_object, const void* site,
                                    const LiteralSite* keys, const Value* pairs, uint32_t n);
    // The record of an object literal of `n` pairs at `site` that
    // `new_literal_checked` does not make, its table still to be built: with the
    // room its site keeps for it, and told its site.
    static avm2::Object new_literal_record(gc::Mutation& mc, const ClassObject& class_object,
                                           const void* site, uint32_t n);
    static avm2::Object custom_object(gc::Mutation& mc, gc::Gc<ClassData> cls, avm2::Object proto,
                                      gc::Gc<VTableData> vtable);
};

// The default instance allocator.
std::expected<avm2::Object, Error> scriptobject_allocator(Activation& activation, ClassObject class_object);

// The default bodies: what every kind does unless it answers an operation
// itself. They work on the script-object data of any kind.
struct ScriptObjectWrapper {
    static Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation);
    static Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                           Activation& activation);
    static Result<Value> call_property_local(avm2::Object self, const Multiname& name,
                                             std::span<const Value> args, Activation& activation);
    static bool delete_property_local(avm2::Object self, const Multiname& name, gc::Mutation& mc);
    static bool has_own_property(avm2::Object self, const Multiname& name);
    static bool has_own_dynamic_property(avm2::Object self, const Multiname& name);
    static bool property_is_enumerable(avm2::Object self, common::AvmString name);
    static uint32_t get_next_enumerant(avm2::Object self, uint32_t cursor);
    static Value get_enumerant_name(avm2::Object self, uint32_t cursor, gc::Mutation& mc);
    static Result<Value> get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation);
};

}  // namespace vindle::avm2
