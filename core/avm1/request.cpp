// Requests built from an object's variables (getURL, loadVariables, LoadVars,
// XML.send...) and the fscommand messages that go to the host instead.
#include "core/avm1/fscommand.hpp"

#include <fmt/format.h>

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/fscommand.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Form encoding: letters, digits and "-._~" stay, a space is "+", every other
// byte is %XX.
void form_encode(std::string& out, std::string_view text) {
    for (char ch : text) {
        // The cast comes first because a plain char may be signed, and a byte above 0x7F would
        // then be negative. The two UTF-8 bytes of "é" come out as %C3%A9.
        const auto b = static_cast<uint8_t>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out.push_back(ch);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out += fmt::format("%{:02X}", b);
        }
    }
}

}  // namespace

// Keeps the order of the pairs and merges nothing: (a, 1) and (b, "x y") give "a=1&b=x+y". No
// pairs give an empty string.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) out.push_back('&');
        form_encode(out, pairs[i].first);
        out.push_back('=');
        form_encode(out, pairs[i].second);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Activation::object_into_form_values(Object o) {
    std::vector<std::pair<std::string, std::string>> out;
    for (AvmString key : obj::get_keys(*this, o, false)) {
        auto v = obj::get(*this, o, key);
        // A failed read counts as undefined and a failed conversion sends the text "undefined", so
        // one bad property does not keep the others out of the request.
        Value value = v ? *v : Value();
        auto s = value.coerce_to_string(*this);
        std::string text = s ? s->to_utf8() : std::string("undefined");
        std::string name = key.to_utf8();
        bool replaced = false;
        // Names are compared as UTF-8. A repeated name keeps its first place and takes the last
        // value: a=1, b=2, a=3 becomes a=3, b=2.
        for (auto& [n, val] : out) {
            if (n == name) {
                val = std::move(text);
                replaced = true;
                break;
            }
        }
        if (!replaced) out.emplace_back(std::move(name), std::move(text));
    }
    return out;
}

Request Activation::object_into_request(Object o, AvmString url_str, std::optional<NavigationMethod> method) {
    std::string url = url_str.to_utf8();
    // Returns before the object is read: without a method no variables are sent.
    if (!method) return Request::get(std::move(url));
    const std::string query = form_urlencode(object_into_form_values(o));
    if (*method == NavigationMethod::Post) {
        return Request::post(std::move(url), std::pair{std::vector<uint8_t>(query.begin(), query.end()),
                                                       std::string("application/x-www-form-urlencoded")});
    }
    // "x.php" becomes "x.php?a=1", while "x.php?b=2" already has a query and becomes
    // "x.php?b=2&a=1".
    url.push_back(url.find('?') == std::string::npos ? '?' : '&');
    url += query;
    return Request::get(std::move(url));
}

namespace fscommand {

// Gives the text after the prefix, so "FSCommand:quit" yields "quit" and a bare "fscommand:" an
// empty string; nullopt means an ordinary URL.
std::optional<AvmString> parse(common::StringContext& s, AvmString url) {
    static const wstr::WStr PREFIX("fscommand:");
    wstr::WStr u = url.as_wstr();
    // Must precede the slice below, which needs at least a prefix's length of text.
    if (u.len() < PREFIX.len()) return std::nullopt;
    if (!wstr::str_eq_ignore_case(u.slice(0, PREFIX.len()), PREFIX)) return std::nullopt;
    return s.substring(url, PREFIX.len(), u.len());
}

void handle(UpdateContext& context, AvmString command, AvmString args) {
    const std::string cmd = command.to_utf8();
    const std::string arg = args.to_utf8();
    // A missing host backend counts as unhandled, just like a backend that returns false.
    const bool handled = context.fs_commands != nullptr && context.fs_commands->on_fs_command(cmd, arg);
    if (!handled) Avm1::log().warn("Unhandled FSCommand: {}", cmd);
}

}  // namespace fscommand

}  // namespace vindle::avm1
