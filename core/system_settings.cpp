#include "core/system_settings.hpp"

#include <algorithm>
#include <string>

namespace vindle {

namespace {

constexpr CliValue<Letterbox> LETTERBOX_VALUES[] = {
    {Letterbox::Off, "off", "The content will never be letterboxed"},
    {Letterbox::Fullscreen, "fullscreen",
     "The content will only be letterboxed if the content is running fullscreen"},
    {Letterbox::On, "on", "The content will always be letterboxed"},
};
constexpr CliValue<PlayerRuntime> RUNTIME_VALUES[] = {
    {PlayerRuntime::FlashPlayer, "flash-player", ""},
    {PlayerRuntime::AIR, "air", ""},
};
constexpr CliValue<LoadBehavior> LOAD_BEHAVIOR_VALUES[] = {
    {LoadBehavior::Streaming, "streaming", "Allow movies to execute before they have finished loading"},
    {LoadBehavior::Delayed, "delayed", "Delay execution of loaded movies until they have finished loading"},
    {LoadBehavior::Blocking, "blocking", "Block Vindle until movies have finished loading"},
};

template <class E, size_t N>
std::optional<E> from_cli(const CliValue<E> (&table)[N], std::string_view name) {
    for (const auto& v : table)
        if (v.name == name) return v.value;
    return std::nullopt;
}
template <class E, size_t N>
std::string_view name_of(const CliValue<E> (&table)[N], E value) {
    for (const auto& v : table)
        if (v.value == value) return v.name;
    return {};
}
template <size_t N>
std::string_view entry(const std::array<std::string_view, N>& table, uint8_t index) {
    return index < N ? table[index] : table[0];
}

}  // namespace

std::span<const CliValue<Letterbox>> letterbox_cli_values() { return LETTERBOX_VALUES; }
std::span<const CliValue<PlayerRuntime>> player_runtime_cli_values() { return RUNTIME_VALUES; }
std::span<const CliValue<LoadBehavior>> load_behavior_cli_values() { return LOAD_BEHAVIOR_VALUES; }
std::optional<Letterbox> letterbox_from_cli(std::string_view n) { return from_cli(LETTERBOX_VALUES, n); }
std::optional<PlayerRuntime> player_runtime_from_cli(std::string_view n) {
    return from_cli(RUNTIME_VALUES, n);
}
std::optional<LoadBehavior> load_behavior_from_cli(std::string_view n) {
    return from_cli(LOAD_BEHAVIOR_VALUES, n);
}
std::string_view to_cli(Letterbox v) { return name_of(LETTERBOX_VALUES, v); }
std::string_view to_cli(PlayerRuntime v) { return name_of(RUNTIME_VALUES, v); }
std::string_view to_cli(LoadBehavior v) { return name_of(LOAD_BEHAVIOR_VALUES, v); }

std::string_view SystemSettings::Manufacturer::name() const {
    switch (kind) {
        case Kind::Windows: return "Windows";
        case Kind::Macintosh: return "Macintosh";
        case Kind::Linux: return "Linux";
        case Kind::Other: return other;
    }
    return other;
}

std::string_view SystemSettings::Manufacturer::platform_code() const {
    switch (kind) {
        case Kind::Windows: return "WIN";
        case Kind::Macintosh: return "MAC";
        case Kind::Linux: return "LNX";
        case Kind::Other: return "";
    }
    return "";
}

std::string_view SystemSettings::screen_color_name() const { return entry(SCREEN_COLORS, screen_color); }
std::string_view SystemSettings::player_type_name() const { return entry(PLAYER_TYPES, player_type); }
std::string_view SystemSettings::cpu_name() const { return entry(CPUS, cpu); }
std::string_view SystemSettings::os_name() const { return entry(OPERATING_SYSTEMS, os); }

std::string_view SystemSettings::language_code(uint8_t player_version) const {
    if (language == LANGUAGE_EN && player_version < 7) return "en-US";
    return entry(LANGUAGES, language);
}

uint8_t capability_language_for(std::string_view host_language) {
    std::string primary;
    for (char c : host_language) {
        if (c == '-' || c == '_') break;
        primary.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (primary.empty() || primary == "und") return 12;  // xu
    if (primary == "zh") return host_language == "zh-TW" ? 19 : 16;
    static constexpr std::string_view PICKED[] = {"da", "nl", "fi", "fr", "de", "hu", "it", "ja",
                                                  "ko", "no", "pl", "pt", "ru", "es", "sv", "tr"};
    if (std::find(std::begin(PICKED), std::end(PICKED), primary) != std::end(PICKED)) {
        for (uint8_t i = 0; i < SystemSettings::LANGUAGES.size(); ++i)
            if (SystemSettings::LANGUAGES[i] == primary) return i;
    }
    return SystemSettings::LANGUAGE_EN;
}

}  // namespace vindle
