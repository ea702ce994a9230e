#pragma once
// `Property`: a fixed property as a trait map holds it (a slot, a constant
// slot, a method or an accessor pair, each by index). `PropertyClass`: the
// declared type of a slot, resolved from its name on first use.

#include <cstdint>
#include <optional>
#include <string>

#include "core/avm2/error.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class ClassData;
class DomainData;
class MultinameData;

class Property {
public:
    enum class Kind : uint8_t { Virtual, Method, Slot, ConstSlot };

    static Property virtual_(std::optional<uint32_t> get, std::optional<uint32_t> set) {
        Property p(Kind::Virtual, get.value_or(0));
        p.has_get_ = get.has_value();
        p.has_set_ = set.has_value();
        p.set_ = set.value_or(0);
        return p;
    }
    static Property method(uint32_t disp_id) { return Property(Kind::Method, disp_id); }
    static Property slot(uint32_t slot_id) { return Property(Kind::Slot, slot_id); }
    static Property const_slot(uint32_t slot_id) { return Property(Kind::ConstSlot, slot_id); }

    Kind kind() const { return kind_; }
    uint32_t disp_id() const { return id_; }
    uint32_t slot_id() const { return id_; }
    std::optional<uint32_t> get() const { return has_get_ ? std::optional<uint32_t>(id_) : std::nullopt; }
    std::optional<uint32_t> set() const { return has_set_ ? std::optional<uint32_t>(set_) : std::nullopt; }

    friend bool operator==(const Property& a, const Property& b) {
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::Virtual) return a.get() == b.get() && a.set() == b.set();
        return a.id_ == b.id_;
    }
    // "Slot { slot_id: 2 }", "Virtual { get: Some(3), set: None }".
    std::string debug_string() const;

private:
    Property(Kind k, uint32_t id) : kind_(k), id_(id) {}
    Kind kind_;
    bool has_get_ = false;
    bool has_set_ = false;
    uint32_t id_ = 0;
    uint32_t set_ = 0;
};

class PropertyClass {
public:
    enum class Kind : uint8_t { Any, Class, Name };

    PropertyClass() = default;  // Any
    static PropertyClass of_class(gc::Gc<ClassData> c) {
        PropertyClass p;
        p.kind_ = Kind::Class;
        p.cls_ = c;
        return p;
    }
    static PropertyClass name(gc::Gc<MultinameData> name, gc::Gc<DomainData> domain) {
        PropertyClass p;
        p.kind_ = Kind::Name;
        p.name_ = name;
        p.domain_ = domain;
        return p;
    }

    Kind kind() const { return kind_; }
    gc::Gc<ClassData> class_() const { return cls_; }
    gc::Gc<MultinameData> type_name() const { return name_; }
    gc::Gc<DomainData> domain() const { return domain_; }

    // The class, none for Any; a name is resolved and replaced by its class.
    Result<gc::Gc<ClassData>> get_class(Activation& activation);

    void trace(gc::Tracer& t) const;

private:
    Kind kind_ = Kind::Any;
    gc::Gc<ClassData> cls_;
    gc::Gc<MultinameData> name_;
    gc::Gc<DomainData> domain_;
};

}  // namespace vindle::avm2
