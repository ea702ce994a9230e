// The `Stage` object: alignment, scale mode, size, the menu switch and the
// display state of the player's stage, and the `frameRate` name that movies
// served from the hosts of the player's list may use to change the frame rate.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/property_map.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "url/url.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Forwards script reads and writes of the `Stage` properties to the player's stage in the context,
// and answers with defaults when there is none. Setters that take text coerce it first, so a
// failing conversion reaches the script even where a forced setting or a missing stage then drops
// the value. A change of display state goes to the host, then to the stage, then to the listeners
// through fire_fullscreen_event. The `frameRate` name works apart from the table: is_frame_rate
// decides by the host of the base clip's movie whether it is special, and the two accessors work
// on the rate held in the context.
display_object::Stage* stage_stage_of(Activation& a) {
    return a.context.stage ? a.context.stage.get() : nullptr;
}

Value new_string(Activation& a, std::string_view text) { return Value(AvmString::new_utf8(a.gc(), text)); }

// Folds only `s`, so `ascii` has to be given in lower case: 'F' (70) in the script's text becomes
// 'f' (102), but an 'F' in the pattern would never match.
bool equals_ignoring_case(wstr::WStr s, std::string_view ascii) {
    if (s.len() != ascii.size()) return false;
    for (size_t i = 0; i < s.len(); ++i) {
        uint16_t u = s.unit(i);
        if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 32);
        if (u != static_cast<uint8_t>(ascii[i])) return false;
    }
    return true;
}

// Redraws after a change of the view.
void view_changed(Activation& a) { a.context.set_needs_render(); }

// The letters come in the fixed order L, T, R, B, so a stage aligned to the top and left reads
// "LT". No flag at all reads as the empty string, as does a missing stage.
Result<Value> get_align(Activation& a, Object, std::span<const Value>) {
    auto* stage = stage_stage_of(a);
    if (stage == nullptr) return new_string(a, "");
    const StageAlign al = stage->align();
    std::string out;
    if (al.contains(StageAlign::LEFT)) out += 'L';
    if (al.contains(StageAlign::TOP)) out += 'T';
    if (al.contains(StageAlign::RIGHT)) out += 'R';
    if (al.contains(StageAlign::BOTTOM)) out += 'B';
    return new_string(a, out);
}

// A call without arguments behaves like one with undefined. The coercion can run script code, and
// it does so even when a forced alignment makes the setter ignore the result.
Result<Value> set_align(Activation& a, Object, std::span<const Value> args) {
    const Value v = args.empty() ? Value() : args[0];
    auto s = v.coerce_to_string(a);
    if (!s) return std::unexpected(s.error());
    auto* stage = stage_stage_of(a);
    if (stage == nullptr || stage->forced_align()) return Value();
    stage->set_align(StageAlign::from_wstr(s->as_wstr()));
    view_changed(a);
    return Value();
}

Result<Value> get_scale_mode(Activation& a, Object, std::span<const Value>) {
    auto* stage = stage_stage_of(a);
    const StageScaleMode m = stage ? stage->scale_mode() : StageScaleMode::ShowAll;
    switch (m) {
        case StageScaleMode::ExactFit: return new_string(a, "exactFit");
        case StageScaleMode::NoBorder: return new_string(a, "noBorder");
        case StageScaleMode::NoScale: return new_string(a, "noScale");
        // ShowAll shares the return after the switch, which keeps a result on every path.
        case StageScaleMode::ShowAll: break;
    }
    return new_string(a, "showAll");
}

Result<Value> set_scale_mode(Activation& a, Object, std::span<const Value> args) {
    const Value v = args.empty() ? Value() : args[0];
    auto s = v.coerce_to_string(a);
    if (!s) return std::unexpected(s.error());
    auto* stage = stage_stage_of(a);
    if (stage == nullptr || stage->forced_scale_mode()) return Value();
    const wstr::WStr text = s->as_wstr();
    // Text that matches none of the names selects ShowAll instead of leaving the mode as it was.
    // Case does not matter: "NOSCALE" sets NoScale.
    StageScaleMode m = StageScaleMode::ShowAll;
    if (equals_ignoring_case(text, "exactfit"))
        m = StageScaleMode::ExactFit;
    else if (equals_ignoring_case(text, "noborder"))
        m = StageScaleMode::NoBorder;
    else if (equals_ignoring_case(text, "noscale"))
        m = StageScaleMode::NoScale;
    stage->set_scale_mode(m);
    view_changed(a);
    return Value();
}

Result<Value> get_width(Activation& a, Object, std::span<const Value>) {
    auto* stage = stage_stage_of(a);
    return Value(stage ? static_cast<double>(stage->stage_width()) : 0.0);
}

Result<Value> get_height(Activation& a, Object, std::span<const Value>) {
    auto* stage = stage_stage_of(a);
    return Value(stage ? static_cast<double>(stage->stage_height()) : 0.0);
}

Result<Value> get_show_menu(Activation& a, Object, std::span<const Value>) {
    auto* stage = stage_stage_of(a);
    return Value::boolean(stage ? stage->show_menu() : true);
}

// A missing argument counts as true here and is not converted from undefined. The SWF version is
// passed because the truth of a string depends on it. No redraw is requested.
Result<Value> set_show_menu(Activation& a, Object, std::span<const Value> args) {
    const bool show = args.empty() ? true : args[0].as_bool(a.swf_version);
    if (auto* stage = stage_stage_of(a)) stage->set_show_menu(show);
    return Value();
}

Result<Value> get_display_state(Activation& a, Object, std::span<const Value>) {
    auto* stage = stage_stage_of(a);
    return new_string(a, stage && stage->is_fullscreen() ? "fullScreen" : "normal");
}

Result<Value> set_display_state(Activation& a, Object, std::span<const Value> args) {
    const Value v = args.empty() ? Value() : args[0];
    auto s = v.coerce_to_string(a);
    if (!s) return std::unexpected(s.error());
    auto* stage = stage_stage_of(a);
    if (stage == nullptr || !stage->allow_fullscreen() || a.context.ui == nullptr) return Value();
    const wstr::WStr text = s->as_wstr();
    // Stays empty when the text is unknown or the stage is already in the wanted state, so setting
    // "fullScreen" twice asks the host once and fires one event.
    std::optional<bool> enter;
    if (equals_ignoring_case(text, "fullscreen") && !stage->is_fullscreen())
        enter = true;
    else if (equals_ignoring_case(text, "normal") && stage->is_fullscreen())
        enter = false;
    if (!enter) return Value();
    // A refusal of the host is not the movie's business: nothing changes.
    if (!a.context.ui->set_fullscreen(*enter)) return Value();
    // The state has to be stored before the event is fired, because fire_fullscreen_event reads it
    // back from the stage to build the listeners' argument.
    stage->set_display_state(*enter ? StageDisplayState::FullScreen : StageDisplayState::Normal);
    view_changed(a);
    // The local variable `stage` does not hide the namespace here: name lookup before `::` skips
    // variables.
    stage::fire_fullscreen_event(a.context);
    return Value();
}

// Bare lower-case host names without scheme or leading dot. Each one also covers its subdomains
// through the suffix match in is_frame_rate_host.
constexpr std::array<std::string_view, 9> DEFAULT_FRAME_RATE_HOSTS{
    "kongregate.com", "newgrounds.com", "ungrounded.net", "armorgames.com",       "addictinggames.com",
    "miniclip.com",   "notdoppler.com", "y8.com",         "crazymonkeygames.com",
};

}  // namespace

namespace stage {

// The table is built on the first call and lives until the program ends, so the returned span
// stays valid. `height` and `width` have no setter.
std::span<const Declaration> declarations() {
    static const std::vector<Declaration> table{
        Declaration::function_getter("align", get_align, set_align, 0),
        Declaration::function_getter("scaleMode", get_scale_mode, set_scale_mode, 0),
        Declaration::function_getter("height", get_height, nullptr, 0),
        Declaration::function_getter("width", get_width, nullptr, 0),
        Declaration::function_getter("showMenu", get_show_menu, set_show_menu, 0),
        Declaration::function_getter("displayState", get_display_state, set_display_state, 0),
    };
    return table;
}

// Copies the names into owning strings, since is_frame_rate_host takes a span of std::string.
std::vector<std::string> default_frame_rate_hosts() {
    return std::vector<std::string>(DEFAULT_FRAME_RATE_HOSTS.begin(), DEFAULT_FRAME_RATE_HOSTS.end());
}

// Accepts a host that equals an entry or is a subdomain of one. Movies loaded by a scheme other
// than http or https, and URLs that do not parse or have no host, are turned down.
bool is_frame_rate_host(std::string_view movie_url, std::span<const std::string> hosts) {
    auto url = url::Url::parse(movie_url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host()) return false;
    const std::string host = url->host()->serialize();
    if (host.empty()) return false;
    for (const std::string& h : hosts) {
        // An empty entry is a suffix of every host and would match one that ends in a dot.
        if (h.empty()) continue;
        if (host == h) return true;
        if (host.size() > h.size() && host.ends_with(h) && host[host.size() - h.size() - 1] == '.')
            return true;
    }
    return false;
}

// The name is compared with regard to case from SWF 7 on and without it before.
bool is_frame_rate(Activation& a, AvmString name) {
    if (!names_equal(name, a.strings().intern_static("frameRate").as_string(), a.swf_version >= 7))
        return false;
    if (!a.base_clip) return false;
    const common::SwfMovie movie = a.base_clip->movie();
    if (!movie) return false;
    // A list in the context replaces the defaults altogether, so an empty one allows no host.
    if (a.context.frame_rate_hosts != nullptr)
        return is_frame_rate_host(movie->url(), *a.context.frame_rate_hosts);
    static const std::vector<std::string> defaults = default_frame_rate_hosts();
    return is_frame_rate_host(movie->url(), defaults);
}

Value get_frame_rate(Activation& a) {
    return Value(a.context.frame_rate != nullptr ? *a.context.frame_rate : 0.0);
}

Result<void> set_frame_rate(Activation& a, Value value) {
    auto d = value.coerce_to_f64(a);
    if (!d) return std::unexpected(d.error());
    // Tested before the clamp, which would let NaN through and turn infinity into 1000. Finite
    // values out of range are pulled in: 0 becomes 0.01 and 5000 becomes 1000.
    if (!std::isfinite(*d) || a.context.forced_frame_rate || a.context.frame_rate == nullptr) return {};
    *a.context.frame_rate = std::clamp(*d, 0.01, 1000.0);
    return {};
}

void fire_fullscreen_event(UpdateContext& context) {
    // Does nothing without an AVM1 runtime, a stage or a root clip, or when the root is an AVM2
    // object. Otherwise the handlers get one boolean, true for full screen.
    if (context.avm1 == nullptr || !context.stage) return;
    DisplayObject level0 = context.stage->root_clip();
    if (!level0 || level0->is_avm2_object()) return;
    const Value args[1] = {Value::boolean(context.stage->is_fullscreen())};
    context.avm1->notify_system_listeners(context, level0, "Stage", "onFullScreen", args);
}

}  // namespace stage

}  // namespace vindle::avm1
