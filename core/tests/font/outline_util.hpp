/*
 * Turns a text file of font outlines into SWF tag bodies. outlines() parses the fixture once into
 * a shared static, glyph_shape encodes one glyph as a bit-packed shape, and compact_font_body
 * scales all the glyphs and packs them with codes, layout and kerning. text_body does not read the
 * outlines: its records name glyphs by index, which must agree with the glyph order of the font
 * they refer to. Both body functions return the body alone, so the caller still has to wrap it in
 * a tag header.
 */
#pragma once
// Embedded-font fixtures of the text tests: fontTools outlines of DejaVu Sans
// (fixtures/fonts/glyph_outlines.txt) written as DefineFont2/3 tag bodies, and
// DefineText bodies.

#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/tools/swf_builder.hpp"

namespace vindle::timeline_test {

using tests::Bytes;
using tests::SwfBuilder;

inline constexpr uint16_t DEFINE_FONT = 10, DEFINE_FONT_INFO = 13, DEFINE_FONT2 = 48, DEFINE_FONT3 = 75,
                          DEFINE_FONT4 = 91;

struct Outline {
    struct Cmd {
        char op;
        double v[4];
    };
    uint32_t code = 0;
    int advance = 0;
    std::vector<Cmd> cmds;
};
// All lengths are in font units, with `upem` units to the em and y pointing up. The position of a
// glyph in `glyphs` becomes its index in the font tag, so the fixture's order matters.
struct Outlines {
    int upem = 0, ascent = 0, descent = 0;
    std::vector<Outline> glyphs;
    std::vector<std::tuple<uint32_t, uint32_t, int>> kerning;
};

// The first word of a line selects its kind; anything but font, glyph or kern is taken as an
// outline command. Commands are appended to the last glyph read, so a glyph line has to come
// before them.
inline const Outlines& outlines() {
    static const Outlines o = [] {
        Outlines o;
        std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/core/tests/fixtures/fonts/glyph_outlines.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string k;
            s >> k;
            if (k == "font") {
                std::string name;
                s >> name >> o.upem >> o.ascent >> o.descent;
            } else if (k == "glyph") {
                o.glyphs.emplace_back();
                s >> o.glyphs.back().code >> o.glyphs.back().advance;
            } else if (k == "kern") {
                uint32_t l, r;
                int v;
                s >> l >> r >> v;
                o.kerning.emplace_back(l, r, v);
            } else {
                Outline::Cmd c{k[0], {0, 0, 0, 0}};
                // Values that a command does not give stay at zero: M and L use the first two, Q
                // all four, Z none.
                for (double& v : c.v) s >> v;
                o.glyphs.back().cmds.push_back(c);
            }
        }
        return o;
    }();
    return o;
}

// A glyph's SWF shape: one fill bit, no line bits; font units times `k`, y down.
inline Bytes glyph_shape(const Outline& g, double k) {
    Bytes out;
    tests::BitWriter bits(out);
    bits.ubits(1, 4).ubits(0, 4);
    int32_t x = 0, y = 0, sx = 0, sy = 0;
    bool first = true;
    // Points are rounded while still absolute, and edges are later taken as differences of rounded
    // points. Rounding errors therefore cannot add up along a contour, and it closes exactly on
    // its start.
    auto pt = [&](double fx, double fy) {
        return std::pair<int32_t, int32_t>{static_cast<int32_t>(std::lround(fx * k)),
                                           static_cast<int32_t>(std::lround(-fy * k))};
    };
    // A zero-length edge is dropped. The width field holds n - 2, so n is at least 2; a delta that
    // needs 3 bits is written with 1 in that field. The bit after the width marks a general line,
    // which carries both dx and dy.
    auto line_to = [&](int32_t nx, int32_t ny) {
        const int32_t dx = nx - x, dy = ny - y;
        if (dx == 0 && dy == 0) return;
        const uint32_t n = std::max<uint32_t>(2, tests::sbits_needed({dx, dy}));
        bits.ubits(1, 1).ubits(1, 1).ubits(n - 2, 4).ubits(1, 1).sbits(dx, n).sbits(dy, n);
        x = nx, y = ny;
    };
    for (const auto& c : g.cmds) {
        if (c.op == 'M') {
            auto [nx, ny] = pt(c.v[0], c.v[1]);
            const uint32_t n = tests::sbits_needed({nx, ny});
            // Style change: move to, and fill style 0 on the first contour.
            bits.ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(first ? 1 : 0, 1).ubits(1, 1);
            // A move is given from the shape's origin, not from the pen, so nx and ny are written
            // as they are.
            bits.ubits(n, 5).sbits(nx, n).sbits(ny, n);
            // The fill index follows the move only when its flag was set above. Later contours
            // leave the flag clear and keep the fill already selected.
            if (first) bits.ubits(1, 1);
            first = false;
            // The start of the contour is kept for Z, which has no coordinates of its own.
            x = sx = nx, y = sy = ny;
        } else if (c.op == 'L') {
            auto [nx, ny] = pt(c.v[0], c.v[1]);
            line_to(nx, ny);
        } else if (c.op == 'Q') {
            auto [cx, cy] = pt(c.v[0], c.v[1]);
            auto [ax, ay] = pt(c.v[2], c.v[3]);
            // The control point is relative to the pen and the anchor relative to the control
            // point. All four deltas share one width, that of the widest.
            const int32_t d[4] = {cx - x, cy - y, ax - cx, ay - cy};
            const uint32_t n = std::max<uint32_t>(2, tests::sbits_needed({d[0], d[1], d[2], d[3]}));
            bits.ubits(1, 1).ubits(0, 1).ubits(n - 2, 4);
            for (int32_t v : d) bits.sbits(v, n);
            x = ax, y = ay;
        } else if (c.op == 'Z') {
            // Adds a closing edge only when the pen is not already back at the start, because
            // line_to drops empty edges.
            line_to(sx, sy);
        }
    }
    // Six zero bits are the end record: a non-edge type bit and five clear flags.
    bits.ubits(0, 6);
    return out;
}

// A DefineFont2 (version 2, 1024 units per em) or DefineFont3 (20480) tag body.
inline Bytes compact_font_body(uint16_t id, uint8_t version, std::string_view name, bool bold = false) {
    const Outlines& o = outlines();
    // With 2048 units per em, k is 10 for version 3 and 0.5 for version 2.
    const double k = (version >= 3 ? 20480.0 : 1024.0) / o.upem;
    std::vector<Bytes> shapes;
    // The shapes are encoded before anything is written because the offset table needs their
    // sizes.
    for (const auto& g : o.glyphs) shapes.push_back(glyph_shape(g, k));
    const uint32_t n = static_cast<uint32_t>(shapes.size());
    SwfBuilder b;
    b.u16(id)
        .u8(static_cast<uint8_t>(0x80 | 0x08 | 0x04 | (bold ? 1 : 0)))
        .u8(0)
        .u8(static_cast<uint8_t>(name.size()));
    b.bytes(Bytes(name.begin(), name.end()));
    b.u16(static_cast<uint16_t>(n));
    // Offsets count from the start of the offset table, which has n glyph entries and one for the
    // code table, 4 bytes each. With 3 glyphs the first shape is at 16.
    uint32_t offset = 4 * n + 4;
    for (const auto& s : shapes) {
        b.u32(offset);
        offset += static_cast<uint32_t>(s.size());
    }
    b.u32(offset);  // code table
    for (const auto& s : shapes) b.bytes(s);
    // Codes go out in 16 bits and in glyph order, matching the wide-codes flag and the shapes
    // above.
    for (const auto& g : o.glyphs) b.u16(static_cast<uint16_t>(g.code));
    b.u16(static_cast<uint16_t>(std::lround(o.ascent * k)))
        .u16(static_cast<uint16_t>(std::lround(o.descent * k)))
        .i16(0);
    for (const auto& g : o.glyphs) b.i16(static_cast<int16_t>(std::lround(g.advance * k)));
    // The layout has a bounds rectangle for each glyph, so empty ones are written to keep the
    // kerning table in its place.
    for (size_t i = 0; i < n; ++i) b.rect(0, 0, 0, 0);
    b.u16(static_cast<uint16_t>(o.kerning.size()));
    for (const auto& [l, r, v] : o.kerning)
        b.u16(static_cast<uint16_t>(l))
            .u16(static_cast<uint16_t>(r))
            .i16(static_cast<int16_t>(std::lround(v * k)));
    return b.take();
}

// One text record of a DefineText tag.
struct Rec {
    // Unset fields are left out of the record and their flags stay clear. `height` is written only
    // together with a font.
    std::optional<uint16_t> font;
    std::optional<std::array<uint8_t, 4>> color;
    std::optional<int32_t> x, y;
    uint16_t height = 0;
    std::vector<std::pair<uint32_t, int32_t>> glyphs;  // index, advance
};

// A DefineText (version 1: RGB colours) or DefineText2 body.
inline Bytes text_body(uint16_t id, int version, std::array<int32_t, 4> bounds, std::array<int32_t, 6> m,
                       const std::vector<Rec>& recs) {
    SwfBuilder b;
    b.u16(id).rect(bounds[0], bounds[1], bounds[2], bounds[3]).matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    const uint32_t gbits = 8, abits = 16;
    b.u8(gbits).u8(abits);
    for (const Rec& r : recs) {
        // The top bit marks a text record, so the byte is never zero and cannot be taken for the
        // end marker. The x flag is the lowest bit and y the next, yet x is written first below.
        b.u8(static_cast<uint8_t>(0x80 | (r.font ? 8 : 0) | (r.color ? 4 : 0) | (r.y ? 2 : 0) |
                                  (r.x ? 1 : 0)));
        if (r.font) b.u16(*r.font);
        if (r.color) {
            b.u8((*r.color)[0]).u8((*r.color)[1]).u8((*r.color)[2]);
            if (version == 2) b.u8((*r.color)[3]);
        }
        if (r.x) b.i16(static_cast<int16_t>(*r.x));
        if (r.y) b.i16(static_cast<int16_t>(*r.y));
        if (r.font) b.u16(r.height);
        // The count is a single byte, so a record holds at most 255 glyphs; the 8-bit indices
        // reach up to 255.
        b.u8(static_cast<uint8_t>(r.glyphs.size()));
        for (auto [i, a] : r.glyphs) b.bits().ubits(i, gbits).sbits(a, abits);
        // Each record starts on a byte boundary, so the glyph bits are padded out here.
        b.align();
    }
    b.u8(0);
    return b.take();
}

}  // namespace vindle::timeline_test
