#pragma once
// `QName`: the name a trait, class or global definition is declared under (one
// namespace, one local name).

#include <string>

#include "core/avm2/multiname.hpp"

namespace vindle::avm2 {

class QName {
public:
    QName() = default;
    QName(Namespace ns, AvmString name) : ns_(ns), name_(name) {}

    static Result<QName> from_abc_multiname(TranslationUnit& unit, uint32_t index, Activation& activation);
    // "URI::name" or "package.Name"; without a separator, public at VM_INTERNAL.
    static QName from_qualified_name(Activation& activation, wstr::WStr text);

    Namespace ns() const { return ns_; }
    AvmString local_name() const { return name_; }

    // "flash.display::Sprite", or the bare local name.
    wstr::WString to_qualified_name() const;
    std::string to_qualified_name_no_mc() const { return to_qualified_name().to_utf8(); }
    // "flash.display.Sprite", or the bare local name.
    wstr::WString to_qualified_name_err_message() const;
    std::string err_message_utf8() const { return to_qualified_name_err_message().to_utf8(); }

    Multiname to_multiname() const { return Multiname::new_qname(ns_, name_); }

    void trace(gc::Tracer& t) const {
        ns_.trace(t);
        t.visit(name_.repr());
    }

private:
    Namespace ns_;
    AvmString name_;
};

}  // namespace vindle::avm2
