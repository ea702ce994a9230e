#pragma once
// The desktop's setting enums and their texts. The same texts serve the command
// line and "preferences.toml"; several settings store their default in the file
// by leaving the key out, and the file reader refuses the default's text.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vindle::desktop {

// One value of a setting: its text and its command-line help (empty for none).
template <class E>
struct SettingText {
    E value;
    std::string_view text;
    std::string_view help;
};

enum class GraphicsBackend : uint8_t { Default, Vulkan, Metal, Dx12, Gl };
enum class PowerPreference : uint8_t { Low, High };
enum class MaxRenderRate : uint8_t { Display, Fps60, Fps120, Fps144, Fps240 };
enum class GameModePreference : uint8_t { Default, On, Off };
enum class OpenUrlMode : uint8_t { Confirm, Allow, Deny };
enum class FilesystemAccessMode : uint8_t { Allow, Deny, Ask };
// The colour theme; System follows the desktop's appearance and has no text.
enum class ThemePreference : uint8_t { System, Light, Dark };
enum class FilenamePattern : uint8_t { SingleFile, WithTimestamp };
enum class DeviceFontRenderer : uint8_t { Embedded, Freetype };

namespace preferences::storage {
// Where local storage data such as shared objects is kept (the setting, not the
// player core's storage interface).
enum class StorageBackend : uint8_t { Disk, Memory };
}  // namespace preferences::storage
using preferences::storage::StorageBackend;

// Every value with its text, in declaration order (the order the command line
// lists them in).
std::span<const SettingText<GraphicsBackend>> texts(GraphicsBackend);
std::span<const SettingText<PowerPreference>> texts(PowerPreference);
std::span<const SettingText<MaxRenderRate>> texts(MaxRenderRate);
std::span<const SettingText<GameModePreference>> texts(GameModePreference);
std::span<const SettingText<OpenUrlMode>> texts(OpenUrlMode);
std::span<const SettingText<FilesystemAccessMode>> texts(FilesystemAccessMode);
std::span<const SettingText<StorageBackend>> texts(StorageBackend);
std::span<const SettingText<ThemePreference>> texts(ThemePreference);
std::span<const SettingText<FilenamePattern>> texts(FilenamePattern);
std::span<const SettingText<DeviceFontRenderer>> texts(DeviceFontRenderer);

template <class E>
std::string_view to_text(E v) {
    for (const auto& t : texts(E{}))
        if (t.value == v) return t.text;
    return {};
}

// The value whose text is exactly `s` (case-sensitive), or none.
template <class E>
std::optional<E> from_text(std::string_view s) {
    for (const auto& t : texts(E{}))
        if (t.text == s && !t.text.empty()) return t.value;
    return std::nullopt;
}

// The value as the preferences file accepts it: `from_text` without the values
// that the file stores by leaving the key out ("display", "default" of the
// game mode, "confirm").
template <class E>
std::optional<E> from_file_text(std::string_view s) {
    auto v = from_text<E>(s);
    if constexpr (std::is_same_v<E, MaxRenderRate>) {
        if (v == MaxRenderRate::Display) return std::nullopt;
    } else if constexpr (std::is_same_v<E, GameModePreference>) {
        if (v == GameModePreference::Default) return std::nullopt;
    } else if constexpr (std::is_same_v<E, OpenUrlMode>) {
        if (v == OpenUrlMode::Confirm) return std::nullopt;
    }
    return v;
}

}  // namespace vindle::desktop
