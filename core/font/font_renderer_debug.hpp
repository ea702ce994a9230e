#pragma once
// What the debug UI's font window asks of a host font renderer beyond
// `FontRenderer`: its debug text and the glyph atlas it keeps its glyphs in.
// A host renderer that answers these derives from both; the window finds out
// by a dynamic cast, and a renderer that does not shows no debug text and no
// atlas.
//
//     class HostRenderer final : public font::FontRenderer, public font::FontRendererDebug { ... };

#include <optional>
#include <string>

#include "core/font/atlas.hpp"

namespace vindle::font {

class FontRendererDebug {
public:
    virtual ~FontRendererDebug() = default;
    virtual std::string debug_text() = 0;
    // None when the renderer keeps no atlas.
    virtual std::optional<FontAtlas> glyph_atlas() = 0;
};

}  // namespace vindle::font
