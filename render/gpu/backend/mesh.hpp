#pragma once
// GPU meshes: a registered shape's tessellated draws as GPU draws whose vertex
// and index bytes live in the shared mesh pool, with a ramp texture and uniform
// per gradient and a bind group per bitmap fill; and the GPU bitmap texture
// whose bind groups bitmap fills share.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/buffer_builder.hpp"
#include "render/gpu/buffers/inline_vector.hpp"
#include "render/gpu/buffers/mesh_pool.hpp"
#include "render/gpu/buffers/spare_textures.hpp"
#include "render/gpu/device/gpu_loss.hpp"
#include "render/gpu/device/memory.hpp"
#include "render/handles.hpp"
#include "render/matrix.hpp"
#include "render/tessellator/shape_tessellator.hpp"

namespace vindle::render::gpu {

class Descriptors;

struct BitmapBinds {
    vgpu::BindGroup bind_group;  // `bitmap` layout: the whole texture and a fixed sampler
};

// How a bitmap's pixels may change after it was made.
enum class Written : uint8_t {
    Freely = 0,    // rewritten at any time (registered bitmaps)
    Never = 1,     // only drawn
    ByCaches = 2,  // drawn by the player's bitmap caches (empty textures)
};

// The GPU bitmap behind a BitmapHandle. A blank texture made for the bitmap
// caches knows the spare textures: when dropped it hands its GPU texture back
// to them, unless its device was lost.
class Texture : public BitmapHandleImpl {
public:
    Texture(vgpu::Texture texture, uint32_t width, uint32_t height, DeviceLost lost)
        : texture(std::move(texture)), width(width), height(height), lost(std::move(lost)) {}
    ~Texture() override;

    vgpu::Texture texture;
    uint32_t width;  // the bitmap's own size (the GPU texture's may be smaller)
    uint32_t height;
    DeviceLost lost;
    // Where the GPU texture goes when the bitmap is dropped (none: nowhere),
    // counted in `count`.
    std::weak_ptr<Spares> spares;
    MemoryCount count;
    CountedMemory ticket;  // Bitmaps
    // Read-backs of the texture through sync handles, saturating at 255.
    std::atomic<uint8_t> copy_count{0};
    // Raised whenever the texture's pixels change after it was made.
    std::atomic<uint64_t> version{0};
    Written written = Written::Freely;

    // The slot of (repeating, linear), made on first use, in the order
    // repeating_linear, repeating_nearest, clamped_linear, clamped_nearest.
    const BitmapBinds& binds(Descriptors& descriptors, bool repeating, bool linear);
    bool has_binds(bool repeating, bool linear) const;
    // Whether the GPU texture has the bitmap's own size.
    bool has_own_size() const;

    std::string debug_text() const override;
    bool is_lost() const override { return lost.get(); }
    bool needs_remaking() const override { return lost.get(); }
    // Freely written: unknown; drawn only: fixed until first rewritten; drawn by
    // caches: identified by its version.
    BitmapContent content() const override;

private:
    struct Slot {
        std::once_flag once;
        BitmapBinds binds;
        std::atomic<bool> made{false};
    };
    std::array<Slot, 4> slots_;
};

// The GPU uniform of one gradient (the shaders' Gradient record).
struct GradientUniform {
    float focal_point = 0;
    int32_t interpolation = 0;  // 1 linear RGB, 0 RGB
    int32_t shape = 1;          // 1 linear, 2 radial, 3 focal
    int32_t repeat = 1;         // 1 pad, 2 reflect, 3 repeat
};
static_assert(sizeof(GradientUniform) == 16);

// The 256 RGBA texels of a gradient's ramp.
std::array<uint8_t, 1024> gradient_ramp(const Gradient& gradient);
GradientUniform gradient_uniform(const Gradient& gradient);

struct CommonGradient {
    vgpu::Texture texture;
    vgpu::TextureView view;
    // Offset of the uniform within the mesh's uniform data; none when the
    // uniform builder was full (the gradient's draws are left out).
    std::optional<uint64_t> uniform_offset;

    static CommonGradient create(Descriptors& descriptors, const Gradient& gradient, BufferBuilder& uniforms);
};

struct DrawType {
    enum class Kind : uint8_t { Color, Gradient, Bitmap };
    // The small members first, together: every mesh record holds draws.
    Kind kind = Kind::Color;
    // Bitmap only.
    bool repeating = false;
    bool smoothed_by_flag = false;
    // Pending gradient draws: the gradient's index in the mesh.
    uint32_t gradient = 0;
    // Gradient: its bind group; Bitmap: the bitmap slot's bind group.
    vgpu::BindGroup bind_group;
    // Bitmap only: the bitmap, kept while the draw is (null for other draws,
    // in no more room than a pointer pair).
    std::shared_ptr<BitmapHandleImpl> handle;
    // "Color", "Gradient", "Bitmap"
    std::string_view debug_name() const;
};

// The most vertex bytes, and the most index bytes, a mesh's draws take (a
// multiple of 4 below 2 GiB): a mesh's geometry, and the chunk that holds it,
// stay below 4 GiB, so that its draws keep their ranges in 32 bits. Draws past
// it are left out as draws past the device's buffer size are.
inline constexpr uint64_t MESH_DATA_LIMIT = (uint64_t(1) << 31) - 4;

// A draw's byte range in its mesh's data or its chunk's buffer, in 32 bits:
// the mesh records are written for every shape uploaded, so every byte of
// them counts. Made from offsets below 4 GiB (see `MESH_DATA_LIMIT`).
struct DrawRange {
    uint32_t start = 0;
    uint32_t end = 0;

    DrawRange() = default;
    constexpr DrawRange(uint64_t s, uint64_t e) : start(uint32_t(s)), end(uint32_t(e)) {}
    uint64_t size() const { return end - start; }
    bool empty() const { return end == start; }
    operator ByteRange() const { return {start, end}; }
    friend bool operator==(const DrawRange&, const DrawRange&) = default;
};

struct Draw {
    // Members from their initialisers alone: a value-made record is not zeroed first.
    Draw() {}

    DrawType draw_type;
    DrawRange vertices;
    DrawRange indices;
    uint32_t num_indices = 0;
    uint32_t num_mask_indices = 0;
};
// One cache line a draw.
static_assert(sizeof(Draw) <= 64);

struct PendingDraw {
    // Members from their initialisers alone: a value-made record is not zeroed first.
    PendingDraw() {}

    DrawType draw_type;
    DrawRange vertices;  // within the mesh's vertex data
    DrawRange indices;   // within the mesh's index data
    uint32_t num_indices = 0;
    uint32_t num_mask_indices = 0;
    const render::Draw* source = nullptr;
    const Matrix3* matrix = nullptr;  // the fill's, for texture coordinates; none: coloured vertices

    // The draw's vertices and indices placed after `vertex_len` and `index_len`
    // bytes (both advanced by what was placed; vertices that fit keep their room
    // even when the indices do not), the vertex data at most `vertex_limit`
    // bytes and the index data `index_limit`; none when they do not fit or the
    // bitmap fill has no usable bitmap. The draw is read again by `write`.
    static std::optional<PendingDraw> create(Descriptors& descriptors,
                                             std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
                                             const render::Draw& draw, uint16_t shape_id,
                                             uint64_t& vertex_len, uint64_t& index_len, uint64_t vertex_limit,
                                             uint64_t index_limit);
    // The same, made in place; false (the record left as it may be) where
    // `create` gives none.
    bool place(Descriptors& descriptors, std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
               const render::Draw& draw, uint16_t shape_id, uint64_t& vertex_len, uint64_t& index_len,
               uint64_t vertex_limit, uint64_t index_limit);
    // Makes the draw's vertices and indices at their places in the mesh's data.
    void write(uint8_t* vertex_data, uint8_t* index_data) const;
    Draw finish(Descriptors& descriptors, const PoolAllocation* uniforms, uint64_t geometry_offset,
                uint64_t vertex_data_len, std::span<const CommonGradient> gradients) &&;
};

struct MeshBuffers {
    // Members from their initialisers alone: a value-made record is not zeroed first.
    MeshBuffers() {}

    // What every upload writes comes first, together: the geometry, the draws'
    // count and the first draw; then the second draw's room, which most meshes
    // leave untouched (a whole cache line of the record that is not written);
    // the uniforms last, whose flag alone most meshes write (they have no
    // gradient), beside the flag of an optional record.
    std::optional<PoolAllocation> geometry;  // vertex bytes, then index bytes
    // Most shapes have one or two fills: their draws need no allocation of their own.
    InlineVector<Draw, 2> draws;
    std::optional<PoolAllocation> uniforms;  // gradient uniforms
};
// 256 bytes a record, a whole cache line of them (in the second draw) left
// alone by an upload of one draw.
static_assert(sizeof(MeshBuffers) <= 256);

// Turns a tessellated mesh into GPU draws in the two pools: none when the device
// ran out of memory for the pools' chunks. The builders are limited to the
// device's maximum buffer size (or `builder_limit` when not 0).
std::optional<MeshBuffers> upload_mesh(Descriptors& descriptors, MeshPool& geometry, MeshPool& uniforms,
                                       const render::Mesh& mesh,
                                       std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps,
                                       uint16_t shape_id, uint64_t builder_limit = 0);
// The same, made in `into` itself (what it held is dropped first), so that a
// batch's records need not be moved: false, and `into` left empty, where the
// above gives none.
bool upload_mesh(std::optional<MeshBuffers>& into, Descriptors& descriptors, MeshPool& geometry,
                 MeshPool& uniforms, const render::Mesh& mesh,
                 std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id,
                 uint64_t builder_limit = 0);

// Many meshes uploaded in a row on one thread, as the renderer uploads the
// shapes tessellated since its last pass: both pools' batches stay open while
// it lives (it opens them). A mesh whose upload needs nothing of the device (no
// gradients, its bitmaps' bind groups made, room left in the geometry's
// reservation) is made straight into the reservation, without the set-up each
// `upload_mesh` call makes; the rest go through `upload_mesh`. Made, used and
// dropped on one thread.
class MeshBatch {
public:
    MeshBatch(Descriptors& descriptors, MeshPool& geometry, MeshPool& uniforms, uint64_t builder_limit = 0);
    MeshBatch(const MeshBatch&) = delete;
    MeshBatch& operator=(const MeshBatch&) = delete;

    // The mesh made in `into` as `upload_mesh(into, ...)` makes it, when that
    // calls nothing of the device (so no device error can come of it): true.
    // Otherwise false, with `into` as it was or emptied, and nothing of the
    // pools or the device touched: the mesh is for `upload`.
    bool upload_quietly(std::optional<MeshBuffers>& into, const render::Mesh& mesh,
                        std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id);
    // Quietly where it can be, else through `upload_mesh`.
    bool upload(std::optional<MeshBuffers>& into, const render::Mesh& mesh,
                std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id);

    struct Source {
        const render::Draw* draw;
        const Matrix3* matrix;
    };

private:
    // A mesh of solid fills alone (gradient draws left out), `placed` of its
    // draws taking `vertex_len` and `index_len` bytes, checked against the limit.
    bool upload_coloured(std::optional<MeshBuffers>& into, const render::Mesh& mesh, size_t placed,
                         uint64_t vertex_len, uint64_t index_len);
    // Any other mesh without gradients.
    bool upload_placed(std::optional<MeshBuffers>& into, const render::Mesh& mesh,
                       std::span<const std::pair<uint16_t, BitmapHandle>> bitmaps, uint16_t shape_id);
    // `size` bytes of the reservation for `out`'s geometry, the bytes after
    // them up to a whole word zeroed; null when the reservation has no room.
    uint8_t* take_geometry(MeshBuffers& out, uint64_t size);

    Descriptors& descriptors_;
    MeshPool& geometry_;
    MeshPool& uniforms_;
    MeshPool::Batch geometry_batch_;
    MeshPool::Batch uniform_batch_;
    uint64_t limit_;
    uint64_t builder_limit_;
    bool reserves_;                // this thread takes the geometry's reservation
    std::vector<Source> sources_;  // room kept from mesh to mesh
};

// Cache hints for a batch of uploads, which reads meshes made by the
// tessellator at scattered places on the heap: the uploads of a batch go far
// faster when, as mesh i is uploaded, `prefetch_mesh_bytes` is given mesh i + 1
// (its draws' vertex and index bytes) and `prefetch_mesh_draws` mesh i + 2 (its
// list of draws, which the other reads). Neither changes anything.
void prefetch_mesh_draws(const render::Mesh& mesh);
void prefetch_mesh_bytes(const render::Mesh& mesh);

class Mesh : public ShapeHandleImpl {
public:
    Mesh(TwipsRect bounds, DeviceLost lost) : bounds(bounds), lost(std::move(lost)) {}

    TwipsRect bounds;
    bool single_fill = false;
    std::optional<MeshBuffers> buffers;
    std::optional<TwipsRect> vertex_bounds;
    bool missing_bitmaps = false;
    DeviceLost lost;
    std::vector<BitmapHandle> bitmaps;

    std::string debug_text() const override;
    bool is_missing_bitmaps() const override { return missing_bitmaps; }
    bool needs_remaking() const override;
    bool is_fixed() const override;
};

}  // namespace vindle::render::gpu
