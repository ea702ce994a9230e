// The dispatch of the object operations: one switch on the kind per
// operation, with the kinds that answer it themselves as cases and the shared
// default for the rest.

#include "core/avm2/object.hpp"
#include "base/expected.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "core/avm2/function.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/collator_object.hpp"
#include "core/avm2/object/content_element_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/domain_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/font_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/matrix3d_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/proxy_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/regexp_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/shader_data_object.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/style_sheet_object.hpp"
#include "core/avm2/object/text_engine_objects.hpp"
#include "core/avm2/object/text_format_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

namespace {

// The cast is unchecked, as in the two helpers below, so call these only once kind() has named the
// matching kind. They return a reference into the record the handle points to, not a copy.
ArrayObjectData& array_data(const Object& o) { return *static_cast<ArrayObjectData*>(o.ptr().get()); }
VectorObjectData& vector_data(const Object& o) { return *static_cast<VectorObjectData*>(o.ptr().get()); }
ByteArrayObjectData& byte_array_data(const Object& o) {
    return *static_cast<ByteArrayObjectData*>(o.ptr().get());
}

// The first dynamic slot at or after `from` that is in use and enumerable.
std::optional<uint32_t> next_enumerable_slot(const Object& o, uint32_t from) {
    // The shared enumeration counts from 1 and keeps 0 for the end, so cursor 5 stands for slot 4.
    // Passing `from` unchanged resumes at slot `from`, because cursor `from` belongs to the slot
    // just before it.
    uint32_t cursor = ScriptObjectWrapper::get_next_enumerant(o, from);
    if (cursor == 0) return std::nullopt;
    return cursor - 1;
}

}  // namespace

// Every record begins with the script-object data.
#define VINDLE_AVM2_KIND_RECORD_CHECK(kind, data, ops)             \
    static_assert(std::is_base_of_v<ScriptObjectData, data>, #data \
                  " must begin with the script-object "            \
                  "data");
// Expands to one static_assert per entry of the kind list, so a record that does not derive from
// ScriptObjectData stops the build here. The downcasts in this file depend on that inheritance.
VINDLE_AVM2_OBJECT_KINDS(VINDLE_AVM2_KIND_RECORD_CHECK)
#undef VINDLE_AVM2_KIND_RECORD_CHECK

std::string_view kind_name(ObjectKind k) {
    // The cases come from the kind list, so a new kind gets its name without an edit here. The
    // names are string literals, so the returned view stays valid for the whole run.
    switch (k) {
#define VINDLE_AVM2_KIND_NAME(kind, data, ops) \
    case ObjectKind::kind: return #kind;
        VINDLE_AVM2_OBJECT_KINDS(VINDLE_AVM2_KIND_NAME)
#undef VINDLE_AVM2_KIND_NAME
    }
    // Reached only by a value outside the kind list.
    return "?";
}

// True only when the kind's mask holds every bit of `ops`. With a mask of 0b0110, asking for
// 0b0010 gives true and 0b1010 gives false, since one bit is absent; `ops` of 0 is true for any
// listed kind. The mask comes from the kind list, not from the switches below, so a case added to
// a switch does not change this answer.
bool kind_overrides(ObjectKind k, uint32_t ops) {
    using namespace ObjectOps;
    switch (k) {
#define VINDLE_AVM2_KIND_OPS(kind, data, own) \
    case ObjectKind::kind: return ((own)&ops) == ops;
        VINDLE_AVM2_OBJECT_KINDS(VINDLE_AVM2_KIND_OPS)
#undef VINDLE_AVM2_KIND_OPS
    }
    return false;
}

Object Object::from_gc_object(gc::Gc<gc::Object> o) {
    // The checked cast is needed because a collected object need not be a script object. Anything
    // else gives an empty Object, which the caller has to test for; on success the handle points
    // to the same record, with nothing copied.
    auto* d = dynamic_cast<ScriptObjectData*>(o.get());
    return d ? Object(gc::Gc<ObjectBase>::from_raw(d)) : Object();
}

std::string ObjectBase::display_text() const {
    // Works from the record alone, without an activation. It differs from Object::to_string for
    // errors and namespaces: they show their own text here, while to_string gives them the
    // bracketed class name.
    switch (kind_) {
        case ObjectKind::ErrorObject: return static_cast<const ErrorObjectData*>(this)->error_text();
        case ObjectKind::NamespaceObject:
            return static_cast<const NamespaceObjectData*>(this)->ns().uri_wstr().to_utf8();
        case ObjectKind::FunctionObject: {
            // A function with no method prints as number 0, the same text as a method whose number
            // is 0.
            auto m = static_cast<const FunctionObjectData*>(this)->method();
            return "[object Function-" + std::to_string(m ? m->abc_method : 0) + "]";
        }
        case ObjectKind::ClassObject: {
            // Takes the name of the class this object stands for, not of instance_class_, which
            // would name the class object's own type.
            auto c = static_cast<const ClassObjectData*>(this)->inner_class_definition();
            return "[class " + (c ? c->name.local_name().to_utf8() : std::string("Object")) + "]";
        }
        default:
            return "[object " +
                   (instance_class_ ? instance_class_->name.local_name().to_utf8() : std::string("Object")) +
                   "]";
    }
}

// ---------------------------------------------------------------------------

Result<Value> Object::get_property_local(const Multiname& name, Activation& activation) const {
    // Each case either returns a final answer or breaks out to the shared script-object lookup
    // after the switch. The kind's own lookup runs first, so an array element is found before the
    // dynamic properties are searched.
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::get_property_local(*this, name, activation);
        case ObjectKind::XmlListObject: return xml_list_object::get_property_local(*this, name, activation);
        case ObjectKind::ProxyObject: return proxy::get_property_local(*this, name, activation);
        case ObjectKind::ArrayObject:
            // An empty result means that the array part does not answer for this name. If the name
            // is then a "callee" still held back, it has to be put in the table before the break,
            // or the shared lookup below would not find it.
            if (auto v = array_get_property_local(array_data(*this), name)) return *v;
            if (names_pending_callee(array_data(*this), name))
                VINDLE_TRY(settle_arguments_callee(activation, *this));
            break;
        case ObjectKind::VectorObject: {
            const VectorObjectData& v = vector_data(*this);
            // Two layers of result: VINDLE_TRY passes a failure straight to the caller, while an
            // empty optional is no failure and sends the search on to the dynamic properties.
            auto element =
                VINDLE_TRY(vector_get_property_local(activation, v, name, root_swf_version(activation)));
            if (element) return *element;
            // This search gets the vector's own table and its prototype, so inherited properties
            // are found too. The instance class is dereferenced without a test, so a vector must
            // have one by now.
            auto found = VINDLE_TRY(script_object::get_dynamic_property(activation, name, &v.values(),
                                                                        v.proto(), *v.instance_class()));
            if (found) return *found;
            // A vector does not reach the shared lookup: a name found neither as an element nor as
            // a dynamic property is an error of the vector's own.
            return fail(vector_property_not_found(activation, v, name));
        }
        case ObjectKind::ByteArrayObject:
            if (auto v = byte_array_get_property_local(byte_array_data(*this), name)) return *v;
            break;
        default: break;
    }
    return ScriptObjectWrapper::get_property_local(*this, name, activation);
}

Result<void> Object::set_property_local(const Multiname& name, const Value& value,
                                        Activation& activation) const {
    // Same pattern as the read: a case returns when the kind has dealt with the store, and breaks
    // when the shared script-object store should take it.
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::set_property_local(*this, name, value, activation);
        case ObjectKind::XmlListObject:
            return xml_list_object::set_property_local(*this, name, value, activation);
        case ObjectKind::ProxyObject: return proxy::set_property_local(*this, name, value, activation);
        case ObjectKind::ArrayObject:
            // True means the array part took the value, so the dynamic table is untouched and a
            // pending "callee" can stay pending. False means the table is about to gain an entry,
            // so "callee" is settled whatever `name` is, unlike in the read, where only its own
            // name matters.
            if (VINDLE_TRY(array_set_property_local(activation, array_data(*this), name, value))) return {};
            // A pending "callee" goes in first, where it would have been.
            VINDLE_TRY(settle_arguments_callee(activation, *this));
            break;
        case ObjectKind::VectorObject:
            // Final whether it succeeds or fails; there is no fallback to the dynamic table for a
            // vector.
            return vector_set_property_local(activation, vector_data(*this), name, value,
                                             root_swf_version(activation));
        case ObjectKind::ByteArrayObject:
            // False is not a failure here: it says the name is not one the byte array handles, and
            // the shared store takes over.
            if (VINDLE_TRY(byte_array_set_property_local(activation, *this, name, value))) return {};
            break;
        default: break;
    }
    return ScriptObjectWrapper::set_property_local(*this, name, value, activation);
}

Result<Value> Object::call_property_local(const Multiname& name, std::span<const Value> args,
                                          Activation& activation) const {
    // Vectors and byte arrays have no case of their own: a call on them goes straight to the
    // shared code.
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::call_property_local(*this, name, args, activation);
        case ObjectKind::XmlListObject:
            return xml_list_object::call_property_local(*this, name, args, activation);
        case ObjectKind::ProxyObject: return proxy::call_property_local(*this, name, args, activation);
        case ObjectKind::ArrayObject:
            // Calling the held-back "callee" needs it in the table first, since the shared call
            // looks it up there. Other names leave it pending.
            if (names_pending_callee(array_data(*this), name))
                VINDLE_TRY(settle_arguments_callee(activation, *this));
            return ScriptObjectWrapper::call_property_local(*this, name, args, activation);
        default: return ScriptObjectWrapper::call_property_local(*this, name, args, activation);
    }
}

Result<bool> Object::delete_property_local(const Multiname& name, Activation& activation) const {
    switch (kind()) {
        // Proxies and the XML kinds take over the whole deletion; byte arrays have no case and use
        // the shared one.
        case ObjectKind::XmlObject: return xml_object::delete_property_local(*this, name, activation);
        case ObjectKind::XmlListObject:
            return xml_list_object::delete_property_local(*this, name, activation);
        case ObjectKind::ProxyObject: return proxy::delete_property_local(*this, name, activation);
        case ObjectKind::ArrayObject:
            // An engaged optional is the answer even when it holds false, so a refused deletion
            // does not go on to the dynamic table.
            if (auto r = array_delete_property_local(activation.gc(), array_data(*this), name)) return *r;
            // Deleted from the table, "callee" leaves its mark there.
            if (names_pending_callee(array_data(*this), name))
                VINDLE_TRY(settle_arguments_callee(activation, *this));
            break;
        case ObjectKind::VectorObject: return vector_delete_property_local(vector_data(*this), name);
        default: break;
    }
    return ScriptObjectWrapper::delete_property_local(*this, name, activation.gc());
}

bool Object::has_own_property(const Multiname& name) const {
    // There is no activation here, so this check cannot settle anything or raise a script error. A
    // proxy has no case and is judged by its script-object data; its own handler is asked in
    // has_own_property_string and has_property_via_in.
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::has_own_property(*this, name);
        case ObjectKind::XmlListObject: return xml_list_object::has_own_property(*this, name);
        case ObjectKind::ArrayObject:
            // The optional is tested, not the bool inside it: an engaged false ends the search at
            // once.
            if (auto r = array_has_own_property(array_data(*this), name)) return *r;
            // A held-back "callee" already counts as present, so it is reported without being put
            // in the table.
            if (names_pending_callee(array_data(*this), name)) return true;
            break;
        case ObjectKind::VectorObject:
            if (auto r = vector_has_own_property(vector_data(*this), name)) return *r;
            break;
        case ObjectKind::ByteArrayObject:
            if (auto r = byte_array_has_own_property(byte_array_data(*this), name)) return *r;
            break;
        default: break;
    }
    return ScriptObjectWrapper::has_own_property(*this, name);
}

Result<bool> Object::has_own_property_string(common::AvmString name, Activation& activation) const {
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::has_own_property_string(*this, name, activation);
        case ObjectKind::XmlListObject:
            return xml_list_object::has_own_property_string(*this, name, activation);
        case ObjectKind::ProxyObject: return proxy::has_own_property_string(*this, name, activation);
        default: {
            Avm2& avm2 = activation.avm2();
            // The plain string becomes a public name for the root API version and goes through
            // has_own_property, so arrays, vectors and byte arrays still get their own checks.
            return has_own_property(
                Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version), name));
        }
    }
}

Result<bool> Object::has_property_via_in(const Multiname& name, Activation& activation) const {
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::has_property_via_in(*this, name, activation);
        case ObjectKind::ProxyObject: return proxy::has_property_via_in(*this, name, activation);
        default:
            // Starts with the object itself and follows the prototypes until an empty handle. Each
            // link is tested by its own kind's rules, so an array on the chain answers for its
            // elements. XML lists take this path too, while XML objects and proxies answer alone.
            for (Object o = *this; o; o = o.proto())
                if (o.has_own_property(name)) return true;
            return false;
    }
}

bool Object::property_is_enumerable(common::AvmString name) const {
    switch (kind()) {
        case ObjectKind::NamespaceObject: return namespace_object::property_is_enumerable(name);
        case ObjectKind::ArrayObject:
            // An engaged false is final here too; only an empty result leaves the question to the
            // flags of the dynamic table.
            if (auto r = array_property_is_enumerable(array_data(*this), name.as_wstr())) return *r;
            break;
        default: break;
    }
    return ScriptObjectWrapper::property_is_enumerable(*this, name);
}

Result<uint32_t> Object::get_next_enumerant(uint32_t cursor, Activation& activation) const {
    // Enumeration starts with cursor 0; each call returns the next cursor, and 0 again at the end.
    // A nonzero cursor is what get_enumerant_name and get_enumerant_value take, so the three must
    // agree on its meaning for each kind.
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::get_next_enumerant(cursor);
        case ObjectKind::XmlListObject: return xml_list_object::get_next_enumerant(*this, cursor);
        case ObjectKind::NamespaceObject: return namespace_object::get_next_enumerant(cursor);
        case ObjectKind::QNameObject: return qname_object::get_next_enumerant(cursor);
        case ObjectKind::ProxyObject: return proxy::get_next_enumerant(*this, cursor, activation);
        case ObjectKind::ArrayObject:
            // The callback gives the array code access to the dynamic properties by slots counted
            // from 0. When neither part has anything left the optional is empty, and value_or
            // turns that into the 0 that ends the loop.
            return array_get_next_enumerant(array_data(*this), cursor,
                                            [&](uint32_t from) { return next_enumerable_slot(*this, from); })
                .value_or(0);
        case ObjectKind::VectorObject: return vector_get_next_enumerant(vector_data(*this), cursor);
        default: return ScriptObjectWrapper::get_next_enumerant(*this, cursor);
    }
}

Result<Value> Object::get_enumerant_name(uint32_t cursor, Activation& activation) const {
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::get_enumerant_name(cursor);
        case ObjectKind::XmlListObject: return xml_list_object::get_enumerant_name(*this, cursor);
        case ObjectKind::NamespaceObject:
            return namespace_object::get_enumerant_name(*this, cursor, activation);
        case ObjectKind::QNameObject: return qname_object::get_enumerant_name(cursor, activation);
        case ObjectKind::ProxyObject: return proxy::get_enumerant_name(*this, cursor, activation);
        case ObjectKind::ArrayObject:
            return array_get_enumerant_name(array_data(*this), cursor, [&](uint32_t slot) {
                // Undoes the shift in next_enumerable_slot: slot 4 goes back to cursor 5. Change
                // the two together, or names would come from the neighbouring slot.
                return ScriptObjectWrapper::get_enumerant_name(*this, slot + 1, activation.gc());
            });
        case ObjectKind::VectorObject: return vector_get_enumerant_name(vector_data(*this), cursor);
        default: return ScriptObjectWrapper::get_enumerant_name(*this, cursor, activation.gc());
    }
}

Result<Value> Object::get_enumerant_value(uint32_t cursor, Activation& activation) const {
    // Arrays and vectors have no case here although they do for names; their cursors go to the
    // shared function. Dictionaries are the reverse, with their own values but shared names.
    switch (kind()) {
        case ObjectKind::XmlObject: return xml_object::get_enumerant_value(*this, cursor);
        case ObjectKind::XmlListObject:
            return xml_list_object::get_enumerant_value(*this, cursor, activation);
        case ObjectKind::NamespaceObject: return namespace_object::get_enumerant_value(*this, cursor);
        case ObjectKind::QNameObject: return qname_object::get_enumerant_value(*this, cursor, activation);
        case ObjectKind::ProxyObject: return proxy::get_enumerant_value(*this, cursor, activation);
        case ObjectKind::DictionaryObject: return dictionary::get_enumerant_value(*this, cursor);
        default: return ScriptObjectWrapper::get_enumerant_value(*this, cursor, activation);
    }
}

std::optional<Value> Object::get_index_property(uint32_t index) const {
    // A direct read for the three indexed kinds. No value does not prove that the property is
    // absent, since other kinds give none for any index; a caller then needs the lookup by name.
    switch (kind()) {
        case ObjectKind::ArrayObject: return array_get_index_property(array_data(*this), index);
        case ObjectKind::VectorObject: return vector_get_index_property(vector_data(*this), index);
        case ObjectKind::ByteArrayObject: return byte_array_get_index_property(byte_array_data(*this), index);
        default: return std::nullopt;
    }
}

std::optional<Value> Object::get_dynamic_property(common::AvmString name) const {
    // Looks in this object's own table only: neither the prototypes nor the class's declared
    // members are searched.
    const auto* s = data().values().get(name_to_key(name));
    if (!s) return std::nullopt;
    return s->value;
}

Result<void> Object::set_dynamic_property(common::AvmString name, const Value& value,
                                          Activation& activation) const {
    // A precondition on the caller, not a script error: a sealed class must be ruled out before
    // this is called. An object without an instance class passes.
    if (instance_class() && instance_class()->is_sealed())
        fatal("Cannot set a dynamic property on an instance of a sealed class");
    // Runs before the insertion so that a pending "callee" keeps its earlier place in the table.
    // There is no test of the kind, so objects of any kind are passed to it.
    VINDLE_TRY(settle_arguments_callee(activation, *this));
    // The collector has to hear of the write before the table takes a new reference, or it could
    // miss the value. Keep it ahead of the insertion.
    activation.gc().write_barrier(ptr_);
    // A refused insertion becomes an out-of-memory error that goes back through the Result.
    if (!data().values_mut().insert(name_to_key(name), value))
        return fail(make_out_of_memory_error(activation));
    return {};
}

Result<void> Object::set_slot(uint32_t id, const Value& value, Activation& activation) const {
    auto vt = vtable();
    // The id must fit both the vtable, which gives the slot's type, and this object's storage. The
    // null test comes first because the second test dereferences the vtable.
    if (!vt || id >= vt->slot_count() || id >= data().slots().size()) fatal("Slot index out of bounds");
    PropertyClass pc = vt->slot(id).cls;
    // Noted before get_class, which can replace the name in `pc` with the class it stands for.
    // Read afterwards, the kind could no longer tell whether there is something new to save.
    bool was_name = pc.kind() == PropertyClass::Kind::Name;
    auto cls = VINDLE_TRY(pc.get_class(activation));
    // `pc` is a copy, so the resolved type is written back to the vtable. The first store to a
    // slot typed by name does the lookup, and later stores find the class there.
    if (was_name) VTable::set_slot_class(activation.gc(), vt, id, pc);
    // A slot with no class takes the value as it is. Coercion can fail, so it comes before the
    // barrier and the store: on an error the slot keeps its old value.
    Value coerced = cls ? VINDLE_TRY(value.coerce_to_type(activation, *cls)) : value;
    activation.gc().write_barrier(ptr_);
    data().slots()[id] = coerced;
    return {};
}

// Returns a reference into the slot storage, so copy the value if the slot may be written while it
// is still in use. Only the storage size is checked, as reading needs no type.
const Value& Object::get_slot(uint32_t id) const {
    const auto& slots = data().slots();
    if (id >= slots.size()) fatal("Slot index out of bounds");
    return slots[id];
}

bool Object::is_of_type(const ClassData& cls) const {
    // Types are compared by the address of their class data, so two classes of the same name stay
    // distinct. The superclass chain is tried first, and the interface list is scanned only when
    // `cls` is an interface. An object without an instance class is of no type.
    auto own = instance_class();
    if (!own) return false;
    if (own->has_class_in_chain(&cls)) return true;
    if (cls.is_interface())
        for (const auto& i : own->interfaces_checked())
            if (i.get() == &cls) return true;
    return false;
}

common::AvmString Object::to_string(Activation& activation) const {
    // Functions and classes share the text of display_text; other kinds give their class's local
    // name, or "Object" when they have no class.
    switch (kind()) {
        case ObjectKind::FunctionObject:
        case ObjectKind::ClassObject:
            return common::AvmString::new_utf8(activation.gc(), ptr_->display_text());
        default: {
            auto cls = instance_class();
            return common::AvmString::new_utf8(
                activation.gc(),
                "[object " + (cls ? cls->name.local_name().to_utf8() : std::string("Object")) + "]");
        }
    }
}

std::string Object::debug_string() const {
    const ScriptObjectData& d = data();
    const void* ptr = &d;
    std::string inner;
    // Each case builds the inner part, and the last line wraps it in the kind's name. A class
    // object thus reads "ClassObject(ClassObject { name: ..., ptr: ... })", with the kind in it
    // twice; the doubled braces in the format strings print as single ones.
    switch (kind()) {
        case ObjectKind::ScriptObject:
        case ObjectKind::StageObject: inner = d.debug_fields(true); break;
        case ObjectKind::ClassObject: {
            auto c = static_cast<const ClassObjectData&>(d).inner_class_definition();
            inner = fmt::format("ClassObject {{ name: {}, ptr: {} }}",
                                debug_quoted(c ? c->name.to_qualified_name_no_mc() : std::string()), ptr);
            break;
        }
        case ObjectKind::FunctionObject: {
            auto m = static_cast<const FunctionObjectData&>(d).method();
            // display_function is used only for a method that exists and is bound. Otherwise the
            // method's number stands in, as "MethodInfo-12()", or 0 when there is no method.
            std::string name = m && m->bound ? display_function(*m.data())
                                             : "MethodInfo-" + std::to_string(m ? m->abc_method : 0) + "()";
            inner = fmt::format("FunctionObject {{ ptr: {}, name: {} }}", ptr, debug_quoted(name));
            break;
        }
        case ObjectKind::EventObject: inner = static_cast<const EventObjectData&>(d).debug_fields(); break;
        default: inner = d.debug_fields(false); break;
    }
    return std::string(kind_name(kind())) + "(" + inner + ")";
}

gc::Gc<VTableData> Object::vtable() const { return data().vtable(); }
Object Object::proto() const { return data().proto(); }
// Const because the handle itself does not change: the write goes to the record it points to, so
// other handles to the same object see the new prototype.
void Object::set_proto(gc::Mutation& mc, Object proto) const { data().set_proto(mc, proto); }

std::optional<Object> Object::get_bound_method(uint32_t disp_id) const {
    // None until install_bound_method has stored a function under this `disp_id`; the caller has
    // to handle that case.
    return data().bound_method(disp_id);
}

void Object::install_bound_method(gc::Mutation& mc, uint32_t disp_id, Object function) const {
    data().install_bound_method(mc, disp_id, function);
}

void Object::set_local_property_is_enumerable(gc::Mutation& mc, common::AvmString name,
                                              bool enumerable) const {
    mc.write_barrier(ptr_);
    // With an empty table there is nothing to mark, so the key is not built and the table is not
    // opened for writing.
    if (data().values().len() == 0) return;
    // A name that is not in the table is ignored: the flag belongs to an existing entry, and none
    // is created to hold it.
    if (auto* s = data().values_mut().get_mut(name_to_key(name))) s->set_enumerable(enumerable);
}

}  // namespace vindle::avm2
