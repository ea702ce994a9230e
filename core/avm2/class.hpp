#pragma once
// `Class`: an AS3 class as the VM sees it. Every ABC class becomes two linked
// classes: the i_class (instance side) and the c_class (class side, named with
// a trailing "$"). After creation a class's traits are loaded, it is validated
// against its superclasses, its interfaces gathered and its vtable built.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/avm2/method.hpp"
#include "core/avm2/qname.hpp"
#include "core/avm2/traits.hpp"

namespace vindle::avm2 {

class VTableData;
class TranslationUnit;
class ClassObject;

namespace ClassAttributes {
inline constexpr uint8_t SEALED = 1;
inline constexpr uint8_t FINAL = 2;
inline constexpr uint8_t INTERFACE = 4;
inline constexpr uint8_t GENERIC = 8;
}  // namespace ClassAttributes

enum class BuiltinType : uint8_t { Int, Uint, Number, Boolean, Void, Object, String, ScriptGlobal };

// An instance allocator: makes the new object of the class object being
// constructed (instance class, prototype and instance vtable from it).
using AllocatorFn = Result<Object> (*)(Activation& activation, ClassObject class_object);
using NativeFn = NativeMethodImpl;

// Allocates a plain script object (the default allocator; object/script_object).
Result<Object> scriptobject_allocator(Activation& activation, ClassObject class_object);

class ClassData final : public gc::Object {
public:
    enum class Link : uint8_t { Unlinked, ToClass, ToInstance };

    // User-provided, so a new class is built by its member initialisers alone
    // (no zero-fill of the whole cell first).
    ClassData();
    void trace(gc::Tracer& t) const override;

    QName name;
    bool has_param = false;
    gc::Gc<ClassData> param;  // null with has_param: Vector.<*>
    gc::Gc<ClassData> superclass;
    uint8_t attributes = 0;
    std::optional<Namespace> protected_namespace;
    std::vector<gc::Gc<ClassData>> declared_interfaces;
    std::optional<std::vector<gc::Gc<ClassData>>> full_interfaces;
    AllocatorFn allocator = scriptobject_allocator;
    Method initializer;
    NativeFn call_handler = nullptr;
    NativeFn native_constructor = nullptr;
    // What `native_constructor` found on a construction, kept for the next
    // ones of the same class object: that class object and the Function
    // class object the frames it stands in for were found with (both held,
    // so that neither address can come back as another object's), and the
    // length of those frames' windows, the constructor's own included. Kept
    // only once the constructor is verified and ready to run (which it stays
    // for good), so that a construction that finds its plan reads nothing of
    // the constructor. Empty until a construction finds them.
    struct NativeConstructionPlan {
        avm2::Object class_object;
        avm2::Object function_class;
        uint32_t windows = 0;
    } native_construction_plan;
    std::optional<std::vector<Trait>> traits;
    gc::Gc<VTableData> vtable;
    Link link = Link::Unlinked;
    gc::Gc<ClassData> linked;
    std::vector<avm2::Object> class_objects;
    // Only the generic Vector class: parameter (null for *) to specialization.
    std::vector<std::pair<gc::Gc<ClassData>, gc::Gc<ClassData>>> specializations;
    std::optional<BuiltinType> builtin_type;

    bool is_c_class() const { return link == Link::ToInstance; }
    bool is_i_class() const { return link == Link::ToClass; }
    bool is_final() const { return attributes & ClassAttributes::FINAL; }
    bool is_interface() const { return attributes & ClassAttributes::INTERFACE; }
    bool is_sealed() const { return attributes & ClassAttributes::SEALED; }
    bool is_generic() const { return attributes & ClassAttributes::GENERIC; }
    gc::Gc<ClassData> c_class() const { return link == Link::ToClass ? linked : gc::Gc<ClassData>(); }
    gc::Gc<ClassData> i_class() const { return link == Link::ToInstance ? linked : gc::Gc<ClassData>(); }

    // Checked reads of the set-once parts.
    const std::vector<Trait>& traits_checked() const;
    const std::vector<gc::Gc<ClassData>>& interfaces_checked() const;
    gc::Gc<VTableData> vtable_checked() const;
    // Whether `other` is this class or one of its superclasses.
    bool has_class_in_chain(const ClassData* other) const;
};

// "Class { name: \"flash.display::Sprite\" }"
std::string debug_string(const ClassData& c);

// The operations on classes.
class Class {
public:
    static Result<gc::Gc<ClassData>> instance_from_abc_index(TranslationUnit& unit, uint32_t index,
                                                             Activation& activation);
    static Result<gc::Gc<ClassData>> class_from_abc_index(TranslationUnit& unit, uint32_t index,
                                                          gc::Gc<ClassData> class_class,
                                                          Activation& activation);
    // A class made directly by the runtime (no ABC record).
    static gc::Gc<ClassData> custom_new(gc::Mutation& mc, QName name, gc::Gc<ClassData> superclass,
                                        Method initializer, std::vector<Trait> traits);
    static void link_with_c_class(gc::Mutation& mc, gc::Gc<ClassData> i_class, gc::Gc<ClassData> c_class);

    static Result<void> load_abc_traits(gc::Gc<ClassData> cls, TranslationUnit& unit,
                                        const std::vector<swf::avm2::Trait>& traits, Activation& activation);
    static Result<void> validate_class(gc::Gc<ClassData> cls, Activation& activation,
                                       bool allow_class_traits);
    static Result<void> validate_signatures(gc::Gc<ClassData> cls, Activation& activation);
    static Result<void> bind_methods(gc::Gc<ClassData> cls, Activation& activation);
    static Result<std::vector<gc::Gc<ClassData>>> gather_interfaces(gc::Gc<ClassData> cls,
                                                                    Activation& activation);
    // False when the vtable build meets a slot conflict.
    static bool init_vtable_with_interfaces(gc::Gc<ClassData> cls, Activation& activation,
                                            std::vector<gc::Gc<ClassData>> interfaces);
    static Result<void> init_vtable(gc::Gc<ClassData> cls, Activation& activation);
    // The Vector specialization of `generic` for `param` (null: *).
    static gc::Gc<ClassData> with_type_param(Activation& activation, gc::Gc<ClassData> generic,
                                             gc::Gc<ClassData> param);
    static common::AvmString dollar_removed_name(gc::Mutation& mc, common::AvmString name);
    // The class of a method body's activation object: its slots are the body's traits.
    static Result<gc::Gc<ClassData>> for_activation(Activation& activation, TranslationUnit& unit,
                                                    Method method, const swf::avm2::MethodBody& body);
};

}  // namespace vindle::avm2
