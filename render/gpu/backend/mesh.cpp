// GPU meshes, their draws and gradients, and the GPU bitmap texture.

#include "render/gpu/backend/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

namespace {
// Turns meshes into GPU draws and keeps the bind groups through which those draws read bitmaps and
// gradients. An upload runs in fixed steps: gradients become ramp textures and uniforms, each draw
// gets byte ranges counted from the mesh's own start, pool memory is taken, the bytes are written
// with all vertices before all indices, and the ranges are moved to where that memory lies.
// MeshBatch first tries to write straight into reserved geometry memory and falls back to
// upload_mesh for a mesh it declines. A draw that cannot be placed is dropped while the rest of
// its mesh is kept.
auto mesh_log() { return vindle::logger("vindle_render_gpu::mesh"); }

// Both binds and has_binds go through this mapping, so they mean the same slot for the same pair
// of flags.
uint32_t slot_of(bool repeating, bool linear) { return BitmapSamplers::index_for(repeating, linear); }
}  // namespace

// ---------------------------------------------------------------- bitmap textures

Texture::~Texture() {
    // The texture is handed on for reuse only if the device is not lost, the spare list still
    // exists and there is a texture to give. Otherwise it is simply released with this object.
    if (!lost.get() && !spares.expired() && texture.valid())
        SpareTextures::give_back(spares, std::move(texture), count);
}

// Maps how the texture gets written to what may be assumed of its pixels. A texture marked as
// never written counts as fixed only while its version is 0; one written by caches is identified
// by its version, so a new version reads as new content; all else is unknown.
BitmapContent Texture::content() const {
    switch (written) {
        case Written::Freely: break;
        case Written::Never:
            if (version.load() == 0) return BitmapContent::fixed();
            break;
        case Written::ByCaches: return BitmapContent::id(version.load());
    }
    return BitmapContent::unknown();
}

const BitmapBinds& Texture::binds(Descriptors& descriptors, bool repeating, bool linear) {
    auto& slot = slots_[slot_of(repeating, linear)];
    // Each combination of flags makes its bind group once, on first use, even when several threads
    // ask together; the others wait here until it is ready.
    std::call_once(slot.once, [&] {
        slot.binds.bind_group = descriptors.device.create_bind_group(
            {.layout = descriptors.bind_layouts().bitmap,
             .entries = {
                 {.binding = 0, .view = texture.create_view()},
                 {.binding = 1, .sampler = descriptors.bitmap_samplers().sampler_for(repeating, linear)}}});
        // Set after the bind group is stored, so has_binds answers true only once binds can return
        // without calling the device.
        slot.made.store(true);
    });
    return slot.binds;
}

bool Texture::has_binds(bool repeating, bool linear) const {
    return slots_[slot_of(repeating, linear)].made.load();
}

// Compares the size of the GPU texture with the bitmap's nominal size. When they differ,
// place_draw samples linearly whatever the smoothing flag says.
bool Texture::has_own_size() const {
    auto s = texture.size();
    return s.width == width && s.height == height;
}

std::string Texture::debug_text() const {
    return fmt::format("Texture {{ width: {}, height: {} }}", width, height);
}

// ---------------------------------------------------------------- gradients

std::array<uint8_t, 1024> gradient_ramp(const Gradient& gradient) {
    // Starts zeroed, so a gradient without records gives a fully transparent ramp.
    std::array<uint8_t, 1024> out{};
    const auto& records = gradient.records;
    if (records.empty()) return out;
    const bool linear = gradient.interpolation == swf::GradientInterpolation::LinearRgb;
    auto channels = [&](const swf::GradientRecord& r) {
        std::array<float, 4> c = {float(r.color.r), float(r.color.g), float(r.color.b), float(r.color.a)};
        if (linear)
            for (int i = 0; i < 3; ++i) {
                float s = c[i] / 255.0f;
                // The sRGB curve is undone before blending, so the ramp holds linear values. Alpha
                // is not gamma coded, hence the loop over three channels only.
                c[i] = s <= 0.04045f ? 255.0f * s / 12.92f : 255.0f * std::pow((s + 0.055f) / 1.055f, 2.4f);
            }
        return c;
    };
    size_t last = 0;
    for (int j = 0; j < 256; ++j) {
        // Moves on only when the next record lies strictly before this texel. With records at 0
        // and 128, texel 128 still blends between the two and gives exactly the second colour;
        // texel 129 moves to the second record.
        if (last + 1 < records.size() && int(records[last + 1].ratio) < j) ++last;
        // On the last record the pair is that record twice; the equal ratios then make t zero,
        // which holds its colour to the end of the ramp and avoids a division by zero.
        size_t next = last + 1 < records.size() ? last + 1 : last;
        const float a_ratio = records[last].ratio, b_ratio = records[next].ratio;
        float t;
        if (float(j) <= a_ratio || a_ratio == b_ratio)
            t = 0.0f;
        else if (float(j) > b_ratio)
            t = 1.0f;
        else
            t = (float(j) - a_ratio) / (b_ratio - a_ratio);
        auto a = channels(records[last]), b = channels(records[next]);
        for (int c = 0; c < 4; ++c) {
            // Between red 0 at ratio 0 and red 200 at ratio 128, texel 64 has t = 0.5 and red 100.
            // The clamp keeps the value in range for the cast, which drops the fraction.
            float v = std::clamp(a[c] + t * (b[c] - a[c]), 0.0f, 255.0f);
            out[size_t(j) * 4 + size_t(c)] = uint8_t(v);
        }
    }
    return out;
}

GradientUniform gradient_uniform(const Gradient& gradient) {
    GradientUniform u;
    // The stored value counts in 1/256 steps: 128 gives 0.5, while 256 would give 1.0 and is held
    // at 0.98, short of the circle's edge.
    u.focal_point = std::clamp(float(gradient.focal_point) / 256.0f, -0.98f, 0.98f);
    u.interpolation = gradient.interpolation == swf::GradientInterpolation::LinearRgb ? 1 : 0;
    switch (gradient.gradient_type) {
        case GradientType::Linear: u.shape = 1; break;
        case GradientType::Radial: u.shape = 2; break;
        case GradientType::Focal: u.shape = 3; break;
    }
    switch (gradient.spread) {
        case swf::GradientSpread::Pad: u.repeat = 1; break;
        case swf::GradientSpread::Reflect: u.repeat = 2; break;
        case swf::GradientSpread::Repeat: u.repeat = 3; break;
    }
    return u;
}

CommonGradient CommonGradient::create(Descriptors& descriptors, const Gradient& gradient,
                                      BufferBuilder& uniforms) {
    CommonGradient g;
    auto ramp = gradient_ramp(gradient);
    g.texture = descriptors.device.create_texture({.size = {256, 1, 1},
                                                   .format = vgpu::TextureFormat::Rgba8Unorm,
                                                   .usage = vgpu::TEXTURE_COPY_DST | vgpu::TEXTURE_BINDING});
    // One row of 256 texels at 4 bytes each makes the 1024 bytes per row.
    descriptors.queue.write_texture({.texture = g.texture}, ramp, {.bytes_per_row = 1024}, {256, 1, 1});
    g.view = g.texture.create_view();
    auto uniform = gradient_uniform(gradient);
    // Without room in the builder the offset stays empty. The gradient still takes its place in
    // the list, so indices keep matching, and upload_mesh leaves out the draws that use it.
    if (auto r = uniforms.add(uniform)) g.uniform_offset = r->start;
    return g;
}

// ---------------------------------------------------------------- draws

std::string_view DrawType::debug_name() const {
    switch (kind) {
        case Kind::Color: return "Color";
        case Kind::Gradient: return "Gradient";
        case Kind::Bitmap: return "Bitmap";
    }
    return "Color";
}

// On failure the result is empty, but vertex_len and index_len may already have advanced past the
// room the draw was given. Callers have to go on from the advanced values.
std::optional<PendingDraw> PendingDraw::create(Descriptors& descriptors,
                                               std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
                                               const render::Draw& draw, uint16_t shape_id,
                                               uint64_t& vertex_len, uint64_t& index_len,
                                               uint64_t vertex_limit, uint64_t index_limit) {
    std::optional<PendingDraw> out(std::in_place);
    if (!out->place(descriptors, bitmaps, draw, shape_id, vertex_len, index_len, vertex_limit, index_limit))
        out.reset();
    return out;
}

namespace {

// Places `draw`'s vertices and indices after `vertex_len` and `index_len`
// bytes and fills in the draw's type and counts, for a pending draw or a
// finished one alike; false where `PendingDraw::create` gives none.
template <class Record>
bool place_draw(Record& out, const Matrix3*& matrix, Descriptors& descriptors,
                std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, const render::Draw& draw,
                uint16_t shape_id, uint64_t& vertex_len, uint64_t& index_len, uint64_t vertex_limit,
                uint64_t index_limit) {
    // A matrix marks a draw with texture coordinates, and so selects both the vertex size here and
    // the vertex layout in write_draw. It points into the source draw, which has to outlive the
    // writing.
    matrix = nullptr;
    const auto* gradient = std::get_if<render::DrawType::Gradient>(&draw.draw_type.value);
    const auto* bitmap = std::get_if<render::DrawType::Bitmap>(&draw.draw_type.value);
    if (gradient) matrix = &gradient->matrix;
    if (bitmap) matrix = &bitmap->matrix;
    const uint64_t vertex_bytes =
        uint64_t(draw.vertices.size()) * (matrix ? sizeof(PosUvVertex) : sizeof(ColorVertex));
    // Comparing with the remaining room avoids overflow in a sum: with a limit of 100 and 60 bytes
    // used, 48 more are refused because 48 > 40. The first test keeps that subtraction from
    // wrapping.
    if (vertex_len > vertex_limit || vertex_bytes > vertex_limit - vertex_len) return false;
    out.vertices = {vertex_len, vertex_len + vertex_bytes};
    // The vertices keep their room even when the indices do not fit.
    vertex_len += vertex_bytes;
    const uint64_t index_bytes = uint64_t(draw.indices.size()) * sizeof(uint32_t);
    if (index_len > index_limit || index_bytes > index_limit - index_len) {
        mesh_log()->warn("Shape {} is too big to draw all of", shape_id);
        return false;
    }
    out.indices = {index_len, index_len + index_bytes};
    index_len += index_bytes;
    if (gradient) {
        out.draw_type.kind = DrawType::Kind::Gradient;
        // Below the mesh's count of gradients (the caller leaves out draws of others).
        out.draw_type.gradient = uint32_t(gradient->gradient);
    } else if (bitmap) {
        const BitmapHandle* handle = nullptr;
        for (const auto& [id, h] : bitmaps)
            if (id == bitmap->id) {
                handle = &h;
                break;
            }
        // From here on a failure leaves both lengths advanced, so the mesh holds a gap that
        // write_mesh_bytes fills with zeros. This covers a bitmap that is absent, lost or not a
        // texture of this backend.
        if (!handle || handle->impl().is_lost()) return false;
        auto* texture = dynamic_cast<Texture*>(&handle->impl());
        if (!texture) return false;
        bool own_size = texture->has_own_size();
        // upload_placed tests has_binds with this same condition. If the two drifted apart, a bind
        // group could be made where that path promises none.
        bool linear = bitmap->is_smoothed || !own_size;
        out.draw_type.kind = DrawType::Kind::Bitmap;
        out.draw_type.bind_group = texture->binds(descriptors, bitmap->is_repeating, linear).bind_group;
        // The draw shares ownership of the bitmap, so the texture behind its bind group lives as
        // long as the draw.
        out.draw_type.handle = handle->shared();
        out.draw_type.repeating = bitmap->is_repeating;
        out.draw_type.smoothed_by_flag = bitmap->is_smoothed && own_size;
    }
    out.num_indices = uint32_t(draw.indices.size());
    out.num_mask_indices = draw.mask_index_count;
    return true;
}

// Four colour channels as the shaders read them: each c / 255, one division a
// lane (the same floats as one at a time).
using ChannelBytes = uint8_t __attribute__((vector_size(16)));
using ChannelInts = int32_t __attribute__((vector_size(16)));
using ChannelFloats = float __attribute__((vector_size(16)));
// Spreads the four colour bytes over four integer lanes and converts them together. Bytes of 0,
// 51, 255 and 255 come out as 0.0, 0.2, 1.0 and 1.0.
inline ChannelFloats channel_units(const swf::Color& color) {
    static_assert(sizeof(swf::Color) == 4);
    int32_t word;
    std::memcpy(&word, &color, 4);
    // Each byte widened into its own lane.
    const auto bytes = reinterpret_cast<ChannelBytes>(ChannelInts{word, 0, 0, 0});
    // Indices 0 to 3 pick the colour bytes and 16 picks a zero from the second vector. Each byte
    // lands lowest in its lane, which on a little-endian machine makes the lane equal to the byte.
    const auto ints = reinterpret_cast<ChannelInts>(__builtin_shufflevector(
        bytes, ChannelBytes{}, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16));
    return __builtin_convertvector(ints, ChannelFloats) / 255.0f;
}

// Makes `draw`'s vertices (coloured, or with texture coordinates through
// `matrix`) at `vertex_at` and its indices at `index_at`.
void write_draw(const render::Draw& draw, const Matrix3* matrix, uint8_t* vertex_at, uint8_t* index_at) {
    uint8_t* at = vertex_at;
    if (!matrix) {
        // Field by field, straight into place: a whole record built first goes
        // through the stack.
        static_assert(offsetof(ColorVertex, color) == 8 && sizeof(ColorVertex) == 24);
        for (const auto& t : draw.vertices) {
            std::memcpy(at, &t.position, 8);
            const ChannelFloats units = channel_units(t.color);
            // The colour follows the 8 bytes of position and fills the record's remaining 16, so
            // each 24-byte vertex is written completely.
            std::memcpy(at + 8, &units, 16);
            at += sizeof(ColorVertex);
        }
    } else {
        const auto& m = *matrix;  // columns (a, b), (c, d), (tx, ty)
        for (const auto& t : draw.vertices) {
            const float x = t.position[0], y = t.position[1];
            // The coordinates are the position through the affine matrix, with 1 as third
            // component. With scales of 0.5 and a translation of (0.25, 0), position (1, 1) maps
            // to (0.75, 0.5, 1).
            const PosUvVertex v{
                {x, y}, {m[0][0] * x + m[1][0] * y + m[2][0], m[0][1] * x + m[1][1] * y + m[2][1], 1.0f}};
            std::memcpy(at, &v, sizeof v);
            at += sizeof v;
        }
    }
    // An empty vector may give a null pointer, which memcpy does not accept even for zero bytes.
    if (!draw.indices.empty())
        std::memcpy(index_at, draw.indices.data(), draw.indices.size() * sizeof(uint32_t));
}

// Makes a mesh's bytes at `to` (`vertex_len` bytes of vertices, then
// `index_len` of indices): each placed draw's from its source, in order, and
// zeros in the room of draws left out after their placing.
template <class Sources>
void write_mesh_bytes(const InlineVector<Draw, 2>& draws, const Sources& sources, uint8_t* to,
                      uint64_t vertex_len, uint64_t index_len) {
    uint8_t* vertex_data = to;
    uint8_t* index_data = vertex_data + vertex_len;
    uint64_t written = 0, indexed = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Draw& d = draws[i];
        // If one draw ends at byte 48 and the next kept one starts at 96, bytes 48 to 96 belonged
        // to a dropped draw and are cleared, so no stale memory reaches the GPU.
        if (d.vertices.start > written) std::memset(vertex_data + written, 0, d.vertices.start - written);
        if (d.indices.start > indexed) std::memset(index_data + indexed, 0, d.indices.start - indexed);
        written = d.vertices.end;
        indexed = d.indices.end;
        write_draw(*sources[i].draw, sources[i].matrix, vertex_data + d.vertices.start,
                   index_data + d.indices.start);
    }
    // The same for room left by draws dropped after the last kept one.
    if (vertex_len > written) std::memset(vertex_data + written, 0, vertex_len - written);
    if (index_len > indexed) std::memset(index_data + indexed, 0, index_len - indexed);
}

// A placed draw's ranges moved to where the mesh's geometry landed, and a
// gradient draw's bind group made over the mesh's uniforms.
void finish_draw(Draw& d, Descriptors& descriptors, const PoolAllocation* uniforms, uint64_t geometry_offset,
                 uint64_t vertex_data_len, std::span<const CommonGradient> gradients) {
    if (d.draw_type.kind == DrawType::Kind::Gradient) {
        const auto& g = gradients[d.draw_type.gradient];
        d.draw_type.bind_group = descriptors.device.create_bind_group(
            {.layout = descriptors.bind_layouts().gradient,
             .entries = {{.binding = 0,
                          .buffer = uniforms->buffer(),
                          .offset = g.uniform_offset.value_or(0) + uniforms->range().start,
                          .size = 16},
                         {.binding = 1, .view = g.view},
                         {.binding = 2, .sampler = descriptors.bitmap_samplers().fixed[2]}}});
    }
    d.vertices = {d.vertices.start + geometry_offset, d.vertices.end + geometry_offset};
    // Indices lie behind all of the mesh's vertices. With geometry at 1024 and 96 bytes of
    // vertices, index range 0 to 12 becomes 1120 to 1132, while vertex range 0 to 48 becomes 1024
    // to 1072.
    const uint64_t shift = geometry_offset + vertex_data_len;
    d.indices = {d.indices.start + shift, d.indices.end + shift};
}

}  // namespace

bool PendingDraw::place(Descriptors& descriptors, std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
                        const render::Draw& draw, uint16_t shape_id, uint64_t& vertex_len,
                        uint64_t& index_len, uint64_t vertex_limit, uint64_t index_limit) {
    source = &draw;
    return place_draw(*this, matrix, descriptors, bitmaps, draw, shape_id, vertex_len, index_len,
                      vertex_limit, index_limit);
}

// Expects the ranges as place left them, counted from the start of each block; finish gives its
// shifted copy to the Draw instead.
void PendingDraw::write(uint8_t* vertex_data, uint8_t* index_data) const {
    write_draw(*source, matrix, vertex_data + vertices.start, index_data + indices.start);
}

Draw PendingDraw::finish(Descriptors& descriptors, const PoolAllocation* uniforms, uint64_t geometry_offset,
                         uint64_t vertex_data_len, std::span<const CommonGradient> gradients) && {
    Draw d;
    d.draw_type = std::move(draw_type);
    d.vertices = vertices;
    d.indices = indices;
    d.num_indices = num_indices;
    d.num_mask_indices = num_mask_indices;
    finish_draw(d, descriptors, uniforms, geometry_offset, vertex_data_len, gradients);
    return d;
}

std::optional<MeshBuffers> upload_mesh(Descriptors& descriptors, MeshPool& geometry, MeshPool& uniforms,
                                       const render::Mesh& mesh,
                                       std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
                                       uint16_t shape_id, uint64_t builder_limit) {
    std::optional<MeshBuffers> result;
    upload_mesh(result, descriptors, geometry, uniforms, mesh, bitmaps, shape_id, builder_limit);
    return result;
}

// Returns false with an empty record when pool memory cannot be had. Draws left out along the way
// do not count as failure, so true may come with fewer draws than the mesh has, or none.
bool upload_mesh(std::optional<MeshBuffers>& into, Descriptors& descriptors, MeshPool& geometry,
                 MeshPool& uniforms, const render::Mesh& mesh,
                 std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id,
                 uint64_t builder_limit) {
    const uint64_t limit = builder_limit ? builder_limit : descriptors.limits.max_buffer_size;
    // The limit holds for vertices and indices separately, not for their sum. A builder_limit of 0
    // stands for the device's largest buffer.
    const uint64_t draw_limit = std::min(limit, MESH_DATA_LIMIT);
    BufferBuilder uniform_builder(descriptors.limits.min_uniform_buffer_offset_alignment, limit);
    std::vector<CommonGradient> gradients;
    if (!mesh.gradients.empty()) {
        gradients.reserve(mesh.gradients.size());
        for (const auto& g : mesh.gradients)
            gradients.push_back(CommonGradient::create(descriptors, g, uniform_builder));
    }
    // Made in the caller's record itself. The draws are placed there first and
    // their bytes made afterwards, straight into the memory the pool's write
    // copies from: vertices of all draws, then their indices.
    MeshBuffers& out = into.emplace();
    out.draws.reserve(mesh.draws.size());
    // Where each placed draw's bytes come from. The list's room is kept for
    // the next mesh this thread uploads.
    using Source = MeshBatch::Source;
    thread_local std::vector<Source> source_room;
    std::vector<Source>& sources = source_room;
    struct Emptied {
        std::vector<Source>& list;
        // Runs on every way out, so no pointers into this mesh stay in the thread's list. One very
        // large mesh does not pin its memory either: room for over 4096 entries is given back.
        ~Emptied() {
            list.clear();
            if (list.capacity() > 4096) list = {};
        }
    } emptied{sources};
    uint64_t vertex_len = 0, index_len = 0;
    bool left_out_gradients = false;
    for (const auto& draw : mesh.draws) {
        // Gradients whose uniform did not fit leave their draws out.
        if (auto* g = std::get_if<render::DrawType::Gradient>(&draw.draw_type.value)) {
            // An index beyond the mesh's gradients drops the draw here, before finish_draw would
            // use it to index the list.
            if (g->gradient >= gradients.size()) continue;
            if (!gradients[g->gradient].uniform_offset) {
                left_out_gradients = true;
                continue;
            }
        }
        const Matrix3* matrix = nullptr;
        // The record is made in place first and taken back on failure, which keeps draws and
        // sources the same length.
        if (!place_draw(out.draws.emplace_back(), matrix, descriptors, bitmaps, draw, shape_id, vertex_len,
                        index_len, draw_limit, draw_limit)) {
            out.draws.pop_back();
            continue;
        }
        sources.push_back({&draw, matrix});
    }
    if (left_out_gradients)
        mesh_log()->warn("Shape {} has more gradients than fit; some of its gradient fills are left out",
                         shape_id);

    if (!out.draws.empty()) {
        // Sized by the advanced lengths, gaps included, because the later draws' ranges were
        // counted past them.
        out.geometry = geometry.upload_with(descriptors, vertex_len + index_len, [&](std::span<uint8_t> to) {
            write_mesh_bytes(out.draws, sources, to.data(), vertex_len, index_len);
        });
        if (!out.geometry) {
            into.reset();
            return false;
        }
    }
    if (!gradients.empty()) {
        out.uniforms = uniforms.upload(descriptors, uniform_builder.bytes());
        if (!out.uniforms) {
            into.reset();
            return false;
        }
    }
    // Without kept draws there is no geometry, and the zero offset is never applied to anything.
    const uint64_t geometry_offset = out.geometry ? out.geometry->range().start : 0;
    const PoolAllocation* uniform_alloc = out.uniforms ? &*out.uniforms : nullptr;
    for (auto& d : out.draws)
        finish_draw(d, descriptors, uniform_alloc, geometry_offset, vertex_len, gradients);
    return true;
}

// ---------------------------------------------------------------- batches of meshes

MeshBatch::MeshBatch(Descriptors& descriptors, MeshPool& geometry, MeshPool& uniforms, uint64_t builder_limit)
    : descriptors_(descriptors),
      geometry_(geometry),
      uniforms_(uniforms),
      geometry_batch_(geometry, descriptors),
      uniform_batch_(uniforms, descriptors),
      limit_(std::min(builder_limit ? builder_limit : descriptors.limits.max_buffer_size, MESH_DATA_LIMIT)),
      builder_limit_(builder_limit),
      reserves_(geometry.reserves_here(descriptors)) {}

// False means that upload_mesh has to take the mesh, not that the mesh is bad. The record is then
// empty or as the caller passed it, and no draw of this attempt survives.
bool MeshBatch::upload_quietly(std::optional<MeshBuffers>& into, const render::Mesh& mesh,
                               std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
                               uint16_t shape_id) {
    // Gradients make textures and uniforms.
    if (!reserves_ || !mesh.gradients.empty()) return false;
    // Most meshes are solid fills alone: their draws are sized, checked and
    // made in one go, with no list of sources.
    uint64_t vertex_len = 0, index_len = 0;
    size_t placed = 0;
    bool coloured = true;
    for (const auto& draw : mesh.draws) {
        const auto& type = draw.draw_type.value;
        if (std::holds_alternative<render::DrawType::Color>(type)) {
            const uint64_t vertex_bytes = uint64_t(draw.vertices.size()) * sizeof(ColorVertex);
            const uint64_t index_bytes = uint64_t(draw.indices.size()) * sizeof(uint32_t);
            // Both lengths start at 0 and grow only after this test, so they never exceed limit_
            // and the subtractions cannot wrap. An oversized mesh goes to upload_mesh, which drops
            // single draws and warns.
            if (vertex_bytes > limit_ - vertex_len || index_bytes > limit_ - index_len) {
                into.reset();
                return false;
            }
            vertex_len += vertex_bytes;
            index_len += index_bytes;
            ++placed;
        } else if (!std::holds_alternative<render::DrawType::Gradient>(type)) {
            // Any bitmap draw sends the whole mesh to upload_placed, which counts again from zero.
            coloured = false;
            break;
        }
    }
    if (coloured) return upload_coloured(into, mesh, placed, vertex_len, index_len);
    return upload_placed(into, mesh, bitmaps, shape_id);
}

// Its loop has to pick the same draws and compute the same sizes as the count in upload_quietly.
// The memory taken is exactly that total, so a mismatch would write outside it.
bool MeshBatch::upload_coloured(std::optional<MeshBuffers>& into, const render::Mesh& mesh, size_t placed,
                                uint64_t vertex_len, uint64_t index_len) {
    MeshBuffers& out = into.emplace();
    // Nothing to draw is a success with an empty record, and no memory is taken.
    if (placed == 0) return true;
    out.draws.reserve(placed);
    uint8_t* to = take_geometry(out, vertex_len + index_len);
    if (!to) {
        into.reset();
        return false;
    }
    // The draws follow one another: vertices of all draws, then their indices.
    const uint64_t at = out.geometry->range().start, index_at = at + vertex_len;
    uint64_t v = 0, i = 0;
    for (const auto& draw : mesh.draws) {
        // Without gradients in the mesh a gradient draw is left out unplaced.
        if (!std::holds_alternative<render::DrawType::Color>(draw.draw_type.value)) continue;
        const uint64_t vertex_bytes = uint64_t(draw.vertices.size()) * sizeof(ColorVertex);
        const uint64_t index_bytes = uint64_t(draw.indices.size()) * sizeof(uint32_t);
        // The draw type is left as constructed, just as place_draw leaves it for a solid colour.
        Draw& d = out.draws.emplace_back();
        d.vertices = {at + v, at + v + vertex_bytes};
        d.indices = {index_at + i, index_at + i + index_bytes};
        d.num_indices = uint32_t(draw.indices.size());
        d.num_mask_indices = draw.mask_index_count;
        write_draw(draw, nullptr, to + v, to + vertex_len + i);
        v += vertex_bytes;
        i += index_bytes;
    }
    return true;
}

// Any return of false first empties the record, so upload_mesh starts the mesh over.
bool MeshBatch::upload_placed(std::optional<MeshBuffers>& into, const render::Mesh& mesh,
                              std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id) {
    MeshBuffers& out = into.emplace();
    out.draws.reserve(mesh.draws.size());
    sources_.clear();
    // Placed as `upload_mesh` places them, but what would call the device (a
    // bitmap's bind group still to be made) or warn (draws too big to place)
    // is left to it before anything of the kind happens.
    uint64_t vertex_len = 0, index_len = 0;
    for (const auto& draw : mesh.draws) {
        const auto& type = draw.draw_type.value;
        // Without gradients in the mesh a gradient draw is left out unplaced.
        if (std::holds_alternative<render::DrawType::Gradient>(type)) continue;
        const auto* bitmap = std::get_if<render::DrawType::Bitmap>(&type);
        const uint64_t vertex_bytes =
            uint64_t(draw.vertices.size()) * (bitmap ? sizeof(PosUvVertex) : sizeof(ColorVertex));
        const uint64_t index_bytes = uint64_t(draw.indices.size()) * sizeof(uint32_t);
        // Tested before place_draw, whose own limit checks then cannot fail and so give no warning
        // that upload_mesh would repeat.
        if (vertex_bytes > limit_ - vertex_len || index_bytes > limit_ - index_len) {
            into.reset();
            return false;
        }
        if (bitmap) {
            const BitmapHandle* handle = nullptr;
            for (const auto& [id, h] : bitmaps)
                if (id == bitmap->id) {
                    handle = &h;
                    break;
                }
            // A bitmap that is absent, lost or of another kind leaves this null and passes on to
            // place_draw, which drops the draw without making anything.
            auto* texture =
                handle && !handle->impl().is_lost() ? dynamic_cast<Texture*>(&handle->impl()) : nullptr;
            if (texture &&
                !texture->has_binds(bitmap->is_repeating, bitmap->is_smoothed || !texture->has_own_size())) {
                into.reset();
                return false;
            }
        }
        const Matrix3* matrix = nullptr;
        if (!place_draw(out.draws.emplace_back(), matrix, descriptors_, bitmaps, draw, shape_id, vertex_len,
                        index_len, limit_, limit_)) {
            out.draws.pop_back();
            continue;
        }
        sources_.push_back({&draw, matrix});
    }
    // Dropped draws may have advanced the lengths, but with no draw left that room is never taken.
    if (out.draws.empty()) return true;
    uint8_t* to = take_geometry(out, vertex_len + index_len);
    if (!to) {
        into.reset();
        return false;
    }
    write_mesh_bytes(out.draws, sources_, to, vertex_len, index_len);
    // No gradient draws: only the ranges move.
    const uint64_t at = out.geometry->range().start, shift = at + vertex_len;
    for (auto& d : out.draws) {
        d.vertices = {d.vertices.start + at, d.vertices.end + at};
        d.indices = {d.indices.start + shift, d.indices.end + shift};
    }
    return true;
}

// Null means the reservation could not supply the memory; both callers then empty the record and
// return false.
uint8_t* MeshBatch::take_geometry(MeshBuffers& out, uint64_t size) {
    uint8_t* to = nullptr;
    if (!geometry_.take_from_reservation(descriptors_, size, out.geometry, to)) return nullptr;
    // Pads to a multiple of four: a size of 10 rounds to 12 and clears two bytes. This writes past
    // size, so it counts on the reservation covering the rounded length.
    if (const uint64_t rounded = (size + 3) & ~uint64_t(3); rounded != size)
        std::memset(to + size, 0, rounded - size);
    return to;
}

bool MeshBatch::upload(std::optional<MeshBuffers>& into, const render::Mesh& mesh,
                       std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id) {
    // The order matters: upload_mesh runs only after the quick path declines, and it makes the
    // record anew.
    return upload_quietly(into, mesh, bitmaps, shape_id) ||
           upload_mesh(into, descriptors_, geometry_, uniforms_, mesh, bitmaps, shape_id, builder_limit_);
}

// ---------------------------------------------------------------- cache hints

namespace {

constexpr size_t CACHE_LINE = 64;

// Brings the first `most` bytes of a list into the cache, a line at a time.
template <class T>
void prefetch_start(const std::vector<T>& items, size_t most) {
    // Only addresses are computed here and no item is read, so an empty list costs nothing and
    // results never depend on this call. A list of 100 bytes gets two prefetches, at 0 and 64.
    const auto* at = reinterpret_cast<const char*>(items.data());
    const size_t n = std::min(items.size() * sizeof(T), most);
    for (size_t k = 0; k < n; k += CACHE_LINE) __builtin_prefetch(at + k);
}

}  // namespace

// Meant to come before prefetch_mesh_bytes, which has to read these entries to find the vertex and
// index lists and would otherwise stall on them.
void prefetch_mesh_draws(const render::Mesh& mesh) { prefetch_start(mesh.draws, 4 * CACHE_LINE); }

void prefetch_mesh_bytes(const render::Mesh& mesh) {
    // Longer lists are streamed, which the hardware sees coming by itself.
    const size_t draws = std::min<size_t>(mesh.draws.size(), 4);
    for (size_t i = 0; i < draws; ++i) {
        prefetch_start(mesh.draws[i].vertices, 8 * CACHE_LINE);
        prefetch_start(mesh.draws[i].indices, 8 * CACHE_LINE);
    }
}

// ---------------------------------------------------------------- meshes

std::string Mesh::debug_text() const {
    return fmt::format(
        "Mesh {{ bounds: {}..{} x {}..{}, single_fill: {}, buffers: {}, missing_bitmaps: {}, lost: {} }}",
        bounds.x_min.get(), bounds.x_max.get(), bounds.y_min.get(), bounds.y_max.get(), single_fill,
        buffers ? fmt::format("{} draws", buffers->draws.size()) : "None", missing_bitmaps, lost.debug());
}

// One bitmap in need of remaking is enough, since the draws hold bind groups made from its
// texture.
bool Mesh::needs_remaking() const {
    if (lost.get()) return true;
    return std::any_of(bitmaps.begin(), bitmaps.end(),
                       [](const BitmapHandle& b) { return b->needs_remaking(); });
}

// A mesh without bitmaps is fixed, as all_of is true for an empty list. A missing bitmap rules it
// out, because what is drawn could change.
bool Mesh::is_fixed() const {
    if (missing_bitmaps) return false;
    return std::all_of(bitmaps.begin(), bitmaps.end(), [](const BitmapHandle& b) {
        return b->content().state == BitmapContent::State::Fixed;
    });
}

}  // namespace vindle::render::gpu
