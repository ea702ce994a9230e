// The flash.net package natives: class aliases and the navigation that
// navigateToURL hands to the host.

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::net {

namespace {

// A missing argument reads as null here, which the kind tests below treat like any other value
// that is not a string.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::null(); }

// Keeps one output entry per array element, so two lists made this way can be paired by index.
// Anything that is not an array gives an empty list.
std::vector<std::string> texts_of(Activation& activation, const Value& v) {
    std::vector<std::string> out;
    auto* a = v.is_object() ? v.as_object().as<ArrayObjectData>() : nullptr;
    if (a == nullptr) return out;
    auto storage = a->storage();
    for (size_t i = 0; i < storage->length(); ++i) {
        // A hole in the array is read as undefined and goes through the normal string conversion.
        Value e = storage->get(i).value_or(Value::undefined());
        auto s = e.coerce_to_string(activation);
        // A failed conversion leaves an empty string in its place. Dropping the entry would shift
        // all later names against their values.
        out.push_back(s ? s->to_utf8() : std::string());
    }
    return out;
}

}  // namespace

// The alias must already be a string: a number is not converted but fails with error 2007, just as
// null does.
Result<Value> register_class_alias(Activation& activation, Value, std::span<const Value> args) {
    const Value alias = arg(args, 0);
    const Value cls = arg(args, 1);
    if (alias.kind() != Value::Kind::String) return fail(make_error_2007(activation, "aliasName"));
    // An object that is not a class yields an empty optional, so it is reported the same way as
    // null.
    auto co = cls.is_object() ? ClassObject::from_object(cls.as_object()) : std::nullopt;
    if (!co) return fail(make_error_2007(activation, "classObject"));
    activation.avm2().register_class_alias(activation.gc(), alias.as_string(), *co);
    return Value::undefined();
}

Result<Value> get_class_by_alias(Activation& activation, Value, std::span<const Value> args) {
    const Value alias = arg(args, 0);
    if (alias.kind() != Value::Kind::String) return fail(make_error_2007(activation, "aliasName"));
    if (auto co = activation.avm2().get_class_by_alias(alias.as_string()))
        return Value::object(co->as_object());
    // An alias nobody registered raises error 1014 with the alias in the message, instead of
    // returning null.
    return fail(make_error_1014(activation, false, alias.as_string().to_utf8()));
}

Result<Value> _navigate(Activation& activation, Value, std::span<const Value> args) {
    UpdateContext* context = activation.context;
    // Without a navigator the request is dropped silently, before any argument is converted.
    if (context == nullptr || context->navigator == nullptr) return Value::undefined();
    auto text = [&](size_t i) {
        const Value v = arg(args, i);
        // No conversion is tried: anything but a string, including a missing argument, becomes the
        // text "null".
        return v.kind() == Value::Kind::String ? v.as_string().to_utf8() : std::string("null");
    };
    const std::string url = text(0);
    const std::string window = text(1);
    std::string method = text(2);
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values, which a plain char may hold for non-ASCII bytes.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only POST in any letter case selects Post. All other text falls back to Get, so "put" and a
    // null method are both sent as Get.
    const NavigationMethod how = method == "POST" ? NavigationMethod::Post : NavigationMethod::Get;
    std::vector<std::string> names = texts_of(activation, arg(args, 3));
    std::vector<std::string> values = texts_of(activation, arg(args, 4));
    FormVariables vars;
    // Stops at the shorter list: three names with two values give two pairs, and the third name is
    // dropped.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        vars.emplace_back(std::move(names[i]), std::move(values[i]));
    context->navigator->navigate_to_url_normalized(url, window, std::make_pair(how, std::move(vars)));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::net
