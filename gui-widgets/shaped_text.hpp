#pragma once
// Texts shaped once and drawn as copies of their glyph quads. A GUI frame
// draws the same few hundred labels on every frame; the toolkit decodes each
// one, looks every glyph up and measures it again each time. A shaped run
// keeps, for one text in one font at one size, the toolkit's measured size and
// each glyph's scaled corners, texture coordinates and advance, so that drawing
// it gives exactly the vertices and indices the toolkit's own text drawing
// gives (same clipping, same reservation), without the lookups.
//
// Runs are kept per thread, keyed by the text's characters, the font and the
// size (a text in another language or direction is another string), and
// checked against the font's glyph table on every use, so that a rebuilt or
// replaced font is shaped afresh. The number of runs and of glyphs kept is
// bounded: when a new run does not fit, runs not used in the current frame
// are dropped, oldest first; a run that still does not fit is not kept. Each
// run also keeps the vertices of its last drawing (at most four per glyph),
// copied again while it is drawn at the same place, clip and colour.
//
// The drawing follows the toolkit's own text drawing step by step (the
// installed Dear ImGui 1.86): tests/shaped_text_test.cpp compares the two
// vertex for vertex, so a toolkit that draws text otherwise fails there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui/imgui.h>

namespace vindle::gui_widgets {

struct ShapedGlyph {
    float x0, y0, x1, y1;  // corners, scaled to the size
    float u0, v0, u1, v1;
    float advance;  // scaled
    uint8_t flags;  // VISIBLE, COLORED, NEWLINE
    static constexpr uint8_t VISIBLE = 1, COLORED = 2, NEWLINE = 4;
};

struct ShapedRun {
    ImVec2 size{0, 0};  // as ImGui::CalcTextSize measures it (no wrapping, "##" kept)
    float line_height = 0;
    uint32_t bytes = 0;  // length of the text
    std::vector<ShapedGlyph> glyphs;
    // Where each line after the first starts: its first byte and glyph.
    struct Line {
        uint32_t byte, glyph;
    };
    std::vector<Line> lines;
    // The run's last drawing, copied again when it is drawn at the same
    // place, in the same clip rectangle and colour (a dialog that did not
    // change): the vertices, and the bytes the reservation counted.
    struct Drawn {
        bool valid = false;
        ImVec2 pos{0, 0};
        ImVec4 clip{0, 0, 0, 0};
        ImU32 col = 0;
        uint32_t reserved_bytes = 0;
        std::vector<ImDrawVert> vertices;
    };
    mutable Drawn last;
};

class TextShaper {
public:
    struct Limits {
        size_t runs = 1024;
        size_t glyphs = 64 * 1024;
    };
    explicit TextShaper(Limits limits);
    TextShaper() : TextShaper(Limits{}) {}

    // `text` shaped in the current font at the current font size; null when it
    // is not kept (too long, over the bounds). Valid until the next call.
    const ShapedRun* current(std::string_view text);

    size_t runs() const;
    size_t glyphs() const { return glyphs_; }
    void clear();

    // The thread's shaper, shared by every widget drawn on this thread.
    static TextShaper& thread();
    // Fonts were built or destroyed (a GUI context made or ended): every
    // thread's shaper drops its runs before its next use, since a new font
    // may sit where an old one was, with other glyphs.
    static void fonts_changed();
    // A number that moves on at every `fonts_changed`.
    static uint64_t fonts_version();

    // Texts at most this long are kept.
    static constexpr size_t MAX_BYTES = 2000;

    // One font at one size, with what its glyphs were read from (a rebuilt
    // font changes these).
    struct FontKey {
        ImFont* font;
        float size;
        const void* glyph_data;
        int glyph_count;
        const void* lookup_data;
        float font_size;
        ImFontAtlas* atlas;
        bool operator==(const FontKey&) const = default;
    };

private:
    struct Entry {
        ShapedRun run;
        int last_frame = 0;
        uint64_t last_use = 0;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct FontRuns;
    FontRuns& runs_of(ImFont* font, float size);
    void make_room(size_t glyphs);
    void touch(Entry& entry);

    // The runs last found, by the place of their text's characters: labels
    // are mostly kept strings drawn from the same places on every frame, so a
    // repeat is found without hashing. The characters, font and size are
    // still compared; `epoch_` moves whenever a run is dropped.
    struct Recent {
        const char* at = nullptr;
        size_t size = 0;
        FontRuns* runs = nullptr;
        const std::string* text = nullptr;
        Entry* entry = nullptr;
        uint64_t epoch = 0;
    };
    // A frame of dialogs draws a few hundred texts: with four times as many
    // places, few of them share one (two that do find each other by hash).
    static constexpr size_t RECENT = 1024;
    static size_t slot_of(std::string_view text) {
        return size_t(((reinterpret_cast<uintptr_t>(text.data()) >> 3) ^ text.size()) * 0x9E3779B1u >> 22) &
               (RECENT - 1);
    }

    Limits limits_;
    std::vector<FontRuns*> fonts_;
    size_t glyphs_ = 0;
    uint64_t uses_ = 0;
    uint64_t epoch_ = 1;
    uint64_t fonts_seen_ = 0;
    // On the heap, not in the object: every thread's shaper is a thread-local
    // object, which the C library places in each new thread's stack, and a
    // thread started with a small stack (SDL's audio thread has 64 KiB) must
    // still have room for them all.
    std::unique_ptr<Recent[]> recent_ = std::make_unique<Recent[]>(RECENT);

public:
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;
};

// Draws `run` at `pos` in `col`, exactly as `list->AddText(font, size, pos,
// col, text)` draws the text it was shaped from (no wrap width, no fine clip).
void draw_shaped(ImDrawList* list, const ShapedRun& run, ImVec2 pos, ImU32 col);

}  // namespace vindle::gui_widgets
