#pragma once
// `CollatorObject`: a flash.globalization.Collator, holding its requested
// locale, its option bits and the ICU collator that serves the locale (none
// when ICU cannot open one: the collator then compares code units).

#include <cstdint>
#include <memory>

#include "core/avm2/globals/flash/globalization/icu_locale.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class CollatorObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::CollatorObject;
    CollatorObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        t.visit(requested_locale_.repr());
    }

    // Empty until the constructor has run.
    common::AvmString requested_locale() const { return requested_locale_; }
    void set_requested_locale(gc::Mutation& mc, common::AvmString s) {
        mc.barrier(s.repr().get());
        requested_locale_ = s;
    }

    uint8_t options = 0;          // icu::collator_option bits
    bool option_changed = false;  // set by every option setter
    icu::Status status = icu::Status::NoError;
    std::unique_ptr<icu::Collator> collator;

private:
    common::AvmString requested_locale_;
};

}  // namespace vindle::avm2
