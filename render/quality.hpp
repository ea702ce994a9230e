#pragma once
// The drawing quality of the stage.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vindle::render {

enum class StageQuality : uint8_t {
    Low = 0,
    Medium = 1,
    High = 2,
    Best = 3,
    High8x8 = 4,
    High8x8Linear = 5,
    High16x16 = 6,
    High16x16Linear = 7,
};

// Display (and script) name: "low", "medium", "high", "best", "8x8", "8x8linear",
// "16x16", "16x16linear".
std::string_view to_string(StageQuality q);
// Debug form: the variant name ("High8x8Linear").
std::string_view debug_name(StageQuality q);

// The quality whose name equals `text` ignoring case (the engine's lower-case
// mapping, unit by unit); no match gives none. The 8-bit form takes Latin-1 units,
// the 16-bit form UTF-16 units.
std::optional<StageQuality> stage_quality_from_units(std::string_view latin1);
std::optional<StageQuality> stage_quality_from_units(std::u16string_view units);

// Command-line values, in order, with their help texts.
struct StageQualityCliValue {
    StageQuality quality;
    std::string_view value;
    std::string_view help;
};
std::span<const StageQualityCliValue> stage_quality_cli_values();
// The quality of an exact command-line value ("high8x8-linear"), or none.
std::optional<StageQuality> stage_quality_from_cli(std::string_view value);

}  // namespace vindle::render
