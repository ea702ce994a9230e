// The frame's recording and its submissions, texture targets with read-back
// copies, the drawing order of bitmap caches, command scaling and the parts of
// a partial redraw.

#include "render/gpu/backend/frame.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/fatal.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::render::gpu {

// Work is recorded into one encoder and leaves in a fixed order: buffer writes first, then the
// drawing that reads them, then any read-back copy. ActiveFrame::finish closes a recording and
// opens the next, both submit methods send the result and then recycle its buffers, and count_draw
// forces a submission when too much has piled up. TextureTarget supplies the copy and later maps
// its buffer to return the pixels. The free functions prepare the work beforehand by ordering
// caches, scaling commands and splitting a redraw into parts.
std::atomic<uint64_t> RELEASE_WAITS{0};

// ---------------------------------------------------------------- TextureTarget

TextureTarget::TextureTarget(vgpu::Texture texture, std::pair<uint32_t, uint32_t> origin,
                             std::pair<uint32_t, uint32_t> end)
    : texture_(std::move(texture)), origin_(origin), end_(end) {}

TextureTarget TextureTarget::make(Descriptors& d, uint32_t width, uint32_t height, bool read_back,
                                  ReadbackPool* pool) {
    auto texture =
        d.device.create_texture({.size = {width, height, 1},
                                 .format = vgpu::TextureFormat::Rgba8Unorm,
                                 .usage = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                          vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT});
    TextureTarget target(std::move(texture), {0, 0}, {width, height});
    if (read_back) {
        // The same dimensions size the buffer, lay out the copy and later guide read, so all three
        // agree on the row padding.
        const auto dims = BufferDimensions::of(width, height);
        if (pool != nullptr) {
            target.set_pooled_buffer(pool->take(d, dims));
        } else {
            target.set_owned_buffer(
                dims, d.device.create_buffer(
                          {.size = dims.bytes(), .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST}));
        }
    }
    return target;
}

std::optional<TargetFrame> TextureTarget::get_next_texture() {
    auto size = texture_.size();
    return TargetFrame{texture_, texture_.create_view(), size.width, size.height, texture_.format()};
}

void TextureTarget::set_owned_buffer(BufferDimensions dims, vgpu::Buffer buffer) {
    // A target holds at most one kind of buffer, so setting one kind drops the other. buffer and
    // dimensions look at the owned one first and would otherwise return a stale buffer.
    pooled_.reset();
    owned_ = std::pair{dims, std::move(buffer)};
}

void TextureTarget::set_pooled_buffer(PooledBuffer entry) {
    owned_.reset();
    pooled_.reset();
    pooled_.emplace(std::move(entry));
}

vgpu::Buffer TextureTarget::buffer() const {
    if (owned_) return owned_->second;
    if (!pooled_) fatal("A texture target without a read-back buffer was asked for it");
    // The pooled entry can exist while its buffer has been moved out, so having an entry is not
    // enough.
    if (!pooled_->holds()) fatal("Item should exist until dropped");
    return (*pooled_)->buffer;
}

const BufferDimensions& TextureTarget::dimensions() const {
    if (owned_) return owned_->first;
    if (!pooled_) fatal("A texture target without a read-back buffer was asked for it");
    return pooled_->description();
}

// Only the region is copied, and it lands at the start of the buffer: an origin of (10, 20) and an
// end of (110, 70) copy 100 x 50 pixels. The buffer's dimensions must therefore describe the
// region, not the whole texture.
void TextureTarget::record_copy(vgpu::CommandEncoder& encoder) const {
    encoder.copy_texture_to_buffer(
        {.texture = texture_, .origin = {origin_.first, origin_.second, 0}},
        {.buffer = buffer(), .layout = {.bytes_per_row = dimensions().padded_bytes_per_row}},
        {end_.first - origin_.first, end_.second - origin_.second, 1});
}

vgpu::SubmissionIndex TextureTarget::submit(vgpu::Device& device, vgpu::Queue& queue,
                                            std::span<const vgpu::CommandBuffer> buffers, TargetFrame) {
    if (!has_buffer()) return queue.submit(buffers);
    auto encoder = device.create_command_encoder();
    record_copy(encoder);
    std::vector<vgpu::CommandBuffer> all(buffers.begin(), buffers.end());
    // The copy goes last so that it sees the finished drawing.
    all.push_back(encoder.finish());
    return queue.submit(all);
}

// Call this after the submission that carries the copy, or the buffer holds whatever was in it
// before. It blocks until the device is done, and gives none without a buffer or when mapping
// fails.
std::optional<std::vector<uint8_t>> TextureTarget::read(Descriptors& d) {
    if (!has_buffer()) return std::nullopt;
    const auto& dims = dimensions();
    auto buf = buffer();
    bool mapped = false;
    buf.map_async(vgpu::MapMode::Read, 0, dims.bytes(),
                  [&](vgpu::MapStatus s) { mapped = s == vgpu::MapStatus::Success; });
    // The map callback writes to a local variable by reference, so waiting here is what makes
    // mapped meaningful when it is tested.
    d.device.poll(true);
    if (!mapped) return std::nullopt;
    auto bytes = buf.mapped_range(0, dims.bytes());
    std::vector<uint8_t> out(dims.unpadded_bytes_per_row * dims.height);
    // Each row is copied without its padding. With 400-byte rows padded to 512, row 3 is read at
    // byte 1536 and written at byte 1200.
    for (size_t y = 0; y < dims.height; ++y)
        std::memcpy(out.data() + y * dims.unpadded_bytes_per_row,
                    bytes.data() + y * dims.padded_bytes_per_row, dims.unpadded_bytes_per_row);
    buf.unmap();
    return out;
}

// ---------------------------------------------------------------- ActiveFrame

ActiveFrame::ActiveFrame(Descriptors& d)
    : encoder(d.device.create_command_encoder()),
      geometry_pool(MeshPool::geometry()),
      uniform_pool(MeshPool::uniforms(d)),
      dynamic_transforms(DynamicTransforms::for_device(d)) {
    if (d.batches_writes()) write_belt.emplace(d.device);
}

std::optional<vgpu::CommandBuffer> ActiveFrame::take_writes(Descriptors& d) {
    // Without a belt there are no batched writes to collect, and submissions then carry only the
    // drawing.
    if (!write_belt) return std::nullopt;
    // When nothing is waiting, no encoder is made, which spares the submission an empty command
    // buffer.
    if (!geometry_pool.has_writes() && !uniform_pool.has_writes() && !upload_buffers.writes().has_writes() &&
        !dynamic_transforms.has_writes())
        return std::nullopt;
    auto writes = d.device.create_command_encoder();
    geometry_pool.record_writes(writes, *write_belt);
    uniform_pool.record_writes(writes, *write_belt);
    dynamic_transforms.record_writes(writes, *write_belt);
    upload_buffers.writes().record(writes, *write_belt);
    // The belt is finished after the last of the four has recorded, since all of them take staging
    // memory from it, and before the commands are submitted.
    write_belt->finish();
    return writes.finish();
}

std::pair<std::optional<vgpu::CommandBuffer>, vgpu::CommandBuffer> ActiveFrame::finish(Descriptors& d) {
    d.gave(WorkKind::GpuSideFrame);
    // Zeroed here and not in count_draw, so that a submission for any other reason also restarts
    // the count.
    draws_since_submit = 0;
    auto writes = take_writes(d);
    // The swap leaves a fresh encoder in place, so recording can go on at once. References to the
    // old encoder's contents, such as an open pass, must not be carried across.
    auto old = std::exchange(encoder, d.device.create_command_encoder());
    return {std::move(writes), old.finish()};
}

// This must follow the submission: until then the recorded commands still need the staging chunks
// and the mesh ranges that are handed back here.
void ActiveFrame::recycle() {
    if (write_belt) write_belt->recall();
    dynamic_transforms.recycle();
    upload_buffers.recycle();
    geometry_pool.release_freed();
    uniform_pool.release_freed();
}

vgpu::SubmissionIndex ActiveFrame::submit_direct(Descriptors& d) {
    auto [writes, frame] = finish(d);
    std::vector<vgpu::CommandBuffer> buffers;
    // The writes are put in front because the drawing behind them reads the data they upload.
    if (writes) buffers.push_back(std::move(*writes));
    buffers.push_back(std::move(frame));
    const auto index = d.queue.submit(buffers);
    submissions++;
    last_submitted_buffers = buffers.size();
    recycle();
    return index;
}

vgpu::SubmissionIndex ActiveFrame::submit_for_target(Descriptors& d, TextureTarget& target,
                                                     TargetFrame frame) {
    auto [writes, recorded] = finish(d);
    std::vector<vgpu::CommandBuffer> buffers;
    if (writes) buffers.push_back(std::move(*writes));
    buffers.push_back(std::move(recorded));
    // A submission holds one to three command buffers: the drawing, plus the writes and the copy
    // where there are any.
    if (target.has_buffer()) {
        auto copy = d.device.create_command_encoder();
        target.record_copy(copy);
        buffers.push_back(copy.finish());
    }
    const auto index = d.queue.submit(buffers);
    submissions++;
    last_submitted_buffers = buffers.size();
    { [[maybe_unused]] TargetFrame released = std::move(frame); }
    recycle();
    return index;
}

bool ActiveFrame::count_draw(Descriptors& d) {
    draws_since_submit++;
    // The limit itself is still allowed: draws 1 to 100 return false, and the 101st submits and
    // returns true. After true the caller is recording into a new encoder.
    if (draws_since_submit <= MAX_DRAWS_PER_SUBMIT) return false;
    submit_direct(d);
    return true;
}

// ---------------------------------------------------------------- drawing order

namespace {
const void* texture_of(const BitmapHandle& handle) {
    // The address of the texture serves as its identity, and a handle that is not a Texture gives
    // null.
    auto* t = dynamic_cast<const Texture*>(&handle.impl());
    return t;
}

// Visits the bitmaps a list draws (inside blends and both lists of alpha
// masks); false as soon as `visit` says stop.
template <class F>
bool visit_bitmaps(const CommandList& list, F& visit) {
    for (const auto& c : list.commands) {
        if (auto* b = std::get_if<RenderBitmap>(&c.value)) {
            if (!visit(b->bitmap)) return false;
        } else if (auto* bl = std::get_if<Blend>(&c.value)) {
            if (!visit_bitmaps(bl->commands, visit)) return false;
        } else if (auto* m = std::get_if<RenderAlphaMask>(&c.value)) {
            // A stop inside a nested list is passed up at once, so one refusal ends the whole
            // walk.
            if (!visit_bitmaps(m->maskee_commands, visit) || !visit_bitmaps(m->mask_commands, visit))
                return false;
        }
    }
    return true;
}
}  // namespace

// An entry's level is one more than the highest level among the caches it samples. If B samples A
// and C samples B, the levels are 0, 1 and 2; an entry that samples no cache in the list stays at
// 0.
std::optional<std::vector<uint32_t>> drawing_levels(const std::vector<BitmapCacheEntry>& entries) {
    std::unordered_map<const void*, size_t> last;
    // When a texture appears more than once, its last entry counts, so an entry between two
    // drawings of a texture it samples makes the given order stay.
    for (size_t i = 0; i < entries.size(); ++i) last[texture_of(entries[i].handle)] = i;
    std::vector<uint32_t> level(entries.size(), 0);
    for (size_t n = 0; n < entries.size(); ++n) {
        auto visit = [&](const BitmapHandle& h) {
            auto it = last.find(texture_of(h));
            if (it == last.end()) return true;
            // Equal means that the entry samples itself, greater that it samples a later one;
            // neither can be put in order by level. What passes is an earlier entry, whose level
            // is already final.
            if (it->second >= n) return false;
            level[n] = std::max(level[n], level[it->second] + 1);
            return true;
        };
        if (!visit_bitmaps(entries[n].commands, visit)) return std::nullopt;
    }
    return level;
}

std::vector<BitmapCacheEntry> in_drawing_order(std::vector<BitmapCacheEntry> entries) {
    auto levels = drawing_levels(entries);
    if (!levels) return entries;
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted instead of entries, as the levels are looked up by original position.
    // Levels 0, 1, 0 give the order 0, 2, 1, and entries of one level keep their places.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return (*levels)[x] < (*levels)[y]; });
    std::vector<BitmapCacheEntry> out;
    out.reserve(entries.size());
    for (size_t i : order) out.push_back(std::move(entries[i]));
    return out;
}

// ---------------------------------------------------------------- scaling

void scale_commands(CommandList& commands, const Matrix& m) {
    for (auto& c : commands.commands) {
        // Command types without a branch below carry through unchanged. Nested lists get the same
        // matrix as the outer one, because their matrices are not relative to the blend or mask
        // around them.
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, RenderBitmap>) {
                    v.transform.matrix = m * v.transform.matrix;
                    // A scaled bitmap no longer matches the pixel grid it was placed for, so
                    // smoothing is turned on even where the command had it off.
                    v.smoothing = true;
                } else if constexpr (std::is_same_v<T, RenderShape> || std::is_same_v<T, RenderStage3D>) {
                    v.transform.matrix = m * v.transform.matrix;
                } else if constexpr (std::is_same_v<T, DrawRect> || std::is_same_v<T, DrawLine> ||
                                     std::is_same_v<T, DrawLineRect>) {
                    v.matrix = m * v.matrix;
                } else if constexpr (std::is_same_v<T, RenderAlphaMask>) {
                    scale_commands(v.maskee_commands, m);
                    scale_commands(v.mask_commands, m);
                } else if constexpr (std::is_same_v<T, Blend>) {
                    scale_commands(v.commands, m);
                    v.bounds = m * v.bounds;
                }
            },
            c.value);
    }
}

// ---------------------------------------------------------------- parts

std::vector<DrawnPart> drawn_parts(const std::optional<Scissors>& scissors) {
    // 255 has all eight bits set, so this part shares a bit with any command that carries one.
    // Scissors with an empty list of rectangles are different: they give no parts at all.
    if (!scissors) return {DrawnPart{std::nullopt, 255}};
    std::vector<DrawnPart> parts;
    // The bits repeat after eight rectangles, so rectangle 9 shares bit 2 with rectangle 1. A
    // command that touches only one of them is then also drawn for the other, where the scissor
    // still limits it.
    for (size_t i = 0; i < scissors->rects.size(); ++i)
        parts.push_back(DrawnPart{scissors->rects[i], uint8_t(1u << (i % 8))});
    return parts;
}

uint64_t release_wait_bytes(uint64_t texture_memory) {
    // The 32 MiB floor applies up to 256 MiB of texture memory; 2 GiB gives 256 MiB.
    return std::max<uint64_t>(texture_memory / 8, 32ull << 20);
}

}  // namespace vindle::render::gpu
