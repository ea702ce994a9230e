// Fuzz target: shape conversion, bounds, hit tests and tessellation of a DefineShape
// body. Byte 0: shape version (low 2 bits + 1) and drawing scale (high bits);
// the rest is the tag body.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/shape_geometry.hpp"
#include "render/tessellator/shape_tessellator.hpp"
#include "swf/shape.hpp"

using namespace vindle::render;

namespace {
class Source : public BitmapSource {
public:
    // Odd ids have no size, so their fills get dropped. Even ids give a width of 0 to 6, where a
    // multiple of 14 gives the zero-width case; id 4 reads as 4 by 8.
    std::optional<BitmapSize> bitmap_size(uint16_t id) const override {
        if (id % 2) return std::nullopt;
        return BitmapSize{id % 7u, 8};
    }
    std::optional<BitmapHandle> bitmap_handle(uint16_t, RenderBackend&) override { return std::nullopt; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t version = static_cast<uint8_t>((data[0] & 3) + 1);
    static const float SCALES[] = {1.0f, 0.5f, 2.0f, 0.0f, 20.0f, 0.05f, 1e-9f, 3.0f};
    // Bits 2 to 4 pick the scale: a first byte of 13 means version 2 and scale 0, for which the
    // curve tolerance becomes infinite.
    const float scale = SCALES[(data[0] >> 2) & 7];
    vindle::swf::Reader r(std::span<const uint8_t>(data + 1, size - 1), 10);
    auto shape = vindle::swf::read_define_shape(r, version);
    if (!shape) return 0;
    (void)calculate_shape_bounds(shape->shape);
    for (int32_t p : {0, 100, -100, 5000})
        (void)shape_hit_test(*shape, TwipsPoint{vindle::swf::Twips(p), vindle::swf::Twips(p / 2)}, Matrix{});
    DistilledShape d = DistilledShape::from(*shape);
    for (const DrawPath& path : d.paths) {
        if (const auto* f = std::get_if<FillPath>(&path)) {
            (void)draw_command_fill_hit_test(f->commands, f->winding_rule, TwipsPoint{});
        } else {
            const auto& s = std::get<StrokePath>(path);
            (void)draw_command_stroke_hit_test(s.commands, vindle::swf::Twips(20), TwipsPoint{}, Matrix{});
        }
    }
    (void)tessellated_bounds(d, scale);
    Source src;
    // Kept between inputs, so a run starts with the working buffers that the run before it left
    // behind.
    static ShapeTessellator tess;
    // Has to follow the hit tests and bounds, because the move hands the path commands they read
    // over to PreparedShape.
    Mesh m = tess.tessellate(PreparedShape(std::move(d), src, scale));
    // Indices are relative to their own draw's vertex list; one past its end stops the run.
    for (const Draw& draw : m.draws)
        for (uint32_t i : draw.indices)
            if (i >= draw.vertices.size()) __builtin_trap();
    return 0;
}
