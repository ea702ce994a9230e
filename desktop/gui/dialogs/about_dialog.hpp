#pragma once
// The about window: the logo, the build's facts (fixed when the program is
// built) and links to the project's pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui {

struct BuildInfo {
    std::string version, channel, build_time, commit_hash, commit_time, features;
    std::string commit_page;  // the commit hash is appended
    std::string website, github, discord, sponsor;
    static const BuildInfo& current();
};

// The logo's PNG bytes, stored in the program.
std::string_view about_logo_png();
struct DecodedImage {
    std::string rgba;
    uint32_t width = 0, height = 0;
};
// The logo as RGBA rows; none when it does not decode.
std::optional<DecodedImage> decode_about_logo();

// Where the window gets its logo texture (none: the logo is left out). The
// window's painter registers the logo and gives its texture id and size.
struct AboutLogo {
    void* texture = nullptr;
    float width = 0, height = 0;
};

// An RFC 3339 date-time shown as strftime's "%c" in the C locale, in its own
// UTC offset ("Thu Dec 17 09:30:00 2026"); the raw text when it does not parse.
std::string format_build_time(std::string_view rfc3339);
// "a,b,c" shown as "a, b, c".
std::string format_features(std::string_view features);

void show_about_dialog(std::string_view language, bool* visible, gui_widgets::Widgets& widgets,
                       const AboutLogo& logo = {});

}  // namespace vindle::desktop::gui
