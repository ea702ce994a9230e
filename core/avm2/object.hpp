#pragma once
// `Object`: the handle of every AVM2 object, a GC pointer to the data of one
// of 52 object kinds. The kind number sits in the data record, so a bare
// `gc::Gc<gc::Object>` that other parts of the player keep (the display tree
// holds its script objects that way) turns back into a handle.
//
// The operations on objects (the `TObject` interface) are member functions of
// the handle. Each is a `switch` on the kind: a kind that has a body of its own
// for an operation has a case, every other kind runs the shared default body
// on the script-object data that all kinds begin with (object/script_object).
//
// This header stays light: it names the kinds and declares the handle; the
// kinds' records live in object/<kind>.hpp.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class Activation;
class ClassData;
class VTableData;
class Multiname;
class Value;
class Error;
class ScriptObjectData;
class ClassObject;

// The operations a kind may answer with a body of its own (the rest of the
// `TObject` operations are the same for every kind).
namespace ObjectOps {
inline constexpr uint32_t GET = 1u << 0;         // get_property_local
inline constexpr uint32_t SET = 1u << 1;         // set_property_local
inline constexpr uint32_t CALL = 1u << 2;        // call_property_local
inline constexpr uint32_t DEL = 1u << 3;         // delete_property_local
inline constexpr uint32_t HAS = 1u << 4;         // has_own_property
inline constexpr uint32_t HAS_STR = 1u << 5;     // has_own_property_string
inline constexpr uint32_t IN = 1u << 6;          // has_property_via_in
inline constexpr uint32_t ENUMABLE = 1u << 7;    // property_is_enumerable
inline constexpr uint32_t NEXT = 1u << 8;        // get_next_enumerant
inline constexpr uint32_t NAME = 1u << 9;        // get_enumerant_name
inline constexpr uint32_t VALUE = 1u << 10;      // get_enumerant_value
inline constexpr uint32_t INDEX = 1u << 11;      // get_index_property
inline constexpr uint32_t SET_INDEX = 1u << 12;  // set_index_property
inline constexpr uint32_t TO_STRING = 1u << 13;  // to_string
inline constexpr uint32_t DESC = 1u << 14;       // xml_descendants
inline constexpr uint32_t NONE = 0;
inline constexpr uint32_t ENUM = NEXT | NAME | VALUE;
}  // namespace ObjectOps

// The kinds, in their fixed order: kind, data record, operations with a body
// of their own. A row whose record is `ScriptObjectData` keeps no fields of its
// own yet; its subsystem gives it a record and its bodies.
// clang-format off
#define VINDLE_AVM2_OBJECT_KINDS(X)                                                                        \
    X(ScriptObject, ScriptObjectData, NONE)                                                              \
    X(FunctionObject, FunctionObjectData, TO_STRING)                                                     \
    X(NamespaceObject, NamespaceObjectData, ENUMABLE | ENUM)                                             \
    X(ArrayObject, ArrayObjectData, GET | SET | DEL | HAS | HAS_STR | ENUMABLE | ENUM | INDEX | SET_INDEX) \
    X(StageObject, StageObjectData, NONE)                                                                \
    X(DomainObject, DomainObjectData, NONE)                                                              \
    X(EventObject, ScriptObjectData, NONE)                                                               \
    X(DispatchObject, ScriptObjectData, NONE)                                                            \
    X(XmlObject, XmlObjectData, GET | SET | CALL | DEL | HAS | HAS_STR | IN | ENUM | DESC)            \
    X(XmlListObject, XmlListObjectData, GET | SET | CALL | DEL | HAS | HAS_STR | ENUM | DESC)             \
    X(RegExpObject, RegExpObjectData, NONE)                                                              \
    X(ByteArrayObject, ByteArrayObjectData, GET | SET | HAS | HAS_STR | INDEX)                           \
    X(LoaderInfoObject, ScriptObjectData, NONE)                                                          \
    X(ClassObject, ClassObjectData, TO_STRING)                                                           \
    X(VectorObject, VectorObjectData, GET | SET | DEL | HAS | HAS_STR | ENUM | INDEX)                    \
    X(SoundObject, ScriptObjectData, NONE)                                                               \
    X(SoundChannelObject, ScriptObjectData, NONE)                                                        \
    X(BitmapDataObject, BitmapDataObjectData, NONE)                                                      \
    X(DateObject, DateObjectData, NONE)                                                                  \
    X(DictionaryObject, DictionaryObjectData, VALUE)                                                     \
    X(QNameObject, QNameObjectData, ENUM)                                                                \
    X(TextFormatObject, TextFormatObjectData, NONE)                                                      \
    X(ProxyObject, ScriptObjectData, GET | SET | CALL | DEL | HAS_STR | IN | ENUM)                       \
    X(ErrorObject, ErrorObjectData, NONE)                                                                \
    X(Stage3DObject, Stage3DObjectData, NONE)                                                            \
    X(Context3DObject, Context3DObjectData, NONE)                                                        \
    X(IndexBuffer3DObject, IndexBuffer3DObjectData, NONE)                                                \
    X(VertexBuffer3DObject, VertexBuffer3DObjectData, NONE)                                              \
    X(TextureObject, TextureObjectData, NONE)                                                            \
    X(Program3DObject, Program3DObjectData, NONE)                                                        \
    X(NetStreamObject, ScriptObjectData, NONE)                                                           \
    X(NetConnectionObject, ScriptObjectData, NONE)                                                       \
    X(ResponderObject, ScriptObjectData, NONE)                                                           \
    X(ShaderDataObject, ShaderDataObjectData, NONE)                                                      \
    X(SocketObject, ScriptObjectData, NONE)                                                              \
    X(FileReferenceObject, ScriptObjectData, NONE)                                                       \
    X(ContentElementObject, ContentElementObjectData, NONE)                                              \
    X(ElementFormatObject, ElementFormatObjectData, NONE)                                                \
    X(FontDescriptionObject, FontDescriptionObjectData, NONE)                                            \
    X(TabStopObject, TabStopObjectData, NONE)                                                            \
    X(TextBlockObject, TextBlockObjectData, NONE)                                                        \
    X(FontObject, FontObjectData, NONE)                                                                  \
    X(LocalConnectionObject, ScriptObjectData, NONE)                                                     \
    X(SharedObjectObject, ScriptObjectData, NONE)                                                        \
    X(SoundTransformObject, ScriptObjectData, NONE)                                                      \
    X(StyleSheetObject, StyleSheetObjectData, NONE)                                                      \
    X(WorkerObject, ScriptObjectData, NONE)                                                              \
    X(WorkerDomainObject, ScriptObjectData, NONE)                                                        \
    X(MessageChannelObject, ScriptObjectData, NONE)                                                      \
    X(SecurityDomainObject, ScriptObjectData, NONE)                                                      \
    X(Matrix3DObject, Matrix3DObjectData, NONE)                                                          \
    X(CollatorObject, CollatorObjectData, NONE)
// clang-format on

enum class ObjectKind : uint8_t {
#define VINDLE_AVM2_KIND_ENUM(kind, data, ops) kind,
    VINDLE_AVM2_OBJECT_KINDS(VINDLE_AVM2_KIND_ENUM)
#undef VINDLE_AVM2_KIND_ENUM
};

inline constexpr size_t OBJECT_KIND_COUNT = 0
#define VINDLE_AVM2_KIND_COUNT(kind, data, ops) +1
    VINDLE_AVM2_OBJECT_KINDS(VINDLE_AVM2_KIND_COUNT)
#undef VINDLE_AVM2_KIND_COUNT
    ;
static_assert(OBJECT_KIND_COUNT == 52);

// "ScriptObject", "ClassObject", ...
std::string_view kind_name(ObjectKind k);
// Whether `k` answers the operations of `ops` (ObjectOps bits) with bodies of its own.
bool kind_overrides(ObjectKind k, uint32_t ops);

// The head of every kind's data record: the kind number. Every record derives
// from `ScriptObjectData` (object/script_object.hpp), which follows this head.
class ObjectBase : public gc::Object {
public:
    ObjectKind kind() const { return kind_; }
    // The class the object is an instance of (null only for objects made
    // without one, as the tests' stand-in error builder does).
    gc::Gc<ClassData> instance_class() const { return instance_class_; }
    // The text of the object's string conversion as far as it can be given
    // without running script code.
    std::string display_text() const;

protected:
    ObjectBase(ObjectKind kind, gc::Gc<ClassData> cls) : instance_class_(cls), kind_(kind) {}

private:
    gc::Gc<ClassData> instance_class_;  // fixed at creation
    // Last, so that a record's small fields can take the bytes after it.
    ObjectKind kind_;
};

class Object {
public:
    Object() = default;  // null; only for fields filled later
    explicit Object(gc::Gc<ObjectBase> ptr) : ptr_(ptr) {}
    // The handle of a GC object that is known to be an AVM2 object's record;
    // null for anything else.
    static Object from_gc_object(gc::Gc<gc::Object> o);
    gc::Gc<gc::Object> gc_object() const { return ptr_; }

    template <class K>
    K* as() const {
        return ptr_ && ptr_->kind() == K::KIND ? static_cast<K*>(ptr_.get()) : nullptr;
    }
    ObjectKind kind() const { return ptr_->kind(); }
    ObjectBase* operator->() const { return ptr_.get(); }
    gc::Gc<ObjectBase> ptr() const { return ptr_; }
    // The script-object data every kind begins with.
    ScriptObjectData& data() const;
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    friend bool operator==(const Object& a, const Object& b) { return a.ptr_ == b.ptr_; }
    void trace(gc::Tracer& t) const { t.visit(ptr_); }

    // -- The TObject operations ---------------------------------------------
    // Names are multinames unless the parameter is a plain `AvmString` name.
    std::expected<Value, Error> get_property_local(const Multiname& name, Activation& activation) const;
    std::expected<void, Error> set_property_local(const Multiname& name, const Value& value,
                                                  Activation& activation) const;
    std::expected<Value, Error> call_property_local(const Multiname& name, std::span<const Value> args,
                                                    Activation& activation) const;
    std::expected<bool, Error> delete_property_local(const Multiname& name, Activation& activation) const;
    bool has_own_property(const Multiname& name) const;
    std::expected<bool, Error> has_own_property_string(common::AvmString name, Activation& activation) const;
    std::expected<bool, Error> has_property_via_in(const Multiname& name, Activation& activation) const;
    bool property_is_enumerable(common::AvmString name) const;
    std::expected<uint32_t, Error> get_next_enumerant(uint32_t cursor, Activation& activation) const;
    std::expected<Value, Error> get_enumerant_name(uint32_t cursor, Activation& activation) const;
    std::expected<Value, Error> get_enumerant_value(uint32_t cursor, Activation& activation) const;
    // The fast indexed read of arrays, byte arrays and vectors; none elsewhere.
    std::optional<Value> get_index_property(uint32_t index) const;
    // The own dynamic property only (no traits, no prototypes).
    std::optional<Value> get_dynamic_property(common::AvmString name) const;
    // Fatal on an instance of a sealed class; error 1000 when the table cannot grow.
    std::expected<void, Error> set_dynamic_property(common::AvmString name, const Value& value,
                                                    Activation& activation) const;
    // Coerces to the slot's declared type and stores.
    std::expected<void, Error> set_slot(uint32_t id, const Value& value, Activation& activation) const;
    bool is_of_type(const ClassData& cls) const;
    common::AvmString to_string(Activation& activation) const;
    // "ScriptObject(ScriptObject { name: \"Object\", ptr: 0x... })".
    std::string debug_string() const;

    // -- Accessors of the shared data ---------------------------------------
    gc::Gc<ClassData> instance_class() const { return ptr_->instance_class(); }
    gc::Gc<VTableData> vtable() const;
    Object proto() const;
    void set_proto(gc::Mutation& mc, Object proto) const;
    const Value& get_slot(uint32_t id) const;
    // The cached bound method of a dispatch id.
    std::optional<Object> get_bound_method(uint32_t disp_id) const;
    void install_bound_method(gc::Mutation& mc, uint32_t disp_id, Object function) const;
    void set_local_property_is_enumerable(gc::Mutation& mc, common::AvmString name, bool enumerable) const;

private:
    gc::Gc<ObjectBase> ptr_;
};

// The weak form of the handle: it does not keep the object alive.
class WeakObject {
public:
    WeakObject() = default;
    explicit WeakObject(Object o) : ptr_(o.ptr().downgrade()) {}
    // The object while it is alive, none once the collector found it unreachable.
    std::optional<Object> upgrade(gc::Mutation& mc) const {
        auto p = ptr_.upgrade(mc);
        if (!p) return std::nullopt;
        return Object(p);
    }
    bool is_dead(const gc::Mutation& mc) const { return ptr_.is_dead(mc); }
    // Identity; never dereference it.
    const void* as_ptr() const { return ptr_.as_ptr(); }
    friend bool operator==(const WeakObject& a, const WeakObject& b) { return a.ptr_ == b.ptr_; }
    void trace(gc::Tracer& t) const { t.visit_weak(ptr_); }

private:
    gc::GcWeak<ObjectBase> ptr_;
};

}  // namespace vindle::avm2
