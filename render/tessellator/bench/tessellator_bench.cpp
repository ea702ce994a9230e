// Shape conversion + fill tessellation of complex shapes (thousands of curves),
// against GLU's tessellator on the same fills (flattened at the same tolerance).
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#ifndef CALLBACK
#define CALLBACK
#endif

#include <random>

#include "render/shape_geometry.hpp"
#include "render/tessellator/shape_tessellator.hpp"

using namespace vindle::render;
namespace swf = vindle::swf;
using swf::Twips;

namespace {

// Answers every bitmap lookup with nothing. The shapes here have a plain colour fill, so no bitmap
// is needed.
class NoBitmaps : public BitmapSource {
public:
    std::optional<BitmapSize> bitmap_size(uint16_t) const override { return std::nullopt; }
    std::optional<BitmapHandle> bitmap_handle(uint16_t, RenderBackend&) override { return std::nullopt; }
};

// A shape of `outlines` closed outlines of `curves` quadratic curves each, wandering
// around a centre (self-intersecting, overlapping), all with one fill.
swf::Shape complex_shape(int outlines, int curves, bool nonzero) {
    // A fixed seed gives the same shape on each run, and gives both benchmarks the same input.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> r(0.3, 1.0);
    swf::Shape s;
    swf::FillStyle f;
    f.value.emplace<swf::Color>(swf::Color{200, 100, 50, 255});
    s.styles.fill_styles.push_back(f);
    if (nonzero) s.flags.bits = swf::ShapeFlag::NON_ZERO_WINDING_RULE;
    for (int o = 0; o < outlines; ++o) {
        // Spreads the centres between 1000 and 7000 on both axes; outline 0 lies at (7000, 4000).
        // With radii up to 2500 the outlines run into each other.
        const double cx = 4000 + 3000 * std::cos(o * 1.3), cy = 4000 + 3000 * std::sin(o * 0.7);
        std::vector<swf::Point<Twips>> pts;
        // Two points per curve: even ones are anchors, odd ones control points. For 500 curves
        // that is 1000 points, each 6π / 1000, about 1.08 degrees, further round.
        for (int i = 0; i < 2 * curves; ++i) {
            const double a = 2 * M_PI * i / (2 * curves) * 3;  // winds three times round
            // Between 750 and 2500, drawn anew for each point, which makes the outline jagged and
            // lets its three turns cross.
            const double rad = 2500 * r(rng);
            pts.push_back({Twips(static_cast<int32_t>(cx + rad * std::cos(a))),
                           Twips(static_cast<int32_t>(cy + rad * std::sin(a)))});
        }
        swf::StyleChangeData sc;
        sc.move_to = pts[0];
        // Fill styles count from 1 in SWF, 0 being no fill, so this is fill_styles[0].
        sc.fill_style_1 = 1;
        s.shape.push_back(sc);
        swf::Point<Twips> pen = pts[0];
        for (int i = 0; i < curves; ++i) {
            const auto c = pts[(2 * i + 1) % pts.size()];
            // Curve i runs through control point 2i + 1 to anchor 2i + 2. The last one goes back
            // to pts[0], so the outline closes exactly.
            const auto a = i + 1 == curves ? pts[0] : pts[(2 * i + 2) % pts.size()];
            // Edges are stored as differences: the control point from the pen, the anchor from the
            // control point. So the pen has to follow each anchor.
            s.shape.push_back(swf::CurvedEdge{{c.x - pen.x, c.y - pen.y}, {a.x - c.x, a.y - c.y}});
            pen = a;
        }
    }
    return s;
}

const swf::Shape& shape_for(int64_t n) {
    // Built once, on the first call, which both benchmarks make before their timed loops. The
    // shapes have 2000, 4000 and 4000 curves; the last two share their outlines and differ only in
    // the winding rule. `n` must be 0 to 2.
    static swf::Shape shapes[3] = {complex_shape(4, 500, false), complex_shape(8, 500, false),
                                   complex_shape(8, 500, true)};
    return shapes[n];
}

void BM_tessellate_ours(benchmark::State& state) {
    const swf::Shape& s = shape_for(state.range(0));
    NoBitmaps src;
    ShapeTessellator t;
    size_t tris = 0;
    for (auto _ : state) {
        // The conversion from the SWF shape is inside the loop, so it is timed together with the
        // tessellation, as in the GLU benchmark.
        Mesh m = t.tessellate(PreparedShape(DistilledShape::from(s), src, 1.0f));
        for (const auto& d : m.draws) tris += d.indices.size() / 3;
        benchmark::DoNotOptimize(m);
    }
    // kAvgIterations divides the sum by the iterations, giving the triangles of one tessellation.
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(tris), benchmark::Counter::kAvgIterations);
}

// Passed to gluTessBeginPolygon, so each callback gets it as its last argument. It owns the
// vertices that `on_combine` allocates.
struct GluOut {
    std::vector<GLdouble*> combined;
    size_t vertices = 0;
};
void CALLBACK on_vertex(void*, void* data) { ++static_cast<GluOut*>(data)->vertices; }
void CALLBACK on_begin(GLenum, void*) {}
void CALLBACK on_end(void*) {}
void CALLBACK on_edge_flag(GLboolean, void*) {}  // forces plain triangles
// GLU calls this where edges cross or points coincide and a new vertex is needed. The vertex must
// live until the polygon is finished, so it is recorded here and freed after gluTessEndPolygon.
void CALLBACK on_combine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
    auto* v = new GLdouble[3]{coords[0], coords[1], coords[2]};
    static_cast<GluOut*>(data)->combined.push_back(v);
    *out = v;
}

void BM_tessellate_anchor(benchmark::State& state) {
    const swf::Shape& s = shape_for(state.range(0));
    const bool nonzero = s.flags.bits & swf::ShapeFlag::NON_ZERO_WINDING_RULE;
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(on_begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(on_vertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(on_end));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(on_edge_flag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(on_combine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, nonzero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
    // The points lie in the xy plane; giving the normal spares GLU from working it out from the
    // vertices.
    gluTessNormal(tess, 0, 0, 1);
    std::vector<std::vector<vindle::tessellator::Point>> lines;
    std::vector<GLdouble> coords;
    size_t tris = 0;
    for (auto _ : state) {
        // The same conversion and flattening, then GLU's triangulation.
        DistilledShape d = DistilledShape::from(s);
        const auto& fill = std::get<FillPath>(d.paths[0]);
        auto path = commands_to_tessellator_path(fill.commands, true);
        (void)vindle::tessellator::flatten(path, 0.1f, lines, nullptr);
        size_t total = 0;
        for (const auto& l : lines) total += l.size();
        // Sized in full before the first vertex is passed on. GLU keeps the pointers until the
        // polygon ends, and growing the vector in between would move the data under them.
        coords.resize(total * 3);
        GluOut out;
        gluTessBeginPolygon(tess, &out);
        size_t k = 0;
        for (const auto& l : lines) {
            gluTessBeginContour(tess);
            for (const auto& p : l) {
                GLdouble* c = &coords[k * 3];
                c[0] = p.x;
                c[1] = p.y;
                c[2] = 0;
                gluTessVertex(tess, c, c);
                ++k;
            }
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        // With the edge flag callback set, GLU emits separate triangles and no strips or fans, so
        // three vertices are one triangle.
        tris += out.vertices / 3;
        for (GLdouble* c : out.combined) delete[] c;
    }
    gluDeleteTess(tess);
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(tris), benchmark::Counter::kAvgIterations);
}

}  // namespace

// The arguments are the indices for `shape_for`; both benchmarks take the same three, so their
// results can be compared pair by pair.
BENCHMARK(BM_tessellate_ours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_anchor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
