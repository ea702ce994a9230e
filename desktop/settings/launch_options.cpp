#include "desktop/settings/launch_options.hpp"

#include "base/env.hpp"

namespace vindle::desktop {

std::optional<bool> partial_redraw_switch() {
    auto raw = env_value("VINDLE_PARTIAL_REDRAW");
    if (!raw) return std::nullopt;
    std::string_view s = *raw;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return parse_switch(s);
}

LaunchOptions LaunchOptions::from(const GlobalPreferences& prefs) {
    return from(prefs, partial_redraw_switch());
}

LaunchOptions LaunchOptions::from(const GlobalPreferences& prefs, std::optional<bool> partial_redraw_switch) {
    const Opt& cli = prefs.cli;
    LaunchOptions o;
    auto& p = o.player_options;
    for (const auto& param : cli.parameters) {
        size_t eq = param.find('=');
        if (eq == std::string::npos)
            p.parameters.emplace_back(param, "");
        else
            p.parameters.emplace_back(param.substr(0, eq), param.substr(eq + 1));
    }
    p.frame_rate = cli.frame_rate;
    p.base_url = cli.base;
    p.spoof_url = cli.spoof_url;
    p.referer = cli.referer;
    p.cookie = cli.cookie;
    p.script_timeout = cli.max_execution_duration;
    p.align = cli.align;
    p.version = cli.player_version;
    p.runtime = cli.player_runtime;
    p.load_behavior = cli.load_behavior;
    p.letterbox = cli.letterbox;
    p.scale_mode = cli.scale;
    p.quality = cli.quality;
    // Flags given set true; absent flags leave the choice to the bundle or dialog.
    if (cli.force_align) p.force_align = true;
    if (cli.force_scale) p.force_scale_mode = true;
    if (cli.upgrade_to_https) p.upgrade_http_to_https = true;
    if (cli.dummy_external_interface) p.mock_external_interface = true;
    o.save_directory = cli.save_directory;
    o.cache_directory = cli.cache_directory;
    o.proxy = cli.proxy;
    o.title = cli.title;
    o.socket_allow.insert(cli.socket_allow.begin(), cli.socket_allow.end());
    for (const auto& [button, key] : cli.gamepad_button) o.gamepad_button_mapping[button] = key;
    o.frame_interpolation = prefs.frame_interpolation();
    o.auto_scale = prefs.auto_scale();
    o.partial_redraw = partial_redraw_switch ? *partial_redraw_switch : prefs.partial_redraw();
    o.avm2_optimizer_enabled = !cli.no_avm2_optimizer;
    o.fullscreen = cli.fullscreen;
    // Each companion with the name given in the same place, if any.
    for (size_t i = 0; i < cli.companions.size(); ++i)
        o.companions.push_back(
            CompanionMovie{cli.companions[i], i < cli.companion_names.size()
                                                  ? std::optional<std::string>(cli.companion_names[i])
                                                  : std::nullopt});
    o.companion_beside = cli.companion_beside;
    o.filesystem_access_mode = cli.filesystem_access_mode;
    o.tcp_connections = cli.tcp_connections;
    return o;
}

LaunchOptions companion_options(const LaunchOptions& main, const CompanionMovie& companion) {
    LaunchOptions o = main;
    o.player_options.parameters = companion.url.query_pairs();
    o.player_options.base_url.reset();
    o.player_options.spoof_url.reset();
    o.title = companion.name;
    o.companions.clear();
    return o;
}

}  // namespace vindle::desktop
