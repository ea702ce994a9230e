/*
 * Works out the ascent and descent that Windows would give device-font text. windows_metrics_for
 * picks a face from the first name of a font list, or none when the font's own metrics should
 * apply, and pairs it with a device scale; the result's ascent_descent then computes heights at
 * the device size and divides them back to layout units. Faces come from one table built on first
 * use and kept until the program ends, so pointers to them stay valid.
 */
#include "core/font/windows_metrics.hpp"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string_view>

#include "base/fatal.hpp"
#include "wstr/ops.hpp"

namespace vindle::font {

#include "core/font/windows_metrics_data.inc"

namespace {

// The faces of every family, indexed family * 4 + italic * 2 + bold.
const std::array<WindowsFace, WINDOWS_FAMILY_COUNT * 4>& faces() {
    static const auto table = [] {
        std::array<WindowsFace, WINDOWS_FAMILY_COUNT * 4> t{};
        for (size_t f = 0; f < WINDOWS_FAMILY_COUNT; ++f) {
            const auto& fam = windows_data::FAMILIES[f];
            // The style index s must follow italic * 2 + bold, as windows_face computes it.
            // Corrections differ by style, while the win ascent and descent are shared by the
            // family's four faces.
            for (size_t s = 0; s < 4; ++s)
                t[f * 4 + s] =
                    WindowsFace{fam.ascent[s], fam.descent[s], 2048, fam.win_ascent, fam.win_descent};
        }
        return t;
    }();
    return table;
}

bool ascii_ieq(WStr a, std::string_view b) {
    if (a.len() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        uint16_t x = a.unit(i);
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<uint16_t>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        // The cast to uint8_t keeps a char above 127 from being sign-extended before the
        // comparison. Only A to Z are folded.
        if (x != static_cast<uint8_t>(y)) return false;
    }
    return true;
}

int32_t saturating_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

std::pair<int32_t, int32_t> WindowsFace::ascent_descent(int32_t size) const {
    if (units_per_em == 0) vindle::fatal("Windows face without units per em");
    // Half to even, as the system rounds pixel sizes.
    const double px_f = std::clamp(std::nearbyint(static_cast<double>(size) / 20.0), 2.0, 100000.0);
    const uint64_t px = static_cast<uint64_t>(px_f);
    const uint64_t upem2 = 2ull * units_per_em;
    // Adding half the divisor makes the integer division round to nearest: 2000 units at 12 pixels
    // and 2048 per em give (48000 + 2048) / 4096, which is 12.
    int64_t a = static_cast<int64_t>((uint64_t{win_ascent} * px * 2 + units_per_em) / upem2);
    int64_t d = static_cast<int64_t>((uint64_t{win_descent} * px * 2 + units_per_em) / upem2);
    // The tables end at 255 pixels, so larger sizes stay uncorrected. A stored 78 adds one pixel
    // and a 76 takes one away.
    if (px < 256) {
        a += int64_t{(*ascent_deltas)[px - 1]} - 77;
        d += int64_t{(*descent_deltas)[px - 1]} - 77;
    }
    return {static_cast<int32_t>(a * 20), static_cast<int32_t>(d * 20)};
}

std::pair<int32_t, int32_t> WindowsMetrics::ascent_descent(int32_t size) const {
    if (scale.size == 1.0f && scale.divisor == 1.0f) return face->ascent_descent(size);
    // Metrics are looked up at the size really drawn, then divided back. Size 240 with scale and
    // divisor 1.5 is looked up at 360 twips, or 18 pixels; an ascent of 340 there returns as 227.
    const int32_t device =
        saturating_i32(static_cast<double>(scale.size) * (static_cast<double>(size) / 20.0) * 20.0);
    const auto [a, d] = face->ascent_descent(device);
    const double div = static_cast<double>(scale.divisor);
    return {saturating_i32(std::round(a / div)), saturating_i32(std::round(d / div))};
}

const WindowsFace& windows_face(size_t family, bool bold, bool italic) {
    if (family >= WINDOWS_FAMILY_COUNT) vindle::fatal("Windows font family out of range");
    return faces()[family * 4 + (italic ? 2 : 0) + (bold ? 1 : 0)];
}

std::optional<size_t> windows_family(WStr name) {
    for (const auto& [n, family] : windows_data::FAMILY_NAMES) {
        if (ascii_ieq(name, n)) return family;
    }
    return std::nullopt;
}

bool is_stock_windows_font(WStr name) {
    for (const auto n : windows_data::STOCK_NAMES) {
        if (ascii_ieq(name, n)) return true;
    }
    for (const auto p : windows_data::STOCK_PREFIXES) {
        // The length test must come first, so that the slice stays within the name.
        if (name.len() >= p.size() && ascii_ieq(name.slice(0, p.size()), p)) return true;
    }
    return false;
}

std::optional<WindowsMetrics> windows_metrics_for(WStr font_list, bool bold, bool italic, DeviceScale scale,
                                                  const InstalledAsOnWindows& installed_as_on_windows) {
    WStr first = font_list;
    // Only the first name of the list counts: "Arial, Helvetica" selects by "Arial". Trimming
    // happens only when there is a comma; a single name is used as it stands.
    if (const auto comma = wstr::str_find(font_list, uint8_t(','))) {
        first = wstr::str_trim_matches(font_list.slice(0, *comma), wstr::swf_is_whitespace);
    }
    std::optional<size_t> family = windows_family(first);
    // A name outside the family table keeps its own metrics if it is a stock font or the host
    // reports it installed; otherwise family 1 stands in. The callback may be empty, so it is
    // tested before the call.
    if (!family) {
        if (is_stock_windows_font(first)) return std::nullopt;
        if (installed_as_on_windows && installed_as_on_windows(first, bold, italic)) return std::nullopt;
        family = 1;
    }
    return WindowsMetrics{&windows_face(*family, bold, italic), scale};
}

}  // namespace vindle::font
