// Shape pipelines: states, layouts and recipes.

#include "render/gpu/pipelines/pipelines.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "base/fatal.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/pipelines/pipeline_cache.hpp"
#include "render/gpu/pipelines/shader_code.hpp"

namespace vindle::render::gpu {

// Describes the renderer's pipelines as recipes and compiles them when first needed. Descriptors
// keeps one Pipelines set per sample count and format, and each ShapePipeline in a set holds one
// slot per mask state plus one for no mask. A draw asks get with a PipelineCompiler, which returns
// a finished pipeline, compiles on the spot, or sends the work to a background thread and reports
// a miss for that frame. For a set to use the cache file, load_pipeline_cache must run before that
// set is first requested. This mutex is held around device pipeline creation while
// ONE_PIPELINE_AT_A_TIME is on, so that threads compile in turn.
std::mutex MAKING_A_PIPELINE;

namespace perf {
// Counts the pipelines built by ShapePipeline::compile. Those from bitmap_opaque and
// resolve_region_pipeline are not added.
std::atomic<uint64_t> PIPELINES{0};
}

using vgpu::BlendFactor;
using vgpu::BlendOperation;

// Source colours are expected premultiplied by alpha. Apart from Replace, every kind blends alpha
// with `over` and differs only in the colour part. Screen of 0.5 on 0.5 gives 0.5 + 0.5 * (1 -
// 0.5) = 0.75.
vgpu::BlendState blend_state(BlendKind kind) {
    const vgpu::BlendComponent over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    switch (kind) {
        case BlendKind::Premultiplied:
        case BlendKind::Normal: return {over, over};
        case BlendKind::Replace: {
            vgpu::BlendComponent r{BlendFactor::One, BlendFactor::Zero, BlendOperation::Add};
            return {r, r};
        }
        case BlendKind::Add: return {{BlendFactor::One, BlendFactor::One, BlendOperation::Add}, over};
        case BlendKind::Subtract:
            // ReverseSubtract is destination minus source, so the drawn colour is taken away from
            // what is there.
            return {{BlendFactor::One, BlendFactor::One, BlendOperation::ReverseSubtract}, over};
        case BlendKind::Screen:
            return {{BlendFactor::One, BlendFactor::OneMinusSrc, BlendOperation::Add}, over};
        case BlendKind::Multiply:
            // The second term lets the target show through where the source is transparent: opaque
            // 0.5 on 0.5 gives 0.25, while a fully transparent source leaves 0.5.
            return {{BlendFactor::Dst, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}, over};
    }
    return {over, over};
}

// Works by offset, so the kinds from Normal on must stand in the same order as TrivialBlend. A
// value of 2 gives the kind two places after Normal.
BlendKind blend_kind(TrivialBlend b) {
    return static_cast<BlendKind>(static_cast<uint8_t>(BlendKind::Normal) + static_cast<uint8_t>(b));
}

// nullopt means a pass without a stencil attachment, which is different from NoMask, where the
// attachment is there but every pixel passes.
std::optional<vgpu::DepthStencilState> depth_stencil_for(std::optional<MaskState> mask) {
    if (!mask) return std::nullopt;
    vgpu::StencilFaceState f;
    switch (*mask) {
        case MaskState::NoMask: f.compare = vgpu::CompareFunction::Always; break;
        case MaskState::DrawMaskStencil:
            // Only pixels already at the reference value are raised, which makes nested masks
            // intersect. With reference 1, passing pixels go from 1 to 2, content is then drawn
            // where the value is 2, and clearing with reference 2 brings them back to 1.
            f.compare = vgpu::CompareFunction::Equal;
            f.pass_op = vgpu::StencilOperation::IncrementClamp;
            break;
        case MaskState::DrawMaskedContent: f.compare = vgpu::CompareFunction::Equal; break;
        case MaskState::ClearMaskStencil:
            f.compare = vgpu::CompareFunction::Equal;
            f.pass_op = vgpu::StencilOperation::DecrementClamp;
            break;
    }
    return vgpu::DepthStencilState{.format = vgpu::TextureFormat::Stencil8, .front = f, .back = f};
}

// Drawing or clearing a mask changes the stencil only, so its shapes must leave no colour behind.
vgpu::ColorWrites color_writes_for(std::optional<MaskState> mask) {
    if (mask == MaskState::DrawMaskStencil || mask == MaskState::ClearMaskStencil) return 0;
    return vgpu::COLOR_WRITE_ALL;
}

// Slots 0 to 3 are the mask states by enum value and 4 is "no stencil". The slot arrays need five
// entries, and a further MaskState would collide with 4.
uint32_t mask_slot(std::optional<MaskState> mask) { return mask ? static_cast<uint32_t>(*mask) : 4; }

// Each entry is format, byte offset and shader location, after the stride. Coloured is 2 floats
// and 4 floats, so 8 + 16 = 24 bytes, and Textured is 8 + 12 = 20. These must match both the
// vertex data and the shader inputs.
vgpu::VertexBufferLayout vertex_buffer_layout(VertexLayout l) {
    using vgpu::VertexFormat;
    switch (l) {
        case VertexLayout::Coloured:
            return {24, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}};
        case VertexLayout::Textured:
            return {20, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x3, 8, 1}}};
        case VertexLayout::Plain: return {8, {{VertexFormat::Float32x2, 0, 0}}};
    }
    return {};
}

// Builds the slot's pipeline on the first call and returns it on later ones. A second thread
// asking for the same slot waits in call_once until the first has finished, so a draw can end up
// waiting for the background thread here.
vgpu::RenderPipeline ShapePipeline::compile(std::optional<MaskState> mask) {
    Slot& slot = slots_[mask_slot(mask)];
    std::call_once(slot.once, [&] {
        perf::PIPELINES.fetch_add(1);
        vgpu::RenderPipelineDescriptor d;
        d.layout = layout;
        d.vertex = {shader.vertex, "main", constants};
        d.buffers = {vertex_buffer_layout(vertex_buffers)};
        d.topology = topology;
        // Strips need the index format in the pipeline itself, as it decides which index value
        // restarts a strip. Lists leave it unset.
        if (topology == vgpu::PrimitiveTopology::LineStrip ||
            topology == vgpu::PrimitiveTopology::TriangleStrip)
            d.strip_index_format = vgpu::IndexFormat::Uint32;
        d.depth_stencil = depth_stencil_for(mask);
        d.sample_count = base->sample_count;
        d.fragment = vgpu::ProgrammableStage{shader.fragment, "main", constants};
        d.targets = {{base->format, blend_state(blend), color_writes_for(mask)}};
        d.cache = base->cache;
        auto device = base->device;
        // Stays empty unless the flag is set. Declared outside the `if`, it keeps the mutex until
        // the end of the lambda.
        std::unique_lock<std::mutex> one;
        if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
        slot.pipeline = device.create_render_pipeline(d);
        // Set after the pipeline is stored, so once made() is true the slot can be read without
        // waiting for a compile.
        slot.made.store(true);
    });
    return slot.pipeline;
}

vgpu::RenderPipeline ShapePipeline::get(std::optional<MaskState> mask) { return compile(mask); }

namespace {
constexpr MaskState MASKS[] = {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                               MaskState::ClearMaskStencil};
}

// nullopt means that the caller must skip this draw for now, and c.missed records that the frame
// is incomplete. Recipes without `background`, and all recipes while background_now is off, get a
// pipeline at once, compiled on this thread if need be.
std::optional<vgpu::RenderPipeline> ShapePipeline::get(std::optional<MaskState> mask, PipelineCompiler& c) {
    uint32_t frame = c.frame.load();
    if (mask && background) {
        // Once one masked draw of this recipe is skipped, the others are skipped for the rest of
        // the frame, even if the compile finishes meanwhile. Otherwise a mask could be cleared
        // that was never drawn, or the reverse.
        if (c.background_now && masked_missed_frame_ == frame) {
            c.missed = true;
            return std::nullopt;
        }
        bool all_made = std::all_of(std::begin(MASKS), std::end(MASKS), [&](MaskState m) { return made(m); });
        if (!all_made && c.background_now) {
            // Zero stands for "not sent yet". All four mask states go in one job because masked
            // drawing needs them together.
            if (masked_sent_frame_ == 0) {
                // The job owns a reference, so the recipe outlives its set if that is cleared
                // while the job waits. This needs the recipe to be held by a shared_ptr.
                auto self = shared_from_this();
                if (c.send([self] {
                        for (auto m : MASKS) self->compile(m);
                    })) {
                    masked_sent_frame_ = frame;
                    c.missed = true;
                    masked_missed_frame_ = frame;
                    return std::nullopt;
                }
            } else if (frame - masked_sent_frame_ <= 3) {
                c.missed = true;
                masked_missed_frame_ = frame;
                return std::nullopt;
            }
        }
        return compile(mask);
    }
    // compile returns directly here, since the slot is already filled.
    if (made(mask)) return compile(mask);
    if (background && c.background_now) {
        // Unmasked draws, unlike masked ones, are sent and timed slot by slot.
        uint32_t& sent = sent_frame_[mask_slot(mask)];
        if (sent == 0) {
            auto self = shared_from_this();
            if (c.send([self, mask] { self->compile(mask); })) {
                sent = frame;
                c.missed = true;
                return std::nullopt;
            }
        } else if (frame - sent <= 3) {
            c.missed = true;
            return std::nullopt;
        }
    }
    return compile(mask);
}

bool ShapePipeline::made(std::optional<MaskState> mask) const { return slots_[mask_slot(mask)].made.load(); }

// Fills all five slots on the calling thread, waiting for any that another thread is compiling.
void ShapePipeline::compile_all() {
    compile(std::nullopt);
    for (auto m : MASKS) compile(m);
}

// ---------------------------------------------------------------- compiler thread

struct PipelineCompiler::Queue {
    std::mutex mu;
    std::condition_variable cv;
    // Each function travels with a GpuJob that was started when it was queued, so the job covers
    // the time spent waiting as well.
    std::deque<std::pair<std::function<void()>, GpuJob>> jobs;
    bool closed = false;
    // Jobs are accepted but not taken while this is set.
    bool held = false;
    // True while a job is out of the deque but not finished. Without it wait_idle would take an
    // empty deque for idle.
    bool running = false;
};

// Doesn't wait for the thread, which is detached and owns the queue through its own shared_ptr.
// Jobs already queued still run before it exits. The hold must be lifted, or a held queue would
// never drain and the thread would never end.
PipelineCompiler::~PipelineCompiler() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mu);
    queue_->closed = true;
    queue_->held = false;
    queue_->cv.notify_all();
}

// Starts the thread on the first request, with mu_ held so that only one is ever started. False
// means that the job was not taken and the caller has to do the work itself.
bool PipelineCompiler::send(std::function<void()> job) {
    std::lock_guard lock(mu_);
    if (!queue_) {
        auto q = std::make_shared<Queue>();
        try {
            std::thread t([q] {
                std::unique_lock lock(q->mu);
                for (;;) {
                    q->cv.wait(lock, [&] {
                        // Wakes for a job that may run, or to leave once the queue is closed and
                        // drained. An empty deque after the wait therefore always means closing.
                        return (!q->jobs.empty() && !q->held) || (q->closed && q->jobs.empty());
                    });
                    if (q->jobs.empty()) return;
                    auto job = std::move(q->jobs.front());
                    q->jobs.pop_front();
                    q->running = true;
                    // Unlocked while the job runs, so a long compile doesn't block send or hold.
                    lock.unlock();
                    job.first();
                    {
                        GpuJob done = std::move(job.second);  // released once the job has run
                    }
                    // Drops what the function captured, such as the recipe, before the thread
                    // reports idle. After wait_idle, finished jobs keep nothing alive.
                    job.first = nullptr;
                    lock.lock();
                    q->running = false;
                    q->cv.notify_all();
                }
            });
            // Named here, so that the name is there as soon as the job is queued.
            pthread_setname_np(t.native_handle(), "vindle-pipecomp");
            t.detach();
        } catch (const std::system_error&) {
            return false;  // a later request tries again
        }
        q->held = held_;
        queue_ = q;
        started_.fetch_add(1);
    }
    std::lock_guard qlock(queue_->mu);
    if (queue_->closed) return false;
    queue_->jobs.emplace_back(std::move(job), GpuJob::start());
    queue_->cv.notify_all();
    sent_.fetch_add(1);
    return true;
}

// Before the first send there is no queue, so the wish is kept in held_ and handed over when the
// thread starts.
void PipelineCompiler::hold(bool held) {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard lock(mu_);
        held_ = held;
        q = queue_;
    }
    if (!q) return;
    std::lock_guard lock(q->mu);
    q->held = held;
    q->cv.notify_all();
}

// While the queue is held with jobs in it, this blocks until another thread calls hold(false).
void PipelineCompiler::wait_idle() {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard lock(mu_);
        q = queue_;
    }
    if (!q) return;
    std::unique_lock lock(q->mu);
    q->cv.wait(lock, [&] { return q->jobs.empty() && !q->running; });
}

// Creates the layouts and recipes but compiles nothing; each pipeline is built on first use. The
// sample count, format and cache handle are fixed here for the whole set.
std::shared_ptr<Pipelines> Pipelines::create(vgpu::Device device, const Shaders& shaders,
                                             const BindLayouts& bl, uint32_t sample_count,
                                             vgpu::TextureFormat format, vgpu::PipelineCache cache) {
    auto p = std::make_shared<Pipelines>();
    p->base = std::make_shared<PipelineBase>(PipelineBase{device, cache, sample_count, format});
    auto layout = [&](std::vector<vgpu::BindGroupLayout> groups) {
        return device.create_pipeline_layout({.bind_group_layouts = std::move(groups)});
    };
    p->layouts.color = layout({bl.globals, bl.transforms});
    p->layouts.gradient = layout({bl.globals, bl.transforms, bl.gradient});
    p->layouts.bitmap = layout({bl.globals, bl.transforms, bl.bitmap});
    // The empty layout fills group 1, which blends don't use, so that their own group keeps index
    // 2 as in the other layouts.
    p->layouts.blend = layout({bl.globals, vgpu::BindGroupLayout{}, bl.blend});
    p->layouts.alpha_mask = layout({bl.globals, bl.transforms, bl.alpha_mask});
    auto recipe = [&](std::string label, BlendKind blend, const Shader& shader, VertexLayout vl,
                      const vgpu::PipelineLayout& pl, vgpu::PrimitiveTopology topology, bool background) {
        auto r = std::make_shared<ShapePipeline>();
        r->label = std::move(label);
        r->blend = blend;
        r->shader = shader;
        r->constants = shaders.draw_constants();
        r->base = p->base;
        r->vertex_buffers = vl;
        r->layout = pl;
        r->topology = topology;
        r->background = background;
        return r;
    };
    p->color = recipe("Color", BlendKind::Premultiplied, shaders.color_shader, VertexLayout::Coloured,
                      p->layouts.color, vgpu::PrimitiveTopology::TriangleList, false);
    p->lines = recipe("Lines", BlendKind::Premultiplied, shaders.color_shader, VertexLayout::Coloured,
                      p->layouts.color, vgpu::PrimitiveTopology::LineStrip, false);
    p->gradient =
        recipe("Gradient", BlendKind::Premultiplied, shaders.gradient_shader, VertexLayout::Textured,
               p->layouts.gradient, vgpu::PrimitiveTopology::TriangleList, false);
    // The blend shader works out the final colour itself, so it replaces the target. These recipes
    // may compile in the background.
    for (uint32_t i = 0; i < COMPLEX_BLENDS; ++i) {
        auto x = static_cast<ComplexBlend>(i);
        p->complex_blends[i] = recipe("Complex Blend: " + std::string(debug_name(x)), BlendKind::Replace,
                                      shaders.blend_shaders[i], VertexLayout::Plain, p->layouts.blend,
                                      vgpu::PrimitiveTopology::TriangleList, true);
        p->complex_blends[i]->constants.clear();  // the copy-blend modules read no transforms
    }
    for (uint32_t i = 0; i < TRIVIAL_BLENDS; ++i) {
        auto t = static_cast<TrivialBlend>(i);
        // Only the Normal bitmap is compiled on the spot. The other blends may be skipped for a
        // few frames while they compile.
        p->bitmaps[i] = recipe("Bitmap (" + std::string(debug_name(t)) + ")", blend_kind(t),
                               shaders.bitmap_shader, VertexLayout::Textured, p->layouts.bitmap,
                               vgpu::PrimitiveTopology::TriangleList, t != TrivialBlend::Normal);
    }
    p->alpha_mask =
        recipe("Alpha Mask", BlendKind::Premultiplied, shaders.alpha_mask_shader, VertexLayout::Plain,
               p->layouts.alpha_mask, vgpu::PrimitiveTopology::TriangleList, false);
    // Indexed by DrawShader in blended_draw, so the order must follow that enum: colour, gradient,
    // bitmap.
    p->draw_shaders_ = {shaders.color_shader, shaders.gradient_shader, shaders.bitmap_shader};
    p->bitmap_shader_ = shaders.bitmap_shader;
    p->constants_ = shaders.draw_constants();
    return p;
}

// Makes the recipe for a shader and blend pair on first request and returns the same one
// afterwards. The range check protects the arrays that are indexed by `blend`.
std::shared_ptr<ShapePipeline> Pipelines::blended_draw(DrawShader shader, bool complex, uint32_t blend) {
    if (complex) vindle::fatal("complex blends of fills need framebuffer fetch, which this device lacks");
    if (blend >= TRIVIAL_BLENDS)
        vindle::fatal("blended_draw: trivial blend " + std::to_string(blend) + " out of range");
    auto d = static_cast<uint32_t>(shader);
    std::call_once(trivial_once_[d][blend], [&] {
        auto r = std::make_shared<ShapePipeline>();
        auto t = static_cast<TrivialBlend>(blend);
        r->label = std::string(debug_name(shader)) + " (" + std::string(debug_name(t)) + ")";
        r->blend = blend_kind(t);
        r->shader = draw_shaders_[d];
        r->constants = constants_;
        r->base = base;
        r->vertex_buffers = shader == DrawShader::Color ? VertexLayout::Coloured : VertexLayout::Textured;
        // Same order as draw_shaders_. A mismatch would pair a shader with the wrong bind groups.
        const vgpu::PipelineLayout* layouts_by_shader[] = {&layouts.color, &layouts.gradient,
                                                           &layouts.bitmap};
        r->layout = *layouts_by_shader[d];
        r->background = true;
        trivial_draws_[d][blend] = r;
    });
    return trivial_draws_[d][blend];
}

// Kept in two versions, with and without a stencil attachment, since a pipeline must match its
// pass. The flag itself is the array index.
vgpu::RenderPipeline Pipelines::bitmap_opaque(bool with_stencil) {
    std::call_once(opaque_once_[with_stencil], [&] {
        vgpu::RenderPipelineDescriptor d;
        d.layout = layouts.bitmap;
        d.vertex = {bitmap_shader_.vertex, "main", constants_};
        d.buffers = {vertex_buffer_layout(VertexLayout::Textured)};
        d.sample_count = base->sample_count;
        auto fragment_constants = constants_;
        if (with_stencil) {
            vgpu::StencilFaceState keep;  // always passes, keeps the value
            // The attachment has to be declared, but with both masks zero the stencil value
            // neither matters nor changes.
            d.depth_stencil = vgpu::DepthStencilState{.format = vgpu::TextureFormat::Stencil8,
                                                      .front = keep,
                                                      .back = keep,
                                                      .read_mask = 0,
                                                      .write_mask = 0};
        } else {
            // Given to the fragment stage only, and only in the version without stencil.
            fragment_constants.push_back({CONSTANT_LATE_SATURATE, 1});
        }
        d.fragment = vgpu::ProgrammableStage{bitmap_shader_.fragment, "main", fragment_constants};
        // Alpha is left out of the write mask, so the target keeps the alpha it had.
        d.targets = {{base->format, blend_state(BlendKind::Replace),
                      vgpu::COLOR_WRITE_RED | vgpu::COLOR_WRITE_GREEN | vgpu::COLOR_WRITE_BLUE}};
        d.cache = base->cache;
        std::unique_lock<std::mutex> one;
        if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
        auto device = base->device;
        opaque_[with_stencil] = device.create_render_pipeline(d);
    });
    return opaque_[with_stencil];
}

// Lists the recipes made by create. Those made later by blended_draw and the pipelines of
// bitmap_opaque are not included.
std::vector<std::shared_ptr<ShapePipeline>> Pipelines::all() const {
    std::vector<std::shared_ptr<ShapePipeline>> out = {color, lines, gradient};
    out.insert(out.end(), complex_blends.begin(), complex_blends.end());
    out.insert(out.end(), bitmaps.begin(), bitmaps.end());
    out.push_back(alpha_mask);
    return out;
}

// Made on first use, as are the samplers and bind layouts below. Threads arriving together wait
// for the one that creates them.
const Shaders& Descriptors::shaders() {
    std::call_once(shaders_once_, [&] { shaders_ = Shaders::create(device); });
    return *shaders_;
}

const BitmapSamplers& Descriptors::bitmap_samplers() {
    std::call_once(samplers_once_, [&] { samplers_ = BitmapSamplers::create(device); });
    return *samplers_;
}

const BindLayouts& Descriptors::bind_layouts() {
    std::call_once(layouts_once_, [&] { layouts_ = BindLayouts::create(device); });
    return *layouts_;
}

std::shared_ptr<Pipelines> Descriptors::pipelines(uint32_t sample_count, vgpu::TextureFormat format) {
    // Both are fetched before the lock, so pipelines_mu_ isn't held while shader modules are made.
    const Shaders& s = shaders();
    const BindLayouts& l = bind_layouts();
    std::lock_guard lock(pipelines_mu_);
    auto& slot = pipelines_[{sample_count, format}];
    if (!slot) {
        // The set keeps whatever handle it gets here. If the file is loaded later, an existing set
        // goes on without it.
        auto* file = pipeline_cache();
        slot = Pipelines::create(device, s, l, sample_count, format,
                                 file ? file->cache() : vgpu::PipelineCache{});
    }
    return slot;
}

// The first directory wins and later calls change nothing.
void Descriptors::set_pipeline_cache_dir(std::string dir) {
    std::lock_guard lock(cache_dir_mu_);
    if (!cache_dir_) cache_dir_ = std::move(dir);
}

std::optional<std::string> Descriptors::pipeline_cache_dir() const {
    std::lock_guard lock(cache_dir_mu_);
    return cache_dir_;
}

// Runs once, whatever the outcome. If no directory was set by the first call, setting one later
// doesn't load a file.
PipelineCacheFile* Descriptors::load_pipeline_cache() {
    std::call_once(cache_once_, [&] {
        if (auto dir = pipeline_cache_dir()) cache_file_ = PipelineCacheFile::load(device, adapter, *dir);
        // Set after cache_file_, so another thread that sees true in pipeline_cache also sees the
        // finished pointer.
        cache_loaded_ = true;
    });
    return cache_file_.get();
}

// Never loads or waits: it gives null until load_pipeline_cache is done, and also when that found
// no usable cache.
PipelineCacheFile* Descriptors::pipeline_cache() {
    return cache_loaded_.load() ? cache_file_.get() : nullptr;
}

bool Descriptors::pipeline_cache_may_have_grown() {
    auto* f = pipeline_cache();
    return f && f->may_have_grown();
}

// Counts map entries, not single pipelines: two sets and one resolve pipeline give 3. Sets still
// held elsewhere live on until released. The two locks are taken one after the other, never
// together.
size_t Descriptors::clear_pipelines() {
    size_t dropped = 0;
    {
        std::lock_guard lock(pipelines_mu_);
        dropped += pipelines_.size();
        pipelines_.clear();
    }
    std::lock_guard lock(resolve_mu_);
    dropped += resolve_pipelines_.size();
    resolve_pipelines_.clear();
    return dropped;
}

// The lock is held through the compile, so threads asking for the same key get one pipeline, and
// requests for other keys wait as well.
vgpu::RenderPipeline Descriptors::resolve_region_pipeline(uint32_t sample_count, vgpu::TextureFormat format) {
    std::lock_guard lock(resolve_mu_);
    auto& slot = resolve_pipelines_[{sample_count, format}];
    if (slot.impl) return slot;
    // Shared by all sample counts and formats, and kept when clear_pipelines empties the map.
    if (!resolve_shader_) {
        auto module = [&](std::string_view name) {
            return device.create_shader_module({.label = std::string(name), .spirv = *shader_code(name)});
        };
        resolve_shader_ =
            std::make_shared<Shader>(Shader{module("resolve_region.vert"), module("resolve_region.frag")});
    }
    vgpu::RenderPipelineDescriptor d;
    d.layout = device.create_pipeline_layout({.bind_group_layouts = {resolve_layout}});
    d.vertex = {resolve_shader_->vertex, "main", {}};
    // The sample count is built into the shader as a constant, which is why it is part of the key.
    d.fragment =
        vgpu::ProgrammableStage{resolve_shader_->fragment, "main", {{CONSTANT_SAMPLES, sample_count}}};
    d.targets = {{format, std::nullopt, vgpu::COLOR_WRITE_ALL}};
    if (auto* file = pipeline_cache()) d.cache = file->cache();
    std::unique_lock<std::mutex> one;
    if (ONE_PIPELINE_AT_A_TIME.load()) one = std::unique_lock<std::mutex>(MAKING_A_PIPELINE);
    slot = device.create_render_pipeline(d);
    return slot;
}

}  // namespace vindle::render::gpu
