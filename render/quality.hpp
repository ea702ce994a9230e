#pragma once
// The drawing quality of the stage.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "wstr/parse.hpp"
#include "wstr/wstr.hpp"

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

// The failure of parsing an enumeration's name: carries no detail.
struct ParseEnumError {
    friend bool operator==(ParseEnumError, ParseEnumError) = default;
};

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

// The quality whose name equals the engine string ignoring case (the engine's
// lower-case mapping, unit by unit, either width); no match is the error.
template <>
struct vindle::wstr::FromWStr<vindle::render::StageQuality> {
    using Error = vindle::render::ParseEnumError;
    static std::expected<vindle::render::StageQuality, Error> from_wstr(WStr s);
};
