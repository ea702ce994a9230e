#include "core/switches.hpp"

#include "base/env.hpp"

namespace vindle {

PlayerSwitches PlayerSwitches::read(const Lookup& lookup) {
    auto get = [&](std::string_view name, bool unset) {
        auto text = lookup(name);
        if (!text) return unset;
        return parse_switch(*text).value_or(unset);
    };
    PlayerSwitches s;
    s.share_caches = get("VINDLE_CACHE_SHARE", true);
    s.verify_shares = get("VINDLE_VERIFY_CACHE_SHARE", false);
    s.use_bitmap_cache = get("VINDLE_BITMAP_CACHE", true);
    return s;
}

const PlayerSwitches& PlayerSwitches::from_env() {
    static const PlayerSwitches switches = read([](std::string_view name) { return env_value(name); });
    return switches;
}

}  // namespace vindle
