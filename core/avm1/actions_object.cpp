// Object, construction, enumeration and class actions: Delete, Delete2,
// InitArray, InitObject, NewObject, NewMethod, Enumerate, Enumerate2,
// InstanceOf, CastOp, Extends, ImplementsOp and TargetPath.
#include <array>
#include <cmath>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/interpreter_internal.hpp"
#include "core/avm1/object.hpp"

namespace vindle::avm1::detail {

namespace {

// A count popped for InitArray/InitObject: none when negative or too large;
// above the stack depth it is clamped to the depth.
// `per` is the number of stack values an element takes (a name and a value for
// InitObject).
Result<std::optional<size_t>> pop_element_count(Activation& a, const char* action, size_t per) {
    const Value top = a.stack_pop();
    const double n = top.kind() == ValueKind::Number ? top.as_number_raw() : VINDLE_TRY(top.coerce_to_f64(a));
    if (!(n >= 0.0) || n > 2147483647.0) return std::optional<size_t>();
    size_t count = static_cast<size_t>(std::trunc(n));
    const size_t depth = a.avm1().stack_len() / per;
    if (count > depth) {
        Avm1::log().warn("{}: count {} is above the stack depth {}", action, count, depth);
        count = depth;
    }
    return std::optional<size_t>(count);
}

void push_keys(Activation& a, Object o) {
    auto keys = obj::get_keys(a, o, false);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) a.stack_push(Value(*it));
}

bool has_separator(wstr::WStr s) {
    for (uint16_t u : s)
        if (u == '.' || u == ':') return true;
    return false;
}

Result<Step> delete2(Activation& a, size_t next) {
    auto name = VINDLE_TRY(a.stack_pop().coerce_to_string(a));
    const wstr::WStr w = name.as_wstr();
    if (!has_separator(w)) {
        a.stack_push(Value::boolean(a.delete_in_scope(name)));
        return cont(next);
    }
    size_t cut = w.len();
    while (cut > 0 && w.unit(cut - 1) != '.' && w.unit(cut - 1) != ':') --cut;
    AvmString path = AvmString::make(a.gc(), w.slice(0, cut - 1));
    AvmString member = AvmString::make(a.gc(), w.slice_from(cut));
    auto v = VINDLE_TRY(get_variable(a, path));
    Value holder = v.value;
    if (Object o = holder.as_object(a)) {
        a.stack_push(Value::boolean(obj::remove(a, o, member)));
    } else {
        if (!holder.is_nullish())
            a.context.avm_trace(
                "Parameters of primitive types are no longer coerced into the required type - Object.");
        a.stack_push(Value::boolean(false));
    }
    return cont(next);
}

Result<Step> new_method(Activation& a, size_t next) {
    Value name_v = a.stack_pop();
    Value obj_v = a.stack_pop();
    auto count = VINDLE_TRY(a.stack_pop().coerce_to_f64(a));
    auto args = pop_call_args(a, std::isfinite(count) ? wrapping_u32(count) : 0u);
    if (obj_v.is_nullish()) {
        a.stack_push(Value());
        return cont(next);
    }
    auto o = VINDLE_TRY(obj_v.coerce_to_object_or_bare(a));
    Object ctor = o;
    if (!name_v.is_undefined()) {
        auto name = VINDLE_TRY(name_v.coerce_to_string(a));
        if (!name.as_wstr().is_empty()) {
            auto m = VINDLE_TRY(obj::get(a, o, name));
            if (m.kind() != ValueKind::Object) {
                Avm1::log().warn("Tried to construct with non-object constructor {}", m.debug_string());
                a.stack_push(Value());
                return cont(next);
            }
            ctor = m.as_object_raw();
        }
    }
    auto r = VINDLE_TRY(fn::construct(a, ctor, args));
    a.stack_push(r);
    return after_call(a, next);
}

Result<Step> implements_op(Activation& a, size_t next) {
    Value ctor_v = a.stack_pop();
    Object ctor = ctor_v.as_object(a);
    if (ctor_v.is_primitive()) Avm1::log().warn("ImplementsOp: primitive not coerced into object");
    Value count_v = a.stack_pop();
    size_t count = 0;
    if (count_v.kind() == ValueKind::Object || count_v.kind() == ValueKind::MovieClip) {
        Avm1::log().warn("ImplementsOp: Object not coerced into number");
    } else {
        auto n = VINDLE_TRY(count_v.coerce_to_i32(a));
        count = n < 0 ? a.avm1().stack_len() : std::min<size_t>(static_cast<size_t>(n), a.avm1().stack_len());
    }
    const auto& c = a.strings().common();
    std::vector<Object> interfaces;
    for (size_t i = 0; i < count; ++i) {
        Value v = a.stack_pop();
        Object o = v.as_object(a);
        if (!o) {
            Avm1::log().warn("ImplementsOp: primitive not coerced into object");
            continue;
        }
        if (auto p = obj::get_data(o, c.str_prototype, a.swf_version); p && p->kind() == ValueKind::Object)
            interfaces.push_back(p->as_object_raw());
    }
    if (a.swf_version < 7 || !ctor) return cont(next);
    auto p = obj::get_data(ctor, c.str_prototype, a.swf_version);
    if (!p) return cont(next);
    if (Object proto = p->as_object(a)) obj::set_interfaces(a.gc(), proto, std::move(interfaces));
    return cont(next);
}

// The last prototype chain found to hold no getter or setter under any name:
// its first object, the map stamp that object had then, the lookup mode, and the
// prototype epoch after every object of the chain was marked as a prototype (so
// that a change of any of them, its link included, moves the epoch). Per thread,
// as stamps are unique across threads and the epoch is process-wide.
struct PlainChain {
    const ObjectData* first = nullptr;
    uint64_t stamp = 0;
    uint64_t epoch = 0;
    bool case_sensitive = false;
};
thread_local PlainChain t_plain_chain;

// Whether the prototype chain from `start` holds no getter or setter (no super
// object, no chain too long to walk): an assignment along it can then meet
// neither. Known again from `t_plain_chain` while nothing on the chain changed.
bool chain_without_accessors(Activation& a, Value start) {
    if (start.kind() != ValueKind::Object) return false;
    ObjectData* first = start.as_object_raw().get();
    const bool cs = a.case_sensitive();
    const PlainChain& known = t_plain_chain;
    if (known.first == first && known.stamp != 0 && known.stamp == first->properties.current_stamp() &&
        known.case_sensitive == cs && known.epoch == prototype_epoch())
        return true;
    Value cur = start;
    for (size_t d = 0; d < MAX_PROTOTYPE_WALK && cur.kind() == ValueKind::Object; ++d) {
        const Object p = cur.as_object_raw();
        if (obj::is_super(p)) return false;
        for (const auto& e : p->properties.entries())
            if (e.value.is_virtual()) return false;
        cur = obj::proto_of(a, p);
    }
    if (cur.kind() == ValueKind::Object) return false;
    cur = start;
    for (size_t d = 0; d < MAX_PROTOTYPE_WALK && cur.kind() == ValueKind::Object; ++d) {
        const Object p = cur.as_object_raw();
        p->properties.mark_prototype();
        cur = obj::proto_of(a, p);
    }
    t_plain_chain = PlainChain{first, first->properties.stamp(), prototype_epoch(), cs};
    return true;
}

// One member of an object literal, written on the literal's new object: while
// the object has no watcher and no native side, the assignment can only meet an
// inherited getter or setter, so a name that is neither its own already nor
// held by a getter or setter along the prototype chain is appended in place.
// Everything else takes the general assignment.
// `proto` is the object's prototype link while only this path has written on
// it (no script has run with the object as `this`).
Result<void> init_member(Activation& a, Object o, AvmString name, Value v, std::optional<Value>& proto) {
    if (name.is_empty() || !o->watchers.empty() || o->native.kind != NativeKind::None) {
        proto.reset();
        return obj::set(a, o, name, v);
    }
    const PropertyName n(name, a.avm1().name_site(a.gc(), name).hash);
    const bool cs = a.case_sensitive();
    if (o->properties.find(n, cs)) {
        proto.reset();
        return obj::set(a, o, n, v);
    }
    Value cur = proto ? *proto : obj::proto_of(a, o);
    if (chain_without_accessors(a, cur)) cur = Value();
    for (size_t d = 0; d < MAX_PROTOTYPE_WALK && cur.kind() == ValueKind::Object; ++d) {
        const Object p = cur.as_object_raw();
        const Property* prop = obj::super_this(p)->properties.get(n, cs);
        if (prop && prop->is_virtual()) {
            proto.reset();
            return obj::set(a, o, n, v);
        }
        cur = obj::is_super(p) ? obj::super_proto(a, p) : obj::proto_of(a, p);
    }
    o->properties.append_distinct(n, Property{v, next_property_id(), 0});
    a.gc().write_barrier(o.gc());
    return {};
}

}  // namespace

Object new_literal_object(Activation& a, size_t members, std::optional<Value>& link) {
    auto proto = a.object_prototype();
    // The entries are sized once, for the names and the prototype link.
    Object o = obj::new_with_room(a.gc(), members + 1);
    static const uint64_t PROTO_HASH = name_hash(wstr::WStr("__proto__"));
    // The first name of an empty map: appended without a search.
    if (proto) {
        o->properties.append_distinct_plain(
            PropertyName(a.strings().common().str___proto__, PROTO_HASH),
            Property{*proto, next_property_id(), Attribute::DONT_ENUM | Attribute::DONT_DELETE});
        a.gc().write_barrier(o.gc());
    }
    // The link as stored: none stored reads as undefined.
    link = proto ? *proto : Value();
    return o;
}

namespace {

const uint64_t LITERAL_PROTO_HASH = name_hash(wstr::WStr("__proto__"));

// Whether `made` is laid out as `model`: the same native kind, the same names
// by identity in the same order with the same attributes, no getter or setter,
// and the same object as the prototype link (every entry that any case of
// "__proto__" names). Cached lookups of the one then hold for the other.
bool laid_out_alike(const ObjectData& model, const ObjectData& made) {
    if (model.native.kind != made.native.kind || !made.watchers.empty()) return false;
    const auto m = model.properties.entries();
    const auto n = made.properties.entries();
    if (m.size() != n.size()) return false;
    for (size_t i = 0; i < m.size(); ++i) {
        const Property& mp = m[i].value;
        const Property& np = n[i].value;
        if (!m[i].name.ptr_eq(n[i].name) || m[i].hash != n[i].hash || mp.attributes != np.attributes ||
            mp.has_accessors() || np.has_accessors())
            return false;
        if (n[i].hash == LITERAL_PROTO_HASH &&
            (mp.data.kind() != ValueKind::Object || np.data.kind() != ValueKind::Object ||
             mp.data.as_object_raw().get() != np.data.as_object_raw().get()))
            return false;
    }
    return true;
}

// The literal site's model: the last object it made that could be one, while
// its map is as it was made (its stamp the one kept); none otherwise.
const ObjectData* literal_model(Activation& a, const LiteralSite& site) {
    if (site.name.kind() != ValueKind::Object || site.cache.stamp == 0 || site.cache.version != a.swf_version)
        return nullptr;
    const ObjectData* model = site.name.as_object_raw().get();
    return model->properties.current_stamp() == site.cache.stamp ? model : nullptr;
}

// A new literal `made` shares the stamp of the site's model when laid out
// alike, and otherwise becomes the model (when it has its prototype link as
// its first entry, which every literal of the site then also has).
void share_literal_stamp(Activation& a, Object made, LiteralSite& site) {
    ObjectData* const d = made.get();
    if (const ObjectData* model = literal_model(a, site); model && laid_out_alike(*model, *d)) {
        d->properties.share_stamp(site.cache.stamp);
        return;
    }
    const auto e = d->properties.entries();
    if (e.empty() || e[0].hash != LITERAL_PROTO_HASH || e[0].value.data.kind() != ValueKind::Object ||
        !d->watchers.empty())
        return;
    site.name = Value(made);
    site.name.barrier(a.gc());
    site.hash = 0;
    site.cache = PropertyCache{};
    site.cache.stamp = d->properties.stamp();
    site.cache.version = a.swf_version;
}

}  // namespace

Object array_literal(Activation& a, std::span<const Value> popped, LiteralSite& site) {
    const ArrayBuilder builder(a);
    const size_t n = popped.size();
    // The model's prototype link and constructor, the elements and "length": the
    // entries the builder makes, their names taken from the model.
    if (const ObjectData* model = literal_model(a, site);
        model && model->native.kind == NativeKind::Array && model->properties.size() == n + 3) {
        const auto m = model->properties.entries();
        const std::optional<Value>& proto = builder.prototype();
        const Object ctor = builder.constructor();
        if (proto && proto->kind() == ValueKind::Object && ctor && m[0].hash == LITERAL_PROTO_HASH &&
            m[0].value.data.kind() == ValueKind::Object &&
            m[0].value.data.as_object_raw().get() == proto->as_object_raw().get() &&
            m[1].name.ptr_eq(a.strings().common().str_constructor)) {
            Object o = obj::new_with_room(a.gc(), n + 3);
            auto& props = o->properties;
            uint64_t ids = next_property_ids(n + 3);
            const auto id = [&ids] { return ids != 0 ? ids++ : next_property_id(); };
            using Entry = PropertyMap<Property>::Entry;
            props.append_distinct_plain_n(n + 3, [&](size_t i) {
                const Value v = i == 0      ? *proto
                                : i == 1    ? Value(ctor)
                                : i < n + 2 ? popped[i - 2]
                                            : Value(static_cast<double>(n));
                return Entry{m[i].name, Property{v, id(), m[i].value.attributes}, m[i].hash};
            });
            a.gc().write_barrier(o.gc());
            obj::set_native(a.gc(), o, NativeObject::of(NativeKind::Array));
            props.share_stamp(site.cache.stamp);
            return o;
        }
    }
    Object o = builder.with(popped);
    share_literal_stamp(a, o, site);
    return o;
}

Result<Object> object_literal(Activation& a, std::span<const Value> popped, LiteralSite& site) {
    const size_t members = popped.size() / 2;
    // Names that are the model's, in its order, on the model's prototype link,
    // with a chain that holds no getter or setter: each member would be
    // appended in place, as it was on the model. The object is made so at once.
    if (const ObjectData* model = literal_model(a, site);
        model && model->native.kind == NativeKind::None && model->properties.size() == members + 1) {
        const auto m = model->properties.entries();
        const std::optional<Value> proto = a.object_prototype();
        bool alike = proto && proto->kind() == ValueKind::Object && m[0].hash == LITERAL_PROTO_HASH &&
                     m[0].value.data.kind() == ValueKind::Object &&
                     m[0].value.data.as_object_raw().get() == proto->as_object_raw().get();
        for (size_t i = 0; alike && i < members; ++i)
            alike = m[i + 1].name.ptr_eq(popped[2 * i + 1].as_string_raw());
        if (alike && chain_without_accessors(a, *proto)) {
            Object o = obj::new_with_room(a.gc(), members + 1);
            auto& props = o->properties;
            // The ids the one-by-one path takes: the link's, then each member's.
            uint64_t ids = next_property_ids(members + 1);
            const auto id = [&ids] { return ids != 0 ? ids++ : next_property_id(); };
            using Entry = PropertyMap<Property>::Entry;
            props.append_distinct_plain_n(members + 1, [&](size_t i) {
                if (i == 0) return Entry{m[0].name, Property{*proto, id(), m[0].value.attributes}, m[0].hash};
                return Entry{m[i].name, Property{popped[2 * (i - 1)], id(), 0}, m[i].hash};
            });
            a.gc().write_barrier(o.gc());
            props.share_stamp(site.cache.stamp);
            return o;
        }
    }
    std::optional<Value> link;
    Object o = new_literal_object(a, members, link);
    for (size_t i = 0; i + 1 < popped.size(); i += 2)
        if (auto r = init_member(a, o, popped[i + 1].as_string_raw(), popped[i], link); !r)
            return fail(r.error());
    // Only an object whose every member was appended in place can be a model.
    if (link) share_literal_stamp(a, o, site);
    return o;
}

bool run_object_action(Activation& a, OpCode op, size_t next, Result<Step>& out) {
    const auto& c = a.strings().common();
    auto done = [&](Result<Step> r) {
        out = std::move(r);
        return true;
    };
    switch (op) {
        case OpCode::Delete: {
            auto name = a.stack_pop().coerce_to_string(a);
            if (!name) return done(fail(name.error()));
            Value v = a.stack_pop();
            if (Object o = v.as_object(a)) {
                a.stack_push(Value::boolean(obj::remove(a, o, *name)));
            } else {
                Avm1::log().warn("Cannot delete property {} from {}", name->to_utf8(), v.debug_string());
                a.stack_push(Value::boolean(false));
            }
            return done(cont(next));
        }
        case OpCode::Delete2: return done(delete2(a, next));
        case OpCode::InitArray: {
            auto count = pop_element_count(a, "InitArray", 1);
            if (!count) return done(fail(count.error()));
            if (!*count) {
                a.stack_push(Value());
                return done(cont(next));
            }
            // Small literals take their elements on the native stack.
            std::array<Value, 16> slots;
            std::vector<Value> heap;
            if (**count > slots.size()) heap.resize(**count);
            const std::span<Value> values =
                heap.empty() ? std::span<Value>(slots.data(), **count) : std::span<Value>(heap);
            for (Value& v : values) v = a.stack_pop();
            Object arr = ArrayBuilder(a).with(values);
            a.stack_push(Value(arr));
            return done(cont(next));
        }
        case OpCode::InitObject: {
            auto count = pop_element_count(a, "InitObject", 2);
            if (!count) return done(fail(count.error()));
            if (!*count) {
                a.stack_push(Value());
                return done(cont(next));
            }
            std::optional<Value> link;
            Object o = new_literal_object(a, **count, link);
            for (size_t i = 0; i < **count; ++i) {
                Value v = a.stack_pop();
                auto name = a.stack_pop().coerce_to_string(a);
                if (!name) return done(fail(name.error()));
                if (auto r = init_member(a, o, *name, v, link); !r) return done(fail(r.error()));
            }
            a.stack_push(Value(o));
            return done(cont(next));
        }
        case OpCode::NewObject: {
            auto name = a.stack_pop().coerce_to_string(a);
            if (!name) return done(fail(name.error()));
            auto count = a.stack_pop().coerce_to_i32(a);
            if (!count) return done(fail(count.error()));
            auto args = pop_call_args(a, static_cast<uint32_t>(*count));
            auto ctor = a.resolve(*name);
            if (!ctor) return done(fail(ctor.error()));
            auto o = ctor->value.coerce_to_object_or_bare(a);
            if (!o) return done(fail(o.error()));
            auto r = fn::construct(a, *o, args);
            if (!r) return done(fail(r.error()));
            a.stack_push(*r);
            return done(after_call(a, next));
        }
        case OpCode::NewMethod: return done(new_method(a, next));
        case OpCode::Enumerate: {
            auto name = a.stack_pop().coerce_to_string(a);
            if (!name) return done(fail(name.error()));
            auto v = get_variable(a, *name);
            if (!v) return done(fail(v.error()));
            a.stack_push(Value());
            if (Object o = v->value.as_object(a))
                push_keys(a, o);
            else
                Avm1::log().error("Cannot enumerate properties of {}", name->to_utf8());
            return done(cont(next));
        }
        case OpCode::Enumerate2: {
            Value v = a.stack_pop();
            a.stack_push(Value());
            if (Object o = v.as_object(a))
                push_keys(a, o);
            else
                Avm1::log().warn("Cannot enumerate {}", v.debug_string());
            return done(cont(next));
        }
        case OpCode::InstanceOf: {
            Value ctor = a.stack_pop();
            Value v = a.stack_pop();
            auto r = Value::instance_of(a, v, ctor);
            if (!r) return done(fail(r.error()));
            a.stack_push(Value::boolean(*r));
            return done(cont(next));
        }
        case OpCode::CastOp: {
            Value v = a.stack_pop();
            Value ctor = a.stack_pop();
            if (v.is_primitive()) {
                auto o = v.coerce_to_object(a);
                if (!o) return done(fail(o.error()));
            }
            auto r = Value::instance_of(a, v, ctor);
            if (!r) return done(fail(r.error()));
            a.stack_push(*r ? v : Value::null());
            return done(cont(next));
        }
        case OpCode::Extends: {
            Value super_v = a.stack_pop();
            Value sub_v = a.stack_pop();
            auto super_o = super_v.coerce_to_object_or_bare(a);
            if (!super_o) return done(fail(super_o.error()));
            auto sub_o = sub_v.coerce_to_object_or_bare(a);
            if (!sub_o) return done(fail(sub_o.error()));
            auto p = obj::get(a, *super_o, c.str_prototype);
            if (!p) return done(fail(p.error()));
            Object proto = obj::new_impl(a.strings(), *p, NativeObject::none());
            obj::define_value(a.gc(), proto, c.str_constructor, Value(*super_o), Attribute::DONT_ENUM);
            obj::define_value(a.gc(), proto, c.str___constructor__, Value(*super_o), Attribute::DONT_ENUM);
            if (auto r = obj::set(a, *sub_o, c.str_prototype, Value(proto)); !r) return done(fail(r.error()));
            return done(cont(next));
        }
        case OpCode::ImplementsOp: return done(implements_op(a, next));
        case OpCode::TargetPath: {
            auto o = a.stack_pop().coerce_to_object_or_bare(a);
            if (!o) return done(fail(o.error()));
            if (DisplayObject d = obj::as_display_object(*o))
                a.stack_push(Value(display_path(a, d)));
            else
                a.stack_push(Value());
            return done(cont(next));
        }
        default: return false;
    }
}

}  // namespace vindle::avm1::detail
