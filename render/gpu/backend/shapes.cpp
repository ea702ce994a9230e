// Shape registration and the tessellation pass: shapes are prepared when they
// are registered, tessellated together on the data-parallel pool at the next
// pass and uploaded into the frame's mesh pools; a shape that finds no room
// keeps its tessellation and is tried again at the following pass.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "render/gpu/backend/render_backend.hpp"

namespace vindle::render::gpu {

namespace {
constexpr const char* SHAPES_LOG_TARGET = "vindle_render_gpu::shapes";

int32_t to_twips(double pixels) {
    const double t = pixels * 20.0;
    if (std::isnan(t)) return 0;
    return int32_t(std::clamp(t, -2147483648.0, 2147483647.0));
}
}  // namespace

std::vector<render::Mesh> tessellate_shapes(std::vector<PreparedShape> shapes) {
    std::vector<render::Mesh> out(shapes.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, shapes.size()),
                      [&](const tbb::blocked_range<size_t>& range) {
                          ShapeTessellator tessellator;
                          for (size_t i = range.begin(); i != range.end(); ++i)
                              out[i] = tessellator.tessellate(std::move(shapes[i]));
                      });
    return out;
}

TwipsRect mesh_vertex_bounds(const render::Mesh& mesh) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& draw : mesh.draws)
        for (const auto& v : draw.vertices) {
            // NaN coordinates take no part (every comparison with them is false).
            if (v.position[0] < x0) x0 = v.position[0];
            if (v.position[0] > x1) x1 = v.position[0];
            if (v.position[1] < y0) y0 = v.position[1];
            if (v.position[1] > y1) y1 = v.position[1];
        }
    if (x0 > x1 || y0 > y1) return invalid_rectangle();
    return TwipsRect{Twips(to_twips(x0)), Twips(to_twips(x1)), Twips(to_twips(y0)), Twips(to_twips(y1))};
}

ShapeHandle GpuBackendCore::register_shape(DistilledShape shape, BitmapSource& source, RenderBackend& backend,
                                           float scale) {
    const uint16_t id = shape.id;
    const TwipsRect bounds = tessellated_bounds(shape, scale);
    const bool single_fill = shape.paths.size() == 1 && std::holds_alternative<FillPath>(shape.paths.front());
    PreparedShape prepared(std::move(shape), source, scale);
    auto mesh = std::make_shared<Mesh>(bounds, descriptors->shared->lost);
    mesh->single_fill = single_fill;
    std::vector<std::pair<uint16_t, BitmapHandle>> bitmaps;
    for (const auto& path : prepared.paths) {
        const auto* b = std::get_if<render::DrawType::Bitmap>(&path.draw_type.value);
        if (b == nullptr) continue;
        bool known = false;
        for (const auto& entry : bitmaps) known = known || entry.first == b->id;
        if (known) continue;
        auto handle = source.bitmap_handle(b->id, backend);
        const bool lost = handle && handle->impl().is_lost();
        if (handle && !lost) {
            bitmaps.emplace_back(b->id, *handle);
            mesh->bitmaps.push_back(*handle);
        } else if (source.bitmap_size(b->id)) {
            // Known to the movie but without a usable texture: the player remakes the shape later.
            mesh->missing_bitmaps = true;
        }
    }
    pending_shapes.push_back({mesh, std::move(prepared), std::move(bitmaps), id});
    return ShapeHandle(std::move(mesh));
}

void GpuBackendCore::tessellate_pending_shapes() {
    if (!pending_shapes.empty()) {
        std::vector<PendingShape> taken = std::move(pending_shapes);
        pending_shapes.clear();
        std::vector<PreparedShape> prepared;
        prepared.reserve(taken.size());
        for (auto& p : taken) prepared.push_back(std::move(p.shape));
        auto meshes = tessellate_shapes(std::move(prepared));
        for (size_t i = 0; i < taken.size(); ++i)
            tessellated_shapes.push_back(
                {std::move(taken[i].handle), std::move(meshes[i]), std::move(taken[i].bitmaps), taken[i].id});
    }
    if (tessellated_shapes.empty() && !short_of_memory) return;
    std::vector<TessellatedShape> waiting = std::move(tessellated_shapes);
    tessellated_shapes.clear();
    auto& d = *descriptors;
    // The meshes' bytes go to the GPU together when the loop ends.
    MeshBatch batch(d, frame->geometry_pool, frame->uniform_pool);
    // One upload, made in `into`: its buffers count only when no out-of-memory
    // error came with them (else `into` is left empty).
    auto attempt = [&](const TessellatedShape& t, std::optional<MeshBuffers>& into) -> bool {
        if (fail_upload && fail_upload(*t.handle)) {
            into.reset();
            return false;
        }
        // Made without a call of the device, so no error can have come of it.
        if (batch.upload_quietly(into, t.mesh, t.bitmaps, t.id)) return true;
        auto checked = d.check_memory<bool>([&] {
            return upload_mesh(into, d, frame->geometry_pool, frame->uniform_pool, t.mesh, t.bitmaps, t.id);
        });
        if (!checked.second) into.reset();
        return checked.first && checked.second;
    };
    // Made straight in the handle's record unless it holds buffers that must
    // stay until the new ones are there.
    std::optional<MeshBuffers> spare;
    bool ran_out = false;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (i + 2 < waiting.size()) prefetch_mesh_draws(waiting[i + 2].mesh);
        if (i + 1 < waiting.size()) prefetch_mesh_bytes(waiting[i + 1].mesh);
        auto& t = waiting[i];
        // The player dropped the shape: nothing will draw it.
        if (t.handle.use_count() == 1) continue;
        const bool in_place = !t.handle->buffers;
        auto& buffers = in_place ? t.handle->buffers : spare;
        bool made = attempt(t, buffers);
        if (!made && !ran_out) {
            // Memory given back by dropped meshes and kept for reuse is freed, then one more try.
            frame->geometry_pool.release_freed();
            frame->uniform_pool.release_freed();
            release_unused_memory();
            d.device.poll(true);
            made = attempt(t, buffers);
            if (!made) ran_out = true;
        }
        if (!made) {
            tessellated_shapes.push_back(std::move(t));
            continue;
        }
        const TwipsRect reach = mesh_vertex_bounds(t.mesh);
        if (!in_place) {
            t.handle->buffers = std::move(spare);
            spare.reset();
        }
        if (!t.handle->vertex_bounds) t.handle->vertex_bounds = reach;
    }
    if (ran_out != short_of_memory) {
        short_of_memory = ran_out;
        if (ran_out)
            logger(SHAPES_LOG_TARGET)
                ->warn("Out of GPU memory for {} shapes, which are left out until there's room",
                       tessellated_shapes.size());
        else
            logger(SHAPES_LOG_TARGET)->info("There's room for every shape again");
    }
}

}  // namespace vindle::render::gpu
