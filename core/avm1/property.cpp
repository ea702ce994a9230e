// Script-visible property reads and writes: prototypes, getters, setters,
// watchers, __resolve and the side effects of native objects.
#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/display_property.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm1/text_field_hooks.hpp"
#include "core/strings/number_text.hpp"

namespace vindle::avm1::obj {

namespace {

// What one object of a chain says about a name. `Getter` also carries the property's stored data,
// the fallback when the getter hits its recursion limit, and its id. `Super` makes no answer of
// its own: the caller has to look at the object behind the super.
struct Lookup {
    enum class Kind : uint8_t { Stored, Getter, NotFound, Super } kind = Kind::NotFound;
    Value value;
    Object getter;
    uint64_t id = 0;
};

// Asks one object only and never walks the chain. The order decides who wins: the Stage's frame
// rate comes before stored properties, and stored properties before a clip's children and display
// properties.
Lookup lookup_for_get(Activation& a, Object o, const PropertyName& name) {
    if (is_super(o)) return Lookup{Lookup::Kind::Super, {}, {}, 0};
    if (o->native.kind == NativeKind::Stage && stage::is_frame_rate(a, name.name))
        return Lookup{Lookup::Kind::Stored, stage::get_frame_rate(a), {}, 0};
    const Property* p = o->properties.get(name, a.case_sensitive());
    if (p && is_visible(p->attributes, a.swf_version)) {
        // A virtual property without a callable getter, such as one with a setter alone, falls
        // through and reads as its stored data.
        if (Object getter = p->getter(); getter && fn::is_callable(getter))
            return Lookup{Lookup::Kind::Getter, p->data, getter, p->id};
        return Lookup{Lookup::Kind::Stored, p->data, {}, 0};
    }
    // A display object's script object answers its children, path names and
    // display properties.
    if (o->native.stands_for_display_object() && o->native.display)
        if (auto v = stage_object::get_property(a, o->native.display, name.name))
            return Lookup{Lookup::Kind::Stored, *v, {}, 0};
    return Lookup{};
}

// The caller must have checked that `getter` is callable, since `f` is used without a test. A
// script throw and the two limits on function depth and stack go up to the caller. Hitting the
// property recursion limit yields `stored` instead, so a getter that reads its own property ends
// with a value. Other errors become a default `Value`.
Result<Value> call_found_getter(Activation& a, Object getter, uint64_t id, Value stored, Object this_obj) {
    auto f = fn::as_function(getter);
    auto r = fn::exec(a, *f->call, Value(this_obj), 1, {}, CallReason::Accessor, id, getter);
    if (r) return r;
    switch (r.error().kind) {
        case ErrorKind::FunctionRecursionLimit:
        case ErrorKind::ThrownValue:
        case ErrorKind::StackOverflow: return r;
        case ErrorKind::PropertyRecursionLimit: return stored;
        default: return Value();
    }
}

Value next_in_chain(Activation& a, Object o) {
    if (is_super(o)) return super_proto(a, o);
    return proto_of(a, o);
}

}  // namespace

// Walks from `start` while getters run with `this_obj`, the original receiver, as `this`. The
// number in the answer is how many links were followed: 0 for a hit on `start`, 2 for one on its
// prototype's prototype. An empty answer means the name was not found, which differs from finding
// an undefined value.
Result<std::optional<std::pair<Value, size_t>>> search_prototype(Activation& a, Value start,
                                                                 const PropertyName& name, Object this_obj,
                                                                 bool use_resolve) {
    using Answer = std::optional<std::pair<Value, size_t>>;
    Value cur = start;
    for (size_t d = 0; cur.kind() == ValueKind::Object; ++d) {
        // The test sits inside the loop, so a chain of exactly MAX_PROTOTYPE_WALK objects that
        // then ends is still searched in full. Only one more object makes it an error.
        if (d >= MAX_PROTOTYPE_WALK) return fail(Error::of(ErrorKind::PrototypeRecursionLimit));
        Object o = cur.as_object_raw();
        Lookup l = lookup_for_get(a, o, name);
        switch (l.kind) {
            case Lookup::Kind::Stored: return Answer(std::pair{l.value, d});
            case Lookup::Kind::Getter: {
                auto r = VINDLE_TRY(call_found_getter(a, l.getter, l.id, l.value, this_obj));
                return Answer(std::pair{r, d});
            }
            case Lookup::Kind::Super: {
                // For a super met in the chain, only a visible, callable getter on the object
                // behind it counts. A plain stored value there is passed over and the walk goes on
                // from the super's prototype.
                Object t = super_this(o);
                const Property* p = t->properties.get(name, a.case_sensitive());
                if (p && is_visible(p->attributes, a.swf_version) && p->getter() &&
                    fn::is_callable(p->getter())) {
                    auto r = call_found_getter(a, p->getter(), p->id, p->data, this_obj);
                    if (r) return Answer(std::pair{*r, d});
                    if (!r.error().is(ErrorKind::PropertyRecursionLimit)) return fail(r.error());
                }
                break;
            }
            case Lookup::Kind::NotFound: break;
        }
        cur = next_in_chain(a, o);
    }
    // Only after the whole chain has missed. The handler is looked for from `start` again, and its
    // answer is reported at depth 0 wherever the handler was found.
    if (use_resolve) {
        auto r = call_resolve_method(a, start, this_obj, name.name);
        if (!r) return fail(r.error());
        if (*r) return Answer(std::pair{**r, size_t{0}});
    }
    return Answer();
}

// The first object in the chain holding an object under `__resolve` settles the matter; a value of
// another kind there is skipped. The handler gets the missing name as its one argument and the
// original receiver as `this`, not the object it was found on. An empty result means that no
// handler exists.
Result<std::optional<Value>> call_resolve_method(Activation& a, Value start, Object this_obj,
                                                 AvmString name) {
    Value cur = start;
    for (size_t d = 0; cur.kind() == ValueKind::Object; ++d) {
        if (d >= MAX_PROTOTYPE_WALK) return fail(Error::of(ErrorKind::PrototypeRecursionLimit));
        Object o = cur.as_object_raw();
        auto h = get_local_stored(a, o, a.strings().common().str___resolve);
        if (h && h->kind() == ValueKind::Object) {
            Object handler = h->as_object_raw();
            Value arg(name);
            std::span<const Value> args(&arg, 1);
            if (auto f = fn::as_function(handler); f && f->call) {
                auto r =
                    VINDLE_TRY(fn::exec(a, *f->call, Value(this_obj), 0, args, CallReason::Call, 0, handler));
                return std::optional<Value>(r);
            }
            if (is_super(handler)) {
                auto r = VINDLE_TRY(fn::super_call(a, handler, args));
                return std::optional<Value>(r);
            }
            // An object that cannot be called still ends the search: the name counts as resolved,
            // to a default `Value`, and handlers further up are not tried.
            return std::optional<Value>(Value());
        }
        cur = next_in_chain(a, o);
    }
    return std::optional<Value>();
}

Result<std::optional<Value>> resolve_missing(Activation& a, Object o, AvmString name) {
    // A super starts at its prototype but hands the handler the real object as `this`.
    if (is_super(o)) return call_resolve_method(a, super_proto(a, o), super_this(o), name);
    return call_resolve_method(a, Value(o), o, name);
}

// Keeps "not found" apart from "found but undefined", which `get` merges. For a super the search
// begins one step up, with the real object as the receiver.
Result<std::optional<Value>> get_opt(Activation& a, Object o, AvmString name, bool use_resolve) {
    Value start = is_super(o) ? super_proto(a, o) : Value(o);
    Object this_obj = is_super(o) ? super_this(o) : o;
    auto r = VINDLE_TRY(search_prototype(a, start, PropertyName(name), this_obj, use_resolve));
    if (!r) return std::optional<Value>();
    return std::optional<Value>((r)->first);
}

namespace {

// Where a plain value sits, not the value itself. `holder` and `index` hold only until that
// object's map changes. The bool conversion is true for `Found` alone, so `Absent` and `Unknown`
// both read as false and need `kind` to be told apart.
struct PlainHit {
    PlainAnswer::Kind kind = PlainAnswer::Kind::Unknown;
    ObjectData* holder = nullptr;
    uint32_t index = 0;
    size_t depth = 0;
    explicit operator bool() const { return kind == PlainAnswer::Kind::Found; }
};

// The common case of a read: plain objects whose chain holds the name as a
// visible stored value, or ends without it. Unknown whenever anything else is
// met (a getter, a super object, a display object's script object, the Stage, a
// chain too long); the general search then answers, with the same result.
PlainHit find_plain(Activation& a, Object o, const PropertyName& n) {
    // The hash depends only on the characters, so one computation serves every call, while the
    // name itself comes from the current runtime's strings.
    static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
    const PropertyName proto_name(a.strings().common().str___proto__, PROTO_HASH);
    const bool cs = a.case_sensitive();
    const uint16_t mask = version_mask(a.swf_version);
    ObjectData* cur = o.get();
    for (size_t d = 0; d < MAX_PROTOTYPE_WALK; ++d) {
        // Tested before the map is searched, because these objects can answer names their own map
        // does not hold.
        const NativeKind k = cur->native.kind;
        if (k == NativeKind::Super || k == NativeKind::Stage || cur->native.stands_for_display_object())
            return PlainHit{};
        if (auto i = cur->properties.find(n, cs)) {
            const Property& p = cur->properties.entries()[*i].value;
            if (p.attributes & mask) {
                // Hidden at this version: the search goes on past it.
            } else {
                if (p.is_virtual()) return PlainHit{};
                return PlainHit{PlainAnswer::Kind::Found, cur, static_cast<uint32_t>(*i), d};
            }
        }
        const Property* proto = cur->properties.get(proto_name, cs);
        if (proto == nullptr || proto->data.kind() != ValueKind::Object)
            return PlainHit{PlainAnswer::Kind::Absent};
        cur = proto->data.as_object_raw().get();
    }
    // The walk ran out with a link still to follow. `Unknown` sends the caller to
    // `search_prototype`, which reports this as an error.
    return PlainHit{};
}

// Remembers a plain answer in `c`. An answer found past the receiver holds while
// the objects passed stay as they are: they are marked as prototypes, so that a
// change of any of them moves the epoch.
void fill_cache(Activation& a, Object o, const PropertyName& n, const PlainHit& hit, PropertyCache& c) {
    uint64_t epoch = 0;
    // A value on the receiver itself needs no epoch, as the receiver's stamp covers it. With depth
    // 2 the loop marks the first and second prototypes but not the receiver. Each link is
    // dereferenced without a test because `find_plain` has just followed the same ones.
    if (hit.depth > 0) {
        static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
        const PropertyName proto_name(a.strings().common().str___proto__, PROTO_HASH);
        ObjectData* cur = o.get();
        for (size_t d = 0; d < hit.depth; ++d) {
            cur = cur->properties.get(proto_name, a.case_sensitive())->data.as_object_raw().get();
            cur->properties.mark_prototype();
        }
        epoch = prototype_epoch();
    }
    // `stamp()` rather than `current_stamp()`: a map that changed since its last stamp needs a new
    // one here, or the entry would hold 0 and never match. The name is kept by identity and the
    // version is kept because visibility depends on it.
    c = PropertyCache{o->properties.stamp(), epoch,     hit.holder,
                      n.name.repr().get(),   hit.index, a.swf_version};
}

}  // namespace

// The pointer leads into the holder's entries, so it must be used before anything can change that
// map, a script call included. It is null for both `Absent` and `Unknown`; the kind says which.
PlainAnswer find_plain_value(Activation& a, Object o, const PropertyName& n) {
    PlainHit hit = find_plain(a, o, n);
    if (!hit) return PlainAnswer{hit.kind, nullptr};
    return PlainAnswer{hit.kind, &hit.holder->properties.entries()[hit.index].value.data};
}

Result<Value> get(Activation& a, Object o, AvmString name) {
    // The site keeps the name's hash and a cache, so reading the same name again need not hash it.
    NameSite& site = a.avm1().name_site(a.gc(), name);
    return get(a, o, PropertyName(name, site.hash), site.cache);
}

Result<Value> get(Activation& a, Object o, const PropertyName& n) {
    // An `Absent` answer does not return here: the general search must still run, since
    // `__resolve` may supply the value.
    if (auto hit = find_plain(a, o, n)) return hit.holder->properties.entries()[hit.index].value.data;
    auto r = VINDLE_TRY(get_opt(a, o, n.name, true));
    return r.value_or(Value());
}

Result<Value> get(Activation& a, Object o, const PropertyName& n, PropertyCache& c) {
    if (const Value* v = cached_value(a.swf_version, o, n, c)) return *v;
    // Only a found value fills the cache. Getters, native answers and missing names go through the
    // general search on every read.
    if (auto hit = find_plain(a, o, n)) {
        fill_cache(a, o, n, hit, c);
        return hit.holder->properties.entries()[hit.index].value.data;
    }
    auto r = VINDLE_TRY(get_opt(a, o, n.name, true));
    return r.value_or(Value());
}

// Does not call the property's getter or `__resolve`. A chain longer than MAX_PROTOTYPE_WALK is
// cut off quietly rather than reported as an error.
bool has_property(Activation& a, Object o, AvmString name) {
    PropertyName n(name);
    // Own properties along the chain first, then what the natives answer.
    Object levels[MAX_PROTOTYPE_WALK];
    size_t count = 0;
    Object cur = o;
    for (size_t d = 0; d < MAX_PROTOTYPE_WALK && cur; ++d) {
        Object t = super_this(cur);
        const NativeObject& nat = t->native;
        const bool removed = nat.stands_for_display_object() && nat.display &&
                             nat.display->base().has(DisplayObjectFlags::AVM1_REMOVED);
        levels[count++] = t;
        // A removed clip's object ends the walk before its own properties are looked at, but it
        // stays in `levels` for the second pass.
        if (removed) break;
        if (t->properties.find(n, a.case_sensitive())) return true;
        Value next = next_in_chain(a, cur);
        cur = next.object_or_null();
    }
    for (size_t i = 0; i < count; ++i) {
        const NativeObject& nat = levels[i]->native;
        const bool removed = nat.stands_for_display_object() && nat.display &&
                             nat.display->base().has(DisplayObjectFlags::AVM1_REMOVED);
        if (nat.kind == NativeKind::Stage && !removed && stage::is_frame_rate(a, name)) return true;
        if (nat.stands_for_display_object() && nat.display &&
            stage_object::has_display_property(a, nat.display, name))
            return true;
    }
    return false;
}

Result<void> set(Activation& a, Object o, AvmString name, Value value) {
    if (name.is_empty()) return {};
    // Only the site's hash is used; its cache serves reads.
    return set(a, o, PropertyName(name, a.avm1().name_site(a.gc(), name).hash), value);
}

Result<void> set(Activation& a, Object o, const PropertyName& n, Value value) {
    const AvmString name = n.name;
    if (name.is_empty()) return {};
    // For a super this is the real object, which watchers and setters see as `this`. `o` itself is
    // kept for the native step, where a write through a super stops.
    Object this_obj = super_this(o);
    const bool cs = a.case_sensitive();
    // An error from the watcher step is held here while the write goes on. If the callback throws,
    // a default `Value` is stored in place of the assigned one, and the throw is returned at the
    // end.
    std::optional<Error> kept;
    // The Stage's frame-rate name sets the player's rate and stores nothing.
    if (this_obj->native.kind == NativeKind::Stage && stage::is_frame_rate(a, name))
        return stage::set_frame_rate(a, value);

    // 1. Watcher.
    if (const Watcher* w = this_obj->watchers.get(n, cs)) {
        // Copied, because the callback may remove or replace its own watcher while it runs.
        Watcher watcher = *w;
        auto old = get_stored(a, this_obj, name);
        if (!old) {
            // Without the old value the callback is not run, and the assigned value goes on
            // unchanged.
            kept = old.error();
        } else {
            const Property* own = this_obj->properties.get(n, cs);
            Value args[4] = {Value(name), *old, value, watcher.user_data};
            auto f = fn::as_function(watcher.callback);
            if (f && f->call) {
                auto r = fn::exec(a, *f->call, Value(this_obj), 0, args, CallReason::Accessor,
                                  own ? own->id : 0, watcher.callback);
                // The callback's result replaces the value to store. At the property recursion
                // limit the assigned value is kept and no error is held, so a callback that
                // assigns to its own property still ends in a plain write.
                if (r) {
                    value = *r;
                } else if (r.error().is(ErrorKind::PropertyRecursionLimit)) {
                } else if (r.error().is(ErrorKind::ThrownValue)) {
                    kept = r.error();
                    value = Value();
                } else {
                    kept = r.error();
                }
            }
        }
    }

    // 2. Inherited setter.
    if (!this_obj->properties.find(n, cs)) {
        // Reached only when the object has no property of this name. Inherited stored values are
        // passed over, since the write will shadow them. The first visible virtual property
        // decides the outcome.
        Value cur = is_super(o) ? super_proto(a, o) : next_in_chain(a, this_obj);
        for (size_t d = 0; d < MAX_PROTOTYPE_WALK && cur.kind() == ValueKind::Object; ++d) {
            Object p = cur.as_object_raw();
            Object owner = super_this(p);
            const Property* prop = owner->properties.get(n, cs);
            if (prop && prop->is_virtual() && is_visible(prop->attributes, a.swf_version)) {
                if (Object setter = prop->setter(); setter && fn::is_callable(setter)) {
                    auto f = fn::as_function(setter);
                    Value arg = value;
                    auto r = fn::exec(a, *f->call, Value(this_obj), 1, std::span<const Value>(&arg, 1),
                                      CallReason::Accessor, prop->id, setter);
                    if (!r && !r.error().is(ErrorKind::PropertyRecursionLimit)) return fail(r.error());
                    return {};
                }
                // A virtual property with no callable setter swallows the write, and no own
                // property is created.
                if (kept) return fail(*kept);
                return {};
            }
            cur = next_in_chain(a, p);
        }
    }

    // 3. Native side effects, by the object the assignment was made on.
    const NativeObject& nat = o->native;
    // No inherited setter took the write, and a super has no storage of its own for it, so nothing
    // is stored.
    if (nat.kind == NativeKind::Super) {
        if (kept) return fail(*kept);
        return {};
    }
    if (nat.kind == NativeKind::Array) {
        if (name.as_wstr() == wstr::WStr("length")) {
            auto d = VINDLE_TRY(value.coerce_to_f64(a));
            // A negative length counts as 0. Setting 3 on an array of length 5 deletes elements 3
            // and 4; a larger length deletes nothing. The new length itself is stored further
            // down, as the value that was assigned.
            int32_t new_len = std::max<int32_t>(wrapping_i32(d), 0);
            auto old = get_data(o, a.strings().common().str_length, a.swf_version);
            if (old && old->kind() == ValueKind::Number) {
                int32_t old_len = std::max<int32_t>(wrapping_i32(old->as_number_raw()), 0);
                for (int64_t i = new_len; i < old_len; ++i) delete_element(a, o, static_cast<int32_t>(i));
            }
        } else {
            // Leading tabs, line feeds, form feeds, carriage returns and spaces are skipped, so "
            // 7" counts as index 7 as well.
            wstr::WStr s = name.as_wstr();
            size_t i = 0;
            while (i < s.len() && (s.unit(i) == 9 || s.unit(i) == 10 || s.unit(i) == 12 || s.unit(i) == 13 ||
                                   s.unit(i) == 32))
                ++i;
            if (auto idx = common::parse_wrapping_int(s.slice(i, s.len()), 10)) {
                auto len = VINDLE_TRY(length(a, o));
                // Writing index 7 to an array of length 3 makes the length 8 before the element is
                // stored. The sum is unsigned because adding 1 to index 2147483647 would overflow
                // a signed integer.
                if (*idx >= len) {
                    auto r = set_length(a, o, static_cast<int32_t>(static_cast<uint32_t>(*idx) + 1u));
                    if (!r) return r;
                }
            }
        }
    }
    // Display-object properties: the table's setter takes the write and
    // nothing is stored.
    if (nat.stands_for_display_object() && nat.display && !this_obj->properties.find(n, cs)) {
        if (const DisplayProperty* dp = find_display_property(name.as_wstr())) {
            // A display property without a setter is read-only: the write is dropped, and no
            // stored property may come to shadow it.
            if (dp->set) {
                auto r = dp->set(a, nat.display, value);
                if (!r) return r;
            }
            if (kept) return fail(*kept);
            return {};
        }
    }

    // 4. Store.
    if (Property* p = o->properties.get_for_value_write(n, cs)) {
        // After an own setter has run, the value is also written to the property's data, which is
        // what a read falls back to when the getter reaches its recursion limit.
        if (Object setter = p->setter(); setter && fn::is_callable(setter)) {
            // Taken before the call, because the setter may change the map and leave `p` dangling.
            uint64_t id = p->id;
            auto f = fn::as_function(setter);
            Value arg = value;
            auto r = fn::exec(a, *f->call, Value(this_obj), 1, std::span<const Value>(&arg, 1),
                              CallReason::Accessor, id, setter);
            if (!r && r.error().is(ErrorKind::ThrownValue)) return fail(r.error());
            p = o->properties.get_for_value_write(n, cs);  // the setter may have changed the map
            // The setter deleted the property, so a new plain one with no attributes takes the
            // value.
            if (!p) {
                o->properties.insert(n, Property{value, next_property_id(), 0});
                a.gc().write_barrier(o.gc());
                if (kept) return fail(*kept);
                return {};
            }
        }
        if (!(p->attributes & Attribute::READ_ONLY)) {
            // The lookup left the map's stamp in place, so this call has to see the entry before
            // its value and attributes change.
            note_value_write(o, n, *p);
            p->data = value;
            // Every other bit is cleared, those that hide a property by version among them, so a
            // hidden property becomes visible once written.
            p->attributes &= Attribute::DONT_ENUM | Attribute::DONT_DELETE;
        }
    } else {
        o->properties.insert(n, Property{value, next_property_id(), 0});
    }
    // The object may now refer to a value the collector has not seen through it, so the barrier
    // follows the store.
    a.gc().write_barrier(o.gc());
    // Text fields bound to this property of a display object follow it.
    update_text_bindings_after_set(a, o, name, value);
    if (kept) return fail(*kept);
    return {};
}

Result<void> set(Activation& a, Object o, const PropertyName& n, Value value, PropertyCache& c) {
    ObjectData* d = o.get();
    // The zero test matters: a map without a stamp reports 0, which would match an empty cache.
    // Watchers live in a map of their own and do not touch this stamp, so they are tested on each
    // write.
    if (c.stamp != 0 && c.stamp == d->properties.current_stamp() && c.name == n.name.repr().get() &&
        c.version == a.swf_version && d->watchers.empty()) {
        // Indexes the receiver's own map, not the cached holder, since objects sharing a stamp
        // have the entry at the same position.
        d->properties.value_at_for_value_write(c.index).data = value;
        a.gc().write_barrier(o.gc());
        return {};
    }
    VINDLE_TRY_VOID(set(a, o, n, value));
    // An own stored value the next write at this site can replace in place: the
    // stamp keeps the entry as it is now, the watchers are checked on each write.
    static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
    // Natives may react to a write, and a changed prototype link must reach cached lookups, so
    // neither may take the short path. Comparing hashes alone is enough: another name with the
    // same hash merely goes uncached.
    if (d->native.kind != NativeKind::None || !d->watchers.empty() || n.hash == PROTO_HASH) return {};
    // Searched again because the write may have run script that moved or removed the entry.
    if (auto i = d->properties.find(n, a.case_sensitive())) {
        const Property& p = d->properties.entries()[*i].value;
        // A read-only or version-hidden entry is left out, as the short path neither checks nor
        // clears attributes.
        if (!p.has_accessors() && (p.attributes & ~(Attribute::DONT_ENUM | Attribute::DONT_DELETE)) == 0)
            c = PropertyCache{d->properties.stamp(), 0, d, n.name.repr().get(), static_cast<uint32_t>(*i),
                              a.swf_version};
    }
    return {};
}

// Looks at own properties only. False covers a super, a missing name and a property marked
// DONT_DELETE alike.
bool remove(Activation& a, Object o, AvmString name) {
    if (is_super(o)) return false;
    PropertyName n(name);
    const Property* p = o->properties.get(n, a.case_sensitive());
    if (!p || (p->attributes & Attribute::DONT_DELETE)) return false;
    o->properties.remove(n, a.case_sensitive());
    return true;
}

// The name need not exist as a property yet. There is one watcher per name in the current case
// mode, so watching again replaces the callback and its data.
void watch(Activation& a, Object o, AvmString name, Object callback, Value user_data) {
    if (is_super(o)) return;
    PropertyName n(name);
    if (Watcher* w = o->watchers.get_mut(n, a.case_sensitive())) {
        *w = Watcher{callback, user_data};
    } else {
        o->watchers.insert(n, Watcher{callback, user_data});
    }
    a.gc().write_barrier(o.gc());
}

// True only if a watcher was there to remove; the property itself is untouched.
bool unwatch(Activation& a, Object o, AvmString name) {
    if (is_super(o)) return false;
    return o->watchers.remove(PropertyName(name), a.case_sensitive()).has_value();
}

}  // namespace vindle::avm1::obj
