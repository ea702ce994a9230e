#pragma once
// The player's behaviour switches from the environment (see base/env.hpp for the
// on/off words): bitmap-cache sharing and its verification, and the bitmap cache
// itself. Each keeps its built-in rule when unset: sharing on, verification off,
// the bitmap cache on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vindle {

struct PlayerSwitches {
    bool share_caches = true;      // VINDLE_CACHE_SHARE
    bool verify_shares = false;    // VINDLE_VERIFY_CACHE_SHARE
    bool use_bitmap_cache = true;  // VINDLE_BITMAP_CACHE

    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;
    // From a variable lookup (for tests and settings files).
    static PlayerSwitches read(const Lookup& lookup);
    // From the process environment, read once.
    static const PlayerSwitches& from_env();
};

}  // namespace vindle
