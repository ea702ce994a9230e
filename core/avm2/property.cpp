/*
 * Prints a fixed property for debugging and turns the declared type of a slot into a class. A type
 * given by name is looked up in its domain on the first request, and the object then rewrites
 * itself to hold the class, so later requests skip the lookup.
 */
#include "core/avm2/property.hpp"

#include <fmt/format.h>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

std::string Property::debug_string() const {
    auto opt = [](std::optional<uint32_t> v) {
        return v ? fmt::format("Some({})", *v) : std::string("None");
    };
    switch (kind_) {
        case Kind::Virtual: return fmt::format("Virtual {{ get: {}, set: {} }}", opt(get()), opt(set()));
        case Kind::Method: return fmt::format("Method {{ disp_id: {} }}", id_);
        case Kind::Slot: return fmt::format("Slot {{ slot_id: {} }}", id_);
        case Kind::ConstSlot: return fmt::format("ConstSlot {{ slot_id: {} }}", id_);
    }
    return "?";
}

void PropertyClass::trace(gc::Tracer& t) const {
    t.visit(cls_);
    t.visit(name_);
    t.visit(domain_);
}

Result<gc::Gc<ClassData>> PropertyClass::get_class(Activation& activation) {
    switch (kind_) {
        case Kind::Any: return gc::Gc<ClassData>();
        case Kind::Class: return cls_;
        case Kind::Name: break;
    }
    // A failed or empty lookup returns before the object is changed, so the name is kept and a
    // later call tries again.
    auto cls = VINDLE_TRY(Domain::get_class(activation, domain_, name_->m));
    if (!cls)
        return fail(
            Error::host("Could not resolve class " + name_->m.debug_string() + " for property class lookup"));
    *this = of_class(cls);
    return cls;
}

}  // namespace vindle::avm2
