/*
 * Gives each setting enum a constant table of values with their texts and help, and hands the
 * table out as a read-only span through an overload of `texts`. The header's templates call
 * `texts(E{})`, so the argument only picks the overload and its value is ignored. They search the
 * rows in order by value or by text, never by the enum's number. The tables have static storage,
 * so the spans and the views in them stay valid for the whole run.
 */
#include "desktop/settings/settings.hpp"

#include <array>

namespace vindle::desktop {

namespace {

// The row count is written out: an extra row without raising it fails to compile, while too high a
// count adds rows holding the first enumerator and no text. `from_file_text` has no exception for
// this enum, so "default" is accepted from the file too.
constexpr std::array<SettingText<GraphicsBackend>, 5> GRAPHICS{{
    {GraphicsBackend::Default, "default", ""},
    {GraphicsBackend::Vulkan, "vulkan", ""},
    {GraphicsBackend::Metal, "metal", ""},
    {GraphicsBackend::Dx12, "dx12", ""},
    {GraphicsBackend::Gl, "gl", ""},
}};
constexpr std::array<SettingText<PowerPreference>, 2> POWER{{
    {PowerPreference::Low, "low", ""},
    {PowerPreference::High, "high", ""},
}};
constexpr std::array<SettingText<MaxRenderRate>, 5> RATE{{
    {MaxRenderRate::Display, "display", "Render once per display refresh"},
    {MaxRenderRate::Fps60, "60", ""},
    {MaxRenderRate::Fps120, "120", ""},
    {MaxRenderRate::Fps144, "144", ""},
    {MaxRenderRate::Fps240, "240", ""},
}};
constexpr std::array<SettingText<GameModePreference>, 3> GAMEMODE{{
    {GameModePreference::Default, "default", ""},
    {GameModePreference::On, "on", ""},
    {GameModePreference::Off, "off", ""},
}};
constexpr std::array<SettingText<OpenUrlMode>, 3> OPEN_URL{{
    {OpenUrlMode::Confirm, "confirm", ""},
    {OpenUrlMode::Allow, "allow", ""},
    {OpenUrlMode::Deny, "deny", ""},
}};
constexpr std::array<SettingText<FilesystemAccessMode>, 3> FILESYSTEM{{
    {FilesystemAccessMode::Allow, "allow", "Always allow non-interactive access to the filesystem"},
    {FilesystemAccessMode::Deny, "deny", "Refuse all non-interactive access to the filesystem"},
    {FilesystemAccessMode::Ask, "ask", "Ask the user before accessing the filesystem non-interactively"},
}};
constexpr std::array<SettingText<StorageBackend>, 2> STORAGE{{
    {StorageBackend::Disk, "disk", ""},
    {StorageBackend::Memory, "memory", ""},
}};
constexpr std::array<SettingText<ThemePreference>, 3> THEME{{
    {ThemePreference::System, "", ""},
    {ThemePreference::Light, "light", ""},
    {ThemePreference::Dark, "dark", ""},
}};
constexpr std::array<SettingText<FilenamePattern>, 2> PATTERN{{
    {FilenamePattern::SingleFile, "single_file", ""},
    {FilenamePattern::WithTimestamp, "with_timestamp", ""},
}};
constexpr std::array<SettingText<DeviceFontRenderer>, 2> FONT{{
    {DeviceFontRenderer::Embedded, "embedded", ""},
    {DeviceFontRenderer::Freetype, "freetype", ""},
}};

}  // namespace

std::span<const SettingText<GraphicsBackend>> texts(GraphicsBackend) { return GRAPHICS; }
std::span<const SettingText<PowerPreference>> texts(PowerPreference) { return POWER; }
std::span<const SettingText<MaxRenderRate>> texts(MaxRenderRate) { return RATE; }
std::span<const SettingText<GameModePreference>> texts(GameModePreference) { return GAMEMODE; }
std::span<const SettingText<OpenUrlMode>> texts(OpenUrlMode) { return OPEN_URL; }
std::span<const SettingText<FilesystemAccessMode>> texts(FilesystemAccessMode) { return FILESYSTEM; }
// This enum lives in a nested namespace, where argument-dependent lookup would not find `texts`.
// The declaration must therefore stay ahead of the templates that call it.
std::span<const SettingText<StorageBackend>> texts(StorageBackend) { return STORAGE; }
std::span<const SettingText<ThemePreference>> texts(ThemePreference) { return THEME; }
std::span<const SettingText<FilenamePattern>> texts(FilenamePattern) { return PATTERN; }
std::span<const SettingText<DeviceFontRenderer>> texts(DeviceFontRenderer) { return FONT; }

}  // namespace vindle::desktop
