#pragma once
// The settings of one movie rather than of the program (`PlayerOptions`) and
// their TOML form, as the player table of a bundle and the exporter hold them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/display_object/stage.hpp"
#include "core/system_settings.hpp"
#include "frontend-utils/toml_utils.hpp"
#include "render/quality.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

struct PlayerOptions {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::optional<std::chrono::nanoseconds> script_timeout;
    std::optional<url::Url> base_url;
    std::optional<render::StageQuality> quality;
    std::optional<StageAlign> align;
    std::optional<bool> force_align;
    std::optional<StageScaleMode> scale_mode;
    std::optional<bool> force_scale_mode;
    std::optional<bool> upgrade_http_to_https;
    std::optional<LoadBehavior> load_behavior;
    std::optional<Letterbox> letterbox;
    std::optional<url::Url> spoof_url;
    // Command line only: neither read nor written here.
    std::optional<url::Url> referer;
    std::optional<std::string> cookie;
    std::optional<uint8_t> version;
    std::optional<PlayerRuntime> runtime;
    std::optional<double> frame_rate;
    std::optional<bool> mock_external_interface;
};

// Reads the keys of a player table; problems become warnings and leave the
// option unset. The caller has pushed the table's own key on the path.
PlayerOptions read_player_options(ParseContext& cx, const toml::Table& table);

// Writes `options` into the holder's root table and value: set options set their
// keys (in place, or appended), unset ones remove them.
void write_player_options(DocumentHolder<PlayerOptions>& holder, const PlayerOptions& options);

// The words of the player table.
std::string_view player_options_word(render::StageQuality q);
std::string_view player_options_word(StageScaleMode m);
std::string_view player_options_word(LoadBehavior b);
std::string_view player_options_word(Letterbox l);
std::string_view player_options_word(PlayerRuntime r);
std::string_view player_options_word(StageAlign a);

// Seconds as a duration with nanosecond precision; none for a negative, NaN,
// infinite or too large number.
std::optional<std::chrono::nanoseconds> duration_from_seconds(double seconds);

}  // namespace vindle::frontend_utils
