#pragma once
// GUI fonts: faces of the system's fonts added, as fallbacks, to the GUI's
// proportional family for Chinese, Japanese, Korean, Hebrew, Arabic and Thai
// text, the Chinese, Japanese and Korean ones ordered by the interface language.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/fonts/font_database.hpp"

namespace vindle::desktop {

// One fallback entry: a name for logs and the families asked, in order. An
// empty family stands for the database's generic sans-serif family.
struct FontFallback {
    std::string label;
    std::vector<std::string> families;
};

// The fallback entries in the order they are added for this language identifier.
std::vector<FontFallback> gui_font_fallbacks(std::string_view language);

// A read-only mapping of a whole font file, kept for the life of the process.
struct MappedFont {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::span<const uint8_t> bytes() const { return {data, size}; }
};
std::expected<std::shared_ptr<const MappedFont>, std::string> mmap_system_font(
    const std::filesystem::path& path);

struct LoadedFont {
    std::string name;  // the face's name: its file's stem, and "#index" inside a collection
    std::shared_ptr<const MappedFont> data;
    int index = 0;
    std::filesystem::path file;
};
// The regular face of the first listed family that has one.
std::expected<LoadedFont, std::string> load_system_font(const FontDatabase& db,
                                                        std::span<const std::string> families);

// The faces registered for the GUI's proportional family, in fallback order
// (a warning for each entry that finds none).
std::vector<LoadedFont> register_gui_fonts(const FontDatabase& db, std::string_view language);

}  // namespace vindle::desktop
