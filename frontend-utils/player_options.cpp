/*
 * Converts PlayerOptions to and from the keys of a TOML table. Reading goes key by key through the
 * shared helpers, which report problems to the ParseContext, and a refused value leaves its option
 * empty without stopping the rest. Writing goes the other way through set_or_remove, which changes
 * the document and the parsed copy beside it in one step so that the two agree. Both directions
 * use the same word tables, indexed by enumerator value, so a word that was read is written back
 * unchanged.
 */
#include "frontend-utils/player_options.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace vindle::frontend_utils {

namespace {

// The position of the word is the enumerator's value, so "best" at index 3 of QUALITY becomes the
// enumerator with value 3. The match is exact, including case, and an unknown word gives nullopt.
template <class E, size_t N>
std::optional<E> word_to(const std::array<std::string_view, N>& words, std::string_view s) {
    for (size_t i = 0; i < N; ++i)
        if (words[i] == s) return static_cast<E>(i);
    return std::nullopt;
}

// The order of these tables is part of their meaning: each entry must stand at the value of its
// enumerator, because reading casts the index to the enum and writing casts back. A reordered or
// inserted enumerator needs the same change here.
constexpr std::array<std::string_view, 8> QUALITY{"low", "medium",    "high",  "best",
                                                  "8x8", "8x8linear", "16x16", "16x16linear"};
constexpr std::array<std::string_view, 4> SCALE{"exact_fit", "no_border", "no_scale", "show_all"};
constexpr std::array<std::string_view, 3> LOAD{"streaming", "delayed", "blocking"};
constexpr std::array<std::string_view, 3> LETTERBOX{"off", "fullscreen", "on"};
constexpr std::array<std::string_view, 2> RUNTIME{"flash_player", "air"};

// A string key read through `parse`; a string it refuses is an unsupported value.
template <class T, class F>
std::optional<T> read_word(const toml::Table& t, ParseContext& cx, std::string_view key, F parse) {
    return ReadExt::parse_from_str<T>(t, cx, key, parse);
}

}  // namespace

// The tables are indexed without a bounds check, so these overloads need a value that has an entry
// in its table.
std::string_view player_options_word(render::StageQuality q) { return QUALITY[static_cast<size_t>(q)]; }
std::string_view player_options_word(StageScaleMode m) { return SCALE[static_cast<size_t>(m)]; }
std::string_view player_options_word(LoadBehavior b) { return LOAD[static_cast<size_t>(b)]; }
std::string_view player_options_word(Letterbox l) { return LETTERBOX[static_cast<size_t>(l)]; }
std::string_view player_options_word(PlayerRuntime r) { return RUNTIME[static_cast<size_t>(r)]; }

std::string_view player_options_word(StageAlign a) {
    bool top = a.bits & StageAlign::TOP, bottom = a.bits & StageAlign::BOTTOM;
    bool left = a.bits & StageAlign::LEFT, right = a.bits & StageAlign::RIGHT;
    // Adding the flags counts the edges named on each axis. Opposite edges, as in top + bottom +
    // left, give vertical = 2 and the answer "center", the same as no edge at all.
    int vertical = top + bottom, horizontal = left + right;
    if (vertical > 1 || horizontal > 1) return "center";
    // Corners are tested before single edges; the other way round, top with left would already
    // have returned "top".
    if (top && left) return "top_left";
    if (top && right) return "top_right";
    if (bottom && left) return "bottom_left";
    if (bottom && right) return "bottom_right";
    if (top) return "top";
    if (bottom) return "bottom";
    if (left) return "left";
    if (right) return "right";
    return "center";
}

std::optional<std::chrono::nanoseconds> duration_from_seconds(double seconds) {
    if (std::isnan(seconds) || seconds < 0) return std::nullopt;
    // Rounds to whole nanoseconds, so 1.5 becomes 1500000000.
    double nanos = std::nearbyint(seconds * 1e9);
    // The bound lies just under the int64 maximum of about 9.223e18, beyond which the cast below
    // would be undefined. Infinity fails this test too.
    if (!(nanos < 9.2e18)) return std::nullopt;
    return std::chrono::nanoseconds(static_cast<int64_t>(nanos));
}

PlayerOptions read_player_options(ParseContext& cx, const toml::Table& t) {
    PlayerOptions o;
    // A missing or none item is silently no parameters; any other item that is not a table gets a
    // warning.
    if (const toml::Item* params = t.get("parameters"); params && !params->is_none()) {
        KeyScope scope(cx, "parameters");
        if (const toml::Table* pt = params->as_table()) {
            for (const auto& e : pt->entries()) {
                // While this scope lives, a warning about the value carries the parameter's own
                // key. A value that is not a string is left out, and the remaining entries are
                // still read.
                KeyScope key(cx, e.key);
                if (auto v = ItemExt::as_str_or_warn(e.item, cx)) o.parameters.emplace_back(e.key, *v);
            }
        } else {
            cx.unexpected_type("table", params->type_name());
        }
    }
    if (auto secs = ReadExt::get_float_like(t, cx, "script_timeout")) {
        o.script_timeout = duration_from_seconds(*secs);
        if (!o.script_timeout) {
            // Outside what a duration holds: refused like any value the key does not take.
            KeyScope scope(cx, "script_timeout");
            const toml::Item* item = t.get("script_timeout");
            // An integer is quoted as an integer: script_timeout = -5 is reported as -5. The item
            // exists here, since a number has just been read from it.
            cx.unsupported_value(item->as_integer() ? fmt::format("{}", *item->as_integer())
                                                    : toml::format_float(*secs));
        }
    }
    o.base_url = ReadExt::get_url(t, cx, "base_url");
    o.quality = read_word<render::StageQuality>(
        t, cx, "quality", [](const std::string& s) { return word_to<render::StageQuality>(QUALITY, s); });
    // Alignment is a set of edge bits rather than a plain index, so it is parsed by StageAlign
    // itself instead of word_to.
    o.align = read_word<StageAlign>(t, cx, "align", [](const std::string& s) -> std::optional<StageAlign> {
        auto a = StageAlign::from_str(s);
        if (!a) return std::nullopt;
        return *a;
    });
    o.force_align = ReadExt::get_bool(t, cx, "force_align");
    o.scale_mode = read_word<StageScaleMode>(
        t, cx, "scale_mode", [](const std::string& s) { return word_to<StageScaleMode>(SCALE, s); });
    o.force_scale_mode = ReadExt::get_bool(t, cx, "force_scale_mode");
    o.upgrade_http_to_https = ReadExt::get_bool(t, cx, "upgrade_http_to_https");
    o.load_behavior = read_word<LoadBehavior>(
        t, cx, "load_behavior", [](const std::string& s) { return word_to<LoadBehavior>(LOAD, s); });
    o.letterbox = read_word<Letterbox>(t, cx, "letterbox",
                                       [](const std::string& s) { return word_to<Letterbox>(LETTERBOX, s); });
    o.spoof_url = ReadExt::get_url(t, cx, "spoof_url");
    if (const toml::Item* v = t.get("version"); v && !v->is_none()) {
        KeyScope scope(cx, "version");
        // Read as a full integer first, so that 256 or -1 can be told from a valid byte and
        // reported with the number as written.
        if (auto i = ItemExt::as_integer_or_warn(*v, cx)) {
            // A version outside a byte is refused rather than cut to its low bits.
            if (*i >= 0 && *i <= 255)
                o.version = static_cast<uint8_t>(*i);
            else
                cx.unsupported_value(fmt::format("{}", *i));
        }
    }
    o.runtime = read_word<PlayerRuntime>(
        t, cx, "runtime", [](const std::string& s) { return word_to<PlayerRuntime>(RUNTIME, s); });
    o.frame_rate = ReadExt::get_float_like(t, cx, "frame_rate");
    o.mock_external_interface = ReadExt::get_bool(t, cx, "mock_external_interface");
    return o;
}

namespace {

template <class T, class F>
void set_or_remove(toml::Table& root, std::string_view key, const std::optional<T>& value,
                   std::optional<T>& held, F to_item) {
    // Tests whether the option is set, not what it holds: an optional<bool> holding false is
    // written as false, and only an empty one removes the key.
    if (value) {
        root.insert(key, to_item(*value));
    } else {
        root.remove(key);
    }
    held = value;
}

}  // namespace

// `options` must not be holder.value itself, because clearing the held parameters would empty the
// list before it is copied. The held referer and cookie are left as they were.
void write_player_options(DocumentHolder<PlayerOptions>& holder, const PlayerOptions& options) {
    toml::Table& root = holder.document.root();
    PlayerOptions& v = holder.value;
    // Parameters are rebuilt from nothing, so names absent from `options` disappear.
    root.remove("parameters");
    v.parameters.clear();
    for (const auto& [name, value] : options.parameters) {
        // The inline table is created on the first parameter, so an empty list leaves no
        // "parameters" key behind.
        toml::Item* params = root.get_mut("parameters");
        if (!params) params = &root.insert("parameters", toml::Item::inline_table());
        params->as_table_mut()->insert(name, toml::Item::string(value));
        // A table holds a name once, so the held list must too: a=1, b=2, a=3 ends as a=3, b=2,
        // with the last value in the first one's place.
        auto it = std::find_if(v.parameters.begin(), v.parameters.end(),
                               [&](const auto& p) { return p.first == name; });
        if (it != v.parameters.end())
            it->second = value;
        else
            v.parameters.emplace_back(name, value);
    }
    auto str = [](auto word) { return toml::Item::string(word); };
    set_or_remove(
        root, "script_timeout", options.script_timeout, v.script_timeout, [](std::chrono::nanoseconds d) {
            // Whole seconds and the remainder are converted separately, so a large nanosecond
            // count is not rounded as a single double. 2500000000 splits into 2 and 500000000 and
            // is written as 2.5.
            auto secs = d.count() / 1'000'000'000, nanos = d.count() % 1'000'000'000;
            return toml::Item::floating(static_cast<double>(secs) + static_cast<double>(nanos) / 1e9);
        });
    set_or_remove(root, "base_url", options.base_url, v.base_url,
                  [](const url::Url& u) { return toml::Item::string(u.as_str()); });
    set_or_remove(root, "quality", options.quality, v.quality,
                  [&](auto q) { return str(player_options_word(q)); });
    set_or_remove(root, "align", options.align, v.align, [&](auto a) { return str(player_options_word(a)); });
    set_or_remove(root, "force_align", options.force_align, v.force_align, toml::Item::boolean);
    set_or_remove(root, "scale_mode", options.scale_mode, v.scale_mode,
                  [&](auto m) { return str(player_options_word(m)); });
    set_or_remove(root, "force_scale_mode", options.force_scale_mode, v.force_scale_mode,
                  toml::Item::boolean);
    set_or_remove(root, "upgrade_http_to_https", options.upgrade_http_to_https, v.upgrade_http_to_https,
                  toml::Item::boolean);
    set_or_remove(root, "load_behavior", options.load_behavior, v.load_behavior,
                  [&](auto b) { return str(player_options_word(b)); });
    set_or_remove(root, "letterbox", options.letterbox, v.letterbox,
                  [&](auto l) { return str(player_options_word(l)); });
    set_or_remove(root, "spoof_url", options.spoof_url, v.spoof_url,
                  [](const url::Url& u) { return toml::Item::string(u.as_str()); });
    set_or_remove(root, "version", options.version, v.version,
                  [](uint8_t x) { return toml::Item::integer(x); });
    set_or_remove(root, "runtime", options.runtime, v.runtime,
                  [&](auto r) { return str(player_options_word(r)); });
    set_or_remove(root, "frame_rate", options.frame_rate, v.frame_rate, toml::Item::floating);
    set_or_remove(root, "mock_external_interface", options.mock_external_interface, v.mock_external_interface,
                  toml::Item::boolean);
}

}  // namespace vindle::frontend_utils
