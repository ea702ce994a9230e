#pragma once
// MovieView: the offscreen texture a movie's renderer draws its frames into,
// and MovieViewRenderer: the pipeline that copies movie views into the window,
// each pane as one triangle covering its movie area.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/backend/render_backend.hpp"

namespace vindle::desktop {

namespace vgpu = vindle::gpu;

// One pane's vertices: position, texture coordinate and drawn share (2 floats each).
inline constexpr uint64_t MOVIE_VIEW_VERTEX_STRIDE = 24;
inline constexpr uint64_t MOVIE_VIEW_VERTEX_BYTES = 6 * MOVIE_VIEW_VERTEX_STRIDE;  // 144

// The 144 bytes of the two panes' triangles (the main pane's first) for a movie
// area whose top is `height_offset` physical pixels below the window's top.
std::array<float, 36> movie_view_vertices(double height_offset, uint32_t window_height,
                                          std::array<std::pair<float, float>, 2> drawn_shares);
// Whether a texture format stores sRGB-encoded values.
bool is_srgb(vgpu::TextureFormat format);

// The format movie views of frames drawn on the CPU take so that the window
// can copy them into a `surface_format` surface instead of drawing them: the
// surface's own when it is a plain 8-bit one; none otherwise.
std::optional<vgpu::TextureFormat> copyable_view_format(vgpu::TextureFormat surface_format);

// Where a pane's picture goes in the window when it is copied there.
struct MovieViewCopy {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const MovieViewCopy&, const MovieViewCopy&) = default;
};

// The copy that gives the same pixels as drawing the drawn part of a view
// (`drawn`, in `view_format`) over the pane's movie area, from `x0` to `x1`
// across and from `top` down to the bottom of a window `window_height`
// pixels high: the formats are the same, one texel falls on one pixel and the
// area starts on a whole pixel. None when the pane has to be drawn (scaled,
// between pixels, or converted).
std::optional<MovieViewCopy> movie_view_copy(vgpu::TextureFormat view_format,
                                             vgpu::TextureFormat surface_format,
                                             std::pair<uint32_t, uint32_t> drawn, double x0, double x1,
                                             double top, uint32_t window_height);

// The parts of a window `width` x `height` that none of `panes` covers, as
// rectangles that do not overlap (none when the panes cover it all).
std::vector<MovieViewCopy> window_outside(uint32_t width, uint32_t height,
                                          std::span<const MovieViewCopy> panes);

class MovieViewRenderer {
public:
    // `height_offset` in logical pixels, scaled by `scale_factor`.
    static std::shared_ptr<MovieViewRenderer> create(vgpu::Device device, vgpu::TextureFormat surface_format,
                                                     double height_offset, uint32_t window_height,
                                                     double scale_factor);

    vgpu::Device device;
    vgpu::TextureFormat surface_format;
    vgpu::BindGroupLayout bind_group_layout;
    vgpu::RenderPipeline pipeline;
    vgpu::Sampler sampler;
    vgpu::Buffer vertex_buffer;
    bool srgb_framebuffer = false;
};

// A movie's picture: one texture (RGBA 8-bit, or BGRA where the window copies
// it, not sRGB) of the size it was made at, drawn into by the movie's renderer
// and sampled or copied by the window. Copies share the same texture.
class MovieView {
public:
    static MovieView create(const std::shared_ptr<MovieViewRenderer>& renderer, vgpu::Device device,
                            uint32_t width, uint32_t height,
                            vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm);

    // As a render target of the GPU renderer.
    vgpu::TextureFormat format() const { return state_->format; }
    std::pair<uint32_t, uint32_t> size() const { return {state_->width, state_->height}; }
    std::optional<render::gpu::TargetFrame> get_next_texture();
    // Submits without presenting: the window presents after its own frame.
    vgpu::SubmissionIndex submit(vgpu::Device& device, vgpu::Queue& queue,
                                 std::span<const vgpu::CommandBuffer> buffers,
                                 render::gpu::TargetFrame frame);

    // As a sink of frames drawn on the CPU: premultiplied RGBA rows of `width`
    // pixels (`stride` bytes apart) are written into the top-left corner of the
    // texture; what they cover becomes the drawn share. False when the picture is
    // larger than the texture or the pixels are too few.
    bool show_pixels(vgpu::Queue& queue, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                     uint32_t stride);

    // The share of the texture (width, height) that holds the picture: what a
    // renderer drew divided by the texture size; (1, 1) until told.
    std::pair<float, float> drawn_share() const { return state_->drawn_share; }
    // The drawn part in texels (the whole texture until told).
    std::pair<uint32_t, uint32_t> drawn_size() const { return state_->drawn_size; }
    void set_drawn_size(uint32_t width, uint32_t height);

    const vgpu::Texture& texture() const { return state_->texture; }
    const vgpu::BindGroup& bind_group() const { return state_->bind_group; }
    bool same_as(const MovieView& o) const { return state_ == o.state_; }

private:
    struct State {
        std::shared_ptr<MovieViewRenderer> renderer;
        vgpu::Texture texture;
        vgpu::TextureView view;
        vgpu::BindGroup bind_group;
        uint32_t width = 0, height = 0;
        vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm;
        std::pair<float, float> drawn_share{1.0f, 1.0f};
        std::pair<uint32_t, uint32_t> drawn_size{0, 0};
        std::vector<uint8_t> swapped;  // BGRA rows of show_pixels
    };
    std::shared_ptr<State> state_;
};

}  // namespace vindle::desktop
