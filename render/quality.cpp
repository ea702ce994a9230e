/*
 * Converts a stage quality to and from its text forms through three constant tables. The two name
 * tables are indexed by the enum value, so their order must follow the enumerators. The
 * command-line table holds the quality in each row and is searched from the front.
 */
#include "render/quality.hpp"

#include <array>

#include "wstr/ops.hpp"

namespace vindle::render {

namespace {
// Used in both directions: to_string indexes it by value and from_wstr turns a matching index back
// into the enum, so moving an entry changes both.
constexpr std::array<std::string_view, 8> NAMES = {"low", "medium",    "high",  "best",
                                                   "8x8", "8x8linear", "16x16", "16x16linear"};
constexpr std::array<std::string_view, 8> DEBUG_NAMES = {
    "Low", "Medium", "High", "Best", "High8x8", "High8x8Linear", "High16x16", "High16x16Linear"};
constexpr std::array<StageQualityCliValue, 8> CLI_VALUES = {{
    {StageQuality::Low, "low", "No anti-aliasing, and bitmaps are never smoothed"},
    {StageQuality::Medium, "medium", "2x anti-aliasing"},
    {StageQuality::High, "high", "4x anti-aliasing"},
    {StageQuality::Best, "best",
     "4x anti-aliasing with high quality downsampling. Bitmaps will use high quality downsampling when "
     "scaled down. Despite the name, this is not the best quality setting as 8x8 and 16x16 modes were "
     "added to Flash Player 11.3"},
    {StageQuality::High8x8, "high8x8",
     "8x anti-aliasing. Bitmaps will use high quality downsampling when scaled down"},
    {StageQuality::High8x8Linear, "high8x8-linear",
     "8x anti-aliasing done in linear sRGB space. Bitmaps will use high quality downsampling when scaled "
     "down"},
    {StageQuality::High16x16, "high16x16",
     "16x anti-aliasing. Bitmaps will use high quality downsampling when scaled down"},
    {StageQuality::High16x16Linear, "high16x16-linear",
     "16x anti-aliasing done in linear sRGB space. Bitmaps will use high quality downsampling when scaled "
     "down"},
}};

}  // namespace

// The mask keeps the index within the eight entries whatever the enum holds; a value of 9, for
// example, reads entry 1, "medium".
std::string_view to_string(StageQuality q) { return NAMES[static_cast<size_t>(q) & 7]; }
std::string_view debug_name(StageQuality q) { return DEBUG_NAMES[static_cast<size_t>(q) & 7]; }

std::span<const StageQualityCliValue> stage_quality_cli_values() { return CLI_VALUES; }

std::optional<StageQuality> stage_quality_from_cli(std::string_view value) {
    // The comparison is exact and case-sensitive, so "high8x8" matches here but "8x8" and "High"
    // do not.
    for (const auto& v : CLI_VALUES)
        if (v.value == value) return v.quality;
    return std::nullopt;
}

}  // namespace vindle::render

std::expected<vindle::render::StageQuality, vindle::render::ParseEnumError>
vindle::wstr::FromWStr<vindle::render::StageQuality>::from_wstr(WStr s) {
    using namespace vindle::render;
    // Accepts the names in NAMES, not the command-line spellings, so "8X8" gives High8x8 and
    // "high8x8" is an error.
    for (size_t i = 0; i < vindle::render::NAMES.size(); ++i)
        if (vindle::wstr::str_eq_ignore_case(WStr(vindle::render::NAMES[i]), s))
            return static_cast<StageQuality>(i);
    return std::unexpected(ParseEnumError{});
}
