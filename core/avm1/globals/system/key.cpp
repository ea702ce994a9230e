// The `Key` object: the keyboard state the player's input memory keeps, and the
// listener lists of `Key`, `Mouse` and `Selection` that the player's key, mouse
// and focus broadcasts call (the globals movie replaces them with AsBroadcaster's
// when a player starts; an engine without it keeps these).

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/context.hpp"
#include "core/input.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t KEY_DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
constexpr uint16_t DE_DD_RO = KEY_DE_DD | Attribute::READ_ONLY;

Result<Value> is_down(Activation& a, Object, std::span<const Value> args) {
    if (args.empty() || a.context.input == nullptr) return Value::boolean(false);
    auto code = args[0].coerce_to_u32(a);
    if (!code) return std::unexpected(code.error());
    return Value::boolean(a.context.input->is_key_down(KeyCode{*code}));
}

Result<Value> is_toggled(Activation& a, Object, std::span<const Value> args) {
    if (args.empty() || a.context.input == nullptr) return Value::boolean(false);
    auto code = args[0].coerce_to_u32(a);
    if (!code) return std::unexpected(code.error());
    return Value::boolean(a.context.input->is_key_toggled(KeyCode{*code}));
}

Result<Value> get_code(Activation& a, Object, std::span<const Value>) {
    if (a.context.input == nullptr) return Value(0.0);
    return Value(static_cast<double>(a.context.input->last_key().value));
}

Result<Value> get_ascii(Activation& a, Object, std::span<const Value>) {
    if (a.context.input == nullptr) return Value(0.0);
    return Value(static_cast<double>(a.context.input->last_char().value_or(0)));
}

// The broadcaster's list, made on first use.
Result<Object> listeners_of(Activation& a, Object broadcaster) {
    auto v = obj::get(a, broadcaster, a.str("_listeners"));
    if (!v) return std::unexpected(v.error());
    if (Object list = v->object_or_null()) return list;
    Object list = ArrayBuilder(a).empty();
    obj::define_value(a.gc(), broadcaster, a.str("_listeners"), Value(list), Attribute::DONT_ENUM);
    return list;
}

// Removes every entry identical to `listener`; true when there was one.
Result<bool> remove_from(Activation& a, Object list, Value listener) {
    auto len = obj::length(a, list);
    if (!len) return std::unexpected(len.error());
    std::vector<Value> kept;
    bool found = false;
    for (int32_t i = 0; i < *len; ++i) {
        Value v = obj::get_element(a, list, i);
        if (Value::identical(v, listener))
            found = true;
        else
            kept.push_back(v);
    }
    if (!found) return false;
    for (size_t i = 0; i < kept.size(); ++i)
        if (auto r = obj::set_element(a, list, static_cast<int32_t>(i), kept[i]); !r)
            return std::unexpected(r.error());
    if (auto r = obj::set_length(a, list, static_cast<int32_t>(kept.size())); !r)
        return std::unexpected(r.error());
    return true;
}

Result<Value> add_listener(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value::boolean(false);
    const Value listener = args.empty() ? Value() : args[0];
    auto list = listeners_of(a, self);
    if (!list) return std::unexpected(list.error());
    // A listener is kept once, at the end.
    if (auto r = remove_from(a, *list, listener); !r) return std::unexpected(r.error());
    auto len = obj::length(a, *list);
    if (!len) return std::unexpected(len.error());
    if (auto r = obj::set_element(a, *list, *len, listener); !r) return std::unexpected(r.error());
    return Value::boolean(true);
}

Result<Value> remove_listener(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value::boolean(false);
    const Value listener = args.empty() ? Value() : args[0];
    auto list = listeners_of(a, self);
    if (!list) return std::unexpected(list.error());
    auto r = remove_from(a, *list, listener);
    if (!r) return std::unexpected(r.error());
    return Value::boolean(*r);
}

}  // namespace

namespace key {

std::span<const Declaration> declarations() {
    static const std::vector<Declaration> table{
        Declaration::constant("CAPSLOCK", Value(20.0), DE_DD_RO),
        Declaration::constant("BACKSPACE", Value(8.0), DE_DD_RO),
        Declaration::constant("DELETEKEY", Value(46.0), DE_DD_RO),
        Declaration::constant("INSERT", Value(45.0), DE_DD_RO),
        Declaration::constant("ESCAPE", Value(27.0), DE_DD_RO),
        Declaration::constant("SHIFT", Value(16.0), DE_DD_RO),
        Declaration::constant("CONTROL", Value(17.0), DE_DD_RO),
        Declaration::constant("TAB", Value(9.0), DE_DD_RO),
        Declaration::constant("END", Value(35.0), DE_DD_RO),
        Declaration::constant("HOME", Value(36.0), DE_DD_RO),
        Declaration::constant("PGDN", Value(34.0), DE_DD_RO),
        Declaration::constant("PGUP", Value(33.0), DE_DD_RO),
        Declaration::constant("RIGHT", Value(39.0), DE_DD_RO),
        Declaration::constant("LEFT", Value(37.0), DE_DD_RO),
        Declaration::constant("DOWN", Value(40.0), DE_DD_RO),
        Declaration::constant("UP", Value(38.0), DE_DD_RO),
        Declaration::constant("SPACE", Value(32.0), DE_DD_RO),
        Declaration::constant("ENTER", Value(13.0), DE_DD_RO),
        Declaration::constant("ALT", Value(18.0), DE_DD_RO),
        Declaration::method("getAscii", get_ascii, DE_DD_RO),
        Declaration::method("getCode", get_code, DE_DD_RO),
        Declaration::method("isDown", is_down, DE_DD_RO),
        Declaration::method("isToggled", is_toggled, DE_DD_RO),
        Declaration::method("addListener", add_listener, KEY_DE_DD),
        Declaration::method("removeListener", remove_listener, KEY_DE_DD),
    };
    return table;
}

std::span<const Declaration> listener_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("addListener", add_listener, KEY_DE_DD),
        Declaration::method("removeListener", remove_listener, KEY_DE_DD),
    };
    return table;
}

}  // namespace key

}  // namespace vindle::avm1
