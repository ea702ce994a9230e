#pragma once
// The AVM1 object model: one kind of object (`ObjectData` behind the `Object`
// handle) with an insertion-ordered property map, a watcher map, optional
// interfaces and a native payload that makes it an array, a function, a wrapper,
// a clip's script side and so on.
//
// Own-property primitives (no script runs) and the script-visible reads and writes
// (getters, setters, watchers, __resolve, native side effects) are members of the
// handle; calls and construction are in function.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/avm1/error.hpp"
#include "core/avm1/property_map.hpp"
#include "core/avm1/value.hpp"
#include "core/display_object/display_object.hpp"
#include "gc/gc.hpp"

namespace vindle::avm1 {

class FunctionObject;
class SuperData;

// Property attribute bits.
namespace Attribute {
inline constexpr uint16_t DONT_ENUM = 0x1;
inline constexpr uint16_t DONT_DELETE = 0x2;
inline constexpr uint16_t READ_ONLY = 0x4;
inline constexpr uint16_t VISIBLE_FROM_6 = 0x80;
inline constexpr uint16_t HIDDEN_IN_6 = 0x100;
inline constexpr uint16_t VISIBLE_FROM_7 = 0x400;
inline constexpr uint16_t VISIBLE_FROM_8 = 0x1000;
inline constexpr uint16_t VISIBLE_FROM_9 = 0x2000;
inline constexpr uint16_t VISIBLE_FROM_10 = 0x4000;
}  // namespace Attribute

// The attribute bits that hide a property at a SWF version.
uint16_t version_mask(uint8_t swf_version);
inline bool is_visible(uint16_t attributes, uint8_t swf_version) {
    return (attributes & version_mask(swf_version)) == 0;
}
// Lookups are case-insensitive below SWF 7.
inline bool case_sensitive_at(uint8_t swf_version) { return swf_version >= 7; }

// A fresh property id (64 bits: never wraps).
uint64_t next_property_id();
// The first of the `n` ids that `n` calls of `next_property_id` would give, when
// they run on one from another (taken then); 0 when they would not (the caller
// takes them one at a time).
uint64_t next_property_ids(size_t n);

// The getter and setter of a property made by `addProperty`. A record is never
// changed: a property given others gets a new one (copies of the property keep
// theirs).
class PropertyAccessors final : public gc::Object {
public:
    PropertyAccessors(avm1::Object getter, avm1::Object setter) : getter(getter), setter(setter) {}
    void trace(gc::Tracer& t) const override {
        t.visit(getter.gc());
        t.visit(setter.gc());
    }
    const avm1::Object getter;
    const avm1::Object setter;
};

// A property: its stored value, id and attributes, and for a property made by
// `addProperty` its getter and setter. Few properties have those, so they sit
// in a record of their own: a property takes 34 bytes (and its map entry, with
// the name and its hash, 48).
struct Property {
    Property() = default;
    Property(Value data, uint64_t id, uint16_t attributes) : data(data), id(id), attributes(attributes) {}
    // A property with a getter and a setter (either may be absent).
    static Property with_accessors(gc::Mutation& mc, Value data, Object getter, Object setter, uint64_t id,
                                   uint16_t attributes) {
        Property p(data, id, attributes);
        p.set_accessors(mc, getter, setter);
        return p;
    }

    Value data;
    uint64_t id = 0;

    // present: the property is virtual
    Object getter() const { return accessors_ ? accessors_->getter : Object(); }
    Object setter() const { return accessors_ ? accessors_->setter : Object(); }
    bool is_virtual() const { return accessors_ && accessors_->getter; }
    // Whether the property has a getter or a setter.
    bool has_accessors() const { return static_cast<bool>(accessors_); }
    // Gives the property another getter and setter (the holder's write barrier
    // is the caller's).
    void set_accessors(gc::Mutation& mc, Object getter, Object setter) {
        accessors_ = getter || setter ? mc.alloc<PropertyAccessors>(getter, setter) : nullptr;
    }
    void trace(gc::Tracer& t) const {
        data.trace(t);
        t.visit(accessors_);
    }

private:
    gc::Gc<PropertyAccessors> accessors_;

public:
    uint16_t attributes = 0;
};

struct Watcher {
    Object callback;
    Value user_data;
};

enum class NativeKind : uint8_t {
    None,
    Super,
    Bool,
    Number,
    String,
    Array,
    Function,
    Stage,
    MovieClip,
    Button,
    TextField,
    Video,
    Date,
    BevelFilter,
    BlurFilter,
    ColorMatrixFilter,
    ConvolutionFilter,
    DisplacementMapFilter,
    DropShadowFilter,
    GlowFilter,
    GradientBevelFilter,
    GradientGlowFilter,
    ColorTransform,
    Transform,
    TextFormat,
    NetStream,
    BitmapData,
    Xml,
    XmlNode,
    SharedObject,
    XmlSocket,
    FileReference,
    NetConnection,
    LocalConnection,
    Sound,
    StyleSheet,
    TextSnapshot,
};

// The native payload: a kind, the wrapped primitive of Bool/Number/String, the
// display object of the clip kinds, and a GC object for the others (the
// FunctionObject, the SuperData, a class's state).
struct NativeObject {
    NativeKind kind = NativeKind::None;
    Value primitive;
    DisplayObject display;
    gc::Gc<gc::Object> state;

    static NativeObject none() { return {}; }
    static NativeObject of(NativeKind k) { return NativeObject{k, {}, {}, nullptr}; }
    bool stands_for_display_object() const {
        return kind == NativeKind::MovieClip || kind == NativeKind::Button || kind == NativeKind::TextField ||
               kind == NativeKind::Video;
    }
};

class ObjectData final : public gc::Object {
public:
    ObjectData() = default;
    void trace(gc::Tracer& t) const override;

    // What few objects have: watchers, and the interfaces `implements` set.
    struct Rare {
        PropertyMap<Watcher> watchers;
        std::optional<std::vector<avm1::Object>> interfaces;
    };

    // An object's watchers. Most objects never have one, so the table is made by
    // the first `watch` and an object without watchers (or interfaces) carries
    // one pointer.
    class Watchers {
    public:
        using Map = PropertyMap<Watcher>;
        bool empty() const { return !rare_ || rare_->watchers.empty(); }
        const Watcher* get(const PropertyName& n, bool case_sensitive) const {
            return rare_ ? rare_->watchers.get(n, case_sensitive) : nullptr;
        }
        Watcher* get_mut(const PropertyName& n, bool case_sensitive) {
            return rare_ ? rare_->watchers.get_mut(n, case_sensitive) : nullptr;
        }
        Watcher& insert(const PropertyName& n, Watcher w) { return rare().watchers.insert(n, std::move(w)); }
        std::optional<Watcher> remove(const PropertyName& n, bool case_sensitive) {
            return rare_ ? rare_->watchers.remove(n, case_sensitive) : std::nullopt;
        }
        std::span<const Map::Entry> entries() const {
            return rare_ ? std::span<const Map::Entry>(rare_->watchers.entries())
                         : std::span<const Map::Entry>();
        }

    private:
        friend class ObjectData;
        Rare& rare() {
            if (!rare_) rare_ = std::make_unique<Rare>();
            return *rare_;
        }
        std::unique_ptr<Rare> rare_;
    };

    // The interfaces set by `implements` (once), none before.
    const std::vector<avm1::Object>* interfaces() const {
        return watchers.rare_ && watchers.rare_->interfaces ? &*watchers.rare_->interfaces : nullptr;
    }
    void set_interfaces(std::vector<avm1::Object> list) { watchers.rare().interfaces = std::move(list); }

    PropertyMap<Property> properties;
    Watchers watchers;
    NativeObject native;
};

// Every object holds these; the arrays and objects of literals hold them with
// their entries in one cell (an array of three elements in a cell of 384 bytes,
// an object of two members in 240). The sweep runs no destructor per entry.
static_assert(sizeof(PropertyMap<Property>::Entry) == 48);
static_assert(sizeof(ObjectData) <= 88);
static_assert(std::is_trivially_destructible_v<Property> && std::is_trivially_copyable_v<Property>);

// The object a `super` reference stands for: `this` and a prototype depth.
class SuperData final : public gc::Object {
public:
    SuperData(avm1::Object self, uint8_t depth) : this_obj(self), depth(depth) {}
    void trace(gc::Tracer& t) const override {
        t.visit_object(reinterpret_cast<const gc::Object*>(this_obj.get()));
    }
    avm1::Object this_obj;
    uint8_t depth = 0;
};

// What a lookup site keeps of its last plain answer (a visible stored value of
// plain objects): the name, the receiver's map stamp, the prototype epoch when the answer
// was found past the receiver (0 when on the receiver itself), the SWF version of
// the lookup and where the value sits. The holder is read only for an answer
// found past the receiver; it is alive while the stamp and the epoch match: it is
// on the unchanged chain of the receiver.
struct PropertyCache {
    uint64_t stamp = 0;
    uint64_t epoch = 0;
    ObjectData* holder = nullptr;
    // The name looked up, by identity: a site that meets another name meanwhile
    // (through a nested run of the same code) cannot take this answer for it.
    const void* name = nullptr;
    uint32_t index = 0;
    uint8_t version = 0;
};

// A name with the cache of its lookups, for reads named by native code.
struct NameSite {
    gc::Member<common::AvmStringRepr> name;
    uint64_t hash = 0;
    PropertyCache cache;
    // Whether the name holds a path separator: unknown (-1), no (0), yes (1).
    int8_t separators = -1;
};

// The value the cache answers for name `n` of `o`, or none when it no longer holds.
inline const Value* cached_value(uint8_t swf_version, Object o, const PropertyName& n,
                                 const PropertyCache& c) {
    if (c.stamp == 0 || c.stamp != o->properties.current_stamp() || c.name != n.name.repr().get() ||
        c.version != swf_version || (c.epoch != 0 && c.epoch != prototype_epoch()))
        return nullptr;
    // An answer of the receiver itself is read from the receiver: maps that share
    // a stamp hold the value at the same place.
    return &(c.epoch == 0 ? o.get() : c.holder)->properties.entries()[c.index].value.data;
}

// Prototype walks stop after this many objects.
inline constexpr size_t MAX_PROTOTYPE_WALK = 255;

// ---- Object operations, on the handle (object.cpp) ----
namespace obj {

Object new_without_proto(gc::Mutation& mc);
// The same with room for `entries` properties, in the object's own cell when
// few (for a caller that knows how many it adds).
Object new_with_room(gc::Mutation& mc, size_t entries);
// A new object; with a prototype value it is stored as "__proto__" (DONT_ENUM | DONT_DELETE).
Object new_impl(common::StringContext& s, std::optional<Value> proto, NativeObject native);
Object new_super(gc::Mutation& mc, Object this_obj, uint8_t depth);

const NativeObject& native(Object o);
void set_native(gc::Mutation& mc, Object o, NativeObject n);
DisplayObject as_display_object(Object o);
bool is_super(Object o);
// The `this` of a super object, through nested super objects; the object itself otherwise.
Object super_this(Object o);
// "__proto__" followed depth + 1 times from the super object's `this`.
Value super_proto(Activation& a, Object super_obj);

std::optional<Value> get_data(Object o, AvmString name, uint8_t version);
std::optional<Value> get_data(Object o, const PropertyName& name, uint8_t version);
// The same through a cache of the own entry (no prototype, no visibility rules).
std::optional<Value> get_data(Object o, const PropertyName& name, uint8_t version, PropertyCache& cache);
// The own stored "__proto__" (no getter), `Undefined` when absent.
Value proto_of(Activation& a, Object o);
void set_data(gc::Mutation& mc, Object o, AvmString name, Value v, uint8_t version);
// Before a write of the stored value of `p` (an entry of `o` named `n`) that also
// drops its version bits: drops the map's stamp when cached lookups could see the
// write (the prototype link, which any case of "__proto__" hashes to, or a
// visibility change).
void note_value_write(Object o, const PropertyName& n, const Property& p);
void define_value(gc::Mutation& mc, Object o, AvmString name, Value v, uint16_t attributes);
void define_value(gc::Mutation& mc, Object o, const PropertyName& name, Value v, uint16_t attributes);
void add_property(gc::Mutation& mc, Object o, AvmString name, Object getter, Object setter,
                  uint16_t attributes);
void add_property_with_case(gc::Mutation& mc, uint8_t version, Object o, AvmString name, Object getter,
                            Object setter, uint16_t attributes);
void set_attributes(Object o, std::optional<AvmString> name, uint16_t set_bits, uint16_t clear_bits);
void set_interfaces(gc::Mutation& mc, Object o, std::vector<Object> list);
std::vector<std::pair<AvmString, Value>> own_properties(Object o);
bool is_property_enumerable(Object o, uint8_t version, AvmString name);
bool has_own_virtual(Object o, uint8_t version, AvmString name);
bool has_own_property(Object o, uint8_t version, AvmString name);
std::optional<Value> get_local_stored(Activation& a, Object o, AvmString name);
Result<Value> get_stored(Activation& a, Object o, AvmString name);
std::optional<Value> get_stored_property(Activation& a, Object o, AvmString name);
std::vector<AvmString> get_keys(Activation& a, Object o, bool include_hidden);

// ---- lookup and assignment (property.cpp) ----
Result<Value> get(Activation& a, Object o, AvmString name);
// The same with the name's hash made already.
Result<Value> get(Activation& a, Object o, const PropertyName& name);
// The same through the cache of a lookup site.
Result<Value> get(Activation& a, Object o, const PropertyName& name, PropertyCache& cache);
Result<std::optional<Value>> get_opt(Activation& a, Object o, AvmString name, bool use_resolve);
// (value, depth) of the first object of the chain from `start` that answers.
Result<std::optional<std::pair<Value, size_t>>> search_prototype(Activation& a, Value start,
                                                                 const PropertyName& name, Object this_obj,
                                                                 bool use_resolve);
// The answer of a read from plain objects alone: a visible stored value found,
// the name absent from a chain of plain objects, or neither (something else met
// on the way: the general search must answer).
struct PlainAnswer {
    enum class Kind : uint8_t { Found, Absent, Unknown } kind = Kind::Unknown;
    const Value* value = nullptr;
};
PlainAnswer find_plain_value(Activation& a, Object o, const PropertyName& name);
Result<std::optional<Value>> resolve_missing(Activation& a, Object o, AvmString name);
Result<std::optional<Value>> call_resolve_method(Activation& a, Value start, Object this_obj, AvmString name);
bool has_property(Activation& a, Object o, AvmString name);
Result<void> set(Activation& a, Object o, AvmString name, Value v);
Result<void> set(Activation& a, Object o, const PropertyName& name, Value v);
// The same through the cache of a write site: a write that only replaces an own
// stored value of a plain object (no watcher, setter, read-only bit or side
// effect) goes straight to the entry the site found last time.
Result<void> set(Activation& a, Object o, const PropertyName& name, Value v, PropertyCache& cache);
bool remove(Activation& a, Object o, AvmString name);
void watch(Activation& a, Object o, AvmString name, Object callback, Value user_data);
bool unwatch(Activation& a, Object o, AvmString name);

// ---- elements and length (elements.cpp) ----
AvmString index_name(Activation& a, int32_t index);
Value get_element(Activation& a, Object o, int32_t index);
Result<void> set_element(Activation& a, Object o, int32_t index, Value v);
bool has_element(Activation& a, Object o, int32_t index);
void delete_element(Activation& a, Object o, int32_t index);
Result<int32_t> length(Activation& a, Object o);
Result<void> set_length(Activation& a, Object o, int32_t new_length);

}  // namespace obj

}  // namespace vindle::avm1
