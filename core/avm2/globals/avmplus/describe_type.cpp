// describeTypeJSON: a tree of plain objects and arrays describing the class of
// a value, read from the class model (classes, vtables, traits, signatures,
// metadata). avmplus.describeType turns it into XML in the class library.

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/metadata.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::globals::avmplus {

using common::AvmString;

namespace {

namespace Flags {
// Builds a description of a value's class as script objects: `class_of_value` picks the class,
// `describe_type_json` walks its superclasses, interfaces and vtable, and `Writer` turns what it
// finds into script values. The flag bits decide which sections are filled in; a section not asked
// for is still written, as null, so the keys of the tree stay the same. The INCLUDE bits other
// than INCLUDE_TRAITS matter only together with it: 256 + 32 = 288 gives a methods array and null
// variables, while 32 alone gives null traits.
inline constexpr uint32_t HIDE_NSURI_METHODS = 1;
inline constexpr uint32_t INCLUDE_BASES = 2;
inline constexpr uint32_t INCLUDE_INTERFACES = 4;
inline constexpr uint32_t INCLUDE_VARIABLES = 8;
inline constexpr uint32_t INCLUDE_ACCESSORS = 16;
inline constexpr uint32_t INCLUDE_METHODS = 32;
inline constexpr uint32_t INCLUDE_METADATA = 64;
inline constexpr uint32_t INCLUDE_CONSTRUCTOR = 128;
inline constexpr uint32_t INCLUDE_TRAITS = 256;
// Describes the instance side of a class object; for a value that is not a class object the whole
// result is null.
inline constexpr uint32_t USE_ITRAITS = 512;
// Read only in the method branch; accessors and variables are listed whatever this bit says.
inline constexpr uint32_t HIDE_OBJECT = 1024;
// Bits above the defined flags are left out.
inline constexpr uint32_t ALL = 2047;
}  // namespace Flags

// Holds the activation that every string, object and array is made through. Helpers that set
// properties return a Result, since a property write can fail; the plain conversions return a
// Value directly.
struct Writer {
    Activation& act;

    AvmString key(std::string_view k) { return act.strings().intern_static(k).as_string(); }
    Value str(std::string_view s) { return Value::string(AvmString::new_utf8(act.gc(), s)); }
    Value str(wstr::WStr s) { return Value::string(AvmString::make(act.gc(), s)); }

    Result<avm2::Object> object() { return ScriptObject::new_object(act.gc(), act.avm2().classes().object); }
    Result<void> set(avm2::Object o, std::string_view k, const Value& v) {
        return o.set_dynamic_property(key(k), v, act);
    }
    Value array(const std::vector<Value>& items) {
        return Value::object(array_from_storage(act, ArrayStorage::from_args(items)));
    }

    // The class's qualified name, a class-side class without its "$".
    Value class_name(const ClassData& cls, bool strip_dollar) {
        // `q` is a named local because `view` reads its units until `str` makes the string from
        // them.
        wstr::WString q = cls.name.to_qualified_name();
        wstr::WStr view = q.as_wstr();
        // The emptiness test comes first because `len() - 1` would wrap round on an empty name.
        // With `strip_dollar`, "Foo$" becomes "Foo"; a name without the suffix is left alone.
        if (strip_dollar && !view.is_empty() && view.unit(view.len() - 1) == '$')
            view = view.slice(0, view.len() - 1);
        return str(view);
    }
    Value type_name(gc::Gc<MultinameData> m) {
        // A null multiname stands for an undeclared type, written "*" as in ActionScript.
        if (!m) return str("*");
        return str(m->m.to_qualified_name().as_wstr());
    }
    // A slot's type may be held as a class or still as a name; both end as a qualified name, and
    // any other kind is reported as "*". Nothing is resolved here, so describing a class does not
    // load the types of its slots.
    Value slot_type(const PropertyClass& pc) {
        switch (pc.kind()) {
            case PropertyClass::Kind::Class: return class_name(*pc.class_(), false);
            case PropertyClass::Kind::Name: return type_name(pc.type_name());
            default: return str("*");
        }
    }
    // The public namespace has an empty URI, which is reported as null rather than as an empty
    // string.
    Value uri(const Namespace& ns) { return ns.uri_wstr().is_empty() ? Value::null() : str(ns.uri_wstr()); }

    // Gives one object for each parameter, in signature order, so the array position is the
    // parameter's position. A parameter counts as optional exactly when it has a default value.
    // Used for methods and for the constructor.
    Result<Value> params(const Method& m) {
        std::vector<Value> out;
        for (const auto& p : m->signature) {
            avm2::Object r = VINDLE_TRY(object());
            VINDLE_TRY(set(r, "type", type_name(p.param_type)));
            VINDLE_TRY(set(r, "optional", Value::boolean(p.default_value.has_value())));
            out.push_back(Value::object(r));
        }
        return array(out);
    }

    // Appends to `out` instead of returning a new array, so that an accessor can gather its
    // getter's and its setter's entries in one list.
    Result<void> metadata(std::vector<Value>& out, const std::vector<Metadata>& entries) {
        for (const auto& e : entries) {
            avm2::Object m = VINDLE_TRY(object());
            VINDLE_TRY(set(m, "name", Value::string(e.name)));
            std::vector<Value> pairs;
            // Items become an array of key/value objects rather than properties of one object,
            // which keeps their order and any repeated keys.
            for (const auto& [k, v] : e.items) {
                avm2::Object p = VINDLE_TRY(object());
                VINDLE_TRY(set(p, "key", Value::string(k)));
                VINDLE_TRY(set(p, "value", Value::string(v)));
                pairs.push_back(Value::object(p));
            }
            VINDLE_TRY(set(m, "value", array(pairs)));
            out.push_back(Value::object(m));
        }
        return {};
    }
};

// The result points into `table` and is null when the id has no entry. The id must be of the
// table's own kind: a dispatch id for `method_metadata`, a slot id for `slot_metadata`.
const std::vector<Metadata>* find_metadata(const std::map<uint32_t, std::vector<Metadata>>& table,
                                           uint32_t id) {
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

// Whether an interface of `declaring` declares the name: the entry a class gets
// for implementing an interface method.
bool declared_by_interface(const ClassData& declaring, AvmString name, const Namespace& ns) {
    if (!declaring.full_interfaces) return false;
    for (const auto& iface : *declaring.full_interfaces)
        if (iface && iface->vtable && iface->vtable->resolved_traits.get(name, ns)) return true;
    return false;
}

// Primitives have no object to ask, so their class comes from the engine's system classes. For a
// class object this gives the class-side class, which is what USE_ITRAITS later relies on.
gc::Gc<ClassData> class_of_value(Activation& act, const Value& v) {
    const Avm2& avm2 = act.avm2();
    switch (v.kind()) {
        case Value::Kind::Object: return v.as_object().instance_class();
        case Value::Kind::String: return avm2.classes().string.inner_class_definition();
        case Value::Kind::Bool: return avm2.classes().boolean.inner_class_definition();
        case Value::Kind::Integer:
        case Value::Kind::Number: {
            const double d = v.as_f64();
            // Numbers are classed by value, not by how they are stored: a whole number from -2^28
            // to 2^28 - 1 is an int, anything else a Number. So 3.0 is an int, while 268435456 is
            // a Number even when held as an Integer. NaN fails the comparisons and -0 is excluded
            // by its sign bit. The range test must stay ahead of the cast, which is undefined for
            // doubles that do not fit in int64_t.
            const bool is_int = d >= -268435456.0 && d <= 268435455.0 &&
                                d == static_cast<double>(static_cast<int64_t>(d)) &&
                                !(d == 0 && std::signbit(d));
            return (is_int ? avm2.classes().int_ : avm2.classes().number).inner_class_definition();
        }
        case Value::Kind::Null: return avm2.class_defs().null_;
        case Value::Kind::Undefined: return avm2.class_defs().void_;
    }
    return nullptr;
}

}  // namespace

// Fills the result from the outside in: class facts first, then bases and interfaces, then one
// pass over the vtable that sorts traits into three lists, and last the constructor. A missing
// value is described as undefined and missing flags count as 0. Any failing step returns its error
// at once, and the partly built tree is dropped.
Result<Value> describe_type_json(Activation& act, Value, std::span<const Value> args) {
    const Value value = args.size() > 0 ? args[0] : Value::undefined();
    const Value flag_value = args.size() > 1 ? args[1] : Value::integer(0);
    // The coercion can fail, so it happens before anything is built. The mask then drops undefined
    // bits: 2049 becomes 1.
    uint32_t flags = VINDLE_TRY(flag_value.coerce_to_u32<Error>(act)) & Flags::ALL;
    Writer w{act};

    gc::Gc<ClassData> cls = class_of_value(act, value);
    if (!cls) return Value::null();
    // Decided from the value itself and not from `cls`, so it stays true when USE_ITRAITS replaces
    // the class below.
    const bool is_static = value.is_object() && ClassObject::from_object(value.as_object()).has_value();
    if (flags & Flags::USE_ITRAITS) {
        // Only a class-side class has an instance side to switch to, so an ordinary instance or a
        // primitive ends here with null.
        if (!cls->is_c_class()) return Value::null();
        cls = cls->i_class();
    }

    avm2::Object result = VINDLE_TRY(w.object());
    VINDLE_TRY(w.set(result, "name", w.class_name(*cls, true)));
    VINDLE_TRY(w.set(result, "isDynamic", Value::boolean(!cls->is_sealed())));
    VINDLE_TRY(w.set(result, "isFinal", Value::boolean(cls->is_final())));
    VINDLE_TRY(w.set(result, "isStatic", Value::boolean(is_static)));
    // The short form ends here, before any walk over superclasses or traits.
    if (!(flags & Flags::INCLUDE_TRAITS)) {
        VINDLE_TRY(w.set(result, "traits", Value::null()));
        return Value::object(result);
    }

    avm2::Object traits = VINDLE_TRY(w.object());
    if (flags & Flags::INCLUDE_BASES) {
        std::vector<Value> bases;
        // Starts at the superclass, so the class itself is not listed, and runs from the nearest
        // base up to the root. A root class gives an empty array.
        for (gc::Gc<ClassData> s = cls->superclass; s; s = s->superclass)
            bases.push_back(w.class_name(*s, false));
        VINDLE_TRY(w.set(traits, "bases", w.array(bases)));
    } else {
        VINDLE_TRY(w.set(traits, "bases", Value::null()));
    }
    if (flags & Flags::INCLUDE_INTERFACES) {
        std::vector<Value> ifaces;
        // A class may have no interface list at all; that gives an empty array, while null is kept
        // for the flag being off.
        if (cls->full_interfaces)
            for (const auto& i : *cls->full_interfaces) ifaces.push_back(w.class_name(*i, false));
        VINDLE_TRY(w.set(traits, "interfaces", w.array(ifaces)));
    } else {
        VINDLE_TRY(w.set(traits, "interfaces", Value::null()));
    }

    // Collects the URI namespaces in which the superclass has methods. The main pass then skips
    // each trait in one of them, whatever its kind and even if `cls` declares it itself.
    std::vector<Namespace> hidden;
    if ((flags & Flags::HIDE_NSURI_METHODS) && cls->superclass && cls->superclass->vtable) {
        for (const auto& [name, bucket] : VTable::ordered_traits(act.gc(), cls->superclass->vtable))
            for (const auto& e : bucket) {
                // An empty URI must not be collected: it is the public namespace, and hiding it
                // would drop the ordinary public members too.
                if (e.prop.kind() != Property::Kind::Method || !e.ns.is_namespace() ||
                    e.ns.uri_wstr().is_empty())
                    continue;
                bool seen = false;
                for (const auto& h : hidden) seen = seen || h == e.ns;
                if (!seen) hidden.push_back(e.ns);
            }
    }

    std::vector<Value> variables, accessors, methods;
    const gc::Gc<VTableData> vt = cls->vtable;
    const ApiVersion root = act.avm2().root_api_version;
    // Without a vtable the three lists stay empty, and the sections asked for are written as empty
    // arrays. One name can have several entries in its bucket, one for each namespace, and each is
    // judged separately.
    if (vt)
        for (const auto& [name_key, bucket] : VTable::ordered_traits(act.gc(), vt)) {
            const AvmString name = name_key.name;
            for (const auto& e : bucket) {
                const Namespace& ns = e.ns;
                // Leaves out names in other kinds of namespace, and those whose API version is
                // newer than the root's.
                if (!ns.is_namespace() || ns.version() > root) continue;
                bool skip = false;
                for (const auto& h : hidden) skip = skip || h == ns;
                if (skip) continue;
                const Property& p = e.prop;
                switch (p.kind()) {
                    case Property::Kind::Method: {
                        // Here and below, `break` leaves only the switch, so the loop goes on with
                        // the next trait.
                        if (!(flags & Flags::INCLUDE_METHODS)) break;
                        const ClassBoundMethod& m = vt->get_method(p.disp_id());
                        if (!m.method) break;
                        // An inherited method reports the class it is bound to, not the class
                        // being described; `cls` is the fallback for a method with no bound class.
                        const gc::Gc<ClassData> declaring =
                            m.method->bound_class ? m.method->bound_class : cls;
                        // Checked against the interfaces of the declaring class, not of `cls`, so
                        // an inherited entry is judged where it was introduced. Leaving these out
                        // keeps a method from being listed once more under the interface's
                        // namespace.
                        if (declared_by_interface(*declaring, name, ns)) break;
                        // A class with no superclass is the root of its chain, so this drops the
                        // methods inherited from Object.
                        if ((flags & Flags::HIDE_OBJECT) && !declaring->superclass) break;
                        avm2::Object r = VINDLE_TRY(w.object());
                        VINDLE_TRY(w.set(r, "name", Value::string(name)));
                        VINDLE_TRY(w.set(r, "returnType", w.type_name(m.method->return_type)));
                        VINDLE_TRY(w.set(r, "declaredBy", w.class_name(*declaring, true)));
                        VINDLE_TRY(w.set(r, "uri", w.uri(ns)));
                        VINDLE_TRY(w.set(r, "parameters", VINDLE_TRY(w.params(m.method))));
                        Value md = Value::null();
                        if (flags & Flags::INCLUDE_METADATA) {
                            std::vector<Value> list;
                            // No entries give an empty array here, and null means that metadata
                            // was not asked for.
                            if (auto* entries = find_metadata(vt->method_metadata, p.disp_id()))
                                VINDLE_TRY(w.metadata(list, *entries));
                            md = w.array(list);
                        }
                        VINDLE_TRY(w.set(r, "metadata", md));
                        methods.push_back(Value::object(r));
                        break;
                    }
                    case Property::Kind::Slot:
                    // Variables and constants share one list and differ only in `access`. These
                    // objects have no `declaredBy` key, unlike methods and accessors.
                    case Property::Kind::ConstSlot: {
                        if (!(flags & Flags::INCLUDE_VARIABLES)) break;
                        avm2::Object r = VINDLE_TRY(w.object());
                        VINDLE_TRY(w.set(r, "name", Value::string(name)));
                        VINDLE_TRY(w.set(r, "type", w.slot_type(vt->slot(p.slot_id()).cls)));
                        VINDLE_TRY(w.set(r, "access",
                                         w.str(p.kind() == Property::Kind::Slot ? "readwrite" : "readonly")));
                        VINDLE_TRY(w.set(r, "uri", w.uri(ns)));
                        Value md = Value::null();
                        if (flags & Flags::INCLUDE_METADATA) {
                            std::vector<Value> list;
                            if (auto* entries = find_metadata(vt->slot_metadata, p.slot_id()))
                                VINDLE_TRY(w.metadata(list, *entries));
                            md = w.array(list);
                        }
                        VINDLE_TRY(w.set(r, "metadata", md));
                        variables.push_back(Value::object(r));
                        break;
                    }
                    case Property::Kind::Virtual: {
                        if (!(flags & Flags::INCLUDE_ACCESSORS)) break;
                        // The getter stands for the pair when there is one, otherwise the setter
                        // does. This relies on a virtual property having at least one of the two.
                        // The declaring class and the type below are both read from the method
                        // chosen here.
                        const uint32_t first = p.get() ? *p.get() : *p.set();
                        const ClassBoundMethod& m = vt->get_method(first);
                        if (!m.method) break;
                        const gc::Gc<ClassData> declaring =
                            m.method->bound_class ? m.method->bound_class : cls;
                        if (declared_by_interface(*declaring, name, ns)) break;
                        const char* access = p.get() && p.set() ? "readwrite"
                                             : p.get()          ? "readonly"
                                                                : "writeonly";
                        // A getter gives the type by its return type, a lone setter by its first
                        // parameter. "*" remains only for a setter whose signature is empty.
                        Value type = w.str("*");
                        if (p.get())
                            type = w.type_name(m.method->return_type);
                        else if (!m.method->signature.empty())
                            type = w.type_name(m.method->signature[0].param_type);
                        avm2::Object r = VINDLE_TRY(w.object());
                        VINDLE_TRY(w.set(r, "name", Value::string(name)));
                        VINDLE_TRY(w.set(r, "access", w.str(access)));
                        VINDLE_TRY(w.set(r, "type", type));
                        VINDLE_TRY(w.set(r, "declaredBy", w.class_name(*declaring, true)));
                        VINDLE_TRY(w.set(r, "uri", w.uri(ns)));
                        Value md = Value::null();
                        if (flags & Flags::INCLUDE_METADATA) {
                            std::vector<Value> list;
                            // The getter's entries come before the setter's, in a single list; a
                            // missing half is skipped.
                            for (auto id : {p.get(), p.set()})
                                if (id)
                                    if (auto* entries = find_metadata(vt->method_metadata, *id))
                                        VINDLE_TRY(w.metadata(list, *entries));
                            // Unlike methods and variables, an accessor with no entries keeps null
                            // even when metadata was asked for.
                            if (!list.empty()) md = w.array(list);
                        }
                        VINDLE_TRY(w.set(r, "metadata", md));
                        accessors.push_back(Value::object(r));
                        break;
                    }
                }
            }
        }
    // The flag is tested again because an empty list alone cannot tell "not asked for" (null) from
    // "none found" (an empty array).
    VINDLE_TRY(
        w.set(traits, "variables", flags & Flags::INCLUDE_VARIABLES ? w.array(variables) : Value::null()));
    VINDLE_TRY(
        w.set(traits, "accessors", flags & Flags::INCLUDE_ACCESSORS ? w.array(accessors) : Value::null()));
    VINDLE_TRY(w.set(traits, "methods", flags & Flags::INCLUDE_METHODS ? w.array(methods) : Value::null()));
    Value ctor = Value::null();
    // A constructor without parameters is reported as null, the same as when the flag is off, so a
    // reader of the tree cannot tell the two apart.
    if ((flags & Flags::INCLUDE_CONSTRUCTOR) && cls->initializer && !cls->initializer->signature.empty())
        ctor = VINDLE_TRY(w.params(cls->initializer));
    VINDLE_TRY(w.set(traits, "constructor", ctor));
    Value md = Value::null();
    if (flags & Flags::INCLUDE_METADATA) {
        record_stub(act, "avmplus", "describeTypeJSON with top-level metadata");
        md = w.array({});
    }
    VINDLE_TRY(w.set(traits, "metadata", md));
    VINDLE_TRY(w.set(result, "traits", Value::object(traits)));
    return Value::object(result);
}

}  // namespace vindle::avm2::globals::avmplus
