// The `Mouse` object: showing and hiding the pointer through the host, and the
// trailer methods, which are not supported.

#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t MOUSE_DE_DD_RO = Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::READ_ONLY;

// Sets the pointer's visibility; 1 when it was hidden before, else 0.
Value set_visible(Activation& a, bool visible) {
    if (a.context.ui == nullptr) return Value(0.0);
    const bool was_visible = a.context.ui->mouse_visible();
    a.context.ui->set_mouse_visible(visible);
    return Value(was_visible ? 0.0 : 1.0);
}

Result<Value> show(Activation& a, Object, std::span<const Value>) { return set_visible(a, true); }
Result<Value> hide(Activation& a, Object, std::span<const Value>) { return set_visible(a, false); }

template <const char* Method>
Result<Value> unsupported(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("Mouse", Method));
    return Value();
}

constexpr char SET_TRAILER[] = "setTrailer";
constexpr char SET_TRAILER_POSITION[] = "setTrailerPosition";
constexpr char SET_TRAILER_MODE[] = "setTrailerMode";

}  // namespace

namespace mouse {

std::span<const Declaration> declarations() {
    static const std::vector<Declaration> table = [] {
        std::vector<Declaration> t{
            Declaration::method("show", show, MOUSE_DE_DD_RO),
            Declaration::method("hide", hide, MOUSE_DE_DD_RO),
            Declaration::method("setTrailer", unsupported<SET_TRAILER>, MOUSE_DE_DD_RO),
            Declaration::method("setTrailerPosition", unsupported<SET_TRAILER_POSITION>, MOUSE_DE_DD_RO),
            Declaration::method("setTrailerMode", unsupported<SET_TRAILER_MODE>, MOUSE_DE_DD_RO),
        };
        for (const Declaration& d : key::listener_declarations()) t.push_back(d);
        return t;
    }();
    return table;
}

}  // namespace mouse

}  // namespace vindle::avm1
