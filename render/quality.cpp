#include "render/quality.hpp"

#include <array>

namespace vindle::render {

namespace {
constexpr std::array<std::string_view, 8> NAMES = {"low",   "medium",    "high",  "best",
                                                   "8x8",   "8x8linear", "16x16", "16x16linear"};
constexpr std::array<std::string_view, 8> DEBUG_NAMES = {"Low",     "Medium",        "High",      "Best",
                                                         "High8x8", "High8x8Linear", "High16x16",
                                                         "High16x16Linear"};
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

// The engine's lower-case mapping restricted to what can matter here: every name is
// ASCII, and the only non-ASCII units whose lower case is ASCII are U+0130 (to 'i')
// and U+212A (to 'k'). Every other unit lowers to a non-ASCII unit and so never
// matches.
char16_t lower_unit(char16_t u) {
    if (u >= u'A' && u <= u'Z') return static_cast<char16_t>(u + 32);
    if (u == 0x0130) return u'i';
    if (u == 0x212A) return u'k';
    return u;
}

template <typename Units>
std::optional<StageQuality> match(Units text) {
    for (size_t i = 0; i < NAMES.size(); ++i) {
        std::string_view name = NAMES[i];
        if (name.size() != text.size()) continue;
        bool equal = true;
        for (size_t k = 0; k < name.size() && equal; ++k) {
            auto unit = static_cast<char16_t>(static_cast<std::make_unsigned_t<typename Units::value_type>>(text[k]));
            equal = lower_unit(unit) == static_cast<char16_t>(name[k]);
        }
        if (equal) return static_cast<StageQuality>(i);
    }
    return std::nullopt;
}
}  // namespace

std::string_view to_string(StageQuality q) { return NAMES[static_cast<size_t>(q) & 7]; }
std::string_view debug_name(StageQuality q) { return DEBUG_NAMES[static_cast<size_t>(q) & 7]; }

std::optional<StageQuality> stage_quality_from_units(std::string_view latin1) { return match(latin1); }
std::optional<StageQuality> stage_quality_from_units(std::u16string_view units) { return match(units); }

std::span<const StageQualityCliValue> stage_quality_cli_values() { return CLI_VALUES; }

std::optional<StageQuality> stage_quality_from_cli(std::string_view value) {
    for (const auto& v : CLI_VALUES)
        if (v.value == value) return v.quality;
    return std::nullopt;
}

}  // namespace vindle::render
