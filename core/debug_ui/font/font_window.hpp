#pragma once
// The font window ("Font 0x…"): one font's identity, metrics, glyph lookups
// with advances and kerning, and where its glyphs come from, with "Save Font"
// for a font read from a font file and "Sweep Caches" for one drawn by the
// host's renderer. `show_font` is the button other windows name a font by.
//
//     show_font(context, messages, font);            // a panel's font button
//     window.show(context, font, messages);           // the window's body

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"
#include "core/debug_ui/texture.hpp"
#include "core/font/font.hpp"

namespace vindle::debug_ui {

struct FontWindow {
    std::string glyph_info_text;
    // Glyph-atlas pages uploaded as GUI textures, by (atlas name, page index).
    std::map<std::pair<std::string, uint32_t>, GuiTexture> atlas_textures;

    void show(UpdateContext& context, font::Font font, Messages& messages);
    // The atlas view: its address, "Refresh" (which drops this atlas's page
    // textures) and one section per page showing the page's pixels.
    void show_atlas(const std::string& atlas_name, const font::FontAtlas& atlas);
    // The texture of a page, uploaded when `atlas_textures` has none for it;
    // none when the host gives no GUI textures.
    const GuiTexture* atlas_page_texture(const std::string& atlas_name, uint32_t page_index,
                                         const render::BitmapAtlas& page);
};

// The "Glyph Source: External Renderer" rows: "Renderer" (the renderer's debug
// text), the cache sizes and the sweep counters; empty for other sources.
std::vector<std::pair<std::string, std::string>> renderer_rows(const font::Font& font);
// "font-atlas-RGBA-page-0".
std::string atlas_page_texture_name(std::string_view atlas_name, uint32_t page);

// The font's name with " (bold, italic)", " (bold)" or " (italic)".
std::string font_button_label(const font::Font& font);
// A button with that label that appends `OpenFont`.
void show_font(UpdateContext& context, Messages& messages, font::Font font);

// The rows of the window's first grid, label and value.
std::vector<std::pair<std::string, std::string>> font_info_rows(const font::Font& font);
// "Memory (embedded shapes)", "Font Face (TTF)", "External Renderer" or "None".
std::string glyph_source_name(const font::Font& font);

// One row of "Glyph Info": a typed character; "-" stands for a value left out.
struct GlyphInfoRow {
    std::string character;
    bool has_glyph = false;
    std::string advance;          // pixels, shortest form
    std::string kerning_to_next;  // pixels, shortest form
};
std::vector<GlyphInfoRow> glyph_info_rows(const font::Font& font, std::string_view text);

// The file "Save Font" offers: the font's whole file, named after the font as
// a safe file name with the extension its bytes show; none for fonts not read
// from a file.
std::optional<SaveRequest> save_font_request(const font::Font& font);
// `name` made a file name: characters no file system takes become "_",
// leading and trailing dots and spaces go, at most 200 bytes, "font" when
// nothing is left.
std::string safe_font_file_name(std::string_view name);
// ".ttc", ".otf" or ".ttf" from the file's first bytes.
std::string_view font_file_extension(std::span<const uint8_t> bytes);

}  // namespace vindle::debug_ui
