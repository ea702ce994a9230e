/*
 * Draws the debug window of one font and prepares the data it can hand out: text rows, a save
 * request for the font file, and GUI textures of atlas pages. FontWindow::show runs every frame
 * and rebuilds its rows from the font, so what lasts between frames is the typed glyph text and
 * the atlas texture cache. The font's source kind decides which part of the font data may be read,
 * and the helpers check it before they dereference. Saving goes out through the message list,
 * while sweeping the renderer caches acts at once.
 */
#include "core/debug_ui/font/font_window.hpp"

#include <imgui/imgui.h>

#include <algorithm>
#include <cstring>

#include "core/debug_ui/names.hpp"
#include "core/debug_ui/recorder.hpp"
#include "core/font/font_cache.hpp"
#include "core/font/font_renderer_debug.hpp"
#include "render/utils.hpp"

namespace vindle::debug_ui {

namespace {

using font::GlyphSourceKind;

const char* yes_no(bool v) { return v ? "Yes" : "No"; }

// A value outside the listed enumerators also reads as "Device".
std::string font_type_name(FontType t) {
    switch (t) {
        case FontType::Embedded: return "Embedded";
        case FontType::EmbeddedCFF: return "EmbeddedCFF";
        case FontType::Device: return "Device";
    }
    return "Device";
}

// The characters of UTF-8 text (ImGui's text fields give valid UTF-8; a
// stray byte stands for itself).
std::vector<char32_t> characters_of(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. Continuation bytes and
        // other unmatched values count as one.
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is not read past the end; its lead byte is
        // emitted alone and decoding resumes at the next byte.
        if (len == 1 || i + len > s.size()) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The mask strips the length bits. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives
        // U+00E9.
        char32_t c = b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += len;
    }
    return out;
}

// Encodes with the shortest form for the range: U+20AC takes the three-byte branch and becomes E2
// 82 AC. A stray byte that characters_of passed through as 0xE9 therefore comes out as the two
// bytes C3 A9.
std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// There are 20 twips to a pixel, and dividing by a double keeps the fraction: 250 twips is 12.5.
std::string twips_text(int32_t twips) { return shortest_decimal(twips / 20.0); }

void grid(const char* id, const std::vector<std::pair<std::string, std::string>>& rows) {
    // EndTable may be called only after BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_RowBg)) return;
    for (const auto& [label, value] : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Unformatted output shows a percent sign in a font name or value as it is, instead of
        // reading it as a format directive.
        ImGui::TextUnformatted(label.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(value.c_str());
    }
    ImGui::EndTable();
}

}  // namespace

std::string font_button_label(const font::Font& font) {
    const font::FontDescriptor& d = font.descriptor();
    std::string label = d.name.to_utf8();
    if (d.is_bold && d.is_italic) {
        label += " (bold, italic)";
    } else if (d.is_bold) {
        label += " (bold)";
    } else if (d.is_italic) {
        label += " (italic)";
    }
    return label;
}

void show_font(UpdateContext& context, Messages& messages, font::Font font) {
    // The ID comes from the font data's address, so fonts with identical labels in one list still
    // get separate buttons.
    ImGui::PushID(font.data().get());
    if (ImGui::Button(font_button_label(font).c_str()))
        messages.push_back(Message::open(FontHandle(context.gc(), font)));
    ImGui::PopID();
}

std::string glyph_source_name(const font::Font& font) {
    switch (font.source_kind()) {
        case GlyphSourceKind::Memory: return "Memory (embedded shapes)";
        case GlyphSourceKind::FontFace: return "Font Face (TTF)";
        case GlyphSourceKind::ExternalRenderer: return "External Renderer";
        case GlyphSourceKind::Empty: return "None";
    }
    return "None";
}

// "Has Glyphs" is derived from the source kind, not from a count, so a Memory font answers "Yes"
// even if its glyph list is empty.
std::vector<std::pair<std::string, std::string>> font_info_rows(const font::Font& font) {
    const font::FontDescriptor& d = font.descriptor();
    return {
        {"Name", d.name.to_utf8()},
        {"Font Type", font_type_name(font.font_type())},
        {"Bold", yes_no(d.is_bold)},
        {"Italic", yes_no(d.is_italic)},
        {"Has Layout", yes_no(font.has_layout())},
        {"Has Glyphs", yes_no(font.source_kind() != GlyphSourceKind::Empty)},
        {"Has Kerning Info", yes_no(font.has_kerning_info())},
    };
}

// Gives one row per decoded character, repeats included, and no rows for empty text. Advance and
// kerning are converted from twips, with "-" where there is no value.
std::vector<GlyphInfoRow> glyph_info_rows(const font::Font& font, std::string_view text) {
    const std::vector<char32_t> chars = characters_of(text);
    std::vector<GlyphInfoRow> rows;
    for (size_t i = 0; i < chars.size(); ++i) {
        GlyphInfoRow row;
        row.character = utf8_of(chars[i]);
        const font::Glyph* glyph = font.get_glyph_for_char(chars[i]);
        row.has_glyph = glyph != nullptr;
        row.advance = glyph ? twips_text(glyph->advance) : "-";
        // Kerning belongs to the pair that starts here: for "AV" the first row holds the A-V
        // offset and the second, having no successor, holds "-". The lookup is made even when this
        // character has no glyph.
        row.kerning_to_next =
            i + 1 < chars.size() ? twips_text(font.get_kerning_offset(chars[i], chars[i + 1])) : "-";
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string_view font_file_extension(std::span<const uint8_t> bytes) {
    auto starts = [&](const char* tag) {
        // The size test comes first so that memcmp never reads beyond a span shorter than four
        // bytes; such data falls through to ".ttf".
        return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
    };
    if (starts("ttcf")) return ".ttc";
    if (starts("OTTO")) return ".otf";
    return ".ttf";
}

std::string safe_font_file_name(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const auto b = static_cast<uint8_t>(ch);
        // Works byte by byte: "a/b" becomes "a_b", while bytes of 0x80 and above pass unchanged,
        // which leaves multi-byte characters whole. The control-byte test must come before strchr,
        // which would also match a zero byte against its terminator.
        out += (b < 0x20 || b == 0x7F || std::strchr("/\\:*?\"<>|", ch) != nullptr) ? '_' : ch;
    }
    // Spaces and dots are stripped from both ends only, so " .My Font. " becomes "My Font".
    const auto is_trimmed = [](char c) { return c == ' ' || c == '.'; };
    while (!out.empty() && is_trimmed(out.back())) out.pop_back();
    size_t start = 0;
    while (start < out.size() && is_trimmed(out[start])) ++start;
    out.erase(0, start);
    if (out.size() > 200) {
        // The limit is in bytes and excludes the extension added later. With 67 three-byte
        // characters (201 bytes), byte 200 is a continuation byte, so cut backs up to 198 and 66
        // whole characters remain.
        size_t cut = 200;
        while (cut > 0 && (static_cast<uint8_t>(out[cut]) & 0xC0) == 0x80) --cut;  // a whole character
        out.resize(cut);
    }
    // A name made up only of spaces and dots ends up empty here and becomes "font".
    return out.empty() ? "font" : out;
}

// Yields a request only for a FontFace source whose face has file data. The extension is taken
// from the data's leading bytes, not from the font's name or type.
std::optional<SaveRequest> save_font_request(const font::Font& font) {
    if (font.source_kind() != GlyphSourceKind::FontFace) return std::nullopt;
    const font::FontFileData& data = font.data()->face->face->data();
    if (!data) return std::nullopt;
    return SaveRequest{
        safe_font_file_name(font.descriptor().name.to_utf8()) + std::string(font_file_extension(*data)),
        *data};
}

std::vector<std::pair<std::string, std::string>> renderer_rows(const font::Font& font) {
    if (font.source_kind() != GlyphSourceKind::ExternalRenderer) return {};
    // The renderer part is dereferenced without a null test, relying on the kind check above.
    const font::RendererGlyphs& r = *font.data()->renderer;
    // The cast gives null for a renderer that does not implement the debug interface; its row then
    // reads "None" while the cache counts are still listed.
    auto* debug = dynamic_cast<font::FontRendererDebug*>(r.font_renderer.get());
    return {{"Renderer", debug ? debug->debug_text() : std::string("None")},
            {"Glyph Cache Size", std::to_string(r.glyph_cache.size())},
            {"Kerning Cache Size", std::to_string(r.kerning_cache.size())},
            {"Sweep Count", std::to_string(r.sweep_count)},
            {"Swept Glyphs", std::to_string(r.swept_glyphs_count)},
            {"Swept Kerning Pairs", std::to_string(r.swept_kerning_count)}};
}

std::string atlas_page_texture_name(std::string_view atlas_name, uint32_t page) {
    return "font-atlas-" + std::string(atlas_name) + "-page-" + std::to_string(page);
}

// Returns the cached texture for this atlas name and page, or builds and stores one. A cached
// texture keeps showing the pixels it was made from until show_atlas erases it on Refresh. The
// returned pointer refers into atlas_textures, so it must not be used after its entry is erased.
const GuiTexture* FontWindow::atlas_page_texture(const std::string& atlas_name, uint32_t page_index,
                                                 const render::BitmapAtlas& page) {
    const auto key = std::make_pair(atlas_name, page_index);
    if (auto it = atlas_textures.find(key); it != atlas_textures.end()) return &it->second;
    render::Bitmap copy = page.bitmap();
    render::Bitmap rgba = std::move(copy).to_rgba();
    std::vector<uint8_t> straight = std::move(rgba).into_data();
    // The page holds premultiplied pixels; the GUI blends straight alpha.
    render::unmultiply_alpha_rgba(straight);
    // The size is read from the page because rgba has already given up its contents.
    const uint32_t width = page.bitmap().width(), height = page.bitmap().height();
    auto texture = make_gui_texture(atlas_page_texture_name(atlas_name, page_index), straight, width, height);
    // A failure is not cached, so the next frame that shows the page tries again.
    if (!texture) return nullptr;
    return &atlas_textures.insert_or_assign(key, std::move(*texture)).first->second;
}

void FontWindow::show_atlas(const std::string& atlas_name, const font::FontAtlas& atlas) {
    ImGui::Text("Atlas: %s", pointer_text(&atlas.data()).c_str());
    // Shared handles of the pages: drawing them cannot change the list.
    const std::vector<render::BitmapAtlas> pages = atlas.data().pages;
    // The click is only noted here; the loop below applies it page by page. The button is drawn
    // before the empty check, so it is there even without pages.
    const bool refresh = ImGui::Button("Refresh");
    record_item("Refresh");
    if (pages.empty()) {
        ImGui::TextDisabled("(no pages allocated yet)");
        return;
    }
    for (uint32_t i = 0; i < pages.size(); ++i) {
        // Erasing before the lookup lets an open page rebuild its texture in this same frame; a
        // collapsed one is rebuilt when it is next opened.
        if (refresh) atlas_textures.erase(std::make_pair(atlas_name, i));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::CollapsingHeader(("Page " + std::to_string(i)).c_str())) {
            if (const GuiTexture* t = atlas_page_texture(atlas_name, i, pages[i])) {
                ImGui::Text("%ux%u", t->width(), t->height());
                ImGui::Image(t->id(),
                             ImVec2(static_cast<float>(t->width()), static_cast<float>(t->height())));
            } else {
                ImGui::Text("%ux%u", pages[i].bitmap().width(), pages[i].bitmap().height());
                ImGui::TextDisabled("(no GUI textures here to show the page)");
            }
        }
        ImGui::PopID();
    }
}

void FontWindow::show(UpdateContext&, font::Font font, Messages& messages) {
    grid("font_info", font_info_rows(font));

    if (ImGui::CollapsingHeader("Font Metrics")) {
        const font::FontMetrics m = font.metrics();
        char scale[64];
        std::snprintf(scale, sizeof scale, "%.2f", static_cast<double>(m.scale));
        grid("font_metrics", {{"Scale", scale},
                              {"Ascent", std::to_string(m.ascent)},
                              {"Descent", std::to_string(m.descent)},
                              {"Leading", std::to_string(m.leading)}});
    }

    if (ImGui::CollapsingHeader("Glyph Info")) {
        char buffer[1024];
        // At most 1023 bytes are loaded, which leaves room for the terminator. The stored text is
        // replaced only when the field reports an edit.
        const size_t n = std::min(glyph_info_text.size(), sizeof buffer - 1);
        std::memcpy(buffer, glyph_info_text.data(), n);
        buffer[n] = '\0';
        if (ImGui::InputTextWithHint("##glyph_info", "Type characters to inspect...", buffer, sizeof buffer))
            glyph_info_text = buffer;
        // Built after the field, so a character typed in this frame is already in the table.
        const auto rows = glyph_info_rows(font, glyph_info_text);
        if (!rows.empty() && ImGui::BeginTable("glyph_info_rows", 4, ImGuiTableFlags_RowBg)) {
            ImGui::TableNextRow();
            for (const char* h : {"Char", "Has Glyph", "Advance", "Kerning to Next"}) {
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(h);
            }
            for (const GlyphInfoRow& row : rows) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.character.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(yes_no(row.has_glyph));
                ImGui::TableNextColumn();
                if (row.has_glyph) {
                    ImGui::TextUnformatted(row.advance.c_str());
                } else {
                    ImGui::TextDisabled("-");
                }
                ImGui::TableNextColumn();
                if (row.kerning_to_next == "-") {
                    ImGui::TextDisabled("-");
                } else {
                    ImGui::TextUnformatted(row.kerning_to_next.c_str());
                }
            }
            ImGui::EndTable();
        }
    }

    // ImGui takes the ID only from the "###" part, so the header stays open or closed as it was
    // when the source name in its visible text changes.
    const std::string header = "Glyph Source: " + glyph_source_name(font) + "###glyph_source";
    if (ImGui::CollapsingHeader(header.c_str())) {
        // Each case reads only the member that belongs to its kind: memory, face or renderer.
        const font::FontData& d = *font.data();
        switch (font.source_kind()) {
            case GlyphSourceKind::Memory:
                grid("glyph_source", {{"Glyph Count", std::to_string(d.memory->glyphs.size())},
                                      {"Kerning Pairs", std::to_string(d.memory->kerning_pairs.size())}});
                break;
            case GlyphSourceKind::FontFace:
                grid("glyph_source", {{"Face Index", std::to_string(d.face->face->font_index())}});
                if (ImGui::Button("Save Font"))
                    if (auto request = save_font_request(font))
                        messages.push_back(Message::save_file(std::move(*request)));
                break;
            case GlyphSourceKind::ExternalRenderer: {
                // Written out instead of calling grid because the sweep button needs its own row
                // before the table is closed.
                if (ImGui::BeginTable("glyph_source", 2, ImGuiTableFlags_RowBg)) {
                    for (const auto& [label, value] : renderer_rows(font)) {
                        ImGui::TableNextRow();
                        ImGui::TableNextColumn();
                        ImGui::TextUnformatted(label.c_str());
                        ImGui::TableNextColumn();
                        ImGui::TextUnformatted(value.c_str());
                    }
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    // The counts above were drawn before this click, so the effect of a sweep
                    // shows from the next frame.
                    if (ImGui::Button("Sweep Caches")) font::sweep_renderer_caches(font, true);
                    ImGui::EndTable();
                }
                // Holding a shared pointer keeps the renderer alive while its atlas is drawn.
                const std::shared_ptr<font::FontRenderer> renderer = d.renderer->font_renderer;
                if (auto* debug = dynamic_cast<font::FontRendererDebug*>(renderer.get())) {
                    // A renderer may support the debug interface and still have no atlas, in which
                    // case no atlas header appears.
                    if (std::optional<font::FontAtlas> atlas = debug->glyph_atlas())
                        if (ImGui::CollapsingHeader("Glyph Atlas (RGBA)")) show_atlas("RGBA", *atlas);
                }
                break;
            }
            case GlyphSourceKind::Empty: ImGui::TextDisabled("This font has no glyphs."); break;
        }
    }
}

}  // namespace vindle::debug_ui
