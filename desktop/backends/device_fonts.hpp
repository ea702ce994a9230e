#pragma once
// Device fonts: system fonts a movie asks for by name. `load_device_font`
// looks a family up in the font database loaded at start-up; `sort_device_fonts`
// asks fontconfig (opened at run time, libfontconfig.so.1) for every TrueType
// font in its order of preference for the request.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/backend/ui.hpp"
#include "desktop/fonts/font_database.hpp"

namespace vindle::desktop {

// Font files larger than this are refused rather than read.
inline constexpr uint64_t MAX_FONT_FILE = 256ull << 20;

// The file's bytes read into memory (not mapped: a font file that another
// program truncates while it is mapped would end the player with SIGBUS).
std::expected<FontDefinition, std::string> load_font_from_file(const std::filesystem::path& path,
                                                               std::string name, uint32_t index, bool is_bold,
                                                               bool is_italic);

// The face of the database for the query, registered; nothing when no family matches.
void load_device_font(const FontDatabase& database, const FontQuery& query,
                      const RegisterFontCallback& register_font);

// Every TrueType font in fontconfig's order for the query, each face
// registered once per `registered` set; empty without fontconfig.
std::vector<FontQuery> sort_device_fonts(const FontQuery& query,
                                         std::set<std::pair<std::string, int>>& registered,
                                         const RegisterFontCallback& register_font);

// Whether fontconfig could be opened in this process.
bool fontconfig_available();

}  // namespace vindle::desktop
