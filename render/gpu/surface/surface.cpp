// Drawing a command list into a command target: the command handler that
// records draws, blend layers and blend groups into chunks, and the drawing of
// those chunks as render passes with their stencil masks, backdrop copies,
// pending blends and layer atlases.

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/buffers/dynamic_transforms.hpp"
#include "render/gpu/pipelines/quad.hpp"
#include "render/gpu/pixel_bender/runner.hpp"

namespace vindle::render::gpu {

namespace {
// Turns a command list into render passes in two steps. GpuCommandHandler replays the list, packs
// draws into DrawLists of limited size and cuts them into chunks where a blend has to read what is
// already drawn; each flush hands its chunks to a callback. For draw_commands that callback is
// draw_chunks, which keeps mask state and pending blends in a DrawState across batches and lets
// ListDrawer issue the draws. Layers recurse through draw_commands or are recorded into layer
// atlases, drawn before the chunks that sample them. Queued caches take the same recording step
// but share pages in draw_cache_atlas.
constexpr const char* SURFACE_LOG_TARGET = "vindle_render_gpu::surface";

// The value is copied byte for byte with memcpy, so the end of the buffer needs no alignment; T
// must be trivially copyable.
template <class T>
void append_bytes(std::vector<uint8_t>& out, const T& v) {
    size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

// Pixel Bender blends of a layer that does not cover the whole target (or lies
// inside a mask) are drawn as Normal blends of their layer; each shader is named once.
void note_shader_blend(const PixelBenderShaderHandle& shader) {
    // The shader's address is the key, and the mutex guards the set because the whole process
    // shares it. insert reports true only for a new address, so the warning is not repeated on
    // every frame.
    static std::mutex mu;
    static std::set<const void*> named;
    std::lock_guard lock(mu);
    if (named.insert(&shader.impl()).second)
        logger(SURFACE_LOG_TARGET)
            ->warn(
                "The Pixel Bender blend {} of a part of the target is drawn as a Normal blend of its layer "
                "by "
                "the GPU renderer",
                shader.debug_text());
}

vgpu::BindGroup layer_binds(Descriptors& d, const vgpu::TextureView& view) {
    return d.device.create_bind_group(
        {.layout = d.bind_layouts().bitmap,
         .entries = {{.binding = 0, .view = view},
                     {.binding = 1, .sampler = d.bitmap_samplers().sampler_for(false, false)}}});
}

// Pixels (target-relative) of twips bounds in the frame, grown by one pixel and clipped.
std::optional<LayerRegion> pixel_rect(const TwipsRect& frame_bounds, std::pair<uint32_t, uint32_t> origin,
                                      std::pair<uint32_t, uint32_t> size) {
    // Differs from covered_pixels for invalid bounds: none instead of the whole target. add()
    // takes none as a reason to keep the draw behind an open blend group.
    if (is_invalid(frame_bounds)) return std::nullopt;
    return covered_pixels(frame_bounds, origin, size);
}
}  // namespace

// ---------------------------------------------------------------- recording

class GpuCommandHandler final : public CommandHandler {
public:
    // What one recording needs. The pointers are borrowed and must outlive the handler.
    // target_texture names the texture that bitmap draws skip, target is what nested layers may
    // read as their Alpha or Erase source, and origin places the target in frame pixels.
    // max_per_list and max_vertex_bytes bound a single DrawList.
    struct Setup {
        GpuBackendCore* core = nullptr;
        uint32_t max_per_list = 200;
        uint64_t max_vertex_bytes = 16000;
        std::pair<uint32_t, uint32_t> origin{0, 0};
        std::pair<uint32_t, uint32_t> size{0, 0};
        StageQuality quality = StageQuality::High;
        // One byte for each top-level command, whose set bits name the redraw parts that draw it.
        // With null, commands are drawn in every part.
        const std::vector<uint8_t>* parts = nullptr;
        const vgpu::Texture* target_texture = nullptr;
        CommandTarget* target = nullptr;
        BlendSource source;
        bool opaque = false;
        std::vector<std::shared_ptr<LayerAtlas>>* atlases = nullptr;  // none: its own
        // Receives the chunks in drawing order, batch by batch; the flag is true only for the
        // batch sent by finish().
        std::function<void(std::vector<Chunk>, bool)> on_batch;
    };

    // Without a list from outside, the handler points at its own member. flush compares that
    // pointer to learn whether it must draw the atlases, so moving the handler to another address
    // would break both the pointer and the test.
    explicit GpuCommandHandler(Setup s) : s_(std::move(s)) {
        if (s_.atlases == nullptr) s_.atlases = &own_atlases_;
    }

    // Ends the list: the last batch.
    void finish() { flush(true); }

    void render_bitmap(BitmapHandle bitmap, const Transform& transform, bool smoothing,
                       PixelSnapping snapping, PixelRegion region) override {
        auto* texture = dynamic_cast<Texture*>(&bitmap.impl());
        if (texture == nullptr) fatal("A bitmap handle of another renderer reached the GPU renderer");
        // Taken before the early returns, because each top-level command uses up one byte; leaving
        // it out would shift the bytes of the commands that follow.
        const uint8_t parts = take_parts();
        if (texture->lost.get()) return;
        // A texture is never drawn into itself (a cache that shows its own picture).
        if (s_.target_texture != nullptr && texture->texture.impl == s_.target_texture->impl) return;
        Matrix m = snap_matrix(transform.matrix, snapping);
        const TwipsRect own{Twips(0), Twips(int32_t((region.x_max - region.x_min) * 20)), Twips(0),
                            Twips(int32_t((region.y_max - region.y_min) * 20))};
        // The bounds are taken while the matrix still maps region pixels. After that the scale is
        // multiplied by the region's size, so the same matrix maps the unit quad: a 30x40 region
        // at scale 2 gets a = 60 and d = 80.
        const TwipsRect bounds = m * own;
        const float rw = float(region.x_max) - float(region.x_min);
        const float rh = float(region.y_max) - float(region.y_min);
        m.a *= rw;
        m.b *= rw;
        m.c *= rh;
        m.d *= rh;
        const float w = float(texture->width), h = float(texture->height);
        const float u0 = float(region.x_min) / w, v0 = float(region.y_min) / h;
        const float u1 = float(region.x_max) / w, v1 = float(region.y_max) / h;
        DrawCommand c{.kind = DrawCommand::Kind::RenderBitmap, .parts = parts};
        c.single_triangle = covers_target(m);
        // Low quality turns smoothing off, except for a texture without a size of its own, which
        // is sampled smoothly in any case.
        c.smoothing = (smoothing && s_.quality != StageQuality::Low) || !texture->has_own_size();
        c.bitmap = std::move(bitmap);
        add(std::move(c), make_transforms(m, float(transform.tz), transform.color_transform, s_.origin),
            quad_vertices(c.single_triangle, u0, v0, u1, v1), bounds);
    }
    void render_stage3d(BitmapHandle bitmap, const Transform& transform) override {
        const uint8_t parts = take_parts();
        // Loss is tested on the generic handle before the cast, so a lost bitmap just draws
        // nothing, while a live one of another type is fatal.
        if (bitmap.impl().is_lost()) return;
        auto* texture = dynamic_cast<Texture*>(&bitmap.impl());
        if (texture == nullptr) fatal("A bitmap handle of another renderer reached the GPU renderer");
        // The unit quad scaled to the output's pixels.
        Matrix m = transform.matrix;
        const auto size = texture->texture.size();
        m.a *= float(size.width);
        m.b *= float(size.width);
        m.c *= float(size.height);
        m.d *= float(size.height);
        const TwipsRect bounds = m * TwipsRect{Twips(0), Twips(20), Twips(0), Twips(20)};
        DrawCommand c{.kind = DrawCommand::Kind::RenderBitmap, .opaque = true, .parts = parts};
        c.bitmap = std::move(bitmap);
        add(std::move(c), make_transforms(m, float(transform.tz), transform.color_transform, s_.origin),
            quad_vertices(false, 0, 0, 1, 1), bounds);
    }
    void render_shape(ShapeHandle shape, const Transform& transform) override {
        auto* mesh = dynamic_cast<Mesh*>(&shape.impl());
        if (mesh == nullptr) fatal("A shape handle of another renderer reached the GPU renderer");
        const uint8_t parts = take_parts();
        if (mesh->lost.get()) return;
        const TwipsRect bounds = transform.matrix * mesh->bounds;
        DrawCommand c{.kind = DrawCommand::Kind::RenderShape, .parts = parts};
        // Shapes pass no vertices: their geometry lives in the mesh, so a shape adds a Transforms
        // entry but nothing to the list's vertex bytes.
        c.shape = std::move(shape);
        add(std::move(c),
            make_transforms(transform.matrix, float(transform.tz), transform.color_transform, s_.origin), {},
            bounds);
    }
    void render_alpha_mask(CommandList maskee, CommandList mask) override {
        // Outside every redraw rectangle: neither list is drawn.
        if (take_parts() == 0) return;
        auto& core = *s_.core;
        auto& d = *core.descriptors;
        const uint32_t width = s_.size.first, height = s_.size.second;
        if (width == 0 || height == 0) return;
        // Each list drawn whole into a transparent texture of the target's size.
        const uint32_t samples = d.quality_sample_count(s_.quality, vgpu::TextureFormat::Rgba8Unorm);
        // Records the passes of a whole list on the frame encoder at once. This handler holds no
        // pass open while it records, and its own chunks follow at a flush, so the texture is
        // ready when they sample it.
        auto draw_list = [&](const CommandList& list) {
            CommandTarget t = CommandTarget::new_at(d, core.layer_pool, s_.origin, {width, height, 1},
                                                    vgpu::TextureFormat::Rgba8Unorm, samples,
                                                    TargetStart::clear({0, 0, 0, 0}), core.frame->encoder);
            if (!core.draw_commands(t, list, std::nullopt)) core.texture_failures->fetch_add(1);
            return std::move(t).take_color_texture();
        };
        TargetTexture maskee_texture = draw_list(maskee);
        TargetTexture mask_texture = draw_list(mask);
        auto binds = d.device.create_bind_group(
            {.layout = d.bind_layouts().alpha_mask,
             .entries = {{.binding = 0, .view = maskee_texture.view},
                         {.binding = 1, .view = mask_texture.view},
                         {.binding = 2, .sampler = d.bitmap_samplers().sampler_for(false, false)}}});
        // The draw command has room for one layer only. The mask texture is therefore wrapped in a
        // LayerTexture and held as the owner of the maskee's, so both live as long as the command.
        auto kept = std::make_shared<LayerTexture>(LayerTexture{std::move(mask_texture), {}, nullptr});
        auto textures =
            std::make_shared<LayerTexture>(LayerTexture{std::move(maskee_texture), std::move(binds), kept});
        // Maps the unit quad to the full target, with the scale in pixels and the translation in
        // twips: an origin of (10, 5) gives tx = 200 and ty = 100.
        const Matrix m{float(width),
                       0.0f,
                       0.0f,
                       float(height),
                       Twips(int32_t(int64_t(s_.origin.first) * 20)),
                       Twips(int32_t(int64_t(s_.origin.second) * 20))};
        DrawCommand c{.kind = DrawCommand::Kind::RenderAlphaMask, .parts = current_};
        c.layer = std::move(textures);
        const TwipsRect bounds{m.tx, Twips(m.tx.get() + int32_t(width) * 20), m.ty,
                               Twips(m.ty.get() + int32_t(height) * 20)};
        add(std::move(c), make_transforms(m, 0.0f, swf::ColorTransform{}, s_.origin), {}, bounds);
        // Counted after the draw is recorded, once for each of the two textures. Passing the limit
        // causes a flush, which then already contains the draw that uses them.
        add_layer_bytes(uint64_t(width) * height * 4);
        add_layer_bytes(uint64_t(width) * height * 4);
    }
    void draw_rect(Color color, const Matrix& matrix) override {
        const TwipsRect bounds = matrix * TwipsRect{Twips(0), Twips(20), Twips(0), Twips(20)};
        add({.kind = DrawCommand::Kind::DrawRect, .parts = take_parts()},
            make_transforms(matrix, color, s_.origin), {}, bounds);
    }
    void draw_line(Color color, const Matrix& matrix) override {
        line(DrawCommand::Kind::DrawLine, color, matrix);
    }
    void draw_line_rect(Color color, const Matrix& matrix) override {
        line(DrawCommand::Kind::DrawLineRect, color, matrix);
    }
    void push_mask() override { mask(DrawCommand::Kind::PushMask); }
    void activate_mask() override { mask(DrawCommand::Kind::ActivateMask); }
    void deactivate_mask() override { mask(DrawCommand::Kind::DeactivateMask); }
    void pop_mask() override { mask(DrawCommand::Kind::PopMask); }

    void blend(CommandList commands, RenderBlendMode mode, TwipsRect bounds) override {
        const uint8_t parts = take_parts();
        auto& d = *s_.core->descriptors;
        // Kind and place are computed from the same mode and opacity, so a place of Draws or Atlas
        // comes only with a trivial kind; the fatal checks below guard that agreement.
        const GpuBlend kind = gpu_blend(mode, s_.opaque);
        // Complex blends are always drawn from backdrop copies: the pipelines read
        // no framebuffer, whatever the device offers.
        const BlendPlace place = blend_room(mode, commands, bounds, false, s_.opaque, s_.origin, s_.size);
        const LayerRegion& region = place.region;
        if (parts == 0) {
            // Outside every redraw rectangle: nothing is drawn, but atlas slots and
            // flush points stay those of a whole redraw.
            if (place.room == BlendRoom::Atlas) atlas_slot(region.width(), region.height());
            if (place.room == BlendRoom::LayerTexture)
                add_layer_bytes(uint64_t(region.width()) * region.height() * 4);
            return;
        }
        switch (place.room) {
            case BlendRoom::Nothing: return;
            case BlendRoom::Draws: {
                if (kind.kind != GpuBlend::Kind::Trivial)
                    fatal("A blend without a layer is blended as a draw");
                // The nested draws pick up this blend from blend_ in add(), and the old value is
                // put back afterwards. The raised nested_ makes them reuse the blend's parts byte
                // instead of taking the next one.
                const TrivialBlend kept = std::exchange(blend_, TrivialBlend(kind.index));
                nested_++;
                std::move(commands).execute(*this);
                nested_--;
                blend_ = kept;
                return;
            }
            case BlendRoom::Atlas: {
                if (kind.kind != GpuBlend::Kind::Trivial)
                    fatal("A layer in an atlas is blended back like a draw");
                // The slot is taken before the layer is recorded, since taking it may flush.
                // Whether it came from the current atlas or a new one, it lies in the last of the
                // list, which is why back() is read after this call.
                const LayerRegion slot = atlas_slot(region.width(), region.height());
                auto atlas_ptr = s_.atlases->back();
                auto& atlas = *atlas_ptr;
                // The layer's draws, recorded for its slot.
                Setup nested;
                nested.core = s_.core;
                nested.max_per_list = s_.max_per_list;
                nested.max_vertex_bytes = s_.max_vertex_bytes;
                // The nested origin is the layer's corner in the frame, so transforms come out
                // relative to that corner and not to the atlas. No parts list is passed on: the
                // layer is recorded whole, and only its blend back carries the parent's parts.
                nested.origin = {s_.origin.first + region.left, s_.origin.second + region.top};
                nested.size = {region.width(), region.height()};
                nested.quality = s_.quality;
                nested.atlases = s_.atlases;
                std::vector<DrawList> lists;
                nested.on_batch = [&](std::vector<Chunk> chunks, bool) {
                    for (auto& c : chunks)
                        if (c.kind == Chunk::Kind::Draws) lists.push_back(std::move(c.list));
                };
                GpuCommandHandler h(std::move(nested));
                std::move(commands).execute(h);
                h.finish();
                // Kept for draw_layer_atlas, which runs when the handler that owns the atlases
                // flushes, before the chunks that sample this slot.
                atlas.layers.push_back({std::move(lists), slot});
                s_.core->blend_counts.atlas_layers++;
                const float side = float(atlas.packer.side);
                // Slot edges as fractions of the atlas: in a 512-pixel atlas, a slot from 64 to
                // 192 gives u from 0.125 to 0.375.
                const float u0 = float(slot.left) / side, v0 = float(slot.top) / side;
                const float u1 = float(slot.right) / side, v1 = float(slot.bottom) / side;
                // The atlas pointer is held as owner, so the atlas stays alive for this draw even
                // after flush() has cleared the list of atlases.
                auto texture = std::make_shared<LayerTexture>(LayerTexture{
                    TargetTexture{std::nullopt, atlas.colour, atlas.view}, atlas.bind_group, atlas_ptr});
                blend_back(std::move(texture), TrivialBlend(kind.index), region,
                           quad_vertices(false, u0, v0, u1, v1));
                return;
            }
            case BlendRoom::LayerTexture: break;
        }
        // A layer texture of its own.
        auto& core = *s_.core;
        const uint32_t samples = d.quality_sample_count(s_.quality, vgpu::TextureFormat::Rgba8Unorm);
        CommandTarget layer = CommandTarget::new_at(
            d, core.layer_pool, {s_.origin.first + region.left, s_.origin.second + region.top},
            {region.width(), region.height(), 1}, vgpu::TextureFormat::Rgba8Unorm, samples,
            TargetStart::clear({0, 0, 0, 0}), core.frame->encoder);
        core.blend_counts.layer_textures++;
        const auto* builtin = mode.as_builtin();
        BlendSource source = s_.source;
        // Alpha and Erase inside a layer act on what the source names. A Layer blend makes its new
        // texture the source. Other modes hand on the enclosing target, so This has to become an
        // explicit pointer before the nested target takes its place, and a Given source passes
        // through unchanged.
        if (source.kind == BlendSource::Kind::This) source = {BlendSource::Kind::Given, s_.target};
        if (builtin != nullptr && *builtin == swf::BlendMode::Layer)
            source = {BlendSource::Kind::This, nullptr};
        if (!core.draw_commands(layer, commands, std::nullopt, source, false))
            core.texture_failures->fetch_add(1);
        // The texture is sampled by the blend back, so a layer that no pass has touched gets an
        // empty one, whose clear fills it.
        if (!layer.attached()) {
            layer.allocate_samples(d, core.layer_pool, true);
            auto pass =
                core.frame->encoder.begin_render_pass({.color_attachments = {layer.color_attachments()}});
        }
        TargetTexture colour = std::move(layer).take_color_texture();
        auto binds = layer_binds(d, colour.view);
        auto texture =
            std::make_shared<LayerTexture>(LayerTexture{std::move(colour), std::move(binds), nullptr});
        // A region that spans the whole target may use the single oversized triangle, since the
        // target's edge cuts off the overhang; a smaller region needs exact corners.
        const bool whole = region.left == 0 && region.top == 0 && region.right == s_.size.first &&
                           region.bottom == s_.size.second;
        const auto back = quad_vertices(whole, 0, 0, 1, 1);
        switch (kind.kind) {
            case GpuBlend::Kind::Shader:
                if (whole && mask_count_ == 0) {
                    // The shader reads the whole target as its background, so everything recorded
                    // before has to be in earlier chunks. The index given below only fills the
                    // field: draw_chunks reads just the layer for this kind.
                    close_group();
                    push_current();
                    Chunk c{.kind = Chunk::Kind::ShaderBlend};
                    c.blend = {texture, region, ComplexBlend::Multiply};
                    c.shader = std::get<PixelBenderShaderHandle>(mode.mode);
                    chunks_.push_back(std::move(c));
                    core.blend_counts.blend_chunks++;
                } else {
                    note_shader_blend(std::get<PixelBenderShaderHandle>(mode.mode));
                    blend_back(texture, TrivialBlend::Normal, region, back, whole);
                }
                break;
            case GpuBlend::Kind::Trivial:
                blend_back(texture, TrivialBlend(kind.index), region, back, whole);
                break;
            case GpuBlend::Kind::Complex: {
                const auto index = ComplexBlend(kind.index);
                // Alpha, Erase and complex blends inside a mask get a chunk of their own, because
                // grouped blends are drawn as unmasked and take their backdrop from the target
                // itself, never from a source layer.
                if (index == ComplexBlend::Alpha || index == ComplexBlend::Erase || mask_count_ > 0) {
                    close_group();
                    push_current();
                    Chunk c{.kind = Chunk::Kind::Blend};
                    c.blend = {texture, region, index};
                    c.in_mask = mask_count_ > 0;
                    chunks_.push_back(std::move(c));
                    needs_stencil_ = mask_count_ > 0;
                    core.blend_counts.blend_chunks++;
                } else {
                    // Blends of one group take their backdrops before any of them is drawn, so one
                    // that touches an earlier member has to start a new group. The test uses the
                    // covered pixels, not the region rounded up to powers of two.
                    const auto covered = covered_pixels(bounds, s_.origin, s_.size);
                    if (group_ && covered && group_->covered.overlaps(*covered)) close_group();
                    if (!group_) group_.emplace();
                    if (covered) group_->covered.cover(*covered);
                    group_->blends.push_back({texture, region, index});
                }
                break;
            }
        }
        // Counted last, so a flush caused here carries the blend just recorded. At four bytes a
        // pixel, a 256x128 layer adds 131072.
        add_layer_bytes(uint64_t(region.width()) * region.height() * 4);
    }

private:
    // Complex blends that can share one round of backdrop copies. covered holds the pixels of the
    // blends and of the draws put behind them; following and following_chunks hold those later
    // draws.
    struct Group {
        std::vector<GroupedBlend> blends;
        DrawList following;
        std::vector<Chunk> following_chunks;
        CoveredRects covered;
    };

    // The single form is the triangle (0, 0), (2, 0), (0, 2), which contains the unit square.
    // Texture coordinates are extended in step: u from 0.25 to 0.75 gives 1.25 at x = 2, so x = 1
    // still samples 0.75.
    static std::vector<PosUvVertex> quad_vertices(bool single, float u0, float v0, float u1, float v1) {
        if (single)
            return {{{0, 0}, {u0, v0, 1}},
                    {{2, 0}, {u0 + 2 * (u1 - u0), v0, 1}},
                    {{0, 2}, {u0, v0 + 2 * (v1 - v0), 1}}};
        return {{{0, 0}, {u0, v0, 1}}, {{1, 0}, {u1, v0, 1}}, {{1, 1}, {u1, v1, 1}}, {{0, 1}, {u0, v1, 1}}};
    }

    // Whether the unit square through `m` (pixels, translation in twips) covers the target.
    bool covers_target(const Matrix& m) const {
        // Rotation and skew are refused outright. Taking the min and max of both edges below lets
        // a mirrored bitmap, with a negative scale, qualify too.
        if (m.b != 0.0f || m.c != 0.0f) return false;
        const float x0 = float(m.tx.get()) / 20.0f - float(s_.origin.first), x1 = x0 + m.a;
        const float y0 = float(m.ty.get()) / 20.0f - float(s_.origin.second), y1 = y0 + m.d;
        return std::min(x0, x1) <= 0.0f && std::min(y0, y1) <= 0.0f &&
               std::max(x0, x1) >= float(s_.size.first) && std::max(y0, y1) >= float(s_.size.second);
    }

    void line(DrawCommand::Kind kind, Color color, const Matrix& matrix) {
        Matrix m = matrix;
        // Ten twips are half a pixel, which moves a line at a whole pixel coordinate onto pixel
        // centres instead of the border between two pixels.
        m.tx = m.tx + Twips(10);
        m.ty = m.ty + Twips(10);
        const TwipsRect bounds = matrix * TwipsRect{Twips(0), Twips(20), Twips(0), Twips(20)};
        add({.kind = kind, .parts = take_parts()}, make_transforms(m, color, s_.origin), {}, bounds);
    }

    // A layer blended back as one draw over its region.
    void blend_back(std::shared_ptr<LayerTexture> texture, TrivialBlend blend, const LayerRegion& region,
                    const std::vector<PosUvVertex>& vertices, bool single = false) {
        Matrix m{float(region.width()),
                 0.0f,
                 0.0f,
                 float(region.height()),
                 Twips(int32_t(int64_t(s_.origin.first + region.left) * 20)),
                 Twips(int32_t(int64_t(s_.origin.second + region.top) * 20))};
        DrawCommand c{.kind = DrawCommand::Kind::RenderTexture, .single_triangle = single, .parts = current_};
        c.layer = std::move(texture);
        const TwipsRect bounds{m.tx, Twips(m.tx.get() + int32_t(region.width()) * 20), m.ty,
                               Twips(m.ty.get() + int32_t(region.height()) * 20)};
        // add() records whatever blend_ holds, so the layer's blend is swapped in for this one
        // draw and the surrounding one restored.
        const TrivialBlend kept = std::exchange(blend_, blend);
        add(std::move(c), make_transforms(m, 0.0f, swf::ColorTransform{}, s_.origin), vertices, bounds);
        blend_ = kept;
    }

    void add(DrawCommand c, const Transforms& t, std::span<const PosUvVertex> vertices,
             const TwipsRect& bounds) {
        c.blend = blend_;
        // With a group open, a draw that misses the covered pixels goes to current_list_ and is
        // drawn before the group's blends, which does not change the picture. One that touches
        // them, or has no pixel rectangle, waits behind the group. Its own pixels are then covered
        // as well, so that later draws on top of it wait too.
        if (group_) {
            const auto r = pixel_rect(bounds, s_.origin, s_.size);
            if (!r || group_->covered.overlaps(*r)) {
                if (r) group_->covered.cover(*r);
                // Never needs a stencil: a group is opened only while no mask is open, and a mask
                // command closes it.
                append(group_->following, &group_->following_chunks, false, std::move(c), t, vertices);
                return;
            }
        }
        append(current_list_, &chunks_, needs_stencil_, std::move(c), t, vertices);
    }

    void append(DrawList& list, std::vector<Chunk>* full_into, bool stencil, DrawCommand c,
                const Transforms& t, std::span<const PosUvVertex> vertices) {
        const uint64_t vertex_bytes = vertices.size() * sizeof(PosUvVertex);
        // A list is closed before it would pass a limit. With max_per_list at 200, a list with 200
        // transforms is turned into a chunk and the next draw becomes instance 0 of a new one.
        // Mask commands add no transform and don't count.
        if (list.transforms.size() / sizeof(Transforms) >= s_.max_per_list ||
            list.vertices.size() + vertex_bytes > s_.max_vertex_bytes) {
            Chunk full{.kind = Chunk::Kind::Draws, .list = std::move(list), .needs_stencil = stencil};
            full_into->push_back(std::move(full));
            list = DrawList{};
        }
        // Transforms are stored as raw bytes, so the count before appending is this draw's index,
        // passed later as the first instance. The vertex offset is in bytes too.
        c.instance = uint32_t(list.transforms.size() / sizeof(Transforms));
        append_bytes(list.transforms, t);
        c.vertex_offset = list.vertices.size();
        for (const auto& v : vertices) append_bytes(list.vertices, v);
        list.commands.push_back(std::move(c));
    }

    void mask(DrawCommand::Kind kind) {
        // A mask change must keep its place among the draws, so an open group is closed first. The
        // current list as a whole then needs a stencil, including draws recorded in it before the
        // mask.
        close_group();
        needs_stencil_ = true;
        current_list_.commands.push_back({.kind = kind, .parts = take_parts()});
        // Follows the count that ListDrawer reaches when it puts the same command through
        // mask_step, so recording knows whether a mask is still open.
        mask_count_ = mask_step(kind, mask_count_).count;
    }

    // The current draw list becomes a Draws chunk.
    void push_current() {
        if (!current_list_.commands.empty()) {
            Chunk c{.kind = Chunk::Kind::Draws,
                    .list = std::move(current_list_),
                    .needs_stencil = needs_stencil_};
            chunks_.push_back(std::move(c));
        }
        current_list_ = DrawList{};
        // After a cut, a stencil is needed from the start only if a mask is still open; otherwise
        // the next mask command asks for it.
        needs_stencil_ = mask_count_ > 0;
    }

    void close_group() {
        if (!group_) return;
        Group g = std::move(*group_);
        group_.reset();
        // This order keeps the picture right: first the draws clear of the group, then its blends,
        // then the full lists of following draws. The unfinished following list becomes the
        // current one, so new draws continue it.
        push_current();
        Chunk grouped{.kind = Chunk::Kind::GroupedBlends};
        grouped.grouped = std::move(g.blends);
        chunks_.push_back(std::move(grouped));
        s_.core->blend_counts.grouped_chunks++;
        for (auto& c : g.following_chunks) chunks_.push_back(std::move(c));
        current_list_ = std::move(g.following);
        needs_stencil_ = mask_count_ > 0;
    }

    void flush(bool last) {
        // Comes first because it moves the group's following draws into the current list, which
        // push_current then turns into a chunk.
        close_group();
        push_current();
        if (!last && s_.core) s_.core->blend_counts.flushes++;
        // The atlases this handler filled are drawn before the chunks that blend from them.
        if (s_.atlases == &own_atlases_) {
            // A handler that records into another's atlases skips this; the owner draws them once
            // their layers have been added.
            for (auto& a : own_atlases_) s_.core->draw_layer_atlas(*a);
            own_atlases_.clear();
        }
        if (s_.on_batch) s_.on_batch(std::move(chunks_), last);
        // The vector was moved from, so it is brought back to a known empty state before recording
        // goes on. Open masks, the current blend and the position in the parts list survive the
        // flush.
        chunks_.clear();
        layer_bytes_ = 0;
    }

    // Layers stay in use until the chunks that sample them are drawn, so this sum bounds what one
    // batch holds. The layer that passes the limit still belongs to the batch it flushes.
    void add_layer_bytes(uint64_t bytes) {
        layer_bytes_ += bytes;
        if (layer_bytes_ > s_.core->layer_pool.byte_limit()) flush(false);
    }

    LayerRegion atlas_slot(uint32_t width, uint32_t height) {
        auto& atlases = *s_.atlases;
        // Only the newest atlas is tried. One already drawn is passed over even if it has room,
        // because draw_layer_atlas returns at once for it and a new layer would never be drawn.
        if (!atlases.empty() && !atlases.back()->drawn)
            if (auto slot = atlases.back()->packer.place(width, height)) return *slot;
        auto& d = *s_.core->descriptors;
        const uint32_t side = atlas_side(atlases.size(), d.limits.max_texture_dimension_2d);
        // An atlas costs side x side x 4 bytes, 1048576 at side 512. If that passes the limit, the
        // chunks so far are flushed without the new atlas, and the count, set to 0 by flush,
        // restarts with its size.
        layer_bytes_ += uint64_t(side) * side * 4;
        if (layer_bytes_ > s_.core->layer_pool.byte_limit()) {
            flush(false);
            layer_bytes_ = uint64_t(side) * side * 4;
        }
        auto atlas = std::make_shared<LayerAtlas>();
        const uint32_t samples = d.quality_sample_count(s_.quality, vgpu::TextureFormat::Rgba8Unorm);
        atlas->target = std::make_unique<CommandTarget>(CommandTarget::new_at(
            d, s_.core->layer_pool, {0, 0}, {side, side, 1}, vgpu::TextureFormat::Rgba8Unorm, samples,
            TargetStart::clear({0, 0, 0, 0}), s_.core->frame->encoder));
        atlas->packer.side = side;
        // With a resolve buffer, the resolved picture is what blends sample; without one, the
        // frame buffer itself.
        const auto& colour = atlas->target->resolve_buffer() ? *atlas->target->resolve_buffer()
                                                             : *atlas->target->frame_buffer();
        atlas->colour = colour.texture;
        atlas->view = colour.view;
        atlas->bind_group = layer_binds(d, colour.view);
        s_.core->blend_counts.atlases++;
        auto slot = atlas->packer.place(width, height);
        if (!slot) fatal("A layer that fits in an atlas fits in an empty one");
        atlases.push_back(std::move(atlas));
        return *slot;
    }

    // The parts byte of the command now recorded: a top-level command takes the
    // next of the list (255 past its end); nested commands keep their parent's.
    uint8_t take_parts() {
        if (nested_ > 0) return current_;
        current_ = s_.parts != nullptr && next_ < s_.parts->size() ? (*s_.parts)[next_] : 255;
        next_++;
        return current_;
    }

    Setup s_;
    std::vector<std::shared_ptr<LayerAtlas>> own_atlases_;
    std::vector<Chunk> chunks_;
    DrawList current_list_;
    bool needs_stencil_ = false;
    // Masks open at this point of the recording, as opposed to DrawState's count, which follows
    // the drawing.
    uint32_t mask_count_ = 0;
    TrivialBlend blend_ = TrivialBlend::Normal;
    std::optional<Group> group_;
    uint64_t layer_bytes_ = 0;
    uint32_t nested_ = 0;
    size_t next_ = 0;
    uint8_t current_ = 255;
};

// Records without drawing into a target: the lists of Draws chunks are returned and other chunks
// are left out. Layers and atlases that the commands need are still drawn on the frame encoder
// meanwhile. An empty recording yields one empty list, so callers always get at least one.
std::vector<DrawList> GpuBackendCore::record(const CommandList& commands, std::pair<uint32_t, uint32_t> size,
                                             const std::vector<uint8_t>* parts, const vgpu::Texture* target) {
    std::vector<DrawList> lists;
    GpuCommandHandler::Setup s;
    s.core = this;
    s.max_per_list = max_per_list_;
    s.max_vertex_bytes = frame->dynamic_transforms.vertex_chunk_size();
    s.size = size;
    s.quality = quality;
    s.parts = parts;
    s.target_texture = target;
    s.on_batch = [&](std::vector<Chunk> chunks, bool) {
        for (auto& c : chunks)
            if (c.kind == Chunk::Kind::Draws) lists.push_back(std::move(c.list));
    };
    GpuCommandHandler handler(std::move(s));
    commands.execute(handler);
    handler.finish();
    if (lists.empty()) lists.emplace_back();
    return lists;
}

// ---------------------------------------------------------------- drawing

namespace {

// The name a draw command is timed under.
std::string_view command_timing_name(DrawCommand::Kind kind) {
    switch (kind) {
        case DrawCommand::Kind::RenderBitmap: return "render bitmap";
        case DrawCommand::Kind::RenderTexture: return "render texture";
        case DrawCommand::Kind::RenderShape: return "render shape";
        case DrawCommand::Kind::DrawRect: return "draw rect";
        case DrawCommand::Kind::DrawLine: return "draw line";
        case DrawCommand::Kind::DrawLineRect: return "draw line rect";
        case DrawCommand::Kind::PushMask: return "push mask";
        case DrawCommand::Kind::ActivateMask: return "activate mask";
        case DrawCommand::Kind::DeactivateMask: return "deactivate mask";
        case DrawCommand::Kind::PopMask: return "pop mask";
        case DrawCommand::Kind::RenderAlphaMask: return "render alpha mask";
    }
    return "draw";
}

// Draws recorded commands into an open pass, setting no state twice.
class ListDrawer {
public:
    // The drawer remembers the last pipeline, bind group 2 and buffers by address. That holds only
    // while nothing else sets them on the pass; viewport, scissor and stencil reference are not
    // remembered and may be changed from outside.
    ListDrawer(vgpu::RenderPass& pass, Descriptors& d, Pipelines& pipelines, bool with_stencil)
        : pass_(pass),
          d_(d),
          pipelines_(pipelines),
          quad_(d.quad()),
          stencil_(with_stencil),
          index_per_draw_(d.index_per_draw()) {}

    void set_globals(const vgpu::BindGroup& g) {
        // Forgetting the pipeline makes the next use() bind it again together with groups 0 and 1,
        // which is how the new globals reach ordinary draws.
        globals_ = g;
        last_pipeline_ = nullptr;
    }
    void set_reference(uint32_t r) { pass_.set_stencil_reference(r); }
    // Each command drawn from now on is timed under the name of its kind.
    void time_commands(PassProfiler* profiler) { timer_ = profiler; }

    void draw_list(const DrawList& list, const ChunkBuffers& buffers, uint8_t bit, uint32_t& mask_count,
                   MaskState& mask_state, uint32_t& reference) {
        // Each chunk has its own bind group of transforms, so the pipeline is forgotten to make
        // use() bind group 1 again. The mask arguments are references, so masks left open carry
        // over into the next list.
        chunk_ = &buffers;
        last_pipeline_ = nullptr;
        for (const auto& c : list.commands) {
            if ((c.parts & bit) == 0) continue;
            if (timer_ == nullptr) {
                draw(c, buffers, mask_count, mask_state, reference);
                continue;
            }
            const uint32_t scope = timer_->begin_scope(pass_, std::string(command_timing_name(c.kind)));
            draw(c, buffers, mask_count, mask_state, reference);
            timer_->end_scope(pass_, scope);
        }
    }

    void draw_blend(const PendingBlend& b, uint32_t width, uint32_t height) {
        // A pass with a stencil needs a pipeline made for one even when the blend is unmasked,
        // hence NoMask rather than none.
        const std::optional<MaskState> slot =
            stencil_ ? std::optional(b.needs_stencil ? b.mask_state : MaskState::NoMask) : std::nullopt;
        auto made = pick(*pipelines_.complex_blends[size_t(b.index)], slot);
        if (!made) return;
        const auto& pipeline = *made;
        // The viewport is narrowed to the blend's region, so one triangle over the viewport fills
        // just that region.
        pass_.set_viewport(float(b.region.left), float(b.region.top), float(b.region.width()),
                           float(b.region.height()), 0.0f, 1.0f);
        if (stencil_ && b.needs_stencil) {
            // Uses the count stored with the blend, not the drawer's present one. At a count of 2,
            // the reference is 1 while a mask is being drawn and 2 for masked content or while a
            // mask is cleared.
            switch (b.mask_state) {
                case MaskState::DrawMaskStencil: pass_.set_stencil_reference(b.mask_count - 1); break;
                case MaskState::DrawMaskedContent:
                case MaskState::ClearMaskStencil: pass_.set_stencil_reference(b.mask_count); break;
                case MaskState::NoMask: break;
            }
        }
        pass_.set_pipeline(pipeline);
        pass_.set_bind_group(0, globals_);
        pass_.set_bind_group(2, b.bind_group);
        pass_.set_vertex_buffer(0, quad_.triangle_positions);
        pass_.draw(3, 1, 0, 0);
        // Restores the full viewport and forgets what was set here. The index buffer was not
        // touched, so last_indices_ stays valid. The stencil reference is not restored; draw_run
        // sets it again after the blends.
        pass_.set_viewport(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
        last_pipeline_ = nullptr;
        last_group2_ = nullptr;
        last_vertices_ = {nullptr, 0};
    }

private:
    std::optional<MaskState> slot(MaskState s) const { return stencil_ ? std::optional(s) : std::nullopt; }

    // The pipeline of a recipe, or none while the device's compiler makes it in
    // the background (the draw is then skipped and the frame marked as missing it).
    std::optional<vgpu::RenderPipeline> pick(ShapePipeline& recipe, std::optional<MaskState> mask) {
        if (!d_.compiler) return recipe.get(mask);
        return recipe.get(mask, *d_.compiler);
    }

    bool use(const std::optional<vgpu::RenderPipeline>& pipeline) {
        if (!pipeline) return false;
        use(*pipeline);
        return true;
    }
    void use(const vgpu::RenderPipeline& pipeline) {
        // Groups 0 and 1 are bound only when the pipeline changes, so code that replaces either
        // must clear last_pipeline_. Group 2 is forgotten on a change, which is why draws call
        // group2() after use().
        if (pipeline.impl.get() == last_pipeline_) return;
        pass_.set_pipeline(pipeline);
        pass_.set_bind_group(0, globals_);
        pass_.set_bind_group(1, chunk_->bind_group);
        last_group2_ = nullptr;
        last_pipeline_ = pipeline.impl.get();
    }
    void group2(const vgpu::BindGroup& g) {
        if (g.impl.get() == last_group2_) return;
        pass_.set_bind_group(2, g);
        last_group2_ = g.impl.get();
    }
    void vertices(const vgpu::Buffer& b, uint64_t offset) {
        if (last_vertices_ == std::pair<const void*, uint64_t>{b.impl.get(), offset}) return;
        pass_.set_vertex_buffer(0, b, offset);
        last_vertices_ = {b.impl.get(), offset};
    }
    void indices(const vgpu::Buffer& b, uint64_t offset) {
        if (last_indices_ == std::pair<const void*, uint64_t>{b.impl.get(), offset}) return;
        pass_.set_index_buffer(b, vgpu::IndexFormat::Uint32, offset);
        last_indices_ = {b.impl.get(), offset};
    }
    std::optional<vgpu::RenderPipeline> fill(DrawShader shader, TrivialBlend blend, MaskState state) {
        if (blend == TrivialBlend::Normal) {
            switch (shader) {
                case DrawShader::Color: return pick(*pipelines_.color, slot(state));
                case DrawShader::Gradient: return pick(*pipelines_.gradient, slot(state));
                case DrawShader::Bitmap: return pick(*pipelines_.bitmaps[0], slot(state));
            }
        }
        if (shader == DrawShader::Bitmap) return pick(*pipelines_.bitmaps[size_t(blend)], slot(state));
        return pick(*pipelines_.blended_draw(shader, false, uint32_t(blend)), slot(state));
    }

    void draw(const DrawCommand& c, const ChunkBuffers& buffers, uint32_t& mask_count, MaskState& mask_state,
              uint32_t& reference) {
        switch (c.kind) {
            case DrawCommand::Kind::PushMask:
            case DrawCommand::Kind::ActivateMask:
            case DrawCommand::Kind::DeactivateMask:
            case DrawCommand::Kind::PopMask: {
                // Mask commands issue no draw. They move the count and state that select pipelines
                // and index counts for later commands, and set the matching stencil reference.
                auto step = mask_step(c.kind, mask_count);
                mask_count = step.count;
                mask_state = step.state;
                reference = step.reference;
                pass_.set_stencil_reference(step.reference);
                break;
            }
            case DrawCommand::Kind::DrawRect:
                if (!use(fill(DrawShader::Color, c.blend, mask_state))) break;
                vertices(quad_.quad_coloured, 0);
                indices(quad_.quad_indices, 0);
                pass_.draw_indexed(6, 1, 0, 0, c.instance);
                break;
            case DrawCommand::Kind::DrawLine:
            case DrawCommand::Kind::DrawLineRect: {
                if (!use(pick(*pipelines_.lines, slot(mask_state)))) break;
                vertices(quad_.quad_coloured, 0);
                const bool rect = c.kind == DrawCommand::Kind::DrawLineRect;
                indices(rect ? quad_.line_rect_indices : quad_.line_indices, 0);
                pass_.draw_indexed(rect ? 5 : 2, 1, 0, 0, c.instance);
                break;
            }
            case DrawCommand::Kind::RenderBitmap:
            case DrawCommand::Kind::RenderTexture: {
                // The opaque pipeline depends only on whether the pass has a stencil, so neither
                // the recorded blend nor the mask state affects it.
                if (c.opaque) {
                    use(pipelines_.bitmap_opaque(stencil_));
                } else if (!use(fill(DrawShader::Bitmap, c.blend, mask_state))) {
                    break;
                }
                if (c.kind == DrawCommand::Kind::RenderBitmap) {
                    auto* texture = static_cast<Texture*>(&c.bitmap->impl());
                    group2(texture->binds(d_, false, c.smoothing).bind_group);
                } else {
                    group2(c.layer->bind_group);
                }
                // The vertices sit in the chunk's shared buffer at the command's byte offset,
                // while the instance number picks its entry among the chunk's transforms.
                vertices(buffers.vertices, c.vertex_offset);
                if (c.single_triangle) {
                    pass_.draw(3, 1, 0, c.instance);
                } else {
                    indices(quad_.quad_indices, 0);
                    pass_.draw_indexed(6, 1, 0, 0, c.instance);
                }
                break;
            }
            case DrawCommand::Kind::RenderAlphaMask:
                if (!use(pick(*pipelines_.alpha_mask, slot(mask_state)))) break;
                group2(c.layer->bind_group);
                vertices(quad_.quad_positions, 0);
                indices(quad_.quad_indices, 0);
                pass_.draw_indexed(6, 1, 0, 0, c.instance);
                break;
            case DrawCommand::Kind::RenderShape: {
                auto* mesh = static_cast<Mesh*>(&c.shape->impl());
                if (!mesh->buffers || !mesh->buffers->geometry) break;
                const auto& geometry_buffer = mesh->buffers->geometry->buffer();
                const bool mask_indices =
                    mask_state == MaskState::DrawMaskStencil || mask_state == MaskState::ClearMaskStencil;
                for (const auto& draw : mesh->buffers->draws) {
                    // While a mask is drawn into the stencil or cleared from it, a draw uses
                    // num_mask_indices instead of its full count, from the same starting offset.
                    const uint32_t count = mask_indices ? draw.num_mask_indices : draw.num_indices;
                    if (count == 0) continue;
                    bool ready = false;
                    switch (draw.draw_type.kind) {
                        case DrawType::Kind::Color:
                            ready = use(fill(DrawShader::Color, c.blend, mask_state));
                            break;
                        case DrawType::Kind::Gradient:
                            ready = use(fill(DrawShader::Gradient, c.blend, mask_state));
                            if (ready) group2(draw.draw_type.bind_group);
                            break;
                        case DrawType::Kind::Bitmap:
                            ready = use(fill(DrawShader::Bitmap, c.blend, mask_state));
                            if (ready) group2(draw.draw_type.bind_group);
                            break;
                    }
                    if (!ready) continue;
                    vertices(geometry_buffer, draw.vertices.start);
                    // The whole index buffer stays bound, with a first index, where the device allows it.
                    if (index_per_draw_ || draw.indices.start % 4 != 0) {
                        indices(geometry_buffer, draw.indices.start);
                        pass_.draw_indexed(count, 1, 0, 0, c.instance);
                    } else {
                        indices(geometry_buffer, 0);
                        // The byte offset becomes a first index, 96 bytes giving 24, so the buffer
                        // binding need not move between draws. An offset that is not a multiple of
                        // 4 has no such index and takes the other branch.
                        pass_.draw_indexed(count, 1, uint32_t(draw.indices.start / 4), 0, c.instance);
                    }
                }
                break;
            }
        }
    }

    PassProfiler* timer_ = nullptr;
    vgpu::RenderPass& pass_;
    Descriptors& d_;
    Pipelines& pipelines_;
    const Quad& quad_;
    bool stencil_;
    bool index_per_draw_;
    vgpu::BindGroup globals_;
    const ChunkBuffers* chunk_ = nullptr;
    const void* last_pipeline_ = nullptr;
    const void* last_group2_ = nullptr;
    std::pair<const void*, uint64_t> last_vertices_{nullptr, 0}, last_indices_{nullptr, 0};
};

// No scissor means the whole target. The scissor is left, top, right, bottom with exclusive far
// edges, so rectangles that only share an edge do not overlap.
bool overlaps(const LayerRegion& r, const std::optional<std::array<uint32_t, 4>>& scissor) {
    if (!scissor) return true;
    const auto& s = *scissor;
    return r.left < s[2] && s[0] < r.right && r.top < s[3] && s[1] < r.bottom;
}

void set_scissor(vgpu::RenderPass& pass, const std::optional<std::array<uint32_t, 4>>& scissor,
                 uint32_t width, uint32_t height) {
    if (!scissor) return;
    const auto& r = *scissor;
    // Keeps the rectangle inside the target and its sides from going negative. In a target 100
    // wide, 90 to 130 gives left 90 and width 10, and 120 to 130 gives left 100 and width 0.
    const uint32_t left = std::min(r[0], width), top = std::min(r[1], height);
    const uint32_t right = std::clamp(r[2], left, width), bottom = std::clamp(r[3], top, height);
    pass.set_scissor_rect(left, top, right - left, bottom - top);
}

}  // namespace

// Records the list and draws it batch by batch: the handler calls on_batch at each flush, so
// draw_chunks runs while recording is still going on. The DrawState lives here because open masks
// and pending blends pass from one batch to the next. Returns false if a stencil or backdrop
// texture could not be had, though drawing goes on with the rest.
bool GpuBackendCore::draw_commands(CommandTarget& ct, const CommandList& commands,
                                   const std::optional<Scissors>& cuts, BlendSource source, bool opaque) {
    const uint32_t width = ct.size().width, height = ct.size().height;
    // A given texture is never drawn into itself (a pooled copy may show its source).
    const bool given =
        ct.start().kind == TargetStart::Kind::ClearInto || ct.start().kind == TargetStart::Kind::DrawOnto;
    DrawState state;
    GpuCommandHandler::Setup s;
    s.core = this;
    s.max_per_list = max_per_list_;
    s.max_vertex_bytes = frame->dynamic_transforms.vertex_chunk_size();
    s.origin = ct.origin();
    s.size = {width, height};
    s.quality = quality;
    s.parts = cuts ? &cuts->parts : nullptr;
    s.target_texture = given ? &*ct.start().texture : nullptr;
    s.target = &ct;
    s.source = source;
    // Opacity comes from the caller or from how the target starts; it decides whether Multiply can
    // be blended like a plain draw.
    s.opaque = opaque || ct.start().known_opaque();
    s.on_batch = [&](std::vector<Chunk> chunks, bool last) {
        draw_chunks(ct, std::move(chunks), state, cuts, last, source);
    };
    GpuCommandHandler handler(std::move(s));
    commands.execute(handler);
    handler.finish();
    if (!ct.attached() && ct.start().clears()) {
        // Nothing was drawn: the clear needs a pass of its own.
        ct.allocate_samples(*descriptors, layer_pool, true);
        auto pass = frame->encoder.begin_render_pass({.color_attachments = {ct.color_attachments()}});
    }
    return state.ok;
}

bool GpuBackendCore::draw_commands_and_copy_to(const vgpu::TextureView& destination, vgpu::Extent3d size,
                                               vgpu::TextureFormat format, uint32_t samples,
                                               TargetStart start, const CommandList& commands,
                                               TexturePool& pool, BlendSource source) {
    logger(SURFACE_LOG_TARGET)->debug("draw_commands_and_copy_to");
    auto& d = *descriptors;
    auto ct = CommandTarget::new_at(d, pool, {0, 0}, size, format, samples, std::move(start), frame->encoder);
    const bool ok = draw_commands(ct, commands, std::nullopt, source);
    // Recorded even when drawing reported a failure; only the returned flag tells the caller of
    // it.
    run_copy_pipeline(d, format, destination, ct.color().view, ct.globals()->bind_group, 1, frame->encoder);
    return ok;
}

void GpuBackendCore::draw_chunks(CommandTarget& ct, std::vector<Chunk> chunks, DrawState& st,
                                 const std::optional<Scissors>& cuts, bool last, const BlendSource& source) {
    auto& d = *descriptors;
    const uint32_t width = ct.size().width, height = ct.size().height;
    // True only if this is the sole batch and it holds nothing but draws. A blend's backdrop copy
    // or another batch needs what earlier passes left in the samples, so they must then be kept.
    bool draws_only = last && st.batches == 0;
    for (const auto& c : chunks) draws_only = draws_only && c.kind == Chunk::Kind::Draws;
    st.batches++;
    // An empty batch still matters while blends are pending from the one before. With neither, no
    // pass is opened, and draw_commands can see that the target was never attached and clear it.
    if (chunks.empty() && st.pending.empty()) return;
    // Samples outlive each pass unless the whole list is draws.
    ct.allocate_samples(d, layer_pool, draws_only);
    auto pipelines = d.pipelines(ct.sample_count(), ct.format());
    const auto parts = drawn_parts(cuts);

    auto begin = [&](bool with_stencil, const char* label) -> std::optional<vgpu::RenderPass> {
        vgpu::RenderPassDescriptor desc{.label = label, .color_attachments = {ct.color_attachments()}};
        if (with_stencil) {
            auto stencil = ct.stencil_attachment(d, layer_pool);
            if (!stencil) {
                // Without its stencil the pass is not opened and its draws are lost; this flag
                // carries that to the caller.
                st.ok = false;
                return std::nullopt;
            }
            desc.depth_stencil_attachment = stencil;
        }
        return frame->encoder.begin_render_pass(desc);
    };
    // The pending blends drawn in a pass of their own.
    auto draw_pending = [&] {
        if (st.pending.empty()) return;
        // Pending blends come from a single chunk, because draw_pending runs before each chunk
        // that adds any. So the first one's stencil need holds for all of them.
        const bool with_stencil = st.pending.front().needs_stencil;
        const char* label =
            with_stencil ? "Chunked draw calls (with stencil)" : "Chunked draw calls (Stencilless)";
        const uint32_t scope = profiler->begin_scope(frame->encoder, label);
        auto pass = begin(with_stencil, label);
        if (pass) {
            ListDrawer drawer(*pass, d, *pipelines, with_stencil);
            drawer.set_globals(ct.globals()->bind_group);
            for (const auto& part : parts) {
                set_scissor(*pass, part.scissor, width, height);
                for (const auto& b : st.pending)
                    if (overlaps(b.region, part.scissor)) drawer.draw_blend(b, width, height);
            }
            pass->end();
        }
        profiler->end_scope(frame->encoder, scope);
        st.pending.clear();
    };
    // A run of Draws chunks of one stencil need, with the pending blends of the same need first.
    auto draw_run = [&](size_t from, size_t to, bool with_stencil) {
        bool pending_here = !st.pending.empty();
        // The blends join the run's pass only if each has the same stencil need. Otherwise they
        // get a pass of their own first, which keeps them ahead of the draws.
        for (const auto& b : st.pending) pending_here = pending_here && b.needs_stencil == with_stencil;
        if (!pending_here) draw_pending();
        std::vector<std::shared_ptr<ChunkBuffers>> buffers;
        for (size_t i = from; i < to; ++i)
            buffers.push_back(
                frame->dynamic_transforms.upload(d, chunks[i].list.transforms, chunks[i].list.vertices));
        const char* label =
            with_stencil ? "Chunked draw calls (with stencil)" : "Chunked draw calls (Stencilless)";
        const uint32_t scope = profiler->begin_scope(frame->encoder, label);
        auto pass = begin(with_stencil, label);
        if (!pass) {
            profiler->end_scope(frame->encoder, scope);
            return;
        }
        ListDrawer drawer(*pass, d, *pipelines, with_stencil);
        if (gpu_passes) drawer.time_commands(profiler.get());
        drawer.set_globals(ct.globals()->bind_group);
        const uint32_t start_count = st.mask_count;
        const MaskState start_state = st.mask_state;
        uint32_t count = start_count, reference = start_count;
        MaskState state = start_state;
        // Each part replays the run from its beginning under its own scissor, so mask count, state
        // and reference go back to their values at the run's start. Without that, a mask pushed in
        // the first part would be counted again in the second.
        for (const auto& part : parts) {
            set_scissor(*pass, part.scissor, width, height);
            count = start_count;
            state = start_state;
            reference = start_count;
            if (with_stencil) drawer.set_reference(reference);
            if (pending_here) {
                for (const auto& b : st.pending)
                    if (overlaps(b.region, part.scissor)) drawer.draw_blend(b, width, height);
                // draw_blend may have set the reference to suit its own mask depth.
                if (with_stencil) drawer.set_reference(reference);
            }
            for (size_t i = from; i < to; ++i)
                drawer.draw_list(chunks[i].list, *buffers[i - from], part.bit, count, state, reference);
        }
        pass->end();
        profiler->end_scope(frame->encoder, scope);
        // Hands the masks left open to the next run and to the blends pended after this one.
        st.mask_count = count;
        st.mask_state = state;
        if (pending_here) st.pending.clear();
    };
    // The backdrop under a region of a target, in a texture of the region's size.
    auto backdrop = [&](CommandTarget& from, const LayerRegion& r) -> std::optional<TargetTexture> {
        // The samples must be kept, since drawing on this target goes on after the copy. A target
        // that no pass has touched is cleared first, so that the copy does not read undefined
        // content.
        from.allocate_samples(d, layer_pool, false);
        if (!from.attached() && from.start().clears())
            auto pass = frame->encoder.begin_render_pass({.color_attachments = {from.color_attachments()}});
        blend_counts.backdrops++;
        const vgpu::Extent3d size{r.width(), r.height(), 1};
        auto e = layer_pool.get_texture(d, size,
                                        vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                            vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT,
                                        from.format(), 1);
        if (!e) {
            st.ok = false;
            return std::nullopt;
        }
        auto out = TargetTexture::lent(std::move(*e));
        // One sample, the GL backend or samples that are not stored lead to a plain copy of the
        // resolved texture, or of the frame buffer if there is none. Otherwise a small pass
        // resolves just the region from the stored samples.
        if (from.sample_count() == 1 || d.backend == vgpu::Backend::Gl ||
            from.sample_store() == vgpu::StoreOp::Discard) {
            const auto& colour = from.resolve_buffer() ? *from.resolve_buffer() : *from.frame_buffer();
            frame->encoder.copy_texture_to_texture({.texture = colour.texture, .origin = {r.left, r.top, 0}},
                                                   {.texture = out.texture}, size);
        } else {
            auto group = d.device.create_bind_group(
                {.layout = d.resolve_layout, .entries = {{.binding = 0, .view = from.frame_buffer()->view}}});
            auto pass = frame->encoder.begin_render_pass(
                {.color_attachments = {
                     {.view = out.view, .load = vgpu::LoadOp::Clear, .store = vgpu::StoreOp::Store}}});
            pass.set_pipeline(d.resolve_region_pipeline(from.sample_count(), from.format()));
            pass.set_bind_group(0, group);
            // The corner of the region travels in the first-instance number, top in the high 16
            // bits and left in the low ones: left 64 and top 32 give 2097216. Both therefore have
            // to stay below 65536.
            pass.draw(3, 1, 0, (r.top << 16) | (r.left & 0xffff));
            pass.end();
        }
        return out;
    };
    auto pend = [&](CommandTarget& from, const GroupedBlend& g, LayerRegion at, bool in_mask) {
        // The backdrop is copied now and the blend drawn later, so the copy fixes what the blend
        // sees. at is the region in the pixels of from, while g.region stays in those of the
        // target drawn on. Mask count and state are stored as the draws so far left them. If the
        // copy fails, the blend is dropped.
        auto back = backdrop(from, at);
        if (!back) return;
        auto group = d.device.create_bind_group(
            {.layout = d.bind_layouts().blend,
             .entries = {{.binding = 0, .view = back->view},
                         {.binding = 1, .view = g.layer->texture.view},
                         {.binding = 2, .sampler = d.bitmap_samplers().sampler_for(false, false)}}});
        st.pending.push_back(PendingBlend{g.layer, std::move(*back), std::move(group), g.region,
                                          st.mask_count, in_mask, st.mask_state, g.index});
    };

    size_t i = 0;
    while (i < chunks.size()) {
        auto& c = chunks[i];
        if (c.kind == Chunk::Kind::Draws) {
            size_t j = i;
            // Neighbouring Draws chunks with the same stencil need share one pass. A change of
            // need starts another, because a pass either has a stencil attachment or has none.
            while (j < chunks.size() && chunks[j].kind == Chunk::Kind::Draws &&
                   chunks[j].needs_stencil == c.needs_stencil)
                j++;
            draw_run(i, j, c.needs_stencil);
            i = j;
            continue;
        }
        // The backdrop copy must see the blends before it.
        draw_pending();
        if (c.kind == Chunk::Kind::ShaderBlend) {
            // The kernel reads "background" (a copy of the target) and "foreground"
            // (the layer) and draws over the target; a refused run draws nothing.
            if (auto back = backdrop(ct, LayerRegion{0, 0, width, height})) {
                // args refers to these two wrappers by address, so they must live until the run
                // below has returned.
                const GpuRawTexture background(back->texture), foreground(c.blend.layer->texture.texture);
                const std::vector<PixelBenderShaderArgument> args = {
                    PixelBenderImageInput{0, 0xFF, "background", ImageInputTexture(TextureRef{&background})},
                    PixelBenderImageInput{1, 0xFF, "foreground", ImageInputTexture(TextureRef{&foreground})}};
                const auto& target = ct.color().texture;
                auto ran = run_pixelbender_shader_impl(d, *c.shader, PixelBenderRunKind::FilterOrBlend, args,
                                                       target, frame->encoder, ct.color_attachments(),
                                                       ct.sample_count(), FilterSource::whole(target));
                if (!ran)
                    logger(SURFACE_LOG_TARGET)
                        ->debug("Pixel Bender blend not drawn: {}", to_string(ran.error()));
            }
        } else if (c.kind == Chunk::Kind::Blend) {
            const bool reads_source =
                c.blend.index == ComplexBlend::Alpha || c.blend.index == ComplexBlend::Erase;
            // Only Alpha and Erase look at the source layer; the other complex blends take their
            // backdrop from the target they are drawn on.
            if (!reads_source || source.kind == BlendSource::Kind::This) {
                pend(ct, c.blend, c.blend.region, c.in_mask);
            } else if (source.kind == BlendSource::Kind::Given && source.target != nullptr) {
                // The region in the enclosing layer's pixels.
                auto& from = *source.target;
                // Both origins are in frame pixels, so their difference moves the region into the
                // source. With this target at (120, 90) and the source at (100, 80), a region
                // starting at (4, 6) is copied from (24, 16).
                const int64_t dx = int64_t(ct.origin().first) - int64_t(from.origin().first);
                const int64_t dy = int64_t(ct.origin().second) - int64_t(from.origin().second);
                const auto fs = from.size();
                const int64_t l = c.blend.region.left + dx, t = c.blend.region.top + dy;
                const int64_t r = c.blend.region.right + dx, b = c.blend.region.bottom + dy;
                // A copy has to lie inside its source, so a blend whose region leaves the source's
                // edges is not drawn.
                if (l >= 0 && t >= 0 && r <= int64_t(fs.width) && b <= int64_t(fs.height) && r > l && b > t)
                    pend(from, c.blend, LayerRegion{uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)},
                         c.in_mask);
            }
            // Without a source an Alpha or Erase blend draws nothing.
        } else {
            // The copies of a group follow one another with no blend drawn in between. That works
            // because its members don't touch each other's covered pixels.
            for (const auto& g : c.grouped) pend(ct, g, g.region, false);
        }
        i++;
    }
    // Before the last batch, pending blends wait for the next one, whose first run may take them
    // into its pass.
    if (last) draw_pending();
}

void GpuBackendCore::draw_layer_atlas(LayerAtlas& atlas) {
    if (atlas.drawn) return;
    // Set before drawing, and even when there are no layers: from here on atlas_slot opens a new
    // atlas instead of adding to this one.
    atlas.drawn = true;
    if (atlas.layers.empty()) return;
    auto& d = *descriptors;
    auto& ct = *atlas.target;
    // A multisampled atlas whose used corner is at most half of it draws and
    // resolves only that corner, then copies it in.
    const auto part = atlas_part(atlas.packer.side, atlas.packer.used_area(), ct.sample_count(),
                                 d.tile_memory, part_drawing_allowed());
    std::optional<TargetTexture> part_samples, part_resolved;
    if (part) {
        const vgpu::Extent3d size{part->first, part->second, 1};
        auto samples =
            layer_pool.get_texture(d, size, vgpu::TEXTURE_RENDER_ATTACHMENT, ct.format(), ct.sample_count());
        auto resolved = layer_pool.get_texture(
            d, size, vgpu::TEXTURE_RENDER_ATTACHMENT | vgpu::TEXTURE_COPY_SRC, ct.format(), 1);
        // Both textures are needed; if either could not be had, the atlas is drawn whole instead.
        if (samples && resolved) {
            part_samples.emplace(TargetTexture::lent(std::move(*samples)));
            part_resolved.emplace(TargetTexture::lent(std::move(*resolved)));
        }
    }
    vgpu::RenderPassColorAttachment colour;
    if (part_samples) {
        blend_counts.atlas_parts++;
        // The atlas itself is only cleared.
        ct.allocate_samples(d, layer_pool, true);
        { auto clear = frame->encoder.begin_render_pass({.color_attachments = {ct.color_attachments()}}); }
        // Slots keep their coordinates because the corner starts at (0, 0). The samples are
        // dropped after the pass, as only the resolved picture is copied on.
        colour = {.view = part_samples->view,
                  .resolve_target = part_resolved->view,
                  .load = vgpu::LoadOp::Clear,
                  .store = vgpu::StoreOp::Discard,
                  .clear_value = {0, 0, 0, 0}};
    } else {
        ct.allocate_samples(d, layer_pool, true);
        colour = ct.color_attachments();
    }
    auto pipelines = d.pipelines(ct.sample_count(), ct.format());
    std::vector<std::vector<std::shared_ptr<ChunkBuffers>>> buffers;
    std::vector<std::shared_ptr<PoolGlobals>> globals;
    for (const auto& layer : atlas.layers) {
        // The globals are sized to the slot and the viewport below maps that size onto it, so
        // lists recorded relative to the layer's corner need no further offset.
        globals.push_back(layer_pool.get_globals(d, layer.slot.width(), layer.slot.height()));
        auto& b = buffers.emplace_back();
        for (const auto& l : layer.lists)
            b.push_back(frame->dynamic_transforms.upload(d, l.transforms, l.vertices));
    }
    const uint32_t scope = profiler->begin_scope(frame->encoder, "Layer atlas");
    {
        auto pass = frame->encoder.begin_render_pass({.label = "Layer atlas", .color_attachments = {colour}});
        // No stencil is attached: blend_room lets no mask commands into an atlas.
        ListDrawer drawer(pass, d, *pipelines, false);
        if (gpu_passes) drawer.time_commands(profiler.get());
        for (size_t i = 0; i < atlas.layers.size(); ++i) {
            const auto& slot = atlas.layers[i].slot;
            pass.set_viewport(float(slot.left), float(slot.top), float(slot.width()), float(slot.height()),
                              0.0f, 1.0f);
            // Cuts off draws that reach past their layer, which would otherwise land in a
            // neighbouring slot.
            pass.set_scissor_rect(slot.left, slot.top, slot.width(), slot.height());
            drawer.set_globals(globals[i]->bind_group);
            uint32_t count = 0, reference = 0;
            MaskState state = MaskState::NoMask;
            for (size_t j = 0; j < atlas.layers[i].lists.size(); ++j)
                drawer.draw_list(atlas.layers[i].lists[j], *buffers[i][j], 255, count, state, reference);
        }
        pass.end();
    }
    if (part_resolved) {
        // The same choice of texture as in atlas_slot, so the corner lands in the picture that the
        // layer's bind group samples.
        const auto& into = ct.resolve_buffer() ? *ct.resolve_buffer() : *ct.frame_buffer();
        frame->encoder.copy_texture_to_texture({.texture = part_resolved->texture}, {.texture = into.texture},
                                               {part->first, part->second, 1});
    }
    profiler->end_scope(frame->encoder, scope);
    // Frees the recorded lists; the colour texture remains for the blends that sample it.
    atlas.layers.clear();
}

void GpuBackendCore::draw_cache_atlas() {
    if (cache_atlas.caches.empty()) return;
    auto& d = *descriptors;
    // The queue is emptied before anything is drawn, so work started from here finds no caches
    // waiting.
    std::vector<QueuedCache> queued = std::move(cache_atlas.caches);
    cache_atlas.caches.clear();
    struct Prepared {
        Texture* texture = nullptr;
        std::vector<Chunk> chunks;
        bool needs_stencil = false;
    };
    // Sized once, because each handler's callback keeps a reference to its element; growing the
    // vector meanwhile would leave that reference dangling.
    std::vector<Prepared> prepared(queued.size());
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    std::vector<size_t> paged;  // the caches drawn in pages, by their place in `sizes`
    const auto format = vgpu::TextureFormat::Rgba8Unorm;
    const uint32_t samples = d.quality_sample_count(quality, format);
    for (size_t i = 0; i < queued.size(); ++i) {
        Prepared& p = prepared[i];
        p.texture = static_cast<Texture*>(&queued[i].handle.impl());
        const auto size = p.texture->texture.size();
        GpuCommandHandler::Setup s;
        s.core = this;
        s.max_per_list = max_per_list_;
        s.max_vertex_bytes = frame->dynamic_transforms.vertex_chunk_size();
        s.size = {size.width, size.height};
        s.quality = quality;
        s.target_texture = &p.texture->texture;
        s.on_batch = [&p](std::vector<Chunk> chunks, bool) {
            for (auto& c : chunks) p.chunks.push_back(std::move(c));
        };
        GpuCommandHandler handler(std::move(s));
        // The commands are replayed without being moved from, since a cache that turns out to need
        // its own passes is recorded a second time below.
        queued[i].commands.execute(handler);
        handler.finish();
        // The layer atlases its blends need were drawn as the handler finished.
        bool own = false;
        for (const auto& c : p.chunks) {
            p.needs_stencil = p.needs_stencil || c.needs_stencil;
            own = own || c.kind != Chunk::Kind::Draws;
        }
        if (own) {
            // A blend drawn from a backdrop copy: the cache is drawn on its own.
            p.chunks.clear();
            TargetFrame target{p.texture->texture, p.texture->texture.create_view(), size.width, size.height,
                               format};
            // A full drawing straight into the cache's texture replaces the discarded recording,
            // cleared to transparent just like a page.
            if (!record_into(queued[i].commands, target, samples, vgpu::Color{0, 0, 0, 0}, std::nullopt))
                texture_failures->fetch_add(1);
            continue;
        }
        sizes.emplace_back(size.width, size.height);
        paged.push_back(i);
    }
    auto pipelines = d.pipelines(samples, format);
    const uint32_t scope = profiler->begin_scope(frame->encoder, "Cache atlas");
    for (auto page : pack_cache_pages(sizes)) {
        // The packer counts places in sizes, which leaves out caches drawn on their own. If that
        // was cache 1 of 0, 1 and 2, paged is {0, 2} and place 1 becomes cache 2.
        for (auto& placed : page.placed) placed.index = paged[placed.index];
        bool stencil = false;
        // One cache with masks gives the whole page a stencil; unmasked draws on it then use the
        // NoMask pipelines.
        for (const auto& placed : page.placed) stencil = stencil || prepared[placed.index].needs_stencil;
        auto ct = CommandTarget::new_at(d, atlas_pool, {0, 0}, {page.width, page.height, 1}, format, samples,
                                        TargetStart::clear({0, 0, 0, 0}), frame->encoder);
        ct.allocate_samples(d, atlas_pool, true);
        std::vector<std::shared_ptr<PoolGlobals>> globals;
        std::vector<std::vector<std::shared_ptr<ChunkBuffers>>> buffers;
        for (const auto& placed : page.placed) {
            globals.push_back(atlas_pool.get_globals(d, placed.x1 - placed.x0, placed.y1 - placed.y0));
            auto& b = buffers.emplace_back();
            for (const auto& c : prepared[placed.index].chunks)
                b.push_back(frame->dynamic_transforms.upload(d, c.list.transforms, c.list.vertices));
        }
        vgpu::RenderPassDescriptor desc{.label = "Cache atlas",
                                        .color_attachments = {ct.color_attachments()}};
        if (stencil) {
            auto attachment = ct.stencil_attachment(d, atlas_pool);
            if (!attachment) {
                texture_failures->fetch_add(1);
                continue;
            }
            desc.depth_stencil_attachment = attachment;
        }
        {
            auto pass = frame->encoder.begin_render_pass(desc);
            ListDrawer drawer(pass, d, *pipelines, stencil);
            if (gpu_passes) drawer.time_commands(profiler.get());
            for (size_t i = 0; i < page.placed.size(); ++i) {
                const auto& placed = page.placed[i];
                const uint32_t w = placed.x1 - placed.x0, h = placed.y1 - placed.y0;
                pass.set_viewport(float(placed.x0), float(placed.y0), float(w), float(h), 0.0f, 1.0f);
                pass.set_scissor_rect(placed.x0, placed.y0, w, h);
                drawer.set_globals(globals[i]->bind_group);
                // A cache starts with no mask open, whatever reference the one before it left on
                // the pass.
                if (stencil) drawer.set_reference(0);
                uint32_t count = 0, reference = 0;
                MaskState state = MaskState::NoMask;
                const auto& chunks = prepared[placed.index].chunks;
                for (size_t j = 0; j < chunks.size() && j < buffers[i].size(); ++j)
                    drawer.draw_list(chunks[j].list, *buffers[i][j], 255, count, state, reference);
            }
            pass.end();
        }
        const auto& colour = ct.color();
        // The page's pass has ended by now, as a copy cannot be encoded inside a pass. Each
        // rectangle goes to the top left corner of its cache's own texture.
        for (const auto& placed : page.placed)
            frame->encoder.copy_texture_to_texture(
                {.texture = colour.texture, .origin = {placed.x0, placed.y0, 0}},
                {.texture = prepared[placed.index].texture->texture},
                {placed.x1 - placed.x0, placed.y1 - placed.y0, 1});
        cache_atlas_pages++;
    }
    profiler->end_scope(frame->encoder, scope);
    // Filters run last, on the caches' own textures, after both ways of drawing have recorded
    // their content.
    for (size_t i = 0; i < queued.size(); ++i)
        if (!queued[i].filters.empty())
            filter_cache(*prepared[i].texture, queued[i].handle, std::move(queued[i].filters));
}

}  // namespace vindle::render::gpu
