/*
 * Draws the about window and prepares what it shows. The build's facts come from preprocessor
 * macros and the build stamp, gathered once in BuildInfo::current, and the window formats its
 * times and feature list as it draws them. decode_about_logo turns the embedded PNG into pixels,
 * but the window itself draws only a texture that its caller has already made. Text that cannot be
 * parsed as a date is shown as it stands, so a build with odd stamps still gets a full table.
 */
#include "desktop/gui/dialogs/about_dialog.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <png.h>

#include <imgui/imgui.h>

#include "desktop/build_stamp.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/shell/open_url.hpp"

#ifndef VINDLE_ABOUT_VERSION
// The fallbacks hang on this one name: a build that defines VINDLE_ABOUT_VERSION must define the
// others too, or BuildInfo::current does not compile. The empty link targets make hyperlink draw
// text that opens nothing.
#define VINDLE_ABOUT_VERSION "0.0.0"
#define VINDLE_ABOUT_CHANNEL "local"
#define VINDLE_ABOUT_FEATURES ""
#define VINDLE_ABOUT_COMMIT_PAGE ""
#define VINDLE_ABOUT_WEBSITE ""
#define VINDLE_ABOUT_GITHUB ""
#define VINDLE_ABOUT_DISCORD ""
#define VINDLE_ABOUT_SPONSOR ""
#endif

namespace vindle::desktop::gui {

// The extern is needed: a const at namespace scope otherwise has internal linkage and would not
// refer to the array defined elsewhere.
extern const unsigned char ABOUT_LOGO_PNG[];
extern const size_t ABOUT_LOGO_PNG_SIZE;

// The view covers the array itself, with no copy, and takes its length from the size constant
// because PNG data contains zero bytes.
std::string_view about_logo_png() {
    return {reinterpret_cast<const char*>(ABOUT_LOGO_PNG), ABOUT_LOGO_PNG_SIZE};
}

// Uses libpng's simplified API in two steps: begin reads the header and fills in the size, finish
// converts the pixels into the buffer given to it.
std::optional<DecodedImage> decode_about_logo() {
    png_image image;
    // libpng wants the struct zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, ABOUT_LOGO_PNG, ABOUT_LOGO_PNG_SIZE)) return std::nullopt;
    // The bounds are tested before any pixel memory is allocated, which caps the buffer at 4096 *
    // 4096 * 4 bytes, or 64 MiB. Leaving between begin and finish needs png_image_free, since
    // begin has allocated reader state.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return std::nullopt;
    }
    // The format must be set before PNG_IMAGE_SIZE, which computes the byte count from it: four
    // bytes per pixel here.
    image.format = PNG_FORMAT_RGBA;
    DecodedImage out;
    out.rgba.assign(PNG_IMAGE_SIZE(image), '\0');
    // Row stride 0 means tightly packed rows from the top down. No background colour is needed
    // because the output keeps its alpha channel. A successful finish releases the reader state
    // itself.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

const BuildInfo& BuildInfo::current() {
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // The initialisers are positional and must follow the order of BuildInfo's fields; all are
    // strings, so a swap would still compile.
    static const BuildInfo info{VINDLE_ABOUT_VERSION,     VINDLE_ABOUT_CHANNEL,     build_stamp::BUILD_TIME,
                                build_stamp::COMMIT,      build_stamp::COMMIT_TIME, VINDLE_ABOUT_FEATURES,
                                VINDLE_ABOUT_COMMIT_PAGE, VINDLE_ABOUT_WEBSITE,     VINDLE_ABOUT_GITHUB,
                                VINDLE_ABOUT_DISCORD,     VINDLE_ABOUT_SPONSOR};
    return info;
}

namespace {

// Reads exactly n digits at `at`. The digit loop is there because from_chars alone would accept a
// minus sign or stop early at a non-digit: "2-" fails here instead of giving 2.
bool number(std::string_view s, size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return std::from_chars(s.data() + at, s.data() + at + n, out).ec == std::errc();
}

// Needs m in 1 to 12, as it indexes the table with m - 1. By the leap rule 2000 has 29 days in
// February and 1900 has 28.
int days_in_month(int y, int m) {
    static constexpr std::array<int, 12> DAYS{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : DAYS[size_t(m - 1)];
}

// 0 = Sunday.
int weekday(int y, int m, int d) {
    // Month offsets for the weekday sum. January and February count as part of the year before, so
    // that a leap day falls at the end of the counted year. For 2026-12-17: 2026 + 506 - 20 + 5 +
    // 4 + 17 = 2538, and 2538 % 7 = 4, Thursday.
    static constexpr std::array<int, 12> T{0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + T[size_t(m - 1)] + d) % 7;
}

}  // namespace

std::string format_build_time(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    // The fields sit at fixed positions, and each separator's index is checked against the size
    // before it is read, so a short string falls out early.
    if (!(number(s, 0, 4, y) && s.size() > 4 && s[4] == '-' && number(s, 5, 2, mo) && s.size() > 7 &&
          s[7] == '-' && number(s, 8, 2, d) && s.size() > 10 &&
          (s[10] == 'T' || s[10] == 't' || s[10] == ' ') && number(s, 11, 2, h) && s.size() > 13 &&
          s[13] == ':' && number(s, 14, 2, mi) && s.size() > 16 && s[16] == ':' && number(s, 17, 2, se)))
        return std::string(s);
    // Position 19 is the first character after the seconds. A fraction may follow, needs at least
    // one digit, and is dropped from the output.
    size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits) return std::string(s);
    }
    // A time without an offset is not accepted and is returned as it came.
    if (i >= s.size()) return std::string(s);
    if (s[i] == 'Z' || s[i] == 'z') {
        if (i + 1 != s.size()) return std::string(s);
    } else if (s[i] == '+' || s[i] == '-') {
        int oh = 0, om = 0;
        // The offset is checked for form and range but not applied, so the clock time shown is the
        // one written. Requiring i + 6 to be the end rejects text after an offset such as
        // "+02:00".
        if (!(number(s, i + 1, 2, oh) && s.size() > i + 3 && s[i + 3] == ':' && number(s, i + 4, 2, om) &&
              i + 6 == s.size() && oh < 24 && om < 60))
            return std::string(s);
    } else {
        return std::string(s);
    }
    // The month is tested first because days_in_month indexes its table with it. Second 60 is let
    // through for leap seconds.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || se > 60)
        return std::string(s);
    static constexpr std::array<const char*, 7> DAY{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> MONTH{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[64];
    // The day is padded with a space, not a zero, so the 7th reads "Dec  7". With four-digit years
    // the result is 24 characters, well within the buffer.
    std::snprintf(out, sizeof out, "%s %s %2d %02d:%02d:%02d %d", DAY[size_t(weekday(y, mo, d))],
                  MONTH[size_t(mo - 1)], d, h, mi, se, y);
    return out;
}

std::string format_features(std::string_view features) {
    std::string out;
    for (char c : features) {
        out += c;
        if (c == ',') out += ' ';
    }
    return out;
}

namespace {

// Draws text as a link and opens `target` on a click. With an empty target it looks the same but
// has no tooltip and the click does nothing.
void hyperlink(gui_widgets::Widgets& widgets, int id, std::string_view text, const std::string& target) {
    ImGui::PushID(id);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    // ImGui's item queries refer to the last item drawn, so they must follow the text directly,
    // before anything else is submitted.
    const bool clicked = ImGui::IsItemClicked();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(ImGuiCol_ButtonActive));
        // The address goes through "%s" because percent escapes in it would otherwise be read as
        // format directives.
        if (!target.empty()) ImGui::SetTooltip("%s", target.c_str());
    }
    ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Button, text, true, false, clicked, target);
    if (clicked && !target.empty()) util::open_url(target);
    ImGui::PopID();
}

}  // namespace

void show_about_dialog(std::string_view language, bool* visible, gui_widgets::Widgets& widgets,
                       const AboutLogo& logo) {
    const BuildInfo& info = BuildInfo::current();
    if (ui::begin_window(widgets, locale::text(language, "about-vindle"), "about", visible)) {
        // The width test also protects the division that computes the height.
        if (logo.texture && logo.width > 0) {
            const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
            // The logo shrinks to fit but is never enlarged. One of 700 by 200 in a space 500 wide
            // becomes 350 by 100, and is moved right by (500 - 350) / 2 = 75 to centre it.
            const float w = std::min({avail, 350.0f, logo.width});
            const float h = w * logo.height / logo.width;
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) / 2));
            ImGui::Image(logo.texture, ImVec2(w, h));
            ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area, "about-logo");
        }
        if (ImGui::BeginTable("##about-facts", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            auto row = [&](const char* id, const std::string& value) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ui::label(widgets, locale::text(language, id));
                ImGui::TableNextColumn();
                ui::label(widgets, value);
            };
            row("about-vindle-version", info.version);
            row("about-vindle-channel", info.channel);
            row("about-vindle-build-time", format_build_time(info.build_time));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ui::label(widgets, locale::text(language, "about-vindle-commit-ref"));
            ImGui::TableNextColumn();
            // The commit row is written out because its value is a link. Without a commit page the
            // target stays empty, rather than being a bare hash that open_url would receive.
            hyperlink(widgets, 1, info.commit_hash,
                      info.commit_page.empty() ? std::string() : info.commit_page + info.commit_hash);
            row("about-vindle-commit-time", format_build_time(info.commit_time));
            row("about-vindle-build-features", format_features(info.features));
            ImGui::EndTable();
        }
        const std::array<std::pair<const char*, const std::string*>, 4> links{{
            {"about-vindle-visit-website", &info.website},
            {"about-vindle-visit-github", &info.github},
            {"about-vindle-visit-discord", &info.discord},
            {"about-vindle-visit-sponsor", &info.sponsor},
        }};
        for (size_t i = 0; i < links.size(); ++i) {
            if (i) ImGui::SameLine(0, 16);
            // Ids 10 to 13 keep these links apart from the commit link, which uses 1 in the same
            // window.
            hyperlink(widgets, int(10 + i), locale::text(language, links[i].first), *links[i].second);
        }
    }
    // Called whether or not begin_window returned true, as in the other dialogs.
    ui::end_window();
}

}  // namespace vindle::desktop::gui
