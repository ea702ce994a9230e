// Reads arbitrary bytes as a font file: metrics, glyph ids, advances, outlines and
// kerning of a few characters must come back without reading outside the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/font/font_face.hpp"

namespace {

struct Sink final : vindle::font::OutlineSink {
    size_t n = 0;
    void move_to(double, double) override { ++n; }
    void line_to(double, double) override { ++n; }
    void quadratic_to(double, double, double, double) override { ++n; }
    void cubic_to(double, double, double, double, double, double) override { ++n; }
    void close() override { ++n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    auto face = vindle::font::FontFace::parse(bytes, 0);
    if (!face) return 0;
    auto& f = **face;
    Sink sink;
    for (char32_t c : {U'A', U'V', U' ', U'o', U'\u00e9'}) {
        if (auto id = f.glyph_id(c)) {
            (void)f.advance(*id);
            (void)f.outline(*id, sink);
        }
    }
    (void)f.kerning(U'A', U'V');
    for (uint16_t id = 0; id < 8; ++id) (void)f.outline(id, sink);
    return 0;
}
