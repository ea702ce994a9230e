// A Stage3D frame of 200 small draws whose program alternates between two
// (every draw switches program: pipelines and bind groups come from the
// caches) against the same frame with one program. Both on lavapipe, timed
// to the end of the GPU work; the ratio is the figure.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/stage3d/context3d.hpp"
#include "tests/tools/agalasm/agalasm.hpp"

using namespace vindle;
using namespace vindle::render;
using namespace vindle::render::gpu;
namespace vg = vindle::gpu;

namespace {

using K = Context3DCommandKind;

// Holds the device, a context and the scene both benchmarks draw. `open` has to return true before
// `frame` is called. Members are destroyed in reverse order, so the buffers and programs go before
// `ctx`, and `ctx` before `d` and the instance.
struct Stage3DFrame {
    vg::testing::Messages messages;
    vg::Instance instance;
    std::shared_ptr<Descriptors> d;
    std::unique_ptr<GpuContext3D> ctx;
    std::shared_ptr<ShaderProgram> a, b;
    std::shared_ptr<VertexBuffer> vb;
    std::unique_ptr<IndexBuffer> ib;

    // Returns false when no device opens, which leaves `ctx` and `d` null.
    bool open() {
        instance = vg::testing::validated_instance(messages, false);
        auto o = vg::testing::open_device(instance);
        if (!o) return false;
        d = Descriptors::create(instance, o->adapter, o->device, o->queue);
        ctx = std::make_unique<GpuContext3D>(d, Context3DProfile::Baseline);
        run({.kind = K::ConfigureBackBuffer, .width = 256, .height = 256});
        a = program("mov oc, fc0");
        b = program("mul oc, fc0, fc1");
        // Four x, y corners going round a square of side 0.2 centred on the origin, so the indices
        // 0 1 2 and 0 2 3 below split it along the diagonal from corner 0 to corner 2.
        std::vector<float> quad = {-0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.1f, -0.1f, -0.1f};
        vb = ctx->create_vertex_buffer(Context3DBufferUsage::StaticDraw, 4, 2);
        Context3DCommand up{.kind = K::UploadVertexBufferData};
        up.vertex_buffer = vb;
        // 8 floats of 4 bytes are 32 bytes, exactly the 4 vertices of 2 floats the buffer was
        // created for.
        up.bytes = std::span(reinterpret_cast<const uint8_t*>(quad.data()), quad.size() * 4);
        run(up);
        Context3DCommand set{.kind = K::SetVertexBufferAt};
        set.vertex_buffer = vb;
        set.format = VertexAttributeFormat::Float2;
        run(set);
        ib = ctx->create_index_buffer(Context3DBufferUsage::StaticDraw, 6);
        uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        Context3DCommand ui{.kind = K::UploadIndexBufferData};
        ui.index_buffer = ib.get();
        ui.bytes = std::span(reinterpret_cast<const uint8_t*>(indices), sizeof indices);
        run(ui);
        return true;
    }
    void run(Context3DCommand c) { ctx->process_command(c); }
    // Both programs share this vertex stage, which shifts each corner by vc0, so they differ in
    // their fragment code alone.
    std::shared_ptr<ShaderProgram> program(const char* fragment) {
        ShaderModuleCell cell;
        auto v = tests::agalasm::assemble("add op, va0, vc0", false);
        auto f = tests::agalasm::assemble(fragment, true);
        (void)ctx->upload_shaders(cell, *v, *f);
        return cell.program;
    }
    void frame(bool alternate) {
        Context3DCommand clear{.kind = K::Clear};
        clear.alpha = 1;
        clear.mask = 7;
        run(clear);
        for (int i = 0; i < 200; ++i) {
            Context3DCommand p{.kind = K::SetProgram};
            // Even draws take `a`, odd ones `b`. The last draw (199) uses `b` and the next frame
            // starts with `a`, so the switch also happens across frames. Without `alternate`, `a`
            // is still set 200 times, which keeps the command count equal on both sides.
            p.program = alternate && i % 2 ? b : a;
            run(p);
            // A grid of 10 columns and 20 rows: draw 199 is column 9, row 19, at x 0.82, y 0.72,
            // so with the half side of 0.1 it still lies inside clip space.
            float offset[] = {float(i % 10) * 0.18f - 0.8f, float(i / 10) * 0.08f - 0.8f, 0, 0};
            Context3DCommand c{.kind = K::SetProgramConstants};
            c.program_type = ProgramType::Vertex;
            c.values = offset;
            run(c);
            Context3DCommand draw{.kind = K::DrawTriangles};
            draw.draw_index_buffer = ib.get();
            draw.num_triangles = 2;
            run(draw);
        }
        ctx->present();
        // Waits for the submitted work; without it an iteration would leave out GPU time.
        d->device.poll(true);
    }
};

void stage3d_200_draws_two_programs_ours(benchmark::State& state) {
    Stage3DFrame f;
    if (!f.open()) return state.SkipWithError("no Vulkan");
    f.frame(true);  // pipelines made before timing
    for (auto _ : state) f.frame(true);
}
BENCHMARK(stage3d_200_draws_two_programs_ours)->Unit(benchmark::kMillisecond);

void stage3d_200_draws_two_programs_anchor(benchmark::State& state) {
    Stage3DFrame f;
    if (!f.open()) return state.SkipWithError("no Vulkan");
    // This untimed frame warms up program `a`, the only one drawn here.
    f.frame(false);
    for (auto _ : state) f.frame(false);
}
BENCHMARK(stage3d_200_draws_two_programs_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
