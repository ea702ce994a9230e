// The quad buffers and the draw switches.

#include "render/gpu/pipelines/quad.hpp"

#include <cstring>
#include <vector>

#include "base/env.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/device/unverified.hpp"

namespace vindle::render::gpu {

namespace {

// Builds the fixed geometry buffers and answers the two draw-recording switches. The template
// writes a value list into a new buffer, Quad::create calls it for each shape, and Descriptors
// makes the set on first request. The index switch is also worked out once per Descriptors, while
// the write switch is read once per process.
template <class T>
vgpu::Buffer with_contents(vgpu::Device& device, vgpu::BufferUsages usage, const std::vector<T>& values) {
    uint64_t size = values.size() * sizeof(T);
    auto b = device.create_buffer({.size = size, .usage = usage, .mapped_at_creation = true});
    auto bytes = b.mapped_range(0, size);
    if (bytes.size() == size) std::memcpy(bytes.data(), values.data(), size);
    b.unmap();
    return b;
}

}  // namespace

Quad Quad::create(vgpu::Device& device) {
    const auto V = vgpu::BUFFER_VERTEX, I = vgpu::BUFFER_INDEX;
    Quad q;
    q.quad_positions = with_contents<float>(device, V, {0, 0, 1, 0, 1, 1, 0, 1});
    // Each vertex is five floats (x, y, u, v, divisor), so these 20 floats are four corners.
    q.quad_textured =
        with_contents<float>(device, V, {0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1});
    // Legs of length 2 put corner (1,1) on the long edge, so one triangle covers the whole unit
    // square.
    q.triangle_textured = with_contents<float>(device, V, {0, 0, 0, 0, 1, 2, 0, 2, 0, 1, 0, 2, 0, 2, 1});
    q.triangle_positions = with_contents<float>(device, V, {0, 0, 2, 0, 0, 2});
    q.quad_coloured = with_contents<float>(
        device, V, {0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1});
    q.triangle_filter = with_contents<float>(device, V, {0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2});
    // Both triangles use the diagonal from corner 0 to corner 2.
    q.quad_indices = with_contents<uint32_t>(device, I, {0, 1, 2, 0, 2, 3});
    q.line_indices = with_contents<uint32_t>(device, I, {0, 1});
    q.line_rect_indices = with_contents<uint32_t>(device, I, {0, 1, 2, 3, 0});
    return q;
}

bool index_per_draw(vgpu::Backend backend, uint32_t vendor,
                    const std::optional<std::string>& unverified_switch) {
    return unverified_for(backend, vendor, unverified_switch).whole_index_buffer;
}

bool batches_writes(vgpu::Backend backend, const std::optional<std::string>& batched_writes_switch) {
    if (backend != vgpu::Backend::Gl) return false;
    return !(batched_writes_switch && *batched_writes_switch == "0");
}

const Quad& Descriptors::quad() {
    // Threads arriving during the first call wait here until the buffers exist.
    std::call_once(quad_once_, [&] { quad_ = std::make_shared<Quad>(Quad::create(device)); });
    return *quad_;
}

bool Descriptors::index_per_draw() {
    std::call_once(index_once_, [&] {
        // The gpu:: prefix reaches the free function, which the member of the same name hides.
        index_per_draw_ = gpu::index_per_draw(backend, vendor, env_value("VINDLE_UNVERIFIED"));
    });
    return index_per_draw_;
}

bool Descriptors::batches_writes() const {
    // The switch is read once per process.
    static const std::optional<std::string> off = env_value("VINDLE_GL_BATCHED_WRITES");
    // The backend is tested on each call, so Descriptors of different backends can differ under
    // one switch value.
    return gpu::batches_writes(backend, off);
}

}  // namespace vindle::render::gpu
