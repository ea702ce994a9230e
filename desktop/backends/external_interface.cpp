/*
 * Plays the part of a web page's script for calls a movie makes outwards. The method name is
 * checked first, then, for eval, its single argument; both checks need a spoofed URL to be set,
 * and whatever is left ends in a warning and null.
 */
#include "desktop/backends/external_interface.hpp"

#include <fmt/format.h>
#include <array>

#include "base/log.hpp"

namespace vindle::desktop {
namespace {

auto external_interface_log() { return vindle::logger("vindle_desktop::external_interface"); }

// Exact, case-sensitive comparison: "Window.location.href" matches nothing.
bool one_of(std::string_view name, const std::array<std::string_view, 3>& names) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

// These are compared with the method name, while the shorter list below is compared with the
// argument of eval.
constexpr std::array<std::string_view, 3> LOCATION_TO_STRING{
    "top.location.href.toString", "window.location.href.toString", "document.location.href.toString"};
constexpr std::array<std::string_view, 3> LOCATION{"top.location.href", "window.location.href",
                                                   "document.location.href"};

}  // namespace

external::Value DesktopExternalInterfaceProvider::call_method(UpdateContext&, std::string_view name,
                                                              std::span<const external::Value> args) {
    return answer(name, args);
}

// With a spoofed URL, calling "window.location.href.toString" or eval with "window.location.href"
// returns it. Eval with "1+1", or with two arguments, is logged with its argument list and gives
// null. Without a URL the address calls take the same warning paths.
external::Value DesktopExternalInterfaceProvider::answer(std::string_view name,
                                                         std::span<const external::Value> args) const {
    if (spoofed_url_ && one_of(name, LOCATION_TO_STRING)) return external::Value::from_string(*spoofed_url_);
    if (name == "eval") {
        if (spoofed_url_ && args.size() == 1 && args[0].kind == external::Value::Kind::String &&
            one_of(args[0].string, LOCATION))
            return external::Value::from_string(*spoofed_url_);
        std::string list = "[";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) list += ", ";
            list += external::debug_string(args[i]);
        }
        list += "]";
        external_interface_log()->warn("Trying to call eval with ExternalInterface: {}", list);
        return external::Value::null();
    }
    external_interface_log()->warn("Trying to call unknown ExternalInterface method: {}", name);
    return external::Value::null();
}

}  // namespace vindle::desktop
