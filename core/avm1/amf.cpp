// AVM1 values to AMF and back.
#include "core/avm1/amf.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/data/xml_node.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1::amf {

namespace {

// The address serves as identity, so two objects with equal members get different keys. A key
// means something only while its object is alive.
lso::CacheKey key_of(Object o) { return reinterpret_cast<lso::CacheKey>(o.get()); }

bool is_display(Object o) { return obj::native(o).stands_for_display_object(); }

// The `length` data property as ToUint32; 0 when it is no number.
uint32_t data_length(Activation& a, Object o) {
    auto v = obj::get_data(o, a.strings().common().str_length, a.swf_version);
    if (!v || v->kind() != ValueKind::Number) return 0;
    // Wraps as ToUint32 does, so a length of -1 becomes 4294967295.
    return wrapping_u32(v->as_number_raw());
}

// Whether the first object along the chain that holds `key` holds it as a
// getter/setter visible at this version.
bool is_virtual_along_chain(Activation& a, Object o, AvmString key) {
    Object cur = o;
    // The step limit ends the walk on a prototype chain that loops. A plain property on a nearer
    // object hides a getter further along, since the first holder decides.
    for (size_t i = 0; cur && i < MAX_PROTOTYPE_WALK; ++i) {
        if (obj::has_own_property(cur, a.swf_version, key))
            return obj::has_own_virtual(cur, a.swf_version, key);
        cur = obj::proto_of(a, cur).object_or_null();
    }
    return false;
}

// Gives nothing both for an object without a node and for a node that fails to write; callers then
// store undefined.
std::optional<std::string> xml_text(Activation& a, Object o) {
    XmlNode n = node_of(o);
    if (!n) return std::nullopt;
    std::string out;
    if (!n.write_node_to_string(a, out)) return std::nullopt;
    return out;
}

// Writes one value as the member `name` of `w`.
void write_value(Activation& a, lso::ObjWriter& w, std::string name, Value v, unsigned depth) {
    switch (v.kind()) {
        case ValueKind::Undefined:
        case ValueKind::MovieClip: (void)w.undefined(std::move(name)); return;
        case ValueKind::Null: (void)w.null(std::move(name)); return;
        case ValueKind::Bool: (void)w.boolean(std::move(name), v.as_bool_raw()); return;
        case ValueKind::Number: (void)w.number(std::move(name), v.as_number_raw()); return;
        case ValueKind::String: (void)w.string(std::move(name), v.as_string_raw().to_utf8()); return;
        case ValueKind::Object: break;
    }
    Object o = v.as_object_raw();
    const NativeObject& nat = obj::native(o);
    // A function leaves no trace at all, not even an undefined member, so its name is missing when
    // the data is read back.
    if (nat.kind == NativeKind::Function && fn::is_callable(o)) return;
    // Display objects have no stored form, and the depth limit bounds the native recursion. Both
    // keep the member's name with an undefined value.
    if (is_display(o) || depth >= MAX_AMF_DEPTH) {
        (void)w.undefined(std::move(name));
        return;
    }
    if (nat.kind == NativeKind::Xml || nat.kind == NativeKind::XmlNode) {
        if (auto t = xml_text(a, o))
            (void)w.xml(std::move(name), *t, true);
        else
            (void)w.undefined(std::move(name));
        return;
    }
    if (nat.kind == NativeKind::Date) {
        (void)w.date(std::move(name), nat.primitive.as_number_raw(), std::nullopt);
        return;
    }
    // Finishes the three container forms alike. `opened` is empty when the writer refuses, a
    // Reference when it already knows the key, or a child writer to fill. `into` closes the child
    // into a value and so may run only after its members are written.
    auto commit = [&](auto opened, auto into) {
        if (!opened) {
            (void)w.undefined(std::move(name));
            return;
        }
        using W = std::variant_alternative_t<0, std::remove_cvref_t<decltype(*opened)>>;
        if (auto* ref = std::get_if<lso::Reference>(&*opened)) {
            // Just the number is stored and the members are not walked again, so shared objects
            // keep their identity.
            w.reference(std::move(name), ref->value);
            return;
        }
        W& child = std::get<W>(*opened);
        recursive_serialize(a, o, child, depth + 1);
        (void)w.add_element(std::move(name), lso::make_ref(into(child)), false);
    };
    if (nat.kind == NativeKind::Array) {
        const uint32_t len = data_length(a, o);
        commit(w.array(key_of(o)), [&](lso::ArrayWriter& c) { return c.into_ecma_array(len); });
        return;
    }
    // Tested after arrays, XML and dates, so those keep their own form even when their constructor
    // is registered under a class name.
    if (auto cls = object_class_name(a, o)) {
        commit(w.typed_object(*cls, key_of(o)), [](lso::TypedObjectWriter& c) { return c.into_object(); });
        return;
    }
    commit(w.object(key_of(o)), [](lso::ObjectWriter& c) { return c.into_object(); });
}

// A key that reads as an unsigned decimal integer (digits, an optional "+").
std::optional<uint32_t> array_index(wstr::WStr k) {
    // "+7" and "007" both read as 7, while "", "+" and "-1" are no index.
    size_t i = 0;
    if (k.len() > 0 && k[0] == '+') i = 1;
    if (i >= k.len()) return std::nullopt;
    uint64_t n = 0;
    for (; i < k.len(); ++i) {
        const uint16_t c = k[i];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        // Checked after each digit, so `n` stays far below the 64-bit limit however long the key
        // is.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

// A name that reads as a signed 32-bit decimal integer.
std::optional<int32_t> signed_index(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return std::nullopt;
    int64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        n = n * 10 + (s[i] - '0');
        // Allows one more than the largest positive value, because the sign is applied later:
        // "-2147483648" passes, and "2147483648" is turned down by the range check at the end.
        if (n > 2147483648LL) return std::nullopt;
    }
    if (neg) n = -n;
    if (n > 2147483647LL || n < -2147483648LL) return std::nullopt;
    return static_cast<int32_t>(n);
}

// A missing class and a constructor that fails both come out as undefined, so one bad value does
// not stop the decoding of the rest.
Value construct_class(Activation& a, gc::Gc<ObjectData> cls, std::span<const Value> args) {
    if (!cls) return Value();
    auto r = fn::construct(a, Object(cls), args);
    if (!r) return Value();
    return *r;
}

// Numbers the value made from a container by the decoder's position for that
// very node: two containers with the same members are two positions. The walk
// meets containers in the order they were decoded, so the search starts past
// the last position numbered, and goes round once.
void register_reference(const lso::Value& v, Value made, const std::vector<lso::ValueRef>& table,
                        ReferenceMap& refs) {
    // Reference numbers are 16 bits wide, so positions past 65535 can never be named and are not
    // searched.
    const size_t n = std::min<size_t>(table.size(), size_t{0xFFFF} + 1);
    if (n == 0) return;
    // Relies on the map being ordered by number. With five entries and 2 as the highest numbered
    // so far, the order tried is 3, 4, 0, 1, 2.
    const size_t start = refs.empty() ? 0 : (size_t{refs.rbegin()->first} + 1) % n;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (start + k) % n;
        // Compares addresses, so `v` must be the very node the table points to; a copy with the
        // same content is not found and gets no number.
        if (table[i].get() == &v) {
            refs[static_cast<uint16_t>(i)] = made;
            return;
        }
    }
}

}  // namespace

void recursive_serialize(Activation& a, Object o, lso::ObjWriter& writer, unsigned depth) {
    const std::vector<AvmString> keys = obj::get_keys(a, o, false);
    // Walks the keys from last to first. `serialize` does the same for arrays with named keys, so
    // both paths store members in one order.
    for (size_t i = keys.size(); i > 0; --i) {
        const AvmString key = keys[i - 1];
        std::string name = key.to_utf8();
        // Tested before the value is read, so saving an object does not run its getters; the
        // member is stored as undefined.
        if (is_virtual_along_chain(a, o, key)) {
            (void)writer.undefined(std::move(name));
            continue;
        }
        auto v = obj::get_opt(a, o, key, true);
        // A read that fails drops the member, while a read that finds nothing stores undefined.
        if (!v) continue;
        write_value(a, writer, std::move(name), v->value_or(Value()), depth);
    }
}

std::vector<lso::Element> serialize_object_properties(Activation& a, Object o, unsigned depth) {
    // The writer starts empty on each call, so references link objects within one call's result
    // and not across calls.
    lso::Amf0Writer w;
    recursive_serialize(a, o, w, depth);
    return w.take_elements();
}

std::optional<std::string> object_class_name(Activation& a, Object o) {
    const AvmString ctor_name = a.strings().common().str_constructor;
    Value ctor;
    // An own `constructor` settles the matter. If it is a getter or holds no object, the object
    // counts as having no class, and `__constructor__` is not consulted.
    if (obj::has_own_property(o, a.swf_version, ctor_name)) {
        if (obj::has_own_virtual(o, a.swf_version, ctor_name)) return std::nullopt;
        ctor = obj::get_data(o, ctor_name, a.swf_version).value_or(Value());
    } else {
        ctor = obj::get_data(o, a.strings().common().str___constructor__, a.swf_version).value_or(Value());
    }
    Object c = ctor.object_or_null();
    if (!c) return std::nullopt;
    const auto& entries = a.avm1().global_env(a.swf_version).constructor_registry.entries();
    // Matches by identity of the constructor, from the end, so of several names for one
    // constructor the last entry is used.
    for (size_t i = entries.size(); i > 0; --i)
        if (entries[i - 1].value.object_or_null() == c) return entries[i - 1].name.to_utf8();
    return std::nullopt;
}

// Always returns a value, unlike `write_value`, which may write nothing: array slots are filled
// from here and each needs something in it.
lso::Value serialize(Activation& a, Value v, unsigned depth) {
    switch (v.kind()) {
        case ValueKind::Undefined:
        case ValueKind::MovieClip: return lso::Value::make_undefined();
        case ValueKind::Null: return lso::Value::make_null();
        case ValueKind::Bool: return lso::Value::make_bool(v.as_bool_raw());
        case ValueKind::Number: return lso::Value::make_number(v.as_number_raw());
        case ValueKind::String: return lso::Value::make_string(v.as_string_raw().to_utf8());
        case ValueKind::Object: break;
    }
    Object o = v.as_object_raw();
    const NativeObject& nat = obj::native(o);
    // Arrays already visited are not remembered on this path, so an array that contains itself is
    // unrolled until the depth limit puts undefined in its place.
    if (is_display(o) || depth >= MAX_AMF_DEPTH) return lso::Value::make_undefined();
    if (nat.kind == NativeKind::Array) {
        uint32_t length = data_length(a, o);
        const std::vector<AvmString> keys = obj::get_keys(a, o, false);
        bool all_indices = true;
        for (AvmString k : keys) {
            if (auto i = array_index(k.as_wstr())) {
                // Raises the length to cover the highest index: length 2 with a key "4" gives 5.
                // The sum is taken in 64 bits, and the top index is kept as the length itself,
                // since adding one would wrap to 0.
                if (*i + uint64_t{1} > length) length = *i == 0xFFFFFFFFu ? *i : *i + 1;
            } else {
                all_indices = false;
            }
        }
        auto read = [&](AvmString k) {
            auto r = obj::get_opt(a, o, k, true);
            // Holes become undefined, so an array of length 3 with only 0 and 2 set still gives
            // three values and later elements keep their positions.
            if (!r || !*r) return lso::Value::make_undefined();
            return serialize(a, **r, depth + 1);
        };
        // A single key that is no index switches the whole array to the named form, in which only
        // existing keys are written and the length is stored beside them.
        if (all_indices) {
            std::vector<lso::ValueRef> values;
            // Bounded by what an AMF0 strict array may hold in memory here.
            const uint32_t n = std::min<uint32_t>(length, 1u << 24);
            values.reserve(n);
            for (uint32_t i = 0; i < n; ++i)
                values.push_back(lso::make_ref(read(AvmString::new_utf8(a.gc(), std::to_string(i)))));
            return lso::Value::make_strict_array(lso::ObjectId{}, std::move(values));
        }
        std::vector<lso::Element> assoc;
        for (size_t i = keys.size(); i > 0; --i)
            assoc.push_back(lso::Element{keys[i - 1].to_utf8(), lso::make_ref(read(keys[i - 1]))});
        return lso::Value::make_ecma_array(lso::ObjectId{}, {}, std::move(assoc), length);
    }
    if (nat.kind == NativeKind::Xml || nat.kind == NativeKind::XmlNode) {
        if (auto t = xml_text(a, o)) return lso::Value::make_xml(*t, true);
        return lso::Value::make_undefined();
    }
    if (nat.kind == NativeKind::Date)
        return lso::Value::make_date(nat.primitive.as_number_raw(), std::nullopt);
    std::optional<lso::ClassDefinition> def;
    // The definition is filled in for plain objects too; without a registered class, its name just
    // keeps the default.
    def.emplace();
    if (auto name = object_class_name(a, o)) def->name = *name;
    return lso::Value::make_object(lso::ObjectId{}, serialize_object_properties(a, o, depth + 1),
                                   std::move(def));
}

Value deserialize_value(Activation& a, const lso::Value& v, const std::vector<lso::ValueRef>& table,
                        ReferenceMap& refs, unsigned depth) {
    GlobalEnv& env = a.avm1().global_env(a.swf_version);
    switch (v.kind) {
        // Negative zero compares equal to 0.0 and is stored as positive zero. NaN fails the
        // comparison and passes through unchanged.
        case lso::Kind::Number: return Value(v.number == 0.0 ? 0.0 : v.number);
        case lso::Kind::Bool: return Value::boolean(v.flag);
        case lso::Kind::String: return Value(AvmString::new_utf8(a.gc(), v.text));
        case lso::Kind::Null: return Value::null();
        case lso::Kind::Undefined: return Value();
        case lso::Kind::Reference: {
            auto it = refs.find(v.reference);
            // A number that was never registered, such as one for a container whose construction
            // failed, reads as undefined.
            return it == refs.end() ? Value() : it->second;
        }
        default: break;
    }
    // Placed after the simple kinds, which need no recursion and are therefore still decoded at
    // the limit; only containers, dates and XML are cut off.
    if (depth >= MAX_AMF_DEPTH) return Value();
    switch (v.kind) {
        case lso::Kind::Object: {
            Object o =
                obj::new_impl(a.strings(), Value(Object(env.object_proto.get())), NativeObject::none());
            // Registered before its members are decoded, so a member that refers back to this
            // object finds it. Doing it later would turn such a cycle into undefined and break the
            // decoding order the search counts on.
            register_reference(v, Value(o), table, refs);
            for (const lso::Element& e : v.elements)
                obj::define_value(a.gc(), o, AvmString::new_utf8(a.gc(), e.name),
                                  deserialize_value(a, lso::deref(e.value), table, refs, depth + 1), 0);
            return Value(o);
        }
        case lso::Kind::ECMAArray: {
            Value len(static_cast<double>(v.length));
            // The one numeric argument is the array's length, so the length survives even if fewer
            // elements follow.
            Value made = construct_class(a, env.array_class.get(), std::span(&len, 1));
            Object o = made.object_or_null();
            if (!o) return Value();
            register_reference(v, made, table, refs);
            for (const lso::Element& e : v.elements) {
                Value ev = deserialize_value(a, lso::deref(e.value), table, refs, depth + 1);
                // Names such as "3" or "-1" go in as elements, and others such as "size" become
                // ordinary properties with no attributes set.
                if (auto i = signed_index(e.name))
                    (void)obj::set_element(a, o, *i, ev);
                else
                    obj::define_value(a.gc(), o, AvmString::new_utf8(a.gc(), e.name), ev, 0);
            }
            return made;
        }
        case lso::Kind::StrictArray: {
            Value len(static_cast<double>(v.values.size()));
            Value made = construct_class(a, env.array_class.get(), std::span(&len, 1));
            Object o = made.as_object(a);
            if (!o) return Value();
            register_reference(v, made, table, refs);
            // The bound keeps the index within the signed 32-bit range that `set_element` is
            // given.
            for (size_t i = 0; i < v.values.size() && i <= 0x7FFFFFFF; ++i)
                (void)obj::set_element(a, o, static_cast<int32_t>(i),
                                       deserialize_value(a, lso::deref(v.values[i]), table, refs, depth + 1));
            return made;
        }
        case lso::Kind::Date: {
            Value ms(v.number == 0.0 ? 0.0 : v.number);
            Value made = construct_class(a, env.date_class.get(), std::span(&ms, 1));
            return made.object_or_null() ? made : Value();
        }
        case lso::Kind::XML: {
            Value text(AvmString::new_utf8(a.gc(), v.text));
            Value made = construct_class(a, env.xml_class.get(), std::span(&text, 1));
            return made.object_or_null() ? made : Value();
        }
        default: return Value();
    }
}

Object deserialize_lso(Activation& a, const std::vector<lso::Element>& body,
                       const std::vector<lso::ValueRef>& table) {
    GlobalEnv& env = a.avm1().global_env(a.swf_version);
    Object o = obj::new_impl(a.strings(), Value(Object(env.object_proto.get())), NativeObject::none());
    // One map serves the whole body, so a later element can refer to an object decoded inside an
    // earlier one. `table` must hold the same nodes as `body`, as they are matched by address.
    ReferenceMap refs;
    for (const lso::Element& e : body)
        obj::define_value(a.gc(), o, AvmString::new_utf8(a.gc(), e.name),
                          deserialize_value(a, lso::deref(e.value), table, refs), 0);
    return o;
}

}  // namespace vindle::avm1::amf
