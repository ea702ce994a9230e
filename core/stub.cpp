#include "core/stub.hpp"

#include "base/log.hpp"

namespace vindle {

std::string to_string(const Stub& stub) {
    auto with_detail = [&](std::string text) {
        if (stub.detail) text += " " + *stub.detail;
        return text;
    };
    switch (stub.form) {
        case Stub::Form::Avm1Method: return with_detail("AVM1 " + stub.class_name + "." + stub.member + "()");
        case Stub::Form::Avm2Method: return with_detail("AVM2 " + stub.class_name + "." + stub.member + "()");
        case Stub::Form::Avm2Getter: return "AVM2 " + stub.class_name + "." + stub.member + " getter";
        case Stub::Form::Avm2Setter: return "AVM2 " + stub.class_name + "." + stub.member + " setter";
        case Stub::Form::Avm2Constructor: return with_detail("AVM2 " + stub.class_name + " constructor");
        case Stub::Form::Other: return with_detail(stub.class_name + "." + stub.member + "()");
    }
    return stub.class_name;
}

bool StubCollection::encounter(const Stub& stub) {
    auto [it, inserted] = met_.insert(stub);
    if (inserted) logger("vindle_core::stub")->warn("Encountered stub: {}", to_string(*it));
    return inserted;
}

}  // namespace vindle
