#pragma once
// The player's settings and its description of itself: letterbox, runtime, load
// behaviour, run state, the system settings that System.capabilities reports and
// the system properties flash.system.Capabilities reads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vindle {

// Whether the area outside the stage is covered.
enum class Letterbox : uint8_t { Off, Fullscreen, On };

// The runtime movies are told they run in.
enum class PlayerRuntime : uint8_t { FlashPlayer, AIR };

// When loaded movies start running: while they stream in, once loaded, or with the
// player blocked until they are loaded.
enum class LoadBehavior : uint8_t { Streaming = 0, Delayed = 1, Blocking = 2 };

// Playback state set by the host's controls: running, suspended, or one frame and
// then suspended.
enum class RunState : uint8_t { Running, Suspended, StepOnce };

// Command-line values, in order, with their help texts (empty where there is none).
template <class E>
struct CliValue {
    E value;
    std::string_view name;
    std::string_view help;
};
std::span<const CliValue<Letterbox>> letterbox_cli_values();
std::span<const CliValue<PlayerRuntime>> player_runtime_cli_values();
std::span<const CliValue<LoadBehavior>> load_behavior_cli_values();
// The value of an exact command-line name, or none.
std::optional<Letterbox> letterbox_from_cli(std::string_view name);
std::optional<PlayerRuntime> player_runtime_from_cli(std::string_view name);
std::optional<LoadBehavior> load_behavior_from_cli(std::string_view name);
std::string_view to_cli(Letterbox v);
std::string_view to_cli(PlayerRuntime v);
std::string_view to_cli(LoadBehavior v);

// The player's description of itself as System.capabilities reports it.
struct SystemSettings {
    // Capability bits 0..19.
    enum Capability : uint32_t {
        AV_HARDWARE = 1u << 0,  // audio/video hardware allowed
        ACCESSIBILITY = 1u << 1,
        AUDIO = 1u << 2,
        AUDIO_ENCODER = 1u << 3,
        EMBEDDED_VIDEO = 1u << 4,
        IME = 1u << 5,
        MP3 = 1u << 6,
        PRINTING = 1u << 7,
        SCREEN_BROADCAST = 1u << 8,
        SCREEN_PLAYBACK = 1u << 9,
        STREAMING_AUDIO = 1u << 10,
        STREAMING_VIDEO = 1u << 11,
        VIDEO_ENCODER = 1u << 12,
        DEBUGGER = 1u << 13,
        LOCAL_FILE_READ = 1u << 14,  // local file read allowed
        PROCESS_64_BIT = 1u << 15,
        PROCESS_32_BIT = 1u << 16,
        ACROBAT_EMBEDDED = 1u << 17,
        TLS = 1u << 18,
        WINDOWLESS = 1u << 19,  // windowless mode allowed
    };
    static constexpr uint32_t CAPABILITY_MASK = (1u << 20) - 1;

    struct Manufacturer {
        enum class Kind : uint8_t { Windows, Macintosh, Linux, Other };
        Kind kind = Kind::Linux;
        std::string other;  // the name of an Other manufacturer
        // "Windows", "Macintosh", "Linux", or the Other text.
        std::string_view name() const;
        // "WIN", "MAC", "LNX", or empty for Other.
        std::string_view platform_code() const;
        bool operator==(const Manufacturer&) const = default;
    };

    static constexpr std::array<std::string_view, 3> SCREEN_COLORS = {"color", "gray", "bw"};
    static constexpr std::array<std::string_view, 4> PLAYER_TYPES = {"StandAlone", "External", "PlugIn",
                                                                     "ActiveX"};
    static constexpr std::array<std::string_view, 4> CPUS = {"PowerPC", "x86", "SPARC", "ARM"};
    static constexpr std::array<std::string_view, 9> OPERATING_SYSTEMS = {
        "Windows XP", "Windows 2000", "Windows NT", "Windows 98/ME", "Windows 95",
        "Windows CE", "Windows",      "Linux",      "MacOS"};
    static constexpr std::array<std::string_view, 21> LANGUAGES = {
        "cs", "da", "nl", "en", "fi", "fr",    "de", "hu", "it",    "ja", "ko",
        "no", "xu", "pl", "pt", "ru", "zh-CN", "es", "sv", "zh-TW", "tr"};
    static constexpr uint8_t LANGUAGE_EN = 3;

    uint32_t capabilities = AV_HARDWARE | AUDIO | EMBEDDED_VIDEO | MP3 | PRINTING | STREAMING_AUDIO |
                            STREAMING_VIDEO | LOCAL_FILE_READ | PROCESS_64_BIT | PROCESS_32_BIT | TLS |
                            WINDOWLESS;
    uint8_t screen_color = 0;        // index into SCREEN_COLORS
    uint8_t player_type = 0;         // index into PLAYER_TYPES
    uint8_t cpu = 1;                 // index into CPUS
    uint8_t os = 7;                  // index into OPERATING_SYSTEMS
    uint8_t language = LANGUAGE_EN;  // index into LANGUAGES
    Manufacturer manufacturer{};
    std::string max_h264_level = "5.1";
    float pixel_aspect_ratio = 1.0f;
    float screen_dpi = 72.0f;
    std::optional<std::pair<uint32_t, uint32_t>> screen_resolution;         // first override
    std::optional<std::pair<uint32_t, uint32_t>> second_screen_resolution;  // second override
    bool exact_settings = true;                                             // System.exactSettings
    bool use_codepage = false;                                              // System.useCodepage

    bool has(Capability c) const { return (capabilities & c) != 0; }
    void set(Capability c, bool on) { capabilities = on ? (capabilities | c) : (capabilities & ~c); }
    // The table texts of the indices; an index past its table reads as the first entry.
    std::string_view screen_color_name() const;
    std::string_view player_type_name() const;
    std::string_view cpu_name() const;
    std::string_view os_name() const;
    // The language code; "en" reads "en-US" for player versions below 7.
    std::string_view language_code(uint8_t player_version) const;
};

// The record flash.system.Capabilities reads, set when the player is built.
struct SystemProperties {
    enum class TouchscreenType : uint8_t { None = 0, Finger = 1, Stylus = 2 };
    uint32_t max_touch_points = 0;  // 0: no touch support
    bool game_input = false;
    uint8_t capability_language = SystemSettings::LANGUAGE_EN;  // index into SystemSettings::LANGUAGES
    float dpi = 72.0f;
    TouchscreenType touchscreen_type = TouchscreenType::None;
    std::optional<std::pair<uint32_t, uint32_t>> screen_size;         // the primary screen
    std::optional<std::pair<uint32_t, uint32_t>> window_screen_size;  // the screen showing the window
    std::optional<std::string> page_url;
};

// The capability language of a host language tag ("de-AT", "zh-TW", "und"): the
// index into SystemSettings::LANGUAGES.
uint8_t capability_language_for(std::string_view host_language);

}  // namespace vindle
