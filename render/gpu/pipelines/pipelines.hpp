#pragma once
// The render pipelines shapes are drawn with: blend and stencil states, vertex
// layouts, recipes (`ShapePipeline`) whose render pipelines are made on first
// use, one per mask state, and the per-(sample count, format) `Pipelines` record.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gpu/gpu.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

// How a draw uses the stencil of a target that has one.
enum class MaskState : uint8_t { NoMask, DrawMaskStencil, DrawMaskedContent, ClearMaskStencil };
inline constexpr uint32_t MASK_SLOTS = 5;  // the four mask states, then targets without stencil

// Named blend states.
enum class BlendKind : uint8_t { Premultiplied, Replace, Normal, Add, Subtract, Screen, Multiply };
vgpu::BlendState blend_state(BlendKind kind);
BlendKind blend_kind(TrivialBlend b);

// Depth-stencil state and colour writes of a mask state; none: no stencil attachment.
std::optional<vgpu::DepthStencilState> depth_stencil_for(std::optional<MaskState> mask);
vgpu::ColorWrites color_writes_for(std::optional<MaskState> mask);
// Slot of a mask state (the fifth for none).
uint32_t mask_slot(std::optional<MaskState> mask);

// The vertex layouts: coloured (position, colour), textured (position, u v and a
// divisor), plain (position).
enum class VertexLayout : uint8_t { Coloured, Textured, Plain };
vgpu::VertexBufferLayout vertex_buffer_layout(VertexLayout l);

// What every recipe of one record shares.
struct PipelineBase {
    vgpu::Device device;
    vgpu::PipelineCache cache;  // invalid: none
    uint32_t sample_count = 1;
    vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm;
};

// Held around every pipeline creation while ONE_PIPELINE_AT_A_TIME is set.
extern std::mutex MAKING_A_PIPELINE;

// Process-wide count of shape-pipeline slots made.
namespace perf {
extern std::atomic<uint64_t> PIPELINES;
}

class ShapePipeline;

// The device's background pipeline compiler: one thread ("vindle-pipecomp"),
// started by the first job, that makes queued recipes' slots in order.
class PipelineCompiler {
public:
    PipelineCompiler() = default;
    PipelineCompiler(const PipelineCompiler&) = delete;
    // The thread ends once the queued jobs have run.
    ~PipelineCompiler();

    std::atomic<uint32_t> frame{0};
    bool background_allowed = false;
    bool background_now = false;  // written and read by the drawing thread
    std::atomic<bool> missed{false};

    // Queues a job (holding a GPU job token while queued); false when it could
    // not be queued.
    bool send(std::function<void()> job);
    // Test hooks: holds the thread before its next job, or lets it go; waits
    // until every queued job has run.
    void hold(bool held);
    void wait_idle();
    // Times the thread was started, and jobs queued.
    uint32_t threads_started() const { return started_.load(); }
    uint32_t jobs_sent() const { return sent_.load(); }

private:
    struct Queue;
    std::mutex mu_;
    bool held_ = false;
    std::atomic<uint32_t> sent_{0};
    std::shared_ptr<Queue> queue_;
    std::atomic<uint32_t> started_{0};
};

// A recipe yielding up to five render pipelines, one per mask state.
class ShapePipeline : public std::enable_shared_from_this<ShapePipeline> {
public:
    std::string label;
    BlendKind blend = BlendKind::Premultiplied;
    Shader shader;
    // Specialisation constants of both stages (none for the copy blends, which
    // read no transforms).
    std::vector<vgpu::OverrideConstant> constants;
    std::shared_ptr<const PipelineBase> base;
    VertexLayout vertex_buffers = VertexLayout::Coloured;
    vgpu::PipelineLayout layout;
    vgpu::PrimitiveTopology topology = vgpu::PrimitiveTopology::TriangleList;
    bool background = false;

    // The render pipeline of a mask state, made now when missing.
    vgpu::RenderPipeline get(std::optional<MaskState> mask);
    // The render pipeline for a draw in the compiler's current frame, or none when
    // it is being made in the background (the draw is skipped and `missed` set).
    std::optional<vgpu::RenderPipeline> get(std::optional<MaskState> mask, PipelineCompiler& compiler);
    // Makes every slot that is not made yet.
    void compile_all();
    // Whether a slot is made.
    bool made(std::optional<MaskState> mask) const;
    // Makes one slot (counted in perf::PIPELINES); made at most once.
    vgpu::RenderPipeline compile(std::optional<MaskState> mask);

private:
    struct Slot {
        std::once_flag once;
        vgpu::RenderPipeline pipeline;
        std::atomic<bool> made{false};
    };
    std::array<Slot, MASK_SLOTS> slots_;
    std::array<uint32_t, MASK_SLOTS> sent_frame_{};
    uint32_t masked_sent_frame_ = 0;
    uint32_t masked_missed_frame_ = 0;
};

// The pipeline layouts of the draw kinds.
struct PipelineLayouts {
    vgpu::PipelineLayout color, gradient, bitmap, blend, alpha_mask;
};

// The recipes of one (sample count, format) pair.
class Pipelines {
public:
    static std::shared_ptr<Pipelines> create(vgpu::Device device, const Shaders& shaders,
                                             const BindLayouts& layouts, uint32_t sample_count,
                                             vgpu::TextureFormat format, vgpu::PipelineCache cache = {});
    std::shared_ptr<const PipelineBase> base;
    PipelineLayouts layouts;
    std::shared_ptr<ShapePipeline> color;
    std::shared_ptr<ShapePipeline> lines;
    std::shared_ptr<ShapePipeline> gradient;
    std::shared_ptr<ShapePipeline> alpha_mask;
    // The recipe of a fill shader with a blend, made on first request. Only
    // trivial blends: complex ones are drawn from a copy of the backdrop
    // (`complex_blends`), the device offering no framebuffer fetch.
    std::shared_ptr<ShapePipeline> blended_draw(DrawShader shader, bool complex, uint32_t blend);
    std::array<std::shared_ptr<ShapePipeline>, COMPLEX_BLENDS> complex_blends;
    std::array<std::shared_ptr<ShapePipeline>, TRIVIAL_BLENDS> bitmaps;
    // Bitmaps drawn opaque over targets without (0) and with (1) a stencil
    // attachment: the target's alpha stays.
    vgpu::RenderPipeline bitmap_opaque(bool with_stencil);
    // Every recipe made with the record, in making order.
    std::vector<std::shared_ptr<ShapePipeline>> all() const;

private:
    std::array<Shader, 3> draw_shaders_;
    std::array<std::array<std::once_flag, TRIVIAL_BLENDS>, 3> trivial_once_;
    std::array<std::array<std::shared_ptr<ShapePipeline>, TRIVIAL_BLENDS>, 3> trivial_draws_;
    Shader bitmap_shader_;
    std::vector<vgpu::OverrideConstant> constants_;
    std::array<std::once_flag, 2> opaque_once_;
    std::array<vgpu::RenderPipeline, 2> opaque_;
};

}  // namespace vindle::render::gpu
