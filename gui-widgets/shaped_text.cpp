/*
 * Caches the glyph layout of texts per font and size and draws it into an ImGui draw list without
 * decoding the text again. A lookup through current() first tries a small table of recent texts,
 * then the font's map, and shapes the text only when both miss. Bounds on runs and glyphs are kept
 * by evicting the runs unused for longest. The epoch counter ties the parts together: removing
 * stored runs raises it, which makes the recent table's raw pointers count as stale. The drawing
 * function also keeps the last vertices in the run and replays them when nothing about the drawing
 * has changed.
 */
#include "gui-widgets/shaped_text.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <imgui/imgui_internal.h>

#include "base/same_bytes.hpp"

namespace vindle::gui_widgets {

// Allocated one by one on the heap, so pointers to it survive growth and reordering of the font
// list. Map nodes stay put on a rehash too, so pointers to a text or entry hold until it is
// erased.
struct TextShaper::FontRuns {
    FontKey key;
    std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> runs;
};

namespace {

// Besides font and size, the key takes in the addresses and sizes of the glyph tables and the
// atlas, so a font rebuilt in place, or a new one at the same address, normally compares unequal.
TextShaper::FontKey key_of(ImFont* font, float size) {
    return {font,
            size,
            font->Glyphs.Data,
            font->Glyphs.Size,
            font->IndexLookup.Data,
            font->FontSize,
            font->ContainerAtlas};
}

// The glyphs the toolkit's text drawing walks for `text`, in its order and
// with its arithmetic: control characters other than a line break are looked
// up as glyphs, '\r' and characters without a glyph are skipped, and a
// malformed sequence ends the text.
void shape(ImFont* font, float size, std::string_view text, ShapedRun& run) {
    // Glyph data is stored at the font's own size: drawing a 16 px font at 24 gives a scale of
    // 1.5, and an advance of 8 becomes 12.
    const float scale = size / font->FontSize;
    run.line_height = font->FontSize * scale;
    run.bytes = uint32_t(text.size());
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* s = begin;
    while (s < end) {
        // Where char is signed, bytes from 0x80 up extend to very large values, so they still
        // reach the multi-byte branch.
        unsigned int c = (unsigned int)*s;
        if (c < 0x80) {
            s += 1;
        } else {
            s += ImTextCharFromUtf8(&c, s, end);
            if (c == 0) break;
        }
        if (c < 32) {
            if (c == '\n') {
                run.glyphs.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0, ShapedGlyph::NEWLINE});
                // Records where the next line starts, after the break in both counts. If every
                // character of "ab\ncd" has a glyph, that is byte 3 and glyph 3, the marker itself
                // being glyph 2.
                run.lines.push_back({uint32_t(s - begin), uint32_t(run.glyphs.size())});
                continue;
            }
            if (c == '\r') continue;
        }
        const ImFontGlyph* glyph = font->FindGlyph(ImWchar(c));
        if (glyph == nullptr) continue;
        uint8_t flags = 0;
        if (glyph->Visible) flags |= ShapedGlyph::VISIBLE;
        if (glyph->Colored) flags |= ShapedGlyph::COLORED;
        run.glyphs.push_back({glyph->X0 * scale, glyph->Y0 * scale, glyph->X1 * scale, glyph->Y1 * scale,
                              glyph->U0, glyph->V0, glyph->U1, glyph->V1, glyph->AdvanceX * scale, flags});
    }
}

}  // namespace

namespace {
// Shared by the shapers of all threads. Relaxed order is enough because only the number is
// compared and no other data is published through it.
std::atomic<uint64_t> fonts_generation{0};
}  // namespace

TextShaper::TextShaper(Limits limits)
    : limits_(limits), fonts_seen_(fonts_generation.load(std::memory_order_relaxed)) {}

// Frees nothing itself: a shaper notices the new number at its next current() call and empties
// itself there.
void TextShaper::fonts_changed() { fonts_generation.fetch_add(1, std::memory_order_relaxed); }

uint64_t TextShaper::fonts_version() { return fonts_generation.load(std::memory_order_relaxed); }

TextShaper::~TextShaper() { clear(); }

TextShaper& TextShaper::thread() {
    // One shaper per thread, so its maps and counters need no lock. A returned run belongs to the
    // calling thread's cache.
    thread_local TextShaper shaper;
    return shaper;
}

size_t TextShaper::runs() const {
    size_t n = 0;
    for (const FontRuns* f : fonts_) n += f->runs.size();
    return n;
}

void TextShaper::clear() {
    for (FontRuns* f : fonts_) delete f;
    fonts_.clear();
    glyphs_ = 0;
    // The recent table still points into the deleted maps; the new epoch keeps those pointers from
    // being followed.
    ++epoch_;
}

TextShaper::FontRuns& TextShaper::runs_of(ImFont* font, float size) {
    const FontKey key = key_of(font, size);
    for (size_t i = 0; i < fonts_.size(); ++i) {
        FontRuns* f = fonts_[i];
        if (f->key.font != font || f->key.size != size) continue;
        if (f->key == key) {
            // The font asked for most often stays in front.
            if (i > 0) std::swap(fonts_[i], fonts_[i - 1]);
            return *f;
        }
        // The font was rebuilt or another one took its place: shaped afresh.
        for (const auto& [text, entry] : f->runs) glyphs_ -= entry.run.glyphs.size();
        f->runs.clear();
        f->key = key;
        ++epoch_;
        return *f;
    }
    fonts_.push_back(new FontRuns{key, {}});
    return *fonts_.back();
}

void TextShaper::make_room(size_t glyphs) {
    if (runs() + 1 <= limits_.runs && glyphs_ + glyphs <= limits_.glyphs) return;
    // Room for a quarter of the bounds more, so that a frame of new texts
    // does not look for the oldest run once per text.
    const size_t run_goal = limits_.runs - std::min(limits_.runs, limits_.runs / 4 + 1);
    const size_t glyph_goal = limits_.glyphs - std::min(limits_.glyphs, limits_.glyphs / 4 + glyphs);
    const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
    struct Candidate {
        uint64_t use;
        FontRuns* owner;
        const std::string* text;
    };
    std::vector<Candidate> old;
    for (FontRuns* f : fonts_)
        for (const auto& [text, entry] : f->runs)
            if (entry.last_frame != frame) old.push_back({entry.last_use, f, &text});
    std::sort(old.begin(), old.end(), [](const Candidate& a, const Candidate& b) { return a.use < b.use; });
    size_t count = runs();
    for (const Candidate& c : old) {
        // Stops once both goals are met. The candidates can run out earlier, so the caller has to
        // check the limits again.
        if (count <= run_goal && glyphs_ <= glyph_goal) break;
        auto it = c.owner->runs.find(*c.text);
        glyphs_ -= it->second.run.glyphs.size();
        c.owner->runs.erase(it);
        --count;
        ++epoch_;
    }
}

void TextShaper::touch(Entry& entry) {
    entry.last_frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
    // The counter goes up with each use, which gives an exact order even among runs used in the
    // same frame.
    entry.last_use = ++uses_;
}

const ShapedRun* TextShaper::current(std::string_view text) {
    ImFont* const font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // A null result means that no cached run is available, so the caller has to deal with it.
    if (font == nullptr || text.size() > MAX_BYTES || size <= 0) return nullptr;
    // Must come before both lookups, since they could otherwise return glyphs from fonts that have
    // changed.
    if (const uint64_t fonts = fonts_generation.load(std::memory_order_relaxed); fonts != fonts_seen_) {
        clear();
        fonts_seen_ = fonts;
    }
    Recent& recent = recent_[slot_of(text)];
    // The epoch is compared first because the pointers behind it may dangle otherwise. Equal
    // address and length do not prove equal text, as a buffer can be rewritten in place, so the
    // bytes are compared as well.
    if (recent.epoch == epoch_ && recent.at == text.data() && recent.size == text.size() &&
        recent.runs->key == key_of(font, size) && same_bytes(recent.text->data(), text.data(), text.size())) {
        touch(*recent.entry);
        return &recent.entry->run;
    }
    FontRuns& f = runs_of(font, size);
    auto it = f.runs.find(text);
    if (it == f.runs.end()) {
        Entry entry;
        shape(font, size, text, entry.run);
        entry.run.size = ImGui::CalcTextSize(text.data(), text.data() + text.size(),
                                             /*hide_text_after_double_hash=*/false);
        // A run that could never fit is refused before anything is evicted for it.
        if (entry.run.glyphs.size() > limits_.glyphs || limits_.runs == 0) return nullptr;
        // Erases runs but no font object, so `f` stays valid for the insertion below.
        make_room(entry.run.glyphs.size());
        if (runs() + 1 > limits_.runs || glyphs_ + entry.run.glyphs.size() > limits_.glyphs) return nullptr;
        glyphs_ += entry.run.glyphs.size();
        it = f.runs.emplace(std::string(text), std::move(entry)).first;
    }
    touch(it->second);
    // Overwrites whatever text shared this slot. The stored pointers lead into the map node and
    // count only while the epoch is unchanged.
    recent = {text.data(), text.size(), &f, &it->first, &it->second, epoch_};
    return &it->second.run;
}

void draw_shaped(ImDrawList* list, const ShapedRun& run, ImVec2 pos, ImU32 col) {
    if ((col & IM_COL32_A_MASK) == 0 || run.bytes == 0) return;
    const ImVec4 clip = list->_CmdHeader.ClipRect;
    // Snaps the origin to whole pixels, which also makes small fractional moves compare equal in
    // the replay check.
    pos.x = IM_FLOOR(pos.x);
    pos.y = IM_FLOOR(pos.y);
    float x = pos.x;
    float y = pos.y;
    if (y > clip.w) return;
    const float line_height = run.line_height;
    // Lines above the clip rectangle are skipped whole.
    uint32_t byte = 0;
    size_t first = 0, line = 0;
    // With a line height of 16, y = 0 and a clip top of 50, three lines are skipped and drawing
    // starts at y = 48. The last line has no entry in the table, so skipping it jumps to the end
    // of the run.
    while (y + line_height < clip.y && byte < run.bytes) {
        if (line < run.lines.size()) {
            byte = run.lines[line].byte;
            first = run.lines[line].glyph;
            ++line;
        } else {
            byte = run.bytes;
            first = run.glyphs.size();
        }
        y += line_height;
    }
    if (byte == run.bytes) return;

    ShapedRun::Drawn& last = run.last;
    // The clip rectangle is part of the comparison because it decides which glyphs were left out.
    // Only the latest drawing is kept, so a run drawn alternately at two positions is not
    // replayed.
    const bool same = last.valid && last.pos.x == pos.x && last.pos.y == pos.y && last.col == col &&
                      last.clip.x == clip.x && last.clip.y == clip.y && last.clip.z == clip.z &&
                      last.clip.w == clip.w;
    if (same) {
        const int vtx_count_max = int(last.reserved_bytes) * 4;
        const int idx_count_max = int(last.reserved_bytes) * 6;
        const int idx_expected_size = list->IdxBuffer.Size + idx_count_max;
        // Can move the buffers or restart the vertex index, so the write pointers and the base
        // index are read only afterwards.
        list->PrimReserve(idx_count_max, vtx_count_max);
        const size_t count = last.vertices.size();
        if (count > 0) std::memcpy(list->_VtxWritePtr, last.vertices.data(), count * sizeof(ImDrawVert));
        ImDrawIdx* idx_write = list->_IdxWritePtr;
        const unsigned int base = list->_VtxCurrentIdx;
        for (size_t q = 0; q < count / 4; ++q, idx_write += 6) {
            // Indices are rebuilt, not copied, because they depend on what the list already holds.
            // With base 8 the first quad becomes 8, 9, 10 and 8, 10, 11.
            const ImDrawIdx i0 = ImDrawIdx(base + q * 4);
            idx_write[0] = i0;
            idx_write[1] = ImDrawIdx(i0 + 1);
            idx_write[2] = ImDrawIdx(i0 + 2);
            idx_write[3] = i0;
            idx_write[4] = ImDrawIdx(i0 + 2);
            idx_write[5] = ImDrawIdx(i0 + 3);
        }
        ImDrawVert* const vtx_write = list->_VtxWritePtr + count;
        list->VtxBuffer.Size = int(vtx_write - list->VtxBuffer.Data);
        list->IdxBuffer.Size = int(idx_write - list->IdxBuffer.Data);
        list->CmdBuffer[list->CmdBuffer.Size - 1].ElemCount -= (idx_expected_size - list->IdxBuffer.Size);
        list->_VtxWritePtr = vtx_write;
        list->_IdxWritePtr = idx_write;
        list->_VtxCurrentIdx = base + unsigned(count);
        return;
    }

    // Reserved for every byte left, as the toolkit does, then given back.
    const int vtx_count_max = int(run.bytes - byte) * 4;
    const int idx_count_max = int(run.bytes - byte) * 6;
    const int idx_expected_size = list->IdxBuffer.Size + idx_count_max;
    list->PrimReserve(idx_count_max, vtx_count_max);
    ImDrawVert* vtx_write = list->_VtxWritePtr;
    ImDrawIdx* idx_write = list->_IdxWritePtr;
    unsigned int vtx_current_idx = list->_VtxCurrentIdx;
    // Sets red, green and blue to full and keeps the alpha, so coloured glyphs keep their own
    // colours but still fade with the text.
    const ImU32 col_untinted = col | ~IM_COL32_A_MASK;

    const ShapedGlyph* g = run.glyphs.data() + first;
    const ShapedGlyph* const end = run.glyphs.data() + run.glyphs.size();
    for (; g < end; ++g) {
        if (g->flags & ShapedGlyph::NEWLINE) {
            x = pos.x;
            y += line_height;
            if (y > clip.w) break;
            continue;
        }
        if (g->flags & ShapedGlyph::VISIBLE) {
            const float x1 = x + g->x0;
            const float x2 = x + g->x1;
            const float y1 = y + g->y0;
            const float y2 = y + g->y1;
            if (x1 <= clip.z && x2 >= clip.x) {
                const ImU32 c = (g->flags & ShapedGlyph::COLORED) ? col_untinted : col;
                idx_write[0] = ImDrawIdx(vtx_current_idx);
                idx_write[1] = ImDrawIdx(vtx_current_idx + 1);
                idx_write[2] = ImDrawIdx(vtx_current_idx + 2);
                idx_write[3] = ImDrawIdx(vtx_current_idx);
                idx_write[4] = ImDrawIdx(vtx_current_idx + 2);
                idx_write[5] = ImDrawIdx(vtx_current_idx + 3);
                vtx_write[0] = {ImVec2(x1, y1), ImVec2(g->u0, g->v0), c};
                vtx_write[1] = {ImVec2(x2, y1), ImVec2(g->u1, g->v0), c};
                vtx_write[2] = {ImVec2(x2, y2), ImVec2(g->u1, g->v1), c};
                vtx_write[3] = {ImVec2(x1, y2), ImVec2(g->u0, g->v1), c};
                vtx_write += 4;
                vtx_current_idx += 4;
                idx_write += 6;
            }
        }
        // Added for invisible and clipped glyphs too; otherwise the text after a space would move
        // left.
        x += g->advance;
    }

    // Taken before the list's write pointer moves on, as it marks the start of the vertices saved
    // below.
    ImDrawVert* const vtx_first = list->_VtxWritePtr;
    list->VtxBuffer.Size = int(vtx_write - list->VtxBuffer.Data);
    list->IdxBuffer.Size = int(idx_write - list->IdxBuffer.Data);
    // The reservation had already been added to the draw command. With 10 bytes and 7 quads drawn,
    // 60 indices were reserved and 42 written, so 18 are taken back.
    list->CmdBuffer[list->CmdBuffer.Size - 1].ElemCount -= (idx_expected_size - list->IdxBuffer.Size);
    list->_VtxWritePtr = vtx_write;
    list->_IdxWritePtr = idx_write;
    list->_VtxCurrentIdx = vtx_current_idx;
    last.valid = true;
    last.pos = pos;
    last.clip = clip;
    last.col = col;
    // Kept so that a replay makes the same reservation as this drawing did.
    last.reserved_bytes = run.bytes - byte;
    last.vertices.assign(vtx_first, vtx_write);
}

}  // namespace vindle::gui_widgets
