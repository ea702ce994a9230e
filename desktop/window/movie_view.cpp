/*
 * Gets a movie's picture into the window, either by drawing a textured triangle or by a plain
 * texture copy. A MovieViewRenderer holds the pipeline, sampler, layout and vertex buffer; each
 * MovieView has its own texture and builds its bind group from that layout, so the renderer has to
 * exist first. Frames reach a view's texture through the target from get_next_texture followed by
 * submit, or through show_pixels when they lie in memory. The geometry functions use no GPU: they
 * decide whether a pane can be copied, cut out the rest of the window and compute the triangles.
 */
#include "desktop/window/movie_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.hpp"

namespace vindle::desktop {

namespace {

const uint32_t MOVIE_VIEW_VERT[] = {
#include "movie_view.vert.inc"
};
const uint32_t MOVIE_VIEW_FRAG_LINEAR[] = {
#include "movie_view_linear.frag.inc"
};
const uint32_t MOVIE_VIEW_FRAG_SRGB[] = {
#include "movie_view_srgb.frag.inc"
};

}  // namespace

bool is_srgb(vgpu::TextureFormat format) {
    return format == vgpu::TextureFormat::Rgba8UnormSrgb || format == vgpu::TextureFormat::Bgra8UnormSrgb;
}

// The answer is the surface's own format, since movie_view_copy accepts a pair of formats only
// when they are equal. Formats other than these two, the sRGB ones included, give none, and such a
// pane has to be drawn.
std::optional<vgpu::TextureFormat> copyable_view_format(vgpu::TextureFormat surface_format) {
    if (surface_format == vgpu::TextureFormat::Rgba8Unorm ||
        surface_format == vgpu::TextureFormat::Bgra8Unorm)
        return surface_format;
    return std::nullopt;
}

// A texture copy cannot scale, so it is offered only when the pane has exactly the size of the
// drawn picture. With a window 720 high, top 24.4 and a pane from 0 to 1280, a drawn size of
// 1280x696 gives the copy {0, 24, 1280, 696}; a drawn size of 1280x695 gives none.
std::optional<MovieViewCopy> movie_view_copy(vgpu::TextureFormat view_format,
                                             vgpu::TextureFormat surface_format,
                                             std::pair<uint32_t, uint32_t> drawn, double x0, double x1,
                                             double top, uint32_t window_height) {
    if (view_format != surface_format || is_srgb(surface_format)) return std::nullopt;
    const auto [w, h] = drawn;
    // The triangle's top is the rounded offset (movie_view_vertices).
    const double y0 = std::round(top);
    // Negative or fractional positions are refused before the casts to unsigned below. The right
    // edge needs no such test: it must equal x0 plus a whole width.
    if (w == 0 || h == 0 || x0 < 0 || y0 < 0 || x0 != std::floor(x0)) return std::nullopt;
    if (x1 - x0 != double(w) || double(window_height) - y0 != double(h)) return std::nullopt;
    return MovieViewCopy{uint32_t(x0), uint32_t(y0), w, h};
}

// Starts with the whole window and splits each remaining rectangle around each pane, so the
// results never overlap and together cover what no pane covers. A 100x50 window with the pane {0,
// 10, 50, 40} leaves {0, 0, 100, 10} above it and {50, 10, 50, 40} to its right.
std::vector<MovieViewCopy> window_outside(uint32_t width, uint32_t height,
                                          std::span<const MovieViewCopy> panes) {
    std::vector<MovieViewCopy> left;
    if (width != 0 && height != 0) left.push_back({0, 0, width, height});
    for (const auto& pane : panes) {
        // The edges are summed in 64 bits so that a pane reaching past the 32-bit range does not
        // wrap round to a small number.
        const uint64_t px1 = uint64_t(pane.x) + pane.width, py1 = uint64_t(pane.y) + pane.height;
        std::vector<MovieViewCopy> next;
        for (const auto& r : left) {
            const uint64_t rx1 = uint64_t(r.x) + r.width, ry1 = uint64_t(r.y) + r.height;
            // An empty pane, or one that only touches the rectangle's edge, takes nothing away.
            if (pane.width == 0 || pane.height == 0 || pane.x >= rx1 || px1 <= r.x || pane.y >= ry1 ||
                py1 <= r.y) {
                next.push_back(r);
                continue;
            }
            // Above and below the pane across the whole rectangle, then beside it.
            const uint32_t top = std::max(r.y, pane.y), bottom = uint32_t(std::min(ry1, py1));
            if (pane.y > r.y) next.push_back({r.x, r.y, r.width, pane.y - r.y});
            if (py1 < ry1) next.push_back({r.x, uint32_t(py1), r.width, uint32_t(ry1 - py1)});
            if (pane.x > r.x) next.push_back({r.x, top, pane.x - r.x, bottom - top});
            if (px1 < rx1) next.push_back({uint32_t(px1), top, uint32_t(rx1 - px1), bottom - top});
        }
        left = std::move(next);
    }
    return left;
}

// Gives two triangles of three vertices with six floats each: position, texture coordinates and
// drawn share. Each triangle is twice as wide and high as its area, so its slanted edge only meets
// the area's bottom right corner. With an offset of 24 in a window 600 high, t is 0.92 and b is
// -2.92; the bottom edge at -1 lies halfway between them, where the texture coordinate is exactly
// sv.
std::array<float, 36> movie_view_vertices(double height_offset, uint32_t window_height,
                                          std::array<std::pair<float, float>, 2> drawn_shares) {
    double h = std::round(height_offset);
    float t = 1.0f;
    // Without an offset the top stays at 1, and a window of height zero never becomes a divisor.
    if (h != 0 && window_height != 0) t = static_cast<float>(1.0 - h / double(window_height) * 2.0);
    float b = -2.0f - t;
    std::array<float, 36> v{};
    for (size_t pane = 0; pane < 2; ++pane) {
        // The share is repeated unchanged at all three vertices, so interpolation hands the same
        // value to each fragment.
        auto [su, sv] = drawn_shares[pane];
        float* p = v.data() + pane * 18;
        const float rows[3][6] = {
            {-1.0f, t, 0.0f, 0.0f, su, sv},
            {3.0f, t, 2.0f * su, 0.0f, su, sv},
            {-1.0f, b, 0.0f, 2.0f * sv, su, sv},
        };
        std::memcpy(p, rows, sizeof rows);
    }
    return v;
}

std::shared_ptr<MovieViewRenderer> MovieViewRenderer::create(vgpu::Device device,
                                                             vgpu::TextureFormat surface_format,
                                                             double height_offset, uint32_t window_height,
                                                             double scale_factor) {
    vindle::logger("vindle_desktop::gui::movie")
        ->info(
            "The window's picture is one triangle, with no edge inside it; layers, masks and filters over a "
            "whole target are one triangle too");
    auto r = std::make_shared<MovieViewRenderer>();
    r->device = device;
    r->surface_format = surface_format;
    r->srgb_framebuffer = is_srgb(surface_format);
    auto vs = device.create_shader_module({.label = "movie view vs_main", .spirv = MOVIE_VIEW_VERT});
    // An sRGB target encodes colours as they are written, so it gets a fragment shader of its own;
    // the pipeline is otherwise the same for both.
    auto fs = r->srgb_framebuffer
                  ? device.create_shader_module(
                        {.label = "movie view fs_main_srgb_framebuffer", .spirv = MOVIE_VIEW_FRAG_SRGB})
                  : device.create_shader_module(
                        {.label = "movie view fs_main_linear_framebuffer", .spirv = MOVIE_VIEW_FRAG_LINEAR});
    r->bind_group_layout = device.create_bind_group_layout(
        {.label = "movie view bind group layout",
         .entries = {
             {.binding = 0, .visibility = vgpu::STAGE_FRAGMENT, .type = vgpu::BindingType::FloatTexture},
             {.binding = 1,
              .visibility = vgpu::STAGE_FRAGMENT,
              .type = vgpu::BindingType::FilteringSampler}}});
    // Clamping keeps linear filtering at the picture's border from blending in texels of the
    // opposite edge.
    r->sampler = device.create_sampler({.label = "movie view sampler",
                                        .address_mode_u = vgpu::AddressMode::ClampToEdge,
                                        .address_mode_v = vgpu::AddressMode::ClampToEdge,
                                        .mag_filter = vgpu::FilterMode::Linear,
                                        .min_filter = vgpu::FilterMode::Linear,
                                        .anisotropy_clamp = 1});
    auto layout = device.create_pipeline_layout(
        {.label = "movie view pipeline layout", .bind_group_layouts = {r->bind_group_layout}});
    vgpu::RenderPipelineDescriptor pd;
    pd.label = "movie view pipeline";
    pd.layout = layout;
    pd.vertex = {.module = vs, .entry_point = "main"};
    pd.buffers = {{.array_stride = MOVIE_VIEW_VERTEX_STRIDE,
                   .attributes = {{vgpu::VertexFormat::Float32x2, 0, 0},
                                  {vgpu::VertexFormat::Float32x2, 8, 1},
                                  {vgpu::VertexFormat::Float32x2, 16, 2}}}};
    pd.topology = vgpu::PrimitiveTopology::TriangleList;
    pd.fragment = vgpu::ProgrammableStage{.module = fs, .entry_point = "main"};
    // One and Zero make the picture overwrite what the target held, whatever the picture's alpha
    // is.
    vgpu::BlendComponent replace{vgpu::BlendFactor::One, vgpu::BlendFactor::Zero, vgpu::BlendOperation::Add};
    pd.targets = {{.format = surface_format,
                   .blend = vgpu::BlendState{replace, replace},
                   .write_mask = vgpu::COLOR_WRITE_ALL}};
    r->pipeline = device.create_render_pipeline(pd);
    r->vertex_buffer = device.create_buffer({.label = "movie view vertices",
                                             .size = MOVIE_VIEW_VERTEX_BYTES,
                                             .usage = vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST,
                                             .mapped_at_creation = false});
    // The offset arrives in logical units and is scaled to physical pixels here: 24 at a scale of
    // 1.5 becomes 36 rows. Both panes start with their whole texture counted as drawn.
    auto initial =
        movie_view_vertices(height_offset * scale_factor, window_height, {{{1.0f, 1.0f}, {1.0f, 1.0f}}});
    vgpu::Queue queue{device.impl};
    queue.write_buffer(r->vertex_buffer, 0,
                       std::span(reinterpret_cast<const uint8_t*>(initial.data()), MOVIE_VIEW_VERTEX_BYTES));
    return r;
}

MovieView MovieView::create(const std::shared_ptr<MovieViewRenderer>& renderer, vgpu::Device device,
                            uint32_t width, uint32_t height, vgpu::TextureFormat format) {
    MovieView v;
    v.state_ = std::make_shared<State>();
    auto& s = *v.state_;
    s.renderer = renderer;
    s.width = width;
    s.height = height;
    s.format = format;
    s.drawn_size = {width, height};
    // Each usage has its user: copying into the window reads the texture, show_pixels writes it,
    // the bind group samples it, and a renderer draws into it as its target.
    s.texture = device.create_texture({.label = "movie view",
                                       .size = {width, height, 1},
                                       .sample_count = 1,
                                       .format = format,
                                       .usage = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                                vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT});
    s.view = s.texture.create_view();
    s.bind_group = device.create_bind_group(
        {.label = "movie view bind group",
         .layout = renderer->bind_group_layout,
         .entries = {{.binding = 0, .view = s.view}, {.binding = 1, .sampler = renderer->sampler}}});
    return v;
}

// Hands out the same texture each time, so a new frame goes over the last one; the result is never
// empty here.
std::optional<render::gpu::TargetFrame> MovieView::get_next_texture() {
    auto& s = *state_;
    return render::gpu::TargetFrame{s.texture, s.view, s.width, s.height, s.format};
}

vgpu::SubmissionIndex MovieView::submit(vgpu::Device& device, vgpu::Queue& queue,
                                        std::span<const vgpu::CommandBuffer> buffers,
                                        render::gpu::TargetFrame frame) {
    auto index = queue.submit(buffers);
    // Runs what waits for the submission (mapped read-backs, freed objects) without waiting.
    device.poll(false);
    frame = {};
    return index;
}

// Records which top left part of the texture holds the current picture, as a fraction and in
// pixels, both capped at the texture's size. In an 800x600 view, 400x300 gives the share 0.5, 0.5,
// while 1000x600 counts as 800x600.
void MovieView::set_drawn_size(uint32_t width, uint32_t height) {
    auto& s = *state_;
    if (s.width == 0 || s.height == 0) return;
    s.drawn_share = {std::min(1.0f, float(width) / float(s.width)),
                     std::min(1.0f, float(height) / float(s.height))};
    s.drawn_size = {std::min(width, s.width), std::min(height, s.height)};
}

// Uploads a picture into the texture's top left corner. A picture that is empty, larger than the
// view or short of bytes returns false and leaves the view as it was.
bool MovieView::show_pixels(vgpu::Queue& queue, uint32_t width, uint32_t height,
                            std::span<const uint8_t> rgba, uint32_t stride) {
    auto& s = *state_;
    if (width == 0 || height == 0 || width > s.width || height > s.height) return false;
    // The last row needs no padding: 100x50 pixels with a stride of 512 need 512 * 49 + 400 =
    // 25488 bytes. The height is known to be nonzero by now, so height - 1 cannot wrap.
    if (stride < uint64_t(width) * 4 || rgba.size() < uint64_t(stride) * (height - 1) + uint64_t(width) * 4)
        return false;
    if (s.format == vgpu::TextureFormat::Bgra8Unorm) {
        // Red and blue change places on the way in.
        const size_t row_bytes = size_t(width) * 4;
        // The buffer stays in the state, so frames of an unchanged size reuse its memory. Its rows
        // are packed without the source's padding, which is why this upload passes row_bytes and
        // not the stride.
        s.swapped.resize(row_bytes * height);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* in = rgba.data() + size_t(y) * stride;
            uint8_t* out = s.swapped.data() + row_bytes * y;
            for (size_t i = 0; i < row_bytes; i += 4) {
                uint32_t v;
                std::memcpy(&v, in + i, 4);
                // Green and alpha stay in place while the other two bytes trade. On a
                // little-endian machine the bytes 11 22 33 44 load as 0x44332211, become
                // 0x44112233 and are stored as 33 22 11 44.
                v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
                std::memcpy(out + i, &v, 4);
            }
        }
        queue.write_texture({.texture = s.texture, .origin = {0, 0, 0}}, s.swapped,
                            {.offset = 0, .bytes_per_row = uint32_t(row_bytes), .rows_per_image = height},
                            {width, height, 1});
    } else {
        queue.write_texture({.texture = s.texture, .origin = {0, 0, 0}}, rgba,
                            {.offset = 0, .bytes_per_row = stride, .rows_per_image = height},
                            {width, height, 1});
    }
    // Texels outside the uploaded part keep older contents, so the drawn size has to follow each
    // upload.
    set_drawn_size(width, height);
    return true;
}

}  // namespace vindle::desktop
