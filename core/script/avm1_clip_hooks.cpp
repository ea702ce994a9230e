// The boolean of an AVM1 property value as a clip reads it.

#include "core/script/avm1_clip_hooks.hpp"

#include <cmath>

namespace vindle::display_object {

bool avm1_value_to_bool(const Avm1Value& value, uint8_t swf_version, Avm1ClipHooks& hooks) {
    // NaN needs its own test because NaN != 0.0 holds, which would make it true.
    auto number_rule = [](double n) { return n != 0.0 && !std::isnan(n); };
    // Has one overload per alternative of the variant, so std::visit accepts it; a new alternative
    // needs an overload here too.
    struct Visitor {
        uint8_t version;
        Avm1ClipHooks& hooks;
        decltype(number_rule)& numbers;
        bool operator()(Avm1Value::Undefined) const { return false; }
        bool operator()(Avm1Value::Null) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(double n) const { return numbers(n); }
        bool operator()(const wstr::WString& s) const {
            // The string "0" is true from version 7 on because it is not empty; in version 6 it is
            // false if the engine converts it to 0.
            if (version >= 7) return !s.is_empty();
            return numbers(hooks.string_to_number(s, version));
        }
        bool operator()(Avm1Value::Object) const { return true; }
        bool operator()(const DisplayObject&) const { return true; }
    };
    return std::visit(Visitor{swf_version, hooks, number_rule}, value.value);
}

}  // namespace vindle::display_object
