#pragma once
// Windows vertical metrics of the common font families, with per-pixel-size
// corrections, for device-font text; and the names of fonts Windows ships.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "wstr/wstr.hpp"

namespace vindle::font {

using wstr::WStr;

struct WindowsFace {
    // Per pixel size 1..255 (index size - 1): stored value minus 77 is the correction in pixels.
    const std::array<uint8_t, 255>* ascent_deltas;
    const std::array<uint8_t, 255>* descent_deltas;
    uint32_t units_per_em;
    uint32_t win_ascent;
    uint32_t win_descent;

    // (ascent, descent) in twips for a font size in twips.
    std::pair<int32_t, int32_t> ascent_descent(int32_t size) const;
};

struct DeviceScale {
    float size = 1.0f;
    float divisor = 1.0f;
    friend bool operator==(DeviceScale, DeviceScale) = default;
};

struct WindowsMetrics {
    const WindowsFace* face;
    DeviceScale scale;

    // (ascent, descent) in layout twips for a font size in twips.
    std::pair<int32_t, int32_t> ascent_descent(int32_t size) const;
};

inline constexpr size_t WINDOWS_FAMILY_COUNT = 11;

// The face of a family (0..10) for a style.
const WindowsFace& windows_face(size_t family, bool bold, bool italic);
// The family a name selects (ASCII case-insensitive), if any.
std::optional<size_t> windows_family(WStr name);
// The name is one of the stock Windows font names, or starts with a stock prefix.
bool is_stock_windows_font(WStr name);

// Whether the host has exactly this font and behaves as Windows does.
using InstalledAsOnWindows = std::function<bool(WStr name, bool bold, bool italic)>;

// The Windows metrics that device-font text in `font_list` uses, or none when the
// font's own metrics apply.
std::optional<WindowsMetrics> windows_metrics_for(WStr font_list, bool bold, bool italic, DeviceScale scale,
                                                  const InstalledAsOnWindows& installed_as_on_windows);

}  // namespace vindle::font
