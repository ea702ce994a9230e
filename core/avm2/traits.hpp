#pragma once
// `Trait`: one fixed member an ABC class, class side, script or activation
// declares (a slot, constant, method, getter, setter or nested class).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/avm2/metadata.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/property.hpp"
#include "core/avm2/qname.hpp"

namespace vindle::avm2 {

enum class TraitKind : uint8_t { Slot, Const, Method, Getter, Setter, Class };

namespace TraitAttributes {
inline constexpr uint8_t FINAL = 1;
inline constexpr uint8_t OVERRIDE = 2;
}  // namespace TraitAttributes

class Trait {
public:
    static Result<Trait> from_abc_trait(TranslationUnit& unit, const swf::avm2::Trait& abc,
                                        Activation& activation);
    // As `from_abc_trait`, filling a default-constructed trait where it will
    // live (a list of traits read one after another builds none elsewhere).
    // On an error `out` is left partly filled.
    static Result<void> read_abc_trait(Trait& out, TranslationUnit& unit, const swf::avm2::Trait& abc,
                                       Activation& activation);

    static Trait slot(QName name, TraitKind kind, uint32_t slot_id, PropertyClass type, Value default_value) {
        Trait t;
        t.name_ = name;
        t.kind_ = kind;
        t.id_ = slot_id;
        t.type_ = type;
        t.default_value_ = default_value;
        return t;
    }
    static Trait method_like(QName name, TraitKind kind, uint32_t disp_id, Method m) {
        Trait t;
        t.name_ = name;
        t.kind_ = kind;
        t.id_ = disp_id;
        t.method_ = m;
        return t;
    }
    static Trait class_(QName name, uint32_t slot_id, gc::Gc<ClassData> c) {
        Trait t;
        t.name_ = name;
        t.kind_ = TraitKind::Class;
        t.id_ = slot_id;
        t.cls_ = c;
        return t;
    }

    const QName& name() const { return name_; }
    // The script-name hash of the local name (see `name_hash`): known from the
    // pool for traits read from a file, computed otherwise.
    uint64_t name_hash() const {
        return name_hash_ != 0 ? name_hash_ : wstr::str_hash_fnv(name_.local_name().as_wstr());
    }
    // The hash when it is known without computing it; 0 otherwise.
    uint64_t known_name_hash() const { return name_hash_; }
    TraitKind kind() const { return kind_; }
    bool is_slot_like() const {
        return kind_ == TraitKind::Slot || kind_ == TraitKind::Const || kind_ == TraitKind::Class;
    }
    bool is_method_like() const {
        return kind_ == TraitKind::Method || kind_ == TraitKind::Getter || kind_ == TraitKind::Setter;
    }
    uint32_t slot_id() const { return id_; }
    uint32_t disp_id() const { return id_; }
    Method method() const { return method_; }
    gc::Gc<ClassData> class_() const { return cls_; }
    const PropertyClass& type() const { return type_; }
    const Value& default_value() const { return default_value_; }
    uint8_t attributes() const { return attributes_; }
    bool is_final() const { return attributes_ & TraitAttributes::FINAL; }
    bool is_override() const { return attributes_ & TraitAttributes::OVERRIDE; }
    void set_attributes(uint8_t a) { attributes_ = a; }
    // The trait's metadata; null when the file gave none.
    const std::vector<Metadata>* metadata() const { return metadata_.get(); }

    void trace(gc::Tracer& t) const;

private:
    QName name_;
    uint64_t name_hash_ = 0;  // 0: not known
    TraitKind kind_ = TraitKind::Slot;
    uint8_t attributes_ = 0;
    uint32_t id_ = 0;
    PropertyClass type_;
    Value default_value_;
    Method method_;
    gc::Gc<ClassData> cls_;
    // Shared by copies of the trait; most traits have none.
    std::shared_ptr<const std::vector<Metadata>> metadata_;
};

// The value a slot holds when no default is declared.
Value default_value_for_type(const Multiname* type_name);

}  // namespace vindle::avm2
