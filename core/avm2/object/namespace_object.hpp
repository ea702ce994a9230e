#pragma once
// A Namespace object: the script face of one `Namespace`.

#include "core/avm2/namespace.hpp"
#include "core/avm2/object.hpp"

namespace vindle::avm2 {

class NamespaceObjectData final : public TObject {
public:
    static constexpr ObjectKind KIND = ObjectKind::NamespaceObject;
    explicit NamespaceObjectData(Namespace ns) : ns_(ns) {}
    ObjectKind kind() const override { return KIND; }
    void trace(gc::Tracer& t) const override { ns_.trace(t); }
    std::string display_text() const override { return ns_.uri_wstr().to_utf8(); }
    Namespace ns() const { return ns_; }

private:
    Namespace ns_;
};

}  // namespace vindle::avm2
